// The set-up screen's unit tabs on the simulated machine: the dispenser's calibration and
// offsets grids, the pick-up tool and camera grids, the tool station's slots and
// ultrasonic grids, and the starters of the calibration and teaching wizards, driven from
// the main window as the operator drives them.

#include "main_window_fixture.h"
#include "setup_grid_test_support.h"

#include "config/offset_listener.h"
#include "config/setup_unit_grids.h"
#include "config/slots_listener.h"
#include "config/tool_station_grids.h"
#include "config/us_listener.h"
#include "mainframe/main_frame.h"
#include "mainframe/unit_starters.h"
#include "mainframe/wizard_panel.h"
#include "service/machine_setup.h"
#include "service/machine_setup_form.h"
#include "shell/custom_msgbox_form.h"
#include "shell/log_pane.h"
#include "shell/work_area.h"

#include "grids/flex_grid_list_editor.h"

#include <QLabel>
#include <QPushButton>
#include <QTabBar>

#include <cmath>
#include <string>
#include <vector>

namespace {

using setuptest::value;
using telvaro::ctlMachine;
using telvaro::MsgAnswer;
using telvarotest::Preset;
using telvarotest::runFor;
using telvarotest::waitUntil;

double number(const std::string& text)
{
    return QString::fromStdString(text).toDouble();
}

class UnitSetupAcceptance : public telvarotest::TelvaroShellAcceptanceMainWindow {
protected:
    ctlMachine* machine() const { return dynamic_cast<ctlMachine*>(m_form->workScreen(telvaro::kMachine)); }
    telvaro::MainFrame& frame() { return m_form->frame(); }
    grids::ctlFlexGrid* grid(int16_t index) const { return machine()->FlexGridControl(index); }
    const std::string& cell(int16_t index, int32_t row, int32_t col) const
    {
        return grid(index)->FlexGrid().TextMatrix(row, col);
    }

    ::testing::AssertionResult openMachine()
    {
        menuItem("mnuMachine")->trigger();
        if (!machine() || !machine()->isVisible()) return ::testing::AssertionFailure() << "the set-up screen is hidden";
        return ::testing::AssertionSuccess();
    }
    void selectTab(int tab)
    {
        machine()->tabs()->setTabVisible(tab, true);
        machine()->tabs()->setCurrentIndex(tab);
    }

    // Clicks the cell as the operator does; whichever editor the listener opened, or none.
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
    // Types the text into the cell's text editor and commits it with Enter.
    ::testing::AssertionResult type(int16_t index, int32_t row, int32_t col, const QString& text)
    {
        if (clickCell(index, row, col) != &grid(index)->textEditor())
            return ::testing::AssertionFailure() << "no text editor over " << row << "," << col;
        grid(index)->textEditor().setText(text);
        QTest::keyClick(&grid(index)->textEditor(), Qt::Key_Return);
        return ::testing::AssertionSuccess();
    }
    // Chooses the item in the cell's list editor and commits it with Enter.
    ::testing::AssertionResult choose(int16_t index, int32_t row, int32_t col, const QString& item)
    {
        auto& list = grid(index)->listEditor();
        if (clickCell(index, row, col) != &list) return ::testing::AssertionFailure() << "no list over row " << row;
        const int at = list.findText(item);
        if (at < 0) return ::testing::AssertionFailure() << item.toStdString() << " is not offered";
        list.setCurrentIndex(at);
        QTest::keyClick(&list, Qt::Key_Return);
        return ::testing::AssertionSuccess();
    }
    QStringList listItems()
    {
        QStringList items;
        for (int i = 0; i < grid(telvaro::kToolStationSlotsGrid)->listEditor().count(); ++i)
            items << grid(telvaro::kToolStationSlotsGrid)->listEditor().itemText(i);
        return items;
    }

    // The program's own message boxes: recorded as their text, answered with their first button.
    void expectOwnBox()
    {
        script().expectDialog("frmMessage", [this](QDialog& dialog) {
            auto& form = static_cast<telvaro::MessageForm&>(dialog);
            m_ownBoxes << form.messageLabel()->text();
            form.button(0)->click();
            return int(QDialog::Accepted);
        });
    }

    // ---- Server objects, as a second reader sees them

    static comrt::ComPtr<IDispenser> dispenser()
    {
        comrt::ComPtr<IDispenser> d;
        EXPECT_EQ(g_BHead->get_Dispenser(d.put()), S_OK);
        return d;
    }
    static std::vector<double> offsets()
    {
        auto d = dispenser();
        std::vector<double> v(6);
        EXPECT_EQ(d->get_DispenserXOffset(&v[0]), S_OK);
        EXPECT_EQ(d->get_DispenserYOffset(&v[1]), S_OK);
        EXPECT_EQ(d->get_DispenserZOffset(&v[2]), S_OK);
        EXPECT_EQ(d->get_DispenserXOffset2(&v[3]), S_OK);
        EXPECT_EQ(d->get_DispenserYOffset2(&v[4]), S_OK);
        EXPECT_EQ(d->get_DispenserZOffset2(&v[5]), S_OK);
        return v;
    }
    static comrt::ComPtr<IParams> calibrationList()
    {
        comrt::ComPtr<IParams> list;
        EXPECT_EQ(dispenser()->get_CalibrationParameters(list.put()), S_OK);
        return list;
    }
    static comrt::ComPtr<IParams> generalList()
    {
        comrt::ComPtr<IParams> list;
        EXPECT_EQ(g_Bonder->get_GeneralParList(list.put()), S_OK);
        return list;
    }
    template <class Camera>
    static comrt::ComPtr<IParams> cameraList(HRESULT (IEquipment::*get)(Camera**))
    {
        comrt::ComPtr<Camera> camera;
        EXPECT_EQ((g_Equipment.get()->*get)(camera.put()), S_OK);
        comrt::ComPtr<IBasicCamera> basic;
        EXPECT_EQ(camera->QueryInterface(IBasicCamera::iid, basic.putVoid()), S_OK);
        comrt::ComPtr<IParams> list;
        EXPECT_EQ(basic->get_GeneralParList(list.put()), S_OK);
        return list;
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
    static void setToolName(int32_t slot, const std::string& name)
    {
        ASSERT_EQ(station()->setToolName(slot, comrt::Bstr(name).get()), S_OK);
    }
    static double byName(HRESULT (IToolStation::*get)(BSTR, double*), const std::string& name)
    {
        double v = -12345;
        EXPECT_EQ((station().get()->*get)(comrt::Bstr(name).get(), &v), S_OK);
        return v;
    }
    static void putByName(HRESULT (IToolStation::*put)(BSTR, double), const std::string& name, double v)
    {
        ASSERT_EQ((station().get()->*put)(comrt::Bstr(name).get(), v), S_OK);
    }
    static double home(int32_t slot)
    {
        double v = -12345;
        EXPECT_EQ(station()->getSlotHomePosition(slot, &v), S_OK);
        return v;
    }

    // Closes the program's window and drops every server reference; a new server is started
    // on the same data root, its bond head in g_BHead.
    void restartServer()
    {
        telvaro::setMainFrameLink(nullptr);
        m_form.reset();
        m_link.reset();
        telvaro::releaseServerObjects();
        ASSERT_EQ(CoCreateInstance(CLSID_Equipment, nullptr, CLSCTX_ALL, IEquipment::iid, g_Equipment.putVoid()), S_OK);
        ASSERT_EQ(g_Equipment->Start(), S_OK);
        ASSERT_EQ(g_Equipment->get_Bonder(g_Bonder.put()), S_OK);
        ASSERT_EQ(g_Bonder->get_Head(g_BHead.put()), S_OK);
    }

    // ---- The wizard panel

    QPushButton* panelButton(const char* name) const
    {
        QWidget* panel = m_form->findChild<QWidget*>("frWizard");
        return panel ? panel->findChild<QPushButton*>(name) : nullptr;
    }
    QString panelHeader() const { return m_form->findChild<QLabel*>("lblWizardName")->text(); }
    // Types the answer into the panel's input box once it asks for one, then presses button.
    ::testing::AssertionResult answer(const QString& text, const char* button = "cmdNext")
    {
        QLineEdit* input = m_form->findChild<QLineEdit*>(QString::fromLatin1(telvaro::kInputTextBox.data()));
        if (!input || !waitUntil([&] { return input->isVisible(); }, std::chrono::seconds(30)))
            return ::testing::AssertionFailure() << "no input asked for";
        input->setText(text);
        return press(button);
    }
    ::testing::AssertionResult press(const char* name)
    {
        QPushButton* b = panelButton(name);
        if (!b) return ::testing::AssertionFailure() << "no button " << name;
        if (!waitUntil([&] { return !b->isHidden() && b->isEnabled(); }, std::chrono::seconds(30)))
            return ::testing::AssertionFailure() << name << " is not offered";
        b->click();
        return ::testing::AssertionSuccess();
    }
    bool logged(const std::string& text)
    {
        telvaro::LogPane& pane = m_form->logPane();
        for (int i = 0; i < pane.rowCount(); ++i)
            if (pane.text(i).find(text) != std::string::npos) return true;
        return false;
    }

    QStringList m_ownBoxes;
};

// ---- "Dispenser"

class UnitSetupAcceptanceDispenser : public UnitSetupAcceptance {};

// Catches an Undo that drops a stored offset or keeps a calibration edit, an offset of the
// second row written to the first dispenser, negatives refused, and a row name editable.
TEST_F(UnitSetupAcceptanceDispenser, UndoDropsCalibrationEditsAndKeepsStoredOffsets)
{
    start(Preset::Standard);
    ASSERT_TRUE(openMachine());
    selectTab(telvaro::kTabDispenser);
    const int16_t offsetsGrid = telvaro::kOffsetsGrid;
    ASSERT_EQ(grid(offsetsGrid)->FlexGrid().Rows(), 3);
    EXPECT_EQ(cell(offsetsGrid, 1, 1), "Offsets 1");
    EXPECT_EQ(cell(offsetsGrid, 2, 1), "Offsets 2");
    EXPECT_EQ(cell(offsetsGrid, 0, 4), "Z Offset(mm)");
    EXPECT_EQ(cell(telvaro::kDispenserGrid, 0, 0), "category");

    const auto list = calibrationList();
    const std::string name = setuptest::editableNumber(list.get());
    ASSERT_FALSE(name.empty());
    const std::string stored = value(list.get(), name);
    ASSERT_NE(stored, "3.5");
    ASSERT_TRUE(setuptest::editCell(grid(telvaro::kDispenserGrid), name, "3.5"));
    ASSERT_EQ(value(list.get(), name), "3.5");
    EXPECT_TRUE(telvaro::controlEnabled(machine()->undoButton(telvaro::kTabDispenser)));

    // Offsets: negatives taken, each row its own dispenser, a name no editor.
    const std::vector<double> before = offsets();
    ASSERT_TRUE(type(offsetsGrid, 1, 2, "-1.5"));
    ASSERT_TRUE(type(offsetsGrid, 2, 3, "-2.25"));
    std::vector<double> expected = before;
    expected[0] = -1.5;
    expected[4] = -2.25;
    EXPECT_EQ(offsets(), expected) << "the second row touches only the second dispenser";
    EXPECT_EQ(clickCell(offsetsGrid, 1, 1), nullptr)
        << "a row name opens no editor";
    EXPECT_FALSE(telvaro::controlEnabled(machine()->saveButton(telvaro::kTabPickUpTool)));

    machine()->undoButton(telvaro::kTabDispenser)->click();
    EXPECT_EQ(value(list.get(), name), stored);
    EXPECT_EQ(setuptest::cellValue(grid(telvaro::kDispenserGrid), name), stored);
    EXPECT_EQ(offsets(), expected) << "the offsets were stored when committed";
    EXPECT_EQ(number(cell(offsetsGrid, 1, 2)), -1.5);
    EXPECT_EQ(number(cell(offsetsGrid, 2, 3)), -2.25);
    EXPECT_EQ(setuptest::askedTexts(script()), "");
}

// Catches a Z offset at the reset height refused, one above it taken, the refused cell left
// showing the typed value, and an accepted offset not stored at once.
TEST_F(UnitSetupAcceptanceDispenser, ZOffsetUpToTheResetHeightIsStoredAboveItRefused)
{
    start(Preset::Standard);
    ASSERT_TRUE(openMachine());
    selectTab(telvaro::kTabDispenser);
    // The reset height as the bonder tab leaves it, not yet saved.
    setuptest::setValue(generalList().get(), "Reset Height", "5");
    const int16_t offsetsGrid = telvaro::kOffsetsGrid;
    ASSERT_TRUE(type(offsetsGrid, 1, 4, "5"));
    EXPECT_EQ(offsets()[2], 5.0);

    script().expectMessage(telvaro::kInvalidZOffset, MsgAnswer::Ok);
    ASSERT_TRUE(type(offsetsGrid, 1, 4, "5.5"));
    EXPECT_TRUE(script().finished()) << "the refusal was shown";
    EXPECT_EQ(offsets()[2], 5.0);
    EXPECT_EQ(number(cell(offsetsGrid, 1, 4)), 5.0) << "the cell shows the old value again";

    restartServer();
    EXPECT_EQ(offsets()[2], 5.0) << "stored at once";
}

// Catches a completed dispenser calibration that leaves the grids as they were: the
// calibration list is re-read and the offsets shown as the server holds them.
TEST_F(UnitSetupAcceptanceDispenser, ACompletedDispenserCalibrationRefillsTheGrids)
{
    start(Preset::Standard);
    ASSERT_TRUE(openMachine());
    selectTab(telvaro::kTabDispenser);
    const auto list = calibrationList();
    const std::string name = setuptest::editableNumber(list.get());
    const std::string stored = value(list.get(), name);
    ASSERT_TRUE(setuptest::editCell(grid(telvaro::kDispenserGrid), name, "3.5"));
    auto d = dispenser();
    ASSERT_EQ(d->put_DispenserYOffset2(0.75), S_OK);
    ASSERT_EQ(d->Save(), S_OK);
    ASSERT_NE(number(cell(telvaro::kOffsetsGrid, 2, 3)), 0.75);

    // The dispenser's pressure calibration, answered on the wizard panel.
    frame().starters().StartCalibration(CT_DISPENSER_PRESSURE);
    ASSERT_TRUE(answer("-10000"));
    ASSERT_TRUE(answer("10"));
    ASSERT_TRUE(answer("10000"));
    ASSERT_TRUE(answer("50"));
    ASSERT_TRUE(press("cmdFinish"));
    // The offsets grid shows the server's stored value once the completion reached it.
    EXPECT_TRUE(waitUntil([&] { return number(cell(telvaro::kOffsetsGrid, 2, 3)) == 0.75; }));
    EXPECT_TRUE(logged("CalibrateCompleted7"));
    EXPECT_EQ(setuptest::cellValue(grid(telvaro::kDispenserGrid), name), stored);
}

// ---- "PickUp Tool" and the cameras

class UnitSetupAcceptanceUnits : public UnitSetupAcceptance {};

// Catches the pick-up tool's Undo asking the server, cameras shown with unsaved server
// values, the dispenser re-read on opening, and a unit switch that refills the pick-up
// tool grid or leaves the dispenser and camera grids.
TEST_F(UnitSetupAcceptanceUnits, OpeningUndoAndTheUnitSwitchShowTheRightValues)
{
    start(Preset::Standard);
    const auto dlc = cameraList(&IEquipment::get_dlc);
    const auto ulc = cameraList(&IEquipment::get_ULC);
    const auto calibration = calibrationList();
    const std::string dlcName = setuptest::editableNumber(dlc.get());
    const std::string ulcName = setuptest::editableNumber(ulc.get());
    const std::string calName = setuptest::editableNumber(calibration.get());
    ASSERT_FALSE(dlcName.empty());
    ASSERT_FALSE(ulcName.empty());
    const std::string dlcStored = value(dlc.get(), dlcName);
    const std::string ulcStored = value(ulc.get(), ulcName);
    const std::string calStored = value(calibration.get(), calName);
    setuptest::setValue(dlc.get(), dlcName, "7");
    setuptest::setValue(ulc.get(), ulcName, "7");
    setuptest::setValue(calibration.get(), calName, "7");

    ASSERT_TRUE(openMachine());
    EXPECT_EQ(setuptest::cellValue(grid(telvaro::kDLCGrid), dlcName), dlcStored) << "re-read first";
    EXPECT_EQ(setuptest::cellValue(grid(telvaro::kULCGrid), ulcName), ulcStored);
    EXPECT_EQ(setuptest::cellValue(grid(telvaro::kDispenserGrid), calName), "7") << "as the server holds it";

    // The pick-up tool: an edit reaches the tool only on Save; Undo shows the tool's value.
    comrt::ComPtr<IPUpTool> tool;
    ASSERT_EQ(g_BHead->get_PickUpTool(tool.put()), S_OK);
    double delta = 0;
    ASSERT_EQ(tool->get_MissDieSensDelta(&delta), S_OK);
    selectTab(telvaro::kTabPickUpTool);
    ASSERT_TRUE(setuptest::editCell(grid(telvaro::kPUpToolGrid), "Die Sensor Delta", "4.5"));
    machine()->undoButton(telvaro::kTabPickUpTool)->click();
    EXPECT_EQ(number(setuptest::cellValue(grid(telvaro::kPUpToolGrid), "Die Sensor Delta")), delta);

    // The unit switch: unsaved server values of the dispenser and the cameras go, the pick-up
    // tool grid keeps an edit. First the stored values as the other unit shows them.
    frame().tbrMachCntr_ButtonClick("mm");
    const std::string dlcOther = setuptest::cellValue(grid(telvaro::kDLCGrid), dlcName);
    const std::string calOther = setuptest::cellValue(grid(telvaro::kDispenserGrid), calName);
    frame().tbrMachCntr_ButtonClick("mm");
    ASSERT_TRUE(setuptest::editCell(grid(telvaro::kPUpToolGrid), "Die Sensor Delta", "6.5"));
    setuptest::setValue(dlc.get(), dlcName, "8");
    setuptest::setValue(calibration.get(), calName, "8");
    frame().tbrMachCntr_ButtonClick("mm");
    EXPECT_EQ(setuptest::cellValue(grid(telvaro::kDLCGrid), dlcName), dlcOther) << "re-read from the database";
    EXPECT_EQ(setuptest::cellValue(grid(telvaro::kDispenserGrid), calName), calOther);
    EXPECT_EQ(setuptest::cellValue(grid(telvaro::kPUpToolGrid), "Die Sensor Delta"), "6.5");
    frame().tbrMachCntr_ButtonClick("mm");
    EXPECT_EQ(setuptest::askedTexts(script()), "");
}

// Catches the up-looking camera's grid filled, re-read or stored on a machine without that
// camera.
TEST_F(UnitSetupAcceptanceUnits, WithoutTheUpLookingCameraItsGridStaysAtItsTitles)
{
    start(Preset::StandardNoULC);
    const auto ulc = cameraList(&IEquipment::get_ULC);
    const std::string name = setuptest::editableNumber(ulc.get());
    ASSERT_FALSE(name.empty());
    const std::string stored = value(ulc.get(), name);
    ASSERT_TRUE(openMachine());
    EXPECT_EQ(grid(telvaro::kULCGrid)->FlexGrid().Rows(), 1);
    EXPECT_EQ(cell(telvaro::kULCGrid, 0, 1), "Parameter Name");
    setuptest::setValue(ulc.get(), name, "9");
    telvaro::mdlSetupULC::RefreshULCGrid();
    telvaro::mdlSetupULC::SaveULCGrid();
    telvaro::runTabUndo(telvaro::kTabULC);
    EXPECT_EQ(grid(telvaro::kULCGrid)->FlexGrid().Rows(), 1);
    EXPECT_EQ(value(ulc.get(), name), "9") << "not re-read";
    ASSERT_EQ(ulc->Refresh(), S_OK);
    EXPECT_EQ(value(ulc.get(), name), stored) << "not stored";
}

// ---- "Tool Station"

class UnitSetupAcceptanceToolStation : public UnitSetupAcceptance {
protected:
    static constexpr int16_t kSlots = telvaro::kToolStationSlotsGrid;
    static constexpr int16_t kUS = telvaro::kToolStationUltrasonicGrid;
};

// Catches several empty slots refused, a duplicate tool name taken, the ultrasonic slot
// given a list, "Ultrasonic" offered, an empty row's numbers shown from the server, and a
// number typed there written to the first empty slot.
TEST_F(UnitSetupAcceptanceToolStation, TheSlotsGridEditsTheStationSlotBySlot)
{
    start(Preset::Standard);
    ASSERT_TRUE(openMachine());
    selectTab(telvaro::kTabToolStation);
    ASSERT_EQ(grid(kSlots)->FlexGrid().Rows(), 26);
    EXPECT_EQ(cell(kSlots, 4, 1), "Slot4");
    EXPECT_EQ(cell(kSlots, 4, 2), toolName(4));

    for (int32_t slot : {2, 3}) {
        ASSERT_TRUE(choose(kSlots, slot, 2, telvaro::kEmptySlot)) << slot;
        EXPECT_EQ(toolName(slot), telvaro::kEmptySlot);
    }
    const std::string fifth = toolName(5);
    ASSERT_NE(fifth, telvaro::kEmptySlot);
    const std::string fourth = toolName(4);
    expectOwnBox();
    ASSERT_TRUE(choose(kSlots, 4, 2, QString::fromStdString(fifth)));
    EXPECT_EQ(m_ownBoxes, QStringList{telvaro::kDuplicatedToolNames});
    EXPECT_EQ(toolName(4), fourth);
    EXPECT_EQ(cell(kSlots, 4, 2), fourth);

    ASSERT_EQ(toolName(25), telvaro::kUltrasonicTool);
    EXPECT_EQ(clickCell(kSlots, 25, 2), nullptr) << "no list over the ultrasonic slot";
    EXPECT_EQ(clickCell(kSlots, 6, 1), nullptr) << "nor over a slot's number";
    ASSERT_NE(clickCell(kSlots, 6, 2), nullptr);
    EXPECT_FALSE(listItems().contains(telvaro::kUltrasonicTool));
    EXPECT_TRUE(listItems().contains(telvaro::kEmptySlot));
    QTest::keyClick(&grid(kSlots)->listEditor(), Qt::Key_Escape);

    // An empty row: zeros whatever the server holds; a number goes to that row's slot.
    putByName(&IToolStation::put_XOffset, telvaro::kEmptySlot, 0.0);
    telvaro::mdlSetupToolStation::RefreshToolStation();
    for (int32_t col = 3; col <= 8; ++col)
        EXPECT_EQ(cell(kSlots, 3, col), "0") << col;
    ASSERT_TRUE(type(kSlots, 3, 4, "1.25"));
    EXPECT_EQ(byName(&IToolStation::get_XOffset, telvaro::kEmptySlot), 0.0) << "slot 2, the first empty one, untouched";
    setToolName(3, "Probe");
    EXPECT_EQ(byName(&IToolStation::get_XOffset, "Probe"), 1.25) << "written to slot 3";
    EXPECT_EQ(toolName(3), "Probe");
}

// Catches a fill that leaves a tool's angle or replace position, or sets the ultrasonic
// tool's angle other than "Start Angle".
TEST_F(UnitSetupAcceptanceToolStation, AFillZeroesAnglesAndGivesTheUltrasonicToolTheStartAngle)
{
    start(Preset::Standard);
    setuptest::setValue(generalList().get(), "Start Angle", "90");
    putByName(&IToolStation::put_Angle, "Tool 3", 12.0);
    putByName(&IToolStation::put_SlotReplacePosition, "Tool 7", 33.0);
    ASSERT_TRUE(openMachine());
    for (int32_t slot = 1; slot <= 25; ++slot) {
        const std::string name = toolName(slot);
        SCOPED_TRACE(name);
        const bool us = name == telvaro::kUltrasonicTool;
        EXPECT_EQ(byName(&IToolStation::get_Angle, name), us ? 90.0 : 0.0);
        if (!us) { EXPECT_EQ(byName(&IToolStation::get_SlotReplacePosition, name), 0.0); }
    }
}

struct MoveRow {
    const char* name;
    const char* slot25;
    bool moves;
};

class UnitSetupAcceptanceUltrasonicMove : public UnitSetupAcceptanceToolStation,
                                          public ::testing::WithParamInterface<MoveRow> {};

// Catches the ultrasonic tool of slot 13 moved twice, moved over another tool, or its values
// lost on the way.
TEST_P(UnitSetupAcceptanceUltrasonicMove, Slot13MovesToAFreeSlot25Once)
{
    const MoveRow& row = GetParam();
    start(Preset::Standard);
    setuptest::setValue(generalList().get(), "Start Angle", "90");
    setToolName(25, row.slot25);
    setToolName(13, telvaro::kUltrasonicTool);
    ASSERT_EQ(station()->setSlotHomePosition(13, 180.0), S_OK);
    putByName(&IToolStation::put_XOffset, telvaro::kUltrasonicTool, 0.4);
    putByName(&IToolStation::put_XPos, telvaro::kUltrasonicTool, 55.0);
    ASSERT_TRUE(openMachine());
    if (row.moves) {
        EXPECT_EQ(toolName(13), "Tool 13");
        EXPECT_EQ(toolName(25), telvaro::kUltrasonicTool);
        EXPECT_EQ(home(25), 180.0);
        EXPECT_EQ(home(13), 0.0);
        EXPECT_EQ(byName(&IToolStation::get_XOffset, telvaro::kUltrasonicTool), 0.4);
        EXPECT_EQ(byName(&IToolStation::get_XPos, telvaro::kUltrasonicTool), 55.0);
        EXPECT_EQ(byName(&IToolStation::get_Angle, telvaro::kUltrasonicTool), 90.0);
        EXPECT_EQ(byName(&IToolStation::get_XOffset, "Tool 13"), 0.0);
        EXPECT_EQ(cell(kSlots, 25, 2), telvaro::kUltrasonicTool);
        EXPECT_EQ(number(cell(kSlots, 25, 3)), 180.0);
    } else {
        EXPECT_EQ(toolName(13), telvaro::kUltrasonicTool);
        EXPECT_EQ(toolName(25), row.slot25);
        EXPECT_EQ(home(13), 180.0);
        EXPECT_EQ(byName(&IToolStation::get_XOffset, telvaro::kUltrasonicTool), 0.4);
        EXPECT_TRUE(logged("is not moved to slot 25"));
    }
    // A second fill moves nothing.
    const std::string at13 = toolName(13), at25 = toolName(25);
    telvaro::mdlSetupToolStation::RefreshToolStation();
    EXPECT_EQ(toolName(13), at13);
    EXPECT_EQ(toolName(25), at25);
    EXPECT_EQ(home(25), row.moves ? 180.0 : home(25));
}

INSTANTIATE_TEST_SUITE_P(Rows, UnitSetupAcceptanceUltrasonicMove,
                         ::testing::Values(MoveRow{"slot25Empty", "Empty Slot", true},
                                           MoveRow{"slot25HoldsATool", "Tool 9", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Catches the home angle's window bounds taken or a value inside refused, X, Y or the
// replace position range-checked, and the grid not showing the server after an edit.
TEST_F(UnitSetupAcceptanceToolStation, TheUltrasonicGridChecksTheHomeAngleAgainstTheStartAngle)
{
    start(Preset::Standard);
    setuptest::setValue(generalList().get(), "Start Angle", "90");
    // The grid is enabled with the bonder's ultrasonic option.
    setuptest::setValue(generalList().get(), "Ultrasonic", "Closed Loop Theta");
    ASSERT_TRUE(openMachine());
    selectTab(telvaro::kTabToolStation);
    ASSERT_EQ(grid(kUS)->FlexGrid().Rows(), 2);
    EXPECT_EQ(cell(kUS, 1, 1), telvaro::kUltrasonicTool);
    EXPECT_EQ(clickCell(kUS, 1, 1), nullptr);
    struct Edit {
        int32_t col;
        const char* text;
        bool refused;
        double stored;
    } edits[] = {
        {4, "119.9", false, 119.9}, {4, "120", true, 119.9}, {4, "60", true, 119.9}, {4, "60.1", false, 60.1},
        {2, "-400", false, -400},   {3, "1000", false, 1000}, {5, "-720", false, -720},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(std::to_string(e.col) + " " + e.text);
        if (e.refused) script().expectMessage(telvaro::kInvalidUltrasonicHome, MsgAnswer::Ok);
        ASSERT_TRUE(type(kUS, 1, e.col, e.text));
        EXPECT_TRUE(script().finished());
        HRESULT (IToolStation::*get)(BSTR, double*) =
            e.col == 2 ? &IToolStation::get_XPos
                       : e.col == 3 ? &IToolStation::get_YPos
                                    : e.col == 4 ? &IToolStation::get_SlotHomePosition
                                                 : &IToolStation::get_SlotReplacePosition;
        EXPECT_DOUBLE_EQ(byName(get, telvaro::kUltrasonicTool), e.stored);
        EXPECT_DOUBLE_EQ(number(cell(kUS, 1, e.col)), e.stored) << "the grid shows the server";
    }
}

// ---- The starters

class UnitSetupAcceptanceStarters : public UnitSetupAcceptance {};

// Catches a calibration started while a wizard runs, the jog panel left off the head or the
// overlay on another Y axis, and an up-looking camera calibration that does not force the
// down-looking camera.
TEST_F(UnitSetupAcceptanceStarters, ACalibrationStartPreparesTheWindowOrIsRefused)
{
    start(Preset::Standard);
    ASSERT_TRUE(openMachine());
    telvaro::UnitStarters& starters = frame().starters();

    g_WizardRunning = true;
    const std::string toggleBefore = m_form->buttonText("cmdToggleMoveAxes").toStdString();
    script().expectMessage(telvaro::kWizardBusyMessage, MsgAnswer::Ok);
    selectTab(telvaro::kTabDispenser);
    machine()->findChild<QPushButton*>("cmdCalibrateOffset")->click();
    EXPECT_TRUE(script().finished()) << "the two-line refusal";
    script().expectMessage(telvaro::kWizardBusyMessage, MsgAnswer::Ok);
    starters.StartInspection(IT_LOAD_CELL);
    EXPECT_EQ(starters.calibrationType(), 0);
    EXPECT_EQ(starters.inspectionType(), 0);
    EXPECT_FALSE(reached("tbrMachCntr_ButtonMenuClick(Head,1)")) << "the jog panel untouched";
    EXPECT_EQ(m_form->buttonText("cmdToggleMoveAxes").toStdString(), toggleBefore);
    g_WizardRunning = false;

    // Off the head's Y axis and on the up-looking camera, then a ULC calibration.
    frame().cmdToggleMoveAxes_Click();
    ASSERT_NE(m_form->buttonText("cmdToggleMoveAxes"), "Head");
    frame().m_CurrentYAxis = AX_YWH;
    frame().m_RequestedCamera = CAMERA_ULC;
    frame().m_ForceCameraSwitch = false;
    machine()->findChild<QPushButton*>("cmdCalibrateULC")->click();
    EXPECT_EQ(m_form->buttonText("cmdToggleMoveAxes"), "Head");
    EXPECT_EQ(frame().m_CurrentYAxis, AX_Y);
    EXPECT_EQ(frame().m_RequestedCamera, CAMERA_DLC);
    EXPECT_TRUE(frame().m_ForceCameraSwitch);
    EXPECT_EQ(starters.calibrationType(), CT_UL_CAMERA);
    ASSERT_TRUE(waitUntil([&] { return g_WizardRunning; })) << "the server's wizard started";
    frame().CancelWizard();
    ASSERT_TRUE(waitUntil([&] { return !g_WizardRunning; }));
}

// Catches "Offsets 1" starting another calibration or none, and an offsets calibration's
// end that leaves the offsets grid as it was.
TEST_F(UnitSetupAcceptanceStarters, OffsetsOneRunsTheOffsetCalibrationAndItsEndRefillsTheOffsets)
{
    start(Preset::Standard);
    ASSERT_TRUE(openMachine());
    selectTab(telvaro::kTabDispenser);
    machine()->findChild<QPushButton*>("cmdCalibrateOffset")->click();
    ASSERT_TRUE(waitUntil([&] { return panelHeader() == "Dispenser 1 Calibration"; }, std::chrono::seconds(30)))
        << panelHeader().toStdString();
    EXPECT_EQ(frame().starters().calibrationType(), CT_DISPENSER);
    ASSERT_TRUE(press("cmdCancel"));
    ASSERT_TRUE(waitUntil([&] { return reached("mdlCalibrate.CalibrationCancelled"); }));
    ASSERT_TRUE(waitUntil([&] { return !g_WizardRunning; }));

    // The wizard's end as the server reports it, after it wrote the offsets.
    auto d = dispenser();
    ASSERT_EQ(d->put_DispenserXOffset(1.75), S_OK);
    ASSERT_EQ(d->Save(), S_OK);
    ASSERT_NE(number(cell(telvaro::kOffsetsGrid, 1, 2)), 1.75);
    ASSERT_EQ(frame().m_AppController->_fireEvent(13), S_OK);  // CalibrationCompleted
    EXPECT_TRUE(waitUntil([&] { return number(cell(telvaro::kOffsetsGrid, 1, 2)) == 1.75; }));
    EXPECT_TRUE(logged("CalibrateCompleted5"));
}

// Catches "Teach Reset Height" naming an object or another type, and its end leaving the
// bonder grid as it was.
TEST_F(UnitSetupAcceptanceStarters, TeachResetHeightTeachesTheBonderAndItsEndRefreshesItsGrid)
{
    start(Preset::Standard);
    ASSERT_TRUE(openMachine());
    selectTab(telvaro::kTabBonder);
    EXPECT_EQ(frame().starters().GetObjectName(BONDER_TYPE), "");
    machine()->findChild<QPushButton*>("cmdTeach")->click();
    EXPECT_EQ(frame().starters().resetHeightType(), BONDER_TYPE);
    ASSERT_TRUE(waitUntil([&] { return g_WizardRunning; })) << "the server's wizard started";
    frame().CancelWizard();
    ASSERT_TRUE(waitUntil([&] { return !g_WizardRunning; }));

    const auto general = generalList();
    const std::string name = setuptest::editableNumber(general.get());
    const std::string stored = value(general.get(), name);
    setuptest::setValue(general.get(), name, stored == "3" ? "4" : "3");
    ASSERT_EQ(frame().m_AppController->_fireEvent(17), S_OK);  // ResetHeightTeachingFinished
    ASSERT_TRUE(waitUntil([&] { return reached("mdlTeachResetHight.ResetHeightTeachingFinished"); }));
    EXPECT_EQ(value(general.get(), name), stored);
    EXPECT_EQ(setuptest::cellValue(grid(telvaro::kBonderGrid), name), stored);
}

// Catches a site test sent without its bar and site, or another kind given one.
TEST(UnitSetupAcceptanceAlignTest, OnlyASiteTestJoinsTheSiteName)
{
    const struct {
        ObjectType kind;
        const char* extra;
        const char* sent;
    } rows[] = {
        {SITE_TYPE, "S1", "SC1|S1"},
        {SITE_TYPE, "", "SC1"},
        {SCELL_TYPE, "S1", "SC1"},
        {MCELL_TYPE, "S1", "SC1"},
        {DIE_CARRIER_TYPE, "S1", "SC1"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(telvaro::alignTestName(r.kind, "SC1", r.extra), r.sent) << r.kind << " " << r.extra;
}

// ---- The screen as drawn

class UnitSetupAcceptanceScreenshot : public telvarotest::TelvaroScreenTest {};

// Catches a grid of the "Tool Station" tab drawn blank or lying over another.
TEST_F(UnitSetupAcceptanceScreenshot, TheToolStationTab)
{
    usePreset(Preset::Standard);
    telvaro::MainFrameForm form;
    telvaro::MainWindowLink link(form);
    telvaro::setMainFrameLink(&link);
    ASSERT_TRUE(telvarotest::logInThroughSplash(form));
    form.findChild<QAction*>("mnuMachine")->trigger();
    auto* machine = dynamic_cast<ctlMachine*>(form.workScreen(telvaro::kMachine));
    ASSERT_NE(machine, nullptr);
    machine->tabs()->setCurrentIndex(telvaro::kTabToolStation);
    runFor(std::chrono::milliseconds(500));
    const QString png = telvarotest::saveScreenshot("machine-setup-tool-station");
    ASSERT_FALSE(png.isEmpty());
    const QImage image = machine->grab().toImage();
    const QString grabbed = QFileInfo(png).dir().filePath("machine-setup-tool-station-grab.png");
    ASSERT_TRUE(image.save(grabbed));
    std::cout << "grab: " << grabbed.toStdString() << std::endl;
    const auto inScreen = [&](QWidget* w) { return QRect(w->mapTo(machine, QPoint(0, 0)), w->size()); };
    std::vector<QRect> places;
    for (int16_t index : {telvaro::kToolStationSlotsGrid, telvaro::kToolStationStampersGrid,
                          telvaro::kToolStationUltrasonicGrid}) {
        grids::ctlFlexGrid* g = machine->FlexGridControl(index);
        ASSERT_TRUE(g->isVisible()) << index;
        EXPECT_GT(telvarotest::regionColours(image, inScreen(g)), 3) << "grid " << index << " is drawn";
        places.push_back(inScreen(g));
    }
    EXPECT_GT(machine->FlexGridControl(telvaro::kToolStationSlotsGrid)->FlexGrid().Rows(), 20);
    for (size_t i = 0; i < places.size(); ++i)
        for (size_t j = i + 1; j < places.size(); ++j)
            EXPECT_FALSE(places[i].intersects(places[j])) << i << " over " << j;

    // The "Dispenser" tab with its two grids filled.
    machine->tabs()->setCurrentIndex(telvaro::kTabDispenser);
    runFor(std::chrono::milliseconds(300));
    const QImage dispenser = machine->grab().toImage();
    const QString dispenserPng = QFileInfo(png).dir().filePath("machine-setup-dispenser-grab.png");
    EXPECT_TRUE(dispenser.save(dispenserPng));
    std::cout << "grab: " << dispenserPng.toStdString() << std::endl;
    EXPECT_GT(telvarotest::regionColours(dispenser, inScreen(machine->FlexGridControl(telvaro::kOffsetsGrid))), 3);
    telvaro::setMainFrameLink(nullptr);
}

}  // namespace
