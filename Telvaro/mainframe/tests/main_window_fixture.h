#pragma once
// The main window of a test: the server started from a preset and the window loaded, as
// the splash and the first login do, with every call reaching a place of a later screen
// recorded (its name, whether it came on the GUI thread and whether that thread was
// marked blocked then).

#include "main_frame_form.h"
#include "shell/globals.h"
#include "test_kit.h"

#include <QAction>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace telvarotest {

using telvaro::MainFrameForm;

// One call reaching a place, and whether it came on the GUI thread while it was free.
struct PlaceCall {
    std::string place;
    bool onGui = false;
    bool whileBlocked = false;
};

class TelvaroShellAcceptanceMainWindow : public TelvaroTest {
protected:
    // Starts the server and loads the window, as the splash and the first login do.
    void start(Preset preset)
    {
        usePreset(preset);
        m_form = std::make_unique<MainFrameForm>();
        m_form->frame().setPlaceRecorder([this](const std::string& place) {
            m_calls.push_back({place, std::this_thread::get_id() == m_gui, m_blocked.load()});
        });
        m_form->frame().StartEquipment();
        m_form->frame().Form_Load();
    }
    void TearDown() override
    {
        m_form.reset();
        TelvaroTest::TearDown();
    }

    int count(const std::string& place) const
    {
        int n = 0;
        for (const PlaceCall& call : m_calls)
            n += call.place == place;
        return n;
    }
    bool reached(const std::string& place) const { return count(place) > 0; }

    QAction* menuItem(const char* name) const { return m_form->findChild<QAction*>(name); }

    static bool flag(HRESULT (IEquipment::*get)(VARIANT_BOOL*))
    {
        VARIANT_BOOL value = VARIANT_FALSE;
        EXPECT_EQ((g_Equipment.get()->*get)(&value), S_OK);
        return value != VARIANT_FALSE;
    }

    std::unique_ptr<MainFrameForm> m_form;
    std::vector<PlaceCall> m_calls;
    std::thread::id m_gui = std::this_thread::get_id();
    std::atomic<bool> m_blocked{false};
};

}  // namespace telvarotest
