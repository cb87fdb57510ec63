// The diagnostics screen's device commands in the main window on the simulated machine:
// the axis error map on a hardware axis, the tool-station slots, the EPR output, the
// flipper, the die-on-tool lamp and the gripper interlock, and the wafer cassette's load,
// unload and reset.

#include "diagnostics_fixture.h"
#include "setup_grid_test_support.h"

#include "mainframe/main_frame.h"
#include "mainframe/unit_starters.h"
#include "service/diagnostics.h"
#include "service/diagnostics_commands.h"
#include "service/diagnostics_form.h"
#include "shell/forms.h"
#include "shell/log_pane.h"
#include "widgets/ctl_axis_sw.h"
#include "widgets/ctl_effector.h"
#include "widgets/ctl_on_off.h"
#include "widgets/cw_slide.h"
#include "widgets/scroll_text_box.h"

#include "comrt/variant.h"
#include "engine/testing/pseudo_terminal_reader.h"
#include "motion/test_hooks.h"
#include "win/timescale.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using telvaro::ctlDiagnostics;
using telvaro::MsgAnswer;
using telvarotest::Preset;
using telvarotest::runFor;
using telvarotest::waitUntil;
namespace fs = std::filesystem;

// The enabled states a widget went through.
class EnabledChanges final : public QObject {
public:
    std::vector<bool> states;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::EnabledChange) states.push_back(static_cast<QWidget*>(watched)->isEnabled());
        return false;
    }
};

class ServiceCommandsAcceptanceDiagnostics : public telvarotest::DiagnosticsScreenTest {
protected:
    bool enabled(const char* name) const { return telvaro::controlEnabled(widget(name)); }
    void click(const char* name) { widget<QPushButton>(name)->click(); }

    static comrt::ComPtr<ILLDConfigurator> config()
    {
        comrt::ComPtr<ILLDConfigurator> c;
        EXPECT_EQ(g_Equipment->get_LLDConfig(c.put()), S_OK);
        return c;
    }
    static comrt::ComPtr<IEff> eff(enLLDObj id)
    {
        comrt::ComPtr<IEff> e;
        EXPECT_EQ(config()->getEffector(id, e.put()), S_OK);
        return e;
    }
    static comrt::ComPtr<IAxis> axis(enLLDObj id)
    {
        comrt::ComPtr<IAxis> a;
        EXPECT_EQ(config()->getAxis(id, a.put()), S_OK);
        return a;
    }
    static bool idle(IEff* e)
    {
        VARIANT_BOOL busy = VARIANT_TRUE;
        return e->isBusy(&busy) == S_OK && busy == VARIANT_FALSE;
    }
    static double value(IEff* e)
    {
        double v = -12345;
        EXPECT_EQ(e->get_Val(&v), S_OK);
        return v;
    }

    // The log pane's lines, in order (texts only).
    std::vector<std::string> logLines()
    {
        std::vector<std::string> lines;
        telvaro::LogPane& pane = m_form->logPane();
        for (int i = 0; i < pane.rowCount(); ++i)
            lines.push_back(pane.text(i));
        return lines;
    }
    // The lines the screen wrote itself (the server's lines start with their time).
    std::vector<std::string> screenLines()
    {
        std::vector<std::string> lines;
        for (const std::string& line : logLines())
            if (line.size() < 3 || !std::isdigit(static_cast<unsigned char>(line[0])) || line[2] != ':')
                lines.push_back(line);
        return lines;
    }
    bool logged(const std::string& text)
    {
        for (const std::string& line : logLines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
};

// ---- Rules without a machine

// Catches adjacent or equal slots handed to the server, slots passed in another order,
// a proposed error-map name without its extension, and the lamp lit on a disabled screen.
TEST(ServiceCommandsAcceptanceDiagnosticsRules, InterpolationErrorMapNameAndLamp)
{
    const struct {
        const char* name;
        int32_t begin, end;
        std::optional<std::pair<int32_t, int32_t>> chosen;
        const char* refusal;
    } rows[] = {
        {"ThreeToFive", 2, 4, std::pair{2, 4}, nullptr},
        {"FiveToThree", 4, 2, std::pair{4, 2}, nullptr},
        {"FirstToLast", 0, 24, std::pair{0, 24}, nullptr},
        {"Adjacent", 2, 3, std::nullopt, "Please do not choose adjacent slots."},
        {"AdjacentBackwards", 3, 2, std::nullopt, "Please do not choose adjacent slots."},
        {"SameSlot", 3, 3, std::nullopt, "Please do not choose adjacent slots."},
        {"NoBegin", -1, 4, std::nullopt, "Please, choose both of slots."},
        {"NoEnd", 2, -1, std::nullopt, "Please, choose both of slots."},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const telvaro::InterpolateChoice choice = telvaro::interpolateChoice(r.begin, r.end);
        EXPECT_EQ(choice.chosen, r.chosen);
        EXPECT_EQ(choice.refusal.has_value(), r.refusal != nullptr);
        if (r.refusal && choice.refusal) {
            EXPECT_EQ(choice.refusal->text.toStdString(), r.refusal);
            EXPECT_EQ(choice.refusal->style, 0) << "an OK button only";
        }
    }
    EXPECT_EQ(telvaro::errMapFileName(QStringLiteral("X")), "X.err");
    EXPECT_EQ(telvaro::errMapFileName(QStringLiteral("Head Y")), "Head Y.err");
    EXPECT_EQ(telvaro::dieOnToolPicture(false, true), "disabled");
    EXPECT_EQ(telvaro::dieOnToolPicture(true, true), "on");
    EXPECT_EQ(telvaro::dieOnToolPicture(true, false), "off");
    EXPECT_EQ(telvaro::pressureMaximum("100.4", 2.0, 1.0), 201.0);
    EXPECT_EQ(telvaro::pressureMaximum("2.5", 1.0, 0.0), 2.0) << "halves to even";
}

// ---- Error map

// Catches the error-map buttons usable without an axis, a proposed file other than the
// axis name with ".err", an export, clear or import that does not reach the chosen axis or
// loses the map on the way, the group not following a clear, and "Calibrate" that starts
// no wizard or whose end does not refresh the group.
TEST_F(ServiceCommandsAcceptanceDiagnostics, ErrorMapOfAHardwareAxisExportsClearsImportsAndCalibrates)
{
    start(Preset::Tower);
    enLLDObjType type = LLD_OT_SIMULATED;
    ASSERT_EQ(config()->get_ObjectType(LLD_O_AXIS_HEAD_X, &type), S_OK);
    ASSERT_EQ(type, LLD_OT_HARDWARE) << "the head X axis runs on the server's stand-in controller";
    const comrt::ComPtr<IAxis> headX = axis(LLD_O_AXIS_HEAD_X);
    ASSERT_TRUE(headX);
    const auto hasMap = [&] {
        VARIANT_BOOL exists = VARIANT_FALSE;
        EXPECT_EQ(headX->get_isErrorMapExists(&exists), S_OK);
        return exists != VARIANT_FALSE;
    };
    // A map of three points, put on the axis through its interface.
    const fs::path seed = dataRoot() / "seed.err";
    {
        std::ofstream out(seed);
        out << "<?xml version='1.0' encoding='UTF-8'?>\n<ErrMap><Entry AxisCoord=\"0\" LaserCoord=\"0.001\"/>"
               "<Entry AxisCoord=\"10\" LaserCoord=\"10.002\"/><Entry AxisCoord=\"20\" LaserCoord=\"20.003\"/></ErrMap>\n";
    }
    ASSERT_EQ(headX->ImportErrMapFromXML(comrt::Bstr(seed.string()).get()), S_OK);
    ASSERT_TRUE(hasMap());

    ASSERT_TRUE(openDiagnostics());
    selectTab(telvaro::kDiagMotorsTab);
    auto* axes = widget<QComboBox>("cmbCalibAxis");
    ASSERT_EQ(axes->currentIndex(), -1);
    for (const char* name : {"cmdCalibrateAxis", "cmdClearMap", "cmdExportMap", "cmdImportMap"})
        EXPECT_FALSE(enabled(name)) << name << " without an axis";

    const int entry = axes->findData(int(LLD_O_AXIS_HEAD_X));
    ASSERT_GE(entry, 0);
    axes->setCurrentIndex(entry);
    auto* label = widget<QLabel>("lblCalibrate");
    EXPECT_EQ(label->text(), "The axis has Error Map");
    for (const char* name : {"cmdCalibrateAxis", "cmdClearMap", "cmdExportMap", "cmdImportMap"})
        EXPECT_TRUE(enabled(name)) << name;

    // Export: the axis's name with ".err" proposed, no overwrite question.
    const fs::path exported = dataRoot() / "exported.err";
    { std::ofstream(exported) << "an older file"; }
    script().expectFile(telvaro::kErrMapFilter, QString::fromStdString(exported.string()));
    click("cmdExportMap");
    ASSERT_TRUE(script().finished());
    const telvaro::Question& asked = script().asked().back();
    EXPECT_EQ(asked.kind, telvaro::QuestionKind::SaveFile);
    EXPECT_EQ(fs::path(asked.defaultText.toStdString()).filename().string(), axes->currentText().toStdString() + ".err");
    std::stringstream first;
    first << std::ifstream(exported).rdbuf();
    ASSERT_NE(first.str().find("LaserCoord=\"10.002\""), std::string::npos) << first.str();

    // Clear: no question, the group shows no map.
    const size_t questions = script().asked().size();
    click("cmdClearMap");
    EXPECT_EQ(script().asked().size(), questions) << "nothing asked";
    EXPECT_FALSE(hasMap());
    EXPECT_EQ(label->text(), "The axis does not have Error Map");
    EXPECT_FALSE(enabled("cmdClearMap"));
    EXPECT_FALSE(enabled("cmdExportMap"));
    EXPECT_TRUE(enabled("cmdImportMap"));

    // Import restores the map that was exported.
    script().expectFile(telvaro::kErrMapFilter, QString::fromStdString(exported.string()));
    click("cmdImportMap");
    ASSERT_TRUE(script().finished());
    EXPECT_EQ(script().asked().back().kind, telvaro::QuestionKind::OpenFile);
    EXPECT_TRUE(hasMap());
    EXPECT_EQ(label->text(), "The axis has Error Map");
    EXPECT_TRUE(enabled("cmdExportMap"));
    const fs::path again = dataRoot() / "again.err";
    ASSERT_EQ(headX->ExportErrMapToXML(comrt::Bstr(again.string()).get()), S_OK);
    std::stringstream second;
    second << std::ifstream(again).rdbuf();
    EXPECT_EQ(second.str(), first.str()) << "the same map";

    // A cancelled dialog does nothing.
    script().expectFile(telvaro::kErrMapFilter, QString());
    click("cmdExportMap");
    EXPECT_TRUE(script().finished());

    // "Calibrate" without a map runs the axis wizard in the wizard panel; its end refreshes
    // the group.
    click("cmdClearMap");
    ASSERT_FALSE(hasMap());
    VARIANT_BOOL homing = VARIANT_FALSE;
    ASSERT_EQ(headX->init(&homing), S_OK);
    ASSERT_TRUE(waitUntil([&] {
        VARIANT_BOOL init = VARIANT_FALSE, moving = VARIANT_TRUE;
        return headX->isInit(&init) == S_OK && init != VARIANT_FALSE && headX->isMoving(&moving) == S_OK &&
               moving == VARIANT_FALSE;
    })) << "the head X axis homed";
    click("cmdCalibrateAxis");
    ASSERT_TRUE(waitUntil([&] { return g_WizardRunning; })) << "the server's wizard started";
    auto* wizardText = m_form->findChild<telvaro::ScrollTextBox*>("WizardTxtBox");
    ASSERT_NE(wizardText, nullptr);
    ASSERT_TRUE(waitUntil([&] { return wizardText->Caption().contains("Correct Zero Position"); }))
        << wizardText->Caption().toStdString();
    m_form->frame().CancelWizard();
    ASSERT_TRUE(waitUntil([&] { return !g_WizardRunning; }));
    EXPECT_TRUE(waitUntil([&] { return reached("ctlDiagnostics.OnErrMapCancelled"); }));
    EXPECT_EQ(label->text(), "The axis does not have Error Map");
    for (const telvaro::Question& q : script().asked())
        EXPECT_NE(q.kind, telvaro::QuestionKind::Message) << q.text.toStdString();
}

// ---- Tool station

// Catches "Interpolate" that hands the server other slots, interpolates adjacent slots,
// and "Pickup Tool" and "Return Tool" that miss the chosen slot.
TEST_F(ServiceCommandsAcceptanceDiagnostics, SlotsInterpolateAndTheToolIsTakenAndReturned)
{
    start(Preset::Standard);
    // The head takes no command while the login's machine initialisation runs.
    ASSERT_TRUE(waitUntil([&] { return logged("The Init was successful"); }));
    ASSERT_TRUE(openDiagnostics());
    ASSERT_TRUE(screen()->tabs()->isTabEnabled(telvaro::kDiagToolStationTab));
    selectTab(telvaro::kDiagToolStationTab);
    comrt::ComPtr<IToolStation> station;
    ASSERT_EQ(g_BHead->get_ToolStation(station.put()), S_OK);
    ASSERT_TRUE(station);
    // The tool of a slot by its list position ("Slot 1" at 0); the station numbers its
    // tools from 1.
    const auto slotName = [&](int32_t index) {
        comrt::Bstr name;
        EXPECT_EQ(station->getToolName(index + 1, name.put()), S_OK);
        return name;
    };
    const auto x = [&](int32_t index) {
        double v = 0;
        EXPECT_EQ(station->get_XPos(slotName(index).get(), &v), S_OK);
        return v;
    };
    const auto y = [&](int32_t index) {
        double v = 0;
        EXPECT_EQ(station->get_YPos(slotName(index).get(), &v), S_OK);
        return v;
    };
    // Slots 3 and 5 a row of two steps of 25 apart; slot 4 elsewhere.
    const double dy = (y(4) - y(2)) / 2;
    ASSERT_LT(std::fabs(dy), 25.0) << "the taught Y positions allow a row";
    const double step = std::sqrt(25.0 * 25.0 - dy * dy);
    ASSERT_EQ(station->put_XPos(slotName(2).get(), 100.0), S_OK);
    ASSERT_EQ(station->put_XPos(slotName(4).get(), 100.0 + 2 * step), S_OK);
    const auto misplace = [&] { ASSERT_EQ(station->put_XPos(slotName(3).get(), -7.0), S_OK); };

    auto* begin = widget<QComboBox>("cmbSlotBegin");
    auto* end = widget<QComboBox>("cmbSlotEnd");
    const struct {
        const char* name;
        int begin, end;
        bool interpolated;
    } rows[] = {{"ThreeAndFive", 2, 4, true}, {"FiveAndThree", 4, 2, true}, {"ThreeAndFour", 2, 3, false},
                {"SameSlot", 2, 2, false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        misplace();
        begin->setCurrentIndex(r.begin);
        end->setCurrentIndex(r.end);
        if (!r.interpolated) script().expectMessage("Please do not choose adjacent slots.", MsgAnswer::Ok);
        click("cmdInterpolate");
        EXPECT_TRUE(script().finished());
        if (r.interpolated)
            EXPECT_NEAR(x(3), 100.0 + step, 1e-6) << "slot 4 between";
        else
            EXPECT_EQ(x(3), -7.0) << "nothing written";
    }

    // The tool of slot 5 taken and put back.
    comrt::ComPtr<IPUpTool> tool;
    ASSERT_EQ(g_BHead->get_PickUpTool(tool.put()), S_OK);
    const auto mounted = [&] {
        comrt::Bstr name;
        EXPECT_EQ(tool->get_ToolName(name.put()), S_OK);
        return name.utf8();
    };
    const std::string empty = mounted();
    auto* slotList = widget<QComboBox>("cmbSlot");
    slotList->setCurrentIndex(4);
    ASSERT_TRUE(enabled("cmdPTSlot"));
    const std::string wanted = slotName(4).utf8();
    ASSERT_NE(wanted, empty);
    click("cmdPTSlot");
    EXPECT_TRUE(waitUntil([&] { return mounted() == wanted; })) << mounted() << "\n" << [&] {
        std::string all;
        for (const std::string& line : logLines()) all += line + "\n";
        return all;
    }();
    // The head offers no busy state and refuses a command while the take ends (the
    // refusal is only logged): the operator clicks again.
    bool returned = false;
    for (int attempt = 0; attempt < 10 && !returned; ++attempt) {
        click("cmdReturnTool");
        returned = waitUntil([&] { return mounted() == empty; }, std::chrono::seconds(6));
    }
    EXPECT_TRUE(returned) << mounted();
}

// ---- Station teaching

// Catches a station-teaching button of the screen that starts no wizard.
TEST_F(ServiceCommandsAcceptanceDiagnostics, TeachingButtonsStartTheirWizards)
{
    start(Preset::Standard);
    ASSERT_TRUE(waitUntil([&] { return logged("The Init was successful"); }));
    ASSERT_TRUE(openDiagnostics());
    const auto offered = [&](const char* name) -> QPushButton* {
        auto* panel = m_form->findChild<QWidget*>("frWizard");
        auto* b = panel ? panel->findChild<QPushButton*>(name) : nullptr;
        return b && !b->isHidden() && b->isEnabled() ? b : nullptr;
    };
    for (const char* button : {"cmdFlipInputSt", "cmdFlipOutputSt", "cmdLevelling0", "cmdLevelling1",
                               "cmdCalibrateRotationCenter"}) {
        SCOPED_TRACE(button);
        click(button);
        // The wizard's page in the panel.
        ASSERT_TRUE(waitUntil([&] { return offered("cmdCancel") || offered("cmdFinish"); }));
        (offered("cmdCancel") ? offered("cmdCancel") : offered("cmdFinish"))->click();
        ASSERT_TRUE(waitUntil([&] { return !m_form->frame().IsWizardActive(); }));
        ASSERT_TRUE(waitUntil([&] {
            VARIANT_BOOL busy = VARIANT_TRUE;
            return g_AppController->get_isBusy(&busy) == S_OK && busy == VARIANT_FALSE;
        }));
    }
}

// ---- Calibrations started here

// Catches "ULC" offered without an up-looking camera, a calibration type not kept when the
// starter refuses, and a pressure range applied after another calibration than the
// dispenser pressure's.
TEST_F(ServiceCommandsAcceptanceDiagnostics, ToolOffsetMenuAndThePressureRangeAfterItsCalibration)
{
    start(Preset::StandardNoULC);
    ASSERT_TRUE(openDiagnostics());
    ASSERT_FALSE(flag(&IEquipment::get_ULCexists));
    selectTab(telvaro::kDiagPickupToolTab);
    auto* menu = screen()->findChild<QMenu*>("mnuCalibrate");
    ASSERT_NE(menu, nullptr);
    emit menu->aboutToShow();
    EXPECT_FALSE(screen()->findChild<QAction*>("mnuULC")->isEnabled());
    EXPECT_TRUE(screen()->findChild<QAction*>("mnuDLC")->isEnabled());

    selectTab(telvaro::kDiagDispenserTab);
    comrt::ComPtr<IForce> force;
    ASSERT_EQ(g_BHead->get_force(force.put()), S_OK);
    comrt::ComPtr<IParams> list;
    ASSERT_EQ(force->get_CalibrationParList(list.put()), S_OK);
    setuptest::setValue(list.get(), "Maximal EPR output", "200");
    const comrt::ComPtr<IEff> pressure = eff(LLD_O_EFF_BOND_FORCE_VAL);
    ASSERT_EQ(pressure->put_calibrationSlope(2.0), S_OK);
    ASSERT_EQ(pressure->put_calibrationOffset(5.0), S_OK);
    auto* slider = widget<telvaro::ctlEffector>("ctlDispenserPressure");
    const QString maxBefore = slider->maxLabel().text();
    ASSERT_NE(maxBefore, "405");

    // Started while a wizard runs: refused by the starter, the type kept all the same.
    g_WizardRunning = true;
    script().expectMessage(telvaro::kWizardBusyMessage, MsgAnswer::Ok);
    click("cmdDispCalibrate");
    EXPECT_EQ(screen()->commands().lastCalibrationType(), CT_DISPENSER);
    screen()->CalibrationCompleted();
    EXPECT_EQ(slider->maxLabel().text(), maxBefore) << "not after the offsets";
    script().expectMessage(telvaro::kWizardBusyMessage, MsgAnswer::Ok);
    click("cmdDispPressure");
    g_WizardRunning = false;
    EXPECT_TRUE(script().finished());
    EXPECT_EQ(screen()->commands().lastCalibrationType(), CT_DISPENSER_PRESSURE);
    screen()->CalibrationCompleted();
    EXPECT_EQ(slider->maxLabel().text(), "405") << "200 x 2 + 5";
}

// ---- EPR output

// Catches the EPR switch writing at "Off", writing another value, writing over a busy
// effector, and not waiting for a settling one.
TEST_F(ServiceCommandsAcceptanceDiagnostics, EprMaxWritesTheMaximalOutputOnceTheEffectorIsIdle)
{
    start(Preset::Standard);
    ASSERT_TRUE(openDiagnostics());
    selectTab(telvaro::kDiagBondTab);
    comrt::ComPtr<IForce> force;
    ASSERT_EQ(g_BHead->get_force(force.put()), S_OK);
    comrt::ComPtr<IParams> list;
    ASSERT_EQ(force->get_CalibrationParList(list.put()), S_OK);
    setuptest::setValue(list.get(), "Maximal EPR output", "1234");
    const comrt::ComPtr<IEff> pressure = eff(LLD_O_EFF_BOND_FORCE_VAL);
    ASSERT_TRUE(waitUntil([&] { return idle(pressure.get()); }));
    telvaro::CwSlide* erp = screen()->erpSwitch();

    // Settling from a write: the switch waits for it, then writes.
    int32_t settling = 0;
    ASSERT_EQ(pressure->get_settlingTime(&settling), S_OK);
    ASSERT_EQ(pressure->put_settlingTime(300), S_OK);
    ASSERT_EQ(pressure->put_Val(5.0), S_OK);
    ASSERT_FALSE(idle(pressure.get())) << "the output settles";
    emit erp->operatorValueChanged(1, 1);
    EXPECT_EQ(value(pressure.get()), 1234.0);
    ASSERT_TRUE(waitUntil([&] { return idle(pressure.get()); }));

    emit erp->operatorValueChanged(1, 0);
    EXPECT_EQ(value(pressure.get()), 1234.0) << "Off writes nothing";

    // Still busy after the wait: the box, nothing written.
    win::ScopedTimeScale fast(0.01);
    ASSERT_EQ(pressure->put_settlingTime(500000), S_OK);
    ASSERT_EQ(pressure->put_Val(7.0), S_OK);
    script().expectMessage("Effector is busy.", MsgAnswer::Ok);
    emit erp->operatorValueChanged(1, 1);
    EXPECT_TRUE(script().finished());
    EXPECT_EQ(value(pressure.get()), 7.0);
    ASSERT_EQ(pressure->put_settlingTime(settling), S_OK);
    EXPECT_TRUE(waitUntil([&] { return idle(pressure.get()); }));
}

// ---- Flipper, lamp and interlock

// Catches the flipper slide flipping when the screen sets it, "Run" starting a cycle, the
// lamp not following the head or lit on a disabled screen, and the bond solenoid left
// usable while the gripper is on.
TEST_F(ServiceCommandsAcceptanceDiagnostics, FlipperLampAndGripperInterlock)
{
    start(Preset::Standard);
    ASSERT_TRUE(openDiagnostics());
    selectTab(telvaro::kDiagFlipperTab);
    telvaro::CwSlide* flipper = screen()->flipperSwitch();
    const auto position = [] {
        MoveDirection d = MD_FORWARD;
        EXPECT_EQ(g_Bonder->get_FlipperPos(&d), S_OK);
        return d;
    };
    emit flipper->operatorValueChanged(1, -1);
    EXPECT_TRUE(waitUntil([&] { return position() == MD_BACKWARD; }));
    emit flipper->operatorValueChanged(1, 1);
    EXPECT_TRUE(waitUntil([&] { return position() == MD_FORWARD; }));
    // The flip cycle runs until "Run" clears its flag; "Run" starts nothing itself.
    click("Command1");
    EXPECT_FALSE(screen()->commands().flipCycle()) << "Run only clears the flag";
    {
        win::ScopedTimeScale fast(0.01);
        bool runningWhenClicked = false;
        QTimer::singleShot(0, screen(), [&] {
            runningWhenClicked = screen()->commands().flipCycle();
            click("Command1");
        });
        screen()->commands().CycleFlipper();
        EXPECT_TRUE(runningWhenClicked);
        EXPECT_FALSE(screen()->commands().flipCycle());
    }

    selectTab(telvaro::kDiagPickupToolTab);
    auto* lamp = screen()->tabFrame(telvaro::kDiagPickupToolTab)->findChild<QLabel*>("imgSensor", Qt::FindDirectChildrenOnly);
    ASSERT_NE(lamp, nullptr);
    auto* timer = screen()->findChild<QTimer*>("tmrPickupTool");
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    VARIANT_BOOL picked = VARIANT_TRUE;
    ASSERT_EQ(g_BHead->get_isDiePicked(&picked), S_OK);
    EXPECT_TRUE(waitUntil([&] { return lamp->property("picture").toString() == (picked ? "on" : "off"); }));
    screen()->Enabled(false);
    EXPECT_TRUE(waitUntil([&] { return lamp->property("picture").toString() == "disabled"; }));
    screen()->Enabled(true);
    selectTab(telvaro::kDiagMainTab);
    EXPECT_FALSE(timer->isActive()) << "only on its tab";

    selectTab(telvaro::kDiagPickupToolTab);
    auto* solenoid = widget<telvaro::ctlOnOff>("btnBondSolenoid");
    const comrt::ComPtr<IEff> gripper = eff(LLD_O_EFF_BOND_GRIPPER);
    ASSERT_TRUE(waitUntil([&] { return idle(gripper.get()); }));
    ASSERT_TRUE(telvaro::controlEnabled(&solenoid->button()));
    EnabledChanges changes;
    solenoid->button().installEventFilter(&changes);
    VARIANT_BOOL done = VARIANT_FALSE;
    ASSERT_EQ(gripper->on(&done), S_OK);
    EXPECT_TRUE(waitUntil([&] { return !changes.states.empty(); }));
    ASSERT_FALSE(changes.states.empty());
    EXPECT_FALSE(changes.states.front()) << "disabled by EffectorOn";
    ASSERT_TRUE(waitUntil([&] { return idle(gripper.get()); }));
    ASSERT_EQ(gripper->off(&done), S_OK);
    EXPECT_TRUE(waitUntil([&] { return telvaro::controlEnabled(&solenoid->button()); })) << "enabled by EffectorOff";
    solenoid->button().removeEventFilter(&changes);
}

// ---- Wafer cassette

class ServiceCommandsAcceptanceCassette : public ServiceCommandsAcceptanceDiagnostics {
protected:
    void startCassette()
    {
        start(Preset::Cassette);
        ASSERT_TRUE(waitUntil([&] { return logged("The Init was successful"); }));
        ASSERT_TRUE(openDiagnostics());
        ASSERT_TRUE(screen()->tabs()->isTabEnabled(telvaro::kDiagCassetteTab));
        selectTab(telvaro::kDiagCassetteTab);
        m_form->logPane().Clear();
    }
    // The stand-in input of the cassette sensor (a hardware twin in this preset).
    void cassettePresent(bool on)
    {
        comrt::ComPtr<ISen> sensor;
        ASSERT_EQ(config()->getSensor(LLD_O_SEN_CASSETTE_EXISTS, sensor.put()), S_OK);
        comrt::ComPtr<IParams> list;
        ASSERT_EQ(sensor->get_GeneralParList(list.put()), S_OK);
        const int board = std::stoi(setuptest::value(list.get(), "Board Number"));
        const int port = std::stoi(setuptest::value(list.get(), "Port Number"));
        const int bit = std::stoi(setuptest::value(list.get(), "Bit Number"));
        motion::hooks::controller(board).setInput(port, bit, on);
    }
};

// Catches a load that goes on after the table failed to reach its station, or that logs
// more than the one line.
TEST_F(ServiceCommandsAcceptanceCassette, LoadStopsWhenTheTableCannotReachTheStation)
{
    ASSERT_NO_FATAL_FAILURE(startCassette());
    // The wafer table is not made ready at its station: its stretcher still settles from a
    // switch and refuses to open, so the server's move there answers False.
    win::ScopedTimeScale fast(0.01);
    const comrt::ComPtr<IEff> stretcher = eff(LLD_O_EFF_WAFER_STRETCHER);
    ASSERT_TRUE(waitUntil([&] { return idle(stretcher.get()); }));
    int32_t settling = 0;
    ASSERT_EQ(stretcher->get_settlingTime(&settling), S_OK);
    ASSERT_EQ(stretcher->put_settlingTime(2000000), S_OK);
    ASSERT_EQ(stretcher->put_Val(value(stretcher.get()) == 0.0 ? 1.0 : 0.0), S_OK);
    VARIANT_BOOL ready = VARIANT_TRUE;
    ASSERT_FALSE(idle(stretcher.get()));
    click("cmdLoadWC");
    ASSERT_EQ(stretcher->put_settlingTime(settling), S_OK);
    EXPECT_EQ(screenLines(), std::vector<std::string>{"Can't Load - please move to un/load station and open Strecher"});
    ASSERT_EQ(g_WCH->get_DiagnosticsLoad(&ready), S_OK);
    EXPECT_EQ(ready, VARIANT_FALSE) << "a plain load, not the diagnostics one";
    EXPECT_EQ(setuptest::askedTexts(script()), "");
}

// Catches a load or unload on the simulated handler that skips a step or logs other lines.
TEST_F(ServiceCommandsAcceptanceCassette, AFullLoadAndUnloadLogTheirLines)
{
    ASSERT_NO_FATAL_FAILURE(startCassette());
    ASSERT_NO_FATAL_FAILURE(cassettePresent(true));
    click("cmdLoadWC");
    EXPECT_EQ(screenLines(), (std::vector<std::string>{"WPS in Load-Unlad-station , Strecher is Open",
                                                       "Load procedure finish: True"}));
    m_form->logPane().Clear();
    click("cmdUnloadWC");
    EXPECT_EQ(screenLines(), std::vector<std::string>{"WPS in Load-Unlad-station , Strecher is Open"});

    // "Stop WCH" raises the handler's stop flag.
    VARIANT_BOOL stop = VARIANT_TRUE;
    ASSERT_EQ(g_WCH->put_WCHStop(VARIANT_FALSE), S_OK);
    click("cmdstopWCH");
    ASSERT_EQ(g_WCH->get_WCHStop(&stop), S_OK);
    EXPECT_NE(stop, VARIANT_FALSE);
    ASSERT_EQ(g_WCH->put_WCHStop(VARIANT_FALSE), S_OK);
    EXPECT_EQ(setuptest::askedTexts(script()), "");
}


// Catches "Load MTS" sending the head elsewhere than its load stations or starting no
// conveyor cycle, and the "Conveyor" switch that leaves the belt standing or running.
TEST_F(ServiceCommandsAcceptanceCassette, LoadMtsAndTheConveyorSwitch)
{
    ASSERT_NO_FATAL_FAILURE(startCassette());
    selectTab(13);
    const comrt::ComPtr<IAxis> conveyor = axis(LLD_O_AXIS_CONVEYOR);
    VARIANT_BOOL flag = VARIANT_TRUE;
    ASSERT_TRUE(waitUntil([&] { return conveyor->isMoving(&flag) == S_OK && flag == VARIANT_FALSE; }));
    ASSERT_EQ(conveyor->setInit(VARIANT_FALSE), S_OK);
    const auto position = [&] {
        double p = 0;
        EXPECT_EQ(conveyor->get_curPos(&p), S_OK);
        return p;
    };
    const double before = position();
    auto* belt = widget<telvaro::ctlAxisSW>("ctlConveyour");
    emit belt->SwitchChanged(true);
    ASSERT_EQ(conveyor->isInit(&flag), S_OK);
    EXPECT_NE(flag, VARIANT_FALSE) << "marked initialised";
    EXPECT_TRUE(waitUntil([&] { return position() != before; })) << "the belt runs";
    emit belt->SwitchChanged(false);
    EXPECT_TRUE(waitUntil([&] { return conveyor->isMoving(&flag) == S_OK && flag == VARIANT_FALSE; }));

    comrt::ComPtr<IParams> stations;
    ASSERT_EQ(g_Bonder->get_BonderStationsParList(stations.put()), S_OK);
    const double x = telvaro::val(QString::fromStdString(setuptest::value(stations.get(), "Head Load/Unload Station X")));
    const double wh =
        telvaro::val(QString::fromStdString(setuptest::value(stations.get(), "Work Holder Axis Load/Unload Station")));
    auto* load = widget<QPushButton>("cmdLoadMTS");
    EnabledChanges changes;
    load->installEventFilter(&changes);
    click("cmdLoadMTS");
    const auto target = [&](enLLDObj id) {
        double v = -1;
        EXPECT_EQ(axis(id)->get_tarpos(&v), S_OK);
        return v;
    };
    EXPECT_NEAR(target(LLD_O_AXIS_HEAD_X), x, 1e-6);
    EXPECT_NEAR(target(LLD_O_AXIS_WH_Y), wh, 1e-6);
    // MTSStarted disables the button, MTSFinished enables it again.
    EXPECT_TRUE(waitUntil([&] { return changes.states.size() >= 2; }));
    EXPECT_EQ(changes.states, (std::vector<bool>{false, true}));
    EXPECT_TRUE(telvaro::controlEnabled(load));
    load->removeEventFilter(&changes);

    EXPECT_EQ(setuptest::askedTexts(script()), "");
}

// Catches "Read Barcode " that does not show what the reader answered, or shows a box
// when the reader gives nothing.
TEST_F(ServiceCommandsAcceptanceCassette, ReadBarcodeShowsWhatTheReaderAnswered)
{
    ASSERT_NO_FATAL_FAILURE(startCassette());
    enginetest::PseudoTerminalReader reader;
    ASSERT_NO_FATAL_FAILURE(reader.open());
    reader.answer("WB42");
    script().expectMessage("str :WB42", MsgAnswer::Ok);
    click("cmdReadBarcode");
    EXPECT_TRUE(script().finished());
    EXPECT_NE(reader.written().find(enginetest::PseudoTerminalReader::kTrigger), std::string::npos)
        << "the reader was triggered";
}

// Catches "Reset" that writes past a busy effector or initialises the elevator after it,
// and one that does not write the outputs in their order and values.
TEST_F(ServiceCommandsAcceptanceCassette, ResetStopsAtABusyEffector)
{
    ASSERT_NO_FATAL_FAILURE(startCassette());
    const comrt::ComPtr<IAxis> elevator = axis(LLD_O_AXIS_ELEVATOR);
    ASSERT_EQ(elevator->setInit(VARIANT_FALSE), S_OK);
    const comrt::ComPtr<IEff> large = eff(LLD_O_EFF_GRIPPER_LARGE);
    const comrt::ComPtr<IEff> upDown = eff(LLD_O_EFF_GRIPPER_UP_DOWN);
    const comrt::ComPtr<IEff> open = eff(LLD_O_EFF_GRIPPER_OPEN);
    for (IEff* e : {large.get(), upDown.get(), open.get()}) ASSERT_TRUE(waitUntil([&] { return idle(e); }));
    ASSERT_EQ(large->put_Val(1.0), S_OK);
    ASSERT_TRUE(waitUntil([&] { return idle(large.get()); }));
    ASSERT_EQ(open->put_Val(0.0), S_OK);
    ASSERT_TRUE(waitUntil([&] { return idle(open.get()); }));
    win::ScopedTimeScale fast(0.01);
    int32_t settling = 0;
    ASSERT_EQ(upDown->get_settlingTime(&settling), S_OK);
    ASSERT_EQ(upDown->put_settlingTime(100000), S_OK);
    ASSERT_EQ(upDown->put_Val(1.0), S_OK);
    ASSERT_FALSE(idle(upDown.get()));
    click("ResetCommand");
    EXPECT_EQ(value(large.get()), 0.0) << "written before the busy one";
    EXPECT_EQ(value(upDown.get()), 1.0);
    EXPECT_EQ(value(open.get()), 0.0) << "not reached";
    runFor(std::chrono::milliseconds(200));
    VARIANT_BOOL init = VARIANT_TRUE;
    ASSERT_EQ(elevator->isInit(&init), S_OK);
    EXPECT_EQ(init, VARIANT_FALSE) << "the elevator not initialised";

    // With every output idle the reset writes them all and initialises the elevator.
    ASSERT_EQ(upDown->put_settlingTime(settling), S_OK);
    ASSERT_TRUE(waitUntil([&] { return idle(upDown.get()); }));
    click("ResetCommand");
    EXPECT_EQ(value(upDown.get()), 0.0);
    EXPECT_EQ(value(open.get()), 1.0);
    EXPECT_EQ(value(eff(LLD_O_EFF_CONVEYOR_GRIPPER_OPEN).get()), 0.0);
    EXPECT_TRUE(waitUntil([&] { return elevator->isInit(&init) == S_OK && init != VARIANT_FALSE; }))
        << "the elevator initialised";
}

}  // namespace
