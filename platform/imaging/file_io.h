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

// What the header of an image file declares, read before any pixel is decoded.
struct ImageFileHeader {
  const char* format = "";  // "TIFF" or "BMP"
  int64_t width = 0;
  int64_t height = 0;
};

// Reads the header of a TIFF (the first image) or BMP file held in bytes. Any other format
// is refused, named where it is known ("a PNG file, not TIFF or BMP"), as is a header that
// is cut short or declares no size. The size is what the header says; the caller bounds it.
bool readImageHeader(const std::vector<uint8_t>& bytes, ImageFileHeader& header, std::string& error);

}  // namespace imaging::detail
