#include "production/map_file_path.h"

#include "win/paths.h"

namespace telvaro {

std::filesystem::path mapFileLocalPath(const std::string& storedName)
{
    if (storedName.empty()) return {};
    // A map file the operator chose outside the data root is held by its own path.
    return win::tryChosenPath(storedName).value_or(std::filesystem::path());
}

}  // namespace telvaro
