#pragma once
// Mapping of the system's Windows paths onto one data root that stands for drive C:.
//
// The root comes from the environment variable QUIVRA_ROOT, else
// $XDG_DATA_HOME/quivra, else ~/.local/share/quivra. Folder and file names keep
// their spelling; only the drive letter and the separators change.
//
// A mapped path never leaves the root: a path with a ".." component or a control
// character (NUL included) is refused, with one debugger line naming it. "." components
// are dropped.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace win {

// The folder that stands for drive C:. Read from the environment on every call,
// so a test can point it at a temporary folder. Always absolute: a relative setting
// is taken against the current folder when it is first seen, and stays there.
std::filesystem::path dataRoot();

// "C:\Quivra\QuivraDB" -> <root>/Quivra/QuivraDB. Relative paths and paths
// without a drive are taken under the root as well. Both separators are accepted.
// nullopt (and a debugger line) for a path that is refused.
std::optional<std::filesystem::path> tryMapPath(std::string_view windowsPath);

// tryMapPath for callers that take the empty path as the refusal.
std::filesystem::path mapPath(std::string_view windowsPath);

// A path as the file calls receive it: a Windows path of the system is mapped with
// tryMapPath; an absolute local path under the data root (a folder the object database
// reports, say) is taken as it stands, normalized. nullopt (and a debugger line) for
// a path that is refused or, once normalized, lies outside the root.
std::optional<std::filesystem::path> tryLocalPath(std::string_view path);

// tryLocalPath with the empty path as the refusal.
std::filesystem::path localPath(std::string_view path);

// A file the operator chose in a file dialog (a wafer map, a pick-up order): an absolute
// local path is used where it is, normalized, inside the data root or not (a USB stick,
// another drive, a network mount); any other path is a Windows path of the system, mapped
// with tryMapPath. nullopt (and a debugger line) for a control character or a refused path.
std::optional<std::filesystem::path> tryChosenPath(std::string_view path);

// Joins one name taken from outside input (a file name, a database name) to a
// folder. Refuses empty names, separators, "." and "..", drive colons and
// control characters: returns nullopt and changes nothing.
std::optional<std::filesystem::path> safeJoin(const std::filesystem::path& folder,
                                              std::string_view name);

// True when name is acceptable to safeJoin.
bool isSafeName(std::string_view name);

}  // namespace win
