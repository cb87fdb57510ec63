// The XML document and node objects: building a tree through them, resolving the
// arguments a server receives, and saving and loading files.

#include "comrt/com_ptr.h"
#include "comrt/xml_dom.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using comrt::ComPtr;

namespace {

// An IDispatch object of some other origin.
struct PlainDispatch : IDispatch {
    HRESULT GetTypeInfoCount(uint32_t* count) override
    {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, const OLECHAR**, uint32_t, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    HRESULT Invoke(DISPID, REFIID, LCID, uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*, uint32_t*) override
    {
        return DISP_E_MEMBERNOTFOUND;
    }
};
class Foreign final : public comrt::Object<PlainDispatch> {
    ~Foreign() override = default;
};

ComPtr<IDispatch> newDocument()
{
    ComPtr<IDispatch> doc;
    EXPECT_EQ(comrt::createXmlDocument(doc.put()), S_OK);
    return doc;
}

ComPtr<IDispatch> child(IDispatch* parent, const char* name)
{
    ComPtr<IDispatch> c;
    EXPECT_EQ(comrt::appendChild(parent, name, c.put()), S_OK);
    return c;
}

std::string text(IDispatch* doc)
{
    comrt::XmlDocument* d = nullptr;
    EXPECT_EQ(comrt::xmlDocumentOf(doc, &d), S_OK);
    std::ostringstream out;
    if (d) d->document().save(out, "", pugi::format_raw | pugi::format_no_declaration);
    return out.str();
}

// Fault caught: a server writing into the wrong tree or the wrong place, or a node that
// dies with the client's reference to the document.
TEST(XmlDomTree, NodesMadeByTheClientAreTheServersPlacesInOneTree)
{
    ComPtr<IDispatch> doc = newDocument();
    ComPtr<IDispatch> root = child(doc.get(), "Exchange");
    ComPtr<IDispatch> part = child(root.get(), "Part");

    pugi::xml_node node;
    ASSERT_EQ(comrt::xmlNodeOf(doc.get(), part.get(), &node), S_OK);
    node.append_child("VisionData");
    EXPECT_EQ(text(doc.get()), "<Exchange><Part><VisionData/></Part></Exchange>");

    ComPtr<IDispatch> element;
    ASSERT_EQ(comrt::documentElementNode(doc.get(), element.put()), S_OK);
    ASSERT_EQ(comrt::xmlNodeOf(doc.get(), element.get(), &node), S_OK);
    EXPECT_STREQ(node.name(), "Exchange");
    // The document given as the node is the document node.
    ASSERT_EQ(comrt::xmlNodeOf(doc.get(), doc.get(), &node), S_OK);
    EXPECT_EQ(node.type(), pugi::node_document);

    // One document element only; no empty names.
    ComPtr<IDispatch> second;
    EXPECT_EQ(comrt::appendChild(doc.get(), "Second", second.put()), E_INVALIDARG);
    EXPECT_EQ(comrt::appendChild(root.get(), "", second.put()), E_INVALIDARG);
    EXPECT_FALSE(second);

    // The node keeps the tree when the client lets go of the document first.
    doc.reset();
    root.reset();
    element.reset();
    comrt::XmlDocument* owner = static_cast<comrt::XmlDocument*>(
        comrt::queryInterface<comrt::IXmlDomPart>(part.get())->ownerDocument());
    ASSERT_NE(owner, nullptr);
    EXPECT_STREQ(owner->document().document_element().first_child().name(), "Part");
}

// Fault caught: a server reaching into a foreign object or another document's tree, or
// crashing on a null argument.
TEST(XmlDomTree, ArgumentsThatAreNotOneDocumentAndItsNodeAreRefused)
{
    ComPtr<IDispatch> doc = newDocument();
    ComPtr<IDispatch> node = child(doc.get(), "Root");
    ComPtr<IDispatch> otherDoc = newDocument();
    ComPtr<IDispatch> otherNode = child(otherDoc.get(), "Root");
    ComPtr<IDispatch> foreign(new Foreign);

    struct Row {
        const char* name;
        IDispatch* doc;
        IDispatch* node;
        HRESULT expected;
    };
    const Row rows[] = {
        {"null document", nullptr, node.get(), E_POINTER},
        {"null node", doc.get(), nullptr, E_POINTER},
        {"foreign document", foreign.get(), node.get(), E_INVALIDARG},
        {"foreign node", doc.get(), foreign.get(), E_INVALIDARG},
        {"node of another document", doc.get(), otherNode.get(), E_INVALIDARG},
        {"a node given as the document", node.get(), node.get(), E_INVALIDARG},
        {"own node", doc.get(), node.get(), S_OK},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        pugi::xml_node out;
        EXPECT_EQ(comrt::xmlNodeOf(row.doc, row.node, &out), row.expected);
        EXPECT_EQ(static_cast<bool>(out), row.expected == S_OK);
    }
    ComPtr<IDispatch> made;
    EXPECT_EQ(comrt::appendChild(foreign.get(), "X", made.put()), E_INVALIDARG);
    EXPECT_EQ(comrt::wrapXmlNode(doc.get(), pugi::xml_node(), made.put()), E_INVALIDARG);
    pugi::xml_node otherTree;
    ASSERT_EQ(comrt::xmlNodeOf(otherDoc.get(), otherNode.get(), &otherTree), S_OK);
    EXPECT_EQ(comrt::wrapXmlNode(doc.get(), otherTree, made.put()), E_INVALIDARG);
    EXPECT_FALSE(made);
    EXPECT_EQ(text(doc.get()), "<Root/>");
}

class XmlDomFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "comrt-xml-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override
    {
        if (HasFailure())
            std::cerr << "test data kept in " << m_dir << '\n';
        else
            fs::remove_all(m_dir);
    }
    fs::path m_dir;
};

// Fault caught: a failed save that destroys the old file, or a load that hides a parse
// error.
TEST_F(XmlDomFiles, SavedDocumentsLoadBackAndFailuresLeaveFilesWhole)
{
    ComPtr<IDispatch> doc = newDocument();
    ComPtr<IDispatch> root = child(doc.get(), "Exchange");
    pugi::xml_node node;
    ASSERT_EQ(comrt::xmlNodeOf(doc.get(), root.get(), &node), S_OK);
    node.append_attribute("Name").set_value("a \"quoted\" <name>");

    const fs::path file = m_dir / "exchange.xml";
    std::string why;
    ASSERT_EQ(comrt::saveXmlDocument(doc.get(), file, &why), S_OK) << why;
    EXPECT_FALSE(fs::exists(m_dir / "exchange.xml.writing"));

    ComPtr<IDispatch> loaded;
    ASSERT_EQ(comrt::loadXmlDocument(file, loaded.put(), &why), S_OK) << why;
    EXPECT_EQ(text(loaded.get()), text(doc.get()));

    // A folder in the way of the temporary name: the save fails, the file stays.
    fs::create_directory(m_dir / "exchange.xml.writing");
    fs::create_directory(m_dir / "exchange.xml.writing" / "x");
    const auto before = fs::file_size(file);
    EXPECT_EQ(comrt::saveXmlDocument(newDocument().get(), file, &why), E_FAIL);
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(fs::file_size(file), before);

    std::ofstream(m_dir / "broken.xml") << "<Exchange><Open></Exchange>";
    ComPtr<IDispatch> broken;
    why.clear();
    EXPECT_EQ(comrt::loadXmlDocument(m_dir / "broken.xml", broken.put(), &why), E_FAIL);
    EXPECT_FALSE(broken);
    EXPECT_NE(why.find("broken.xml"), std::string::npos) << why;
    EXPECT_EQ(comrt::loadXmlDocument(m_dir / "missing.xml", broken.put(), &why), E_FAIL);
}

}  // namespace
