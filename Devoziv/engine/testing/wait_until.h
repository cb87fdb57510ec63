#pragma once
// Waits for a condition the engine's threads bring about, polling every millisecond.

#include <chrono>
#include <thread>

namespace engine::test {

// Polls until done holds; false when it still does not after about 20 s.
template <class Fn>
bool waitUntil(Fn&& done)
{
    for (int i = 0; i < 20000; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

}  // namespace engine::test
