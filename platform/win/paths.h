#pragma once
// Mapping of the system's Windows paths onto one data root that stands for drive C:.
//
// The root comes from the environment variable QUIVRA_ROOT, else
// $XDG_DATA_HOME/quivra, else ~/.local/share/quivra. Folder and file names keep
// their spelling; only the drive letter and the separators change.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace win {

// The folder that stands for drive C:. Read from the environment on every call,
// so a test can point it at a temporary folder.
std::filesystem::path dataRoot();

// "C:\Quivra\QuivraDB" -> <root>/Quivra/QuivraDB. Relative paths and paths
// without a drive are taken under the root as well. Both separators are accepted.
std::filesystem::path mapPath(std::string_view windowsPath);

// A path as the file calls receive it: a Windows path of the system is mapped with
// mapPath; an absolute local path already under the data root (a folder the object
// database reports, say) is taken as it stands.
std::filesystem::path localPath(std::string_view path);

// Joins one name taken from outside input (a file name, a database name) to a
// folder. Refuses empty names, separators, "." and "..", drive colons and
// control characters: returns nullopt and changes nothing.
std::optional<std::filesystem::path> safeJoin(const std::filesystem::path& folder,
                                              std::string_view name);

// True when name is acceptable to safeJoin.
bool isSafeName(std::string_view name);

}  // namespace win
