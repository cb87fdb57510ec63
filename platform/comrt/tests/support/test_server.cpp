// The test server library's exports.

#include "comrt/module.h"
#include "test_objects.h"

extern "C" {

// C linkage and default visibility keep the plain name in the library's symbol table, where a
// loader can look it up.
__attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object)
{
    return comrt::moduleGetClassObject(testsrv::testModule(), clsid, riid, object);
}

__attribute__((visibility("default"))) HRESULT DllCanUnloadNow()
{
    return comrt::moduleCanUnloadNow();
}

__attribute__((visibility("default"))) HRESULT DllRegisterServer()
{
    // Passes a function address inside this library, so the path found is the library's own, not
    // that of the program that loaded it.
    return comrt::moduleRegisterServer(testsrv::testModule(),
                                       comrt::modulePathOf(reinterpret_cast<const void*>(&DllRegisterServer)));
}

__attribute__((visibility("default"))) HRESULT DllUnregisterServer()
{
    return comrt::moduleUnregisterServer(testsrv::testModule());
}

}
