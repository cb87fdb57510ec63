/*
 * Shows a server wizard's pages in the wizard tab and sends the operator's answers back to the
 * assistant. showGUI stores the published state and starts a timer; the timer's tick reads that
 * state and sets buttons, header and text layout. Next and Finish send a visible input value
 * before their button, Back sends it unchecked, and Cancel discards it. Start and stop bracket a
 * wizard: they count its depth, lock the other tabs and set the running flag that the starters
 * test. Without m_controls, drawing is skipped while the window's own state is still kept.
 */
#include "mainframe/wizard_panel.h"

#include "mainframe/main_frame.h"
#include "mainframe/main_frame_controls.h"
#include "mainframe/server_calls.h"
#include "shell/globals.h"
#include "shell/work_area.h"

#include "comrt/variant.h"

#include <string>

namespace telvaro {

namespace {

// Indexes of the log pane's tabs; stop() goes back to tab 0.
constexpr int kWizardTab = 1;
constexpr int kEyepointTab = 2;
constexpr int kCheckListTab = 3;

// The word of the "Please, insert " message for the kind of value asked for.
QString kindWord(int32_t inputType)
{
    // A parameter list is typed in as text, so it shares the string's wording; an unlisted type
    // gets the neutral one.
    switch (inputType) {
    case PT_LONG:
        return QStringLiteral("Long Value");
    case PT_DOUBLE:
        return QStringLiteral("Double Value");
    case PT_STRING:
    case PT_PARLIST:
        return QStringLiteral("String Value");
    default:
        return QStringLiteral("Any Value");
    }
}

// Line i is a pair of controls found by name: for i = 2, the mark "CheckListV2" and the text
// "CheckListText2".
std::string checkListV(int i)
{
    return "CheckListV" + std::to_string(i);
}

std::string checkListText(int i)
{
    return "CheckListText" + std::to_string(i);
}

}  // namespace

WizardPanel::WizardPanel(MainFrame& frame, MainFrameControls& window) : m_frame(frame), m_window(window)
{
    tmrWizard.setInterval(1);
    // The timer is its own context object, so the connection ends with it.
    QObject::connect(&tmrWizard, &FormTimer::timer, &tmrWizard, [this] { tmrWizard_Timer(); });
}

// A RuntimeError is shown with its own number and source, other standard exceptions as error 5
// under the handler's name. True means that no exception came out; an early return inside the work
// counts as that too.
template <class F>
bool WizardPanel::trapped(const char* handler, F&& work)
{
    try {
        work();
        return true;
    } catch (const RuntimeError& e) {
        m_window.showError(e.number, e.description.toStdString(), e.source.toStdString());
    } catch (const std::exception& e) {
        m_window.showError(5, e.what(), std::string("frmMainFrame.") + handler);
    }
    return false;
}

QString WizardPanel::stateText(HRESULT (IWizardState::*get)(BSTR*))
{
    // Has to precede the call through the member pointer, which needs a real object.
    required(m_WizardState, "m_WizardState");
    comrt::Bstr value;
    check((m_WizardState.get()->*get)(value.put()), "IWizardState");
    return QString::fromStdString(value.utf8());
}

bool WizardPanel::stateFlag(HRESULT (IWizardState::*get)(VARIANT_BOOL*))
{
    return flag(m_WizardState.get(), get, "IWizardState");
}

void WizardPanel::resetGUI(int32_t Category)
{
    trapped("resetGUI", [&] {
        // A page published before the reset and not yet applied is gone with it.
        tmrWizard.setEnabled(false);
        // The timer is already off by now, so a pending page is dropped even when there is no
        // panel to reset.
        if (!m_controls) return;
        m_controls->setVisible(kInputTextBox, false);
        m_controls->setVisible(kInputTextBoxCaption, false);
        // Another category hides the input box and the name but leaves the buttons visible.
        if (Category == 0) {
            for (std::string_view button : kWizardButtons)
                m_controls->setVisible(button, false);
        }
        m_controls->setCaption(kWizardName, QString());
        ArrangeWizardButtons();
    });
}

void WizardPanel::showGUI(comrt::ComPtr<IWizardState> state)
{
    trapped("showGUI", [&] {
        // Only one state is held: when two pages arrive before the tick, the second replaces the
        // first and is the one drawn.
        m_WizardState = std::move(state);
        tmrWizard.setEnabled(true);
    });
}

void WizardPanel::tmrWizard_Timer()
{
    trapped("tmrWizard_Timer", [&] {
        // Turned off first to make the timer one-shot; otherwise an error further down would come
        // back on each tick.
        tmrWizard.setEnabled(false);
        if (!m_controls) return;
        required(m_WizardState, "m_WizardState");
        int32_t category = 0;
        check(m_WizardState->get_Category(&category), "IWizardState::Category");
        // For another category only the buttons already visible are arranged.
        if (category == 0) {
            m_controls->setVisible(kWizardTxtBox, true);
            // The order must match kWizardButtons: cancel, back, next, finish. All four flags are
            // read before a button is touched, so a failed read leaves the buttons' visibility as
            // it was.
            const bool shown[4] = {stateFlag(&IWizardState::get_CancelVisible), stateFlag(&IWizardState::get_PrevVisible),
                                   stateFlag(&IWizardState::get_NextVisible), stateFlag(&IWizardState::get_OKVisible)};
            for (int i = 0; i < 4; ++i)
                m_controls->setVisible(kWizardButtons[i], shown[i]);
            const bool enabled[4] = {stateFlag(&IWizardState::get_CancelEnabled), stateFlag(&IWizardState::get_PrevEnabled),
                                     stateFlag(&IWizardState::get_NextEnabled), stateFlag(&IWizardState::get_OKEnabled)};
            for (int i = 0; i < 4; ++i)
                m_controls->setEnabled(kWizardButtons[i], enabled[i]);
            // A wizard run inside another one ends with its own stop, which disables the
            // tab; the outer wizard's next page must still be answerable.
            if (m_frame.m_WizardDepth > 0) m_window.setLogTabEnabled(kWizardTab, true);
            m_window.setCurrentLogTab(kWizardTab);
            const QString header = stateText(&IWizardState::get_Header);
            // Set before layoutText, which reads this caption back to decide where the text goes.
            m_controls->setCaption(kWizardName, header);
            // The header is tested first, so the equipment is asked only on such a page.
            // cmdFinish_Click looks for the same words to switch the camera back.
            if (header.contains(QLatin1String("ULC Align")) &&
                flag(g_Equipment.get(), &IEquipment::get_ULCexists, "IEquipment::ULCexists"))
                m_frame.SetActiveCamera(CAMERA_ULC, false);
            layoutText(m_controls->visible(kInputTextBox));
        }
        // Comes after the visibility changes, since the places depend on which buttons show.
        ArrangeWizardButtons();
    });
}

void WizardPanel::layoutText(bool inputVisible)
{
    // A name of spaces alone counts as none. A visible input box takes 480 off the second value
    // under a name (1455 to 975) and 360 without one (1575 to 1215).
    const bool named = !m_controls->caption(kWizardName).trimmed().isEmpty();
    if (named)
        m_controls->placeText(480, inputVisible ? 975 : 1455);
    else
        m_controls->placeText(240, inputVisible ? 1215 : 1575);
}

void WizardPanel::Start()
{
    trapped("Start", [&] {
        // Counts nested wizards: an inner Start makes 1 into 2 and its stop makes it 1 again,
        // which lets the timer re-enable the tab for the outer wizard's next page.
        m_frame.m_WizardDepth += 1;
        m_window.setLogTabEnabled(kWizardTab, true);
        // The wizard tab is made current before the other two are disabled, so the tab being
        // disabled is not the one in front.
        m_window.setCurrentLogTab(kWizardTab);
        m_window.setLogTabEnabled(kCheckListTab, false);
        m_window.setLogTabEnabled(kEyepointTab, false);
        // From here StartCalibration and StartInspection refuse until stop() clears the flag.
        g_WizardRunning = true;
        m_frame.EnableAxesControls(true);
        m_frame.SetWizardsButtonsEnabled(false);
    });
}

void WizardPanel::stop()
{
    trapped("stop", [&] {
        // A page published before the stop and not yet applied would bring back buttons
        // whose press then answers the next wizard's first page.
        tmrWizard.setEnabled(false);
        // Must pair with the increment in Start, or the timer would misjudge whether an outer
        // wizard is left.
        m_frame.m_WizardDepth -= 1;
        m_window.setLogTabEnabled(kCheckListTab, true);
        m_window.setLogTabEnabled(kEyepointTab, true);
        if (m_controls) {
            for (std::string_view button : kWizardButtons)
                m_controls->setVisible(button, false);
            m_controls->setVisible(kInputTextBox, false);
            m_controls->setVisible(kInputTextBoxCaption, false);
            ArrangeWizardButtons();
            m_controls->setCaption(kWizardName, QString());
            // Undoes what buttonCaption() and error() changed, so the next wizard begins with the
            // default captions.
            for (int i = 0; i < 4; ++i)
                m_controls->setCaption(kWizardButtons[i], QString::fromLatin1(kWizardCaptions[i]));
        }
        // Leaves the wizard tab before disabling it.
        m_window.setCurrentLogTab(0);
        m_window.setLogTabEnabled(kWizardTab, false);
        g_WizardRunning = false;
        // Start enabled the axes for the wizard; they are locked again only if production is
        // running, and otherwise stay enabled.
        if (m_frame.m_ProductionRunning) m_frame.EnableAxesControls(false);
        m_frame.SetWizardsButtonsEnabled(true);
    });
}

void WizardPanel::buttonCaption(int32_t btn, const QString& btnCaption)
{
    trapped("buttonCaption", [&] {
        // btn serves directly as the index into kWizardButtons, so a number outside cancel to
        // finish is ignored.
        if (m_controls && btn >= AB_CANCEL && btn <= AB_FINISH) m_controls->setCaption(kWizardButtons[btn], btnCaption);
    });
}

void WizardPanel::message(const QString& msg)
{
    SetWizardText(msg.toStdString());
}

void WizardPanel::showUserInput(int32_t inputType, const QString& msg, const QString& defaultVal)
{
    trapped("showUserInput", [&] {
        if (m_controls) {
            m_controls->setVisible(kInputTextBox, true);
            m_controls->setInputText(defaultVal);
            m_controls->setVisible(kInputTextBoxCaption, true);
            m_controls->setCaption(kInputTextBoxCaption, msg);
            m_controls->focusInput();
        }
        // Kept even without a panel; SendWizardInput uses it to choose its check and its wording.
        m_WizardInputType = inputType;
        // True is passed because the input box has just been shown, so the text must make room for
        // it.
        if (m_controls) layoutText(true);
    });
}

void WizardPanel::error()
{
    // The new caption stays until buttonCaption() or stop() replaces it.
    if (m_controls) m_controls->setCaption("cmdFinish", QStringLiteral("OK"));
}

void WizardPanel::resetCheckList()
{
    if (!m_controls) return;
    for (int i = 0; i < kCheckListLines; ++i) {
        m_controls->setVisible(checkListV(i), false);
        m_controls->setVisible(checkListText(i), false);
    }
}

void WizardPanel::showCheckListItem(const QString& capture, bool visible, bool checked, int32_t Index)
{
    // An index outside the list is ignored, since it would name a control that does not exist.
    if (!m_controls || Index < 0 || Index >= kCheckListLines) return;
    m_controls->setCaption(checkListText(Index), capture);
    m_controls->setVisible(checkListText(Index), visible);
    // The mark needs both flags: a checked but hidden line shows neither mark nor text.
    m_controls->setVisible(checkListV(Index), visible && checked);
}

void WizardPanel::ArrangeWizardButtons()
{
    trapped("ArrangeWizardButtons", [&] {
        if (!m_controls) return;
        // Places are given out from the right edge inwards, 120 from the border. A hidden button
        // uses no place: with Finish hidden, Next takes the rightmost one. Cancel is not moved.
        int x = m_controls->frameWidth() - 120 - kWizardButtonWidth;
        for (std::string_view button : {"cmdFinish", "cmdNext"}) {
            if (m_controls->visible(button)) {
                m_controls->setLeft(button, x);
                x -= kWizardButtonPitch;
            }
        }
        // Back takes the first place left over, one pitch to the left of the last button placed.
        if (m_controls->visible("cmdBack")) m_controls->setLeft("cmdBack", x);
    });
}

bool WizardPanel::SendWizardInput()
{
    // Stays false after a refusal or a trapped error, which tells sendAnswer to hold the button
    // back.
    bool sent = false;
    trapped("SendWizardInput", [&] {
        if (!m_controls) return;
        const QString text = m_controls->inputText();
        // Trimming serves only this test; the text is sent with its spaces.
        if (text.trimmed().isEmpty()) {
            m_controls->showMessage(QStringLiteral("Please, insert ") + kindWord(m_WizardInputType));
            return;
        }
        // Catches a number left unfinished, such as "1.5E" or "1.5E-".
        if (m_WizardInputType == PT_DOUBLE &&
            (text.endsWith(QLatin1Char('E'), Qt::CaseInsensitive) || text.endsWith(QLatin1Char('-')))) {
            m_controls->showMessage(QStringLiteral("Please, insert Double Value"));
            return;
        }
        required(m_frame.m_Assistent, "m_Assistent");
        const comrt::Bstr input(text.toStdString());
        check(m_frame.m_Assistent->inputReceived(input.get()), "IAssistant::inputReceived");
        // Cleared only after the assistant has taken the value, so a failed call leaves the typed
        // text in place.
        m_controls->setInputText(QString());
        m_controls->setVisible(kInputTextBox, false);
        m_controls->setVisible(kInputTextBoxCaption, false);
        sent = true;
    });
    return sent;
}

void WizardPanel::pressButton(enAssistButtons button)
{
    // Not trapped here: an error passes up to the click handler, whose trapped() shows it under
    // that handler's name.
    required(m_frame.m_Assistent, "m_Assistent");
    check(m_frame.m_Assistent->buttonPressed(button), "IAssistant::buttonPressed");
}

void WizardPanel::cmdCancel_Click()
{
    trapped("cmdCancel_Click", [&] {
        if (m_controls) {
            // Cleared before the button is sent, so an input box shown in answer to it is not
            // hidden afterwards.
            m_controls->setInputText(QString());
            m_controls->setVisible(kInputTextBox, false);
            m_controls->setVisible(kInputTextBoxCaption, false);
        }
        pressButton(AB_CANCEL);
    });
}

void WizardPanel::cmdBack_Click()
{
    trapped("cmdBack_Click", [&] {
        // The typed text goes back whatever it holds, also when the box is hidden or empty.
        required(m_frame.m_Assistent, "m_Assistent");
        // Without a panel an empty string is sent, so the assistant still gets an input before the
        // Back button.
        const comrt::Bstr input(m_controls ? m_controls->inputText().toStdString() : std::string());
        check(m_frame.m_Assistent->inputReceived(input.get()), "IAssistant::inputReceived");
        if (m_controls) {
            m_controls->setInputText(QString());
            m_controls->setVisible(kInputTextBox, false);
            m_controls->setVisible(kInputTextBoxCaption, false);
        }
        pressButton(AB_BACK);
    });
}

void WizardPanel::sendAnswer(enAssistButtons button)
{
    // A typed value goes before its button, as the assistant expects.
    if (m_controls && m_controls->visible(kInputTextBox) && !SendWizardInput()) return;
    // Reached when the value was accepted or when no input box is showing.
    pressButton(button);
}

void WizardPanel::cmdNext_Click()
{
    trapped("cmdNext_Click", [&] { sendAnswer(AB_NEXT); });
}

void WizardPanel::cmdFinish_Click()
{
    trapped("cmdFinish_Click", [&] {
        // The camera goes back before the input is checked: a refused value leaves it switched.
        if (m_WizardState && stateText(&IWizardState::get_Header).contains(QLatin1String("ULC Align")) &&
            stateText(&IWizardState::get_message).contains(QLatin1String("Finish")))
            m_frame.SetActiveCamera(CAMERA_DLC, false);
        // Without a stored state the camera step is skipped and the answer still goes out.
        sendAnswer(AB_FINISH);
    });
}

}  // namespace telvaro
