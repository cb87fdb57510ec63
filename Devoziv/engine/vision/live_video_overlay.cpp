// The live-video overlay: layout, drawing, read-outs, the mouse handling of the video
// surface and the double-click move.

#include "engine/db/live_video_win.h"

#include "com/devoziv_lib.h"
#include "comrt/binding.h"
#include "engine/db/bonder.h"
#include "engine/db/camera.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/db/wafer_device.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/core/unit_converter.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/vision/camera_imaging.h"
#include "imaging/video_surface.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <utility>

using engine::camera::ImagingGuard;
using Rect = LiveVideoWin::Rect;

// The window state's parts, named outside the anonymous namespace as the state holds them.
namespace engine::overlay {

// Keeps the search and teach rectangles, the centre cross and the axis read-outs on the live
// picture, and turns mouse actions into resizing, painting or axis moves. getInstance loads or
// creates the window object; initWindow then lays it out and, with vision enabled, hooks the video
// surface so that its messages reach handleMouse. The attached camera does the drawing, and
// without one the drawing methods return early. The window state is shared between threads under
// the imaging lock, while database access and waits for axes happen outside it.
struct TrackRect {
    Rect r;
    Rect previous;
    // Image pixels per surface pixel, 1.0 until a camera is attached.
    double scaleX = 1.0, scaleY = 1.0;
    // Both links are indices into State::rects, -1 for none: container must enclose this
    // rectangle, content must stay enclosed by it. CLIENT encloses SEARCH, and SEARCH encloses
    // TEACH.
    int container = -1;
    int content = -1;
};

// The box spans label and number, value the number alone. The text is what is drawn now, kept so
// that it can be erased exactly. Both last and zero are in the units displayAxisCoord receives,
// before conversion for display; zero counts only when absolute is false.
struct Readout {
    Rect box;
    Rect value;
    std::string label;
    std::string text;
    bool absolute = true;
    double last = 0.0;
    double zero = 0.0;
};

}  // namespace engine::overlay

namespace {

enum RectIndex { SEARCH = 0, TEACH = 1, CLIENT = 2 };
// Slots of State::axes, not the AX_ numbers used for read-outs and currentY; moveToClick
// translates between the two.
enum AxisIndex { HEAD_X, HEAD_Y, WH_Y, PU_Y, AXIS_COUNT };
constexpr int kReadouts = 6;  // AX_X .. AX_YPU
// Reach of an edge to either side in surface pixels: an edge at 100 is caught from 95 to 105.
constexpr int32_t kTolerance = 5;
constexpr const char* kLabels[kReadouts] = {"X=", "Y=", "Z=", "Theta=", "Ywh=", "Ypu="};
constexpr size_t kMaxText = 15;

using engine::overlay::TrackRect;
using engine::overlay::Readout;

LiveVideoWin* g_loaded = nullptr;  // under the imaging lock

bool near(int32_t a, int32_t b) { return std::abs(a - b) <= kTolerance; }

bool inside(const Rect& r, int32_t x, int32_t y) { return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom; }

// Leaves the border out, unlike inside, because painting is meant for the interior only.
bool strictlyInside(const Rect& r, int32_t x, int32_t y) { return x > r.left && x < r.right && y > r.top && y < r.bottom; }

// Opposite edges share a cursor, and so do diagonally opposite corners.
int32_t cursorOfHit(int32_t hit)
{
    switch (hit) {
    case 1:
    case 2: return LiveVideoWin::SIZE_NS;
    case 3:
    case 4: return LiveVideoWin::SIZE_WE;
    case 5:
    case 8: return LiveVideoWin::SIZE_NWSE;
    case 6:
    case 7: return LiveVideoWin::SIZE_NESW;
    default: return LiveVideoWin::ARROW;
    }
}

int32_t trunc32(double v) { return static_cast<int32_t>(v); }

}  // namespace

// Codes 1 to 4 are the top, bottom, left and right edges, 5 to 8 the top-left, top-right,
// bottom-left and bottom-right corners, 0 is no hit; dragResize relies on the same codes. Corners
// come first because a point there is near two edges as well. For a rectangle from 100,100 to
// 300,300 the point 103,98 gives 5 and 103,200 gives 3.
int32_t liveVideoHitTest(const Rect& r, int32_t x, int32_t y)
{
    const bool l = near(x, r.left), rt = near(x, r.right), t = near(y, r.top), b = near(y, r.bottom);
    if (l && t) return 5;
    if (rt && t) return 6;
    if (l && b) return 7;
    if (rt && b) return 8;
    if (l && y >= r.top && y <= r.bottom) return 3;
    if (rt && y >= r.top && y <= r.bottom) return 4;
    if (t && x >= r.left && x <= r.right) return 1;
    if (b && x >= r.left && x <= r.right) return 2;
    return 0;
}

struct LiveVideoWin::State {
    int32_t window = 0;
    int32_t width = 0, height = 0;
    TrackRect rects[3];
    BasicCamera* camera = nullptr;  // not held
    // The rectangle being resized, -1 for none. It is a valid index only while resizing is true,
    // and so dragResize may run only then.
    int dragRect = -1;
    int32_t lastX = 0, lastY = 0;
    int32_t hit = 0;
    bool resizing = false;
    bool drawEnabled = false, rightDown = false, painted = false, ready = true;
    int32_t cursor = ARROW;
    Readout readouts[kReadouts];
    linAx* axes[AXIS_COUNT] = {};  // held
    WaferDevice* wafer = nullptr;   // held
    // An AX_ number naming the axis that a double click moves vertically; AX_WAFER sends both
    // directions to the wafer device.
    int32_t currentY = AX_Y;
    // The handler that was on the surface before ours, valid only while replaced is true.
    imaging::SurfaceProc previous;
    bool replaced = false;
    comrt::WrapperHolder<ILiveVideoWin> holder{CLSID_LiveVideoWin};
};

// ---------------------------------------------------------------------------------------
// Life

LiveVideoWin::LiveVideoWin() : m_state(std::make_unique<State>()) {}

LiveVideoWin::LiveVideoWin(DbCtor t)
    : PtObject(t), m_searchWin(t), m_teachWin(t), m_crossPointer(t), m_state(std::make_unique<State>())
{
}

LiveVideoWin::~LiveVideoWin()
{
    m_state->holder.release();
    imaging::SurfaceProc previous;
    {
        ImagingGuard guard;
        // Our handler captures this object, so the former one must be back on the surface before
        // the state is destroyed.
        if (m_state->replaced) {
            previous = std::move(m_state->previous);
            imaging::setSurfaceProc(m_state->window, previous);
            m_state->replaced = false;
        }
        if (g_loaded == this) g_loaded = nullptr;
    }
    // Done after the imaging lock is released, so that dropping a reference does not run device
    // code under it.
    releaseDevices();
}

void LiveVideoWin::Activate()
{
    PtObject::Activate();
    ImagingGuard guard;
    // Only the input flags are reset here; the layout waits for initWindow, which knows the
    // surface.
    m_state->drawEnabled = false;
    m_state->rightDown = false;
    m_state->painted = false;
}

void LiveVideoWin::releaseDevices()
{
    // Each slot is emptied before its reference is given back, so a second call finds nothing to
    // release.
    for (linAx*& a : m_state->axes)
        if (linAx* held = std::exchange(a, nullptr)) held->Forget();
    if (WaferDevice* held = std::exchange(m_state->wafer, nullptr)) held->Forget();
}

LiveVideoWin* LiveVideoWin::loaded()
{
    ImagingGuard guard;
    // Handed out without a reference, unlike the result of getInstance.
    return g_loaded;
}

// Declared with the root (engine/db/equipment.h); here, beside the windows it hands out.
LiveVideoWin* Equipment::getLiveVideoWin(int32_t window)
{
    // The pointer returned here is borrowed from the root, so the caller must not Forget it.
    LiveVideoWin* instance = LiveVideoWin::getInstance(window);
    holdLiveVideoWin(instance);
    if (instance) instance->Forget();  // the root's hold stays
    return instance;
}

LiveVideoWin* LiveVideoWin::getInstance(int32_t window)
{
    // The loaded window, held for the caller; nullptr when none.
    auto heldLoaded = [] {
        ImagingGuard guard;
        if (g_loaded) g_loaded->Remember();
        return g_loaded;
    };
    // Window 0 only asks for the loaded object and may yield nullptr. Once an object is loaded it
    // is returned for other handles too, without a new layout. The result carries a reference that
    // the caller has to give back.
    if (window == 0) return heldLoaded();
    if (LiveVideoWin* loaded = heldLoaded()) return loaded;

    // The database is read and written outside the imaging lock: loading objects activates
    // cameras, which take the imaging lock while the database holds its own. One loader at
    // a time, so two first callers do not both make a window.
    static std::mutex loading;
    std::lock_guard oneLoader(loading);
    // Asked again because another thread may have finished loading while this one waited for the
    // mutex.
    if (LiveVideoWin* loaded = heldLoaded()) return loaded;
    PtBase* db = engine::mainDatabase();
    if (!db) return nullptr;
    LiveVideoWin* instance = nullptr;
    {
        LiveVideoWinAllSet extent(db);
        // Only the first stored window is used; one with default colours is made when the database
        // has none.
        if (extent.GetNum() > 0) extent.Get(instance, 0);
    }
    if (!instance) {
        instance = new LiveVideoWin;
        instance->Remember();  // the caller's hold, as a loaded one carries
        instance->m_searchWin = LiveVideoComponent(255, 255, 0);
        instance->m_teachWin = LiveVideoComponent(255, 0, 0);
        instance->m_crossPointer = LiveVideoComponent(0, 255, 0);
        // The new object is tied to the database before it is stored there.
        instance->Assign(db);
        instance->Store(3);
    }
    {
        ImagingGuard guard;
        g_loaded = instance;
    }
    instance->initWindow(window);
    return instance;
}

// ---------------------------------------------------------------------------------------
// Colours

int LiveVideoWin::setComponentColor(int32_t component, uint8_t red, uint8_t green, uint8_t blue)
{
    LiveVideoComponent* target = nullptr;
    switch (component) {
    case SearchWin: target = &m_searchWin; break;
    case TeachWin: target = &m_teachWin; break;
    case CrossPointer: target = &m_crossPointer; break;
    default: return 0;
    }
    {
        // The colour changes under the lock, but the database write and the redraw follow outside
        // this block. An unknown component has already returned 0 with nothing changed.
        ImagingGuard guard;
        target->m_red = red;
        target->m_green = green;
        target->m_blue = blue;
    }
    const int stored = Store(3);
    redraw();
    return stored;
}

void LiveVideoWin::getComponentColor(int32_t component, uint8_t& red, uint8_t& green, uint8_t& blue)
{
    ImagingGuard guard;
    // An unknown component reads as 0, 0, 0.
    const LiveVideoComponent* source = component == SearchWin      ? &m_searchWin
                                       : component == TeachWin     ? &m_teachWin
                                       : component == CrossPointer ? &m_crossPointer
                                                                   : nullptr;
    red = source ? source->m_red : 0;
    green = source ? source->m_green : 0;
    blue = source ? source->m_blue : 0;
}

// ---------------------------------------------------------------------------------------
// Layout

void LiveVideoWin::initWindow(int32_t window)
{
    // Works in two locked stretches: the first resets the state and computes the layout, the
    // second installs the devices and the mouse hook. The devices are fetched in between, without
    // the lock. A surface whose size is not known is laid out as 0 by 0 and is not hooked.
    imaging::SurfaceRect client;
    const bool known = imaging::surfaceClientRect(window, client);
    {
        ImagingGuard guard;
        State& s = *m_state;
        // Only the hook on a different window is undone; on the same window it stays in place.
        if (s.replaced && s.window != window) {
            imaging::setSurfaceProc(s.window, std::move(s.previous));
            s.replaced = false;
        }
        s.window = window;
        // The camera has to attach again after a layout, which also sets the scales that are put
        // back to 1.0 below.
        s.camera = nullptr;
        s.dragRect = -1;
        s.resizing = false;
        s.hit = 0;
        s.cursor = ARROW;
        const int32_t w = known ? client.right - client.left : 0;
        const int32_t h = known ? client.bottom - client.top : 0;
        s.width = w;
        s.height = h;
        s.rects[CLIENT] = TrackRect{{0, 0, w, h}, {0, 0, w, h}, 1.0, 1.0, -1, SEARCH};
        // The margins are a tenth of the surface for the search window and three tenths for the
        // teach window. On 640 by 480 that gives 64,48 to 576,432 and 192,144 to 448,336.
        const int32_t sl = trunc32(0.1 * w), st = trunc32(0.1 * h);
        s.rects[SEARCH] = TrackRect{{sl, st, w - sl, h - st}, {sl, st, w - sl, h - st}, 1.0, 1.0, CLIENT, TEACH};
        const int32_t tl = trunc32(0.3 * w), tt = trunc32(0.3 * h);
        s.rects[TEACH] = TrackRect{{tl, tt, w - tl, h - tt}, {tl, tt, w - tl, h - tt}, 1.0, 1.0, SEARCH, -1};

        const int32_t y = h - 24;
        // A fifth of the width less 10, rounded. A width of 640 gives 126, which puts X at 5, Y at
        // 122, Z at 239, Theta at 353 and Ypu at 513.
        const int32_t step = trunc32(0.2 * (w - 10) + 0.5);
        const double c = 0.93 * step;
        int32_t xs[kReadouts] = {};
        xs[AX_X] = 5;
        xs[AX_Y] = trunc32(c + 5);
        xs[AX_Z] = trunc32(xs[AX_Y] + c);
        xs[AX_THETA] = trunc32(0.91 * step + xs[AX_Z]);
        xs[AX_YPU] = trunc32(1.27 * step + xs[AX_THETA]);
        xs[AX_YWH] = xs[AX_YPU];
        for (int i = 0; i < kReadouts; ++i) {
            Readout& r = s.readouts[i];
            r.label = kLabels[i];
            // Ywh shares the column of Ypu and sits 24 pixels higher, so the two do not cover each
            // other.
            const int32_t top = i == AX_YWH ? y - 24 : y;
            const int32_t len = static_cast<int32_t>(r.label.size());
            // Eight pixels per label character and 72 for the number: the X read-out at 5 has a
            // box from 5 to 93, with its number starting at 21.
            r.box = {xs[i], top, xs[i] + 8 * len + 72, top + 16};
            r.value = {xs[i] + 8 * len, top, r.box.right, r.box.bottom};
            r.text = r.label;
            r.absolute = true;
            r.last = 0.0;
            r.zero = 0.0;
        }
    }
    releaseDevices();
    linAx* axes[AXIS_COUNT] = {};
    WaferDevice* wafer = nullptr;
    if (LLDObjFactory* factory = rootLLDObjFactory()) {
        axes[HEAD_X] = factory->getAxis(LLD_O_AXIS_HEAD_X);
        axes[HEAD_Y] = factory->getAxis(LLD_O_AXIS_HEAD_Y);
        axes[WH_Y] = factory->getAxis(LLD_O_AXIS_WH_Y);
        axes[PU_Y] = factory->getAxis(LLD_O_AXIS_PU_Y);
    }
    Equipment* root = engine::equipmentRoot();
    if (auto* bonder = root ? dynamic_cast<Bonder*>(root->m_bonder) : nullptr) {
        wafer = bonder->getWaferDevice();
        // The axes come from the factory already held, whereas the wafer device needs a reference
        // of our own; releaseDevices gives back both kinds.
        if (wafer) wafer->Remember();
    }
    const bool vision = root && root->getVisionEnabled() != 0;
    ImagingGuard guard;
    State& s = *m_state;
    std::copy(std::begin(axes), std::end(axes), std::begin(s.axes));
    s.wafer = wafer;
    redrawLocked();
    // Hooking the same surface twice would store our own handler as the previous one, and each
    // message would then call itself without end.
    if (vision && known && !s.replaced) {
        s.previous = imaging::setSurfaceProc(window, [this](uint32_t m, uint32_t k, int32_t x, int32_t y) {
            handleMouse(m, k, x, y);
            imaging::SurfaceProc next;
            {
                ImagingGuard g;
                // Copied under the lock and called after it is released, because the former
                // handler may do work that must not run under the imaging lock.
                next = m_state->previous;
            }
            if (next) next(m, k, x, y);
        });
        s.replaced = true;
    }
}

void LiveVideoWin::attachCamera(BasicCamera* camera)
{
    ImagingGuard guard;
    State& s = *m_state;
    s.camera = camera;
    if (camera) {
        double x = 1.0, y = 1.0;
        camera->getImageScale(x, y);
        // The client rectangle keeps 1.0, as only these two are converted to image coordinates.
        for (int i : {SEARCH, TEACH}) {
            s.rects[i].scaleX = x;
            s.rects[i].scaleY = y;
        }
    }
    redrawLocked();
}

void LiveVideoWin::detachCamera(BasicCamera* camera)
{
    ImagingGuard guard;
    // A late detach by a camera that has already been replaced leaves its successor attached.
    if (m_state->camera == camera) m_state->camera = nullptr;
}

BasicCamera* LiveVideoWin::attachedCamera()
{
    ImagingGuard guard;
    return m_state->camera;
}

// ---------------------------------------------------------------------------------------
// Drawing

void LiveVideoWin::redraw()
{
    ImagingGuard guard;
    redrawLocked();
}

void LiveVideoWin::redrawLocked()
{
    State& s = *m_state;
    // The caller holds the imaging lock. Without a camera the flag stays false, and handleMouse
    // then ignores nearly all input.
    s.ready = false;
    BasicCamera* camera = s.camera;
    if (!camera) return;
    const Rect& sw = s.rects[SEARCH].r;
    const Rect& tw = s.rects[TEACH].r;
    camera->setDrawColor(m_searchWin.m_red, m_searchWin.m_green, m_searchWin.m_blue);
    camera->drawRect(sw.left, sw.top, sw.right, sw.bottom);
    camera->setDrawColor(m_teachWin.m_red, m_teachWin.m_green, m_teachWin.m_blue);
    camera->drawRect(tw.left, tw.top, tw.right, tw.bottom);
    camera->setDrawColor(m_crossPointer.m_red, m_crossPointer.m_green, m_crossPointer.m_blue);
    camera->drawLine(0, s.height / 2, s.width, s.height / 2);
    camera->drawLine(s.width / 2, 0, s.width / 2, s.height);
    for (int i = 0; i < kReadouts; ++i)
        drawReadout(i);
    s.ready = true;
}

void LiveVideoWin::drawReadout(int index)
{
    State& s = *m_state;
    if (!s.camera) return;
    const Readout& r = s.readouts[index];
    // Green marks an absolute value, cyan one counted from a zero the operator has set.
    if (r.absolute)
        s.camera->setDrawColor(0, 255, 0);
    else
        s.camera->setDrawColor(0, 255, 255);
    // On a black box: green or cyan strokes alone vanish over a bright picture.
    s.camera->drawTextOnBacking(r.text, r.box.left, r.box.top, 0, 0, 0);
}

void LiveVideoWin::eraseDrawings()
{
    ImagingGuard guard;
    State& s = *m_state;
    if (!s.camera) return;
    // Erasing means drawing the same outlines and cross in the transparent colour, so it must use
    // the current rectangles. The read-outs stay.
    s.camera->setTransparentDrawColor();
    for (int i : {SEARCH, TEACH}) {
        const Rect& r = s.rects[i].r;
        s.camera->drawRect(r.left, r.top, r.right, r.bottom);
    }
    s.camera->drawLine(0, s.height / 2, s.width, s.height / 2);
    s.camera->drawLine(s.width / 2, 0, s.width / 2, s.height);
}

void LiveVideoWin::redrawChanged(int rect, const Rect& previous)
{
    State& s = *m_state;
    if (!s.camera || s.rects[rect].r == previous) return;
    // The overlay is hidden during the change so that the half-drawn state is not seen. Erasing
    // the old outline also cuts gaps into lines that it crosses, hence the full redraw.
    s.camera->hideOverlay();
    s.camera->setTransparentDrawColor();
    s.camera->drawRect(previous.left, previous.top, previous.right, previous.bottom);
    redrawLocked();
    s.camera->showOverlay();
}

// ---------------------------------------------------------------------------------------
// Windows and read-outs

void LiveVideoWin::setSearchWindow(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    ImagingGuard guard;
    TrackRect& t = m_state->rects[SEARCH];
    // The rectangle is taken as given, without the limits that dragResize applies, and it appears
    // at the next redraw.
    t.previous = t.r;
    t.r = {left, top, right, bottom};
}

void LiveVideoWin::setTeachWindow(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    ImagingGuard guard;
    TrackRect& t = m_state->rects[TEACH];
    t.previous = t.r;
    t.r = {left, top, right, bottom};
}

Rect LiveVideoWin::searchWindow()
{
    ImagingGuard guard;
    return m_state->rects[SEARCH].r;
}

Rect LiveVideoWin::teachWindow()
{
    ImagingGuard guard;
    return m_state->rects[TEACH].r;
}

namespace {

Rect toImage(const TrackRect& t)
{
    // Rounds to the nearest pixel for coordinates from 0 up: 101 at a scale of 1.5 is 151.5 and
    // becomes 152.
    auto conv = [](int32_t v, double s) { return static_cast<int32_t>(v * s + 0.5); };
    return {conv(t.r.left, t.scaleX), conv(t.r.top, t.scaleY), conv(t.r.right, t.scaleX), conv(t.r.bottom, t.scaleY)};
}

}  // namespace

Rect LiveVideoWin::searchWindowInImage()
{
    ImagingGuard guard;
    return toImage(m_state->rects[SEARCH]);
}

Rect LiveVideoWin::teachWindowInImage()
{
    ImagingGuard guard;
    return toImage(m_state->rects[TEACH]);
}

void LiveVideoWin::displayAxisCoord(int32_t axis, double value)
{
    if (axis < 0 || axis >= kReadouts) return;
    ImagingGuard guard;
    State& s = *m_state;
    // During a grab the value is dropped altogether, so the read-out keeps its old number until a
    // later call.
    if (s.camera && s.camera->isGrabBusy()) return;
    Readout& r = s.readouts[axis];
    // Kept even without a camera, so that a switch to relative display starts from the latest
    // value.
    r.last = value;
    if (!s.camera) return;
    // The zero is subtracted before the unit conversion because both are in the axis's own units:
    // 12.5 with a zero of 10 leaves 2.5 to convert. Theta is not a length and is printed
    // unconverted.
    double shown = r.absolute ? value : value - r.zero;
    if (axis != AX_THETA) shown = engine::UnitConverter::instance().toDisplay(PAR_LEN_UNIT, shown);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s%.4f", r.label.c_str(), shown);
    // The read-out's field holds 15 characters: a longer value is cut at its end.
    std::string text = std::string(buffer).substr(0, kMaxText);
    // An unchanged text needs no erasing, but it is still drawn again below.
    if (text != r.text) {
        // The old text with its backing goes, also where it reached past the value box.
        s.camera->eraseText(r.text, r.box.left, r.box.top);
        s.camera->setTransparentDrawColor();
        s.camera->fillRect(r.value.left, r.value.top, r.value.right, r.value.bottom);
        r.text = text;
    }
    drawReadout(axis);
}

Rect LiveVideoWin::getAxisDisplayPosition(int32_t axis)
{
    if (axis < 0 || axis >= kReadouts) return {};
    ImagingGuard guard;
    return m_state->readouts[axis].box;
}

std::string LiveVideoWin::axisDisplayText(int32_t axis)
{
    if (axis < 0 || axis >= kReadouts) return {};
    ImagingGuard guard;
    return m_state->readouts[axis].text;
}

bool LiveVideoWin::axisDisplayRelative(int32_t axis)
{
    if (axis < 0 || axis >= kReadouts) return false;
    ImagingGuard guard;
    return !m_state->readouts[axis].absolute;
}

int32_t LiveVideoWin::getCurrentYAxis()
{
    ImagingGuard guard;
    return m_state->currentY;
}

void LiveVideoWin::setCurrentYAxis(int32_t axis)
{
    // The number is not checked: moveToClick uses the head's Y for values other than AX_WAFER,
    // AX_YWH and AX_YPU.
    ImagingGuard guard;
    m_state->currentY = axis;
}

void LiveVideoWin::setDrawEnabled(bool enabled)
{
    ImagingGuard guard;
    m_state->drawEnabled = enabled;
}

int32_t LiveVideoWin::cursorKind()
{
    ImagingGuard guard;
    return m_state->cursor;
}

bool LiveVideoWin::isReady()
{
    ImagingGuard guard;
    return m_state->ready;
}

void LiveVideoWin::setReady(bool ready)
{
    // Setting false blocks dragging, painting and the double-click move; the next redraw with a
    // camera sets it to true again.
    ImagingGuard guard;
    m_state->ready = ready;
}

bool LiveVideoWin::isPainted()
{
    ImagingGuard guard;
    return m_state->painted;
}

// Only records the kind for cursorKind to report. The callers already hold the imaging lock.
void LiveVideoWin::showCursor(int32_t kind) { m_state->cursor = kind; }

ILiveVideoWin* LiveVideoWin::getProxy() { return m_state->holder.getProxy(this); }

// ---------------------------------------------------------------------------------------
// Mouse

void LiveVideoWin::dragResize(int32_t dx, int32_t dy)
{
    State& s = *m_state;
    TrackRect& t = s.rects[s.dragRect];
    // The pulled edge follows the mouse and the opposite edge moves as far the other way, so the
    // centre stays put until a limit stops one side. Pulling the right edge of 100 to 300 by 10
    // gives 90 to 310.
    int32_t d[4] = {};  // left, right, top, bottom
    switch (s.hit) {
    case 1: d[2] = dy, d[3] = -dy; break;
    case 2: d[2] = -dy, d[3] = dy; break;
    case 3: d[0] = dx, d[1] = -dx; break;
    case 4: d[0] = -dx, d[1] = dx; break;
    case 5: d[0] = dx, d[1] = -dx, d[2] = dy, d[3] = -dy; break;
    case 6: d[0] = -dx, d[1] = dx, d[2] = dy, d[3] = -dy; break;
    case 7: d[0] = dx, d[1] = -dx, d[2] = -dy, d[3] = dy; break;
    case 8: d[0] = -dx, d[1] = dx, d[2] = -dy, d[3] = dy; break;
    default: break;
    }
    Rect n{t.r.left + d[0], t.r.top + d[2], t.r.right + d[1], t.r.bottom + d[3]};
    // The result is first cut to the enclosing rectangle and then widened around the enclosed one,
    // so resizing the search window cannot cut into the teach window.
    if (t.container >= 0) {
        const Rect& c = s.rects[t.container].r;
        n.left = std::max(n.left, c.left);
        n.top = std::max(n.top, c.top);
        n.right = std::min(n.right, c.right);
        n.bottom = std::min(n.bottom, c.bottom);
    }
    if (t.content >= 0) {
        const Rect& c = s.rects[t.content].r;
        n.left = std::min(n.left, c.left);
        n.top = std::min(n.top, c.top);
        n.right = std::max(n.right, c.right);
        n.bottom = std::max(n.bottom, c.bottom);
    }
    // A width of 2 or less is refused by keeping the old left and right edges. Height is judged
    // separately, so one direction can still change.
    if (n.left >= n.right - 2) {
        n.left = t.r.left;
        n.right = t.r.right;
    }
    if (n.top >= n.bottom - 2) {
        n.top = t.r.top;
        n.bottom = t.r.bottom;
    }
    t.previous = t.r;
    t.r = n;
    redrawChanged(s.dragRect, t.previous);
    showCursor(cursorOfHit(s.hit));
}

void LiveVideoWin::paintMark(int32_t x, int32_t y)
{
    State& s = *m_state;
    const TrackRect& teach = s.rects[TEACH];
    if (!s.camera || !strictlyInside(teach.r, x, y)) return;
    showCursor(CROSS);
    s.camera->setDrawColor(255, 255, 255);
    // Dots go in image coordinates, unlike the rectangles, which are drawn in surface coordinates:
    // x 200 at a scale of 1.5 becomes 300. Three dots in a column make the stroke three pixels
    // high.
    const int32_t ix = static_cast<int32_t>(x * teach.scaleX + 0.5);
    const int32_t iy = static_cast<int32_t>(y * teach.scaleY + 0.5);
    s.camera->drawDot(ix, iy - 1);
    s.camera->drawDot(ix, iy);
    s.camera->drawDot(ix, iy + 1);
    s.painted = true;
}

void LiveVideoWin::handleMouse(uint32_t message, uint32_t keys, int32_t x, int32_t y)
{
    // Handled before the imaging lock is taken, because moveToClick waits for axes and may take
    // seconds.
    if (message == imaging::kLeftButtonDoubleClick) {
        if (isReady()) moveToClick(x, y);
        return;
    }
    ImagingGuard guard;
    State& s = *m_state;
    // The right button is tracked before the early return, so the flag stays right even while
    // other input is ignored.
    if (message == imaging::kRightButtonDown) s.rightDown = true;
    if (message == imaging::kRightButtonUp) s.rightDown = false;
    if (!s.ready || !s.camera || s.camera->isGrabBusy()) return;
    const Rect& teach = s.rects[TEACH].r;
    switch (message) {
    case imaging::kLeftButtonDown: {
        if (s.drawEnabled && strictlyInside(teach, x, y)) showCursor(CROSS);
        // The teach window is tested first, so where the borders of both windows coincide the
        // inner one is caught.
        int rect = TEACH;
        int32_t hit = liveVideoHitTest(s.rects[TEACH].r, x, y);
        if (!hit) {
            rect = SEARCH;
            hit = liveVideoHitTest(s.rects[SEARCH].r, x, y);
        }
        if (hit) {
            s.dragRect = rect;
            s.lastX = x;
            s.lastY = y;
            s.hit = hit;
            s.resizing = true;
            showCursor(cursorOfHit(hit));
            // In draw mode the start of a resize wipes the painted marks together with the
            // overlay; frames and read-outs are then drawn afresh.
            if (s.drawEnabled) {
                s.camera->hideOverlay();
                s.camera->clearOverlay();
                redrawLocked();
                s.camera->showOverlay();
                s.painted = false;
            }
        } else if (s.drawEnabled) {
            paintMark(x, y);
        }
        break;
    }
    case imaging::kRightButtonDown:
        if (s.drawEnabled && strictlyInside(teach, x, y)) showCursor(CROSS);
        break;
    case imaging::kMouseMove: {
        // Exactly one button must be down to drag or paint; with both pressed a move only updates
        // the cursor.
        const uint32_t buttons = keys & (imaging::kKeyLeftButton | imaging::kKeyRightButton);
        if (buttons == imaging::kKeyLeftButton || buttons == imaging::kKeyRightButton) {
            // Ignored only when both coordinates are negative; a point off a single side still
            // counts.
            if (x < 0 && y < 0) break;
            if (s.resizing) {
                const int32_t dx = x - s.lastX, dy = y - s.lastY;
                dragResize(dx, dy);
                // Moves on even when a limit held the rectangle back, so each step is measured
                // from the last mouse position and not from the start of the drag.
                s.lastX = x;
                s.lastY = y;
            } else if (s.drawEnabled) {
                paintMark(x, y);
            }
        } else if (s.drawEnabled && strictlyInside(teach, x, y)) {
            showCursor(CROSS);
        } else if (int32_t hit = liveVideoHitTest(teach, x, y)) {
            showCursor(cursorOfHit(hit));
        } else if (int32_t hitSearch = liveVideoHitTest(s.rects[SEARCH].r, x, y)) {
            showCursor(cursorOfHit(hitSearch));
        } else {
            bool overReadout = false;
            for (const Readout& r : s.readouts)
                overReadout = overReadout || inside(r.box, x, y);
            // The hand shows that a click switches this read-out between absolute and relative.
            showCursor(overReadout ? HAND : ARROW);
        }
        break;
    }
    case imaging::kLeftButtonUp:
        // The release that ends a resize stops here, so letting go over a read-out does not switch
        // it.
        if (s.resizing) {
            s.resizing = false;
            s.dragRect = -1;
            showCursor(ARROW);
            break;
        }
        for (int i = 0; i < kReadouts; ++i) {
            Readout& r = s.readouts[i];
            if (!inside(r.box, x, y)) continue;
            if (r.absolute) {
                r.absolute = false;
                // The last value becomes the zero, so the read-out starts again at 0.0000.
                r.zero = r.last;
            } else {
                r.absolute = true;
            }
            // Shows the same value in the new mode at once, without waiting for the axis to
            // report.
            displayAxisCoord(i, r.last);
            break;
        }
        break;
    default: break;
    }
}

void LiveVideoWin::moveToClick(int32_t x, int32_t y)
{
    BasicCamera* camera = nullptr;
    Rect client;
    int32_t currentY = AX_Y;
    linAx* axes[AXIS_COUNT] = {};
    WaferDevice* wafer = nullptr;
    {
        // Copies what the move needs and takes references of its own, so the devices survive an
        // initWindow on another thread while this one waits without the lock.
        ImagingGuard guard;
        State& s = *m_state;
        camera = s.camera;
        if (!camera || camera->isGrabBusy()) return;
        // A double click on a read-out must not move an axis.
        for (const Readout& r : s.readouts)
            if (inside(r.box, x, y)) return;
        client = s.rects[CLIENT].r;
        currentY = s.currentY;
        for (int i = 0; i < AXIS_COUNT; ++i)
            if ((axes[i] = s.axes[i])) axes[i]->Remember();
        if ((wafer = s.wafer)) wafer->Remember();
    }
    // Gives the references back on each way out of the method from here on.
    struct Release {
        linAx** axes;
        WaferDevice* wafer;
        ~Release()
        {
            for (int i = 0; i < AXIS_COUNT; ++i)
                if (axes[i]) axes[i]->Forget();
            if (wafer) wafer->Forget();
        }
    } release{axes, wafer};
    if (camera->isBusy()) return;

    const PixelSize p = camera->getCurrentPixelSize();
    double sx = 1.0, sy = 1.0;
    camera->getImageScale(sx, sy);
    // Distance from the surface centre, turned into image pixels by the scale and into length by
    // the pixel size; the orientation gives the sign. With a width of 640, a click at 420, scale
    // 1.5, pixel size 0.004 and orientation 1 the result is 100 * 1.5 * 0.004 = 0.6.
    const double dX = (x - (client.left + client.right) * 0.5) * camera->m_xOrientation * p.m_x * sx;
    const double dY = (y - (client.top + client.bottom) * 0.5) * camera->m_yOrientation * p.m_y * sy;

    auto relative = [](linAx* axis, double delta, int32_t waitMs) {
        // A missing or busy axis is passed over, and the other one may still move.
        if (!axis || axis->isBusy()) return;
        // The target stays within the travel: from 99.8 on an axis of 100, a step of 0.6 ends at
        // 100.
        const double target = std::clamp(axis->curPosGet() + delta, 0.0, axis->travelGet());
        axis->absMove(target);
        if (waitMs) axis->wt(waitMs);
    };
    if (currentY == AX_WAFER) {
        if (wafer && !wafer->isBusy()) {
            // The wafer device takes both directions in one move, against the click, and the head
            // stays where it is.
            wafer->absMoveXY(wafer->getCurPosX() - dX, wafer->getCurPosY() - dY);
            wafer->wt(5000);
        }
        return;
    }
    // The head's X moves the picture against X (its Y with Y): X follows the click, Y
    // goes against it, so the clicked point comes to the centre.
    relative(axes[HEAD_X], dX, 0);
    switch (currentY) {
    case AX_YWH: relative(axes[WH_Y], -dY, 2000); break;
    case AX_YPU: relative(axes[PU_Y], -dY, 2000); break;
    default: relative(axes[HEAD_Y], dY, 2000); break;
    }
    // X was started without a wait so that both axes travel together, and is waited for only now.
    if (axes[HEAD_X]) axes[HEAD_X]->wt(2000);
}

// The class's registration, beside its constructors and virtual functions.
PT_REGISTER_CLASS(LiveVideoWin, PtObject, 183, 1)
    .Extent()
    .QueryOffset(7)
    .Embedded(&LiveVideoWin::m_searchWin)
    .Embedded(&LiveVideoWin::m_teachWin)
    .Embedded(&LiveVideoWin::m_crossPointer);
