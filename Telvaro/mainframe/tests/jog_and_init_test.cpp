// The machine coming alive after the login: initialisation, the jog panel, the axis
// displays, the head's, cameras' and wafer device's events and the video pane, on the real
// main window against the real server on the simulated machine.

#include "jog_fixture.h"

#include "mainframe/help_window.h"
#include "mainframe/scene_viewer_form.h"
#include "mainframe/toolbars.h"
#include "config/fg_listener.h"
#include "config/listener_hooks.h"
#include "grids/ctl_flex_grid.h"
#include "grids/flex_grid_commander.h"
#include "grids/param_grid_fill.h"
#include "widgets/ctl_axis.h"
#include "widgets/ctl_circular_axis.h"
#include "motion/movement.h"
#include "motion/video_pane_form.h"
#include "shell/log_pane.h"
#include "shell/forms.h"
#include "shell/splash_form.h"
#include "service/diagnostics.h"
#include "service/diagnostics_form.h"

#include "com/devoziv_lib_sinks.h"
#include "comrt_qt/event_subscription.h"
#include "comrt/variant.h"
#include "engine/db/equipment_session.h"
#include "engine/db/parameter.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/factory/lld_factory.h"
#include "motion/sim_controller.h"

#include <QApplication>
#include <QCheckBox>
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QTextBrowser>

#include "imaging/display_view.h"
#include "imaging/video_surface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>

namespace {

using telvaro::g_Movement;
using telvarotest::Preset;
using telvarotest::runFor;
using telvarotest::waitUntil;
using telvarotest::changeDevices;
using telvarotest::JogAndInitAcceptance;
using telvarotest::logInWith;

// Counts an axis' moving events.
class MoveCounter final : public _IAxisEventsSink {
public:
    HRESULT AxisMoving() override { return ++moves, S_OK; }
    int moves = 0;
};

// A wafer cassette handler where the server offers none: enabled, nothing else.
class EnabledCassetteHandler final : public comrt::Object<comrt::DualImpl<IWCH>> {
public:
    HRESULT get_WCHEnabled(VARIANT_BOOL* pVal) override { return *pVal = VARIANT_TRUE, S_OK; }
    HRESULT _setPointer(int32_t*) override { return E_NOTIMPL; }
    HRESULT _getPointer(int32_t**) override { return E_NOTIMPL; }
    HRESULT get_ParList(IParams**) override { return E_NOTIMPL; }
    HRESULT Start(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT _fireEvent(int32_t) override { return E_NOTIMPL; }
    HRESULT performLoad(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT performUnload(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT checkBeforeLoad(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT checkBeforeUnload(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT checkAfterLoad(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT checkAfterUnload(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT get_curPos(double*) override { return E_NOTIMPL; }
    HRESULT isWaferLoaded(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT isSlotEmpty(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT get_AxisZEl(IAxis**) override { return E_NOTIMPL; }
    HRESULT get_BarcodeReaderEnabled(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT isCylindersSafe(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT get_isReadBC_inProcess(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT put_isReadBC_inProcess(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT get_WCHStop(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT put_WCHStop(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT put_contPerformLoad(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT get_DiagnosticsLoad(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT put_DiagnosticsLoad(VARIANT_BOOL) override { return E_NOTIMPL; }
};

// Catches a slot that starts anywhere but at rest, a relative zero that survives switching
// relative display off, and a coordinate write that moves the zero.
TEST(JogAndInitAcceptanceSlot, RelativeDisplayKeepsItsZeroUntilSwitchedOff)
{
    telvaro::CAxisInfo slot;
    EXPECT_EQ(slot.Coord(), 0.0);
    EXPECT_EQ(slot.RelCoord(), 0.0);
    EXPECT_EQ(slot.Travel, 1.0);
    EXPECT_FALSE(slot.IsInMotion);
    EXPECT_FALSE(slot.IsRelative());
    EXPECT_FALSE(slot.Axis);

    slot.SetRelative(true, 12.5);
    slot.setCoord(20.0);
    EXPECT_EQ(slot.RelCoord(), 7.5);
    slot.SetRelative(true, 4.0);  // on again: the new zero
    EXPECT_EQ(slot.RelCoord(), 16.0);
    slot.setCoord(30.0);          // the zero stays where it was set
    EXPECT_EQ(slot.RelCoord(), 26.0);
    slot.SetRelative(false, 99.0);
    EXPECT_FALSE(slot.IsRelative());
    EXPECT_EQ(slot.RelCoord(), 30.0);
}

// Catches an initialisation that never starts, a finished event that is not handled in
// full (log line, pointer, tool theta, widgets) or handled on the wrong preset path.
TEST_F(JogAndInitAcceptance, InitSystemInitialisesTheHeadAndBindsTheDisplays)
{
    loginInitialised();
    const int row = logRow("The Init was successful");
    const QFont font = m_form->logPane().data(m_form->logPane().index(row), Qt::FontRole).value<QFont>();
    EXPECT_TRUE(font.bold()) << "a level-1 line shows in bold";
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the pointer is the default again";
    EXPECT_TRUE(frame().m_InitAxesRequested);
    EXPECT_FALSE(frame().m_InitWaferRequested);
    EXPECT_EQ(frame().AxesMode, 0);
    EXPECT_TRUE(frame().m_SlowJog);
    EXPECT_EQ(frame().AxisPollingTimer.interval(), 50);

    // The mounted tool's theta stands at its slot's home position.
    comrt::ComPtr<IPUpTool> tool;
    ASSERT_EQ(g_BHead->get_PickUpTool(tool.put()), S_OK);
    comrt::Bstr name;
    ASSERT_EQ(tool->get_ToolName(name.put()), S_OK);
    comrt::ComPtr<IToolStation> station;
    ASSERT_EQ(g_BHead->get_ToolStation(station.put()), S_OK);
    double home = 0.0;  // a tool without a slot leaves the value as it was
    ASSERT_EQ(station->get_SlotHomePosition(name.get(), &home), S_OK);
    EXPECT_NEAR(get(slotAxis(AX_THETA).get(), &IAxis::get_curPos), home, 1e-6);

    // The Z, focus and theta displays are bound to the slots' axes.
    for (auto [widget, slot] : {std::pair{"ctlZ", AX_Z}, {"ctlFocus", AX_FOCUS}}) {
        telvaro::ctlAxis* axisWidget = m_form->linearAxisWidget(widget);
        ASSERT_NE(axisWidget, nullptr) << widget;
        EXPECT_TRUE(axisWidget->axis()) << widget;
        EXPECT_EQ(axisWidget->axis().get(), slotAxis(slot).get()) << widget;
    }
    ASSERT_NE(m_form->thetaWidget(), nullptr);
    EXPECT_TRUE(m_form->thetaWidget()->axis());
    EXPECT_EQ(m_form->thetaWidget()->axis().get(), slotAxis(AX_THETA).get());
    // The System init menu follows the head set.
    EXPECT_TRUE(telvaro::controlEnabled(menuItem("mnuAllAxes")));
    EXPECT_FALSE(telvaro::controlEnabled(menuItem("mnuWaferAxes")));
}

// Catches a failed head initialisation that drops the requested wafer initialisation or
// leaves the hourglass. The tower preset runs the head X axis on its hardware twin; bound
// to an axis number its controller does not have, its homing fails for real.
TEST_F(JogAndInitAcceptance, FailedHeadInitialisationStillRunsTheWaferInitialisation)
{
    usePreset(Preset::Tower);
    changeDevices([](LLDObjFactory& factory) {
        ASSERT_EQ(factory.getObjectType(LLD_O_AXIS_HEAD_X), LLD_OT_HARDWARE);
        linAx* headX = factory.getAxis(LLD_O_AXIS_HEAD_X);
        ASSERT_NE(headX, nullptr);
        Parameter* axisNumber = headX->generalParList().getPar("Axis Number");
        ASSERT_NE(axisNumber, nullptr);
        EXPECT_TRUE(axisNumber->setIntVal(motion::kAxisCount));
        EXPECT_EQ(axisNumber->Store(), 0);
        axisNumber->Forget();
    });
    logIn(true, true);
    ASSERT_TRUE(waitUntil([&] { return logRow("The Init was failed") >= 0; }, std::chrono::seconds(60)))
        << "the head X failure reached the program";
    comrt::ComPtr<IAxis> waferX = configAxis(LLD_O_AXIS_WAFER_X);
    VARIANT_BOOL init = VARIANT_FALSE;
    ASSERT_TRUE(waitUntil([&] { return waferX->isInit(&init) == S_OK && init != VARIANT_FALSE && !waferMoving(); },
                          std::chrono::seconds(60)))
        << "the wafer table was initialised";
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the pointer is restored";
    VARIANT_BOOL headXInit = VARIANT_TRUE;
    ASSERT_EQ(slotAxis(AX_X)->isInit(&headXInit), S_OK);
    EXPECT_EQ(headXInit, VARIANT_FALSE) << "the head X axis did not initialise";
    EXPECT_TRUE(script().asked().empty());
}

// Catches an initialisation started without being asked for, and a start state that
// depends on it.
TEST_F(JogAndInitAcceptance, WithoutInitialisationTheStartStateStillHolds)
{
    login(Preset::StandardNoULC, false, false);
    runFor(std::chrono::milliseconds(300));
    EXPECT_LT(logRow("The Init was"), 0) << "no initialisation ran";
    VARIANT_BOOL init = VARIANT_TRUE;
    ASSERT_EQ(slotAxis(AX_X)->isInit(&init), S_OK);
    EXPECT_EQ(init, VARIANT_FALSE) << "the head X axis was not initialised";
    EXPECT_FALSE(frame().m_InitAxesRequested);
    EXPECT_FALSE(frame().m_WaferInitAfterAxes);
    EXPECT_TRUE(frame().m_SlowJog);
    EXPECT_EQ(frame().m_CurrentYAxis, AX_Y);
    EXPECT_EQ(m_form->buttonText("cmdToggleMoveAxes"), "Head");
    EXPECT_EQ(frame().AxisPollingTimer.interval(), 50);
    double mm = 0;
    ASSERT_EQ(g_UnitConverter->System2GUI(PAR_LEN_UNIT, 25.4, &mm), S_OK);
    EXPECT_DOUBLE_EQ(mm, 25.4) << "lengths show in millimetres";
    EXPECT_EQ(light(LLD_O_EFF_MOTOR_STOP), 1.0) << "the motor-stop output is on";
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(labelShown(3)) << "vision off: the program's overlay and labels show";
}

// Catches a vendor change on simulated devices, on vendors of another family, and a second
// run that saves again. (The client takes only a vendor among the list's choices, so a
// vendor spelt otherwise cannot be set up from here.)
TEST_F(JogAndInitAcceptance, NationalInstrumentsBoardsTakeTheChosenFamilyOnce)
{
    // The tower preset binds the red light to hardware; a sensor joins it here.
    usePreset(Preset::Tower);
    changeDevices([](LLDObjFactory& factory) {
        std::string error;
        EXPECT_EQ(factory.setObjectType(LLD_O_SEN_FLUXER_IN, LLD_OT_HARDWARE, &error), 1) << error;
        EXPECT_EQ(factory.save(LLD_O_SEN_FLUXER_IN, &error), 1) << error;
    });
    logIn(false, false);
    comrt::ComPtr<ILLDConfigurator> config;
    ASSERT_EQ(g_Equipment->get_LLDConfig(config.put()), S_OK);
    auto vendorOf = [&](enLLDObj id, bool sensorDevice) {
        comrt::ComPtr<IParams> params;
        if (sensorDevice) {
            comrt::ComPtr<ISen> sen;
            EXPECT_EQ(config->getSensor(id, sen.put()), S_OK);
            EXPECT_EQ(sen->get_GeneralParList(params.put()), S_OK);
        } else {
            comrt::ComPtr<IEff> eff;
            EXPECT_EQ(config->getEffector(id, eff.put()), S_OK);
            EXPECT_EQ(eff->get_GeneralParList(params.put()), S_OK);
        }
        comrt::ComPtr<IParameter> vendor;
        const comrt::Bstr key("Board Vendor");
        EXPECT_TRUE(SUCCEEDED(params->Find(key.get(), vendor.put())));
        return vendor;
    };
    auto text = [](IParameter* p) {
        comrt::Bstr value;
        EXPECT_EQ(p->get_Val(value.put()), S_OK);
        return value.utf8();
    };
    auto set = [](IParameter* p, const char* value) {
        const comrt::Bstr v(value);
        EXPECT_EQ(p->put_Val(v.get()), S_OK);
    };
    // The tower's red light is bound to hardware.
    comrt::ComPtr<IParameter> red = vendorOf(LLD_O_EFF_ALERT_RED, false);
    ASSERT_TRUE(red);
    set(red.get(), "National Instruments");
    frame().CheckNILogic("National Instruments MX");
    EXPECT_EQ(text(red.get()), "National Instruments MX");
    // A second run finds nothing to change; back when the logic changes away from MX.
    frame().CheckNILogic("National Instruments MX");
    EXPECT_EQ(text(red.get()), "National Instruments MX");
    frame().CheckNILogic("National Instruments");
    EXPECT_EQ(text(red.get()), "National Instruments");
    // Another family is never touched.
    set(red.get(), "ACSC");
    frame().CheckNILogic("National Instruments MX");
    EXPECT_EQ(text(red.get()), "ACSC");
    // A device chosen simulated keeps its text whatever it says.
    ASSERT_EQ(config->put_ObjectType(LLD_O_EFF_ALERT_RED, LLD_OT_SIMULATED), S_OK);
    set(red.get(), "National Instruments");
    frame().CheckNILogic("National Instruments MX");
    EXPECT_EQ(text(red.get()), "National Instruments");
    // A sensor on hardware: its list is saved with it.
    comrt::ComPtr<IParameter> fluxer = vendorOf(LLD_O_SEN_FLUXER_IN, true);
    ASSERT_TRUE(fluxer);
    set(fluxer.get(), "National Instruments");
    frame().CheckNILogic("National Instruments MX");
    EXPECT_EQ(text(fluxer.get()), "National Instruments MX");
    EXPECT_EQ(text(vendorOf(LLD_O_SEN_FLUXER_IN, true).get()), "National Instruments MX");
    frame().CheckNILogic("National Instruments");
    EXPECT_EQ(text(vendorOf(LLD_O_SEN_FLUXER_IN, true).get()), "National Instruments");
    EXPECT_TRUE(script().asked().empty());
}

// Catches the cassette menu following the call without a cassette handler or in head mode.
TEST_F(JogAndInitAcceptance, CassetteInitMenuFollowsOnlyWithAHandlerInWaferMode)
{
    login(Preset::StandardNoULC, false, false);
    const auto menu = [&] { return telvaro::controlEnabled(menuItem("mnuWaferCassetteAxes")); };
    ASSERT_FALSE(menu());
    const comrt::ComPtr<IWCH> served = g_WCH;
    g_WCH = nullptr;
    frame().AxesMode = 1;
    frame().UpdateInitWCmnu(true);
    EXPECT_FALSE(menu()) << "no handler";
    g_WCH = comrt::make<EnabledCassetteHandler>();
    frame().AxesMode = 0;
    frame().UpdateInitWCmnu(true);
    EXPECT_FALSE(menu()) << "head mode";
    frame().AxesMode = 1;
    frame().UpdateInitWCmnu(true);
    EXPECT_TRUE(menu());
    frame().UpdateInitWCmnu(false);
    EXPECT_FALSE(menu());
    g_WCH = served;
    EXPECT_TRUE(script().asked().empty());
}

// Catches the parameter-list listener's rules not reaching the window: the cassette
// handler's switch moves the "Wafer Cassette" init menu, the host client's state is the
// window's, screens not built yet only record their call, and a closed window answers no
// more.
TEST_F(JogAndInitAcceptance, ListenerRulesReachTheWindow)
{
    login(Preset::StandardNoULC, false, false);
    ASSERT_TRUE(g_WCH) << "the window holds the machine's cassette handler";
    frame().AxesMode = 1;
    const auto menu = [&] { return telvaro::controlEnabled(menuItem("mnuWaferCassetteAxes")); };
    comrt::ComPtr<IParams> list;
    ASSERT_EQ(g_WCH->get_ParList(list.put()), S_OK);
    QWidget host;
    grids::ctlFlexGrid control(&host);
    grids::CFlexGridCommander commander;
    commander.Init(control, {"Parameter Group", "Parameter Name", "Value", "Units"}, {0, 27, 8, 8}, 1, 0);
    telvaro::CFGListener listener;
    control.InitListener(&listener);
    grids::FillParamGrid(list.get(), commander, "", false, -1);
    listener.SetParamList(list.get());
    grids::FlexGridModel& grid = control.FlexGrid();
    const int32_t row = grids::findNamedRow(grid, "WCH Enabled");
    ASSERT_GT(row, 0);
    // The diagnostics screen left on its cassette tab: turning the cassette handler off
    // brings the screen back to its main tab.
    telvaro::ctlDiagnostics* diagnostics = frame().diagnostics();
    ASSERT_NE(diagnostics, nullptr);
    for (const char* value : {"Yes", "No"}) {
        SCOPED_TRACE(value);
        m_calls.clear();
        diagnostics->tabs()->setCurrentIndex(telvaro::kDiagCassetteTab);
        ASSERT_EQ(diagnostics->tabs()->currentIndex(), telvaro::kDiagCassetteTab);
        grid.setRowCol(row, 2);
        grid.setText(value);
        listener.OnDataChanged(grid);
        EXPECT_EQ(menu(), std::string(value) == "Yes");
        EXPECT_TRUE(reached("ctlMachine.BarcodeTestUpdate(0)"));
        EXPECT_EQ(diagnostics->tabs()->currentIndex(),
                  std::string(value) == "No" ? telvaro::kDiagMainTab : telvaro::kDiagCassetteTab);
    }

    ASSERT_FALSE(telvaro::listenerHooks().ClientConnected());
    frame().Connected2Client();
    EXPECT_TRUE(telvaro::listenerHooks().ClientConnected());
    m_form.reset();
    EXPECT_FALSE(telvaro::listenerHooks().ClientConnected()) << "no window, no answer";
    g_SCConnected = false;
    EXPECT_TRUE(script().asked().empty());
}

// Catches a double click that moves nothing, moves by the wrong offset or from the point
// of the wrong click: the point where the first click was released goes to the centre.
TEST_F(JogAndInitAcceptance, ADoubleClickOnThePictureBringsTheClickedPointToTheCentre)
{
    loginInitialised();
    const int32_t surface = m_form->videoPane()->handle();
    imaging::SurfaceRect rect;
    ASSERT_TRUE(imaging::surfaceClientRect(surface, rect));
    const int32_t cx = (rect.right - rect.left) / 2, cy = (rect.bottom - rect.top) / 2;
    comrt::ComPtr<IAxis> x = slotAxis(AX_X);
    comrt::ComPtr<IAxis> y = slotAxis(AX_Y);
    const double mm = 25.4 / 96.0;  // per pixel of the picture
    struct Case {
        int32_t releaseX, releaseY;  // where the first click was released
        int32_t clickX, clickY;      // where the double click came
    } cases[] = {{cx + 80, cy + 60, cx + 80, cy + 60}, {cx - 160, cy - 120, cx + 200, cy + 10}};
    for (const Case& c : cases) {
        place(x.get(), 50.0);
        place(y.get(), 50.0);
        imaging::deliverSurfaceMouse(surface, imaging::kLeftButtonDown, imaging::kKeyLeftButton, c.releaseX, c.releaseY);
        imaging::deliverSurfaceMouse(surface, imaging::kLeftButtonUp, 0, c.releaseX, c.releaseY);
        imaging::deliverSurfaceMouse(surface, imaging::kLeftButtonDoubleClick, imaging::kKeyLeftButton, c.clickX,
                                     c.clickY);
        ASSERT_TRUE(waitUntil([&] { return !moving(x.get()) && !moving(y.get()); }));
        EXPECT_NEAR(get(x.get(), &IAxis::get_curPos), 50.0 + (c.releaseX - cx) * mm, 1e-6);
        EXPECT_NEAR(get(y.get(), &IAxis::get_curPos), 50.0 + (c.releaseY - cy) * mm, 1e-6);
    }
    EXPECT_TRUE(script().asked().empty());
}

// Catches cameras that keep the pane's surface after they were let go.
TEST_F(JogAndInitAcceptance, DisconnectCamerasLetsThePaneGo)
{
    login(Preset::StandardNoULC, false, false);
    ASSERT_EQ(g_Equipment->put_VisionEnabled(VARIANT_TRUE), S_OK);
    g_VisionEnabled = true;
    comrt::ComPtr<IBasicCamera> dlc;
    ASSERT_EQ(frame().m_DLC->QueryInterface(IBasicCamera::iid, dlc.putVoid()), S_OK);
    ASSERT_EQ(dlc->put_deviceNo(0), S_OK);
    frame().InitCameras(false);
    telvaro::VideoPaneForm* pane = m_form->videoPane();
    const void* window = imaging::surfaceWindow(pane->handle());
    EXPECT_NE(imaging::displayOfWindow(window), 0) << "the camera took the pane";
    frame().DisconnectCameras();
    EXPECT_EQ(imaging::displayOfWindow(window), 0) << "the camera let the pane go";
    EXPECT_TRUE(script().asked().empty());
    g_VisionEnabled = false;
}

// Catches a click that makes no step or more than one, a hold with the wrong number of
// steps before the endless move, and a release that stops the wrong axis.
TEST_F(JogAndInitAcceptance, JogArrowsStepThenMoveUntilReleased)
{
    loginInitialised();
    comrt::ComPtr<IAxis> x = slotAxis(AX_X);
    comrt::ComPtr<IAxis> y = slotAxis(AX_Y);
    place(x.get(), 10.0);
    place(y.get(), 10.0);
    comrt::ComPtr<MoveCounter> counter = comrt::make<MoveCounter>();
    comrtqt::EventSubscription xEvents(x.get(), _IAxisEvents::iid, static_cast<_IAxisEvents*>(counter.get()));
    ASSERT_TRUE(xEvents.connected());
    comrt::ComPtr<MoveCounter> yCounter = comrt::make<MoveCounter>();
    comrtqt::EventSubscription yEvents(y.get(), _IAxisEvents::iid, static_cast<_IAxisEvents*>(yCounter.get()));

    // A click shorter than one step: the release arrives during the first step.
    QMetaObject::invokeMethod(m_form.get(), [&] { frame().cmdMove_MouseUp(3); }, Qt::QueuedConnection);
    frame().cmdMove_MouseDown(3);
    EXPECT_FALSE(frame().m_JogContinuous);
    EXPECT_FALSE(frame().m_AxisMovedManual);
    ASSERT_TRUE(waitUntil([&] { return !moving(x.get()) && counter->moves >= 1; }));
    runFor(std::chrono::milliseconds(200));
    EXPECT_NEAR(get(x.get(), &IAxis::get_curPos), 10.001, 1e-9) << "exactly one slow step";
    EXPECT_EQ(counter->moves, 1);

    // Held in slow mode: seven steps, then one endless move towards the end of travel.
    for (auto [slow, steps] : {std::pair{true, 7}, {false, 3}}) {
        SCOPED_TRACE(slow ? "slow" : "fast");
        place(x.get(), 10.0);
        runFor(std::chrono::milliseconds(100));
        counter->moves = 0;
        frame().m_SlowJog = slow;
        frame().cmdMove_MouseDown(3);
        EXPECT_TRUE(frame().m_JogContinuous);
        EXPECT_TRUE(frame().m_AxisMovedManual);
        EXPECT_NEAR(get(x.get(), &IAxis::get_tarpos), get(x.get(), &IAxis::get_travel), 1e-9)
            << "the endless move runs to the end of travel";
        ASSERT_TRUE(waitUntil([&] { return counter->moves >= steps + 1; }));
        frame().cmdMove_MouseUp(3);
        ASSERT_TRUE(waitUntil([&] { return !moving(x.get()); }));
        runFor(std::chrono::milliseconds(100));
        EXPECT_EQ(counter->moves, steps + 1) << steps << " steps and one endless move";
        EXPECT_FALSE(frame().m_AxisMovedManual);
        EXPECT_LT(get(x.get(), &IAxis::get_curPos), get(x.get(), &IAxis::get_travel)) << "the release stopped X";
        // The polling timer ran for the held arrow and stops in its first tick without motion.
        EXPECT_TRUE(waitUntil([&] { return !frame().AxisPollingTimer.enabled(); }));
    }
    EXPECT_EQ(yCounter->moves, 0) << "the Y axis never moved";
    EXPECT_NEAR(get(y.get(), &IAxis::get_curPos), 10.0, 1e-9);
    frame().m_SlowJog = true;

    // Up arrow, held: the current Y axis moves and the release stops it.
    frame().cmdMove_MouseDown(0);
    ASSERT_TRUE(waitUntil([&] { return yCounter->moves >= 8; }));
    frame().cmdMove_MouseUp(0);
    ASSERT_TRUE(waitUntil([&] { return !moving(y.get()); }));
    EXPECT_LT(get(y.get(), &IAxis::get_curPos), 10.0);
    EXPECT_GT(get(y.get(), &IAxis::get_curPos), 0.0) << "the release stopped Y before its zero";
}

// Catches a head step that goes below the axis' zero, an endless wafer jog that ignores
// the table's middle, and a jog while the axis moves.
TEST_F(JogAndInitAcceptance, MoveAxisKeepsTheAxisLimitsAndIgnoresMovingAxes)
{
    loginInitialised(Preset::StandardNoULC, true);
    ASSERT_TRUE(waitUntil([&] { return !waferMoving(); }));
    telvaro::CMovement& movement = g_Movement();
    comrt::ComPtr<IAxis> z = slotAxis(AX_Z);
    place(z.get(), 0.0004);
    movement.MoveAxis(AX_Z, false, true, false);
    EXPECT_NEAR(get(z.get(), &IAxis::get_tarpos), 0.0004, 1e-12) << "-0.0006 is not commanded";
    place(z.get(), 0.05);
    movement.MoveAxis(AX_Z, false, false, false);
    EXPECT_NEAR(get(z.get(), &IAxis::get_tarpos), 0.0, 1e-12) << "0 is commanded";
    ASSERT_TRUE(waitUntil([&] { return !moving(z.get()); }));

    // A jog while the slot's axis moves does nothing.
    comrt::ComPtr<IAxis> x = slotAxis(AX_X);
    place(x.get(), 5.0);
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(x->absMove(60.0, &ok), S_OK);
    ASSERT_TRUE(moving(x.get()));
    movement.MoveAxis(AX_X, false, false, false);
    EXPECT_NEAR(get(x.get(), &IAxis::get_tarpos), 60.0, 1e-12);
    ASSERT_TRUE(waitUntil([&] { return !moving(x.get()); }));

    // On the wafer table an endless Y jog goes to half the travel either side of the middle.
    frame().WaferDeviceOn();
    ASSERT_TRUE(movement.waferMode());
    comrt::ComPtr<IAxis> waferY = configAxis(LLD_O_AXIS_WAFER_Y);
    ASSERT_EQ(waferY->put_travel(200.0), S_OK);
    for (auto [positive, target] : {std::pair{false, -100.0}, {true, 100.0}}) {
        movement.MoveAxis(AX_Y, positive, false, true);
        ASSERT_TRUE(waitUntil([&] { return !waferMoving(); }, std::chrono::seconds(60)));
        EXPECT_NEAR(waferGet(&IWaferDevice::get_curPosY), target, 1e-6);
    }
    frame().WaferDeviceOff();
}

// Catches jumps that leave the wafer table's travel, move the tables the wrong way or
// below their zero.
TEST_F(JogAndInitAcceptance, JumpAxisBringsThePointToTheCentreWithinTheTravel)
{
    loginInitialised(Preset::StandardNoULC, true);
    ASSERT_TRUE(waitUntil([&] { return !waferMoving(); }));
    telvaro::CMovement& movement = g_Movement();

    frame().WaferDeviceOn();
    ASSERT_EQ(configAxis(LLD_O_AXIS_WAFER_Y)->put_travel(200.0), S_OK);
    for (auto [dy, target] : {std::pair{20.0, -100.0}, {-20.0, -70.0}}) {
        VARIANT_BOOL ok = VARIANT_FALSE;
        ASSERT_EQ(g_WaferDevice->absMoveY(-90.0, &ok), S_OK);
        ASSERT_TRUE(waitUntil([&] { return !waferMoving(); }, std::chrono::seconds(60)));
        ASSERT_NEAR(waferGet(&IWaferDevice::get_curPosY), -90.0, 1e-6);
        movement.JumpAxis(AX_WAFER, 0.0, dy);
        ASSERT_TRUE(waitUntil([&] { return !waferMoving(); }, std::chrono::seconds(60)));
        EXPECT_NEAR(waferGet(&IWaferDevice::get_curPosY), target, 1e-6) << "dy " << dy;
    }
    frame().WaferDeviceOff();

    // Head mode, the work-holder table: minus dy; a target below 0 becomes 0.
    comrt::ComPtr<IAxis> wh = slotAxis(AX_YWH);
    place(wh.get(), 10.0);
    movement.JumpAxis(AX_YWH, 0.0, 4.0);
    EXPECT_NEAR(get(wh.get(), &IAxis::get_curPos), 6.0, 1e-6);
    movement.JumpAxis(AX_YWH, 0.0, 20.0);
    EXPECT_NEAR(get(wh.get(), &IAxis::get_curPos), 0.0, 1e-6);
    EXPECT_TRUE(script().asked().empty());
}

// Catches labels in another format or unit, labels of the tables shown on the wafer
// device, displays that change while the interface is not updating, and a 3-D model that
// does not follow the axes.
TEST_F(JogAndInitAcceptance, DisplaysShowTheSlotsInTheirUnits)
{
    loginInitialised();
    comrt::ComPtr<IAxis> x = slotAxis(AX_X);
    place(x.get(), 12.7);
    g_Movement().Update();
    EXPECT_EQ(label(3), "X = 12.7000");
    const double theta = g_Movement().GetAxisInfo(AX_THETA)->RelCoord();
    EXPECT_EQ(label(6), "Theta = " + QString::number(theta, 'f', 4));

    // Inch display: the value divided by 25.4, theta too.
    ASSERT_EQ(g_UnitConverter->setScaleFactor(PAR_LEN_UNIT, 25.4), S_OK);
    g_Movement().Update();
    EXPECT_EQ(label(3), "X = 0.5000");
    EXPECT_EQ(label(6), "Theta = " + QString::number(theta / 25.4, 'f', 4));
    ASSERT_EQ(g_UnitConverter->setScaleFactor(PAR_LEN_UNIT, 1.0), S_OK);

    // On the wafer device labels 7 and 8 hide at their next update and come back.
    frame().AxesMode = 1;
    frame().OnAxisInfoUpdate(AX_YWH);
    frame().OnAxisInfoUpdate(AX_YPU);
    EXPECT_FALSE(labelShown(7));
    EXPECT_FALSE(labelShown(8));
    frame().AxesMode = 0;
    frame().OnAxisInfoUpdate(AX_YWH);
    frame().OnAxisInfoUpdate(AX_YPU);
    EXPECT_TRUE(labelShown(7));
    EXPECT_TRUE(labelShown(8));

    // Ctrl+M (with Shift too) reads the positions again; M alone does not.
    place(x.get(), 15.0);
    frame().m_AxisMovedManual = false;
    m_form->setPositionLabel(3, "X = ?");
    frame().Form_KeyUp('M', 0);
    EXPECT_EQ(label(3), "X = ?");
    frame().Form_KeyUp('M', 3);
    EXPECT_EQ(label(3), "X = 15.0000");

    // The interface not updating: nothing changes, whatever the slot.
    const QString xBefore = label(3);
    telvaro::ctlAxis* z = m_form->linearAxisWidget("ctlZ");
    const QString zBefore = z->text().text();
    comrt::ComPtr<IAxis> zAxis = slotAxis(AX_Z);
    g_InterfaceUpdating = false;
    place(x.get(), 20.0);
    place(zAxis.get(), 1.25);
    runFor(std::chrono::milliseconds(200));
    g_Movement().Update();
    g_InterfaceUpdating = true;
    EXPECT_EQ(label(3), xBefore);
    EXPECT_EQ(z->text().text(), zBefore);

    // Vision on: only the Z, theta and focus widgets follow.
    g_VisionEnabled = true;
    g_Movement().Update();
    g_VisionEnabled = false;
    EXPECT_EQ(label(3), xBefore) << "with vision on the label keeps its text";
    EXPECT_EQ(z->text().text(), "1.2500");

    // The 3-D model: BHEAD01 at 5 x position / travel.
    if (!m_form->sceneViewer()->sceneLoaded()) frame().tmrLoad3D_Timer();
    ASSERT_TRUE(m_form->sceneViewer()->sceneLoaded());
    g_Movement().Update();
    const double travel = g_Movement().GetAxisInfo(AX_X)->Travel;
    EXPECT_NEAR(m_form->sceneViewer()->model().nodePosition("BHEAD01").x(), 5.0 * 20.0 / travel, 1e-5);
}

// Catches a camera request that is not the latest, a wafer switch that leaves the panel
// or overlay on the head, and a dispensing machine that lets the overlay leave AX_YWH.
TEST_F(JogAndInitAcceptance, CameraRequestsAndWaferDeviceSwitches)
{
    loginInitialised();
    ASSERT_TRUE(waitUntil([&] { return !frame().timerCamera.enabled(); }));
    m_calls.clear();
    frame().SetActiveCamera(CAMERA_ULC, false);
    frame().SetActiveCamera(CAMERA_DLC, true);
    ASSERT_TRUE(waitUntil([&] { return !frame().timerCamera.enabled(); }));
    EXPECT_EQ(countPrefix("timerCamera_Timer("), 1);
    EXPECT_TRUE(reached("timerCamera_Timer(0,1)"));
    EXPECT_EQ(frame().GetActiveCamera(), CAMERA_DLC);

    frame().WaferDeviceOn();
    EXPECT_EQ(frame().AxesMode, 1);
    EXPECT_TRUE(g_Movement().waferMode());
    EXPECT_EQ(frame().m_CurrentYAxis, AX_WAFER);
    EXPECT_EQ(m_form->buttonText("cmdToggleMoveAxes"), "Wafer");
    EXPECT_EQ(m_form->buttonCaption(telvaro::kMachToolbar, "Head"), "Wafer");
    EXPECT_TRUE(telvaro::controlEnabled(menuItem("mnuWaferAxes")));
    frame().WaferDeviceOff();
    EXPECT_EQ(frame().AxesMode, 0);
    EXPECT_FALSE(g_Movement().waferMode());
    EXPECT_EQ(frame().m_CurrentYAxis, AX_Y);
    EXPECT_EQ(m_form->buttonText("cmdToggleMoveAxes"), "Head");
    EXPECT_EQ(m_form->buttonCaption(telvaro::kMachToolbar, "Head"), "Head");
    EXPECT_TRUE(script().asked().empty());
}

TEST_F(JogAndInitAcceptance, DispensingMachineKeepsTheWorkHolderAsYAxis)
{
    loginInitialised(Preset::Dispensing);
    EXPECT_EQ(frame().m_CurrentYAxis, AX_YWH);
    frame().SetCurAxisName(AX_Y);
    EXPECT_EQ(frame().m_CurrentYAxis, AX_YWH);
    frame().WaferDeviceOff();
    EXPECT_EQ(frame().m_CurrentYAxis, AX_YWH);
    // The toggle and the arrows keep AX_YWH whatever the toggle showed.
    frame().cmdToggleMoveAxes_Click();
    EXPECT_EQ(m_form->buttonText("cmdToggleMoveAxes"), "Ywh");
    frame().m_CurrentYAxis = AX_Y;
    comrt::ComPtr<IAxis> wh = slotAxis(AX_YWH);
    place(wh.get(), 10.0);
    QMetaObject::invokeMethod(m_form.get(), [&] { frame().cmdMove_MouseUp(1); }, Qt::QueuedConnection);
    frame().cmdMove_MouseDown(1);
    EXPECT_EQ(frame().m_CurrentYAxis, AX_YWH);
    ASSERT_TRUE(waitUntil([&] { return !moving(wh.get()); }));
    EXPECT_NEAR(get(wh.get(), &IAxis::get_curPos), 10.001, 1e-9) << "the work holder made the step";
}

// Catches a slot number outside the slots that reaches an array, changes a slot or ends
// without the error box.
TEST_F(JogAndInitAcceptance, SlotNineIsRefusedWithTheErrorBox)
{
    loginInitialised();
    telvaro::CMovement& movement = g_Movement();
    comrt::ComPtr<IAxis> x = slotAxis(AX_X);
    const double before = get(x.get(), &IAxis::get_curPos);
    for (const char* call : {"MoveAxis", "StopAxis", "JumpAxis"}) {
        SCOPED_TRACE(call);
        script().expectMessage("9 : CMovement. Subscript out of range", telvaro::MsgAnswer::Ok);
        if (std::string(call) == "MoveAxis") movement.MoveAxis(9, true, true, false);
        if (std::string(call) == "StopAxis") movement.StopAxis(9);
        if (std::string(call) == "JumpAxis") movement.JumpAxis(9, 1.0, 1.0);
        EXPECT_TRUE(script().finished());
    }
    EXPECT_FALSE(moving(x.get()));
    EXPECT_NEAR(get(x.get(), &IAxis::get_curPos), before, 1e-12);
    try {
        movement.GetAxisInfo(9);
        ADD_FAILURE() << "slot 9 was handed out";
    } catch (const telvaro::RuntimeError& e) {
        EXPECT_EQ(e.number, 9);
        EXPECT_EQ(e.description, "Subscript out of range");
        EXPECT_EQ(e.source, "CMovement");
    }
    // Through its caller's box: the window's display of slot 9 is no slot at all.
    frame().OnAxisInfoUpdate(9);
    EXPECT_TRUE(script().asked().size() == 3);
}

// Catches a help key that opens nothing or a file that is not there.
TEST_F(JogAndInitAcceptance, FOneOpensTheHelpAtItsFirstTopic)
{
    login(Preset::StandardNoULC, false, false);
    frame().Form_KeyUp(112, 0);
    telvaro::HelpWindow* help = m_form->helpWindow();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_TRUE(help->file().endsWith("Help/Telvaro Operation Manual.html"));
    EXPECT_TRUE(help->browser()->toPlainText().contains("Telvaro Operation Manual"));
    EXPECT_EQ(help->browser()->source().fragment(), "topic1");
    EXPECT_TRUE(script().asked().empty());
}

// Catches pictures that never reach the pane (a second registry of surfaces), painting off
// the GUI thread, and a window that goes while the camera still grabs.
TEST_F(JogAndInitAcceptance, CameraFramesReachTheVideoPaneUntilTheWindowGoes)
{
    login(Preset::StandardNoULC, false, false);
    ASSERT_EQ(g_Equipment->put_VisionEnabled(VARIANT_TRUE), S_OK);
    g_VisionEnabled = true;
    comrt::ComPtr<IBasicCamera> dlc;
    ASSERT_EQ(frame().m_DLC->QueryInterface(IBasicCamera::iid, dlc.putVoid()), S_OK);
    // The simulated camera on digitizer 0.
    ASSERT_EQ(dlc->put_deviceNo(0), S_OK);
    int32_t device = -7;
    ASSERT_EQ(dlc->get_deviceNo(&device), S_OK);
    ASSERT_EQ(device, 0);
    frame().InitCameras(false);
    EXPECT_TRUE(script().asked().empty());
    ASSERT_EQ(dlc->startContinuosGrab(), S_OK);
    telvaro::VideoPaneForm* pane = m_form->videoPane();
    // The server's display is the one selected into the pane's surface: one registry.
    EXPECT_NE(imaging::displayOfWindow(imaging::surfaceWindow(pane->handle())), 0);
    ASSERT_TRUE(waitUntil([&] { return pane->pane().picturesTaken() >= 2 && pane->paints() >= 2; }))
        << "the camera's pictures reach the pane";
    // The window goes while the camera grabs.
    m_form.reset();
    runFor(std::chrono::milliseconds(300));
    EXPECT_EQ(dlc->stopContinuosGrab(), S_OK);
    g_VisionEnabled = false;
}


class JogAndInitAcceptanceScreenshot : public telvarotest::TelvaroScreenTest {};

// Catches a jog panel, position labels or video pane that are not drawn, captions that do
// not fit their buttons and controls of the panel that overlap.
TEST_F(JogAndInitAcceptanceScreenshot, JogPanelLabelsAndVideoPaneAfterInitSystem)
{
    usePreset(Preset::StandardNoULC);
    telvaro::MainFrameForm form;
    telvaro::MainWindowLink link(form);
    telvaro::setMainFrameLink(&link);
    ASSERT_TRUE(logInWith(form, true, false));
    telvaro::LogPane& log = form.logPane();
    ASSERT_TRUE(waitUntil(
        [&] {
            for (int i = 0; i < log.rowCount(); ++i)
                if (log.text(i).find("The Init was successful") != std::string::npos) return true;
            return false;
        },
        std::chrono::seconds(60)));
    g_Movement().Update();
    runFor(std::chrono::milliseconds(800));
    const QString png = telvarotest::saveScreenshot("jog-and-init");
    ASSERT_FALSE(png.isEmpty());
    QImage image;
    ASSERT_TRUE(image.load(png));
    for (int i = 0; i < 4; ++i) {
        auto* arrow = form.findChild<QPushButton*>(QStringLiteral("cmdMove%1").arg(i));
        ASSERT_NE(arrow, nullptr);
        EXPECT_GT(telvarotest::regionColours(image, telvarotest::globalRect(arrow), 1), 2) << "arrow " << i << " is drawn";
    }
    auto* toggle = form.findChild<QPushButton*>("cmdToggleMoveAxes");
    EXPECT_GE(toggle->width(), toggle->fontMetrics().horizontalAdvance(toggle->text())) << "the toggle's caption fits";
    for (int i = 3; i <= 8; ++i) {
        auto* label = form.findChild<QLabel*>(QStringLiteral("lblVideo%1").arg(i));
        ASSERT_TRUE(label->isVisible()) << i;
        EXPECT_GE(label->width(), label->sizeHint().width()) << "label " << i << " fits";
        EXPECT_GT(telvarotest::regionColours(image, telvarotest::globalRect(label), 1), 1) << "label " << i << " is drawn";
    }
    EXPECT_GT(telvarotest::regionColours(image, telvarotest::globalRect(form.videoPane()), 1), 1) << "the video pane is drawn";
    // The jog panel's controls do not overlap.
    QWidget* panel = form.findChild<QWidget*>("frameAxesCntrl");
    std::vector<QWidget*> controls;
    for (QWidget* child : panel->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (child->isVisible()) controls.push_back(child);
    for (size_t a = 0; a < controls.size(); ++a)
        for (size_t b = a + 1; b < controls.size(); ++b)
            EXPECT_FALSE(controls[a]->geometry().intersects(controls[b]->geometry()))
                << controls[a]->objectName().toStdString() << " and " << controls[b]->objectName().toStdString();
    telvaro::setMainFrameLink(nullptr);
}

}  // namespace
