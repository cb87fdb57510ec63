// IDispatch served from a member table: names, kinds, conversions, optional
// parameters, outputs and failures.

#include "comrt/com_ptr.h"
#include "comrt/dispatch.h"
#include "comrt/variant.h"
#include "test_objects.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using comrt::Variant;
using testsrv::ICounter;

// Checks a counter object through its IDispatch and, in the last test, through its own interface.
// Tests take an object from newCounter and hand arguments in declaration order to call, which
// looks the member up by name, reverses the arguments into a DISPPARAMS and runs Invoke. Calls on
// one counter build on each other: a value put early is what later Add, Item and get results are
// measured against, so their order matters.
comrt::ComPtr<IDispatch> newCounter()
{
    comrt::ComPtr<IDispatch> d;
    EXPECT_EQ(testsrv::createCounter(IDispatch::iid, d.putVoid()), S_OK);
    return d;
}

DISPID idOf(IDispatch* d, const char16_t* name)
{
    // Preset because a failed EXPECT does not stop the function, and call would otherwise go on
    // with an uninitialised id.
    DISPID id = DISPID_UNKNOWN;
    const OLECHAR* names[] = {name};
    EXPECT_EQ(d->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), S_OK) << comrt::utf8FromUtf16(name);
    return id;
}

// Invokes with arguments in declaration order.
HRESULT call(IDispatch* d, const char16_t* name, uint16_t flags, std::vector<Variant> args, Variant* result,
             uint32_t* argErr = nullptr)
{
    // The copies are shallow: strings and interface pointers still belong to the Variants in args,
    // which outlive the Invoke. Clearing raw or reversed as well would free the same contents
    // twice.
    std::vector<VARIANT> raw;
    for (auto& a : args) raw.push_back(*a);
    DISPID id = idOf(d, name);
    // rgvarg holds the last argument first, so Divide(17, 5, out) travels as {out, 5, 17}.
    std::vector<VARIANT> reversed(raw.rbegin(), raw.rend());
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS dp{reversed.data(), nullptr, static_cast<uint32_t>(reversed.size()), 0};
    // COM expects the new value of a put or putref to be named DISPID_PROPERTYPUT. The one named
    // argument is rgvarg[0], which after the reversal is the last one the caller gave.
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        dp.rgdispidNamedArgs = &named;
        dp.cNamedArgs = 1;
    }
    // No EXCEPINFO is passed, so a test sees a member's exception only as the returned HRESULT.
    return d->Invoke(id, GUID_NULL, 0, flags, &dp, result ? result->put() : nullptr, nullptr, argErr);
}

TEST(ComrtDispatch, NamesAreFoundWithoutRegardToCaseWithTheirParameters)
{
    // Catches late-bound callers failing on case ("value" for "Value") or parameter names.
    auto d = newCounter();
    struct Row {
        const char16_t* name;
        DISPID expected;
    };
    for (Row r : {Row{u"Value", 0}, Row{u"VALUE", 0}, Row{u"add", 1}, Row{u"iTeM", 3}, Row{u"Divide", 5}})
        EXPECT_EQ(idOf(d.get(), r.name), r.expected) << comrt::utf8FromUtf16(r.name);

    // The first name is the member and the others are its parameters, whose ids are positions
    // counted from 0. SUFFIX gives 2 as the third parameter of Scale; the 0 for value is likewise
    // a position, not the id of the Value property.
    const OLECHAR* withParams[] = {u"Scale", u"SUFFIX", u"value"};
    DISPID ids[3];
    ASSERT_EQ(d->GetIDsOfNames(GUID_NULL, withParams, 3, 0, ids), S_OK);
    EXPECT_EQ(ids[0], 4);
    EXPECT_EQ(ids[1], 2);
    EXPECT_EQ(ids[2], 0);

    const OLECHAR* unknown[] = {u"Vaule"};
    // Any number other than DISPID_UNKNOWN will do: the failed lookup must be seen to overwrite
    // it.
    DISPID bad = 123;
    EXPECT_EQ(d->GetIDsOfNames(GUID_NULL, unknown, 1, 0, &bad), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(bad, DISPID_UNKNOWN);
}

TEST(ComrtDispatch, MethodsPropertiesAndOptionalParametersInvokeTheObject)
{
    // Catches a wrong member picked by kind, defaults not applied, or arguments out of order.
    auto d = newCounter();
    Variant r;
    ASSERT_EQ(call(d.get(), u"Value", DISPATCH_PROPERTYPUT, {Variant::i4(10)}, nullptr), S_OK);
    ASSERT_EQ(call(d.get(), u"Value", DISPATCH_PROPERTYGET, {}, &r), S_OK);
    EXPECT_EQ(r.vt(), VT_I4);
    EXPECT_EQ(r->lVal, 10);

    struct Row {
        const char* name;
        std::vector<Variant> args;
        int32_t expected;
    };
    // Value starts at 10 and accumulates row by row.
    std::vector<Row> rows;
    // Add adds its first argument times the step and returns the new total: 10 + 5*1 = 15, 15 +
    // 5*3 = 30, 30 + 2*1 = 32, 32 + 1*4 = 36. Moving or inserting a row shifts the totals after
    // it.
    rows.push_back({"step left out: default 1", {Variant::i4(5)}, 15});
    rows.push_back({"step given", {Variant::i4(5), Variant::i4(3)}, 30});
    rows.push_back({"step passed as missing", {Variant::i4(2), Variant::missing()}, 32});
    rows.push_back({"arguments converted (I2, text)", {Variant::i2(1), Variant::text("4")}, 36});
    for (auto& row : rows) {
        ASSERT_EQ(call(d.get(), u"Add", DISPATCH_METHOD, row.args, &r), S_OK) << row.name;
        EXPECT_EQ(r->lVal, row.expected) << row.name;
    }

    // Method and get together, as late-bound callers ask.
    ASSERT_EQ(call(d.get(), u"Value", DISPATCH_METHOD | DISPATCH_PROPERTYGET, {}, &r), S_OK);
    EXPECT_EQ(r->lVal, 36);

    ASSERT_EQ(call(d.get(), u"Scale", DISPATCH_METHOD, {Variant::r8(2.0)}, &r), S_OK);
    EXPECT_EQ(comrt::utf8FromBstr(r->bstrVal), "5");  // factor 2.5 by default, no suffix
    // The placeholder keeps the factor's position, so the text lands in the suffix while the
    // factor still falls back to 2.5.
    ASSERT_EQ(call(d.get(), u"Scale", DISPATCH_METHOD, {Variant::r8(2.0), Variant::missing(), Variant::text(" mm")},
                   &r),
              S_OK);
    EXPECT_EQ(comrt::utf8FromBstr(r->bstrVal), "5 mm");

    // C3 BC is one non-ASCII letter in UTF-8, so the name must survive the way into a UTF-16 BSTR
    // and back.
    ASSERT_EQ(call(d.get(), u"Name", DISPATCH_PROPERTYPUT, {Variant::text("Z\xC3\xBC")}, nullptr), S_OK);
    ASSERT_EQ(call(d.get(), u"Name", DISPATCH_PROPERTYGET, {}, &r), S_OK);
    EXPECT_EQ(comrt::utf8FromBstr(r->bstrVal), "Z\xC3\xBC");
}

TEST(ComrtDispatch, BadCallsAreRefusedAndChangeNothing)
{
    // Catches bad late-bound calls reaching the object or crashing the server.
    auto d = newCounter();
    // The 7 is a marker: the get after the rows must still find it, which shows that no refused
    // Add ran.
    ASSERT_EQ(call(d.get(), u"Value", DISPATCH_PROPERTYPUT, {Variant::i4(7)}, nullptr), S_OK);
    struct Row {
        const char* name;
        const char16_t* member;
        uint16_t flags;
        std::vector<Variant> args;
        HRESULT hr;
    };
    std::vector<Row> rows;
    rows.push_back({"required argument left out", u"Add", DISPATCH_METHOD, {}, DISP_E_BADPARAMCOUNT});
    // An absent argument is a wrong count, but a placeholder fills its place and counts; it fails
    // only because this parameter has no default.
    rows.push_back({"required argument missing", u"Add", DISPATCH_METHOD, {Variant::missing()}, DISP_E_PARAMNOTOPTIONAL});
    rows.push_back({"too many arguments", u"Add", DISPATCH_METHOD,
                    {Variant::i4(1), Variant::i4(1), Variant::i4(1)}, DISP_E_BADPARAMCOUNT});
    rows.push_back({"text that is no number", u"Add", DISPATCH_METHOD, {Variant::text("x")}, DISP_E_TYPEMISMATCH});
    // 1e12 is far beyond 2147483647, the largest 32-bit integer.
    rows.push_back({"overflow", u"Add", DISPATCH_METHOD, {Variant::r8(1e12)}, DISP_E_OVERFLOW});
    rows.push_back({"put of a method", u"Add", DISPATCH_PROPERTYPUT, {Variant::i4(1)}, DISP_E_MEMBERNOTFOUND});
    // The name is found here, as in the row before; what fails is the kind, since Value has a put
    // but no putref.
    rows.push_back({"putref without a putref", u"Value", DISPATCH_PROPERTYPUTREF, {Variant::i4(1)},
                    DISP_E_MEMBERNOTFOUND});
    // Add converts the text "4" to a number, but Item takes no converted index: even "1" and 1.0,
    // which would convert exactly, are refused.
    rows.push_back({"Item with a text index", u"Item", DISPATCH_METHOD, {Variant::text("1")}, E_INVALIDARG});
    rows.push_back({"Item with a double index", u"Item", DISPATCH_METHOD, {Variant::r8(1.0)}, E_INVALIDARG});
    rows.push_back({"Item with no index", u"Item", DISPATCH_METHOD, {}, DISP_E_BADPARAMCOUNT});
    rows.push_back({"number for an object", u"IsSame", DISPATCH_METHOD, {Variant::i4(3)},
                    DISP_E_TYPEMISMATCH});
    // The divisor is 0 on purpose: a count error instead of DISP_E_EXCEPTION shows that the
    // division was never tried.
    rows.push_back({"out parameter not given", u"Divide", DISPATCH_METHOD, {Variant::i4(1), Variant::i4(0)},
                    DISP_E_BADPARAMCOUNT});
    for (auto& row : rows) {
        // Fresh for each row, so that no earlier result can hide or fake a value stored by a
        // refused call.
        Variant r;
        EXPECT_EQ(call(d.get(), row.member, row.flags, row.args, &r), row.hr) << row.name;
        EXPECT_EQ(r.vt(), VT_EMPTY) << row.name;
    }
    Variant v;
    ASSERT_EQ(call(d.get(), u"Value", DISPATCH_PROPERTYGET, {}, &v), S_OK);
    EXPECT_EQ(v->lVal, 7);

    // These calls go to Invoke directly, because call would already fail looking up a name for id
    // 99.
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    EXPECT_EQ(d->Invoke(99, GUID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);
    DISPID named = 1;
    // The temporary Variant is gone after this statement. The copy stays valid because a VT_I4
    // holds its value in itself; a string or an object would dangle.
    VARIANT arg = *Variant::i4(1);
    DISPPARAMS withNamed{&arg, &named, 1, 1};
    EXPECT_EQ(d->Invoke(1, GUID_NULL, 0, DISPATCH_METHOD, &withNamed, nullptr, nullptr, nullptr), DISP_E_NONAMEDARGS);
}

TEST(ComrtDispatch, ItemTakesSixteenAndThirtyTwoBitIndexesAlsoByReference)
{
    // Catches a valid integer index refused (or a by-reference variable passed as its address).
    auto d = newCounter();
    ASSERT_EQ(call(d.get(), u"Value", DISPATCH_PROPERTYPUT, {Variant::i4(100)}, nullptr), S_OK);
    Variant r;
    // Item returns Value plus the index, and negative indexes count: 100 + 2 = 102, 100 - 1 = 99,
    // and 100 + 5 = 105 by reference below.
    ASSERT_EQ(call(d.get(), u"Item", DISPATCH_METHOD, {Variant::i2(2)}, &r), S_OK);
    EXPECT_EQ(r->lVal, 102);
    ASSERT_EQ(call(d.get(), u"Item", DISPATCH_METHOD, {Variant::i4(-1)}, &r), S_OK);
    EXPECT_EQ(r->lVal, 99);
    int32_t index = 5;
    VARIANT ref;
    VariantInit(&ref);
    ref.vt = VT_I4 | VT_BYREF;
    ref.plVal = &index;
    ASSERT_EQ(call(d.get(), u"Item", DISPATCH_METHOD, {Variant(ref)}, &r), S_OK);
    EXPECT_EQ(r->lVal, 105);
}

TEST(ComrtDispatch, OutParametersAreWrittenBackAndExceptionsStopAtTheBoundary)
{
    // Catches [out] values lost, and an exception escaping Invoke.
    auto d = newCounter();
    int32_t quotient = -1;
    VARIANT byref;
    VariantInit(&byref);
    byref.vt = VT_I4 | VT_BYREF;
    byref.plVal = &quotient;
    Variant r;
    // 17 / 5 gives the quotient 3 through the pointer and the remainder 2 as the return value.
    ASSERT_EQ(call(d.get(), u"Divide", DISPATCH_METHOD, {Variant::i4(17), Variant::i4(5), Variant(byref)}, &r), S_OK);
    EXPECT_EQ(quotient, 3);
    EXPECT_EQ(r->lVal, 2);

    Variant boxed;
    VARIANT toVariant;
    VariantInit(&toVariant);
    toVariant.vt = VT_VARIANT | VT_BYREF;
    // Through a VARIANT pointer the call sets the type as well as the value: boxed starts empty
    // and ends as a VT_I4 holding 4, from 9 / 2.
    toVariant.pvarVal = boxed.get();
    ASSERT_EQ(call(d.get(), u"Divide", DISPATCH_METHOD, {Variant::i4(9), Variant::i4(2), Variant(toVariant)}, &r), S_OK);
    EXPECT_EQ(boxed.vt(), VT_I4);
    EXPECT_EQ(boxed->lVal, 4);

    VARIANT wrongType;
    VariantInit(&wrongType);
    double notAnInt = 0;
    // Inputs are converted, but an output variable must have the matching type, so a double is
    // refused as the target of an integer.
    wrongType.vt = VT_R8 | VT_BYREF;
    wrongType.pdblVal = &notAnInt;
    uint32_t argErr = 99;
    EXPECT_EQ(call(d.get(), u"Divide", DISPATCH_METHOD, {Variant::i4(9), Variant::i4(2), Variant(wrongType)}, &r,
                   &argErr),
              DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argErr, 0u);  // rgvarg index of the third argument

    // Needed because the first division left 3 here. Dividing by zero must leave the -1 alone.
    quotient = -1;
    EXPECT_EQ(call(d.get(), u"Divide", DISPATCH_METHOD, {Variant::i4(1), Variant::i4(0), Variant(byref)}, &r),
              DISP_E_EXCEPTION);
    EXPECT_EQ(quotient, -1);
}

TEST(ComrtDispatch, InterfaceResultsComeBackAsDispatchValuesOfTheSameObject)
{
    // Catches interface outputs written into a variable of another type or with a lost reference.
    auto d = newCounter();
    Variant r;
    ASSERT_EQ(call(d.get(), u"Self", DISPATCH_PROPERTYGET, {}, &r), S_OK);
    ASSERT_EQ(r.vt(), VT_DISPATCH);
    // COM lets one object hand out different pointers for an interface, so identity is tested with
    // sameObject rather than by comparing addresses.
    EXPECT_TRUE(comrt::sameObject(r->pdispVal, d.get()));

    IDispatch* peer = nullptr;
    VARIANT byref;
    VariantInit(&byref);
    byref.vt = VT_DISPATCH | VT_BYREF;
    byref.ppdispVal = &peer;
    ASSERT_EQ(call(d.get(), u"Peer", DISPATCH_METHOD, {Variant(byref)}, nullptr), S_OK);
    ASSERT_NE(peer, nullptr);
    EXPECT_TRUE(comrt::sameObject(peer, d.get()));
    // peer is a raw pointer, so the reference received through ppdispVal must be given back by
    // hand.
    peer->Release();

    auto other = newCounter();
    EXPECT_EQ(call(d.get(), u"Buddy", DISPATCH_PROPERTYPUT, {Variant::dispatch(other.get())}, nullptr),
              DISP_E_MEMBERNOTFOUND)
        << "an object property is set by reference";
    ASSERT_EQ(call(d.get(), u"Buddy", DISPATCH_PROPERTYPUTREF, {Variant::dispatch(other.get())}, nullptr), S_OK);
    ASSERT_EQ(call(d.get(), u"Buddy", DISPATCH_PROPERTYGET, {}, &r), S_OK);
    EXPECT_TRUE(comrt::sameObject(r->pdispVal, other.get()));
    // Null is a valid value for the reference: it empties the property, and the get then succeeds
    // with a null VT_DISPATCH pointer.
    ASSERT_EQ(call(d.get(), u"Buddy", DISPATCH_PROPERTYPUTREF, {Variant::dispatch(nullptr)}, nullptr), S_OK);
    ASSERT_EQ(call(d.get(), u"Buddy", DISPATCH_PROPERTYGET, {}, &r), S_OK);
    EXPECT_EQ(r->pdispVal, nullptr);

    int32_t notAnObject = 5;
    VARIANT wrong;
    VariantInit(&wrong);
    wrong.vt = VT_I4 | VT_BYREF;
    wrong.plVal = &notAnObject;
    // The refusal has to come before any write, since a 64-bit pointer stored here would run past
    // the four bytes of the integer.
    EXPECT_EQ(call(d.get(), u"Peer", DISPATCH_METHOD, {Variant(wrong)}, nullptr), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(notAnObject, 5);
}

TEST(ComrtDispatch, InterfaceArgumentsResolveToTheirEngineObjects)
{
    // Catches an interface argument trusted blindly instead of resolved through the server.
    auto a = newCounter();
    auto b = newCounter();
    Variant r;
    ASSERT_EQ(call(a.get(), u"IsSame", DISPATCH_METHOD, {Variant::dispatch(a.get())}, &r), S_OK);
    EXPECT_EQ(r->boolVal, VARIANT_TRUE);
    ASSERT_EQ(call(a.get(), u"IsSame", DISPATCH_METHOD, {Variant::dispatch(b.get())}, &r), S_OK);
    EXPECT_EQ(r->boolVal, VARIANT_FALSE);
    // Null: the member itself answers E_POINTER.
    EXPECT_EQ(call(a.get(), u"IsSame", DISPATCH_METHOD, {Variant::dispatch(nullptr)}, &r), E_POINTER);
}

TEST(ComrtDispatch, BooleanPutIsTrueOnlyForMinusOneThroughTheVtable)
{
    // Catches VARIANT_BOOL inputs taken as C++ truth (1 must not count as true).
    comrt::ComPtr<ICounter> c;
    ASSERT_EQ(testsrv::createCounter(ICounter::iid, c.putVoid()), S_OK);
    struct Row {
        VARIANT_BOOL in;
        VARIANT_BOOL out;
    };
    // VARIANT_TRUE is -1, so 1 is stored as false and reads back as 0.
    for (Row r : {Row{VARIANT_TRUE, VARIANT_TRUE}, Row{1, VARIANT_FALSE}, Row{0, VARIANT_FALSE}}) {
        ASSERT_EQ(c->put_Enabled(r.in), S_OK);
        // 7 is neither boolean value, so a getter that writes nothing fails in each row.
        VARIANT_BOOL got = 7;
        ASSERT_EQ(c->get_Enabled(&got), S_OK);
        EXPECT_EQ(got, r.out) << r.in;
    }
}

}  // namespace
