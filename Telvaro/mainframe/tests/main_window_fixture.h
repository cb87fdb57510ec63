#pragma once
// The main window of a test, reached as the operator reaches it: the splash starts the
// server from a preset and "Quivra" logs in, which loads and shows the window. Every call
// the window traces to another screen or module is recorded (its name, whether it came on
// the GUI thread and whether that thread was marked blocked then).

#include "main_frame_form.h"
#include "main_frame_link.h"
#include "shell/splash.h"
#include "shell/splash_form.h"
#include "shell/clock.h"
#include "shell/globals.h"
#include "shell/user_manager.h"
#include "test_kit.h"
#include "widgets/scroll_text_box.h"

#include "comrt/com_ptr.h"

#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>

#include <QPointF>
#include <QPointer>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace telvarotest {

using telvaro::MainFrameForm;

// Shows the splash over the installed main window link (the server starts), logs the user
// in (the built-in one unless named) and waits for the main window.
inline ::testing::AssertionResult logInThroughSplash(MainFrameForm& window, const std::string& user = "Quivra",
                                                     const std::string& password = "WJK")
{
    QPointer<telvaro::FirmLogoForm> splash = telvaro::ShowFirmLogo();
    if (!splash) return ::testing::AssertionFailure() << "no splash: no main window link";
    auto* users = splash->findChild<QComboBox*>("cmbUsers");
    auto* passwordBox = splash->findChild<QLineEdit*>("txtPwd");
    auto* ok = splash->findChild<QPushButton*>("cmdOk");
    if (!users || !passwordBox || !ok) return ::testing::AssertionFailure() << "the splash lacks its controls";
    const int index = users->findText(QString::fromStdString(user));
    if (index < 0) return ::testing::AssertionFailure() << user << " is not listed";
    users->setCurrentIndex(index);
    emit users->activated(index);
    passwordBox->setText(QString::fromStdString(password));
    ok->click();
    if (!waitUntil([&] { return window.isVisible(); }))
        return ::testing::AssertionFailure() << "the main window did not show";
    if (!window.frame().loaded()) return ::testing::AssertionFailure() << "the main window was not loaded";
    return ::testing::AssertionSuccess();
}

// The user of each category that the rights tests add ("user<category>", password
// "pw<category>").
// The machine's axis of that id, through the equipment's configurator.
inline comrt::ComPtr<IAxis> machineAxis(enLLDObj id)
{
    comrt::ComPtr<ILLDConfigurator> config;
    EXPECT_EQ(g_Equipment->get_LLDConfig(config.put()), S_OK);
    comrt::ComPtr<IAxis> a;
    if (config) {
        EXPECT_EQ(config->getAxis(id, a.put()), S_OK);
    }
    return a;
}
inline double axisPosition(enLLDObj id)
{
    double at = 0;
    EXPECT_EQ(machineAxis(id)->get_curPos(&at), S_OK);
    return at;
}
// Where the camera looks over the work holder, as the wizards read it: the head's X, and Y
// from the work holder's axis.
inline QPointF overWorkHolder()
{
    return {axisPosition(LLD_O_AXIS_HEAD_X), axisPosition(LLD_O_AXIS_WH_Y) - axisPosition(LLD_O_AXIS_HEAD_Y)};
}

inline std::string categoryUser(int32_t category) { return "user" + std::to_string(category); }
inline std::string categoryPassword(int32_t category) { return "pw" + std::to_string(category); }

// Logout (the window hidden), then a login of the category's user through the splash.
inline ::testing::AssertionResult logInAsCategory(MainFrameForm& window, int32_t category)
{
    window.hide();
    if (auto result = logInThroughSplash(window, categoryUser(category), categoryPassword(category)); !result)
        return result;
    if (g_UserManager.UserCategory() != category)
        return ::testing::AssertionFailure() << "logged in as category " << g_UserManager.UserCategory();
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

    // The wizard panel of the main window, answered by the object names of its buttons.
    QPushButton* wizardButton(const char* name) const
    {
        auto* panel = m_form->findChild<QWidget*>("frWizard");
        return panel ? panel->findChild<QPushButton*>(name) : nullptr;
    }
    bool offered(const char* name) const
    {
        QPushButton* b = wizardButton(name);
        return b && !b->isHidden() && b->isEnabled();
    }
    // The wizard's name and its page's message, as "name|message".
    QString wizardText() const { return m_form->findChild<QLabel*>("lblWizardName")->text() + "|" + wizardMessage(); }
    QString wizardMessage() const
    {
        auto* text = m_form->findChild<telvaro::ScrollTextBox*>("WizardTxtBox");
        return text ? text->Caption() : QString();
    }

    static bool flag(HRESULT (IEquipment::*get)(VARIANT_BOOL*))
    {
        VARIANT_BOOL value = VARIANT_FALSE;
        EXPECT_EQ((g_Equipment.get()->*get)(&value), S_OK);
        return value != VARIANT_FALSE;
    }

    // The value of an output of the light tower (1 on, 0 off, -1 when it cannot be read).
    static double light(enLLDObj id)
    {
        comrt::ComPtr<ILLDConfigurator> config;
        EXPECT_EQ(g_Equipment->get_LLDConfig(config.put()), S_OK);
        comrt::ComPtr<IEff> eff;
        EXPECT_EQ(config->getEffector(id, eff.put()), S_OK);
        double value = -1.0;
        if (eff) {
            EXPECT_EQ(eff->get_Val(&value), S_OK);
        }
        return value;
    }
    static bool red() { return light(LLD_O_EFF_ALERT_RED) == 1.0 && light(LLD_O_EFF_ALERT_YELLOW) == 0.0; }
    static bool yellow() { return light(LLD_O_EFF_ALERT_YELLOW) == 1.0 && light(LLD_O_EFF_ALERT_RED) == 0.0; }

    std::unique_ptr<MainFrameForm> m_form;
    std::unique_ptr<telvaro::MainWindowLink> m_link;
    std::vector<PlaceCall> m_calls;
    std::thread::id m_gui = std::this_thread::get_id();
    std::atomic<bool> m_blocked{false};
    std::string m_failAt;  // a place that fails when reached
};

// The main window with the C locale and the clock fixed at 2026-12-15 08:05:03, so times and
// numbers read alike on every machine.
class TelvaroShellAcceptanceMainWindowFixedClock : public TelvaroShellAcceptanceMainWindow {
protected:
    void SetUp() override
    {
        TelvaroShellAcceptanceMainWindow::SetUp();
        QLocale::setDefault(QLocale::c());
        telvaro::setClock([] { return QDateTime(QDate(2026, 12, 15), QTime(8, 5, 3)); });
    }
    void TearDown() override
    {
        telvaro::setClock({});
        QLocale::setDefault(QLocale::system());
        TelvaroShellAcceptanceMainWindow::TearDown();
    }
};

}  // namespace telvarotest
