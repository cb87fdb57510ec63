/*
 * Finds where an object really lies by looking for its taught eye points through a camera, and
 * corrects the caller's position and angle. A call runs from align or alignPostBond, through the
 * search of a pair of eye points, down to findEP, which lights, focuses, moves and measures a
 * single mark. The steps share members: the running object point, the found places by slot, the
 * camera choice, the move type and the mirror mark. alignPostBond sets these up before the search,
 * so the lower methods depend on its order. Steps return 1 for success and 0 for failure.
 */
#include "engine/vision/align_algo.h"

#include "com/devoziv_lib.h"
#include "engine/db/app_controller.h"
#include "engine/db/bonder.h"
#include "engine/db/camera.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/db/trace_log.h"
#include "engine/db/vision.h"
#include "engine/db/wafer_device.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/axes/head_coordinates.h"
#include "engine/devices/core/delay.h"
#include "engine/devices/core/engine_error.h"
#include "engine/devices/core/log_file.h"
#include "engine/devices/core/trace.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/devices/io/effector.h"
#include "engine/vision/vision_algo.h"

#include <algorithm>
#include <cmath>
#include <string>

using engine::Point2D;

namespace engine {

// Set elsewhere to ask for a pause before the next picture: findEP waits 0.3 times heatingDelay in
// milliseconds and clears the flag, so a delay of 1000 costs a single wait of 300 ms.
std::atomic<int32_t> heatingFlag{0};
std::atomic<double> heatingDelay{0.0};

// Works on the vector from the centre, so the centre itself stays put whatever the angle. Turning
// (5, 1) by 180 about (2, 1) takes (3, 0) to (-3, 0) and gives (-1, 1).
Point2D transformPoint(const Point2D& point, double angle, const Point2D& centre)
{
    Point2D p = Point2D::difference(point, centre);
    p.rotate(angle);
    return p.add(centre);
}

// Direction from a to b in degrees, within -180 to 180. Coincident points have no direction and
// give 0; from (0, 0) to (0, 5) it gives 90.
double angleDeg(const Point2D& a, const Point2D& b)
{
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    if (dx != 0.0)
        return std::atan2(dy, dx) * 180.0 / std::acos(-1.0);
    if (dy == 0.0)
        return 0.0;
    return dy > 0.0 ? 90.0 : -90.0;
}

// Brings an angle into (-180, 180]. The remainder is taken to the nearest multiple of 360, so 270
// becomes -90; 540 lies halfway between two multiples and comes out as -180, which is then turned
// into 180 so that a half turn has a single form.
double wrappedAngle(double angle)
{
    const double wrapped = std::remainder(angle, 360.0);  // [-180, 180]
    return wrapped == -180.0 ? 180.0 : wrapped;
}

// Returns the upright box around the turned window, so at angles other than quarter turns it is
// larger than the window. A window of x 10 to 30 and y 20 to 24, turned 90 degrees about (20, 22),
// becomes x 18 to 22 and y 12 to 32.
SearchRect rotatedWindow(const SearchRect& window, double angle, double centreX, double centreY)
{
    const Point2D centre(centreX, centreY);
    const Point2D corners[4] = {{double(window.left), double(window.top)},
                                {double(window.right), double(window.top)},
                                {double(window.right), double(window.bottom)},
                                {double(window.left), double(window.bottom)}};
    SearchRect box;
    for (int i = 0; i < 4; ++i) {
        const Point2D p = transformPoint(corners[i], angle, centre);
        const auto x = static_cast<int32_t>(std::lround(p.x));
        const auto y = static_cast<int32_t>(std::lround(p.y));
        if (i == 0) {
            // The first corner seeds the box; starting the minima and maxima from zeros would
            // stretch it to the picture's origin.
            box = {x, y, x, y};
            continue;
        }
        box.left = std::min(box.left, x);
        box.right = std::max(box.right, x);
        box.top = std::min(box.top, y);
        box.bottom = std::max(box.bottom, y);
    }
    return box;
}

// Clamps each edge by itself, so a box beyond the right edge collapses onto the last column. In a
// 640 by 480 picture a box of x -5 to 700 becomes 0 to 639.
SearchRect clippedWindow(const SearchRect& box, int32_t width, int32_t height)
{
    // Right and bottom are inclusive: the picture's pixels are 0 .. width - 1 and 0 .. height - 1.
    const int32_t maxX = std::max(width - 1, 0);
    const int32_t maxY = std::max(height - 1, 0);
    SearchRect w;
    w.left = std::clamp(box.left, 0, maxX);
    w.right = std::clamp(box.right, 0, maxX);
    w.top = std::clamp(box.top, 0, maxY);
    w.bottom = std::clamp(box.bottom, 0, maxY);
    // A window touching row 0 loses a row at both ends: 0 to 100 becomes 1 to 99. Callers must
    // therefore use the returned top, not the one they passed in, when turning window positions
    // into picture positions.
    if (w.top == 0) {
        w.top = 1;
        w.bottom -= 1;
    }
    return w;
}

}  // namespace engine

namespace {

constexpr const char* kMoveOperation = "AlignAlgo::moveToPoint";
constexpr const char* kEnvironmentOperation = "AlignAlgo::restoreEPEnvironment";
constexpr int32_t kAxisWait = 100000;
constexpr int32_t kCameraWait = 5000;
constexpr int32_t kMagnificationWait = 10000;
// The algorithm number that makes findEP work in two stages, finding the eye point's second point
// first.
constexpr int32_t kBumpAlign = 3;

// The sums of the entry and configuration names the alignment understands.
constexpr int32_t kSum1stCamAlign = 1108;
// The sums are compared with characterSum of the name, so renaming an entry or configuration makes
// alignPostBond refuse it unless the constant here changes too.
constexpr int32_t kSum1stCamThetaAlign = 1642;
constexpr int32_t kSum1stCamInkDot = 1266;
constexpr int32_t kSumPreBondAlign = 1301;
constexpr int32_t kSumPostBondAlign = 1428;
constexpr int32_t kSum3rdCamAlign = 1093;
constexpr int32_t kSumOnePair = 161;
constexpr int32_t kSumTwoPairs = 162;

void algoTrace(const std::string& text) { engine::segmentTrace(engine::SEG_ALIGN, text, 2); }
void info(const std::string& text, int32_t level) { engine::traceLog(text, level); }
std::string num4(double value) { return engine::formatFixed(value, 4); }

// The character codes summed as signed 8-bit values.
int32_t characterSum(const PtString& text)
{
    // Order does not count: "AB" and "BA" both give 65 + 66 = 131. A byte above 127 counts as
    // negative, so 0xE4 adds -28 whatever the platform's plain char is.
    int32_t sum = 0;
    for (char c : text.str())
        sum += static_cast<signed char>(c);
    return sum;
}

// Reports the failure (no source object) and gives 0.
int fail(const char* operation, const char* description, int32_t code = 1021)
{
    // The fixed 0 lets a step report and give up in one return statement.
    engine::EngineError(nullptr, code, operation, description, 0);
    return 0;
}

// A null point counts as not taught, so the optional points of an entry can be passed without a
// check of their own.
bool taught(EP* point) { return point && point->isTaught(); }

// Gives back a hold taken by the constructor.
template <class T>
void release(T*& object)
{
    if (object)
        object->Forget();
    object = nullptr;
}

// The eye points an alignment uses, held for its length.
class HeldPoints {
public:
    // Takes the four holds at once and gives them back in the destructor, so the many early
    // returns of alignPostBond need no release of their own. A slot may be null.
    explicit HeldPoints(VisionDataEntry& entry)
    {
        for (int32_t i = 0; i < 4; ++i)
            m_points[i] = entry.getEyePoint(i);
    }
    ~HeldPoints()
    {
        for (EP* p : m_points)
            if (p)
                p->Forget();
    }
    // A copy would carry the same pointers and give each hold back a second time.
    HeldPoints(const HeldPoints&) = delete;
    HeldPoints& operator=(const HeldPoints&) = delete;
    EP* operator[](int32_t i) const { return m_points[i]; }

private:
    EP* m_points[4] = {};
};

}  // namespace

// The cameras are read from the equipment's members, so a hold is added with Remember; the
// factory's getters already hand out a held object. The destructor gives back one hold for each.
// Without equipment or a factory the matching members are not set here, and the steps that need
// them test for null and fail.
AlignAlgo::AlignAlgo()
{
    if (Equipment* root = engine::equipmentRoot()) {
        m_dlc = dynamic_cast<DLC*>(root->m_dlc);
        m_ulc = dynamic_cast<ULC*>(root->m_ulc);
        if (m_dlc)
            m_dlc->Remember();
        if (m_ulc)
            m_ulc->Remember();
    }
    if (LLDObjFactory* factory = rootLLDObjFactory()) {
        m_pXAx = factory->getAxis(LLD_O_AXIS_HEAD_X);
        m_headY = factory->getAxis(LLD_O_AXIS_HEAD_Y);
        m_bondY = factory->getAxis(LLD_O_AXIS_WH_Y);
        m_pickY = factory->getAxis(LLD_O_AXIS_PU_Y);
        m_headZ = factory->getAxis(LLD_O_AXIS_HEAD_Z);
        m_focus = factory->getAxis(LLD_O_AXIS_HEAD_FOCUS);
        m_dlcVertical = factory->getEffector(LLD_O_EFF_DLC_VERTICAL_ILLUMINATION);
        m_dlcOblique = factory->getEffector(LLD_O_EFF_DLC_OBLIQUE_ILLUMINATION);
        m_ulcVertical = factory->getEffector(LLD_O_EFF_ULC_VERTICAL_ILLUMINATION);
        m_ulcOblique = factory->getEffector(LLD_O_EFF_ULC_OBLIQUE_ILLUMINATION);
    }
    engine::logBuf("AlignAlgo::AlignAlgo c-tor.");
}

AlignAlgo::~AlignAlgo()
{
    release(m_dlc);
    release(m_ulc);
    for (linAx** axis : {&m_pXAx, &m_headY, &m_bondY, &m_pickY, &m_headZ, &m_focus})
        release(*axis);
    for (eff** output : {&m_dlcVertical, &m_dlcOblique, &m_ulcVertical, &m_ulcOblique})
        release(*output);
    engine::logBuf("AlignAlgo::~AlignAlgo.");
}

// Both branches are cast to the common base because a conditional expression needs one type. The
// result may be null and carries no extra hold.
BasicCamera* AlignAlgo::currentCamera() const
{
    return _curCameraType == CAMERA_ULC ? static_cast<BasicCamera*>(m_ulc) : static_cast<BasicCamera*>(m_dlc);
}

// The offset's y is reversed when exactly one of mirroring and a wafer site applies; both together
// cancel. An offset of (3, 2) stays (3, 2) on a plain bond site, becomes (3, -2) on a mirrored one
// or on a plain wafer site, and is (3, 2) again on a mirrored wafer site. It reads m_mirror and
// moveType, which must be set first.
Point2D AlignAlgo::epOffset(EP* eyePoint) const
{
    const bool turnedOver = m_mirror != (moveType == MVT_WAFER_SITE);
    return Point2D(eyePoint->m_xOffset, turnedOver ? -eyePoint->m_yOffset : eyePoint->m_yOffset);
}

double AlignAlgo::taughtAngle(EP* eyePoint) const
{
    // A die on the wafer is aligned in head coordinates, whose angle runs against the
    // wafer's (the one its site keeps).
    return moveType == MVT_DIE_ON_WAFER_SITE ? -eyePoint->m_tOffset : eyePoint->m_tOffset;
}

// ---------------------------------------------------------------------------------------
// The alignment

int AlignAlgo::align(double& x, double& y, double& theta, VisionDataEntry* entry, int32_t type, double* scaleOut,
                     Site* mirrorSite, int32_t noMirror)
{
    engine::logBuf("AlignAlgo::align.");
    // The displacements are needed only to make the call and are dropped; the caller sees the
    // corrected position and angle.
    double dX = 0.0, dY = 0.0;
    return alignPostBond(x, y, theta, dX, dY, entry, type, scaleOut, mirrorSite, noMirror);
}

// Picks the camera and move type from the entry's name, searches the first pair through the
// allowed quarter turns, then takes one of three outcomes: a pure shift from one pair, the mean
// shift of two pairs, or an object point computed from the marks with rotation. The caller's x, y,
// theta, dX, dY and scale are written only on the way to a return of 1, so a failure leaves them
// as they were.
int AlignAlgo::alignPostBond(double& x, double& y, double& theta, double& dX, double& dY, VisionDataEntry* entry,
                             int32_t type, double* scaleOut, Site* mirrorSite, int32_t noMirror)
{
    engine::logBuf("AlignAlgo::alignPostBond start.");
    if (!entry || !entry->isTaught()) {
        info("visDataEntry hasn't taught EP", 1);
        return 0;
    }
    // Set before any eye point is used, because epOffset reads it. The site serves only as a mark
    // that mirroring is wanted, and noMirror overrides it.
    m_mirror = mirrorSite != nullptr && noMirror == 0;

    switch (characterSum(entry->getName())) {
    case kSum1stCamAlign:
    case kSum1stCamThetaAlign:
    case kSum1stCamInkDot:
        algoTrace("AlignAlgo: DLC camera.");
        _curCameraType = CAMERA_DLC;
        break;
    case kSumPreBondAlign:
        algoTrace("AlignAlgo: DLC camera. pre bond site.");
        _curCameraType = CAMERA_DLC;
        // The pre-bond and post-bond entries work at the bond site whatever type the caller
        // passed.
        type = MVT_BOND_SITE;
        break;
    case kSumPostBondAlign:
        algoTrace("AlignAlgo: DLC camera. post bond site.");
        _curCameraType = CAMERA_DLC;
        type = MVT_BOND_SITE;
        break;
    case kSum3rdCamAlign:
        algoTrace("AlignAlgo: ULC camera.");
        _curCameraType = CAMERA_ULC;
        break;
    default:
        return fail("AlignAlgo::align", "Illegal visual function name", 1001);
    }
    // A negative value forces nothing. A forced camera replaces the choice made by name but leaves
    // the move type alone, and an unknown name has already failed above.
    if (m_forcedCamera >= 0 && m_forcedCamera != _curCameraType) {
        algoTrace(m_forcedCamera == CAMERA_ULC ? "AlignAlgo: ULC camera." : "AlignAlgo: DLC camera.");
        _curCameraType = m_forcedCamera;
    }
    engine::logBuf(_curCameraType == CAMERA_ULC ? "AlignAlgo::alignPostBond CAMERA_ULC."
                                                : "AlignAlgo::alignPostBond CAMERA_DLC.");

    bool twoPairs = false;
    {
        // The configuration's hold is given back before its sum is judged, so the refusal below
        // leaks nothing. With no active configuration the sum is 0, which matches neither kind and
        // is refused.
        VFuncConfig* config = entry->getActiveConfiguration();
        const int32_t sum = config ? characterSum(config->getName()) : 0;
        if (config)
            config->Forget();
        if (sum == kSumTwoPairs)
            twoPairs = true;
        else if (sum != kSumOnePair)
            return fail("AlignAlgo::align", "Illegal vision function configuration", 1001);
    }

    Bonder* bonder = engine::runningBonder();
    m_settleTime = bonder ? bonder->getSettlingTime() : 0;
    moveType = type;
    // The running estimate of the object's place: getAbsEPCoordinate predicts marks from it, and
    // findEP replaces it once a mark has given a rotation.
    m_objectPoint = Point2D(x, y);
    // The working angle is in the sense of the coordinates the move works in: on a die on
    // the wafer the caller's angle, as the one given back, is the wafer's.
    double workingAngle = moveType == MVT_DIE_ON_WAFER_SITE ? -theta : theta;
    double orientationAngle = 0.0;
    Point2D displacement;
    const double maxAngle = entry->getMaxAngle();
    const HeldPoints ep(*entry);

    // Orientation search: 0 degrees first, then each quarter turn whose bit is set.
    uint32_t mask = static_cast<uint32_t>(entry->getOrientations());
    // Bit 0 is not tested: any non-zero mask tries 0 degrees first. With mask 5 (binary 101) the
    // search tries 0, shifts past the clear bit for 90 and tries 180; after that the mask is empty
    // and it ends. Mask 0 tries nothing and the alignment fails. The working angle and the
    // orientation angle advance together.
    bool found = false;
    while (mask != 0) {
        algoTrace("AlignAlgo: try to find pair");
        if (findEPPair(ep[0], ep[1], displacement, workingAngle, orientationAngle, maxAngle, 1)) {
            found = true;
            break;
        }
        bool again = false;
        do {
            algoTrace("AlignAlgo: EP orientation.");
            orientationAngle += 90.0;
            workingAngle += 90.0;
            mask >>= 1;
            again = (mask & 1u) != 0;
        } while (!again && mask != 0);
    }
    if (!found) {
        algoTrace("AlignAlgo: no EP found. ");
        engine::logBuf("AlignAlgo::align::alignPostBond, not found EPPair.");
        return 0;
    }

    info("AlignAlgo: angle = " + num4(workingAngle), 1);
    // Kept aside because the search for the second pair overwrites displacement.
    const Point2D firstDisplacement = displacement;
    // The chosen eye point and its slot in m_epCoord must stay matched, since the pair
    // calculations below take both.
    const bool secondaryA = useSecondaryEP(ep[0], ep[1]);
    EP* a = secondaryA ? ep[1] : ep[0];
    const int32_t indexA = secondaryA ? 1 : 0;
    // Reads workingAngle at the time of the call, so it gives the latest angle, turned back to the
    // caller's sense and wrapped.
    const auto returnedAngle = [&] {
        return engine::wrappedAngle(moveType == MVT_DIE_ON_WAFER_SITE ? -workingAngle : workingAngle);
    };

    // A mark that ignores rotation leaves the object point and angle alone and reports only a
    // shift, which is taken off here: x = 10 with a displacement of 0.02 returns x = 9.98 and dX =
    // 0.02.
    if (!twoPairs && a->isIgnoreRotation()) {
        algoTrace("AlignAlgo: EP rotation.");
        dX = firstDisplacement.x;
        dY = firstDisplacement.y;
        info("AlignAlgo: Align Displacement :\nX =" + num4(dX) + " Y =" + num4(dY), 1);
        m_objectPoint.subtract(firstDisplacement);
        x = m_objectPoint.x;
        y = m_objectPoint.y;
        theta = returnedAngle();
        info("AlignAlgo: theta = " + num4(theta), 1);
        return 1;
    }

    // The second pair starts from the object point and angle the first one left, in the same
    // orientation, and has no quarter-turn search of its own. If neither of its points is taught,
    // the first pair alone decides.
    if (twoPairs && (taught(ep[2]) || taught(ep[3]))) {
        if (!findEPPair(ep[2], ep[3], displacement, workingAngle, orientationAngle, maxAngle, 0)) {
            info("AlignAlgo: not found EPPair", 1);
            return 0;
        }
        const Point2D secondDisplacement = displacement;
        const bool secondaryB = useSecondaryEP(ep[2], ep[3]);
        EP* b = secondaryB ? ep[3] : ep[2];
        const int32_t indexB = secondaryB ? 3 : 2;
        // The line between two marks replaces the angle measured on a single mark.
        workingAngle = pairRotation(a, b, m_epCoord[indexA], m_epCoord[indexB]);
        // When the scale is not asked for or compensation is off, the caller's value is left as it
        // was.
        if (scaleOut && bonder && bonder->isTemperatureCompensationEnabled())
            *scaleOut = pairScale(a, b, m_epCoord[indexA], m_epCoord[indexB]);

        // With both marks ignoring rotation the two shifts are averaged: (0.02, 0) and (0.04,
        // 0.02) give (0.03, 0.01).
        if (a->isIgnoreRotation() && b->isIgnoreRotation()) {
            Point2D mean = Point2D::sum(firstDisplacement, secondDisplacement);
            mean.scale(0.5);
            dX = mean.x;
            dY = mean.y;
            info("AlignAlgo: 2-Align Displacement :\nX =" + num4(dX) + " Y =" + num4(dY), 1);
            m_objectPoint.subtract(mean);
            x = m_objectPoint.x;
            y = m_objectPoint.y;
            theta = returnedAngle();
            info("AlignAlgo: 2 theta = " + num4(theta), 1);
            return 1;
        }
        // Each mark gives its own estimate of the object point at the shared angle; their midpoint
        // spreads the remaining error evenly.
        const Point2D first = objectPointFromEP(a, workingAngle, m_epCoord[indexA]);
        const Point2D second = objectPointFromEP(b, workingAngle, m_epCoord[indexB]);
        info("AlignAlgo: coordRet1:\n X =" + num4(first.x) + " Y =" + num4(first.y), 0);
        info("AlignAlgo: coordRet2:\n X =" + num4(second.x) + " Y =" + num4(second.y), 0);
        m_objectPoint = Point2D::sum(first, second).scale(0.5);
    }

    // Here the displacement is new minus old (the opposite sign to the outcomes above).
    dX = m_objectPoint.x - x;
    // Both differences must be taken before x and y are overwritten below.
    dY = m_objectPoint.y - y;
    info("AlignAlgo:  3 Align Displacement:\n X =" + num4(dX) + " Y =" + num4(dY), 1);
    x = m_objectPoint.x;
    y = m_objectPoint.y;
    theta = returnedAngle();
    info("AlignAlgo: 3 theta = " + num4(theta), 1);
    return 1;
}

// ---------------------------------------------------------------------------------------
// A pair of eye points

int AlignAlgo::findEPPair(EP* primary, EP* secondary, Point2D& offset, double& angle, double orientationAngle,
                          double maxAngle, int32_t firstPair)
{
    // Clears both found marks first, so useSecondaryEP never sees those of an earlier search.
    // Slots 0 and 1 of m_epCoord belong to the first pair, 2 and 3 to the second. The secondary
    // serves as a fallback, as a coarse step or as the finer mark, depending on the camera and the
    // two magnifications.
    engine::logBuf("AlignAlgo::findEPPair.");
    if (primary)
        primary->m_found = 0;
    if (secondary)
        secondary->m_found = 0;
    // A pair cannot be searched without its primary. An error is raised only when the secondary is
    // taught, since a pair with neither point taught is merely absent.
    if (!taught(primary)) {
        if (taught(secondary))
            fail("AlignAlgo::findEPPair", "Eyepoint find failed, Primary eyepoint is not taught!");
        info("AlignAlgo: EP1 not taught.", 1);
        return 0;
    }
    algoTrace("AlignAlgo: find EP Pair pulse.");
    const int32_t index = firstPair ? 0 : 2;
    const int result = findEP(primary, offset, angle, orientationAngle, maxAngle, firstPair, index);
    primary->m_found = result;
    if (!taught(secondary))
        return result;

    // Passes 0 as the move flag and uses the slot after the primary's, so the primary's found
    // place is kept.
    const auto findSecondary = [&] {
        const int r = findEP(secondary, offset, angle, orientationAngle, maxAngle, 0, index + 1);
        secondary->m_found = r;
        return r;
    };
    if (_curCameraType == CAMERA_ULC)
        return result ? 1 : findSecondary();

    const int32_t primaryMag = primary->getMagnification();
    const int32_t secondaryMag = secondary->getMagnification();
    if (primaryMag == 1 && secondaryMag == 1)
        return result ? 1 : findSecondary();
    if (primaryMag == 1 && secondaryMag == 0) {
        if (result)
            return 1;
        if (!findSecondary())
            return 0;
        // Found at low magnification: the primary again, from the corrected place.
        const int again = findEP(primary, offset, angle, orientationAngle, maxAngle, 0, index);
        primary->m_found = again;
        return again;
    }
    // The low-magnification primary brings the mark close enough for the finer secondary, so both
    // must be found and the secondary's result counts.
    if (primaryMag == 0 && secondaryMag == 1)
        return result ? findSecondary() : 0;
    // Other pairings, such as both at 0, rest on the primary alone; the secondary is not tried.
    return result;
}

// Tells whose slot holds the place to go on with. The secondary wins when it alone was found, or
// when both were and the primary was not at magnification 1, as in the coarse-then-fine case.
bool AlignAlgo::useSecondaryEP(EP* primary, EP* secondary)
{
    if (!primary || !secondary)
        return false;
    if (!primary->m_found && secondary->m_found)
        return true;
    return primary->m_found && secondary->m_found && primary->getMagnification() != 1;
}

// ---------------------------------------------------------------------------------------
// One eye point

int AlignAlgo::findEP(EP* eyePoint, Point2D& offset, double& angle, double orientationAngle, double maxAngle,
                      int32_t moveFlag, int32_t index)
{
    // Predicts the mark's place, sets up camera and axes, takes the find's pixel error and turns
    // it into a corrected place. A mark that ignores rotation adds to offset and leaves angle; any
    // other replaces the angle and the object point and zeroes offset. When it fails after the
    // prediction, the slot holds the predicted place, not a found one.
    engine::logBuf("AlignAlgo::findEP start.");
    offset = Point2D();
    if (!eyePoint || index < 0 || index > 3)
        return 0;

    // The second point is found first and uses the same slot, which the main point then
    // overwrites; its offset and angle improve the prediction below. A point naming itself as its
    // second is refused, as it would recurse without end.
    if (eyePoint->getAlgorithm() == kBumpAlign) {
        EP* orientation = eyePoint->getSecond();
        if (!orientation || orientation == eyePoint ||
            !findEP(orientation, offset, angle, orientationAngle, maxAngle, moveFlag, index))
            return 0;
        engine::logBuf("AlignAlgo::findEP 2 stage align.");
        moveFlag = 0;
    }

    m_epCoord[index] = getAbsEPCoordinate(eyePoint, offset, angle);
    // Must come before the move: for the down-looking camera it starts the focus axis, and
    // moveToPoint waits for it at its end.
    if (!restoreEPEnvironment(eyePoint))
        return 0;
    if (!moveToPoint(m_epCoord[index], moveType, eyePoint, moveFlag))
        return 0;

    if (m_settleTime != 0)
        engine::delayMs(m_settleTime);
    if (engine::heatingFlag.load()) {
        engine::delayMs(static_cast<int64_t>(0.3 * engine::heatingDelay.load()));
        engine::heatingFlag = 0;
    }

    BasicCamera* camera = currentCamera();
    if (!camera)
        return 0;
    VisionWindow stored;
    eyePoint->getSearchWindow(stored);
    engine::SearchRect window{stored.m_left, stored.m_top, stored.m_right, stored.m_bottom};
    // The find measures angles counter-clockwise as the picture is seen. On a die on the wafer
    // and on the tool over the up-looking camera the object's angle runs the other way, on a
    // site the same way: the find is asked, and answers, in its own sense. The window and the
    // taught reference are turned in picture pixels (y down: a positive turn is clockwise as
    // seen), so they turn against that sense. Otherwise a quarter turn is looked for half a
    // turn off, or at the mirrored place of the picture.
    const double findSense = moveType == MVT_DIE_ON_WAFER_SITE || _curCameraType == CAMERA_ULC ? -1.0 : 1.0;
    const bool turned = std::fabs(orientationAngle) >= 0.001;
    double centreX = 0.0, centreY = 0.0;
    camera->getImageCentre(centreX, centreY);
    double a = 0.0;
    if (turned) {
        // The product of the camera's orientations reverses the turn when just one picture axis is
        // mirrored. At a bond site under the DLC camera, an orientation of 90 gives -90 with both
        // factors 1, and 90 with one of them -1.
        a = -findSense * orientationAngle * camera->m_xOrientation * camera->m_yOrientation;
        int32_t width = 0, height = 0;
        camera->getImageSize(width, height);
        window = engine::clippedWindow(engine::rotatedWindow(window, a, centreX, centreY), width, height);
    }
    VisionAlgo::FindInput input;
    input.left = window.left;
    input.top = window.top;
    input.right = window.right;
    input.bottom = window.bottom;
    // The model shows the object as it lay when taught: the find looks for the turn since.
    const double taught = taughtAngle(eyePoint);
    // With an angle of 92, a taught angle of 2 and a sense of -1, the find is asked to look around
    // -90.
    input.angleOffset = findSense * (angle - taught);
    input.tolerance = maxAngle;
    VisionAlgo::FindResult result;
    if (!VisionAlgo::FindEP(eyePoint, camera, input, result, 0))
        return 0;
    engine::logBuf("AlignAlgo::findEP VisionAlgo::FindEP.");

    Point2D pixels;
    if (!turned) {
        // Both positions count from the same window corner, so the corner cancels out.
        pixels = Point2D(result.x - result.refX, result.y - result.refY);
    } else {
        // Both positions in picture pixels: the find's, from the corner of the window it
        // searched, and the taught reference turned with the window.
        const Point2D found(result.x + window.left, result.y + window.top);
        const Point2D reference = engine::transformPoint(
            Point2D(result.refX + window.left, result.refY + window.top), a, Point2D(centreX, centreY));
        pixels = Point2D::difference(found, reference);
    }
    if (moveType == MVT_UNDEFINED || moveType == MVT_DIE_ON_WAFER_SITE)
        pixels.y = -pixels.y;

    engine::logBuf("AlignAlgo::findEP orientation angle calculation.");
    const PixelSize size = camera->getCurrentPixelSize();
    const double s = _curCameraType == CAMERA_ULC ? 1.0 : -1.0;
    // Turns the pixel error into machine units with the camera's signs. For the DLC camera, a
    // pixel size of 0.002 and an error of (10, -5) give m = (-0.02, -0.01), so the found place
    // lies (0.02, 0.01) beyond the predicted one.
    const Point2D m(s * size.m_x * pixels.x, -s * size.m_y * pixels.y);
    const bool ignoreRotation = eyePoint->isIgnoreRotation();
    // Undoes the conversion made for angleOffset: taught 2, sense -1 and an answer of -90.5 give
    // 92.5.
    const double f = ignoreRotation ? angle : engine::wrappedAngle(taught + findSense * result.angle);
    m_epCoord[index].subtract(m);

    if (ignoreRotation) {
        // Added, not assigned, because offset may already hold the first stage's shift, which the
        // prediction took into account.
        offset.add(m);
        engine::logBuf("AlignAlgo::findEP end.");
        return 1;
    }
    // The object turned by f puts the eye point where it was found: the object point is
    // that place less the offset turned by f, exactly, at any angle.
    m_objectPoint = objectPointFromEP(eyePoint, f, m_epCoord[index]);
    // The object point now contains the correction; leaving it in offset too would count it twice
    // in the next prediction.
    offset = Point2D();
    angle = f;
    engine::logBuf("AlignAlgo::findEP end.");
    return 1;
}

// The turned offset is laid on the object point, less the shift known so far. On an unmirrored
// bond site, object point (100, 50), eye point offset (3, 1), angle 180 and shift (0.02, 0) give
// (96.98, 49).
Point2D AlignAlgo::getAbsEPCoordinate(EP* eyePoint, const Point2D& offset, double angle)
{
    engine::logBuf("AlignAlgo::getAbsEPCoordinate.");
    Point2D p = epOffset(eyePoint);
    p.rotate(angle);
    p.subtract(offset);
    return p.add(m_objectPoint);
}

// ---------------------------------------------------------------------------------------
// Moves

int AlignAlgo::moveToPoint(const Point2D& point, int32_t type, EP* eyePoint, int32_t moveFlag)
{
    // Which axes move depends on the type: the wafer table, the head alone, or the head together
    // with a pick or bond station. Moves are started first and waited for afterwards, so the axes
    // travel at the same time; a missing axis fails like a refused move.
    engine::logBuf("AlignAlgo::moveToPoint start.");
    constexpr const char* kHeadY = "Failed to move Y head axis to the reqiured position";
    constexpr const char* kHeadX = "Failed to move X axis to the reqiured position";
    constexpr const char* kFocus = "Failed to set focus";
    const auto move = [](linAx* axis, double target, const char* what, const char* why) {
        engine::logBuf(std::string("AlignAlgo::moveToPoint ") + what + ".");
        return axis && axis->absMove(target) ? 1 : fail(kMoveOperation, why);
    };
    const auto wait = [](linAx* axis, const char* why) {
        return axis && axis->wt(kAxisWait) ? 1 : fail(kMoveOperation, why);
    };

    // The table goes where the mark meets the standing head. For point (120, 30) and a head at
    // (100, 40) the table is sent to (20, 70).
    if (type == MVT_WAFER_SITE) {
        Bonder* bonder = engine::runningBonder();
        WaferDevice* table = bonder ? bonder->getWaferDevice() : nullptr;
        engine::logBuf("AlignAlgo::moveToPoint WaferDevice.");
        if (!table || !m_pXAx || !m_headY ||
            !table->absMoveXY(point.x - m_pXAx->curPosGet(), m_headY->curPosGet() + point.y))
            return fail(kMoveOperation, "Failed to move WaferDevice axis to the reqiured position");
        if (!table->wt(kAxisWait))
            return fail(kMoveOperation, "Timeout while WaferDevice axis to the reqiured position");
    } else if (type == MVT_DIE_ON_WAFER_SITE) {
        if (!move(m_headY, point.y, "m_pYAx", kHeadY) || !move(m_pXAx, point.x, "m_pXAx", kHeadX))
            return 0;
        if (!wait(m_headY, kHeadY) || !wait(m_pXAx, kHeadX))
            return 0;
    } else {
        // Types other than pick and bond have no station, so only the head moves.
        linAx* station = type == MVT_PICK_SITE ? m_pickY : type == MVT_BOND_SITE ? m_bondY : nullptr;
        const int32_t hint = moveFlag || type == MVT_BOND_SITE ? JMH_Y_HEAD_CENTER : JMH_Y_STATION_CURRENT;
        Equipment* root = engine::equipmentRoot();
        const bool dispenser = root && root->isDispenserMachine();
        const bool pelsira = root && root->isPelsiraMachine();
        const double ey = eyePoint ? epOffset(eyePoint).y : 0.0;

        double headYTarget = point.y;
        double stationTarget = point.y;
        // On a dispenser machine the head's Y axis is neither moved nor waited for, and a station
        // goes straight to the point's y.
        if (!dispenser) {
            if (station) {
                // The current positions go in and the targets are read back from the same
                // variables. A pick whose split does not fit is an error, while a bond site
                // carries on.
                double cameraY = m_headY ? m_headY->curPosGet() : 0.0;
                double stationY = station->curPosGet();
                if (type == MVT_PICK_SITE) {
                    if (!engine::calcYCameraAndStation(point.y - ey, cameraY, stationY, m_headY, station, hint))
                        return fail(kMoveOperation, "The required Y position is out of machine axes travel");
                    headYTarget = cameraY - ey;
                } else {
                    // A split that does not fit leaves the axes where they are.
                    (void)engine::calcYCameraAndStation(point.y, cameraY, stationY, m_headY, station, hint);
                    headYTarget = cameraY;
                }
                stationTarget = stationY;
            } else if (type == MVT_PICK_SITE) {
                headYTarget = point.y - ey;
            }
            if (!move(m_headY, headYTarget, "m_pYAx", kHeadY))
                return 0;
        }
        // On a Pelsira machine the split is still worked out for the head, but the station stays
        // where it is.
        const bool moveStation = station && !pelsira;
        if (moveStation &&
            !move(station, stationTarget, "station", "Failed to move Y station axis to the required position"))
            return 0;
        if (!move(m_pXAx, point.x, "m_pXAx", kHeadX))
            return 0;
        if (!dispenser && !wait(m_headY, kHeadY))
            return 0;
        if (moveStation && !wait(station, "Failed to move Y station axis to the reqiured position"))
            return 0;
        if (!wait(m_pXAx, kHeadX))
            return 0;
        // The up-looking camera is focused by the head's height, so Z moves only after the other
        // axes have arrived, and an eye point is required.
        if (_curCameraType == CAMERA_ULC) {
            if (!eyePoint || !move(m_headZ, eyePoint->m_focus, "m_pZAx", kFocus) || !wait(m_headZ, kFocus))
                return 0;
        }
    }
    // Ends the focus move that restoreEPEnvironment started.
    if (_curCameraType == CAMERA_DLC && !wait(m_focus, kFocus))
        return 0;
    engine::logBuf("AlignAlgo::moveToPoint end.");
    return 1;
}

// ---------------------------------------------------------------------------------------
// Camera environment

int AlignAlgo::restoreEPEnvironment(EP* eyePoint)
{
    // Starts the lights first and checks that they have settled last, so focus and camera changes
    // use up that time. The focus move is only started here; moveToPoint waits for it.
    engine::logBuf("AlignAlgo::restoreEPEnvironment start.");
    constexpr const char* kVertical = "Failed to set vertical illumination";
    constexpr const char* kOblique = "Failed to set oblique illumination";
    const bool up = _curCameraType == CAMERA_ULC;
    eff* vertical = up ? m_ulcVertical : m_dlcVertical;
    eff* oblique = up ? m_ulcOblique : m_dlcOblique;
    if (!eyePoint)
        return 0;

    engine::delayMs(10);
    if (!vertical || !vertical->valSet(eyePoint->m_verticalIllumination))
        return fail(kEnvironmentOperation, kVertical);
    if (!oblique || !oblique->valSet(eyePoint->m_obliqueIllumination))
        return fail(kEnvironmentOperation, kOblique);
    engine::delayMs(10);

    if (!up) {
        if (!m_focus || !m_focus->absMove(eyePoint->m_focus))
            return fail(kEnvironmentOperation, "Failed to set focus");
        if (!m_dlc || !m_dlc->wt(kCameraWait))
            return fail(kEnvironmentOperation, "Failed to wait DLC camera");
        // The camera is waited for before its magnification is read, and an unchanged
        // magnification skips the change and its wait.
        if (m_dlc->getMagnification() != eyePoint->getMagnification()) {
            if (!m_dlc->setMagnification(eyePoint->getMagnification()))
                return fail(kEnvironmentOperation, "Failed to set magnification");
            // The picture and the pixel size change only when the change has run.
            if (!m_dlc->wt(kMagnificationWait))
                return fail(kEnvironmentOperation, "Failed to set magnification");
        }
    } else if (!m_ulc || !m_ulc->wt(kCameraWait)) {
        return fail(kEnvironmentOperation, "Failed to wait ULC camera");
    }
    engine::delayMs(10);
    restoreVisionParameters(eyePoint);
    engine::delayMs(10);

    if (!vertical->wtSettled())
        return fail(kEnvironmentOperation, kVertical);
    if (!oblique->wtSettled())
        return fail(kEnvironmentOperation, kOblique);
    engine::delayMs(10);
    engine::logBuf("AlignAlgo::restoreEPEnvironment end.");
    return 1;
}

// Applies the gain, shutter and contrast kept with the eye point to the camera in use. Without a
// camera or an eye point it does nothing.
void AlignAlgo::restoreVisionParameters(EP* eyePoint)
{
    engine::logBuf("AlignAlgo::restoreVisionParameters start.");
    BasicCamera* camera = currentCamera();
    if (!camera || !eyePoint)
        return;
    engine::delayMs(10);
    camera->setControlParameter(engine::camera::kGain, eyePoint->m_gain);
    camera->setControlParameter(engine::camera::kShutter, eyePoint->m_shutter);
    camera->setContrast(eyePoint->m_contrastLow, eyePoint->m_contrastHigh);
    engine::delayMs(10);
    engine::logBuf("AlignAlgo::restoreVisionParameters end.");
}

// ---------------------------------------------------------------------------------------
// Pair helpers

double AlignAlgo::pairRotation(EP* a, EP* b, const Point2D& foundA, const Point2D& foundB)
{
    // Both taught places are built on the same object point, which cancels in the direction
    // between them, so only the offsets count. The difference needs wrapping: a found direction of
    // -179 against a taught 179 gives -358, which is a turn of 2.
    const Point2D taughtA = getAbsEPCoordinate(a, Point2D(), 0.0);
    const Point2D taughtB = getAbsEPCoordinate(b, Point2D(), 0.0);
    return engine::wrappedAngle(engine::angleDeg(foundA, foundB) - engine::angleDeg(taughtA, taughtB));
}

double AlignAlgo::pairScale(EP* a, EP* b, const Point2D& foundA, const Point2D& foundB)
{
    // The raw offsets will do, since mirroring y does not change a distance. Taught 50 apart and
    // found 50.01 apart gives 1.0002.
    const Point2D ea(a->m_xOffset, a->m_yOffset);
    const Point2D eb(b->m_xOffset, b->m_yOffset);
    const double taught = Point2D::difference(ea, eb).length();
    if (taught == 0.0)
        return 1.0;  // no distance to compare with
    // The found places are machine coordinates whatever the object's angle, so their
    // distance compares with the taught one directly.
    return Point2D::difference(foundA, foundB).length() / taught;
}

// The reverse of getAbsEPCoordinate without a shift: on an unmirrored bond site, a mark found at
// (97, 49) with offset (3, 1) and angle 180 puts the object point at (100, 50).
Point2D AlignAlgo::objectPointFromEP(EP* eyePoint, double angle, const Point2D& found)
{
    Point2D e = epOffset(eyePoint);
    e.rotate(angle);
    return Point2D::difference(found, e);
}
