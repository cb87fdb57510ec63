#pragma once
// Writing a file over an older one without following links: the bytes go to a temporary
// name in the same folder that is created exclusively (never an existing file, never
// through a link), then that name is renamed over the final one. A link standing at the
// final name is refused, so nothing outside the folder is written through it; on any
// failure the old file stays whole and the temporary name is gone.
//
//   std::string why;
//   if (!win::replaceFileContents(folder / "D1.die", bytes, &why)) report(why);

#include <filesystem>
#include <string>
#include <string_view>

namespace win {

// The file at path written with bytes (mode 0644 less the umask); false and why on failure.
bool replaceFileContents(const std::filesystem::path& path, std::string_view bytes, std::string* why);

// The source file's bytes written over target as replaceFileContents does.
bool replaceFileWithCopy(const std::filesystem::path& source, const std::filesystem::path& target,
                         std::string* why);

}  // namespace win
