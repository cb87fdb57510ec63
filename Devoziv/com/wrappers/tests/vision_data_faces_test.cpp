// The vision data as the operator program meets it: the entry collection, entries, eye
// points and configurations through their wrappers, and the XML exchange of a controller
// through IVision::ExportToXML and ImportFromXML. The engine and the wrappers run in this
// process on a temporary data root; the controller's wrapper comes from its getProxy.

#include "client_fixture.h"
#include "com/devoziv_lib_classes.h"
#include "comrt/com_ptr.h"
#include "comrt/error_info.h"
#include "comrt/module.h"
#include "comrt/variant.h"
#include "comrt/xml_dom.h"
#include "engine/db/vision.h"
#include "engine/root/schema.h"
#include "in_process_server.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using comrt::ComPtr;

namespace {

// An object of the client's own, answering IDispatch: no XML object of the runtime.
struct PlainDispatch : IDispatch {
    // Zero type descriptions matches the E_NOTIMPL below: a caller that asks learns nothing about
    // the object's members.
    HRESULT GetTypeInfoCount(uint32_t* count) override
    {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    // With no name resolved and Invoke refusing every identifier, answering IDispatch is all this
    // object has in common with a document or node of the runtime.
    HRESULT GetIDsOfNames(REFIID, const OLECHAR**, uint32_t, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    HRESULT Invoke(DISPID, REFIID, LCID, uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*, uint32_t*) override
    {
        return DISP_E_MEMBERNOTFOUND;
    }
};
class ClientDispatch final : public comrt::Object<PlainDispatch> {};

// Takes over the string and frees it, so the caller must not use or free the BSTR afterwards. The
// tests can therefore reuse one BSTR variable for several getters without leaking.
std::string text(BSTR b)
{
    std::string t = comrt::utf8FromBstr(b);
    SysFreeString(b);
    return t;
}

class VisionAcceptanceDataFaces : public equipmenttest::GuiClientTest {
protected:
    VisionAcceptanceDataFaces() : GuiClientTest("vision") {}

    void SetUp() override
    {
        GuiClientTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone. Without this check
        // the engine would be started on a half-made fixture.
        if (HasFatalFailure()) return;
        m_classes.add({&CLSID_Vision, &CLSID_VisDataEntries, &CLSID_VisionDataEntry, &CLSID_EP, &CLSID_VFuncConfig,
                       &CLSID_VFuncConfigurations, &CLSID_Params, &CLSID_Parameter});
        linkEngineSchema();
        ASSERT_EQ(InitPOET(0, nullptr, 1), 0);
        // Set once InitPOET has succeeded. TearDown also runs after a failed SetUp and must not
        // deinitialise what was not started.
        m_poetUp = true;
        ASSERT_EQ(PtRoot::CreateBase("LOCAL", "QuivraDB"), 0);
        ASSERT_EQ(PtRoot::GetBase("LOCAL", "QuivraDB", m_base), 0);

        m_vision = new Vision;
        // The fixture's own hold on the controller, separate from the wrapper's, so the tests may
        // use m_vision directly until TearDown.
        m_vision->Remember();
        ASSERT_EQ(m_vision->Assign(m_base), 0);
        // The tests count on this data: two entries at indexes 0 and 1, each with "1p" of two eye
        // points at configuration index 0 and "2p" of four at index 1.
        for (const char* name : {"1st Cam Align", "3rd Cam Align"}) {
            auto* entry = new VisionDataEntry(name);
            m_vision->addDataEntry(entry);
            entry->addConfiguration(2, "1p");
            entry->addConfiguration(4, "2p");
        }
        ASSERT_EQ(m_vision->Store(3), 0);
        m_face = ComPtr<IVision>::adopt(m_vision->getProxy());
        ASSERT_TRUE(m_face);
        ASSERT_EQ(m_face->get_DataEntries(m_entries.put()), S_OK);
        ASSERT_TRUE(m_entries);
    }
    void TearDown() override
    {
        // Teardown goes backwards: wrappers first, then the engine object, its base and last the
        // database runtime. Left to the member destructors, the wrappers would be released after
        // DeinitPOET.
        m_entries.reset();
        m_face.reset();
        if (m_vision)
            while (m_vision->Forget() > 0) {
            }
        if (m_base) PtRoot::UngetBase(m_base);
        if (m_poetUp) DeinitPOET();
    }

    // Gives an empty pointer when the index has no entry, so callers test the result.
    // QueryInterface adds a reference of its own, which keeps the entry's wrapper valid after the
    // variant is gone.
    ComPtr<IVisionDataEntry> entryAt(int32_t index)
    {
        comrt::Variant v;
        ComPtr<IVisionDataEntry> entry;
        if (m_entries->Item(index, v.put()) == S_OK && v.get()->vt == VT_DISPATCH && v.get()->pdispVal)
            v.get()->pdispVal->QueryInterface(IVisionDataEntry::iid, entry.putVoid());
        return entry;
    }

    equipmenttest::InProcessClasses m_classes;
    bool m_poetUp = false;
    PtBase* m_base = nullptr;
    Vision* m_vision = nullptr;
    ComPtr<IVision> m_face;
    ComPtr<IVisDataEntries> m_entries;
};

// Fault caught: an index past the end handing out an element (or garbage), a walk that
// misses or repeats entries.
TEST_F(VisionAcceptanceDataFaces, TheEntryCollectionWalksTheEntriesAndIsEmptyPastTheEnd)
{
    int32_t count = 0;
    ASSERT_EQ(m_entries->Count(&count), S_OK);
    EXPECT_EQ(count, 2);
    // The two indexes just outside the valid 0 and 1. Both answer S_OK with an empty variant, not
    // an error, so a client has to look at vt before it uses the value.
    for (int32_t index : {-1, count}) {
        SCOPED_TRACE(index);
        comrt::Variant v;
        EXPECT_EQ(m_entries->Item(index, v.put()), S_OK);
        EXPECT_EQ(v.get()->vt, VT_EMPTY);
    }

    ComPtr<IUnknown> unknown;
    ASSERT_EQ(m_entries->_NewEnum(unknown.put()), S_OK);
    ComPtr<IEnumVARIANT> walk = unknown.as<IEnumVARIANT>();
    ASSERT_TRUE(walk);
    std::vector<std::string> names;
    comrt::Variant item;
    // COM allows a null fetched count when one element is asked for. The walk ends at the first
    // result other than S_OK, which is S_FALSE once the entries run out.
    while (walk->Next(1, item.put(), nullptr) == S_OK) {
        ComPtr<IVisionDataEntry> entry = comrt::queryInterface<IVisionDataEntry>(item.get()->pdispVal);
        ASSERT_TRUE(entry);
        BSTR name = nullptr;
        ASSERT_EQ(entry->get_Name(&name), S_OK);
        names.push_back(text(name));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"1st Cam Align", "3rd Cam Align"}));
    // The same entry gives the same wrapper.
    EXPECT_TRUE(comrt::sameObject(entryAt(1).get(), entryAt(1).get()));
}

// Fault caught: eye points handed out beyond the active configuration, an eye point's
// address that is not the engine object, configurations that do not follow the choice.
TEST_F(VisionAcceptanceDataFaces, AnEntryHandsOutTheEyePointsOfItsActiveConfiguration)
{
    ComPtr<IVisionDataEntry> entry = entryAt(0);
    ASSERT_TRUE(entry);
    ComPtr<IVFuncConfig> active;
    ASSERT_EQ(entry->get_activeConfiguration(active.put()), S_OK);
    ASSERT_TRUE(active);
    int32_t points = 0;
    // No configuration has been chosen yet, so the first one added, "1p", is active and gives 2.
    ASSERT_EQ(active->get_EPCount(&points), S_OK);
    EXPECT_EQ(points, 2);

    ComPtr<IEP> past;
    // Eye points are numbered from 0, so index 2 is the first past the end. The call succeeds with
    // a null pointer, and the result code alone does not tell a client that there is no point.
    EXPECT_EQ(entry->get_EyePoint(points, past.put()), S_OK);
    EXPECT_FALSE(past);
    ComPtr<IEP> second;
    ASSERT_EQ(entry->get_EyePoint(points - 1, second.put()), S_OK);
    ASSERT_TRUE(second);
    BSTR name = nullptr;
    ASSERT_EQ(second->get_Name(&name), S_OK);
    EXPECT_EQ(text(name), "1st secondary");

    // The engine's side of the same entry, to compare with what the wrappers say. This entry and
    // the eye point taken from it are each given back with Forget further down.
    VisionDataEntry* engineEntry = m_vision->getDataEntry("1st Cam Align");
    ASSERT_NE(engineEntry, nullptr);
    EP* ep = engineEntry->getEyePoint(1);
    ASSERT_NE(ep, nullptr);
    int32_t* address = nullptr;
    // The wrapper passes the engine object's address as an int32_t pointer. It can be compared
    // with ep because engine and client share one process.
    ASSERT_EQ(second->_getPointer(&address), S_OK);
    EXPECT_EQ(reinterpret_cast<EP*>(address), ep);
    ASSERT_EQ(second->get_FileName(&name), S_OK);
    EXPECT_EQ(text(name), ep->getFileName().str());
    // Written through the wrapper and read from the engine object, which shows that the wrapper
    // keeps no copy of its own. 12.5 is exact in binary, so plain equality holds.
    ASSERT_EQ(second->put_theta(12.5), S_OK);
    EXPECT_EQ(ep->m_tOffset, 12.5);
    ComPtr<IParams> params;
    ASSERT_EQ(second->get_Params(params.put()), S_OK);
    int32_t paramCount = 0;
    ASSERT_EQ(params->Count(&paramCount), S_OK);
    EXPECT_EQ(paramCount, 6);
    ep->Forget();

    // An unknown name changes nothing; a known one moves the limit.
    ASSERT_EQ(entry->setActiveConfiguration(comrt::Bstr("3p").get()), S_OK);
    // Starts at -1 so that a getter that succeeds without writing cannot pass for index 0.
    int32_t index = -1;
    ASSERT_EQ(entry->get_activeConfigIdx(&index), S_OK);
    EXPECT_EQ(index, 0);
    ASSERT_EQ(entry->setActiveConfiguration(comrt::Bstr("2p").get()), S_OK);
    ASSERT_EQ(entry->get_activeConfigIdx(&index), S_OK);
    EXPECT_EQ(index, 1);
    ComPtr<IEP> fourth;
    // Index 3 lies past the two points of "1p" but is the last of the four of "2p", so a point
    // here proves that the limit moved with the choice.
    ASSERT_EQ(entry->get_EyePoint(3, fourth.put()), S_OK);
    EXPECT_TRUE(fourth);
    EXPECT_EQ(engineEntry->getActiveConfigIdx(), 1);

    ComPtr<IVFuncConfigurations> configurations;
    ASSERT_EQ(entry->get_configurations(configurations.put()), S_OK);
    int32_t configCount = 0;
    ASSERT_EQ(configurations->Count(&configCount), S_OK);
    EXPECT_EQ(configCount, 2);
    comrt::Variant v;
    ASSERT_EQ(configurations->Item(1, v.put()), S_OK);
    ComPtr<IVFuncConfig> config = comrt::queryInterface<IVFuncConfig>(v.get()->pdispVal);
    ASSERT_TRUE(config);
    ASSERT_EQ(config->get_Name(&name), S_OK);
    EXPECT_EQ(text(name), "2p");
    // The variant still held "2p" from the call before, so VT_EMPTY also shows that an index past
    // the end replaces the old value.
    ASSERT_EQ(configurations->Item(configCount, v.put()), S_OK);
    EXPECT_EQ(v.get()->vt, VT_EMPTY);
    engineEntry->Forget();
}

// Fault caught: a server reading a null, foreign or mismatched document argument, or a
// refused import reported as success or without its reason.
TEST_F(VisionAcceptanceDataFaces, TheXmlExchangeTakesOnlyTheRuntimesDocumentAndReportsRefusals)
{
    ComPtr<IDispatch> doc, root, otherDoc, otherRoot;
    ASSERT_EQ(comrt::createXmlDocument(doc.put()), S_OK);
    ASSERT_EQ(comrt::appendChild(doc.get(), "Exchange", root.put()), S_OK);
    // The second root has the same element name as the first, so a refusal has to come from the
    // document it belongs to.
    ASSERT_EQ(comrt::createXmlDocument(otherDoc.put()), S_OK);
    ASSERT_EQ(comrt::appendChild(otherDoc.get(), "Exchange", otherRoot.put()), S_OK);
    ComPtr<IDispatch> foreign(new ClientDispatch);
    const std::filesystem::path folder = m_root.path() / "exchange";
    std::filesystem::create_directories(folder);
    comrt::Bstr folderText((folder.string() + "/").c_str());

    struct Row {
        const char* name;
        IDispatch* doc;
        IDispatch* node;
        HRESULT expected;
    };
    // Each row spoils one argument and keeps the other valid, so the result can be put down to
    // that argument: E_POINTER for a null, E_INVALIDARG for an object that is there but does not
    // fit.
    const Row rows[] = {
        {"null document", nullptr, root.get(), E_POINTER},
        {"null node", doc.get(), nullptr, E_POINTER},
        {"foreign document", foreign.get(), root.get(), E_INVALIDARG},
        {"foreign node", doc.get(), foreign.get(), E_INVALIDARG},
        {"node of another document", doc.get(), otherRoot.get(), E_INVALIDARG},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(m_face->ExportToXML(row.doc, row.node, folderText.get()), row.expected);
        EXPECT_EQ(m_face->ImportFromXML(row.doc, row.node, folderText.get()), row.expected);
    }
    pugi::xml_node exchange;
    // A pugi node is a handle into the document's tree, not a copy. It shows what later exports
    // add and lets the test edit what the next import reads, as long as doc lives.
    ASSERT_EQ(comrt::xmlNodeOf(doc.get(), root.get(), &exchange), S_OK);
    // The refused exports above must have left the valid root untouched too.
    EXPECT_FALSE(exchange.child("VisionData"));

    ASSERT_EQ(m_face->ExportToXML(doc.get(), root.get(), folderText.get()), S_OK);
    ASSERT_TRUE(exchange.child("VisionData"));
    // The controller reads back its own export, so each entry named in it exists. This is the
    // accepted case that the refusal below differs from by one name.
    EXPECT_EQ(m_face->ImportFromXML(doc.get(), root.get(), folderText.get()), S_OK);

    // An entry this controller lacks: refused with the reason, nothing changed.
    exchange.child("VisionData").child("VisionDataEntry").attribute("VisFunName").set_value("Unknown task");
    EXPECT_EQ(m_face->ImportFromXML(doc.get(), root.get(), folderText.get()), E_FAIL);
    ComPtr<IErrorInfo> info;
    // GetErrorInfo hands over the calling thread's error object and clears it, so it is read
    // straight after the failed import. With none set it answers S_FALSE, and the assertion stops
    // the test before info is used as null.
    ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
    BSTR description = nullptr;
    ASSERT_EQ(info->GetDescription(&description), S_OK);
    EXPECT_NE(text(description).find("Unknown task"), std::string::npos);
}

}  // namespace
