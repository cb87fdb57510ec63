// The tips and pastes panel on the real server: New, Update and Delete of tips and
// pastes, the usage question before a deletion, the die page kept current, and the panel
// on the set-up screen's "Dispenser" tab in the main window.

#include "sets_test_support.h"

#include "dispense/tip_paste.h"
#include "dispense/tip_paste_form.h"
#include "grids/ctl_flex_grid.h"
#include "main_window_fixture.h"
#include "service/machine_setup.h"
#include "service/machine_setup_form.h"
#include "shell/forms.h"
#include "shell/user_manager.h"
#include "shell/work_area.h"
#include "test_kit.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>

#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace setstest;
using telvaro::TipPasteEditor;

// Sets an application's parameter (the "Tip" or "Paste" an application names).
void setAppParameter(const char* app, const char* parameter, const char* value)
{
    comrt::ComPtr<IApplication> a;
    ASSERT_EQ(g_Bonder->getApplicationByName(comrt::Bstr(app).get(), a.put()), S_OK);
    if (!a) {
        ASSERT_EQ(g_Bonder->addNewApplication(comrt::Bstr(app).get()), S_OK);
        ASSERT_EQ(g_Bonder->getApplicationByName(comrt::Bstr(app).get(), a.put()), S_OK);
    }
    ASSERT_TRUE(a);
    comrt::ComPtr<IParams> list;
    ASSERT_EQ(a->get_GeneralParList(list.put()), S_OK);
    comrt::ComPtr<IParameter> p;
    ASSERT_EQ(list->Find(comrt::Bstr(parameter).get(), p.put()), S_OK);
    ASSERT_TRUE(p) << parameter;
    ASSERT_EQ(p->put_Val(comrt::Bstr(value).get()), S_OK);
    ASSERT_EQ(a->Save(), S_OK);
}

// The editor with the die page: the edited die D1 and its chooser, whose re-initialisations
// and grid refills the tests count.
class DispenseSetAcceptanceTipPaste : public telvarotest::TelvaroServerTest {
protected:
    void SetUp() override
    {
        TelvaroServerTest::SetUp();
        m_die = makeDie("D1");
        m_chooser.OnChangeSet = [this](const QString&) {};
        m_page.emplace(m_die, &m_chooser);
    }
    void TearDown() override
    {
        m_page.reset();
        m_chooser = telvaro::DispenseSetChooser();
        m_editor = TipPasteEditor();
        m_die = nullptr;
        TelvaroServerTest::TearDown();
    }
    int refreshes() const { return m_page->gridFills; }
    void expectBox(const char* answer = "OK") { script().expectDialog("frmMessage", m_boxes.press(answer)); }
    std::string asked() const { return joined(m_boxes.shown); }

    comrt::ComPtr<IDie> m_die;
    telvaro::DispenseSetChooser m_chooser;
    std::optional<DiePage> m_page;
    TipPasteEditor m_editor;
    MessageBoxes m_boxes;
};

// Catches a New without a name, a second tip of a name, a message for a taken name, a new
// tip not listed and chosen, and a change that leaves the die page as it was.
TEST_F(DispenseSetAcceptanceTipPaste, NewCreatesTheFirstTipAndAddsNoNameTwice)
{
    ASSERT_TRUE(tipNames().isEmpty()) << "the preset has no tips";
    m_editor.Init();
    EXPECT_TRUE(m_editor.tipOn());
    EXPECT_TRUE(m_editor.names().items.isEmpty());
    EXPECT_EQ(m_editor.names().index, -1);
    EXPECT_FALSE(m_editor.currentTip());
    // Nothing current: Update and Delete do nothing.
    m_editor.typeText("X");
    m_editor.Update();
    m_editor.Delete();
    EXPECT_TRUE(tipNames().isEmpty());
    EXPECT_EQ(refreshes(), 0);

    expectBox();
    m_editor.typeText("");
    m_editor.New();
    EXPECT_EQ(asked(), "Tip and Paste: Please type name. [OK]");

    m_editor.typeText("T1");
    m_editor.New();
    EXPECT_EQ(joined(tipNames()), "T1");
    EXPECT_EQ(joined(m_editor.names().items), "T1");
    EXPECT_EQ(m_editor.names().index, 0);
    EXPECT_EQ(s(telvaro::nameOf(m_editor.currentTip().get())), "T1");
    EXPECT_TRUE(m_editor.updateEnabled());
    EXPECT_TRUE(m_editor.deleteEnabled());
    EXPECT_EQ(refreshes(), 1);

    m_editor.typeText("T2");
    m_editor.New();
    m_editor.typeText("T1");
    m_editor.New();
    EXPECT_EQ(joined(tipNames()), "T1,T2");
    EXPECT_EQ(joined(m_editor.names().items), "T1,T2");
    EXPECT_EQ(s(telvaro::nameOf(m_editor.currentTip().get())), "T2");
    EXPECT_EQ(asked(), "Tip and Paste: Please type name. [OK]") << "no message for a taken name";

    // The pastes are a list of their own; the tip stays current.
    m_editor.chooseKind(false);
    EXPECT_TRUE(m_editor.names().items.isEmpty());
    m_editor.typeText("P1");
    m_editor.New();
    EXPECT_EQ(joined(pasteNames()), "P1");
    EXPECT_EQ(s(telvaro::nameOf(m_editor.currentTip().get())), "T2");
    m_editor.chooseKind(true);
    EXPECT_EQ(joined(m_editor.names().items), "T1,T2");
    EXPECT_EQ(s(telvaro::nameOf(m_editor.currentTip().get())), "T1") << "the first entry";
}

// Catches a wait cursor over New's refusal of an empty name or over its error box, and one
// left on after New.
TEST_F(DispenseSetAcceptanceTipPaste, NewWaitsOnlyWhileItCreates)
{
    // Each change of the cursor with the number of boxes shown by then.
    std::vector<std::string> cursor;
    m_editor.waitCursor = [&](bool on) {
        cursor.push_back((on ? "on:" : "off:") + std::to_string(script().asked().size()));
    };
    m_editor.Init();
    expectBox();
    m_editor.typeText("");
    m_editor.New();
    EXPECT_TRUE(cursor.empty()) << "no wait for a refusal";

    m_editor.typeText("T1");
    m_editor.New();
    EXPECT_EQ(cursor, (std::vector<std::string>{"on:1", "off:1"}));

    // The die page fails to refill: the cursor is back before the error box shows.
    const telvaro::DiePageHooks old = telvaro::setDiePageHooks(
        {[this] { return m_die; }, [] { return nullptr; },
         [] { throw telvaro::RuntimeError(5, QStringLiteral("the grid could not be filled"), QStringLiteral("test")); }});
    script().expectMessage("the grid could not be filled", telvaro::MsgAnswer::Ok);
    m_editor.typeText("T2");
    m_editor.New();
    telvaro::setDiePageHooks(old);
    EXPECT_TRUE(script().finished());
    EXPECT_EQ(script().asked().size(), 2u);
    EXPECT_EQ(cursor, (std::vector<std::string>{"on:1", "off:1", "on:1", "off:1"}));
    EXPECT_EQ(joined(tipNames()), "T1,T2");
}

// Catches a question for an unused object, a question that names the wrong users or
// joins them wrongly, a Cancel that still deletes or refreshes the die page, and a
// deletion that keeps the object's sets or chooses another entry than the last.
TEST_F(DispenseSetAcceptanceTipPaste, DeleteAsksWhenUsedAndNamesTheUsers)
{
    makeTips({"T1", "T2", "T3", "T4", "T5"});
    makePastes({"P1", "P2"});
    makeSet(m_die.get(), "T1", "P1");
    comrt::ComPtr<IDie> d2 = makeDie("D2");
    makeSet(d2.get(), "T4", "P1");
    makeSet(m_die.get(), "T4", "P2");
    setAppParameter("A1", "Tip", "T2");
    setAppParameter("A2", "Tip", "T4");
    const char* tail = ". Press 'OK' to remove the tip along with all the dispense sets containing it, press "
                       "'Cancel' to abort deletion.";
    struct Case {
        const char* name;
        QString tip;
        std::string question;  // empty: none
        const char* answer;
        bool deleted;
    };
    const Case cases[] = {
        {"UnusedAsksNothing", "T3", "", "OK", true},
        {"DiceOnlyCancelled", "T1", std::string("The Tip T1 is used by dice: D1") + tail, "Cancel", false},
        {"ApplicationsOnly", "T2", std::string("The Tip T2 is used by applications: A1") + tail, "OK", true},
        {"DiceAndApplications", "T4", std::string("The Tip T4 is used by dice: D1, D2 and by applications: A2") + tail,
         "OK", true},
    };
    m_editor.Init();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList before = tipNames();
        const QStringList setsBefore = setsOf(m_die.get());
        const int refreshed = refreshes();
        m_editor.clickEntry(m_editor.names().find(c.tip));
        ASSERT_EQ(s(telvaro::nameOf(m_editor.currentTip().get())), s(c.tip));
        m_boxes.shown.clear();
        if (!c.question.empty()) expectBox(c.answer);
        m_editor.Delete();
        ASSERT_TRUE(script().finished());
        EXPECT_EQ(asked(), c.question.empty() ? "" : ": " + c.question + " [OK|Cancel]");
        if (!c.deleted) {
            EXPECT_EQ(tipNames(), before);
            EXPECT_EQ(setsOf(m_die.get()), setsBefore);
            EXPECT_EQ(refreshes(), refreshed) << "a cancelled deletion refreshes nothing";
            continue;
        }
        QStringList expected = before;
        expected.removeAll(c.tip);
        EXPECT_EQ(tipNames(), expected);
        EXPECT_EQ(m_editor.names().items, expected);
        EXPECT_EQ(m_editor.names().index, expected.size() - 1);
        EXPECT_EQ(s(telvaro::nameOf(m_editor.currentTip().get())), s(expected.last()));
        EXPECT_EQ(refreshes(), refreshed + 1);
    }
    EXPECT_EQ(joined(setsOf(m_die.get())), "T1P1:T1/P1") << "the sets of T4 went with it";
    EXPECT_TRUE(setsOf(d2.get()).isEmpty());
    EXPECT_EQ(joined(m_chooser.sets().items), "T1P1") << "the die page's chooser shows the die again";

    // The paste's question, and the last remaining paste deleted leaves nothing current.
    m_editor.chooseKind(false);
    m_editor.clickEntry(m_editor.names().find("P1"));
    m_boxes.shown.clear();
    expectBox();
    m_editor.Delete();
    // The applications took the first paste as their "Paste" when they were made.
    EXPECT_EQ(asked(), ": The Paste P1 is used by dice: D1 and by applications: A1, A2. Press 'OK' to remove the "
                       "paste along with all the dispense sets containing it, press 'Cancel' to abort deletion. "
                       "[OK|Cancel]");
    EXPECT_EQ(joined(pasteNames()), "P2");
    m_editor.Delete();
    EXPECT_TRUE(pasteNames().isEmpty());
    EXPECT_TRUE(m_editor.names().items.isEmpty());
    EXPECT_FALSE(m_editor.currentPaste());
    m_editor.Delete();
    m_editor.Update();
    EXPECT_TRUE(script().finished());
}

// Catches a refused deletion that still takes the entry off the list or changes the
// current tip, and one without its message.
TEST_F(DispenseSetAcceptanceTipPaste, ADeletionTheServerRefusesKeepsTheList)
{
    makeTips({"T1", "T2"});
    m_editor.Init();
    ASSERT_EQ(s(telvaro::nameOf(m_editor.currentTip().get())), "T1");
    // Another screen deleted it meanwhile: it is no longer among the bonder's tips.
    VARIANT_BOOL deleted = VARIANT_FALSE;
    ASSERT_EQ(g_Bonder->deleteTip(tip("T1").get(), &deleted), S_OK);
    ASSERT_EQ(deleted, VARIANT_TRUE);
    expectBox();
    m_editor.Delete();
    EXPECT_EQ(asked(), "New DispenseSet: The Tip can't be deleted. [OK]");
    EXPECT_EQ(joined(m_editor.names().items), "T1,T2");
    EXPECT_EQ(m_editor.names().index, 0);
    EXPECT_EQ(refreshes(), 1);
}

// Catches a rename that is not stored (gone at the next start while the screens showed
// it), a list that keeps the old name or does not choose the new one, and a rename to
// another tip's name that goes through or changes either tip.
TEST_F(DispenseSetAcceptanceTipPaste, UpdateRenamesAndStoresAndRefusesATakenName)
{
    makeTips({"T1", "T3"});
    makePastes({"P1"});
    makeSet(m_die.get(), "T1", "P1", "S1");
    g_CurDispenseSet = setOf(m_die.get(), "S1");
    m_editor.Init();
    ASSERT_EQ(s(telvaro::nameOf(m_editor.currentTip().get())), "T1");
    m_editor.typeText("T2");
    m_editor.Update();
    EXPECT_EQ(joined(m_editor.names().items), "T3,T2");
    EXPECT_EQ(m_editor.names().index, 1);
    EXPECT_EQ(joined(tipNames()), "T2,T3");
    EXPECT_EQ(refreshes(), 1);
    EXPECT_EQ(s(m_chooser.tipText()), "T2") << "the chooser shows the current set's new tip name";

    expectBox();
    m_editor.typeText("T3");
    m_editor.Update();
    EXPECT_EQ(asked(), "Tip and Paste: The Tip T3 already exists.\nPlease type another name. [OK]");
    EXPECT_EQ(joined(tipNames()), "T2,T3");
    EXPECT_EQ(joined(m_editor.names().items), "T3,T2");
    EXPECT_EQ(s(telvaro::nameOf(m_editor.currentTip().get())), "T2");
    EXPECT_EQ(refreshes(), 1);

    expectBox();
    m_editor.typeText("");
    m_editor.Update();
    EXPECT_EQ(asked(), "Tip and Paste: The Tip T3 already exists.\nPlease type another name. [OK],"
                       "Tip and Paste: Please type new name. [OK]");
    EXPECT_EQ(joined(tipNames()), "T2,T3");

    // The next start of the server reads the new name.
    m_page.reset();
    m_chooser = telvaro::DispenseSetChooser();
    m_editor = TipPasteEditor();
    m_die = nullptr;
    g_CurDispenseSet = nullptr;
    telvaro::releaseServerObjects();
    ASSERT_EQ(CoCreateInstance(CLSID_Equipment, nullptr, CLSCTX_ALL, IEquipment::iid, g_Equipment.putVoid()), S_OK);
    ASSERT_EQ(g_Equipment->Start(), S_OK);
    ASSERT_EQ(g_Equipment->get_Bonder(g_Bonder.put()), S_OK);
    EXPECT_EQ(joined(tipNames()), "T2,T3");
    EXPECT_EQ(joined(setsOf(die("D1").get())), "S1:T2/P1");
    m_page.emplace();
}

// Catches a form whose list or buttons show another state than the editor, option buttons
// that do not switch the kind, and a panel that takes another height than its own.
TEST_F(DispenseSetAcceptanceTipPaste, TheFormShowsTheKindAndItsNames)
{
    makeTips({"T1", "T2"});
    makePastes({"P1"});
    telvaro::ctlTipPaste form;
    form.show();
    form.resize(600, 30);
    EXPECT_EQ(form.height(), telvaro::twipsToPixelsY(1575));
    EXPECT_EQ(form.width(), 600);
    form.Init();
    auto* names = form.findChild<QComboBox*>("cmbName");
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(names->count(), 2);
    EXPECT_EQ(names->currentText(), "T1");
    EXPECT_TRUE(form.findChild<QRadioButton*>("optTip")->isChecked());
    EXPECT_TRUE(telvaro::controlEnabled(form.findChild<QPushButton*>("cmdDelete")));
    form.findChild<QRadioButton*>("optPaste")->setChecked(true);
    EXPECT_FALSE(form.logic().tipOn());
    EXPECT_EQ(names->count(), 1);
    EXPECT_EQ(names->currentText(), "P1");
    names->setEditText("P2");
    form.findChild<QPushButton*>("cmdNew")->click();
    EXPECT_EQ(joined(pasteNames()), "P1,P2");
    EXPECT_EQ(names->currentText(), "P2");
    EXPECT_EQ(names->currentIndex(), 1);
    // The buttons stand right-aligned on one row below the name box.
    auto* del = form.findChild<QPushButton*>("cmdDelete");
    auto* upd = form.findChild<QPushButton*>("cmdUpdate");
    auto* add = form.findChild<QPushButton*>("cmdNew");
    EXPECT_EQ(del->y(), upd->y());
    EXPECT_LT(upd->geometry().right(), del->x());
    EXPECT_LT(add->geometry().right(), upd->x());
    EXPECT_GT(del->y(), names->geometry().bottom());
    EXPECT_LE(del->geometry().bottom(), form.height());
    form.Enabled(false);
    EXPECT_FALSE(telvaro::controlEnabled(add));
    EXPECT_TRUE(telvaro::controlEnabled(&form));
}

// The set-up screen in the main window.
class DispenseSetAcceptanceTipPasteSetup : public telvarotest::TelvaroShellAcceptanceMainWindow {
protected:
    telvaro::ctlMachine* machine() const
    {
        return dynamic_cast<telvaro::ctlMachine*>(m_form->workScreen(telvaro::kMachine));
    }
};

// Catches the panel missing from the "Dispenser" tab, not filled by the screen's Init, or
// left disabled for a user limited to that tab.
TEST_F(DispenseSetAcceptanceTipPasteSetup, TheOperatorPlusUsesThePanelOnTheDispenserTab)
{
    start(telvarotest::Preset::Standard);
    makeTips({"T1", "T2"});
    ASSERT_TRUE(g_UserManager.addUser(telvarotest::categoryUser(USER_OPERATOR_PLUS),
                                      telvarotest::categoryPassword(USER_OPERATOR_PLUS), USER_OPERATOR_PLUS));
    menuItem("mnuMachine")->trigger();
    ASSERT_TRUE(machine() && machine()->Initialized());
    telvaro::ctlTipPaste* panel = machine()->tipPaste();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->objectName(), "ctlTipPaste");
    EXPECT_EQ(joined(panel->logic().names().items), "T1,T2");

    ASSERT_TRUE(telvarotest::logInAsCategory(*m_form, USER_OPERATOR_PLUS));
    menuItem("mnuMachine")->trigger();
    QTabBar* tabs = machine()->tabs();
    EXPECT_EQ(tabs->currentIndex(), telvaro::kTabDispenser);
    EXPECT_FALSE(tabs->isTabEnabled(telvaro::kTabBonder));
    EXPECT_TRUE(telvaro::controlEnabled(panel));
    EXPECT_TRUE(panel->isVisibleTo(machine()));
    auto* add = panel->findChild<QPushButton*>("cmdNew");
    EXPECT_TRUE(add->isEnabled()) << "usable, not only flagged";
    EXPECT_FALSE(telvaro::controlEnabled(machine()->findChild<QWidget*>("cmdCalibrateOffset2")));
    // The panel lies below the offsets grid, inside the tab's area.
    QWidget* offsets = machine()->FlexGridControl(telvaro::kDispenserOffsetsGrid);
    EXPECT_GT(panel->y(), offsets->geometry().bottom());
    EXPECT_LE(panel->geometry().bottom(), machine()->findChild<QWidget*>("frSetup")->height());

    // The user at work: a new tip.
    panel->findChild<QComboBox*>("cmbName")->setEditText("T9");
    add->click();
    EXPECT_EQ(joined(tipNames()), "T1,T2,T9");
}

class DispenseSetAcceptanceTipPasteScreenshot : public telvarotest::TelvaroScreenTest {};

// Catches a "Dispenser" tab drawn without the panel, a blank panel, and captions that do
// not fit or controls over one another in it.
TEST_F(DispenseSetAcceptanceTipPasteScreenshot, TheDispenserTabWithTipsAndPastes)
{
    usePreset(telvarotest::Preset::Dispensing);
    telvaro::MainFrameForm form;
    telvaro::MainWindowLink link(form);
    telvaro::setMainFrameLink(&link);
    ASSERT_TRUE(telvarotest::logInThroughSplash(form));
    makeTips({"Tip 0.4 mm", "Tip 0.6 mm"});
    makePastes({"Epoxy"});
    form.findChild<QAction*>("mnuMachine")->trigger();
    auto* machine = dynamic_cast<telvaro::ctlMachine*>(form.workScreen(telvaro::kMachine));
    ASSERT_NE(machine, nullptr);
    machine->tabs()->setCurrentIndex(telvaro::kTabDispenser);
    telvarotest::runFor(std::chrono::milliseconds(500));

    const QString png = telvarotest::saveScreenshot("dispenser-tab-tips-pastes");
    ASSERT_FALSE(png.isEmpty());
    const QImage image = machine->grab().toImage();
    const QString grabbed = QDir("/tmp").filePath("dispenser-tab-tips-pastes-grab.png");
    ASSERT_TRUE(image.save(grabbed));
    std::cout << "grab: " << grabbed.toStdString() << std::endl;

    telvaro::ctlTipPaste* panel = machine->tipPaste();
    ASSERT_TRUE(panel->isVisible());
    const QRect place(panel->mapTo(machine, QPoint(0, 0)), panel->size());
    EXPECT_GT(telvarotest::regionColours(image, place), 3) << "the panel is drawn";
    EXPECT_EQ(panel->findChild<QComboBox*>("cmbName")->currentText(), "Tip 0.4 mm");
    std::vector<QWidget*> shown;
    for (QWidget* child : panel->findChild<QWidget*>("frTipPaste")->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!child->isVisible() || child->objectName().isEmpty()) continue;
        EXPECT_TRUE(panel->rect().contains(child->geometry())) << child->objectName().toStdString();
        if (auto* b = qobject_cast<QAbstractButton*>(child)) {
            EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text())) << b->objectName().toStdString();
        }
        shown.push_back(child);
    }
    EXPECT_EQ(shown.size(), 7u);
    for (size_t i = 0; i < shown.size(); ++i)
        for (size_t j = i + 1; j < shown.size(); ++j)
            EXPECT_FALSE(shown[i]->geometry().intersects(shown[j]->geometry()))
                << shown[i]->objectName().toStdString() << " over " << shown[j]->objectName().toStdString();
    telvaro::setMainFrameLink(nullptr);
}

}  // namespace
