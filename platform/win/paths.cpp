/*
 * Turns Windows paths, local paths and operator-chosen paths into paths of the local file system.
 * tryMapPath does the basic work: it drops the drive, splits at both separators and appends the
 * components to dataRoot(). tryLocalPath and tryChosenPath deal with a leading '/' themselves and
 * leave other paths to it. The root is worked out again on each call; only the outcome for a
 * relative setting is remembered, under a mutex.
 */
#include "paths.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <system_error>

#include "win/notify.h"

namespace win {

namespace {

// Takes an unsigned char so that bytes from 0x80 up, as in UTF-8 names, do not turn negative and
// count as below 0x20.
bool isControl(unsigned char c)
{
    return c < 0x20 || c == 0x7f;
}

// The refused text in the log line, its control characters shown as '?'.
void reportRefused(std::string_view path, const char* why)
{
    std::string shown;
    // At most the first 300 bytes are shown, which bounds the log line for very long input.
    for (unsigned char c : path.substr(0, 300))
        shown += isControl(c) ? '?' : static_cast<char>(c);
    OutputDebugStringA(("path refused (" + std::string(why) + "): \"" + shown + "\"").c_str());
}

// Compares text, then checks that the match ends at a component boundary. With root /data/q,
// "/data/q/x" is under it, but "/data/q2/x" is not, as '2' follows the prefix. The last test
// covers a root that itself ends in '/', such as "/". Nothing is under an empty root.
bool isUnder(const std::filesystem::path& normalized, const std::filesystem::path& root)
{
    const std::string r = root.string();
    const std::string p = normalized.string();
    if (r.empty() || p.compare(0, r.size(), r) != 0)
        return false;
    return p.size() == r.size() || p[r.size()] == '/' || r.back() == '/';
}

// The root as an absolute folder. A relative setting is taken against the current folder
// of its first use and kept, so the root does not move when the current folder changes
// later; the database and every mapped path need it absolute. Named in one debugger line.
std::filesystem::path absoluteRoot(const std::filesystem::path& root, const char* setting)
{
    if (root.is_absolute())
        return root;
    static auto* lock = new std::mutex;  // never destroyed: paths are mapped until the end
    static auto* made = new std::map<std::string, std::filesystem::path>;
    std::lock_guard guard(*lock);
    // The key is the setting's text, so the same text keeps its first answer while a changed
    // setting gets an entry of its own.
    if (auto it = made->find(root.string()); it != made->end())
        return it->second;
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(root, ec).lexically_normal();
    if (ec) {
        OutputDebugStringA((std::string(setting) + " \"" + root.string() +
                            "\" is relative and the current folder cannot be read: set it to an absolute folder")
                               .c_str());
        // Nothing is stored on this way out, so the next call tries again.
        return root;
    }
    // A setting such as "data/" or "." normalizes to a path with a trailing separator, for example
    // "/work/data/". The parent path drops that separator; "/" itself is left alone.
    if (!absolute.has_filename() && absolute.has_parent_path() && absolute != absolute.root_path())
        absolute = absolute.parent_path();
    OutputDebugStringA((std::string(setting) + " \"" + root.string() + "\" is relative: the data root is \"" +
                        absolute.string() + "\"")
                           .c_str());
    made->emplace(root.string(), absolute);
    return absolute;
}

}  // namespace

std::filesystem::path dataRoot()
{
    // A variable that is set but empty counts as unset, here and for the two below.
    if (const char* root = std::getenv("QUIVRA_ROOT"); root && *root)
        return absoluteRoot(std::filesystem::path(root), "QUIVRA_ROOT");
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return absoluteRoot(std::filesystem::path(xdg) / "quivra", "XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    return absoluteRoot(std::filesystem::path(home && *home ? home : "/tmp") / ".local" / "share" / "quivra",
                        "HOME");
}

// The drive letter leaves no trace: "C:\A\B" and "d:/A/B" both give <root>/A/B. The path is built
// as text alone; nothing checks that it exists.
std::optional<std::filesystem::path> tryMapPath(std::string_view windowsPath)
{
    std::string_view rest = windowsPath;
    // Drop a drive ("C:", "c:") and any leading separators.
    if (rest.size() >= 2 && rest[1] == ':' &&
        ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z')))
        rest.remove_prefix(2);
    while (!rest.empty() && (rest.front() == '\\' || rest.front() == '/'))
        rest.remove_prefix(1);

    std::filesystem::path result = dataRoot();
    std::string part;
    bool refused = false;
    // Ends one component. The part holds no '/', so appending it cannot replace the root as an
    // absolute path would. Doubled separators give empty parts, which are dropped: "A\\.\B"
    // becomes A/B.
    auto flush = [&] {
        // Only noted here, so the scan goes on and a control character later in the path is the
        // reason reported.
        if (part == "..")
            refused = true;
        else if (!part.empty() && part != ".")
            result /= part;
        part.clear();
    };
    for (char c : rest) {
        if (isControl(static_cast<unsigned char>(c))) {
            reportRefused(windowsPath, "control character");
            return std::nullopt;
        }
        if (c == '\\' || c == '/')
            flush();
        else
            part += c;
    }
    // The last component has no separator after it to end it.
    flush();
    if (refused) {
        reportRefused(windowsPath, "\"..\" would leave the data root");
        return std::nullopt;
    }
    return result;
}

std::filesystem::path mapPath(std::string_view windowsPath)
{
    return tryMapPath(windowsPath).value_or(std::filesystem::path());
}

// A leading '/' is ambiguous: it may start a local path or a Windows path without a drive. With
// root /data/q, "/data/q/a/../b" is taken as /data/q/b, while "/Quivra/a" is not under the root
// and is mapped to /data/q/Quivra/a.
std::optional<std::filesystem::path> tryLocalPath(std::string_view path)
{
    if (!path.empty() && path.front() == '/') {
        for (unsigned char c : path) {
            if (isControl(c)) {
                reportRefused(path, "control character");
                return std::nullopt;
            }
        }
        const std::filesystem::path root = dataRoot().lexically_normal();
        const std::filesystem::path p = std::filesystem::path(path).lexically_normal();
        if (isUnder(p, root))
            return p;
        // An absolute path into the root that leaves it again on the way.
        if (isUnder(std::filesystem::path(path), root)) {
            // With root /data/q, "/data/q/../x" ends here: as written it starts with the root, but
            // it normalizes to /data/x.
            reportRefused(path, "outside the data root");
            return std::nullopt;
        }
    }
    return tryMapPath(path);
}

std::filesystem::path localPath(std::string_view path)
{
    return tryLocalPath(path).value_or(std::filesystem::path());
}

std::optional<std::filesystem::path> tryChosenPath(std::string_view path)
{
    if (path.empty() || path.front() != '/')
        return tryMapPath(path);
    for (unsigned char c : path) {
        if (isControl(c)) {
            reportRefused(path, "control character");
            return std::nullopt;
        }
    }
    // Here ".." is resolved, not refused: "/media/a/../b" gives /media/b.
    return std::filesystem::path(path).lexically_normal();
}

bool isSafeName(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (unsigned char c : name) {
        if (isControl(c) || c == '/' || c == '\\' || c == ':')
            return false;
    }
    return true;
}

std::optional<std::filesystem::path> safeJoin(const std::filesystem::path& folder,
                                              std::string_view name)
{
    if (!isSafeName(name))
        return std::nullopt;
    return folder / std::string(name);
}

}  // namespace win
