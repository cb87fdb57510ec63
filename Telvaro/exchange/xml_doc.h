#pragma once
// One object exchange document: a pugixml tree held by the runtime's XML document object, so
// that the server's vision data can be written into (and read from) an element of it. The
// file form is fixed: the declaration `<?xml version="1.0"?>`, one line end, then the root
// element on one line with no whitespace between elements, UTF-8. Numbers are written with
// std::to_chars (shortest text that reads back the same double, always with ".").
//
//   telvaro::XmlDoc doc;
//   pugi::xml_node root = doc.newRoot("Die");
//   telvaro::XmlDoc::setNumber(root.append_attribute("Width"), 1.5);
//   std::string why;
//   if (!doc.save(file, &why)) ...

#include "comrt/com_ptr.h"
#include "comrt/types.h"

#include <pugixml.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace telvaro {

class XmlDoc {
public:
    // A new empty document.
    XmlDoc();

    // Empties the document and gives it a root element of that name.
    pugi::xml_node newRoot(const char* name);
    // The first element at the top of the document (empty when none).
    pugi::xml_node root() const;
    // Appends an element to parent and returns it.
    static pugi::xml_node append(pugi::xml_node parent, const char* name);

    // Writes the document through a temporary file, created exclusively without following
    // links, renamed over file; a link at file is refused. False (and why) when it could not
    // be written, the old file then whole.
    bool save(const std::filesystem::path& file, std::string* why) const;
    // Replaces the document by the file's; false (and why) when the file cannot be read or
    // is no well-formed XML, the document then empty.
    bool load(const std::filesystem::path& file, std::string* why);

    // The document and one of its nodes as the runtime's objects, for the server's
    // IVision.ExportToXML and ImportFromXML.
    IDispatch* dispatch() const { return m_doc.get(); }
    comrt::ComPtr<IDispatch> dispatchOf(pugi::xml_node node) const;

    // The text of a number: shortest round trip, "." as the decimal point, no locale.
    static std::string numberText(double value);
    static void setNumber(pugi::xml_attribute attribute, double value);
    // A number read back: the whole text, finite; "." or, as older files wrote it, one ","
    // as the decimal point. nullopt for anything else.
    // A number a writer may put into a file: finite (the readers refuse anything else).
    static bool writable(double value);
    static std::optional<double> readNumber(std::string_view text);
    // A whole number (the whole text, 32 bits).
    static std::optional<int32_t> readInteger(std::string_view text);

private:
    pugi::xml_document& tree() const;
    comrt::ComPtr<IDispatch> m_doc;
};

// The attribute at a position (0-based), empty when the element has fewer.
pugi::xml_attribute attributeAt(pugi::xml_node element, int position);
// The number of attributes of an element.
int attributeCount(pugi::xml_node element);
// The child element at a position among the element children (0-based), empty when none.
pugi::xml_node childAt(pugi::xml_node element, int position);

}  // namespace telvaro
