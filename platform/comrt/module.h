#pragma once
// An in-process server module: its class table and the four exports over it.
//
// A server library declares its table and exports:
//
//   static const comrt::ClassEntry kClasses[] = {
//       {&CLSID_Axis, "Devoziv.Axis.1", "Devoziv.Axis", "Axis Class",
//        comrt::ThreadingModel::Apartment, true, &comrt::createObject<CAxis>},
//       ...
//   };
//   static const comrt::ServerModule kModule{kClasses, std::size(kClasses), &LIBID_DEVOZIVLib,
//                                            "1.0", "Devoziv 1.0 Type Library"};
//   extern "C" HRESULT DllGetClassObject(REFCLSID c, REFIID i, void** o)
//   { return comrt::moduleGetClassObject(kModule, c, i, o); }
//   extern "C" HRESULT DllCanUnloadNow() { return comrt::moduleCanUnloadNow(); }
//   extern "C" HRESULT DllRegisterServer()
//   { return comrt::moduleRegisterServer(kModule, comrt::modulePathOf(&kModule)); }
//   extern "C" HRESULT DllUnregisterServer() { return comrt::moduleUnregisterServer(kModule); }
//
// Registration writes, for each class of the table, into the registry file:
//   <progId>                        = description
//   <progId>\CLSID                  = {clsid}
//   <versionIndependentProgId>      = description
//   <versionIndependentProgId>\CLSID  = {clsid}
//   <versionIndependentProgId>\CurVer = <progId>
//   CLSID\{clsid}                   = description
//   CLSID\{clsid}\ProgID            = <progId>
//   CLSID\{clsid}\VersionIndependentProgID = <versionIndependentProgId>
//   CLSID\{clsid}\Programmable      (flag key, no value)
//   CLSID\{clsid}\InprocServer32    = <server path>, value ThreadingModel
//   CLSID\{clsid}\TypeLib           = {library id}   (when the module has a library)
// and for the type library:
//   TypeLib\{libid}\<version>       = help text
//   TypeLib\{libid}\<version>\0\linux64 = <server path>
//   TypeLib\{libid}\<version>\FLAGS = 0
// Unregistration removes the class keys and the programmatic identifiers whole, and the
// library's key; the root CLSID key stays.

#include "comrt/object.h"
#include "comrt/types.h"

#include <atomic>
#include <cstddef>
#include <string>

namespace comrt {

enum class ThreadingModel : uint8_t { Apartment, Both, Free, Neutral };
const char* threadingModelName(ThreadingModel model);  // "Apartment", "Both", "Free", "Neutral"

// Creates one object of the class and asks it for riid. outer is the aggregating
// object, which no class here supports (a non-null outer gives CLASS_E_NOAGGREGATION
// before this is called).
using CreateFunction = HRESULT (*)(REFIID riid, void** object);

struct ClassEntry {
    const CLSID* clsid;
    const char* progId;                     // "Devoziv.Axis.1"
    const char* versionIndependentProgId;   // "Devoziv.Axis"
    const char* description;                // "Axis Class"
    ThreadingModel threadingModel;
    bool creatable;  // false: registered, but DllGetClassObject answers CLASS_E_CLASSNOTAVAILABLE
    CreateFunction create;
};

struct ServerModule {
    const ClassEntry* classes;
    size_t classCount;
    const GUID* typeLibId = nullptr;     // null: no type library registered
    const char* typeLibVersion = "1.0";
    const char* typeLibHelpText = "";
};

template <class T>
HRESULT createObject(REFIID riid, void** object)
{
    return createInstance<T>(riid, object);
}

// The class factory of one table entry. It is compiled into the server module, so
// that the factory itself and LockServer count in that module.
class ClassFactory final : public Object<IClassFactory> {
public:
    explicit ClassFactory(const ClassEntry& entry) : m_entry(entry) {}

    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override
    {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        return m_entry.create(riid, object);
    }
    HRESULT LockServer(BOOL lock) override
    {
        if (lock)
            moduleLock();
        else
            moduleUnlock();
        return S_OK;
    }

private:
    const ClassEntry& m_entry;
};

// DllGetClassObject over the table: CLASS_E_CLASSNOTAVAILABLE for an unknown or
// non-creatable class.
__attribute__((visibility("hidden"))) inline HRESULT moduleGetClassObject(const ServerModule& module,
                                                                         REFCLSID clsid, REFIID riid,
                                                                         void** object)
{
    if (!object) return E_POINTER;
    *object = nullptr;
    for (size_t i = 0; i < module.classCount; ++i) {
        const ClassEntry& entry = module.classes[i];
        if (*entry.clsid != clsid) continue;
        if (!entry.creatable || !entry.create) return CLASS_E_CLASSNOTAVAILABLE;
        return createInstance<ClassFactory>(riid, object, entry);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

// DllCanUnloadNow: S_OK when no object of this module lives and no lock is held
// (IClassFactory::LockServer), S_FALSE otherwise.
__attribute__((visibility("hidden"))) inline HRESULT moduleCanUnloadNow()
{
    return moduleLockCount().load(std::memory_order_acquire) == 0 ? S_OK : S_FALSE;
}

// The module's own class table. A server makes the wrappers of its engine objects from
// it (WrapperHolder), not through the registry file, so that a registration removed or
// changed while the server runs cannot take its objects away. The source that defines
// the table names it once, at file scope:
//
//   static const comrt::OwnClassTable kOwnClassTable{kModule};
//
// Each module (executable or shared library) has its own: the pointer is hidden.
namespace detail {
__attribute__((visibility("hidden"))) inline std::atomic<const ServerModule*> ownClassTable{nullptr};
}  // namespace detail

class OwnClassTable {
public:
    explicit OwnClassTable(const ServerModule& module) noexcept
    {
        detail::ownClassTable.store(&module, std::memory_order_release);
    }
};

// An object of a class of the module's own class table (CLASS_E_CLASSNOTAVAILABLE when
// the table lists it without a factory). A class the table does not list, or a module
// without a table, is created through CoCreateInstance.
namespace detail {
// True while a test refuses the server's objects of that class (comrt/test_hooks.h).
bool serverObjectRefused(REFCLSID clsid);
}  // namespace detail

__attribute__((visibility("hidden"))) inline HRESULT createServerObject(REFCLSID clsid, REFIID riid, void** object)
{
    if (!object) return E_POINTER;
    *object = nullptr;
    if (detail::serverObjectRefused(clsid)) return E_OUTOFMEMORY;
    if (const ServerModule* module = detail::ownClassTable.load(std::memory_order_acquire)) {
        for (size_t i = 0; i < module->classCount; ++i) {
            const ClassEntry& entry = module->classes[i];
            if (*entry.clsid != clsid) continue;
            if (!entry.creatable || !entry.create) return CLASS_E_CLASSNOTAVAILABLE;
            return entry.create(riid, object);
        }
    }
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, riid, object);
}

// DllRegisterServer / DllUnregisterServer: the keys listed above, in the registry file
// (comrt/registry.h). SELFREG_E_CLASS when the file cannot be written.
HRESULT moduleRegisterServer(const ServerModule& module, const std::string& serverPath);
HRESULT moduleUnregisterServer(const ServerModule& module);

// The file of the module (executable or shared library) holding this address.
std::string modulePathOf(const void* addressInModule);

}  // namespace comrt
