#include "imaging/file_io.h"

#include "win/paths.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace imaging::detail {

namespace {

std::atomic<uint64_t> g_tempCounter{0};

std::string describe(const std::string& what, const std::string& path) {
  return what + " \"" + path + "\": " + std::strerror(errno);
}

}  // namespace

bool writeWholeFile(const std::string& fileName, const std::vector<uint8_t>& bytes, std::string& error) {
  if (fileName.empty()) {
    error = "empty file name";
    return false;
  }
  const std::string target = win::localPath(fileName).string();
  const std::string temp = target + ".tmp" + std::to_string(::getpid()) + "_" +
                           std::to_string(g_tempCounter.fetch_add(1));
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = describe("cannot create", temp);
    return false;
  }
  size_t done = 0;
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
  if (::fsync(fd) != 0) {
    error = describe("cannot flush", temp);
    ::close(fd);
    ::unlink(temp.c_str());
    return false;
  }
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
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    error = "not a file: \"" + path + "\"";
    ::close(fd);
    return false;
  }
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
  bytes.resize(done);
  ::close(fd);
  return true;
}

}  // namespace imaging::detail
