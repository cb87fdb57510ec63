// The video pane on the main window after the login: the live camera's picture, its switch
// and illumination, the slides and boxes below the picture, the camera and machine-control
// toolbars, the host-link switch, the debug mode, the coordinate labels and the simulated
// picture with its two windows.

#include "jog_fixture.h"

#include "mainframe/toolbars.h"
#include "motion/sim_dl_camera.h"
#include "motion/video_pane_form.h"
#include "shell/custom_msgbox_form.h"
#include "shell/globals.h"
#include "shell/program.h"
#include "widgets/ctl_axis.h"
#include "widgets/ctl_circular_axis.h"
#include "widgets/cw_slide.h"
#include "widgets/digital_controls.h"

#include "comrt/registry.h"
#include "engine/db/equipment.h"

#include <QColorDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

namespace {

using telvaro::MainFrame;
using telvaro::VisionSlide;
using telvarotest::Preset;
using telvarotest::runFor;
using telvarotest::waitUntil;
using telvaro::g_Movement;

constexpr uint32_t kYellow = 65535, kRed = 255, kGreen = 65280;

// Sets machine flags in the test's data root before the server starts.
void setRootFlags(bool vision, bool hostLink)
{
    EquipmentSession session;
    session.root()->putVisionEnabled(vision ? 1 : 0);
    session.root()->putSCEnabled(hostLink ? 1 : 0);
}

comrt::ComPtr<IEff> effector(enLLDObj id)
{
    comrt::ComPtr<ILLDConfigurator> config;
    EXPECT_EQ(g_Equipment->get_LLDConfig(config.put()), S_OK);
    comrt::ComPtr<IEff> eff;
    EXPECT_EQ(config->getEffector(id, eff.put()), S_OK);
    return eff;
}

double effGet(IEff* eff, HRESULT (IEff::*member)(double*))
{
    double value = std::nan("");
    EXPECT_EQ((eff->*member)(&value), S_OK);
    return value;
}

}  // namespace

namespace telvarotest {

bool effBusy(IEff* eff)
{
    VARIANT_BOOL busy = VARIANT_TRUE;
    EXPECT_EQ(eff->isBusy(&busy), S_OK);
    return busy != VARIANT_FALSE;
}

}  // namespace telvarotest

namespace {

// Gives the four illumination outputs a range of 0 to 255 and the down-looking camera's
// vertical light a value, so percents and values differ and the scene is lit.
void lightTheCameras()
{
    for (enLLDObj id : {LLD_O_EFF_DLC_VERTICAL_ILLUMINATION, LLD_O_EFF_DLC_OBLIQUE_ILLUMINATION,
                        LLD_O_EFF_ULC_VERTICAL_ILLUMINATION, LLD_O_EFF_ULC_OBLIQUE_ILLUMINATION}) {
        comrt::ComPtr<IEff> eff = effector(id);
        ASSERT_TRUE(eff) << id;
        ASSERT_EQ(eff->put_minVal(0.0), S_OK);
        ASSERT_EQ(eff->put_maxVal(255.0), S_OK);
    }
    ASSERT_EQ(effector(LLD_O_EFF_DLC_VERTICAL_ILLUMINATION)->put_Val(150.0), S_OK);
}

// Puts both cameras on the simulated digitizers and binds them to the pane again, as the
// window's load does.
void useSimulatedDigitizers(MainFrame& frame)
{
    frame.DisconnectCameras();
    int32_t device = 0;
    for (IUnknown* camera : {static_cast<IUnknown*>(frame.m_DLC.get()), static_cast<IUnknown*>(frame.m_Ulc.get())}) {
        comrt::ComPtr<IBasicCamera> basic;
        ASSERT_TRUE(camera);
        ASSERT_EQ(camera->QueryInterface(IBasicCamera::iid, basic.putVoid()), S_OK);
        ASSERT_EQ(basic->stopContinuosGrab(), S_OK);
        ASSERT_EQ(basic->put_deviceNo(device++), S_OK);
    }
    frame.InitCameras(false);
}

// Whether a picture holds more than one colour.
bool varied(const QImage& image)
{
    if (image.isNull()) return false;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            if (image.pixel(x, y) != first) return true;
    return false;
}

class VideoPaneAcceptance : public telvarotest::JogAndInitAcceptance {
protected:
    // The machine with the flags, logged in and its head's axes initialised.
    void startMachine(Preset preset, bool vision, bool hostLink = false)
    {
        usePreset(preset);
        setRootFlags(vision, hostLink);
        logIn(true, false);
        ASSERT_TRUE(waitUntil([&] { return logRow("The Init was successful") >= 0; }, std::chrono::seconds(60)))
            << "the head's axes did not initialise";
        ASSERT_EQ(g_VisionEnabled, vision) << "the data root's vision flag did not reach the window";
    }
    QAction* button(std::string_view toolbar, std::string_view key) { return m_form->button(toolbar, key); }
    std::string caption(std::string_view toolbar, std::string_view key)
    {
        return m_form->buttonCaption(toolbar, key);
    }
    // Chooses a drop-down entry of a toolbar button by its key.
    void chooseEntry(std::string_view toolbar, std::string_view key, const QString& entryKey)
    {
        QMenu* menu = button(toolbar, key)->menu();
        ASSERT_NE(menu, nullptr);
        for (QAction* entry : menu->actions())
            if (entry->property("key").toString() == entryKey) {
                entry->trigger();
                return;
            }
        FAIL() << "no entry " << entryKey.toStdString();
    }
    void click(std::string_view toolbar, std::string_view key)
    {
        QToolBar* bar = m_form->toolbar(toolbar);
        ASSERT_NE(bar, nullptr);
        emit bar->actionTriggered(button(toolbar, key));
    }
    telvaro::CwSlide& slide(VisionSlide which) { return *m_form->slide(which); }
    QLineEdit* box(VisionSlide which) { return m_form->box(which); }
    // The operator releases the slide (a press and a release on it: the pointer stays).
    void release(VisionSlide which)
    {
        telvaro::CwSlide& s = *m_form->slide(which);
        QTest::mousePress(&s, Qt::LeftButton, {}, QPoint(1, 1));
        QTest::mouseRelease(&s, Qt::LeftButton, {}, QPoint(1, 1));
    }
    void typeEnter(VisionSlide which, const QString& text)
    {
        box(which)->setText(text);
        QTest::keyClick(box(which), Qt::Key_Return);
    }
    QLabel* lblVideo(int index) { return m_form->findChild<QLabel*>(QStringLiteral("lblVideo%1").arg(index)); }
    QImage picture() { return m_form->videoPane()->grab().toImage(); }
};

// --- Live video with vision on --------------------------------------------------------------

TEST_F(VideoPaneAcceptance, LiveSceneFollowsTheHeadAndTheCameraSwitchRebindsTheLight)
{
    // Catches a camera never started grabbing, a ULC switch that keeps the DLC's lights or
    // touches the "Mag" caption, a caption changed before the camera reports, and a camera
    // switched by "Second Camera" or by an unknown type.
    startMachine(Preset::Standard, true);
    lightTheCameras();
    MainFrame& f = frame();
    useSimulatedDigitizers(f);
    ASSERT_TRUE(waitUntil([&] { return m_form->videoPane()->pane().picturesTaken() > 0 && varied(picture()); }))
        << "the down-looking camera's scene never reached the pane: " << m_form->videoPane()->pane().picturesTaken()
        << " pictures, grabbing " << reached("timerCamera_Timer(0,1)");
    const QImage before = picture();
    place(slotAxis(AX_X).get(), get(slotAxis(AX_X).get(), &IAxis::get_curPos) + 3.0);
    EXPECT_TRUE(waitUntil([&] { return picture() != before; })) << "the picture did not follow head X";

    chooseEntry(telvaro::kCamToolbar, "Camera", "ULC");
    ASSERT_TRUE(waitUntil([&] { return f.m_CurrentCamera == CAMERA_ULC; }));
    EXPECT_EQ(caption(telvaro::kCamToolbar, "Camera"), "ULC");
    EXPECT_FALSE(button(telvaro::kCamToolbar, "Mag")->isEnabled());
    EXPECT_EQ(caption(telvaro::kCamToolbar, "Mag"), "Mag.Hi ");
    // The vertical slide now drives effector 59, not 55.
    comrt::ComPtr<IEff> ulcVert = effector(LLD_O_EFF_ULC_VERTICAL_ILLUMINATION);
    comrt::ComPtr<IEff> dlcVert = effector(LLD_O_EFF_DLC_VERTICAL_ILLUMINATION);
    const double dlcBefore = effGet(dlcVert.get(), &IEff::get_Val);
    slide(VisionSlide::Vert).setPointerValue(1, 40);
    release(VisionSlide::Vert);
    const double expected = telvaro::PercentToValue(40.0, effGet(ulcVert.get(), &IEff::get_maxVal),
                                                    effGet(ulcVert.get(), &IEff::get_minVal));
    EXPECT_TRUE(waitUntil([&] { return effGet(ulcVert.get(), &IEff::get_Val) == expected; }));
    EXPECT_EQ(effGet(dlcVert.get(), &IEff::get_Val), dlcBefore);

    chooseEntry(telvaro::kCamToolbar, "Camera", "DLC");
    ASSERT_TRUE(waitUntil([&] { return f.m_CurrentCamera == CAMERA_DLC && button(telvaro::kCamToolbar, "Mag")->isEnabled(); }));
    ASSERT_EQ(caption(telvaro::kCamToolbar, "Mag"), "Mag.Hi ");
    click(telvaro::kCamToolbar, "Mag");
    CameraMagnification mag = CMAG_HIGH;
    ASSERT_EQ(f.m_DLC->get_Magnification(&mag), S_OK);
    EXPECT_EQ(mag, CMAG_LOW);
    EXPECT_EQ(caption(telvaro::kCamToolbar, "Mag"), "Mag.Hi ") << "changed before the camera reported";
    EXPECT_TRUE(waitUntil([&] { return caption(telvaro::kCamToolbar, "Mag") == "Mag.Lo"; }));

    // The controls are re-read from the devices a second after "Second Camera", which
    // keeps the live camera.
    comrt::ComPtr<IBasicCamera> dlcCamera;
    ASSERT_EQ(f.m_DLC->QueryInterface(IBasicCamera::iid, dlcCamera.putVoid()), S_OK);
    int32_t low = 0, high = 0, shutter = 0;
    ASSERT_EQ(dlcCamera->getControlParameterRange(CCP_SHUTTER, &low, &high), S_OK);
    ASSERT_EQ(dlcCamera->setControlParameter(CCP_SHUTTER, low + (high - low) / 3), S_OK);
    ASSERT_EQ(dlcCamera->getControlParameter(CCP_SHUTTER, &shutter), S_OK);
    ASSERT_NE(slide(VisionSlide::Bright).Value(), shutter);
    const double seventy = telvaro::PercentToValue(70.0, effGet(dlcVert.get(), &IEff::get_maxVal),
                                                   effGet(dlcVert.get(), &IEff::get_minVal));
    ASSERT_TRUE(waitUntil([&] { return !telvarotest::effBusy(dlcVert.get()); }));
    ASSERT_EQ(dlcVert->put_Val(seventy), S_OK);
    ASSERT_TRUE(waitUntil([&] { return effGet(dlcVert.get(), &IEff::get_Val) == seventy; }));
    chooseEntry(telvaro::kCamToolbar, "Camera", "Second");
    EXPECT_EQ(caption(telvaro::kCamToolbar, "Camera"), "Second Camera");
    EXPECT_TRUE(f.TimerVisionControls.enabled()) << "the controls are re-read a second later";
    EXPECT_TRUE(waitUntil([&] { return slide(VisionSlide::Vert).Value() == 70 && box(VisionSlide::Vert)->text() == "70"; }))
        << slide(VisionSlide::Vert).Value();
    EXPECT_EQ(slide(VisionSlide::Bright).Value(), shutter);
    EXPECT_EQ(slide(VisionSlide::Bright).axisMinimum(), low);
    EXPECT_EQ(slide(VisionSlide::Bright).axisMaximum(), high);
    runFor(std::chrono::milliseconds(300));
    EXPECT_EQ(f.m_CurrentCamera, CAMERA_DLC);

    m_calls.clear();
    f.SetActiveCamera(static_cast<CameraType>(2), true);
    ASSERT_TRUE(waitUntil([&] { return reached("timerCamera_Timer(2,1)"); }));
    EXPECT_EQ(f.m_CurrentCamera, CAMERA_DLC);
    EXPECT_EQ(caption(telvaro::kCamToolbar, "Camera"), "Second Camera");
}

TEST_F(VideoPaneAcceptance, ColourCommandsSetTheLiveOverlayAndCancelChangesNothing)
{
    // Catches a cancelled colour dialog that still applies a colour, and "Line Color" that
    // leaves the cross pointer alone.
    startMachine(Preset::Standard, true);
    comrt::ComPtr<ILiveVideoWin> live = frame().m_LiveVideoWin;
    ASSERT_TRUE(live);
    auto colours = [&] {
        std::vector<uint32_t> all;
        for (LiveVideoWinComponent c : {LVWC_SEARCH_WIN, LVWC_TEACH_WIN, LVWC_CROSS_POINTER, LVWC_AXES_DISPLAY}) {
            uint8_t r = 0, g = 0, b = 0;
            EXPECT_EQ(live->getComponentColor(c, &r, &g, &b), S_OK);
            all.push_back(r | g << 8 | b << 16);
        }
        return all;
    };
    const auto before = colours();
    for (const char* menu : {"mnuSearchColor", "mnuTeachColor", "mnuLabelColor", "mnuLineColor"}) {
        script().expectDialog("ColorDialog", [](QDialog&) { return int(QDialog::Rejected); });
        m_form->findChild<QAction*>(menu)->trigger();
    }
    EXPECT_EQ(colours(), before);
    script().expectDialog("ColorDialog", [](QDialog& d) {
        static_cast<QColorDialog&>(d).setCurrentColor(QColor(10, 20, 30));
        return int(QDialog::Accepted);
    });
    m_form->findChild<QAction*>("mnuLineColor")->trigger();
    auto after = before;
    after[2] = 10 | 20 << 8 | 30 << 16;
    EXPECT_EQ(colours(), after);
}

// --- Slides and boxes ------------------------------------------------------------------------

TEST_F(VideoPaneAcceptance, SlidesAndBoxesCommitAsTheOperatorMeantThem)
{
    // Catches crossed contrast pointers, rounding away from even, a typed percent above 100
    // driving the light past its maximum, camera settings sent without vision, and a re-read
    // timer left running while the operator types.
    startMachine(Preset::Standard, false);
    lightTheCameras();
    MainFrame& f = frame();
    telvaro::CwSlide& contrast = slide(VisionSlide::Contrast);
    ASSERT_EQ(contrast.pointerValue(telvaro::kPntrLow), 0);
    ASSERT_EQ(contrast.pointerValue(telvaro::kPntrHigh), 255);
    contrast.setPointerValue(telvaro::kPntrLow, 255);
    EXPECT_EQ(contrast.pointerValue(telvaro::kPntrLow), 254);
    contrast.setPointerValue(telvaro::kPntrHigh, 200);
    EXPECT_EQ(contrast.pointerValue(telvaro::kPntrHigh), 255);

    comrt::ComPtr<IEff> vert = effector(LLD_O_EFF_DLC_VERTICAL_ILLUMINATION);
    const double maximum = std::round(effGet(vert.get(), &IEff::get_maxVal));
    const double minimum = std::round(effGet(vert.get(), &IEff::get_minVal));
    const auto valueOf = [&](int percent) { return double(telvaro::PercentToValue(double(percent), maximum, minimum)); };
    ASSERT_NE(valueOf(12), valueOf(13)) << "the range must tell neighbouring percents apart";
    const auto vertValue = [&] { return effGet(vert.get(), &IEff::get_Val); };
    struct Released {
        double percent;
        int committed;
    } released[] = {{12.5, 12}, {13.5, 14}};
    const auto settled = [&] { return waitUntil([&] { return !telvarotest::effBusy(vert.get()); }); };
    for (const Released& r : released) {
        ASSERT_TRUE(settled());
        slide(VisionSlide::Vert).setPointerValue(1, r.percent);
        release(VisionSlide::Vert);
        EXPECT_TRUE(waitUntil([&] { return vertValue() == valueOf(r.committed); })) << r.percent;
    }
    struct Typed {
        const char* text;
        double value;
        double slide;
    } typed[] = {{"abc", minimum, 0}, {"150", valueOf(100), 100}, {" 37.5 %", valueOf(38), 37.5}};
    for (const Typed& t : typed) {
        ASSERT_TRUE(settled());
        typeEnter(VisionSlide::Vert, t.text);
        EXPECT_TRUE(waitUntil([&] { return vertValue() == t.value; })) << t.text << ": " << vertValue();
        EXPECT_EQ(slide(VisionSlide::Vert).Value(), t.slide) << t.text;
        EXPECT_TRUE(f.TimerVisionControls.enabled()) << t.text;
    }
    EXPECT_LE(vertValue(), maximum);

    // Shutter, gain and contrast reach no camera without vision.
    comrt::ComPtr<IBasicCamera> dlc;
    ASSERT_EQ(f.m_DLC->QueryInterface(IBasicCamera::iid, dlc.putVoid()), S_OK);
    int32_t shutter = 0, gain = 0, low = 0, high = 0;
    ASSERT_EQ(dlc->getControlParameter(CCP_SHUTTER, &shutter), S_OK);
    ASSERT_EQ(dlc->getControlParameter(CCP_GAIN, &gain), S_OK);
    ASSERT_EQ(dlc->getContrast(&low, &high), S_OK);
    slide(VisionSlide::Bright).setPointerValue(1, shutter + 3);
    slide(VisionSlide::Gain).setPointerValue(1, gain + 3);
    contrast.setPointerValue(telvaro::kPntrLow, low + 7 < high ? low + 7 : 10);
    for (VisionSlide s : {VisionSlide::Bright, VisionSlide::Gain, VisionSlide::Contrast})
        release(s);
    int32_t v = 0;
    EXPECT_EQ(dlc->getControlParameter(CCP_SHUTTER, &v), S_OK);
    EXPECT_EQ(v, shutter);
    EXPECT_EQ(dlc->getControlParameter(CCP_GAIN, &v), S_OK);
    EXPECT_EQ(v, gain);
    int32_t l = 0, h = 0;
    EXPECT_EQ(dlc->getContrast(&l, &h), S_OK);
    EXPECT_EQ(std::pair(l, h), std::pair(low, high));

    // Typing stops the re-read; nothing is sent before Enter.
    const double held = vertValue();
    f.TimerVisionControls.setEnabled(true);
    box(VisionSlide::Vert)->setFocus();
    QTest::keyClick(box(VisionSlide::Vert), Qt::Key_5);
    EXPECT_FALSE(f.TimerVisionControls.enabled());
    EXPECT_EQ(vertValue(), held);
}

// --- Toolbars --------------------------------------------------------------------------------

TEST_F(VideoPaneAcceptance, MachineToolbarSwitchesUnitsCoordinatesAndAxisSets)
{
    // Catches a units switch that leaves the converter or the labels behind, relative labels
    // not zeroed at the click or not given back their colour, and axis sets that leave the
    // jog panel's widgets on the wrong device.
    startMachine(Preset::Standard, false);
    MainFrame& f = frame();
    comrt::ComPtr<IAxis> x = slotAxis(AX_X);
    place(x.get(), 25.4);
    g_Movement().Update();
    ASSERT_EQ(label(3), "X = 25.4000");

    click(telvaro::kMachToolbar, "mm");
    EXPECT_EQ(caption(telvaro::kMachToolbar, "mm"), "inch");
    double shown = 0;
    ASSERT_EQ(g_UnitConverter->System2GUI(PAR_LEN_UNIT, 25.4, &shown), S_OK);
    EXPECT_DOUBLE_EQ(shown, 1.0);
    EXPECT_EQ(label(3), "X = 1.0000");
    EXPECT_TRUE(g_UnitsChanged);
    click(telvaro::kMachToolbar, "mm");
    EXPECT_EQ(caption(telvaro::kMachToolbar, "mm"), "mm");
    ASSERT_EQ(g_UnitConverter->System2GUI(PAR_LEN_UNIT, 25.4, &shown), S_OK);
    EXPECT_DOUBLE_EQ(shown, 25.4);
    EXPECT_EQ(label(3), "X = 25.4000");

    ASSERT_EQ(m_form->labelColor(3), kGreen);
    click(telvaro::kMachToolbar, "Rel coord.");
    EXPECT_EQ(caption(telvaro::kMachToolbar, "Rel coord."), "Abs coord.");
    EXPECT_EQ(label(3), "X = 0.0000");
    EXPECT_EQ(m_form->labelColor(3), kYellow);
    EXPECT_EQ(m_form->labelColor(8), kYellow);
    place(x.get(), 27.4);
    g_Movement().Update();
    EXPECT_EQ(label(3), "X = 2.0000");
    click(telvaro::kMachToolbar, "Rel coord.");
    EXPECT_EQ(caption(telvaro::kMachToolbar, "Rel coord."), "Rel coord.");
    EXPECT_EQ(label(3), "X = 27.4000");
    for (int i = 3; i <= 8; ++i)
        EXPECT_EQ(m_form->labelColor(i), kGreen) << i;

    chooseEntry(telvaro::kMachToolbar, "Head", "Wafer");
    EXPECT_EQ(f.AxesMode, 1);
    EXPECT_EQ(caption(telvaro::kMachToolbar, "Head"), "Wafer");
    EXPECT_TRUE(g_Movement().waferMode());
    EXPECT_EQ(f.m_CurrentYAxis, AX_WAFER);
    EXPECT_EQ(m_form->thetaWidget()->axis().get(), configAxis(LLD_O_AXIS_WAFER_T).get());
    EXPECT_FALSE(labelShown(7));
    EXPECT_FALSE(labelShown(8));
    EXPECT_EQ(caption(telvaro::kToolbar2, "PU Vac."), "Stretcher");

    chooseEntry(telvaro::kMachToolbar, "Head", "MTS");
    EXPECT_EQ(f.AxesMode, 2);
    EXPECT_FALSE(g_Movement().waferMode());
    EXPECT_EQ(f.m_CurrentYAxis, AX_Y);
    EXPECT_TRUE(labelShown(7));
    EXPECT_EQ(caption(telvaro::kToolbar2, "PU Vac."), "Elevator");

    chooseEntry(telvaro::kMachToolbar, "Head", "Head");
    EXPECT_EQ(f.AxesMode, 0);
    EXPECT_EQ(caption(telvaro::kToolbar2, "PU Vac."), "PU Vac.");
    comrt::ComPtr<IBHead> head;
    ASSERT_EQ(g_Bonder->get_Head(head.put()), S_OK);
    comrt::ComPtr<IAxis> theta;
    ASSERT_EQ(head->get_CurrentTAxis(theta.put()), S_OK);
    EXPECT_EQ(m_form->thetaWidget()->axis().get(), theta.get());
    EXPECT_EQ(m_form->linearAxisWidget("ctlZ")->axis().get(), slotAxis(AX_Z).get());
}

TEST_F(VideoPaneAcceptance, AxisSetsBindTheLiveOverlayAndTheDispensingYAxisStays)
{
    // Catches an overlay left on the head's Y for the wafer and a dispensing machine whose
    // jog Y leaves the work holder.
    startMachine(Preset::Standard, true);
    comrt::ComPtr<ILiveVideoWin> live = frame().m_LiveVideoWin;
    AxisName overlay = AX_X;
    chooseEntry(telvaro::kMachToolbar, "Head", "Wafer");
    ASSERT_EQ(live->get_currentYAxis(&overlay), S_OK);
    EXPECT_EQ(overlay, AX_WAFER);
    chooseEntry(telvaro::kMachToolbar, "Head", "MTS");
    ASSERT_EQ(live->get_currentYAxis(&overlay), S_OK);
    EXPECT_EQ(overlay, AX_Y);
    chooseEntry(telvaro::kMachToolbar, "Head", "Head");
    EXPECT_EQ(frame().AxesMode, 0);
}

TEST_F(VideoPaneAcceptance, DispensingWaferKeepsTheWorkHolderY)
{
    // Catches the wafer set taking the jog's Y away from the work holder on a dispensing
    // machine.
    startMachine(Preset::Dispensing, false);
    frame().tbrMachCntr_ButtonMenuClick("Head", 2);
    EXPECT_EQ(frame().AxesMode, 1);
    EXPECT_EQ(frame().m_CurrentYAxis, AX_YWH);
    frame().tbrMachCntr_ButtonMenuClick("Head", 1);  // the movement class outlives the window
}

// --- Host link, debug mode, message boxes, labels -------------------------------------------

TEST_F(VideoPaneAcceptance, HostLinkConnectsOnlyWhenEnabledAndDisconnectsOnYes)
{
    // Catches a connection tried without the host link enabled and a disconnection done
    // without the operator's Yes.
    // The server listens on a free port: the standing one may be held by another run on
    // this machine, and its failure event would turn the button back to "Local".
    {
        auto registry = comrt::Registry::load(comrt::registryPath());
        ASSERT_TRUE(registry);
        ASSERT_TRUE(registry->setValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\Quivra\\HostLink", "Port", "0"));
        ASSERT_TRUE(registry->save(comrt::registryPath()));
    }
    startMachine(Preset::Standard, false, true);
    ASSERT_TRUE(button(telvaro::kMachToolbar, "Local")->isEnabled());
    click(telvaro::kMachToolbar, "Local");
    EXPECT_TRUE(reached("g_AppController.startSocketConnection"));
    // The server's success event turns the button; on a loaded machine it may come after
    // the click has returned, and a late one would undo the disconnection below.
    ASSERT_TRUE(waitUntil([&] { return caption(telvaro::kMachToolbar, "Local") == "Remote"; }));
    EXPECT_TRUE(g_RemoteMode);

    script().expectMessage("Are you sure you want to disconnect?", telvaro::MsgAnswer::No);
    click(telvaro::kMachToolbar, "Local");
    EXPECT_FALSE(reached("g_AppController.CloseServer"));
    EXPECT_EQ(caption(telvaro::kMachToolbar, "Local"), "Remote");
    script().expectMessage("Are you sure you want to disconnect?", telvaro::MsgAnswer::Yes);
    click(telvaro::kMachToolbar, "Local");
    EXPECT_TRUE(reached("g_AppController.CloseServer"));
    EXPECT_EQ(caption(telvaro::kMachToolbar, "Local"), "Local");
    EXPECT_GE(logRow("Connection Closed"), 0);
}

TEST_F(VideoPaneAcceptance, HostLinkDisabledLogsAndCallsNothing)
{
    // Catches a connection tried with the host link off in the database.
    startMachine(Preset::Standard, false, false);
    EXPECT_FALSE(button(telvaro::kMachToolbar, "Local")->isEnabled());
    frame().tbrMachCntr_ButtonClick("Local");
    const int row = logRow("Need To Enable Equipment.m_bSCEnabled in Data BaseFalse");
    ASSERT_GE(row, 0);
    EXPECT_EQ(m_form->logPane().level(row), 1);
    EXPECT_FALSE(reached("g_AppController.startSocketConnection"));
}

TEST_F(VideoPaneAcceptance, DebugModeMessageBoxesAndCoordinateLabels)
{
    // Catches a debug mode that leaves the timers running or does not mark the controls for
    // a re-read, custom boxes left open, and a label toggled by the wrong button or slot.
    startMachine(Preset::Standard, false);
    MainFrame& f = frame();
    f.AxisPollingTimer.setEnabled(true);
    f.TimerVisionControls.setEnabled(true);
    f.SetDebug(true);
    EXPECT_FALSE(f.AxisPollingTimer.enabled());
    EXPECT_FALSE(f.TimerVisionControls.enabled());
    EXPECT_FALSE(g_InterfaceUpdating);
    f.m_VisionControlsStale = false;
    f.SetDebug(false);
    EXPECT_TRUE(f.AxisPollingTimer.enabled());
    EXPECT_TRUE(f.TimerVisionControls.enabled());
    EXPECT_TRUE(f.m_VisionControlsStale);
    EXPECT_TRUE(g_InterfaceUpdating);

    std::vector<QPointer<QWidget>> boxes;
    for (const char* text : {"First", "Second"}) {
        telvaro::ShowMessage(text, 0, "Test", m_form.get(), std::nullopt, std::nullopt, false);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "frmMessage" && w->isVisible()) boxes.emplace_back(w);
    }
    ASSERT_GE(boxes.size(), 2u);
    f.CloseAllErrorMsg();
    runFor(std::chrono::milliseconds(50));
    for (const QPointer<QWidget>& b : boxes)
        EXPECT_TRUE(!b || !b->isVisible());

    ASSERT_TRUE(lblVideo(7)->isVisibleTo(m_form.get()));
    ASSERT_FALSE(g_Movement().GetAxisInfo(AX_YWH)->IsRelative());
    QTest::mouseClick(lblVideo(7), Qt::RightButton);
    EXPECT_FALSE(g_Movement().GetAxisInfo(AX_YWH)->IsRelative());
    QTest::mouseClick(lblVideo(7), Qt::LeftButton);
    EXPECT_TRUE(g_Movement().GetAxisInfo(AX_YWH)->IsRelative());
    for (int slot : {AX_X, AX_Y, AX_Z, AX_THETA, AX_YPU})
        EXPECT_FALSE(g_Movement().GetAxisInfo(slot)->IsRelative()) << slot;
    EXPECT_EQ(m_form->labelColor(7), kYellow);
    QTest::mouseClick(lblVideo(7), Qt::LeftButton);  // the movement class outlives the window
    EXPECT_FALSE(g_Movement().GetAxisInfo(AX_YWH)->IsRelative());
}

// --- The simulated picture -------------------------------------------------------------------

TEST_F(VideoPaneAcceptance, PositionReadoutsStandOnABlackBoxAsWideAsTheirText)
{
    // Catches green read-outs drawn straight over the picture (unreadable on a bright wafer)
    // and a backing wider than the text, hiding the picture beside it.
    startMachine(Preset::Standard, false);
    ASSERT_TRUE(waitUntil([&] { return varied(m_form->videoPane()->picture()); }))
        << "the simulated camera shows nothing";
    place(slotAxis(AX_X).get(), 123.4567);
    g_Movement().Update();
    const QImage shown = picture();
    for (int i = 3; i <= 8; ++i) {
        QLabel* l = lblVideo(i);
        if (!l->isVisibleTo(m_form.get())) continue;
        SCOPED_TRACE(l->text().toStdString());
        ASSERT_EQ(m_form->labelColor(i), kGreen);
        EXPECT_GE(l->width(), l->fontMetrics().horizontalAdvance(l->text())) << "the text is whole";
        EXPECT_LE(l->width(), l->fontMetrics().horizontalAdvance(l->text()) + 12) << "the box keeps to the text";
        const QRect box(l->mapTo(m_form->videoPane(), QPoint(0, 0)), l->size());
        int picturePixels = 0, textPixels = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x) {
                const QColor c = shown.pixelColor(x, y);
                picturePixels += c.red() > 40 || c.blue() > 40;
                textPixels += c.green() > 128;
            }
        EXPECT_EQ(picturePixels, 0) << "the picture shows through the read-out";
        EXPECT_GT(textPixels, 0) << "the text is drawn";
    }
    const QString png = QDir::temp().filePath(QStringLiteral("video-readouts.png"));
    ASSERT_TRUE(shown.save(png));
    std::cout << "screenshot: " << png.toStdString() << std::endl;
}

TEST_F(VideoPaneAcceptance, SimulatedPictureWindowsResizeCentredAndDoubleClickJumps)
{
    // Catches both windows resized from a shared edge, a window grown past the picture,
    // drag colours left after the release, and a double click that moves the wrong way.
    startMachine(Preset::Standard, false);
    MainFrame& f = frame();
    ASSERT_TRUE(waitUntil([&] { return varied(m_form->videoPane()->picture()); }))
        << "the simulated camera shows nothing";
    const double sw = m_form->pictureScaleWidth(), sh = m_form->pictureScaleHeight();
    // The teach window's top edge lies on the search window's.
    m_form->setVideoScrRect(1, QRectF(40, 40, 80, 40));
    m_form->setVideoScrRect(2, QRectF(60, 40, 40, 20));
    f.pctVideo_MouseDown(1, 80, 40.2);
    EXPECT_EQ(m_form->videoScrRectColor(1), telvaro::kColorDragSearch);
    EXPECT_EQ(m_form->videoScrRectColor(2), kRed);
    f.pctVideo_MouseMove(1, 80, 30);
    const double h = std::round(std::abs(sh - 60));
    EXPECT_EQ(m_form->videoScrRect(1), QRectF(40, (sh - h) / 2, 80, h));
    EXPECT_EQ(m_form->videoScrRect(2), QRectF(60, 40, 40, 20));
    f.pctVideo_MouseUp(80, 30);
    EXPECT_EQ(m_form->videoScrRectColor(1), kYellow);

    // Past the picture's right border nothing changes.
    const QRectF search = m_form->videoScrRect(1);
    f.pctVideo_MouseDown(1, search.right(), search.center().y());
    ASSERT_EQ(m_form->videoScrRectColor(1), telvaro::kColorDragSearch);
    f.pctVideo_MouseMove(1, sw + 5, search.center().y());
    EXPECT_EQ(m_form->videoScrRect(1), search);
    m_form->setVideoScrRectColor(2, 12345);
    f.pctVideo_MouseUp(sw + 5, search.center().y());
    EXPECT_EQ(m_form->videoScrRectColor(1), kYellow);
    EXPECT_EQ(m_form->videoScrRectColor(2), kRed);

    // A double click on the real picture: X moves by the offset of the first release.
    comrt::ComPtr<IAxis> x = slotAxis(AX_X);
    place(x.get(), 100.0);
    telvaro::VideoPaneForm* pane = m_form->videoPane();
    const QPoint at = pane->toWidget(QPointF(sw / 2 + 10, sh / 2 + 5)).toPoint();
    QTest::mouseClick(pane, Qt::LeftButton, {}, at);
    const double dx = f.m_LastClickX - sw / 2;
    ASSERT_NEAR(dx, 10, 1);
    QTest::mouseDClick(pane, Qt::LeftButton, {}, at);
    EXPECT_NEAR(get(x.get(), &IAxis::get_tarpos), 100.0 + dx, 1e-6) << "the jump was not commanded";
    EXPECT_TRUE(waitUntil([&] { return !moving(x.get()) && std::abs(get(x.get(), &IAxis::get_curPos) - 100.0 - dx) < 1e-6; },
                          std::chrono::seconds(60)))
        << get(x.get(), &IAxis::get_curPos);
}

TEST_F(VideoPaneAcceptance, SimulatedCameraTakesTheTableUnderItAndSkipsRepeats)
{
    // Catches the wrong table's Y in either half of X's travel and a repaint for a position
    // already shown.
    struct Box final : telvaro::SimPictureBox {
        double scaleWidth() const override { return 100; }
        double scaleHeight() const override { return 80; }
        void setPicture(const QImage& p) override { shown = p; }
        QImage picture() const override { return shown; }
        QImage shown;
    } video;
    telvaro::HeldPicture source;
    telvaro::CSimDLCamera camera;
    camera.Init(&source, &video, 400.0, 300.0, false);
    ASSERT_FALSE(source.picture().isNull()) << "the head's bitmap is missing beside the program";
    camera.setCameraEnabled(true);
    struct Row {
        double x;
        double expectedTop;  // y + 100 - table Y - h / 2 with y 10, work holder 30, pick-up 70
    } rows[] = {{150, 10 + 100 - 30 - 40}, {199.9, 10 + 100 - 30 - 40}, {200, 10 + 100 - 70 - 40}, {350, 10 + 100 - 70 - 40}};
    for (const Row& r : rows) {
        camera.AxesPositions(r.x, 10, 30, 70, false);
        EXPECT_EQ(camera.ViewTop(), r.expectedTop) << r.x;
        EXPECT_EQ(camera.ViewLeft(), r.x - 50) << r.x;
    }
    EXPECT_TRUE(varied(video.shown));
    const uint64_t draws = camera.draws();
    camera.AxesPositions(350, 10, 30, 70, false);
    EXPECT_EQ(camera.draws(), draws);
    camera.AxesPositions(351, 10, 30, 70, false);
    EXPECT_EQ(camera.draws(), draws + 1);
    // The wafer's view moves right with X and up with Y.
    camera.AxesPositions(5, 7, 0, 0, true);
    EXPECT_EQ(camera.ViewLeft(), 55);
    EXPECT_EQ(camera.ViewTop(), 33);
}

TEST_F(VideoPaneAcceptance, SimulatedPictureColourCommandsCancelChangesNothing)
{
    // Catches a cancelled colour dialog that paints the overlay black.
    startMachine(Preset::Standard, false);
    const auto colours = [&] {
        std::vector<uint32_t> all = {m_form->videoScrRectColor(1), m_form->videoScrRectColor(2),
                                     m_form->videoScrLineColor(0), m_form->videoScrLineColor(1)};
        for (int i = 3; i <= 8; ++i)
            all.push_back(m_form->labelColor(i));
        return all;
    };
    const auto before = colours();
    for (const char* menu : {"mnuSearchColor", "mnuTeachColor", "mnuLabelColor", "mnuLineColor"}) {
        script().expectDialog("ColorDialog", [](QDialog&) { return int(QDialog::Rejected); });
        m_form->findChild<QAction*>(menu)->trigger();
    }
    EXPECT_EQ(colours(), before);
    script().expectDialog("ColorDialog", [](QDialog& d) {
        static_cast<QColorDialog&>(d).setCurrentColor(QColor(0, 0, 255));
        return int(QDialog::Accepted);
    });
    m_form->findChild<QAction*>("mnuLineColor")->trigger();
    EXPECT_EQ(m_form->videoScrLineColor(0), 0xff0000u);
    EXPECT_EQ(m_form->videoScrLineColor(1), 0xff0000u);
}

// --- Screenshot under a virtual X server -----------------------------------------------------

class VideoPaneAcceptanceScreenshot : public telvarotest::TelvaroScreenTest {};


// Catches a live picture that never reaches the screen, toolbars that overlap, and a
// caption cut by its button on a 1280-pixel wide screen.
TEST_F(VideoPaneAcceptanceScreenshot, LivePictureAndToolbarsWithWholeCaptions)
{
    usePreset(Preset::Standard);
    setRootFlags(true, false);
    telvaro::MainFrameForm form;
    telvaro::MainWindowLink link(form);
    telvaro::setMainFrameLink(&link);
    ASSERT_TRUE(telvarotest::logInThroughSplash(form));
    ASSERT_TRUE(g_VisionEnabled);
    lightTheCameras();
    useSimulatedDigitizers(form.frame());
    ASSERT_TRUE(waitUntil([&] { return varied(form.videoPane()->grab().toImage()); }))
        << "no live picture in the pane";
    runFor(std::chrono::milliseconds(1000));  // the window paints
    const QString png = telvarotest::saveScreenshot("video-pane-after-login");
    ASSERT_FALSE(png.isEmpty());
    QImage screen;
    ASSERT_TRUE(screen.load(png));
    ASSERT_EQ(screen.width(), 1280);
    EXPECT_TRUE(varied(screen.copy(telvarotest::globalRect(form.videoPane())))) << "the video region is uniform";

    const auto bars = telvaro::mainToolbars();
    for (size_t i = 0; i + 1 < bars.size(); ++i) {
        const QRect left = telvarotest::globalRect(form.toolbar(bars[i].name));
        const QRect right = telvarotest::globalRect(form.toolbar(bars[i + 1].name));
        EXPECT_EQ(right.x(), left.x() + left.width()) << bars[i + 1].name;
        EXPECT_EQ(right.y(), left.y()) << bars[i + 1].name;
        EXPECT_LE(right.right(), screen.width()) << bars[i + 1].name;
    }
    for (const telvaro::ToolbarDef& bar : bars)
        for (const telvaro::ToolButtonDef& b : bar.buttons) {
            QToolButton* button = form.buttonWidget(bar.name, b.key);
            ASSERT_NE(button, nullptr) << b.key;
            if (!button->isVisible()) continue;
            EXPECT_GE(button->width(), button->sizeHint().width())
                << bar.name << " cuts the caption " << button->text().toStdString();
        }
    for (int i = 0; i < telvaro::kVisionSlideCount; ++i) {
        QWidget* slide = form.slide(static_cast<VisionSlide>(i));
        EXPECT_TRUE(telvarotest::globalRect(form.findChild<QWidget*>("fraVideo")).contains(telvarotest::globalRect(slide))) << i;
        EXPECT_FALSE(telvarotest::globalRect(slide).intersects(telvarotest::globalRect(form.videoPane()))) << i;
    }
    telvaro::setMainFrameLink(nullptr);
}

}  // namespace
