/*
 * Hands out a pugixml tree as IDispatch objects and turns such objects back into tree nodes.
 * Incoming pointers are queried for IXmlDomPart, which yields the owning XmlDocument and the node;
 * nodes go out again through wrapXmlNode, which first checks that they lie in the document's tree.
 * The free functions reset their object out-parameters before doing any work, so a failed call
 * leaves the caller nothing to release. The IDispatch methods expose no members, so the tree is
 * reached through the free functions.
 */
#include "comrt/xml_dom.h"

#include "comrt/com_ptr.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>
#include <unistd.h>

namespace comrt {

HRESULT XmlDispatchBase::GetTypeInfoCount(uint32_t* count)
{
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT XmlDispatchBase::GetTypeInfo(uint32_t, LCID, ITypeInfo** info)
{
    if (info) *info = nullptr;
    return E_NOTIMPL;
}

// No name is known, so each requested id is set to DISPID_UNKNOWN before the failure is returned.
HRESULT XmlDispatchBase::GetIDsOfNames(REFIID, const OLECHAR**, uint32_t count, LCID, DISPID* dispids)
{
    if (dispids) {
        for (uint32_t i = 0; i < count; ++i)
            dispids[i] = DISPID_UNKNOWN;
    }
    return DISP_E_UNKNOWNNAME;
}

HRESULT XmlDispatchBase::Invoke(DISPID, REFIID, LCID, uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*, uint32_t*)
{
    return DISP_E_MEMBERNOTFOUND;
}

namespace {

// Our part behind an argument; null for a foreign object.
ComPtr<IXmlDomPart> partOf(IDispatch* object) { return queryInterface<IXmlDomPart>(object); }

// True when node lies in the tree of doc (its root is the document node).
bool inTree(XmlDocument& doc, pugi::xml_node node)
{
    return node && node.root() == static_cast<pugi::xml_node>(doc.document());
}

}  // namespace

HRESULT createXmlDocument(IDispatch** doc)
{
    if (!doc) return E_POINTER;
    *doc = nullptr;
    return createInstance<XmlDocument>(IDispatch::iid, reinterpret_cast<void**>(doc));
}

// Accepts the document object itself, not one of its nodes. *out is borrowed: no reference is
// added for the caller, who must keep doc alive while using it.
HRESULT xmlDocumentOf(IDispatch* doc, XmlDocument** out)
{
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!doc) return E_POINTER;
    ComPtr<IXmlDomPart> part = partOf(doc);
    if (!part) return E_INVALIDARG;
    XmlDocument* owner = part->ownerDocument();
    // A node answers its owner, which is not itself.
    if (!owner || static_cast<IXmlDomPart*>(owner) != part.get()) return E_INVALIDARG;
    *out = owner;
    return S_OK;
}

HRESULT xmlNodeOf(IDispatch* doc, IDispatch* node, pugi::xml_node* out)
{
    if (!out) return E_POINTER;
    *out = pugi::xml_node();
    if (!doc || !node) return E_POINTER;
    XmlDocument* owner = nullptr;
    if (HRESULT hr = xmlDocumentOf(doc, &owner); FAILED(hr)) return hr;
    ComPtr<IXmlDomPart> part = partOf(node);
    // A node that belongs to another document is refused even though it answers IXmlDomPart.
    if (!part || part->ownerDocument() != owner) return E_INVALIDARG;
    pugi::xml_node n = part->domNode();
    if (!inTree(*owner, n)) return E_INVALIDARG;  // removed from the tree meanwhile
    *out = n;
    return S_OK;
}

HRESULT wrapXmlNode(IDispatch* doc, pugi::xml_node node, IDispatch** out)
{
    if (!out) return E_POINTER;
    *out = nullptr;
    XmlDocument* owner = nullptr;
    if (HRESULT hr = xmlDocumentOf(doc, &owner); FAILED(hr)) return hr;
    if (!inTree(*owner, node)) return E_INVALIDARG;
    // The document node is represented by the XmlDocument itself, so the caller gets a new
    // reference to that instead of an XmlNode.
    if (node == static_cast<pugi::xml_node>(owner->document())) {
        owner->AddRef();
        *out = owner;
        return S_OK;
    }
    return createInstance<XmlNode>(IDispatch::iid, reinterpret_cast<void**>(out), owner, node);
}

HRESULT documentElementNode(IDispatch* doc, IDispatch** node)
{
    if (!node) return E_POINTER;
    *node = nullptr;
    XmlDocument* owner = nullptr;
    if (HRESULT hr = xmlDocumentOf(doc, &owner); FAILED(hr)) return hr;
    pugi::xml_node element = owner->document().document_element();
    // S_FALSE counts as success for SUCCEEDED, so callers must also test *node, which stays null
    // for a document without an element.
    if (!element) return S_FALSE;
    return wrapXmlNode(doc, element, node);
}

HRESULT appendChild(IDispatch* parent, const char* name, IDispatch** child)
{
    if (!child) return E_POINTER;
    *child = nullptr;
    if (!parent) return E_POINTER;
    if (!name || !*name) return E_INVALIDARG;
    // parent may be the document or one of its nodes, as both answer IXmlDomPart.
    ComPtr<IXmlDomPart> part = partOf(parent);
    if (!part || !part->ownerDocument()) return E_INVALIDARG;
    XmlDocument* owner = part->ownerDocument();
    pugi::xml_node p = part->domNode();
    if (!inTree(*owner, p)) return E_INVALIDARG;
    if (p.type() == pugi::node_document && owner->document().document_element())
        return E_INVALIDARG;  // one document element
    pugi::xml_node made = p.append_child(name);
    if (!made) return E_INVALIDARG;  // a node that holds no elements
    ComPtr<IDispatch> docDispatch(static_cast<IDispatch*>(owner));
    return wrapXmlNode(docDispatch.get(), made, child);
}

HRESULT loadXmlDocument(const std::filesystem::path& file, IDispatch** doc, std::string* error)
{
    if (!doc) return E_POINTER;
    *doc = nullptr;
    ComPtr<XmlDocument> made;
    try {
        made = make<XmlDocument>();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    pugi::xml_parse_result result = made->document().load_file(file.c_str());
    if (!result) {
        if (error)
            *error = file.string() + ": " + result.description() + " at offset " + std::to_string(result.offset);
        return E_FAIL;
    }
    // QueryInterface gives the caller a reference of its own; made drops the first one on return.
    return made->QueryInterface(IDispatch::iid, reinterpret_cast<void**>(doc));
}

HRESULT saveXmlDocument(IDispatch* doc, const std::filesystem::path& file, std::string* error)
{
    XmlDocument* owner = nullptr;
    if (HRESULT hr = xmlDocumentOf(doc, &owner); FAILED(hr)) return hr;
    // The text goes to a neighbour first, such as a.xml.writing for a.xml, so a failed write
    // leaves the existing file alone. Staying in the same directory lets the rename replace the
    // file without copying.
    std::filesystem::path temp = file;
    temp += ".writing";
    std::error_code ec;
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (out) owner->document().save(out, "  ", pugi::format_default, pugi::encoding_utf8);
        // Flushing before the test brings out errors of data still in the buffer, such as a full
        // disk.
        out.flush();
        if (!out) {
            out.close();
            std::filesystem::remove(temp, ec);
            if (error) *error = file.string() + ": cannot be written";
            return E_FAIL;
        }
    }
    // The block above has closed the stream, so the file is fully written when it takes its final
    // name.
    std::filesystem::rename(temp, file, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        if (error) *error = file.string() + ": " + ec.message();
        return E_FAIL;
    }
    return S_OK;
}

}  // namespace comrt
