#pragma once
// Registry calls with the Windows names, over the registry file of platform/comrt
// (comrt/registry.h): open a key for querying, query a text value, close the key.
//
// HKEY_CLASSES_ROOT is the file's root; every other predefined key is the file's key of
// its name, so "HARDWARE\DEVICEMAP\SERIALCOMM" under HKEY_LOCAL_MACHINE is the file's key
// "HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM". Separators at the ends of a
// sub-key are ignored. A value is read from the file as it is at the query.

#include "win/types.h"

struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using REGSAM = DWORD;
using LPBYTE = BYTE*;

inline const HKEY HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000000u));
inline const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u));
inline const HKEY HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u));

inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr DWORD REG_SZ = 1;

// ERROR_SUCCESS, or ERROR_FILE_NOT_FOUND for a key the file does not hold (or a file
// that cannot be read), ERROR_INVALID_HANDLE for an unknown root.
LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result);
// The value as a zero-terminated text (REG_SZ) into data. ERROR_FILE_NOT_FOUND when the
// value is missing; ERROR_MORE_DATA, with the size needed, when data is too small;
// with data null only the size.
LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize);
LONG RegCloseKey(HKEY key);

inline LONG RegOpenKeyEx(HKEY k, LPCSTR s, DWORD o, REGSAM d, PHKEY r) { return RegOpenKeyExA(k, s, o, d, r); }
inline LONG RegQueryValueEx(HKEY k, LPCSTR n, LPDWORD r, LPDWORD t, LPBYTE d, LPDWORD s)
{
    return RegQueryValueExA(k, n, r, t, d, s);
}
