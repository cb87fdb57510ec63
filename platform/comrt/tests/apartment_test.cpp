// Apartments: calls posted to a thread, synchronous cross-apartment calls, cancel and close.

#include "comrt/apartment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace {

// A thread with a queue apartment that drains it until told to end.
class ApartmentThread {
public:
    ApartmentThread()
    {
        std::promise<std::shared_ptr<comrt::Apartment>> ready;
        auto f = ready.get_future();
        m_thread = std::thread([this, &ready] {
            EXPECT_EQ(CoInitialize(nullptr), S_OK);
            ready.set_value(comrt::currentApartment());
            auto* q = dynamic_cast<comrt::QueueApartment*>(comrt::currentApartment().get());
            q->runUntil([this] { return m_end.load(); }, -1);
            CoUninitialize();
        });
        m_apartment = f.get();
    }
    ~ApartmentThread()
    {
        m_apartment->post([this] { m_end = true; });
        m_thread.join();
    }
    comrt::Apartment& apartment() { return *m_apartment; }
    std::thread::id id() const { return m_thread.get_id(); }

private:
    std::atomic<bool> m_end{false};
    std::thread m_thread;
    std::shared_ptr<comrt::Apartment> m_apartment;
};

TEST(ComrtApartment, CallRunsOnTheApartmentThreadAndWaitsForIt)
{
    // Catches a cross-apartment call run on the caller's thread or returning early.
    ApartmentThread t;
    std::thread::id ranOn;
    int value = 0;
    ASSERT_EQ(t.apartment().call([&] {
        ranOn = std::this_thread::get_id();
        value = 42;
    }),
              S_OK);
    EXPECT_EQ(ranOn, t.id());
    EXPECT_EQ(value, 42);
    EXPECT_EQ(t.apartment().call([] { throw 1; }), RPC_E_SERVERFAULT) << "no exception crosses the call";
}

TEST(ComrtApartment, CallsRunOnlyWhileTheThreadDrainsItsQueue)
{
    // Catches calls that run without the owning thread processing its queue.
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    auto apt = comrt::currentApartment();
    std::atomic<bool> ran{false};
    std::thread caller([&] { EXPECT_EQ(apt->call([&] { ran = true; }), S_OK); });
    std::this_thread::yield();
    EXPECT_FALSE(ran.load());
    auto* q = dynamic_cast<comrt::QueueApartment*>(apt.get());
    ASSERT_TRUE(q->runUntil([&] { return ran.load(); }, 10000));
    caller.join();
    CoUninitialize();
}

TEST(ComrtApartment, CancelAndCloseReleaseAWaitingCallerWithoutRunningItsCall)
{
    // Catches a caller left blocked on an apartment that will never run its call (shutdown deadlock).
    struct Row {
        const char* name;
        bool viaClose;
        HRESULT hr;
    };
    for (Row r : {Row{"cancel", false, RPC_E_CALL_CANCELED}, Row{"close", true, RPC_E_DISCONNECTED}}) {
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        auto apt = comrt::currentApartment();
        comrt::CallCanceller canceller;
        std::atomic<bool> ran{false};
        std::promise<HRESULT> result;
        std::thread caller([&] { result.set_value(apt->call([&] { ran = true; }, &canceller)); });
        // Wait until the call is queued, without draining it.
        auto* q = dynamic_cast<comrt::QueueApartment*>(apt.get());
        while (q->queuedCount() == 0) std::this_thread::yield();
        if (r.viaClose)
            apt->close();
        else
            canceller.cancel();
        EXPECT_EQ(result.get_future().get(), r.hr) << r.name;
        caller.join();
        CoUninitialize();
        EXPECT_FALSE(ran.load()) << r.name;
        // Later calls: refused at once.
        if (r.viaClose)
            EXPECT_EQ(apt->call([] {}), RPC_E_DISCONNECTED);
        else
            EXPECT_EQ(apt->call([] {}, &canceller), RPC_E_CALL_CANCELED);
    }
}

TEST(ComrtApartment, InitialisationCountsAndKinds)
{
    // Catches a second CoInitialize replacing the thread's apartment, or mixing kinds.
    std::thread([] {
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
        auto first = comrt::currentApartment();
        EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
        EXPECT_EQ(comrt::currentApartment(), first);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
        CoUninitialize();
        EXPECT_EQ(comrt::currentApartment(), first);
        CoUninitialize();
        EXPECT_EQ(comrt::currentApartment(), nullptr);
        EXPECT_TRUE(first->closed());
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        EXPECT_TRUE(comrt::currentApartment()->isMultithreaded());
        CoUninitialize();
    }).join();
}

TEST(ComrtApartment, ThreadEndingWithoutUninitialiseClosesItsApartment)
{
    // Catches callers blocked forever on the apartment of a thread that has ended.
    std::shared_ptr<comrt::Apartment> apt;
    std::thread([&] {
        CoInitialize(nullptr);
        apt = comrt::currentApartment();
    }).join();
    ASSERT_TRUE(apt);
    EXPECT_TRUE(apt->closed());
    EXPECT_EQ(apt->call([] {}), RPC_E_DISCONNECTED);
}

}  // namespace
