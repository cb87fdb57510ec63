#pragma once
// The wizard panel of the main window's log pane ("Wizard" tab, frame frWizard): the pages
// of the server's wizards as the assistant publishes them, the operator's button and typed
// value sent back, and the check list's ten lines ("Checklist" tab). A page arriving by
// showGUI is applied by the next tick of the one-shot tmrWizard, after the event handler
// has returned; of several pages before that tick only the last is shown.
//
//   WizardPanel& panel = frame.wizardPanel();
//   panel.setControls(&form);            // the form's controls of frWizard
//   panel.showGUI(state);                // the assistant's events, on the GUI thread
//   panel.cmdNext_Click();               // the operator's answer
//
// While a wizard runs (Start to stop) the panel unfreezes the jog panel's axis widgets and
// has the main window disable everything that starts another wizard.

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"
#include "shell/form_timer.h"

#include <QString>

#include <cstdint>
#include <string_view>

namespace telvaro {

class MainFrame;
class MainFrameControls;

// Object names of the panel's controls.
inline constexpr std::string_view kWizardButtons[4] = {"cmdCancel", "cmdBack", "cmdNext", "cmdFinish"};
inline constexpr std::string_view kWizardCaptions[4] = {"Cancel", "Back", "Next", "Finish"};
inline constexpr std::string_view kInputTextBox = "InputTextBox";
inline constexpr std::string_view kInputTextBoxCaption = "InputTextBoxCaption";
inline constexpr std::string_view kWizardName = "lblWizardName";
inline constexpr std::string_view kWizardTxtBox = "WizardTxtBox";
inline constexpr int kCheckListLines = 10;
// Places of frWizard, in twips.
inline constexpr int kWizardButtonWidth = 1215;
inline constexpr int kWizardButtonPitch = 1335;  // a button and the gap of 120
inline constexpr int kWizardFrameWidth = 7410;
inline constexpr int kWizardFrameHeight = 2480;

// The panel's controls as the form builds them, by object name. A check-list line's
// controls are "CheckListV<i>" and "CheckListText<i>" (i 0 to 9).
class WizardPanelControls {
public:
    virtual void setVisible(std::string_view control, bool visible) = 0;
    // The control's own flag, whether or not its tab shows.
    virtual bool visible(std::string_view control) = 0;
    virtual void setEnabled(std::string_view control, bool enabled) = 0;
    virtual void setCaption(std::string_view control, const QString& caption) = 0;
    virtual QString caption(std::string_view control) = 0;
    virtual QString inputText() = 0;
    virtual void setInputText(const QString& text) = 0;
    virtual void focusInput() = 0;
    // A button's left edge, in twips of frWizard.
    virtual void setLeft(std::string_view control, int twips) = 0;
    // WizardTxtBox's top and height, in twips.
    virtual void placeText(int top, int height) = 0;
    virtual int frameWidth() = 0;
    // The program's own message box over frmLogArea: information icon, OK, no title.
    virtual void showMessage(const QString& text) = 0;

protected:
    ~WizardPanelControls() = default;
};

class WizardPanel {
public:
    WizardPanel(MainFrame& frame, MainFrameControls& window);
    WizardPanel(const WizardPanel&) = delete;
    WizardPanel& operator=(const WizardPanel&) = delete;

    void setControls(WizardPanelControls* controls) { m_controls = controls; }
    WizardPanelControls* controls() const { return m_controls; }

    // _IAssistantEvents of m_Assistent.
    void resetGUI(int32_t Category);
    void showGUI(comrt::ComPtr<IWizardState> state);
    void Start();
    void stop();
    void buttonCaption(int32_t btn, const QString& btnCaption);
    void message(const QString& msg);
    void showUserInput(int32_t inputType, const QString& msg, const QString& defaultVal);
    void error();
    // _ICheckListEvents of m_CheckList.
    void resetCheckList();
    void showCheckListItem(const QString& capture, bool visible, bool checked, int32_t Index);

    // The panel's controls.
    void cmdCancel_Click();
    void cmdBack_Click();
    void cmdNext_Click();
    void cmdFinish_Click();
    void tmrWizard_Timer();
    void ArrangeWizardButtons();
    // Checks the typed value and sends it; false (nothing sent) when it is refused.
    bool SendWizardInput();

    // The kind of value the current page asks for (the input box's key filter).
    int32_t inputType() const { return m_WizardInputType; }

    FormTimer tmrWizard{nullptr, QStringLiteral("tmrWizard")};

    comrt::ComPtr<IWizardState> m_WizardState;
    int32_t m_WizardInputType = PT_INTEGER;

private:
    // Runs a handler with the panel's error trap: an error goes to the error box.
    template <class F>
    bool trapped(const char* handler, F&& work);
    void layoutText(bool inputVisible);
    void pressButton(enAssistButtons button);
    void sendAnswer(enAssistButtons button);
    QString stateText(HRESULT (IWizardState::*get)(BSTR*));
    bool stateFlag(HRESULT (IWizardState::*get)(VARIANT_BOOL*));

    MainFrame& m_frame;
    MainFrameControls& m_window;
    WizardPanelControls* m_controls = nullptr;
};

}  // namespace telvaro
