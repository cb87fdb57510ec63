// The live video picture: the deferred switch of the live camera and its illumination,
// the magnification shown, the vision controls below the picture (re-read from the devices
// and committed on release or Enter), the overlay's colours and the simulated picture's
// mouse: hit tests of its two windows, their centred resize and the double click's jump.

#include "mainframe/machine_controls.h"
#include "mainframe/main_frame.h"
#include "mainframe/main_frame_controls.h"
#include "mainframe/server_calls.h"
#include "mainframe/toolbars.h"
#include "motion/movement.h"
#include "motion/sim_dl_camera.h"
#include "shell/error_box.h"
#include "shell/forms.h"
#include "shell/globals.h"
#include "shell/numeric_input.h"
#include "widgets/digital_controls.h"

#include <algorithm>
#include <cmath>

namespace telvaro {

namespace {

// The key code on which txt_KeyDown commits a typed value; other keys there only stop the pending
// re-read.
constexpr int32_t kKeyReturn = 13;
constexpr int32_t kVisionControlsInterval = 1000;  // ms

// Indexed by the integer value of VisionSlide, so the order here must follow that enum. The
// handlers also build the procedure name in their error messages from these entries.
const char* const kSlideNames[kVisionSlideCount] = {"scrollVert", "scrollOblique", "scrollBright", "scrollGain",
                                                   "scrollContrast"};
// Uses the same index as kSlideNames; a change in the enum's order must be made in both tables.
const char* const kBoxNames[kVisionSlideCount] = {"txtVert", "txtOblique", "txtBright", "txtGain", ""};

// The illumination of each live camera: vertical, oblique.
constexpr enLLDObj kIllumination[2][2] = {
    {LLD_O_EFF_DLC_VERTICAL_ILLUMINATION, LLD_O_EFF_DLC_OBLIQUE_ILLUMINATION},
    {LLD_O_EFF_ULC_VERTICAL_ILLUMINATION, LLD_O_EFF_ULC_OBLIQUE_ILLUMINATION},
};

// The getter is passed as a member pointer so that one helper serves the current, largest and
// smallest value of an effector. The call name goes to check, which reports a failure under it.
double number(IEff* eff, HRESULT (IEff::*get)(double*), std::string_view call)
{
    double value = 0.0;
    check((eff->*get)(&value), call);
    return value;
}

// The slide's value as a whole number (halves to even).
int32_t whole(double value)
{
    return toLong(value);
}

// A coordinate near an edge: within one unit either side.
bool near(double v, double e)
{
    // Both limits are exclusive: for an edge at 100, 99.5 and 100.9 are near, 99 and 101 are not.
    return e - 1 < v && v < e + 1;
}

struct Edges {
    double top, bottom, left, right;
};

// The far edges round the sum, not its parts: left 10.4 with width 20.3 gives a right edge of 31
// (30.7 rounded), where rounding each part first would give 30.
Edges edgesOf(const QRectF& r)
{
    return {roundHalfEven(r.top()), roundHalfEven(r.top() + r.height()), roundHalfEven(r.left()),
            roundHalfEven(r.left() + r.width())};
}

// North-west or south-east corner.
bool cornerA(const QRectF& r, double x, double y)
{
    // Both coordinates must be near the same corner. The two corners share a diagonal and
    // therefore one mouse pointer shape, which is why they are tested together.
    const Edges e = edgesOf(r);
    return (near(y, e.bottom) && near(x, e.right)) || (near(y, e.top) && near(x, e.left));
}

// North-east or south-west corner.
bool cornerB(const QRectF& r, double x, double y)
{
    const Edges e = edgesOf(r);
    return (near(y, e.bottom) && near(x, e.left)) || (near(y, e.top) && near(x, e.right));
}

// The top or bottom edge, whose drag changes the height. The span includes its end points but has
// no tolerance beyond them, so a point just outside a corner is found only by the corner tests.
bool horizontalEdge(const QRectF& r, double x, double y)
{
    const Edges e = edgesOf(r);
    return e.left <= x && x <= e.right && (near(y, e.bottom) || near(y, e.top));
}

// The left or right edge, whose drag changes the width. As with the horizontal edges, only the
// distance across the edge has a tolerance, not the span along it.
bool verticalEdge(const QRectF& r, double x, double y)
{
    const Edges e = edgesOf(r);
    return e.top <= y && y <= e.bottom && (near(x, e.left) || near(x, e.right));
}

// Index of the window in the picture's rectangle calls, for its geometry as well as its colour.
constexpr int kSearchWindow = 1;
constexpr int kTeachWindow = 2;

}  // namespace

const char* slideName(VisionSlide slide)
{
    return kSlideNames[static_cast<int>(slide)];
}

const char* boxName(VisionSlide slide)
{
    return kBoxNames[static_cast<int>(slide)];
}

// Asks for a deferred re-read of the devices. The flag tells TimerVisionControls_Timer that there
// is work, and the timer brings it about; setting one without the other would refresh nothing.
void MainFrame::markVisionControlsStale()
{
    m_VisionControlsStale = true;
    TimerVisionControls.setInterval(kVisionControlsInterval);
    TimerVisionControls.setEnabled(true);
}

// Created on the first call and kept in m_SimCamera, which owns it; callers get a reference and
// must not delete it.
CSimDLCamera& MainFrame::simCamera()
{
    if (!m_SimCamera) m_SimCamera = std::make_unique<CSimDLCamera>();
    return *m_SimCamera;
}

// Without a video form the simulated camera is initialised with null pictures, while the travel
// and wafer settings are still passed on.
void MainFrame::initSimCamera(bool wafer, double xTravel, double yTravel)
{
    simCamera().Init(m_video ? m_video->simSourcePicture() : nullptr, m_video ? m_video->simVideoPicture() : nullptr,
                     xTravel, yTravel, wafer);
}

// Carries out the switch requested in m_RequestedCamera: activate the camera, subscribe to its two
// illuminations, record it as current, adjust the toolbar, start the picture and ask for a re-read
// of the controls.
void MainFrame::timerCamera_Timer()
{
    // Stopped before anything else, so the early returns and a thrown error leave no further tick
    // pending.
    timerCamera.setEnabled(false);
    place("timerCamera_Timer(" + std::to_string(int(m_RequestedCamera)) + "," + std::to_string(int(m_ForceCameraSwitch)) +
          ")");
    // A request for the camera that is already live is dropped unless the switch is forced.
    if (m_RequestedCamera == m_CurrentCamera && !m_ForceCameraSwitch) return;
    // From here on there are just two cases, so dlc being false means CAMERA_ULC.
    if (m_RequestedCamera != CAMERA_DLC && m_RequestedCamera != CAMERA_ULC) return;
    const bool dlc = m_RequestedCamera == CAMERA_DLC;
    if (g_VisionEnabled) {
        comrt::ComPtr<IBasicCamera> camera;
        IUnknown* object = dlc ? static_cast<IUnknown*>(m_DLC.get()) : static_cast<IUnknown*>(m_Ulc.get());
        if (!object) throw RuntimeError(kObjectNotSet, QStringLiteral("Object variable not set"), dlc ? "m_DLC" : "m_Ulc");
        // The interface is fetched into a local pointer, and m_ActiveCamera is replaced only after
        // the result has been checked.
        check(object->QueryInterface(IBasicCamera::iid, camera.putVoid()), "IBasicCamera");
        m_ActiveCamera = camera;
        check(m_ActiveCamera->setUltimateGrab(m_UltimateGrab ? VARIANT_TRUE : VARIANT_FALSE),
              "IBasicCamera::setUltimateGrab");
    }
    // Row 0 of the table belongs to the DLC, row 1 to the ULC. The effectors subscribed here are
    // the ones RefreshVisionControls reads, so they must change together with the camera.
    subscribe(EventSource::VertIllum, m_effVertIllum, effector(kIllumination[dlc ? 0 : 1][0]));
    subscribe(EventSource::ObliqIllum, m_effObliqIllum, effector(kIllumination[dlc ? 0 : 1][1]));
    // Recorded only after the steps above: when the camera object is missing, the throw leaves the
    // old value here, and a repeated request is not mistaken for one already fulfilled.
    m_CurrentCamera = m_RequestedCamera;
    m_controls.setButtonCaption(kCamToolbar, "Camera", dlc ? "DLC" : "ULC");
    // Magnification can be chosen for the DLC only; the ULC greys the button out.
    m_controls.setButtonEnabled(kCamToolbar, "Mag", dlc);
    if (dlc) {
        required(m_DLC, "m_DLC");
        CameraMagnification mag = CMAG_HIGH;
        check(m_DLC->get_Magnification(&mag), "IDLC::Magnification");
        // The handler is called directly with the value just read, so the caption is right at once
        // without waiting for a change of magnification.
        m_DLC_MagnificationChanged(mag);
    }
    if (g_VisionEnabled)
        check(m_ActiveCamera->startContinuosGrab(), "IBasicCamera::startContinuosGrab");
    else
        simCamera().setCameraEnabled(true);
    // The slides still show the previous camera's values at this point.
    markVisionControlsStale();
}

// Sets the button caption and, without vision, switches the simulated camera as well. A value
// other than high or low changes nothing. Errors are shown here and do not reach
// timerCamera_Timer, which goes on with the switch.
void MainFrame::m_DLC_MagnificationChanged(int32_t mag)
{
    try {
        if (mag == CMAG_HIGH) {
            m_controls.setButtonCaption(kCamToolbar, "Mag", "Mag.Hi ");
            if (!g_VisionEnabled) simCamera().MagnificationHi();
        } else if (mag == CMAG_LOW) {
            m_controls.setButtonCaption(kCamToolbar, "Mag", "Mag.Lo");
            if (!g_VisionEnabled) simCamera().MagnificationLo();
        }
    } catch (const RuntimeError& e) {
        ShowError(e);
    } catch (const std::exception& e) {
        // An exception that is not a RuntimeError brings no error number of its own, so it is
        // shown under number 5.
        ShowError(5, e.what(), "frmMainFrame.m_DLC_MagnificationChanged");
    }
}

void MainFrame::TimerVisionControls_Timer()
{
    place("TimerVisionControls_Timer");
    try {
        if (m_VisionControlsStale) {
            // Timer and flag are reset before the refresh, so a device that fails is not asked
            // again on every tick; the next call of markVisionControlsStale starts a new attempt.
            TimerVisionControls.setEnabled(false);
            m_VisionControlsStale = false;
            RefreshVisionControls();
        }
    } catch (...) {
        // The refresh stops at the failing step; what it refreshed before stays.
    }
}

// Shows the effector's value as a percentage of its range, which is why the slide runs from 0 to
// 100 whatever limits the device has.
void MainFrame::refreshIllumination(const comrt::ComPtr<IEff>& eff, VisionSlide slide)
{
    // A missing or busy effector leaves slide and box as they are. No new attempt is scheduled
    // here.
    if (!eff || flag(eff.get(), &IEff::isBusy, "IEff::isBusy")) return;
    const double value = roundHalfEven(number(eff.get(), &IEff::get_Val, "IEff::Val"));
    const double maximum = roundHalfEven(number(eff.get(), &IEff::get_maxVal, "IEff::maxVal"));
    const double minimum = roundHalfEven(number(eff.get(), &IEff::get_minVal, "IEff::minVal"));
    const int32_t percent = ValueToPercent(value, maximum, minimum);
    if (!m_video) return;
    m_video->setSlideRange(slide, 0, 100);
    // Slides with a single pointer use index 1; the contrast slide uses kPntrLow and kPntrHigh
    // instead.
    m_video->setSlidePointer(slide, 1, percent);
    m_video->setBoxText(slide, QString::number(percent));
}

// Unlike an illumination, a camera parameter is shown in the device's own units, so the slide
// takes over the range the camera reports.
void MainFrame::refreshCameraParameter(CameraControlParameter parameter, VisionSlide slide)
{
    int32_t minimum = 0, maximum = 0, value = 0;
    check(m_ActiveCamera->getControlParameterRange(parameter, &minimum, &maximum),
          "IBasicCamera::getControlParameterRange");
    check(m_ActiveCamera->getControlParameter(parameter, &value), "IBasicCamera::getControlParameter");
    // std::clamp is undefined when its upper limit is below the lower one. With a reported range
    // of 10 to 0 the inner max makes both limits 10, and the value becomes 10.
    value = std::clamp(value, minimum, std::max(minimum, maximum));
    if (!m_video) return;
    // The range is set before the pointer, so that the pointer is placed on the new scale and not
    // on the previous camera's.
    m_video->setSlideRange(slide, minimum, maximum);
    m_video->setSlidePointer(slide, 1, value);
    // The text is read back from the slide, so box and pointer agree even if the slide holds
    // something other than the value given.
    m_video->setBoxText(slide, QString::number(m_video->slidePointer(slide, 1)));
}

// Reads the devices in a fixed order: illuminations, shutter, gain, contrast, axis positions. A
// step that throws skips those after it, and TimerVisionControls_Timer swallows the error.
void MainFrame::RefreshVisionControls()
{
    if (!g_VisionEnabled) return;
    refreshIllumination(m_effVertIllum, VisionSlide::Vert);
    refreshIllumination(m_effObliqIllum, VisionSlide::Oblique);
    // Empty until timerCamera_Timer has activated a camera; the illuminations and the axes are
    // refreshed without it.
    if (m_ActiveCamera) {
        refreshCameraParameter(CCP_SHUTTER, VisionSlide::Bright);
        refreshCameraParameter(CCP_GAIN, VisionSlide::Gain);
        int32_t low = 0, high = 0;
        check(m_ActiveCamera->getContrast(&low, &high), "IBasicCamera::getContrast");
        if (m_video) {
            m_video->setSlidePointer(VisionSlide::Contrast, kPntrLow, low);
            m_video->setSlidePointer(VisionSlide::Contrast, kPntrHigh, high);
        }
    }
    g_Movement().ShowAllAxesPositions();
}

void MainFrame::LiveVideoWinEnabled(bool bEnabled)
{
    required(m_LiveVideoWin, "m_LiveVideoWin");
    // VARIANT_TRUE is -1 and not 1, so the bool is converted explicitly.
    check(m_LiveVideoWin->put_drawEnabled(bEnabled ? VARIANT_TRUE : VARIANT_FALSE), "ILiveVideoWin::drawEnabled");
}

void MainFrame::SetVideoComponentColor(LiveVideoWinComponent component, uint32_t color)
{
    try {
        required(m_LiveVideoWin, "m_LiveVideoWin");
        // The colour is unpacked from the lowest byte upwards: 0x112233 is passed as 0x33, 0x22,
        // 0x11.
        check(m_LiveVideoWin->setComponentColor(component, uint8_t(color & 0xff), uint8_t((color >> 8) & 0xff),
                                                uint8_t((color >> 16) & 0xff)),
              "ILiveVideoWin::setComponentColor");
    } catch (const RuntimeError& e) {
        ShowError(e);
    }
}

// The result tells the caller whether the menu name was handled here. It is false for a name not
// in the table or without a video form, and true even when the dialog was cancelled.
bool MainFrame::mnuColor_Click(std::string_view menu)
{
    static constexpr struct {
        const char* menu;
        LiveVideoWinComponent component;
    } kCommands[] = {{"mnuSearchColor", LVWC_SEARCH_WIN},
                     {"mnuTeachColor", LVWC_TEACH_WIN},
                     {"mnuLabelColor", LVWC_AXES_DISPLAY},
                     {"mnuLineColor", LVWC_CROSS_POINTER}};
    const auto* command = std::find_if(std::begin(kCommands), std::end(kCommands),
                                       [&](const auto& c) { return menu == c.menu; });
    if (command == std::end(kCommands) || !m_video) return false;
    // A cancelled dialog changes nothing.
    const std::optional<uint32_t> color = m_video->chooseColor();
    if (!color) return true;
    if (g_VisionEnabled) {
        // The cross pointer is the one component no other command sets: "Line Color" does.
        SetVideoComponentColor(command->component, *color);
        return true;
    }
    // Without vision there is no live video window to colour, so the matching shapes of the
    // simulated picture are coloured one by one.
    switch (command->component) {
    case LVWC_SEARCH_WIN:
        m_video->setVideoScrRectColor(kSearchWindow, *color);
        break;
    case LVWC_TEACH_WIN:
        m_video->setVideoScrRectColor(kTeachWindow, *color);
        break;
    case LVWC_AXES_DISPLAY:
        // The axes display consists of several labels here; indices 3 to 8 are coloured, both ends
        // included.
        for (int i = 3; i <= 8; ++i)
            m_video->setLabelColor(i, *color);
        break;
    case LVWC_CROSS_POINTER:
        // The cross is made of two separate lines, which must get the same colour.
        m_video->setVideoScrLineColor(0, *color);
        m_video->setVideoScrLineColor(1, *color);
        break;
    }
    return true;
}

// Follows the pointer while it moves, without sending anything to a device; commitSlide does that
// on release.
void MainFrame::scroll_PointerValueChanged(VisionSlide slide, int pointer, double value)
{
    if (!m_video) return;
    try {
        switch (slide) {
        case VisionSlide::Vert:
            m_video->setBoxText(slide, QString::number(roundHalfEven(value), 'f', 0));
            // Kept unrounded for commitSlide, which rounds it in the same way as the box: 42.5
            // shows as 42 and is committed as 42 percent.
            m_VertIllumPercent = value;
            break;
        case VisionSlide::Oblique:
            m_video->setBoxText(slide, QString::number(roundHalfEven(value), 'f', 0));
            m_ObliqueIllumPercent = value;
            break;
        case VisionSlide::Bright:
        case VisionSlide::Gain:
            m_video->setBoxText(slide, FormatShortNumber(value).toString());
            break;
        case VisionSlide::Contrast: {
            // The low pointer stays below the high one.
            const int32_t low = whole(m_video->slidePointer(slide, kPntrLow));
            const int32_t high = whole(m_video->slidePointer(slide, kPntrHigh));
            // Equal values count as crossed too. The pointer being moved gives way: with high at
            // 50, a low pointer dragged to 60 is put back to 49; with low at 50, a high pointer
            // dragged to 40 goes to 51.
            if (low >= high) {
                if (pointer == kPntrLow)
                    m_video->setSlidePointer(slide, kPntrLow, m_video->slidePointer(slide, kPntrHigh) - 1);
                else
                    m_video->setSlidePointer(slide, kPntrHigh, m_video->slidePointer(slide, kPntrLow) + 1);
            }
            break;
        }
        }
    } catch (const RuntimeError& e) {
        ShowError(e);
    } catch (const std::exception& e) {
        ShowError(5, e.what(), std::string("frmMainFrame.") + slideName(slide) + "_PointerValueChanged");
    }
}

void MainFrame::scroll_MouseDown(VisionSlide)
{
    // A re-read during the drag would pull the pointer away from under the mouse.
    TimerVisionControls.setEnabled(false);
}

// Looks the effector up for the camera that is current now, and throws if there is none. Any
// current camera other than the ULC uses the DLC's row.
comrt::ComPtr<IEff> MainFrame::illumination(VisionSlide slide)
{
    const int camera = m_CurrentCamera == CAMERA_ULC ? 1 : 0;
    comrt::ComPtr<IEff> eff = effector(kIllumination[camera][slide == VisionSlide::Vert ? 0 : 1]);
    required(eff, "ILLDConfigurator::getEffector");
    return eff;
}

// Illuminations are committed from the percentages stored by scroll_PointerValueChanged, camera
// parameters from the slides themselves. Only the camera cases depend on vision being enabled.
void MainFrame::commitSlide(VisionSlide slide)
{
    switch (slide) {
    case VisionSlide::Vert:
    case VisionSlide::Oblique: {
        comrt::ComPtr<IEff> eff = illumination(slide);
        const double percent = slide == VisionSlide::Vert ? m_VertIllumPercent : m_ObliqueIllumPercent;
        // The percentage is turned back into the device's units with limits read at this moment,
        // the reverse of what refreshIllumination shows.
        const int32_t value = PercentToValue(roundHalfEven(percent), number(eff.get(), &IEff::get_maxVal, "IEff::maxVal"),
                                             number(eff.get(), &IEff::get_minVal, "IEff::minVal"));
        // A refused value (busy, out of range) is not reported: the next re-read shows the
        // device's own.
        (void)eff->put_Val(value);
        break;
    }
    case VisionSlide::Bright:
    case VisionSlide::Gain:
        if (!g_VisionEnabled) return;
        required(m_ActiveCamera, "m_ActiveCamera");
        check(m_ActiveCamera->setControlParameter(slide == VisionSlide::Bright ? CCP_SHUTTER : CCP_GAIN,
                                                  whole(m_video->slidePointer(slide, 1))),
              "IBasicCamera::setControlParameter");
        break;
    case VisionSlide::Contrast: {
        const int32_t low = whole(m_video->slidePointer(slide, kPntrLow));
        const int32_t high = whole(m_video->slidePointer(slide, kPntrHigh));
        if (!g_VisionEnabled) return;
        required(m_ActiveCamera, "m_ActiveCamera");
        // Both limits go out in one call, so moving either pointer sends the other one's value as
        // well.
        check(m_ActiveCamera->setContrast(low, high), "IBasicCamera::setContrast");
        break;
    }
    }
}

void MainFrame::scroll_MouseUp(VisionSlide slide)
{
    if (!m_video) return;
    try {
        commitSlide(slide);
    } catch (const RuntimeError& e) {
        ShowError(e);
    } catch (const std::exception& e) {
        ShowError(5, e.what(), std::string("frmMainFrame.") + slideName(slide) + "_MouseUp");
    }
}

// Enter commits the typed value. Errors are not caught here, so they go to the caller, unlike in
// scroll_MouseUp.
void MainFrame::txt_KeyDown(VisionSlide box, int32_t keyCode)
{
    if (!m_video || box == VisionSlide::Contrast) return;
    const bool camera = box == VisionSlide::Bright || box == VisionSlide::Gain;
    // Checked before the key, so without vision the brightness and gain boxes neither commit nor
    // stop the timer.
    if (camera && !g_VisionEnabled) return;
    if (keyCode != kKeyReturn) {
        // While the operator is typing, a re-read would overwrite the unfinished text.
        TimerVisionControls.setEnabled(false);
        return;
    }
    double typed = val(m_video->boxText(box));
    if (camera) {
        required(m_ActiveCamera, "m_ActiveCamera");
        check(m_ActiveCamera->setControlParameter(box == VisionSlide::Bright ? CCP_SHUTTER : CCP_GAIN, whole(typed)),
              "IBasicCamera::setControlParameter");
    } else {
        // A percent outside 0 to 100 would drive the effector beyond its range.
        typed = std::clamp(typed, 0.0, 100.0);
        comrt::ComPtr<IEff> eff = illumination(box);
        const int32_t value = PercentToValue(roundHalfEven(typed), number(eff.get(), &IEff::get_maxVal, "IEff::maxVal"),
                                             number(eff.get(), &IEff::get_minVal, "IEff::minVal"));
        (void)eff->put_Val(value);
    }
    // For an illumination this is the limited percentage: 130 typed moves the pointer to 100.
    m_video->setSlidePointer(box, 1, typed);
    // Starts the timer again that typing had stopped, so that the controls come to show what the
    // device accepted.
    markVisionControlsStale();
}

// Decides what the following drag resizes, in the simulated picture only. pctVideo_MouseMove acts
// on the four flags set here, and pctVideo_MouseUp clears them.
void MainFrame::pctVideo_MouseDown(int32_t, double x, double y)
{
    if (g_VisionEnabled || !m_video) return;
    const QRectF search = m_video->videoScrRect(kSearchWindow);
    const QRectF teach = m_video->videoScrRect(kTeachWindow);
    // Corners need a test of their own: with the right edge at 100 and the bottom at 80, the point
    // (100.5, 80.5) is near both edges but outside both spans, so neither edge test would find it.
    if (cornerA(search, x, y) || cornerB(search, x, y)) {
        m_ResizeSearchWidth = m_ResizeSearchHeight = true;
    } else if (cornerA(teach, x, y) || cornerB(teach, x, y)) {
        m_ResizeTeachWidth = m_ResizeTeachHeight = true;
    } else {
        m_ResizeSearchWidth = verticalEdge(search, x, y);
        m_ResizeSearchHeight = horizontalEdge(search, x, y);
        m_ResizeTeachWidth = verticalEdge(teach, x, y);
        m_ResizeTeachHeight = horizontalEdge(teach, x, y);
    }
    if (m_ResizeSearchWidth || m_ResizeSearchHeight) {
        m_video->setVideoScrRectColor(kSearchWindow, kColorDragSearch);
        // Where edges of both windows are hit, the search window wins. Clearing the teach flags
        // keeps the next block from running, so one drag resizes one window.
        m_ResizeTeachWidth = m_ResizeTeachHeight = false;
    }
    if (m_ResizeTeachWidth || m_ResizeTeachHeight) {
        m_video->setVideoScrRectColor(kTeachWindow, kColorDragTeach);
        m_ResizeSearchWidth = m_ResizeSearchHeight = false;
    }
}

void MainFrame::resizeCentred(int index, bool width, bool height, double x, double y)
{
    // The window stays centred in the picture with the dragged edge under the mouse; it
    // never grows past the picture.
    QRectF rect = m_video->videoScrRect(index);
    const double sw = m_video->pictureScaleWidth();
    const double sh = m_video->pictureScaleHeight();
    if (width) {
        // The distance from the mouse to the nearer side of the picture. In a picture 640 wide, x
        // = 100 and x = 540 both give 100, so the left and the right edge can be dragged alike;
        // the width becomes 440 and the left edge 100.
        const double d = sw / 2 > x ? roundHalfEven(x) : roundHalfEven(sw - x);
        const double w = roundHalfEven(std::abs(sw - 2 * d));
        // Fails when the mouse has left the picture: x = -10 gives a width of 660 for a picture of
        // 640, and the previous width stays.
        if (w <= sw) {
            rect.setWidth(w);
            rect.moveLeft((sw - w) / 2);
        }
    }
    if (height) {
        // The same calculation for the height. Dragging a corner runs both parts, and each can be
        // refused without the other.
        const double d = sh / 2 > y ? roundHalfEven(y) : roundHalfEven(sh - y);
        const double h = roundHalfEven(std::abs(sh - 2 * d));
        if (h <= sh) {
            rect.setHeight(h);
            rect.moveTop((sh - h) / 2);
        }
    }
    m_video->setVideoScrRect(index, rect);
}

// With a button held it resizes the window chosen on the press; without one it only shows by the
// pointer's shape what a press here would take hold of.
void MainFrame::pctVideo_MouseMove(int32_t buttons, double x, double y)
{
    if (g_VisionEnabled || !m_video) return;
    try {
        if (buttons) {
            if (m_ResizeSearchWidth || m_ResizeSearchHeight)
                resizeCentred(kSearchWindow, m_ResizeSearchWidth, m_ResizeSearchHeight, x, y);
            if (m_ResizeTeachWidth || m_ResizeTeachHeight)
                resizeCentred(kTeachWindow, m_ResizeTeachWidth, m_ResizeTeachHeight, x, y);
            // The pointer keeps the shape it had at the press, even when the mouse strays from the
            // edge during the drag.
            return;
        }
        const QRectF search = m_video->videoScrRect(kSearchWindow);
        const QRectF teach = m_video->videoScrRect(kTeachWindow);
        // Stays the default away from corners and edges, which also takes back a resize shape set
        // earlier.
        PicturePointer pointer = PicturePointer::Default;
        if (cornerA(search, x, y) || cornerA(teach, x, y))
            pointer = PicturePointer::SizeNWSE;
        else if (cornerB(search, x, y) || cornerB(teach, x, y))
            pointer = PicturePointer::SizeNESW;
        else if (verticalEdge(search, x, y) || verticalEdge(teach, x, y))
            pointer = PicturePointer::SizeWE;
        else if (horizontalEdge(search, x, y) || horizontalEdge(teach, x, y))
            pointer = PicturePointer::SizeNS;
        m_video->setPicturePointer(pointer);
    } catch (const RuntimeError& e) {
        ShowError(e);
    } catch (const std::exception& e) {
        ShowError(5, e.what(), "frmMainFrame.pctVideo_MouseMove");
    }
}

// Ends a drag: both windows lose their drag colour whichever was resized, and the release point is
// kept for a double click.
void MainFrame::pctVideo_MouseUp(double x, double y)
{
    if (g_VisionEnabled || !m_video) return;
    m_video->setVideoScrRectColor(kSearchWindow, kColorYellow);
    m_video->setVideoScrRectColor(kTeachWindow, kColorRed);
    // With the flags cleared, moving with a button held resizes nothing until a new press hits a
    // corner or an edge.
    m_ResizeSearchWidth = m_ResizeSearchHeight = m_ResizeTeachWidth = m_ResizeTeachHeight = false;
    m_video->resetWindowPointer();
    m_LastClickX = x;
    m_LastClickY = y;
}

void MainFrame::pctVideo_DblClick()
{
    if (g_VisionEnabled || !m_video) return;
    // The point where the first click was released goes to the picture's centre.
    const double dx = m_LastClickX - m_video->pictureScaleWidth() / 2;
    // Offsets are signed and counted from the centre: in a picture of 640 by 480, a release at
    // (400, 200) gives dx = 80 and dy = -40.
    const double dy = m_LastClickY - m_video->pictureScaleHeight() / 2;
    // The offsets are passed on in picture units; nothing is converted to travel here.
    g_Movement().JumpAxis(m_CurrentYAxis, dx, dy);
}

}  // namespace telvaro
