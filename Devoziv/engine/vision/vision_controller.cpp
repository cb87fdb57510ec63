// The vision controller: teaching an eye point with the operator and finding it once, on a
// worker of the controller's own; restoring and recording the camera environment of a
// point; the picture of a model; the controller's wrappers, copy, activation and end.

#include "com/devoziv_lib.h"
#include "comrt/binding.h"
#include "engine/db/bonder.h"
#include "engine/db/camera.h"
#include "engine/db/die.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/db/held_ref.h"
#include "engine/db/live_video_win.h"
#include "engine/db/site.h"
#include "engine/db/trace_log.h"
#include "engine/db/vision.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/axes/head_coordinates.h"
#include "engine/devices/core/engine_error.h"
#include "engine/devices/core/log_file.h"
#include "engine/devices/core/point2d.h"
#include "engine/devices/core/trace.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/devices/io/effector.h"
#include "engine/devices/operator/assistant.h"
#include "engine/vision/vision_algo.h"
#include "win/clock.h"

#include <cstdio>
#include <string>

using engine::EngineError;
using engine::ErrorOut;
using engine::logBuf;

namespace {

constexpr const char* kBusy = "Vision Controller is busy";
constexpr const char* kNoCamera = "No active camera is defined";
constexpr const char* kEyePointPrompt =
    "Enclose the EyePoint with the Teach window, and the area around the eye point in which the search should be "
    "made with the Search window and Press Finish";
constexpr const char* kOrientationPrompt =
    "Enclose the Orientational EyePoint with the Teach window, and the area around the eye point in which the "
    "search should be made with the Search window and Press Finish";
constexpr const char* kBumpsPrompt =
    "Enclose the Bumps with the Teach window, and the area around the eye point in which the search should be made "
    "with the Search window and Press Finish";
// Also the point's place in vision_data::kAlgorithms counted from one: getSubAlgorithms reads
// element kBumpAlign - 1, so the constant and the order of that list must change together.
constexpr int32_t kBumpAlign = 3;
constexpr int32_t kFiducialAlign = 1;
constexpr int32_t kTraceInfo = 1;   // trace level of the found and taught positions
constexpr int32_t kTraceError = 4;  // trace level of a failed find
constexpr int32_t kRestoreErrorCode = 1021;

// Coordinates and angles in the trace: fixed notation, four decimals.
std::string fixed4(double value)
{
    // snprintf writes at most 63 characters and the terminator, so a huge double is cut short in
    // the trace and cannot run past the buffer.
    char text[64];
    std::snprintf(text, sizeof text, "%.4f", value);
    return text;
}

void trace(const std::string& text, int32_t level) { engine::segmentTrace(SEG_CYCLE, text, level); }

// Null without an equipment root, or when the root's m_dlc is empty or not a DLC; callers test the
// result before they use it.
DLC* downLookingCamera()
{
    Equipment* root = engine::equipmentRoot();
    return root ? dynamic_cast<DLC*>(root->m_dlc) : nullptr;
}

// A device of the session's factory, held while this lives.
template <class T>
class Device {
public:
    // Takes over the hold that came with the pointer and adds none of its own; the destructor's
    // Forget gives that one hold back. A null device is allowed and makes the object test false.
    explicit Device(T* device) : m_device(device) {}
    ~Device()
    {
        if (m_device)
            m_device->Forget();
    }
    // A copy would Forget the same hold a second time. With copying deleted there is no move
    // either; axisOf and effectorOf can still return a Device by value because C++17 builds the
    // returned temporary directly in the caller's variable.
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;
    T* operator->() const { return m_device; }
    T* get() const { return m_device; }
    explicit operator bool() const { return m_device != nullptr; }

private:
    T* m_device;
};

// Empty when there is no factory or the factory has no such axis. The two cases look the same to
// the caller, which has to test the Device before using it.
Device<linAx> axisOf(int32_t id)
{
    LLDObjFactory* factory = rootLLDObjFactory();
    return Device<linAx>(factory ? factory->getAxis(id) : nullptr);
}

Device<eff> effectorOf(int32_t id)
{
    LLDObjFactory* factory = rootLLDObjFactory();
    return Device<eff>(factory ? factory->getEffector(id) : nullptr);
}

// Any type other than CAMERA_ULC gets the light of the down-looking camera; obliqueIlluminationOf
// follows the same rule, so the two lights belong to one camera.
int32_t verticalIlluminationOf(int32_t cameraType)
{
    return cameraType == CAMERA_ULC ? LLD_O_EFF_ULC_VERTICAL_ILLUMINATION : LLD_O_EFF_DLC_VERTICAL_ILLUMINATION;
}

int32_t obliqueIlluminationOf(int32_t cameraType)
{
    return cameraType == CAMERA_ULC ? LLD_O_EFF_ULC_OBLIQUE_ILLUMINATION : LLD_O_EFF_DLC_OBLIQUE_ILLUMINATION;
}

// The live-video overlay drawn again over a cleared camera overlay.
void redrawLiveVideo()
{
    if (LiveVideoWin* window = LiveVideoWin::getInstance(0)) {
        window->redraw();
        window->Forget();
    }
}

// True when the camera is of another kind than the one the point was taught with: by the
// camera's name, or by the kind it renders as when it has no such name.
bool cameraDisagrees(BasicCamera& camera, int32_t cameraType)
{
    const std::string name = camera.getName().str();
    if (name == "DLC")
        return cameraType != CAMERA_DLC;
    if (name == "ULC")
        return cameraType != CAMERA_ULC;
    // A negative kind counts as unknown and is let through; a kind of zero or more has to equal
    // the taught type.
    const int32_t kind = camera.cameraType();
    return kind >= 0 && kind != cameraType;
}

// Used while teaching to hand the site's position, parked in the eye point's offsets, on to the
// orientation point, so that storeTaughtEP can work from either point alone.
void copyOffsets(EP& to, const EP& from)
{
    to.m_xOffset = from.m_xOffset;
    to.m_yOffset = from.m_yOffset;
    to.m_tOffset = from.m_tOffset;
}

}  // namespace

// The arguments of the command in hand and the controller's wrappers; transient.
struct Vision::Runtime {
    comrt::WrapperHolder<IVision> proxy{CLSID_Vision};
    comrt::WrapperHolder<IVisDataEntries> entriesProxy{CLSID_VisDataEntries};
    // Under the controller's lock.
    HeldRef<EP> eyePoint;
    // The taught site's name, not the site: a site owns its controller, so a hold on it
    // from here would keep both in memory, and the worker running, for good.
    PtString siteName;
    double tolerance = 0.0;
    int32_t cameraType = CAMERA_DLC;
    int32_t siteType = DIE_TYPE;
    PtString entryName;
    // Set once startWorker has succeeded, so later commands go to the same worker. Activate clears
    // it for a controller that was just read from the database.
    bool threadStarted = false;
    // The eye point's offsets before the teach command put the site's position into them.
    double earlierOffsets[3] = {0.0, 0.0, 0.0};
};

// ---------------------------------------------------------------------------------------
// Life

namespace {

Vision* makeVision(const Vision* copyFrom) { return copyFrom ? new Vision(*copyFrom) : new Vision; }

// The recipes below make their controllers through this maker; the schema list links
// this unit, so any program that reads recipes has it.
[[maybe_unused]] const bool g_visionMakerInstalled = (engine::setVisionMaker(&makeVision), true);

}  // namespace

Vision::Vision() : m_rt(std::make_unique<Runtime>()) { m_name = vision_data::kControllerName; }

Vision::Vision(DbCtor t) : sysObj(t), m_rt(std::make_unique<Runtime>()) {}

// Copies the data entries one by one into new objects and gives the copy a Runtime of its own. Eye
// point, command arguments, wrappers and worker state are not carried over, so the copy starts
// idle and its entries can change without touching the source's.
Vision::Vision(const Vision& other) : sysObj(), m_rt(std::make_unique<Runtime>())
{
    m_name = vision_data::kControllerName;
    auto& source = const_cast<Vision&>(other);  // fetching elements takes holds
    for (uint32_t i = 0; i < source.m_entries.GetNum(); ++i) {
        // An entry that cannot be fetched is left out, and the ones after it move up: if entry 1
        // of 0..2 fails, the copy has two entries and the source's entry 2 is at place 1.
        VisionDataEntry* entry = nullptr;
        if (source.m_entries.Get(entry, i) != 0)
            continue;
        m_entries.Append(new VisionDataEntry(*entry));
        entry->Forget();
    }
}

// The order matters. The stop signal comes first so that waiting pumps end, and the Runtime goes
// last because a command still running on the worker reads the eye point and the arguments from it
// until stopWorker returns.
Vision::~Vision()
{
    m_events.signalStop();  // a pump still waiting ends
    m_rt->proxy.release();
    m_rt->entriesProxy.release();
    // A worker waiting for the operator has its wait ended by the stop protocol; it closes
    // its page and ends.
    stopWorker();
    m_rt.reset();
}

void Vision::Activate()
{
    sysObj::Activate();
    // A controller read from the database has no wrapper and no worker yet.
    m_rt->proxy.release();
    m_rt->entriesProxy.release();
    m_rt->threadStarted = false;
    m_kept.keepAll(m_entries);
}

// ---------------------------------------------------------------------------------------
// Command entries

bool Vision::TeachEyepoint(EP* eyePoint, Site* site, int32_t siteType, int32_t cameraType, const PtString& entryName,
                           ErrorOut error)
{
    // Tested before anything is posted, because the argument block below reads the site and writes
    // into the eye point without further checks.
    if (!eyePoint || !site)
        return refuse(std::make_unique<EngineError>(this, 1001, "Vision::TeachEyepoint", "eyePoint, site",
                                                     "no eye point or site", 0),
                      error) != 0;
    // Held over both the worker check and the post, so two callers cannot both find threadStarted
    // false and start the worker twice.
    engine::CritSecLock guard(lock());
    // A busy controller skips the start and goes on to postCommand, which is given the busy text
    // for its refusal.
    if (!isBusy() && !m_rt->threadStarted) {
        if (!startWorker())
            return refuse(std::make_unique<EngineError>(this, 2, "Vision::TeachEyepoint", "thread not started", 0),
                          error) != 0;
        m_rt->threadStarted = true;
    }
    // True says that the command was posted, not that the point was taught: the dialogue runs
    // later in privateTeachEP, and a stored point is announced by EP_TEACHING_FINISHED.
    return postCommand(TEACH_EP, "Vision::TeachEyepoint", kBusy, error, [&] {
               m_rt->siteName = site->getName();
               m_rt->eyePoint.hold(eyePoint);
               // The old offsets have to be saved before the site's position overwrites them
               // below; privateTeachEP needs them when it stores the point in the middle of the
               // dialogue.
               m_rt->earlierOffsets[0] = eyePoint->m_xOffset;
               m_rt->earlierOffsets[1] = eyePoint->m_yOffset;
               m_rt->earlierOffsets[2] = eyePoint->m_tOffset;
               // From here until storeTaughtEP the offsets hold the site's absolute position and
               // angle, not an offset. storeTaughtEP subtracts that position from the camera's and
               // puts the real offset in its place.
               eyePoint->m_xOffset = site->placementX();
               eyePoint->m_yOffset = site->placementY();
               eyePoint->m_tOffset = site->getTheta();
               m_rt->siteType = siteType;
               m_rt->cameraType = cameraType;
               m_rt->entryName = entryName;
           }) == 1;
}

// Posts the search and returns at once; true means posted. Whether the point was found shows in
// the worker's trace and in the result of privateFindEP. Unlike teaching, this leaves the point's
// offsets alone.
bool Vision::FindEyepoint(EP* eyePoint, double tolerance, ErrorOut error)
{
    if (!eyePoint)
        return refuse(std::make_unique<EngineError>(this, 1001, "Vision::FindEyepoint", "eyePoint", "no eye point", 0),
                      error) != 0;
    engine::CritSecLock guard(lock());
    if (!isBusy() && !m_rt->threadStarted) {
        if (!startWorker())
            return refuse(std::make_unique<EngineError>(this, 2, "Vision::FindEyepoint", "thread not started", 0),
                          error) != 0;
        m_rt->threadStarted = true;
    }
    return postCommand(FIND_EP, "Vision::FindEyepoint", kBusy, error, [&] {
               m_rt->eyePoint.hold(eyePoint);
               m_rt->tolerance = tolerance;
           }) == 1;
}

sysObj::CommandOutcome Vision::runCommand(int32_t code)
{
    switch (code) {
    case TEACH_EP:
        return ran("TEACH_EP", privateTeachEP());
    case FIND_EP:
        return ran("FIND_EP", privateFindEP());
    case RESTORE_ENVIRONMENT:
        // No entry posts it: the restore itself is the synchronous RestoreEnv.
        logBuf("Vision::privateRestoreEnv.");
        return ran("RESTORE_ENVIRONMENT", 1);
    default:
        break;
    }
    return unknownCommand();
}

// Gives the worker a hold of its own, taken under the lock, so the point stays alive when
// RestoreEnv or a later command puts another one into the Runtime. The caller has to Forget a
// non-null result.
EP* Vision::commandEyePoint()
{
    engine::CritSecLock guard(lock());
    EP* ep = m_rt->eyePoint.get();
    if (ep)
        ep->Remember();
    return ep;
}

// ---------------------------------------------------------------------------------------
// Teaching

int Vision::privateTeachEP()
{
    BasicCamera* camera = BasicCamera::activeCamera();
    // With vision switched off the dialogue still runs without a camera, so camera may be null
    // from here on and is tested before each direct use.
    if (engine::rootVisionEnabled() && !camera) {
        EngineError(this, 1002, "Vision::privateTeachEP", kNoCamera, 0);
        return 0;
    }
    Assistant* assistant = engine::assistant();
    EP* ep = commandEyePoint();
    if (!assistant || !ep) {
        // The assistant may be the one that is absent, in which case the hold from commandEyePoint
        // still has to be given back.
        if (ep)
            ep->Forget();
        return 0;
    }
    // A bump alignment is taught in two rounds, first the orientation point and then the bumps;
    // every other algorithm takes one round on the point itself.
    const bool bump = ep->getAlgorithm() == kBumpAlign;

    assistant->start();
    assistant->reset();
    assistant->showButton(AB_CANCEL, 1);
    assistant->showButton(AB_FINISH, 1);
    assistant->setMessage(bump ? kOrientationPrompt : kEyePointPrompt);
    int32_t pressed = engine::askOperator(*assistant);

    // The orientation point exists only while the point is a bump alignment.
    EP* orientation = ep->getSecond();
    if (bump && !orientation) {
        // The new point starts from the eye point's base data with the fiducial algorithm in place
        // of the bump one. Assign comes before setAlgorithm because the latter already stores the
        // point.
        orientation = new EP(PtString());
        orientation->Remember();
        orientation->Assign(ep->GetBase());
        orientation->setAlgorithm(kFiducialAlign);  // stores it
        copyOffsets(*orientation, *ep);
        orientation->m_fileName = vision_data::orientationFileName(ep->m_fileName);
        ep->setSecond(orientation);
        // The pointer is used again further down, after this hold is gone, so the point has to
        // stay attached to ep until the teaching ends.
        orientation->Forget();
    } else if (bump) {
        // An orientation point from an earlier teaching still carries its finished offsets. They
        // must be replaced by the site's position, or storeTaughtEP would subtract the wrong
        // values.
        copyOffsets(*orientation, *ep);
    } else if (orientation) {
        // This hold keeps the object alive between being detached from ep and being deleted.
        orientation->Remember();
        ep->setSecond(nullptr);
        orientation->Delete(1);  // its model file goes with it
        orientation->Forget();
        orientation = nullptr;
        // The stored point no longer names the deleted one, whatever the operator answered;
        // it is stored with the offsets it had, so that a Cancel still gets them back.
        const double site[3] = {ep->m_xOffset, ep->m_yOffset, ep->m_tOffset};
        // Swaps the offsets for the length of one Store. With an earlier x offset of 0.5 and a
        // site at 120, the record is written with 0.5, and the 120 comes back right after for
        // storeTaughtEP to subtract.
        ep->m_xOffset = m_rt->earlierOffsets[0];
        ep->m_yOffset = m_rt->earlierOffsets[1];
        ep->m_tOffset = m_rt->earlierOffsets[2];
        ep->Store(0);
        ep->m_xOffset = site[0];
        ep->m_yOffset = site[1];
        ep->m_tOffset = site[2];
    }

    if (pressed == AB_FINISH) {
        if (!bump) {
            (void)storeTaughtEP(ep, camera);
        } else if (storeTaughtEP(orientation, camera)) {
            // The first round changed the orientation point's offsets only; ep still holds the
            // site's position, which the second storeTaughtEP needs. This round is reached only
            // when the orientation point was stored.
            assistant->setMessage(kBumpsPrompt);
            pressed = engine::askOperator(*assistant);
            if (pressed == AB_FINISH)
                (void)storeTaughtEP(ep, camera);
        }
    } else {
        ep->Refresh();  // unsaved changes are discarded
        if (camera)
            camera->clearOverlay();
        redrawLiveVideo();
    }

    assistant->reset();
    assistant->stop();
    ep->Forget();
    // Tells that the dialogue ran to its end. A Cancel and a failed store give 1 as well.
    return 1;
}

// Turns the current machine position into the point's offset, has the model taught, then records
// lights, focus and camera settings and stores the point. On entry the point's offsets must hold
// the site's position and angle. Returns 1 only when the point was stored.
int Vision::storeTaughtEP(EP* point, BasicCamera* camera)
{
    if (!point)
        return 0;
    int32_t siteType = DIE_TYPE, cameraType = CAMERA_DLC;
    std::string entryName, siteName;
    {
        // The arguments are copied out under the lock and the lock is released, so that the device
        // reads and the model teaching below do not keep callers waiting.
        engine::CritSecLock guard(lock());
        siteType = m_rt->siteType;
        cameraType = m_rt->cameraType;
        entryName = m_rt->entryName.str();
        siteName = m_rt->siteName.str();
    }

    Device<eff> vertical = effectorOf(verticalIlluminationOf(cameraType));
    Device<eff> oblique = effectorOf(obliqueIlluminationOf(cameraType));
    Device<linAx> focusAxis = axisOf(LLD_O_AXIS_HEAD_FOCUS);
    Device<linAx> headZ = axisOf(LLD_O_AXIS_HEAD_Z);
    Device<linAx> headX = axisOf(LLD_O_AXIS_HEAD_X);
    Device<linAx> headY = axisOf(LLD_O_AXIS_HEAD_Y);
    // Head X and Y are the only devices that teaching cannot do without; a missing light or focus
    // axis just leaves its field unchanged.
    if (!headX || !headY)
        return 0;

    Bonder* bonder = engine::runningBonder();
    // The axis whose position is combined with head Y; -1 means none, and y is then head Y alone.
    // That is so for the up-looking camera and for dies from a reel feeder, unless the entry is
    // one of the two bond alignments below.
    int32_t secondY = -1;
    int32_t carrierType = DIE_CARRIER_UNKNOWN_TYPE;
    if (cameraType == CAMERA_DLC) {
        if (siteType != DIE_TYPE) {
            secondY = LLD_O_AXIS_WH_Y;
        } else {
            // Not held: the bonder keeps what its lookups found.
            if (Die* die = bonder ? bonder->getDieByName(PtString(siteName)) : nullptr)
                carrierType = die->getCarrierType();
            // A carrier that is still unknown, for instance because no die of that name was found,
            // falls to the last branch and gets PU_Y.
            if (carrierType == DIE_CARRIER_WORKHOLDER)
                secondY = LLD_O_AXIS_WH_Y;
            else if (carrierType != DIE_CARRIER_REEL_FEEDER)
                secondY = LLD_O_AXIS_PU_Y;
            // Comes last so that it wins over the carrier: a die from a reel feeder taught under
            // either of these entries is measured against WH_Y, not against head Y alone.
            if (entryName == vision_data::kPreBondAlign || entryName == vision_data::kPostBondAlign)
                secondY = LLD_O_AXIS_WH_Y;
        }
    }

    double y = headY->curPosGet();
    if (secondY >= 0) {
        if (Device<linAx> second = axisOf(secondY))
            y = engine::calcRelativeCoord(second->curPosGet(), headY->curPosGet());
    }
    double x = headX->curPosGet();
    // The carrier type is looked up only for the down-looking camera and a die site, so any other
    // teaching counts as on the wafer only through siteType.
    const bool onWafer = carrierType == DIE_CARRIER_WAFER || siteType == DIE_CARRIER_TYPE;
    if (onWafer && bonder) {
        x = bonder->getWaferX();
        y = bonder->getWaferY();
    }
    trace("yEP = " + fixed4(y), kTraceInfo);

    // The offset is kept in the object's own frame: the camera's place less the site's,
    // turned back by the site's angle (tOffset), so that the alignment turns it by the
    // object's angle of the day. On the wafer y is kept in the machine's sense, against the
    // wafer's, where the wafer's angle turns the other way.
    double vx = x - point->m_xOffset;
    // With the camera at (105, 48), the site at (100, 50) and a site angle of 0, the difference is
    // (5, -2). That is what gets stored off the wafer; on the wafer the sign of y is turned and
    // (5, 2) is stored.
    double vy = y - point->m_yOffset;
    if (onWafer) {
        vy = -vy;
        trace("yEP = " + fixed4(vy), kTraceInfo);
    }
    engine::rotatePoint(vx, vy, onWafer ? point->m_tOffset : -point->m_tOffset);
    point->m_xOffset = vx;
    point->m_yOffset = vy;

    // Tested after the offset has been worked out, so the position is still traced with vision
    // off. The 0 also keeps a bump teaching from going on to its second round.
    if (!engine::rootVisionEnabled())
        return 0;  // nothing is stored

    const bool ok = VisionAlgo::TeachEP(point, camera);
    if (!ok) {
        // The offsets were already overwritten above; reading the point back keeps a failed
        // teaching from leaving them changed in memory.
        point->Refresh();
        return 0;
    }
    if (vertical)
        point->m_verticalIllumination = vertical->valGet();
    if (oblique)
        point->m_obliqueIllumination = oblique->valGet();
    // The up-looking camera is focused by moving the head in Z, the other by its focus axis.
    // RestoreEnv moves the same axis for the same camera type, so both choices must change
    // together.
    if (linAx* focus = cameraType == CAMERA_ULC ? headZ.get() : focusAxis.get())
        point->m_focus = focus->curPosGet();
    if (camera) {
        point->m_shutter = camera->getControlParameter(engine::camera::kShutter);
        point->m_gain = camera->getControlParameter(engine::camera::kGain);
        int32_t low = 0, high = 255;
        camera->getContrast(low, high);
        point->m_contrastLow = low;
        point->m_contrastHigh = high;
    }
    // Recorded for either camera type, but RestoreEnv applies it only for CAMERA_DLC.
    if (DLC* dlc = downLookingCamera())
        point->m_magnification = dlc->getMagnification();
    // The flag has to be set before Store to be part of the record.
    point->setTaught(true);
    point->Store(3);
    // Sent once for each stored point, so a complete bump teaching sends it twice: after the
    // orientation point and after the bumps.
    m_events.push(EP_TEACHING_FINISHED);
    return 1;
}

// ---------------------------------------------------------------------------------------
// Finding

int Vision::privateFindEP()
{
    logBuf("Vision::privateFindEP start.");
    BasicCamera* camera = BasicCamera::activeCamera();
    // A find needs a camera even with vision switched off, unlike teaching, which goes on without
    // one in that case.
    if (!camera) {
        EngineError(this, 1002, "Vision::privateFindEP", kNoCamera, 0);
        return 0;
    }
    EP* ep = commandEyePoint();
    if (!ep)
        return 0;
    VisionAlgo::FindInput input;
    // The search area is the one on the screen at this moment, in image pixels, not the window
    // kept in the point. Without a live-video window the input keeps its default rectangle.
    if (LiveVideoWin* window = LiveVideoWin::getInstance(0)) {
        const LiveVideoWin::Rect search = window->searchWindowInImage();
        input.left = search.left;
        input.top = search.top;
        input.right = search.right;
        input.bottom = search.bottom;
        window->Forget();
    }
    input.angleOffset = 0.0;
    input.tolerance = lockedGet(m_rt->tolerance);

    VisionAlgo::FindResult result;
    const bool ok = VisionAlgo::FindEP(ep, camera, input, result, 1);
    ep->Forget();
    if (ok) {
        const PixelSize pixel = camera->getCurrentPixelSize();
        // Pixels from the reference place, times the pixel size: found at x 332 with the reference
        // at 320 and a pixel of 0.005, the trace shows dx = 0.0600. The values are only traced,
        // not kept.
        const double dx = (result.x - result.refX) * pixel.m_x;
        const double dy = (result.y - result.refY) * pixel.m_y;
        trace("Eyepoint was found:", kTraceInfo);
        trace("dx = " + fixed4(dx), kTraceInfo);
        trace("dy = " + fixed4(dy), kTraceInfo);
        trace("angle = " + fixed4(result.angle), kTraceInfo);
        // Started again on success and on failure alike, so that the live picture goes on after
        // the search.
        camera->startContinuosGrab();
        logBuf("Vision::privateFindEP, Find Eyepoint ok.");
        return 1;
    }
    trace("Find Eyepoint failed.", kTraceError);
    camera->startContinuosGrab();
    logBuf("Vision::privateFindEP, Find Eyepoint failed.");
    return 0;
}

// ---------------------------------------------------------------------------------------
// Direct operations

bool Vision::RestoreEnv(EP* eyePoint, int32_t cameraType, ErrorOut error)
{
    logBuf("Vision::RestoreEnv start.");
    BasicCamera* camera = BasicCamera::activeCamera();
    // The half second is spent on the caller's own thread before any check, so every call takes at
    // least that long, also with vision switched off.
    Sleep(500);
    if (!engine::rootVisionEnabled()) {
        logBuf("Vision::RestoreEnv end.");
        return true;
    }
    if (!camera)
        return refuse(std::make_unique<EngineError>(this, 1002, "Vision::RestoreEnv", kNoCamera, 0), error) != 0;
    // Ends with a plain false and no error object, before any setting of the camera has been
    // touched.
    if (!eyePoint || cameraDisagrees(*camera, cameraType))
        return false;

    logBuf("Vision::RestoreEnv setControlParameter GAIN SHUTTER");
    {
        engine::CritSecLock guard(lock());
        // Takes the place of the point held from an earlier command; commandEyePoint hands out
        // whichever was set last.
        m_rt->eyePoint.hold(eyePoint);
        m_rt->cameraType = cameraType;
    }
    camera->setControlParameter(engine::camera::kGain, eyePoint->m_gain);
    camera->setControlParameter(engine::camera::kShutter, eyePoint->m_shutter);
    logBuf("Vision::RestoreEnv getContrast setContrast");
    camera->setContrast(eyePoint->m_contrastLow, eyePoint->m_contrastHigh);

    logBuf("Vision::RestoreEnv LiveVideoWin::getInstance");
    LiveVideoWin* window = LiveVideoWin::getInstance(0);
    // By now gain, shutter and contrast are already set, while lights, focus and magnification are
    // not.
    if (!window)
        return false;
    logBuf("Vision::RestoreEnv get Teach Search Wnd");
    VisionWindow teach, search;
    eyePoint->getTeachWindow(teach);
    eyePoint->getSearchWindow(search);
    logBuf("Vision::RestoreEnv set Teach Search Wnd");
    // The point keeps its windows in image pixels; the overlay takes window pixels.
    double sx = 1.0, sy = 1.0;
    camera->getImageScale(sx, sy);
    // toWindow divides by the scale, so a zero or negative factor on either axis replaces both by
    // 1 and the windows are drawn unscaled.
    if (sx <= 0.0 || sy <= 0.0)
        sx = sy = 1.0;
    // Adding a half before the cast rounds coordinates from zero up to the nearest pixel: 101 at
    // scale 2 gives 50.5 + 0.5, so 51.
    auto toWindow = [](int32_t v, double scale) { return static_cast<int32_t>(v / scale + 0.5); };
    window->setTeachWindow(toWindow(teach.m_left, sx), toWindow(teach.m_top, sy), toWindow(teach.m_right, sx),
                           toWindow(teach.m_bottom, sy));
    window->setSearchWindow(toWindow(search.m_left, sx), toWindow(search.m_top, sy), toWindow(search.m_right, sx),
                            toWindow(search.m_bottom, sy));
    logBuf("Vision::RestoreEnv teach search Rect");
    logBuf("Vision::RestoreEnv update Rect");
    window->redraw();
    window->Forget();

    logBuf("Vision::RestoreEnv Focus");
    logBuf("Vision::RestoreEnv vert obl Illumination");
    logBuf(cameraType == CAMERA_DLC ? "Vision::RestoreEnv cameraType == CAMERA_DLC."
                                    : "Vision::RestoreEnv cameraType != CAMERA_DLC.");
    // A failure ends the restore at that step. Nothing is rolled back: what was set before it
    // stays set.
    auto failed = [](const char* what) {
        EngineError(nullptr, kRestoreErrorCode, "Vision::privateRestoreEnv", what, 0);
        return false;
    };
    Device<eff> vertical = effectorOf(verticalIlluminationOf(cameraType));
    Device<eff> oblique = effectorOf(obliqueIlluminationOf(cameraType));
    logBuf("Vision::RestoreEnv before set vertical illumination");
    // A light that cannot be had fails the restore, whereas storeTaughtEP just skips it.
    if (!vertical || !vertical->valSet(eyePoint->m_verticalIllumination))
        return failed("Failed to set vertical illumination");
    logBuf("Vision::RestoreEnv before set oblique illumination");
    if (!oblique || !oblique->valSet(eyePoint->m_obliqueIllumination))
        return failed("Failed to set oblique illumination");

    Device<linAx> focus = axisOf(cameraType == CAMERA_ULC ? LLD_O_AXIS_HEAD_Z : LLD_O_AXIS_HEAD_FOCUS);
    // The three tests run in this order: the move is started only on an existing axis and waited
    // for only once accepted, so the restore does not go on before wt has reported success.
    if (!focus || !focus->absMove(eyePoint->m_focus) || !focus->wt(-1))
        return failed("Failed to set focus");
    if (cameraType == CAMERA_DLC) {
        DLC* dlc = downLookingCamera();
        // Only a differing magnification is set and waited for. Without a down-looking camera
        // object the step is passed over and the restore still succeeds.
        if (dlc && dlc->getMagnification() != eyePoint->m_magnification) {
            if (!dlc->setMagnification(eyePoint->m_magnification) || !dlc->wt(-1))
                return failed("Failed to set magnification");
        }
    }
    logBuf("Vision::RestoreEnv end.");
    return true;
}

// Records just the current focus and the search window on the screen, then stores the point;
// model, offsets, lights and camera settings stay as taught. A missing axis or window skips its
// part, and the store is still made.
void Vision::updateEyepoint(EP* eyePoint, int32_t cameraType)
{
    if (!eyePoint)
        return;
    if (Device<linAx> focus = axisOf(cameraType == CAMERA_DLC ? LLD_O_AXIS_HEAD_FOCUS : LLD_O_AXIS_HEAD_Z))
        eyePoint->m_focus = focus->curPosGet();
    if (LiveVideoWin* window = LiveVideoWin::getInstance(0)) {
        // Already in image pixels, as the point keeps them, so the conversion that RestoreEnv
        // makes for the overlay is not needed here.
        const LiveVideoWin::Rect search = window->searchWindowInImage();
        VisionWindow stored;
        stored.m_left = search.left;
        stored.m_top = search.top;
        stored.m_right = search.right;
        stored.m_bottom = search.bottom;
        eyePoint->setSearchWindow(stored);
        window->Forget();
    }
    eyePoint->Store(3);
}

int Vision::ulcInitIllumination()
{
    // A light that the factory does not give is passed over, and the result is 1 all the same.
    for (int32_t id : {LLD_O_EFF_ULC_OBLIQUE_ILLUMINATION, LLD_O_EFF_ULC_VERTICAL_ILLUMINATION}) {
        if (Device<eff> light = effectorOf(id))
            light->init();
    }
    return 1;
}

std::string Vision::convertModelToImage(EP* eyePoint)
{
    BasicCamera* camera = BasicCamera::activeCamera();
    if (!camera || !eyePoint)
        return {};
    return VisionAlgo::saveModelImage(eyePoint, camera);
}

std::string Vision::getSubAlgorithms(const std::string& algorithm)
{
    // Names are compared exactly; any name other than the bump algorithm's, an empty one included,
    // gives "None".
    return algorithm == vision_data::kAlgorithms[kBumpAlign - 1] ? vision_data::kBumpSubalgorithms : "None";
}

// ---------------------------------------------------------------------------------------
// Wrappers and storage

IVision* Vision::getProxy() { return m_rt->proxy.getProxy(this); }

IVisDataEntries* Vision::getDataEntriesProxy()
{
    VisionDataEntrySet* entries = &m_entries;
    return m_rt->entriesProxy.getProxy(entries);
}

int Vision::save() { return Store(3); }

int Vision::refresh() { return Refresh(); }

// The class's registration, beside its constructors and virtual functions.
PT_REGISTER_CLASS(Vision, sysObj, 133, 1)
    .QueryOffset(10)
    .Set(&Vision::m_entries);
