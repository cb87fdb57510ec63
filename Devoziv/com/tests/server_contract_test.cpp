// The contract as a server sees it: wrappers implement the generated interfaces, and the
// generated dispatch tables serve IDispatch for them.

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"
#include "comrt/dispatch.h"
#include "comrt/object.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Copies the characters and frees nothing, so the BSTR still belongs to the caller.
std::u16string text(BSTR b)
{
    return std::u16string(comrt::view(b));
}

// The returned VARIANT owns a new string. The caller has to release it with VariantClear.
VARIANT bstrArg(const char* s)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = comrt::bstrFromUtf8(s);
    return v;
}

// A typed null object argument, for methods whose object parameter the probe ignores. It holds no
// reference, so it needs no VariantClear.
VARIANT nullDispatchArg()
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_DISPATCH;
    v.pdispVal = nullptr;
    return v;
}

// A vision wrapper that records what reaches it.
class CVisionProbe final : public comrt::Object<comrt::DualImpl<IVision>> {
public:
    int32_t* boundTo = nullptr;
    // Kept apart from boundTo, which starts as null: a call that passed null would otherwise look
    // like no call.
    bool bindCalled = false;
    // Starts at a value other than the expected default, so reading 15.0 later proves that the
    // call delivered it.
    double tolerance = 0.0;
    int findCalls = 0;
    std::string algorithm;

    HRESULT _setPointer(int32_t* p) override
    {
        bindCalled = true;
        boundTo = p;
        return S_OK;
    }
    HRESULT get_SubAlgorithms(BSTR Algorithm, BSTR* pVal) override
    {
        // The argument is copied into the probe's own string, because the incoming BSTR belongs to
        // the caller. The string handed back through pVal is a new one that the caller frees.
        algorithm = comrt::utf8FromBstr(Algorithm);
        *pVal = comrt::bstrFromUtf8("Dark on Bright|Bright on Dark");
        return S_OK;
    }
    // Methods that the tests don't examine just succeed. They have to be overridden because the
    // class must implement the whole interface before it can be created.
    HRESULT _fireEvent(int32_t) override { return S_OK; }
    HRESULT TeachEyepoint(IEP*, ISite*, ObjectType, CameraType, BSTR) override { return S_OK; }
    // No default is declared on this override. When a dispatch caller omits the tolerance, the
    // value must be filled in before the call arrives here.
    HRESULT FindEyepoint(IEP*, double Tolerance) override
    {
        ++findCalls;
        tolerance = Tolerance;
        return S_OK;
    }
    HRESULT get_DataEntries(IVisDataEntries** pVal) override
    {
        *pVal = nullptr;
        return S_OK;
    }
    HRESULT Save() override { return S_OK; }
    HRESULT Refresh() override { return S_OK; }
    HRESULT get_ULC_ALIGN_FUNCTION(BSTR* pVal) override { return constant("3rd Cam Align", pVal); }
    HRESULT get_PRE_BOND_ALIGN_FUNCTION(BSTR* pVal) override { return constant("Pre bond align", pVal); }
    HRESULT get_POST_BOND_ALIGN_FUNCTION(BSTR* pVal) override { return constant("Post bond align", pVal); }
    HRESULT UpdateEyepoint(IEP*, CameraType) override { return S_OK; }
    HRESULT RestoreEnvironment(IEP*, CameraType) override { return S_OK; }
    HRESULT ExportToXML(IDispatch*, IDispatch*, BSTR) override { return S_OK; }
    HRESULT ImportFromXML(IDispatch*, IDispatch*, BSTR) override { return S_OK; }
    HRESULT ConvertMMOtoImage(IEP*, BSTR* pVal) override { return constant("", pVal); }
    HRESULT ULCinitIllumination() override { return S_OK; }

private:
    // Allocates a new BSTR on each call, since the receiver frees what it gets. The out pointer
    // must be valid, as it is written without a check.
    static HRESULT constant(const char* s, BSTR* out)
    {
        *out = comrt::bstrFromUtf8(s);
        return S_OK;
    }
};

// A user wrapper that answers the password check and keeps its category.
class CUserProbe final : public comrt::Object<comrt::DualImpl<IUser>> {
public:
    UserCategory category = USER_SERVICE_ENGINEER;

    // The comma expression stores the result first and then yields S_OK as the return value.
    HRESULT get_Name(BSTR* pVal) override { return (*pVal = comrt::bstrFromUtf8("eng")), S_OK; }
    HRESULT put_Name(BSTR) override { return S_OK; }
    HRESULT get_Password(BSTR* pVal) override { return (*pVal = comrt::bstrFromUtf8("")), S_OK; }
    HRESULT put_Password(BSTR) override { return S_OK; }
    HRESULT _getPointer(int32_t** p) override { return (*p = nullptr), S_OK; }
    HRESULT _setPointer(int32_t*) override { return S_OK; }
    HRESULT get_UserCategory(UserCategory* pVal) override { return (*pVal = category), S_OK; }
    HRESULT put_UserCategory(UserCategory v) override { return (category = v), S_OK; }
    // The comparison is exact and case-sensitive. A mismatch is still a successful call: the
    // answer travels in pVal, and the HRESULT stays S_OK.
    HRESULT VerifyPassword(BSTR password, VARIANT_BOOL* pVal) override
    {
        *pVal = comrt::utf8FromBstr(password) == "s3cret" ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
};

// Uses EXPECT because a fatal gtest assertion can't be used in a function that returns a value.
// After a failed lookup the test goes on, with id preset to DISPID_UNKNOWN.
DISPID idOf(IDispatch* d, const char16_t* name)
{
    const OLECHAR* names[] = {name};
    DISPID id = DISPID_UNKNOWN;
    EXPECT_EQ(d->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), S_OK) << "name lookup";
    return id;
}

}  // namespace

TEST(TypeLibraryAcceptance, OptionalArgumentLeftOutTakesItsDefaultThroughDispatch)
{
    // Catches a lost default: FindEyepoint without a tolerance must search with 15.0.
    auto vision = comrt::make<CVisionProbe>();
    // A borrowed pointer: vision holds the reference and must outlive d.
    IDispatch* d = vision.get();
    // The odd capitals are deliberate input, showing that name lookup ignores case.
    ASSERT_EQ(idOf(d, u"findEYEPOINT"), 5);
    VARIANT eyePoint = nullDispatchArg();
    VARIANT result;
    VariantInit(&result);
    // One argument is passed although FindEyepoint takes two, so the dispatch layer has to supply
    // the tolerance.
    ASSERT_EQ(comrt::invokeByDispid(d, 5, DISPATCH_METHOD, &eyePoint, 1, &result), S_OK);
    EXPECT_EQ(vision->findCalls, 1);
    EXPECT_EQ(vision->tolerance, 15.0);
}

TEST(TypeLibraryAcceptance, PropertyGetWithArgumentReturnsItsResultThroughDispatch)
{
    // Catches an argument and the return value swapped or dropped by a generated thunk.
    auto vision = comrt::make<CVisionProbe>();
    VARIANT arg = bstrArg("Blob");
    VARIANT result;
    VariantInit(&result);
    // Only the algorithm name is passed as an argument. The method's trailing BSTR* has no
    // counterpart in the call, and its value comes back in result.
    ASSERT_EQ(comrt::invokeByDispid(vision.get(), idOf(vision.get(), u"SubAlgorithms"),
                                    DISPATCH_PROPERTYGET, &arg, 1, &result),
              S_OK);
    EXPECT_EQ(vision->algorithm, "Blob");
    // The type is asserted before bstrVal is read, because a VARIANT is a union and another type
    // would make that read meaningless.
    ASSERT_EQ(result.vt, VT_BSTR);
    EXPECT_EQ(text(result.bstrVal), u"Dark on Bright|Bright on Dark");
    VariantClear(&arg);
    VariantClear(&result);
}

TEST(TypeLibraryAcceptance, BindingMembersAreNotReachableThroughDispatch)
{
    // Catches a client handing the server an arbitrary address through IDispatch::Invoke.
    auto vision = comrt::make<CVisionProbe>();
    VARIANT address;
    VariantInit(&address);
    address.vt = VT_I8;
    address.llVal = 0x1234;
    VARIANT result;
    VariantInit(&result);
    // Calls by number, without a name lookup, so hiding the name alone would not be enough to
    // pass.
    EXPECT_EQ(comrt::invokeByDispid(vision.get(), 1, DISPATCH_METHOD, &address, 1, &result),
              DISP_E_MEMBERNOTFOUND);
    // The error code alone would not show that the call stopped before the object. This flag does.
    EXPECT_FALSE(vision->bindCalled);
    // The vtable stays the server's way in.
    int32_t engineObject = 0;
    EXPECT_EQ(vision->_setPointer(&engineObject), S_OK);
    EXPECT_EQ(vision->boundTo, &engineObject);
}

TEST(TypeLibraryAcceptance, UserPasswordCheckAndCategoryWorkThroughDispatch)
{
    // Catches the new member missing from the dispatch table, or an enumeration result not
    // reaching the client as a 32-bit integer.
    auto user = comrt::make<CUserProbe>();
    IDispatch* d = user.get();
    DISPID verify = idOf(d, u"VerifyPassword");
    // Nine members need just six identifiers, because the getter and setter of a property share
    // one.
    EXPECT_EQ(verify, 6);
    struct Case {
        const char* name;
        const char* password;
        VARIANT_BOOL expected;
    } cases[] = {
        {"right password", "s3cret", VARIANT_TRUE},
        {"wrong password", "secret", VARIANT_FALSE},
        {"empty password", "", VARIANT_FALSE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VARIANT arg = bstrArg(c.password);
        VARIANT result;
        VariantInit(&result);
        // A fresh result is used for each case and never cleared, since a VT_BOOL owns no memory.
        // The string argument does own memory and is cleared below.
        ASSERT_EQ(comrt::invokeByDispid(d, verify, DISPATCH_METHOD, &arg, 1, &result), S_OK);
        ASSERT_EQ(result.vt, VT_BOOL);
        EXPECT_EQ(result.boolVal, c.expected);
        VariantClear(&arg);
    }
    VARIANT result;
    VariantInit(&result);
    ASSERT_EQ(comrt::invokeByDispid(d, idOf(d, u"UserCategory"), DISPATCH_PROPERTYGET, nullptr, 0, &result),
              S_OK);
    ASSERT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, USER_SERVICE_ENGINEER);
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I4;
    value.lVal = USER_MANUFACTURE;
    ASSERT_EQ(comrt::invokeByDispid(d, idOf(d, u"UserCategory"), DISPATCH_PROPERTYPUT, &value, 1, &result),
              S_OK);
    // Reads the field directly and not through the getter, so the check doesn't depend on a second
    // dispatch call.
    EXPECT_EQ(user->category, USER_MANUFACTURE);
}

TEST(TypeLibraryAcceptance, EveryDualInterfaceTableMatchesItsInterface)
{
    // Catches a table keyed to the wrong interface, or members lost between header and table.
    struct Case {
        const comrt::DispInterface& table;
        const IID& iid;
        // Getters and setters count separately. For IUser, the nine members fill slots 7 to 15,
        // after the seven slots of IUnknown and IDispatch.
        size_t members;
    } cases[] = {
        {comrt::dispatchTableOf<IEquipment>(), IEquipment::iid, 37},
        {comrt::dispatchTableOf<IAppController>(), IAppController::iid, 113},
        {comrt::dispatchTableOf<IWizardState>(), IWizardState::iid, 34},
        {comrt::dispatchTableOf<IVFuncConfigurations>(), IVFuncConfigurations::iid, 4},
        {comrt::dispatchTableOf<IUser>(), IUser::iid, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table.name);
        // Compares the identifiers by value, so the table may point to its own copy of the IID.
        EXPECT_EQ(*c.table.iid, c.iid);
        EXPECT_EQ(c.table.memberCount, c.members);
    }
    const comrt::DispMember* newEnum = comrt::findMember(comrt::dispatchTableOf<ISetEnumeration>(), "_NewEnum");
    ASSERT_NE(newEnum, nullptr);
    // Automation clients find a collection's enumerator by this reserved identifier, so an
    // ordinary positive number would break their For Each loops.
    EXPECT_EQ(newEnum->dispid, DISPID_NEWENUM);
    // Tests a single bit, so other flags may be set on the member too.
    EXPECT_TRUE(newEnum->flags & comrt::MemberHidden);
}
