// The process step wizard: the die location by two points or a box, then one process step
// run there by hand.

#include "engine/wizards/process_step_wizard.h"

#include "com/devoziv_lib.h"
#include "engine/db/app_controller.h"
#include "engine/db/bhead.h"
#include "engine/db/camera.h"
#include "engine/db/die.h"
#include "engine/db/dispense.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/db/pup_tool.h"
#include "engine/db/trace_log.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/axes/head_coordinates.h"
#include "engine/devices/core/engine_error.h"
#include "engine/devices/core/trace.h"
#include "engine/devices/operator/assistant.h"
#include "engine/production/cycle_components.h"

#include <utility>

namespace {

// Runs a page-by-page state machine that teaches a die centre and then performs one chosen action
// there. The constructor fills the table of states and events, and each button press calls the
// handler of its cell. The two-point route averages m_first and m_second into m_centre, while the
// box route reads m_centre straight from the head. Both routes end in runProcessStep, which calls
// performAction, returns the head and opens the last page. An error text from performAction leads
// through fail to ST_FAILED instead. All points are kept in the coordinates that currentPoint
// reads and moveHead takes, so m_moveType must stay fixed for the wizard's life.
constexpr int32_t kMoveWaitMs = 100000;
constexpr int32_t kReturnWaitMs = 10000;
constexpr int32_t kTraceLevel = 4;
constexpr int32_t kKeepZ = 1;

// Where a step finds its heights (AppController::getOffsetByType).
enum HeightType : int32_t { HT_PICKUP = 1, HT_BOND = 2, HT_DISPENSE = 3, HT_SINTER = 4 };

using engine::positionOf;

void stepTrace(const std::string& text) { engine::segmentTrace(engine::SEG_CYCLE, text, kTraceLevel); }
void stepTrace(const std::string& text, double value) { stepTrace(text + engine::formatFixed(value, 4)); }

// The offsets and the centre of a step in the trace, under the step's own labels.
void traceStep(const std::string& label, double ox, double oy, double cx, double cy)
{
    stepTrace(label + "xOffset: ", ox);
    stepTrace(label + "yOffset: ", oy);
    stepTrace(label + "m_dieCenter.x: ", cx);
    stepTrace(label + "m_dieCenter.y: ", cy);
}

// An action without a case gives an empty text, just as performAction returns an empty text,
// meaning success, for it. A new action therefore needs a case here, in titleOf and in
// performAction.
const char* completionOf(int32_t action)
{
    switch (action) {
    case DA_PU_ULC: return "The die has been placed over the ULC.";
    case DA_PU: return "Pickup completed.";
    case DA_BOND: return "Bond completed.";
    case DA_ALIGN_PICK: return "Align and Pick completed.";
    case DA_DISP_SINGLE:
    case DA_DISP_SHAPE: return "Dispensing completed.";
    case DA_STAMP: return "Stamping completed.";
    case DA_PU_FLUX: return "PickingUp and Fluxing completed.";
    case DA_PU_FLIP: return "PickingUp and Flipping completed.";
    case DA_SINTER: return "Silver Sintering completed.";
    default: return "";
    }
}

// The cast gives null when the device is missing or is no BasicCamera, so callers must test the
// result.
BasicCamera* camera(bool upLooking)
{
    Equipment* root = engine::equipmentRoot();
    return root ? dynamic_cast<BasicCamera*>(upLooking ? root->m_ulc : root->m_dlc) : nullptr;
}

}  // namespace

// The result is both the page header and, through withTitle, the end of a sentence, as in "Next"
// to Bond. The default serves the plain pick and the pick over the up-looking camera alike.
std::string CTeachProcess::titleOf(int32_t action)
{
    switch (action) {
    case DA_BOND: return "Bond";
    case DA_ALIGN_PICK: return "Align and Pick";
    case DA_DISP_SINGLE: return "Single Dot Dispense";
    case DA_DISP_SHAPE: return "Shape Dispense";
    case DA_STAMP: return "Stamp";
    case DA_PU_FLUX: return "PickUp and Flux";
    case DA_PU_FLIP: return "PickUp and Flip";
    case DA_SINTER: return "Sinter";
    default: return "Pickup die";
    }
}

// The location mode is tested first, so a wafer die at the work holder still gets MVT_BOND_SITE.
// The carrier only matters for the remaining modes, where an unknown type falls to MVT_PICK_SITE.
int32_t CTeachProcess::moveTypeOf(int32_t locationMode, int32_t carrierType)
{
    if (locationMode == engine::LOCATION_WORK_HOLDER)
        return MVT_BOND_SITE;
    if (locationMode == engine::LOCATION_NONE)
        return MVT_UNDEFINED;
    switch (carrierType) {
    case DIE_CARRIER_WAFER: return MVT_DIE_ON_WAFER_SITE;
    case DIE_CARRIER_REEL_FEEDER:
    case DIE_CARRIER_WORKHOLDER: return MVT_UNDEFINED;
    default: return MVT_PICK_SITE;
    }
}

CTeachProcess::CTeachProcess(Assistant* assistant, AppController* controller, Die* die, double returnZ,
                             int32_t action, int32_t locationMode, const std::string& dispenseSetName)
    : ITeachMachine(assistant, controller, kStates, kTeachEvents, locationMode), m_action(action),
      m_dispenseSetName(dispenseSetName), m_returnZ(returnZ), m_title(titleOf(action))
{
    // Remember here is paired with Forget in the destructor. The die may be null, so every later
    // use of m_die tests it.
    if (die) {
        die->Remember();
        m_die = die;
    }
    // This must follow the hold above, because the carrier type is read from m_die.
    m_moveType = moveTypeOf(locationMode, m_die ? m_die->getCarrierType() : DIE_CARRIER_UNKNOWN_TYPE);
    stepTrace("current MoveType is : " + std::to_string(m_moveType));
    // The constructor parameter hides the accessor of the same name, hence the explicit this.
    if (Assistant* a = this->assistant()) {
        a->showButton(AB_BACK, 0);
        a->setHeader(m_title);
    }

    // Each cell names the state entered next and the handler run on the way. Cells follow the
    // events and not the captions: from ST_CENTRE_TAUGHT on, the button captioned "Verify" sends
    // EV_NEXT and the one captioned "Next" sends EV_FINISH.
    setCell(ST_START, EV_NEXT, this, ST_CHOOSE_METHOD, &CTeachProcess::chooseMethod, nullptr);
    setCell(ST_CHOOSE_METHOD, EV_NEXT, this, ST_FIRST_POINT, &CTeachProcess::startTwoPoint, nullptr);
    setCell(ST_CHOOSE_METHOD, EV_FINISH, this, ST_BOX, &CTeachProcess::startBox, nullptr);
    setCell(ST_FIRST_POINT, EV_NEXT, this, ST_SECOND_POINT, &CTeachProcess::takeFirstPoint, nullptr);
    setCell(ST_SECOND_POINT, EV_NEXT, this, ST_CENTRE_TAUGHT, &CTeachProcess::takeSecondPoint, nullptr);
    setCell(ST_CENTRE_TAUGHT, EV_NEXT, this, ST_AT_CENTRE, &CTeachProcess::gotoCentre, nullptr);
    setCell(ST_CENTRE_TAUGHT, EV_FINISH, this, ST_DONE, &CTeachProcess::runProcessStep, nullptr);
    // EV_NEXT now circles through centre, first point, second point and back to the centre for as
    // long as the operator wishes. EV_FINISH leaves the circle from any of the three and runs the
    // action.
    setCell(ST_AT_CENTRE, EV_NEXT, this, ST_AT_FIRST_POINT, &CTeachProcess::gotoFirstPoint, nullptr);
    setCell(ST_AT_CENTRE, EV_FINISH, this, ST_DONE, &CTeachProcess::runProcessStep, nullptr);
    setCell(ST_AT_FIRST_POINT, EV_NEXT, this, ST_AT_SECOND_POINT, &CTeachProcess::retakeFirstPoint, nullptr);
    setCell(ST_AT_FIRST_POINT, EV_FINISH, this, ST_DONE, &CTeachProcess::retakeFirstPointAndRun, nullptr);
    setCell(ST_AT_SECOND_POINT, EV_NEXT, this, ST_AT_CENTRE, &CTeachProcess::retakeSecondPoint, nullptr);
    setCell(ST_AT_SECOND_POINT, EV_FINISH, this, ST_DONE, &CTeachProcess::retakeSecondPointAndRun, nullptr);
    setCell(ST_BOX, EV_NEXT, this, ST_DONE, &CTeachProcess::takeBoxCentreAndRun, nullptr);
    // The loop relies on the states from ST_CHOOSE_METHOD to ST_BOX being numbered without a gap.
    // ST_DONE and ST_FAILED lie outside it, so once the step has run only EV_FINISH has a cell.
    for (int32_t state = ST_CHOOSE_METHOD; state <= ST_BOX; ++state)
        setCell(state, EV_CANCEL, this, ST_START, &CTeachProcess::cancel, nullptr);
    setCell(ST_DONE, EV_FINISH, this, ST_START, &CTeachProcess::finish, nullptr);
    setCell(ST_FAILED, EV_FINISH, this, ST_START, &CTeachProcess::finishAfterFailure, nullptr);
    // Leaves ST_START at once, so chooseMethod has prepared the first page before the constructor
    // returns.
    fire(EV_NEXT);
}

CTeachProcess::~CTeachProcess()
{
    if (m_die)
        std::exchange(m_die, nullptr)->Forget();
}

int CTeachProcess::onButton(int32_t button) { return engine::answerButton(*this, assistant(), buttonToEvent(button)); }

// ----- points

CTeachProcess::Point CTeachProcess::currentPoint()
{
    // X is always the head's own. Y is the head's own for MVT_UNDEFINED and MVT_DIE_ON_WAFER_SITE;
    // for the other move types it is made relative to the location's Y axis, when there is one,
    // since that axis takes part in the position too.
    Point p{positionOf(headX()), positionOf(headY())};
    if (m_moveType != MVT_UNDEFINED && m_moveType != MVT_DIE_ON_WAFER_SITE && locationY())
        p.y = engine::calcRelativeCoord(positionOf(locationY()), p.y);
    return p;
}

void CTeachProcess::recomputeCentre()
{
    // First point (100, 50) and second point (104, 47) give the centre (102, 48.5). Every handler
    // that changes a point calls this afterwards, otherwise the action would run at the old
    // centre.
    m_centre.x = (m_first.x + m_second.x) * 0.5;
    m_centre.y = (m_first.y + m_second.y) * 0.5;
}

void CTeachProcess::moveHead(const Point& p) { moveTo(p.x, p.y, m_moveType, JMH_Y_STATION_CURRENT, 0, kKeepZ); }

void CTeachProcess::toolOver(double x, double y, double dT, bool headY)
{
    BHead* head = bondHead();
    PUpTool* tool = head ? head->getPUpTool() : nullptr;
    // Without a tool there is no correction to apply, and the head goes to the plain point.
    if (!tool) {
        moveHead(Point{x, y});
        return;
    }
    // The caller's dT is what the T axis stood at beyond home plus pickup rotation, so this sum
    // gives back that T position. With home 10, rotation 90 and dT 2 the corrections are taken for
    // 102.
    const double angle = tool->getToolHomePosition() + (m_die ? m_die->getPickupToolRotation() : 0.0) + dT;
    const double dy = tool->getYCorrection(angle);
    // X always adds its correction, while Y depends on the axis the point was read on. For y 50
    // and a correction of 0.3 the head goes to 50.3 on its own Y and to 49.7 otherwise.
    moveHead(Point{x + tool->getXCorrection(angle), headY ? y + dy : y - dy});
}

void CTeachProcess::setMessage(const std::string& text)
{
    if (Assistant* a = assistant())
        a->setMessage(text);
}

// ----- steps

int CTeachProcess::chooseMethod()
{
    if (AppController* c = controller())
        c->queueEvent(engine::ACE_MOVE_WITH_HEAD);
    if (Assistant* a = assistant()) {
        a->setButtonText(AB_NEXT, "2Pt");
        a->setButtonText(AB_FINISH, "Box");
        a->showButton(AB_NEXT, 1);
        a->showButton(AB_FINISH, 1);
        a->showButton(AB_CANCEL, 1);
        // Sintering takes its location by box only, so the two-point button is hidden and the
        // message below offers no choice. startBox shows the button again, as its page needs it to
        // go on.
        if (m_action == DA_SINTER)
            a->showButton(AB_NEXT, 0);
    }
    setMessage(m_action == DA_SINTER ? "Please choose Box method for die location."
                                     : "Please choose 2Pt or Box method for die location.");
    return 1;
}

int CTeachProcess::startTwoPoint()
{
    if (Assistant* a = assistant()) {
        a->setButtonText(AB_NEXT, "Next");
        a->setButtonText(AB_FINISH, "Finish");
        a->showButton(AB_FINISH, 0);
    }
    setMessage("Move head to the first reference point and press \"Next\".");
    return 1;
}

int CTeachProcess::takeFirstPoint()
{
    // The point is read before any move, because the head may travel to the expected second point
    // further down.
    m_first = currentPoint();
    if (m_die && m_die->dimensionsTaught()) {
        // The span of the die: its taught size as stored, else the recipe's.
        Point span{m_die->Site::getWidth(), m_die->Site::getHeight()};
        // One missing dimension replaces both, so a stored size is never mixed with the recipe's.
        // The recipe height is negated to give the second point's direction in Y.
        if (span.x == 0.0 || span.y == 0.0)
            span = Point{m_die->getWidth(), -m_die->getHeight()};
        // On a wafer the span's Y is turned round. With no stored size, a 4 by 3 recipe die and a
        // first point at (100, 50), the expected second point is (104, 47) in a pack and (104, 53)
        // on a wafer.
        if ((m_moveType == MVT_UNDEFINED || m_moveType == MVT_DIE_ON_WAFER_SITE) &&
            m_die->getCarrierType() == DIE_CARRIER_WAFER)
            span.y = -span.y;
        // This is only a guess to save the operator the travel; takeSecondPoint overwrites it with
        // the position really taken.
        m_second = Point{m_first.x + span.x, m_first.y + span.y};
        setMessage("Moving to the expected location of the second reference point...");
        moveHead(m_second);
    }
    setMessage("Move head to the second reference point and press \"Next\".");
    return 1;
}

int CTeachProcess::takeSecondPoint()
{
    m_second = currentPoint();
    recomputeCentre();
    if (Assistant* a = assistant()) {
        // From here the captions shift: the Next button verifies the points and the Finish button,
        // captioned "Next", starts the action.
        a->setButtonText(AB_NEXT, "Verify");
        a->setButtonText(AB_FINISH, "Next");
        a->showButton(AB_NEXT, 1);
        a->showButton(AB_FINISH, 1);
    }
    setMessage(withTitle("Press \"Verify\" to verify object reference point or \"Next\" to "));
    return 1;
}

int CTeachProcess::gotoCentre()
{
    recomputeCentre();
    moveHead(m_centre);
    setMessage(withTitle("This is the current refernce point.\r\nPress \"Verify\" to return to the first reference "
                         "point or \"Next\" to "));
    return 1;
}

int CTeachProcess::gotoFirstPoint()
{
    // Only moves the head. The point is read again when the operator leaves the page, so a
    // correction made meanwhile counts, and without one the same place is read again.
    moveHead(m_first);
    setMessage(withTitle("Set new location for the first reference point and press \"Verify\" to return to the "
                         "second reference point or \"Next\" to "));
    return 1;
}

int CTeachProcess::retakeFirstPoint()
{
    // Read the corrected point before moving, or the position of the second point would be stored
    // as the first.
    m_first = currentPoint();
    recomputeCentre();
    moveHead(m_second);
    setMessage(withTitle("Set new location for the second reference point then click \"Verify\" to return to "
                         "object center or \"Next\" to "));
    return 1;
}

int CTeachProcess::retakeSecondPoint()
{
    m_second = currentPoint();
    recomputeCentre();
    moveHead(m_centre);
    setMessage(withTitle("This is the current reference point.\r\nPress \"Verify\" to return to the first reference "
                         "point or \"Next\" to "));
    return 1;
}

int CTeachProcess::retakeFirstPointAndRun()
{
    // Leaving by this button also takes the corrected point, so the action runs at the new centre
    // without a further look at it.
    m_first = currentPoint();
    recomputeCentre();
    return runProcessStep();
}

int CTeachProcess::retakeSecondPointAndRun()
{
    m_second = currentPoint();
    recomputeCentre();
    return runProcessStep();
}

int CTeachProcess::startBox()
{
    if (Assistant* a = assistant()) {
        if (m_action == DA_SINTER)
            a->showButton(AB_NEXT, 1);
        a->setButtonText(AB_NEXT, "Next");
        a->setButtonText(AB_FINISH, "Finish");
        a->showButton(AB_FINISH, 0);
    }
    setMessage(m_action == DA_SINTER
                   ? withTitle("Enclose in box the area at the center of location you wish to place the die. Press "
                               "\"Next\" to ")
                   : withTitle("Enclose in box the area at the center of which lies the reference point (usually the "
                               "center of the die). Press \"Next\" to "));
    return 1;
}

int CTeachProcess::takeBoxCentreAndRun()
{
    if (m_action == DA_SINTER)
        if (Assistant* a = assistant())
            a->showButton(AB_NEXT, 1);
    // The centre is where the head stands now; the size of the box plays no part here.
    m_centre = currentPoint();
    return runProcessStep();
}

int CTeachProcess::finish()
{
    m_dieLocationTaught = 1;
    return 0;
}

int CTeachProcess::cancel()
{
    // Returning 0 ends the wizard, as finish and finishAfterFailure do, while the page handlers
    // return 1. The die location flag is left at 0.
    markCancelled();
    return 0;
}

int CTeachProcess::finishAfterFailure()
{
    m_dieLocationTaught = 0;
    if (AppController* c = controller())
        c->activateCamera(1, 1);
    markStopped();
    return 0;
}

int CTeachProcess::fail(const std::string& message)
{
    // runProcessStep switches the hourglass on and leaves early on a failure, so it is switched
    // off here.
    if (AppController* c = controller())
        c->queueEvent(engine::ACE_HOURGLASS_CURSOR_OFF);
    if (Assistant* a = assistant()) {
        a->showButton(AB_CANCEL, 0);
        a->showButton(AB_NEXT, 0);
        a->showButton(AB_FINISH, 1);
        a->setButtonText(AB_FINISH, "OK");
        a->showError(message);
    }
    // Replaces ST_DONE, the target of the cell being run. ST_FAILED has a cell for EV_FINISH only,
    // which is why the other buttons are hidden above.
    jumpTo(ST_FAILED);
    return 1;
}

// ----- the process step

int CTeachProcess::runProcessStep()
{
    BHead* head = bondHead();
    AppController* c = controller();
    PUpTool* tool = head ? head->getPUpTool() : nullptr;
    const double home = tool ? tool->getToolHomePosition() : 0.0;
    const double rotation = m_die ? m_die->getPickupToolRotation() : 0.0;
    // The turn the operator left on the T axis beyond home plus pickup rotation. With home 10,
    // rotation 90 and the axis at 102, dT is 2. It must be worked out before the action, which may
    // turn the tool.
    const double dT = positionOf(head ? head->getTAxis() : nullptr) - rotation - home;

    if (Assistant* a = assistant()) {
        a->setButtonText(AB_NEXT, "Next");
        a->setButtonText(AB_FINISH, "Finish");
        // Finish stays visible but disabled while the machine works and is enabled again at the
        // end, so the wizard cannot be closed in mid-step.
        a->setButtonVisible(AB_FINISH, 1);
        a->setButtonEnabled(AB_FINISH, 0);
        a->showButton(AB_NEXT, 0);
        a->showButton(AB_CANCEL, 0);
        a->show();
    }
    if (c)
        c->queueEvent(engine::ACE_HOURGLASS_CURSOR_ON);

    // The message decides the outcome: empty means success. On a failure the return moves below
    // are skipped.
    const std::string failure = performAction(dT);
    if (!failure.empty())
        return fail(failure);

    const int32_t headWait = head && head->getDisableHeadTimeout() ? -1 : kMoveWaitMs;
    if (head)
        head->wt(headWait);
    if (m_action == DA_PU_ULC) {
        // The die on the tool goes over the up-looking camera's lens.
        setMessage("Bringing die to the ULC...");
        stepTrace("* DA_PU_ULC: ");
        double lx = 0.0, ly = 0.0;
        // Without an up-looking camera the lens position stays at (0, 0).
        if (BasicCamera* ulc = camera(true))
            ulc->getLocation(lx, ly);
        const double width = m_die ? m_die->getWidth() : 0.0;
        const double height = m_die ? m_die->getHeight() : 0.0;
        // Lens position, tool correction at the home angle and half the die's size are added up. A
        // lens at 200, a correction of 1.5 and a width of 4 give 203.5.
        const double x = lx + (tool ? tool->getXCorrection(home) : 0.0) + 0.5 * width;
        const double y = ly + (tool ? tool->getYCorrection(home) : 0.0) + 0.5 * height;
        moveTo(x, y, MVT_UNDEFINED, JMH_Y_STATION_CURRENT, 0, kKeepZ);
    } else {
        // Stamping shares dispenseLines with the dispense actions but not this call.
        if ((m_action == DA_DISP_SINGLE || m_action == DA_DISP_SHAPE) && c)
            c->catchDispenser();
        moveHead(m_centre);
    }
    // The travel is waited for before Z and T are sent off, so the head does not change height
    // while still on its way.
    if (head)
        head->wt(kReturnWaitMs);
    if (c)
        c->queueEvent(engine::ACE_HOURGLASS_CURSOR_OFF);
    linAx* z = headZ();
    linAx* t = head ? head->getTAxis() : nullptr;
    if (z)
        z->absMove(m_returnZ);
    // Drops dT: in the example of home 10, rotation 90 and the axis at 102, T goes back to 100. Z
    // and T are both started before either is waited for.
    if (t)
        t->absMove(home + rotation);
    if (t)
        t->wt(kMoveWaitMs);
    if (z)
        z->wt(kMoveWaitMs);

    setMessage(completionOf(m_action));
    if (c)
        c->activateCamera(m_action == DA_PU_ULC ? 0 : 1, m_action == DA_PU_ULC ? 0 : 1);
    if (Assistant* a = assistant()) {
        a->setButtonEnabled(AB_FINISH, 1);
        a->show();
    }
    return 1;
}

std::string CTeachProcess::performAction(double dT)
{
    BHead* head = bondHead();
    AppController* c = controller();
    Die* die = m_die;
    const double cx = m_centre.x, cy = m_centre.y;
    const double ox = die ? die->getXPickupOffset() : 0.0;
    const double oy = die ? die->getYPickupOffset() : 0.0;
    // The carrier settles the sign of the Y offset. With a centre at Y 50 and an offset of 0.2, a
    // wafer die is picked at 49.8 and a waffle pack die at 50.2.
    const DIE_CARRIERS_TYPE carrier = die ? die->getCarrierType() : DIE_CARRIER_UNKNOWN_TYPE;
    // Wafer and reel-feeder rows run against the pick-up table's Y.
    const double pickY = carrier == DIE_CARRIER_WAFER || carrier == DIE_CARRIER_REEL_FEEDER ? cy - oy : cy + oy;
    engine::Held<DispenseSet> set(die ? die->getDispenseSetByName(PtString(m_dispenseSetName)) : nullptr);
    const int32_t headWait = head && head->getDisableHeadTimeout() ? -1 : kMoveWaitMs;
    // A posted head step counts once the head finished it without an error.
    auto headStep = [&](int posted) { return posted && head->wt(headWait) == 1; };
    // Unlike headStep this needs a die and adds no wait of its own; a result of 1 from
    // performPickUpDie is the success.
    auto pickUp = [&] { return head && die && head->performPickUpDie(ox + cx, pickY, die) == 1; };

    // The cases below use the head and the controller without further tests, so this must stay
    // ahead of the switch.
    if (!head || !c)
        return m_action == DA_SINTER ? "Failed to Sinter." : "Failed to pick up die.";
    switch (m_action) {
    case DA_PU_ULC:
        setMessage("Picking up die...");
        stepTrace("* pick up die:");
        traceStep("* pick up: ", ox, oy, cx, cy);
        return pickUp() ? "" : "Failed to pick up die.";
    case DA_PU:
        setMessage("Picking up die...");
        stepTrace("* pick up die:");
        traceStep("* pick up: ", ox, oy, cx, cy);
        // Without a pre-pickup alignment the head's pick takes the die where the tool
        // stands: the tool goes over the pick point first, as in a production pick.
        if (die && die->getPrePickupAlign() == 0)
            toolOver(ox + cx, pickY, dT, carrier == DIE_CARRIER_WAFER || carrier == DIE_CARRIER_REEL_FEEDER);
        return headStep(head->pick(ox + cx, pickY, c->getOffsetByType(HT_PICKUP), dT, die, 0, BHead::FROM_CARRIER))
                   ? ""
                   : "Failed to pick up die.";
    case DA_BOND:
        setMessage("Bonding...");
        traceStep("* Bonding: ", ox, oy, cx, cy);
        // The bond adds the Y offset whatever the carrier, unlike pickY, which holds for picks
        // only.
        return headStep(head->bond(ox + cx, oy + cy, c->getOffsetByType(HT_BOND), dT, die, 0, 0.0, BHead::ON_SITE))
                   ? ""
                   : "Failed to bond.";
    case DA_ALIGN_PICK: {
        setMessage("Align and Pickup in process...");
        traceStep("* Align & pickup: ", ox, oy, cx, cy);
        c->m_currentDie.hold(die);  // the die the align-and-pick works on
        // The taught centre is passed without the pickup offsets, which are only traced here.
        return c->executeAlignAndPick(cx, cy, c->getOffsetByType(HT_PICKUP), dT, 0) ? "" : "Failed to Align and Pick.";
    }
    case DA_DISP_SINGLE:
    case DA_DISP_SHAPE:
    case DA_STAMP: {
        const bool stamp = m_action == DA_STAMP;
        setMessage(stamp ? "Stamping..." : "Shape Dispensing...");
        if (!stamp) {
            stepTrace("Dispensing: xOffset: ", ox);
            stepTrace("Dispensing: yOffset: ", oy);
        }
        int32_t position = 0;
        // A null set marks the stamp; the two dispense actions pass the set found by name. The
        // centre goes in without the pickup offsets.
        const int done = c->dispenseLines(die, cx, cy, c->getOffsetByType(HT_DISPENSE), 0.0,
                                          stamp ? nullptr : set.get(), position, 1);
        return done ? "" : stamp ? "Failed to Stamp." : "Failed to Dispense.";
    }
    case DA_PU_FLUX:
        setMessage("PickingUp and Fluxing...");
        // The die must be on the tool before it can be fluxed, and the separate messages tell the
        // operator which half failed.
        if (!pickUp())
            return "Failed to pick up die.";
        return headStep(head->flux(die, 0)) ? "" : "Failed to flux.";
    case DA_PU_FLIP: {
        setMessage("PickingUp and Fliping...");
        if (!pickUp())
            return "Failed to pick up die.";
        CycleComponents components;  // only this die
        components.pDie.hold(die);
        return c->performFlipping(components) ? "" : "Failed to flip.";
    }
    case DA_SINTER:
        setMessage("Silver Sintering...");
        if (!die)
            stepTrace("* * 21 NULL DIE ");
        return headStep(head->Sintering(die, cx, cy, c->getOffsetByType(HT_SINTER), 0)) ? "" : "Failed to Sinter.";
    default:
        return "";
    }
}
