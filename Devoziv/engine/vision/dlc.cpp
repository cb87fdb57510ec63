// The down-looking camera: its worker (magnification change by a pulse train, continuous
// grab, redraw), pixel sizes and focus per magnification, its outputs and its wrapper.

#include "engine/db/camera.h"

#include "com/devoziv_lib.h"
#include "comrt/binding.h"
#include "engine/db/restore_database.h"
#include "engine/db/vision.h"
#include "engine/devices/core/trace.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/devices/io/effector.h"

#include <cmath>
#include <utility>

using engine::EngineError;
using engine::ErrorOut;

namespace {

// Public calls post a command code and the camera's worker carries it out: runCommand picks the
// routine, and commandEnded tidies up afterwards. For a magnification change the caller's thread
// sets the direction output, and the worker then switches the amplifier on and pulses the speed
// output. The recorded magnification decides which focus position and which pixel-size limits
// apply. Values live partly in stored members and partly in a named parameter list, whose gaps
// checkParameters fills with defaults. The object lock guards the members and the bound set of
// outputs, while the pulses themselves run without it.
constexpr const char* kDlcName = "DLC";
constexpr const char* kDlcBusy = "DLC is busy";
// An output still settling refuses a new value; a loaded machine may take a while to let
// it settle, so the wait is generous (a settled output returns at once).
constexpr int32_t kSettleWaitMs = 10000;

}  // namespace

// The three magnification outputs, each held. A command takes its own reference to the set
// in force, so a rebinding (getProxy) never frees outputs under a running pulse train.
struct DLC::Devices {
    eff* direction = nullptr;  // LLD_O_EFF_DLC_MAGNIFICATION_CHANGE
    eff* speed = nullptr;      // LLD_O_EFF_DLC_MAGNIFICATION_CHANGE_SPEED
    eff* amplifier = nullptr;  // LLD_O_EFF_MAGNIFICATION_CHANGE_AMPL
    ~Devices()
    {
        // Gives back the one reference held on each output; an output the factory did not supply
        // is null and is skipped.
        for (eff* e : {direction, speed, amplifier})
            if (e) e->Forget();
    }
};

struct DLC::Wrapper {
    comrt::WrapperHolder<IDLC> holder{CLSID_dlc};
    std::shared_ptr<Devices> devices;  // under the object lock
};

// ---------------------------------------------------------------------------------------
// Life

DLC::DLC() : m_wrapper(std::make_unique<Wrapper>())
{
    m_xOrientation = 1;
    m_yOrientation = 1;
    // The parameter list is complete before the worker starts, because the worker reads the pulse
    // number and length from it.
    checkParameters();
    setName(kDlcName);
    notifyCommandEnded();
    startWorker();
}

// Builds an object whose values the database is about to supply, so neither defaults nor a worker
// are set up here; Activate and startWorkerThreadAfterLoad see to those.
DLC::DLC(DbCtor t)
    : BasicCamera(t), m_highMagPixSizeApprox(t), m_highMagPixSizeDeviation(t), m_lowMagPixSizeApprox(t),
      m_lowMagPixSizeDeviation(t), m_wrapper(std::make_unique<Wrapper>())
{
    notifyCommandEnded();
}

// The bound outputs are not copied: the new camera takes its own at the first getProxy or
// setMagnification.
DLC::DLC(DLC& source) : BasicCamera(), m_wrapper(std::make_unique<Wrapper>())
{
    m_magnification = source.m_magnification;
    m_value0 = source.m_value0;
    m_lowFocusPos = source.m_lowFocusPos;
    m_highFocusPos = source.m_highFocusPos;
    m_highMagPixSizeApprox = source.m_highMagPixSizeApprox;
    m_highMagPixSizeDeviation = source.m_highMagPixSizeDeviation;
    m_lowMagPixSizeApprox = source.m_lowMagPixSizeApprox;
    m_lowMagPixSizeDeviation = source.m_lowMagPixSizeDeviation;
    checkParameters();
    copySettings(source);
    setName(kDlcName);
    // The copy replaces the machine's camera: it runs its commands from the start.
    notifyCommandEnded();
    startWorker();
}

DLC::~DLC()
{
    m_events.signalStop();
    m_wrapper->holder.release();  // the pump has ended before the queue goes
    stopWorker();                 // posts the quit code, then ends a pulse train's pause
}

void DLC::Activate()
{
    BasicCamera::Activate();
    setName(kDlcName);
    // A camera read from a backup during a restore only lends its values to the copy.
    if (!restoreInProgress()) checkParameters();
}

void DLC::startWorkerThreadAfterLoad()
{
    // A camera that is read during a restore gets no worker, so it runs no pulse train.
    if (!restoreInProgress()) startWorker();
}

void DLC::checkParameters()
{
    BasicCamera::checkParameters();
    // By default a low-magnification pixel is five times a high one, 0.02 against 0.004, while
    // gauge sizes and cross coefficients are alike for both.
    const struct {
        const char* name;
        int units;
        double value;
    } doubles[] = {
        {kHighXPixelSize, PAR_SCREEN_UNIT, 0.004}, {kHighYPixelSize, PAR_SCREEN_UNIT, 0.004},
        {kLowXPixelSize, PAR_SCREEN_UNIT, 0.02},   {kLowYPixelSize, PAR_SCREEN_UNIT, 0.02},
        {kHighXGaugeSize, PAR_LEN_UNIT, 1.2},      {kHighXCrossCoefficient, PAR_NO_UNIT, 0.33},
        {kHighYGaugeSize, PAR_LEN_UNIT, 1.2},      {kHighYCrossCoefficient, PAR_NO_UNIT, 0.33},
        {kLowXGaugeSize, PAR_LEN_UNIT, 1.2},       {kLowXCrossCoefficient, PAR_NO_UNIT, 0.33},
        {kLowYGaugeSize, PAR_LEN_UNIT, 1.2},       {kLowYCrossCoefficient, PAR_NO_UNIT, 0.33},
    };
    // Entries already in the list keep their values, which is why this can run at construction, on
    // activation and before a save.
    for (const auto& d : doubles)
        addParameterIfMissing(d.name, PT_DOUBLE, d.units, d.value);
    addParameterIfMissing(kPulseLength, PT_LONG, PAR_TIME_UNIT, 10);
    addParameterIfMissing(kPulseNumber, PT_LONG, PAR_NO_UNIT, 30);
}

// ---------------------------------------------------------------------------------------
// Binding

void DLC::bindDevices()
{
    // The set is built without the lock and swapped in under it. With no factory it still exists
    // but holds null outputs, and a magnification change then runs through without driving
    // anything.
    auto devices = std::make_shared<Devices>();
    if (LLDObjFactory* factory = rootLLDObjFactory()) {
        devices->direction = factory->getEffector(LLD_O_EFF_DLC_MAGNIFICATION_CHANGE);
        devices->speed = factory->getEffector(LLD_O_EFF_DLC_MAGNIFICATION_CHANGE_SPEED);
        devices->amplifier = factory->getEffector(LLD_O_EFF_MAGNIFICATION_CHANGE_AMPL);
    }
    engine::CritSecLock guard(lock());
    m_wrapper->devices = std::move(devices);
}

IDLC* DLC::getProxy()
{
    bindDevices();
    return m_wrapper->holder.getProxy(this);
}

// ---------------------------------------------------------------------------------------
// Commands

int DLC::setMagnification(int32_t mag)
{
    // The busy check, the event reset and the wake-up happen under one lock, so two callers cannot
    // both start a change. Busy or an unknown magnification gives 0.
    engine::CritSecLock guard(lock());
    if (isBusy()) return 0;
    errClear();
    readyEvent()->reset();
    engine::ReadyEventGuard ready(this);  // sets the event again on every early return
    if (mag != CMAG_LOW && mag != CMAG_HIGH) return 0;
    if (!m_wrapper->devices) bindDevices();
    if (eff* direction = m_wrapper->devices->direction) {
        // The direction has to stand before the worker sends the first pulse. The wait comes first
        // because an unsettled output refuses a new value.
        direction->wtSettled();
        direction->valSet(mag == CMAG_HIGH ? 1.0 : 0.0);
    }
    // Recorded before the pulses run, so focus and limit lookups answer for the new magnification
    // while the change is still under way.
    m_magnification = mag;
    wakeWorker(CHANGE_MAGNIFICATION);
    // The command is now the worker's; without this the guard would set the ready event while the
    // pulses are still to come.
    ready.dismiss();
    return 1;
}

int32_t DLC::getMagnification() { return lockedGet(m_magnification); }

int DLC::continuousGrab(ErrorOut error)
{
    return postCameraCommand(CONTINUOUS_GRAB, "DLC::continuousGrab", kDlcBusy, error);
}
int DLC::Redraw(ErrorOut error)
{
    return postCameraCommand(REDRAW, "DLC::Redraw", kDlcBusy, error);
}

sysObj::CommandOutcome DLC::runCommand(int32_t code)
{
    switch (code) {
    case CHANGE_MAGNIFICATION: return ran("CHANGE_MAGNIFICATION", privateChangeMagnification());
    case CONTINUOUS_GRAB:
        engine::traceLog("Starting DLC No Wait Continuous Grab", 0);
        return ran("CONTINUOUS_GRAB", startGrabbing());
    case REDRAW: return ran("REDRAW", redrawOverlay());
    default: return unknownCommand();
    }
}

int DLC::privateChangeMagnification()
{
    std::shared_ptr<Devices> devices;
    {
        engine::CritSecLock guard(lock());
        devices = m_wrapper->devices;
    }
    const int32_t pulses = getPulseNumber();
    const int32_t length = getPulseLength();
    // The amplifier goes on before the first pulse and stays on for the whole train; commandEnded
    // switches it off.
    if (devices && devices->amplifier) {
        devices->amplifier->wt(kSettleWaitMs);
        devices->amplifier->valSet(1.0);
    }
    // One pulse is two writes, 0 and then 1, each followed by half the pulse length. The defaults
    // of 30 pulses and length 10 give 60 writes with a pause of 5 after each, and a full train
    // leaves the output at 1. Both loops look for QUIT, so a stop takes effect within half a
    // pulse.
    double level = 0.0;
    for (int32_t i = 0; i < pulses && commandCode() != QUIT; ++i) {
        for (int half = 0; half < 2 && commandCode() != QUIT; ++half) {
            if (devices && devices->speed) {
                devices->speed->wt(-1);
                devices->speed->valSet(level);
            }
            level = 1.0 - level;
            // Whole-number division: a length of 5 gives two pauses of 2, and a length of 0 or
            // less gives pulses without an added pause.
            objSleep(length > 0 ? length / 2 : 0);
        }
    }
    m_events.push(MAGNIFICATION_CHANGED);
    return 1;
}

void DLC::commandEnded(int32_t code)
{
    // On QUIT no output is touched; after other commands the amplifier is set to 0, whichever
    // command it was.
    if (code == QUIT) return;
    std::shared_ptr<Devices> devices;
    {
        engine::CritSecLock guard(lock());
        devices = m_wrapper->devices;
    }
    if (devices && devices->amplifier) {
        devices->amplifier->wt(kSettleWaitMs);
        devices->amplifier->valSet(0.0);
    }
}

// ---------------------------------------------------------------------------------------
// Pixel sizes, focus, parameters

PixelSize DLC::getPixelSize(int32_t mag)
{
    // A magnification other than 0 counts as high, here and in the methods below.
    if (mag != 0) return {doubleParam(kHighXPixelSize), doubleParam(kHighYPixelSize)};
    return {doubleParam(kLowXPixelSize), doubleParam(kLowYPixelSize)};
}

void DLC::setPixelSize(int32_t mag, const PixelSize& size)
{
    setDoubleParam(mag != 0 ? kHighXPixelSize : kLowXPixelSize, size.m_x);
    setDoubleParam(mag != 0 ? kHighYPixelSize : kLowYPixelSize, size.m_y);
}

double DLC::getFocusPosition()
{
    engine::CritSecLock guard(lock());
    return m_magnification != 0 ? m_highFocusPos : m_lowFocusPos;
}

void DLC::setFocusPosition(double position)
{
    {
        // The lock covers the assignment alone and is released before Store, so the database is
        // not written under it.
        engine::CritSecLock guard(lock());
        (m_magnification != 0 ? m_highFocusPos : m_lowFocusPos) = position;
    }
    Store();
}

bool DLC::checkPixelSize(double x, double y)
{
    // Both axes must lie within the deviation, bounds included: with 0.004 and a deviation of
    // 0.0005, 0.0043 passes and 0.0046 fails. If approximation and deviation are both 0 nothing
    // passes, because a size must be positive.
    engine::CritSecLock guard(lock());
    const bool high = m_magnification != 0;
    const PixelSize& approx = high ? m_highMagPixSizeApprox : m_lowMagPixSizeApprox;
    const PixelSize& dev = high ? m_highMagPixSizeDeviation : m_lowMagPixSizeDeviation;
    return x > 0 && y > 0 && std::fabs(x - approx.m_x) <= dev.m_x && std::fabs(y - approx.m_y) <= dev.m_y;
}

void DLC::setPixelSizeLimits(int32_t mag, const PixelSize& approximation, const PixelSize& deviation)
{
    {
        engine::CritSecLock guard(lock());
        (mag != 0 ? m_highMagPixSizeApprox : m_lowMagPixSizeApprox) = approximation;
        (mag != 0 ? m_highMagPixSizeDeviation : m_lowMagPixSizeDeviation) = deviation;
        MarkModified();
    }
    Store();
}

// The fallbacks here and below equal the defaults in checkParameters, so a missing entry does not
// change the pulse train.
int32_t DLC::getPulseLength() { return m_params.intValue(kPulseLength, 10); }
int32_t DLC::getPulseNumber() { return m_params.intValue(kPulseNumber, 30); }

void DLC::resetParams()
{
    // The list is emptied first because checkParameters leaves existing entries alone.
    m_params.deleteAll();
    checkParameters();
    Store();
}

void DLC::save()
{
    checkParameters();
    Store();
}

// The class's registration, beside its constructors and virtual functions.
PT_REGISTER_CLASS(DLC, BasicCamera, 195, 10)
    .QueryOffset(23)
    .Double(&DLC::m_value0)
    .Flag(&DLC::m_magnification)
    .Double(&DLC::m_lowFocusPos)
    .Double(&DLC::m_highFocusPos)
    .Embedded(&DLC::m_highMagPixSizeApprox)
    .Embedded(&DLC::m_highMagPixSizeDeviation)
    .Embedded(&DLC::m_lowMagPixSizeApprox)
    .Embedded(&DLC::m_lowMagPixSizeDeviation);
