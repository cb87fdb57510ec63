// Class creation: classes registered in the process, then in-process servers found
// through the registry file and loaded with dlopen.

#include "comrt/com_ptr.h"
#include "comrt/registry.h"
#include "comrt/types.h"

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <vector>

namespace {

// Maps class identifiers to objects. CoGetClassObject asks the factories registered in the process
// first, then finds a server library through the registry, loads it and calls its
// DllGetClassObject; CoCreateInstance builds on that. The identifier conversions only parse text
// or read the registry, which is read afresh on each call. Factories, cookies and loaded servers
// share one state behind one mutex, which is dropped before a factory or a server's
// DllGetClassObject is called.
struct RegisteredFactory {
    uint32_t cookie;
    CLSID clsid;
    comrt::ComPtr<IUnknown> factory;
};

// The handle and entry points of one server. getClassObject is non-null in every entry of the
// table; canUnloadNow may be null, and such a server stays in the table.
struct LoadedServer {
    void* handle = nullptr;
    DllGetClassObjectFunction getClassObject = nullptr;
    DllCanUnloadNowFunction canUnloadNow = nullptr;
};

// The mutex guards all the other fields. Servers are keyed by the exact path text, so two
// spellings of one path make two entries.
struct CreationState {
    std::mutex mutex;
    std::vector<RegisteredFactory> factories;
    uint32_t nextCookie = 1;
    std::map<std::string, LoadedServer> servers;
};

CreationState& state()
{
    // Never destroyed: servers' threads create objects while a client that kept them ends.
    static CreationState* s = new CreationState;
    return *s;
}

// The server library of a class from the registry file, or "".
std::string serverPathOf(REFCLSID clsid)
{
    comrt::Registry reg = comrt::readRegistry();
    auto path = reg.value("CLSID\\" + comrt::toString(clsid) + "\\InprocServer32");
    return path ? *path : std::string();
}

// Copies the entry to out, so the caller can use it without the lock. The lock is held across
// dlopen, so two threads asking for the same path make one entry.
HRESULT loadServer(const std::string& path, LoadedServer& out)
{
    CreationState& s = state();
    std::lock_guard lock(s.mutex);
    auto it = s.servers.find(path);
    if (it != s.servers.end()) {
        out = it->second;
        return S_OK;
    }
    // Never unmapped once loaded: a server's threads and its process-wide tables may
    // outlive its last object, and code or data unmapped under them is a crash (and
    // the tables would look leaked). Freeing an unused server only forgets the handle.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
        std::fprintf(stderr, "comrt: cannot load server %s: %s\n", path.c_str(), ::dlerror());
        return CO_E_DLLNOTFOUND;
    }
    LoadedServer server;
    server.handle = handle;
    server.getClassObject = reinterpret_cast<DllGetClassObjectFunction>(::dlsym(handle, "DllGetClassObject"));
    server.canUnloadNow = reinterpret_cast<DllCanUnloadNowFunction>(::dlsym(handle, "DllCanUnloadNow"));
    // Without DllGetClassObject the library can create nothing. No entry is stored, so a later
    // call tries the load again.
    if (!server.getClassObject) {
        ::dlclose(handle);
        return CO_E_ERRORINDLL;
    }
    s.servers.emplace(path, server);
    out = server;
    return S_OK;
}

// A programmatic identifier names one top-level key: no key separator (the registry
// takes '/' for '\\' as well) and no control character.
bool isProgIdText(std::string_view id)
{
    for (unsigned char c : id)
        if (c == '\\' || c == '/' || c < 0x20 || c == 0x7f) return false;
    return !id.empty();
}

}  // namespace

HRESULT CoGetClassObject(REFCLSID clsid, uint32_t clsctx, void*, REFIID riid, void** object)
{
    if (!object) return E_POINTER;
    *object = nullptr;
    {
        CreationState& s = state();
        comrt::ComPtr<IUnknown> factory;
        {
            std::lock_guard lock(s.mutex);
            // There is no break, so the latest registration wins: with cookies 1 and 2 for one
            // class, 2 answers, and 1 answers again once 2 is revoked. The copied pointer keeps
            // the factory alive if it is revoked before the QueryInterface below.
            for (const auto& f : s.factories)
                if (f.clsid == clsid) factory = f.factory;
        }
        if (factory) return factory->QueryInterface(riid, object);
    }
    // The context matters only from here on; a factory registered in the process has already
    // answered whatever clsctx says.
    if (!(clsctx & (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER))) return REGDB_E_CLASSNOTREG;
    std::string path = serverPathOf(clsid);
    if (path.empty()) return REGDB_E_CLASSNOTREG;
    LoadedServer server;
    HRESULT hr = loadServer(path, server);
    if (FAILED(hr)) return hr;
    return server.getClassObject(clsid, riid, object);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, uint32_t clsctx, REFIID riid, void** object)
{
    if (!object) return E_POINTER;
    *object = nullptr;
    comrt::ComPtr<IClassFactory> factory;
    HRESULT hr = CoGetClassObject(clsid, clsctx, nullptr, IClassFactory::iid, factory.putVoid());
    if (FAILED(hr)) return hr;
    // Covers a class object call that reports success but leaves no pointer.
    if (!factory) return E_UNEXPECTED;
    return factory->CreateInstance(outer, riid, object);
}

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid)
{
    if (!clsid) return E_POINTER;
    *clsid = GUID_NULL;
    if (!text) return CO_E_CLASSSTRING;
    std::u16string_view t(text);
    std::string narrow;
    for (char16_t c : t) {
        // Checked before narrowing, because the cast keeps only the low byte: U+0130 would turn
        // into 0x30, the digit 0, and pass as part of an identifier.
        if (c > 0x7F) return CO_E_CLASSSTRING;
        narrow += static_cast<char>(c);
    }
    auto g = comrt::parseGuid(narrow);
    if (!g || narrow.front() != '{') return CO_E_CLASSSTRING;
    *clsid = *g;
    return S_OK;
}

HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid)
{
    if (!clsid) return E_POINTER;
    *clsid = GUID_NULL;
    if (!progId || !*progId) return CO_E_CLASSSTRING;
    std::string id = comrt::utf8FromUtf16(progId);
    // The text becomes part of a registry path below, so a separator in it would reach a nested
    // key.
    if (!isProgIdText(id)) return CO_E_CLASSSTRING;
    comrt::Registry reg = comrt::readRegistry();
    auto text = reg.value(id + "\\CLSID");
    if (!text) {
        // A version-independent identifier may name only its current version.
        if (auto cur = reg.value(id + "\\CurVer"); cur && isProgIdText(*cur))
            text = reg.value(*cur + "\\CLSID");
    }
    if (!text) return CO_E_CLASSSTRING;
    auto g = comrt::parseGuid(*text);
    if (!g) return CO_E_CLASSSTRING;
    *clsid = *g;
    return S_OK;
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, OLECHAR** progId)
{
    if (!progId) return E_POINTER;
    *progId = nullptr;
    comrt::Registry reg = comrt::readRegistry();
    auto id = reg.value("CLSID\\" + comrt::toString(clsid) + "\\ProgID");
    if (!id) return REGDB_E_CLASSNOTREG;
    std::u16string wide = comrt::utf16FromUtf8(*id);
    // Room for the text and its terminating zero: 4 UTF-16 units need 5 * 2 = 10 bytes. The caller
    // frees the block with CoTaskMemFree.
    auto* out = static_cast<OLECHAR*>(CoTaskMemAlloc((wide.size() + 1) * sizeof(OLECHAR)));
    if (!out) return E_OUTOFMEMORY;
    std::memcpy(out, wide.c_str(), (wide.size() + 1) * sizeof(OLECHAR));
    *progId = out;
    return S_OK;
}

// The table holds its own reference to the factory until the cookie is revoked. Cookies count up
// from 1 and a revoked one is not handed out again before the counter wraps.
HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, uint32_t, uint32_t, uint32_t* cookie)
{
    if (!factory || !cookie) return E_INVALIDARG;
    CreationState& s = state();
    std::lock_guard lock(s.mutex);
    *cookie = s.nextCookie++;
    s.factories.push_back({*cookie, clsid, comrt::ComPtr<IUnknown>(factory)});
    return S_OK;
}

HRESULT CoRevokeClassObject(uint32_t cookie)
{
    // Declared before the lock guard, so it is destroyed after it. The last release may run the
    // factory's destructor, and that could call back into these functions, which would block on
    // the mutex if it were still held.
    comrt::ComPtr<IUnknown> released;
    CreationState& s = state();
    std::lock_guard lock(s.mutex);
    for (auto it = s.factories.begin(); it != s.factories.end(); ++it) {
        if (it->cookie == cookie) {
            released = std::move(it->factory);  // released after the lock is left
            s.factories.erase(it);
            return S_OK;
        }
    }
    return E_INVALIDARG;
}

// Forgets the servers that report they can unload. The next request for a class of such a server
// goes through dlopen again and makes a new entry.
void CoFreeUnusedLibraries()
{
    CreationState& s = state();
    std::lock_guard lock(s.mutex);
    for (auto it = s.servers.begin(); it != s.servers.end();) {
        if (it->second.canUnloadNow && it->second.canUnloadNow() == S_OK) {
            ::dlclose(it->second.handle);
            it = s.servers.erase(it);
        } else {
            ++it;
        }
    }
}
