// The up-looking camera: its worker (continuous grab, redraw), its pixel size, focus
// position and location, its vision controller with the task "1st Cam Align", and its
// wrapper.

#include "engine/db/camera.h"

#include "com/devoziv_lib.h"
#include "comrt/binding.h"
#include "engine/db/restore_database.h"
#include "engine/db/vision.h"
#include "win/notify.h"

#include <cmath>

using engine::EngineError;
using engine::ErrorOut;

namespace {

constexpr const char* kUlcName = "ULC";
constexpr const char* kUlcBusy = "ULC is busy";
constexpr int32_t kOnePairPoints = 2;   // "1p": one pair of eye points
constexpr int32_t kFiducialAlign = 1;  // the kind of the first eye point

}  // namespace

struct ULC::Wrapper {
    comrt::WrapperHolder<IULC> holder{CLSID_ULC};
};

// ---------------------------------------------------------------------------------------
// Life

ULC::ULC() : m_wrapper(std::make_unique<Wrapper>())
{
    m_xOrientation = -1;
    m_yOrientation = -1;
    // Parameters and controller are in place before the worker starts, so its first command meets
    // a complete camera.
    setName(kUlcName);
    checkParameters();
    setUpVision();
    startWorker();
    OutputDebugStringA("Constructor ULC");
}

// Leaves parameters, controller and worker alone, since the stored values are not read yet.
// Activate sees to the first two and startWorkerThreadAfterLoad to the third.
ULC::ULC(DbCtor t)
    : BasicCamera(t), m_pixSizeApprox(t), m_pixSizeDeviation(t), m_wrapper(std::make_unique<Wrapper>())
{
}

ULC::ULC(ULC& source) : BasicCamera(), m_wrapper(std::make_unique<Wrapper>())
{
    {
        // The source's lock covers just these three fields and is given up before copySettings
        // runs.
        engine::CritSecLock guard(source.lock());
        m_pixSizeApprox = source.m_pixSizeApprox;
        m_pixSizeDeviation = source.m_pixSizeDeviation;
        m_value2 = source.m_value2;
    }
    checkParameters();
    copySettings(source);
    setName(kUlcName);
    // The copy's controller goes to the database with the camera (Assign).
    if (source.m_vision) m_vision = new Vision(*source.m_vision);
    m_heldVision.hold(m_vision);
    // The copy replaces the machine's camera: it runs its commands from the start.
    startWorker();
    OutputDebugStringA("Copy Constructor ULC");
}

// The order matters: stop signal, wrapper, worker. All three steps run here, while the ULC members
// that a command may still use exist.
ULC::~ULC()
{
    m_events.signalStop();
    m_wrapper->holder.release();  // the pump has ended before the queue goes
    stopWorker();                 // posts the quit code, then ends a pulse train's pause
}

void ULC::Activate()
{
    BasicCamera::Activate();
    // Replaces whatever name was stored with the fixed one.
    setName(kUlcName);
    m_heldVision.hold(m_vision);
    // A camera read from a backup during a restore only lends its values to the copy.
    if (restoreInProgress()) return;
    checkParameters();
    setUpVision();
}

int ULC::PostRefresh(int result)
{
    // A refresh can change m_vision, so the hold is renewed, as at each place here that sets or
    // loads the pointer.
    m_heldVision.hold(m_vision);
    return BasicCamera::PostRefresh(result);
}

void ULC::startWorkerThreadAfterLoad()
{
    if (!restoreInProgress()) startWorker();
}

int ULC::Assign(PtBase* base, void* transaction)
{
    if (int rc = BasicCamera::Assign(base, transaction); rc != 0) return rc;
    // Serves a controller built while the camera had no base, which setUpVision leaves unassigned.
    // One that already has a base is left as it is.
    if (m_vision && !m_vision->GetBase()) m_vision->Assign(base);
    return 0;
}

// Builds the default controller if there is none: one entry with a 2-point configuration, made
// active. Returns true only when it built one, so repeated calls from the constructor and Activate
// do no harm.
bool ULC::setUpVision()
{
    if (m_vision) return false;
    auto* vision = new Vision;
    if (PtBase* base = GetBase()) vision->Assign(base);
    auto* entry = new VisionDataEntry(kAlignEntry);
    entry->addConfiguration(kOnePairPoints, kOnePairConfiguration);
    entry->setActiveConfiguration(kOnePairConfiguration);
    if (EP* first = entry->getEyePoint(0)) {
        first->setAlgorithm(kFiducialAlign);
        // getEyePoint hands out a reference that must be given back.
        first->Forget();
    }
    vision->addDataEntry(entry);
    {
        // The controller is filled before this point and published under the lock, so a thread
        // that takes the lock sees either none or a finished one.
        engine::CritSecLock guard(lock());
        m_vision = vision;
        MarkModified();
    }
    m_heldVision.hold(m_vision);
    return true;
}

// Fills gaps only, so it can run at construction, load, reset and save. A camera stored without
// the X pixel size gets 0.004, while a stored 0.005 stays.
void ULC::checkParameters()
{
    BasicCamera::checkParameters();
    const struct {
        const char* name;
        int units;
        double value;
    } doubles[] = {
        {kXPixelSize, PAR_SCREEN_UNIT, 0.004}, {kYPixelSize, PAR_SCREEN_UNIT, 0.004},
        {kXGaugeSize, PAR_LEN_UNIT, 1.2},      {kXCrossCoefficient, PAR_NO_UNIT, 0.33},
        {kYGaugeSize, PAR_LEN_UNIT, 1.2},      {kYCrossCoefficient, PAR_NO_UNIT, 0.33},
        {kLocationX, PAR_LEN_UNIT, 0.0},       {kLocationY, PAR_LEN_UNIT, 0.0},
    };
    for (const auto& d : doubles)
        addParameterIfMissing(d.name, PT_DOUBLE, d.units, d.value);
}

// ---------------------------------------------------------------------------------------
// Commands

int ULC::continuousGrab(ErrorOut error)
{
    return postCameraCommand(CONTINUOUS_GRAB, "ULC::continuousGrab", kUlcBusy, error);
}
int ULC::Redraw(ErrorOut error)
{
    return postCameraCommand(REDRAW, "ULC::Redraw", kUlcBusy, error);
}

// Counterpart of continuousGrab and Redraw, which only post a code. A new command needs a case
// here as well as its posting method, or it ends in unknownCommand.
sysObj::CommandOutcome ULC::runCommand(int32_t code)
{
    switch (code) {
    case CONTINUOUS_GRAB: return ran("CONTINUOUS_GRAB", startGrabbing());
    case REDRAW: return ran("REDRAW", redrawOverlay());
    default: return unknownCommand();
    }
}

// ---------------------------------------------------------------------------------------
// Pixel size, focus, location

PixelSize ULC::getPixelSize() { return {doubleParam(kXPixelSize), doubleParam(kYPixelSize)}; }

// Takes the size as given. The limits are tested only by checkPixelSize, which the caller asks
// separately.
void ULC::setPixelSize(const PixelSize& size)
{
    setDoubleParam(kXPixelSize, size.m_x);
    setDoubleParam(kYPixelSize, size.m_y);
}

double ULC::getFocusPosition() { return lockedGet(m_value2); }

// m_value2 is the focus position. The change is only marked here; storing it is left to the
// caller, unlike in setPixelSizeLimits.
void ULC::setFocusPosition(double position)
{
    engine::CritSecLock guard(lock());
    m_value2 = position;
    MarkModified();
}

bool ULC::checkPixelSize(double x, double y)
{
    engine::CritSecLock guard(lock());
    return x > 0 && y > 0 && std::fabs(x - m_pixSizeApprox.m_x) <= m_pixSizeDeviation.m_x &&
           std::fabs(y - m_pixSizeApprox.m_y) <= m_pixSizeDeviation.m_y;
}

void ULC::setPixelSizeLimits(const PixelSize& approximation, const PixelSize& deviation)
{
    {
        // One lock spans both assignments, so checkPixelSize never pairs a new approximation with
        // an old deviation. It is released before Store.
        engine::CritSecLock guard(lock());
        m_pixSizeApprox = approximation;
        m_pixSizeDeviation = deviation;
        MarkModified();
    }
    Store();
}

void ULC::getPixelSizeLimits(PixelSize& approximation, PixelSize& deviation)
{
    engine::CritSecLock guard(lock());
    approximation = m_pixSizeApprox;
    deviation = m_pixSizeDeviation;
}

// The location lives in the parameters, not in fields, so resetParams puts it back to 0.
double ULC::getX() { return doubleParam(kLocationX); }
void ULC::setX(double x) { setDoubleParam(kLocationX, x); }
double ULC::getY() { return doubleParam(kLocationY); }
void ULC::setY(double y) { setDoubleParam(kLocationY, y); }

// ---------------------------------------------------------------------------------------
// Vision

VisionDataEntry* ULC::getAlignEntry()
{
    // Null without a controller or entry. Otherwise the caller owns a reference and must Forget
    // it.
    Vision* vision = getVision();
    return vision ? vision->getDataEntry(kAlignEntry) : nullptr;
}

EP* ULC::getFirstEyePoint()
{
    VisionDataEntry* entry = getAlignEntry();
    if (!entry) return nullptr;
    EP* first = entry->getEyePoint(0);
    // Only the entry's reference ends here. The eye point keeps its own, which the caller must
    // Forget.
    entry->Forget();
    return first;
}

// ---------------------------------------------------------------------------------------
// Binding, parameters

IULC* ULC::getProxy() { return m_wrapper->holder.getProxy(this); }

// Puts pixel size, gauge sizes, coefficients and location back to the defaults in checkParameters.
// The focus position and the pixel size limits are fields and keep their values.
void ULC::resetParams()
{
    m_params.deleteAll();
    checkParameters();
    Store();
}

void ULC::save()
{
    // Any missing parameter is added first, so the stored camera has the full set.
    checkParameters();
    Store();
}

// The class's registration, beside its constructors and virtual functions.
PT_REGISTER_CLASS(ULC, BasicCamera, 196, 9)
    .QueryOffset(10)
    .Embedded(&ULC::m_pixSizeApprox)
    .Embedded(&ULC::m_pixSizeDeviation)
    .Double(&ULC::m_value2)
    .Ref(&ULC::m_vision);
