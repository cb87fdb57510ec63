// Cost of the library's calls on the simulated controller.

#include "motion/acsc.h"
#include "motion/test_hooks.h"
#include "win/timescale.h"

#include <benchmark/benchmark.h>

namespace {

void BM_PositionRead(benchmark::State& state)
{
    motion::hooks::ScopedMachine machine;
    ACSC_HANDLE h = acsc_OpenCommEthernet("10.0.0.100", ACSC_SOCKET_STREAM_PORT);
    double p = 0.0;
    for (auto _ : state) {
        acsc_GetFPosition(h, 0, &p, ACSC_SYNCHRONOUS);
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_PositionRead);

void BM_VariableWriteRead(benchmark::State& state)
{
    motion::hooks::ScopedMachine machine;
    ACSC_HANDLE h = acsc_OpenCommEthernet("10.0.0.100", ACSC_SOCKET_STREAM_PORT);
    int32_t v = 1;
    for (auto _ : state) {
        acsc_WriteInteger(h, ACSC_NONE, "AO", 3, 3, ACSC_NONE, ACSC_NONE, &v, ACSC_SYNCHRONOUS);
        acsc_ReadInteger(h, ACSC_NONE, "AO", 3, 3, ACSC_NONE, ACSC_NONE, &v, ACSC_SYNCHRONOUS);
    }
}
BENCHMARK(BM_VariableWriteRead);

// A short move and its wait with machine time scaled almost to zero: the overhead that a
// simulated bonding cycle pays per hardware-axis move.
void BM_MoveAndWait(benchmark::State& state)
{
    motion::hooks::ScopedMachine machine;
    win::ScopedTimeScale scale(1e-6);
    ACSC_HANDLE h = acsc_OpenCommEthernet("10.0.0.100", ACSC_SOCKET_STREAM_PORT);
    acsc_Enable(h, 0, ACSC_SYNCHRONOUS);
    double target = 1000.0;
    for (auto _ : state) {
        acsc_ToPoint(h, 0, 0, target, ACSC_SYNCHRONOUS);
        acsc_WaitMotionEnd(h, 0, 100000);
        target = -target;
    }
}
BENCHMARK(BM_MoveAndWait);

}  // namespace

BENCHMARK_MAIN();
