// The server's events reach the main window's handler places: each source the server hands
// out, fired from another thread, arrives once, on the GUI thread, and only once that
// thread processes events again.

#include "main_window_fixture.h"

#include "comrt/variant.h"
#include "shell/log_pane.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace {

using telvaro::EventSource;
using telvaro::MainFrame;
using telvarotest::Preset;
using telvarotest::TelvaroShellAcceptanceMainWindow;

struct EventRow {
    const char* name;
    EventSource source;
    std::function<HRESULT(MainFrame&)> fire;  // runs on a thread of its own
    std::string place;                        // the handler place it must reach
};

// Engine event numbers of the sources' queues, as their faces fire them.
constexpr int32_t kFirst = 0;   // TeachingFinished, AxisInitFinished, XAxisMoving, ToolNameChanged, WCHStarted
constexpr int32_t kSecond = 1;  // resetGUI, resetCheckList, Activated, EffectorOn, SensorOn

template <class I>
std::function<HRESULT(MainFrame&)> fireOn(comrt::ComPtr<I> MainFrame::*member, int32_t id)
{
    return [member, id](MainFrame& frame) { return (frame.*member)->_fireEvent(id); };
}

std::vector<EventRow> eventRows()
{
    return {
        {"AppController", EventSource::AppController, fireOn(&MainFrame::m_AppController, kFirst),
         "m_AppController.TeachingFinished"},
        {"Head", EventSource::Head, fireOn(&MainFrame::m_pHead, kFirst), "m_pHead.AxisInitFinished"},
        {"WaferDevice", EventSource::WaferDevice, fireOn(&MainFrame::m_WaferDevice, kFirst),
         "m_WaferDevice.XAxisMoving"},
        {"Assistant", EventSource::Assistant, fireOn(&MainFrame::m_Assistent, kSecond), "m_Assistent.resetGUI"},
        {"CheckList", EventSource::CheckList, fireOn(&MainFrame::m_CheckList, kSecond),
         "m_CheckList.resetCheckList"},
        {"PickUpTool", EventSource::PickUpTool, fireOn(&MainFrame::m_PickUpTool, kFirst),
         "m_PickUpTool.ToolNameChanged"},
        {"DLC", EventSource::DLC, fireOn(&MainFrame::m_DLC, kSecond), "m_DLC.Activated"},
        {"ULC", EventSource::ULC, fireOn(&MainFrame::m_Ulc, 0), "m_Ulc.Activated"},  // its only event
        {"PUVac", EventSource::PUVac, fireOn(&MainFrame::m_effPUVac, kSecond), "m_effPUVac.EffectorOn"},
        {"WHVac", EventSource::WHVac, fireOn(&MainFrame::m_effWHVac, kSecond), "m_effWHVac.EffectorOn"},
        {"Stretcher", EventSource::Stretcher, fireOn(&MainFrame::m_Stretcher, kSecond), "m_Stretcher.EffectorOn"},
        {"Elevator", EventSource::Elevator, fireOn(&MainFrame::m_Elevator, kSecond), "m_Elevator.EffectorOn"},
        {"PressureActivate", EventSource::PressureActivate, fireOn(&MainFrame::m_effPressureActivate, kSecond),
         "m_effPressureActivate.EffectorOn"},
        {"CoverProtectionOverwrite", EventSource::CoverProtectionOverwrite,
         fireOn(&MainFrame::m_effCoverProtectionOverwrite, kSecond), "m_effCoverProtectionOverwrite.EffectorOn"},
        {"SenWPS", EventSource::SenWPS, fireOn(&MainFrame::m_pSenWPS, kSecond), "m_pSenWPS.SensorOn"},
        {"Logger", EventSource::Logger,
         [](MainFrame& frame) {
             const comrt::Bstr line("one line of the event test|0");
             return frame.m_Logger->_fireEvent(line.get());
         },
         "m_Logger.logMessage(one line of the event test|0)"},
        {"WCH", EventSource::WCH, fireOn(&MainFrame::m_WchEv, kFirst), "m_WchEv.WCHStarted"},
    };
}

void PrintTo(const EventRow& row, std::ostream* out)
{
    *out << row.name;
}

class ServerEventsTest : public telvarotest::TelvaroShellAcceptanceMainWindow,
                         public ::testing::WithParamInterface<EventRow> {};

// Catches a subscription that is missing, a sink that forwards to the wrong place or twice,
// and an event handled off the GUI thread or while that thread is busy elsewhere.
TEST_P(ServerEventsTest, ReachesItsHandlerPlaceOnceOnTheGuiThread)
{
    const EventRow& row = GetParam();
    start(Preset::Standard);
    if (row.source == EventSource::ULC && !m_form->frame().m_Ulc)
        GTEST_SKIP() << "the server hands out no up-looking camera yet (IEquipment::ULC is empty)";
    ASSERT_TRUE(m_form->frame().subscribed(row.source)) << telvaro::memberName(row.source);
    // The login's own head initialisation reports through the head's places, as late as a
    // loaded machine makes it: it is waited for, so that only the firing below counts.
    if (reached("initMachine(1,0)") || reached("initMachine(1,1)")) {
        ASSERT_TRUE(telvarotest::waitUntil(
            [&] { return reached("m_pHead.AxisInitFinished") || reached("m_pHead.AxisInitFailed"); },
            std::chrono::seconds(60)))
            << "the login's head initialisation did not report";
    }
    // The head's report was the start-up's only event at a place of the table (the others
    // switch effectors off, set controls up, start timers): once it has been handled, what
    // the start-up still delivers goes to other places, on the GUI thread.
    m_calls.clear();

    std::atomic<bool> returned{false};
    HRESULT result = E_FAIL;
    std::thread firing([&] {
        result = row.fire(m_form->frame());
        returned = true;
    });
    // The GUI thread is busy: the event waits for it, and so does the firing thread.
    m_blocked = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const bool returnedWhileBlocked = returned.load();
    m_blocked = false;
    EXPECT_TRUE(telvarotest::waitUntil([&] { return count(row.place) > 0 && returned.load(); }));
    firing.join();
    EXPECT_EQ(result, S_OK);
    EXPECT_FALSE(returnedWhileBlocked) << "the event was handled while the GUI thread was blocked";
    telvarotest::runFor(std::chrono::milliseconds(100));  // a second delivery gets its chance
    EXPECT_EQ(count(row.place), 1);
    for (const telvarotest::PlaceCall& call : m_calls) {
        EXPECT_TRUE(call.onGui) << call.place;
        EXPECT_FALSE(call.whileBlocked) << call.place;
    }
}

INSTANTIATE_TEST_SUITE_P(TelvaroShellAcceptanceEvents, ServerEventsTest, ::testing::ValuesIn(eventRows()),
                         [](const auto& info) { return std::string(info.param.name); });

// Catches an effector's own change (the engine's pump, not a client's firing) that does not
// reach the window, or reaches it twice.
TEST_F(TelvaroShellAcceptanceMainWindow, EffectorSwitchedInTheServerReachesItsPlaceOnce)
{
    start(Preset::Standard);
    comrt::ComPtr<IEff> vacuum = m_form->frame().m_effPUVac;
    ASSERT_TRUE(vacuum);
    double before = -1.0;
    ASSERT_EQ(vacuum->get_Val(&before), S_OK);
    ASSERT_EQ(before, 0.0) << "the vacuum starts off";
    telvarotest::runFor(std::chrono::milliseconds(200));
    m_calls.clear();

    ASSERT_EQ(vacuum->put_Val(1.0), S_OK);
    m_blocked = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    m_blocked = false;
    EXPECT_TRUE(telvarotest::waitUntil([&] { return reached("m_effPUVac.EffectorOn"); }));
    telvarotest::runFor(std::chrono::milliseconds(200));
    EXPECT_EQ(count("m_effPUVac.EffectorOn"), 1);
    // The login's own switching may still be arriving on a loaded machine: only what comes
    // after the switch on counts.
    const auto on = std::find_if(m_calls.begin(), m_calls.end(),
                                 [](const telvarotest::PlaceCall& c) { return c.place == "m_effPUVac.EffectorOn"; });
    EXPECT_EQ(std::count_if(on, m_calls.end(),
                            [](const telvarotest::PlaceCall& c) { return c.place == "m_effPUVac.EffectorOff"; }),
              0);
    for (const telvarotest::PlaceCall& call : m_calls) {
        EXPECT_TRUE(call.onGui) << call.place;
        EXPECT_FALSE(call.whileBlocked) << call.place;
    }
}

// Catches server log lines that miss the log pane, reach it at the wrong level, or bring
// the debug lines the pane never shows.
TEST_F(TelvaroShellAcceptanceMainWindow, ServerLogLinesReachTheLogPaneByTheirCode)
{
    start(Preset::Standard);
    telvarotest::runFor(std::chrono::milliseconds(200));
    telvaro::LogPane& pane = m_form->logPane();
    struct Row {
        const char* line;
        const char* text;  // null: no row
        int level;
    } rows[] = {
        {"12:00:00,000 - warning line|2", "12:00:00,000 - warning line", 2},
        {"12:00:00,001 - error line|5", "12:00:00,001 - error line", 5},
        {"12:00:00,002 - host link line|7", "12:00:00,002 - host link line", 0},
        {"12:00:00,003 - debug line|8", nullptr, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        const int before = pane.rowCount();
        const comrt::Bstr line(row.line);
        ASSERT_EQ(m_form->frame().m_Logger->_fireEvent(line.get()), S_OK);
        if (!row.text) {
            EXPECT_EQ(pane.rowCount(), before);
            continue;
        }
        ASSERT_EQ(pane.rowCount(), before + 1);
        EXPECT_EQ(pane.text(before), row.text);
        EXPECT_EQ(pane.level(before), row.level);
    }
}

}  // namespace
