#pragma once
// An XML document and its nodes as runtime objects, over one pugixml tree, so that a
// client can hand a document and a place in it to a server through IDispatch arguments:
//
//   ComPtr<IDispatch> doc, root, child;
//   comrt::createXmlDocument(doc.put());
//   comrt::appendChild(doc.get(), "Exchange", root.put());     // the document element
//   server->ExportToXML(doc.get(), root.get(), folder);        // the server appends below
//   comrt::saveXmlDocument(doc.get(), "/some/file.xml", &why);
//
//   // server side: the pugixml node behind the two arguments
//   pugi::xml_node node;
//   HRESULT hr = comrt::xmlNodeOf(pDoc, pNode, &node);  // E_POINTER, E_INVALIDARG
//
// A node object keeps its document alive. The document object itself stands for the
// document node (the parent of the document element). The objects answer no IDispatch
// members: C++ callers use the functions below. A tree is used by one thread at a time
// (the apartment's), like any object of an apartment.

#include "comrt/object.h"
#include "comrt/types.h"

#include <pugixml.hpp>

#include <filesystem>
#include <memory>
#include <string>

namespace comrt {

class XmlDocument;

// What both objects implement: the way back from an IDispatch argument to the tree.
// Never handed out through a type library.
struct IXmlDomPart : IDispatch {
    static constexpr IID iid = guid("{8D2A4C61-0B7E-4F3A-9E55-3C1F6A2B7D90}");
    // The document object this part belongs to (itself for the document); no reference added.
    virtual XmlDocument* ownerDocument() = 0;
    // The node this part stands for: the document node for the document.
    virtual pugi::xml_node domNode() = 0;

protected:
    ~IXmlDomPart() = default;
};

// IDispatch without members: GetIDsOfNames answers DISP_E_UNKNOWNNAME, Invoke
// DISP_E_MEMBERNOTFOUND.
class XmlDispatchBase : public IXmlDomPart {
public:
    HRESULT GetTypeInfoCount(uint32_t* count) override;
    HRESULT GetTypeInfo(uint32_t index, LCID lcid, ITypeInfo** info) override;
    HRESULT GetIDsOfNames(REFIID riid, const OLECHAR** names, uint32_t count, LCID lcid, DISPID* dispids) override;
    HRESULT Invoke(DISPID member, REFIID riid, LCID lcid, uint16_t flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excepInfo, uint32_t* argErr) override;

protected:
    ~XmlDispatchBase() = default;
};

// Owns one pugixml document.
class XmlDocument final : public Object<XmlDispatchBase> {
public:
    XmlDocument() : m_doc(std::make_shared<pugi::xml_document>()) {}

    XmlDocument* ownerDocument() override { return this; }
    pugi::xml_node domNode() override { return *m_doc; }
    pugi::xml_document& document() { return *m_doc; }

private:
    ~XmlDocument() override = default;
    std::shared_ptr<pugi::xml_document> m_doc;
};

// One node of a document; holds the document object.
class XmlNode final : public Object<XmlDispatchBase> {
public:
    XmlNode(XmlDocument* owner, pugi::xml_node node) : m_owner(owner), m_node(node) {}

    XmlDocument* ownerDocument() override { return m_owner.get(); }
    pugi::xml_node domNode() override { return m_node; }

private:
    ~XmlNode() override = default;
    ComPtr<XmlDocument> m_owner;
    pugi::xml_node m_node;
};

// A new empty document with one reference for the caller. E_POINTER for a null out.
HRESULT createXmlDocument(IDispatch** doc);

// The document object behind doc: E_POINTER for null, E_INVALIDARG for an object that is
// not one of our documents (a node included).
HRESULT xmlDocumentOf(IDispatch* doc, XmlDocument** out);

// The pugixml node behind node, which must belong to doc: E_POINTER when doc or node is
// null, E_INVALIDARG when either is not ours, doc is not a document, or node belongs to
// another document. The document itself given as node is the document node.
HRESULT xmlNodeOf(IDispatch* doc, IDispatch* node, pugi::xml_node* out);

// A node object for a node of doc (the caller's reference); E_INVALIDARG for a null node
// or a node of another tree.
HRESULT wrapXmlNode(IDispatch* doc, pugi::xml_node node, IDispatch** out);

// The document element as a node object; S_FALSE and null when the document has none.
HRESULT documentElementNode(IDispatch* doc, IDispatch** node);

// Appends an element named name to parent (a document or one of its element nodes) and
// hands back its node object. E_INVALIDARG for an empty name, a parent that is not ours,
// or a parent that cannot hold an element (a second document element, a text node).
HRESULT appendChild(IDispatch* parent, const char* name, IDispatch** child);

// A new document read from file (the caller's reference); E_FAIL and the reason in error
// when the file cannot be read or parsed.
HRESULT loadXmlDocument(const std::filesystem::path& file, IDispatch** doc, std::string* error = nullptr);

// Writes the document to file (indented, UTF-8) through a temporary name that is renamed
// over the file, so a failed write leaves an old file whole (E_FAIL, the reason in error).
HRESULT saveXmlDocument(IDispatch* doc, const std::filesystem::path& file, std::string* error = nullptr);

}  // namespace comrt
