// Speed of the runtime's waits: how long a signal takes to wake a blocked thread, and
// what a wait for any of 64 objects costs.

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>
#include <vector>

#include "win/sync.h"

namespace {

// One round trip: this thread sets ping and blocks on pong; the partner wakes on ping
// and sets pong. Half of a round trip is one signal-to-wake latency.
void BM_SignalToWakeRoundTrip(benchmark::State& state)
{
    win::UniqueHandle ping(CreateEvent(nullptr, FALSE, FALSE, nullptr));
    win::UniqueHandle pong(CreateEvent(nullptr, FALSE, FALSE, nullptr));
    std::atomic<bool> done{false};
    std::thread partner([&] {
        while (WaitForSingleObject(ping.get(), INFINITE) == WAIT_OBJECT_0 && !done)
            SetEvent(pong.get());
    });
    for (auto _ : state) {
        SetEvent(ping.get());
        WaitForSingleObject(pong.get(), INFINITE);
    }
    done = true;
    SetEvent(ping.get());
    partner.join();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SignalToWakeRoundTrip)->UseRealTime();

// A queue pump: the producer releases a semaphore, the consumer waits for the
// semaphore or its stop event, as the engine's event pumps do.
void BM_SemaphorePumpRoundTrip(benchmark::State& state)
{
    win::UniqueHandle semaphore(CreateSemaphore(nullptr, 0, 0x7fffffff, nullptr));
    win::UniqueHandle stop(CreateEvent(nullptr, FALSE, FALSE, nullptr));
    win::UniqueHandle taken(CreateEvent(nullptr, FALSE, FALSE, nullptr));
    std::thread pump([&] {
        const HANDLE handles[] = {semaphore.get(), stop.get()};
        while (WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0)
            SetEvent(taken.get());
    });
    for (auto _ : state) {
        ReleaseSemaphore(semaphore.get(), 1, nullptr);
        WaitForSingleObject(taken.get(), INFINITE);
    }
    SetEvent(stop.get());
    pump.join();
}
BENCHMARK(BM_SemaphorePumpRoundTrip)->UseRealTime();

// A wait for any of 64 objects that finds the signalled one at the given index.
void BM_WaitAnyOf64(benchmark::State& state)
{
    std::vector<win::UniqueHandle> owned;
    std::vector<HANDLE> handles;
    for (int i = 0; i < 64; ++i) {
        owned.emplace_back(CreateEvent(nullptr, FALSE, FALSE, nullptr));
        handles.push_back(owned.back().get());
    }
    const auto index = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        SetEvent(handles[index]);
        benchmark::DoNotOptimize(WaitForMultipleObjects(64, handles.data(), FALSE, 0));
    }
}
BENCHMARK(BM_WaitAnyOf64)->Arg(0)->Arg(63);

// A thread blocked on 64 objects, woken by a signal on the last one.
void BM_WaitAnyOf64Blocked(benchmark::State& state)
{
    std::vector<win::UniqueHandle> owned;
    std::vector<HANDLE> handles;
    for (int i = 0; i < 64; ++i) {
        owned.emplace_back(CreateEvent(nullptr, FALSE, FALSE, nullptr));
        handles.push_back(owned.back().get());
    }
    win::UniqueHandle back(CreateEvent(nullptr, FALSE, FALSE, nullptr));
    std::atomic<bool> done{false};
    std::thread waiter([&] {
        while (WaitForMultipleObjects(64, handles.data(), FALSE, INFINITE) == WAIT_OBJECT_0 + 63 &&
               !done)
            SetEvent(back.get());
    });
    for (auto _ : state) {
        SetEvent(handles[63]);
        WaitForSingleObject(back.get(), INFINITE);
    }
    done = true;
    SetEvent(handles[63]);
    waiter.join();
}
BENCHMARK(BM_WaitAnyOf64Blocked)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
