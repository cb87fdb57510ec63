#pragma once
// Waits for a condition with a bound (real time), never a fixed sleep.

#include <chrono>
#include <thread>

namespace wintest {

template <class Pred>
bool waitFor(Pred pred, std::chrono::milliseconds bound = std::chrono::seconds(20))
{
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

}  // namespace wintest
