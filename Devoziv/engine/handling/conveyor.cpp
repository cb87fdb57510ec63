// The conveyor: device binding, the transfer (load, clean, check, perform), the timed
// output steps, the parameters and the "MTS" set-up element.
//
// Branch A of the sequences runs when the SMEMA-out sensor is simulated (a robot or the
// operator hands boards on), branch B when it is on hardware (the SMEMA lines to the
// machines up- and downstream). "Not simulating" is m_bSimulate 0.

#include "engine/db/handling_devices.h"

#include "com/devoziv_lib.h"
#include "comrt/binding.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/db/par_list_xml.h"
#include "engine/db/par_spec.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/core/engine_error.h"
#include "engine/devices/core/trace.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/devices/io/effector.h"
#include "engine/devices/io/sensor.h"
#include "engine/handling/handling_common.h"
#include "win/clock.h"

#include <pugixml.hpp>

#include <string>
#include <utility>

// Set by checkMTS for the whole process. 1 means that the sensor is simulated, not that it reads
// on.
std::atomic<int32_t> bSenSmemaIn{0};
// Chooses between the two branches: 1 for branch A, 0 for branch B.
std::atomic<int32_t> bSenSmemaOut{0};

using engine::ErrorOut;

namespace {

using engine::severity::kInformation;
using engine::severity::kImportant;
using engine::severity::kCommonError;
constexpr int32_t kStepWaitMs = 60000;  // the timed output steps
// Short enough for a loop to come back to its own time limit about five times a second.
constexpr int32_t kPulseWaitMs = 200;   // one look at a hand-shake line inside a loop
// Limits the search in checkConveyor whatever the Timeout parameter says.
constexpr int64_t kSearchLimitMs = 5000;

// The getters and the copy constructor find parameters by these texts, so a changed name loses its
// link to values kept under the old one.
constexpr const char* kInputVelocity = "Input Velocity";
constexpr const char* kOutputVelocity = "Output Velocity";
constexpr const char* kSearchDistance = "Search Distance";
constexpr const char* kStartPoint = "Start Point for Sensor Search";
constexpr const char* kTravelAfter = "Travel after Sensor detection";
constexpr const char* kTimeout = "Timeout";
constexpr const char* kSearchVelocity = "Search Velocity";

// The default Timeout of "60000" is used as T = 60000 ms in the waits and as Ts = 60000 / 1000 =
// 60 in the loops that count seconds.
constexpr engine::ParSpec kDefaults[] = {
    {kInputVelocity, PT_DOUBLE, PAR_VEL_UNIT, "400"},  {kOutputVelocity, PT_DOUBLE, PAR_VEL_UNIT, "400"},
    {kSearchDistance, PT_DOUBLE, PAR_LEN_UNIT, "200"}, {kStartPoint, PT_DOUBLE, PAR_LEN_UNIT, "150"},
    {kTravelAfter, PT_DOUBLE, PAR_LEN_UNIT, "3"},      {kTimeout, PT_LONG, PAR_TIME_UNIT, "60000"},
    {kSearchVelocity, PT_DOUBLE, PAR_VEL_UNIT, "200"},
};

void log(const std::string& text, int32_t level) { engine::traceLog(text, level); }

// The millisecond clock of the sequences and the whole seconds of the branch-A loops,
// both on the process's scaled clock.
int64_t nowMs() { return static_cast<int64_t>(GetTickCount64()); }
// The division drops the part second, so a measured time can be almost a second too long: a start
// at 10900 ms reads 10, and 100 ms later 11000 reads 11, a difference of 1.
int64_t nowSeconds() { return nowMs() / 1000; }

using engine::handling::forget;

// A sensor reads on / off; a missing one reads off.
bool on(sensor* s) { return s && s->isOn() != 0; }
// The exact opposite of on, so it is true for a missing sensor.
bool off(sensor* s) { return !on(s); }
bool waitOn(sensor* s, int32_t ms) { return s && s->wtOn(ms) != 0; }
// Not the same as off for a missing sensor: off gives true, while this gives false at once,
// without waiting.
bool waitOff(sensor* s, int32_t ms) { return s && s->wtOff(ms) != 0; }

}  // namespace

struct MTS::Wrapper {
    comrt::WrapperHolder<IMTS> holder{CLSID_MTS};
};

MTS::MTS() : m_wrapper(std::make_unique<Wrapper>())
{
    m_name = "MTS";
    // The list is filled at construction, so that the copy constructor, which delegates here,
    // finds an entry for each name it carries over.
    buildParams();
}

// An object read from the database gets its name and any missing parameters in Activate, not here.
MTS::MTS(DbCtor t) : sysObj(t), m_params(t), m_wrapper(std::make_unique<Wrapper>()) {}

MTS::MTS(MTS& source) : MTS()
{
    for (uint32_t i = 0; i < source.m_params.Count(); ++i) {
        Parameter* from = source.m_params.Item(i);
        if (!from) continue;
        // Only names that are already among the defaults are carried over. One that the source
        // lacks keeps its default, and one that only the source has is dropped.
        if (Parameter* to = m_params.getPar(from->getName())) {
            (void)to->setValString(from->getValString());
            to->Forget();
        }
        from->Forget();
    }
}

MTS::~MTS()
{
    m_events.signalStop();
    m_wrapper->holder.release();  // the pump has ended before the queue goes
    releaseDevices();
}

void MTS::Activate()
{
    sysObj::Activate();
    m_name = "MTS";
    buildParams();
    // A wrapper is never carried over from the database.
    m_wrapper->holder.release();
}

void MTS::buildParams()
{
    // Adds what is missing and leaves existing values alone, so it can run at each Activate
    // without undoing a setting.
    engine::addMissingParameters(m_params, kDefaults);
}

void MTS::resetParams()
{
    // With the list emptied all seven defaults count as missing, so buildParams restores each of
    // them before the object is stored.
    m_params.deleteAll();
    buildParams();
    Store(3);
}

double MTS::getInputVelocity() { return m_params.doubleValue(kInputVelocity); }
double MTS::getOutputVelocity() { return m_params.doubleValue(kOutputVelocity); }
double MTS::getSearchDistance() { return m_params.doubleValue(kSearchDistance); }
double MTS::getStartPointForSensorSearch() { return m_params.doubleValue(kStartPoint); }
double MTS::getTravelAfterSensorDetection() { return m_params.doubleValue(kTravelAfter); }
double MTS::getSearchVelocity() { return m_params.doubleValue(kSearchVelocity); }
// The sequences read this once at their start, so a change applies from the next sequence on and
// not to a wait in progress.
int32_t MTS::getTimeout() { return m_params.intValue(kTimeout); }

IMTS* MTS::getProxy() { return m_wrapper->holder.getProxy(this); }

// ---------------------------------------------------------------------------------------
// Binding

int MTS::init(int32_t arg)
{
    sysObj::init(arg);
    // Waits for a running transfer to end. checkMTS replaces the device pointers without a lock,
    // and the sequences use these members directly.
    sysObj::wt(-1);
    checkMTS();
    return 1;
}

void MTS::releaseDevices()
{
    // These are the same thirteen members that checkMTS binds; one added there has to be let go
    // here as well.
    forget(m_pConveyorAx);
    forget(m_pSenElevator);
    forget(m_pSenSmemaIn);
    forget(m_pSenSmemaOut);
    forget(m_pSenBoardAvailable);
    forget(m_pSenOutputReady);
    forget(m_pSenOnWH);
    forget(m_pSenPusher);
    forget(m_pEffElevator);
    forget(m_pEffMachine);
    forget(m_pEffBoard);
    forget(m_pEffPusher);
    forget(m_pEffWHVacuum);
}

// Binds from scratch and may run again. Without a factory the device members become null and the
// simulation flags 0, which selects branch B.
void MTS::checkMTS()
{
    LLDObjFactory* factory = rootLLDObjFactory();
    // 1. The devices in the table's order, each initialised once taken. An output still
    // settling from its initial write would refuse the first step: it settles here.
    auto bindSensor = [factory](sensor*& member, int32_t id) {
        // The old reference is let go before the member is set, so a repeated binding does not
        // pile up references.
        forget(member);
        member = factory ? factory->getSensor(id) : nullptr;
        if (member) member->init();
    };
    auto bindEffector = [factory](eff*& member, int32_t id) {
        forget(member);
        member = factory ? factory->getEffector(id) : nullptr;
        if (member) {
            member->init();
            (void)member->wtSettled();
        }
    };
    forget(m_pConveyorAx);
    m_pConveyorAx = factory ? factory->getAxis(LLD_O_AXIS_CONVEYOR) : nullptr;
    // The axis is prepared with MTSInit, where the sensors and effectors get init.
    if (m_pConveyorAx) m_pConveyorAx->MTSInit();
    bindSensor(m_pSenElevator, LLD_O_SEN_ELEVATOR);
    bindSensor(m_pSenSmemaIn, LLD_O_SEN_SMEMA_IN);
    bindSensor(m_pSenSmemaOut, LLD_O_SEN_SMEMA_OUT);
    bindSensor(m_pSenBoardAvailable, LLD_O_SEN_BOARD_AVAILABLE);
    bindSensor(m_pSenOutputReady, LLD_O_SEN_OUTPUT_DEVICE_READY);
    bindSensor(m_pSenOnWH, LLD_O_SEN_BOARD_ON_WH);
    bindSensor(m_pSenPusher, LLD_O_SEN_PUSHER);
    bindEffector(m_pEffElevator, LLD_O_EFF_ELEVATOR);
    bindEffector(m_pEffMachine, LLD_O_EFF_Telvaro);
    bindEffector(m_pEffBoard, LLD_O_EFF_BOARD);
    bindEffector(m_pEffPusher, LLD_O_EFF_PUSHER);
    bindEffector(m_pEffWHVacuum, LLD_O_EFF_WH_VACUUM);

    // 2.
    m_bUseWHVacuum = 1;
    // 3-4. Which devices are simulated.
    auto simulated = [factory](int32_t id) { return factory && factory->getObjectType(id) == kLLDSimulated; };
    bSenSmemaIn = simulated(LLD_O_SEN_SMEMA_IN) ? 1 : 0;
    bSenSmemaOut = simulated(LLD_O_SEN_SMEMA_OUT) ? 1 : 0;
    // One pair that is simulated at both ends is enough. With both SMEMA sensors simulated this is
    // true even for a real axis; with only the SMEMA-out sensor simulated it stays false, so
    // branch A then runs with m_bSimulate at 0.
    const bool simulate = (simulated(LLD_O_AXIS_CONVEYOR) && simulated(LLD_O_EFF_WH_VACUUM)) ||
                          (simulated(LLD_O_SEN_BOARD_AVAILABLE) && simulated(LLD_O_EFF_BOARD)) ||
                          (simulated(LLD_O_SEN_OUTPUT_DEVICE_READY) && simulated(LLD_O_EFF_Telvaro)) ||
                          (simulated(LLD_O_SEN_SMEMA_IN) && simulated(LLD_O_SEN_SMEMA_OUT));
    m_bSimulate = simulate ? 1 : 0;
    // 5.
    m_bLastBoat = 0;
}

// ---------------------------------------------------------------------------------------
// Timed output steps and the conveyor axis

int MTS::timedStep(eff* output, double value, const char* name, ErrorOut error)
{
    // A missing output or a refused value gives 0. A timeout is only logged and gives 1, so where
    // the position matters the sequences also wait for a sensor.
    if (!output || !output->valSet(value, error)) return 0;
    if (!output->wt(kStepWaitMs, error)) log(std::string(name) + "::timeout", kInformation);
    return 1;
}

int MTS::privatePusherOn(ErrorOut e) { return timedStep(m_pEffPusher, 1.0, "privatePusherOn", e); }
int MTS::privatePusherOff(ErrorOut e) { return timedStep(m_pEffPusher, 0.0, "privatePusherOff", e); }
int MTS::privateWHVacuumOn(ErrorOut e)
{
    // Without vacuum for this transfer the step counts as done and leaves the output alone, so the
    // sequences need no case of their own for it.
    if (!m_bUseWHVacuum.load()) return 1;
    log("WHVacuumOn", kInformation);
    return timedStep(m_pEffWHVacuum, 1.0, "privateWHVacuumOn", e);
}
int MTS::privateWHVacuumOff(ErrorOut e)
{
    if (!m_bUseWHVacuum.load()) return 1;
    log("WHVacuumOff", kInformation);
    return timedStep(m_pEffWHVacuum, 0.0, "privateWHVacuumOff", e);
}
int MTS::privateElevatorUp(ErrorOut e) { return timedStep(m_pEffElevator, 1.0, "privateElevatorUp", e); }
int MTS::privateElevatorDown(ErrorOut e) { return timedStep(m_pEffElevator, 0.0, "privateElevatorDown", e); }
// Busy and ready are the values 0 and 1 of one output, so setting one ends the other. The two
// board-available steps share their output in the same way.
int MTS::privateMachineBusy(ErrorOut e) { return timedStep(m_pEffMachine, 0.0, "privateMachineBusy", e); }
int MTS::privateMachineReady(ErrorOut e) { return timedStep(m_pEffMachine, 1.0, "privateMachineReady", e); }
int MTS::privateBoardAvailable(ErrorOut e) { return timedStep(m_pEffBoard, 1.0, "privateBoardAvailable", e); }
int MTS::privateBoardNotAvailable(ErrorOut e)
{
    return timedStep(m_pEffBoard, 0.0, "privateBoardNotAvailable", e);
}

// Without an axis this gives 0, which privateStartMTS takes as a failed stop.
int MTS::stopConveyor() { return m_pConveyorAx ? m_pConveyorAx->stopInfiniteMove() : 0; }
// The sequences do not look at this result. A conveyor that does not move shows up later, when a
// sensor wait or a travel loop runs out of time.
int MTS::startConveyor(double velocity) { return m_pConveyorAx ? m_pConveyorAx->startInfiniteMove(velocity) : 0; }
// Without an axis the position stays at 0.0, so a loop that measures travel ends by its time
// limit.
double MTS::conveyorPosition() { return m_pConveyorAx ? m_pConveyorAx->curPosGet() : 0.0; }

// ---------------------------------------------------------------------------------------
// The transfer

int MTS::startMTS(int32_t useWHVacuum, ErrorOut error)
{
    // The conveyor reads busy while a transfer runs (its wt waits for the end); a second
    // transfer meanwhile is refused.
    {
        // The busy test and the reset share one lock, so two callers cannot both start a transfer.
        engine::CritSecLock guard(lock());
        if (isBusy())
            return refuse(std::make_unique<engine::EngineError>(this, 1002, "MTS::startMTS", "MTS is busy", 0), error);
        readyEvent()->reset();
    }
    // Lives until the function returns, so the conveyor still reads busy while MTSFinished is
    // being pushed.
    engine::ReadyEventGuard idleAgain(this);
    // Replaces the value set by checkMTS and tells the two vacuum steps whether to act.
    m_bUseWHVacuum = useWHVacuum;
    // The steps get no error target, so the caller's error is filled only when the start is
    // refused.
    const int r = privateStartMTS(nullptr);
    // After the last boat a result of 0 is the planned end, so it is not logged as a failure.
    if (!r && !m_bLastBoat.load()) log("startMTS::privateStartMTS failed", kCommonError);
    // Pushed after success and failure alike, so each MTSStarted is followed by its end. A refused
    // start pushes neither.
    m_events.push(MTSFinished);
    return r ? 1 : 0;
}

int MTS::privateStartMTS(ErrorOut err)
{
    log("************ privateStartMTS ****************", kInformation);
    m_events.push(MTSStarted);
    const bool simulating = m_bSimulate.load() != 0;
    // loadMTS clears the way and performMTS brings the next board. 0 is returned for a failure and
    // also for the last boat, which callers tell apart by m_bLastBoat.
    if (!loadMTS(err)) {
        if (!m_bLastBoat.load()) log("privateStartMTS::loadMTS failed", kCommonError);
        // Some failing paths in cleanConveyor return with the conveyor still running, so it is
        // stopped here whatever the cause.
        if (!stopConveyor()) log("privateStartMTS::m_pConveyorAx->stopInfiniteMove() failed", kCommonError);
        return 0;
    }
    // A successful cleanConveyor in branch B also leaves the conveyor running, and this is where
    // it ends.
    if (!stopConveyor()) return 0;

    if (off(m_pSenOnWH) && !simulating) {  // a board lies on the work holder
        // In branch B a board still on the work holder at this point is a failure. In branch A the
        // transfer may go on to performMTS.
        if (!bSenSmemaOut.load()) {
            log("privateStartMTS::m_pSenOnWH->isOff", kCommonError);
            return 0;
        }
        log("privateStartMTS - SMEMA Out Sensor Simulated", kImportant);
        if (on(m_pSenOnWH)) return 1;
        log("privateStartMTS: m_pSenOnWH before while = " + std::to_string(off(m_pSenOnWH) ? 1 : 0), kImportant);
        return performMTS(err) ? 1 : 0;
    }

    // The last boat ends the transfer before another board is asked for.
    if (m_bLastBoat.load()) {
        log("privateStartMTS::LastBoat", kInformation);
        privateWHVacuumOff(err);
        return 0;
    }
    if (performMTS(err)) {
        // The flag can be set while performMTS runs, so it is read again; a transfer that went
        // well then also gives 0.
        if (!m_bLastBoat.load()) return 1;
        log("privateStartMTS::LastBoat after performMTS successffuly", kInformation);
        privateWHVacuumOff(err);
        return 0;
    }
    if (m_bLastBoat.load()) {
        log("privateStartMTS::LastBoat after performMTS failed", kInformation);
        if (!privateWHVacuumOff(err)) return 0;
    }
    log("privateStartMTS::performMTS failed", kCommonError);
    // Takes back a ready signal that performMTS may have left on, so that no further board is
    // called for.
    if (!privateMachineBusy(err)) return 0;
    log("Telvaro MachineBusy", kImportant);
    return 0;
}

int MTS::loadMTS(ErrorOut err)
{
    log("************ loadMTS ****************", kInformation);
    const int32_t T = getTimeout();
    const bool simulating = m_bSimulate.load() != 0;
    log("loadMTS::MTSTimeout:" + std::to_string(T), kImportant);

    // A full output stops the transfer before anything moves, since there would be no room for the
    // next board.
    if (on(m_pSenOutputReady)) {
        log("loadMTS::Output Device full", kCommonError);
        if (!simulating && !privateMachineBusy(err)) return 0;
        privateWHVacuumOff(err);
        return 0;
    }
    // Off means that a board lies on the work holder. Branch A clears it here; branch B returns 1
    // and leaves the decision to privateStartMTS.
    if (off(m_pSenOnWH)) {
        log("loadMTS::loadMTS senOnWH is Off", kInformation);
        if (bSenSmemaOut.load()) {
            log("loadMTS::loadMTS before cleanConveyor", kInformation);
            if (!cleanConveyor(err)) {
                log("loadMTS::cleanConveyor failed", kCommonError);
                privateBoardNotAvailable(err);
                return 0;
            }
        }
        return 1;
    }
    // With an empty holder branch A goes through its hand-over check first; branch B has nothing
    // to do here.
    if (bSenSmemaOut.load()) {
        log("loadMTS::loadMTS before checkConveyor", kInformation);
        if (!checkConveyor(err)) {
            log("loadMTS::checkConveyour failed", kCommonError);
            return 0;
        }
    }
    return 1;
}

int MTS::cleanConveyor(ErrorOut err)
{
    log("************ cleanConveyor ****************", kInformation);
    const int32_t T = getTimeout();
    // Whole seconds: T = 60000 gives 60. A T below 1000 gives 0, and the loop below then ends
    // after a single look.
    const int64_t Ts = T / 1000;
    const bool simulating = m_bSimulate.load() != 0;

    if (bSenSmemaOut.load()) {
        // Branch A: a robot or the operator takes the board.
        if (!privateElevatorDown(err)) return 0;
        const int64_t t0 = nowSeconds();
        log("cleanConveyor: SenOutputReady before while = " + std::to_string(off(m_pSenOutputReady) ? 1 : 0),
            kImportant);
        log("cleanConveyor::Timeout:" + std::to_string(Ts), kImportant);
        int64_t elapsed = 0;
        // Looks at least once, then ends when the sensor goes off or Ts seconds have passed. The
        // loop does not tell which it was, so the sensor is read again after it.
        for (bool done = false; !done;) {
            done = waitOff(m_pSenOutputReady, kPulseWaitMs);
            elapsed = nowSeconds() - t0;
            done = done || elapsed >= Ts;
        }
        log("EndWhile:" + std::to_string(elapsed), kImportant);
        log("cleanConveyor:SenOutputReady after while = " + std::to_string(off(m_pSenOutputReady) ? 1 : 0),
            kImportant);
        if (on(m_pSenOutputReady)) {
            log("cleanConveyour::Robot failed to remove substrate", kCommonError);
            privateMachineBusy(err);
            return 0;
        }
        log("MTS::cleanConveyor privatePusherOn.", kInformation);
        // The pusher runs only after the output was found free, since it would otherwise push
        // against the board still lying there.
        if (!privatePusherOn(err)) return 0;
        (void)waitOff(m_pSenSmemaOut, 3000);
        // Fixed times for the pusher's travel, 2000 ms out and 2000 ms back, because this branch
        // does not read a sensor for its position.
        Sleep(2000);
        log("MTS::cleanConveyor privatePusherOff.", kInformation);
        if (!privatePusherOff(err)) return 0;
        Sleep(2000);
        return 1;
    }

    // Branch B: the board runs out to the machine downstream.
    if (!privateWHVacuumOff(err)) return 0;
    // Gives the vacuum time to drop, so that the board is no longer held when the elevator goes
    // down.
    Sleep(500);
    if (!privateElevatorDown(err)) return 0;
    // The step above gives 1 even after a timeout, so the sensor has to confirm the lowered
    // elevator before the conveyor starts.
    if (!waitOff(m_pSenElevator, T)) {
        log("cleanConveyour::SenElevatorOffWt failed", kCommonError);
        if (!simulating) privateMachineBusy(err);
        return 0;
    }
    startConveyor(getOutputVelocity());
    // On means that the board has left the holder. The wait is made twice, so a jam is reported
    // after up to 2 x T, which is 120 s with the default Timeout.
    if (!waitOn(m_pSenOnWH, T) && !waitOn(m_pSenOnWH, T)) {
        log("cleanConveyor::Jam on WH", kCommonError);
        stopConveyor();
        if (!simulating && !privateMachineBusy(err)) return 0;
        privateWHVacuumOff(err);
        return 0;
    }
    (void)waitOff(m_pSenSmemaOut, T);
    // The board is announced downstream only once it is off the work holder.
    if (!privateBoardAvailable(err)) return 0;
    Sleep(500);
    if (!simulating && !privateMachineBusy(err)) return 0;
    // While the line keeps pulsing.
    const int64_t c0 = nowMs();
    // The waits in the condition do the work, so the body is empty. It ends when the line stays
    // off for 200 ms, stays on for 200 ms, T has passed or the run is simulated.
    while (waitOn(m_pSenSmemaOut, kPulseWaitMs) && nowMs() - c0 < T && waitOff(m_pSenSmemaOut, kPulseWaitMs) &&
           !simulating) {
    }
    // Without a signal within 2 s the pusher helps. If its sensor reads off it counts as already
    // on, and only the vacuum is dropped; otherwise it is switched on and the line must go off
    // within 3 s.
    if (!waitOn(m_pSenSmemaOut, 2000)) {
        if (off(m_pSenPusher)) {
            log("cleanConveyor::Jam towards SmemaOut and Pusher is ON", kCommonError);
            if (!privateWHVacuumOff(err)) return 0;
        } else if (!(privatePusherOn(nullptr) && waitOff(m_pSenSmemaOut, 3000))) {
            log("cleanConveyor::Jam towards SmemaOut", kCommonError);
            stopConveyor();
            if (!simulating && !privateMachineBusy(err)) return 0;
            privateWHVacuumOff(err);
            return 0;
        }
    }
    // Reached on each way that has not failed so far, so the line must read on here with or
    // without the pusher's help.
    if (!waitOn(m_pSenSmemaOut, 3000)) {
        log("cleanConveyor::Jam - Timeout in wait SmemaOut On after start pusher work", kCommonError);
        if (!privatePusherOff(err)) return 0;
        stopConveyor();
        if (!simulating && !privateMachineBusy(err)) return 0;
        privateWHVacuumOff(err);
        return 0;
    }
    // Also runs when the pusher was not used, which just sets its output to 0 again.
    if (!privatePusherOff(err)) return 0;
    if (!privateBoardNotAvailable(err)) return 0;
    return 1;  // the conveyor keeps running; the caller stops it
}

int MTS::checkConveyor(ErrorOut err)
{
    log("************ checkConveyor ****************", kInformation);
    const int32_t T = getTimeout();
    const int64_t Ts = T / 1000;
    const bool simulating = m_bSimulate.load() != 0;

    if (bSenSmemaOut.load()) {
        log("checkConveyor: SenOutputReady before while = " + std::to_string(off(m_pSenOutputReady) ? 1 : 0),
            kImportant);
        log("checkConveyor:: SMEMA Out simulated", kImportant);
        // The board is announced and the machine set busy before the wait, so the robot has its
        // signal to come.
        if (!privateBoardAvailable(err)) return 0;
        if (!privateMachineBusy(err)) return 0;
        const int64_t t0 = nowSeconds();
        log("checkConveyor::Timeout:" + std::to_string(Ts), kImportant);
        log("checkConveyor::TimerStart:" + std::to_string(t0), kImportant);
        int64_t elapsed = 0;
        for (bool done = false; !done;) {
            // Here the sensor has to come on, and cleanConveyor then waits for it to go off again,
            // so the hand-over needs both changes in this order.
            done = waitOn(m_pSenOutputReady, kPulseWaitMs);
            elapsed = nowSeconds() - t0;
            done = done || elapsed >= Ts;
        }
        log("EndWhile:" + std::to_string(elapsed), kImportant);
        log("checkConveyor: SenOutputReady after while = " + std::to_string(off(m_pSenOutputReady) ? 1 : 0),
            kImportant);
        if (off(m_pSenOutputReady)) {
            log("CheckConveyour::Robot not ready", kCommonError);
            // Nobody came for the board, so its announcement is taken back before giving up.
            if (!privateBoardNotAvailable(err)) return 0;
            privateMachineBusy(err);
            return 0;
        }
        if (!privateWHVacuumOff(err)) return 0;
        log("*** before MTS::cleanConveyor HVacuumOff.", kInformation);
        if (cleanConveyor(err)) return 1;
        log("checkConveyour1::cleanConveyor failed", kCommonError);
        privateBoardNotAvailable(err);
        return 0;
    }

    if (!privateElevatorDown(err)) return 0;
    if (!waitOff(m_pSenElevator, T)) {
        log("checkConveyour::SenElevatorOffWt failed", kCommonError);
        if (!simulating) privateMachineBusy(err);
        return 0;
    }
    startConveyor(getSearchVelocity());
    const int64_t c0 = nowMs();
    const double p0 = conveyorPosition();
    const double searchDistance = getSearchDistance();
    // Ends at the first of four: a board reaches the holder's sensor, the search distance is
    // covered, the SMEMA-out line goes off or 5000 ms have passed. With a distance of 200 and p0 =
    // 1000 the travel limit is reached at 1200.
    while (on(m_pSenOnWH) && conveyorPosition() - p0 < searchDistance && on(m_pSenSmemaOut) &&
           nowMs() - c0 < kSearchLimitMs) {
        Sleep(0);
    }
    if (off(m_pSenOnWH)) {
        log("Clean Conveyor again SenOnWH is OFF", kImportant);
        if (!cleanConveyor(err)) {
            log("checkConveyour1::cleanConveyor failed", kCommonError);
            privateBoardNotAvailable(err);
            return 0;
        }
    }
    stopConveyor();
    // Read again after the stop, as a board may have reached the sensor while the conveyor was
    // still moving. This second clean can leave the conveyor running, and privateStartMTS stops
    // it.
    if (off(m_pSenOnWH) && !simulating) {
        log("Clean Conveyor again second time SenOnWH is OFF", kImportant);
        if (!cleanConveyor(err)) {
            log("checkConveyour2::cleanConveyor failed", kCommonError);
            privateBoardNotAvailable(err);
            return 0;
        }
    }
    return 1;
}

int MTS::performMTS(ErrorOut err)
{
    log("************ performMTS ****************", kInformation);
    const int32_t T = getTimeout();
    const bool simulating = m_bSimulate.load() != 0;
    log("loadMTS::performMTS:" + std::to_string(T), kImportant);

    if (bSenSmemaOut.load()) {
        // Branch A: the board is handed on; the machine only says it is ready.
        log("performMTS, SMEMA OUT TRUE, SIMULATED", kInformation);
        // Ready is given for as long as a board is awaited and withdrawn once it has come, so that
        // a second one is not sent.
        if (!privateMachineReady(err)) return 0;
        log("Telvaro MachineReady", kImportant);
        if (!waitOn(m_pSenBoardAvailable, T)) return 0;
        log("BOARD available", kImportant);
        if (!privateMachineBusy(err)) return 0;
        log("Telvaro MachineBusy", kImportant);
    } else {
        // Branch B: the conveyor brings the board from upstream.
        if (on(m_pSenOnWH) && !simulating && !cleanConveyor(err)) {
            log("performMTS::cleanConveyor failed", kCommonError);
            privateBoardNotAvailable(err);
            return 0;
        }
        // The conveyor runs before ready is given, so a board handed over is carried on at once.
        startConveyor(getInputVelocity());
        if (!simulating && !privateMachineReady(err)) return 0;
        if (!privateElevatorDown(err)) return 0;

        if (on(m_pSenSmemaIn)) {
            const int64_t c0 = nowMs();
            // Repeats while the line stays on; an off seen within 200 ms, the limit T or a
            // simulated run ends it.
            while (waitOn(m_pSenSmemaIn, kPulseWaitMs) && nowMs() - c0 < T && !waitOff(m_pSenSmemaIn, kPulseWaitMs) &&
                   !simulating) {
            }
            // The elapsed time tells why the loop ended: at T or more the line did not change and
            // no board came.
            if (nowMs() - c0 >= T) {
                if (!privateMachineBusy(err)) return 0;
                stopConveyor();
                log("performMTS::Input device empty", kCommonError);
                privateWHVacuumOff(err);
                return 0;
            }
            // After the off the line has to read on again within T; otherwise the board is taken
            // to be stuck at the entry.
            if (!waitOn(m_pSenSmemaIn, T)) {
                log("performMTS::Jam - Timeout SmemaIn On and stop move", kCommonError);
                stopConveyor();
                if (!simulating && !privateMachineBusy(err)) return 0;
                privateWHVacuumOff(err);
                return 0;
            }
        }
        if (!simulating && !privateMachineBusy(err)) return 0;

        // To the point where the search for the board's edge starts. The loop also ends
        // after T, so a conveyor that does not move cannot hold the sequence for ever.
        const double startPoint = getStartPointForSensorSearch();
        // Travel counts from here and not from the axis zero: with p0 = 500 and a start point of
        // 150 the search begins at 650.
        double p0 = conveyorPosition();
        int64_t c0 = nowMs();
        if (simulating) {
            // A simulated run has no travel to measure, so a fixed time stands in for it.
            Sleep(3000);
        } else {
            // The inner loop has the same travel and time limits as the outer one, so a sensor
            // that stays on cannot hold it any longer.
            while (conveyorPosition() - p0 < startPoint && nowMs() - c0 < T) {
                while (on(m_pSenOnWH) && nowMs() - c0 < T && conveyorPosition() - p0 < startPoint) Sleep(0);
                Sleep(0);
            }
        }
        // Goes over to the search velocity without a stop. With the defaults that is 400 down to
        // 200, so the board's edge meets the sensor at half the speed.
        startConveyor(getSearchVelocity());
        // Off is the moment when the board's edge reaches the work holder's sensor.
        if (!waitOff(m_pSenOnWH, T)) {
            log("performMTS::Jam no material on WH", kCommonError);
            stopConveyor();
            if (!simulating && !privateMachineBusy(err)) return 0;
            (void)privateWHVacuumOff(err);
            return 0;
        }
        const double travelAfter = getTravelAfterSensorDetection();
        // Position and time are taken anew at the edge, so the last stretch counts from the
        // detection: an edge at 700 and a travel of 3 stop the conveyor at 703.
        p0 = conveyorPosition();
        c0 = nowMs();
        if (simulating) {
            Sleep(2000);
        } else {
            while (nowMs() - c0 < T && conveyorPosition() - p0 < travelAfter) Sleep(0);
        }
        // The conveyor must stand still before the vacuum takes hold and the elevator lifts, or
        // the board would be dragged out of place.
        if (!stopConveyor()) return 0;
    }

    // Both branches end here. The vacuum comes before the lift, so the board is held when the
    // elevator moves.
    if (!privateWHVacuumOn(err)) return 0;
    log("*** before ElevatorUp -> MTS::performMTS HVacuumOn.", kInformation);
    if (!privateElevatorUp(err)) return 0;
    // The elevator's sensor decides the result, because the step before gives 1 even after a
    // timeout.
    if (waitOn(m_pSenElevator, T)) return 1;
    if (!simulating) privateMachineBusy(err);
    return 0;
}

// ---------------------------------------------------------------------------------------
// Set-up element

int MTS::exportParams(pugi::xml_node& element)
{
    exportParListToXML(m_params, element, parxml::kGeneralParList);
    return 1;
}

bool MTS::checkParams(const pugi::xml_node& element, std::string* why)
{
    return checkParListXML(m_params, element, parxml::kGeneralParList, why);
}

int MTS::importParams(const pugi::xml_node& element, std::string* why)
{
    // A rejected element ends here, before the present values are touched or stored.
    if (!checkParams(element, why)) return 0;
    std::unique_ptr<engine::EngineError> error;
    if (!importParListFromXML(m_params, element, parxml::kGeneralParList, &error)) {
        if (why) *why = "MTS: the parameters were not read";
        return 0;
    }
    Store(3);
    return 1;
}

namespace engine {

MTS* rootConveyor()
{
    Equipment* root = equipmentRoot();
    // Null without an equipment root or when its m_mts is not an MTS.
    return root ? dynamic_cast<MTS*>(root->m_mts) : nullptr;
}

bool rootConveyorStopsAutoLoad()
{
    const MTS* mts = rootConveyor();
    // Without a conveyor the answer is false, so its absence does not stop the automatic loading.
    return mts && mts->isLastBoat();
}

}  // namespace engine

// The class's registration, beside its constructors and virtual functions.
PT_REGISTER_CLASS(MTS, sysObj, 214, 1)
    .QueryOffset(8)
    .Embedded(&MTS::m_params);
