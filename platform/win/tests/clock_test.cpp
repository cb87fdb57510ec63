#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <ctime>
#include <thread>
#include <vector>

#include "win/clock.h"
#include "win/timescale.h"

namespace {

class UtcZone : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const char* tz = std::getenv("TZ"))
            m_old = tz;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override
    {
        if (m_old.empty())
            unsetenv("TZ");
        else
            setenv("TZ", m_old.c_str(), 1);
        tzset();
    }

private:
    std::string m_old;
};

TEST(WinTimeText, TimeOfDayHasTwoDigitFieldsAndThreeDigitMilliseconds)
{
    // Catches milliseconds written without their leading zeros or a 12-hour clock.
    struct Row {
        const char* name;
        WORD hour, minute, second, ms;
        const char* expected;
    };
    const Row rows[] = {
        {"Ms5", 14, 3, 7, 5, "14:03:07,005"},
        {"Ms45", 14, 3, 7, 45, "14:03:07,045"},
        {"Ms450", 14, 3, 7, 450, "14:03:07,450"},
        {"Midnight", 0, 0, 0, 0, "00:00:00,000"},
        {"LastMs", 23, 59, 59, 999, "23:59:59,999"},
    };
    for (const Row& r : rows) {
        SYSTEMTIME t{};
        t.wHour = r.hour;
        t.wMinute = r.minute;
        t.wSecond = r.second;
        t.wMilliseconds = r.ms;
        EXPECT_EQ(win::formatTimeOfDay(t), r.expected) << r.name;
    }
    EXPECT_EQ(win::timeOfDayNow().size(), 12u);
}

TEST_F(UtcZone, CtimeFormHasPaddedDayAndBareMilliseconds)
{
    // Catches a newline left from ctime, a day without its padding, or milliseconds with
    // leading zeros.
    struct Row {
        const char* name;
        std::time_t seconds;
        int ms;
        const char* expected;
    };
    const Row rows[] = {
        {"TwoDigitDay", 1797122859, 7, "Sun Dec 13 00:47:39 2026 : 7"},
        {"OneDigitDay", 1772701445, 45, "Thu Mar  5 09:04:05 2026 : 45"},
        {"LastSecondOfYear", 946684799, 999, "Fri Dec 31 23:59:59 1999 : 999"},
        {"ZeroMs", 946684799, 0, "Fri Dec 31 23:59:59 1999 : 0"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(win::formatCtimeMs(r.seconds, r.ms), r.expected) << r.name;
}

TEST_F(UtcZone, LocalTimeAgreesWithTheCalendar)
{
    // Catches months or weekdays off by one against the C library.
    SYSTEMTIME t{};
    GetLocalTime(&t);
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    EXPECT_EQ(t.wYear, tm.tm_year + 1900);
    EXPECT_EQ(t.wMonth, tm.tm_mon + 1);
    EXPECT_EQ(t.wDayOfWeek, tm.tm_wday);
    EXPECT_LT(t.wMilliseconds, 1000);
    _timeb tb{};
    _ftime(&tb);
    EXPECT_LE(std::abs(static_cast<long>(tb.time - now)), 1);
    EXPECT_EQ(tb.timezone, 0);
}

TEST(WinClocks, MeasuredDurationsFollowTheTimeScale)
{
    // Catches clocks that run in real time while sleeps are shortened: a polling loop
    // measuring its own time-out would then run hundreds of times too long.
    win::ScopedTimeScale fast(0.001);
    const DWORD tick0 = GetTickCount();
    const long clock0 = win::clock();
    LARGE_INTEGER c0, c1, f;
    ASSERT_TRUE(QueryPerformanceCounter(&c0));
    ASSERT_TRUE(QueryPerformanceFrequency(&f));
    Sleep(5000);  // 5 ms of real time
    ASSERT_TRUE(QueryPerformanceCounter(&c1));
    EXPECT_GE(GetTickCount() - tick0, 5000u);
    EXPECT_GE(win::clock() - clock0, 5000);
    EXPECT_GE((c1.QuadPart - c0.QuadPart) * 1000 / f.QuadPart, 5000);
}

TEST(WinClocks, ScaleChangesNeverTurnTheClockBack)
{
    // Catches a scaled clock recomputed from the start with the new scale, which would
    // jump backwards when a test ends its faster scale.
    ULONGLONG last = GetTickCount64();
    for (double scale : {0.001, 1.0, 0.01, 0.5, 1.0}) {
        win::setTimeScale(scale);
        Sleep(2);
        const ULONGLONG now = GetTickCount64();
        EXPECT_GE(now, last) << scale;
        last = now;
    }
    win::setTimeScale(1.0);
}

TEST(WinRandom, DrawsCoverTheUnitIntervalAndRepeatWithASeed)
{
    // Catches a draw scaled by the C library's RAND_MAX (values far above 1 or bunched
    // near 0) and a seed that does not make a run repeatable.
    win::seedRandom(42);
    double lowest = 1.0, highest = 0.0, sum = 0.0;
    constexpr int kDraws = 100000;
    std::vector<double> first;
    for (int i = 0; i < kDraws; ++i) {
        const double r = win::randomUnit();
        ASSERT_GE(r, 0.0);
        ASSERT_LE(r, 1.0);
        lowest = std::min(lowest, r);
        highest = std::max(highest, r);
        sum += r;
        if (i < 10)
            first.push_back(r);
    }
    EXPECT_LT(lowest, 0.001);
    EXPECT_GT(highest, 0.999);
    EXPECT_NEAR(sum / kDraws, 0.5, 0.01);
    win::seedRandom(42);
    for (double expected : first)
        EXPECT_EQ(win::randomUnit(), expected);
}

TEST(WinRandom, DrawsFromManyThreadsStayInRange)
{
    // Catches a generator shared without a lock (the sanitizer build sees the race).
    std::vector<std::thread> threads;
    std::atomic<int> outside{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                const double r = win::randomUnit();
                if (r < 0.0 || r > 1.0)
                    ++outside;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(outside.load(), 0);
}

}  // namespace
