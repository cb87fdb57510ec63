// GUID texts, BSTR allocation and UTF-8 <-> UTF-16 conversion.

#include "comrt/com_ptr.h"
#include "comrt/types.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace comrt {

// Gives the 38-character registry form with braces and upper-case digits. The first two bytes of
// Data4 make the fourth group, the other six the last one.
std::string toString(const GUID& g)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s = "{";
    auto hex = [&](uint64_t v, int nibbles) {
        // Highest nibble first, with leading zeros: 0x2B in 4 digits gives 002B.
        for (int i = nibbles - 1; i >= 0; --i) s += digits[(v >> (i * 4)) & 0xF];
    };
    hex(g.Data1, 8);
    s += '-';
    hex(g.Data2, 4);
    s += '-';
    hex(g.Data3, 4);
    s += '-';
    hex(g.Data4[0], 2);
    hex(g.Data4[1], 2);
    s += '-';
    for (int i = 2; i < 8; ++i) hex(g.Data4[i], 2);
    s += '}';
    return s;
}

// Packs the 128 bits into two words without overlap. Only the first is multiplied before the xor;
// a plain xor would give 0 for every GUID whose halves are equal.
size_t GuidHash::operator()(const GUID& g) const noexcept
{
    uint64_t a = (uint64_t(g.Data1) << 32) | (uint64_t(g.Data2) << 16) | g.Data3;
    uint64_t b = 0;
    for (int i = 0; i < 8; ++i) b = (b << 8) | g.Data4[i];
    return std::hash<uint64_t>()(a * 0x9E3779B97F4A7C15ull ^ b);
}

// Two interface pointers of one object can differ in address, so both are asked for IUnknown,
// which COM requires to be the same pointer each time. Two nulls are equal; one null is not equal
// to an object.
bool sameObject(IUnknown* a, IUnknown* b)
{
    if (!a || !b) return a == b;
    ComPtr<IUnknown> ia = queryInterface<IUnknown>(a);
    ComPtr<IUnknown> ib = queryInterface<IUnknown>(b);
    // Without the check of ia, two failed queries would compare null with null and pass as the
    // same object.
    return ia && ia.get() == ib.get();
}

namespace {

// Expects a valid code point, not a surrogate. U+1F600 becomes 0xF600 after the subtraction: the
// upper ten bits 0x3D give D83D, the lower ten 0x200 give DE00.
void appendUtf16(std::u16string& out, char32_t c)
{
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
}

// The lead byte tells the sequence's length and each further byte carries six bits: U+20AC gives
// E2 82 AC.
void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

std::u16string utf16FromUtf8(std::string_view text)
{
    std::u16string out;
    // Enough for any input: sequences of one to three bytes give one unit, four bytes give two.
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            out += static_cast<char16_t>(b);
            ++i;
            continue;
        }
        int extra = 0;
        char32_t c = 0;
        // The smallest code point that needs this length. It catches overlong forms: C0 80 decodes
        // to 0, below 0x80, and is replaced.
        char32_t min = 0;
        if ((b & 0xE0) == 0xC0) {
            extra = 1;
            c = b & 0x1F;
            min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2;
            c = b & 0x0F;
            min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3;
            c = b & 0x07;
            min = 0x10000;
        } else {
            // A continuation byte without a lead, or a byte from F8 up.
            out += static_cast<char16_t>(kReplacement);
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool ok = true;
        for (int k = 0; k < extra; ++k, ++j) {
            if (j >= text.size() || (static_cast<unsigned char>(text[j]) & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            c = (c << 6) | (static_cast<unsigned char>(text[j]) & 0x3F);
        }
        if (!ok || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out += static_cast<char16_t>(kReplacement);
            // A broken sequence skips only its lead byte, so that a good character after it is
            // kept: E2 41 gives U+FFFD and "A". A complete sequence with a forbidden value is
            // skipped whole, as one replacement.
            i = ok ? j : i + 1;
            continue;
        }
        appendUtf16(out, c);
        i = j;
    }
    return out;
}

std::string utf8FromUtf16(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
                // Reverses appendUtf16: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
                ++i;
            } else {
                // Only the lone high surrogate is replaced; the unit after it is handled in the
                // next round.
                c = kReplacement;
            }
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            c = kReplacement;
        }
        appendUtf8(out, c);
    }
    return out;
}

// Takes the length from the prefix, so embedded zeros are kept. Nothing is copied: the view is
// good only while the BSTR lives.
std::u16string_view view(BSTR text)
{
    if (!text) return {};
    return std::u16string_view(text, SysStringLen(text));
}

// Empty text gives an allocated BSTR of length 0, not null; null means the allocation failed. The
// caller frees the result with SysFreeString.
BSTR bstrFromUtf8(std::string_view text)
{
    std::u16string wide = utf16FromUtf8(text);
    return SysAllocStringLen(wide.data(), static_cast<uint32_t>(wide.size()));
}

std::string utf8FromBstr(BSTR text)
{
    return utf8FromUtf16(view(text));
}

}  // namespace comrt

// A BSTR points just past a 4-byte length prefix (bytes, without the terminator).
BSTR SysAllocStringLen(const OLECHAR* text, uint32_t length)
{
    // Keeps the byte count within the 32-bit prefix.
    if (length > (UINT32_MAX - 8) / 2) return nullptr;
    // Prefix, text and terminator: 3 characters take 4 + 4 * 2 = 12 bytes, and the prefix holds 6.
    size_t bytes = sizeof(uint32_t) + (size_t(length) + 1) * sizeof(OLECHAR);
    auto* block = static_cast<uint32_t*>(std::malloc(bytes));
    if (!block) return nullptr;
    block[0] = length * sizeof(OLECHAR);
    auto* s = reinterpret_cast<OLECHAR*>(block + 1);
    // Null text asks for a zeroed buffer of the given length.
    if (text)
        std::memcpy(s, text, length * sizeof(OLECHAR));
    else
        std::memset(s, 0, length * sizeof(OLECHAR));
    s[length] = 0;
    return s;
}

// Stops at the first zero; text with embedded zeros needs SysAllocStringLen.
BSTR SysAllocString(const OLECHAR* text)
{
    if (!text) return nullptr;
    uint32_t n = 0;
    while (text[n]) ++n;
    return SysAllocStringLen(text, n);
}

void SysFreeString(BSTR text)
{
    // malloc's block starts at the prefix, so the pointer steps back over it. Plain free or
    // CoTaskMemFree on a BSTR would get the wrong address.
    if (text) std::free(reinterpret_cast<uint32_t*>(text) - 1);
}

// Null counts as an empty string, which lets view and SysStringLen take it too.
uint32_t SysStringByteLen(BSTR text)
{
    return text ? reinterpret_cast<uint32_t*>(text)[-1] : 0;
}

uint32_t SysStringLen(BSTR text)
{
    return SysStringByteLen(text) / sizeof(OLECHAR);
}

BOOL SysReAllocString(BSTR* target, const OLECHAR* text)
{
    if (!target) return 0;
    // Allocated before the old string is freed: a failure leaves *target as it was, and text may
    // point into the old string. Null text succeeds and sets *target to null.
    BSTR fresh = SysAllocString(text);
    if (text && !fresh) return 0;
    SysFreeString(*target);
    *target = fresh;
    return 1;
}

void* CoTaskMemAlloc(size_t bytes)
{
    return std::malloc(bytes);
}

void CoTaskMemFree(void* memory)
{
    std::free(memory);
}
