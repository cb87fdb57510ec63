/*
 * Log lines are written through CLogFile into temporary folders, then read back from disk and
 * checked for tag, text and order. Most tests end the writer's scope before reading, so its
 * destructor has run by then. The process-wide writer is the exception: it is read while still
 * alive, and its path depends on QUIVRA_ROOT, which must be set before the first use in the
 * process. The stamp formatter and delayMs are tested directly, without a file.
 */
#include "engine/devices/core/log_file.h"

#include "engine/devices/core/delay.h"
#include "temp_folder.h"
#include "win/paths.h"
#include "win/timescale.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
// GCC 12 reports a false maybe-uninitialized inside std::regex in sanitizer builds.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace engine {
namespace {

using test::TempFolder;

// A file that cannot be opened gives an empty vector, just as an empty file does, so a caller that
// expects no lines has to check separately that the file was opened.
std::vector<std::string> readLines(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Time stamp, two blanks, tag, text.
const std::regex kLine(
    R"(^(Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) )"
    R"([ 1-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4} : (0|[1-9][0-9]{0,2}))"
    R"(  \[(BUF|TRACE|DEBUG)\]: (.*)$)");

TEST(DebugLogStamp, ReadsLikeTheCRunTimeClockFollowedByMilliseconds)
{
    // Catches a zero-padded day, a locale-dependent name, or milliseconds with leading
    // zeros.
    struct Row { const char* name; int year, mon, mday, wday, hour, min, sec, ms; const char* text; };
    // Months count from 0 and weekdays from Sunday as 0, as in std::tm, while years are written in
    // full. The weekday is supplied, not computed, so it must agree with the expected text: 11,
    // 13, 0 stands for "Sun Dec 13".
    const Row rows[] = {
        {"TwoDigitDay", 2026, 11, 13, 0, 0, 47, 39, 7, "Sun Dec 13 00:47:39 2026 : 7"},
        {"OneDigitDayPadsWithBlank", 2026, 11, 3, 4, 9, 5, 1, 45, "Thu Dec  3 09:05:01 2026 : 45"},
        {"ZeroMilliseconds", 2027, 0, 1, 5, 23, 59, 59, 0, "Fri Jan  1 23:59:59 2027 : 0"},
        {"FullMilliseconds", 2026, 6, 31, 5, 12, 0, 0, 999, "Fri Jul 31 12:00:00 2026 : 999"},
    };
    for (const Row& r : rows) {
        std::tm t{};
        // tm_year counts from 1900, so 2026 is stored as 126.
        t.tm_year = r.year - 1900;
        t.tm_mon = r.mon;
        t.tm_mday = r.mday;
        t.tm_wday = r.wday;
        t.tm_hour = r.hour;
        t.tm_min = r.min;
        t.tm_sec = r.sec;
        EXPECT_EQ(debugLogStamp(t, r.ms), r.text) << r.name;
    }
}

TEST(DebugLogFile, ModeAndLevelChooseWhichKindsAreWritten)
{
    // Catches debug lines written with the creation settings, or a kind let through at
    // the wrong level or outside mode 3.
    struct Row {
        const char* name;
        int mode;   // 0: keep
        int level;  // 0: keep
        std::vector<std::string> tags;
    };
    // The rows fix the thresholds in mode 3: TRACE passes at level 2, BUF joins at 3 and DEBUG at
    // 5.
    const Row rows[] = {
        {"CreationSettings", 0, 0, {"BUF", "TRACE"}},
        {"LevelFiveAddsDebug", 3, 5, {"BUF", "TRACE", "DEBUG"}},
        {"LevelThreeStillBuffers", 3, 3, {"BUF", "TRACE"}},
        {"LevelTwoOnlyTraces", 3, 2, {"TRACE"}},
        {"OtherModeWritesNothing", 2, 5, {}},
    };
    for (const Row& r : rows) {
        TempFolder dir;
        const auto file = dir.path() / "OstrelLogFile.log";
        {
            CLogFile log(file);
            // Without this check the row that expects no lines would also pass if the file had not
            // been opened.
            ASSERT_TRUE(log.isOpen()) << r.name;
            // A 0 skips the setter, so the first row runs on the settings the constructor left.
            if (r.mode)
                log.setMode(r.mode);
            if (r.level)
                log.setLevel(r.level);
            log.write(CLogFile::Kind::Buf, "buffer line");
            log.write(CLogFile::Kind::Trace, "trace line");
            log.write(CLogFile::Kind::Debug, "debug line");
        }
        std::vector<std::string> tags;
        for (const std::string& line : readLines(file)) {
            std::smatch m;
            // Groups 1 to 3 of kLine are weekday, month and milliseconds, which leaves the tag in
            // 4 and the text in 5.
            ASSERT_TRUE(std::regex_match(line, m, kLine)) << r.name << ": " << line;
            tags.push_back(m[4]);
            std::string lower = m[4];
            for (char& c : lower)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // Ties each tag to the text sent with its kind: BUF becomes "buf" and must carry
            // "buffer line", TRACE must carry "trace line".
            EXPECT_EQ(m[5], (lower == "buf" ? "buffer" : lower) + " line") << r.name;
        }
        EXPECT_EQ(tags, r.tags) << r.name;
    }
}

TEST(DebugLogFile, EachStartBeginsAFreshFile)
{
    // Catches a writer appending to the file of an earlier server start.
    TempFolder dir;
    const auto file = dir.path() / "OstrelLogFile.log";
    {
        CLogFile first(file);
        first.write(CLogFile::Kind::Buf, "first start");
    }
    // Proves the first writer left a line, so the single line found later means replacement and
    // not a lost first write.
    ASSERT_EQ(readLines(file).size(), 1u);
    {
        CLogFile second(file);
        second.write(CLogFile::Kind::Trace, "second start");
    }
    const auto lines = readLines(file);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("[TRACE]: second start"), std::string::npos);
}

TEST(DebugLogFile, LinesFromManyThreadsStayWholeAndInOrderPerThread)
{
    // Catches interleaved or torn lines when several threads write at once (and, in
    // the thread-sanitizer build, an unguarded stream).
    TempFolder dir;
    const auto file = dir.path() / "OstrelLogFile.log";
    constexpr int kThreads = 4;
    constexpr int kLines = 250;
    {
        CLogFile log(file);
        std::vector<std::thread> writers;
        for (int t = 0; t < kThreads; ++t) {
            // t is captured by value because the loop changes it while the threads run; log can be
            // a reference since the joins come before its scope ends.
            writers.emplace_back([&log, t] {
                for (int i = 0; i < kLines; ++i) {
                    // The fixed tail of 40 x lets the pattern below reject a line that was cut
                    // short or mixed with another.
                    const std::string text = "thread " + std::to_string(t) + " line " +
                                             std::to_string(i) + " " + std::string(40, 'x');
                    log.write(i % 2 ? CLogFile::Kind::Trace : CLogFile::Kind::Buf, text);
                }
            });
        }
        for (auto& w : writers)
            w.join();
    }
    const auto lines = readLines(file);
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
    const std::regex text(R"(thread ([0-9]+) line ([0-9]+) x{40})");
    // A missing key starts at 0, so each thread's first line must be number 0. With the total of
    // 1000 checked above, a gap or a repeat shows up as a wrong number.
    std::map<int, int> next;
    for (const std::string& line : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, kLine)) << line;
        const std::string body = m[5];
        std::smatch b;
        ASSERT_TRUE(std::regex_match(body, b, text)) << line;
        const int t = std::stoi(b[1]);
        const int i = std::stoi(b[2]);
        EXPECT_EQ(i, next[t]) << line;
        // Continues from the number just read, so one gap is not reported again for every later
        // line of that thread.
        next[t] = i + 1;
        EXPECT_EQ(m[4], i % 2 ? "TRACE" : "BUF") << line;
    }
}

TEST(DebugLogFile, UnopenableFileLosesLinesQuietly)
{
    // Catches a writer that throws or crashes when its file cannot be created.
    TempFolder dir;
    const auto blocked = dir.path() / "taken";
    std::filesystem::create_directory(blocked);  // a folder where the file should be
    CLogFile log(blocked);
    EXPECT_FALSE(log.isOpen());
    log.write(CLogFile::Kind::Buf, "lost");
    // The failed open and the write must also leave the folder in place.
    EXPECT_TRUE(std::filesystem::is_directory(blocked));
}

TEST(DebugLogFile, ProcessWideWriterLivesUnderTheDataRoot)
{
    // Catches the file opened in the current folder instead of the mapped data root.
    TempFolder root;
    const char* old = std::getenv("QUIVRA_ROOT");
    // Copied before setenv, which may invalidate the pointer getenv returned.
    const std::string oldRoot = old ? old : "";
    setenv("QUIVRA_ROOT", root.path().c_str(), 1);
    // Puts the variable back even when an ASSERT leaves the test early, and removes it if it was
    // unset before. It holds a reference, so oldRoot must be declared first and outlive it.
    struct Restore {
        const std::string& value;
        bool had;
        ~Restore()
        {
            if (had)
                setenv("QUIVRA_ROOT", value.c_str(), 1);
            else
                unsetenv("QUIVRA_ROOT");
        }
    } restore{oldRoot, old != nullptr};
    const auto expected = win::mapPath(kDebugLogPath);
    ASSERT_EQ(expected.filename(), "OstrelLogFile.log");
    ASSERT_EQ(CLogFile::instance().path(), expected)
        << "the process-wide writer was created before this test set its data root";

    logBuf("process buffer line");
    std::ostringstream trace;
    trace << "process trace " << 42;
    CLogFile::trace(trace);
    CLogFile::debug("process debug line");
    logNull("switched off");

    // Nothing has closed the writer here, so the lines are found only if writing already passed
    // them on to the file.
    const auto lines = readLines(expected);
    // Two lines from four calls: the debug line and the logNull text must both be absent.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("  [BUF]: process buffer line"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("  [TRACE]: process trace 42"), std::string::npos) << lines[1];
}

TEST(DelayMs, PausesForTheScaledTimeAndNotForNonPositiveValues)
{
    // Catches a pause that does not pause, or one that waits on 0 or less: both of those
    // return while a pause of 300 ms still runs.
    win::ScopedTimeScale slow(3.0);  // 300 ms last 0.9 s
    std::atomic<bool> started{false}, ended{false};
    std::thread pausing([&] {
        started = true;
        delayMs(300);
        ended = true;
    });
    // Waits until the other thread is about to pause, so the two calls below run alongside its 0.9
    // s.
    while (!started.load())
        std::this_thread::yield();
    delayMs(0);
    delayMs(-5);
    // Must not be an ASSERT: returning with the thread unjoined would end the process through
    // std::terminate.
    EXPECT_FALSE(ended.load()) << "the 300 ms pause still runs";
    pausing.join();
    EXPECT_TRUE(ended.load());
}

}  // namespace
}  // namespace engine
