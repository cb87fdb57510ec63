// The tool replace station teaching wizard.

#include "engine/wizards/tool_station_wizard.h"

#include "com/devoziv_lib.h"
#include "engine/db/app_controller.h"
#include "engine/db/bhead.h"
#include "engine/db/bonder.h"
#include "engine/db/pup_tool.h"
#include "engine/db/tool_station.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/devices/operator/assistant.h"
#include "engine/production/command_objects.h"
#include "engine/wizards/failure_page.h"
#include "engine/wizards/wizard_common.h"

#include <string>
#include <utility>

namespace {

using engine::wizard::kNoTimeOut;
constexpr int32_t kZResetPoint = 4;  // Z's named point the head uses as its reset position

constexpr const char* kCannotLower = "Error: Can not lower Tool Station";
constexpr const char* kCannotRaise = "Error: Can not raise Tool Station";
constexpr const char* kCannotMove = "Error: The head could not move to its position";
constexpr const char* kNoHolder = "Error: Tool Holder is not on the Head";
constexpr const char* kAtHome = "Move Theta to the new home position and Click \"Next\" when ready ";

// 1 when the axis reached the target; 0 without an axis or when the move failed.
int tryMoveAndWait(linAx* axis, double target)
{
    // The && order matters: the wait is reached only when the axis exists and has accepted the
    // move, so a refused move returns 0 at once.
    return axis && axis->absMove(target) && axis->wt(kNoTimeOut) ? 1 : 0;
}

int toPointAndWait(linAx* axis, int32_t point)
{
    return axis && axis->moveToPoint(point) && axis->wt(kNoTimeOut) ? 1 : 0;
}

using engine::positionOf;

}  // namespace

// Gathers the axes, tool, station and slot, fills the transition table and fires the first step.
// Whatever could not be found stays null here without an error; gotoSlot later refuses to go on
// without the bonder, slot, tool or station, and the steps check the axes as they use them.
CTeachToolReplaceStation::CTeachToolReplaceStation(Assistant* assistant, AppController* controller,
                                                   int32_t slotIndex)
    : StateMachine(kStates, kEvents), m_slotIndex(slotIndex), m_assistant(assistant)
{
    m_controller = engine::holdOwn(controller);
    if (m_assistant) {
        m_assistant->start();
        m_assistant->reset();
        m_assistant->setHeader("Tool Replace Station teach");
        m_assistant->setButtonText(AB_CANCEL, "Cancel");
        m_assistant->setButtonText(AB_BACK, "Back");
        m_assistant->setButtonText(AB_NEXT, "Next");
        m_assistant->setButtonText(AB_FINISH, "Finish");
    }
    showButton(AB_NEXT, true);
    showButton(AB_CANCEL, true);
    if (LLDObjFactory* factory = rootLLDObjFactory()) {
        m_x.reset(factory->getAxis(LLD_O_AXIS_HEAD_X));
        m_y.reset(factory->getAxis(LLD_O_AXIS_HEAD_Y));
        m_z.reset(factory->getAxis(LLD_O_AXIS_HEAD_Z));
        m_t.reset(factory->getAxis(LLD_O_AXIS_HEAD_T));
        m_focus.reset(factory->getAxis(LLD_O_AXIS_HEAD_FOCUS));
    }
    m_bonder = engine::holdOwn(controller ? controller->getBonder() : nullptr);
    if (BHead* head = m_bonder ? m_bonder->getHead() : nullptr) {
        m_tool = engine::holdOwn(head->getPUpTool());
        m_station = engine::holdOwn(head->getToolStation());
    }
    if (m_station)
        m_slot.reset(m_station->getSlotByIndex(slotIndex));

    using W = CTeachToolReplaceStation;
    // The same event means different things by state: EV_FINISH abandons at ST_START, skips the
    // turning point at ST_HOLDER_TAUGHT and ends the wizard at ST_SLOT_TAUGHT and ST_FAILED.
    setCell(ST_START, EV_FINISH, this, ST_DONE, &W::cancel, nullptr);
    setCell(ST_START, EV_NEXT, this, ST_AT_SLOT, &W::gotoSlot, nullptr);
    setCell(ST_AT_SLOT, EV_NEXT, this, ST_TOOL_OVER_HOLDER, &W::takeHolderCentre, nullptr);
    setCell(ST_TOOL_OVER_HOLDER, EV_NEXT, this, ST_STATION_RAISED, &W::raiseStation, nullptr);
    setCell(ST_STATION_RAISED, EV_NEXT, this, ST_HOLDER_TAUGHT, &W::takeHolderPosition, nullptr);
    setCell(ST_STATION_RAISED, EV_BACK, this, ST_STATION_RAISED, nullptr, &W::lowerAndRaiseAgain);
    // Both ways out of ST_HOLDER_TAUGHT lead to ST_TURNING_DONE, so theta home is taught whether
    // or not a turning point was taken.
    setCell(ST_HOLDER_TAUGHT, EV_FINISH, this, ST_TURNING_DONE, &W::skipTurningPoint, nullptr);
    setCell(ST_HOLDER_TAUGHT, EV_NEXT, this, ST_TURNING_DONE, &W::takeTurningPoint, nullptr);
    setCell(ST_TURNING_DONE, EV_NEXT, this, ST_SLOT_TAUGHT, &W::takeHomePosition, nullptr);
    setCell(ST_SLOT_TAUGHT, EV_FINISH, this, ST_DONE, &W::finish, nullptr);
    setCell(ST_FAILED, EV_FINISH, this, ST_DONE, &W::finishAfterFailure, nullptr);
    // Cancel gets a cell only up to ST_TURNING_DONE. ST_SLOT_TAUGHT and ST_FAILED have none and
    // are left through Finish.
    for (int32_t s = ST_START; s <= ST_TURNING_DONE; ++s)
        setCell(s, EV_CANCEL, this, ST_DONE, &W::cancel, nullptr);
    // Must stay last: gotoSlot, the action of this transition, uses the table, the axes and the
    // slot set up above.
    fire(EV_NEXT);
}

CTeachToolReplaceStation::~CTeachToolReplaceStation()
{
    // Closes the assistant bracket that the constructor opened with start().
    engine::wizard::stopAssistant(m_assistant);
}

int CTeachToolReplaceStation::onButton(int32_t button)
{
    const int32_t event = engine::wizard::eventOfButton(
        button, {.cancel = EV_CANCEL, .back = EV_BACK, .next = EV_NEXT, .finish = EV_FINISH});
    return engine::answerButton(*this, m_assistant, event);
}

// Distance from camera to tool along X. The camera stands at tool position minus offset: with a
// slot at 120 and an offset of 30, gotoSlot drives the head to 90, and takeHolderCentre later adds
// 30 to get back to 120. Both must use the same offset.
double CTeachToolReplaceStation::offsetX()
{
    const double own = m_slot ? m_slot->m_headXOffset : 0.0;
    // Reads as (own != 0.0 || !m_tool) ? own : average, so a stored 0 counts as not set, and
    // without a tool the result is 0.
    return own != 0.0 || !m_tool ? own : m_tool->averageOverTools();
}

double CTeachToolReplaceStation::offsetY()
{
    const double own = m_slot ? m_slot->m_headYOffset : 0.0;
    return own != 0.0 || !m_tool ? own : m_tool->averageOverTools2();
}

bool CTeachToolReplaceStation::lowerStation() { return m_station && m_station->lowerStation(); }

bool CTeachToolReplaceStation::holderOnHead() { return m_tool && m_tool->isToolHolderPresent(); }

// The tool seats a holder by whether the station stands lifted when its command runs, so
// the station may move only once the command has ended.
void CTeachToolReplaceStation::releaseHolderVacuum()
{
    if (m_tool && m_tool->holderOn())
        (void)m_tool->wt(kNoTimeOut);
}

// Takes the snapshot putBack restores, so it has to run before any step stores a value. The
// initialiser is positional and must follow the member order of Taught; its 0.0 is the focus
// position, filled from the station below.
void CTeachToolReplaceStation::remember()
{
    if (m_slot) {
        const ToolSlot& s = *m_slot;
        m_before = Taught{s.m_x, s.m_y, s.m_z, s.m_t, s.m_offsetX, s.m_offsetY, s.m_offsetZ, s.m_homePosition, 0.0,
                          s.m_type};
    }
    if (m_station)
        m_before.focusPos = m_station->m_focusPos;
}

// A failed teaching leaves the slot and the station as they were stored before it.
void CTeachToolReplaceStation::putBack()
{
    // Clears the flag while testing it, so values are restored once only, and a failure before any
    // step has stored something writes nothing.
    if (!std::exchange(m_changed, false))
        return;
    // The fields are assigned directly and stored once at the end, unlike set(), which stores with
    // each field.
    if (m_slot) {
        ToolSlot& s = *m_slot;
        s.m_x = m_before.x;
        s.m_y = m_before.y;
        s.m_z = m_before.z;
        s.m_t = m_before.t;
        s.m_offsetX = m_before.offsetX;
        s.m_offsetY = m_before.offsetY;
        s.m_offsetZ = m_before.offsetZ;
        s.m_homePosition = m_before.homePosition;
        s.m_type = m_before.type;
        s.storeNow();
    }
    // The focus position belongs to the station, not the slot, and is written back only if
    // takeHolderCentre really changed it.
    if (m_station && m_station->m_focusPos != m_before.focusPos) {
        m_station->m_focusPos = m_before.focusPos;
        m_station->MarkModified();
        if (m_station->GetBase())
            m_station->Store(1);
    }
}

void CTeachToolReplaceStation::set(double ToolSlot::*field, double value)
{
    if (m_slot) {
        // Raised before the write, so that a later failure restores the slot whatever became of
        // this store.
        m_changed = true;
        m_slot->setField(field, value);  // stored at once
    }
}

void CTeachToolReplaceStation::setMessage(const std::string& text)
{
    if (m_assistant)
        m_assistant->setMessage(text);
}

void CTeachToolReplaceStation::showButton(int32_t button, bool on)
{
    if (m_assistant)
        m_assistant->showButton(button, on ? 1 : 0);
}

// Common exit for a failed step. It restores the taught values, shows the reason and puts the
// machine in ST_FAILED, where Finish is the one event with a cell. Callers return its 1 directly.
int CTeachToolReplaceStation::fail(const std::string& text)
{
    // After a cancel the taught values are meant to stay, so only the page is shown.
    if (!wasCancelled())
        putBack();
    engine::showFailurePage(m_assistant, text, {.hideBack = false, .republish = false});
    jumpTo(ST_FAILED);
    return 1;
}

int CTeachToolReplaceStation::gotoSlot()
{
    if (!m_bonder || !m_slot || !m_tool || !m_station)
        return fail("Error: The tool slot not found");
    // Comes before the first move, and so before anything can be stored or put back.
    remember();
    // A move that fails on the way leaves the page as far as it got: the operator brings
    // the camera to the holder from wherever the head stands (a new slot's stored place
    // may lie out of reach).
    if (!tryMoveAndWait(m_z.get(), m_bonder->getResetHeight()) || !tryMoveAndWait(m_focus.get(), 0.0))
        return 0;
    releaseHolderVacuum();
    if (!lowerStation())
        return fail(kCannotLower);
    // Teaching starts with an empty head. The check follows the vacuum release and the lowering,
    // so a holder still reported now has not been left behind.
    if (m_tool->isToolHolderPresent())
        return fail("Error: There is Tool Holder on the head");
    showButton(AB_CANCEL, true);
    showButton(AB_NEXT, true);
    showButton(AB_BACK, false);
    showButton(AB_FINISH, false);
    setMessage("Wait while moving to slot location");
    if (m_assistant)
        m_assistant->show();
    if (!tryMoveAndWait(m_t.get(), m_slot->m_t))
        return 0;
    // The camera over the holder: the slot is where the tool goes.
    if (!m_x || !m_y || !m_x->absMove(m_slot->m_x - offsetX()) || !m_y->absMove(m_slot->m_y - offsetY()))
        return 0;
    // Both axes were started before either is waited for, so X and Y travel together.
    if (!m_x->wt(kNoTimeOut) || !m_y->wt(kNoTimeOut))
        return 0;
    // Focus moves last, once the camera is over the slot; it was held at 0 during the travel.
    if (!tryMoveAndWait(m_focus.get(), m_station->m_focusPos))
        return 0;
    setMessage("Put cross of camera to tool holder center Click \"Next\" when ready");
    return 1;
}

// Turns the camera position into a tool position and drives the tool there. Only the focus
// position is stored here; the slot's own X and Y are taken in takeHolderPosition, after the
// operator has refined them.
int CTeachToolReplaceStation::takeHolderCentre()
{
    if (!m_x || !m_y || !m_station)
        return fail(kCannotMove);
    // Both targets are read before any motion starts, while the head still stands where the
    // operator centred the cross.
    const double x = m_x->curPosGet() + offsetX();
    const double y = m_y->curPosGet() + offsetY();
    // The focus position is written without set(), so the flag has to be raised by hand for
    // putBack to restore it.
    m_changed = true;
    m_station->m_focusPos = positionOf(m_focus.get());
    m_station->MarkModified();
    if (m_station->GetBase())
        m_station->Store(1);
    if (!m_x->absMove(x) || !m_y->absMove(y) || !m_x->wt(kNoTimeOut) || !m_y->wt(kNoTimeOut))
        return fail(kCannotMove);
    setMessage("Click \"Next\" to raise tool station");
    return 1;
}

int CTeachToolReplaceStation::raiseStation()
{
    // Focus returns to 0 before the station rises, and the lift is not attempted if that move
    // fails.
    if (!tryMoveAndWait(m_focus.get(), 0.0))
        return fail(kCannotMove);
    if (!m_station || !m_station->liftStation())
        return fail(kCannotRaise);
    showButton(AB_BACK, false);
    showButton(AB_NEXT, true);
    setMessage("Move X Y Z T to reach the tool holder center. Click \"Next\" when ready.");
    return 1;
}

int CTeachToolReplaceStation::lowerAndRaiseAgain()
{
    if (!lowerStation())
        return fail(kCannotLower);
    // The result can be ignored: a failure inside has already switched to the failure page, and
    // raiseStation returns 1 either way.
    raiseStation();
    return 1;
}

// Stores the four axis positions of the tool in the holder first, then runs the holder command.
// The station is still raised at this point, which that command depends on; the next step lowers
// it.
int CTeachToolReplaceStation::takeHolderPosition()
{
    set(&ToolSlot::m_t, positionOf(m_t.get()));
    set(&ToolSlot::m_x, positionOf(m_x.get()));
    set(&ToolSlot::m_y, positionOf(m_y.get()));
    set(&ToolSlot::m_z, positionOf(m_z.get()));
    releaseHolderVacuum();
    showButton(AB_CANCEL, true);
    showButton(AB_NEXT, true);
    showButton(AB_FINISH, true);
    // Finish is renamed because in this state its event runs skipTurningPoint instead of ending
    // the wizard.
    if (m_assistant)
        m_assistant->setButtonText(AB_FINISH, "Continue");
    setMessage("Move the head to the turning point and Click \"Next\" to save its location or click "
               "\"Continue\"to teach Theta Home position");
    return 1;
}

// Stores the turning point. Despite their names, m_offsetX, m_offsetY and m_offsetZ receive
// absolute axis positions, not differences from the slot position.
int CTeachToolReplaceStation::takeTurningPoint()
{
    if (!lowerStation())
        return fail(kCannotLower);
    // Checked after lowering, when a holder that did not stay on the tool has gone down with the
    // station. Nothing of the turning point is stored if it is missing.
    if (!holderOnHead())
        return fail(kNoHolder);
    set(&ToolSlot::m_offsetX, positionOf(m_x.get()));
    set(&ToolSlot::m_offsetY, positionOf(m_y.get()));
    set(&ToolSlot::m_offsetZ, positionOf(m_z.get()));
    if (m_slot) {
        m_changed = true;
        // Type 1 marks a slot with a turning point; skipTurningPoint writes 0.
        m_slot->m_type = 1;
        m_slot->storeNow();
    }
    // Theta goes to the home stored so far, as the starting place from which the operator turns to
    // the new one.
    if (!m_slot || !tryMoveAndWait(m_t.get(), m_slot->m_homePosition))
        return fail(kCannotMove);
    showButton(AB_BACK, false);
    showButton(AB_FINISH, false);
    showButton(AB_NEXT, true);
    setMessage(kAtHome);
    return 1;
}

// Marks the slot as having no turning point but leaves any earlier turning point coordinates in
// the record untouched. The type is stored before the checks, so a failure below relies on putBack
// to restore it.
int CTeachToolReplaceStation::skipTurningPoint()
{
    if (m_slot) {
        m_changed = true;
        m_slot->m_type = 0;
        m_slot->storeNow();
    }
    if (!lowerStation())
        return fail(kCannotLower);
    if (!holderOnHead())
        return fail(kNoHolder);
    if (!m_slot || !tryMoveAndWait(m_t.get(), m_slot->m_homePosition))
        return fail(kCannotMove);
    showButton(AB_BACK, false);
    showButton(AB_FINISH, false);
    showButton(AB_NEXT, true);
    if (m_assistant)
        m_assistant->setButtonText(AB_NEXT, "NEXT");
    setMessage(kAtHome);
    return 1;
}

// Theta is read and stored before anything moves. The station then goes down before Z travels to
// its reset point.
int CTeachToolReplaceStation::takeHomePosition()
{
    set(&ToolSlot::m_homePosition, positionOf(m_t.get()));
    if (!lowerStation())
        return fail(kCannotLower);
    if (!toPointAndWait(m_z.get(), kZResetPoint))
        return fail(kCannotMove);
    if (m_slot)
        m_slot->storeNow();
    // Only Finish remains, captioned "Ok", as ST_SLOT_TAUGHT has no cell for Next or Cancel.
    showButton(AB_CANCEL, false);
    showButton(AB_NEXT, false);
    showButton(AB_FINISH, true);
    if (m_assistant)
        m_assistant->setButtonText(AB_FINISH, "Ok");
    // The index counts from 0 and the operator's number from 1: index 2 is shown as 3.
    setMessage("Slot teach number " + std::to_string(m_slotIndex + 1) + " finished");
    return 1;
}

// Repeats the Z reset and the lowering, since the head may have been moved while the last page was
// open. A failure even here puts back everything taught.
int CTeachToolReplaceStation::finish()
{
    setMessage("");
    if (!toPointAndWait(m_z.get(), kZResetPoint))
        return fail(kCannotMove);
    if (!lowerStation())
        return fail(kCannotLower);
    return 0;
}

// Cancel keeps what was taught; a station that does not go down is still reported.
int CTeachToolReplaceStation::cancel()
{
    setMessage("");
    // Must precede the lowering, because fail() looks at this mark to decide whether the taught
    // values are kept.
    markCancelled();
    // If Z does not reach its reset point, the station is not commanded at all.
    if (!toPointAndWait(m_z.get(), kZResetPoint))
        return 0;
    if (!lowerStation())
        fail(kCannotLower);
    return 0;
}

int CTeachToolReplaceStation::finishAfterFailure()
{
    // Marks the run as stopped, which makes runWizard return 0. The lowering is a last attempt
    // whose result is dropped, as the operator has already seen a failure page.
    markStopped();
    (void)lowerStation();
    return 0;
}
