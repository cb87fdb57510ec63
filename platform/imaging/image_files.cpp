// BMP and TIFF files of 8-bit pixels. BMP is written and read here; TIFF through libtiff over
// the bytes in memory. Both check the size their header declares before decoding.

#include "imaging/image_files.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>

namespace imaging::detail {
namespace {

// ---- BMP ------------------------------------------------------------------------------------

constexpr size_t kBmpFileHeader = 14;
// Also the smallest info header decodeBmp accepts; the fields it reads lie within these 40 bytes.
constexpr size_t kBmpInfoHeader = 40;
constexpr uint32_t kBmpRgb = 0;  // uncompressed pixels

// Stores the low byte first, as BMP requires on any host: 0x1234 becomes 34 12. The vector must
// already reach past the last byte written.
void put16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
  out[at] = static_cast<uint8_t>(v);
  out[at + 1] = static_cast<uint8_t>(v >> 8);
}

void put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t get16(const std::vector<uint8_t>& in, size_t at) { return in[at] | (in[at + 1] << 8); }

// Each byte is widened to unsigned before the shift; as a plain int, a top byte of 0x80 or more
// would run into the sign bit. The caller checks that four bytes exist at this offset.
uint32_t get32(const std::vector<uint8_t>& in, size_t at) {
  return static_cast<uint32_t>(in[at]) | (static_cast<uint32_t>(in[at + 1]) << 8) |
         (static_cast<uint32_t>(in[at + 2]) << 16) | (static_cast<uint32_t>(in[at + 3]) << 24);
}

std::string sizeRefusal(const char* format, int64_t width, int64_t height, int maxSide) {
  return std::string("the ") + format + " file declares " + std::to_string(width) + " x " + std::to_string(height) +
         " pixels, more than " + std::to_string(maxSide) + " on a side";
}

// BMP rows are padded to a multiple of 4 bytes. Five pixels of 24 bits take 15 bytes, and (15 + 3)
// & ~3 gives 16.
size_t bmpStride(size_t width, unsigned bitsPerPixel) { return (width * bitsPerPixel / 8 + 3) & ~size_t{3}; }

// Grey pictures get 8 bits a pixel and a grey palette, colour pictures 24 bits; rows bottom up.
void encodeBmp(const cv::Mat& pixels, std::vector<uint8_t>& bytes) {
  const bool grey = pixels.channels() == 1;
  const unsigned bits = grey ? 8 : 24;
  const size_t palette = grey ? 256 * 4 : 0;
  const size_t stride = bmpStride(static_cast<size_t>(pixels.cols), bits);
  // Pixels start at 14 + 40 = 54 for colour, and at 54 + 1024 = 1078 for grey.
  const size_t offset = kBmpFileHeader + kBmpInfoHeader + palette;
  // Zero filling also settles what is not written below: the reserved fields, the fourth byte of
  // palette entries and the row padding.
  bytes.assign(offset + stride * static_cast<size_t>(pixels.rows), 0);
  bytes[0] = 'B';
  bytes[1] = 'M';
  put32(bytes, 2, static_cast<uint32_t>(bytes.size()));
  put32(bytes, 10, static_cast<uint32_t>(offset));
  put32(bytes, 14, kBmpInfoHeader);
  put32(bytes, 18, static_cast<uint32_t>(pixels.cols));
  // A positive height declares the rows as bottom up, which the row order below must match.
  put32(bytes, 22, static_cast<uint32_t>(pixels.rows));
  put16(bytes, 26, 1);
  put16(bytes, 28, static_cast<uint16_t>(bits));
  put32(bytes, 30, kBmpRgb);
  put32(bytes, 34, static_cast<uint32_t>(stride * static_cast<size_t>(pixels.rows)));
  put32(bytes, 38, 2835);  // 72 dots an inch
  put32(bytes, 42, 2835);
  if (grey) {
    put32(bytes, 46, 256);
    for (int i = 0; i < 256; ++i) {
      const size_t at = kBmpFileHeader + kBmpInfoHeader + static_cast<size_t>(i) * 4;
      // Entry i is the grey level i, so pixel values can be stored unchanged as palette indexes.
      bytes[at] = bytes[at + 1] = bytes[at + 2] = static_cast<uint8_t>(i);
    }
  }
  for (int y = 0; y < pixels.rows; ++y) {
    // Picture row 0 goes last in the file: with 10 rows it is stored as file row 9.
    uint8_t* row = bytes.data() + offset + stride * static_cast<size_t>(pixels.rows - 1 - y);
    const uint8_t* from = pixels.ptr<uint8_t>(y);
    if (grey) {
      std::memcpy(row, from, static_cast<size_t>(pixels.cols));
    } else {
      for (int x = 0; x < pixels.cols; ++x) {
        // The picture holds red first, while BMP stores blue first, so the outer bytes are
        // swapped.
        row[3 * x] = from[3 * x + 2];
        row[3 * x + 1] = from[3 * x + 1];
        row[3 * x + 2] = from[3 * x];
      }
    }
  }
}

// The checks run from the header to the size, the format, the pixel data and the palette. Each
// later step relies on the earlier ones, and pixels is not allocated until all have passed.
bool decodeBmp(const std::vector<uint8_t>& in, int maxSide, cv::Mat& pixels, std::string& error) {
  if (in.size() < kBmpFileHeader + kBmpInfoHeader) {
    error = "the BMP header is cut short";
    return false;
  }
  const uint32_t offset = get32(in, 10);
  const uint32_t infoSize = get32(in, 14);
  // Longer info headers are accepted too, as their first 40 bytes hold the same fields. The
  // palette is then looked for after the full infoSize.
  if (infoSize < kBmpInfoHeader || kBmpFileHeader + infoSize > in.size()) {
    error = "unsupported BMP header";
    return false;
  }
  const auto width = static_cast<int32_t>(get32(in, 18));
  const auto height = static_cast<int32_t>(get32(in, 22));
  const bool topDown = height < 0;
  // Widened before negating, because the most negative 32-bit height has no positive 32-bit
  // counterpart.
  const int64_t rows = topDown ? -static_cast<int64_t>(height) : height;
  // Must come before the stride: it guarantees a width of at least 1, so the division below has no
  // zero divisor, and it bounds the allocation.
  if (width < 1 || rows < 1 || width > maxSide || rows > maxSide) {
    error = sizeRefusal("BMP", width, rows, maxSide);
    return false;
  }
  const uint32_t bits = get16(in, 28);
  const uint32_t compression = get32(in, 30);
  if (compression != kBmpRgb || (bits != 8 && bits != 24 && bits != 32)) {
    error = "unsupported BMP pixel format (" + std::to_string(bits) + " bits, compression " +
            std::to_string(compression) + ")";
    return false;
  }
  const size_t stride = bmpStride(static_cast<size_t>(width), bits);
  // Counts the whole rows that fit after offset, which avoids a product that could overflow. With
  // 100 bytes left and a stride of 16, six rows fit and a height of 7 is refused.
  if (offset > in.size() || (in.size() - offset) / stride < static_cast<size_t>(rows)) {
    error = "BMP pixel data shorter than its size";
    return false;
  }
  // An 8-bit picture maps through its palette: grey when every entry is grey.
  uint8_t palette[256][3] = {};
  bool greyPalette = true;
  if (bits == 8) {
    uint32_t colours = get32(in, 46);
    // A count of 0 means the full 256 entries in BMP; larger counts are cut to the table size.
    if (colours == 0 || colours > 256) colours = 256;
    const size_t at = kBmpFileHeader + infoSize;
    // offset was found to lie within the file, so a palette ending by then can be read without
    // passing the end.
    if (at + size_t{colours} * 4 > offset) {
      error = "BMP palette overlaps its pixels";
      return false;
    }
    for (uint32_t i = 0; i < colours; ++i) {
      const uint8_t* e = in.data() + at + i * 4;
      // Entries are stored blue, green, red and kept here as red, green, blue. Indexes beyond a
      // short palette stay black.
      palette[i][0] = e[2];
      palette[i][1] = e[1];
      palette[i][2] = e[0];
      greyPalette = greyPalette && e[0] == e[1] && e[1] == e[2];
    }
  }
  // One coloured entry is enough to make the result three bands, even if no pixel uses it.
  const bool grey = bits == 8 && greyPalette;
  pixels.create(static_cast<int>(rows), width, grey ? CV_8UC1 : CV_8UC3);
  const size_t step = bits / 8;
  for (int y = 0; y < pixels.rows; ++y) {
    const int fileRow = topDown ? y : pixels.rows - 1 - y;
    const uint8_t* row = in.data() + offset + stride * static_cast<size_t>(fileRow);
    uint8_t* to = pixels.ptr<uint8_t>(y);
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = row + step * static_cast<size_t>(x);
      if (grey) {
        // The value goes through the palette even for grey, since a grey palette need not be in
        // order: index 0 may stand for 255.
        to[x] = palette[*p][0];
      } else if (bits == 8) {
        std::memcpy(to + 3 * x, palette[*p], 3);
      } else {
        // Swaps blue-first file pixels to red first. In 32-bit files the fourth byte is skipped
        // through step.
        to[3 * x] = p[2];
        to[3 * x + 1] = p[1];
        to[3 * x + 2] = p[0];
      }
    }
  }
  return true;
}

// ---- TIFF -----------------------------------------------------------------------------------

// libtiff reads and writes through these calls over a byte vector.
struct MemoryFile {
  // Set when writing; source is set instead when reading. Exactly one must be non-null, as size()
  // falls back to source without a test.
  std::vector<uint8_t>* bytes = nullptr;
  const std::vector<uint8_t>* source = nullptr;
  toff_t position = 0;
  size_t size() const { return bytes ? bytes->size() : source->size(); }
};

tsize_t memRead(thandle_t h, tdata_t to, tsize_t n) {
  auto* f = static_cast<MemoryFile*>(h);
  // A position at or past the end reads as end of file. This test also keeps the subtraction below
  // from wrapping.
  if (n <= 0 || f->position >= f->size()) return 0;
  const size_t count = std::min<size_t>(static_cast<size_t>(n), f->size() - f->position);
  const uint8_t* from = f->bytes ? f->bytes->data() : f->source->data();
  std::memcpy(to, from + f->position, count);
  f->position += count;
  return static_cast<tsize_t>(count);
}

tsize_t memWrite(thandle_t h, tdata_t from, tsize_t n) {
  auto* f = static_cast<MemoryFile*>(h);
  // A file opened for reading has no bytes vector, so writes to it fail.
  if (!f->bytes || n < 0) return -1;
  const size_t end = f->position + static_cast<size_t>(n);
  // Grows only when the write passes the end, so libtiff can go back and overwrite earlier bytes.
  // A gap left by a seek is filled with zeros.
  if (end > f->bytes->size()) f->bytes->resize(end);
  std::memcpy(f->bytes->data() + f->position, from, static_cast<size_t>(n));
  f->position = end;
  return n;
}

toff_t memSeek(thandle_t h, toff_t offset, int whence) {
  auto* f = static_cast<MemoryFile*>(h);
  toff_t base = whence == SEEK_CUR ? f->position : whence == SEEK_END ? f->size() : 0;
  // toff_t is unsigned, so a negative offset works by wrapping: position 10 plus an offset of -4
  // gives 6. Seeking past the end is allowed.
  f->position = base + offset;
  return f->position;
}

// The vector belongs to the caller, so closing has nothing to release.
int memClose(thandle_t) { return 0; }
toff_t memSize(thandle_t h) { return static_cast<MemoryFile*>(h)->size(); }
// Returning 0 tells libtiff that mapping is not available, so it reads through memRead.
int memMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void memUnmap(thandle_t, tdata_t, toff_t) {}

// libtiff's messages would go to standard error; our callers report their own.
void quietTiff() {
  // The handlers are global to libtiff, so they are replaced once for the whole process, whichever
  // thread arrives first.
  static std::once_flag once;
  std::call_once(once, [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
  });
}

struct TiffCloser {
  // unique_ptr skips the deleter for null, so a failed open closes nothing.
  void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// A TIFF read ("rm") or written ("w") over the memory file; null when libtiff refuses it.
TiffHandle openTiff(MemoryFile& file, const char* mode) {
  return TiffHandle(
      TIFFClientOpen("image", mode, &file, memRead, memWrite, memSeek, memClose, memSize, memMap, memUnmap));
}

bool encodeTiff(const cv::Mat& pixels, std::vector<uint8_t>& bytes, std::string& error) {
  quietTiff();
  bytes.clear();
  // Declared before tif and so destroyed after it: TIFFClose may still use the callbacks, which
  // point at this object.
  MemoryFile file;
  file.bytes = &bytes;
  TiffHandle tif = openTiff(file, "w");
  if (!tif) {
    error = "cannot start the TIFF file";
    return false;
  }
  const uint16_t bands = static_cast<uint16_t>(pixels.channels());
  TIFFSetField(tif.get(), TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(pixels.cols));
  TIFFSetField(tif.get(), TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(pixels.rows));
  TIFFSetField(tif.get(), TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif.get(), TIFFTAG_SAMPLESPERPIXEL, bands);
  TIFFSetField(tif.get(), TIFFTAG_PHOTOMETRIC, bands == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
  TIFFSetField(tif.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif.get(), TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  // Passing 0 lets libtiff choose the strip height. The fields it depends on, such as the width
  // and samples per pixel, are set first.
  TIFFSetField(tif.get(), TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif.get(), 0));
  for (int y = 0; y < pixels.rows; ++y) {
    if (TIFFWriteScanline(tif.get(), const_cast<uint8_t*>(pixels.ptr<uint8_t>(y)), static_cast<uint32_t>(y), 0) < 0) {
      error = "cannot write the TIFF file";
      return false;
    }
  }
  // Flushed explicitly because TIFFClose returns no result, and a failure to write the last strip
  // or the directory would go unnoticed there.
  if (!TIFFFlush(tif.get())) {
    error = "cannot write the TIFF file";
    return false;
  }
  return true;
}

bool decodeTiff(const std::vector<uint8_t>& in, int maxSide, cv::Mat& pixels, std::string& error) {
  quietTiff();
  MemoryFile file;
  file.source = &in;
  TiffHandle tif = openTiff(file, "rm");
  if (!tif) {
    error = "unreadable TIFF header";
    return false;
  }
  uint32_t width = 0, rows = 0;
  uint16_t bits = 0, bands = 0, photometric = 0, planar = PLANARCONFIG_CONTIG;
  // A missing tag leaves the zero set above, which the size check then refuses.
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &rows);
  if (width < 1 || rows < 1 || width > static_cast<uint32_t>(maxSide) || rows > static_cast<uint32_t>(maxSide)) {
    error = sizeRefusal("TIFF", width, rows, maxSide);
    return false;
  }
  // The defaulted calls fill in the TIFF standard's value when a tag is absent. For bits per
  // sample that is 1, so such a file is refused below.
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &bands);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &planar);
  if (!TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric)) photometric = PHOTOMETRIC_MINISBLACK;
  if (bits != 8) {
    error = "not an 8-bit image file (" + std::to_string(bits) + " bits a sample)";
    return false;
  }
  // Plain strips in these two layouts are read line by line; everything else goes through the RGBA
  // reader further down.
  const bool greyStrips = bands == 1 && (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE);
  const bool rgbStrips = bands >= 3 && photometric == PHOTOMETRIC_RGB && planar == PLANARCONFIG_CONTIG;
  if (!TIFFIsTiled(tif.get()) && (greyStrips || rgbStrips)) {
    std::vector<uint8_t> line(static_cast<size_t>(TIFFScanlineSize(tif.get())));
    // The loops below read width * bands bytes from each line, so a shorter scanline is refused
    // first.
    if (line.size() < size_t{width} * bands) {
      error = "unreadable TIFF pixel data";
      return false;
    }
    pixels.create(static_cast<int>(rows), static_cast<int>(width), greyStrips ? CV_8UC1 : CV_8UC3);
    for (uint32_t y = 0; y < rows; ++y) {
      // Rows are read in ascending order, as compressed strips need. On failure pixels is already
      // allocated and may be partly filled.
      if (TIFFReadScanline(tif.get(), line.data(), y, 0) < 0) {
        error = "TIFF pixel data shorter than its size";
        return false;
      }
      uint8_t* to = pixels.ptr<uint8_t>(static_cast<int>(y));
      if (greyStrips) {
        // MINISWHITE files store white as 0, so their values are inverted: 0 becomes 255 and 200
        // becomes 55.
        for (uint32_t x = 0; x < width; ++x)
          to[x] = photometric == PHOTOMETRIC_MINISWHITE ? static_cast<uint8_t>(255 - line[x]) : line[x];
      } else {
        // Keeps the first three samples and drops extras such as alpha: with 4 bands, pixel 2 is
        // read from byte 8.
        for (uint32_t x = 0; x < width; ++x) std::memcpy(to + 3 * x, line.data() + size_t{bands} * x, 3);
      }
    }
    return true;
  }
  // Tiles, palettes and other layouts: libtiff's general reader gives RGBA.
  std::vector<uint32_t> raster(size_t{width} * rows);
  // The top left orientation puts picture row 0 first in the raster, so rows are copied below
  // without flipping.
  if (!TIFFReadRGBAImageOriented(tif.get(), width, rows, raster.data(), ORIENTATION_TOPLEFT, 0)) {
    error = "unreadable TIFF pixel data";
    return false;
  }
  // One band without a palette comes back with equal red, green and blue, so red alone is kept. A
  // palette may hold colours and needs three bands.
  pixels.create(static_cast<int>(rows), static_cast<int>(width), bands == 1 && photometric != PHOTOMETRIC_PALETTE ? CV_8UC1 : CV_8UC3);
  for (uint32_t y = 0; y < rows; ++y) {
    uint8_t* to = pixels.ptr<uint8_t>(static_cast<int>(y));
    for (uint32_t x = 0; x < width; ++x) {
      // The index is computed in size_t, so the product of row and width is not limited to 32
      // bits.
      const uint32_t p = raster[size_t{y} * width + x];
      if (pixels.channels() == 1) {
        to[x] = static_cast<uint8_t>(TIFFGetR(p));
      } else {
        to[3 * x] = static_cast<uint8_t>(TIFFGetR(p));
        to[3 * x + 1] = static_cast<uint8_t>(TIFFGetG(p));
        to[3 * x + 2] = static_cast<uint8_t>(TIFFGetB(p));
      }
    }
  }
  return true;
}

// Data too short to hold the signature at that offset gives false, so callers need no length
// check.
bool startsWith(const std::vector<uint8_t>& bytes, std::string_view magic, size_t at = 0) {
  return bytes.size() >= at + magic.size() && std::memcmp(bytes.data() + at, magic.data(), magic.size()) == 0;
}

// The name of a format the library does not read, from its signature.
const char* otherFormat(const std::vector<uint8_t>& bytes) {
  if (startsWith(bytes, "\x89PNG\r\n\x1a\n")) return "a PNG file";
  if (startsWith(bytes, "\xff\xd8\xff")) return "a JPEG file";
  if (startsWith(bytes, "GIF8")) return "a GIF file";
  // RIFF is a container shared by other formats; the tag at byte 8 tells WebP apart.
  if (startsWith(bytes, "RIFF") && startsWith(bytes, "WEBP", 8)) return "a WebP file";
  // The explicit length is needed because the signature begins with zero bytes, where a view made
  // from the bare literal would end at once.
  if (startsWith(bytes, std::string_view("\0\0\0\x0cjP  ", 8))) return "a JPEG 2000 file";
  if (startsWith(bytes, std::string_view("II+\0", 4)) || startsWith(bytes, std::string_view("MM\0+", 4)))
    return "a BigTIFF file";
  return bytes.empty() ? "an empty file" : "a file of an unknown format";
}

// Accepts both byte orders: II stores the number 42 low byte first, MM high byte first.
bool isTiff(const std::vector<uint8_t>& in) {
  return in.size() >= 4 && ((in[0] == 'I' && in[1] == 'I' && in[2] == 42 && in[3] == 0) ||
                            (in[0] == 'M' && in[1] == 'M' && in[2] == 0 && in[3] == 42));
}

}  // namespace

bool encodeImageFile(ImageFileFormat format, const cv::Mat& pixels, std::vector<uint8_t>& bytes,
                     std::string& error) {
  // The encoders rely on this check: both copy 8-bit samples, and encodeBmp treats anything but
  // one channel as three.
  if (pixels.empty() || pixels.depth() != CV_8U || (pixels.channels() != 1 && pixels.channels() != 3)) {
    error = "only 8-bit pictures of 1 or 3 bands are written";
    return false;
  }
  if (format == ImageFileFormat::Bmp) {
    encodeBmp(pixels, bytes);
    return true;
  }
  return encodeTiff(pixels, bytes, error);
}

// The format is chosen by the leading bytes alone; no file name takes part. decodeBmp checks the
// rest of the header length itself.
bool decodeImageFile(const std::vector<uint8_t>& bytes, int maxSide, cv::Mat& pixels, std::string& error) {
  if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return decodeBmp(bytes, maxSide, pixels, error);
  if (isTiff(bytes)) return decodeTiff(bytes, maxSide, pixels, error);
  error = std::string(otherFormat(bytes)) + ", not TIFF or BMP";
  return false;
}

}  // namespace imaging::detail
