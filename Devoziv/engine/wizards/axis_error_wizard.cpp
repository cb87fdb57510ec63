// The axis error calibration wizard.

#include "engine/wizards/axis_error_wizard.h"

#include "com/devoziv_lib.h"
#include "engine/db/app_controller.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/core/engine_error.h"
#include "engine/devices/core/trace.h"
#include "engine/devices/core/xml_fields.h"
#include "engine/devices/operator/assistant.h"
#include "engine/wizards/failure_page.h"
#include "engine/wizards/wizard_common.h"

#include <cmath>
#include <optional>
#include <utility>

namespace {

using engine::wizard::kAxisWait;
// The axis is sent here first, so the slow move to 0 that follows starts from the same place
// wherever the axis stood before.
constexpr double kFirstMove = 3.0;
using engine::severity::kDebugLog;

// Strips blanks at both ends: " 12.5\n" gives first 1 and last 4, hence "12.5". Text made only of
// blanks gives an empty string.
std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

std::optional<double> numberOf(const std::string& text)
{
    return engine::xmlfields::parseNumber(trimmed(text).c_str());
}

std::string notANumber(const std::string& typed) { return "\"" + typed + "\" is not a number."; }
std::string notNearFeedback(const std::string& typed)
{
    return "\"" + typed + "\" is more than half a step away from the feedback position.";
}
constexpr const char* kNotMonotonic = "The measured positions do not rise with the axis: the error map was not stored.";

// Both coordinates of an error map rise from entry to entry.
bool rising(const std::vector<std::pair<double, double>>& entries)
{
    // The comparisons are negated so that equal neighbours and a NaN both fail: (10, 10.02)
    // followed by (20, 10.02) is refused. A list with fewer than two entries has no neighbours to
    // compare and passes.
    for (size_t i = 1; i < entries.size(); ++i)
        if (!(entries[i].first > entries[i - 1].first) || !(entries[i].second > entries[i - 1].second))
            return false;
    return true;
}

}  // namespace

// Fills the transition table and then fires the first event itself, so moveToStart already moves
// the axis during construction. m_inspection only ever holds 1.0 or 0.0, which is why the exact
// comparisons with 0.0 elsewhere hold.
CCalibAxisError::CCalibAxisError(Assistant* assistant, AppController* controller, axis* calibrated,
                                 int32_t inspection)
    : StateMachine(kStates, kEvents), m_assistant(assistant), m_inspection(inspection ? 1.0 : 0.0)
{
    if ((m_controller = controller))
        m_controller->Remember();
    // An axis that is not a linAx leaves m_axis null. The methods check for that, and measureStep
    // then goes to the end of travel as soon as a step has been entered.
    if ((m_axis = dynamic_cast<linAx*>(calibrated)))
        m_axis->Remember();
    if (m_assistant) {
        m_assistant->start();
        m_assistant->reset();
        m_assistant->setHeader("Axis Error calibration");
        m_assistant->showButton(AB_NEXT, 1);
        m_assistant->showButton(AB_CANCEL, 1);
    }
    setCell(ST_START, EV_NEXT, this, ST_AT_START, &CCalibAxisError::moveToStart, nullptr);
    setCell(ST_AT_START, EV_NEXT, this, ST_STEPPING, &CCalibAxisError::askStep, nullptr);
    // Stepping leads back to itself for as many positions as fit. measureStep leaves the state
    // with jumpTo once the next target is outside the travel.
    setCell(ST_STEPPING, EV_NEXT, this, ST_STEPPING, &CCalibAxisError::measureStep, nullptr);
    setCell(ST_END_OF_TRAVEL, EV_NEXT, this, ST_FINISHED, &CCalibAxisError::showFinished, nullptr);
    setCell(ST_END_OF_TRAVEL, EV_FINISH, this, ST_END, &CCalibAxisError::storeMap, nullptr);
    setCell(ST_FINISHED, EV_FINISH, this, ST_END, &CCalibAxisError::storeMap, nullptr);
    // No cell leads to ST_FAILED; storeMap jumps there when it refuses the map.
    setCell(ST_FAILED, EV_FINISH, this, ST_END, &CCalibAxisError::finishAfterFailure, nullptr);
    // The loop stops before ST_FAILED, so the failure page has a cell for Finish but none for
    // Cancel.
    for (int32_t state = ST_START; state <= ST_FINISHED; ++state)
        setCell(state, EV_CANCEL, this, ST_END, &CCalibAxisError::cancel, nullptr);
    // Must stay last: the cells have to be in place before an event is fired.
    fire(EV_NEXT);
}

CCalibAxisError::~CCalibAxisError()
{
    engine::wizard::stopAssistant(m_assistant);
    // The member is nulled before the reference is given back, so it never points at an axis the
    // wizard no longer holds.
    if (m_axis)
        std::exchange(m_axis, nullptr)->Forget();
    if (m_controller)
        std::exchange(m_controller, nullptr)->Forget();
}

int32_t CCalibAxisError::buttonToEvent(int32_t button)
{
    return engine::wizard::eventOfButton(button, {.cancel = EV_CANCEL, .next = EV_NEXT, .finish = EV_FINISH});
}

int CCalibAxisError::onButton(int32_t button)
{
    const int32_t event = buttonToEvent(button);
    const int result = event < 0 ? 1 : fire(event);  // a button without an event: the page again
    // A result of 0 means the wizard has ended, and its page is not brought up again.
    if (result && m_assistant)
        m_assistant->show();
    return result;
}

double CCalibAxisError::position() const { return m_axis ? m_axis->curPosGet() : 0.0; }

// The scale factor divides positions into the axis's raw units, so a factor of 0 or a missing axis
// counts as 1.
double CCalibAxisError::sf() const
{
    const double value = m_axis ? m_axis->SFGet() : 1.0;
    return value != 0.0 ? value : 1.0;
}

void CCalibAxisError::setMessage(const std::string& text)
{
    if (m_assistant)
        m_assistant->setMessage(text);
}

// Also shows the page, so a message set just before appears together with the new button state.
// The moves are bracketed by enable(0) and enable(1) to keep the buttons off while the axis
// travels.
void CCalibAxisError::enable(int32_t on)
{
    if (m_assistant) {
        m_assistant->enableButtons(on);
        m_assistant->show();
    }
}

void CCalibAxisError::moveAndWait(double target)
{
    if (!m_axis)
        return;
    m_axis->absMove(target);
    m_axis->wt(kAxisWait);
}

int CCalibAxisError::moveToStart()
{
    setMessage("Moving to the starting position.");
    enable(0);
    if (m_axis) {
        // Inspection skips this block and so measures the axis with its stored map still in force.
        if (m_inspection == 0.0 && m_axis->isErrMapExists()) {
            // The new map is measured against the uncorrected axis. The homing loads the
            // stored correction again, so it is removed once more after it.
            m_axis->clearCorrection();
            m_axis->init(nullptr);
            m_axis->wt(kAxisWait);
            m_axis->clearCorrection();
        }
        moveAndWait(kFirstMove);
        m_axis->absVelMove(0.0, m_axis->slowVelGet(), -1.0);
        m_axis->wt(kAxisWait);
    }
    enable(1);
    setMessage("Correct Zero Position if needed and \nPress \"Next\" to start calibration");
    return 1;
}

int CCalibAxisError::askStep()
{
    // Taken only now because the previous page lets the operator correct the zero position before
    // pressing Next. Targets and displayed positions count from here.
    m_start = position();
    setMessage("Enter step for calibration and initialize the laser");
    if (m_assistant)
        m_assistant->askInput("Calibration Step", PT_DOUBLE, m_input);
    // Tells the next measureStep call to read the input as the step and not as a laser reading.
    m_stepEntered = false;
    return 1;
}

// Leaves m_stepEntered false, so the next entry is again taken as the step.
int CCalibAxisError::askStepAgain(const std::string& typed)
{
    if (m_assistant) {
        m_assistant->showError(notANumber(typed) + "\nEnter step for calibration and initialize the laser");
        m_assistant->askInput("Calibration Step", PT_DOUBLE, "");
    }
    return 1;
}

// Handles each Next while stepping: it takes the step on the first valid entry and a laser reading
// on later ones, then works out the next target and moves there. A refused entry returns before
// anything is recorded or moved, so the same position can be answered again.
int CCalibAxisError::measureStep()
{
    const bool calibration = m_inspection == 0.0;
    const std::string typed = m_assistant ? m_assistant->takeInput() : std::string();
    if (!m_stepEntered) {
        const std::optional<double> step = numberOf(typed);
        if (!step)
            return askStepAgain(typed);
        m_input.clear();
        // The target has to advance, so zero or a negative step is replaced: -5 becomes 1.
        m_step = *step > 0.0 ? *step : 1.0;
        m_stepEntered = true;
        // The map opens with the start position paired with itself, since the laser is zeroed
        // there and the error is 0 by definition.
        if (calibration)
            m_entries.emplace_back(m_start / sf(), m_start / sf());
        m_target = m_start + m_step;
    } else {
        const double feedback = position();
        // An empty entry is the axis position itself (absolute); any other is the
        // laser's reading relative to the start position.
        double actual = feedback;
        if (!trimmed(typed).empty()) {
            const std::optional<double> read = numberOf(typed);
            if (!read) {
                const std::string shown = engine::formatNumber(feedback - m_start, 4);
                if (m_assistant) {
                    m_assistant->showError(notANumber(typed) + "\nEnter Actual Position\nFeedback Position is " +
                                           shown);
                    m_assistant->askInput("Actual Position (mm)", PT_DOUBLE, shown);
                }
                return 1;
            }
            actual = *read;
            // The laser and the axis differ by the axis's error, far less than a step: a
            // reading half a step away is a slip (a decimal point in the wrong place).
            if (std::fabs(m_start + actual - feedback) > 0.5 * m_step) {
                const std::string shown = engine::formatNumber(feedback - m_start, 4);
                if (m_assistant) {
                    m_assistant->showError(notNearFeedback(typed) + "\nEnter Actual Position\nFeedback Position is " +
                                           shown);
                    m_assistant->askInput("Actual Position (mm)", PT_DOUBLE, shown);
                }
                return 1;
            }
        }
        m_input.clear();
        if (calibration) {
            m_entries.emplace_back(feedback / sf(), (m_start + actual) / sf());
            // The next target makes up for the error just measured, so that the laser
            // positions advance by one step each time.
            m_target += m_step - (m_start + actual - feedback);
        } else {
            m_target += m_step;
        }
    }

    engine::traceLog("CCalibAxisError: next calibration position " + engine::formatNumber(m_target, 4), kDebugLog);
    // With travel 100, start 0, step 30 and exact readings, the targets are 30, 60 and 90; 120
    // exceeds the travel and ends the stepping without a move.
    if (!m_axis || m_axis->travelGet() < m_target || m_target < 0.0) {
        // The jump has to come before the event, because only the ST_END_OF_TRAVEL cell for
        // EV_NEXT runs showFinished; in ST_STEPPING the same event would call measureStep again.
        jumpTo(ST_END_OF_TRAVEL);
        fire(EV_NEXT);  // showFinished
        return 1;
    }
    setMessage("Moving to the calibration position.");
    enable(0);
    moveAndWait(m_target);
    enable(1);
    // Shown relative to the start, on the same scale as the laser zeroed there. It also fills the
    // input field, so confirming it unchanged records no error beyond the rounding of the number.
    const std::string shown = engine::formatNumber(position() - m_start, 4);
    setMessage("Enter Actual Position\nFeedback Position is " + shown);
    if (m_assistant)
        m_assistant->askInput("Actual Position (mm)", PT_DOUBLE, shown);
    return 1;
}

// Next gives way to Finish, whose event leads to storeMap.
int CCalibAxisError::showFinished()
{
    setMessage("Calibration finished\nPress \"Finish\" to store results.\nThe axis will perform init");
    if (m_assistant) {
        m_assistant->setButtonVisible(AB_NEXT, 0);
        m_assistant->setButtonVisible(AB_FINISH, 1);
        m_assistant->show();
    }
    return 1;
}

int CCalibAxisError::storeMap()
{
    // A map whose coordinates do not both rise would send the corrected axis elsewhere:
    // nothing is stored and the wizard ends as a failure.
    if (m_inspection == 0.0 && !rising(m_entries)) {
        engine::showFailurePage(m_assistant, kNotMonotonic, {.republish = false});
        // Replaces the ST_END of the table cell. Returning 1 keeps the wizard running until Finish
        // is pressed on the failure page.
        jumpTo(ST_FAILED);
        return 1;
    }
    if (m_axis) {
        // The correction has to be handed over before init, since the axis applies it from its
        // next initialisation. In inspection mode only the init runs.
        if (m_inspection == 0.0)
            m_axis->applyCorrection(engine::ErrMapPairs(m_entries.begin(), m_entries.end()));
        m_axis->init(nullptr);
        m_axis->wt(kAxisWait);
    }
    if (m_controller)
        m_controller->queueEvent(engine::ACE_CALIBRATION_ERR_MAP_COMPLETED);
    return 0;
}

int CCalibAxisError::finishAfterFailure()
{
    if (m_axis && m_axis->isErrMapExists()) {
        m_axis->init(nullptr);  // the stored map applies again
        m_axis->wt(kAxisWait);
    }
    // storeMap and cancel return 0 as well, so this mark is what sets a stopped run apart from a
    // completed one.
    markStopped();
    if (m_controller)
        m_controller->queueEvent(engine::ACE_CALIBRATION_ERR_MAP_CANCELLED);
    return 0;
}

int CCalibAxisError::cancel()
{
    // moveToStart may have removed the correction, and the init loads the stored map again.
    // Without a stored map there is nothing to restore and the axis is left where it is.
    if (m_axis && m_axis->isErrMapExists()) {
        m_axis->init(nullptr);
        m_axis->wt(kAxisWait);
    }
    markCancelled();
    if (m_controller)
        m_controller->queueEvent(engine::ACE_CALIBRATION_ERR_MAP_CANCELLED);
    return 0;
}
