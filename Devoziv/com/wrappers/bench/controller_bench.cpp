// The application controller's event road and its sequence build:
// - identifiers from three engine threads through the controller's queue and its wrapper's
//   pump to a sink on the Qt GUI thread's apartment, beside the same number of bare Qt
//   queued calls from three threads (the floor the pump is measured against);
// - BuildCycleSequence for an application of 1,000 bond sites, each dispensing and bonding
//   (the counter gives the time per cycle built).

#include "com/devoziv_lib_classes.h"
#include "com/devoziv_lib_sinks.h"
#include "comrt/com_ptr.h"
#include "comrt/connection_point.h"
#include "comrt_qt/qt_apartment.h"
#include "engine/db/app_controller.h"
#include "engine/production/tests/recipe_builder.h"

#include <QCoreApplication>
#include <QObject>

#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <stdlib.h>

namespace {

// Shared by both event benchmarks, so their item counts can be compared.
constexpr int kProducers = 3;

QCoreApplication& qtApp()
{
    // Qt keeps references to argc and argv, so they are static like the application and outlive
    // it. Qt allows one application object per process, hence one shared instance for both
    // benchmarks.
    static int argc = 1;
    static char name[] = "controller_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// The count is a plain integer because the events arrive on the thread that runs processEvents,
// the same one that reads it.
class CountingSink final : public _IAppControllerEventsSink {
public:
    HRESULT NewCycleStarts() override
    {
        ++count;
        return S_OK;
    }
    int64_t count = 0;
};

// Calls push perThread times on each of the kProducers threads and returns when they have ended:
// 1000 per thread makes 3000 calls. The threads share one push by reference, so it must bear
// concurrent calls.
template <class Push>
void produce(int perThread, Push push)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < kProducers; ++t)
        threads.emplace_back([perThread, &push] {
            for (int i = 0; i < perThread; ++i)
                push();
        });
    for (auto& t : threads)
        t.join();
}

void BM_ControllerEventsToGuiSink(benchmark::State& state)
{
    qtApp();
    // Declared before the COM pointers, so it is destroyed after them.
    comrtqt::GuiApartment apartment;
    comrt::ComPtr<IUnknown> factory;
    uint32_t cookie = 0;
    comrt::moduleGetClassObject(devoziv::classes::serverModule(), CLSID_AppController, IClassFactory::iid,
                                factory.putVoid());
    CoRegisterClassObject(CLSID_AppController, factory.get(), CLSCTX_INPROC_SERVER, 0, &cookie);

    auto* controller = new AppController;
    // The benchmark's own hold on the controller, given back by Forget() once the client is
    // released.
    controller->Remember();
    comrt::ComPtr<IAppController> client = comrt::ComPtr<IAppController>::adopt(controller->getProxy());
    auto sink = comrt::make<CountingSink>();
    uint32_t advised = 0;
    comrt::advise(client.get(), _IAppControllerEvents::iid, sink->identity(), &advised);

    const int perThread = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // The target is a running total: with 1000 per thread the first round waits for 3000 and
        // the second for 6000.
        const int64_t target = sink->count + int64_t{kProducers} * perThread;
        // produce() blocks until its threads end, so it runs on a thread of its own while this one
        // delivers events.
        std::thread producers([&] { produce(perThread, [&] { controller->queueEvent(engine::ACE_NEW_CYCLE_STARTS); }); });
        // The full count is the one way out of this loop, so events must arrive one for one: a
        // queue that merged equal identifiers would keep it waiting.
        while (sink->count < target)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        producers.join();
    }
    state.SetItemsProcessed(state.iterations() * kProducers * perThread);

    // Taken down in reverse order of the set-up: sink, client, controller, class registration.
    comrt::unadvise(client.get(), _IAppControllerEvents::iid, advised);
    client.reset();
    controller->Forget();
    CoRevokeClassObject(cookie);
}
// Wall time is used because the work is spread over several threads, which the main thread's CPU
// time would not show.
BENCHMARK(BM_ControllerEventsToGuiSink)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareQtQueuedCalls(benchmark::State& state)
{
    qtApp();
    QObject receiver;
    int64_t count = 0;
    const int perThread = static_cast<int>(state.range(0));
    for (auto _ : state) {
        const int64_t target = count + int64_t{kProducers} * perThread;
        std::thread producers([&] {
            // The queued lambda runs on the receiver's thread, which is this one, so count needs
            // no lock.
            produce(perThread, [&] { QMetaObject::invokeMethod(&receiver, [&count] { ++count; }, Qt::QueuedConnection); });
        });
        while (count < target)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        producers.join();
    }
    state.SetItemsProcessed(state.iterations() * kProducers * perThread);
}
BENCHMARK(BM_BareQtQueuedCalls)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BuildCycleSequence(benchmark::State& state)
{
    // mkdtemp writes the final name into the array, so it can't be a string literal pointer.
    char pattern[] = "/tmp/controller-bench-XXXXXX";
    const std::filesystem::path root = mkdtemp(pattern);
    setenv("QUIVRA_ROOT", root.c_str(), 1);
    InitPOET(0, nullptr, 1);
    PtRoot::CreateBase("LOCAL", "BenchDB");
    PtBase* base = nullptr;
    PtRoot::GetBase("LOCAL", "BenchDB", base);
    {
        // The inner block ends before the base is given back, so the builder is destroyed while
        // the base is still held.
        engine::test::RecipeBuilder recipe(base);
        recipe.addDie("A");
        recipe.addSingleCell("SC1", {"A"});
        recipe.addMultiCell("MC1", {"SC1"});
        Application* app = recipe.addApplication("A", {0, 1, 0, 2});
        const int sites = static_cast<int>(state.range(0));
        for (int i = 0; i < sites; ++i)
            engine::test::RecipeBuilder::addBondSite(app, "MC1");
        auto* controller = new AppController;
        controller->Remember();
        controller->Assign(base);
        controller->setBonder(recipe.bonder());
        controller->setCurrentApplication("A");
        size_t cycles = 0;
        for (auto _ : state) {
            benchmark::DoNotOptimize(controller->BuildCycleSequence(1));
            cycles = controller->bondingCycles().size();
        }
        state.counters["cycles"] = static_cast<double>(cycles);
        // A rate with kInvert gives seconds per cycle: 1000 cycles in 10 iterations taking 2 s are
        // 5000 per second, shown as 0.0002 s.
        state.counters["per cycle"] = benchmark::Counter(static_cast<double>(cycles) * static_cast<double>(state.iterations()),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        controller->Forget();
    }
    PtRoot::UngetBase(base);
    DeinitPOET();
    std::error_code ec;
    // The error_code form reports a failed removal without throwing.
    std::filesystem::remove_all(root, ec);
}
BENCHMARK(BM_BuildCycleSequence)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
