// The wizard panel on the server's real assistant and wizards, the run's and the server's
// freezing of the window's controls, and the panel's look under Xvfb.

#include "main_window_fixture.h"

#include "comrt/variant.h"
#include "mainframe/toolbars.h"
#include "mainframe/wizard_panel.h"
#include "mainframe/wizard_panel_form.h"
#include "shell/custom_msgbox_form.h"
#include "shell/forms.h"
#include "shell/globals.h"
#include "shell/log_pane.h"
#include "widgets/scroll_text_box.h"

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <set>

namespace {

using telvarotest::Preset;
using telvarotest::waitUntil;

// The panel's controls as the operator sees them, by object name.
struct PanelView {
    QWidget* root;

    // The wizard panel's own controls first: other screens of the window hold buttons of
    // the same names ("cmdCancel", "cmdNext").
    template <class W>
    W* find(const char* name) const
    {
        if (auto* panel = root->findChild<QWidget*>("frWizard")) {
            if (panel->objectName() == QLatin1String(name)) return qobject_cast<W*>(panel);
            if (W* inside = panel->findChild<W*>(name)) return inside;
        }
        return root->findChild<W*>(name);
    }
    QWidget* w(const char* name) const { return find<QWidget>(name); }
    QPushButton* button(const char* name) const { return find<QPushButton>(name); }
    QLineEdit* input() const { return root->findChild<QLineEdit*>("InputTextBox"); }
    bool shown(const char* name) const
    {
        QWidget* x = w(name);
        return x && !x->isHidden();
    }
    QString header() const { return root->findChild<QLabel*>("lblWizardName")->text(); }
    QString text() const { return root->findChild<telvaro::ScrollTextBox*>("WizardTxtBox")->Caption(); }
    QString caption(const char* name) const { return button(name)->text(); }
    int left(const char* name) const { return int(std::lround(telvaro::pixelsToTwipsX(w(name)->x()))); }
    int frameWidth() const { return int(std::lround(telvaro::pixelsToTwipsX(w("frWizard")->width()))); }
    bool ready(const char* name) const { return shown(name) && button(name)->isEnabled(); }
};

class WizardPanelAcceptance : public telvarotest::TelvaroShellAcceptanceMainWindow {
protected:
    void startWindow(Preset preset)
    {
        start(preset);
        // The login's head initialisation ends before a wizard moves the head.
        if (reached("initMachine(1,0)") || reached("initMachine(1,1)")) {
            ASSERT_TRUE(waitUntil([&] { return reached("m_pHead.AxisInitFinished") || reached("m_pHead.AxisInitFailed"); },
                                  std::chrono::seconds(60)));
        }
        m_view.root = m_form.get();
    }
    telvaro::MainFrame& frame() { return m_form->frame(); }
    telvaro::WizardPanel& panel() { return frame().wizardPanel(); }
    QTabWidget* tabs() { return m_form->logTabs(); }

    // The operator reads the panel's message box and presses OK.
    telvaro::DialogScript::DialogAction readMessage()
    {
        return [this](QDialog& dialog) {
            auto& form = static_cast<telvaro::MessageForm&>(dialog);
            m_messages << form.findChild<QLabel*>("lblMessage")->text();
            m_titles << form.windowTitle();
            for (int i = 0; i < form.buttonCount(); ++i)
                if (form.button(i)->text() == "OK") form.button(i)->click();
            return int(QDialog::Accepted);
        };
    }
    // Next is clicked with text typed: the panel refuses it with its message and sends nothing.
    void expectRefused(const QString& typed, const QString& message)
    {
        SCOPED_TRACE(typed.toStdString());
        m_messages.clear();
        script().expectDialog("frmMessage", readMessage());
        m_view.input()->setText(typed);
        m_view.button("cmdNext")->click();
        EXPECT_EQ(m_messages, QStringList{message});
        EXPECT_TRUE(m_view.shown("InputTextBox")) << "the box stays for a correction";
        EXPECT_EQ(m_view.input()->text(), typed);
    }
    // The visible buttons among Finish, Next and Back stand right-aligned in that order.
    void expectArranged()
    {
        int x = m_view.frameWidth() - 1335;
        for (const char* name : {"cmdFinish", "cmdNext", "cmdBack"}) {
            if (!m_view.shown(name)) continue;
            EXPECT_EQ(m_view.left(name), x) << name;
            x -= 1335;
        }
        EXPECT_EQ(m_view.left("cmdCancel"), 1800);
    }
    bool toolbarEnabled(const char* key)
    {
        return telvaro::controlEnabled(m_form->button(telvaro::kToolbar2, key));
    }
    comrt::ComPtr<IWizardState> page(const char* header, const char* message, bool next, bool finish,
                                     int32_t category = 0)
    {
        comrt::ComPtr<IWizardState> state;
        EXPECT_EQ(CoCreateInstance(CLSID_WizardState, nullptr, CLSCTX_ALL, IWizardState::iid, state.putVoid()), S_OK);
        const comrt::Bstr h(header), m(message);
        EXPECT_EQ(state->put_Header(h.get()), S_OK);
        EXPECT_EQ(state->put_message(m.get()), S_OK);
        EXPECT_EQ(state->put_CancelVisible(VARIANT_TRUE), S_OK);
        EXPECT_EQ(state->put_CancelEnabled(VARIANT_TRUE), S_OK);
        EXPECT_EQ(state->put_NextVisible(next ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
        EXPECT_EQ(state->put_NextEnabled(VARIANT_TRUE), S_OK);
        EXPECT_EQ(state->put_OKVisible(finish ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
        EXPECT_EQ(state->put_OKEnabled(VARIANT_TRUE), S_OK);
        EXPECT_EQ(state->put_Category(category), S_OK);
        return state;
    }

    PanelView m_view{nullptr};
    QStringList m_messages;
    QStringList m_titles;
};

// Catches pages shown from the wrong flags or at the wrong places, a typed value refused by
// the wrong rule or sent when refused, a Back that drops the typed text, an error that does
// not turn Finish into "OK", and a stop that leaves the panel or the starters as they were.
TEST_F(WizardPanelAcceptance, AxisErrorWizardRunsThroughThePanelTable)
{
    startWindow(Preset::Standard);
    ASSERT_FALSE(tabs()->isTabEnabled(1)) << "the wizard tab is disabled while no wizard runs";
    ASSERT_TRUE(toolbarEnabled("Theta"));
    comrt::ComPtr<IAxis> x;
    ASSERT_EQ(frame().m_pHead->get_XAxis(x.put()), S_OK);
    ASSERT_TRUE(x);
    ASSERT_EQ(frame().m_AppController->calibrateAxisError(x.get(), VARIANT_FALSE), S_OK);

    // The first page: Next and Cancel, once the axis stands at its start.
    ASSERT_TRUE(waitUntil(
        [&] { return m_view.header() == "Axis Error calibration" && m_view.ready("cmdNext") && !m_view.shown("cmdFinish"); },
        std::chrono::seconds(60)));
    EXPECT_TRUE(g_WizardRunning);
    EXPECT_EQ(frame().m_WizardDepth, 1);
    EXPECT_TRUE(tabs()->isTabEnabled(1));
    EXPECT_EQ(tabs()->currentIndex(), 1);
    EXPECT_FALSE(tabs()->isTabEnabled(2));
    EXPECT_FALSE(tabs()->isTabEnabled(3));
    for (const char* key : {"Theta", "Center", "Align", "Height"})
        EXPECT_FALSE(toolbarEnabled(key)) << key;
    EXPECT_TRUE(toolbarEnabled("Purge")) << "only the wizard starters are disabled";
    for (const char* screen : {"Production", "Programming", "ctlDiagnostics", "ctlMachine"})
        EXPECT_TRUE(reached(std::string(screen) + ".SetWizardsButtonsEnabled(False)")) << screen;
    EXPECT_FALSE(m_view.shown("cmdBack"));
    expectArranged();
    EXPECT_EQ(m_view.left("cmdNext"), m_view.frameWidth() - 1335);

    // A caption for a button the panel does not have changes nothing.
    for (int32_t btn : {AB_APPLY, AB_SAVE, AB_REFRESH, AB_MAX_BUTTON})
        panel().buttonCaption(btn, "Apply");
    EXPECT_EQ(m_view.caption("cmdCancel"), "Cancel");
    EXPECT_EQ(m_view.caption("cmdBack"), "Back");
    EXPECT_EQ(m_view.caption("cmdNext"), "Next");
    EXPECT_EQ(m_view.caption("cmdFinish"), "Finish");

    // Next with the input hidden: only the button goes; the wizard asks for its step.
    ASSERT_FALSE(m_view.shown("InputTextBox"));
    m_view.button("cmdNext")->click();
    ASSERT_TRUE(waitUntil([&] { return m_view.shown("InputTextBox") && m_view.ready("cmdNext"); }));
    EXPECT_EQ(m_view.root->findChild<QLabel*>("InputTextBoxCaption")->text(), "Calibration Step");
    EXPECT_TRUE(m_view.shown("InputTextBoxCaption"));
    EXPECT_EQ(panel().inputType(), PT_DOUBLE);
    auto* text = m_view.w("WizardTxtBox");
    EXPECT_EQ(int(std::lround(telvaro::pixelsToTwipsY(text->y()))), 480);
    EXPECT_EQ(int(std::lround(telvaro::pixelsToTwipsY(text->height()))), 975);

    // Refused locally: empty, and an unfinished exponent or sign.
    expectRefused("", "Please, insert Double Value");
    expectRefused("  ", "Please, insert Double Value");
    for (const char* typed : {"1E", "2-", "3e"})
        expectRefused(typed, "Please, insert Double Value");
    EXPECT_EQ(m_view.header(), "Axis Error calibration");

    // Back sends the typed text, unchecked, before its button: the wizard reads it as the
    // step and reports that it is no number, which turns Finish into "OK".
    m_view.input()->setText("1.5.5");
    m_view.button("cmdBack")->click();
    EXPECT_FALSE(m_view.shown("InputTextBox"));
    EXPECT_TRUE(m_view.input()->text().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return m_view.ready("cmdNext"); }));
    m_view.button("cmdNext")->click();
    ASSERT_TRUE(waitUntil([&] { return m_view.text().contains("\"1.5.5\" is not a number.") && m_view.shown("InputTextBox"); }));
    ASSERT_TRUE(waitUntil([&] { return m_view.caption("cmdFinish") == "OK"; }));

    // A complete exponent goes: the step runs past the travel and the last page offers Finish
    // alone beside Cancel.
    m_view.input()->setText("1E3");
    ASSERT_TRUE(waitUntil([&] { return m_view.ready("cmdNext"); }));
    m_view.button("cmdNext")->click();
    ASSERT_TRUE(waitUntil([&] { return m_view.shown("cmdFinish") && !m_view.shown("cmdNext"); }, std::chrono::seconds(60)));
    EXPECT_FALSE(m_view.shown("InputTextBox"));
    EXPECT_TRUE(m_view.text().contains("Calibration finished"));
    expectArranged();
    EXPECT_EQ(m_view.left("cmdFinish"), m_view.frameWidth() - 1335);
    EXPECT_EQ(m_view.caption("cmdFinish"), "OK") << "the error's caption stays until the stop";

    // Cancel ends the wizard: the panel is idle again, its captions back, the starters on.
    m_calls.clear();
    m_view.button("cmdCancel")->click();
    ASSERT_TRUE(waitUntil([&] { return !g_WizardRunning; }, std::chrono::seconds(30)));
    EXPECT_EQ(frame().m_WizardDepth, 0);
    EXPECT_EQ(m_view.caption("cmdFinish"), "Finish");
    EXPECT_EQ(m_view.header(), "");
    for (const char* name : {"cmdCancel", "cmdBack", "cmdNext", "cmdFinish", "InputTextBox", "InputTextBoxCaption"})
        EXPECT_FALSE(m_view.shown(name)) << name;
    EXPECT_EQ(tabs()->currentIndex(), 0);
    EXPECT_FALSE(tabs()->isTabEnabled(1));
    EXPECT_TRUE(tabs()->isTabEnabled(2));
    EXPECT_TRUE(tabs()->isTabEnabled(3));
    EXPECT_TRUE(toolbarEnabled("Theta"));
    EXPECT_TRUE(reached("Production.SetWizardsButtonsEnabled(True)"));
    EXPECT_FALSE(m_view.text().isEmpty()) << "the text box keeps its last text";
}

// Catches a page applied at its event instead of the timer's tick, an earlier page applied
// too, a page of another category shown, the up-looking camera not switched for its pages,
// and check-list lines outside the ten touched.
TEST_F(WizardPanelAcceptance, PagesAreAppliedByTheTickAndTheUpLookingCameraFollowsThem)
{
    startWindow(Preset::Standard);
    ASSERT_TRUE(flag(&IEquipment::get_ULCexists)) << "the machine has an up-looking camera";
    panel().Start();
    panel().showGUI(page("First page", "one", true, false));
    panel().showGUI(page("ULC Align die", "Press Finish when done", true, true));
    EXPECT_EQ(m_view.header(), "") << "nothing is applied before the tick";
    std::set<std::string> headers;
    ASSERT_TRUE(waitUntil([&] {
        headers.insert(m_view.header().toStdString());
        return m_view.header() == "ULC Align die";
    }));
    EXPECT_EQ(headers.count("First page"), 0u) << "the replaced page is never shown";
    EXPECT_EQ(frame().m_RequestedCamera, CAMERA_ULC);
    expectArranged();
    EXPECT_EQ(m_view.left("cmdFinish"), m_view.frameWidth() - 1335);
    EXPECT_EQ(m_view.left("cmdNext"), m_view.frameWidth() - 2670);

    // Finish on the page that says so turns back to the down-looking camera, before the
    // empty input is refused.
    panel().showUserInput(PT_LONG, "Count", "");
    m_messages.clear();
    script().expectDialog("frmMessage", readMessage());
    m_view.button("cmdFinish")->click();
    EXPECT_EQ(m_messages, QStringList{"Please, insert Long Value"});
    EXPECT_EQ(frame().m_RequestedCamera, CAMERA_DLC);

    // A page of another category moves nothing but the buttons.
    panel().showGUI(page("Hidden page", "two", false, false, 1));
    telvarotest::runFor(std::chrono::milliseconds(50));
    EXPECT_EQ(m_view.header(), "ULC Align die");
    EXPECT_TRUE(m_view.shown("cmdNext"));

    // The box takes the keys the page's kind allows.
    panel().showUserInput(PT_LONG, "Count", "");
    m_view.input()->setFocus();
    QTest::keyClicks(m_view.input(), "1a.2");
    EXPECT_EQ(m_view.input()->text(), "12");
    panel().showUserInput(PT_STRING, "Name", "");
    QTest::keyClicks(m_view.input(), "a1");
    EXPECT_EQ(m_view.input()->text(), "a1");

    // The kinds' words.
    const struct {
        int32_t kind;
        const char* word;
    } kWords[] = {{PT_INTEGER, "Any Value"}, {PT_STRING, "String Value"}, {PT_PARLIST, "String Value"}, {7, "Any Value"}};
    for (const auto& row : kWords) {
        panel().showUserInput(row.kind, "Value", "");
        expectRefused("", QString("Please, insert ") + row.word);
    }

    // The check list: ten lines, nothing outside them; a checked line not visible shows
    // neither its label nor its mark.
    panel().showCheckListItem("Vacuum", true, true, 0);
    panel().showCheckListItem("Camera", false, true, 6);
    panel().showCheckListItem("Outside", true, true, 10);
    panel().showCheckListItem("Outside", true, true, -1);
    EXPECT_TRUE(m_view.shown("CheckListText0"));
    EXPECT_TRUE(m_view.shown("CheckListV0"));
    EXPECT_FALSE(m_view.shown("CheckListText6"));
    EXPECT_FALSE(m_view.shown("CheckListV6"));
    EXPECT_EQ(m_form->findChildren<QLabel*>(QRegularExpression("^CheckList")).size(), 20);
    int shownLines = 0;
    for (QLabel* line : m_form->findChildren<QLabel*>(QRegularExpression("^CheckList")))
        shownLines += !line->isHidden();
    EXPECT_EQ(shownLines, 2);
    panel().resetCheckList();
    EXPECT_FALSE(m_view.shown("CheckListText0"));
    panel().stop();

    // A wizard run inside another: its stop leaves the tabs idle, the outer wizard's next
    // page can be answered again.
    panel().Start();
    panel().Start();
    panel().stop();
    EXPECT_FALSE(tabs()->isTabEnabled(1));
    panel().showGUI(page("Outer page", "Yes or No", true, false));
    ASSERT_TRUE(waitUntil([&] { return m_view.header() == "Outer page"; }));
    EXPECT_TRUE(tabs()->isTabEnabled(1));
    EXPECT_TRUE(m_view.ready("cmdNext"));
    EXPECT_TRUE(m_view.ready("cmdCancel"));
    panel().stop();
    // A page applied after the last stop does not open the tab again.
    panel().showGUI(page("Late page", "after the end", true, false));
    ASSERT_TRUE(waitUntil([&] { return m_view.header() == "Late page"; }));
    EXPECT_FALSE(tabs()->isTabEnabled(1));
}

// Catches a page published just before the wizard's reset or stop that is drawn after
// them: its Finish stays offered on the closed wizard and answers the next one's first page.
TEST_F(WizardPanelAcceptance, APageNotYetDrawnWhenTheWizardEndsIsDroppedWithIt)
{
    startWindow(Preset::Standard);
    for (const bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "stop" : "reset");
        panel().Start();
        panel().showGUI(page("Result", "The site is taught", false, true));
        ASSERT_TRUE(waitUntil([&] { return m_view.ready("cmdFinish"); }));
        // The confirmation's page, then the end, in one delivery of the assistant's events.
        panel().showGUI(page("Result", "Press OK", false, true));
        panel().resetGUI(0);
        if (stopped) panel().stop();
        ASSERT_TRUE(waitUntil([&] { return !panel().tmrWizard.enabled(); }));
        for (const char* name : {"cmdFinish", "cmdNext", "cmdCancel", "cmdBack"})
            EXPECT_FALSE(m_view.shown(name)) << name;
        if (!stopped) panel().stop();
        // The next wizard's panel offers nothing until its own first page.
        panel().Start();
        EXPECT_FALSE(m_view.ready("cmdFinish"));
        panel().stop();
    }
}

// Catches axis widgets left frozen inside a wizard during a run or left free after it, a
// freeze that does not give back the earlier states (or freezes the units button or the
// contrast slide), an hourglass that outlives its event and a missing warning.
TEST_F(WizardPanelAcceptance, RunAndServerFreezesRestoreTheControls)
{
    startWindow(Preset::Standard);
    const char* axes[] = {"ctlFocus", "ctlZ", "ctlThetaAxis"};
    const auto axesEnabled = [&](bool enabled) {
        for (const char* name : axes)
            if (telvaro::controlEnabled(m_form->controlObject(name)) != enabled) return false;
        return true;
    };
    ASSERT_TRUE(axesEnabled(true));

    ASSERT_EQ(frame().m_AppController->_fireEvent(6), S_OK);  // ApplicationStarted
    ASSERT_TRUE(waitUntil([&] { return frame().m_ProductionRunning; }));
    EXPECT_TRUE(axesEnabled(false));
    ASSERT_EQ(frame().m_Assistent->_fireEvent(2), S_OK);  // Start
    ASSERT_TRUE(waitUntil([&] { return g_WizardRunning; }));
    EXPECT_TRUE(axesEnabled(true)) << "a wizard inside the run frees the axes";
    ASSERT_EQ(frame().m_Assistent->_fireEvent(3), S_OK);  // stop
    ASSERT_TRUE(waitUntil([&] { return !g_WizardRunning; }));
    EXPECT_TRUE(axesEnabled(false)) << "the run keeps them frozen after the wizard";
    ASSERT_EQ(frame().m_AppController->_fireEvent(41), S_OK);  // ApplicationCompleted
    ASSERT_TRUE(waitUntil([&] { return !frame().m_ProductionRunning; }));
    EXPECT_TRUE(axesEnabled(true));
    EXPECT_TRUE(reached("Production.View(0)"));

    // The server's freeze: two levels in, one out, and every control as it was.
    std::vector<QObject*> controls;
    for (const char* name : {"ctlFocus", "ctlZ", "ctlThetaAxis", "scrollVert", "txtVert", "scrollOblique",
                             "txtOblique", "scrollBright", "txtBright", "scrollGain", "txtGain", "cmdToggleMoveAxes",
                             "cmdMove0", "cmdMove1", "cmdMove2", "cmdMove3"})
        controls.push_back(m_form->controlObject(name));
    for (const telvaro::ToolbarDef& bar : telvaro::mainToolbars())
        for (const telvaro::ToolButtonDef& b : bar.buttons)
            if (!(bar.name == telvaro::kMachToolbar && b.key == "mm")) controls.push_back(m_form->button(bar.name, b.key));
    for (QObject* c : controls)
        ASSERT_NE(c, nullptr);
    telvaro::setControlEnabled(m_form->findChild<QWidget*>("cmdMove2"), false);
    telvaro::setControlEnabled(m_form->button(telvaro::kToolbar2, "Purge"), false);
    std::vector<bool> before;
    for (QObject* c : controls)
        before.push_back(telvaro::controlEnabled(c));
    QObject* units = m_form->button(telvaro::kMachToolbar, "mm");
    QObject* contrast = m_form->findChild<QWidget*>("scrollContrast");
    ASSERT_TRUE(telvaro::controlEnabled(units));
    ASSERT_TRUE(telvaro::controlEnabled(contrast));

    frame().DisableControls();
    for (QObject* c : controls)
        EXPECT_FALSE(telvaro::controlEnabled(c)) << c->objectName().toStdString();
    EXPECT_TRUE(telvaro::controlEnabled(units));
    EXPECT_TRUE(telvaro::controlEnabled(contrast));
    frame().DisableControls();
    frame().EnableControls();
    for (size_t i = 0; i < controls.size(); ++i)
        EXPECT_EQ(telvaro::controlEnabled(controls[i]), before[i]) << controls[i]->objectName().toStdString();

    // The hourglass goes whoever set a pointer.
    QApplication::setOverrideCursor(Qt::CrossCursor);
    ASSERT_EQ(frame().m_AppController->_fireEvent(36), S_OK);  // HourglassCursorOn
    ASSERT_TRUE(waitUntil([&] { return reached("m_AppController.HourglassCursorOn"); }));
    ASSERT_EQ(frame().m_AppController->_fireEvent(37), S_OK);  // HourglassCursorOff
    ASSERT_TRUE(waitUntil([&] { return QApplication::overrideCursor() == nullptr; }));

    // A wizard already running: the warning.
    script().expectMessage("Wizard already started!!!", telvaro::MsgAnswer::Ok);
    ASSERT_EQ(frame().m_AppController->_fireEvent(5), S_OK);
    ASSERT_TRUE(waitUntil([&] { return script().finished(); }));
    ASSERT_FALSE(script().asked().empty());
    EXPECT_EQ(script().asked().back().title, "Warning!");
}

// Catches a loading, cycle or cassette event that does not reach its production screen
// member or the manual loading, and a member called for an event it does not belong to.
TEST_F(WizardPanelAcceptance, ProductionEventsReachTheirScreenMembers)
{
    startWindow(Preset::Standard);
    const auto startsWith = [&](const std::string& prefix) {
        for (const telvarotest::PlaceCall& call : m_calls)
            if (call.place.rfind(prefix, 0) == 0) return true;
        return false;
    };
    const struct {
        const char* event;
        int32_t id;
        std::vector<std::string> reached;
        std::vector<std::string> absent;
        // The manual load screen's red prompts shown and hidden after the event.
        std::vector<const char*> shown = {};
        std::vector<const char*> hidden = {};
    } kRows[] = {
        {"LoadCarriers", 8, {"Production.LoadCarriers", "Production.View(1)"}, {"Production.AutoLoadWC1"}},
        {"LoadSubstrates", 11, {}, {}, {"lblLoadSubstrate"}, {"lblLoadCarriers"}},
        {"LoadAll", 12, {}, {}, {"lblLoadSubstrate", "lblLoadCarriers"}, {}},
        {"NewCycleStarts", 29, {"Production.SetUsedCarrier", "Production.StartNewCycle"}, {}},
        {"AdvanceDieIndex", 40, {"Production.MapIsVisible"}, {"Production.AdvanceDieIdx"}},
        {"EndOfWC", 51, {"Production.EndOfWC"}, {}},
        {"ApplicationStopped", 7, {}, {"Production.View"}},
    };
    const auto prompt = [&](const char* name) {
        auto* label = m_form->findChild<QLabel*>(QString::fromLatin1(name));
        EXPECT_NE(label, nullptr) << name;
        return label;
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.event);
        m_calls.clear();
        ASSERT_EQ(frame().m_AppController->_fireEvent(row.id), S_OK);
        ASSERT_TRUE(waitUntil([&] { return reached(std::string("m_AppController.") + row.event); }));
        for (const std::string& place : row.reached)
            EXPECT_TRUE(startsWith(place)) << place;
        for (const std::string& place : row.absent)
            EXPECT_FALSE(startsWith(place)) << place;
        for (const char* name : row.shown)
            if (QLabel* label = prompt(name)) {
                EXPECT_FALSE(label->isHidden()) << name;
            }
        for (const char* name : row.hidden)
            if (QLabel* label = prompt(name)) {
                EXPECT_TRUE(label->isHidden()) << name;
            }
    }
    bool logged = false;
    telvaro::LogPane& log = m_form->logPane();
    for (int i = 0; i < log.rowCount(); ++i)
        logged = logged || log.text(i) == "End of cassette Event ";
    EXPECT_TRUE(logged);

    // Chained applications load their substrates without the operator.
    comrt::ComPtr<IParams> params;
    ASSERT_EQ(g_AppController->get_GeneralParList(params.put()), S_OK);
    comrt::ComPtr<IParameter> chain;
    const comrt::Bstr key("Chain Applications"), yes("Yes");
    ASSERT_EQ(params->Find(key.get(), chain.put()), S_OK);
    ASSERT_TRUE(chain);
    ASSERT_EQ(chain->put_Val(yes.get()), S_OK);
    QLabel* substrate = prompt("lblLoadSubstrate");
    ASSERT_NE(substrate, nullptr);
    substrate->setVisible(false);
    m_calls.clear();
    ASSERT_EQ(frame().m_AppController->_fireEvent(11), S_OK);
    ASSERT_TRUE(waitUntil([&] { return reached("m_AppController.LoadSubstrates"); }));
    EXPECT_TRUE(substrate->isHidden()) << "no prompt to load a substrate";
}


class WizardPanelAcceptanceScreenshot : public telvarotest::TelvaroScreenTest {};

// Catches a panel that is not drawn on a real page, captions that do not fit their buttons
// and controls of the panel that overlap.
TEST_F(WizardPanelAcceptanceScreenshot, ThetaDetectionPage)
{
    usePreset(Preset::Standard);
    telvaro::MainFrameForm form;
    telvaro::MainWindowLink link(form);
    telvaro::setMainFrameLink(&link);
    ASSERT_TRUE(telvarotest::logInThroughSplash(form));
    const comrt::Bstr name("Nothing"), func("");
    ASSERT_EQ(form.frame().m_AppController->Align(name.get(), func.get(), THETA_AL_TYPE, AX_Y), S_OK);
    auto* header = form.findChild<QLabel*>("lblWizardName");
    ASSERT_TRUE(waitUntil([&] { return header->text() == "Theta detection"; }, std::chrono::seconds(60)));
    telvarotest::runFor(std::chrono::milliseconds(500));
    const QString png = telvarotest::saveScreenshot("wizard-panel-theta-detection");
    ASSERT_FALSE(png.isEmpty());
    QImage image;
    ASSERT_TRUE(image.load(png));
    QWidget* frame = form.findChild<QWidget*>("frWizard");
    ASSERT_TRUE(frame->isVisible());
    EXPECT_GT(telvarotest::regionColours(image, telvarotest::globalRect(frame)), 3) << "the panel is drawn";
    auto* text = form.findChild<telvaro::ScrollTextBox*>("WizardTxtBox");
    EXPECT_FALSE(text->Caption().isEmpty());
    EXPECT_GT(telvarotest::regionColours(image, telvarotest::globalRect(text)), 1) << "the page's text is drawn";
    std::vector<QWidget*> shown;
    for (QWidget* child : frame->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (child->isVisible()) shown.push_back(child);
    for (QWidget* child : shown) {
        if (auto* b = qobject_cast<QPushButton*>(child)) {
            EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text()) + 8) << b->objectName().toStdString();
        }
        EXPECT_TRUE(frame->rect().contains(child->geometry())) << child->objectName().toStdString();
    }
    EXPECT_GE(header->width(), header->sizeHint().width());
    for (size_t a = 0; a < shown.size(); ++a)
        for (size_t b = a + 1; b < shown.size(); ++b)
            EXPECT_FALSE(shown[a]->geometry().intersects(shown[b]->geometry()))
                << shown[a]->objectName().toStdString() << " and " << shown[b]->objectName().toStdString();
    frame->findChild<QPushButton*>("cmdCancel")->click();
    EXPECT_TRUE(waitUntil([&] { return !g_WizardRunning; }, std::chrono::seconds(30)));
    telvaro::setMainFrameLink(nullptr);
}

}  // namespace
