// Image files the library refuses before it decodes them: a format other than TIFF and BMP,
// and a size beyond the largest buffer as the header declares it.

#include "imaging/limits.h"
#include "imaging_fixture.h"

#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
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

// A BMP header with a 40-byte information header; pixels follow at the offset given.
std::vector<uint8_t> bmpHeader(int32_t width, int32_t height, int bits, uint32_t compression, uint32_t offset) {
  std::vector<uint8_t> bytes(54, 0);
  bytes[0] = 'B';
  bytes[1] = 'M';
  putLittle(bytes, 10, offset, 4);
  putLittle(bytes, 14, 40, 4);
  putLittle(bytes, 18, static_cast<uint32_t>(width), 4);
  putLittle(bytes, 22, static_cast<uint32_t>(height), 4);
  putLittle(bytes, 26, 1, 2);
  putLittle(bytes, 28, static_cast<uint32_t>(bits), 2);
  putLittle(bytes, 30, compression, 4);
  return bytes;
}

// A little-endian TIFF of one strip of grey pixels (all zero), declaring the size and bits given.
std::vector<uint8_t> tiffDeclaring(uint32_t width, uint32_t height, uint32_t bits = 8, uint32_t stripBytes = 16) {
  const uint32_t tags[][3] = {{256, 4, width}, {257, 4, height}, {258, 3, bits}, {259, 3, 1},         {262, 3, 1},
                              {273, 4, 0},     {277, 3, 1},      {278, 4, height}, {279, 4, stripBytes}};
  const size_t count = std::size(tags);
  const uint32_t pixelsAt = static_cast<uint32_t>(8 + 2 + count * 12 + 4);
  std::vector<uint8_t> bytes(pixelsAt + stripBytes, 0);
  std::memcpy(bytes.data(), "II*\0", 4);
  putLittle(bytes, 4, 8, 4);  // the directory follows the header
  putLittle(bytes, 8, static_cast<uint32_t>(count), 2);
  for (size_t i = 0; i < count; ++i) {
    const size_t at = 10 + i * 12;
    putLittle(bytes, at, tags[i][0], 2);
    putLittle(bytes, at + 2, tags[i][1], 2);
    putLittle(bytes, at + 4, 1, 4);
    putLittle(bytes, at + 8, tags[i][0] == 273 ? pixelsAt : tags[i][2], tags[i][1] == 3 ? 2 : 4);
  }
  return bytes;  // no next directory: its offset stays 0
}

// The first bytes of a file of another format, then zeros.
std::vector<uint8_t> signed200(std::string_view magic) {
  std::vector<uint8_t> bytes(200, 0);
  std::memcpy(bytes.data(), magic.data(), magic.size());
  return bytes;
}

std::vector<uint8_t> resized(std::vector<uint8_t> bytes, size_t size) {
  bytes.resize(size, 0);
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
      {"PNG", "small.png", signed200("\x89PNG\r\n\x1a\n"), "a PNG file, not TIFF or BMP"},
      {"JPEG named .bmp", "small.bmp", signed200("\xff\xd8\xff\xe0"), "a JPEG file, not TIFF or BMP"},
      {"empty file", "empty.tiff", {}, "an empty file"},
      {"BMP header cut short", "cut.bmp", std::vector<uint8_t>{'B', 'M', 0, 0}, "cut short"},
      {"BMP pixels cut short", "short.bmp", resized(bmpHeader(100, 100, 24, 0, 54), 54 + 100),
       "BMP pixel data shorter than its size"},
      {"BMP of 4 bits", "four.bmp", resized(bmpHeader(8, 8, 4, 0, 54 + 64), 54 + 64 + 32),
       "unsupported BMP pixel format"},
      {"BMP run-length coded", "rle.bmp", resized(bmpHeader(8, 8, 8, 1, 54 + 1024), 54 + 1024 + 64),
       "unsupported BMP pixel format"},
      {"TIFF of 16 bits", "deep.tiff", tiffDeclaring(4, 4, 16, 32), "not an 8-bit image file"},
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

TEST_F(FirstHalfRepairAcceptanceImaging, BmpLayoutsOtherWritersUseAreRead) {
  // Catches a reader that knows only the layout it writes itself: rows top down, 32 bits a
  // pixel, and an 8-bit palette of colours.
  std::vector<uint8_t> topDown = bmpHeader(2, -2, 32, 0, 54);
  const uint8_t bgrx[] = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0};
  topDown.insert(topDown.end(), std::begin(bgrx), std::end(bgrx));
  writeBytes("top.bmp", topDown);
  MId a = 0;
  ASSERT_NE(MbufRestore(file("top.bmp").c_str(), M_DEFAULT_HOST, &a), 0) << lastErrorText();
  cv::Mat pixels = get(a);
  ASSERT_EQ(pixels.channels(), 3);
  EXPECT_EQ(pixels.at<cv::Vec3b>(0, 0), cv::Vec3b(3, 2, 1));
  EXPECT_EQ(pixels.at<cv::Vec3b>(1, 1), cv::Vec3b(12, 11, 10));

  std::vector<uint8_t> paletted = bmpHeader(3, 1, 8, 0, 54 + 8);
  putLittle(paletted, 46, 2, 4);  // two palette entries
  const uint8_t palette[] = {0, 0, 255, 0, 255, 0, 0, 0};  // red, blue
  paletted.insert(paletted.end(), std::begin(palette), std::end(palette));
  const uint8_t row[] = {1, 0, 1, 0};
  paletted.insert(paletted.end(), std::begin(row), std::end(row));
  writeBytes("palette.bmp", paletted);
  MId b = 0;
  ASSERT_NE(MbufRestore(file("palette.bmp").c_str(), M_DEFAULT_HOST, &b), 0) << lastErrorText();
  pixels = get(b);
  ASSERT_EQ(pixels.channels(), 3);
  EXPECT_EQ(pixels.at<cv::Vec3b>(0, 0), cv::Vec3b(0, 0, 255));
  EXPECT_EQ(pixels.at<cv::Vec3b>(0, 1), cv::Vec3b(255, 0, 0));
}

}  // namespace
}  // namespace imaging::testing
