// The manual alignment wizard: two alignment points give the object's rotation, two
// reference points at opposite corners its centre.

#include "engine/wizards/manual_align_wizard.h"

#include "com/devoziv_lib.h"
#include "engine/db/app_controller.h"
#include "engine/db/bhead.h"
#include "engine/db/bonder.h"
#include "engine/db/die.h"
#include "engine/db/pup_tool.h"
#include "engine/db/site.h"
#include "engine/db/wafer_device.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/axes/head_coordinates.h"
#include "engine/devices/core/engine_error.h"
#include "engine/devices/core/point2d.h"
#include "engine/devices/core/trace.h"
#include "engine/devices/operator/assistant.h"
#include "engine/vision/align_algo.h"
#include "engine/wizards/wizard_common.h"
#include "win/clock.h"

#include <cmath>
#include <utility>

namespace {

using engine::wizard::kMoveWait;  // ms: the wafer table's turn
constexpr int32_t kCancelPause = 300;      // ms after Cancel
constexpr double kSmallestNominal = 0.0001;  // mm: below this the expansion factor is 1

using engine::positionOf;

// The angle of the line p1-p2 against the X axis, -90 to 90 degrees; 0 for equal X.
double angleOf(const double p1[2], const double p2[2])
{
    // Avoids a division by zero; two points exactly above each other therefore give 0, not 90.
    if (p2[0] == p1[0])
        return 0.0;
    // The slope does not depend on which point comes first: (0, 0) and (10, 0.1) give about 0.573
    // degrees in either order.
    return std::atan((p2[1] - p1[1]) / (p2[0] - p1[0])) * 180.0 / std::acos(-1.0);
}

engine::Point2D rotated(double x, double y, double angle)
{
    engine::Point2D p(x, y);
    p.rotate(angle);
    return p;
}

}  // namespace

const char* const CManualAlign::kFirstPointText = "Move the head to the first alignment point and press \"Next\".";
const char* const CManualAlign::kMovingToSecondText =
    "Moving to the expected location of the second alignment point...";
const char* const CManualAlign::kSecondPointText = "Move the head to the second alignment point and press \"Next\".";
const char* const CManualAlign::kReteachSecondText =
    "Reteach the second alignment point if needed and press \"Verify\" to verify or reteach the first alignmnet "
    "point or press \"Next\" to continue.";
const char* const CManualAlign::kReteachFirstText =
    "Reteach the first alignment point if needed and press \"Verify\" to verify or reteach the second alignment "
    "point or press \"Next\" to continue.";
const char* const CManualAlign::kMovingToFirstRefText =
    "Moving to the expected location of the first reference point...";
const char* const CManualAlign::kFirstRefPointText = "Move head to the first reference point and press \"Next\".";
const char* const CManualAlign::kMovingToSecondRefText =
    "Moving to the expected location of the second reference point...";
const char* const CManualAlign::kSecondRefPointText = "Move the head to the second reference point and press \"Next\".";
const char* const CManualAlign::kReteachSecondRefText =
    "Reteach the second reference point if needed and press \"Verify\" to verify the center or press \"Finish\" to "
    "complete.";
const char* const CManualAlign::kCentreText =
    "This is the current center.\r\nPress \"Verify\" to verify or reteach the first reference point or press "
    "\"Finish\" to complete.";
const char* const CManualAlign::kReteachFirstRefText =
    "Reteach the first reference point if needed and press \"Verify\" to verify or reteach the second reference "
    "point or press \"Finish\" to complete.";

// Two rounds share one table. The first takes the alignment points and ends in computeRotation,
// the second takes the reference points and ends in Finish, which writes the centre. The incoming
// theta matters too: it turns the offset by which takeFirstPoint predicts the second point.
CManualAlign::CManualAlign(double& x, double& y, double& theta, Site* object, Assistant* assistant,
                           AppController* controller, const std::string& name, int32_t locationMode, int32_t ulcFlag,
                           int32_t dieMode, int32_t waferMode, int32_t headMoves, int32_t offWafer)
    : ITeachMachine(assistant, controller, kStates, kTeachEvents, locationMode),
      m_x(x),
      m_y(y),
      m_theta(theta),
      m_name(name),
      m_ulc(ulcFlag),
      m_dieMode(dieMode),
      m_waferMode(waferMode),
      m_headMoves(headMoves),
      m_offWafer(offWafer)
{
    if (object) {
        // This hold on the object is given back by Forget in the destructor, so the two calls must
        // stay paired.
        object->Remember();
        m_object = object;
    }
    if (m_dieMode) {
        // dieCarrierType looks at m_object, so the object has to be stored before this. Finish
        // uses the flag to choose between the centre and the first reference point.
        m_dieOnWafer = dieCarrierType() == DIE_CARRIER_WAFER && !m_ulc ? 1 : 0;
        if (m_offWafer)
            m_dieOnWafer = 0;
    }

    setCell(ST_START, EV_NEXT, this, ST_FIRST_POINT, &CManualAlign::start, nullptr);
    setCell(ST_FIRST_POINT, EV_NEXT, this, ST_SECOND_POINT, &CManualAlign::takeFirstPoint, nullptr);
    setCell(ST_SECOND_POINT, EV_NEXT, this, ST_RETEACH_SECOND, &CManualAlign::takeSecondPoint, nullptr);
    // On the two reteach pages EV_NEXT is the button captioned "Verify" and swaps between the
    // points as often as wanted, while EV_FINISH, captioned "Next", leaves the loop for the
    // reference points.
    setCell(ST_RETEACH_FIRST, EV_NEXT, this, ST_RETEACH_SECOND, &CManualAlign::retakeFirstPoint, nullptr);
    setCell(ST_RETEACH_FIRST, EV_FINISH, this, ST_FIRST_REF_POINT, &CManualAlign::retakeFirstPointAndRotate, nullptr);
    setCell(ST_RETEACH_SECOND, EV_NEXT, this, ST_RETEACH_FIRST, &CManualAlign::retakeSecondPoint, nullptr);
    setCell(ST_RETEACH_SECOND, EV_FINISH, this, ST_FIRST_REF_POINT, &CManualAlign::retakeSecondPointAndRotate,
            nullptr);
    setCell(ST_FIRST_REF_POINT, EV_NEXT, this, ST_SECOND_REF_POINT, &CManualAlign::takeFirstRefPoint, nullptr);
    setCell(ST_SECOND_REF_POINT, EV_NEXT, this, ST_AT_SECOND_POINT, &CManualAlign::takeSecondRefPoint, nullptr);
    // The reference points have a loop of three pages: second point, centre, first point and back
    // to the second. EV_FINISH ends the wizard from each of them.
    setCell(ST_AT_FIRST_POINT, EV_NEXT, this, ST_AT_SECOND_POINT, &CManualAlign::retakeFirstRefPoint, nullptr);
    setCell(ST_AT_FIRST_POINT, EV_FINISH, this, ST_END, &CManualAlign::retakeFirstRefPointAndFinish, nullptr);
    setCell(ST_AT_CENTRE, EV_NEXT, this, ST_AT_FIRST_POINT, &CManualAlign::gotoFirstRefPoint, nullptr);
    setCell(ST_AT_CENTRE, EV_FINISH, this, ST_END, &CManualAlign::Finish, nullptr);
    setCell(ST_AT_SECOND_POINT, EV_NEXT, this, ST_AT_CENTRE, &CManualAlign::retakeSecondRefPoint, nullptr);
    setCell(ST_AT_SECOND_POINT, EV_FINISH, this, ST_END, &CManualAlign::retakeSecondRefPointAndFinish, nullptr);
    // Cancel is wired by state number, so a new page gets it only if its value lies between these
    // two.
    for (int32_t state = ST_FIRST_POINT; state <= ST_AT_SECOND_POINT; ++state)
        setCell(state, EV_CANCEL, this, ST_END, &CManualAlign::Cancel, nullptr);

    // Seen with the up-looking camera, no station axis carries the object.
    if (m_ulc)
        setLocationMode(engine::LOCATION_NONE);
    // Must stay last: start runs at once and uses the table, the name and the members set above.
    fire(EV_NEXT);
}

CManualAlign::~CManualAlign()
{
    // The member is emptied before the hold is released, so it never points to an object that may
    // be gone.
    if (m_object)
        std::exchange(m_object, nullptr)->Forget();
}

// Compares the taught diagonal with the nominal one: a 3 x 4 object has a diagonal of 5, so a
// taught distance of 5.01 gives 1.002. It needs both reference points, since m_first holds an
// alignment point until takeFirstRefPoint replaces it.
double CManualAlign::getExpansionFactor()
{
    const double width = m_object ? m_object->getWidth() : 0.0;
    const double height = m_object ? m_object->getHeight() : 0.0;
    // A missing object has sizes of 0 and ends here as well, which also keeps the division below
    // away from zero.
    if (width < kSmallestNominal || height < kSmallestNominal)
        return 1.0;
    const double taught = std::hypot(m_secondRef[0] - m_first[0], m_secondRef[1] - m_first[1]);
    const double e = taught / std::sqrt(width * width + height * height);
    engine::traceLog("Calculated Expansion Factor = " + engine::formatFixed(e, 5), 0);
    return e;
}

int32_t CManualAlign::dieCarrierType() const
{
    // The cast gives null both for no object and for an object that is no Die, so both return -1.
    auto* die = dynamic_cast<Die*>(m_object);
    return die ? static_cast<int32_t>(die->getCarrierType()) : -1;
}

void CManualAlign::setMessage(const char* text)
{
    if (Assistant* a = assistant())
        a->setMessage(text);
}

void CManualAlign::showButton(int32_t button, int32_t on)
{
    if (Assistant* a = assistant())
        a->showButton(button, on);
}

void CManualAlign::setCaption(int32_t button, const char* caption)
{
    if (Assistant* a = assistant())
        a->setButtonText(button, caption);
}

// Fills the point in one of two coordinate systems: the bonder's wafer coordinates, or the axis
// positions with Y combined from station and head where a station axis exists. Points that are
// compared or averaged must come from the same one.
void CManualAlign::readPoint(double point[2], bool inWafer)
{
    if (inWafer) {
        Bonder* bonder = controller() ? controller()->getBonder() : nullptr;
        point[0] = bonder ? bonder->getWaferX() : 0.0;
        point[1] = bonder ? bonder->getWaferY() : 0.0;
        return;
    }
    point[0] = positionOf(headX());
    point[1] = locationY() ? engine::calcRelativeCoord(positionOf(locationY()), positionOf(headY()))
                           : positionOf(headY());
}

void CManualAlign::moveToPoint(const double point[2])
{
    if (waferCase())
        moveTo(point[0], point[1], MVT_WAFER_SITE, m_headMoves ? JMH_Y_STATION_CURRENT : JMH_Y_HEAD_CENTER, m_ulc,
               m_headMoves);
    else
        moveTo(point[0], point[1], locationMode(), m_dieMode ? JMH_Y_STATION_CURRENT : JMH_Y_HEAD_CENTER, m_ulc, 0);
}

int CManualAlign::start()
{
    showButton(AB_CANCEL, 1);
    showButton(AB_BACK, 0);
    showButton(AB_NEXT, 1);
    showButton(AB_FINISH, 0);
    if (Assistant* a = assistant())
        a->setHeader("Manual Alignment of " + m_name);
    setMessage(kFirstPointText);
    return 1;
}

int CManualAlign::takeFirstPoint()
{
    readPoint(m_first, false);
    // The second alignment point is expected one object width along X, turned by the known
    // rotation. From (100, 50) with width 10 and theta 0 the target is (110, 50); with m_ulc set
    // the sign of dx flips and it is (90, 50).
    double dx = m_object ? m_object->getWidth() : 0.0;
    if (m_dieMode)
        if (auto* die = dynamic_cast<Die*>(m_object))
            dx = die->getWidth();
    if (m_ulc)
        dx = -dx;
    setMessage(kMovingToSecondText);
    double target[2];
    if (waferCase()) {
        // Replaces the reading taken at the top of the method before the target is built on it.
        // The offset is turned by -m_theta here, but by +m_theta in the other branch.
        currentPoint(m_first);
        const engine::Point2D d = rotated(dx, 0.0, -m_theta);
        target[0] = m_first[0] + d.x;
        target[1] = m_first[1] + d.y;
    } else {
        const engine::Point2D d = rotated(dx, 0.0, m_theta);
        target[0] = m_first[0] + d.x;
        // On a reel feeder the Y part of the offset counts the other way: with d.y = 0.2 and a
        // first Y of 50 the target is 49.8, not 50.2.
        target[1] = m_dieMode && dieCarrierType() == DIE_CARRIER_REEL_FEEDER ? m_first[1] - d.y : m_first[1] + d.y;
    }
    moveToPoint(target);
    setMessage(kSecondPointText);
    return 1;
}

int CManualAlign::takeSecondPoint()
{
    currentPoint(m_second);
    // Only the captions change, the events stay: the button now reading "Verify" still fires
    // EV_NEXT, and the one reading "Next" fires EV_FINISH.
    setCaption(AB_NEXT, "Verify");
    setCaption(AB_FINISH, "Next");
    showButton(AB_FINISH, 1);
    setMessage(kReteachSecondText);
    return 1;
}

int CManualAlign::retakeSecondPoint()
{
    currentPoint(m_second);
    if (!waferCase() && m_ulc) {
        // Runs before the move below, so that the move uses m_first as it stands after the
        // correction.
        correctPoints();
        setCaption(AB_NEXT, "Verify");
        setCaption(AB_FINISH, "Next");
        // Hidden until retakeFirstPoint shows it again, so in this case the first point has to be
        // retaken before the operator can go on.
        showButton(AB_FINISH, 0);
    }
    moveToPoint(m_first);
    setMessage(kReteachFirstText);
    return 1;
}

int CManualAlign::retakeFirstPoint()
{
    currentPoint(m_first);
    moveToPoint(m_second);
    showButton(AB_FINISH, 1);
    setCaption(AB_FINISH, "Next");
    setMessage(kReteachSecondText);
    return 1;
}

int CManualAlign::retakeFirstPointAndRotate()
{
    // The position is read again on leaving, so a last jog on this page counts without pressing
    // "Verify". retakeSecondPointAndRotate does the same for the other point.
    currentPoint(m_first);
    return computeRotation();
}

int CManualAlign::retakeSecondPointAndRotate()
{
    currentPoint(m_second);
    return computeRotation();
}

// Gets the rotation in one of two ways. With m_ulc it is where the theta axis stands after
// correctPoints, less the tool's home position: 91.5 against a home of 90 gives 1.5. Otherwise it
// is the slope of the line through the two alignment points. Then it goes to the first point to
// start the reference round.
int CManualAlign::computeRotation()
{
    m_theta = 0.0;
    if (m_ulc) {
        correctPoints();
        PUpTool* tool = bondHead() ? bondHead()->getPUpTool() : nullptr;
        linAx* theta = tool && tool->getName() == PtString("Ultrasonic") ? ultrasonicT() : headT();
        m_theta = positionOf(theta) - (tool ? tool->getToolHomePosition() : 0.0);
    } else {
        m_theta = angleOf(m_first, m_second);
    }
    // Undoes the reteach captions, as the next page offers a plain "Next"; the Finish button
    // returns in takeSecondRefPoint.
    showButton(AB_FINISH, 0);
    setCaption(AB_NEXT, "Next");
    setMessage(kMovingToFirstRefText);
    if (waferCase() && !m_headMoves) {
        // The wafer table turns the rotation out; the first point follows the turn.
        Bonder* bonder = controller() ? controller()->getBonder() : nullptr;
        if (WaferDevice* table = bonder ? bonder->getWaferDevice() : nullptr) {
            double cx = 0.0, cy = 0.0;
            table->getCenter(cx, cy);
            // The turn is added to the present table angle: 30 with a rotation of 0.5 becomes
            // 30.5.
            const double t = table->getCurPosT() + m_theta;
            // The first point is turned about the table centre by the opposite angle, so that the
            // move below heads for where the point lies after the turn.
            const engine::Point2D p = engine::transformPoint({m_first[0], m_first[1]}, -m_theta, {cx, cy});
            m_first[0] = p.x;
            m_first[1] = p.y;
            table->absMoveT(t);
            // The turn is waited for before the move to the new position starts.
            table->wt(kMoveWait);
        }
        // The table has taken the rotation out, so it must not be applied again to the offset in
        // takeFirstRefPoint.
        m_theta = 0.0;
        moveTo(m_first[0], m_first[1], MVT_WAFER_SITE, JMH_Y_HEAD_CENTER, m_ulc, 0);
    } else {
        moveToPoint(m_first);
    }
    setMessage(kFirstRefPointText);
    return 1;
}

// Reuses m_first for the first reference corner; the alignment points have served their purpose
// once the rotation is known. The opposite corner is predicted from width and height: from (100,
// 50), a 10 x 6 object at theta 0 gives (110, 56).
int CManualAlign::takeFirstRefPoint()
{
    readPoint(m_first, false);
    double dx = m_object ? m_object->getWidth() : 0.0;
    double dy = m_object ? m_object->getHeight() : 0.0;
    if (m_ulc)
        dx = -dx;
    const bool reelFeeder = m_dieMode && dieCarrierType() == DIE_CARRIER_REEL_FEEDER;
    // For a reel feeder without m_ulc this cancels out with the subtraction further down: dy
    // becomes -6, and 50 - (-6) is 56 again. With m_offWafer on another carrier only this flip
    // applies, giving 44.
    if (m_dieMode && ((reelFeeder && !m_ulc) || m_offWafer))
        dy = -dy;
    setMessage(kMovingToSecondRefText);
    double target[2];
    if (waferCase()) {
        // When the head does not move, computeRotation has already set m_theta to 0, so the sign
        // matters only with m_headMoves.
        const engine::Point2D d = rotated(dx, dy, m_headMoves ? m_theta : -m_theta);
        currentPoint(m_first);
        target[0] = m_first[0] + d.x;
        target[1] = m_first[1] + d.y;
    } else {
        const engine::Point2D d = rotated(dx, dy, m_theta);
        target[0] = m_first[0] + d.x;
        target[1] = reelFeeder ? m_first[1] - d.y : m_first[1] + d.y;
    }
    moveToPoint(target);
    setMessage(kSecondRefPointText);
    return 1;
}

int CManualAlign::takeSecondRefPoint()
{
    currentPoint(m_secondRef);
    // From here EV_FINISH really ends the wizard, and its caption says so again.
    setCaption(AB_NEXT, "Verify");
    setCaption(AB_FINISH, "Finish");
    showButton(AB_FINISH, 1);
    setMessage(kReteachSecondRefText);
    return 1;
}

int CManualAlign::retakeSecondRefPoint()
{
    currentPoint(m_secondRef);
    // The middle of two opposite corners is the centre whatever the rotation, so m_theta is not
    // needed: (100, 50) and (110, 56) give (105, 53).
    m_x = (m_first[0] + m_secondRef[0]) / 2.0;
    m_y = (m_first[1] + m_secondRef[1]) / 2.0;
    const double centre[2] = {m_x, m_y};
    moveToPoint(centre);
    setMessage(kCentreText);
    return 1;
}

int CManualAlign::gotoFirstRefPoint()
{
    moveToPoint(m_first);
    setMessage(kReteachFirstRefText);
    return 1;
}

int CManualAlign::retakeFirstRefPoint()
{
    currentPoint(m_first);
    moveToPoint(m_secondRef);
    setCaption(AB_FINISH, "Finish");
    showButton(AB_FINISH, 1);
    setMessage(kReteachSecondRefText);
    return 1;
}

int CManualAlign::retakeFirstRefPointAndFinish()
{
    // Reads the point once more so that a last jog counts, in wafer coordinates only in the wafer
    // case without m_offWafer. Finish then works out the centre anew.
    readPoint(m_first, waferCase() && !m_offWafer);
    return Finish();
}

int CManualAlign::retakeSecondRefPointAndFinish()
{
    readPoint(m_secondRef, waferCase() && !m_offWafer);
    return Finish();
}

// Computes the centre again because either corner may have been retaken since the centre page, or
// that page never shown. In wafer mode with no die on a wafer, the result is the first reference
// point itself, so (100, 50) rather than (105, 53).
int CManualAlign::Finish()
{
    m_x = (m_first[0] + m_secondRef[0]) / 2.0;
    m_y = (m_first[1] + m_secondRef[1]) / 2.0;
    if (m_waferMode && !m_dieOnWafer) {
        m_x = m_first[0];
        m_y = m_first[1];
    }
    // Sent after the results are written, so they are complete when the event goes out.
    notifyController(3);  // TeachingFinished
    return 0;
}

// Nothing is put back: m_theta, m_x and m_y keep what earlier pages wrote to them, so a caller
// must not take them as a result after a cancel.
int CManualAlign::Cancel()
{
    notifyController(4);  // TeachingCancelled
    // Blocks the calling thread for the pause, after the event is sent and before the wizard is
    // marked cancelled.
    Sleep(static_cast<DWORD>(kCancelPause));
    markCancelled();
    engine::traceLog("Cancel was pressed", 0);
    return 0;
}

void CManualAlign::correctPoints() { (void)correctTheta(m_first, m_second); }
