// The diagnostics and set-up screens as the operator's mouse and keys drive them in the
// main window on the simulated machine: every switch and slide from the state its screen
// opens in, the controls each user category may use, "Read Barcode " beside a waiting
// wizard, and what the set-up screen stores (nothing that was not saved), read by a second
// process once the program has ended.

#include "diagnostics_fixture.h"
#include "setup_grid_test_support.h"
#include "stored_reader.h"

#include "config/setup_unit_grids.h"
#include "config/slots_listener.h"
#include "config/tool_station_grids.h"
#include "config/us_listener.h"
#include "grids/ctl_flex_grid.h"
#include "grids/flex_grid_list_editor.h"
#include "grids/flex_grid_text_editor.h"
#include "grids/flex_grid_view.h"
#include "mainframe/main_frame.h"
#include "service/diagnostics.h"
#include "service/machine_setup.h"
#include "service/machine_setup_form.h"
#include "shell/forms.h"
#include "shell/log_pane.h"
#include "shell/user_manager.h"
#include "widgets/ctl_effector.h"
#include "widgets/ctl_force.h"
#include "widgets/cw_slide.h"

#include "engine/testing/pseudo_terminal_reader.h"

#include <QComboBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <string>

namespace {

using telvarotest::Preset;
using telvarotest::waitUntil;

class DeviceScreensRepairAcceptance : public telvarotest::DiagnosticsScreenTest {
protected:
    static comrt::ComPtr<IEff> eff(enLLDObj id)
    {
        comrt::ComPtr<ILLDConfigurator> config;
        EXPECT_EQ(g_Equipment->get_LLDConfig(config.put()), S_OK);
        comrt::ComPtr<IEff> e;
        EXPECT_EQ(config->getEffector(id, e.put()), S_OK);
        return e;
    }
    static double value(enLLDObj id)
    {
        double v = -12345;
        EXPECT_EQ(eff(id)->get_Val(&v), S_OK);
        return v;
    }
    static bool idle(enLLDObj id)
    {
        VARIANT_BOOL busy = VARIANT_TRUE;
        return eff(id)->isBusy(&busy) == S_OK && busy == VARIANT_FALSE;
    }
    static ::testing::AssertionResult settled(std::initializer_list<enLLDObj> ids)
    {
        for (enLLDObj id : ids)
            if (!waitUntil([&] { return idle(id); })) return ::testing::AssertionFailure() << "effector " << id << " busy";
        return ::testing::AssertionSuccess();
    }
    // The operator presses the slide at the place of one value, drags to another and lets go.
    static void drag(telvaro::CwSlide* slide, double from, double to)
    {
        const QPoint start = slide->placeOf(from).toPoint();
        const QPoint end = slide->placeOf(to).toPoint();
        QTest::mousePress(slide, Qt::LeftButton, Qt::NoModifier, start);
        for (const QPoint& at : {(start + end) / 2, end}) {
            QMouseEvent move(QEvent::MouseMove, at, slide->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(slide, &move);
        }
        QTest::mouseRelease(slide, Qt::LeftButton, Qt::NoModifier, end);
    }
    void click(const char* name) { QTest::mouseClick(widget<QPushButton>(name), Qt::LeftButton); }
    bool logged(const std::string& text)
    {
        telvaro::LogPane& pane = m_form->logPane();
        for (int i = 0; i < pane.rowCount(); ++i)
            if (pane.text(i).find(text) != std::string::npos) return true;
        return false;
    }
    QPushButton* offered(const char* name) const
    {
        QPushButton* b = wizardButton(name);
        return b && !b->isHidden() && b->isEnabled() ? b : nullptr;
    }
    static bool controllerBusy()
    {
        VARIANT_BOOL busy = VARIANT_TRUE;
        return g_AppController->get_isBusy(&busy) != S_OK || busy != VARIANT_FALSE;
    }

    // ---- The set-up screen

    telvaro::ctlMachine* machine() const
    {
        return dynamic_cast<telvaro::ctlMachine*>(m_form->workScreen(telvaro::kMachine));
    }
    ::testing::AssertionResult openMachine()
    {
        menuItem("mnuMachine")->trigger();
        if (!machine() || !machine()->isVisible()) return ::testing::AssertionFailure() << "the set-up screen is hidden";
        return ::testing::AssertionSuccess();
    }
    grids::ctlFlexGrid* grid(int16_t index) const { return machine()->FlexGridControl(index); }
    const std::string& cell(int16_t index, int32_t row, int32_t col) const
    {
        return grid(index)->FlexGrid().TextMatrix(row, col);
    }
    // Clicks the cell as the operator does; the editor the listener opened, or none.
    QWidget* clickCell(int16_t index, int32_t row, int32_t col)
    {
        auto& view = grid(index)->view();
        const QModelIndex at = view.itemModel()->index(row, col);
        view.scrollTo(at);
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, view.visualRect(at).center());
        if (grid(index)->textEditor().isVisible()) return &grid(index)->textEditor();
        if (grid(index)->listEditor().isVisible()) return &grid(index)->listEditor();
        return nullptr;
    }
    // Empties or retypes the cell with the keys and commits it with Enter.
    ::testing::AssertionResult type(int16_t index, int32_t row, int32_t col, const QString& text)
    {
        auto& editor = grid(index)->textEditor();
        if (clickCell(index, row, col) != &editor)
            return ::testing::AssertionFailure() << "no text editor over " << row << "," << col;
        editor.selectAll();
        QTest::keyClick(&editor, Qt::Key_Backspace);
        QTest::keyClicks(&editor, text);
        QTest::keyClick(&editor, Qt::Key_Return);
        return ::testing::AssertionSuccess();
    }
    static comrt::ComPtr<IToolStation> station()
    {
        comrt::ComPtr<IToolStation> s;
        EXPECT_EQ(g_BHead->get_ToolStation(s.put()), S_OK);
        return s;
    }
    static std::string toolName(int32_t slot)
    {
        comrt::Bstr name;
        EXPECT_EQ(station()->getToolName(slot, name.put()), S_OK);
        return name.utf8();
    }
    static double byName(HRESULT (IToolStation::*get)(BSTR, double*), const std::string& tool)
    {
        double v = -12345;
        EXPECT_EQ((station().get()->*get)(comrt::Bstr(tool).get(), &v), S_OK);
        return v;
    }
    // The program ends (its window and every server reference) and a second process reads
    // what the set-up screen stored.
    telvarotest::StoredValues storedAfterTheProgram()
    {
        telvaro::setMainFrameLink(nullptr);
        m_form.reset();
        m_link.reset();
        telvaro::releaseServerObjects();
        return telvarotest::readInSecondProcess("DeviceScreensRepairAcceptanceStored.*", dataRoot());
    }
};

// ---- Switches and slides

// Catches a mouse that takes the grey second pointer (a tie at the switch's "Off"): a
// dragged switch writes nothing, and a press at the flipper slide's other end flips nothing.
TEST_F(DeviceScreensRepairAcceptance, EverySwitchAndSlideFollowsTheMouseFromTheStateItsScreenOpensIn)
{
    start(Preset::Standard);
    ASSERT_TRUE(openDiagnostics());

    // "Dispenser Rotation": opens at "Off".
    selectTab(telvaro::kDiagDispenserTab);
    telvaro::CwSlide* rotation = screen()->rotationSwitch();
    ASSERT_EQ(rotation->Value(), 0.0);
    const struct {
        const char* name;
        double to, backward, forward;
    } turns[] = {{"Forward", 1, 0, 1}, {"Reverse", -1, 1, 0}, {"Off", 0, 0, 0}};
    for (const auto& turn : turns) {
        SCOPED_TRACE(turn.name);
        ASSERT_TRUE(settled({LLD_O_EFF_DISPENSER_ROTATION_BACKWARD, LLD_O_EFF_DISPENSER_ROTATION_FORWARD}));
        drag(rotation, rotation->Value(), turn.to);
        EXPECT_EQ(rotation->Value(), turn.to) << "shown";
        EXPECT_EQ(value(LLD_O_EFF_DISPENSER_ROTATION_BACKWARD), turn.backward);
        EXPECT_EQ(value(LLD_O_EFF_DISPENSER_ROTATION_FORWARD), turn.forward);
    }

    // The pressure slide: dragged from its minimum, it writes what it shows.
    auto* pressure = widget<telvaro::ctlEffector>("ctlDispenserPressure");
    telvaro::CwSlide& slide = pressure->slider();
    ASSERT_TRUE(settled({LLD_O_EFF_BOND_FORCE_VAL}));
    const double target = slide.axisMinimum() + 0.7 * (slide.axisMaximum() - slide.axisMinimum());
    drag(&slide, slide.axisMinimum(), target);
    EXPECT_NEAR(slide.Value(), target, (slide.axisMaximum() - slide.axisMinimum()) / 40);
    EXPECT_TRUE(waitUntil([&] { return std::abs(value(LLD_O_EFF_BOND_FORCE_VAL) - slide.Value()) < 1e-9; }))
        << "written " << value(LLD_O_EFF_BOND_FORCE_VAL) << ", shown " << slide.Value();

    // "Activate" and "EPR": both open at "Off".
    selectTab(telvaro::kDiagBondTab);
    telvaro::CwSlide* activate = screen()->activateSwitch();
    telvaro::CwSlide* erp = screen()->erpSwitch();
    ASSERT_EQ(activate->Value(), 0.0);
    ASSERT_EQ(erp->Value(), 0.0);
    comrt::ComPtr<IForce> force;
    ASSERT_EQ(g_BHead->get_force(force.put()), S_OK);
    comrt::ComPtr<IParams> calibration;
    ASSERT_EQ(force->get_CalibrationParList(calibration.put()), S_OK);
    setuptest::setValue(calibration.get(), "Maximal EPR output", "1234");
    ASSERT_TRUE(settled({LLD_O_EFF_BOND_FORCE_VAL}));
    drag(erp, 0, 1);
    EXPECT_EQ(erp->Value(), 1.0);
    EXPECT_EQ(value(LLD_O_EFF_BOND_FORCE_VAL), 1234.0) << "MAX writes the maximal output";
    ASSERT_TRUE(settled({LLD_O_EFF_BOND_FORCE_DOWN, LLD_O_EFF_BOND_FORCE_UP}));
    drag(activate, 0, -1);
    EXPECT_EQ(activate->Value(), -1.0);
    EXPECT_EQ(value(LLD_O_EFF_BOND_FORCE_DOWN), 1.0);
    EXPECT_EQ(value(LLD_O_EFF_BOND_FORCE_UP), 0.0);
    EXPECT_FALSE(telvaro::controlEnabled(erp)) << "EPR frozen while the force acts";
    // The force slide, now enabled: dragged to 180 over a range to 200, it stands at 180.
    telvaro::ctlForceEffector* forceSlide = screen()->forceEffector();
    ASSERT_TRUE(forceSlide->Enabled());
    forceSlide->min(0);
    forceSlide->max(200);
    drag(&forceSlide->slide(), forceSlide->slide().Value(), 180);
    EXPECT_NEAR(forceSlide->Value(), 180.0, 5.0) << "the value pointer follows";
    ASSERT_TRUE(waitUntil([&] {
        VARIANT_BOOL busy = VARIANT_TRUE;
        return force->get_busy(&busy) == S_OK && busy == VARIANT_FALSE;
    }));
    ASSERT_TRUE(settled({LLD_O_EFF_BOND_FORCE_DOWN, LLD_O_EFF_BOND_FORCE_UP}));
    drag(activate, -1, 0);
    EXPECT_EQ(value(LLD_O_EFF_BOND_FORCE_DOWN), 0.0);
    EXPECT_TRUE(telvaro::controlEnabled(erp));

    // "Flipper": opens at "close"; a press at "open" flips back, a press at "close" forward.
    selectTab(telvaro::kDiagFlipperTab);
    telvaro::CwSlide* flipper = screen()->flipperSwitch();
    const auto position = [] {
        MoveDirection d = MD_FORWARD;
        EXPECT_EQ(g_Bonder->get_FlipperPos(&d), S_OK);
        return d;
    };
    for (const auto& [at, direction] : {std::pair{-1.0, MD_BACKWARD}, std::pair{1.0, MD_FORWARD}}) {
        drag(flipper, at, at);
        EXPECT_EQ(flipper->Value(), at);
        EXPECT_TRUE(waitUntil([&] { return position() == direction; })) << at;
    }
    EXPECT_EQ(setuptest::askedTexts(script()), "");
}

// ---- Rights

// Catches the operator's granted controls disabled with the screen itself, and the spare
// category 6 given the operator's screens instead of everything.
TEST_F(DeviceScreensRepairAcceptance, EachCategoryReachesTheControlsItsRightsGrant)
{
    start(Preset::Standard);
    for (int32_t category : {0, 6})
        ASSERT_TRUE(g_UserManager.addUser(telvarotest::categoryUser(category), telvarotest::categoryPassword(category),
                                          category));
    ASSERT_TRUE(openDiagnostics());
    ASSERT_TRUE(waitUntil([&] { return logged("The Init was successful"); }));
    const char* granted[] = {"cmdTestOffset", "cmdToolOffset", "ctlToolContact", "ctlToolHolder", "frTab0", "frTab11"};
    for (int32_t category : {0, 6}) {
        SCOPED_TRACE("category " + std::to_string(category));
        ASSERT_TRUE(telvarotest::logInAsCategory(*m_form, category));
        ASSERT_TRUE(openDiagnostics());
        for (const char* name : granted)
            EXPECT_TRUE(widget(name)->isEnabled()) << name << " usable";
        EXPECT_EQ(widget("btnMainAir")->isEnabled(), category != 0);
        EXPECT_EQ(widget("cmbCalibAxis")->isEnabled(), category != 0) << "the error map";
        // A click on a granted button reaches its handler: the tool offset test starts.
        selectTab(telvaro::kDiagPickupToolTab);
        click("cmdTestOffset");
        ASSERT_TRUE(waitUntil([&] { return offered("cmdCancel") || offered("cmdFinish"); }));
        (offered("cmdCancel") ? offered("cmdCancel") : offered("cmdFinish"))->click();
        ASSERT_TRUE(waitUntil([&] { return !m_form->frame().IsWizardActive() && !controllerBusy(); }));
        // The set-up screen is whole for every category but operator plus.
        ASSERT_TRUE(openMachine());
        for (int tab = 0; tab < machine()->tabs()->count(); ++tab) {
            if (tab != telvaro::kTabULC && tab != telvaro::kTabToolStation) {
                EXPECT_TRUE(machine()->tabs()->isTabEnabled(tab)) << "tab " << tab;
            }
        }
        EXPECT_TRUE(machine()->findChild<QWidget*>(QStringLiteral("cmdRefreshCam"))->isEnabled());
    }
}

// ---- "Read Barcode " and the wizards

// Catches "Read Barcode " left usable while a wizard of the screen waits: its click polls the
// controller, which the wizard keeps busy, on the GUI thread, and the program freezes with
// the wizard unanswerable; and "Teach" unfrozen by a choice of slot meanwhile.
TEST_F(DeviceScreensRepairAcceptance, ReadBarcodeWhileAWizardWaitsLetsBothEnd)
{
    start(Preset::Cassette);
    ASSERT_TRUE(waitUntil([&] { return logged("The Init was successful"); }));
    ASSERT_TRUE(openDiagnostics());
    enginetest::PseudoTerminalReader reader;
    ASSERT_NO_FATAL_FAILURE(reader.open());
    reader.answer("WB42");

    // A levelling wizard of the screen waits at its first page.
    selectTab(10);
    click("cmdLevelling0");
    ASSERT_TRUE(waitUntil([&] { return offered("cmdCancel") || offered("cmdFinish"); }));
    ASSERT_TRUE(controllerBusy()) << "the wizard holds the controller";
    selectTab(telvaro::kDiagCassetteTab);
    QPushButton* read = widget<QPushButton>("cmdReadBarcode");
    EXPECT_FALSE(read->isEnabled()) << "frozen with the wizard buttons";
    QTest::mouseClick(read, Qt::LeftButton);
    selectTab(telvaro::kDiagToolStationTab);
    EXPECT_FALSE(widget("cmdTeachSlot")->isEnabled()) << "the tab's slot choice keeps Teach frozen";

    // The program runs on: the wizard is answered from its panel and ends; then the barcode.
    (offered("cmdCancel") ? offered("cmdCancel") : offered("cmdFinish"))->click();
    ASSERT_TRUE(waitUntil([&] { return !m_form->frame().IsWizardActive() && !controllerBusy(); }));
    EXPECT_TRUE(waitUntil([&] { return read->isEnabled() && widget("cmdTeachSlot")->isEnabled(); }));
    selectTab(telvaro::kDiagCassetteTab);
    script().expectMessage("str :WB42", telvaro::MsgAnswer::Ok);
    QTest::mouseClick(read, Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return script().finished(); })) << "the barcode is shown";
    EXPECT_NE(reader.written().find(enginetest::PseudoTerminalReader::kTrigger), std::string::npos);
}

// ---- What the set-up screen stores

// Catches "Swap Cameras" storing a down-looking camera grid edit that was never saved.
TEST_F(DeviceScreensRepairAcceptance, SwapCamerasStoresOnlyTheCameraNumbers)
{
    start(Preset::Standard);
    comrt::ComPtr<IDLC> dlcObject;
    ASSERT_EQ(g_Equipment->get_dlc(dlcObject.put()), S_OK);
    comrt::ComPtr<IBasicCamera> dlc;
    ASSERT_EQ(dlcObject->QueryInterface(IBasicCamera::iid, dlc.putVoid()), S_OK);
    comrt::ComPtr<IParams> list;
    ASSERT_EQ(dlc->get_GeneralParList(list.put()), S_OK);
    const std::string name = setuptest::editableNumber(list.get());
    ASSERT_FALSE(name.empty());
    const std::string stored = setuptest::value(list.get(), name);
    int32_t number = -1;
    ASSERT_EQ(dlc->get_deviceNo(&number), S_OK);

    ASSERT_TRUE(openMachine());
    machine()->tabs()->setCurrentIndex(telvaro::kTabDLC);
    ASSERT_TRUE(setuptest::editCell(grid(telvaro::kDLCGrid), name, "7"));
    ASSERT_NE(stored, "7");
    QTest::mouseClick(machine()->findChild<QPushButton*>(QStringLiteral("cmdRefreshCam")), Qt::LeftButton);
    EXPECT_EQ(setuptest::cellValue(grid(telvaro::kDLCGrid), name), stored) << "the grid shows the store";

    list = nullptr;
    dlc = nullptr;
    dlcObject = nullptr;
    telvarotest::StoredValues read = storedAfterTheProgram();
    EXPECT_EQ(read["dlc/" + name], stored) << "the unsaved edit was stored";
    EXPECT_EQ(read["dlc number"], std::to_string(number == 0 ? 1 : 0)) << "the number is stored";
}

// Catches an emptied dispenser offset cell stored as 0 at once.
TEST_F(DeviceScreensRepairAcceptance, AnEmptiedOffsetCellIsRefusedAndTheOffsetKept)
{
    start(Preset::Standard);
    comrt::ComPtr<IDispenser> dispenser;
    ASSERT_EQ(g_BHead->get_Dispenser(dispenser.put()), S_OK);
    ASSERT_EQ(dispenser->put_DispenserXOffset(1.5), S_OK);
    ASSERT_EQ(dispenser->Save(), S_OK);
    ASSERT_TRUE(openMachine());
    machine()->tabs()->setCurrentIndex(telvaro::kTabDispenser);
    ASSERT_EQ(cell(telvaro::kOffsetsGrid, 1, 2), "1.5");
    // A number is taken.
    ASSERT_TRUE(type(telvaro::kOffsetsGrid, 1, 2, "2.25"));
    double x = 0;
    ASSERT_EQ(dispenser->get_DispenserXOffset(&x), S_OK);
    EXPECT_EQ(x, 2.25);
    for (const char* typed : {"", "-"}) {
        SCOPED_TRACE(std::string("typed \"") + typed + "\"");
        script().expectMessage("Type mismatch", telvaro::MsgAnswer::Ok);
        ASSERT_TRUE(type(telvaro::kOffsetsGrid, 1, 2, QString::fromUtf8(typed)));
        EXPECT_TRUE(script().finished()) << "the error is shown";
        EXPECT_EQ(cell(telvaro::kOffsetsGrid, 1, 2), "2.25") << "the cell shows the offset again";
        ASSERT_EQ(dispenser->get_DispenserXOffset(&x), S_OK);
        EXPECT_EQ(x, 2.25) << "the offset is kept";
    }
    dispenser = nullptr;
    EXPECT_EQ(storedAfterTheProgram()["dispenser x offset"], "2.25") << "the offset is kept in the store";
}

// Catches an ordinary "Tool 13" given the home angle 180 copied over the taught ultrasonic
// slot 25 by the next fill of the slots grid.
TEST_F(DeviceScreensRepairAcceptance, AnOrdinaryTool13AtAHalfTurnLeavesTheTaughtUltrasonicSlotAlone)
{
    start(Preset::Standard);
    ASSERT_EQ(station()->setToolName(13, comrt::Bstr("Tool 13").get()), S_OK);
    ASSERT_EQ(toolName(25), telvaro::kUltrasonicTool);
    ASSERT_EQ(station()->put_XPos(comrt::Bstr(telvaro::kUltrasonicTool).get(), 41.5), S_OK);
    ASSERT_EQ(station()->put_YPos(comrt::Bstr(telvaro::kUltrasonicTool).get(), -7.25), S_OK);
    ASSERT_TRUE(openMachine());
    machine()->tabs()->setTabVisible(telvaro::kTabToolStation, true);
    machine()->tabs()->setCurrentIndex(telvaro::kTabToolStation);
    ASSERT_EQ(cell(telvaro::kToolStationSlotsGrid, 13, 2), "Tool 13");
    ASSERT_TRUE(type(telvaro::kToolStationSlotsGrid, 13, 3, "180"));
    ASSERT_EQ(byName(&IToolStation::get_SlotHomePosition, "Tool 13"), 180.0);
    // The next showing of the screen fills the grid again.
    telvaro::mdlSetupToolStation::RefreshToolStation();
    EXPECT_EQ(toolName(13), "Tool 13");
    EXPECT_EQ(toolName(25), telvaro::kUltrasonicTool);
    EXPECT_EQ(byName(&IToolStation::get_SlotHomePosition, "Tool 13"), 180.0) << "Tool 13 stays";
    EXPECT_EQ(byName(&IToolStation::get_XPos, telvaro::kUltrasonicTool), 41.5) << "the taught X";
    EXPECT_EQ(byName(&IToolStation::get_YPos, telvaro::kUltrasonicTool), -7.25) << "the taught Y";

    telvarotest::StoredValues read = storedAfterTheProgram();
    EXPECT_EQ(read["tool 13"], "Tool 13");
    EXPECT_EQ(read["tool 25"], telvaro::kUltrasonicTool);
    EXPECT_EQ(read["Tool 13 home"], "180") << "Tool 13 stays";
    EXPECT_EQ(read["Ultrasonic x"], "41.5") << "the taught X";
    EXPECT_EQ(read["Ultrasonic y"], "-7.25") << "the taught Y";
}

// The second process of the set-up rows: what the server stored of the down-looking
// camera, the dispenser's offset and the tool station.
class DeviceScreensRepairAcceptanceStored : public telvarotest::StoredReader {};

TEST_F(DeviceScreensRepairAcceptanceStored, ReadsTheSetUpScreensDevices)
{
    comrt::ComPtr<IDLC> dlcObject;
    ASSERT_EQ(g_Equipment->get_dlc(dlcObject.put()), S_OK);
    comrt::ComPtr<IBasicCamera> dlc;
    ASSERT_EQ(dlcObject->QueryInterface(IBasicCamera::iid, dlc.putVoid()), S_OK);
    comrt::ComPtr<IParams> list;
    ASSERT_EQ(dlc->get_GeneralParList(list.put()), S_OK);
    recordList("dlc", list.get());
    int32_t number = -1;
    ASSERT_EQ(dlc->get_deviceNo(&number), S_OK);
    record("dlc number", std::to_string(number));

    comrt::ComPtr<IDispenser> dispenser;
    ASSERT_EQ(g_BHead->get_Dispenser(dispenser.put()), S_OK);
    double x = 0;
    ASSERT_EQ(dispenser->get_DispenserXOffset(&x), S_OK);
    record("dispenser x offset", QString::number(x).toStdString());

    comrt::ComPtr<IToolStation> station;
    ASSERT_EQ(g_BHead->get_ToolStation(station.put()), S_OK);
    for (int32_t slot : {13, 25}) {
        comrt::Bstr name;
        ASSERT_EQ(station->getToolName(slot, name.put()), S_OK);
        record("tool " + std::to_string(slot), name.utf8());
    }
    const auto byName = [&](HRESULT (IToolStation::*get)(BSTR, double*), const char* tool) {
        double v = -12345;
        EXPECT_EQ((station.get()->*get)(comrt::Bstr(tool).get(), &v), S_OK) << tool;
        return QString::number(v).toStdString();
    };
    record("Tool 13 home", byName(&IToolStation::get_SlotHomePosition, "Tool 13"));
    record(std::string(telvaro::kUltrasonicTool) + " x", byName(&IToolStation::get_XPos, telvaro::kUltrasonicTool));
    record(std::string(telvaro::kUltrasonicTool) + " y", byName(&IToolStation::get_YPos, telvaro::kUltrasonicTool));
}

}  // namespace
