#pragma once
// Sleep, tick counts, the performance counter, local time and its text forms, a
// wall-clock replacement for clock() and a uniform random draw.
//
// Sleep goes through the process time scale, and the tick count, the performance
// counter and win::clock run on the matching scaled clock (real elapsed time divided by
// the scale), so code that measures its own waits sees the durations it asked for.
// Local time is the real wall clock.

#include <cstdint>
#include <ctime>
#include <string>

#include "win/types.h"

// Pauses the calling thread; 0 yields. A bounded pause ends early only at the process
// shutdown; an unbounded one (INFINITE) also when the thread stop protocol aborts the
// thread's waits.
void Sleep(DWORD milliseconds);
DWORD GetTickCount();
ULONGLONG GetTickCount64();
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);  // counts per second

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;  // 0 = Sunday
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
using LPSYSTEMTIME = SYSTEMTIME*;

void GetLocalTime(LPSYSTEMTIME time);
void GetSystemTime(LPSYSTEMTIME time);  // UTC

// The C run time's time with milliseconds.
struct _timeb {
    std::time_t time;
    unsigned short millitm;
    short timezone;  // minutes west of UTC
    short dstflag;
};
void _ftime(_timeb* time);

namespace win {

// "HH:mm:ss,mmm" with a 24-hour clock: 14:03:07,045.
std::string formatTimeOfDay(const SYSTEMTIME& time);
std::string timeOfDayNow();

// The C run time's ctime form of the second, without its newline, then " : " and the
// milliseconds without leading zeros: "Sun Dec 13 00:47:39 2026 : 7".
std::string formatCtimeMs(std::time_t seconds, int milliseconds);
std::string ctimeMsNow();

// Wall-clock milliseconds since the process started, on the scaled clock. Stands in for
// clock(), which counts processor time here rather than elapsed time.
inline constexpr long kClocksPerSec = 1000;
long clock();

// A uniform draw in [0, 1], both ends included, whatever the C library's RAND_MAX.
// Safe from any thread; one generator for the process.
double randomUnit();
// Restarts the generator with a fixed seed, for repeatable tests.
void seedRandom(uint64_t seed);

}  // namespace win
