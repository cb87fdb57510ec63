// Event latency from an engine thread to a sink on the Qt GUI thread, beside a bare
// Qt queued call from a worker thread, in the same run.
//
// Each iteration wakes the other thread once and waits on the GUI thread's event
// loop until the call arrives: for the event, an identifier queued on the engine
// object (pump thread -> cancellable call -> queued invocation -> _fireEvent -> sink);
// for the bare call, a worker thread woken by a semaphore that posts one queued
// invocation.

#include "comrt/connection_point.h"
#include "comrt_qt/qt_apartment.h"
#include "recording_sink.h"
#include "test_objects.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

void waitForCount(const std::atomic<int64_t>& count, int64_t target)
{
    while (count.load(std::memory_order_acquire) < target)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void BM_EngineEventToGuiSink(benchmark::State& state)
{
    testsrv::InProcessClasses classes;
    testsrv::SourceEngine engine;
    auto source = comrt::ComPtr<testsrv::ITestSource>::adopt(engine.getProxy());
    auto sink = testsrv::makeRecordingSink();
    std::atomic<int64_t> received{0};
    sink->onEvent([&](const testsrv::RecordingSink::Event&) { received.fetch_add(1, std::memory_order_release); });
    uint32_t cookie = 0;
    comrt::advise(source.get(), testsrv::_ITestEvents::iid, sink->identity(), &cookie);
    int64_t sent = 0;
    for (auto _ : state) {
        engine.push(testsrv::kPing);
        waitForCount(received, ++sent);
    }
    comrt::unadvise(source.get(), testsrv::_ITestEvents::iid, cookie);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EngineEventToGuiSink)->UseRealTime();

void BM_BareQtQueuedCall(benchmark::State& state)
{
    std::mutex mutex;
    std::condition_variable cv;
    int64_t requested = 0;
    bool stop = false;
    std::atomic<int64_t> received{0};
    QCoreApplication* app = QCoreApplication::instance();
    std::thread worker([&] {
        int64_t done = 0;
        for (;;) {
            std::unique_lock lock(mutex);
            cv.wait(lock, [&] { return stop || requested > done; });
            if (stop) return;
            ++done;
            lock.unlock();
            QMetaObject::invokeMethod(
                app, [&] { received.fetch_add(1, std::memory_order_release); }, Qt::QueuedConnection);
        }
    });
    int64_t sent = 0;
    for (auto _ : state) {
        {
            std::lock_guard lock(mutex);
            ++requested;
        }
        cv.notify_one();
        waitForCount(received, ++sent);
    }
    {
        std::lock_guard lock(mutex);
        stop = true;
    }
    cv.notify_one();
    worker.join();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareQtQueuedCall)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    comrtqt::GuiApartment apartment;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
