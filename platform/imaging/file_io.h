#pragma once
// Whole-file reads and writes of the imaging library. Names go through win::localPath.
// A write goes to a temporary file beside the target, is flushed to disk and renamed
// over the target, so a failed write leaves an existing file whole.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace imaging::detail {

bool writeWholeFile(const std::string& fileName, const std::vector<uint8_t>& bytes, std::string& error);
// Refuses files larger than maxBytes.
bool readWholeFile(const std::string& fileName, size_t maxBytes, std::vector<uint8_t>& bytes,
                   std::string& error);

}  // namespace imaging::detail
