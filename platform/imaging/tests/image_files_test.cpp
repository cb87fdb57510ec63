// Image files of other makers' layouts, and files that must be refused before their pixels
// are decoded.

#include "imaging_fixture.h"

#include <fstream>

using namespace imaging::testing;

namespace {

void little(std::vector<uint8_t>& b, size_t at, uint32_t v, int bytes) {
  if (b.size() < at + bytes) b.resize(at + bytes);
  for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A BMP header with a 40-byte information header; pixels follow at the offset given.
std::vector<uint8_t> bmpHeader(int32_t width, int32_t height, int bits, uint32_t compression, uint32_t offset) {
  std::vector<uint8_t> b(54, 0);
  b[0] = 'B';
  b[1] = 'M';
  little(b, 10, offset, 4);
  little(b, 14, 40, 4);
  little(b, 18, static_cast<uint32_t>(width), 4);
  little(b, 22, static_cast<uint32_t>(height), 4);
  little(b, 26, 1, 2);
  little(b, 28, static_cast<uint32_t>(bits), 2);
  little(b, 30, compression, 4);
  return b;
}

// A little-endian TIFF of one strip of grey pixels (all zero), declaring the size and bits given.
std::vector<uint8_t> tiff(uint32_t width, uint32_t height, uint32_t bits, uint32_t stripBytes) {
  std::vector<uint8_t> b = {'I', 'I', 42, 0};
  little(b, 4, 8, 4);  // the directory follows the header
  const uint32_t tags[][3] = {{256, 4, width}, {257, 4, height}, {258, 3, bits},       {259, 3, 1},
                              {262, 3, 1},     {273, 4, 0},      {277, 3, 1},          {278, 4, height},
                              {279, 4, stripBytes}};
  const size_t count = std::size(tags);
  const uint32_t pixelsAt = static_cast<uint32_t>(8 + 2 + count * 12 + 4);
  little(b, 8, static_cast<uint32_t>(count), 2);
  for (size_t i = 0; i < count; ++i) {
    const size_t at = 10 + i * 12;
    little(b, at, tags[i][0], 2);
    little(b, at + 2, tags[i][1], 2);
    little(b, at + 4, 1, 4);
    little(b, at + 8, tags[i][0] == 273 ? pixelsAt : tags[i][2], tags[i][1] == 3 ? 2 : 4);
  }
  little(b, pixelsAt - 4, 0, 4);  // no next directory
  b.resize(pixelsAt + stripBytes, 0);
  return b;
}

}  // namespace

class ImagingImageFiles : public ImagingTest {
 protected:
  std::string writeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream out(file(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return file(name);
  }

  static std::string lastErrorText() {
    char text[M_ERROR_MESSAGE_SIZE] = {};
    MappGetError(M_CURRENT, text, M_ERROR_MESSAGE_SIZE);
    return text;
  }
};

TEST_F(ImagingImageFiles, RefusesOtherFormatsAndDeclaredSizesBeforeDecoding) {
  // Catches a file decoded whole before its size is looked at (a small file declaring a huge
  // picture costs seconds and a gigabyte), or a format other than TIFF and BMP taken.
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  png.resize(200, 0);
  std::vector<uint8_t> hugeBmp = bmpHeader(30000, 30000, 24, 0, 54);
  hugeBmp.resize(1080, 0);
  std::vector<uint8_t> shortBmp = bmpHeader(100, 100, 24, 0, 54);
  shortBmp.resize(54 + 100, 0);
  std::vector<uint8_t> fourBitBmp = bmpHeader(8, 8, 4, 0, 54 + 64);
  fourBitBmp.resize(54 + 64 + 32, 0);
  std::vector<uint8_t> rleBmp = bmpHeader(8, 8, 8, 1, 54 + 1024);
  rleBmp.resize(54 + 1024 + 64, 0);
  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* reason;
  };
  const Row rows[] = {
      {"PNG", png, "not a TIFF or BMP file"},
      {"BMP declaring 30000 x 30000", hugeBmp, "image size 30000 x 30000 beyond 16384"},
      {"BMP pixels cut short", shortBmp, "BMP pixel data shorter than its size"},
      {"BMP of 4 bits", fourBitBmp, "unsupported BMP pixel format"},
      {"BMP run-length coded", rleBmp, "unsupported BMP pixel format"},
      {"TIFF declaring 30000 x 30000", tiff(30000, 30000, 8, 16), "image size 30000 x 30000 beyond 16384"},
      {"TIFF of 16 bits", tiff(4, 4, 16, 32), "not an 8-bit image file"},
      {"empty file", {}, "not a TIFF or BMP file"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string name = writeFile("bad.img", row.bytes);
    MId restored = 0;
    EXPECT_EQ(MbufRestore(name.c_str(), M_DEFAULT_HOST, &restored), 0);
    EXPECT_EQ(restored, 0);
    EXPECT_EQ(lastError(), M_FORMAT_ERROR);
    EXPECT_NE(lastErrorText().find(row.reason), std::string::npos) << lastErrorText();
    // A buffer the file should have filled keeps its pixels.
    MId kept = 0;
    MbufAlloc2d(M_DEFAULT_HOST, 4, 4, 8 + M_UNSIGNED, M_IMAGE + M_PROC, &kept);
    MbufClear(kept, 7);
    EXPECT_EQ(MbufLoad(name.c_str(), kept), 0);
    EXPECT_EQ(get(kept).at<uint8_t>(3, 3), 7);
    MbufFree(kept);
  }
}

TEST_F(ImagingImageFiles, ReadsBmpLayoutsOtherWritersUse) {
  // Catches a reader that knows only the layout it writes itself: rows top down, 32 bits a
  // pixel, and an 8-bit palette of colours.
  std::vector<uint8_t> topDown = bmpHeader(2, -2, 32, 0, 54);
  const uint8_t bgrx[] = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0};
  topDown.insert(topDown.end(), std::begin(bgrx), std::end(bgrx));
  MId a = 0;
  ASSERT_NE(MbufRestore(writeFile("top.bmp", topDown).c_str(), M_DEFAULT_HOST, &a), 0);
  cv::Mat pixels = get(a);
  ASSERT_EQ(pixels.channels(), 3);
  EXPECT_EQ(pixels.at<cv::Vec3b>(0, 0), cv::Vec3b(3, 2, 1));
  EXPECT_EQ(pixels.at<cv::Vec3b>(1, 1), cv::Vec3b(12, 11, 10));

  std::vector<uint8_t> paletted = bmpHeader(3, 1, 8, 0, 54 + 8);
  little(paletted, 46, 2, 4);  // two palette entries
  const uint8_t palette[] = {0, 0, 255, 0, 255, 0, 0, 0};  // red, blue
  paletted.insert(paletted.end(), std::begin(palette), std::end(palette));
  const uint8_t row[] = {1, 0, 1, 0};
  paletted.insert(paletted.end(), std::begin(row), std::end(row));
  MId b = 0;
  ASSERT_NE(MbufRestore(writeFile("palette.bmp", paletted).c_str(), M_DEFAULT_HOST, &b), 0);
  pixels = get(b);
  ASSERT_EQ(pixels.channels(), 3);
  EXPECT_EQ(pixels.at<cv::Vec3b>(0, 0), cv::Vec3b(0, 0, 255));
  EXPECT_EQ(pixels.at<cv::Vec3b>(0, 1), cv::Vec3b(255, 0, 0));
}
