/*
 * Turns a pattern model and its search settings into a self-checking byte block and back. The
 * block holds a magic, a version, a length, twelve integers, six doubles, the patch pixels, one
 * flag byte per pixel and a CRC-32 of all before it. encodeModel and decodeModel have to agree on
 * this order field by field, since nothing in the block names a field. Decoding checks the frame
 * before it trusts a field, and the fields before it copies pixels.
 */
#include "imaging/model_file.h"

#include <array>
#include <cmath>
#include <cstring>

namespace imaging::detail {

namespace {

constexpr int32_t kMaxModelSide = 4096;
// At this limit the two pixel planes take 2 * 8192 * 8192 = 134217728 bytes, which still fits the
// 32-bit length field.
constexpr int32_t kMaxPatchSide = 8192;

// Appends values lowest byte first whatever the machine's own order, so a file can move between
// machines: 0x01020304 is written as 04 03 02 01.
class Writer {
 public:
  void bytes(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    m_out.insert(m_out.end(), p, p + size);
  }
  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) m_out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  // Keeps only 32 bits, so the values must fit; negative ones survive as two's complement.
  void i32(int64_t v) { u32(static_cast<uint32_t>(static_cast<int32_t>(v))); }
  void f64(double v) {
    uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 8; ++i) m_out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  }
  std::vector<uint8_t>& out() { return m_out; }

 private:
  std::vector<uint8_t> m_out;
};

// The mirror of Writer. It does no bounds checks, so the caller must know the bytes are there, and
// it refers to the vector, which must outlive it.
class Reader {
 public:
  Reader(const std::vector<uint8_t>& in, size_t at) : m_in(in), m_at(at) {}
  uint32_t u32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(m_in[m_at++]) << (8 * i);
    return v;
  }
  int32_t i32() { return static_cast<int32_t>(u32()); }
  double f64() {
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(m_in[m_at++]) << (8 * i);
    double v = 0.0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }

 private:
  const std::vector<uint8_t>& m_in;
  size_t m_at;
};

bool level(int32_t v) { return v >= M_LOW && v <= M_VERY_HIGH; }
// Rejects NaN and infinities as well as values outside the closed range.
bool finiteIn(double v, double low, double high) { return std::isfinite(v) && v >= low && v <= high; }

}  // namespace

// The common reflected CRC-32, as used by zip and PNG. The table is built once, on first use; the
// text 123456789 gives 0xCBF43926 and empty input gives 0.
uint32_t crc32(const uint8_t* data, size_t size) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// counts must have the patch's size and one byte per pixel, because both planes are written with
// the patch's pixel count.
std::vector<uint8_t> encodeModel(const ModelImage& model, const PatternSettings& s) {
  Writer w;
  const size_t pixels = model.patch.total();
  w.bytes(kModelMagic, sizeof kModelMagic);
  w.u32(kModelVersion);
  // Counts what follows the first 16 bytes (magic, version and this length), without the checksum;
  // decodeModel adds 16 + 4 to get the file size.
  w.u32(static_cast<uint32_t>(kModelHeaderSize - 16 + 2 * pixels));
  for (int64_t v : {int64_t{model.width}, int64_t{model.height}, int64_t{model.patch.cols}, int64_t{model.patch.rows},
                    int64_t{model.windowX}, int64_t{model.windowY}, s.modelType, s.speed, s.accuracy, s.number,
                    s.angleMode, s.interpolation}) {
    w.i32(v);
  }
  for (double v : {s.acceptance, s.nominal, s.deltaNeg, s.deltaPos, s.angleAccuracy, s.angleTolerance}) w.f64(v);
  // A view into a larger picture has gaps between its rows; cloning closes them so that one block
  // copy takes exactly the pixels.
  const cv::Mat patch = model.patch.isContinuous() ? model.patch : model.patch.clone();
  const cv::Mat counts = model.counts.isContinuous() ? model.counts : model.counts.clone();
  w.bytes(patch.data, pixels);
  w.bytes(counts.data, pixels);
  // Computed before its own four bytes are appended, so it covers everything ahead of it.
  w.u32(crc32(w.out().data(), w.out().size()));
  return std::move(w.out());
}

// On failure only error is written; model and settings keep their old contents until every check
// has passed.
bool decodeModel(const std::vector<uint8_t>& bytes, ModelImage& model, PatternSettings& settings, std::string& error) {
  // Makes sure the header and the checksum are present, which the unchecked reads below depend on.
  if (bytes.size() < kModelHeaderSize + 4) {
    error = "too short for a model file";
    return false;
  }
  if (std::memcmp(bytes.data(), kModelMagic, sizeof kModelMagic) != 0) {
    error = "not a model file";
    return false;
  }
  Reader r(bytes, 8);
  const uint32_t version = r.u32();
  if (version != kModelVersion) {
    error = "model file version " + std::to_string(version) + " is not supported";
    return false;
  }
  // Held in 64 bits so that adding 20 to a huge stored length cannot wrap round and match by
  // chance.
  const uint64_t length = r.u32();
  if (length + 16 + 4 != bytes.size()) {
    error = "model file length does not match its header (truncated or extended)";
    return false;
  }
  const size_t end = bytes.size() - 4;
  const uint32_t stored = Reader(bytes, end).u32();
  if (crc32(bytes.data(), end) != stored) {
    error = "model file checksum does not match (corrupt)";
    return false;
  }
  int32_t v[12];
  for (int32_t& x : v) x = r.i32();
  double d[6];
  for (double& x : d) x = r.f64();
  const int32_t width = v[0], height = v[1], patchW = v[2], patchH = v[3], windowX = v[4], windowY = v[5];
  PatternSettings s;
  s.modelType = v[6];
  s.speed = v[7];
  s.accuracy = v[8];
  s.number = v[9];
  s.angleMode = v[10];
  s.interpolation = v[11];
  s.acceptance = d[0];
  s.nominal = d[1];
  s.deltaNeg = d[2];
  s.deltaPos = d[3];
  s.angleAccuracy = d[4];
  s.angleTolerance = d[5];
  // The window has to lie wholly inside the patch; the sums are made in 64 bits because windowX
  // and windowY have no upper limit of their own yet.
  const bool sizesOk = width >= 1 && height >= 1 && width <= kMaxModelSide && height <= kMaxModelSide && patchW >= 1 &&
                       patchH >= 1 && patchW <= kMaxPatchSide && patchH <= kMaxPatchSide && windowX >= 0 &&
                       windowY >= 0 && int64_t{windowX} + width <= patchW && int64_t{windowY} + height <= patchH;
  if (!sizesOk) {
    error = "model sizes out of range";
    return false;
  }
  const size_t pixels = static_cast<size_t>(patchW) * static_cast<size_t>(patchH);
  // Ties the stored sizes to the bytes really present, so the flag loop and the copies below stay
  // inside the vector.
  if (length != kModelHeaderSize - 16 + 2 * pixels) {
    error = "model file length does not match its sizes";
    return false;
  }
  const bool settingsOk =
      (s.modelType == M_NORMALIZED || s.modelType == M_NORMALIZED + M_CIRCULAR_OVERSCAN) && level(v[7]) &&
      level(v[8]) && ((s.number >= 1 && s.number <= static_cast<MInt>(kMaxOccurrences)) || s.number == M_ALL) &&
      (s.angleMode == M_ENABLE || s.angleMode == M_DISABLE) &&
      (s.interpolation == M_BILINEAR || s.interpolation == M_NEAREST_NEIGHBOR) && finiteIn(s.acceptance, 0.0, 100.0) &&
      finiteIn(s.nominal, 0.0, 360.0) && finiteIn(s.deltaNeg, 0.0, 180.0) && finiteIn(s.deltaPos, 0.0, 180.0) &&
      finiteIn(s.angleAccuracy, 1e-4, 180.0) && finiteIn(s.angleTolerance, 1e-4, 180.0);
  if (!settingsOk) {
    error = "model settings out of range";
    return false;
  }
  const uint8_t* data = bytes.data() + kModelHeaderSize;
  for (size_t i = 0; i < pixels; ++i) {
    // The second plane holds flags, and 0 and 255 are the only values accepted.
    if (data[pixels + i] != 0 && data[pixels + i] != 255) {
      error = "model pixel flags out of range";
      return false;
    }
  }
  ModelImage m;
  m.width = width;
  m.height = height;
  m.windowX = windowX;
  m.windowY = windowY;
  // Freshly allocated matrices have no gaps between rows, so each plane can be filled with one
  // copy.
  m.patch = cv::Mat(patchH, patchW, CV_8U);
  m.counts = cv::Mat(patchH, patchW, CV_8U);
  std::memcpy(m.patch.data, data, pixels);
  std::memcpy(m.counts.data, data + pixels, pixels);
  model = std::move(m);
  settings = s;
  return true;
}

}  // namespace imaging::detail
