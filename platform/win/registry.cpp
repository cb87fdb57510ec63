/*
 * Answers the registry calls from the registry file, which is read again through
 * comrt::readRegistry() for each open of a named key and each query. An open key is a heap object
 * that holds just its path in the file; g_keys lists the live ones. A handle is looked up in that
 * set before it is dereferenced, and its path is copied out under the mutex, so a close on another
 * thread cannot free it midway.
 */
#include "win/registry.h"

#include "comrt/registry.h"
#include "win/serial.h"

#include <cstring>
#include <mutex>
#include <set>
#include <string>

struct HKEY__ {
    std::string path;  // the key in the registry file
};

namespace {

std::mutex g_keysMutex;
std::set<HKEY> g_keys;  // keys opened and not closed; guarded by g_keysMutex

// The file's key of a root and a sub-key; false for a root this does not know.
bool keyPath(HKEY root, const char* subKey, std::string& path)
{
    // A root that is already an opened key works too: its path becomes the prefix for the sub-key.
    if (root == HKEY_CLASSES_ROOT)
        path.clear();
    else if (root == HKEY_LOCAL_MACHINE)
        path = "HKEY_LOCAL_MACHINE";
    else if (root == HKEY_CURRENT_USER)
        path = "HKEY_CURRENT_USER";
    else {
        std::lock_guard lock(g_keysMutex);
        if (!g_keys.count(root)) return false;
        path = root->path;
    }
    std::string sub = subKey ? subKey : "";
    while (!sub.empty() && sub.front() == '\\') sub.erase(0, 1);
    while (!sub.empty() && sub.back() == '\\') sub.pop_back();
    // An empty prefix adds no separator, so "A\B" under HKEY_CLASSES_ROOT stays "A\B".
    if (!sub.empty()) path = path.empty() ? sub : path + "\\" + sub;
    return true;
}

// The predefined roots are not in the set, so a query on one needs a key opened from it first, for
// which a null sub-key will do.
bool opened(HKEY key, std::string& path)
{
    std::lock_guard lock(g_keysMutex);
    if (!g_keys.count(key)) return false;
    path = key->path;
    return true;
}

}  // namespace

LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM, PHKEY result)
{
    if (!result) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
    *result = nullptr;
    std::string path;
    if (!keyPath(key, subKey, path)) return static_cast<LONG>(ERROR_INVALID_HANDLE);
    // The empty path is the file's root itself, which opens without a lookup.
    if (!path.empty() && !comrt::readRegistry().hasKey(path)) return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
    auto* opened = new HKEY__{path};
    std::lock_guard lock(g_keysMutex);
    g_keys.insert(opened);
    *result = opened;
    return static_cast<LONG>(ERROR_SUCCESS);
}

LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD dataSize)
{
    std::string path;
    if (!opened(key, path)) return static_cast<LONG>(ERROR_INVALID_HANDLE);
    if (data && !dataSize) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
    const auto value = comrt::readRegistry().value(path, valueName ? valueName : "");
    if (!value) return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
    if (type) *type = REG_SZ;
    // The size includes the ending zero: "COM1" needs 5 bytes.
    const DWORD needed = static_cast<DWORD>(value->size() + 1);
    if (!data) {
        // With both data and dataSize null the call still succeeds, which tells that the value
        // exists.
        if (dataSize) *dataSize = needed;
        return static_cast<LONG>(ERROR_SUCCESS);
    }
    if (*dataSize < needed) {
        *dataSize = needed;
        return static_cast<LONG>(ERROR_MORE_DATA);
    }
    std::memcpy(data, value->c_str(), needed);
    *dataSize = needed;
    return static_cast<LONG>(ERROR_SUCCESS);
}

LONG RegCloseKey(HKEY key)
{
    if (key == HKEY_CLASSES_ROOT || key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER)
        return static_cast<LONG>(ERROR_SUCCESS);
    {
        std::lock_guard lock(g_keysMutex);
        // The erase decides who deletes: when two threads close the same key, one removes it and
        // the other gets ERROR_INVALID_HANDLE.
        if (!g_keys.erase(key)) return static_cast<LONG>(ERROR_INVALID_HANDLE);
    }
    delete key;
    return static_cast<LONG>(ERROR_SUCCESS);
}
