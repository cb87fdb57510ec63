// The alignment wizard: two points taught under the down-looking camera give the object's
// rotation. And the wafer's die matrix teaching, which its wafer alignment ends with.

#include "engine/wizards/align_wizard.h"

#include "com/devoziv_lib.h"
#include "engine/db/app_controller.h"
#include "engine/db/bonder.h"
#include "engine/db/camera.h"
#include "engine/db/die.h"
#include "engine/db/die_carrier.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/db/site.h"
#include "engine/db/wafer.h"
#include "engine/db/wafer_device.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/axes/head_coordinates.h"
#include "engine/devices/core/engine_error.h"
#include "engine/devices/core/log_file.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/devices/operator/assistant.h"
#include "engine/vision/align_algo.h"
#include "engine/wizards/wizard_common.h"

#include <cmath>
#include <cstdio>
#include <utility>

namespace {

constexpr int32_t kTableStartWait = 20000;  // ms: the wafer table's moves to the two points
using engine::wizard::kMoveWait;  // ms: every other wait
constexpr double kUnset = 0.001;            // below this a stored angle or centre counts as unset

using engine::positionOf;

// The angle of the line p1-p2 against the X axis, -90 to 90 degrees; 0 for equal X.
double angleOf(const double p1[2], const double p2[2])
{
    // Two points one above the other would divide by zero. Otherwise the order of the points does
    // not matter, as both differences change sign: (0,0) and (10,1) give about 5.711 degrees
    // either way.
    if (p2[0] == p1[0])
        return 0.0;
    return std::atan((p2[1] - p1[1]) / (p2[0] - p1[0])) * 180.0 / std::acos(-1.0);
}

// Turns the point about the centre by angle degrees (counter-clockwise).
void rotateAbout(double point[2], double cx, double cy, double angle)
{
    const engine::Point2D turned = engine::transformPoint({point[0], point[1]}, angle, {cx, cy});
    point[0] = turned.x;
    point[1] = turned.y;
}

std::string threeDecimals(double value) { return engine::formatFixed(value + 0.0, 3); }  // + 0.0: no "-0.000"

// The die matrix teaching's waits.
constexpr int32_t kMatrixTableWait = 4000000;  // ms
constexpr int32_t kMatrixHeadWait = 100000;    // ms

}  // namespace

const char* const CAlign::kFirstPointText = "Move the head to the first alignment point and press \"Next\".";
const char* const CAlign::kSecondPointText = "Move the head to the second alignment point and press \"Next\".";
const char* const CAlign::kReteachSecondText =
    "Reteach the second alignment point if needed or press \"Verify\" to verify or reteach the first alignmnet "
    "point.";
const char* const CAlign::kReteachFirstText =
    "Reteach the first alignment point if needed or press \"Verify\" to verify or reteach the second alignment "
    "point.";
// Begins with a line break because start() appends it to the first point's text, which it does
// when the wizard has no object.
const char* const CAlign::kHeadAxisText = "\r\nCurrent Y axis is HEAD axis";
const char* const CAlign::kPickUpAxisText = "\r\nCurrent Y axis is PICK UP axis";
const char* const CAlign::kWorkHolderAxisText = "\r\nCurrent Y axis is WORK HOLDER axis";

// Teaches two points through a table of states and events: start() prepares the machine, the take
// steps record the points, the retake steps alternate between them for verification, and Finish()
// turns the angle of their line into a rotation. m_first and m_second carry the points between the
// steps. The constructor settles the carrier flags and the location mode, then fires the first
// event itself.
CAlign::CAlign(Site* object, Assistant* assistant, AppController* controller, int32_t locationMode,
               const std::string& title, int32_t dieMode, int32_t waferMode)
    : ITeachMachine(assistant, controller, kStates, kTeachEvents, locationMode),
      m_dieMode(dieMode),
      m_waferMode(waferMode)
{
    if (object) {
        // The wizard keeps its own reference for its whole life; the destructor gives it back.
        object->Remember();
        m_object = object;
    }
    if (Assistant* a = this->assistant())
        a->setHeader(title);
    // These flags stay unset outside die mode and under the up-looking camera. They decide which
    // moves start() makes, and the one for the wafer also flips the sign of the angle in Finish().
    if (m_dieMode && m_object && !m_object->getTeachingULC()) {
        if (auto* die = dynamic_cast<Die*>(m_object)) {
            switch (die->getCarrierType()) {
            case DIE_CARRIER_WAFER: m_dieOnWafer = 1; break;
            case DIE_CARRIER_REEL_FEEDER: m_dieOnReelFeeder = 1; break;
            case DIE_CARRIER_WORKHOLDER: m_dieOnWorkholder = 1; break;
            default: break;
            }
        }
    }

    // Each row gives a state, an event, the state that follows and the step that runs. "Next"
    // leads through both points and then back and forth between the two reteach states until
    // "Finish" or "Cancel" ends the loop.
    setCell(ST_START, EV_NEXT, this, ST_FIRST_POINT, &CAlign::start, nullptr);
    setCell(ST_FIRST_POINT, EV_NEXT, this, ST_SECOND_POINT, &CAlign::takeFirstPoint, nullptr);
    setCell(ST_FIRST_POINT, EV_CANCEL, this, ST_START, &CAlign::cancel, nullptr);
    setCell(ST_SECOND_POINT, EV_NEXT, this, ST_RETEACH_SECOND, &CAlign::takeSecondPoint, nullptr);
    setCell(ST_SECOND_POINT, EV_CANCEL, this, ST_START, &CAlign::cancel, nullptr);
    setCell(ST_SECOND_POINT, EV_FINISH, this, ST_RESULT, &CAlign::Finish, nullptr);
    setCell(ST_RETEACH_SECOND, EV_NEXT, this, ST_RETEACH_FIRST, &CAlign::retakeSecondPoint, nullptr);
    setCell(ST_RETEACH_SECOND, EV_CANCEL, this, ST_START, &CAlign::cancel, nullptr);
    setCell(ST_RETEACH_SECOND, EV_FINISH, this, ST_RESULT, &CAlign::Finish, nullptr);
    setCell(ST_RETEACH_FIRST, EV_NEXT, this, ST_RETEACH_SECOND, &CAlign::retakeFirstPoint, nullptr);
    setCell(ST_RETEACH_FIRST, EV_CANCEL, this, ST_START, &CAlign::cancel, nullptr);
    setCell(ST_RETEACH_FIRST, EV_FINISH, this, ST_RESULT, &CAlign::Finish, nullptr);
    // The result state knows this one event, which is why Finish() hides the other buttons.
    setCell(ST_RESULT, EV_FINISH, this, ST_START, &CAlign::close, nullptr);

    // Has to run before the location mode is overwritten below, because it asks for the mode the
    // caller passed in.
    if (auto* carrier = dynamic_cast<DieCarrier*>(m_object); carrier && !m_dieMode && !m_waferMode &&
                                                               this->locationMode() == engine::LOCATION_NONE) {
        const DIE_CARRIERS_TYPE type = carrier->getType();
        m_carrierAgainstHeadY = type == DIE_CARRIER_WORKHOLDER || type == DIE_CARRIER_REEL_FEEDER ? 1 : 0;
    }
    // Seen with the up-looking camera, or on the wafer table, no station axis carries it.
    if (teachingULC() || m_dieOnWafer)
        setLocationMode(engine::LOCATION_NONE);
    // Fired last: start() reads the flags and the location mode and may move axes, so the table
    // and the settings above must be complete by then.
    fire(EV_NEXT);
}

CAlign::~CAlign()
{
    if (m_object)
        std::exchange(m_object, nullptr)->Forget();
}

// The controller is told 0 for a completed teaching and 1 for a cancelled one.
void CAlign::notifyCompleted() { notifyController(0); }

void CAlign::notifyCancelled() { notifyController(1); }

bool CAlign::teachingULC() const { return m_object && m_object->getTeachingULC(); }

// The wafer is looked up among the bonder's carriers by the object's name. The result is null
// without a bonder or an object, or when the carrier found is no wafer.
Wafer* CAlign::waferCarrier() const
{
    Bonder* bonder = controller() ? controller()->getBonder() : nullptr;
    if (!bonder || !m_object)
        return nullptr;
    return dynamic_cast<Wafer*>(bonder->getDieCarrierByName(m_object->getName()));
}

void CAlign::waferCentre(Wafer& wafer, double& x, double& y) const
{
    x = wafer.m_centerX;
    y = wafer.m_centerY;
    // A stored centre whose X is smaller in size than kUnset counts as unset, and the table's
    // centre then replaces both coordinates. Without a table the stored values stay.
    if (std::fabs(x) >= kUnset)
        return;
    Bonder* bonder = controller() ? controller()->getBonder() : nullptr;
    if (WaferDevice* table = bonder ? bonder->getWaferDevice() : nullptr)
        table->getCenter(x, y);
}

void CAlign::setMessage(const std::string& text)
{
    if (Assistant* a = assistant())
        a->setMessage(text);
}

void CAlign::showButton(int32_t button, int32_t on)
{
    if (Assistant* a = assistant())
        a->showButton(button, on);
}

// Reads the point under the camera in the frame the later moves expect: wafer coordinates in the
// wafer frame, otherwise head coordinates. Points of the two frames must not be mixed, since
// angleOf and moveTo take them as they are.
void CAlign::currentPoint(double point[2])
{
    Bonder* bonder = controller() ? controller()->getBonder() : nullptr;
    if (inWaferFrame()) {
        const Bonder::WaferFrame frame = bonder ? bonder->currentWaferFrame() : Bonder::WaferFrame{};
        point[0] = frame.waferX();
        point[1] = frame.waferY();
        return;
    }
    point[0] = positionOf(headX());
    // With a station axis the Y of a point results from both axes, so the head's position alone
    // would not describe it.
    point[1] = locationY() ? engine::calcRelativeCoord(positionOf(locationY()), positionOf(headY()))
                           : positionOf(headY());
}

int CAlign::start()
{
    engine::logBuf(">>> CAlign::start start.");
    // The head is moved for an object seen from above that is not on the wafer table, and only if
    // a station axis or die mode is involved.
    if (!m_dieOnWafer && m_object && !teachingULC() && !m_waferMode && (locationMode() != 0 || m_dieMode)) {
        if (!m_dieOnReelFeeder && !m_dieOnWorkholder) {
            // The head stays over the same point; the Y travel is shared out anew between
            // the head and the station axis.
            double here[2];
            currentPoint(here);
            moveTo(here[0], here[1], locationMode(), JMH_Y_HEAD_CENTER, 0, 0);
        }
        // Comes after moveTo, which still needs the old location mode. The test below names die
        // mode explicitly because the mode is already cleared here.
        if (m_dieMode)
            setLocationMode(engine::LOCATION_NONE);
    }
    if (m_object && !teachingULC() && !m_waferMode && (locationMode() != 0 || m_dieMode) && focus()) {
        focus()->absMove(m_object->getFocusPos());
        focus()->wt(kMoveWait);
    }
    if (m_object && m_waferMode) {
        Bonder* bonder = controller() ? controller()->getBonder() : nullptr;
        WaferDevice* table = bonder ? bonder->getWaferDevice() : nullptr;
        if (Wafer* wafer = waferCarrier(); wafer && table) {
            double cx = 0.0, cy = 0.0;
            waferCentre(*wafer, cx, cy);
            double x = 0.0, y = 0.0, t = 0.0;
            wafer->getBindDieCorrection(x, y, t);
            // A stored angle below kUnset in size counts as not taught, and the table then keeps
            // the angle it has.
            if (std::fabs(t) < kUnset)
                t = table->getCurPosT();
            // A quarter of the diameter left of the centre. For a diameter of 200 and a centre at
            // 0 this is -50, and takeFirstPoint proposes +50, so the two points lie half a
            // diameter apart.
            m_first[0] = cx - 0.25 * wafer->getDiameter();
            m_first[1] = cy;
            // Turns a wafer point into a table target for the present head position: X is the
            // point minus the head, Y the point plus the head. With the point at X -50 and the
            // head at 30 the table goes to -80.
            table->absMoveXYT(m_first[0] - positionOf(headX()), positionOf(headY()) + m_first[1], t);
            table->wt(kTableStartWait);
        }
    }
    if (Assistant* a = assistant()) {
        a->setButtonVisible(AB_BACK, 0);
        a->setButtonVisible(AB_FINISH, 0);
    }
    // Without an object to name the place, the message also tells which Y axis is in use.
    if (m_object) {
        setMessage(kFirstPointText);
    } else {
        switch (locationMode()) {
        case engine::LOCATION_NONE: setMessage(std::string(kFirstPointText).append(kHeadAxisText)); break;
        case engine::LOCATION_PICK_UP: setMessage(std::string(kFirstPointText).append(kPickUpAxisText)); break;
        case engine::LOCATION_WORK_HOLDER: setMessage(std::string(kFirstPointText).append(kWorkHolderAxisText)); break;
        default: break;
        }
    }
    engine::logBuf(">>> CAlign::start end.");
    return 1;
}

int CAlign::takeFirstPoint()
{
    // Replaces the point start() proposed by the one the operator has actually reached.
    currentPoint(m_first);
    if (m_object && m_waferMode) {
        Bonder* bonder = controller() ? controller()->getBonder() : nullptr;
        WaferDevice* table = bonder ? bonder->getWaferDevice() : nullptr;
        if (Wafer* wafer = waferCarrier(); wafer && table) {
            double cx = 0.0, cy = 0.0;
            waferCentre(*wafer, cx, cy);
            m_second[0] = cx + 0.25 * wafer->getDiameter();
            // The same Y as the first point, so on a wafer that lies level the second point comes
            // up under the camera without correction.
            m_second[1] = m_first[1];
            table->absMoveXY(m_second[0] - positionOf(headX()), positionOf(headY()) + m_second[1]);
            table->wt(kTableStartWait);
        }
    }
    setMessage(kSecondPointText);
    return 1;
}

int CAlign::takeSecondPoint()
{
    // In wafer mode this overwrites the proposed second point. From here on both points are real
    // and an angle can be formed, hence the Finish button.
    currentPoint(m_second);
    showButton(AB_FINISH, 1);
    if (Assistant* a = assistant())
        a->setButtonText(AB_NEXT, "Verify");
    setMessage(kReteachSecondText);
    return 1;
}

// Records the second point again and returns to the first for checking. For the up-looking camera
// the head's theta is corrected before the return, and in wafer mode the table is turned level;
// the other cases just move.
int CAlign::retakeSecondPoint()
{
    currentPoint(m_second);
    if (!inWaferFrame()) {
        if (teachingULC())
            correctTheta(m_first, m_second);
        moveTo(m_first[0], m_first[1], locationMode(), JMH_Y_HEAD_CENTER, 0, 0);
    } else if (!m_waferMode) {
        moveTo(m_first[0], m_first[1], MVT_WAFER_SITE, JMH_Y_STATION_CURRENT, 0, 0);
    } else {
        // The wafer table turns by the angle; both points follow it about the table's centre.
        Bonder* bonder = controller() ? controller()->getBonder() : nullptr;
        if (WaferDevice* table = bonder ? bonder->getWaferDevice() : nullptr) {
            double cx = 0.0, cy = 0.0;
            table->getCenter(cx, cy);
            // Must be taken before the points are turned, because afterwards their line is level
            // and the angle is gone.
            const double d = angleOf(m_first, m_second);
            const double t = table->getCurPosT() + d;
            // The table turns by +d and the stored points by -d. A line at 2 degrees thus becomes
            // level, and a later angleOf gives just the remaining error rather than the 2 degrees
            // once more.
            rotateAbout(m_first, cx, cy, -d);
            rotateAbout(m_second, cx, cy, -d);
            table->absMoveT(t);
            // The turn has to be finished before the move to the first point, whose stored
            // position already holds for the turned table.
            table->wt(kMoveWait);
        }
        moveTo(m_first[0], m_first[1], MVT_WAFER_SITE, JMH_Y_HEAD_CENTER, 0, 0);
    }
    // After the turn the first point has yet to be confirmed, so Finish is withheld until
    // retakeFirstPoint shows it again.
    if (m_object && (teachingULC() || m_waferMode))
        showButton(AB_FINISH, 0);
    setMessage(kReteachFirstText);
    return 1;
}

// The counterpart of retakeSecondPoint: records the first point and goes back to the second.
// Nothing is turned here, so the stored second point stays valid as it is.
int CAlign::retakeFirstPoint()
{
    currentPoint(m_first);
    if (inWaferFrame())
        moveTo(m_second[0], m_second[1], MVT_WAFER_SITE, m_waferMode ? JMH_Y_HEAD_CENTER : JMH_Y_STATION_CURRENT, 0,
               0);
    else
        moveTo(m_second[0], m_second[1], locationMode(), m_dieMode ? JMH_Y_STATION_CURRENT : JMH_Y_HEAD_CENTER, 0, 0);
    if (m_object && (teachingULC() || m_waferMode))
        showButton(AB_FINISH, 1);
    setMessage(kReteachSecondText);
    return 1;
}

int CAlign::Finish()
{
    engine::logBuf(">>> CAlign::Finish start.");
    // Taken before anything turns; the up-looking branch below sets it to 0 once the head has
    // taken over the rotation.
    double d = angleOf(m_first, m_second);
    if (teachingULC()) {
        // The head's theta takes the turn; the object itself stays level.
        correctTheta(m_first, m_second);
        moveTo(m_first[0], m_first[1], locationMode(), JMH_Y_HEAD_CENTER, 0, 0);
        d = 0.0;
    }
    if (m_object) {
        m_object->putTheta(0.0);
        if (m_dieMode && locationMode() == engine::LOCATION_WORK_HOLDER)
            d = -d;
        // The flag here is set in die mode only, and the one below outside it, so these two never
        // cancel each other: 1.5 degrees becomes -1.5 through one of them.
        if (m_dieOnWafer)
            d = -d;
        if (m_carrierAgainstHeadY)
            d = -d;
        if (!teachingULC()) {
            // In wafer mode the object keeps 0 because the table takes the angle further down;
            // storing it here as well would count it twice.
            m_object->putTheta(m_waferMode ? 0.0 : d);
            if (!m_waferMode && focus())
                m_object->putFocusPos(focus()->curPosGet());
            // An object that is not stored yet keeps the new values in memory, and storing it is
            // left to its owner.
            if (m_object->IsStored()) {
                m_object->MarkModified();
                m_object->Store(3);
            }
        } else if (headT()) {
            headT()->absMove(headT()->curPosGet() + d);
            headT()->wt(kMoveWait);
        }
    }
    if (m_waferMode) {
        Bonder* bonder = controller() ? controller()->getBonder() : nullptr;
        if (WaferDevice* table = bonder ? bonder->getWaferDevice() : nullptr) {
            // The table turns by the angle about its centre, keeping the point under the
            // camera where it is on the wafer.
            double cx = 0.0, cy = 0.0;
            table->getCenter(cx, cy);
            const Bonder::WaferFrame frame = bonder->currentWaferFrame();
            // The wafer point under the camera now, which need not be either of the taught points.
            double p[2] = {frame.waferX(), frame.waferY()};
            const double t = table->getCurPosT() + d;
            rotateAbout(p, cx, cy, -d);
            // The point is turned by -d to follow the table, then converted to a table target as
            // in start(), so the same spot of the wafer is under the camera after the turn.
            table->absMoveXYT(p[0] - positionOf(headX()), positionOf(headY()) + p[1], t);
            table->wt(kMoveWait);
            if (auto* wafer = dynamic_cast<Wafer*>(m_object)) {
                double x = 0.0, y = 0.0, oldT = 0.0;
                wafer->getBindDieCorrection(x, y, oldT);
                // Read after the wait, so the stored angle is the one the table has reached. X and
                // Y go back as they were.
                wafer->setBindDieCorrection(x, y, table->getCurPosT());
                // Comes after the angle is stored, because teachDieMatrix reads the correction and
                // writes its angle back with the new X and Y.
                controller()->teachDieMatrix(wafer);
            }
            // Both axes are started before either is waited for, so they travel at the same time.
            if (headX())
                headX()->absMove(bonder->getWaferEjectorX());
            if (headY())
                headY()->absMove(bonder->getWaferEjectorY());
            if (headX())
                headX()->wt(kMoveWait);
            if (headY())
                headY()->wt(kMoveWait);
        }
    }
    if (Assistant* a = assistant()) {
        a->showButton(AB_FINISH, 1);
        a->setMessage("The calculated object rotation is " + threeDecimals(d) + " deg.");
        a->setButtonVisible(AB_BACK, 0);
        a->setButtonVisible(AB_NEXT, 0);
        a->setButtonVisible(AB_CANCEL, 0);
        a->setButtonText(AB_FINISH, "OK");
    }
    engine::logBuf("CAlign::Finish end.");
    return 1;
}

int CAlign::close()
{
    notifyCompleted();
    return 0;
}

// The controller hears of the cancellation before the wizard marks itself as cancelled.
int CAlign::cancel()
{
    notifyCancelled();
    markCancelled();
    return 0;
}

// Brings the first die under the camera and lets the operator correct the place. The table moves
// to the expected die centre, the head shifts by half a die to the corner, and the corner the
// operator confirms is converted back to a centre. In automatic mode the moves are made, but
// nothing is asked or stored.
void AppController::teachDieMatrix(Wafer* wafer)
{
    Bonder* bonder = getBonder();
    if (!wafer || !bonder)
        return;
    Assistant* assistant = engine::assistant();
    const bool automatic = m_autoMode.load() != 0;
    if (!automatic && assistant) {
        assistant->start();
        assistant->reset();
        assistant->showButton(AB_FINISH, 1);
        assistant->showButton(AB_CANCEL, 1);
    }
    engine::camera::startDownLookingGrab();
    // Map enlargement times X index: 2 times 5.0 shifts the die by 10. It is added for the move
    // and has to be taken off again when the correction is stored.
    const double offset = wafer->getIncreaseMapSizeBy() * wafer->getXIndex();
    // Stay 0 when the die is not known; the head then remains over the centre, and corner and
    // centre count as the same point.
    double w = 0.0, h = 0.0;
    // A carrier made for its die bears the die's name and may have no die name of its own.
    const PtString dieName = wafer->getDieName().str().empty() ? wafer->getName() : wafer->getDieName();
    if (Die* die = bonder->getDieByName(dieName)) {
        w = die->getWidth();
        h = die->getHeight();
    }
    double originX = 0.0, originY = 0.0, originT = 0.0;
    wafer->getBindDieCorrection(originX, originY, originT);
    const double bindX = wafer->getBindX(), bindY = wafer->getBindY();
    // Both coordinates at exactly 0 mean that no bind point has been taught. The table then stays
    // where it is, and the operator's point becomes the bind point.
    const bool hasBindPoint = bindX != 0.0 || bindY != 0.0;

    // The first die's position on the table, then the camera over its left upper corner.
    if (WaferDevice* table = bonder->getWaferDevice(); table && hasBindPoint) {
        const Bonder::WaferFrame frame = bonder->currentWaferFrame();
        table->absMoveXY(frame.tableXFor(bindX + originX + offset), frame.tableYFor(bindY + originY));
        table->wt(kMatrixTableWait);
    }
    // The axes are held until the function returns; a missing one just skips its part of the move.
    engine::Held<linAx> x = rootAxis(LLD_O_AXIS_HEAD_X);
    engine::Held<linAx> y = rootAxis(LLD_O_AXIS_HEAD_Y);
    if (x) {
        x->absMove(x->curPosGet() - w / 2);
        x->wt(kMatrixHeadWait);
    }
    if (y) {
        y->absMove(y->curPosGet() - h / 2);
        y->wt(kMatrixHeadWait);
    }
    if (automatic || !assistant)
        return;

    assistant->setMessage("Move Camera to the left upper corner of the First Die and Press Finish");
    if (engine::askOperator(*assistant) == AB_FINISH) {
        // Read anew, since the operator has moved the camera after the frame above was taken.
        const Bonder::WaferFrame frame = bonder->currentWaferFrame();
        if (hasBindPoint) {
            // The reverse of the moves above. With a bind X of 100, an offset of 10 and a width of
            // 4, a corner confirmed at 108 gives 108 - 10 - 100 + 2 = 0, so no correction. Y takes
            // off half the height because wafer Y runs against head Y. The angle goes back
            // unchanged.
            wafer->setBindDieCorrection(frame.waferX() - offset - bindX + w / 2, frame.waferY() - bindY - h / 2,
                                        originT);
        } else {
            // With nothing to correct, the die centre itself becomes the bind point, without the
            // offset, and the stored correction is left alone.
            wafer->m_bindX = frame.waferX() + w / 2;
            wafer->m_bindY = frame.waferY() - h / 2;
        }
        if (wafer->IsStored()) {
            wafer->MarkModified();
            wafer->Store(3);
        }
    }
    // Reached for each answer of the operator: anything but Finish leaves the wafer as it was, yet
    // the assistant has to be cleared and closed.
    assistant->reset();
    assistant->stop();
}
