// The teaching wizards' base: the assistant bracket, the button map, the completion
// events, the head moves and the theta correction.

#include "engine/wizards/teach_machine.h"

#include "com/devoziv_lib.h"
#include "engine/db/app_controller.h"
#include "engine/db/bhead.h"
#include "engine/db/bonder.h"
#include "engine/db/camera.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/db/pup_tool.h"
#include "engine/db/wafer_device.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/core/log_file.h"
#include "engine/devices/core/point2d.h"
#include "engine/devices/core/trace.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/devices/operator/assistant.h"
#include "engine/wizards/wizard_common.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace {

using engine::wizard::kMoveWait;
using engine::severity::kDebugLog;

using engine::positionOf;

// A null axis is skipped, so callers can pass an axis that was not found. What absMove and wt
// answer is dropped, so this suits moves whose outcome the caller does not report.
void moveAndWait(linAx* axis, double target, int32_t timeOut)
{
    if (!axis)
        return;
    axis->absMove(target);
    axis->wt(timeOut);
}

// Runs a call on the assistant; what it raises stays here.
template <class Fn>
void guardedAssistant(Fn&& fn) noexcept
{
    // stopAssistant is noexcept and runs in the wizard's destructor, so an exception that got past
    // this catch would terminate the program.
    try {
        fn();
    } catch (...) {
    }
}

}  // namespace

void engine::wizard::stopAssistant(Assistant* assistant) noexcept
{
    if (assistant)
        guardedAssistant([&] { assistant->stop(); });
}

// Each wizard supplies its own event numbers for the four page buttons. Both answerButton and
// onButton read the -1 for other buttons as "no event".
int32_t engine::wizard::eventOfButton(int32_t button, const ButtonEvents& events)
{
    switch (button) {
    case AB_CANCEL: return events.cancel;
    case AB_BACK: return events.back;
    case AB_NEXT: return events.next;
    case AB_FINISH: return events.finish;
    default: return -1;
    }
}

int engine::answerButton(StateMachine& wizard, Assistant* assistant, int32_t event)
{
    // A negative event must not reach the cell lookup, so it gets a null cell and ends up like an
    // empty one.
    const FsmCell* c = event < 0 ? nullptr : wizard.cell(wizard.getState(), event);
    // A cell with only an entry check counts as handled too. Otherwise nothing fires and the
    // result is 1, meaning that the wizard goes on in its present state.
    const int result = c && (c->hasAction() || c->hasEntryCheck()) ? wizard.fire(event) : 1;
    // The page is shown after the event has fired, so it carries the texts and buttons the step
    // has just set.
    if (result && assistant)
        guardedAssistant([&] { assistant->show(); });
    return result;
}

ITeachMachine::ITeachMachine(Assistant* assistant, AppController* controller, int32_t states, int32_t events,
                             int32_t locationMode)
    : StateMachine(states, events), m_assistant(assistant), m_locationMode(locationMode)
{
    if (controller) {
        // reset takes over a reference without adding one, so Remember has to come first. The
        // wizard then gives back its own reference and leaves the caller's alone.
        controller->Remember();
        m_controller.reset(controller);
    }
    if (m_assistant) {
        m_assistant->start();
        m_assistant->reset();
        m_assistant->setButtonText(AB_CANCEL, "Cancel");
        m_assistant->setButtonText(AB_BACK, "Back");
        m_assistant->setButtonText(AB_NEXT, "Next");
        m_assistant->setButtonText(AB_FINISH, "Finish");
        // Derived constructors run after this one and can hide buttons they have no use for.
        for (int32_t b : {AB_CANCEL, AB_BACK, AB_NEXT, AB_FINISH})
            m_assistant->showButton(b, 1);
    }
    m_x = rootAxis(LLD_O_AXIS_HEAD_X);
    m_y = rootAxis(LLD_O_AXIS_HEAD_Y);
    // Mode 0 has no station axis, so locationY() is then null and users of it must test for that.
    m_locationY.reset(getYAxisByMode(locationMode));
    m_z = rootAxis(LLD_O_AXIS_HEAD_Z);
    m_t = rootAxis(LLD_O_AXIS_HEAD_T);
    m_focus = rootAxis(LLD_O_AXIS_HEAD_FOCUS);
    m_usT = rootAxis(LLD_O_AXIS_ULTRASONIC_T);
    Bonder* bonder = controller ? controller->getBonder() : nullptr;
    if (BHead* head = bonder ? bonder->getHead() : nullptr) {
        head->Remember();
        m_head.reset(head);
    }
}

// The body runs before the members are destroyed, so the assistant is stopped while the axes, head
// and controller are still held.
ITeachMachine::~ITeachMachine() { engine::wizard::stopAssistant(m_assistant); }

// The new axis is fetched before reset lets the former one go. Pointers obtained earlier from
// locationY() must not be used after this call.
void ITeachMachine::setLocationMode(int32_t mode)
{
    m_locationMode = mode;
    m_locationY.reset(getYAxisByMode(mode));
}

int ITeachMachine::onButton(int32_t button)
{
    // Unlike answerButton, this does not look into the cell first: a mapped button is fired even
    // when its cell is empty.
    const int32_t event = buttonToEvent(button);
    // A button without an event changes nothing: the same page again.
    const int result = event < 0 ? 1 : fire(event);
    if (result && m_assistant)
        guardedAssistant([&] { m_assistant->show(); });
    return result;
}

int32_t ITeachMachine::buttonToEvent(int32_t button)
{
    return engine::wizard::eventOfButton(
        button, {.cancel = EV_CANCEL, .back = EV_BACK, .next = EV_NEXT, .finish = EV_FINISH});
}

void ITeachMachine::notifyController(int32_t code)
{
    // The index is the completion code and the value is the event queued for it: code 2 queues
    // event 4, code 3 event 0 and code 4 event 1.
    static constexpr int32_t kEventOfCode[] = {2, 3, 4, 0, 1};
    if (!m_controller || code < 0 || code >= static_cast<int32_t>(std::size(kEventOfCode)))
        return;
    m_controller->queueEvent(kEventOfCode[code]);
}

linAx* ITeachMachine::getYAxisByMode(int32_t mode)
{
    switch (mode) {
    // release gives the reference up to the caller, who must put it into a holder, as
    // setLocationMode does with reset.
    case engine::LOCATION_PICK_UP: return rootAxis(LLD_O_AXIS_PU_Y).release();
    case engine::LOCATION_WORK_HOLDER: return rootAxis(LLD_O_AXIS_WH_Y).release();
    default: return nullptr;
    }
}

// There are three routes: a head move for anything but wafer sites, a head move over a wafer point
// when the hint is JMH_Y_STATION_CURRENT, and otherwise a move of the wafer table with the head at
// rest.
int ITeachMachine::moveTo(double x, double y, int32_t moveType, int32_t hint, int32_t option, int32_t keepZ)
{
    Bonder* bonder = m_controller ? m_controller->getBonder() : nullptr;
    if (!bonder)
        return 0;
    if (moveType != MVT_WAFER_SITE) {
        Equipment* root = engine::equipmentRoot();
        // On a dispenser machine the caller's move type is replaced, whatever it was, as long as
        // it is not a wafer site.
        if (root && root->isDispenserMachine())
            moveType = MVT_BOND_SITE;
        // The head move is given the reset height, so the present Z is read first and restored
        // afterwards. A reading of exactly 0 is not restored.
        const double z = positionOf(m_z.get());
        const double theta = m_head ? positionOf(m_head->getTAxis()) : 0.0;
        const double resetHeight = bonder->getResetHeight();
        int moved = 1;
        if (m_head) {
            moved = m_head->moveToPoint(x, y, theta, resetHeight, moveType, hint, option) == 1 ? 1 : 0;
            // The wait is made even after a refused move, and a failed wait turns an accepted move
            // into 0.
            if (m_head->wt(kMoveWait) != 1)
                moved = 0;
        }
        if (z != 0.0)
            moveAndWait(m_z.get(), z, kMoveWait);
        return moved;
    }
    WaferDevice* table = bonder->getWaferDevice();
    // X is the point minus the table position, Y the table position minus the point. With the
    // table at (10, 20), wafer point (12, 5) lies at head position (2, 15). Without a table its
    // position counts as 0.
    if (hint == JMH_Y_STATION_CURRENT) {
        // The head goes over a point given in wafer coordinates.
        const double tx = table ? x - table->getCurPosX() : x;
        const double ty = table ? table->getCurPosY() - y : -y;
        const double z = positionOf(m_z.get());
        const double theta = positionOf(m_t.get());
        const double resetHeight = bonder->getResetHeight();
        int moved = 1;
        if (m_head) {
            moved = m_head->moveToPoint(tx, ty, theta, resetHeight, MVT_UNDEFINED, JMH_Y_STATION_CURRENT, 0) == 1 ? 1 : 0;
            if (m_head->wt(kMoveWait) != 1)
                moved = 0;
        }
        if (z != 0.0 && !keepZ)
            moveAndWait(m_z.get(), z, kMoveWait);
        return moved;
    }
    // The wafer table brings the point under the head.
    if (!table)
        return 0;
    // This solves the same relation for the table: with the head at (2, 15), point (12, 5) needs
    // the table at (10, 20).
    const int moved = table->absMoveXY(x - positionOf(m_x.get()), positionOf(m_y.get()) + y) == 1 ? 1 : 0;
    return table->wt(kMoveWait) == 1 ? moved : 0;
}

int ITeachMachine::moveWithButtonsDisabled(double x, double y, int32_t moveType, int32_t hint)
{
    if (m_assistant) {
        m_assistant->enableButtons(0);
        // Each change of the buttons is followed by show, here before the move starts, so that the
        // operator sees them disabled while it runs.
        m_assistant->show();
    }
    const int moved = moveTo(x, y, moveType, hint, 0, 0);
    if (m_assistant) {
        m_assistant->enableButtons(1);
        m_assistant->show();
    }
    return moved;
}

// The check stops at the first axis that is not initialised. An empty list, or one of null axes
// only, gives true.
bool ITeachMachine::homed(std::initializer_list<sysObj*> axes)
{
    for (sysObj* axis : axes)
        if (axis && !axis->isInit())
            return false;
    return true;
}

int ITeachMachine::correctTheta(double p1[2], double p2[2])
{
    engine::traceLog(">>> ITeachMachine::correctTheta", kDebugLog);
    engine::logBuf(">>> ITeachMachine::correctTheta start.");

    // The rotation centre: the up-looking camera plus the tool's centre at its home angle.
    double cx = 0.0, cy = 0.0;
    // Without an up-looking camera of this type the centre stays at (0, 0), to which the tool's
    // corrections are still added.
    if (Equipment* root = engine::equipmentRoot())
        if (auto* camera = dynamic_cast<BasicCamera*>(root->m_ulc))
            camera->getLocation(cx, cy);
    PUpTool* tool = m_head ? m_head->getPUpTool() : nullptr;
    if (tool) {
        const double home = tool->getToolHomePosition();
        cx += tool->getXCorrection(home);
        cy += tool->getYCorrection(home);
    }

    double d = 0.0;
    // The slope gives an angle between -90 and 90 degrees whichever point comes first: (0, 0) and
    // (10, 1) give about 5.711. Equal X values keep d at 0 and avoid a division by zero.
    if (p2[0] != p1[0])
        d = std::atan((p2[1] - p1[1]) / (p2[0] - p1[0])) * 180.0 / std::acos(-1.0);
    char angle[64];
    std::snprintf(angle, sizeof angle, "%.3f", d);
    engine::traceLog(std::string(">>> ITeachMachine::correctTheta, deltaTheta = ") + angle, kDebugLog);

    linAx* theta = nullptr;
    // The tool's name decides which axis turns. Without a tool the regular theta axis is used.
    if (tool && tool->getName() == PtString("Ultrasonic")) {
        engine::traceLog(">>> ITeachMachine::correctTheta Ultrasonic", kDebugLog);
        engine::logBuf(">>> ITeachMachine::correctTheta Ultrasonic.");
        theta = m_usT.get();
    } else {
        engine::traceLog(">>> ITeachMachine::correctTheta regular theta", kDebugLog);
        engine::logBuf(">>> ITeachMachine::correctTheta regular theta.");
        theta = m_t.get();
    }
    if (theta)
        moveAndWait(theta, theta->curPosGet() + d, -1);

    // The position is read before both axes step by 1.0, because the calculation below needs the
    // place from before that step.
    const double x0 = positionOf(m_x.get());
    const double y0 = positionOf(m_y.get());
    moveAndWait(m_x.get(), x0 + 1.0, -1);
    moveAndWait(m_y.get(), y0 + 1.0, -1);

    // Only the recalculation of the points depends on this limit; theta has already been sent its
    // d, however small.
    if (std::fabs(d) > 0.05) {
        // v joins the head position and the rotation centre, with Y taken in the opposite sense to
        // X. Rotating it and subtracting the original leaves the shift caused by the turn.
        const double vx = cx - x0, vy = y0 - cy;
        double wx = vx, wy = vy;
        engine::rotatePoint(wx, wy, d);
        wx -= vx;
        wy -= vy;
        // The line between the points is rotated as well, before p2 is changed. p1 is then rebuilt
        // from the shifted p2, so the distance between the points stays the same.
        double fx = p1[0] - p2[0], fy = p2[1] - p1[1];
        engine::rotatePoint(fx, fy, d);
        p2[0] -= wx;
        p2[1] += wy;
        p1[0] = p2[0] + fx;
        p1[1] = p2[1] + fy;
    }
    return 1;
}
