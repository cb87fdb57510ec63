/*
 * Replaces a file by writing a new one beside it and renaming that over the old name.
 * replaceFileContents does the work in a fixed order: check what stands at the target, create the
 * temporary file, write, sync, close, rename. replaceFileWithCopy reads its source and passes the
 * bytes on.
 */
#include "win/safe_write.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace win {

namespace fs = std::filesystem;

namespace {

void tell(std::string* why, const std::string& text)
{
    if (why) *why = text;
}

// write may take fewer bytes than offered: if it takes 4 of 10, the next round offers the other 6.
// A call cut short by a signal is repeated.
bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(size_t(n));
    }
    return true;
}

}  // namespace

bool replaceFileContents(const fs::path& path, std::string_view bytes, std::string* why)
{
    struct stat st {};
    // lstat describes a link itself, where stat would describe its target. When nothing stands at
    // the name the call fails and the write goes ahead.
    if (::lstat(path.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            tell(why, path.string() + " is a link; it is not written through");
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            tell(why, path.string() + " is no file");
            return false;
        }
    }
    // A name of our own beside the file, made only when nothing stands there.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    int fd = -1;
    fs::path temporary;
    // Only a name already in use leads to another try, at most 16 in all; other errors end the
    // loop at once. A name looks like "D1.die.1f3a9c07.tmp".
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        std::ostringstream name;
        name << path.filename().string() << '.' << std::hex << (random() & 0xffffffffu) << ".tmp";
        temporary = path.parent_path() / name.str();
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        tell(why, "cannot write " + temporary.string() + ": " + std::strerror(errno));
        return false;
    }
    // The sync comes before the rename, so the final name does not point at data still waiting to
    // reach the disk.
    const bool written = writeAll(fd, bytes) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        ::unlink(temporary.c_str());
        tell(why, "cannot write " + temporary.string());
        return false;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        tell(why, "cannot replace " + path.string());
        return false;
    }
    return true;
}

bool replaceFileWithCopy(const fs::path& source, const fs::path& target, std::string* why)
{
    std::ifstream in(source, std::ios::binary);
    if (!in) {
        tell(why, "cannot read " + source.string());
        return false;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) {
        tell(why, "cannot read " + source.string());
        return false;
    }
    // The source has been read in full by now, so it may be the same file as the target. An empty
    // source gives an empty target.
    return replaceFileContents(target, bytes.str(), why);
}

}  // namespace win
