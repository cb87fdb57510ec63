// The bond force calibration wizard and its measuring worker.

#include "engine/wizards/force_calibration_wizard.h"

#include "com/devoziv_lib.h"
#include "engine/db/app_controller.h"
#include "engine/db/bhead.h"
#include "engine/db/bonder.h"
#include "engine/db/equipment_session.h"
#include "engine/db/force.h"
#include "engine/db/parameter.h"
#include "engine/db/pup_tool.h"
#include "engine/db/rt_program_record.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/core/engine_error.h"
#include "engine/devices/core/trace.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/devices/io/effector.h"
#include "engine/devices/io/sensor.h"
#include "engine/devices/operator/assistant.h"
#include "engine/devices/realtime/rt_proc.h"
#include "engine/production/command_objects.h"
#include "engine/wizards/failure_page.h"
#include "engine/wizards/sensor_calibration_wizards.h"
#include "engine/wizards/wizard_common.h"
#include "win/clock.h"

#include <cmath>
#include <optional>

namespace {

using engine::wizard::kNoTimeOut;
using engine::wizard::kAxisWait;
constexpr int32_t kReleaseWait = 30000;
constexpr int32_t kTrace = 8;
using engine::wizard::kSearchClearance;
// The tries step back cumulatively, see the resampling loop in runCalibration; when none of the
// nine fits, the point is dropped.
constexpr int32_t kResampleTries = 9;

constexpr const char* kPositionPrompt = "Position the camera over load cell,\nPress \"Next\" to continue.";
constexpr const char* kBondTimePrompt = "Enter the Bond Time parameter,\nPress \"Next\" to continue.";
constexpr const char* kSearchHeightPrompt = "Enter the Search Height parameter,\nPress \"Next\" to continue.";
constexpr const char* kSearchVelocityPrompt = "Enter the Search Velocity parameter,\nPress \"Next\" to continue.";
constexpr const char* kCycleFailed = "Error: calibration cycle failed";

using engine::wizard::number;

// A parameter of the force calibration list; none when it is missing or of another type.
std::optional<double> doubleParameter(Force& force, const char* name)
{
    engine::Held<Parameter> p(force.getCalibrationParList().getPar(PtString(name)));
    double v = 0.0;
    if (!p || !p->getDoubleVal(v))
        return std::nullopt;
    return v;
}
// The regulator outputs, offsets and deltas are read through this one, so the outputs the run
// steps through are whole numbers.
std::optional<int32_t> longParameter(Force& force, const char* name)
{
    engine::Held<Parameter> p(force.getCalibrationParList().getPar(PtString(name)));
    int32_t v = 0;
    if (!p || !p->getLongVal(v))
        return std::nullopt;
    return v;
}

// The database thread context of a worker thread, for its life.
struct DbThreadContext {
    // A negative result means the thread was not set up; it is remembered so that the destructor
    // undoes only a setup that worked.
    DbThreadContext() : initialised(InitPOETThread() >= 0) {}
    ~DbThreadContext()
    {
        if (initialised)
            DeinitPOETThread();
    }
    bool initialised;
};

}  // namespace

// The axes already travel in here: the last statement fires the first event, which runs
// moveCameraToLoadCell. The table size 11 by 5 matches the State and Event enumerators, so adding
// one of either means changing it too.
CCalibBondForce::CCalibBondForce(Assistant* assistant, AppController* controller)
    : StateMachine(11, 5), m_assistant(assistant)
{
    m_controller = engine::holdOwn(controller);
    if (m_assistant) {
        m_assistant->start();
        m_assistant->reset();
        m_assistant->setHeader("Bond force calibration");
    }
    showButton(AB_NEXT, true);
    showButton(AB_CANCEL, true);
    // A missing device is not reported yet. The positioning, the preparation and the valve helpers
    // test what they need and fail, while a missing load cell or feedback sensor simply reads as 0
    // in runCalibrationCycle.
    if (LLDObjFactory* factory = rootLLDObjFactory()) {
        m_feedback.reset(factory->getSensor(LLD_O_SEN_BOND_FORCE_FEEDBACK));
        m_loadCell.reset(factory->getSensor(LLD_O_SEN_BOND_LOAD_CELL));
        m_dispenserRelease.reset(factory->getSensor(LLD_O_SEN_DISPENSER_RELEASE));
        m_forceEff.reset(factory->getEffector(LLD_O_EFF_BOND_FORCE_VAL));
        m_liftValve.reset(factory->getEffector(LLD_O_EFF_BOND_FORCE_UP));
        m_downValve.reset(factory->getEffector(LLD_O_EFF_BOND_FORCE_DOWN));
        m_pressureValve.reset(factory->getEffector(LLD_O_EFF_DISPENSER_PRESSURE_ACTIVATE));
        m_dispenserCylinder.reset(factory->getEffector(LLD_O_EFF_DISPENSER_CATCH));
        m_x.reset(factory->getAxis(LLD_O_AXIS_HEAD_X));
        m_y.reset(factory->getAxis(LLD_O_AXIS_HEAD_Y));
        m_z.reset(factory->getAxis(LLD_O_AXIS_HEAD_Z));
        m_t.reset(factory->getAxis(LLD_O_AXIS_HEAD_T));
    }
    m_bonder = engine::holdOwn(controller ? controller->getBonder() : nullptr);
    if (BHead* head = m_bonder ? m_bonder->getHead() : nullptr) {
        m_tool = engine::holdOwn(head->getPUpTool());
        // A plain pointer to something the head owns, unlike the held members around it, so it
        // depends on the bonder and its head staying alive.
        m_process = head->surfaceDetectProcess();
        m_force = engine::holdOwn(head->getForce());
    }
    // The texts typed last time become the defaults of the three input pages. Without a record the
    // pages start empty and storeText does nothing.
    m_record.reset(RTProgramRecord::get(engine::mainDatabase()));
    if (m_record) {
        m_bondTimeText = m_record->m_text0.str();
        m_searchHeightText = m_record->m_text1.str();
        m_searchVelocityText = m_record->m_text2.str();
    }
    using W = CCalibBondForce;
    // Each row gives state, event, next state and handler. The next state is the one for success:
    // a handler that fails or asks again replaces it with jumpTo.
    setCell(ST_MOVE_CAMERA, EV_NEXT, this, ST_POSITION_TOOL, &W::moveCameraToLoadCell, nullptr);
    setCell(ST_POSITION_TOOL, EV_NEXT, this, ST_BOND_TIME, &W::positionTool, nullptr);
    setCell(ST_BOND_TIME, EV_NEXT, this, ST_SEARCH_HEIGHT, &W::takeBondTime, nullptr);
    setCell(ST_SEARCH_HEIGHT, EV_NEXT, this, ST_SEARCH_VELOCITY, &W::takeSearchHeight, nullptr);
    setCell(ST_SEARCH_HEIGHT, EV_BACK, this, ST_BOND_TIME, &W::backToBondTime, nullptr);
    setCell(ST_SEARCH_VELOCITY, EV_NEXT, this, ST_READY, &W::takeSearchVelocity, nullptr);
    setCell(ST_SEARCH_VELOCITY, EV_BACK, this, ST_SEARCH_HEIGHT, &W::backToSearchHeight, nullptr);
    setCell(ST_READY, EV_NEXT, this, ST_RUNNING, &W::startCalibration, nullptr);
    setCell(ST_READY, EV_BACK, this, ST_SEARCH_VELOCITY, &W::backToSearchVelocity, nullptr);
    // The worker fires the same event after a full run and after one that was cut short. Whether
    // onButton has changed the state meanwhile decides between the finished page and the
    // cancellation.
    setCell(ST_RUNNING, EV_RUN_FINISHED, this, ST_COMPLETED, &W::calibrationDone, nullptr);
    setCell(ST_RUN_CANCELLED, EV_RUN_FINISHED, this, ST_MOVE_CAMERA, &W::cancel, nullptr);
    setCell(ST_COMPLETED, EV_FINISH, this, ST_END, &W::saveForceMap, nullptr);
    setCell(ST_FAILED, EV_FINISH, this, ST_END, &W::finishAfterFailure, nullptr);
    // ST_RUNNING is left out because onButton handles Cancel there itself: the worker has to be
    // stopped and joined, which a handler running under the fire lock could not wait for.
    for (int32_t s : {ST_POSITION_TOOL, ST_BOND_TIME, ST_SEARCH_HEIGHT, ST_SEARCH_VELOCITY, ST_READY, ST_COMPLETED})
        setCell(s, EV_CANCEL, this, ST_END, &W::cancel, nullptr);
    // This must come after the rows above, since it already uses the first of them.
    fireLocked(EV_NEXT);
}

CCalibBondForce::~CCalibBondForce()
{
    // The worker uses the members and the assistant, so it has to end before either goes away;
    // destroying a std::thread that is still joinable would also end the program.
    waitWorkerEnd();
    engine::wizard::stopAssistant(m_assistant);
}

// The mutex is not recursive and handlers run with it held, so a handler must not call this or
// failFromWorker.
int CCalibBondForce::fireLocked(int32_t event)
{
    std::lock_guard guard(m_fireLock);
    return fire(event);
}

// Cancel while the worker runs: the worker is told to stop before its next cycle and
// waited for outside the fire lock (its last fire takes the lock); the wizard ends.
int CCalibBondForce::onButton(int32_t button)
{
    const int32_t event = engine::wizard::eventOfButton(
        button, {.cancel = EV_CANCEL, .back = EV_BACK, .next = EV_NEXT, .finish = EV_FINISH});
    if (event == EV_CANCEL) {
        bool stopping = false;
        {
            // Test and change happen under one lock. If the worker has just finished or failed,
            // the state is no longer ST_RUNNING and the press goes on to the table like on any
            // other page.
            std::lock_guard guard(m_fireLock);
            if (getState() == ST_RUNNING) {
                setState(ST_RUN_CANCELLED);
                stopping = true;
            }
        }
        if (stopping) {
            waitWorkerEnd();
            if (!wasCancelled())
                markCancelled();  // the worker failed on its way out
            return 0;
        }
    }
    std::unique_lock guard(m_fireLock);
    return engine::answerButton(*this, m_assistant, event);
}

void CCalibBondForce::setMessage(const std::string& text)
{
    if (m_assistant)
        m_assistant->setMessage(text);
}

void CCalibBondForce::showButton(int32_t button, bool on)
{
    if (m_assistant)
        m_assistant->showButton(button, on ? 1 : 0);
}

// For handlers, which already run under the fire lock: jumpTo replaces the next state of the row
// being executed.
void CCalibBondForce::fail(const std::string& text)
{
    engine::showFailurePage(m_assistant, text, {.hideBack = false, .republish = false});
    jumpTo(ST_FAILED);
}

// The worker's counterpart of fail. No handler is running on this thread, so it takes the lock
// itself and sets the state directly. It may overwrite ST_RUN_CANCELLED, in which case no
// EV_RUN_FINISHED follows and onButton has to mark the cancellation.
void CCalibBondForce::failFromWorker(const std::string& text)
{
    std::lock_guard guard(m_fireLock);
    engine::showFailurePage(m_assistant, text);
    setState(ST_FAILED);
}

// Index 0 is the bond time, 1 the search height and any other value the search velocity. The
// record is stored at once, so a typed value is kept even if the wizard is cancelled later.
void CCalibBondForce::storeText(int32_t which, const std::string& text)
{
    if (!m_record)
        return;
    (which == 0 ? m_record->m_text0 : which == 1 ? m_record->m_text1 : m_record->m_text2) = PtString(text);
    m_record->Store(3);
}

void CCalibBondForce::trace(const std::string& text) { engine::traceLog(text, kTrace); }

// ---------------------------------------------------------------------------------------
// Pages

int CCalibBondForce::moveCameraToLoadCell()
{
    m_entries.clear();
    setMessage("Moving to the expected location of the load cell.");
    if (m_assistant) {
        m_assistant->enableButtons(0);
        m_assistant->show();
    }
    // The results of the moves are ignored on purpose: the operator positions the camera on this
    // page anyway, and positionToolOverLoadCell reads the place from the axes, not from the target
    // used here.
    if (m_bonder && m_x && m_y) {
        (void)m_x->absMove(m_bonder->getLoadCellX());
        (void)m_y->absMove(m_bonder->getLoadCellY());
        (void)m_x->wt(kNoTimeOut);
        (void)m_y->wt(kNoTimeOut);
    }
    if (m_assistant) {
        m_assistant->enableButtons(1);
        m_assistant->show();
    }
    setMessage(kPositionPrompt);
    return 1;
}

// Takes the present camera position as the load cell's place and moves the tool there by adding
// its correction for the present T angle. With the camera at X 100 and a correction of -30 the
// head goes to 70. A failure returns with the buttons still disabled; positionTool enables them
// again.
int CCalibBondForce::positionToolOverLoadCell()
{
    if (!m_bonder || !m_tool || !m_x || !m_y || !m_z || !m_t)
        return 0;
    // Read before any move, because these are the camera coordinates stored at the end.
    const double x = m_x->curPosGet(), y = m_y->curPosGet(), t = m_t->curPosGet();
    const double toolX = x + m_tool->getXCorrection(t);
    const double toolY = y + m_tool->getYCorrection(t);
    if (m_assistant) {
        m_assistant->enableButtons(0);
        m_assistant->show();
    }
    // Z reaches the reset height before X and Y start, so the tool does not travel sideways at a
    // working height.
    if (!m_z->absMove(m_bonder->getResetHeight()) || !m_z->wt(kNoTimeOut))
        return 0;
    if (!m_x->absMove(toolX) || !m_y->absMove(toolY) || !m_x->wt(kNoTimeOut) || !m_y->wt(kNoTimeOut))
        return 0;
    if (m_assistant) {
        m_assistant->enableButtons(1);
        m_assistant->show();
    }
    // The camera position is stored, not the tool's (100 and not 70 in the example), because
    // moveCameraToLoadCell sends the camera there next time. It is reached only when all moves
    // succeeded, so a failure keeps the old place.
    m_bonder->setLoadCellX(x);
    m_bonder->setLoadCellY(y);
    m_bonder->bonderStationsParList()->Store(3);
    return 1;
}

int CCalibBondForce::askBondTime()
{
    setMessage(kBondTimePrompt);
    if (m_assistant)
        m_assistant->askInput("Bond time (ms)", PT_LONG, m_bondTimeText);
    return 1;
}

int CCalibBondForce::askSearchHeight()
{
    setMessage(kSearchHeightPrompt);
    if (m_assistant)
        m_assistant->askInput("Search height (mm)", PT_DOUBLE, m_searchHeightText);
    return 1;
}

int CCalibBondForce::askSearchVelocity()
{
    setMessage(kSearchVelocityPrompt);
    if (m_assistant)
        m_assistant->askInput("Search velocity (mm/sec)", PT_DOUBLE, m_searchVelocityText);
    return 1;
}

// A failure also returns 1: the failure page still has to be answered with Finish, and 0 is what
// the closing handlers return.
int CCalibBondForce::positionTool()
{
    if (!positionToolOverLoadCell()) {
        if (m_assistant)
            m_assistant->enableButtons(1);
        fail("Error: failed to position the tool over load cell.");
        return 1;
    }
    // ST_BOND_TIME has no row for Back, so the button is hidden on that page.
    showButton(AB_BACK, false);
    return askBondTime();
}

// A typed value that is not a number shows its page again with the error and keeps the
// wizard where it is; nothing is stored.
int CCalibBondForce::retype()
{
    if (m_assistant) {
        m_assistant->showError("The value typed is not a number. Please type it again.");
        m_assistant->requestInput();
    }
    jumpTo(getState());
    return 1;
}

// The text is parsed before anything is kept, so a bad entry changes neither the record nor
// m_bondTime. A bond time of 0 is accepted and still gives at least one sample.
int CCalibBondForce::takeBondTime()
{
    const std::string text = m_assistant ? m_assistant->takeInput() : std::string();
    const auto v = engine::parseInt(text);
    if (!v)
        return retype();
    m_bondTimeText = text;
    storeText(0, text);
    m_bondTime = *v;
    showButton(AB_BACK, true);
    return askSearchHeight();
}

int CCalibBondForce::takeSearchHeight()
{
    const std::string text = m_assistant ? m_assistant->takeInput() : std::string();
    const auto v = engine::parseDouble(text);
    // Each press starts the search height above the contact: 0 or less would start it at
    // or below the surface at positioning speed.
    if (!v || !(*v > 0.0))
        return retype();
    m_searchHeightText = text;
    storeText(1, text);
    m_searchHeight = *v;
    showButton(AB_BACK, true);
    return askSearchVelocity();
}

// Going back keeps the typed text without checking it, so it reappears when the page returns.
// m_searchHeight is set only by takeSearchHeight, which the operator must pass again to go on.
int CCalibBondForce::backToBondTime()
{
    m_searchHeightText = m_assistant ? m_assistant->takeInput() : std::string();
    storeText(1, m_searchHeightText);
    showButton(AB_BACK, false);
    return askBondTime();
}

int CCalibBondForce::takeSearchVelocity()
{
    const std::string text = m_assistant ? m_assistant->takeInput() : std::string();
    const auto v = engine::parseDouble(text);
    if (!v)
        return retype();
    m_searchVelocityText = text;
    storeText(2, text);
    m_searchVelocity = *v;
    showButton(AB_BACK, true);
    setMessage("Press \"Next\" to perform calibration.");
    return 1;
}

// Keeps the unfinished velocity text in the same unchecked way; takeSearchVelocity parses it on
// the way forward.
int CCalibBondForce::backToSearchHeight()
{
    m_searchVelocityText = m_assistant ? m_assistant->takeInput() : std::string();
    storeText(2, m_searchVelocityText);
    showButton(AB_BACK, true);
    return askSearchHeight();
}

int CCalibBondForce::backToSearchVelocity()
{
    showButton(AB_BACK, true);
    return askSearchVelocity();
}

int CCalibBondForce::startCalibration()
{
    // Assigning to a std::thread that is still joinable ends the program.
    waitWorkerEnd();
    // The button press that led here holds the fire lock, so a worker that fails at once cannot
    // show its page until this handler has set the buttons and the message below.
    m_worker = std::thread([this] { workerMain(); });
    showButton(AB_CANCEL, true);
    showButton(AB_BACK, false);
    showButton(AB_FINISH, false);
    showButton(AB_NEXT, false);
    setMessage("Wait while calibration process is being run...");
    return 1;
}

int CCalibBondForce::calibrationDone()
{
    showButton(AB_CANCEL, true);
    showButton(AB_FINISH, true);
    showButton(AB_BACK, false);
    showButton(AB_NEXT, false);
    setMessage("Calibration completed.\nPress \"Finish\" to save results.");
    return 1;
}

int CCalibBondForce::saveForceMap()
{
    if (m_force) {
        // The old map is replaced as a whole, and only here, so leaving the wizard any other way
        // keeps it.
        m_force->clearMap();
        // Measured outputs are whole numbers already. The cast can drop a fraction only from the
        // added end point, whose output is a valve's default value: 12.7 would become 12.
        for (const Point& p : m_entries)
            m_force->addMapEntry(p.force, static_cast<int32_t>(p.output), p.feedback);
        m_force->setTrackingForce(m_trackingForce);
        m_force->Store(3);
    }
    return 0;
}

int CCalibBondForce::cancel()
{
    markCancelled();
    return 0;
}

int CCalibBondForce::finishAfterFailure()
{
    markStopped();
    return 0;
}

// ---------------------------------------------------------------------------------------
// Worker

void CCalibBondForce::waitWorkerEnd()
{
    // Joining a thread that was not started or is already joined throws, so this check lets the
    // start, Cancel and the destructor all call it freely.
    if (m_worker.joinable())
        m_worker.join();
}

void CCalibBondForce::workerMain()
{
    // An exception that leaves a thread function ends the program, so it is caught and traced
    // here.
    try {
        DbThreadContext context;
        // 0 means failFromWorker has already shown its page and set the state, so there is nothing
        // left to fire. 1 covers both a finished run and a stopped one.
        if (!runCalibration())
            return;
        std::lock_guard guard(m_fireLock);
        // Finish may be pressed as soon as the finished page shows: the button event is
        // reset before the page changes, not after.
        if (m_assistant)
            m_assistant->beginPage();
        if (fire(EV_RUN_FINISHED) && m_assistant)
            m_assistant->publishPage();
    } catch (...) {
        engine::traceLog("CCalibBondForce::workerMain: unexpected exception", kTrace);
    }
}

// Runs on the worker thread: prepares, measures the tracking force, then the small forces with the
// lift valve and the large ones with the down valve, and checks the points. Results stay in
// members until saveForceMap. Stop requests are looked at between cycles, so a successful cycle in
// progress still brings the head back to the reset height.
int CCalibBondForce::runCalibration()
{
    if (!m_bonder || !m_force) {
        failFromWorker("Error: failed to prepare calibration cycle.");
        return 0;
    }
    m_overtravel = m_bonder->getOvertravel();
    m_debounceTime = m_bonder->getDebounceTime();
    m_resetHeight = m_bonder->getResetHeight();
    if (!prepareCalibrationCycle()) {
        failFromWorker("Error: failed to prepare calibration cycle.");
        return 0;
    }
    if (stopRequested())
        return 1;
    if (!measureTrackingForce()) {
        failFromWorker("Error: failed to measure tracking force.");
        return 0;
    }
    if (stopRequested())
        return 1;

    const auto minForce = doubleParameter(*m_force, engine::kMinimalForce);
    const auto maxForce = doubleParameter(*m_force, engine::kMaximalForce);
    const auto maxOutput = longParameter(*m_force, engine::kMaximalEPROutput);
    const auto smallOffset = longParameter(*m_force, "Small force effector offset");
    const auto smallDelta = longParameter(*m_force, "Small force effector delta");
    const auto largeOffset = longParameter(*m_force, "Large force effector offset");
    const auto largeDelta = longParameter(*m_force, "Large force effector delta");
    m_entries.clear();
    if (!minForce || !maxForce || !maxOutput || !smallOffset || !smallDelta || !largeOffset || !largeDelta) {
        failFromWorker(kCycleFailed);  // a missing calibration parameter
        return 0;
    }

    Point entry;
    trace("START SMALL FORCES");
    for (int32_t i = 0;; ++i) {
        if (stopRequested())
            return 1;
        // With an offset of 100 and a delta of 50 the outputs are 100, 150, 200 and so on, up to
        // and including the maximum.
        const int32_t output = *smallOffset + i * *smallDelta;
        if (output > *maxOutput)
            break;
        entry.output = output;
        if (!runCalibrationCycle(entry, 2)) {
            failFromWorker(kCycleFailed);
            return 0;
        }
        m_entries.push_back(entry);
        // Tested after the point is added, so the first force below the minimum is the last entry
        // and is dealt with below. A delta of 0 or less would not climb towards the maximum, so it
        // gives one point.
        if (entry.force < *minForce || *smallDelta <= 0)
            break;
    }
    trace("SMALL FORCE REACHED");
    const size_t n = m_entries.size();
    // Needs the point below the minimum and two before it to draw a line through.
    if (n > 2 && m_entries[n - 1].force < *minForce) {
        Point& last = m_entries[n - 1];
        const Point& p1 = m_entries[n - 2];
        const Point& p2 = m_entries[n - 3];
        // Continues the line of the two points before: forces of 60 and 40 give 20. If that is at
        // least the minimum it replaces the measured force; otherwise a better output is searched
        // for.
        last.force = 2.0 * p1.force - p2.force;
        if (last.force < *minForce) {
            trace("RESAMPLING");
            // Force change per unit of output between the two earlier points: 60 to 40 over 50
            // units gives 0.4.
            const double s = std::fabs((p2.force - p1.force) / (p2.output - p1.output));
            bool matched = false;
            Point trial = last;
            for (int32_t k = 1; k <= kResampleTries && !matched; ++k) {
                if (stopRequested())
                    return 1;
                // Each step starts from the previous try and is longer than it: a delta of 50
                // gives steps of 5, 10 and 15, so outputs 5, 15 and 30 below the last point. Less
                // output lifts less and leaves more force on the load cell.
                trial.output -= k * *smallDelta / 10;
                if (!runCalibrationCycle(trial, 2)) {
                    failFromWorker(kCycleFailed);
                    return 0;
                }
                const double s2 = std::fabs((p1.force - trial.force) / (p1.output - trial.output));
                // A try fits when its force is not below the minimum and its slope from p1 is less
                // than 20 percent off: for 0.4, between 0.32 and 0.48.
                if (trial.force >= *minForce && std::fabs((s - s2) / s) < 0.2) {
                    last.force = trial.force;
                    last.output = trial.output;
                    matched = true;
                }
            }
            // No try fitted, so the small forces end at the point before.
            if (!matched)
                m_entries.pop_back();
        }
    }

    // Marks where the large forces begin; followsOutput needs it, as the expected direction
    // changes there.
    const size_t smallCount = m_entries.size();
    trace("CALIBRATE LARGE FORCES");
    entry.output = *largeOffset;
    while (entry.output <= *maxOutput) {
        if (stopRequested())
            return 1;
        if (!runCalibrationCycle(entry, 1)) {
            failFromWorker(kCycleFailed);
            return 0;
        }
        m_entries.push_back(entry);
        // Without a positive delta the output would not pass the maximum and the loop would not
        // end.
        if (*largeDelta <= 0)
            break;
        entry.output += *largeDelta;
    }
    if (!followsOutput(smallCount)) {
        trace("THE FORCE DOES NOT FOLLOW THE OUTPUT");
        failFromWorker(kCycleFailed);
        return 0;
    }
    // Without a measured point there is no line to extend: nothing is added.
    if (!m_entries.empty() && m_entries.back().force < *maxForce && entry.output != 0.0) {
        trace(" ^^^^^^^^^^^^^^ Calibrate Force ^^^^^^^^^^^^^^^^^^^ ");
        const double c = m_liftValve ? m_liftValve->defaultValue() : 0.0;
        const double before = entry.output;
        entry.feedback = entry.feedback * c / entry.output;
        entry.output = c;
        entry.force = *maxForce;
        trace("calcOut = " + number(c));
        trace("fme.output = " + number(before));
        trace("1 fme.output = " + number(entry.output));
        trace("fme.feedback = " + number(entry.feedback));
        trace("fme.force = " + number(entry.force));
        trace("maxForce = " + number(*maxForce));
        trace("^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^");
        m_entries.push_back(entry);
    }
    trace("FINISHED CALIBRATION LARGE FORCES");
    return 1;
}

// While the lift valve holds the head up, each higher output takes more of its weight off
// the load cell; while the down valve pushes, each presses harder. Points of a phase that
// do not move that way (a load cell that reads the same whatever is applied) are no map.
bool CCalibBondForce::followsOutput(size_t smallCount) const
{
    // Fewer than two points leave nothing to compare and pass.
    for (size_t i = 1; i < m_entries.size(); ++i) {
        if (i == smallCount)
            continue;  // the first point of the large forces
        const bool falls = i < smallCount;
        const double before = m_entries[i - 1].force, now = m_entries[i].force;
        // Written as a negated comparison so that equal readings fail, as in 50, 40, 40, and so
        // does a reading that is not a number.
        if (falls ? !(now < before) : !(now > before))
            return false;
    }
    return true;
}

int CCalibBondForce::moveZ(double target) { return m_z && m_z->absMove(target) && m_z->wt(kAxisWait) ? 1 : 0; }

// One press on the load cell, starting and ending at the reset height; force and feedback are
// written into entry. Mode 1 pushes, mode 2 lifts, and mode 0 does neither and leaves the
// regulator as it is, ignoring entry.output. The caller must have checked m_force.
int CCalibBondForce::runCalibrationCycle(Point& entry, int32_t mode)
{
    trace("****runCalibrationCycle****");
    if (!m_process || !moveZ(m_resetHeight))
        return 0;
    if (mode != 0) {
        trace("setting EPR output to " + number(entry.output));
        if (!setEPROutput(entry.output))
            return 0;
    }
    double start = 0.0;
    m_process->parGetLocked(engine::RT_SEARCH_HEIGHT, start);
    const double z = m_z->curPosGet();
    // Z grows towards the surface. If the head is already at or past the start, the start is set
    // from where it stands. This happens in the first cycle when the search height is still 0 and
    // the reset height is not negative.
    if (z >= start)
        start = z + kSearchClearance;
    if (!moveZ(start) || !setForceValves(mode))
        return 0;
    if (!m_process->execute() || !m_process->wt(kAxisWait))
        return 0;
    // Simulated inputs follow the outputs on threads of their own.
    m_force->awaitSimulatedReadings();

    LARGE_INTEGER now{}, frequency{};
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    // Bond time in counter ticks: 200 ms at 10,000,000 ticks per second is 2,000,000. Multiplying
    // in 64 bits before dividing keeps times below a second from becoming 0.
    const int64_t end = now.QuadPart + static_cast<int64_t>(m_bondTime) * frequency.QuadPart / 1000;
    double force = 0.0, feedback = 0.0;
    for (int64_t count = 1; now.QuadPart <= end; ++count) {
        const double f = m_loadCell ? m_loadCell->valGet() : 0.0;
        const double b = m_feedback ? m_feedback->valGet() : 0.0;
        // A running mean that needs no stored samples: readings of 10, 20 and 30 give 10, 15 and
        // 20.
        force = ((count - 1) * force + f) / count;
        feedback = ((count - 1) * feedback + b) / count;
        QueryPerformanceCounter(&now);
    }
    entry.force = force;
    entry.feedback = feedback;
    trace("*** Measured force:");
    trace("*** force =" + number(force));
    trace("*** feedback =" + number(feedback));
    trace("*** fMapEnt.feedback =" + number(entry.feedback));
    trace("*** fMapEnt.force =" + number(entry.force));

    // The order matters: the head starts to rise before the valves go back to mode 0, and the
    // cycle ends only when Z has arrived.
    if (!m_z->wt(kAxisWait) || !m_z->absMove(m_resetHeight) || !setForceValves(0) || !m_z->wt(kAxisWait))
        return 0;
    trace("calibration cycle finished");
    return 1;
}

// Presses once with neither valve on, which gives two results: the tracking force and the height
// of the load cell, from which the later cycles start.
int CCalibBondForce::measureTrackingForce()
{
    Point entry;
    entry.output = m_forceEff ? m_forceEff->minVal() : 0.0;
    if (!runCalibrationCycle(entry, 0))
        return 0;
    trace("Measured tracking force: " + number(entry.force));
    const double h = m_process->detectedPos();
    trace("Measured height: " + number(h));
    // From now on a search starts the typed height above the contact: a contact at 50 and a search
    // height of 2 give 48.
    if (!m_process->ParSet(engine::RT_SEARCH_HEIGHT, h - m_searchHeight))
        return 0;
    m_trackingForce = entry.force;
    return 1;
}

// Brings the regulator to its minimum, the force valves off, the head up and the dispenser caught,
// then loads the search parameters. Measuring must not start before this succeeds.
int CCalibBondForce::prepareCalibrationCycle()
{
    if (!m_forceEff || !m_z || !m_process || !m_dispenserCylinder || !m_dispenserRelease)
        return 0;
    trace("setting EPR to minimum");
    if (!setEPROutput(m_forceEff->minVal()))
        return 0;
    trace("applying tracking force");
    if (!setForceValves(0))
        return 0;
    trace("Moving Z to reset height");
    // Only started here; the wait is the last statement, so the dispenser is caught while Z
    // travels.
    if (!m_z->absMove(m_resetHeight))
        return 0;
    trace("Catch dispenser");
    if (!m_dispenserCylinder->valSet(0.0))
        return 0;
    // The height of the load cell is not known yet, so the first search gets start height 0 and
    // the whole Z travel as its distance. measureTrackingForce replaces the start height.
    if (!m_process->ParSet(engine::RT_SEARCH_VEL, m_searchVelocity) || !m_process->ParSet(engine::RT_SEARCH_HEIGHT, 0.0) ||
        !m_process->ParSet(engine::RT_MAX_DIST, m_z->travelGet()) ||
        !m_process->ParSet(engine::RT_OVERTRAVEL, m_overtravel) ||
        !m_process->ParSet(engine::RT_ANTIBOUNCE, m_debounceTime))
        return 0;
    trace("WAITING");
    if (!m_dispenserRelease->wtOn(kReleaseWait))
        return 0;
    return m_z->wt(kAxisWait) ? 1 : 0;
}

// Leaves the lift, down and dispenser pressure valves off, so a caller that wants force must call
// setForceValves afterwards.
int CCalibBondForce::setEPROutput(double value)
{
    if (!m_liftValve || !m_downValve || !m_pressureValve || !m_forceEff)
        return 0;
    for (eff* v : {m_liftValve.get(), m_downValve.get(), m_pressureValve.get()})
        if (!v->wtSettled() || !v->valSet(0.0))
            return 0;
    for (eff* v : {m_liftValve.get(), m_downValve.get(), m_pressureValve.get(), m_liftValve.get()})
        if (!v->wtSettled())
            return 0;
    // Every value is set by way of the minimum, so the regulator comes to it from the same side
    // whatever the previous output was.
    if (!m_forceEff->rawValSet(m_forceEff->minVal()) || !m_forceEff->wtSettled())
        return 0;
    return m_forceEff->rawValSet(value) && m_forceEff->wtSettled() ? 1 : 0;
}

// Mode 2 turns on the lift valve, mode 1 the down valve and any other value neither, so the two
// are not commanded on together. The dispenser pressure valve is off in each mode.
int CCalibBondForce::setForceValves(int32_t mode)
{
    if (!m_liftValve || !m_downValve || !m_pressureValve)
        return 0;
    if (!m_liftValve->valSet(mode == 2 ? 1.0 : 0.0) || !m_downValve->valSet(mode == 1 ? 1.0 : 0.0) ||
        !m_pressureValve->valSet(0.0))
        return 0;
    if (!m_liftValve->wtSettled() || !m_downValve->wtSettled())
        return 0;
    return m_pressureValve->wtSettled();
}
