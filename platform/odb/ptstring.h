#pragma once
// PtString: the engine's text type, UTF-8, with the operations the engine uses.
// Lengths and positions count bytes (the engine's texts are 8-bit).

#include <cstdint>
#include <string>
#include <string_view>

class PtString {
public:
    static constexpr uint32_t npos = 0xFFFF;  // SubStringPos: no occurrence

    PtString() = default;
    PtString(const char* text) : m_text(text ? text : "") {}
    PtString(std::string text) : m_text(std::move(text)) {}
    PtString(std::string_view text) : m_text(text) {}
    explicit PtString(int32_t value);
    explicit PtString(int64_t value);
    explicit PtString(double value);

    uint32_t Len() const { return static_cast<uint32_t>(m_text.size()); }
    // The first / last n characters; n at or beyond the length gives the whole text.
    PtString Left(uint32_t n) const;
    PtString Right(uint32_t n) const;
    // Position of the first occurrence of text at or after start, npos when none.
    uint32_t SubStringPos(const PtString& text, uint32_t start = 0) const;
    const char* StrGet() const { return m_text.c_str(); }

    const std::string& str() const { return m_text; }
    std::string& str() { return m_text; }
    bool empty() const { return m_text.empty(); }
    operator std::string_view() const { return m_text; }

    PtString& operator+=(const PtString& other) { m_text += other.m_text; return *this; }
    friend PtString operator+(PtString a, const PtString& b) { a += b; return a; }
    friend PtString operator+(PtString a, const char* b) { a.m_text += b ? b : ""; return a; }
    friend PtString operator+(const char* a, const PtString& b) { return PtString(a) + b; }
    friend bool operator==(const PtString& a, const PtString& b) { return a.m_text == b.m_text; }
    friend bool operator==(const PtString& a, const char* b) { return a.m_text == (b ? b : ""); }
    friend auto operator<=>(const PtString& a, const PtString& b) { return a.m_text <=> b.m_text; }

private:
    std::string m_text;
};
