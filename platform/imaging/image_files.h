#pragma once
// The two image file formats the machine reads and writes: BMP and TIFF, 8 bits a sample,
// 1 band (grey) or 3 bands (red, green, blue). A file's size is read from its header and
// refused beyond the side bound before any pixel is decoded.

#include <opencv2/core.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace imaging::detail {

enum class ImageFileFormat { Bmp, Tiff };

// Encodes 8-bit pixels of 1 or 3 bands (RGB order) as the bytes of a file.
bool encodeImageFile(ImageFileFormat format, const cv::Mat& pixels, std::vector<uint8_t>& bytes,
                     std::string& error);

// Decodes a BMP or TIFF file into 8-bit pixels of 1 or 3 bands (RGB order). Refuses any other
// format, a side of more than maxSide pixels and pixel data the file does not hold.
bool decodeImageFile(const std::vector<uint8_t>& bytes, int maxSide, cv::Mat& pixels, std::string& error);

}  // namespace imaging::detail
