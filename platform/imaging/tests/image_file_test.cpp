// Image files the library refuses before it decodes them: a format other than TIFF and BMP,
// and a size beyond the largest buffer as the header declares it.

#include "imaging/limits.h"
#include "imaging_fixture.h"

#include <opencv2/imgcodecs.hpp>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace imaging::testing {
namespace {

class FirstHalfRepairAcceptanceImaging : public ImagingTest {
 protected:
  void writeBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(file(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                      static_cast<std::streamsize>(bytes.size()));
  }
  static std::string lastErrorText() {
    char text[M_ERROR_MESSAGE_SIZE] = {};
    MappGetError(M_CURRENT, text, sizeof text);
    return text;
  }
};

void putLittle(std::vector<uint8_t>& bytes, size_t at, uint32_t value, size_t size) {
  for (size_t i = 0; i < size; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A 1,080-byte 8-bit BMP (file header, information header, 256-entry palette and two bytes
// of pixels) whose header declares width x height.
std::vector<uint8_t> bmpDeclaring(uint32_t width, uint32_t height) {
  std::vector<uint8_t> bytes(1080, 0);
  bytes[0] = 'B';
  bytes[1] = 'M';
  putLittle(bytes, 2, 1080, 4);
  putLittle(bytes, 10, 1078, 4);  // the pixels' offset
  putLittle(bytes, 14, 40, 4);
  putLittle(bytes, 18, width, 4);
  putLittle(bytes, 22, height, 4);
  putLittle(bytes, 26, 1, 2);  // planes
  putLittle(bytes, 28, 8, 2);  // bits per pixel
  for (uint32_t i = 0; i < 256; ++i) putLittle(bytes, 54 + 4 * i, i * 0x010101, 4);
  return bytes;
}

// A little-endian TIFF whose first directory declares width (a LONG) and height (a SHORT).
std::vector<uint8_t> tiffDeclaring(uint32_t width, uint16_t height) {
  std::vector<uint8_t> bytes(8 + 2 + 2 * 12 + 4, 0);
  std::memcpy(bytes.data(), "II*\0", 4);
  putLittle(bytes, 4, 8, 4);
  putLittle(bytes, 8, 2, 2);
  putLittle(bytes, 10, 256, 2);
  putLittle(bytes, 12, 4, 2);
  putLittle(bytes, 14, 1, 4);
  putLittle(bytes, 18, width, 4);
  putLittle(bytes, 22, 257, 2);
  putLittle(bytes, 24, 3, 2);
  putLittle(bytes, 26, 1, 4);
  putLittle(bytes, 30, height, 2);
  return bytes;
}

std::vector<uint8_t> encoded(const char* extension) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(cv::imencode(extension, cv::Mat(8, 8, CV_8UC1, cv::Scalar(90)), bytes));
  return bytes;
}

// Fault caught: a file decoded whole before its size is looked at (a small BMP declaring
// 30000 x 30000 pixels costs seconds and a gigabyte, then is refused as "not an 8-bit
// image"), and any format OpenCV reads taken although the library's files are TIFF and BMP.
// The refusal's reason shows the header was read first: it names the size or the format.
TEST_F(FirstHalfRepairAcceptanceImaging, OtherFormatsAndOversizedHeadersAreRefusedNamingWhy) {
  struct Row {
    const char* name;
    const char* file;
    std::vector<uint8_t> bytes;
    const char* reason;
  };
  const Row rows[] = {
      {"BMP declaring 30000 x 30000", "huge.bmp", bmpDeclaring(30000, 30000), "declares 30000 x 30000 pixels"},
      {"BMP one pixel too wide", "wide.bmp", bmpDeclaring(kMaxImageSide + 1, 1), "declares 16385 x 1 pixels"},
      {"BMP stored top down, too high", "high.bmp", bmpDeclaring(4, static_cast<uint32_t>(-20000)),
       "declares 4 x 20000 pixels"},
      {"TIFF declaring 20000 x 100", "huge.tiff", tiffDeclaring(20000, 100), "declares 20000 x 100 pixels"},
      {"PNG", "small.png", encoded(".png"), "a PNG file, not TIFF or BMP"},
      {"JPEG named .bmp", "small.bmp", encoded(".jpg"), "a JPEG file, not TIFF or BMP"},
      {"empty file", "empty.tiff", {}, "an empty file"},
      {"BMP header cut short", "cut.bmp", std::vector<uint8_t>{'B', 'M', 0, 0}, "cut short"},
  };
  ASSERT_EQ(rows[0].bytes.size(), 1080u);
  MId target = 0;
  MbufAlloc2d(M_DEFAULT_HOST, 8, 8, 8 + M_UNSIGNED, M_IMAGE + M_PROC, &target);
  ASSERT_NE(target, 0);
  const cv::Mat before = get(target);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    writeBytes(row.file, row.bytes);
    MId restored = 0;
    EXPECT_EQ(MbufRestore(file(row.file).c_str(), M_DEFAULT_HOST, &restored), 0);
    EXPECT_EQ(restored, 0);
    EXPECT_EQ(lastError(), M_FORMAT_ERROR);
    EXPECT_NE(lastErrorText().find(row.reason), std::string::npos) << lastErrorText();
    // The load into an existing buffer refuses alike and leaves the buffer as it was.
    EXPECT_EQ(MbufLoad(file(row.file).c_str(), target), 0);
    EXPECT_NE(lastErrorText().find(row.reason), std::string::npos) << lastErrorText();
    EXPECT_EQ(cv::norm(get(target), before, cv::NORM_INF), 0.0);
  }
  // The library's own files of the largest side still read.
  const MId wide = put(cv::Mat(2, static_cast<int>(kMaxImageSide), CV_8UC1, cv::Scalar(7)));
  for (const char* name : {"side.tiff", "side.bmp"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(MbufExport(file(name).c_str(), std::string(name).ends_with(".bmp") ? M_BMP : M_TIFF, wide), 1);
    MId restored = 0;
    ASSERT_NE(MbufRestore(file(name).c_str(), M_DEFAULT_HOST, &restored), 0) << lastErrorText();
    EXPECT_EQ(MbufInquire(restored, M_SIZE_X, nullptr), kMaxImageSide);
    EXPECT_EQ(MbufInquire(restored, M_SIZE_Y, nullptr), 2);
  }
}

}  // namespace
}  // namespace imaging::testing
