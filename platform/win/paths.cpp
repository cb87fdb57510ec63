#include "paths.h"

#include <cstdlib>

namespace win {

std::filesystem::path dataRoot()
{
    if (const char* root = std::getenv("QUIVRA_ROOT"); root && *root)
        return std::filesystem::path(root);
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return std::filesystem::path(xdg) / "quivra";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : "/tmp") / ".local" / "share" / "quivra";
}

std::filesystem::path mapPath(std::string_view windowsPath)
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
    auto flush = [&] {
        if (!part.empty())
            result /= part;
        part.clear();
    };
    for (char c : rest) {
        if (c == '\\' || c == '/')
            flush();
        else
            part += c;
    }
    flush();
    return result;
}

std::filesystem::path localPath(std::string_view path)
{
    if (!path.empty() && path.front() == '/') {
        const std::string root = dataRoot().lexically_normal().string();
        const std::filesystem::path p = std::filesystem::path(path).lexically_normal();
        const std::string local = p.string();
        if (!root.empty() && local.compare(0, root.size(), root) == 0 &&
            (local.size() == root.size() || local[root.size()] == '/' || root.back() == '/'))
            return p;
    }
    return mapPath(path);
}

bool isSafeName(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\' || c == ':')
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
