// The server's module functions over its class table.

#include "com/devoziv_lib_classes.h"
#include "comrt/module.h"

// C linkage keeps the names unmangled so a loader can look them up, and default visibility exports
// them even if the build hides symbols.
#define DEVOZIV_EXPORT extern "C" __attribute__((visibility("default")))

DEVOZIV_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object)
{
    return comrt::moduleGetClassObject(devoziv::classes::serverModule(), clsid, riid, object);
}

DEVOZIV_EXPORT HRESULT DllCanUnloadNow()
{
    return comrt::moduleCanUnloadNow();
}

DEVOZIV_EXPORT HRESULT DllRegisterServer()
{
    const comrt::ServerModule& module = devoziv::classes::serverModule();
    // The function's own address lies inside this module, which is how modulePathOf can tell which
    // file to register.
    return comrt::moduleRegisterServer(module, comrt::modulePathOf(reinterpret_cast<const void*>(&DllRegisterServer)));
}

DEVOZIV_EXPORT HRESULT DllUnregisterServer()
{
    return comrt::moduleUnregisterServer(devoziv::classes::serverModule());
}
