#include "win/clock.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <random>
#include <thread>
#include <sys/time.h>

#include "win/kernel_object.h"
#include "win/sync.h"
#include "win/instant.h"
#include "win/timescale.h"

namespace win::detail {
// The fixed pauses the calling thread asked for so far, in requested milliseconds.
thread_local uint64_t t_pausedMs = 0;
}  // namespace win::detail

void Sleep(DWORD milliseconds)
{
    if (milliseconds != 0 && milliseconds != INFINITE)
        win::detail::t_pausedMs += milliseconds;
    // A pause (even one instant mode skips) gives what the thread holds back: a loop that
    // polls for the work would otherwise wait for ever.
    win::detail::giveHeldWakes();
    if (milliseconds == 0) {
        std::this_thread::yield();
        return;
    }
    win::detail::Waiter& w = win::detail::currentWaiter();
    std::unique_lock lock(w.mutex);
    auto aborted = [&] { return win::detail::abortRequested(w); };
    if (milliseconds == INFINITE) {
        w.cv.wait(lock, aborted);
        return;
    }
    if (win::instantMode())
        return;  // a fixed pause takes no time
    // A thread whose waits were aborted by the stop protocol still sleeps its time, so
    // that a worker polling in a loop does not spin while it is being joined; only the
    // process-wide shutdown cuts a bounded sleep short.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(win::scaledMs(milliseconds));
    w.cv.wait_until(lock, deadline, [] { return win::isShutdownRaised(); });
}

ULONGLONG GetTickCount64()
{
    return static_cast<ULONGLONG>(win::scaledClockNs() / 1000000);
}

DWORD GetTickCount()
{
    return static_cast<DWORD>(GetTickCount64());
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count)
{
    if (!count)
        return FALSE;
    count->QuadPart = win::scaledClockNs();
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency)
{
    if (!frequency)
        return FALSE;
    frequency->QuadPart = 1000000000;
    return TRUE;
}

namespace {

void fill(LPSYSTEMTIME out, const std::tm& tm, long milliseconds)
{
    out->wYear = static_cast<WORD>(tm.tm_year + 1900);
    out->wMonth = static_cast<WORD>(tm.tm_mon + 1);
    out->wDayOfWeek = static_cast<WORD>(tm.tm_wday);
    out->wDay = static_cast<WORD>(tm.tm_mday);
    out->wHour = static_cast<WORD>(tm.tm_hour);
    out->wMinute = static_cast<WORD>(tm.tm_min);
    out->wSecond = static_cast<WORD>(tm.tm_sec);
    out->wMilliseconds = static_cast<WORD>(milliseconds);
}

timeval now()
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return tv;
}

}  // namespace

void GetLocalTime(LPSYSTEMTIME time)
{
    const timeval tv = now();
    std::tm tm{};
    localtime_r(&tv.tv_sec, &tm);
    fill(time, tm, tv.tv_usec / 1000);
}

void GetSystemTime(LPSYSTEMTIME time)
{
    const timeval tv = now();
    std::tm tm{};
    gmtime_r(&tv.tv_sec, &tm);
    fill(time, tm, tv.tv_usec / 1000);
}

void _ftime(_timeb* time)
{
    const timeval tv = now();
    std::tm tm{};
    localtime_r(&tv.tv_sec, &tm);
    time->time = tv.tv_sec;
    time->millitm = static_cast<unsigned short>(tv.tv_usec / 1000);
    time->timezone = static_cast<short>(-tm.tm_gmtoff / 60);
    time->dstflag = static_cast<short>(tm.tm_isdst > 0 ? 1 : 0);
}

namespace win {

std::string formatTimeOfDay(const SYSTEMTIME& time)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02u:%02u:%02u,%03u", unsigned{time.wHour},
                  unsigned{time.wMinute}, unsigned{time.wSecond}, unsigned{time.wMilliseconds});
    return buffer;
}

std::string timeOfDayNow()
{
    SYSTEMTIME t;
    GetLocalTime(&t);
    return formatTimeOfDay(t);
}

std::string formatCtimeMs(std::time_t seconds, int milliseconds)
{
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm tm{};
    localtime_r(&seconds, &tm);
    char buffer[80];
    std::snprintf(buffer, sizeof buffer, "%s %s%3d %02d:%02d:%02d %d : %d", days[tm.tm_wday % 7],
                  months[tm.tm_mon % 12], tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  tm.tm_year + 1900, milliseconds);
    return buffer;
}

std::string ctimeMsNow()
{
    const timeval tv = now();
    return formatCtimeMs(tv.tv_sec, static_cast<int>(tv.tv_usec / 1000));
}

namespace {
const int64_t g_processStart = scaledClockNs();
}

long clock()
{
    return static_cast<long>((scaledClockNs() - g_processStart) / 1000000);
}

namespace {

struct Random {
    std::mutex mutex;
    std::mt19937_64 engine{std::random_device{}()};
};

Random& random()
{
    static Random* r = new Random;
    return *r;
}

}  // namespace

double randomUnit()
{
    Random& r = random();
    uint64_t bits;
    {
        std::lock_guard lock(r.mutex);
        bits = r.engine() >> 11;  // 53 bits: every value exact in a double
    }
    return static_cast<double>(bits) / static_cast<double>((uint64_t{1} << 53) - 1);
}

void seedRandom(uint64_t seed)
{
    Random& r = random();
    std::lock_guard lock(r.mutex);
    r.engine.seed(seed);
}

}  // namespace win
