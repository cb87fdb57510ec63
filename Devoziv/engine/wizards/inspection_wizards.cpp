// The inspection wizards: load cell, bond force, tracking force; and the load cell
// measurement the two force wizards share.

#include "engine/wizards/inspection_wizards.h"

#include "com/devoziv_lib.h"
#include "engine/db/app_controller.h"
#include "engine/db/bhead.h"
#include "engine/db/bonder.h"
#include "engine/db/equipment_session.h"
#include "engine/db/force.h"
#include "engine/db/pup_tool.h"
#include "engine/db/rt_program_record.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/core/engine_error.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/devices/io/sensor.h"
#include "engine/devices/operator/assistant.h"
#include "engine/devices/realtime/rt_proc.h"
#include "engine/production/command_objects.h"
#include "engine/wizards/failure_page.h"
#include "engine/wizards/sensor_calibration_wizards.h"
#include "engine/wizards/wizard_common.h"
#include "win/clock.h"

#include <charconv>
#include <cstdlib>
#include <string>

namespace {

using engine::wizard::kNoTimeOut;
using engine::wizard::kAxisWait;
// Limit for building up the force in measure(); the axis moves and the search there use kAxisWait
// instead.
constexpr int32_t kForceBuildWait = 30000;
using engine::wizard::kSearchClearance;  // above the present Z when the search starts below it

constexpr const char* kMovingToCell = "Moving to the expected location of the load cell.";
constexpr const char* kCentreCamera = "Place the camera at the middle of Load Cell. Click <Next> to continue";
constexpr const char* kAskBondTime = "Enter the Bond Time parameter,\nPress \"Next\" to continue.";
constexpr const char* kAskSearchVelocity = "Enter the Search Velocity parameter,\nPress \"Next\" to continue.";
constexpr const char* kNotCalibrated =
    "Bond force is not calibrated. Please perform bond force calibration before inspection.\n";
constexpr const char* kCameraFailed = "Error: failed to position camera over load cell.";
constexpr const char* kToolFailed = "Error: failed to position the tool over load cell.";

// Fixes the decimals of the values shown to the operator: 2 for forces in the force wizards, 4 for
// the load cell reading.
std::string number(double value, int decimals) { return engine::formatFixed(value, decimals); }

constexpr const char* kNotANumber = "The value typed is not a number. Please type it again.";

}  // namespace

// ---------------------------------------------------------------------------------------
// forceMeasure

forceMeasure::forceMeasure(AppController* controller)
{
    // Without a factory the sensor and the axes stay empty. The constructor does not fail; the
    // moves and the measurement check what they need and return 0.
    if (LLDObjFactory* factory = rootLLDObjFactory()) {
        m_loadCell.reset(factory->getSensor(LLD_O_SEN_BOND_LOAD_CELL));
        m_x.reset(factory->getAxis(LLD_O_AXIS_HEAD_X));
        m_y.reset(factory->getAxis(LLD_O_AXIS_HEAD_Y));
        m_z.reset(factory->getAxis(LLD_O_AXIS_HEAD_Z));
        m_t.reset(factory->getAxis(LLD_O_AXIS_HEAD_T));
    }
    // Each link of the chain tolerates a missing one before it: no controller gives no bonder,
    // which gives no head, and then neither tool, process nor force is set.
    m_bonder = engine::holdOwn(controller ? controller->getBonder() : nullptr);
    m_head = engine::holdOwn(m_bonder ? m_bonder->getHead() : nullptr);
    if (m_head) {
        m_tool = engine::holdOwn(m_head->getPUpTool());
        m_process = m_head->surfaceDetectProcess();
        m_force = engine::holdOwn(m_head->getForce());
    }
    if (m_force) {
        // The limits are read once, here. A calibration done while this object lives does not
        // change the range it checks against.
        m_minForce = m_force->getMinForce(true);
        m_maxForce = m_force->getMaxForce(false);
    }
}

forceMeasure::~forceMeasure() = default;

// A negative limit stands for a missing calibration. Limits of 20 and 5000 pass, -1 and 5000 do
// not, and two equal limits pass as a range of one value.
bool forceMeasure::isCalibrated() const { return m_minForce >= 0.0 && m_maxForce >= 0.0 && m_maxForce >= m_minForce; }

// Both ends belong to the range: with limits of 20 and 5000, a force of exactly 20 is accepted.
bool forceMeasure::isForceInRange(double force) const { return m_minForce <= force && force <= m_maxForce; }

// Stops at the first thing that goes wrong, be it a missing axis, a refused move or a wait that
// fails, and reports each as 0.
int forceMeasure::moveAndWait(linAx* axis, double target, int32_t timeOut)
{
    return axis && axis->absMove(target) && axis->wt(timeOut) ? 1 : 0;
}

// Brings the camera, not the tool, over the cell, because the stored load cell position is a
// camera position; see moveToLoadCell.
int forceMeasure::moveOverLoadCell()
{
    if (!m_bonder || !m_x || !m_y)
        return 0;
    // Z goes up and is awaited before X or Y starts, so the head does not travel sideways while
    // low.
    if (!moveAndWait(m_z.get(), m_bonder->getResetHeight(), kNoTimeOut))
        return 0;
    // Both axes are started before either is awaited, so they travel at the same time.
    if (!m_x->absMove(m_bonder->getLoadCellX()) || !m_y->absMove(m_bonder->getLoadCellY()))
        return 0;
    return m_x->wt(kNoTimeOut) && m_y->wt(kNoTimeOut) ? 1 : 0;
}

// Expects the operator to have centred the camera on the cell. A second call without bringing the
// camera back would take the tool's position for the camera's and add the correction again.
int forceMeasure::moveToLoadCell()
{
    if (!m_bonder || !m_tool || !m_x || !m_y || !m_t)
        return 0;
    // The position is read before anything moves, since it is both the base for the tool's target
    // and the value to be stored.
    const double x = m_x->curPosGet(), y = m_y->curPosGet(), t = m_t->curPosGet();
    // With the camera at X 100 and a correction of 25, the tool goes to 125 while 100 is stored as
    // the load cell's X.
    const double toolX = x + m_tool->getXCorrection(t);
    const double toolY = y + m_tool->getYCorrection(t);
    if (!moveAndWait(m_z.get(), m_bonder->getResetHeight(), kNoTimeOut))
        return 0;
    if (!m_x->absMove(toolX) || !m_y->absMove(toolY))
        return 0;
    if (!m_x->wt(kNoTimeOut) || !m_y->wt(kNoTimeOut))
        return 0;
    // Stored after both moves have succeeded, so a failed move leaves the earlier load cell
    // position in place. The next moveOverLoadCell starts from the corrected place.
    m_bonder->setLoadCellX(x);
    m_bonder->setLoadCellY(y);
    m_bonder->bonderStationsParList()->Store(3);
    return 1;
}

// Prepares the surface search that measure() runs, so it must be called first. The start height
// given here is read back there.
int forceMeasure::setProcess(double searchVelocity, double startHeight)
{
    if (!m_bonder || !m_z || !m_process)
        return 0;
    // Z starts on its way up and the parameters are set meanwhile; the wait comes in the last
    // line.
    if (!m_z->absMove(m_bonder->getResetHeight()))
        return 0;
    // The chain ends at the first parameter that is refused. The distance limit is the full travel
    // of Z, so the search is not cut short by a smaller one.
    const bool set = m_process->ParSet(engine::RT_SEARCH_VEL, searchVelocity) &&
                     m_process->ParSet(engine::RT_SEARCH_HEIGHT, startHeight) &&
                     m_process->ParSet(engine::RT_MAX_DIST, m_z->travelGet()) &&
                     m_process->ParSet(engine::RT_OVERTRAVEL, m_bonder->getOvertravel()) &&
                     m_process->ParSet(engine::RT_ANTIBOUNCE, m_bonder->getDebounceTime());
    return set && m_z->wt(kAxisWait) ? 1 : 0;
}

// Builds the force, brings Z to the search start, applies the force, searches for the surface,
// holds, reads the cell and lifts. Any step that fails ends the call with 0.
int forceMeasure::measure(double force, int32_t timeMs)
{
    // Cleared first, so that a failed run cannot leave the value of an earlier one to be shown.
    m_measured = 0.0;
    if (!m_bonder || !m_z || !m_process || !m_force)
        return 0;
    // The force has to be built up before the head goes down; the wait makes sure of that before Z
    // moves.
    if (!m_force->build(force) || !m_force->wt(kForceBuildWait))
        return 0;
    double start = 0.0;
    m_process->parGetLocked(engine::RT_SEARCH_HEIGHT, start);
    const double z = m_z->curPosGet();
    // The start must lie above the present Z. With a start of 0 and Z at 10, the target becomes 10
    // plus the clearance; with Z at -5 it stays 0. The process parameter itself is left as it was.
    if (z >= start)
        start = z + kSearchClearance;
    if (!moveAndWait(m_z.get(), start, kAxisWait))
        return 0;
    if (!m_force->apply(force))
        return 0;
    // The reading below needs the search to have ended, so the call waits for the process and not
    // just for its start.
    if (!m_process->execute() || !m_process->wt(kAxisWait))
        return 0;
    // Holds the contact for the bond time. The test also keeps a negative time from turning into a
    // huge unsigned one in the cast.
    if (timeMs > 0)
        Sleep(static_cast<DWORD>(timeMs));
    // Read while the tool still presses on the cell; after the lift there would be no load to
    // read.
    m_measured = readLoadCell();
    // The lift counts as part of the measurement: if it fails, the result is 0 even though a value
    // was read.
    return moveAndWait(m_z.get(), m_bonder->getResetHeight(), kAxisWait);
}

// A missing sensor reads as 0, which looks the same as an unloaded cell.
double forceMeasure::readLoadCell() { return m_loadCell ? m_loadCell->valGet() : 0.0; }

// ---------------------------------------------------------------------------------------
// CInspectWizard

CInspectWizard::CInspectWizard(Assistant* assistant, AppController* controller, int32_t states, int32_t events,
                               const std::array<int32_t, 7>& eventOfButton, const char* header)
    : CInspectWizard(assistant, controller, states, events, eventOfButton, header, engine::ACE_INSPECTION_COMPLETED,
                     engine::ACE_INSPECTION_CANCELLED)
{
}

// Sets up the page and the events to report, but fires nothing: the derived constructor fills in
// its cells first and then fires EV_NEXT itself.
CInspectWizard::CInspectWizard(Assistant* assistant, AppController* controller, int32_t states, int32_t events,
                               const std::array<int32_t, 7>& eventOfButton, const char* header,
                               int32_t completedEvent, int32_t cancelledEvent)
    : StateMachine(states, events), m_assistant(assistant), m_eventOfButton(eventOfButton),
      m_completedEvent(completedEvent), m_cancelledEvent(cancelledEvent)
{
    m_controller = engine::holdOwn(controller);
    // What follows touches the page alone, so a wizard without an assistant is complete at this
    // point.
    if (!m_assistant)
        return;
    m_assistant->start();
    m_assistant->reset();
    // The texts are set each time because wizards rename buttons, as the height wizards do with
    // Finish.
    m_assistant->setButtonText(AB_CANCEL, "Cancel");
    m_assistant->setButtonText(AB_BACK, "Back");
    m_assistant->setButtonText(AB_NEXT, "Next");
    m_assistant->setButtonText(AB_FINISH, "Finish");
    m_assistant->setHeader(header);
}

CInspectWizard::~CInspectWizard()
{
    engine::wizard::stopAssistant(m_assistant);
}

// The table turns a button's number into the wizard's own event. In CInspectLoadCell button 1 maps
// to -1, and a button outside the seven entries also becomes -1, so the table is never read out of
// bounds.
int CInspectWizard::onButton(int32_t button)
{
    const bool known = button >= 0 && button < static_cast<int32_t>(m_eventOfButton.size());
    const int32_t event = known ? m_eventOfButton[static_cast<size_t>(button)] : -1;
    return engine::answerButton(*this, m_assistant, event);
}

void CInspectWizard::setMessage(const std::string& text)
{
    if (m_assistant)
        m_assistant->setMessage(text);
}

void CInspectWizard::showButton(int32_t button, bool on)
{
    if (m_assistant)
        m_assistant->showButton(button, on ? 1 : 0);
}

// Shows the page at once, because the caller goes on to block in head moves. A message set before
// this call is therefore visible during the move.
void CInspectWizard::buttonsOff()
{
    if (!m_assistant)
        return;
    m_assistant->enableButtons(0);
    m_assistant->show();
}

void CInspectWizard::buttonsOn()
{
    if (!m_assistant)
        return;
    m_assistant->enableButtons(1);
    m_assistant->show();
}

// Puts up the failure text and moves to the failed state. Actions return 1 afterwards, so the
// wizard lives on until that page is answered.
void CInspectWizard::fail(const std::string& text, int32_t failedState)
{
    engine::showFailurePage(m_assistant, text);
    jumpTo(failedState);
}

// Asks for the same value again. Jumping to the current state keeps the running cell from moving
// on, so the next press of Next repeats the same action with the new text.
void CInspectWizard::refuseInput()
{
    if (m_assistant) {
        m_assistant->showError(kNotANumber);
        m_assistant->requestInput();
    }
    jumpTo(getState());
}

// An empty result means the refusal has been dealt with here, page and state included; the caller
// has just to return 1.
std::optional<double> CInspectWizard::takeNumber()
{
    const auto v = engine::parseDouble(m_assistant ? m_assistant->takeInput() : std::string());
    if (!v)
        refuseInput();
    return v;
}

std::optional<int32_t> CInspectWizard::takeInteger()
{
    const auto v = engine::parseInt(m_assistant ? m_assistant->takeInput() : std::string());
    if (!v)
        refuseInput();
    return v;
}

int CInspectWizard::finish()
{
    setMessage("");
    if (m_controller)
        m_controller->queueEvent(m_completedEvent);
    return 0;
}

// Which event is queued was fixed at construction, so wizards built on this class can report their
// own pair without overriding the method.
int CInspectWizard::cancel()
{
    setMessage("");
    if (m_controller)
        m_controller->queueEvent(m_cancelledEvent);
    markCancelled();
    return 0;
}

// Ends a failed wizard without queueing an event; the stopped mark is what tells it from a
// finished one.
int CInspectWizard::finishAfterFailure()
{
    markStopped();
    return 0;
}

// ---------------------------------------------------------------------------------------
// CInspectLoadCell

CInspectLoadCell::CInspectLoadCell(Assistant* assistant, AppController* controller)
    : CInspectWizard(assistant, controller, 3, 3, {EV_CANCEL, -1, EV_NEXT, EV_FINISH, -1, -1, -1},
                     "Load Cell Inspection")
{
    showButton(AB_CANCEL, true);
    showButton(AB_NEXT, true);
    if (LLDObjFactory* factory = rootLLDObjFactory())
        m_loadCell.reset(factory->getSensor(LLD_O_SEN_BOND_LOAD_CELL));
    // The ending rows lead back to ST_START, but their actions return 0, and that is what ends the
    // wizard.
    setCell(ST_START, EV_NEXT, this, ST_WEIGHT, &CInspectLoadCell::start, nullptr);
    setCell(ST_WEIGHT, EV_NEXT, this, ST_RESULT, &CInspectLoadCell::measure, nullptr);
    setCell(ST_WEIGHT, EV_CANCEL, this, ST_START, &CInspectLoadCell::cancel, nullptr);
    setCell(ST_RESULT, EV_FINISH, this, ST_START, &CInspectLoadCell::finish, nullptr);
    setCell(ST_RESULT, EV_CANCEL, this, ST_START, &CInspectLoadCell::cancel, nullptr);
    // Puts up the request for the weight, so the wizard waits in ST_WEIGHT after construction.
    fire(EV_NEXT);
}

CInspectLoadCell::~CInspectLoadCell() = default;

int CInspectLoadCell::start()
{
    setMessage("Put a lab weight on the load cell and Press 'Next' to continue.");
    return 1;
}

// Reads the cell directly, without moving the head: the load is the weight the operator put there.
// Without a sensor the page shows 0.0000.
int CInspectLoadCell::measure()
{
    const double value = m_loadCell ? m_loadCell->valGet() : 0.0;
    // With the value on the page, Finish is the one button left of the three.
    showButton(AB_CANCEL, false);
    showButton(AB_NEXT, false);
    showButton(AB_FINISH, true);
    setMessage("The measured average force is : " + number(value, 4) + " gr.");
    return 1;
}

// ---------------------------------------------------------------------------------------
// CForceInspection

CForceInspection::CForceInspection(Assistant* assistant, AppController* controller, int32_t states,
                                   const char* header)
    : CInspectWizard(assistant, controller, states, 4, {EV_CANCEL, EV_BACK, EV_NEXT, EV_FINISH, -1, -1, -1}, header),
      m_measure(controller)
{
    showButton(AB_NEXT, true);
    showButton(AB_CANCEL, true);
    // The record supplies the bond time and search velocity typed last time, as suggestions for
    // the input fields. They are kept as text, just as they were typed.
    m_record.reset(RTProgramRecord::get(engine::mainDatabase()));
    if (m_record) {
        m_bondTimeText = m_record->m_text0.str();
        m_searchVelocityText = m_record->m_text2.str();
    }
}

CForceInspection::~CForceInspection() = default;

// 0 selects the bond time and any other number the search velocity. Without a record the value
// still serves this run.
void CForceInspection::storeText(int32_t which, const std::string& value)
{
    if (!m_record)
        return;
    (which == 0 ? m_record->m_text0 : m_record->m_text2) = PtString(value);
    m_record->Store(3);
}

// First step of both force wizards. The message is set before the buttons go off, because
// switching them off is what redraws the page ahead of the blocking move.
int CForceInspection::startOverLoadCell(const char* ready, int32_t failedState)
{
    setMessage(kMovingToCell);
    buttonsOff();
    if (!m_measure.moveOverLoadCell()) {
        fail(kCameraFailed, failedState);
        return 1;
    }
    buttonsOn();
    setMessage(ready);
    return 1;
}

// Also reached through Back from the velocity page; the field then offers the text accepted
// before.
int CForceInspection::askBondTime()
{
    showButton(AB_BACK, true);
    setMessage(kAskBondTime);
    if (Assistant* a = assistant())
        a->askInput("Bond time (ms)", PT_LONG, m_bondTimeText);
    return 1;
}

// Runs when Next is pressed on the bond time page: it takes that input and, if it is a whole
// number, puts up the velocity page.
int CForceInspection::takeBondTime()
{
    const std::string text = assistant() ? assistant()->takeInput() : std::string();
    const auto bondTime = engine::parseInt(text);
    // Checked before anything is kept, so unusable text reaches neither the record nor the next
    // suggestion.
    if (!bondTime) {
        refuseInput();
        return 1;
    }
    m_bondTimeText = text;
    storeText(0, m_bondTimeText);
    m_bondTime = *bondTime;
    showButton(AB_BACK, true);
    setMessage(kAskSearchVelocity);
    if (Assistant* a = assistant())
        a->askInput("Search velocity (mm/sec)", PT_DOUBLE, m_searchVelocityText);
    return 1;
}

// Stores the velocity and returns it. On an empty result the question is up again and the state is
// unchanged, so the caller must not go on with the move.
std::optional<double> CForceInspection::takeSearchVelocity()
{
    const std::string text = assistant() ? assistant()->takeInput() : std::string();
    const auto velocity = engine::parseDouble(text);
    if (!velocity) {
        refuseInput();
        return std::nullopt;
    }
    m_searchVelocityText = text;
    storeText(2, m_searchVelocityText);
    return velocity;
}

// ---------------------------------------------------------------------------------------
// CVerifyBondForce

CVerifyBondForce::CVerifyBondForce(Assistant* assistant, AppController* controller)
    : CForceInspection(assistant, controller, 10, "Bond force calibration verification")
{
    using W = CVerifyBondForce;
    // As in the height wizards, an action builds the page of the state it leads to: takeBondTime
    // reads the bond time and asks for the velocity, positionTool reads the velocity and asks for
    // the force.
    setCell(ST_START, EV_NEXT, this, ST_CAMERA_OVER_CELL, &W::start, nullptr);
    setCell(ST_CAMERA_OVER_CELL, EV_NEXT, this, ST_CENTRE_CAMERA, &W::centreCamera, nullptr);
    setCell(ST_CENTRE_CAMERA, EV_NEXT, this, ST_BOND_TIME, &W::askBondTime, nullptr);
    setCell(ST_BOND_TIME, EV_NEXT, this, ST_SEARCH_VELOCITY, &W::takeBondTime, nullptr);
    setCell(ST_BOND_TIME, EV_BACK, this, ST_CENTRE_CAMERA, &W::centreCamera, nullptr);
    // Next and Back do the same here, so either button brings the force question back after a
    // rejected value.
    setCell(ST_FORCE_REJECTED, EV_NEXT, this, ST_FORCE_VALUE, &W::askForceAgain, nullptr);
    setCell(ST_FORCE_REJECTED, EV_BACK, this, ST_FORCE_VALUE, &W::askForceAgain, nullptr);
    setCell(ST_SEARCH_VELOCITY, EV_NEXT, this, ST_FORCE_VALUE, &W::positionTool, nullptr);
    setCell(ST_SEARCH_VELOCITY, EV_BACK, this, ST_BOND_TIME, &W::askBondTime, nullptr);
    setCell(ST_FORCE_VALUE, EV_NEXT, this, ST_RESULT, &W::verify, nullptr);
    setCell(ST_RESULT, EV_FINISH, this, ST_START, &W::finish, nullptr);
    setCell(ST_FAILED, EV_FINISH, this, ST_START, &W::finishAfterFailure, nullptr);
    // Gives Cancel to the states from the camera page to the result by their numbers. A new state
    // has to be numbered inside this range to get it.
    for (int32_t s = ST_CAMERA_OVER_CELL; s <= ST_RESULT; ++s)
        setCell(s, EV_CANCEL, this, ST_END, &W::cancel, nullptr);
    fire(EV_NEXT);
}

int CVerifyBondForce::start()
{
    return startOverLoadCell("Press \"Next\" to inspect Bond Force calibration.", ST_FAILED);
}

int CVerifyBondForce::centreCamera()
{
    setMessage(kCentreCamera);
    return 1;
}

// Takes the velocity, then moves the tool to where the camera stood. From here on the camera is no
// longer over the cell.
int CVerifyBondForce::positionTool()
{
    const auto velocity = takeSearchVelocity();
    if (!velocity)
        return 1;
    m_searchVelocity = *velocity;
    buttonsOff();
    if (!m_measure.moveToLoadCell()) {
        fail(kToolFailed, ST_FAILED);
        buttonsOn();
        return 1;
    }
    buttonsOn();
    showButton(AB_NEXT, true);
    // Going back would allow this move to run again from the tool's position, and the load cell
    // would then be stored in the wrong place.
    showButton(AB_BACK, false);
    return askForce();
}

int CVerifyBondForce::askForce()
{
    setMessage("Min force is " + number(m_measure.minForce(), 2) + " gr.\n" + "Max Force is " +
               number(m_measure.maxForce(), 2) + " gr. \n" + "Enter the inspected force value,\nPress \"Next\" to continue.");
    if (Assistant* a = assistant()) {
        a->setPrompt("Force value");
        // No value is suggested, so the operator types the force each time.
        a->askInput("Force value", PT_DOUBLE, "");
    }
    return 1;
}

// Restores the buttons that the rejection page changed, then asks again. The tool has not moved
// since, so it needs no new positioning.
int CVerifyBondForce::askForceAgain()
{
    showButton(AB_FINISH, false);
    showButton(AB_NEXT, true);
    showButton(AB_BACK, false);
    return askForce();
}

// Checks calibration, input and range in that order before the head moves, so that none of these
// refusals costs a press on the cell.
int CVerifyBondForce::verify()
{
    setMessage("Performing bonding. Please wait.\n");
    // An uncalibrated map has no force to press: the inspection fails.
    if (!m_measure.isCalibrated()) {
        fail(kNotCalibrated, ST_FAILED);
        return 1;
    }
    // Text that is not a number leaves the wizard in ST_FORCE_VALUE with the question up again.
    const auto typed = takeNumber();
    if (!typed)
        return 1;
    showButton(AB_BACK, true);
    m_inspectedForce = *typed;
    // With limits of 20 and 5000, a typed 10 ends up here: the page names the limits, and Back
    // leads to the question.
    if (!m_measure.isForceInRange(m_inspectedForce)) {
        showButton(AB_NEXT, false);
        showButton(AB_FINISH, false);
        setMessage("Inspected force value should be between " + number(m_measure.minForce(), 2) + " and " +
                   number(m_measure.maxForce(), 2) +
                   " values.\nPress \"Back\" to enter new inspected force value .\n");
        // Overrides the cell's target, ST_RESULT, which stands for a completed measurement.
        jumpTo(ST_FORCE_REJECTED);
        return 1;
    }
    buttonsOff();
    // Must precede measure(), which runs the search with these parameters. The start height of 0
    // is replaced there when Z already stands at or above it.
    if (!m_measure.setProcess(m_searchVelocity, 0.0)) {
        fail("Bond Force inspection failed. Can't prepare for bonding", ST_FAILED);
        return 1;
    }
    if (!m_measure.measure(m_inspectedForce, m_bondTime)) {
        fail("Bond Force inspection failed. Failed to perform bonding", ST_FAILED);
        return 1;
    }
    // The value shown is the load cell's reading, not the force typed, so the operator can compare
    // the two.
    setMessage("Inspected bond force is " + number(m_measure.getMeasuredValue(), 2) + " gr.\n");
    showButton(AB_BACK, false);
    showButton(AB_NEXT, false);
    showButton(AB_CANCEL, false);
    showButton(AB_FINISH, true);
    return 1;
}

// ---------------------------------------------------------------------------------------
// CInspectHeadWeight

CInspectHeadWeight::CInspectHeadWeight(Assistant* assistant, AppController* controller)
    : CForceInspection(assistant, controller, 8, "Tracking force (Head Weight) inspection")
{
    using W = CInspectHeadWeight;
    // Shorter than the bond force check: the force comes from the machine and not from the
    // operator, so Next on the velocity page leads straight to the measurement.
    setCell(ST_START, EV_NEXT, this, ST_CAMERA_OVER_CELL, &W::start, nullptr);
    setCell(ST_CAMERA_OVER_CELL, EV_NEXT, this, ST_CENTRE_CAMERA, &W::centreCamera, nullptr);
    setCell(ST_CENTRE_CAMERA, EV_NEXT, this, ST_BOND_TIME, &W::askBondTime, nullptr);
    setCell(ST_BOND_TIME, EV_NEXT, this, ST_SEARCH_VELOCITY, &W::takeBondTime, nullptr);
    setCell(ST_BOND_TIME, EV_BACK, this, ST_CENTRE_CAMERA, &W::centreCamera, nullptr);
    setCell(ST_SEARCH_VELOCITY, EV_NEXT, this, ST_RESULT, &W::measureTrackingForce, nullptr);
    setCell(ST_SEARCH_VELOCITY, EV_BACK, this, ST_BOND_TIME, &W::askBondTime, nullptr);
    setCell(ST_RESULT, EV_FINISH, this, ST_START, &W::finish, nullptr);
    setCell(ST_FAILED, EV_FINISH, this, ST_START, &W::finishAfterFailure, nullptr);
    // Cancel has the same action in each of these states and ends the wizard; the result page
    // differs just in the state it leaves behind.
    for (int32_t s = ST_CAMERA_OVER_CELL; s <= ST_RESULT; ++s)
        setCell(s, EV_CANCEL, this, s == ST_RESULT ? ST_START : ST_END, &W::cancel, nullptr);
    fire(EV_NEXT);
}

int CInspectHeadWeight::start()
{
    return startOverLoadCell("Press \"Next\" to measure Pickup tracking force", ST_FAILED);
}

int CInspectHeadWeight::centreCamera()
{
    // This page can also be reached through Back from the bond time page, which had switched the
    // button on.
    showButton(AB_BACK, false);
    setMessage(kCentreCamera);
    return 1;
}

// Does in one step what the bond force check spreads over two: it takes the velocity, positions
// the tool and measures. Each failure leads to ST_FAILED, apart from unusable text, which repeats
// the question.
int CInspectHeadWeight::measureTrackingForce()
{
    const auto typedVelocity = takeSearchVelocity();
    if (!typedVelocity)
        return 1;
    const double searchVelocity = *typedVelocity;
    setMessage("Prepare for bonding. Please wait.\n");
    // An uncalibrated map has no force to press: the inspection fails.
    if (!m_measure.isCalibrated()) {
        fail(kNotCalibrated, ST_FAILED);
        return 1;
    }
    // Comes after the calibration check, so an uncalibrated machine neither moves the head nor
    // changes the stored load cell position.
    if (!m_measure.moveToLoadCell()) {
        fail(kToolFailed, ST_FAILED);
        return 1;
    }
    showButton(AB_BACK, true);
    Force* force = m_measure.getForce();
    // The 0 is just a filler: without a force object measure() returns 0 before using it, and the
    // failure page follows.
    const double trackingForce = force ? force->getTrackingForce() : 0.0;
    buttonsOff();
    if (!m_measure.setProcess(searchVelocity, 0.0)) {
        fail("Tracking force (Head weight) inspection failed. Can't prepare for bonding", ST_FAILED);
        return 1;
    }
    setMessage("Bonding is in process. Please wait.\n");
    if (!m_measure.measure(trackingForce, m_bondTime)) {
        fail("Tracking force (Head weight) inspection failed. Failed to perform bonding", ST_FAILED);
        return 1;
    }
    // Shows what the cell read under the tracking force; the pages before this never ask for a
    // force.
    setMessage("Inspected Tracking force (Head weight) is " + number(m_measure.getMeasuredValue(), 2) + " gr.\n");
    showButton(AB_BACK, false);
    showButton(AB_NEXT, false);
    showButton(AB_CANCEL, false);
    showButton(AB_FINISH, true);
    return 1;
}
