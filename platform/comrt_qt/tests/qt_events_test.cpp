// Server events on the Qt GUI thread: order per source, delivery only while the
// event loop runs (nested loops included), throwing sinks, shutdown without deadlock.

#include "comrt/connection_point.h"
#include "comrt_qt/event_subscription.h"
#include "comrt_qt/qt_apartment.h"
#include "recording_sink.h"
#include "test_objects.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <stdexcept>
#include <thread>

namespace {

using testsrv::_ITestEvents;
using testsrv::ITestSource;
using testsrv::RecordingSink;
using testsrv::SourceEngine;

class ComRuntimeAcceptance : public ::testing::Test {
protected:
    ComRuntimeAcceptance() : m_app(m_argc, m_argv) {}

    void SetUp() override
    {
        ASSERT_TRUE(m_apartment.apartment());
        ASSERT_EQ(CoInitialize(nullptr), S_FALSE) << "the GUI thread already has its apartment";
    }
    void TearDown() override { CoUninitialize(); }

    // Runs the event loop until done() or a generous bound.
    static bool runUntil(const std::function<bool()>& done)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        return true;
    }

    static comrt::ComPtr<RecordingSink> connect(ITestSource* source)
    {
        auto sink = testsrv::makeRecordingSink();
        uint32_t cookie = 0;
        EXPECT_EQ(comrt::advise(source, _ITestEvents::iid, sink->identity(), &cookie), S_OK);
        return sink;
    }

    int m_argc = 1;
    char m_arg0[8] = "test";
    char* m_argv[2] = {m_arg0, nullptr};
    QCoreApplication m_app;
    comrtqt::GuiApartment m_apartment;
    testsrv::InProcessClasses m_classes;
};

TEST_F(ComRuntimeAcceptance, EventsFromEightEngineThreadsArriveInOrderPerSourceOnlyWhileTheLoopRuns)
{
    // Catches events reordered or lost across threads, run off the GUI thread, or run while it is busy.
    constexpr int kSources = 2, kThreads = 8, kEach = 150;
    SourceEngine engines[kSources];
    comrt::ComPtr<ITestSource> sources[kSources];
    comrt::ComPtr<RecordingSink> sinks[kSources];
    for (int s = 0; s < kSources; ++s) {
        sources[s] = comrt::ComPtr<ITestSource>::adopt(engines[s].getProxy());
        sinks[s] = connect(sources[s].get());
    }
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t)
        producers.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) engines[t % kSources].push(testsrv::kTickBase + t * 10000 + i);
        });
    for (auto& p : producers) p.join();
    EXPECT_EQ(sinks[0]->count() + sinks[1]->count(), 0u) << "nothing arrives while the GUI thread is busy";

    const size_t perSource = kThreads / kSources * kEach;
    ASSERT_TRUE(runUntil([&] { return sinks[0]->count() == perSource && sinks[1]->count() == perSource; }));
    for (int s = 0; s < kSources; ++s) {
        std::map<int, int> next;
        for (const auto& e : sinks[s]->events()) {
            int t = (e.value - testsrv::kTickBase) / 10000, i = (e.value - testsrv::kTickBase) % 10000;
            EXPECT_EQ(t % kSources, s);
            EXPECT_EQ(i, next[t]) << "source " << s << " thread " << t;
            next[t] = i + 1;
            EXPECT_EQ(e.thread, std::this_thread::get_id());
        }
    }
}

TEST_F(ComRuntimeAcceptance, EventsArriveInsideANestedLoopOneAtATimePerSource)
{
    // Catches events held back by a nested loop (modal dialog), or a source's next event overtaking a running one.
    SourceEngine a, b;
    auto sourceA = comrt::ComPtr<ITestSource>::adopt(a.getProxy());
    auto sourceB = comrt::ComPtr<ITestSource>::adopt(b.getProxy());
    auto sinkA = connect(sourceA.get());
    auto sinkB = connect(sourceB.get());
    bool nested = false;
    size_t aDuringNested = 0;
    sinkA->onEvent([&](const RecordingSink::Event& e) {
        if (e.value != testsrv::kTickBase) return;
        nested = true;
        a.push(testsrv::kTickBase + 1);  // must wait until this handler returns
        for (int i = 0; i < 5; ++i) b.push(testsrv::kTickBase + i);
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (sinkB->count() == 5) loop.quit();
        });
        poll.start(1);
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        loop.exec();
        aDuringNested = sinkA->count();
        nested = false;
    });
    a.push(testsrv::kTickBase);
    ASSERT_TRUE(runUntil([&] { return sinkA->count() == 2; }));
    EXPECT_EQ(sinkB->count(), 5u) << "the nested loop delivered the other source's events";
    EXPECT_EQ(aDuringNested, 1u) << "no second event of a source while its first is being handled";
    EXPECT_FALSE(nested);
}

TEST_F(ComRuntimeAcceptance, DestroyingTheSourceWhileItsPumpIsInACallReturnsPromptly)
{
    // Catches the shutdown deadlock: the GUI thread destroys the engine object while the pump waits for it.
    auto engine = std::make_unique<SourceEngine>();
    auto source = comrt::ComPtr<ITestSource>::adopt(engine->getProxy());
    auto sink = connect(source.get());
    for (int i = 0; i < 3; ++i) engine->push(testsrv::kTickBase + i);
    while (engine->queue().size() == 3) std::this_thread::yield();  // the pump took one and is calling
    // A deadlock here never returns, and the test runner's time-out reports it.
    engine.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(sink->count(), 0u) << "no event reaches the client from a destroyed engine object";
    VARIANT_BOOL bound = VARIANT_TRUE;
    ASSERT_EQ(source->get_Bound(&bound), S_OK);
    EXPECT_EQ(bound, VARIANT_FALSE);
}

TEST_F(ComRuntimeAcceptance, SinkThatThrowsEndsThatFiringOnlyAndNothingReachesQt)
{
    // Catches an exception from one sink escaping into the event loop, or stopping later events.
    SourceEngine engine;
    auto source = comrt::ComPtr<ITestSource>::adopt(engine.getProxy());
    auto thrower = connect(source.get());
    auto after = connect(source.get());
    bool threw = false;
    thrower->onEvent([&](const RecordingSink::Event&) {
        if (!threw) {
            threw = true;
            throw std::runtime_error("handler failed");
        }
    });
    engine.push(testsrv::kTickBase);
    engine.push(testsrv::kTickBase + 1);
    ASSERT_TRUE(runUntil([&] { return thrower->count() == 2; }));
    ASSERT_TRUE(runUntil([&] { return after->count() == 1; }));
    EXPECT_EQ(after->events()[0].value, testsrv::kTickBase + 1) << "the throwing firing skipped the later sink";
}

TEST_F(ComRuntimeAcceptance, AfterQuitPostedCallsAreRefusedAndShutdownDoesNotWait)
{
    // Catches a pump blocked forever on a GUI thread whose loop has ended.
    SourceEngine engine;
    auto source = comrt::ComPtr<ITestSource>::adopt(engine.getProxy());
    auto sink = connect(source.get());
    QTimer::singleShot(0, &m_app, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    EXPECT_TRUE(m_apartment.apartment()->closed());
    engine.push(testsrv::kPing);
    engine.push(testsrv::kPing);
    while (engine.queue().size() > 0) std::this_thread::yield();  // taken and dropped
    QCoreApplication::processEvents();
    EXPECT_EQ(sink->count(), 0u);
    EXPECT_EQ(m_apartment.apartment()->call([] {}), RPC_E_DISCONNECTED);
}

TEST_F(ComRuntimeAcceptance, ScopedSubscriptionReceivesOnlyWhileItLives)
{
    // Catches a sink left connected after its screen went (events into freed objects).
    SourceEngine engine;
    auto source = comrt::ComPtr<ITestSource>::adopt(engine.getProxy());
    auto sink = testsrv::makeRecordingSink();
    auto other = connect(source.get());
    {
        comrtqt::EventSubscription subscription(source.get(), _ITestEvents::iid, sink->identity());
        ASSERT_EQ(subscription.result(), S_OK);
        ASSERT_TRUE(subscription.connected());
        engine.push(testsrv::kTickBase);
        ASSERT_TRUE(runUntil([&] { return sink->count() == 1; }));
        comrtqt::EventSubscription moved = std::move(subscription);
        EXPECT_FALSE(subscription.connected());
        EXPECT_TRUE(moved.connected());
    }
    engine.push(testsrv::kTickBase + 1);
    ASSERT_TRUE(runUntil([&] { return other->count() == 2; }));
    EXPECT_EQ(sink->count(), 1u);
    EXPECT_EQ(sink->refCount(), 1u) << "the connection point let go of the sink";

    comrtqt::EventSubscription refused(source.get(), IID_IDispatch, sink->identity());
    EXPECT_EQ(refused.result(), CONNECT_E_NOCONNECTION);
    EXPECT_FALSE(refused.connected());
}

}  // namespace
