#include "engine/devices/core/delay.h"

#include "win/instant.h"
#include "win/timescale.h"

#include <chrono>
#include <thread>

namespace engine {

void delayMs(int64_t ms)
{
    if (ms <= 0 || win::instantMode())
        return;
    // Waits on the monotonic clock without burning a processor for the whole pause.
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(win::scaledMs(ms));
    while (std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_until(until);
}

}  // namespace engine
