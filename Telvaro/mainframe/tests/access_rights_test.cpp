// Access rights after real logins of each user category: the menus the category governs,
// the programming menu's entries and the screens with rights of their own. The set-up and
// diagnostics screens have not landed yet: two small screens stand in for them, answering
// their lists as those screens do.

#include "main_window_fixture.h"

#include "shell/authorization.h"
#include "shell/forms.h"
#include "shell/shell_helpers.h"
#include "shell/user_manager.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using telvarotest::Preset;

// A screen with rights of its own: "allowed" buttons an operator may use, "denied"
// buttons of the axis error calibration that categories up to `deniedUpTo` may not.
class RightsScreen final : public QWidget, public telvaro::IAuthorization {
public:
    RightsScreen(const char* name, int32_t deniedUpTo, bool emptyReferenceForNobody)
        : m_deniedUpTo(deniedUpTo), m_emptyReference(emptyReferenceForNobody)
    {
        setObjectName(name);
        for (const char* n : {"cmdAllowed1", "cmdAllowed2", "cmdOther", "cmdCalibrate"}) {
            auto* b = new QPushButton(n, this);
            b->setObjectName(n);
            m_buttons.push_back(b);
        }
    }

    telvaro::ControlList GetAllowedControls() override
    {
        telvaro::EnableAllControls(this, false);
        if (category() < 0)
            return m_emptyReference ? telvaro::ControlList::one(nullptr) : telvaro::ControlList::none();
        return telvaro::ControlList::array({m_buttons[0], m_buttons[1]});
    }
    telvaro::ControlList GetDeniedControls() override
    {
        telvaro::EnableAllControls(this, true);
        if (category() > m_deniedUpTo) return telvaro::ControlList::none();
        return telvaro::ControlList::array({m_buttons[3]}, 1);
    }

    // "whole", "restricted" (the allowed buttons only), "closed" or "uncalibrated"
    // (everything but the calibration).
    std::string state() const
    {
        std::string bits;
        for (QPushButton* b : m_buttons)
            bits += telvaro::controlEnabled(b) ? '1' : '0';
        if (bits == "1111") return "whole";
        if (bits == "1100") return "restricted";
        if (bits == "0000") return "closed";
        if (bits == "1110") return "uncalibrated";
        return bits;
    }

    std::function<int32_t()> category = [] { return g_UserManager.UserCategory(); };

private:
    int32_t m_deniedUpTo;
    bool m_emptyReference;
    std::vector<QPushButton*> m_buttons;
};

constexpr const char* kGoverned[] = {"mnuUsrReg", "mnuConfigParams", "mnuWndProgr", "mnuWndUtils",
                                     "mnuParams", "mnuWnd3Dview", "mnuLLDConfig", "mnuDevices"};

class ShellServicesAcceptanceRights : public telvarotest::TelvaroShellAcceptanceMainWindow {
protected:
    void startWithScreens(Preset preset)
    {
        start(preset);
        m_machine = new RightsScreen("ctlMachine", -1, false);
        m_diagnostics = new RightsScreen("ctlDiagnostics", 2, true);
        m_form->installScreen("ctlMachine", m_machine);
        m_form->installScreen("ctlDiagnostics", m_diagnostics);
        m_form->setScreenAuthorization("ctlMachine", m_machine);
        m_form->setScreenAuthorization("ctlDiagnostics", m_diagnostics);
        for (int32_t category = 0; category <= 6; ++category)
            ASSERT_TRUE(g_UserManager.addUser(telvarotest::categoryUser(category),
                                              telvarotest::categoryPassword(category), category))
                << category;
    }

    ::testing::AssertionResult logInAs(int32_t category) { return telvarotest::logInAsCategory(*m_form, category); }

    bool enabled(const char* menu) const { return telvaro::controlEnabled(menuItem(menu)); }

    // The governed menus enabled, in the order of kGoverned, as "10110010".
    std::string governed() const
    {
        std::string bits;
        for (const char* menu : kGoverned)
            bits += enabled(menu) ? '1' : '0';
        return bits;
    }

    RightsScreen* m_machine = nullptr;
    RightsScreen* m_diagnostics = nullptr;
};

struct RightsRow {
    int32_t category;
    const char* governed;  // Registration, Device Parameters, Programming, File Utilities,
                           // Run Parameters, 3-D view, Configuration, HW/SW Devices
    bool dieScTray;
    const char* machine;
    const char* diagnostics;
};

// Catches a category given a menu it must not have, a second login that keeps what a
// higher one enabled, the set-up screen left restricted for any category but operator plus,
// the spare category 6 given less than everything, and operator plus getting the
// programming menu's Die, SC and Tray.
TEST_F(ShellServicesAcceptanceRights, EachCategoryGetsItsMenusAndScreens)
{
    startWithScreens(Preset::Standard);
    const RightsRow rows[] = {
        {4, "11111111", true, "whole", "whole"},
        {0, "00000000", true, "whole", "restricted"},
        {1, "00101110", true, "whole", "uncalibrated"},
        {2, "10111110", true, "whole", "uncalibrated"},
        {3, "11111111", true, "whole", "whole"},
        {5, "00100000", false, "restricted", "whole"},
        {6, "00000000", true, "whole", "whole"},
        {2, "10111110", true, "whole", "uncalibrated"},
    };
    for (const RightsRow& row : rows) {
        SCOPED_TRACE("category " + std::to_string(row.category));
        ASSERT_TRUE(logInAs(row.category));
        EXPECT_EQ(governed(), row.governed);
        for (const char* menu : {"mnuDie", "mnuSC", "mnuTray"})
            EXPECT_EQ(enabled(menu), row.dieScTray) << menu;
        EXPECT_TRUE(enabled("mnuMC"));
        EXPECT_TRUE(enabled("mnuApp"));
        EXPECT_EQ(m_machine->state(), row.machine);
        EXPECT_EQ(m_diagnostics->state(), row.diagnostics);
    }

    // Nobody logged in: nothing of the eight, both screens closed, and no box.
    m_machine->category = m_diagnostics->category = [] { return -1; };
    m_form->frame().UpdateACMLevel(-1);
    EXPECT_EQ(governed(), "00000000");
    EXPECT_EQ(m_machine->state(), "closed");
    EXPECT_EQ(m_diagnostics->state(), "closed");
    EXPECT_TRUE(script().asked().empty());
}

// Catches the dispensing machine's Tray menu, disabled by the window's load, left disabled
// after a login.
TEST_F(ShellServicesAcceptanceRights, OnADispensingMachineTrayIsUsableForEveryCategoryButOperatorPlus)
{
    startWithScreens(Preset::Dispensing);
    for (int32_t category = 0; category <= 6; ++category) {
        SCOPED_TRACE("category " + std::to_string(category));
        ASSERT_TRUE(logInAs(category));
        EXPECT_EQ(enabled("mnuTray"), category != 5);
    }
}

class ShellServicesAcceptanceControlLists : public telvarotest::TelvaroTest {};

// Catches an empty answer that changes something, a walk that does not start at the
// array's first element, and a failing element that undoes the ones before it.
TEST_F(ShellServicesAcceptanceControlLists, SetControlsEnabledWalksTheListUntilAnElementFails)
{
    QWidget screen;
    std::vector<QPushButton*> buttons;
    for (int i = 0; i < 3; ++i)
        buttons.push_back(new QPushButton(&screen));
    QObject notAControl;

    telvaro::SetControlsEnabled(telvaro::ControlList::none(), false);
    telvaro::SetControlsEnabled(telvaro::ControlList::one(nullptr), false);
    for (QPushButton* b : buttons)
        EXPECT_TRUE(telvaro::controlEnabled(b));

    telvaro::SetControlsEnabled(telvaro::ControlList::one(buttons[2]), false);
    EXPECT_FALSE(telvaro::controlEnabled(buttons[2]));
    telvaro::SetControlsEnabled(telvaro::ControlList::array({buttons[0], buttons[1], buttons[2]}, 1), false);
    for (QPushButton* b : buttons)
        EXPECT_FALSE(telvaro::controlEnabled(b));

    script().expectMessage("Object doesn't support this property or method", telvaro::MsgAnswer::Ok);
    telvaro::SetControlsEnabled(telvaro::ControlList::array({buttons[0], &notAControl, buttons[2]}), true);
    EXPECT_TRUE(script().finished());
    EXPECT_TRUE(telvaro::controlEnabled(buttons[0]));
    EXPECT_FALSE(telvaro::controlEnabled(buttons[2])) << "the walk ends at the failing element";
}

}  // namespace
