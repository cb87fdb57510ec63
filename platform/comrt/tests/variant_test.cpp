// GUID texts, BSTR and UTF-8 conversions, VARIANT conversions and safe arrays.

#include "comrt/types.h"
#include "comrt/variant.h"

#include <gtest/gtest.h>

namespace {

// Pins the runtime's value layer from the outside, moving from plain data to owned data: GUID
// texts, then BSTRs, then VARIANTs, then arrays that hold BSTRs. Most tests walk a table of rows
// and pass the row's name to the failure message, so a new case is usually one more row. The tests
// share no state. Strings and arrays made with the raw functions are freed by hand unless a comrt
// wrapper has taken them over, so ownership has to be followed line by line.
struct GuidRow {
    const char* name;
    const char* text;
    bool valid;
};

TEST(ComrtGuid, ParsesOnlyWellFormedTextsAndFormatsUpperCaseWithBraces)
{
    // Catches GUIDs read from the registry file or the contract being accepted malformed or mangled.
    const GuidRow rows[] = {
        {"braces", "{69AD48BD-13A7-47B0-9E65-D2E0FE7403D2}", true},
        {"no braces", "69AD48BD-13A7-47B0-9E65-D2E0FE7403D2", true},
        {"lower case", "{69ad48bd-13a7-47b0-9e65-d2e0fe7403d2}", true},
        {"one brace", "{69AD48BD-13A7-47B0-9E65-D2E0FE7403D2", false},
        {"dash moved", "{69AD48B-D13A7-47B0-9E65-D2E0FE7403D2}", false},
        {"not hex", "{69AD48BD-13A7-47B0-9E65-D2E0FE7403DG}", false},
        {"short", "{69AD48BD-13A7-47B0-9E65-D2E0FE7403D}", false},
        {"empty", "", false},
    };
    // The valid rows all spell the same GUID, so one expected text serves them all and also shows
    // that missing braces and lower case are normalised.
    for (const auto& r : rows) {
        auto g = comrt::parseGuid(r.text);
        EXPECT_EQ(g.has_value(), r.valid) << r.name;
        if (g) {
            EXPECT_EQ(comrt::toString(*g), "{69AD48BD-13A7-47B0-9E65-D2E0FE7403D2}") << r.name;
        }
    }
    // Parsed while compiling, so a malformed literal here would stop the build. The first four
    // bytes 00 02 04 00 join high byte first into Data1 = 0x00020400, and Data4 starts after the
    // third dash, with C0.
    constexpr GUID known = comrt::guid("{00020400-0000-0000-C000-000000000046}");
    EXPECT_EQ(known, IID_IDispatch);
    EXPECT_EQ(known.Data1, 0x00020400u);
    EXPECT_EQ(known.Data4[0], 0xC0);
}

TEST(ComrtBstr, NullAndEmptyAreBothTheEmptyText)
{
    // Catches a null BSTR (the empty text by convention) crashing or differing from "".
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(comrt::utf8FromBstr(nullptr), "");
    // A null source with length 0 must still allocate: the result is a non-null BSTR holding just
    // its terminator, distinct from the null BSTR yet read as the same text.
    BSTR empty = SysAllocStringLen(nullptr, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(comrt::utf8FromBstr(empty), "");
    EXPECT_EQ(empty[0], u'\0');
    SysFreeString(empty);
    SysFreeString(nullptr);
}

TEST(ComrtBstr, LengthPrefixCountsEmbeddedNuls)
{
    // Catches lengths taken from the terminator instead of the prefix.
    const char16_t text[] = {u'a', u'\0', u'b'};
    // Three characters of two bytes each give a byte length of 6. The expected std::string needs
    // its explicit length 3, or it would end at the embedded NUL.
    BSTR b = SysAllocStringLen(text, 3);
    EXPECT_EQ(SysStringLen(b), 3u);
    EXPECT_EQ(SysStringByteLen(b), 6u);
    EXPECT_EQ(comrt::utf8FromBstr(b), std::string("a\0b", 3));
    SysFreeString(b);
}

struct Utf8Row {
    const char* name;
    std::string utf8;
    std::u16string utf16;
    std::string back;  // UTF-8 after the round trip
};

TEST(ComrtBstr, Utf8ConvertsBothWaysAndReplacesBrokenSequences)
{
    // Catches engine texts (UTF-8) garbled on the way to and from the client.
    const Utf8Row rows[] = {
        {"ascii", "Axis Class", u"Axis Class", "Axis Class"},
        {"two-byte", "\xC2\xB5m", u"\u00B5m", "\xC2\xB5m"},
        {"three-byte", "\xE2\x82\xAC", u"\u20AC", "\xE2\x82\xAC"},
        {"four-byte (surrogate pair)", "\xF0\x9F\x98\x80", u"\U0001F600", "\xF0\x9F\x98\x80"},
        {"truncated sequence", "a\xE2\x82", u"a\uFFFD\uFFFD", "a\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"stray continuation", "\x80x", u"\uFFFDx", "\xEF\xBF\xBDx"},
        {"overlong", "\xC0\xAF", u"\uFFFD", "\xEF\xBF\xBD"},
    };
    // The number of replacement characters is pinned too: the truncated E2 82 gives two U+FFFD,
    // the overlong pair C0 AF just one.
    for (const auto& r : rows) {
        comrt::Bstr b(r.utf8);
        EXPECT_EQ(std::u16string(b.view()), r.utf16) << r.name;
        EXPECT_EQ(b.utf8(), r.back) << r.name;
    }
    const char16_t lone[] = {u'a', char16_t(0xD800), u'b'};
    comrt::Bstr broken = comrt::Bstr::adopt(SysAllocStringLen(lone, 3));
    // The high surrogate 0xD800 has no low surrogate after it, so it alone is replaced and the b
    // survives. The literal is split because \xBDb would take the b as another hex digit.
    EXPECT_EQ(broken.utf8(), "a\xEF\xBF\xBD" "b");
}

// One conversion and its outcome; expected is compared only when hr is a success code, so failing
// rows leave it empty.
struct ChangeRow {
    const char* name;
    comrt::Variant from;
    VARTYPE to;
    HRESULT hr;
    comrt::Variant expected;
};

// Strict comparison with no conversion: I4 4 and R8 4.0 differ. Types without a case compare
// unequal even to themselves, so a row with a new target type needs a case here. Exact double
// comparison works because -1.25 has an exact binary form.
bool sameValue(const VARIANT& a, const VARIANT& b)
{
    if (a.vt != b.vt) return false;
    switch (a.vt) {
    case VT_I2: return a.iVal == b.iVal;
    case VT_I4: return a.lVal == b.lVal;
    case VT_R8: return a.dblVal == b.dblVal;
    case VT_BOOL: return a.boolVal == b.boolVal;
    case VT_BSTR: return comrt::view(a.bstrVal) == comrt::view(b.bstrVal);
    default: return false;
    }
}

TEST(ComrtVariant, ChangeTypeConvertsLikeAutomationAndRefusesWhatDoesNotFit)
{
    // Catches dispatch arguments converted wrongly (rounding, overflow, text, booleans).
    using V = comrt::Variant;
    // The limits behind the overflow rows are 2147483647 for I4 (3e9 is above it) and 32767 for I2
    // (40000 is above it). The two half rows belong together: 2.5 gives 2 and 3.5 gives 4, which
    // neither rounding up nor truncating would produce.
    const ChangeRow rows[] = {
        {"I2 to I4", V::i2(-7), VT_I4, S_OK, V::i4(-7)},
        {"R8 half rounds to even (2.5)", V::r8(2.5), VT_I4, S_OK, V::i4(2)},
        {"R8 half rounds to even (3.5)", V::r8(3.5), VT_I4, S_OK, V::i4(4)},
        {"R8 too big for I4", V::r8(3e9), VT_I4, DISP_E_OVERFLOW, V()},
        {"I4 too big for I2", V::i4(40000), VT_I2, DISP_E_OVERFLOW, V()},
        {"text number to I4", V::text(" 42 "), VT_I4, S_OK, V::i4(42)},
        {"text number to R8", V::text("-1.25"), VT_R8, S_OK, V::r8(-1.25)},
        {"text not a number", V::text("12abc"), VT_I4, DISP_E_TYPEMISMATCH, V()},
        {"empty text", V::text(""), VT_I4, DISP_E_TYPEMISMATCH, V()},
        {"any non-zero to BOOL", V::i4(5), VT_BOOL, S_OK, V::boolean(true)},
        {"zero to BOOL", V::i4(0), VT_BOOL, S_OK, V::boolean(false)},
        {"BOOL true to I4", V::boolean(true), VT_I4, S_OK, V::i4(-1)},
        {"text True to BOOL", V::text("True"), VT_BOOL, S_OK, V::boolean(true)},
        {"text false to BOOL", V::text("false"), VT_BOOL, S_OK, V::boolean(false)},
        {"BOOL to text", V::boolean(false), VT_BSTR, S_OK, V::text("False")},
        {"I4 to text", V::i4(-12), VT_BSTR, S_OK, V::text("-12")},
        {"R8 to text", V::r8(0.5), VT_BSTR, S_OK, V::text("0.5")},
        {"empty to I4", V(), VT_I4, S_OK, V::i4(0)},
    };
    for (const auto& r : rows) {
        // A fresh target for each row starts empty, so VT_EMPTY after a failure shows that no
        // partial result was written.
        V out;
        HRESULT hr = VariantChangeType(out.get(), r.from.get(), 0, r.to);
        EXPECT_EQ(hr, r.hr) << r.name;
        if (SUCCEEDED(r.hr)) {
            EXPECT_TRUE(sameValue(*out, *r.expected)) << r.name;
        } else {
            EXPECT_EQ(out.vt(), VT_EMPTY) << r.name << ": a failed conversion leaves the target alone";
        }
    }
}

TEST(ComrtVariant, CollectionIndexIsOnlyASixteenOrThirtyTwoBitInteger)
{
    // Catches an index of another type (text, double, 64-bit) taken as a position.
    int32_t i4 = 6;
    int16_t i2 = 3;
    VARIANT byrefI4, byrefI2;
    VariantInit(&byrefI4);
    VariantInit(&byrefI2);
    // The tag says the union holds an address, so i4 and i2 must outlive every use of these
    // variants.
    byrefI4.vt = VT_I4 | VT_BYREF;
    byrefI4.plVal = &i4;
    byrefI2.vt = VT_I2 | VT_BYREF;
    byrefI2.piVal = &i2;
    VARIANT i8;
    VariantInit(&i8);
    i8.vt = VT_I8;
    i8.llVal = 1;
    struct Row {
        const char* name;
        comrt::Variant v;
        HRESULT hr;
        int32_t index;
    };
    // The type decides, not the value: an I8 or a double holding 1 is refused although it would
    // fit, while -2 passes because no range is checked here.
    const Row rows[] = {
        {"I4", comrt::Variant::i4(-2), S_OK, -2},
        {"I2", comrt::Variant::i2(7), S_OK, 7},
        {"I4 by reference", comrt::Variant(byrefI4), S_OK, 6},
        {"I2 by reference", comrt::Variant(byrefI2), S_OK, 3},
        {"text", comrt::Variant::text("1"), E_INVALIDARG, 0},
        {"double", comrt::Variant::r8(1.0), E_INVALIDARG, 0},
        {"I8", comrt::Variant(i8), E_INVALIDARG, 0},
        {"empty", comrt::Variant(), E_INVALIDARG, 0},
    };
    for (const auto& r : rows) {
        // Refused rows expect 0, so a refusal must not leave a position behind.
        int32_t index = 0;
        EXPECT_EQ(comrt::indexFromVariant(*r.v, &index), r.hr) << r.name;
        EXPECT_EQ(index, r.index) << r.name;
    }
}

TEST(ComrtVariant, ByReferenceArgumentsAreReadThrough)
{
    // Catches a by-reference variable (VT_BYREF) passed on as its address.
    int32_t value = 17;
    VARIANT ref;
    VariantInit(&ref);
    ref.vt = VT_I4 | VT_BYREF;
    ref.plVal = &value;
    comrt::Variant out;
    ASSERT_EQ(VariantChangeType(out.get(), &ref, 0, VT_R8), S_OK);
    EXPECT_EQ(out->dblVal, 17.0);
    comrt::Variant copy;
    // The copy's tag has lost VT_BYREF: it holds 17 itself and no longer depends on value.
    ASSERT_EQ(VariantCopyInd(copy.get(), &ref), S_OK);
    EXPECT_EQ(copy.vt(), VT_I4);
    EXPECT_EQ(copy->lVal, 17);
}

TEST(ComrtSafeArray, ElementsAreOwnedCopiesAndBoundsAreChecked)
{
    // Catches arrays sharing texts with the caller (double free) and unchecked indexes.
    SAFEARRAY* a = SafeArrayCreateVector(VT_BSTR, 1, 2);
    ASSERT_NE(a, nullptr);
    comrt::Bstr hello("hello");
    int32_t i = 1;
    BSTR raw = hello.get();
    ASSERT_EQ(SafeArrayPutElement(a, &i, &raw), S_OK);
    hello = comrt::Bstr("changed");  // the array keeps its own copy
    BSTR got = nullptr;
    ASSERT_EQ(SafeArrayGetElement(a, &i, &got), S_OK);
    EXPECT_EQ(comrt::utf8FromBstr(got), "hello");
    SysFreeString(got);

    struct BoundRow {
        int32_t index;
        HRESULT hr;
    };
    // Lower bound 1 with two elements makes 1 and 2 the valid indexes, so 0 and 3 probe just
    // outside each end.
    for (BoundRow r : {BoundRow{0, DISP_E_BADINDEX}, BoundRow{1, S_OK}, BoundRow{2, S_OK}, BoundRow{3, DISP_E_BADINDEX}}) {
        BSTR x = nullptr;
        EXPECT_EQ(SafeArrayGetElement(a, &r.index, &x), r.hr) << r.index;
        SysFreeString(x);
    }
    int32_t lb = 0, ub = 0;
    EXPECT_EQ(SafeArrayGetLBound(a, 1, &lb), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(a, 1, &ub), S_OK);
    EXPECT_EQ(lb, 1);
    EXPECT_EQ(ub, 2);

    comrt::Variant holder = comrt::Variant::array(a);  // takes the array
    comrt::Variant copy(*holder);                       // deep copy
    // Different array pointers let each variant free its own array, so the test must not destroy a
    // itself.
    ASSERT_NE(copy->parray, a);
    BSTR fromCopy = nullptr;
    ASSERT_EQ(SafeArrayGetElement(copy->parray, &i, &fromCopy), S_OK);
    EXPECT_EQ(comrt::utf8FromBstr(fromCopy), "hello");
    SysFreeString(fromCopy);
}

TEST(ComrtSafeArray, LockedArrayIsNotDestroyed)
{
    // Catches an array freed while a caller still holds its data.
    SAFEARRAY* a = SafeArrayCreateVector(VT_I4, 0, 3);
    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(a, &data), S_OK);
    // With lower bound 0, offset 2 in the raw data is the element at index 2, read back below.
    static_cast<int32_t*>(data)[2] = 9;
    // The access above holds a lock, so destroying must be refused and leave the data whole; it
    // succeeds only after the matching unaccess.
    EXPECT_EQ(SafeArrayDestroy(a), DISP_E_ARRAYISLOCKED);
    ASSERT_EQ(SafeArrayUnaccessData(a), S_OK);
    int32_t i = 2, v = 0;
    ASSERT_EQ(SafeArrayGetElement(a, &i, &v), S_OK);
    EXPECT_EQ(v, 9);
    EXPECT_EQ(SafeArrayDestroy(a), S_OK);
}

}  // namespace
