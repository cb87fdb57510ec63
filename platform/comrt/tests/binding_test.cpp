// Engine objects and their wrappers: one wrapper per engine object, event pumps,
// detaching on destruction, and interface arguments resolved to engine objects.

#include "comrt/apartment.h"
#include "comrt/binding.h"
#include "comrt/connection_point.h"
#include "recording_sink.h"
#include "test_objects.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <thread>

namespace {

using testsrv::_ITestEvents;
using testsrv::ITestSource;
using testsrv::RecordingSink;
using testsrv::SourceEngine;

// The test thread as the client's apartment, with the test classes registered.
class BindingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        m_apartment = dynamic_cast<comrt::QueueApartment*>(comrt::currentApartment().get());
        ASSERT_NE(m_apartment, nullptr);
    }
    void TearDown() override { CoUninitialize(); }

    bool pumpUntil(const std::function<bool()>& done) { return m_apartment->runUntil(done, 20000); }

    static comrt::ComPtr<RecordingSink> connect(ITestSource* source, uint32_t* cookie = nullptr)
    {
        auto sink = testsrv::makeRecordingSink();
        uint32_t c = 0;
        EXPECT_EQ(comrt::advise(source, _ITestEvents::iid, sink->identity(), &c), S_OK);
        if (cookie) *cookie = c;
        return sink;
    }

    testsrv::InProcessClasses m_classes;
    comrt::QueueApartment* m_apartment = nullptr;
};

std::vector<int32_t> values(const RecordingSink& s)
{
    std::vector<int32_t> r;
    for (const auto& e : s.events()) r.push_back(e.value);
    return r;
}

TEST_F(BindingTest, SameEngineObjectYieldsTheSameWrapperWithOneMoreReferenceEachTime)
{
    // Catches a second wrapper created for one engine object (two pumps on one queue).
    SourceEngine engine;
    comrt::ComPtr<ITestSource> a = comrt::ComPtr<ITestSource>::adopt(engine.getProxy());
    ASSERT_TRUE(a);
    uint32_t before = a->AddRef() - 1;
    a->Release();
    comrt::ComPtr<ITestSource> b = comrt::ComPtr<ITestSource>::adopt(engine.getProxy());
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(a->AddRef() - 1, before + 1);
    a->Release();
}

TEST_F(BindingTest, IdentifiersQueuedBeforeTheWrapperFireInOrderOnceItExists)
{
    // Catches events lost before the first getProxy or delivered to sinks connected later.
    SourceEngine engine;
    for (int32_t i = 0; i < 10; ++i) engine.push(testsrv::kTickBase + i);
    auto source = comrt::ComPtr<ITestSource>::adopt(engine.getProxy());
    auto first = connect(source.get());
    ASSERT_TRUE(pumpUntil([&] { return first->count() == 10; }));
    std::vector<int32_t> expected;
    for (int32_t i = 0; i < 10; ++i) expected.push_back(testsrv::kTickBase + i);
    EXPECT_EQ(values(*first), expected);

    auto second = connect(source.get());
    engine.push(testsrv::kTickBase + 99);
    ASSERT_TRUE(pumpUntil([&] { return second->count() == 1; }));
    EXPECT_EQ(values(*second), (std::vector<int32_t>{testsrv::kTickBase + 99}));
    for (const auto& e : first->events()) EXPECT_EQ(e.thread, std::this_thread::get_id());
}

TEST_F(BindingTest, ArgumentsAreReadWhenTheEventFiresAndUnknownIdentifiersRaiseNothing)
{
    // Catches arguments captured when queued, and an unknown identifier stopping the pump.
    SourceEngine engine;
    auto source = comrt::ComPtr<ITestSource>::adopt(engine.getProxy());
    auto sink = connect(source.get());
    engine.value = 1;
    for (int32_t id : {testsrv::kChanged, -5, 7, 999, testsrv::kChanged, testsrv::kPing}) engine.push(id);
    engine.value = 2;  // changed before the client thread processes anything
    ASSERT_TRUE(pumpUntil([&] { return sink->count() == 3; }));
    auto events = sink->events();
    EXPECT_EQ(events[0].name, "Changed");
    EXPECT_EQ(events[0].value, 2);
    EXPECT_EQ(events[1].value, 2);
    EXPECT_EQ(events[2].name, "Ping");
}

TEST_F(BindingTest, EventsFromManyThreadsKeepEachThreadsOrderAndArriveOnTheClientThread)
{
    // Catches reordering or loss under concurrent producers, and events run on the pump thread.
    SourceEngine engine;
    auto source = comrt::ComPtr<ITestSource>::adopt(engine.getProxy());
    auto sink = connect(source.get());
    constexpr int kThreads = 8, kEach = 200;
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t)
        producers.emplace_back([&engine, t] {
            for (int i = 0; i < kEach; ++i) engine.push(testsrv::kTickBase + t * 10000 + i);
        });
    for (auto& p : producers) p.join();
    ASSERT_TRUE(pumpUntil([&] { return sink->count() == kThreads * kEach; }));
    std::map<int, int> next;
    for (const auto& e : sink->events()) {
        int t = (e.value - testsrv::kTickBase) / 10000, i = (e.value - testsrv::kTickBase) % 10000;
        EXPECT_EQ(i, next[t]) << "thread " << t;
        next[t] = i + 1;
        EXPECT_EQ(e.thread, std::this_thread::get_id());
    }
}

TEST_F(BindingTest, StopWithIdentifiersQueuedFiresThemBeforeThePumpEnds)
{
    // Catches queued events dropped when the stop comes while the engine object lives.
    SourceEngine engine;
    auto source = comrt::ComPtr<ITestSource>::adopt(engine.getProxy());
    auto sink = connect(source.get());
    for (int32_t i = 0; i < 3; ++i) engine.push(testsrv::kTickBase + i);
    engine.queue().signalStop();
    ASSERT_TRUE(pumpUntil([&] { return sink->count() == 3; }));
}

TEST_F(BindingTest, DestroyingTheEngineWhileItsPumpWaitsForTheClientReturnsPromptly)
{
    // Catches the shutdown deadlock: the engine goes on the client thread while its pump waits in a call to it.
    auto engine = std::make_unique<SourceEngine>();
    auto source = comrt::ComPtr<ITestSource>::adopt(engine->getProxy());
    auto sink = connect(source.get());
    engine->push(testsrv::kPing);
    engine->push(testsrv::kPing);
    while (m_apartment->queuedCount() == 0) std::this_thread::yield();  // the pump is in its call
    // A deadlock here never returns, and the test runner's time-out reports it.
    engine.reset();
    m_apartment->runPending();
    EXPECT_EQ(sink->count(), 0u) << "no event of a destroyed engine object";

    // The client still holds the wrapper: it answers as unbound and cannot be rebound.
    VARIANT_BOOL bound = VARIANT_TRUE;
    ASSERT_EQ(source->get_Bound(&bound), S_OK);
    EXPECT_EQ(bound, VARIANT_FALSE);
    EXPECT_EQ(source->_fireEvent(testsrv::kPing), S_OK);
    EXPECT_EQ(sink->count(), 0u);
    SourceEngine other;
    EXPECT_EQ(source->_setPointer(reinterpret_cast<intptr_t>(&other)), E_UNEXPECTED);
}

TEST_F(BindingTest, SecondSetPointerOnABoundEventSourceIsRefused)
{
    // Catches a second pump started on the queue of an event source.
    SourceEngine first, second;
    auto source = comrt::ComPtr<ITestSource>::adopt(first.getProxy());
    EXPECT_EQ(source->_setPointer(reinterpret_cast<intptr_t>(&second)), E_UNEXPECTED);
    SourceEngine* bound = nullptr;
    ASSERT_EQ(comrt::resolveEngineObject(source.get(), &bound), S_OK);
    EXPECT_EQ(bound, &first);
    auto sink = connect(source.get());
    second.push(testsrv::kPing);
    first.push(testsrv::kTickBase);
    ASSERT_TRUE(pumpUntil([&] { return sink->count() == 1; }));
    EXPECT_EQ(sink->events()[0].name, "Tick");
    EXPECT_EQ(second.queue().size(), 1u) << "nobody pumps the second engine object's queue";
}

TEST_F(BindingTest, SinkThatDestroysTheSourceInsideItsEventNeitherDeadlocksNorTouchesFreedObjects)
{
    // Catches the pump joined from inside its own event (deadlock) or the wrapper freed under the firing.
    auto engine = std::make_unique<SourceEngine>();
    auto source = comrt::ComPtr<ITestSource>::adopt(engine->getProxy());
    auto sink = connect(source.get());
    bool destroyed = false;
    sink->onEvent([&](const RecordingSink::Event&) {
        source.reset();  // the client lets go of the wrapper ...
        engine.reset();  // ... and the engine object goes, all inside the event
        destroyed = true;
    });
    engine->push(testsrv::kPing);
    engine->push(testsrv::kPing);
    ASSERT_TRUE(pumpUntil([&] { return destroyed; }));
    m_apartment->runPending();
    EXPECT_EQ(sink->count(), 1u);
    EXPECT_EQ(sink->refCount(), 1u) << "the wrapper and its connection point are gone";
}

TEST_F(BindingTest, ASourceDestroyedInsideABurstFiresNothingAfterThatEvent)
{
    // Catches a pump that fires the rest of the identifiers it took in one trip after the
    // source went inside one of them, or touches freed objects doing so (the sanitizer
    // builds see the latter).
    auto engine = std::make_unique<SourceEngine>();
    for (int i = 0; i < 5; ++i) engine->push(testsrv::kPing);  // all in the pump's first trip
    auto source = comrt::ComPtr<ITestSource>::adopt(engine->getProxy());
    auto sink = connect(source.get());
    bool destroyed = false;
    sink->onEvent([&](const RecordingSink::Event&) {
        if (destroyed) return;
        source.reset();
        engine.reset();
        destroyed = true;
    });
    ASSERT_TRUE(pumpUntil([&] { return destroyed; }));
    m_apartment->runPending();
    EXPECT_EQ(sink->count(), 1u);
}

// A text queue of the log's shape.
class TextQueue final : public comrt::TextEventQueue {
public:
    void push(std::string s)
    {
        std::lock_guard lock(m_mutex);
        m_items.push_back(std::move(s));
        m_cv.notify_one();
    }
    bool waitAndTake(std::string& s) override
    {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [&] { return !m_items.empty() || m_stop; });
        if (m_items.empty()) return false;
        s = std::move(m_items.front());
        m_items.pop_front();
        return true;
    }
    void signalStop() override
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_cv.notify_one();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::string> m_items;
    bool m_stop = false;
};

TEST_F(BindingTest, TextPumpDeliversLinesInOrderOnTheClientThread)
{
    // Catches log lines reordered, cut or fired off the client thread.
    TextQueue queue;
    std::vector<std::string> lines;
    std::vector<std::thread::id> threads;
    comrt::EventPump<std::string> pump;
    ASSERT_TRUE(pump.start(queue, comrt::currentApartment(), [&](const std::string& line) {
        lines.push_back(line);
        threads.push_back(std::this_thread::get_id());
    }));
    EXPECT_FALSE(pump.start(queue, comrt::currentApartment(), [](const std::string&) {})) << "one pump per binding";
    const std::vector<std::string> sent = {"12:00:00,001 - start|0", "", "x\xC3\xA9|4"};
    for (const auto& l : sent) queue.push(l);
    ASSERT_TRUE(pumpUntil([&] { return lines.size() == sent.size(); }));
    EXPECT_EQ(lines, sent);
    for (auto id : threads) EXPECT_EQ(id, std::this_thread::get_id());
    pump.stop();
    queue.push("after stop");
    m_apartment->runPending();
    EXPECT_EQ(lines.size(), sent.size());
}

// An ICounter that is not one of the server's wrappers.
class ForeignCounter final : public comrt::Object<comrt::DualImpl<testsrv::ICounter>> {
public:
    HRESULT Add(int32_t, int32_t, int32_t*) override { return E_NOTIMPL; }
    HRESULT get_Value(int32_t*) override { return E_NOTIMPL; }
    HRESULT put_Value(int32_t) override { return E_NOTIMPL; }
    HRESULT get_Name(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_Name(BSTR) override { return E_NOTIMPL; }
    HRESULT Item(VARIANT, int32_t*) override { return E_NOTIMPL; }
    HRESULT Scale(double, double, BSTR, BSTR*) override { return E_NOTIMPL; }
    HRESULT Divide(int32_t, int32_t, int32_t*, int32_t*) override { return E_NOTIMPL; }
    HRESULT get_Enabled(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT put_Enabled(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT IsSame(testsrv::ICounter*, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT Peer(testsrv::ICounter**) override { return E_NOTIMPL; }
    HRESULT get_Self(testsrv::ICounter**) override { return E_NOTIMPL; }
    HRESULT get_Buddy(testsrv::ICounter**) override { return E_NOTIMPL; }
    HRESULT putref_Buddy(testsrv::ICounter*) override { return E_NOTIMPL; }
};

TEST_F(BindingTest, InterfaceArgumentsResolveOnlyToEngineObjectsOfTheirKind)
{
    // Catches the server taking a client-made object (or a wrapper of another kind) as its engine object.
    comrt::ComPtr<testsrv::ICounter> counter;
    ASSERT_EQ(testsrv::createCounter(testsrv::ICounter::iid, counter.putVoid()), S_OK);
    auto foreign = comrt::make<ForeignCounter>();
    auto engine = std::make_unique<SourceEngine>();
    auto source = comrt::ComPtr<ITestSource>::adopt(engine->getProxy());

    struct Row {
        const char* name;
        IUnknown* argument;
        HRESULT counterResult;
    };
    const Row rows[] = {
        {"own wrapper", counter.get(), S_OK},
        {"null", nullptr, E_POINTER},
        {"foreign object", foreign->identity(), E_INVALIDARG},
        {"wrapper of another kind", source.get(), E_INVALIDARG},
    };
    for (const Row& r : rows) {
        testsrv::CounterEngine* e = reinterpret_cast<testsrv::CounterEngine*>(1);
        EXPECT_EQ(comrt::resolveEngineObject(r.argument, &e), r.counterResult) << r.name;
        EXPECT_EQ(e != nullptr, SUCCEEDED(r.counterResult)) << r.name;
    }
    VARIANT_BOOL same = VARIANT_TRUE;
    EXPECT_EQ(counter->IsSame(foreign.get(), &same), E_INVALIDARG);
    EXPECT_EQ(same, VARIANT_FALSE);

    engine.reset();
    SourceEngine* gone = nullptr;
    EXPECT_EQ(comrt::resolveEngineObject(source.get(), &gone), E_UNEXPECTED) << "detached wrapper";
    EXPECT_EQ(gone, nullptr);
}

}  // namespace
