#pragma once
// The fields of our set-up file elements: whole-text numbers (nothing before or after,
// finite), attributes by position, and the refusal of an element.

#include <pugixml.hpp>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

namespace engine::xmlfields {

// The whole text as a 32-bit integer.
inline std::optional<int32_t> parseInt(const char* text)
{
    const char* end = text + std::strlen(text);
    int32_t v = 0;
    auto r = std::from_chars(text, end, v);
    if (text == end || r.ec != std::errc() || r.ptr != end)
        return std::nullopt;
    return v;
}

// The whole text as a finite double.
inline std::optional<double> parseNumber(const char* text)
{
    const char* end = text + std::strlen(text);
    double v = 0;
    auto r = std::from_chars(text, end, v);
    if (text == end || r.ec != std::errc() || r.ptr != end || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// The attribute at a position, or none.
inline pugi::xml_attribute attrAt(const pugi::xml_node& node, size_t pos)
{
    size_t i = 0;
    for (pugi::xml_attribute a : node.attributes()) {
        if (i++ == pos)
            return a;
    }
    return {};
}

// True when the node's attributes at the positions 0, 1, ... carry exactly these names,
// in that order. Our set-up elements are read by position: a node written another way
// (attributes swapped, renamed or missing) would put its values in the wrong places, so
// its reader refuses it and changes nothing.
inline bool namedAt(const pugi::xml_node& node, std::initializer_list<const char*> names)
{
    pugi::xml_attribute a = node.first_attribute();
    for (const char* name : names) {
        if (!a || std::strcmp(a.name(), name) != 0)
            return false;
        a = a.next_attribute();
    }
    return true;
}

// A refused set-up element: the reason handed to why when given; false.
inline bool refused(std::string* why, std::string text)
{
    if (why) *why = std::move(text);
    return false;
}

// The value as the shortest text that reads back to it.
inline std::string numberText(double value)
{
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, r.ptr);
}

}  // namespace engine::xmlfields
