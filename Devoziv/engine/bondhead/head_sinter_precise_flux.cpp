// The press steps: sintering (the die onto its sinter site, with the bond solenoid when
// the sinter carrier asks for it), precising (onto the preciser station under its vacuum)
// and fluxing (into the flux station while its motor stands). One sequence, three sets of
// sources, targets and texts; and the force-controlled contact search they share with
// the stamping step.

#include "engine/bondhead/head_steps.h"

#include "com/devoziv_lib.h"
#include "engine/db/bonder.h"
#include "engine/db/carriers.h"
#include "engine/db/die.h"
#include "engine/db/force.h"
#include "engine/db/pup_tool.h"
#include "engine/db/trace_log.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/core/trace.h"
#include "engine/devices/io/effector.h"

using engine::EngineError;
using engine::ErrorOut;
using namespace engine::headstep;

namespace {

// In milliseconds, so 400 seconds; it limits both the building and the applying of the search
// force.
constexpr int32_t kForceSearchWaitMs = 400000;
constexpr int32_t kOutputWaitMs = 10000;
// How far below the expected contact height the search may go before it ends without contact.
constexpr double kSearchBeyondContact = 3.0;
constexpr double kDemoAboveLimit = 6.0;  // 3.0 mm above the contact

// What differs between the three steps.
struct PressTexts {
    // publicOp names the operation in errors raised by preparePress, workerOp in those raised by
    // pressDie, so a record shows on which side the step failed.
    const char* publicOp;
    const char* workerOp;
    const char* start;
    const char* end;
    const char* searchLabel;
    // Completes messages such as "Failed to move X to ", so it has to read as the name of a
    // target.
    const char* moveX;
    const char* moveY;
    const char* missingDie;  // null: the failure carries the operation alone
};

// The rows must stand in the order of the PressKind values, because the caller casts the kind to
// the index and no range check is made. The table is static, so the returned reference stays
// valid.
const PressTexts& textsOf(int kind)
{
    static const PressTexts texts[] = {
        {"BHead::Sintering", "BHead::privateSintering", "START SINTERING", "END SINTERING",
         "8START EXECUTE RT PROCESS", "Sinter Site Head X", "Sinter Site Head Y",
         "There is a no die on pickup tool after sintering"},
        {"BHead::precising", "BHead::privatePrecising", "START PRECISING", "END Precising",
         "9START EXECUTE RT PROCESS", "Preciser Station X", "Preciser Station Y", nullptr},
        {"BHead::flux", "BHead::privateFlux", "START FLUXING", "END FLUXING", "10START EXECUTE RT PROCESS",
         "Flux Station Head X", "Flux Station Head Y", "There is a no die on pickup tool after fluxing"},
    };
    return texts[kind];
}

}  // namespace

// Comes down on a surface under a set force and returns the height found in detected. The search
// velocity, start height and limits must already be loaded into search. A result of 1 means that
// detected is zero or more; on failure it may be unchanged or negative.
int engine::headstep::forceContactSearch(const ContactSearch& how, linAx* z, rtProc* search, Force* force,
                                         double searchForce, double& detected, ErrorOut error)
{
    const char* op = how.operation;
    auto note = [&](const std::string& text, int32_t level) { engine::segmentTrace(how.segment, text, level); };
    if (force) (void)force->wt(kForceWaitMs);  // a force of the previous step may still be applying
    if (!force || !force->build(searchForce, error))
        return fail(op, 1025, how.forceText, error);
    note("START BUILD FORCE", 3);
    if (!waited(force, kForceSearchWaitMs, error))
        return fail(op, 1005, "Timeout occurred in wait Force release", error);
    note(how.label, 2);

    double start = 0.0;
    // The start height is read back from the search process, so the fast approach and the search
    // use the same value.
    if (!z || !search || !search->parGetLocked(engine::RT_SEARCH_HEIGHT, start))
        return fail(op, 1025, "Failed to move Z", error);
    // If Z is already at or below the start height, going there would mean going up again. The
    // start is then set from the current position: with a start of 40.0 and Z at 41.0 it becomes
    // 41.0 plus kSearchStartStep.
    if (z->curPosGet() >= start) start = z->curPosGet() + kSearchStartStep;
    if (!z->absVelMove(start, z->fastVelGet(), -1.0, error))
        return fail(op, 1025, "Failed to move Z", error);
    if (!waited(z, kWaitMs, error))
        return fail(op, 1005, "Timeout occurred in move Z", error);

    note(how.applyTrace, 3);
    // Applied after the fast approach has ended and before the search starts, so the tool meets
    // the surface with the wanted force already acting.
    if (!force->apply(searchForce, error))
        return fail(op, 1025, "Failed to apply force", error);
    if (!waited(force, kForceSearchWaitMs, error))
        return fail(op, 1005, "Timeout occurred in apply Force", error);
    if (!search->execute(error))
        return fail(op, 1025, "Failed to execute discontact", error);
    note("START SEARCH MOTION", 3);
    if (!search->waitFor(engine::RT_ENDED, kWaitMs, error))
        return fail(op, 1005, "Move discontact failed", error);
    detected = search->detectedPos();
    // A negative height is taken as no valid contact; 0 is accepted.
    if (detected < 0.0)
        return fail(op, 1025, "Detected Z height incorrect", error);
    note("DETECTED Height: " + num4(detected), 4);
    note("END RT PROCESS", 2);
    return 1;
}

// x, y and z describe the sinter site itself. Die thickness and tool corrections are worked in
// later, by preparePress and pressDie.
int BHead::Sintering(Die* die, double x, double y, double z, int32_t demo, ErrorOut error)
{
    return preparePress(PressKind::Sinter, die, x, y, z, demo, error);
}

// The zeros are placeholders: for this kind the position comes from the bonder's station values.
int BHead::precising(Die* die, int32_t demo, ErrorOut error)
{
    return preparePress(PressKind::Precise, die, 0.0, 0.0, 0.0, demo, error);
}

int BHead::flux(Die* die, int32_t demo, ErrorOut error)
{
    return preparePress(PressKind::Flux, die, 0.0, 0.0, 0.0, demo, error);
}

// Runs on the caller's thread and moves nothing. It checks the request, collects the die's values
// into a PressStep, loads the contact search and posts the command. The lock is held throughout,
// so the busy check still holds while the search parameters are being changed.
int BHead::preparePress(PressKind kind, Die* die, double x, double y, double z, int32_t demo, ErrorOut error)
{
    const PressTexts& texts = textsOf(static_cast<int>(kind));
    const char* op = texts.publicOp;
    engine::CritSecLock guard(lock());
    if (isBusy())
        return refuse(std::make_unique<EngineError>(this, 1002, op, "head is busy", 0), error);
    if (!die)
        return refuse(std::make_unique<EngineError>(this, 1001, op, "No die", 0), error);
    // The sinter values live in the die's sinter carrier; without one there is nothing to
    // press with, and the step changes nothing.
    GridCarrier* sinter = kind == PressKind::Sinter ? die->getSinterCarrier() : nullptr;
    if (kind == PressKind::Sinter && !sinter)
        return refuse(std::make_unique<EngineError>(this, 1022, op, "object missing", 0), error);

    dispenseTrace(texts.start, 1);
    // Written after the refusals above, so a refused call leaves the mode as it was.
    m_bDemoMode = demo;
    const double debounce = m_pBonder ? m_pBonder->getDebounceTime() : 0;
    const double overtravel = m_pBonder ? m_pBonder->getOvertravel() : 0.0;
    const double thickness = die->getThickness();
    PressStep step;
    double searchVelocity = 0.0, searchHeight = 0.0;
    switch (kind) {
    case PressKind::Sinter:
        searchVelocity = sinter->getSearchVelocity();
        searchHeight = sinter->getSearchHeight();
        step.x = x;
        step.y = y;
        // The die hangs below the tool, so the tool stops higher by its thickness. A site at 50.0
        // and a die of 0.3 give a contact height of 49.7.
        step.contactZ = z - thickness;
        step.holdTime = sinter->getTouchDownTime();
        step.upHeight = sinter->getUpHeight();
        step.upVelocity = sinter->getUpVelocity();
        step.force = sinter->getTouchDownForce();
        // Delay and time are taken over just when the carrier asks for the solenoid; otherwise the
        // step keeps its initial values.
        if (sinter->getBondSolenoid()) {
            step.solenoidOn = 1;
            step.solenoidDelay = sinter->getSolenoidDelay();
            step.solenoidTime = sinter->getSolenoidTime();
        }
        break;
    case PressKind::Precise:
        searchVelocity = die->getPrecisingSearchVelocity();
        searchHeight = die->getPrecisingSearchHeight();
        // The station height is fixed now, because the search limits depend on it. The station's X
        // and Y are read later, in pressDie.
        step.contactZ = (m_pBonder ? m_pBonder->getStationValue("Preciser Station Z") : 0.0) - thickness;
        step.holdTime = die->getPrecisingPlacementTime();
        step.upHeight = die->getPrecisingUpHeight();
        step.upVelocity = die->getPrecisingUpVelocity();
        step.force = die->getPrecisingForce();
        break;
    case PressKind::Flux:
        searchVelocity = die->getFluxingSearchVelocity();
        searchHeight = die->getFluxingSearchHeight();
        step.contactZ = (m_pBonder ? m_pBonder->getStationValue("Head Fluxing Station Z") : 0.0) - thickness;
        step.holdTime = die->getFluxingTime();
        step.upHeight = die->getFluxingUpHeight();
        step.upVelocity = die->getFluxingUpVelocity();
        step.force = die->getFluxingForce();
        break;
    }

    // From here a failure is reported; the caller gets only what a device hands back itself.
    const double resetHeight = engine::bonderResetHeight(m_pBonder);
    engine::segmentTrace(kSegBond, "Reset Height " + num4(resetHeight), 4);
    // Checked before anything is loaded or posted, since the worker goes to this height first.
    // Zero is allowed.
    if (resetHeight < 0.0)
        return fail(op, 1025, "reset Height is wrong", nullptr);

    rtProc* search = m_rt->detect.get();
    if (!search || !search->ParSet(engine::RT_SEARCH_VEL, searchVelocity, error))
        return fail(op, 1025, "Failed to set search Velocity", nullptr);
    // Here the fast approach ends and the search begins. A contact height of 49.7 and a search
    // height of 1.5 give 48.2.
    if (!search->ParSet(engine::RT_SEARCH_HEIGHT, step.contactZ - searchHeight, error))
        return fail(op, 1025, "Failed to set search height", nullptr);
    // An absolute height and not a length: for a contact at 49.7 it is 52.7. The demo branch of
    // pressDie calculates back from this value.
    if (!search->ParSet(engine::RT_MAX_DIST, step.contactZ + kSearchBeyondContact, error))
        return fail(op, 1025, "Failed to set search max distance", nullptr);
    if (!search->ParSet(engine::RT_OVERTRAVEL, overtravel, error))
        return fail(op, 1025, "Failed to set search overtravel", nullptr);
    if (!search->ParSet(engine::RT_ANTIBOUNCE, debounce, error))
        return fail(op, 1025, "Failed to set search debounce Time", nullptr);
    if (!getZAxis() || !getZAxis()->pntSet(kPointResetHeight, resetHeight, error))
        return fail(op, 1025, "Failed to set Reset Height", nullptr);

    const int32_t code = kind == PressKind::Sinter ? SINTERING : kind == PressKind::Precise ? PRECISING : FLUX;
    // The step is built in a local variable and copied to m_press as a whole through the callback,
    // so the worker doesn't meet a half-filled one.
    return postCommand(code, op, "head is busy", error, [&] { m_press = step; });
}

int BHead::privateSintering(ErrorOut error) { return pressDie(PressKind::Sinter, error); }
int BHead::privatePrecising(ErrorOut error) { return pressDie(PressKind::Precise, error); }
int BHead::privateFlux(ErrorOut error) { return pressDie(PressKind::Flux, error); }

// Worker side of the three steps. It raises Z, travels to the target, presses, holds for the set
// time, lifts and checks that the die came back with the tool. step refers to m_press itself, so
// that member must stay unchanged while the command runs.
int BHead::pressDie(PressKind kind, ErrorOut error)
{
    const PressTexts& texts = textsOf(static_cast<int>(kind));
    const char* op = texts.workerOp;
    const PressStep& step = m_press;
    linAx* z = getZAxis();
    linAx* x = getXAxis();
    linAx* y = getYAxis();
    rtProc* search = m_rt->detect.get();
    eff* fluxMotor = m_rt->outputs[Runtime::OUT_FLUXER_MOTOR];
    eff* preciserVacuum = m_pBonder ? m_pBonder->getPreciserVacuumEff() : nullptr;

    // Used before the travel and again after the press. It returns 1 or 0 like the steps
    // themselves and has already reported the failure, so the caller just returns.
    auto toResetHeight = [&] {
        if (!z || !z->moveToPoint(kPointResetHeight, error))
            return fail(op, 1025, "Failed to move Z to Reset Height", error);
        if (!waited(z, kWaitMs))
            return fail(op, 1005, "Timeout occurred in move Z to Reset Height", error);
        return 1;
    };
    // An output set, then waited for; the texts name the switch ("turn Flux Motor Off").
    auto switchOutput = [&](eff* output, double value, const std::string& what) {
        if (!output || !output->valSet(value, error))
            return fail(op, 1025, "Failed to " + what, error);
        if (!waited(output, kOutputWaitMs))
            return fail(op, 1005, "Timeout occurred in " + what, error);
        return 1;
    };

    // Z may stand wherever the previous command left it, so it goes up before X and Y move. This
    // also proves that z isn't null for the uses further down.
    if (!toResetHeight()) return 0;

    // Asked for angle 0.0, and theta isn't moved in this step, so the tool must already stand at
    // the angle these values fit.
    const double xCorrection = m_pickUpTool ? m_pickUpTool->getXCorrection(0.0) : 0.0;
    const double yCorrection = m_pickUpTool ? m_pickUpTool->getYCorrection(0.0) : 0.0;
    double targetX = 0.0, targetY = 0.0;
    switch (kind) {
    case PressKind::Sinter:
        targetX = step.x + xCorrection;
        targetY = step.y + yCorrection;
        break;
    case PressKind::Precise:
        targetX = (m_pBonder ? m_pBonder->getStationValue("Preciser Station X") : 0.0) + xCorrection;
        // The stations subtract the Y correction where the sinter site adds it. With a correction
        // of 0.2, a site at Y 10.0 gives 10.2 and a station at Y 10.0 gives 9.8. The X correction
        // is added in each case.
        targetY = (m_pBonder ? m_pBonder->getStationValue("Preciser Station Y") : 0.0) - yCorrection;
        break;
    case PressKind::Flux:
        targetX = (m_pBonder ? m_pBonder->getStationValue("Head Fluxing Station X") : 0.0) + xCorrection;
        targetY = (m_pBonder ? m_pBonder->getStationValue("Head Fluxing Station Y") : 0.0) - yCorrection;
        break;
    }
    if (!x || !x->absMove(targetX, error))
        return fail(op, 1025, std::string("Failed to move X to ") + texts.moveX, error);
    if (!y || !y->absMove(targetY, error))
        return fail(op, 1025, std::string("Failed to move Y to ") + texts.moveY, error);
    if (!waited(x, kWaitMs))
        return fail(op, 1005, std::string("Timeout occurred in move X to ") + texts.moveX, error);
    if (!waited(y, kWaitMs))
        return fail(op, 1005, std::string("Timeout occurred in move Y to ") + texts.moveY, error);

    // The motor stops once the head is above the station and before Z goes down, so the die is
    // dipped into flux at rest. It is started again after the head is back at reset height.
    if (kind == PressKind::Flux && !switchOutput(fluxMotor, 0.0, "turn Flux Motor Off")) return 0;

    double contactZ = 0.0;
    if (!m_bDemoMode) {
        // The height actually found replaces the planned one, and the lift below is measured from
        // it.
        const ContactSearch how{op, texts.searchLabel, "Failed to build Force", "APPLY FORCE", kSegDispense};
        if (!forceContactSearch(how, z, search, m_force, step.force, contactZ, error)) return 0;
    } else {
        double limit = 0.0;
        // Demo mode searches for nothing and applies no force. It takes the loaded limit, for
        // example 52.7, and stops at 46.7, which is 3.0 above the planned contact at 49.7.
        if (!search || !search->parGetLocked(engine::RT_MAX_DIST, limit) ||
            !z->absMove(limit - kDemoAboveLimit, error))
            return fail(op, 1025, "Failed to move Z to detected Z", error);
        if (!waited(z, kWaitMs))
            return fail(op, 1005, "Timeout occurred in move Z to detected Z", error);
        contactZ = limit - kDemoAboveLimit;
    }

    switch (kind) {
    case PressKind::Sinter:
        // The result of the pulse is dropped and no error is passed, so a pulse that fails doesn't
        // stop the sintering.
        if (step.solenoidOn && m_rt->bondSolenoid)
            (void)activatePulse(m_rt->bondSolenoid.get(), step.solenoidDelay, step.solenoidTime, nullptr);
        if (!objSleep(step.holdTime))
            return fail(op, 1025, "Failed to delay Sinter touch down Time", error);
        break;
    case PressKind::Precise:
        // Switched on while the tool is still down, and waited for before the hold time starts, so
        // the die gets its full time under vacuum.
        if (!preciserVacuum || !preciserVacuum->valSet(1.0, error))
            return fail(op, 1025, "Failed to turn Preciser vaccum on", error);
        if (!waited(preciserVacuum, kOutputWaitMs))
            return fail(op, 1005, "Timeout occurred in turn Preciser vaccum On", error);
        if (!objSleep(step.holdTime))
            return fail(op, 1025, "Failed to delay Stamp Time", error);
        break;
    case PressKind::Flux:
        if (!objSleep(step.holdTime))
            return fail(op, 1025, "Failed to delay Stamp Time", error);
        break;
    }

    // The first part of the lift has its own height and velocity, set for the step. From a contact
    // at 49.7 with an up height of 0.5 it ends at 49.2, and the move to reset height follows.
    if (!z->absVelMove(contactZ - step.upHeight, step.upVelocity, -1.0, error))
        return fail(op, 1025, "Failed to move Z", error);
    if (!waited(z, kWaitMs))
        return fail(op, 1005, "Timeout occurred in move Z", error);
    if (!toResetHeight()) return 0;

    // The preciser vacuum goes off after the head has reached reset height, not during the lift.
    if (kind == PressKind::Precise) {
        if (!preciserVacuum || !preciserVacuum->valSet(0.0, error))
            return fail(op, 1025, "Failed to turn Preciser vaccum off", error);
        if (!waited(preciserVacuum, kOutputWaitMs))
            return fail(op, 1005, "Timeout occurred in turn Preciser vaccum Off", error);
    }
    if (kind == PressKind::Flux && !switchOutput(fluxMotor, 1.0, "turn Flux Motor On")) return 0;

    // checkMissingDie returns nonzero while a die is on the tool. The die is expected to come back
    // up after each of the three steps, so an empty tool is a failure; demo mode doesn't look.
    if (!m_bDemoMode && m_pickUpTool && !m_pickUpTool->checkMissingDie()) {
        if (texts.missingDie)
            return fail(op, 2, texts.missingDie, error);
        return fail(op, 2, "", error);
    }
    dispenseTrace(texts.end, 1);
    // Reached after a successful step. Precising leaves the force valves as they are.
    if (kind != PressKind::Precise) releaseForceValves();
    return 1;
}
