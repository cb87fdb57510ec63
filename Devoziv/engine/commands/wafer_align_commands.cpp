// The wafer alignments driven by a die of the wafer: the test-die alignment (one die found
// and the table corrected in one step, code 60) and the street alignment (the central die,
// then pairs of dice walked outwards along the row until the edge is near, code 59); and the
// partial-video teaching wizard (code 57).
//
// Points are wafer coordinates (table X + head X, table Y - head Y); the table target of a
// wafer point is taken with the head where it stands.

#include "com/devoziv_lib.h"
#include "engine/commands/command_common.h"
#include "engine/db/app_controller.h"
#include "engine/db/application.h"
#include "engine/db/bonder.h"
#include "engine/db/camera.h"
#include "engine/db/die.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/db/handling_devices.h"
#include "engine/db/trace_log.h"
#include "engine/db/vision.h"
#include "engine/db/wafer.h"
#include "engine/db/wafer_device.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/core/engine_error.h"
#include "engine/devices/core/trace.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/devices/operator/assistant.h"
#include "engine/production/command_objects.h"
#include "engine/vision/align_algo.h"
#include "engine/wizards/partial_video_wizard.h"
#include "engine/wizards/teach_machine.h"

#include <cmath>
#include <string>

namespace {

using engine::Held;
using engine::Point2D;

constexpr int32_t kTableWait = 4000000;  // ms
constexpr int32_t kHeadWait = 100000;    // ms
constexpr const char* kStreetOp = "AppController::privateAutoAlignWaferStreet";

bool visionEnabled()
{
    Equipment* root = engine::equipmentRoot();
    return root && root->getVisionEnabled();
}

// The wafer carrier named like the die, held; null when there is none.
Held<Wafer> waferOf(Bonder* bonder, Die* die)
{
    if (!bonder || !die)
        return {};
    auto* wafer = dynamic_cast<Wafer*>(bonder->getDieCarrierByName(die->getName()));
    if (wafer)
        wafer->Remember();
    return Held<Wafer>(wafer);
}

// The entry of the controller, held; null without either.
Held<VisionDataEntry> entryOf(Vision* vision, const char* name)
{
    return Held<VisionDataEntry>(vision ? vision->getDataEntry(PtString(name)) : nullptr);
}

std::string num4(double value) { return engine::formatFixed(value, 4); }

constexpr const char* kTestDieOp = "AppController::privateTestDieWaferAlign";

// Why an alignment cannot start, reported, so that the operator reads the reason beside
// the command's failure; 0.
int cannotAlign(const char* operation, const std::string& why)
{
    engine::EngineError(engine::ErrorSource("AppController"), 1001, operation, why, 0);
    return 0;
}

// The checks both alignments make before anything moves; 0 (reported) when one fails.
int canAlign(const char* operation, Bonder* bonder, Die* die, const Held<Wafer>& wafer)
{
    if (!visionEnabled())
        return cannotAlign(operation, "Vision is not enabled");
    if (!bonder || !bonder->getWaferDevice())
        return cannotAlign(operation, "The machine has no wafer table");
    if (!wafer)
        return cannotAlign(operation, "No wafer carries the die \"" + (die ? die->getName().str() : std::string()) + "\"");
    return 1;
}

}  // namespace

int AppController::privateTestDieWaferAlign(Die* die)
{
    Bonder* bonder = getBonder();
    Held<Wafer> wafer = waferOf(bonder, die);
    if (!canAlign(kTestDieOp, bonder, die, wafer))
        return 0;
    WaferDevice* table = bonder->getWaferDevice();
    if (!moveWaferToEjector())
        return 0;

    double cx = 0.0, cy = 0.0;
    table->getCenter(cx, cy);
    double x = wafer->placementX(), y = wafer->placementY();
    double originX = 0.0, originY = 0.0, originT = 0.0;
    wafer->getBindDieCorrection(originX, originY, originT);
    if (!table->absMoveT(originT) || !table->wt(kTableWait))
        return 0;

    Held<VisionDataEntry> entry = entryOf(wafer->getVision(), "1st Cam Align");
    if (!entry)
        return cannotAlign(kTestDieOp, "The wafer \"" + wafer->getName().str() + "\" has no \"1st Cam Align\" vision entry");
    entry->setOrientations(1);
    double theta = 0.0;
    if (!privateAutoAlignment(x, y, theta, entry.get(), MVT_WAFER_SITE, nullptr, nullptr, 0))
        return 0;

    // The found die back where the wafer's frame expects it, the table turned by the angle.
    const Point2D corrected = engine::transformPoint({x, y}, -theta, {cx, cy});
    const double t = table->getCurPosT() + theta;
    if (!table->absMoveXYT(bonder->toWaferTableX(corrected.x), bonder->toWaferTableY(corrected.y), t) ||
        !table->wt(kTableWait))
        return 0;

    wafer->putTheta(0.0);  // aligned
    const double offset = wafer->getXIndex() * wafer->getIncreaseMapSizeBy();
    wafer->setBindDieCorrection(corrected.x - offset - wafer->getBindX(), corrected.y - wafer->getBindY(),
                                table->getCurPosT());
    wafer->MarkModified();
    wafer->Store(3);
    queueEvent(engine::ACE_ALIGN_COMPLETED);
    return 1;
}

int AppController::privateAutoAlignWaferStreet(Die* die)
{
    Bonder* bonder = getBonder();
    Held<Wafer> wafer = waferOf(bonder, die);
    if (!canAlign(kStreetOp, bonder, die, wafer))
        return 0;
    WaferDevice* table = bonder->getWaferDevice();
    if (!moveWaferToEjector())
        return 0;
    double originX = 0.0, originY = 0.0, originT = 0.0;
    wafer->getBindDieCorrection(originX, originY, originT);
    if (!table->absMoveT(originT) || !table->wt(kTableWait))
        return 0;

    Held<linAx> headX = rootAxis(LLD_O_AXIS_HEAD_X), headY = rootAxis(LLD_O_AXIS_HEAD_Y);
    const double ejectorX = bonder->getWaferEjectorX(), ejectorY = bonder->getWaferEjectorY();
    auto parkHead = [&] {
        if (headX) headX->absMove(ejectorX);
        if (headY) headY->absMove(ejectorY);
        objSleep(1000);
        if (headX) headX->wt(kHeadWait);
        if (headY) headY->wt(kHeadWait);
    };
    auto headXPos = [&] { return headX ? headX->curPosGet() : 0.0; };
    auto headYPos = [&] { return headY ? headY->curPosGet() : 0.0; };

    // 2. The first guess of the central die.
    Point2D c;
    table->getCenter(c.x, c.y);
    Point2D guess;
    if (wafer->isStreetCenterSet()) {
        guess = {wafer->getStreetCenterX(), wafer->getStreetCenterY()};
    } else {
        guess = {wafer->getCenterX(), wafer->getCenterY()};
        if (Held<WaferElement> element{wafer->getElement(guess.x, guess.y)})
            guess = {element->getX(), element->getY()};
        guess.x += originX;
        guess.y += originY;
    }

    // 3. The die's own entry, only unturned dice.
    Held<VisionDataEntry> entry = entryOf(die->getVision(), "1st Cam Align");
    if (!entry)
        return cannotAlign(kStreetOp, "The die \"" + die->getName().str() + "\" is not taught: it has no \"1st Cam Align\" vision entry");
    entry->setMaxAngle(die->getMaximumAngle());
    entry->setOrientations(1);

    // 4. The table brings the guess under the parked head.
    parkHead();
    if (!table->absMoveXY(bonder->toWaferTableX(guess.x), bonder->toWaferTableY(guess.y))) {
        engine::EngineError(this, 1021, kStreetOp, "Failed to move WaferDevice axis to the reqiured position", 0);
        return 0;
    }
    if (!table->wt(kHeadWait)) {
        engine::EngineError(this, 1021, kStreetOp, "Timeout while WaferDevice axis to the reqiured position", 0);
        return 0;
    }

    // 5. The central die, by the operator's hand when vision misses it.
    bool asked = false;
    double x0 = 0.0, y0 = 0.0, a0 = 0.0, x = 0.0, y = 0.0;
    double t0 = 0.0;
    for (;;) {
        x0 = headXPos();
        y0 = headYPos();
        t0 = table->getCurPosT();
        queueEvent(engine::ACE_INTERFACE_UPDATING_ON);
        x = x0;
        y = y0;
        a0 = 0.0;
        if (privateAutoAlignment(x, y, a0, entry.get(), MVT_DIE_ON_WAFER_SITE, nullptr, nullptr, 0))
            break;
        parkHead();
        if (!table->wt(kTableWait))
            return 0;
        queueEvent(engine::ACE_MANUAL_ALIGNMENT_STARTED_DIE);
        engine::camera::startDownLookingGrab();
        m_autoMode = 0;
        asked = true;
        Assistant* a = engine::assistant();
        if (!a)
            return 0;
        a->start();
        a->reset();
        a->showButton(AB_FINISH, 1);
        a->showButton(AB_CANCEL, 1);
        a->setHeader("Street Align of the Wafer");
        a->setMessage("Move Head to the central Die and Press Finish");
        const int32_t button = engine::askOperator(*a);
        if (button != AB_FINISH) {
            a->reset();
            a->stop();
            queueEvent(engine::ACE_MANUAL_ALIGNMENT_FINISHED);
            queueEvent(engine::ACE_INTERFACE_UPDATING_OFF);
            return 0;
        }
        wafer->setStreetCenterX(bonder->getWaferX());
        wafer->setStreetCenterY(bonder->getWaferY());
        wafer->setStreetCenterSet(1);
        wafer->MarkModified();
        wafer->Store(3);
        a->reset();
        a->stop();
        queueEvent(engine::ACE_MANUAL_ALIGNMENT_FINISHED);
    }
    // Without the operator only for a wafer handled by this machine's cassette handler,
    // switched on (every machine has one, off by default).
    WCH* handler = engine::rootCassetteHandler();
    if (wafer->getWCHEnabled() && handler && handler->isWCHEnabled() && !asked)
        m_autoMode = 1;

    // 6. The central die corrected: the table under the parked head, turned by its angle.
    Point2D w(table->getCurPosX() + (x - x0) + ejectorX, table->getCurPosY() + (y0 - y) - ejectorY);
    const Point2D n = engine::transformPoint(w, -a0, c);
    Point2D centre(n.x - ejectorX, n.y + ejectorY);  // table coordinates
    table->absMoveXYT(centre.x, centre.y, t0 + a0);
    parkHead();
    if (!table->wt(kTableWait))
        return 0;
    if (a0 > 180.0)
        a0 -= 360.0;

    // 7. The street walk.
    const double pitch = wafer->getXIndex();
    const double dy = bonder->getWaferY() - wafer->getCenterY();
    const double diameter = wafer->getDiameter();
    const double h = std::sqrt(diameter * diameter * 0.25 - dy * dy);
    const double limit = 0.7 * h;
    double a = a0;
    Point2D before = centre;
    int k = 2;
    // Aligns the die brought under the parked head at table point p; its table point.
    auto alignAt = [&](const Point2D& p, int32_t wait, Point2D& found) -> int {
        if (!table->absMoveXY(p.x, p.y))
            return -1;
        if (!table->wt(wait))
            return -1;
        parkHead();
        const double hx = headXPos(), hy = headYPos();
        double fx = hx, fy = hy, fa = 0.0;
        if (!privateAutoAlignment(fx, fy, fa, entry.get(), MVT_DIE_ON_WAFER_SITE, nullptr, nullptr, 0))
            return 0;
        found = {p.x + fx - hx, centre.y + hy - fy};
        return 1;
    };
    for (;;) {
        const Point2D previous = centre;
        const Point2D left(centre.x - k * pitch, centre.y), right(centre.x + k * pitch, centre.y);
        k *= 2;
        const double eL = left.x - pitch / 2 - centre.x, eR = right.x + pitch / 2 - centre.x;
        if (std::fabs(eL) > limit || std::fabs(eR) > limit)
            break;
        engine::segmentTrace(engine::SEG_CYCLE, "xCntr: " + num4(centre.x), 3);
        engine::segmentTrace(engine::SEG_CYCLE, "yCntr: " + num4(centre.y), 3);
        engine::segmentTrace(engine::SEG_CYCLE, "xLeft: " + num4(left.x), 3);
        engine::segmentTrace(engine::SEG_CYCLE, "yLeft: " + num4(left.y), 3);
        engine::segmentTrace(engine::SEG_CYCLE, "xRight: " + num4(right.x), 3);
        engine::segmentTrace(engine::SEG_CYCLE, "yRight: " + num4(right.y), 3);

        Point2D foundLeft, foundRight;
        bool edge = false;
        for (int side = 0; side < 2 && !edge; ++side) {
            const int r = side == 0 ? alignAt(left, kTableWait, foundLeft) : alignAt(right, kHeadWait, foundRight);
            if (r < 0)
                return 0;
            if (r == 0) {
                objSleep(2000);
                engine::camera::startDownLookingGrab();
                if (std::fabs(side == 0 ? eL : eR) < 0.75 * h) {
                    queueEvent(engine::ACE_INTERFACE_UPDATING_OFF);
                    return 0;
                }
                edge = true;  // the die lies at the wafer's edge: the walk ends
                a = 0.0;
            }
        }
        if (edge)
            break;
        a = engine::angleDeg(foundLeft, foundRight);
        // The estimate turns with the table about its centre, which is a wafer point: the
        // estimate goes through the wafer point under the parked head and back.
        const Point2D w = engine::transformPoint({centre.x + ejectorX, centre.y - ejectorY}, -a, c);
        centre = {w.x - ejectorX, w.y + ejectorY};
        before = previous;
        if (!table->absMoveT(table->getCurPosT() + a) || !table->wt(kTableWait))
            return 0;
    }

    // 8. The tests: the street angle and the move of the central estimate by the last pass.
    parkHead();
    auto movedTooFar = [](double was, double now, double tolerance) {
        return was != 0.0 && std::fabs(was - now) * 100.0 / std::fabs(was) > tolerance;
    };
    if (std::fabs(a) > wafer->getThetaDieTolerance() || movedTooFar(before.x, centre.x, wafer->getXDieTolerance()) ||
        movedTooFar(before.y, centre.y, wafer->getYDieTolerance())) {
        queueEvent(engine::ACE_INTERFACE_UPDATING_OFF);
        return 0;
    }

    // 9. The origin: the camera over the first die's left upper corner.
    const double dieW = die->getWidth(), dieH = die->getHeight();
    if (!table->absMoveXY(bonder->toWaferTableX(wafer->getBindX() + dieW / 2),
                          bonder->toWaferTableY(wafer->getBindY() - dieH / 2)) ||
        !table->wt(kTableWait))
        return 0;
    if (headX) {
        headX->absMove(headXPos() - dieW / 2);
        headX->wt(kHeadWait);
    }
    if (headY) {
        headY->absMove(headYPos() - dieH / 2);
        headY->wt(kHeadWait);
    }
    wafer->putTheta(0.0);  // aligned
    wafer->getBindDieCorrection(originX, originY, originT);
    wafer->setBindDieCorrection(originX, originY, table->getCurPosT());
    queueEvent(engine::ACE_INTERFACE_UPDATING_OFF);
    queueEvent(engine::ACE_MANUAL_ALIGNMENT_STARTED_DIE);
    teachDieMatrix(wafer.get());
    m_autoMode = 0;
    queueEvent(engine::ACE_MANUAL_ALIGNMENT_FINISHED);
    queueEvent(engine::ACE_ALIGN_COMPLETED);
    return 1;
}

int AppController::privateTeachPartialVideo(engine::ErrorOut error)
{
    Held<Application> app;
    if (Application* current = getCurrentApplication()) {
        current->Remember();
        app.reset(current);
    }
    if (!app)
        return engine::refuseCommand(*this, "AppController::privateTeachPartialVideo",
                                     "There is no current application", error, 1022);
    CTeachPartialVideo wizard(engine::assistant(), this, app.get(), m_sObjName.str(), m_sTrayName.str());
    return runWizard(wizard);
}
