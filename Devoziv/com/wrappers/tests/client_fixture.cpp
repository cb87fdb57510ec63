/*
 * Sets up the Qt application for client tests and pumps its events while they wait. SetUp stops a
 * test whose thread got no apartment. Both runUntil and runFor end in pumpEventsUntil, which tests
 * its condition between rounds of events.
 */
#include "client_fixture.h"

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QTimer>

#include <cstring>
#include <thread>

namespace equipmenttest {

AppArguments::AppArguments(const char* name)
{
    // At most 15 characters are copied into the zeroed 16-byte array, so the terminator stays.
    std::strncpy(arg0, name, sizeof(arg0) - 1);
}

GuiClientTest::GuiClientTest(const char* name) : m_args(name), m_app(m_args.argc, m_args.argv) {}

void GuiClientTest::SetUp()
{
    ASSERT_TRUE(m_apartment.apartment());
}

bool pumpEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Without an event dispatcher on this thread there is nothing to wait on: sleep instead.
    const bool canWait = QAbstractEventDispatcher::instance() != nullptr;
    QTimer tick;
    // The tick also ends WaitForMoreEvents, so the deadline is checked even when no other event
    // arrives.
    if (canWait) {
        tick.setTimerType(Qt::PreciseTimer);
        tick.start(1);
    }
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (canWait)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool GuiClientTest::runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    return pumpEventsUntil(done, limit);
}

void GuiClientTest::runFor(std::chrono::milliseconds time)
{
    (void)runUntil([] { return false; }, time);
}

}  // namespace equipmenttest
