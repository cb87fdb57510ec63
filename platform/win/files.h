#pragma once
// File walks, copy, delete and folders with the Windows names, on the system's paths
// (mapped under the data root, see win/paths.h). Names are UTF-8 ("ANSI" here).
//
// A walk lists the entries of one folder whose names match a pattern of `*` (any run of
// characters) and `?` (one character), compared without regard to case; as on Windows
// "*.*" matches every name, "." and ".." included. The attribute word is
// FILE_ATTRIBUTE_DIRECTORY (16) for a folder and FILE_ATTRIBUTE_ARCHIVE (32) for a file.
//
// A path that would leave the data root (a ".." component, a control character) is
// refused: the call fails with ERROR_BAD_PATHNAME and touches nothing.

#include <string_view>

#include "win/types.h"

inline constexpr DWORD MAX_PATH = 260;
inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    char cFileName[MAX_PATH];
    char cAlternateFileName[14];
};
using WIN32_FIND_DATA = WIN32_FIND_DATAA;
using LPWIN32_FIND_DATAA = WIN32_FIND_DATAA*;

// "C:\Quivra\QuivraDB\*.mmo": the folder and the pattern of its last component. The
// entries are those present when the walk starts, in name order. INVALID_HANDLE_VALUE
// when nothing matches (ERROR_FILE_NOT_FOUND) or the folder is missing.
HANDLE FindFirstFileA(LPCSTR pathAndPattern, LPWIN32_FIND_DATAA data);
BOOL FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA data);  // FALSE, ERROR_NO_MORE_FILES at the end
BOOL FindClose(HANDLE find);

// Copies a file; over an existing one unless failIfExists. The copy is written under a
// temporary name and renamed, so a failure leaves an existing target whole.
BOOL CopyFileA(LPCSTR existingFile, LPCSTR newFile, BOOL failIfExists);
BOOL DeleteFileA(LPCSTR file);  // files only
// One folder; its parent must exist; an existing folder fails with ERROR_ALREADY_EXISTS.
BOOL CreateDirectoryA(LPCSTR folder, LPSECURITY_ATTRIBUTES attributes);
BOOL RemoveDirectoryA(LPCSTR folder);  // empty folders only
DWORD GetFileAttributesA(LPCSTR path);

inline HANDLE FindFirstFile(LPCSTR p, LPWIN32_FIND_DATAA d) { return FindFirstFileA(p, d); }
inline BOOL FindNextFile(HANDLE f, LPWIN32_FIND_DATAA d) { return FindNextFileA(f, d); }
inline BOOL CopyFile(LPCSTR from, LPCSTR to, BOOL failIfExists) { return CopyFileA(from, to, failIfExists); }
inline BOOL DeleteFile(LPCSTR file) { return DeleteFileA(file); }
inline BOOL CreateDirectory(LPCSTR f, LPSECURITY_ATTRIBUTES a) { return CreateDirectoryA(f, a); }
inline BOOL RemoveDirectory(LPCSTR folder) { return RemoveDirectoryA(folder); }
inline DWORD GetFileAttributes(LPCSTR path) { return GetFileAttributesA(path); }

namespace win {

// The pattern rule of the walks: `*` and `?`, without regard to case; a pattern ending
// in ".*" also matches a name without a dot.
bool matchPattern(std::string_view name, std::string_view pattern);

}  // namespace win
