// Registration of a server module's classes into the registry file.

#include "comrt/module.h"
#include "comrt/registry.h"
#include "comrt/test_hooks.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace comrt {

const char* threadingModelName(ThreadingModel model)
{
    switch (model) {
    case ThreadingModel::Apartment: return "Apartment";
    case ThreadingModel::Both: return "Both";
    case ThreadingModel::Free: return "Free";
    case ThreadingModel::Neutral: return "Neutral";
    }
    // Reached only by a value outside the enumerators, for instance one cast from an integer.
    return "Apartment";
}

namespace {

// Needs a module with a typeLibId, which is dereferenced here; both callers test it first.
std::string typeLibKey(const ServerModule& module)
{
    return "TypeLib\\" + toString(*module.typeLibId);
}

}  // namespace

// Makes all its writes inside one updateRegistry callback, whose result decides between S_OK and
// SELFREG_E_CLASS. An empty path, which modulePathOf returns when it finds no module, is refused
// before the registry is touched.
HRESULT moduleRegisterServer(const ServerModule& module, const std::string& serverPath)
{
    if (serverPath.empty()) return SELFREG_E_CLASS;
    bool ok = updateRegistry([&](Registry& reg) {
        if (module.typeLibId) {
            // The version is a key level of its own, so with version 1.0 the server path goes
            // under TypeLib\{libid}\1.0\0\linux64.
            std::string lib = typeLibKey(module) + "\\" + module.typeLibVersion;
            reg.setValue(lib, "", module.typeLibHelpText ? module.typeLibHelpText : "");
            reg.setValue(lib + "\\0\\linux64", "", serverPath);
            reg.setValue(lib + "\\FLAGS", "", "0");
        }
        for (size_t i = 0; i < module.classCount; ++i) {
            const ClassEntry& e = module.classes[i];
            const std::string clsid = toString(*e.clsid);
            const std::string desc = e.description ? e.description : "";
            // Null and empty both mean that the class has no such identifier. An empty one would
            // otherwise yield the key \CLSID, with no name before it.
            if (e.progId && *e.progId) {
                reg.setValue(e.progId, "", desc);
                reg.setValue(std::string(e.progId) + "\\CLSID", "", clsid);
            }
            if (e.versionIndependentProgId && *e.versionIndependentProgId) {
                std::string vi = e.versionIndependentProgId;
                reg.setValue(vi, "", desc);
                reg.setValue(vi + "\\CLSID", "", clsid);
                // CurVer leads from the version-independent name to the versioned one, so it is
                // written only when the class has both.
                if (e.progId && *e.progId) reg.setValue(vi + "\\CurVer", "", e.progId);
            }
            const std::string key = "CLSID\\" + clsid;
            reg.setValue(key, "", desc);
            if (e.progId && *e.progId) reg.setValue(key + "\\ProgID", "", e.progId);
            if (e.versionIndependentProgId && *e.versionIndependentProgId)
                reg.setValue(key + "\\VersionIndependentProgID", "", e.versionIndependentProgId);
            reg.createKey(key + "\\Programmable");
            reg.setValue(key + "\\InprocServer32", "", serverPath);
            reg.setValue(key + "\\InprocServer32", "ThreadingModel", threadingModelName(e.threadingModel));
            if (module.typeLibId) reg.setValue(key + "\\TypeLib", "", toString(*module.typeLibId));
        }
    });
    return ok ? S_OK : SELFREG_E_CLASS;
}

// Walks the same class table as the registration, so a class dropped from the table since then
// keeps its keys.
HRESULT moduleUnregisterServer(const ServerModule& module)
{
    bool ok = updateRegistry([&](Registry& reg) {
        for (size_t i = 0; i < module.classCount; ++i) {
            const ClassEntry& e = module.classes[i];
            // Only the identifiers that still name this class: another server may have
            // taken a programmatic identifier over since.
            const std::string clsid = toString(*e.clsid);
            for (const char* id : {e.progId, e.versionIndependentProgId}) {
                if (!id || !*id) continue;
                auto owner = reg.value(std::string(id) + "\\CLSID");
                // An identifier without a CLSID value belongs to nobody else and is removed too.
                // If it names another class, its whole tree stays.
                if (!owner || *owner == clsid) reg.removeTree(id);
            }
            reg.removeTree("CLSID\\" + clsid);
        }
        if (module.typeLibId) reg.removeTree(typeLibKey(module));
        // Makes sure that the root key exists afterwards, whatever the removals above left.
        reg.createKey("CLSID");
    });
    return ok ? S_OK : SELFREG_E_CLASS;
}

std::string modulePathOf(const void* addressInModule)
{
    Dl_info info{};
    // dladdr returns 0 when no loaded module contains the address.
    if (!dladdr(addressInModule, &info) || !info.dli_fname) return {};
    std::error_code ec;
    // The loader may know the file by a relative name or a symbolic link. The canonical path is
    // absolute, so it does not depend on the working directory of whoever reads it later. If the
    // file cannot be resolved, the loader's name is used as it is.
    auto p = std::filesystem::canonical(info.dli_fname, ec);
    return ec ? std::string(info.dli_fname) : p.string();
}

}  // namespace comrt

// ---------------------------------------------------------------------------------------
// Test hooks: classes whose server objects are refused.


namespace comrt {
namespace {

std::mutex g_refusedMutex;
std::vector<CLSID> g_refused;             // guarded by g_refusedMutex
std::atomic<bool> g_anyRefused{false};    // the common case takes no lock

}  // namespace

namespace detail {

bool serverObjectRefused(REFCLSID clsid)
{
    // The flag only spares the lock while the list is empty. Once it is set, the list read under
    // the mutex decides, so a flag that is briefly out of date cannot refuse a class that is not
    // listed.
    if (!g_anyRefused.load(std::memory_order_acquire)) return false;
    std::lock_guard lock(g_refusedMutex);
    return std::find(g_refused.begin(), g_refused.end(), clsid) != g_refused.end();
}

}  // namespace detail

namespace hooks {

void refuseServerObjects(REFCLSID clsid)
{
    std::lock_guard lock(g_refusedMutex);
    // Duplicates are kept, so refusals count: a class refused twice needs two allowServerObjects
    // calls before its objects are created again.
    g_refused.push_back(clsid);
    g_anyRefused = true;
}

void allowServerObjects(REFCLSID clsid)
{
    std::lock_guard lock(g_refusedMutex);
    auto it = std::find(g_refused.begin(), g_refused.end(), clsid);
    if (it != g_refused.end()) g_refused.erase(it);
    // Recomputed under the mutex, so that a concurrent refusal cannot be overwritten with false
    // while its entry is in the list.
    g_anyRefused = !g_refused.empty();
}

}  // namespace hooks
}  // namespace comrt
