#pragma once
// The client side of the wrapper tests, written once: a temporary data root and registry
// file, a Qt application whose GUI thread is the client's apartment, and either the real
// server library (loaded and registered as the operator program finds it) or the
// server's classes registered inside this process next to the engine.

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"
#include "comrt_qt/qt_apartment.h"
#include "data_root.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace equipmenttest {

// Runs this thread's Qt events until done holds; false when it did not within the limit.
// Between events it sleeps (a 1 ms timer wakes it to look at done again, which another
// thread may make true without an event), so a waiting test leaves the cores to the work
// it waits for.
bool pumpEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

// argc / argv for QCoreApplication, kept alive with it.
struct AppArguments {
    explicit AppArguments(const char* name);
    int argc = 1;
    char arg0[16] = {};
    char* argv[2] = {arg0, nullptr};
};

class GuiClientTest : public ::testing::Test {
protected:
    explicit GuiClientTest(const char* name = "client");
    void SetUp() override;

    // Runs the GUI thread's events until done holds; false when it did not within the limit.
    static bool runUntil(const std::function<bool()>& done,
                         std::chrono::milliseconds limit = std::chrono::seconds(60));
    // Runs the GUI thread's events for a while (events that must not come get their chance).
    static void runFor(std::chrono::milliseconds time);

    DataRoot m_root;
    AppArguments m_args;
    QCoreApplication m_app;
    comrtqt::GuiApartment m_apartment;
};

// The real server library through dlopen, registered into this test's registry file.
class ServerLibraryTest : public GuiClientTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Equipment by class identifier, and the same after Start.
    static comrt::ComPtr<IEquipment> createEquipment();
    static comrt::ComPtr<IEquipment> startedEquipment();

    void* m_server = nullptr;
};

}  // namespace equipmenttest
