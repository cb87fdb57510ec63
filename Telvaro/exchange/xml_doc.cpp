/*
 * Keeps an XML document inside a COM object and works on its pugixml tree directly, so
 * script-style callers and C++ code share one tree. Loading and saving go through whole files, and
 * numbers pass through text helpers that ignore the locale. The free functions at the end find
 * attributes and child elements by position, counted from 0.
 */
#include "exchange/xml_doc.h"

#include "comrt/xml_dom.h"
#include "win/safe_write.h"

#include <charconv>
#include <cmath>
#include <sstream>
#include <system_error>

namespace telvaro {

namespace fs = std::filesystem;

XmlDoc::XmlDoc()
{
    comrt::createXmlDocument(m_doc.put());
}

// The reference belongs to the object in m_doc and is good only as long as that lives.
pugi::xml_document& XmlDoc::tree() const
{
    comrt::XmlDocument* doc = nullptr;
    comrt::xmlDocumentOf(m_doc.get(), &doc);  // no reference added
    return doc->document();
}

pugi::xml_node XmlDoc::newRoot(const char* name)
{
    pugi::xml_document& doc = tree();
    // Everything in the old tree goes, so nodes taken from it earlier must not be used again.
    doc.reset();
    return doc.append_child(name);
}

pugi::xml_node XmlDoc::root() const
{
    return tree().document_element();
}

pugi::xml_node XmlDoc::append(pugi::xml_node parent, const char* name)
{
    return parent.append_child(name);
}

bool XmlDoc::save(const fs::path& file, std::string* why) const
{
    std::ostringstream text;
    text << "<?xml version=\"1.0\"?>\n";
    // Printing the root alone emits no declaration, hence the line above; a document with no root
    // saves as just that line.
    if (pugi::xml_node top = root()) top.print(text, "", pugi::format_raw, pugi::encoding_utf8);
    return win::replaceFileContents(file, text.str(), why);
}

bool XmlDoc::load(const fs::path& file, std::string* why)
{
    pugi::xml_document& doc = tree();
    // The old content is gone even if the load fails; the second reset drops whatever was parsed
    // before the error.
    doc.reset();
    const pugi::xml_parse_result result = doc.load_file(file.c_str(), pugi::parse_default, pugi::encoding_utf8);
    if (!result) {
        doc.reset();
        if (why) *why = std::string(result.description()) + " at offset " + std::to_string(result.offset);
        return false;
    }
    return true;
}

comrt::ComPtr<IDispatch> XmlDoc::dispatchOf(pugi::xml_node node) const
{
    comrt::ComPtr<IDispatch> out;
    comrt::wrapXmlNode(m_doc.get(), node, out.put());
    return out;
}

std::string XmlDoc::numberText(double value)
{
    if (value == 0) value = 0;  // no "-0"
    char buffer[64];
    // Gives the shortest text that reads back as the same double. Infinity would become "inf",
    // which readNumber refuses, so ask writable() first.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() ? std::string(buffer, end) : std::string("0");
}

bool XmlDoc::writable(double value)
{
    return std::isfinite(value);
}

void XmlDoc::setNumber(pugi::xml_attribute attribute, double value)
{
    attribute.set_value(numberText(value).c_str());
}

std::optional<double> XmlDoc::readNumber(std::string_view text)
{
    std::string s(text);
    if (s.empty()) return std::nullopt;
    // An older file may carry one "," as its decimal point.
    const size_t comma = s.find(',');
    if (comma != std::string::npos) {
        // "1,5" becomes "1.5", while "1,5,0" and "1.5,0" are refused as ambiguous.
        if (s.find(',', comma + 1) != std::string::npos || s.find('.') != std::string::npos) return std::nullopt;
        s[comma] = '.';
    }
    const char* first = s.data();
    const char* last = s.data() + s.size();
    // from_chars accepts a minus but no plus sign.
    if (*first == '+') ++first;  // as the writer never puts it, but a hand-edited file may
    double value = 0;
    const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
    // The end check refuses "1.5x"; the finite check is needed because from_chars does accept
    // "inf" and "nan".
    if (ec != std::errc() || end != last || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<int32_t> XmlDoc::readInteger(std::string_view text)
{
    int32_t value = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (first == last) return std::nullopt;
    const auto [end, ec] = std::from_chars(first, last, value);
    // "1.0" stops at the point and is refused, as is a value beyond 32 bits.
    if (ec != std::errc() || end != last) return std::nullopt;
    return value;
}

// A position that is negative or past the end gives an empty attribute.
pugi::xml_attribute attributeAt(pugi::xml_node element, int position)
{
    int i = 0;
    for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute(), ++i)
        if (i == position) return a;
    return {};
}

int attributeCount(pugi::xml_node element)
{
    int n = 0;
    for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute()) ++n;
    return n;
}

pugi::xml_node childAt(pugi::xml_node element, int position)
{
    int i = 0;
    for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling()) {
        // Text and comments between elements do not use up a position.
        if (c.type() != pugi::node_element) continue;
        if (i++ == position) return c;
    }
    return {};
}

}  // namespace telvaro
