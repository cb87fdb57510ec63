// The diagnostics screen in the main window on the simulated machine: the binding of every
// tab, its switches, the force widgets and the axis switch, the wizard-button freeze, the
// rights after real logins, and the screen as drawn.

#include "diagnostics_fixture.h"
#include "setup_grid_test_support.h"

#include "mainframe/main_frame.h"
#include "mainframe/unit_starters.h"
#include "service/diagnostics.h"
#include "service/diagnostics_form.h"
#include "service/machine_setup.h"
#include "service/machine_setup_form.h"
#include "shell/forms.h"
#include "shell/log_pane.h"
#include "shell/user_manager.h"
#include "shell/work_area.h"
#include "widgets/ctl_axis_sw.h"
#include "widgets/ctl_digital_sensor.h"
#include "widgets/ctl_force.h"
#include "widgets/ctl_on_off.h"
#include "widgets/cw_button.h"
#include "widgets/cw_slide.h"
#include "widgets/device_support.h"
#include "widgets/digital_controls.h"

#include "motion/test_hooks.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>

#include <iostream>
#include <set>
#include <string>

namespace {

using telvaro::ctlDiagnostics;
using telvarotest::Preset;
using telvarotest::runFor;
using telvarotest::waitUntil;

class DiagnosticsAcceptance : public telvarotest::DiagnosticsScreenTest {
protected:
    static comrt::ComPtr<IEff> eff(enLLDObj id)
    {
        comrt::ComPtr<ILLDConfigurator> config;
        EXPECT_EQ(g_Equipment->get_LLDConfig(config.put()), S_OK);
        comrt::ComPtr<IEff> e;
        EXPECT_EQ(config->getEffector(id, e.put()), S_OK);
        return e;
    }
    telvaro::MainFrame& frame() { return m_form->frame(); }
    static double value(enLLDObj id)
    {
        double v = -1;
        EXPECT_EQ(eff(id)->get_Val(&v), S_OK);
        return v;
    }
    // The operator moves a switch to the position of that value, once the force direction
    // outputs have settled (a switching output refuses a write).
    static void operatorMoves(telvaro::CwSlide* slide, double v)
    {
        for (enLLDObj id : {LLD_O_EFF_BOND_FORCE_DOWN, LLD_O_EFF_BOND_FORCE_UP})
            EXPECT_TRUE(waitUntil([&] {
                VARIANT_BOOL busy = VARIANT_TRUE;
                return eff(id)->isBusy(&busy) == S_OK && busy == VARIANT_FALSE;
            }));
        emit slide->operatorValueChanged(1, v);
    }
    bool logged(const std::string& text)
    {
        telvaro::LogPane& pane = m_form->logPane();
        for (int i = 0; i < pane.rowCount(); ++i)
            if (pane.text(i).find(text) != std::string::npos) return true;
        return false;
    }
};

// ---- Binding

// Catches a widget of a tab left unbound or bound to another device, a caption not set, a
// slot list with other entries, and tab 14 offered without the cassette handler.
TEST_F(DiagnosticsAcceptance, EveryTabBindsItsTableRowsWhenSelected)
{
    start(Preset::Standard);
    ASSERT_TRUE(openDiagnostics());
    for (int tab = 0; tab < telvaro::kDiagTabCount; ++tab) {
        SCOPED_TRACE("tab " + std::to_string(tab));
        if (!screen()->tabs()->isTabEnabled(tab)) continue;
        selectTab(tab);
        ASSERT_TRUE(screen()->tabFrame(tab)->isVisible());
        for (const telvaro::DiagBinding& b : telvaro::diagBindings(tab)) {
            SCOPED_TRACE(b.control);
            const auto bound = screen()->boundDevices().find(b.control);
            ASSERT_NE(bound, screen()->boundDevices().end()) << "bound";
            EXPECT_EQ(bound->second, b.device);
            QWidget* w = widget(b.control);
            EXPECT_TRUE(screen()->tabFrame(tab)->isAncestorOf(w)) << "shown on its tab";
            if (!b.caption) continue;
            if (auto* onOff = qobject_cast<telvaro::ctlOnOff*>(w)) { EXPECT_EQ(onOff->Caption().toStdString(), b.caption); }
            if (auto* lamp = qobject_cast<telvaro::ctlDigitalSensor*>(w)) { EXPECT_EQ(lamp->Caption().toStdString(), b.caption); }
        }
    }
    selectTab(telvaro::kDiagToolStationTab);
    auto* slotList = widget<QComboBox>("cmbSlot");
    ASSERT_EQ(slotList->count(), 25);
    EXPECT_EQ(slotList->itemText(0), "Slot 1");
    EXPECT_EQ(slotList->itemText(24), "Slot 25");
    EXPECT_EQ(slotList->currentIndex(), 0);

    comrt::ComPtr<IWCH> wch;
    ASSERT_EQ(g_Equipment->get_WCH(wch.put()), S_OK);
    VARIANT_BOOL enabled = VARIANT_FALSE;
    ASSERT_EQ(wch->get_WCHEnabled(&enabled), S_OK);
    EXPECT_EQ(screen()->tabs()->isTabEnabled(telvaro::kDiagCassetteTab), enabled != VARIANT_FALSE);
    EXPECT_EQ(setuptest::askedTexts(script()), "");
}

// Catches the cassette tab kept after the handler is switched off on the set-up screen.
TEST_F(DiagnosticsAcceptance, SwitchingTheCassetteHandlerOffLeavesItsTab)
{
    start(Preset::Standard);
    comrt::ComPtr<IWCH> wch;
    ASSERT_EQ(g_Equipment->get_WCH(wch.put()), S_OK);
    comrt::ComPtr<IParams> list;
    ASSERT_EQ(wch->get_ParList(list.put()), S_OK);
    setuptest::setValue(list.get(), "WCH Enabled", "Yes");
    ASSERT_TRUE(openDiagnostics());
    screen()->Refresh();
    ASSERT_TRUE(screen()->tabs()->isTabEnabled(telvaro::kDiagCassetteTab));
    selectTab(telvaro::kDiagCassetteTab);
    ASSERT_EQ(screen()->tabs()->currentIndex(), telvaro::kDiagCassetteTab);

    // "WCH Enabled" committed "No" on the set-up screen's handler tab.
    menuItem("mnuMachine")->trigger();
    auto* machine = dynamic_cast<telvaro::ctlMachine*>(m_form->workScreen(telvaro::kMachine));
    ASSERT_NE(machine, nullptr);
    machine->tabs()->setCurrentIndex(telvaro::kTabWCH);
    grids::ctlFlexGrid* grid = machine->FlexGridControl(14);
    const int32_t row = setuptest::rowOf(grid, "WCH Enabled");
    ASSERT_GT(row, 0);
    auto& view = grid->view();
    const QModelIndex at = view.itemModel()->index(row, 2);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, view.visualRect(at).center());
    auto& list2 = grid->listEditor();
    ASSERT_TRUE(list2.isVisible()) << "a choice list";
    list2.setCurrentIndex(list2.findText("No"));
    QTest::keyClick(&list2, Qt::Key_Return);
    EXPECT_EQ(screen()->tabs()->currentIndex(), telvaro::kDiagMainTab);
    screen()->Refresh();
    EXPECT_FALSE(screen()->tabs()->isTabEnabled(telvaro::kDiagCassetteTab)) << "the handler is off";
}

// ---- Switches and devices

// Catches the main air switch not reaching its effector, the "Activate" switch setting
// other limits, a tab 4 refresh leaving the force widgets enabled, and SetFlipperVal
// showing the wrong position or running the flipper.
TEST_F(DiagnosticsAcceptance, SwitchesOperateTheirDevices)
{
    start(Preset::Standard);
    ASSERT_TRUE(openDiagnostics());
    auto* mainAir = widget<telvaro::ctlOnOff>("btnMainAir");
    const double before = value(LLD_O_EFF_MAIN_AIR);
    QTest::mouseClick(&mainAir->button(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return value(LLD_O_EFF_MAIN_AIR) != before; })) << "the effector switched";

    // The work holder's vacuum: its simulated sensor follows the valve, and the lamp the sensor.
    selectTab(10);
    auto* vacuum = widget<telvaro::ctlOnOff>("btnWHVacuumEff");
    auto* lamp = widget<telvaro::ctlDigitalSensor>("ctlWHVacuum");
    const double valve = value(LLD_O_EFF_WH_VACUUM);
    const QString shown = lamp->picture();
    QTest::mouseClick(&vacuum->button(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return value(LLD_O_EFF_WH_VACUUM) != valve; })) << "the valve switched";
    EXPECT_TRUE(waitUntil([&] { return lamp->picture() != shown; })) << "the lamp follows: " << shown.toStdString();

    // The dispenser rotation: refused while an output settles, the switch put back to what
    // the outputs show; otherwise backward, then forward written.
    selectTab(telvaro::kDiagDispenserTab);
    const auto backward = eff(LLD_O_EFF_DISPENSER_ROTATION_BACKWARD);
    const auto forward = eff(LLD_O_EFF_DISPENSER_ROTATION_FORWARD);
    ASSERT_EQ(backward->put_Val(0.0), S_OK);
    ASSERT_TRUE(waitUntil([&] {
        VARIANT_BOOL busy = VARIANT_TRUE;
        return backward->isBusy(&busy) == S_OK && busy == VARIANT_FALSE;
    }));
    int32_t settling = 0;
    ASSERT_EQ(forward->get_settlingTime(&settling), S_OK);
    ASSERT_EQ(forward->put_settlingTime(10000), S_OK);
    ASSERT_EQ(forward->put_Val(1.0), S_OK);
    VARIANT_BOOL settlingNow = VARIANT_FALSE;
    ASSERT_EQ(forward->isBusy(&settlingNow), S_OK);
    ASSERT_NE(settlingNow, VARIANT_FALSE) << "the forward output settles";
    screen()->rotationSwitch()->setValue(-1);  // the operator's hand: "Reverse"
    emit screen()->rotationSwitch()->operatorValueChanged(1, -1);
    EXPECT_EQ(value(LLD_O_EFF_DISPENSER_ROTATION_BACKWARD), 0.0) << "nothing written";
    EXPECT_EQ(screen()->rotationSwitch()->Value(), 1.0) << "put back to Forward";
    ASSERT_EQ(forward->put_settlingTime(settling), S_OK);
    ASSERT_TRUE(waitUntil([&] {
        VARIANT_BOOL busy = VARIANT_TRUE;
        return forward->isBusy(&busy) == S_OK && busy == VARIANT_FALSE;
    }, std::chrono::seconds(30)));
    emit screen()->rotationSwitch()->operatorValueChanged(1, -1);
    EXPECT_EQ(value(LLD_O_EFF_DISPENSER_ROTATION_BACKWARD), 1.0);
    EXPECT_EQ(value(LLD_O_EFF_DISPENSER_ROTATION_FORWARD), 0.0);

    selectTab(telvaro::kDiagBondTab);
    EXPECT_FALSE(screen()->forceEffector()->Enabled());
    EXPECT_TRUE(telvaro::controlEnabled(screen()->erpSwitch()));
    // An uncalibrated force answers -1 for both ends.
    operatorMoves(screen()->activateSwitch(), -1);
    EXPECT_EQ(value(LLD_O_EFF_BOND_FORCE_DOWN), 1.0);
    EXPECT_EQ(value(LLD_O_EFF_BOND_FORCE_UP), 0.0);
    EXPECT_EQ(screen()->forceLimits(), (std::pair<double, double>{-1.0, -1.0}));
    EXPECT_TRUE(screen()->forceEffector()->Enabled());
    EXPECT_FALSE(telvaro::controlEnabled(screen()->erpSwitch()));
    EXPECT_EQ(screen()->forceEffector()->slide().axisMinimum(), -1.0);
    screen()->activateSwitch()->setPosition(1);
    operatorMoves(screen()->activateSwitch(), 1);
    EXPECT_EQ(value(LLD_O_EFF_BOND_FORCE_UP), 1.0);
    screen()->Refresh();
    EXPECT_FALSE(screen()->forceEffector()->Enabled()) << "a refresh disables the force widgets";
    EXPECT_FALSE(screen()->forceSensor()->Enabled());
    EXPECT_TRUE(telvaro::controlEnabled(screen()->erpSwitch()));
    EXPECT_EQ(screen()->activateSwitch()->Value(), 1.0) << "the switch still shows Up";
    operatorMoves(screen()->activateSwitch(), 0);
    EXPECT_EQ(value(LLD_O_EFF_BOND_FORCE_UP), 0.0);
    EXPECT_EQ(value(LLD_O_EFF_BOND_FORCE_DOWN), 0.0);

    // The flipper's position.
    int runs = 0;
    QObject::connect(screen()->flipperSwitch(), &telvaro::CwSlide::operatorValueChanged, screen(), [&] { ++runs; });
    screen()->SetFlipperVal(MD_BACKWARD);
    EXPECT_EQ(screen()->flipperSwitch()->Value(), -1.0) << "open";
    for (int32_t other : {0, 2, -5}) {
        screen()->SetFlipperVal(other);
        EXPECT_EQ(screen()->flipperSwitch()->Value(), 1.0) << "close for " << other;
    }
    EXPECT_EQ(runs, 0) << "no operator's handler";
    EXPECT_EQ(setuptest::askedTexts(script()), "");
}

// Catches a rotation written while an effector is busy, the switch left where the operator
// put it when the effectors tell otherwise, and the force range's fallback.
TEST(DiagnosticsAcceptanceRules, RotationAndForceRangeTables)
{
    const struct {
        double backward, forward;
        std::optional<int> position;
    } shown[] = {{1, 0, 3}, {0, 0, 2}, {0, 1, 1}, {1, 1, std::nullopt}};
    for (const auto& r : shown)
        EXPECT_EQ(telvaro::rotationPosition(r.backward, r.forward), r.position) << r.backward << "," << r.forward;
    EXPECT_EQ(telvaro::rotationOutputs(-1), (std::pair{1.0, 0.0}));
    EXPECT_EQ(telvaro::rotationOutputs(0), (std::pair{0.0, 0.0}));
    EXPECT_EQ(telvaro::rotationOutputs(1), (std::pair{0.0, 1.0}));
    EXPECT_FALSE(telvaro::rotationOutputs(0.5));
    EXPECT_EQ(telvaro::forceLimits(-1, -1), (std::pair{-1.0, -1.0}));
    EXPECT_EQ(telvaro::forceLimits(5, 2), (std::pair{0.0, 1.0}));
    EXPECT_EQ(telvaro::forceLimits(2, 5), (std::pair{2.0, 5.0}));
}

// Catches the percent helpers rounding halves away from even or clamping.
TEST(DiagnosticsAcceptanceRules, PercentHelpersGoldenTable)
{
    const struct {
        int32_t value, maximum, minimum, percent;
    } toPercent[] = {{5, 10, 0, 50}, {15, 10, 0, 150}, {0, 10, 0, 0}, {-3, 10, 0, 0}, {7, 5, 5, 0}, {1, 8, 0, 12}, {3, 8, 0, 38}};
    for (const auto& r : toPercent)
        EXPECT_EQ(telvaro::ValueToPercent(r.value, r.maximum, r.minimum), r.percent) << r.value << "/" << r.maximum;
    const struct {
        int32_t percent, maximum, minimum, value;
    } toValue[] = {{50, 10, 0, 5}, {25, 10, 0, 2}, {35, 10, 0, 4}, {50, 20, 10, 15}, {100, 5, 5, 5}};
    for (const auto& r : toValue)
        EXPECT_EQ(telvaro::PercentToValue(r.percent, r.maximum, r.minimum), r.value) << r.percent << "/" << r.maximum;
}

// ---- Force widgets

// Catches a released slider that applies before the force is built or applies another
// value, a hidden gauge that keeps polling, and min and max that change the force object.
TEST_F(DiagnosticsAcceptance, TheForceWidgetsBuildThenApplyAndShowOnlyWhenShown)
{
    start(Preset::Standard);
    ASSERT_TRUE(openDiagnostics());
    selectTab(telvaro::kDiagBondTab);
    telvaro::ctlForceEffector* slider = screen()->forceEffector();
    ASSERT_TRUE(slider->force());
    // Built and applied at once, the force refuses the application while it builds.
    const auto idle = [&] {
        return waitUntil([&] {
            VARIANT_BOOL busy = VARIANT_TRUE;
            return slider->force()->get_busy(&busy) == S_OK && busy == VARIANT_FALSE;
        });
    };
    // A loaded machine may finish the build before the application arrives: tried again then.
    bool refused = false;
    for (int attempt = 0; attempt < 5 && !refused; ++attempt) {
        ASSERT_EQ(slider->force()->buildForce(120.0), S_OK);
        ASSERT_EQ(slider->force()->applyForce(120.0), S_OK);
        ASSERT_TRUE(idle());
        refused = waitUntil([&] { return logged("Force object is busy"); }, std::chrono::seconds(2));
    }
    ASSERT_TRUE(refused) << "the refusal reaches the log";
    m_form->logPane().Clear();
    // The slider waits for the build before it applies.
    slider->Value(150.0);
    ASSERT_TRUE(idle());
    runFor(std::chrono::milliseconds(300));
    EXPECT_FALSE(logged("Force object is busy"));
    EXPECT_FALSE(logged("without building it first"));

    double minimum = 0, maximum = 0;
    ASSERT_EQ(slider->force()->get_minForce(VARIANT_TRUE, &minimum), S_OK);
    ASSERT_EQ(slider->force()->get_maxForce(VARIANT_TRUE, &maximum), S_OK);
    slider->min(10);
    slider->max(200);
    EXPECT_EQ(slider->slide().axisMinimum(), 10.0);
    EXPECT_EQ(slider->maxLabel().text(), "200");
    double after = 0;
    ASSERT_EQ(slider->force()->get_minForce(VARIANT_TRUE, &after), S_OK);
    EXPECT_EQ(after, minimum) << "the force object is not changed";

    telvaro::ctlForceSensor* gauge = screen()->forceSensor();
    gauge->timer().painted();
    ASSERT_TRUE(gauge->timer().isActive());
    selectTab(telvaro::kDiagMainTab);
    ASSERT_FALSE(gauge->isVisible());
    gauge->timer().tick();
    EXPECT_FALSE(gauge->timer().isActive()) << "stopped at its tick behind another tab";
    selectTab(telvaro::kDiagBondTab);
    gauge->repaint();
    EXPECT_TRUE(waitUntil([&] { return gauge->timer().isActive(); })) << "started again when shown";
}

// ---- Axis switch

// Catches SwitchChanged raised after the recolouring, a widget that does not follow its
// caption's width, and Enabled false leaving a part enabled.
TEST_F(DiagnosticsAcceptance, TheAxisSwitchReportsThenRecolours)
{
    start(Preset::Standard);
    telvaro::ctlAxisSW sw(QStringLiteral("cmdTest"));
    std::vector<std::pair<bool, QColor>> seen;
    QObject::connect(&sw, &telvaro::ctlAxisSW::SwitchChanged, &sw,
                     [&](bool state) { seen.push_back({state, sw.button().onColour()}); });
    sw.show();
    QTest::mouseClick(&sw.button(), Qt::LeftButton);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].first);
    EXPECT_EQ(seen[0].second, QColor(Qt::black)) << "raised before the switch turned blue";
    EXPECT_EQ(sw.button().onColour(), QColor(Qt::blue));

    sw.Caption(QStringLiteral("A much longer axis caption"));
    EXPECT_EQ(sw.width(), sw.nameLabel().width() + telvaro::twipsToPixelsX(495));
    sw.Enabled(false);
    for (QWidget* part : {static_cast<QWidget*>(&sw.button()), static_cast<QWidget*>(&sw.offLabel()),
                          static_cast<QWidget*>(&sw.nameLabel())})
        EXPECT_FALSE(telvaro::controlEnabled(part)) << part->objectName().toStdString();
}

// Catches "X" on the motors tab reaching another axis or none: the head X axis is bound
// to its hardware twin on the stand-in controller, whose calls are logged.
TEST_F(DiagnosticsAcceptance, SwitchingXDisablesAndEnablesTheHeadXAxis)
{
    start(Preset::Tower);
    // The axis homed first: a moving axis refuses to be switched.
    comrt::ComPtr<ILLDConfigurator> config;
    ASSERT_EQ(g_Equipment->get_LLDConfig(config.put()), S_OK);
    comrt::ComPtr<IAxis> headX;
    ASSERT_EQ(config->getAxis(LLD_O_AXIS_HEAD_X, headX.put()), S_OK);
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(headX->init(&ok), S_OK);
    ASSERT_TRUE(waitUntil([&] {
        VARIANT_BOOL init = VARIANT_FALSE, moving = VARIANT_TRUE;
        return headX->isInit(&init) == S_OK && init != VARIANT_FALSE && headX->isMoving(&moving) == S_OK &&
               moving == VARIANT_FALSE;
    })) << "the head X axis homed";
    ASSERT_TRUE(openDiagnostics());
    selectTab(telvaro::kDiagMotorsTab);
    auto* x = widget<telvaro::ctlAxisSW>("cmdX");
    motion::hooks::clearCallLog();
    emit x->SwitchChanged(false);
    EXPECT_GE(motion::hooks::callCount("acsc_Disable"), 1);
    EXPECT_EQ(motion::hooks::callCount("acsc_Enable"), 0);
    motion::hooks::clearCallLog();
    emit x->SwitchChanged(true);
    EXPECT_GE(motion::hooks::callCount("acsc_Enable"), 1);
    EXPECT_EQ(setuptest::askedTexts(script()), "");
}

// ---- The service starters

// Catches a calibration or inspection button of the screen that starts nothing, or starts
// while a wizard runs: each one refuses then with the two-line message; the pressure
// calibration starts on the server otherwise.
TEST_F(DiagnosticsAcceptance, CalibrationAndInspectionButtonsReachTheStarters)
{
    start(Preset::Standard);
    ASSERT_TRUE(openDiagnostics());
    const char* buttons[] = {"cmdCalibration",  "cmdLoadCell", "cmdBondForce",  "cmdDispPressure",
                             "cmdCalibrateMainPressure", "cmdDispCalibrate", "cmdInspect", "cmdWeight",
                             "cmdInspectForce", "cmdTestOffset", "cmdWaferTestCenter"};
    g_WizardRunning = true;
    for (const char* name : buttons) {
        SCOPED_TRACE(name);
        script().expectMessage(telvaro::kWizardBusyMessage, telvaro::MsgAnswer::Ok);
        widget<QPushButton>(name)->click();
        EXPECT_TRUE(script().finished()) << "refused";
    }
    for (const char* entry : {"mnuULC", "mnuDLC"}) {
        SCOPED_TRACE(entry);
        auto* action = screen()->findChild<QAction*>(entry);
        ASSERT_NE(action, nullptr);
        script().expectMessage(telvaro::kWizardBusyMessage, telvaro::MsgAnswer::Ok);
        action->trigger();
        EXPECT_TRUE(script().finished()) << "refused";
    }
    g_WizardRunning = false;
    EXPECT_EQ(frame().starters().calibrationType(), 0);
    EXPECT_EQ(frame().starters().inspectionType(), 0);

    selectTab(telvaro::kDiagDispenserTab);
    widget<QPushButton>("cmdDispPressure")->click();
    EXPECT_EQ(frame().starters().calibrationType(), CT_DISPENSER_PRESSURE);
    ASSERT_TRUE(waitUntil([&] { return g_WizardRunning; })) << "the server's wizard started";
    frame().CancelWizard();
    ASSERT_TRUE(waitUntil([&] { return !g_WizardRunning; }));
}

// ---- Freeze, Enabled and rights

// Catches a release that enables a button never enabled, or leaves one frozen twice.
TEST_F(DiagnosticsAcceptance, TheWizardButtonFreezeRemembersEachButton)
{
    start(Preset::Standard);
    ASSERT_TRUE(openDiagnostics());
    QWidget* twice = widget("cmdBondForce");
    QWidget* off = widget("cmdLoadCell");
    QWidget* never = widget("cmdDispPressure");  // not a wizard button of the freeze
    telvaro::setControlEnabled(off, false);
    screen()->SetWizardsButtonsEnabled(false);
    screen()->SetWizardsButtonsEnabled(false);
    EXPECT_FALSE(telvaro::controlEnabled(twice));
    telvaro::setControlEnabled(never, false);
    screen()->SetWizardsButtonsEnabled(true);
    EXPECT_TRUE(telvaro::controlEnabled(twice));
    EXPECT_FALSE(telvaro::controlEnabled(off)) << "disabled before the freeze";
    EXPECT_FALSE(telvaro::controlEnabled(never)) << "untouched";
}

// Catches Enabled True switching on the dispenser selector of a single-dispenser machine
// or the preciser's controls of a machine without one.
TEST_F(DiagnosticsAcceptance, EnablingKeepsTheOptionsDisablings)
{
    start(Preset::Dispensing);
    ASSERT_TRUE(openDiagnostics());
    selectTab(telvaro::kDiagDispenserTab);
    VARIANT_BOOL two = VARIANT_TRUE, preciser = VARIANT_TRUE;
    ASSERT_EQ(g_Bonder->get_DoubleDispenserEnable(&two), S_OK);
    ASSERT_EQ(g_Equipment->get_PreciserEnabled(&preciser), S_OK);
    ASSERT_EQ(two, VARIANT_FALSE);
    ASSERT_EQ(preciser, VARIANT_FALSE);
    screen()->Enabled(false);
    screen()->Enabled(true);
    EXPECT_TRUE(screen()->Enabled());
    EXPECT_FALSE(telvaro::controlEnabled(widget("btnDispNum")));
    EXPECT_FALSE(telvaro::controlEnabled(widget("frmPreciser")));
    EXPECT_TRUE(telvaro::controlEnabled(widget("btnMainAir")));
}

class DiagnosticsAcceptanceRights : public DiagnosticsAcceptance {
protected:
    bool enabled(const char* name) const { return telvaro::controlEnabled(widget(name)); }
};

// Catches an operator given more than the tool offset buttons, the two lamps and the tab
// frames, the supervisors given the error-map group, and a screen usable without login.
TEST_F(DiagnosticsAcceptanceRights, EachCategoryGetsItsControls)
{
    start(Preset::Standard);
    for (int32_t category = 0; category <= 6; ++category)
        ASSERT_TRUE(g_UserManager.addUser(telvarotest::categoryUser(category), telvarotest::categoryPassword(category),
                                          category));
    ASSERT_TRUE(openDiagnostics());
    for (int32_t category : {0, 1, 2, 3, 4, 5, 6}) {
        SCOPED_TRACE("category " + std::to_string(category));
        ASSERT_TRUE(telvarotest::logInAsCategory(*m_form, category));
        const bool operatorLike = category == 0;
        EXPECT_EQ(screen()->Enabled(), !operatorLike);
        for (const char* name : {"cmdTestOffset", "cmdToolOffset", "ctlToolContact", "ctlToolHolder", "frTab0", "frTab11"})
            EXPECT_TRUE(enabled(name)) << name;
        EXPECT_EQ(enabled("frTab12"), !operatorLike);
        EXPECT_EQ(enabled("btnMainAir"), !operatorLike);
        const bool errorMap = category >= 3;
        for (const char* name : {"frmAxisCalib", "cmbCalibAxis", "lblAxis"})
            EXPECT_EQ(enabled(name), errorMap) << name;
    }
    g_UserManager = telvaro::CUserManager([] { return g_Bonder; });
    ASSERT_LT(g_UserManager.UserCategory(), 0);
    const telvaro::ControlList list = screen()->GetAllowedControls();
    EXPECT_EQ(list.kind, telvaro::ControlList::Kind::Empty);
    EXPECT_FALSE(screen()->Enabled());
}

// ---- The screen as drawn

class DiagnosticsAcceptanceScreenshot : public telvarotest::TelvaroScreenTest {};

// Catches a tab drawn blank or widgets lying over one another.
TEST_F(DiagnosticsAcceptanceScreenshot, EveryTabIsDrawnWithoutOverlaps)
{
    usePreset(Preset::Standard);
    telvaro::MainFrameForm form;
    telvaro::MainWindowLink link(form);
    telvaro::setMainFrameLink(&link);
    ASSERT_TRUE(telvarotest::logInThroughSplash(form));
    form.findChild<QAction*>("mnuWndMntnDiag")->trigger();
    auto* diagnostics = dynamic_cast<ctlDiagnostics*>(form.workScreen(telvaro::kDiagnostics));
    ASSERT_NE(diagnostics, nullptr);
    ASSERT_TRUE(diagnostics->isVisible());
    // Every tab that can be chosen; the self-test tab (one panel filling its frame) has a
    // screenshot test of its own.
    for (int tab = 0; tab < telvaro::kDiagTabCount; ++tab) {
        if (!diagnostics->tabs()->isTabEnabled(tab) || tab == telvaro::kDiagSelfTestTab) continue;
        SCOPED_TRACE("tab " + std::to_string(tab));
        diagnostics->tabs()->setCurrentIndex(tab);
        runFor(std::chrono::milliseconds(400));
        const QString png = telvarotest::saveScreenshot(QStringLiteral("diagnostics-tab%1").arg(tab));
        ASSERT_FALSE(png.isEmpty());
        const QImage image = diagnostics->grab().toImage();
        const QString grabbed = QFileInfo(png).dir().filePath(QStringLiteral("diagnostics-tab%1-grab.png").arg(tab));
        ASSERT_TRUE(image.save(grabbed));
        std::cout << "grab: " << grabbed.toStdString() << std::endl;
        QWidget* frame = diagnostics->tabFrame(tab);
        const QRect frameRect(frame->mapTo(diagnostics, QPoint(0, 0)), frame->size());
        EXPECT_GT(telvarotest::regionColours(image, frameRect), 4) << "drawn";
        std::vector<QWidget*> shown;
        for (QWidget* child : frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (child->isVisible() && !child->objectName().isEmpty()) shown.push_back(child);
        EXPECT_GE(shown.size(), 3u);
        for (QWidget* w : shown)
            EXPECT_TRUE(frame->rect().contains(w->geometry())) << w->objectName().toStdString() << " inside";
        for (size_t i = 0; i < shown.size(); ++i)
            for (size_t j = i + 1; j < shown.size(); ++j)
                EXPECT_FALSE(shown[i]->geometry().intersects(shown[j]->geometry()))
                    << shown[i]->objectName().toStdString() << " over " << shown[j]->objectName().toStdString();
    }
    telvaro::setMainFrameLink(nullptr);
}

}  // namespace
