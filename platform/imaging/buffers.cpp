// Buffers: allocation, children, pixel access, look-up tables and image files.

#include "imaging/file_io.h"
#include "imaging/image_files.h"
#include "imaging/library_core.h"
#include "imaging/limits.h"

#include <opencv2/imgproc.hpp>

#include <cstring>

using namespace imaging::detail;

namespace {

// Creates pixel buffers and child windows, moves pixels between them, user memory and image files,
// and builds and applies look-up tables. A Buffer is a rectangle on a PixelStore; a child shares
// its parent's store, so writing through either changes the same pixels. Public calls run inside
// guarded, look up their ids, check arguments, then take StoreLocks before touching pixels and
// call touched after changing them. The allocation calls end in allocate, the get and put calls in
// colourAccess, and file calls in writeImage or readImage.
constexpr MInt kMaxSide = imaging::kMaxImageSide;
// 512 MiB, handed to readWholeFile as the size limit for an image file.
constexpr size_t kMaxImageFileBytes = size_t{512} << 20;
// allocate refuses attributes with any bit outside this mask.
constexpr MInt kKnownAttributes = M_IMAGE | M_GRAB | M_PROC | M_DISP | M_LUT;

// Common end of the allocation calls and MbufRestore. It checks everything before creating
// anything, so a refused request leaves no object in the registry. New pixels are all zero.
MId allocate(Call& call, MId system, MInt bands, MInt sizeX, MInt sizeY, MInt type, MInt attributes) {
  const MId owner = ownerForSystem(call, system);
  if (owner == 0) return 0;
  if (type != 8 + M_UNSIGNED) return call.fail(M_INVALID_PARAM, "only 8-bit buffers are supported");
  if (bands != 1 && bands != 3) return call.fail(M_INVALID_PARAM, "a buffer has 1 or 3 bands");
  // The range check comes before the sizes are narrowed to int below, so the casts cannot lose
  // bits.
  if (sizeX < 1 || sizeY < 1 || sizeX > kMaxSide || sizeY > kMaxSide) {
    return call.fail(M_INVALID_PARAM, "buffer size out of range");
  }
  // Resolved before the check and before storing, so MbufInquire reports the actual attributes.
  if (attributes == M_DEFAULT) attributes = M_IMAGE + M_PROC;
  if (attributes <= 0 || (attributes & ~kKnownAttributes) != 0) {
    return call.fail(M_INVALID_PARAM, "unknown buffer attributes");
  }
  auto buffer = std::make_shared<Buffer>();
  buffer->store = std::make_shared<PixelStore>();
  // cv::Mat takes rows first, so height comes before width here, unlike in the region below.
  buffer->store->pixels = cv::Mat::zeros(static_cast<int>(sizeY), static_cast<int>(sizeX),
                                         bands == 1 ? CV_8UC1 : CV_8UC3);
  buffer->region = cv::Rect(0, 0, static_cast<int>(sizeX), static_cast<int>(sizeY));
  buffer->attributes = attributes;
  return registry().add(std::move(buffer), owner);
}

// Coordinates are relative to the buffer's own region, not to the shared store. The rectangle must
// fit entirely and is never clipped: in a buffer 100 wide, x = 90 with w = 10 passes and w = 11
// fails. Empty rectangles are refused.
bool insideBuffer(const Buffer& b, MInt x, MInt y, MInt w, MInt h) {
  return x >= 0 && y >= 0 && w >= 1 && h >= 1 && x + w <= b.region.width && y + h <= b.region.height;
}

// Narrows to int without checking, so call it only after insideBuffer has passed.
cv::Rect rectOf(MInt x, MInt y, MInt w, MInt h) {
  return cv::Rect(static_cast<int>(x), static_cast<int>(y), static_cast<int>(w), static_cast<int>(h));
}

// Raw planar copy between a region of a buffer and user memory.
void getPlanar(const cv::Mat& region, int firstBand, int bandCount, uint8_t* out) {
  const int channels = region.channels();
  // Writes one whole band after another without row padding. Two RGB pixels in a row come out as
  // R0 R1 G0 G1 B0 B1.
  for (int band = firstBand; band < firstBand + bandCount; ++band) {
    for (int y = 0; y < region.rows; ++y) {
      // The row address is fetched for each line because the rows of a child region are not
      // adjacent in memory.
      const uint8_t* row = region.ptr<uint8_t>(y);
      for (int x = 0; x < region.cols; ++x) *out++ = row[x * channels + band];
    }
  }
}

// The inverse of getPlanar: reads bandCount x rows x cols bytes in the same order and leaves the
// other bands as they were.
void putPlanar(cv::Mat& region, int firstBand, int bandCount, const uint8_t* in) {
  const int channels = region.channels();
  for (int band = firstBand; band < firstBand + bandCount; ++band) {
    for (int y = 0; y < region.rows; ++y) {
      uint8_t* row = region.ptr<uint8_t>(y);
      for (int x = 0; x < region.cols; ++x) row[x * channels + band] = *in++;
    }
  }
}

// Always writes three bytes per pixel. A one-band buffer repeats its grey level, so pixels 10 and
// 20 give 10 10 10 20 20 20.
void getPacked(const cv::Mat& region, uint8_t* out) {
  const int channels = region.channels();
  for (int y = 0; y < region.rows; ++y) {
    const uint8_t* row = region.ptr<uint8_t>(y);
    for (int x = 0; x < region.cols; ++x) {
      for (int c = 0; c < 3; ++c) *out++ = row[x * channels + (channels == 3 ? c : 0)];
    }
  }
}

// Always reads three bytes per pixel, so the caller's data has the same size for one-band and
// three-band buffers.
void putPacked(cv::Mat& region, const uint8_t* in) {
  const int channels = region.channels();
  for (int y = 0; y < region.rows; ++y) {
    uint8_t* row = region.ptr<uint8_t>(y);
    for (int x = 0; x < region.cols; ++x, in += 3) {
      if (channels == 3) {
        row[x * 3] = in[0];
        row[x * 3 + 1] = in[1];
        row[x * 3 + 2] = in[2];
      } else {
        // Weighted grey from red, green and blue. The weights add up to 1, so an equal triple
        // keeps its level; pure red 255 gives 76.2 before saturate.
        row[x] = saturate(0.299 * in[0] + 0.587 * in[1] + 0.114 * in[2]);
      }
    }
  }
}

// Colour access in a layout, for one band (0..2) or all bands.
MInt colourAccess(Call& call, MId id, MInt layout, MInt band, MInt x, MInt y, MInt w, MInt h,
                  uint8_t* out, const uint8_t* in) {
  auto buffer = lookupBuffer(call, id);
  if (!buffer) return 0;
  // The direction follows from which pointer is set. A caller's null data pointer leaves both null
  // and is refused here.
  if (!(out || in)) return call.fail(M_INVALID_PARAM, "no data");
  // M_DEFAULT means the buffer's full size, not what remains after the offset. In a buffer 100
  // wide, x = 10 with a default width asks for 110 columns and fails the region check.
  if (w == M_DEFAULT) w = buffer->region.width;
  if (h == M_DEFAULT) h = buffer->region.height;
  if (!insideBuffer(*buffer, x, y, w, h)) return call.fail(M_INVALID_PARAM, "region outside the buffer");
  const int bands = buffer->bands();
  StoreLocks locks{buffer.get()};
  // A window onto the stored pixels, not a copy, so the put functions write straight into the
  // buffer.
  cv::Mat region = buffer->view()(rectOf(x, y, w, h));
  if (layout == M_PACKED_RGB24) {
    if (band != M_ALL_BANDS) return call.fail(M_INVALID_PARAM, "packed data holds all bands");
    if (out) getPacked(region, out);
    if (in) putPacked(region, in);
  } else if (layout == M_PLANAR) {
    int first = 0;
    int count = bands;
    if (band != M_ALL_BANDS) {
      // Checked before any byte moves, so a bad band leaves both the buffer and the user's memory
      // unchanged.
      if (band < 0 || band >= bands) return call.fail(M_INVALID_PARAM, "no such band");
      first = static_cast<int>(band);
      count = 1;
    }
    if (out) getPlanar(region, first, count, out);
    if (in) putPlanar(region, first, count, in);
  } else {
    return call.fail(M_INVALID_PARAM, "unknown data layout");
  }
  // Only a put changes pixels; a get must not mark the buffer as changed.
  if (in) buffer->touched();
  return 1;
}

// One entry for each 8-bit pixel value. The number of bands is left open, so a table may be grey
// or colour.
bool isLut(const Buffer& b) { return b.region.height == 1 && b.region.width == 256; }

// Encodes the buffer's pixels as an image file.
MInt writeImage(Call& call, const char* fileName, MId id, ImageFileFormat format) {
  auto buffer = lookupBuffer(call, id);
  if (!buffer) return 0;
  cv::Mat pixels;
  {
    StoreLocks locks{buffer.get()};
    // The copy lets encoding and disk access run without holding the store lock.
    pixels = buffer->view().clone();
  }
  std::vector<uint8_t> bytes;
  std::string error;
  // Encoding comes first, so a picture that cannot be encoded never reaches the file. The two
  // failures carry different error codes.
  if (!encodeImageFile(format, pixels, bytes, error)) return call.fail(M_INTERNAL_ERROR, error);
  if (!writeWholeFile(textArg(fileName), bytes, error)) return call.fail(M_FILE_ERROR, error);
  return 1;
}

// Reads a TIFF or BMP file as 8-bit pixels of 1 or 3 bands (red, green, blue).
bool readImage(Call& call, const char* fileName, cv::Mat& pixels) {
  std::vector<uint8_t> bytes;
  std::string error;
  // A file that cannot be read reports M_FILE_ERROR; one that is read but not decoded reports
  // M_FORMAT_ERROR with its name added. The side limit passed to the decoder is the one allocate
  // enforces.
  if (!readWholeFile(textArg(fileName), kMaxImageFileBytes, bytes, error)) {
    call.fail(M_FILE_ERROR, error);
    return false;
  }
  if (!decodeImageFile(bytes, kMaxSide, pixels, error)) {
    call.fail(M_FORMAT_ERROR, error + ": \"" + textArg(fileName) + "\"");
    return false;
  }
  return true;
}

}  // namespace

// Makes a one-band buffer of height 1. With sizeX = 256 it meets isLut and can serve as a table
// for MimLutMap.
MId MbufAlloc1d(MId system, MInt sizeX, MInt type, MInt attributes, MId* bufferOut) {
  const MId id = guarded("MbufAlloc1d", {system, sizeX, type, attributes},
                         [&](Call& call) { return allocate(call, system, 1, sizeX, 1, type, attributes); });
  if (bufferOut) *bufferOut = id;
  return id;
}

MId MbufAlloc2d(MId system, MInt sizeX, MInt sizeY, MInt type, MInt attributes, MId* bufferOut) {
  const MId id = guarded("MbufAlloc2d", {system, sizeX, sizeY, type, attributes},
                         [&](Call& call) { return allocate(call, system, 1, sizeX, sizeY, type, attributes); });
  if (bufferOut) *bufferOut = id;
  return id;
}

// The only allocation call that lets the caller choose the bands; allocate accepts 1 or 3.
MId MbufAllocColor(MId system, MInt bands, MInt sizeX, MInt sizeY, MInt type, MInt attributes,
                   MId* bufferOut) {
  const MId id = guarded("MbufAllocColor", {system, bands, sizeX, sizeY, type, attributes},
                         [&](Call& call) { return allocate(call, system, bands, sizeX, sizeY, type, attributes); });
  if (bufferOut) *bufferOut = id;
  return id;
}

// Makes a window into an existing buffer without copying pixels. The offsets count from the
// parent's corner, and the window must lie fully inside the parent.
MId MbufChild2d(MId parent, MInt offsetX, MInt offsetY, MInt sizeX, MInt sizeY, MId* bufferOut) {
  const MId id = guarded("MbufChild2d", {parent, offsetX, offsetY, sizeX, sizeY}, [&](Call& call) -> MInt {
    auto p = lookupBuffer(call, parent);
    if (!p) return 0;
    if (!insideBuffer(*p, offsetX, offsetY, sizeX, sizeY)) {
      return call.fail(M_INVALID_PARAM, "child region outside its parent");
    }
    auto child = std::make_shared<Buffer>();
    child->store = p->store;
    // Stored relative to the whole store, so children of children need no chain of lookups. A
    // child at offset (10, 5) of a parent placed at (100, 50) gets (110, 55).
    child->region = cv::Rect(p->region.x + static_cast<int>(offsetX), p->region.y + static_cast<int>(offsetY),
                             static_cast<int>(sizeX), static_cast<int>(sizeY));
    child->attributes = p->attributes;
    child->parent = parent;
    // Registered with the parent as owner, where allocate uses the owner found for the system.
    return registry().add(std::move(child), parent);
  });
  if (bufferOut) *bufferOut = id;
  return id;
}

MInt MbufFree(MId buffer) {
  return guarded("MbufFree", {buffer}, [&](Call& call) -> MInt {
    auto b = lookupBuffer(call, buffer);
    if (!b) return 0;
    // An overlay belongs to its display, so its id cannot be freed through this call.
    if (b->ownedByDisplay) return call.fail(M_INVALID_OPERATION, "an overlay goes with its display");
    registry().free(buffer);
    return 1;
  });
}

// Returns the answer and also stores it when value is given, which must then point to an MInt. An
// unknown inquiry returns before the store, leaving the caller's variable as it was.
MInt MbufInquire(MId buffer, MInt type, void* value) {
  return guarded("MbufInquire", {buffer, type}, [&](Call& call) -> MInt {
    auto b = lookupBuffer(call, buffer);
    if (!b) return 0;
    MInt answer = 0;
    switch (type) {
      case M_SIZE_X: answer = b->region.width; break;
      case M_SIZE_Y: answer = b->region.height; break;
      case M_SIZE_BAND: answer = b->bands(); break;
      case M_SIZE_BIT: answer = 8; break;
      case M_ATTRIBUTE: answer = b->attributes; break;
      case M_PARENT_ID: answer = b->parent; break;
      case M_OFFSET_X:
      case M_OFFSET_Y: {
        // Regions are held in store coordinates, so the parent's corner is subtracted: 110 - 100
        // gives back the offset 10. A buffer without a parent is measured from (0, 0).
        auto p = registry().get<Buffer>(b->parent, Kind::Buffer);
        const cv::Point base = p ? p->region.tl() : cv::Point(0, 0);
        answer = type == M_OFFSET_X ? b->region.x - base.x : b->region.y - base.y;
        break;
      }
      default: return call.fail(M_INVALID_PARAM, "unknown inquiry");
    }
    if (value) *static_cast<MInt*>(value) = answer;
    return answer;
  });
}

MInt MbufClear(MId buffer, double colour) {
  return guarded("MbufClear", {buffer, colour}, [&](Call& call) -> MInt {
    auto b = lookupBuffer(call, buffer);
    if (!b) return 0;
    StoreLocks locks{b.get()};
    // Fills only this buffer's region; on a child, the rest of the parent keeps its pixels.
    b->view().setTo(colourFor(colour, b->bands()));
    b->touched();
    return 1;
  });
}

MInt MbufCopy(MId source, MId target) {
  return guarded("MbufCopy", {source, target}, [&](Call& call) -> MInt {
    auto s = lookupBuffer(call, source);
    // Looked up only when the source was found, so one bad call does not report two errors.
    auto t = s ? lookupBuffer(call, target) : nullptr;
    if (!t) return 0;
    // Both stores are locked in a single step for the whole copy.
    StoreLocks locks{s.get(), t.get()};
    cv::Mat to = t->view();
    copyPixels(s->view(), to);
    t->touched();
    return 1;
  });
}

// Copies the full buffer band by band; data must have room for width x height x bands bytes.
MInt MbufGet(MId buffer, void* data) {
  return guarded("MbufGet", {buffer}, [&](Call& call) {
    return colourAccess(call, buffer, M_PLANAR, M_ALL_BANDS, 0, 0, M_DEFAULT, M_DEFAULT,
                        static_cast<uint8_t*>(data), nullptr);
  });
}

// Reads width x height x bands bytes from data, in the order MbufGet writes them.
MInt MbufPut(MId buffer, const void* data) {
  return guarded("MbufPut", {buffer}, [&](Call& call) {
    return colourAccess(call, buffer, M_PLANAR, M_ALL_BANDS, 0, 0, M_DEFAULT, M_DEFAULT, nullptr,
                        static_cast<const uint8_t*>(data));
  });
}

// Like MbufGet for a rectangle. The user's memory is packed tightly to the rectangle's own width,
// sizeX x sizeY bytes per band.
MInt MbufGet2d(MId buffer, MInt offsetX, MInt offsetY, MInt sizeX, MInt sizeY, void* data) {
  return guarded("MbufGet2d", {buffer, offsetX, offsetY, sizeX, sizeY}, [&](Call& call) {
    return colourAccess(call, buffer, M_PLANAR, M_ALL_BANDS, offsetX, offsetY, sizeX, sizeY,
                        static_cast<uint8_t*>(data), nullptr);
  });
}

MInt MbufPut2d(MId buffer, MInt offsetX, MInt offsetY, MInt sizeX, MInt sizeY, const void* data) {
  return guarded("MbufPut2d", {buffer, offsetX, offsetY, sizeX, sizeY}, [&](Call& call) {
    return colourAccess(call, buffer, M_PLANAR, M_ALL_BANDS, offsetX, offsetY, sizeX, sizeY, nullptr,
                        static_cast<const uint8_t*>(data));
  });
}

// The needed room depends on the layout: packed data takes 3 bytes per pixel even for a one-band
// buffer, planar data one byte per pixel and requested band.
MInt MbufGetColor(MId buffer, MInt layout, MInt band, void* data) {
  return guarded("MbufGetColor", {buffer, layout, band}, [&](Call& call) {
    return colourAccess(call, buffer, layout, band, 0, 0, M_DEFAULT, M_DEFAULT, static_cast<uint8_t*>(data),
                        nullptr);
  });
}

// With the planar layout and a single band, the buffer's other bands keep their values. Packed
// data must come with M_ALL_BANDS.
MInt MbufPutColor(MId buffer, MInt layout, MInt band, const void* data) {
  return guarded("MbufPutColor", {buffer, layout, band}, [&](Call& call) {
    return colourAccess(call, buffer, layout, band, 0, 0, M_DEFAULT, M_DEFAULT, nullptr,
                        static_cast<const uint8_t*>(data));
  });
}

MInt MbufPutColor2d(MId buffer, MInt layout, MInt band, MInt offsetX, MInt offsetY, MInt sizeX, MInt sizeY,
                    const void* data) {
  return guarded("MbufPutColor2d", {buffer, layout, band, offsetX, offsetY, sizeX, sizeY}, [&](Call& call) {
    return colourAccess(call, buffer, layout, band, offsetX, offsetY, sizeX, sizeY, nullptr,
                        static_cast<const uint8_t*>(data));
  });
}

MInt MbufSave(const char* fileName, MId buffer) {
  return guarded("MbufSave", {textArg(fileName), buffer},
                 [&](Call& call) { return writeImage(call, fileName, buffer, ImageFileFormat::Tiff); });
}

// The format code alone decides how the file is written; the extension in the name is not looked
// at.
MInt MbufExport(const char* fileName, MInt fileFormat, MId buffer) {
  return guarded("MbufExport", {textArg(fileName), fileFormat, buffer}, [&](Call& call) -> MInt {
    if (fileFormat == M_TIFF) return writeImage(call, fileName, buffer, ImageFileFormat::Tiff);
    if (fileFormat == M_BMP) return writeImage(call, fileName, buffer, ImageFileFormat::Bmp);
    return call.fail(M_INVALID_PARAM, "unknown file format");
  });
}

MId MbufRestore(const char* fileName, MId system, MId* bufferOut) {
  const MId id = guarded("MbufRestore", {textArg(fileName), system}, [&](Call& call) -> MInt {
    // Checks the system before reading, so a bad id does not cost a file read.
    if (ownerForSystem(call, system) == 0) return 0;
    cv::Mat pixels;
    if (!readImage(call, fileName, pixels)) return 0;
    // Takes size and bands from the decoded picture, so the new store matches it exactly and
    // copyTo below fills the existing pixels without reallocating them.
    const MId made = allocate(call, system, pixels.channels(), pixels.cols, pixels.rows, 8 + M_UNSIGNED,
                              M_IMAGE + M_PROC);
    auto b = registry().get<Buffer>(made, Kind::Buffer);
    if (!b) return 0;
    StoreLocks locks{b.get()};
    pixels.copyTo(b->store->pixels);
    b->touched();
    return made;
  });
  if (bufferOut) *bufferOut = id;
  return id;
}

MInt MbufLoad(const char* fileName, MId buffer) {
  return guarded("MbufLoad", {textArg(fileName), buffer}, [&](Call& call) -> MInt {
    auto b = lookupBuffer(call, buffer);
    if (!b) return 0;
    cv::Mat pixels;
    // Reads and decodes before taking the lock, so a failed read leaves the buffer unchanged and a
    // slow disk blocks nobody. Unlike MbufRestore, the buffer keeps its own size and bands.
    if (!readImage(call, fileName, pixels)) return 0;
    StoreLocks locks{b.get()};
    cv::Mat to = b->view();
    copyPixels(pixels, to);
    b->touched();
    return 1;
  });
}

// Fills the entries from startIndex to endIndex, both included, and leaves the others alone, so a
// table can be put together from several ramps. Any width is accepted, though MimLutMap needs 256.
MInt MgenLutRamp(MId lut, MInt startIndex, double startValue, MInt endIndex, double endValue) {
  return guarded("MgenLutRamp", {lut, startIndex, startValue, endIndex, endValue}, [&](Call& call) -> MInt {
    auto b = lookupBuffer(call, lut);
    if (!b) return 0;
    const MInt size = b->region.width;
    if (b->region.height != 1) return call.fail(M_INVALID_PARAM, "a look-up table is one-dimensional");
    if (startIndex < 0 || endIndex >= size || startIndex > endIndex) {
      return call.fail(M_INVALID_PARAM, "ramp indexes out of range");
    }
    if (!std::isfinite(startValue) || !std::isfinite(endValue)) {
      return call.fail(M_INVALID_PARAM, "ramp values not finite");
    }
    StoreLocks locks{b.get()};
    cv::Mat row = b->view();
    const int channels = row.channels();
    uint8_t* p = row.ptr<uint8_t>(0);
    for (MInt i = startIndex; i <= endIndex; ++i) {
      // Runs from 0 at the first index to 1 at the last. For 0 to 255 with values 255 down to 0,
      // entry 51 has t = 0.2 and becomes 204. A ramp of one entry takes startValue, which avoids
      // dividing zero by zero.
      const double t = endIndex == startIndex ? 0.0 : static_cast<double>(i - startIndex) / (endIndex - startIndex);
      const uint8_t v = saturate(startValue + (endValue - startValue) * t);
      // The same value goes into every band, so a ramp in a colour table treats red, green and
      // blue alike.
      for (int c = 0; c < channels; ++c) p[i * channels + c] = v;
    }
    b->touched();
    return 1;
  });
}

// Replaces each pixel value by the table entry of that index. A one-band table is applied to every
// band of a colour source.
MInt MimLutMap(MId source, MId target, MId lut) {
  return guarded("MimLutMap", {source, target, lut}, [&](Call& call) -> MInt {
    auto s = lookupBuffer(call, source);
    auto t = s ? lookupBuffer(call, target) : nullptr;
    auto l = t ? lookupBuffer(call, lut) : nullptr;
    if (!l) return 0;
    if (!isLut(*l)) return call.fail(M_INVALID_PARAM, "a look-up table has 256 entries");
    StoreLocks locks{s.get(), t.get(), l.get()};
    cv::Mat src = s->view();
    cv::Mat table = l->view().clone();
    // cv::LUT needs a table with one band or as many as the picture, so a grey source is widened
    // for a colour table. The conversion gives src new memory, and the source buffer itself stays
    // grey.
    if (table.channels() == 3 && src.channels() == 1) cv::cvtColor(src, src, cv::COLOR_GRAY2RGB);
    // Mapping into a separate picture first lets source and target be the same buffer.
    cv::Mat mapped;
    cv::LUT(src, table, mapped);
    cv::Mat to = t->view();
    copyPixels(mapped, to);
    t->touched();
    return 1;
  });
}
