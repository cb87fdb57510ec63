// The main window's small public pieces: freezing controls, the menu bar's clock and the
// wizard's cancel.

#include "main_window_fixture.h"

#include "shell/clock.h"
#include "shell/forms.h"

#include "comrt/object.h"

#include <QLocale>
#include <QPushButton>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using telvarotest::Preset;

// Catches a freeze that forgets a control was disabled before, a second freeze that
// overwrites the first one's record, and an unfreeze that touches a tag it does not own.
class ShellServicesAcceptanceFreeze : public telvarotest::TelvaroTest {};

TEST_F(ShellServicesAcceptanceFreeze, FreezingKeepsTheStateInTheTag)
{
    struct Row {
        const char* name;
        bool enabledBefore;
        const char* tagBefore;
        std::vector<bool> calls;  // freeze (true) or unfreeze (false), in order
        bool enabledAfter;
        const char* tagAfter;
    } rows[] = {
        {"EnabledFrozenThenUnfrozen", true, "", {true, false}, true, "true"},
        {"EnabledFrozenStaysDisabled", true, "", {true}, false, "true"},
        {"DisabledFrozenThenUnfrozen", false, "", {true, false}, false, "false"},
        {"TwiceFrozenOnceUnfrozen", true, "", {true, true, false}, true, "true"},
        {"ForeignTagOnADisabledControl", false, "grid row 7", {true}, false, "false"},
        {"ForeignTagIsNotUnfrozen", false, "grid row 7", {false}, false, "grid row 7"},
        {"FrozenDisabledFrozenAgain", false, "false", {true}, false, "false"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QPushButton button;
        telvaro::setControlEnabled(&button, row.enabledBefore);
        telvaro::setControlTag(&button, row.tagBefore);
        for (bool freeze : row.calls)
            telvaro::FreezeControl(&button, freeze);
        EXPECT_EQ(telvaro::controlEnabled(&button), row.enabledAfter);
        EXPECT_EQ(telvaro::controlTag(&button).toStdString(), row.tagAfter);
    }
}

// Counts the buttons pressed on the assistant and passes them on to nobody.
class CountingAssistant final : public comrt::Object<IAssistant> {
public:
    HRESULT GetTypeInfoCount(uint32_t* count) override
    {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, const OLECHAR**, uint32_t, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*, uint32_t*) override
    {
        return E_NOTIMPL;
    }
    HRESULT _setPointer(int32_t*) override { return S_OK; }
    HRESULT buttonPressed(int32_t button) override
    {
        pressed.push_back(button);
        return S_OK;
    }
    HRESULT _fireEvent(int32_t) override { return S_OK; }
    HRESULT inputReceived(BSTR) override { return S_OK; }

    std::vector<int32_t> pressed;
};

class ShellServicesAcceptanceMainHelpers : public telvarotest::TelvaroShellAcceptanceMainWindowFixedClock {};

// Catches a clock that shows "<Date>" until its first minute has passed, and a cancel sent
// to the assistant while no wizard runs.
TEST_F(ShellServicesAcceptanceMainHelpers, TheClockShowsAtOnceAndCancelNeedsAWizard)
{
    start(Preset::Standard);
    EXPECT_EQ(menuItem("mnuDate")->text(), "08:05 2026/12/15 Tue");
    EXPECT_TRUE(m_form->frame().tmrDataTime.running());
    EXPECT_EQ(m_form->frame().tmrDataTime.interval(), 60000);

    auto assistant = comrt::ComPtr<CountingAssistant>(new CountingAssistant);
    m_form->frame().m_Assistent = comrt::ComPtr<IAssistant>(assistant.get());
    ASSERT_FALSE(m_form->frame().IsWizardActive());
    m_form->frame().CancelWizard();
    EXPECT_TRUE(assistant->pressed.empty()) << "no wizard, nothing sent";
    m_form->frame().m_WizardDepth = 1;
    m_form->frame().CancelWizard();
    EXPECT_EQ(assistant->pressed, std::vector<int32_t>{AB_CANCEL});

    m_calls.clear();
    m_form->frame().Programming_AddMatrixRequest();
    m_form->frame().Programming_AddMatrixCancel();
    EXPECT_EQ(count("SetWizardsButtonsEnabled(False)"), 1);
    EXPECT_EQ(count("SetWizardsButtonsEnabled(True)"), 1);
}

}  // namespace
