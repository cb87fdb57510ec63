// A client creating objects of the test server library through the registry file:
// registration, creation by class and programmatic identifier, unload answer,
// late-bound calls, unregistration.

#include "comrt/com_ptr.h"
#include "comrt/dispatch.h"
#include "comrt/module.h"
#include "comrt/object.h"
#include "comrt/registry.h"
#include "comrt/variant.h"
#include "temp_registry.h"
#include "test_objects.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>

namespace {

using testsrv::ICounter;

// Builds a shell command around the registration tool and runs it as a separate process, so the
// registry is changed from outside the test process. The result is the raw status from
// std::system: 0 means the tool ran and succeeded, and the tests compare it with nothing else.
int runRegsvr(bool unregister)
{
    // The single quotes keep a path with spaces as one shell word, so the paths must not contain a
    // single quote. With unregister set, the string becomes 'tool' -u 'server'; without it, 'tool'
    // 'server'.
    std::string cmd = "'";
    cmd += COMRT_REGSVR;
    cmd += unregister ? "' -u '" : "' '";
    cmd += COMRT_TEST_SERVER;
    cmd += "'";
    return std::system(cmd.c_str());
}

// The canonical form resolves links and relative parts, so this can be compared as text with the
// path stored under InprocServer32 and with the one dladdr reports. It throws if the library file
// does not exist.
std::string serverPath()
{
    return std::filesystem::canonical(COMRT_TEST_SERVER).string();
}

class ComRuntimeAcceptance : public ::testing::Test {
protected:
    // A fatal failure here makes the framework skip the test body, so no test runs against an
    // unregistered server.
    void SetUp() override { ASSERT_EQ(runRegsvr(false), 0); }

    // Finds the server's own export without loading anything: RTLD_NOLOAD gives null unless the
    // library is already in the process. Call it after an object has been created, and use the
    // pointer only while the runtime still keeps the library loaded.
    static DllCanUnloadNowFunction canUnloadNow()
    {
        void* handle = ::dlopen(serverPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!handle) return nullptr;
        auto fn = reinterpret_cast<DllCanUnloadNowFunction>(::dlsym(handle, "DllCanUnloadNow"));
        ::dlclose(handle);  // drops only the reference RTLD_NOLOAD took
        return fn;
    }

    // Constructed with the fixture, so it is in place before SetUp runs the registration tool, and
    // destroyed after TearDown.
    TempRegistry m_registry;
};

TEST_F(ComRuntimeAcceptance, RegistrationWritesTheClassKeysAndProgrammaticIdentifiers)
{
    // Catches registration keys missing or named differently from what clients look up.
    comrt::Registry reg = comrt::readRegistry();
    const std::string clsid = comrt::toString(testsrv::CLSID_Counter);
    const std::string key = "CLSID\\" + clsid;
    struct Row {
        std::string key;
        std::string name;
        std::string value;
    };
    // The rows follow a client's lookups: either programmatic identifier leads to the class
    // identifier, whose InprocServer32 key leads to the library path. The last row takes a second
    // class with a different threading model, so one fixed value for all classes would fail.
    const Row rows[] = {
        {"TestServer.Counter.1", "", "Counter Class"},
        {"TestServer.Counter.1\\CLSID", "", clsid},
        {"TestServer.Counter", "", "Counter Class"},
        {"TestServer.Counter\\CLSID", "", clsid},
        {"TestServer.Counter\\CurVer", "", "TestServer.Counter.1"},
        {key, "", "Counter Class"},
        {key + "\\ProgID", "", "TestServer.Counter.1"},
        {key + "\\VersionIndependentProgID", "", "TestServer.Counter"},
        {key + "\\InprocServer32", "", serverPath()},
        {key + "\\InprocServer32", "ThreadingModel", "Apartment"},
        {key + "\\TypeLib", "", comrt::toString(testsrv::LIBID_TestServer)},
        {"CLSID\\" + comrt::toString(testsrv::CLSID_TestSource) + "\\InprocServer32", "ThreadingModel", "Both"},
    };
    for (const Row& r : rows) EXPECT_EQ(reg.value(r.key, r.name), r.value) << r.key << " " << r.name;
    EXPECT_TRUE(reg.hasKey(key + "\\Programmable"));
}

TEST_F(ComRuntimeAcceptance, ClientCreatesByClassAndProgrammaticIdentifierThroughTheLoadedServer)
{
    // Catches creation that does not go through the registry file and dlopen, or wrong identifier resolution.
    comrt::ComPtr<ICounter> byClsid;
    ASSERT_EQ(CoCreateInstance(testsrv::CLSID_Counter, nullptr, CLSCTX_ALL, ICounter::iid, byClsid.putVoid()), S_OK);
    ASSERT_TRUE(byClsid);
    // S_OK alone would not prove that the library was used, because this process also has the test
    // module's classes linked in. The first word of the object is its vtable pointer, and dladdr
    // names the binary that contains that address.
    Dl_info info{};
    ASSERT_NE(::dladdr(*reinterpret_cast<void**>(byClsid.get()), &info), 0);
    EXPECT_EQ(std::filesystem::canonical(info.dli_fname).string(), serverPath()) << "vtable lives in the server";

    struct Row {
        const char16_t* progId;
        HRESULT hr;
    };
    // The third row differs from the second only in letter case and must still resolve. "CLSID" is
    // a key that exists in the registry but is no programmatic identifier, so finding a key by
    // that name is not enough.
    for (Row r : {Row{u"TestServer.Counter.1", S_OK}, Row{u"TestServer.Counter", S_OK}, Row{u"testserver.counter", S_OK},
                  Row{u"TestServer.Nothing", CO_E_CLASSSTRING}, Row{u"CLSID", CO_E_CLASSSTRING}}) {
        CLSID clsid{};
        EXPECT_EQ(CLSIDFromProgID(r.progId, &clsid), r.hr) << comrt::utf8FromUtf16(r.progId);
        if (r.hr != S_OK) continue;
        EXPECT_EQ(clsid, testsrv::CLSID_Counter);
        comrt::ComPtr<ICounter> byProgId;
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, ICounter::iid, byProgId.putVoid()), S_OK);
        ASSERT_EQ(byProgId->put_Value(5), S_OK);
        int32_t v = 0;
        ASSERT_EQ(byProgId->get_Value(&v), S_OK);
        EXPECT_EQ(v, 5);
    }

    comrt::ComPtr<IUnknown> none;
    // This is the answer of a server that declines the class. It differs from REGDB_E_CLASSNOTREG,
    // which the unregistration test expects once the class keys are gone.
    EXPECT_EQ(CoCreateInstance(testsrv::CLSID_Hidden, nullptr, CLSCTX_ALL, IUnknown::iid, none.putVoid()),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(CoCreateInstance(testsrv::CLSID_Counter, nullptr, CLSCTX_ALL, IConnectionPoint::iid, none.putVoid()),
              E_NOINTERFACE);
    auto outer = comrt::make<comrt::ClassFactory>(testsrv::testModule().classes[0]);  // any object will do
    // IUnknown is requested because COM allows no other interface when an outer object is given;
    // the refusal can then only be about aggregation.
    EXPECT_EQ(CoCreateInstance(testsrv::CLSID_Counter, outer->identity(), CLSCTX_ALL, IUnknown::iid, none.putVoid()),
              CLASS_E_NOAGGREGATION);
}

TEST_F(ComRuntimeAcceptance, CanUnloadNowAnswersByTheServersLiveObjects)
{
    // Catches a server unloaded under a living object, or counts shared with the client's own objects.
    comrt::ComPtr<ICounter> a, b;
    ASSERT_EQ(CoCreateInstance(testsrv::CLSID_Counter, nullptr, CLSCTX_ALL, ICounter::iid, a.putVoid()), S_OK);
    // Asked for only after the first creation, since the library must already be loaded for the
    // lookup to succeed.
    auto canUnload = canUnloadNow();
    ASSERT_NE(canUnload, nullptr);
    EXPECT_EQ(canUnload(), S_FALSE);
    ASSERT_EQ(CoCreateInstance(testsrv::CLSID_Counter, nullptr, CLSCTX_ALL, ICounter::iid, b.putVoid()), S_OK);
    a.reset();
    EXPECT_EQ(canUnload(), S_FALSE);
    b.reset();
    EXPECT_EQ(canUnload(), S_OK);

    // This object is made by the copy of the module code inside the test process. It lives to the
    // end of the test, so the later S_OK answers from the server also show that the two counts
    // stay separate.
    auto clientObject = comrt::make<comrt::ClassFactory>(testsrv::testModule().classes[0]);
    EXPECT_EQ(canUnload(), S_OK) << "the client's own objects do not count for the server";
    EXPECT_EQ(comrt::moduleCanUnloadNow(), S_FALSE) << "they count for the client";

    comrt::ComPtr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(testsrv::CLSID_Counter, CLSCTX_ALL, nullptr, IClassFactory::iid, factory.putVoid()),
              S_OK);
    ASSERT_EQ(factory->LockServer(1), S_OK);
    // A live factory counts as an object too, so it is released first; only the lock can then
    // explain the S_FALSE.
    factory.reset();
    EXPECT_EQ(canUnload(), S_FALSE) << "a server lock keeps it";
    // The lock belongs to the server and not to one factory pointer, so a newly fetched factory
    // can undo it.
    ASSERT_EQ(CoGetClassObject(testsrv::CLSID_Counter, CLSCTX_ALL, nullptr, IClassFactory::iid, factory.putVoid()),
              S_OK);
    ASSERT_EQ(factory->LockServer(0), S_OK);
    factory.reset();
    EXPECT_EQ(canUnload(), S_OK);

    // An unused server may be unloaded; the next creation loads it again.
    CoFreeUnusedLibraries();
    // From here on canUnload must not be called, as it may point into a library that is no longer
    // mapped.
    comrt::ComPtr<ICounter> again;
    ASSERT_EQ(CoCreateInstance(testsrv::CLSID_Counter, nullptr, CLSCTX_ALL, ICounter::iid, again.putVoid()), S_OK);
    // The callee allocates this string and the caller frees it with CoTaskMemFree.
    OLECHAR* progId = nullptr;
    ASSERT_EQ(ProgIDFromCLSID(testsrv::CLSID_Counter, &progId), S_OK);
    EXPECT_EQ(comrt::utf8FromUtf16(progId), "TestServer.Counter.1");
    CoTaskMemFree(progId);
}

TEST_F(ComRuntimeAcceptance, LateBoundCallsThroughTheDispatchTable)
{
    // Catches Invoke of the loaded server's objects failing for methods, properties and left-out optionals.
    comrt::ComPtr<IDispatch> d;
    ASSERT_EQ(CoCreateInstance(testsrv::CLSID_Counter, nullptr, CLSCTX_ALL, IDispatch::iid, d.putVoid()), S_OK);
    // EXPECT is used because a fatal assertion cannot appear in a lambda that returns a value. If
    // the lookup fails, the result is whatever r holds, initially DISPID_UNKNOWN, and the invoke
    // that follows reports the failure.
    auto id = [&](const char16_t* name) {
        DISPID r = DISPID_UNKNOWN;
        const OLECHAR* names[] = {name};
        EXPECT_EQ(d->GetIDsOfNames(GUID_NULL, names, 1, 0, &r), S_OK);
        return r;
    };
    comrt::Variant value = comrt::Variant::i4(40);
    // The name is written in lower case here and as "Value" below; both spellings must give the
    // same member.
    ASSERT_EQ(comrt::invokeByDispid(d.get(), id(u"value"), DISPATCH_PROPERTYPUT, value.get(), 1, nullptr), S_OK);
    comrt::Variant result;
    ASSERT_EQ(comrt::invokeByDispid(d.get(), id(u"Value"), DISPATCH_PROPERTYGET, nullptr, 0, result.put()), S_OK);
    EXPECT_EQ(result->lVal, 40);
    comrt::Variant add = comrt::Variant::i4(2);  // step left out: its default 1
    ASSERT_EQ(comrt::invokeByDispid(d.get(), id(u"Add"), DISPATCH_METHOD, add.get(), 1, result.put()), S_OK);
    EXPECT_EQ(result->lVal, 42);
    // Item takes a VARIANT, so the type is checked only at the call: text that is no number is
    // refused, while the 16-bit integer below is accepted. The counter still holds 42 after the
    // refusal, and index 1 gives 43.
    comrt::Variant badIndex = comrt::Variant::text("first");
    EXPECT_EQ(comrt::invokeByDispid(d.get(), id(u"Item"), DISPATCH_METHOD, badIndex.get(), 1, result.put()),
              E_INVALIDARG);
    comrt::Variant goodIndex = comrt::Variant::i2(1);
    ASSERT_EQ(comrt::invokeByDispid(d.get(), id(u"Item"), DISPATCH_METHOD, goodIndex.get(), 1, result.put()), S_OK);
    EXPECT_EQ(result->lVal, 43);
}

TEST_F(ComRuntimeAcceptance, UnregisteringRemovesTheClassKeysAndLeavesTheRoot)
{
    // Catches unregistration leaving class keys (stale creation) or removing the shared root.
    ASSERT_TRUE(comrt::updateRegistry([](comrt::Registry& r) {
        // An entry of some other server, written directly, which must survive when the tool
        // removes its own keys next to it.
        r.setValue("CLSID\\{00000000-1111-2222-3333-444444444444}\\InprocServer32", "", "/other/server.so");
    }));
    ASSERT_EQ(runRegsvr(true), 0);
    // Read only after the tool has finished, because the tool changes the registry from another
    // process.
    comrt::Registry reg = comrt::readRegistry();
    for (const CLSID* c : {&testsrv::CLSID_Counter, &testsrv::CLSID_TestSource, &testsrv::CLSID_Hidden})
        EXPECT_FALSE(reg.hasKey("CLSID\\" + comrt::toString(*c)));
    for (const char* id : {"TestServer.Counter.1", "TestServer.Counter", "TestServer.TestSource"})
        EXPECT_FALSE(reg.hasKey(id)) << id;
    EXPECT_FALSE(reg.hasKey("TypeLib\\" + comrt::toString(testsrv::LIBID_TestServer)));
    EXPECT_TRUE(reg.hasKey("CLSID"));
    EXPECT_EQ(reg.value("CLSID\\{00000000-1111-2222-3333-444444444444}\\InprocServer32"), "/other/server.so");

    comrt::ComPtr<IUnknown> none;
    EXPECT_EQ(CoCreateInstance(testsrv::CLSID_Counter, nullptr, CLSCTX_ALL, IUnknown::iid, none.putVoid()),
              REGDB_E_CLASSNOTREG);
    CLSID c{};
    EXPECT_EQ(CLSIDFromProgID(u"TestServer.Counter.1", &c), CO_E_CLASSSTRING);
}

}  // namespace
