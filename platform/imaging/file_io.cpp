/*
 * Reads and writes whole files in memory and finds the size an image file declares without
 * decoding its pixels. readImageHeader picks the parser by the first bytes, and the BMP and TIFF
 * parsers check each range against the byte count before reading numbers from it. Writing goes
 * through a temporary file that is renamed over the target, so readers of that name find the old
 * content or the complete new one. Failures return false with a text in `error`, and system call
 * failures take theirs from errno.
 */
#include "imaging/file_io.h"

#include "win/paths.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace imaging::detail {

namespace {

// Together with the process id it keeps temporary names apart between threads and between
// processes writing the same target.
std::atomic<uint64_t> g_tempCounter{0};

// Reads errno, so it has to run before the close and unlink of the clean-up, which may change it.
std::string describe(const std::string& what, const std::string& path) {
  return what + " \"" + path + "\": " + std::strerror(errno);
}

// Unsigned little- or big-endian numbers of a file's bytes; the caller has checked the range.
uint32_t numberAt(const std::vector<uint8_t>& bytes, size_t at, size_t size, bool bigEndian) {
  uint32_t v = 0;
  for (size_t i = 0; i < size; ++i) {
    // Takes the most significant byte first in either order. The bytes 00 05 give 0x0500 = 1280 as
    // little-endian and 5 as big-endian.
    const uint32_t b = bytes[at + (bigEndian ? i : size - 1 - i)];
    v = (v << 8) | b;
  }
  return v;
}

// Data too short for the signature simply does not match. Signatures containing a zero byte need a
// string_view with an explicit length, because a plain literal would end at that byte.
bool startsWith(const std::vector<uint8_t>& bytes, std::string_view magic, size_t at = 0) {
  return bytes.size() >= at + magic.size() && std::memcmp(bytes.data() + at, magic.data(), magic.size()) == 0;
}

// The name of a format the library does not read, from its signature.
const char* otherFormat(const std::vector<uint8_t>& bytes) {
  if (startsWith(bytes, "\x89PNG\r\n\x1a\n")) return "a PNG file";
  if (startsWith(bytes, "\xff\xd8\xff")) return "a JPEG file";
  if (startsWith(bytes, "GIF8")) return "a GIF file";
  if (startsWith(bytes, "RIFF") && startsWith(bytes, "WEBP", 8)) return "a WebP file";
  if (startsWith(bytes, std::string_view("\0\0\0\x0cjP  ", 8))) return "a JPEG 2000 file";
  if (startsWith(bytes, "\x76\x2f\x31\x01")) return "an OpenEXR file";
  if (startsWith(bytes, "#?RADIANCE") || startsWith(bytes, "#?RGBE")) return "a Radiance HDR file";
  if (bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '7') return "a PNM file";
  if (startsWith(bytes, std::string_view("II+\0", 4)) || startsWith(bytes, std::string_view("MM\0+", 4)))
    return "a BigTIFF file";
  return bytes.empty() ? "an empty file" : "a file of an unknown format";
}

bool bmpHeader(const std::vector<uint8_t>& bytes, ImageFileHeader& header, std::string& error) {
  // File header (14 bytes), then the size of the information header and the size itself:
  // two 16-bit numbers in the old 12-byte form, two signed 32-bit numbers (a negative
  // height: rows top down) in every later one.
  if (bytes.size() < 18) {
    error = "the BMP header is cut short";
    return false;
  }
  const uint32_t infoSize = numberAt(bytes, 14, 4, false);
  int64_t width = 0;
  int64_t height = 0;
  // 22 bytes reach the end of the two 16-bit numbers at 18 and 20; the later form needs 26 for its
  // two 32-bit ones. Information sizes from 13 to 39 are refused.
  if (infoSize == 12 && bytes.size() >= 22) {
    width = numberAt(bytes, 18, 2, false);
    height = numberAt(bytes, 20, 2, false);
  } else if (infoSize >= 40 && bytes.size() >= 26) {
    width = static_cast<int32_t>(numberAt(bytes, 18, 4, false));
    // The absolute value is taken in 64 bits, since -2147483648 has no positive 32-bit
    // counterpart. A top-down height of -1024 becomes 1024.
    height = std::llabs(static_cast<int32_t>(numberAt(bytes, 22, 4, false)));
  } else {
    error = "the BMP header is cut short or of an unknown kind";
    return false;
  }
  if (width <= 0 || height <= 0) {
    error = "the BMP file declares no size";
    return false;
  }
  header = {"BMP", width, height};
  return true;
}

// The caller has checked the signature and that at least 8 bytes are there, so the byte order and
// the directory offset can be read at once.
bool tiffHeader(const std::vector<uint8_t>& bytes, ImageFileHeader& header, std::string& error) {
  // Byte order, 42, the offset of the first directory; its entries are 12 bytes each: tag,
  // type (3 SHORT, 4 LONG), count, and the value itself when it fits in 4 bytes.
  const bool big = bytes[0] == 'M';
  const uint32_t directory = numberAt(bytes, 4, 4, big);
  // The sum is made in 64 bits; in 32 bits an offset of 0xFFFFFFFF plus 2 would wrap to 1 and
  // pass.
  if (directory < 8 || static_cast<uint64_t>(directory) + 2 > bytes.size()) {
    error = "the TIFF file's first directory lies outside the file";
    return false;
  }
  const uint32_t entries = numberAt(bytes, directory, 2, big);
  // Covers every entry the loop reads: a directory at 8 with 12 entries needs 8 + 2 + 144 = 154
  // bytes.
  if (static_cast<uint64_t>(directory) + 2 + uint64_t{entries} * 12 > bytes.size()) {
    error = "the TIFF file's first directory is cut short";
    return false;
  }
  int64_t width = 0;
  int64_t height = 0;
  for (uint32_t i = 0; i < entries; ++i) {
    const size_t at = directory + 2 + size_t{i} * 12;
    const uint32_t tag = numberAt(bytes, at, 2, big);
    if (tag != 256 && tag != 257) continue;  // ImageWidth, ImageLength
    const uint32_t type = numberAt(bytes, at + 2, 2, big);
    const uint32_t count = numberAt(bytes, at + 4, 4, big);
    if (count != 1 || (type != 3 && type != 4)) {
      error = "the TIFF file's size is not one number";
      return false;
    }
    // A SHORT fills the first two bytes of the value field. Read as four big-endian bytes, 1280
    // would come out as 83886080.
    const int64_t value = numberAt(bytes, at + 8, type == 3 ? 2 : 4, big);
    (tag == 256 ? width : height) = value;
  }
  // Also catches a missing tag, whose number is still 0.
  if (width <= 0 || height <= 0) {
    error = "the TIFF file declares no size";
    return false;
  }
  header = {"TIFF", width, height};
  return true;
}

}  // namespace

bool readImageHeader(const std::vector<uint8_t>& bytes, ImageFileHeader& header, std::string& error) {
  if (startsWith(bytes, "BM")) return bmpHeader(bytes, header, error);
  const bool tiff = startsWith(bytes, std::string_view("II*\0", 4)) || startsWith(bytes, std::string_view("MM\0*", 4));
  if (tiff && bytes.size() >= 8) return tiffHeader(bytes, header, error);
  if (tiff) {
    error = "the TIFF header is cut short";
    return false;
  }
  error = std::string(otherFormat(bytes)) + ", not TIFF or BMP";
  return false;
}

// Until the rename succeeds the target is untouched, and each failure after the temporary file is
// created removes that file again.
bool writeWholeFile(const std::string& fileName, const std::vector<uint8_t>& bytes, std::string& error) {
  if (fileName.empty()) {
    error = "empty file name";
    return false;
  }
  const std::string target = win::localPath(fileName).string();
  // Beside the target, hence normally on the same file system, which rename requires.
  const std::string temp = target + ".tmp" + std::to_string(::getpid()) + "_" +
                           std::to_string(g_tempCounter.fetch_add(1));
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = describe("cannot create", temp);
    return false;
  }
  size_t done = 0;
  // write may take fewer bytes than offered, so the loop goes on from `done`. An interrupted call
  // is repeated; a result of 0 ends the attempt, as it could otherwise repeat forever.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = describe("cannot write", temp);
      ::close(fd);
      ::unlink(temp.c_str());
      return false;
    }
    done += static_cast<size_t>(n);
  }
  // Flushed before the rename, so that after a crash the name does not stand for content that
  // never reached the disk.
  if (::fsync(fd) != 0) {
    error = describe("cannot flush", temp);
    ::close(fd);
    ::unlink(temp.c_str());
    return false;
  }
  // close can still report a write error, so it is checked before the old file is replaced.
  if (::close(fd) != 0) {
    error = describe("cannot close", temp);
    ::unlink(temp.c_str());
    return false;
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    error = describe("cannot rename over", target);
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

// A file of exactly maxBytes is accepted. On failure `bytes` is left empty.
bool readWholeFile(const std::string& fileName, size_t maxBytes, std::vector<uint8_t>& bytes,
                   std::string& error) {
  bytes.clear();
  if (fileName.empty()) {
    error = "empty file name";
    return false;
  }
  const std::string path = win::localPath(fileName).string();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = describe("cannot open", path);
    return false;
  }
  struct stat info {};
  // Opening a directory for reading succeeds, so the kind is checked here, on the open descriptor
  // rather than by name.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    error = "not a file: \"" + path + "\"";
    ::close(fd);
    return false;
  }
  // Compared before the resize, so an oversized file costs no memory.
  if (static_cast<uint64_t>(info.st_size) > maxBytes) {
    error = "file too large: \"" + path + "\"";
    ::close(fd);
    return false;
  }
  bytes.resize(static_cast<size_t>(info.st_size));
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = describe("cannot read", path);
      ::close(fd);
      bytes.clear();
      return false;
    }
    if (n == 0) break;  // shorter than it was a moment ago
    done += static_cast<size_t>(n);
  }
  // Cuts off the part not filled if the file shrank: 1000 bytes expected and 600 read leave 600.
  // If it grew, the added bytes are not read.
  bytes.resize(done);
  ::close(fd);
  return true;
}

}  // namespace imaging::detail
