#pragma once
// The server's own debug log file, "OstrelLogFile.log", written apart from the log
// object and the operator program: one line per message, a time stamp, a tag.
//
//   Sun Dec 13 00:47:39 2026 : 7  [BUF]: message
//
// Buffer lines (logBuf) are written at level 3 and above, trace lines at 1 and above,
// debug lines at 5 and above, the log object's overflow at every level, all only in mode 3. The writer starts at level 4 and
// mode 3, so buffer and trace lines are written and debug lines are not. logNull takes
// the same messages and writes nothing (switched-off call sites).
//
// The file is bounded: a line that would take it past its size moves it aside to
// "<name>.1" (replacing the one moved there before) and starts a new file, so the newest
// lines are kept and the disk holds at most twice the size. A start empties the file in
// place; a new file is made under a temporary name created exclusively and renamed into
// place; no link at either name is followed.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>

namespace engine {

// Where the process-wide writer puts its file (a path of the system, mapped under the
// data root).
inline constexpr const char* kDebugLogPath = "C:\\Quivra\\OstrelLogFile.log";

class CLogFile {
public:
    // Log: a line of the log object that its queue could not hold (written at every level).
    enum class Kind { Buf, Trace, Debug, Log };

    // The size at which the file is moved aside.
    static constexpr uint64_t kMaxFileBytes = 64ull << 20;

    // The process-wide writer, created on the first call: opens (and so truncates) the
    // file at kDebugLogPath; lives until the process ends.
    static CLogFile& instance();

    // Starts a new, empty file in place of any there; creates its folder when missing.
    // When the file cannot be made every line is silently lost.
    explicit CLogFile(const std::filesystem::path& file, uint64_t maxFileBytes = kMaxFileBytes);
    ~CLogFile();
    CLogFile(const CLogFile&) = delete;
    CLogFile& operator=(const CLogFile&) = delete;

    // Writes one whole line, straight to the file, when the mode and level let this kind
    // through; moves the file aside first when the line would take it past its size.
    // Any thread.
    void write(Kind kind, std::string_view text);

    // Trace and debug lines of the process-wide writer.
    static void trace(std::string_view text);
    static void trace(const std::ostringstream& text) { trace(text.str()); }
    static void debug(std::string_view text);
    static void debug(const std::ostringstream& text) { debug(text.str()); }

    void setMode(int mode);
    // A level of 1 once set is kept.
    void setLevel(int level);
    int mode() const;
    int level() const;

    const std::filesystem::path& path() const { return m_path; }
    // Where the file is moved when it is full: "<name>.1".
    std::filesystem::path previousPath() const;
    bool isOpen() const;

private:
    // The file at m_path emptied (a link there replaced by a new file); -1 on failure.
    int openTruncated();
    // A new empty file at m_path (the one there replaced, not followed); -1 on failure.
    int startFile();
    void rotate();

    std::filesystem::path m_path;
    const uint64_t m_maxBytes;
    mutable std::mutex m_lock;
    int m_fd = -1;
    uint64_t m_size = 0;
    int m_level = 4;
    int m_mode = 3;
};

// Buffer lines of the process-wide writer.
void logBuf(std::string_view text);
inline void logBuf(const std::ostringstream& text) { logBuf(text.str()); }

// Takes a message and writes nothing.
inline void logNull(std::string_view) {}
inline void logNull(const std::ostringstream&) {}

// The time stamp of a line: the local time as "Sun Dec 13 00:47:39 2026" (day of the
// month padded with a blank to two places), " : " and the milliseconds without
// leading zeros. Locale-independent.
std::string debugLogStamp(const std::tm& localTime, int milliseconds);

}  // namespace engine
