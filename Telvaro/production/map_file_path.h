#pragma once
// Where a wafer map file named by the program (or by a conversion script) lies on this disk.

#include <filesystem>
#include <string>

namespace telvaro {

// The local file a stored map file name stands for (doubled separators fold); empty when
// the name is empty or refused.
std::filesystem::path mapFileLocalPath(const std::string& storedName);

}  // namespace telvaro
