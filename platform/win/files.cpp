/*
 * Carries out the Windows file calls with std::filesystem. Path arguments are turned into local
 * paths by callPath before the disk is touched, and a failure is reported as the return value plus
 * a last-error code, which errorOf derives where the cause is a system error. A walk is a
 * snapshot: FindFirstFileA gathers and sorts the matching entries in a FindObject behind a handle,
 * FindNextFileA hands them out one by one without reading the folder again, and FindClose gives
 * the handle back.
 */
#include "win/files.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "win/kernel_object.h"
#include "win/paths.h"
#include "win/sync.h"
#include "win/thread.h"

namespace fs = std::filesystem;

namespace win {

namespace {

// Folds only the ASCII letters, whatever the locale, so the bytes of a multi-byte UTF-8 character
// are compared exactly as they are.
char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// When a character fails after a `*`, the star takes one more character of the name and matching
// resumes behind it. "abcbd" against "*bd": the first b fits but c is not d, so the star grows
// until it covers "abc" and "bd" fits. An earlier star never needs another try, since the last one
// can absorb whatever an earlier one could.
bool matchWild(std::string_view name, std::string_view pattern)
{
    // Greedy match with one back-tracking point for the last `*`.
    size_t n = 0, p = 0, star = std::string_view::npos, mark = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || lower(pattern[p]) == lower(name[n]))) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    // The name is used up; stars left over match an empty run, as in "abc" against "abc*", while
    // any other leftover means the name is too short.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

}  // namespace

bool matchPattern(std::string_view name, std::string_view pattern)
{
    if (matchWild(name, pattern))
        return true;
    // "readme" fails "*.*" above for want of a dot; with the last two characters cut, the pattern
    // is "*" and matches. A name that has a dot gets no second try.
    if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
        name.find('.') == std::string_view::npos)
        return matchWild(name, pattern.substr(0, pattern.size() - 2));
    return false;
}

}  // namespace win

namespace {

using win::detail::KernelObject;

struct Entry {
    std::string name;
    bool folder;
    uint64_t size;
};

class FindObject : public KernelObject {
public:
    Kind kind() const override { return Kind::Find; }
    bool waitable() const override { return false; }

    // Touched only by the thread that walks, as with the platform's find handles.
    std::vector<Entry> entries;
    // Index of the entry the next FindNextFileA returns; FindFirstFileA hands out entry 0 itself
    // and leaves 1 here.
    size_t next = 0;
};

// Cuts at the last separator of either kind: "C:\Quivra\*.mmo" gives "C:\Quivra" and "*.mmo". Both
// results are views into the argument, so they live only as long as its text.
void splitFolderAndPattern(std::string_view in, std::string_view& folder, std::string_view& pattern)
{
    const size_t cut = in.find_last_of("\\/");
    if (cut == std::string_view::npos) {
        folder = {};
        pattern = in;
    } else {
        folder = in.substr(0, cut);
        pattern = in.substr(cut + 1);
    }
}

// The name is copied with its terminator and no length check, so it must be shorter than MAX_PATH;
// FindFirstFileA filters for that. The size is split into 32-bit halves: 5368709120 bytes give
// high 1 and low 1073741824. Fields not set here, the times among them, stay zero.
void fill(const Entry& e, LPWIN32_FIND_DATAA data)
{
    std::memset(data, 0, sizeof *data);
    data->dwFileAttributes = e.folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    data->nFileSizeHigh = static_cast<DWORD>(e.size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(e.size);
    std::memcpy(data->cFileName, e.name.c_str(), e.name.size() + 1);
}

// The local path of a file call's argument; nullopt, with ERROR_BAD_PATHNAME, for a path
// that would leave the data root.
std::optional<fs::path> callPath(std::string_view path)
{
    auto p = win::tryLocalPath(path);
    if (!p)
        SetLastError(ERROR_BAD_PATHNAME);
    return p;
}

// Translates a system error into a Windows code; the fallback covers everything not listed,
// including an ec that holds no error.
DWORD errorOf(const std::error_code& ec, DWORD fallback)
{
    if (ec == std::errc::no_such_file_or_directory)
        return ERROR_PATH_NOT_FOUND;
    if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted)
        return ERROR_ACCESS_DENIED;
    if (ec == std::errc::directory_not_empty)
        return ERROR_DIR_NOT_EMPTY;
    return fallback;
}

}  // namespace

HANDLE FindFirstFileA(LPCSTR pathAndPattern, LPWIN32_FIND_DATAA data)
{
    if (!pathAndPattern || !data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::string_view folderText, pattern;
    splitFolderAndPattern(pathAndPattern, folderText, pattern);
    const auto folderPath = callPath(folderText);
    if (!folderPath)
        return INVALID_HANDLE_VALUE;
    const fs::path& folder = *folderPath;

    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    auto find = std::make_shared<FindObject>();
    // directory_iterator skips these two, so they are added by hand, and before the sorted names
    // because a name such as "!a" would sort ahead of them.
    for (const char* dots : {".", ".."}) {
        if (win::matchPattern(dots, pattern))
            find->entries.push_back({dots, true, 0});
    }
    std::vector<Entry> found;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() >= MAX_PATH || !win::matchPattern(name, pattern))
            continue;  // a name the find data cannot hold is left out
        // Kept apart from ec, which ends the loop: an entry that cannot be examined, such as a
        // dangling link, is still listed, with size 0.
        std::error_code entryEc;
        const bool folderEntry = it->is_directory(entryEc);
        const uint64_t size = folderEntry ? 0 : it->file_size(entryEc);
        found.push_back({name, folderEntry, entryEc ? 0 : size});
    }
    // An error also ends the loop, so it is told apart from a normal end here; a partial list is
    // dropped rather than passed off as the whole folder.
    if (ec) {
        SetLastError(errorOf(ec, ERROR_PATH_NOT_FOUND));
        return INVALID_HANDLE_VALUE;
    }
    // The iterator's order is unspecified. This one is by byte value, so "B" comes before "a".
    std::sort(found.begin(), found.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    find->entries.insert(find->entries.end(), found.begin(), found.end());
    if (find->entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    fill(find->entries[0], data);
    find->next = 1;
    HANDLE h = win::detail::insertHandle(find);
    return h ? h : INVALID_HANDLE_VALUE;
}

BOOL FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA data)
{
    auto f = win::detail::lookupAs<FindObject>(find, KernelObject::Kind::Find);
    if (!f || !data) {
        SetLastError(f ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (f->next >= f->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    fill(f->entries[f->next++], data);
    return TRUE;
}

BOOL FindClose(HANDLE find)
{
    // The kind check keeps this call from closing an event or a thread handle passed by mistake.
    if (!win::detail::lookupAs<FindObject>(find, KernelObject::Kind::Find)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return CloseHandle(find);
}

BOOL CopyFileA(LPCSTR existingFile, LPCSTR newFile, BOOL failIfExists)
{
    if (!existingFile || !newFile) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto fromPath = callPath(existingFile);
    // The target is looked at only when the source was accepted; either refusal leaves toPath
    // empty with the error already set.
    const auto toPath = fromPath ? callPath(newFile) : std::nullopt;
    if (!toPath)
        return FALSE;
    const fs::path& from = *fromPath;
    const fs::path& to = *toPath;
    std::error_code ec;
    if (!fs::is_regular_file(from, ec)) {
        SetLastError(fs::exists(from, ec) ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    if (fs::exists(to, ec)) {
        if (failIfExists) {
            SetLastError(ERROR_FILE_EXISTS);
            return FALSE;
        }
        if (!fs::is_regular_file(to, ec)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
    }
    if (!fs::is_directory(to.parent_path(), ec)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    // The temporary sits beside the target so that the rename stays within one file system and
    // replaces the target in one step. Process and thread ids in the name keep simultaneous copies
    // to the same target apart.
    fs::path temporary = to;
    temporary += ".tmp" + std::to_string(::getpid()) + "." + std::to_string(GetCurrentThreadId());
    if (!fs::copy_file(from, temporary, fs::copy_options::overwrite_existing, ec)) {
        fs::remove(temporary, ec);
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    fs::rename(temporary, to, ec);
    if (ec) {
        const DWORD error = errorOf(ec, ERROR_ACCESS_DENIED);
        // A separate code, so that the clean-up cannot disturb the rename's error, already
        // translated above.
        std::error_code ignored;
        fs::remove(temporary, ignored);
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

BOOL DeleteFileA(LPCSTR file)
{
    if (!file) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto path = callPath(file);
    if (!path)
        return FALSE;
    const fs::path& p = *path;
    std::error_code ec;
    // Looks at a link itself, not at what it points to: a link to a folder, or a dangling one, is
    // deleted as a file and its target stays.
    const fs::file_status status = fs::symlink_status(p, ec);
    if (!fs::exists(status)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    if (fs::is_directory(status)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (!fs::remove(p, ec)) {
        SetLastError(errorOf(ec, ERROR_ACCESS_DENIED));
        return FALSE;
    }
    return TRUE;
}

BOOL CreateDirectoryA(LPCSTR folder, LPSECURITY_ATTRIBUTES)
{
    if (!folder) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto path = callPath(folder);
    if (!path)
        return FALSE;
    const fs::path& p = *path;
    std::error_code ec;
    if (fs::exists(p, ec)) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    if (!fs::is_directory(p.parent_path(), ec)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    if (!fs::create_directory(p, ec)) {
        // create_directory returns false without an error when the folder already exists, which
        // here means it appeared after the check above.
        SetLastError(ec ? errorOf(ec, ERROR_ACCESS_DENIED) : ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    return TRUE;
}

BOOL RemoveDirectoryA(LPCSTR folder)
{
    if (!folder) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto path = callPath(folder);
    if (!path)
        return FALSE;
    const fs::path& p = *path;
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(p, ec);
    // fs::remove would delete a file as well, so this check limits the call to folders. A link to
    // a folder does not count as one and gets ERROR_ACCESS_DENIED.
    if (!fs::is_directory(status)) {
        SetLastError(fs::exists(status) ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    if (!fs::remove(p, ec)) {  // refuses a folder that is not empty
        SetLastError(errorOf(ec, ERROR_DIR_NOT_EMPTY));
        return FALSE;
    }
    return TRUE;
}

DWORD GetFileAttributesA(LPCSTR path)
{
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_FILE_ATTRIBUTES;
    }
    const auto local = callPath(path);
    if (!local)
        return INVALID_FILE_ATTRIBUTES;
    std::error_code ec;
    // Follows links, unlike the two removing calls: a link to a folder reports as a folder, and a
    // dangling one as not found.
    const fs::file_status status = fs::status(*local, ec);
    if (!fs::exists(status)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    return fs::is_directory(status) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
}
