/*
 * Formats numbers as text and cuts or searches by byte; a count or start past the end does not
 * throw.
 */
#include "ptstring.h"

#include <charconv>
#include <cstdio>

PtString::PtString(int32_t value) : m_text(std::to_string(value)) {}

PtString::PtString(int64_t value) : m_text(std::to_string(value)) {}

PtString::PtString(double value)
{
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    // to_chars writes no terminating null, so res.ptr marks the end.
    m_text.assign(buf, res.ptr);
}

PtString PtString::Left(uint32_t n) const
{
    return n >= m_text.size() ? *this : PtString(m_text.substr(0, n));
}

PtString PtString::Right(uint32_t n) const
{
    return n >= m_text.size() ? *this : PtString(m_text.substr(m_text.size() - n));
}

uint32_t PtString::SubStringPos(const PtString& text, uint32_t start) const
{
    // A start equal to the length passes, and empty text matches there.
    if (start > m_text.size())
        return npos;
    size_t pos = m_text.find(text.m_text, start);
    return pos == std::string::npos ? npos : static_cast<uint32_t>(pos);
}
