// comrt-regsvr [-u] <server library>: registers (or with -u unregisters) the classes
// of an in-process server library in the registry file ($COMRT_REGISTRY).

#include "comrt/types.h"

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>

// Loads the library, looks up one of two entry points by name and calls it, leaving the registry
// work to the server's own code. The exit code is 2 for wrong usage, 1 when loading, lookup or the
// call fails, and otherwise 0.
int main(int argc, char** argv)
{
    bool unregister = argc == 3 && std::strcmp(argv[1], "-u") == 0;
    if (argc != 2 && !unregister) {
        std::fprintf(stderr, "usage: comrt-regsvr [-u] <server library>\n");
        return 2;
    }
    std::error_code ec;
    // dlopen searches the library directories for a name without a slash; an absolute path makes
    // it open the named file itself.
    auto path = std::filesystem::absolute(argv[argc - 1], ec);
    void* lib = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::fprintf(stderr, "comrt-regsvr: cannot load %s: %s\n", path.c_str(), ::dlerror());
        return 1;
    }
    const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    auto fn = reinterpret_cast<DllRegisterServerFunction>(::dlsym(lib, entry));
    if (!fn) {
        std::fprintf(stderr, "comrt-regsvr: %s has no %s\n", path.c_str(), entry);
        return 1;
    }
    HRESULT hr = fn();
    if (FAILED(hr)) {
        std::fprintf(stderr, "comrt-regsvr: %s failed: 0x%08X\n", entry, static_cast<unsigned>(hr));
        return 1;
    }
    return 0;
}
