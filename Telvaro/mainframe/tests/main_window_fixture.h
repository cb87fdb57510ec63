#pragma once
// The main window of a test, reached as the operator reaches it: the splash starts the
// server from a preset and "Quivra" logs in, which loads and shows the window. Every call
// reaching a place of a later screen is recorded (its name, whether it came on the GUI
// thread and whether that thread was marked blocked then).

#include "main_frame_form.h"
#include "main_frame_link.h"
#include "shell/splash.h"
#include "shell/splash_form.h"
#include "shell/globals.h"
#include "test_kit.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <QPointer>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace telvarotest {

using telvaro::MainFrameForm;

// Shows the splash over the installed main window link (the server starts), logs the
// built-in user in and waits for the main window.
inline ::testing::AssertionResult logInThroughSplash(MainFrameForm& window)
{
    QPointer<telvaro::FirmLogoForm> splash = telvaro::ShowFirmLogo();
    if (!splash) return ::testing::AssertionFailure() << "no splash: no main window link";
    auto* users = splash->findChild<QComboBox*>("cmbUsers");
    auto* password = splash->findChild<QLineEdit*>("txtPwd");
    auto* ok = splash->findChild<QPushButton*>("cmdOk");
    if (!users || !password || !ok) return ::testing::AssertionFailure() << "the splash lacks its controls";
    const int quivra = users->findText("Quivra");
    if (quivra < 0) return ::testing::AssertionFailure() << "the built-in user is not listed";
    users->setCurrentIndex(quivra);
    emit users->activated(quivra);
    password->setText("WJK");
    ok->click();
    if (!waitUntil([&] { return window.isVisible(); }))
        return ::testing::AssertionFailure() << "the main window did not show";
    if (!window.frame().loaded()) return ::testing::AssertionFailure() << "the main window was not loaded";
    return ::testing::AssertionSuccess();
}

// One call reaching a place, and whether it came on the GUI thread while it was free.
struct PlaceCall {
    std::string place;
    bool onGui = false;
    bool whileBlocked = false;
};

class TelvaroShellAcceptanceMainWindow : public TelvaroTest {
protected:
    // The splash starts the server; the built-in user logs in; the main window shows.
    void start(Preset preset)
    {
        usePreset(preset);
        m_form = std::make_unique<MainFrameForm>();
        m_form->frame().setPlaceRecorder([this](const std::string& place) {
            m_calls.push_back({place, std::this_thread::get_id() == m_gui, m_blocked.load()});
            if (place == m_failAt) throw std::runtime_error("the movement class is missing");
        });
        m_link = std::make_unique<telvaro::MainWindowLink>(*m_form);
        telvaro::setMainFrameLink(m_link.get());
        ASSERT_TRUE(logInThroughSplash(*m_form));
    }
    void TearDown() override
    {
        telvaro::setMainFrameLink(nullptr);
        m_form.reset();
        m_link.reset();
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
    std::unique_ptr<telvaro::MainWindowLink> m_link;
    std::vector<PlaceCall> m_calls;
    std::thread::id m_gui = std::this_thread::get_id();
    std::atomic<bool> m_blocked{false};
    std::string m_failAt;  // a place that fails when reached
};

}  // namespace telvarotest
