#include "engine/devices/core/log_file.h"

#include "win/clock.h"
#include "win/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace engine {

namespace {

const char* tagOf(CLogFile::Kind kind)
{
    switch (kind) {
    case CLogFile::Kind::Buf: return "[BUF]: ";
    case CLogFile::Kind::Trace: return "[TRACE]: ";
    case CLogFile::Kind::Debug: return "[DEBUG]: ";
    case CLogFile::Kind::Log: return "[LOG]: ";
    }
    return "";
}

// The lowest level at which a kind is written.
int minLevelOf(CLogFile::Kind kind)
{
    switch (kind) {
    case CLogFile::Kind::Buf: return 3;
    case CLogFile::Kind::Trace: return 1;
    case CLogFile::Kind::Debug: return 5;
    case CLogFile::Kind::Log: return 0;
    }
    return 0;
}

std::string nowStamp()
{
    // The runtime's ctime form of the local time with milliseconds.
    return win::ctimeMsNow();
}

}  // namespace

std::string debugLogStamp(const std::tm& t, int milliseconds)
{
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const char* day = t.tm_wday >= 0 && t.tm_wday < 7 ? days[t.tm_wday] : "???";
    const char* month = t.tm_mon >= 0 && t.tm_mon < 12 ? months[t.tm_mon] : "???";
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s %s %2d %02d:%02d:%02d %d : %d", day, month, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec, t.tm_year + 1900, milliseconds);
    return buf;
}

CLogFile& CLogFile::instance()
{
    static CLogFile* writer = new CLogFile(win::mapPath(kDebugLogPath));  // never destroyed
    return *writer;
}

CLogFile::CLogFile(const std::filesystem::path& file, uint64_t maxFileBytes)
    : m_path(file), m_maxBytes(maxFileBytes)
{
    std::error_code ec;
    if (file.has_parent_path())
        std::filesystem::create_directories(file.parent_path(), ec);
    m_fd = openTruncated();
}

int CLogFile::openTruncated()
{
    // Truncated in place, so that every writer of the process that has the file open
    // goes on writing into it; never through a link, and never a fifo or a device.
    int fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) return errno == ELOOP ? startFile() : -1;  // a link stands there: replaced
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    (void)::fcntl(fd, F_SETFL, O_APPEND);
    m_size = 0;
    return fd;
}

CLogFile::~CLogFile()
{
    if (m_fd >= 0) ::close(m_fd);
}

std::filesystem::path CLogFile::previousPath() const
{
    std::filesystem::path previous = m_path;
    previous += ".1";
    return previous;
}

int CLogFile::startFile()
{
    std::filesystem::path temp = m_path;
    temp += ".new";
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_APPEND | O_CLOEXEC;
    int fd = ::open(temp.c_str(), flags, 0644);
    if (fd < 0 && errno == EEXIST) {
        // Left by a process that died between the two steps: a file or a link, removed
        // itself (unlink follows nothing).
        ::unlink(temp.c_str());
        fd = ::open(temp.c_str(), flags, 0644);
    }
    if (fd < 0) return -1;
    // The rename replaces whatever stands at the name (a link too) and follows nothing.
    if (::rename(temp.c_str(), m_path.c_str()) != 0) {
        ::close(fd);
        ::unlink(temp.c_str());
        return -1;
    }
    m_size = 0;
    return fd;
}

void CLogFile::rotate()
{
    if (m_fd < 0) return;
    ::close(m_fd);
    m_fd = -1;
    const std::filesystem::path previous = previousPath();
    if (::rename(m_path.c_str(), previous.c_str()) == 0) {
        m_fd = startFile();
        return;
    }
    // Not moved aside: the file starts again empty rather than growing on.
    m_fd = ::open(m_path.c_str(), O_WRONLY | O_NOFOLLOW | O_APPEND | O_CLOEXEC);
    if (m_fd >= 0 && ::ftruncate(m_fd, 0) == 0) {
        m_size = 0;
        return;
    }
    if (m_fd >= 0) ::close(m_fd);
    m_fd = startFile();
}

void CLogFile::write(Kind kind, std::string_view text)
{
    std::lock_guard guard(m_lock);
    if (m_mode != 3 || m_level < minLevelOf(kind) || m_fd < 0)
        return;
    std::string line = nowStamp();
    line += "  ";
    line += tagOf(kind);
    line += text;
    line += '\n';
    if (m_size > 0 && m_size + line.size() > m_maxBytes)
        rotate();
    // Straight to the file, so the file is whole if the process dies.
    size_t done = 0;
    while (m_fd >= 0 && done < line.size()) {
        const ssize_t n = ::write(m_fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    m_size += done;
}

void CLogFile::trace(std::string_view text)
{
    instance().write(Kind::Trace, text);
}

void CLogFile::debug(std::string_view text)
{
    instance().write(Kind::Debug, text);
}

void CLogFile::setMode(int mode)
{
    std::lock_guard guard(m_lock);
    m_mode = mode;
}

void CLogFile::setLevel(int level)
{
    std::lock_guard guard(m_lock);
    if (m_level != 1)
        m_level = level;
}

int CLogFile::mode() const
{
    std::lock_guard guard(m_lock);
    return m_mode;
}

int CLogFile::level() const
{
    std::lock_guard guard(m_lock);
    return m_level;
}

bool CLogFile::isOpen() const
{
    std::lock_guard guard(m_lock);
    return m_fd >= 0;
}

void logBuf(std::string_view text)
{
    CLogFile::instance().write(CLogFile::Kind::Buf, text);
}

}  // namespace engine
