#include "engine/devices/core/log_file.h"

#include "win/clock.h"
#include "win/paths.h"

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

CLogFile::CLogFile(const std::filesystem::path& file) : m_path(file)
{
    std::error_code ec;
    if (file.has_parent_path())
        std::filesystem::create_directories(file.parent_path(), ec);
    m_stream.open(file, std::ios::out | std::ios::trunc);
}

void CLogFile::write(Kind kind, std::string_view text)
{
    std::lock_guard guard(m_lock);
    if (m_mode != 3 || m_level < minLevelOf(kind))
        return;
    std::string line = nowStamp();
    line += "  ";
    line += tagOf(kind);
    line += text;
    m_stream << line << std::endl;  // flushed, so the file is whole if the process dies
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
    return m_stream.is_open() && m_stream.good();
}

void logBuf(std::string_view text)
{
    CLogFile::instance().write(CLogFile::Kind::Buf, text);
}

}  // namespace engine
