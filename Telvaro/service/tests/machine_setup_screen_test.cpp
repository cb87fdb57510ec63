// The machine set-up screen in the main window on the simulated machine: the "Machine"
// command, the tabs, the Save and Undo pairs against the server's lists, and the screen's
// rights after real logins of each user category.

#include "main_window_fixture.h"
#include "setup_grid_test_support.h"

#include "config/listener_hooks.h"
#include "config/setup_grid_modules.h"
#include "service/machine_setup.h"
#include "service/machine_setup_form.h"
#include "shell/forms.h"
#include "shell/user_manager.h"
#include "shell/work_area.h"

#include <QPushButton>
#include <QTabBar>

#include <set>
#include <string>
#include <vector>

namespace {

using setuptest::cellValue;
using setuptest::value;
using telvaro::ctlMachine;
using telvarotest::Preset;

class MachineSetupAcceptanceScreen : public telvarotest::TelvaroShellAcceptanceMainWindow {
protected:
    ctlMachine* machine() const { return dynamic_cast<ctlMachine*>(m_form->workScreen(telvaro::kMachine)); }

    // "Machine" from the menu; the screen shown.
    ::testing::AssertionResult openMachine()
    {
        menuItem("mnuMachine")->trigger();
        if (!machine() || !machine()->isVisible()) return ::testing::AssertionFailure() << "the set-up screen is hidden";
        return ::testing::AssertionSuccess();
    }
    void selectTab(int tab) { machine()->tabs()->setCurrentIndex(tab); }

    // The tabs whose Save and Undo are both enabled, as "0111..." by tab.
    std::string enabledPairs() const
    {
        std::string bits;
        for (int tab = 0; tab < telvaro::kSetupTabCount; ++tab) {
            QPushButton* save = machine()->saveButton(tab);
            QPushButton* undo = machine()->undoButton(tab);
            bits += save && undo && telvaro::controlEnabled(save) && telvaro::controlEnabled(undo) ? '1' : '0';
        }
        return bits;
    }

    static comrt::ComPtr<IParams> bonderList(HRESULT (IBonder::*get)(IParams**))
    {
        comrt::ComPtr<IParams> list;
        EXPECT_EQ((g_Bonder.get()->*get)(list.put()), S_OK);
        return list;
    }
    static comrt::ComPtr<IParams> headList()
    {
        comrt::ComPtr<IParams> list;
        EXPECT_TRUE(g_BHead) << "the main window holds the bond head";
        if (g_BHead) {
            EXPECT_EQ(g_BHead->get_GeneralParList(list.put()), S_OK);
        }
        return list;
    }

    // Closes the program's window and drops every server reference: the server ends.
    void closeProgram()
    {
        telvaro::setMainFrameLink(nullptr);
        m_form.reset();
        m_link.reset();
        telvaro::releaseServerObjects();
    }
};

// Catches an Init run on every "Machine", a refresh that leaves re-read lists unshown or
// touches the failures grid, the pick-up tool tab shown, grids of a unit left empty, and a
// finished teaching that leaves the bonder's grid as it was.
TEST_F(MachineSetupAcceptanceScreen, MachineInitialisesOnceAndRefreshesLater)
{
    start(Preset::Standard);
    ASSERT_NE(machine(), nullptr);
    EXPECT_FALSE(machine()->Initialized());
    ASSERT_TRUE(openMachine());
    EXPECT_TRUE(machine()->Initialized());
    EXPECT_EQ(g_CurrentView, telvaro::kViewMachine);
    EXPECT_EQ(count("ctlMachine.Init"), 1);
    EXPECT_FALSE(machine()->tabs()->isTabVisible(telvaro::kTabPickUpTool));
    EXPECT_EQ(machine()->tabs()->count(), 12);
    for (int16_t grid : {0, 6, 7, 8, 9, 10, 14}) {
        SCOPED_TRACE("grid " + std::to_string(grid));
        const auto& model = machine()->FlexGridControl(grid)->FlexGrid();
        EXPECT_GT(model.Rows(), 1) << "filled";
        EXPECT_EQ(model.ColWidth(0), 0);
        EXPECT_EQ(model.ColWidth(1), 27 * 114);
        EXPECT_EQ(model.TextMatrix(0, 2), "Value");
    }
    EXPECT_EQ(enabledPairs(), "000000000000");

    // Unsaved server changes of the flipper and the failures list: the refresh re-reads
    // and shows the flipper's list, and leaves the failures grid as it was.
    const auto flipper = bonderList(&IBonder::get_FlipStationParLists);
    const auto failures = headList();
    const std::string flipName = setuptest::editableNumber(flipper.get());
    const std::string failName = setuptest::editableNumber(failures.get(), true);
    ASSERT_FALSE(flipName.empty());
    ASSERT_FALSE(failName.empty());
    const std::string flipStored = value(flipper.get(), flipName);
    const std::string failShown = cellValue(machine()->FlexGridControl(8), failName);
    const std::string failChanged = failShown == "3" ? "4" : "3";
    setuptest::setValue(flipper.get(), flipName, flipStored == "3" ? "4" : "3");
    setuptest::setValue(failures.get(), failName, failChanged);
    ASSERT_NE(value(flipper.get(), flipName), flipStored);
    ASSERT_EQ(value(failures.get(), failName), failChanged);

    ASSERT_TRUE(openMachine());
    EXPECT_EQ(count("ctlMachine.Init"), 1);
    EXPECT_EQ(count("ctlMachine.RefreshControl"), 1);
    EXPECT_EQ(value(flipper.get(), flipName), flipStored) << "re-read";
    EXPECT_EQ(cellValue(machine()->FlexGridControl(6), flipName), flipStored);
    EXPECT_EQ(cellValue(machine()->FlexGridControl(8), failName), failShown) << "the failures grid is not refilled";
    EXPECT_EQ(value(failures.get(), failName), failChanged) << "nor its list re-read";
    EXPECT_FALSE(machine()->tabs()->isTabVisible(telvaro::kTabPickUpTool));

    // A finished teaching re-reads the bonder's general list and shows it.
    const auto general = bonderList(&IBonder::get_GeneralParList);
    const std::string generalName = setuptest::editableNumber(general.get());
    const std::string generalStored = value(general.get(), generalName);
    setuptest::setValue(general.get(), generalName, generalStored == "3" ? "4" : "3");
    machine()->callMember("CompletedTeach", "");
    EXPECT_EQ(value(general.get(), generalName), generalStored);
    EXPECT_EQ(cellValue(machine()->FlexGridControl(0), generalName), generalStored);
    EXPECT_EQ(setuptest::askedTexts(script()), "");
}

// Catches a disabled tab hidden instead of greyed, or an up-looking camera tab offered on
// a machine without that camera.
TEST_F(MachineSetupAcceptanceScreen, WithoutTheUpLookingCameraItsTabIsPresentAndDisabled)
{
    start(Preset::StandardNoULC);
    ASSERT_TRUE(openMachine());
    QTabBar* tabs = machine()->tabs();
    EXPECT_TRUE(tabs->isTabVisible(telvaro::kTabULC));
    EXPECT_FALSE(tabs->isTabEnabled(telvaro::kTabULC));
    EXPECT_EQ(tabs->tabText(telvaro::kTabULC), "ULC");
    EXPECT_TRUE(tabs->isTabEnabled(telvaro::kTabDLC));
}

// Catches an edit that enables other tabs' buttons or none, a Save that stores nothing
// (the value must outlive the server), and buttons left enabled after Save or Undo.
TEST_F(MachineSetupAcceptanceScreen, BonderEditEnablesItsPairAndSaveStoresTheList)
{
    start(Preset::Standard);
    ASSERT_TRUE(openMachine());
    selectTab(telvaro::kTabBonder);
    const auto general = bonderList(&IBonder::get_GeneralParList);
    const std::string name = setuptest::editableNumber(general.get());
    ASSERT_FALSE(name.empty());
    const std::string stored = value(general.get(), name);
    ASSERT_NE(stored, "4.25");

    ASSERT_TRUE(setuptest::editCell(machine()->FlexGridControl(0), name, "4.25"));
    EXPECT_EQ(value(general.get(), name), "4.25") << "the listener wrote the server parameter";
    EXPECT_EQ(enabledPairs(), "100000000000");

    machine()->saveButton(telvaro::kTabBonder)->click();
    EXPECT_EQ(enabledPairs(), "000000000000");

    // Undo after a second edit puts the saved value back and disables the pair.
    ASSERT_TRUE(setuptest::editCell(machine()->FlexGridControl(0), name, "5.5"));
    EXPECT_EQ(enabledPairs(), "100000000000");
    machine()->undoButton(telvaro::kTabBonder)->click();
    EXPECT_EQ(value(general.get(), name), "4.25");
    EXPECT_EQ(cellValue(machine()->FlexGridControl(0), name), "4.25");
    EXPECT_EQ(enabledPairs(), "000000000000");
    EXPECT_EQ(setuptest::askedTexts(script()), "");

    closeProgram();
    ASSERT_EQ(CoCreateInstance(CLSID_Equipment, nullptr, CLSCTX_ALL, IEquipment::iid, g_Equipment.putVoid()), S_OK);
    ASSERT_EQ(g_Equipment->Start(), S_OK);
    ASSERT_EQ(g_Equipment->get_Bonder(g_Bonder.put()), S_OK);
    EXPECT_EQ(value(bonderList(&IBonder::get_GeneralParList).get(), name), "4.25");
}

// Catches a stations Undo that re-reads the general list too (dropping the bonder tab's
// unsaved edit), refills only its own grid, or touches the bonder tab's buttons.
TEST_F(MachineSetupAcceptanceScreen, StationsUndoReReadsOnlyTheStationsList)
{
    start(Preset::Standard);
    ASSERT_TRUE(openMachine());
    const auto general = bonderList(&IBonder::get_GeneralParList);
    const auto stations = bonderList(&IBonder::get_BonderStationsParList);
    const std::string generalName = setuptest::editableNumber(general.get());
    const std::string stationName = setuptest::editableNumber(stations.get());
    ASSERT_FALSE(generalName.empty());
    ASSERT_FALSE(stationName.empty());
    const std::string stationStored = value(stations.get(), stationName);

    selectTab(telvaro::kTabBonder);
    ASSERT_TRUE(setuptest::editCell(machine()->FlexGridControl(0), generalName, "4.25"));
    selectTab(telvaro::kTabStations);
    ASSERT_TRUE(setuptest::editCell(machine()->FlexGridControl(7), stationName, "12.5"));
    EXPECT_EQ(enabledPairs(), "100000010000");

    machine()->undoButton(telvaro::kTabStations)->click();
    EXPECT_EQ(value(stations.get(), stationName), stationStored);
    EXPECT_EQ(cellValue(machine()->FlexGridControl(7), stationName), stationStored);
    EXPECT_EQ(value(general.get(), generalName), "4.25") << "the general list is not re-read";
    EXPECT_EQ(cellValue(machine()->FlexGridControl(0), generalName), "4.25");
    EXPECT_EQ(enabledPairs(), "100000000000") << "the bonder tab keeps its pair";
    EXPECT_EQ(setuptest::askedTexts(script()), "");
}

// Catches a Save or Undo that acts before its module took its list: nothing is stored or
// re-read, and no box is shown.
TEST_F(MachineSetupAcceptanceScreen, SaveAndUndoBeforeTheSetUpDoNothing)
{
    start(Preset::Standard);
    ASSERT_FALSE(machine()->Initialized());
    const auto flipper = bonderList(&IBonder::get_FlipStationParLists);
    const auto general = bonderList(&IBonder::get_GeneralParList);
    const std::string flipName = setuptest::editableNumber(flipper.get());
    const std::string generalName = setuptest::editableNumber(general.get());
    const std::string flipStored = value(flipper.get(), flipName);
    setuptest::setValue(flipper.get(), flipName, "3");
    setuptest::setValue(general.get(), generalName, "3");

    for (int tab = 0; tab < telvaro::kSetupTabCount; ++tab)
        telvaro::runTabUndo(tab);
    EXPECT_EQ(value(flipper.get(), flipName), "3") << "not re-read";
    EXPECT_EQ(value(general.get(), generalName), "3") << "not re-read";
    for (int tab = 0; tab < telvaro::kSetupTabCount; ++tab)
        telvaro::runTabSave(tab);
    ASSERT_EQ(flipper->Refresh(), S_OK);
    EXPECT_EQ(value(flipper.get(), flipName), flipStored) << "not stored";
    EXPECT_EQ(setuptest::askedTexts(script()), "");
}

// Catches a layout that runs before the screen is initialised.
TEST_F(MachineSetupAcceptanceScreen, AResizeBeforeInitMovesNothing)
{
    start(Preset::Standard);
    ctlMachine* screen = machine();
    std::vector<QRect> before;
    const auto children = screen->findChildren<QWidget*>();
    for (QWidget* w : children)
        before.push_back(w->geometry());
    screen->resize(screen->width() + 300, screen->height() + 200);
    for (qsizetype i = 0; i < children.size(); ++i)
        EXPECT_EQ(children[i]->geometry(), before[size_t(i)]) << children[i]->objectName().toStdString();

    // After Init the same resize arranges the screen: the frame fills it.
    ASSERT_TRUE(openMachine());
    screen->resize(screen->width() + 300, screen->height() + 200);
    EXPECT_EQ(screen->findChild<QWidget*>("frSetup")->geometry(), screen->rect());
}

// Catches the listener's rules reaching no set-up grid or the wrong one, a wafer system
// caption other than the selected option's, and "Test Barcode" left as it was.
TEST_F(MachineSetupAcceptanceScreen, TheListenerReachesTheScreenThroughTheWindow)
{
    start(Preset::Standard);
    telvaro::ListenerHooks& hooks = telvaro::listenerHooks();
    ASSERT_TRUE(openMachine());
    for (int16_t grid : {0, 7, 14})
        EXPECT_EQ(hooks.FlexGridControl(grid), machine()->FlexGridControl(grid)) << grid;
    EXPECT_EQ(hooks.FlexGridControl(15), nullptr);
    // The simulated machine's wafer table runs simulated: the waffle system is selected.
    EXPECT_EQ(hooks.getWPS(), "Waffle");
    QWidget* barcode = machine()->findChild<QWidget*>("cmdTestBarcode");
    ASSERT_TRUE(telvaro::controlEnabled(barcode));
    hooks.BarcodeTestUpdate(false);
    EXPECT_FALSE(telvaro::controlEnabled(barcode));
    hooks.BarcodeTestUpdate(true);
    EXPECT_TRUE(telvaro::controlEnabled(barcode));
    hooks.RefreshRunParams();  // no run-parameter grid yet: nothing happens
    EXPECT_EQ(setuptest::askedTexts(script()), "");
}

class MachineSetupAcceptanceRights : public telvarotest::TelvaroShellAcceptanceMainWindow {
protected:
    ctlMachine* machine() const { return dynamic_cast<ctlMachine*>(m_form->workScreen(telvaro::kMachine)); }

    ::testing::AssertionResult logInAs(int32_t category) { return telvarotest::logInAsCategory(*m_form, category); }

    bool enabled(const char* name) const
    {
        QWidget* w = machine()->findChild<QWidget*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w && telvaro::controlEnabled(w);
    }
    // The named controls of the screen (not the parts of a grid, of the tab strip or of a user control) that are
    // enabled by their own flag, sorted.
    std::set<std::string> enabledControls() const
    {
        std::set<std::string> names;
        for (QWidget* w : machine()->findChildren<QWidget*>()) {
            if (w->objectName().isEmpty() || !telvaro::controlEnabled(w)) continue;
            bool inGrid = false;
            for (QWidget* p = w->parentWidget(); p && p != machine(); p = p->parentWidget())
                inGrid = inGrid || qobject_cast<grids::ctlFlexGrid*>(p) || qobject_cast<QTabBar*>(p) ||
                         telvaro::isUserControl(p);
            if (!inGrid) names.insert(w->objectName().toStdString());
        }
        return names;
    }
};

// Catches operator plus given the whole screen or the second offsets calibration, any other
// category (the operator and the spare 6 included) left restricted, an engineer left
// restricted by an earlier login, and a screen left usable when nobody is logged in.
TEST_F(MachineSetupAcceptanceRights, EachCategoryGetsTheWholeScreenOrTheDispenserTab)
{
    start(Preset::Standard);
    for (int32_t category = 0; category <= 6; ++category)
        ASSERT_TRUE(g_UserManager.addUser(telvarotest::categoryUser(category),
                                          telvarotest::categoryPassword(category), category)) << category;
    menuItem("mnuMachine")->trigger();
    ASSERT_TRUE(machine()->Initialized());
    QTabBar* tabs = machine()->tabs();

    for (int32_t category : {0, 1, 5, 2, 6, 3, 4}) {
        SCOPED_TRACE("category " + std::to_string(category));
        ASSERT_TRUE(logInAs(category));
        const bool whole = category != USER_OPERATOR_PLUS;
        for (int tab = 0; tab < tabs->count(); ++tab)
            EXPECT_EQ(tabs->isTabEnabled(tab), whole || tab == telvaro::kTabDispenser) << "tab " << tab;
        EXPECT_FALSE(tabs->isTabVisible(telvaro::kTabPickUpTool));
        for (const char* name : {"ctlTipPaste", "frTab2", "SetupFGCtl2", "cmdCalibrateOffset", "cmdSaveDispenser",
                                 "cmdUndoDispenser"})
            EXPECT_TRUE(enabled(name)) << name;
        for (const char* name : {"cmdCalibrateOffset2", "SetupFGCtl0", "cmdSaveBonder", "frTab0", "cmdTestBarcode"})
            EXPECT_EQ(enabled(name), whole) << name;
        if (!whole) {
            EXPECT_EQ(tabs->currentIndex(), telvaro::kTabDispenser);
            EXPECT_TRUE(machine()->findChild<QWidget*>("frTab2")->isVisibleTo(machine()));
            EXPECT_EQ(enabledControls(), (std::set<std::string>{"frSetup", "SetupTab", "ctlTipPaste", "frTab2",
                                                                "SetupFGCtl2", "cmdCalibrateOffset",
                                                                "cmdSaveDispenser", "cmdUndoDispenser"}));
        }
    }

    // Nobody logged in: every control disabled, and no list.
    g_UserManager = telvaro::CUserManager([] { return g_Bonder; });
    ASSERT_LT(g_UserManager.UserCategory(), 0);
    const telvaro::ControlList list = machine()->GetAllowedControls();
    EXPECT_EQ(list.kind, telvaro::ControlList::Kind::Empty);
    EXPECT_EQ(enabledControls(), (std::set<std::string>{"frSetup", "SetupTab"}));
    EXPECT_EQ(setuptest::askedTexts(script()), "");
}

}  // namespace
