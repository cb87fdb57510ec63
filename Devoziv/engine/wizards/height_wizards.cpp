// The reset height, Z height and height measuring wizards.

#include "engine/wizards/height_wizards.h"

#include "com/devoziv_lib.h"
#include "engine/db/app_controller.h"
#include "engine/db/bhead.h"
#include "engine/db/bonder.h"
#include "engine/db/cell.h"
#include "engine/db/die_carrier.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/db/par_list.h"
#include "engine/db/pup_tool.h"
#include "engine/db/site_parameter.h"
#include "engine/db/tray.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/core/engine_error.h"
#include "engine/devices/core/trace.h"
#include "engine/devices/operator/assistant.h"
#include "engine/wizards/wizard_common.h"

#include <cstdlib>

namespace {

using engine::wizard::kMoveWait;
using engine::wizard::kTouchWait;

// Skips an axis that is not there, so the callers can run one sequence of moves on heads that lack
// an axis.
void moveAndWait(linAx* axis, double target)
{
    if (!axis)
        return;
    axis->absMove(target);
    axis->wt(kMoveWait);
}


}  // namespace

// ---------------------------------------------------------------------------------------
// Reset height

CTeachResetHeight::CTeachResetHeight(Assistant* assistant, AppController* controller, int32_t ownerKind,
                                     const std::string& objectName)
    : StateMachine(5, 3), m_assistant(assistant), m_ownerKind(ownerKind), m_name(objectName)
{
    // The extra Remember pairs with the release that m_controller does when the wizard is
    // destroyed; reset() alone would give away a reference the caller still counts on. The bonder
    // pointer stays valid because the controller is held.
    if (controller) {
        controller->Remember();
        m_controller.reset(controller);
        m_bonder = controller->getBonder();
    }
    if (m_assistant) {
        m_assistant->start();
        m_assistant->reset();
    }
    using W = CTeachResetHeight;
    // Each row is state, event, next state and action. The action of a row prepares the page of
    // the state it leads to, so the page for ST_JOG_Z is built on the way out of ST_START.
    setCell(ST_START, EV_NEXT, this, ST_JOG_Z, &W::showJogPage, nullptr);
    setCell(ST_JOG_Z, EV_CANCEL, this, ST_END, &W::cancel, nullptr);
    setCell(ST_JOG_Z, EV_FINISH, this, ST_DONE, &W::takeResetHeight, nullptr);
    setCell(ST_DONE, EV_FINISH, this, ST_END, &W::finish, nullptr);
    setCell(ST_FAILED, EV_FINISH, this, ST_END, &W::finishAfterError, nullptr);
    // Runs showJogPage at once, so the wizard already waits in ST_JOG_Z when the constructor
    // returns. The cells must be set before this.
    fire(EV_NEXT);
}

// Closes what start() opened in the constructor, whichever way the wizard ended.
CTeachResetHeight::~CTeachResetHeight() { engine::wizard::stopAssistant(m_assistant); }

int CTeachResetHeight::onButton(int32_t button)
{
    // A negative event means that the button has no meaning here, and the cell is then not looked
    // up at all.
    const int32_t event =
        engine::wizard::eventOfButton(button, {.cancel = EV_CANCEL, .next = EV_NEXT, .finish = EV_FINISH});
    // A button without an event, or without a step on this page, leaves the page as it is.
    const engine::FsmCell* step = event < 0 ? nullptr : cell(getState(), event);
    // Firing an empty cell is avoided on purpose of the page: Next in ST_JOG_Z, for example, has
    // no row, so the result is 1 and the same page is shown again. An action that returns 0 ends
    // the wizard, and the page is not redrawn.
    const int result = step && step->hasAction() ? fire(event) : 1;
    if (result && m_assistant)
        m_assistant->show();
    return result;
}

// Returns one reference that the caller must release, or null for an unknown kind, a missing
// object or a missing bonder. The branches differ in how they get that reference.
PtObject* CTeachResetHeight::findOwner() const
{
    if (!m_bonder)
        return nullptr;
    const PtString name(m_name);
    PtObject* found = nullptr;
    switch (m_ownerKind) {
    case OWNER_BONDER: found = m_bonder; break;
    case OWNER_TRAY: found = m_bonder->getTrayByName(name); break;
    case OWNER_CARRIER: found = m_bonder->getDieCarrierByName(name); break;
    case OWNER_SCELL: return m_bonder->getSingleCellByName(name);  // already held
    case OWNER_MCELL: return m_bonder->getMultiCellByName(name);
    default: return nullptr;
    }
    // The bonder, tray and carrier pointers are borrowed, so a reference is added here. The two
    // cell lookups return early because theirs already carries one; adding another would leak the
    // cell.
    if (found)
        found->Remember();
    return found;
}

std::string CTeachResetHeight::header() const
{
    switch (m_ownerKind) {
    case OWNER_BONDER: return "Bonder reset height teaching";
    case OWNER_TRAY: return "Tray " + m_name + " reset height teaching";
    case OWNER_CARRIER: {
        // The carrier is borrowed for its type alone. When it is missing, the title falls back to
        // the bare name.
        DieCarrier* carrier = m_bonder ? m_bonder->getDieCarrierByName(PtString(m_name)) : nullptr;
        const DIE_CARRIERS_TYPE type = carrier ? carrier->getType() : DIE_CARRIER_WAFER;
        // A gel pack named A1 gives "Gel Pack A1 reset height teaching"; a wafer or a missing
        // carrier gives "A1 reset height teaching".
        const char* kind = !carrier                         ? ""
                           : type == DIE_CARRIER_WAFFLE     ? "Waffle "
                           : type == DIE_CARRIER_GEL_PACK   ? "Gel Pack "
                                                            : "";
        return kind + m_name + " reset height teaching";
    }
    case OWNER_SCELL: return "Single Cell " + m_name + " reset height teaching";
    case OWNER_MCELL: return "Multi Cell " + m_name + " reset height teaching";
    default: return m_name + " reset height teaching";
    }
}

int CTeachResetHeight::showJogPage()
{
    if (!m_assistant)
        return 1;
    m_assistant->setHeader(header());
    m_assistant->showButton(AB_CANCEL, 1);
    m_assistant->showButton(AB_FINISH, 1);
    // The height must clear the whole travel because other code raises Z to it before moving X and
    // Y, as the load cell moves of forceMeasure do.
    m_assistant->setMessage("Move Z axis to the correct reset height.\nVerify collision-free movement over complete "
                            "travel of X, Y, Ywh and Ypu axes.");
    return 1;
}

// Leaves a single button, Ok, which fires EV_FINISH and so reaches finishAfterError from
// ST_FAILED. Without an assistant the state still changes.
void CTeachResetHeight::showError(const std::string& text)
{
    if (m_assistant) {
        m_assistant->showButton(AB_CANCEL, 0);
        m_assistant->showButton(AB_NEXT, 0);
        m_assistant->setButtonText(AB_FINISH, "Ok");
        m_assistant->showButton(AB_FINISH, 1);
        m_assistant->showError(text);
    }
    // Called from inside an action, this jump has to win over the target of the running cell,
    // which would otherwise be ST_DONE.
    jumpTo(ST_FAILED);
}

// Reads the height where the operator left the axis; nothing is moved here. It returns 1 on errors
// too, since the wizard must stay alive until the operator has answered the error page.
int CTeachResetHeight::takeResetHeight()
{
    BHead* head = m_bonder ? m_bonder->getHead() : nullptr;
    linAx* z = head ? head->getZAxis() : nullptr;
    // Takes over the reference from findOwner and releases it on each return below.
    engine::Held<PtObject> owner(findOwner());
    if (!z || !z->isInit() || !owner) {  // an axis not homed reads no height
        showError("Error setting reset height.");
        return 1;
    }
    if (m_ownerKind != OWNER_BONDER) {
        // Only the bonder keeps a reset height; reporting one for another object would
        // claim a height that is kept nowhere.
        showError("Reset height is not stored for this object.");
        return 1;
    }
    // The full reading is kept; the 4 decimals are for the message alone. A position of 12.34567
    // is stored as it is and shown shortened.
    const double height = z->curPosGet();
    m_bonder->setResetHeight(height);
    if (ParList* params = m_bonder->generalParList())
        params->Store(3);
    // The result page has one way out: Finish, now labelled Ok, which leads from ST_DONE to
    // finish().
    if (m_assistant) {
        m_assistant->setMessage("Reset height was set to " + engine::formatFixed(height, 4) + ".");
        m_assistant->showButton(AB_CANCEL, 0);
        m_assistant->showButton(AB_NEXT, 0);
        m_assistant->setButtonText(AB_FINISH, "Ok");
        m_assistant->showButton(AB_FINISH, 1);
    }
    return 1;
}

// Reports success to the controller as a queued event, then ends the wizard with 0. No mark is
// set, which tells this end from the other two.
int CTeachResetHeight::finish()
{
    if (m_controller)
        m_controller->queueEvent(engine::ACE_RESET_HEIGHT_TEACHING_FINISHED);
    return 0;
}

int CTeachResetHeight::cancel()
{
    markCancelled();
    if (m_controller)
        m_controller->queueEvent(engine::ACE_RESET_HEIGHT_TEACHING_CANCELLED);
    return 0;
}

// Queues the same event as cancel(), because no height was taken in either case, but marks the
// wizard stopped instead of cancelled.
int CTeachResetHeight::finishAfterError()
{
    markStopped();
    if (m_controller)
        m_controller->queueEvent(engine::ACE_RESET_HEIGHT_TEACHING_CANCELLED);
    return 0;
}

// ---------------------------------------------------------------------------------------
// The touch

CHeightTouch::CHeightTouch(Assistant* assistant, AppController* controller, bool measuring, const std::string& name)
    : ITeachMachine(assistant, controller, kStates, kTeachEvents, engine::LOCATION_NONE), m_measuring(measuring),
      m_name(name)
{
    // The force starts at the bonder's default and can be replaced by what the operator types
    // before the touch. Without a controller or bonder it starts at 0.
    Bonder* bonder = controller ? controller->getBonder() : nullptr;
    m_force = bonder ? bonder->getDefaultForceForHeightMeasurement() : 0.0;
}

// The failed state comes in as a parameter because the two wizards number it differently:
// ST_FAILED is 4 in CTeachZHeight and 3 in CMeasureHeight.
void CHeightTouch::showError(const std::string& text, int32_t failedState)
{
    if (Assistant* a = assistant()) {
        a->showButton(AB_CANCEL, 0);
        a->showButton(AB_BACK, 0);
        a->showButton(AB_NEXT, 0);
        if (m_measuring)
            a->setButtonText(AB_FINISH, "OK");
        a->showButton(AB_FINISH, 1);
        a->showError(text);
    }
    jumpTo(failedState);
}

// Refuses to go on without a usable tool. The result is 1 in both cases; a refusal is seen from
// the state, which showError has changed to failedState.
int CHeightTouch::checkTool(int32_t failedState, const std::string& placeText)
{
    PUpTool* tool = bondHead() ? bondHead()->getPUpTool() : nullptr;
    const std::string name = tool ? tool->getToolName().str() : std::string();
    // A missing tool gives an empty name and is caught here too, so the pointer can be used
    // without a check below.
    if (name.empty() || name == "Empty Tool") {
        showError("Empty tool couldn't be used.", failedState);
        return 1;
    }
    if (!tool->isToolHolderPresent()) {
        showError("Pickup tool holder sensor is off. Measurement aborted.", failedState);
        return 1;
    }
    if (Assistant* a = assistant())
        a->setMessage(placeText);
    return 1;
}

void CHeightTouch::showForcePage(bool hideBack)
{
    Assistant* a = assistant();
    if (!a)
        return;
    if (hideBack)
        a->showButton(AB_BACK, 0);
    a->setMessage("Enter the force value,\nPress \"Next\" to continue.");
    // The suggested value is cut to a whole number: a default of 50.7 is offered as 50, and that
    // is used if the operator accepts it unchanged.
    a->askInput("Force : ", PT_INTEGER, std::to_string(static_cast<long long>(m_force)));
}

// Turns the tool to its home angle, shifts X and Y by the tool's offset from the camera, presses
// down with the force and reads the contact height. z is written on success alone.
bool CHeightTouch::touch(double& z, int32_t failedState)
{
    Assistant* a = assistant();
    BHead* head = bondHead();
    PUpTool* tool = head ? head->getPUpTool() : nullptr;
    if (a) {
        // The buttons are locked while the head moves, because this call blocks until the touch is
        // over. Both ways out unlock them again.
        a->enableButtons(0);
        a->show();
    }
    const bool dispenser = engine::rootDispenserMachine();
    linAx* x = headX();
    // On a dispenser machine the head's WHY axis does the Y part of the move, and the correction
    // below changes its sign to match.
    linAx* y = dispenser && head ? head->getWHYAxis() : headY();
    linAx* zAxis = headZ();
    const double z0 = zAxis ? zAxis->curPosGet() : 0.0;

    // The tool at its home angle; an ultrasonic tool turns on its own theta axis.
    if (head && tool) {
        // The turn must come before the corrections are read, since they depend on the theta
        // angle.
        moveAndWait(head->getTAxis(), tool->getToolHomePosition());
        if (tool->getToolName().str() == "Ultrasonic") {
            head->setCurrentTAxis(0);
            head->setCurrentTAxis(1);
        }
    }
    // Fetched again after the switch above, so that the angle comes from the axis that is current
    // now.
    linAx* theta = head ? head->getTAxis() : nullptr;
    const double t = theta ? theta->curPosGet() : 0.0;

    // The tool centre where the camera centre stood.
    const double x0 = x ? x->curPosGet() : 0.0, y0 = y ? y->curPosGet() : 0.0;
    // With y0 at 100 and a correction of 2.5, Y goes to 102.5, or to 97.5 on a dispenser machine.
    const double dy = tool ? (dispenser ? -tool->getYCorrection(t) : tool->getYCorrection(t)) : 0.0;
    const double dx = tool ? tool->getXCorrection(t) : 0.0;
    // When measuring, X and Y start together and are then both awaited. When teaching, Y finishes
    // before X starts.
    if (m_measuring) {
        if (x) x->absMove(x0 + dx);
        if (y) y->absMove(y0 + dy);
        if (x) x->wt(kMoveWait);
        if (y) y->wt(kMoveWait);
    } else {
        moveAndWait(y, y0 + dy);
        moveAndWait(x, x0 + dx);
    }

    // The force page was put up by the previous step, so its input is collected here, just before
    // it is needed.
    const std::string input = a ? a->takeInput() : std::string();
    if (!input.empty()) {
        char* end = nullptr;
        // The text counts only if all of it is a number: "50" sets the force to 50, while "50g"
        // stops at the g and leaves the earlier force in place.
        const double typed = std::strtod(input.c_str(), &end);
        if (end && *end == '\0')
            m_force = typed;
    }
    // Needs both the start of the touch and its completion within the wait; a missing head counts
    // as a failed touch.
    const bool touched = head && head->touchSurface(m_force) && head->wt(kTouchWait);
    if (!touched) {
        if (a)
            a->enableButtons(1);
        if (m_measuring) {
            moveAndWait(zAxis, z0);
            showError("An error occured during measuring height", failedState);
        } else {
            Bonder* bonder = controller() ? controller()->getBonder() : nullptr;
            // Teaching raises Z to the bonder's reset height, and to the starting Z if there is no
            // bonder.
            moveAndWait(zAxis, bonder ? bonder->getResetHeight() : z0);
            showError("An error occured during measuring Z height", failedState);
        }
        return false;
    }
    if (a) {
        a->enableButtons(1);
        a->show();
    }
    // A successful touch implies a head, so no check is needed here.
    z = head->getTouchedHeight();
    if (m_measuring)
        moveAndWait(zAxis, z0);
    moveAndWait(x, x0);
    moveAndWait(y, y0);
    return true;
}

// ---------------------------------------------------------------------------------------
// Z height of a site

CTeachZHeight::CTeachZHeight(Assistant* assistant, AppController* controller, SiteParameter* site)
    : CHeightTouch(assistant, controller, false, "Z"), m_site(site)
{
    // Keeps the site alive until the destructor's Forget; the two must stay paired.
    if (m_site)
        m_site->Remember();
    // The parameter hides the inherited accessor of the same name, hence this->.
    if (Assistant* a = this->assistant()) {
        a->setHeader("Teaching Z Height");
        a->showButton(AB_BACK, 0);
        a->showButton(AB_FINISH, 0);
    }
    using W = CTeachZHeight;
    // Pages run one step ahead of the actions: ST_FORCE shows the placing page, Next there shows
    // the force page in ST_TOUCH, and Next there does the touch.
    setCell(ST_START, EV_NEXT, this, ST_FORCE, &W::checkTool, nullptr);
    setCell(ST_FORCE, EV_NEXT, this, ST_TOUCH, &W::askForce, nullptr);
    setCell(ST_FORCE, EV_CANCEL, this, ST_END, &W::cancel, nullptr);
    setCell(ST_TOUCH, EV_NEXT, this, ST_DONE, &W::touchAndStore, nullptr);
    setCell(ST_TOUCH, EV_CANCEL, this, ST_END, &W::cancel, nullptr);
    setCell(ST_DONE, EV_NEXT, this, ST_END, &W::finish, nullptr);
    setCell(ST_DONE, EV_FINISH, this, ST_END, &W::finishAfterError, nullptr);
    setCell(ST_FAILED, EV_FINISH, this, ST_END, &W::cancel, nullptr);
    // Cancel on the error page ends too: an empty cell would send the wizard back to its
    // start, where neither Cancel nor Finish leads out.
    setCell(ST_FAILED, EV_CANCEL, this, ST_END, &W::cancel, nullptr);
    // Runs the tool check during construction, so the wizard comes out in ST_FORCE, or in
    // ST_FAILED when the tool is refused.
    fire(EV_NEXT);
}

CTeachZHeight::~CTeachZHeight()
{
    if (m_site)
        m_site->Forget();
}

int CTeachZHeight::checkTool()
{
    return CHeightTouch::checkTool(ST_FAILED,
                                   "Place the camera above the site and press \"Next\" to measure Z height.");
}

int CTeachZHeight::askForce()
{
    showForcePage(false);
    return 1;
}

int CTeachZHeight::touchAndStore()
{
    double z = 0.0;
    // The error page is already up and the state is ST_FAILED; 1 keeps the wizard running for the
    // answer.
    if (!touch(z, ST_FAILED))
        return 1;
    if (m_site) {
        // The site gets the raised value while the message gives the contact itself: a touch at
        // 12.5 stores 12.8 and shows 12.5000.
        m_site->putZ(z + kAboveContact);
        m_site->Store(3);
    }
    if (Assistant* a = assistant()) {
        a->setMessage("Z height = " + engine::formatFixed(z, 4) + ".");
        a->showButton(AB_CANCEL, 0);
        // Next becomes the OK button here, so the normal end comes through EV_NEXT in ST_DONE.
        a->setButtonText(AB_NEXT, "OK");
    }
    return 1;
}

int CTeachZHeight::finish()
{
    if (controller())
        controller()->queueEvent(engine::ACE_Z_HEIGHT_TEACHING_FINISHED);
    return 0;
}

// Also serves both buttons of the error page, so a failed touch is reported to the controller as a
// cancelled teaching.
int CTeachZHeight::cancel()
{
    markCancelled();
    if (controller())
        controller()->queueEvent(engine::ACE_Z_HEIGHT_TEACHING_CANCELLED);
    return 0;
}

int CTeachZHeight::finishAfterError()
{
    markStopped();
    if (controller())
        controller()->queueEvent(engine::ACE_Z_HEIGHT_TEACHING_CANCELLED);
    return 0;
}

// ---------------------------------------------------------------------------------------
// Height measuring

const char* CMeasureHeight::typeName(int32_t type)
{
    switch (type) {
    case HM_Z: return "Z";
    case HM_PU: return "Pickup";
    case HM_BOND: return "Bond";
    case HM_DISP: return "Dispense";
    case HM_SINT: return "Silver Sintering";
    default: return "";
    }
}

// The type fixes the name used in the header and messages, and later tells the controller which
// height it receives.
CMeasureHeight::CMeasureHeight(Assistant* assistant, AppController* controller, int32_t type)
    : CHeightTouch(assistant, controller, true, typeName(type)), m_type(type)
{
    if (Assistant* a = this->assistant()) {
        a->setHeader("Measuring " + m_name + " Height");
        a->showButton(AB_BACK, 0);
        a->showButton(AB_FINISH, 0);
    }
    using W = CMeasureHeight;
    setCell(ST_START, EV_NEXT, this, ST_FORCE, &W::checkTool, nullptr);
    setCell(ST_FORCE, EV_NEXT, this, ST_TOUCH, &W::askForce, nullptr);
    setCell(ST_FORCE, EV_CANCEL, this, ST_END, &W::cancel, nullptr);
    setCell(ST_TOUCH, EV_NEXT, this, ST_DONE, &W::touchAndHand, nullptr);
    setCell(ST_TOUCH, EV_CANCEL, this, ST_END, &W::cancel, nullptr);
    setCell(ST_FAILED, EV_FINISH, this, ST_END, &W::cancel, nullptr);
    // Cancel on the error page ends too: an empty cell would send the wizard back to its
    // start, where neither Cancel nor Finish leads out.
    setCell(ST_FAILED, EV_CANCEL, this, ST_END, &W::cancel, nullptr);
    setCell(ST_DONE, EV_FINISH, this, ST_END, &W::finish, nullptr);
    fire(EV_NEXT);
}

int CMeasureHeight::checkTool()
{
    return CHeightTouch::checkTool(
        ST_FAILED, "Move the camera above the site and press \"Next\" to measure " + m_name + " height.");
}

int CMeasureHeight::askForce()
{
    showForcePage(true);
    return 1;
}

// Hands the raised height to the controller and reports the contact height in the trace and on the
// page. After a failed touch the controller is given nothing.
int CMeasureHeight::touchAndHand()
{
    double z = 0.0;
    if (!touch(z, ST_FAILED))
        return 1;
    // The controller keeps the process heights (types 1 to 4) for the process steps;
    // nothing is stored.
    if (controller())
        controller()->setOffsetByType(z + kAboveContact, m_type);
    engine::traceLog("Height = " + engine::formatFixed(z, 4), 1);
    if (Assistant* a = assistant()) {
        a->setMessage(m_name + " height = " + engine::formatFixed(z, 4) + ".");
        a->showButton(AB_BACK, 0);
        a->showButton(AB_NEXT, 0);
        a->showButton(AB_CANCEL, 0);
        a->setButtonText(AB_FINISH, "OK");
        a->showButton(AB_FINISH, 1);
    }
    return 1;
}

// Queues no event: the controller received the height in touchAndHand.
int CMeasureHeight::finish() { return 0; }

// Reached from the pages before the touch and from the error page, so no height has been handed
// over at this point.
int CMeasureHeight::cancel()
{
    markCancelled();
    if (controller())
        controller()->queueEvent(engine::ACE_CALIBRATION_CANCELLED);
    return 0;
}
