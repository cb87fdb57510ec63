#pragma once
// The test server's engine objects and classes, linked into the test server library
// and into the test programs that use them in-process.

#include "comrt/binding.h"
#include "comrt/com_ptr.h"
#include "comrt/event_pump.h"
#include "comrt/module.h"
#include "test_contract.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace testsrv {

// An engine event queue of the engine's shape: identifiers in order, a count per
// identifier, an automatically resetting stop.
class TestQueue final : public comrt::EventQueue {
public:
    void push(int32_t id);
    bool waitAndTake(int32_t& id) override;
    bool tryTake(int32_t& id) override;
    void signalStop() override;
    size_t size() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<int32_t> m_items;
    bool m_stop = false;
};

// The engine object behind a Counter.
struct CounterEngine {
    int32_t value = 0;
    std::string name;
    bool enabled = false;
};

// An engine object with events; owns its wrapper like every engine object does.
class SourceEngine {
public:
    SourceEngine();
    ~SourceEngine();  // detaches the wrapper (pump ended) before the queue goes
    SourceEngine(const SourceEngine&) = delete;
    SourceEngine& operator=(const SourceEngine&) = delete;

    TestQueue& queue() { return m_queue; }
    void push(int32_t id) { m_queue.push(id); }
    // An added reference to the wrapper, created on first use; null when the class
    // cannot be created.
    ITestSource* getProxy();

    std::atomic<int32_t> value{0};

private:
    TestQueue m_queue;
    comrt::WrapperHolder<ITestSource> m_wrapper{CLSID_TestSource};
};

HRESULT createCounter(REFIID riid, void** object);
HRESULT createTestSource(REFIID riid, void** object);

// The class table of the test server.
const comrt::ServerModule& testModule();

// Registers the test classes in this process for the life of the object.
class InProcessClasses {
public:
    InProcessClasses();
    ~InProcessClasses();
    InProcessClasses(const InProcessClasses&) = delete;
    InProcessClasses& operator=(const InProcessClasses&) = delete;

private:
    std::vector<uint32_t> m_cookies;
};

}  // namespace testsrv
