// The camera base: the connection to the imaging library, the shared display, grabbing,
// the camera settings per model, contrast tables, zoom and overlay drawing.

#include "engine/devices/core/box_poster.h"
#include "engine/db/camera.h"

#include "com/devoziv_lib.h"
#include "engine/db/camera_format_parameter.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/db/live_video_win.h"
#include "engine/db/vision.h"
#include "engine/devices/core/engine_error.h"
#include "engine/devices/core/log_file.h"
#include "engine/vision/camera_imaging.h"
#include "engine/vision/sim_cameras.h"
#include "imaging/imaging.h"
#include "imaging/video_surface.h"
#include "win/clock.h"
#include "win/notify.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

using engine::EngineError;
using engine::logBuf;
namespace cam = engine::camera;

namespace engine::camera {
namespace {

// The process-wide imaging state shared by both cameras.
struct SharedImaging {
    MId application = M_NULL;
    // Cameras holding the application, each counted once through its holdsApplication. When it
    // falls to zero, releaseImagingApp frees the shared images, the display and the application.
    int32_t references = 0;
    MId display = M_NULL;
    MId displayImage = M_NULL;
    MId processedImage = M_NULL;
    // Set by the first allocateBuffers, so the shared images keep the size of the camera that came
    // first until the last camera lets go.
    int32_t displayAllocated = 0;
    int32_t grabBufferCount = 0;
    MId defaultSystem = M_NULL;  // the "M_DEFAULT" system both cameras share
    // Raised in allocateCamera and lowered in freeCamera; the default system is freed when it
    // reaches zero.
    int32_t defaultSystemUsers = 0;
    // The camera that last took the display, not held. It stays set after stopContinuosGrab and is
    // cleared when that camera is freed, so it does not by itself mean that a grab is running.
    BasicCamera* active = nullptr;
};

SharedImaging g_shared;  // under imagingLock()

// The cameras alive now, under imagingLock(): a "Camera Format" parameter asks its camera
// for the choices only while that camera is one of them.
std::vector<const sysObj*>& liveCameras()
{
    // Built on the first call, so the list exists whenever the first camera constructor asks for
    // it.
    static std::vector<const sysObj*> cameras;
    return cameras;
}

void addLiveCamera(const sysObj* camera)
{
    ImagingGuard guard;
    liveCameras().push_back(camera);
}

void removeLiveCamera(const sysObj* camera)
{
    ImagingGuard guard;
    std::erase(liveCameras(), camera);
}

}  // namespace

std::recursive_mutex& imagingLock()
{
    // Recursive because methods that hold it call others that take it again: startContinuosGrab
    // calls StartContinuous, and freeCamera calls StopContinuous.
    static std::recursive_mutex lock;
    return lock;
}

void flushMessageBoxes() { engine::BoxPoster::instance().flush(); }

void startDownLookingGrab()
{
    Equipment* root = engine::equipmentRoot();
    // Does nothing without a root, or when m_dlc is null or not a BasicCamera.
    if (auto* camera = root ? dynamic_cast<BasicCamera*>(root->m_dlc) : nullptr)
        camera->startContinuosGrab();
}

int64_t displayImage()
{
    ImagingGuard guard;
    // The lock covers only the read. The identifier goes stale once the last camera releases the
    // application, so callers need a connected camera for as long as they use it.
    return g_shared.displayImage;
}

int64_t displayId()
{
    ImagingGuard guard;
    return g_shared.display;
}

}  // namespace engine::camera

using cam::g_shared;
using cam::ImagingGuard;

// The camera's own imaging state (transient).
struct BasicCamera::Imaging {
    int32_t window = 0;
    // Filled by connect before allocateCamera runs, since fitDigitizerToWindow crops the picture
    // to it.
    imaging::SurfaceRect client;
    MId system = M_NULL;
    MId digitizer = M_NULL;
    MId overlay = M_NULL;
    MId lut = M_NULL;
    std::array<MId, cam::kGrabBuffers> buffers{};
    // 1 while this camera is counted in the shared references. It makes acquiring and releasing
    // harmless to repeat.
    int32_t holdsApplication = 0;
    int32_t allocated = 0;
    // Set by setUltimateGrab: the next startContinuosGrab selects the display window and builds
    // the overlay again even if this camera is already the active one.
    int32_t restartRequested = 0;
    int32_t zoom = 1;
    // Overlay pixels of this value let the picture show through, so filling or drawing with it
    // erases.
    MInt transparentColour = 0;
    LiveVideoWin* liveVideoWin = nullptr;  // held
    // Picture size divided by window size, per axis; 1.0 when the picture is as large as the
    // window or is cropped to it.
    double scaleX = 1.0, scaleY = 1.0;
    double centreX = 0.0, centreY = 0.0;
    int32_t width = 0, height = 0;
    bool simulated = false;  // registered a simulated camera for its digitizer
};

namespace {

// The per-frame hook: the filled buffer into the display image, nothing else.
MInt grabHook(MInt, MId eventId, void* userData)
{
    MId filled = M_NULL;
    // userData is the display image's identifier itself, packed into the pointer by
    // StartContinuous, not an address to follow. The hook takes no imaging lock, so a
    // StopContinuous that waits for it while holding that lock cannot deadlock on it.
    if (MdigGetHookInfo(eventId, M_MODIFIED_BUFFER_ID, &filled) && filled)
        MbufCopy(filled, static_cast<MId>(reinterpret_cast<intptr_t>(userData)));
    return 0;
}

void pause10() { Sleep(10); }

std::string inquireText(MId digitizer, MInt type)
{
    MInt size = 0;
    // The length is asked for first and the text second. A length of zero or less, or above 65536,
    // gives an empty string instead of a huge allocation.
    if (!MdigInquire(digitizer, type + M_STRING_SIZE, &size) || size <= 0 || size > 65536) return {};
    // The extra zero byte ends the text even if the library fills all of the size it reported.
    std::vector<char> text(static_cast<size_t>(size) + 1, '\0');
    if (!MdigInquire(digitizer, type, text.data())) return {};
    return std::string(text.data());
}

MInt systemType(MId system)
{
    MInt type = 0;
    if (!MsysInquire(system, M_SYSTEM_TYPE, &type)) return 0;
    return type;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Life

BasicCamera::BasicCamera() : m_imaging(std::make_unique<Imaging>())
{
    cam::addLiveCamera(this);
    logBuf("BasicCamera::BasicCamera c-tor");
}

BasicCamera::BasicCamera(DbCtor t) : sysObj(t), m_params(t), m_imaging(std::make_unique<Imaging>())
{
    cam::addLiveCamera(this);
}

BasicCamera::~BasicCamera()
{
    // Taken off the list first, so a "Camera Format" parameter asking from another thread no
    // longer calls into a camera that is being destroyed.
    cam::removeLiveCamera(this);
    // Whatever the vision flag says, an allocated camera frees what it holds: an
    // acquisition left running would keep filling the shared display after the camera went.
    {
        ImagingGuard guard;
        // The camera's own buffers, digitizer and system go before the application hold, because
        // releasing the last hold frees the application they were allocated under.
        freeCamera();
        releaseImagingApp();
        if (g_shared.active == this) g_shared.active = nullptr;
        // The field is emptied as the pointer is taken, so the hold is given back exactly once.
        if (LiveVideoWin* window = std::exchange(m_imaging->liveVideoWin, nullptr)) {
            window->detachCamera(this);
            window->Forget();
        }
    }
    logBuf("BasicCamera::~BasicCamera");
}

void BasicCamera::Activate()
{
    sysObj::Activate();
    logBuf("BasicCamera::Activate");
    // m_grabbing is one of the registered fields, so an activated camera can come up with it set
    // although no acquisition runs. Left at 1, it would make StartContinuous skip MdigProcess.
    resetTransient();
    makeContrastValid();
}

void BasicCamera::resetTransient()
{
    ImagingGuard guard;
    // Taken out before the state is overwritten; the assignment would otherwise drop the pointer
    // without giving back its hold.
    LiveVideoWin* window = std::exchange(m_imaging->liveVideoWin, nullptr);
    *m_imaging = Imaging{};
    m_grabbing = 0;
    m_busy = 0;
    if (window) {
        window->detachCamera(this);
        window->Forget();
    }
}

void BasicCamera::makeContrastValid()
{
    // Brings the pair to 0 <= low < high <= 255. The last step relies on high being at least 1 by
    // then, so low cannot go negative. For example 300 and 0 become 254 and 1, and then 0 and 1.
    if (m_contrastLow < 0) m_contrastLow = 0;
    if (m_contrastLow >= 255) m_contrastLow = 254;
    if (m_contrastHigh <= 0) m_contrastHigh = 1;
    if (m_contrastHigh > 255) m_contrastHigh = 255;
    if (m_contrastLow >= m_contrastHigh) m_contrastLow = m_contrastHigh - 1;
}

// ---------------------------------------------------------------------------------------
// Slots the derived cameras give

int BasicCamera::continuousGrab(engine::ErrorOut) { return 0; }
int BasicCamera::Redraw(engine::ErrorOut) { return 0; }

int BasicCamera::postCameraCommand(int32_t code, const char* operation, const char* busyText,
                                   engine::ErrorOut error)
{
    // Held over both the busy test and the wake-up, so two callers cannot each find the camera
    // idle and post a command.
    engine::CritSecLock guard(lock());
    if (isBusy()) return refuse(std::make_unique<EngineError>(nullptr, 1002, operation, busyText, 0), error);
    errClear();
    // Reset before the worker is woken: a worker that finishes at once would otherwise have its
    // signal wiped out by a later reset, and a waiter would hang.
    readyEvent()->reset();
    engine::ReadyEventGuard ready(this);
    wakeWorker(code);
    ready.dismiss();
    return 1;
}
PixelSize BasicCamera::getCurrentPixelSize() { return {}; }
double BasicCamera::getFocusPosition() { return 0.0; }
void BasicCamera::setCurrentPixelSize(const PixelSize&) {}
void BasicCamera::setFocusPosition(double) {}
bool BasicCamera::checkPixelSize(double, double) { return false; }

// ---------------------------------------------------------------------------------------
// Parameters

void BasicCamera::addParameterIfMissing(const char* name, int type, int units, double value)
{
    // A parameter that is already there keeps its value; the defaults in checkParameters reach
    // only cameras that lack the parameter.
    if (m_params.exists(name)) return;
    auto* p = new Parameter(name, static_cast<ParameterType>(type), static_cast<Units>(units));
    if (type == PT_DOUBLE)
        p->setDoubleVal(value);
    else
        p->setLongVal(static_cast<int32_t>(value));
    m_params.add(p, 1);
}

void BasicCamera::checkParameters()
{
    logBuf("BasicCamera::checkParameters start.");
    // -1 stands for no device: with it allocateCamera neither binds the simulated machine nor
    // allocates grab buffers.
    addParameterIfMissing(cam::kDeviceNumber, PT_LONG, PAR_NO_UNIT, -1);
    // With these defaults setShutter accepts 1 to 1999, because it excludes both limits, while
    // setGain accepts 0 to 255 inclusive.
    addParameterIfMissing(cam::kShutterMin, PT_LONG, PAR_NO_UNIT, 0);
    addParameterIfMissing(cam::kShutterMax, PT_LONG, PAR_NO_UNIT, 2000);
    addParameterIfMissing(cam::kGainMin, PT_LONG, PAR_NO_UNIT, 0);
    addParameterIfMissing(cam::kGainMax, PT_LONG, PAR_NO_UNIT, 255);
    // The parameter keeps a plain pointer to this camera, which getChoices checks against the live
    // cameras before using it.
    if (!m_params.exists(cam::kCameraFormat)) m_params.add(new CameraFormatParameter(this), 1);
    logBuf("BasicCamera::checkParameters end.");
}

int32_t BasicCamera::longParam(const char* name, int32_t fallback) { return m_params.intValue(name, fallback); }

void BasicCamera::setLongParam(const char* name, int32_t value)
{
    // The hold is kept until the camera is stored: a parameter read back from the
    // database leaves memory with its last hold, and the change with it.
    Parameter* p = m_params.getPar(name);
    if (p) p->setLongVal(value);
    Store();
    if (p) p->Forget();
}

double BasicCamera::doubleParam(const char* name, double fallback) { return m_params.doubleValue(name, fallback); }

void BasicCamera::setDoubleParam(const char* name, double value)
{
    // The hold is kept until the camera is stored: a parameter read back from the
    // database leaves memory with its last hold, and the change with it.
    Parameter* p = m_params.getPar(name);
    if (p) p->setDoubleVal(value);
    Store();
    if (p) p->Forget();
}

void BasicCamera::copySettings(BasicCamera& source)
{
    // Only this object's fields and parameters change here. The digitizer sees the new values when
    // the setters run, for instance at the next allocation, and nothing is stored by this method.
    m_shutter = source.m_shutter;
    m_gain = source.m_gain;
    m_contrastLow = source.m_contrastLow;
    m_contrastHigh = source.m_contrastHigh;
    m_xOrientation = source.m_xOrientation;
    m_yOrientation = source.m_yOrientation;
    for (uint32_t i = 0; i < source.m_params.Count(); ++i) {
        Parameter* from = source.m_params.Item(i);
        if (!from) continue;
        // Only parameters that this camera already has are overwritten; extra ones in the source
        // are passed over. Both Item and getPar hand out a hold, so each pointer is given back
        // with Forget.
        if (Parameter* to = m_params.getPar(from->getName())) {
            to->putVal(from->getVal());
            to->Forget();
        }
        from->Forget();
    }
}

// Generates a getter and setter pair over one named parameter. The # operator puts the method's
// own name into the log lines, so the four pairs can be told apart in the log.
#define RANGE_ACCESSOR(getter, setter, name)              \
    int32_t BasicCamera::getter()                         \
    {                                                     \
        logBuf("BasicCamera::" #getter " start");         \
        pause10();                                        \
        const int32_t v = longParam(name);                \
        pause10();                                        \
        logBuf("BasicCamera::" #getter " end");           \
        return v;                                         \
    }                                                     \
    void BasicCamera::setter(int32_t value)               \
    {                                                     \
        logBuf("BasicCamera::" #setter " start");         \
        pause10();                                        \
        setLongParam(name, value);                        \
        pause10();                                        \
        logBuf("BasicCamera::" #setter " end");           \
    }

RANGE_ACCESSOR(getShutterMin, setShutterMin, cam::kShutterMin)
RANGE_ACCESSOR(getShutterMax, setShutterMax, cam::kShutterMax)
RANGE_ACCESSOR(getGainMin, setGainMin, cam::kGainMin)
RANGE_ACCESSOR(getGainMax, setGainMax, cam::kGainMax)
#undef RANGE_ACCESSOR

int32_t BasicCamera::getDeviceNumber()
{
    // A missing parameter reads as -1, the same as no device.
    const int32_t v = longParam(cam::kDeviceNumber, -1);
    pause10();
    return v;
}

void BasicCamera::setDeviceNumber(int32_t value)
{
    setLongParam(cam::kDeviceNumber, value);
    pause10();
}

std::string BasicCamera::getFormat()
{
    Parameter* p = m_params.getPar(cam::kCameraFormat);
    // Without the parameter the text is empty, which allocateCamera replaces by M_FORMAT_DEFAULT.
    if (!p) return {};
    std::string text = p->getVal().str();
    p->Forget();
    return text;
}

void BasicCamera::setFormat(const std::string& format)
{
    // The new format does not touch a digitizer that is already allocated; allocateCamera reads it
    // when it next allocates one.
    pause10();
    if (Parameter* p = m_params.getPar(cam::kCameraFormat)) {
        p->putVal(PtString(format));
        p->Forget();
    }
    Store();
    pause10();
}

std::string BasicCamera::getFormatChoices()
{
    ImagingGuard guard;
    const MId digitizer = m_imaging->digitizer;
    MInt count = 0, size = 0;
    if (digitizer) {
        MdigInquire(digitizer, M_FORMAT_COUNT, &count);
        // M_STRING_SIZE asks for the length of one name slot, not of the whole table. Three
        // formats with slots of 64 bytes need a table of 192 bytes, and the second name begins at
        // byte 64.
        MdigInquire(digitizer, M_FORMAT_NAMES + M_STRING_SIZE, &size);
    }
    // Without a digitizer, or with sizes that make no sense, the built-in list is offered. The two
    // limits keep the table at 16 MiB or less.
    if (!digitizer || count <= 0 || size <= 0 || count > 4096 || size > 4096) return cam::kDefaultFormats;
    std::vector<char> table(static_cast<size_t>(count * size), '\0');
    if (!MdigInquire(digitizer, M_FORMAT_NAMES, table.data())) return cam::kDefaultFormats;
    std::string joined;
    for (MInt i = 0; i < count; ++i) {
        const char* slot = table.data() + i * size;
        // strnlen stops at the end of the slot, so a name that fills it without a terminating zero
        // does not run into the next one.
        joined.append(slot, strnlen(slot, static_cast<size_t>(size)));
        joined += '|';
    }
    // Drops the separator after the last name: "A|B|" becomes "A|B".
    if (!joined.empty()) joined.pop_back();
    return joined;
}

CameraFormatParameter::CameraFormatParameter(sysObj* camera) : NameChoiceParameter(name_choice::kCameraFormat)
{
    m_camera = camera;
}

// The choices of "Camera Format": the formats of the camera the parameter belongs to;
// none for a parameter without a live camera.
PtString CameraFormatParameter::getChoices() const
{
    // Held until the choices are read. The camera's destructor needs the same lock to leave the
    // list, so a camera found here cannot go away during the call.
    ImagingGuard guard;
    const auto& cameras = cam::liveCameras();
    // Only the pointer's value is compared; it is not followed until it has been found among the
    // live cameras.
    if (!m_camera || std::find(cameras.begin(), cameras.end(), m_camera) == cameras.end()) return PtString();
    auto* camera = dynamic_cast<BasicCamera*>(m_camera);
    return camera ? PtString(camera->getFormatChoices()) : PtString();
}

bool CameraFormatParameter::isChoice(const PtString& text) const
{
    const std::string formats = getChoices().str();
    // An empty list accepts any text, so a format can still be set while no live camera can name
    // its choices.
    return formats.empty() || isOneOf(formats, text.str());
}

// ---------------------------------------------------------------------------------------
// Shared application

void BasicCamera::acquireImagingApp()
{
    ImagingGuard guard;
    // A camera that connects repeatedly is counted only once.
    if (m_imaging->holdsApplication) return;
    if (g_shared.references > 0 && g_shared.application) {
        ++g_shared.references;
        m_imaging->holdsApplication = 1;
        return;
    }
    MId app = M_NULL;
    MappAlloc(M_SERVER_DEFAULT, M_DEFAULT, &app);
    // When the allocation fails nothing is counted and holdsApplication stays 0, so the next
    // connect tries again.
    if (app) {
        g_shared.application = app;
        ++g_shared.references;
        m_imaging->holdsApplication = 1;
        MappControl(M_ERROR, M_PRINT_DISABLE);
    }
}

void BasicCamera::releaseImagingApp()
{
    ImagingGuard guard;
    if (!m_imaging->holdsApplication) return;
    if (g_shared.references > 0) --g_shared.references;
    MappControl(M_ERROR, M_PRINT_DISABLE);
    if (g_shared.references == 0) {
        // The images and the display go first and the application last, since they were allocated
        // under it.
        if (g_shared.displayImage) MbufFree(g_shared.displayImage);
        if (g_shared.processedImage) MbufFree(g_shared.processedImage);
        if (g_shared.display) MdispFree(g_shared.display);
        if (g_shared.application) MappFree(g_shared.application);
        // Also clears displayAllocated, so the next allocateBuffers makes new images. The default
        // system's identifier is lost here too, which is why callers run freeCamera before this
        // method.
        g_shared = cam::SharedImaging{};
    }
    m_imaging->holdsApplication = 0;
}

// ---------------------------------------------------------------------------------------
// Connection and allocation

int BasicCamera::connect(int32_t window)
{
    imaging::SurfaceRect rect;
    {
        ImagingGuard guard;
        m_imaging->window = window;
        // Without a client rectangle there is no size to fit the picture to, so neither the
        // application nor the camera is acquired.
        if (!imaging::surfaceClientRect(window, rect)) {
            EngineError(nullptr, 2, "BasicCamera::connect", "GetClientRect() failed.", 0);
            return 0;
        }
        m_imaging->client = rect;
        acquireImagingApp();
    }
    // Outside the imaging lock: the allocation reads the camera's parameters.
    allocateCamera();
    LiveVideoWin* instance = LiveVideoWin::getInstance(window);
    ImagingGuard guard;
    // The new hold is taken before the old one is given back, so connecting again to the same
    // window cannot drop its last hold in between.
    LiveVideoWin* old = std::exchange(m_imaging->liveVideoWin, instance);
    if (old) old->Forget();
    // The result tells that the window was usable, not that a camera was found; isAllocated
    // answers that.
    return 1;
}

int BasicCamera::disconnect(int32_t)
{
    ImagingGuard guard;
    // With vision off, or a camera that was never allocated, everything is left as it is; the
    // destructor then releases whatever is still held.
    if (engine::rootVisionEnabled() && m_imaging->allocated) {
        freeCamera();
        releaseImagingApp();
    }
    return 1;
}

bool BasicCamera::isAllocated()
{
    ImagingGuard guard;
    return m_imaging->allocated != 0;
}

int BasicCamera::allocateCamera()
{
    // The stored parameters and the simulated machine's devices are read, and the shutter
    // and gain stored, outside the imaging lock: a camera loaded from the database takes
    // the imaging lock under the database's.
    const int32_t deviceNumber = longParam(cam::kDeviceNumber, -1);
    std::string format = getFormat();
    if (format.empty()) format = M_FORMAT_DEFAULT;
    if (cameraType() >= 0 && deviceNumber >= 0 && !isAllocated())
        engine::vision::bindSimulatedMachine();
    int32_t zoom = 1;
    {
        ImagingGuard guard;
        Imaging& im = *m_imaging;
        m_deviceNumber = deviceNumber;
        // Tested again under the lock, because the earlier isAllocated let go of it and another
        // thread may have allocated since. An allocated camera returns here without having its
        // settings applied again.
        if (im.allocated) return 1;
        // Device 0 uses digitizer 0 and any other number uses digitizer 1.
        const MInt digitizerNumber = deviceNumber == 0 ? 0 : 1;
        const bool ieee1394 = systemType(im.system) == M_SYSTEM_1394_TYPE;
        if (ieee1394) {
            MsysAlloc(M_SYSTEM_1394, digitizerNumber, 0, &im.system);
        } else if (!im.system) {
            // The default system is allocated by the first camera that needs it; a later camera
            // only adds itself to the user count that freeCamera lowers.
            if (!g_shared.defaultSystem) MsysAlloc(M_SYSTEM_DEFAULT, 0, 0, &g_shared.defaultSystem);
            if (g_shared.defaultSystem) {
                im.system = g_shared.defaultSystem;
                ++g_shared.defaultSystemUsers;
                MdigAlloc(im.system, digitizerNumber, M_FORMAT_DEFAULT, M_DEFAULT, &im.digitizer);
            }
        }
        if (im.system && deviceNumber >= 0) {
            if (ieee1394) MdigAlloc(im.system, digitizerNumber, format.c_str(), M_IIDC_INIT, &im.digitizer);
            // Remembered so that freeCamera unregisters only a simulated camera that this object
            // registered.
            if (cameraType() >= 0) im.simulated = engine::vision::registerSimulatedCamera(deviceNumber, cameraType()) == 1;
            allocateBuffers();
        }
        // Without a digitizer the error goes to the message box queue and allocated stays 0, so a
        // later connect tries again.
        if (!im.digitizer)
            engine::BoxPoster::instance().post("Failed _1_ to allocate camera# " + std::to_string(deviceNumber), "Error");
        else
            im.allocated = 1;
        zoom = im.zoom;
    }
    // Sends the remembered settings to the new digitizer. The setters return early without one, so
    // these calls have to come after the allocation.
    setShutter(getShutter());
    setGain(getGain());
    setZoom(zoom);
    int allocated = 0;
    {
        ImagingGuard guard;
        // The table has to exist before setContrast below, which only remembers the limits while
        // there is none.
        allocateLut();
        allocated = m_imaging->allocated;
    }
    int32_t low = 0, high = 0;
    // Reading the limits and setting the same values again is what loads them into the display.
    getContrast(low, high);
    setContrast(low, high);
    return allocated;
}

void BasicCamera::fitDigitizerToWindow()
{
    // Runs with the imaging lock held by allocateCamera, as do allocateBuffers and allocateLut.
    Imaging& im = *m_imaging;
    const int32_t w = im.client.right - im.client.left;
    const int32_t h = im.client.bottom - im.client.top;
    int32_t width = w, height = h;
    if (im.digitizer) {
        MInt dw = 0, dh = 0;
        MdigInquire(im.digitizer, M_SIZE_X, &dw);
        MdigInquire(im.digitizer, M_SIZE_Y, &dh);
        // A picture wider than the window is cropped around its middle. With 1280 pixels in a
        // window of 1000, the source width becomes 1000 at offset 140 and scaleX stays 1.0.
        if (dw > w) {
            MdigControl(im.digitizer, M_SOURCE_SIZE_X, w);
            MdigControl(im.digitizer, M_SOURCE_OFFSET_X, static_cast<double>((dw - w) / 2));
            width = w;
        } else {
            // A narrower picture keeps its width: 640 pixels in a window of 1280 give a scaleX of
            // 0.5.
            width = static_cast<int32_t>(dw);
        }
        if (dh > h) {
            MdigControl(im.digitizer, M_SOURCE_SIZE_Y, h);
            MdigControl(im.digitizer, M_SOURCE_OFFSET_Y, static_cast<double>((dh - h) / 2));
            height = h;
        } else {
            height = static_cast<int32_t>(dh);
        }
        MdigControl(im.digitizer, M_GRAB_TIMEOUT, -1);
    }
    // An empty window would divide by zero, so its scale is 1.0.
    im.scaleX = w > 0 ? static_cast<double>(width) / w : 1.0;
    im.scaleY = h > 0 ? static_cast<double>(height) / h : 1.0;
    im.width = width;
    im.height = height;
    // Pixels count from 0, so the middle of 1280 columns is 639.5.
    im.centreX = (width - 1) * 0.5;
    im.centreY = (height - 1) * 0.5;
}

void BasicCamera::allocateBuffers()
{
    Imaging& im = *m_imaging;
    fitDigitizerToWindow();
    // Both cameras show through one pair of images. Only the first to get here creates them, in
    // its own size, and selects its window into the display.
    if (!g_shared.displayAllocated) {
        MbufAlloc2d(M_DEFAULT_HOST, im.width, im.height, 8 + M_UNSIGNED, M_IMAGE + M_DISP + M_PROC,
                    &g_shared.displayImage);
        MbufAlloc2d(M_DEFAULT_HOST, im.width, im.height, 8 + M_UNSIGNED, M_IMAGE + M_DISP + M_PROC,
                    &g_shared.processedImage);
        MdispAlloc(M_DEFAULT_HOST, M_DEFAULT, M_DISPLAY_FORMAT_DEFAULT, M_WINDOWED, &g_shared.display);
        if (g_shared.display && g_shared.displayImage)
            MdispSelectWindow(g_shared.display, g_shared.displayImage, imaging::surfaceWindow(im.window));
    }
    for (MId& buffer : im.buffers) {
        // Buffers that already exist are kept, so a repeated call fills only the gaps.
        if (buffer) continue;
        MbufAlloc2d(im.system, im.width, im.height, 8 + M_UNSIGNED, M_IMAGE + M_GRAB, &buffer);
        if (buffer) MbufClear(buffer, 255);
    }
    g_shared.grabBufferCount = cam::kGrabBuffers;
    g_shared.displayAllocated = 1;
}

void BasicCamera::allocateLut()
{
    Imaging& im = *m_imaging;
    if (!im.system || im.lut) return;
    MbufAlloc1d(M_DEFAULT_HOST, 256, 8 + M_UNSIGNED, M_LUT, &im.lut);
    // An identity ramp to begin with, entry n holding n, until setContrast writes the stretch over
    // it.
    if (im.lut) MgenLutRamp(im.lut, 0, 0.0, 255, 255.0);
}

void BasicCamera::createOverlay()
{
    Imaging& im = *m_imaging;
    if (!g_shared.display) return;
    // Updates are held back until the overlay is filled with the transparent colour, so its
    // earlier content does not flash over the picture.
    MdispControl(g_shared.display, M_UPDATE, M_DISABLE);
    MdispControl(g_shared.display, M_OVERLAY, M_ENABLE);
    im.overlay = M_NULL;
    // The overlay belongs to the display and is only looked up here; freeCamera therefore forgets
    // the identifier and does not free it.
    MdispInquire(g_shared.display, M_OVERLAY_ID, &im.overlay);
    if (!im.overlay) {
        engine::BoxPoster::instance().post("Can't create overlay image", "Error");
        return;
    }
    MdispInquire(g_shared.display, M_TRANSPARENT_COLOR, &im.transparentColour);
    MbufClear(im.overlay, static_cast<double>(im.transparentColour));
    MdispControl(g_shared.display, M_UPDATE, M_ENABLE);
    MdispControl(g_shared.display, M_TRANSPARENT_KEY, M_ENABLE);
    MgraControl(M_DEFAULT, M_BACKGROUND_MODE, static_cast<double>(M_TRANSPARENT));
    // The display is shared and may still carry the other camera's contrast table, so this
    // camera's limits are loaded again.
    setContrast(m_contrastLow, m_contrastHigh);
}

void BasicCamera::freeCamera()
{
    ImagingGuard guard;
    Imaging& im = *m_imaging;
    // The acquisition must end before its buffers are freed, or the digitizer would go on filling
    // freed memory.
    if (m_grabbing) StopContinuous();
    // Each identifier is cleared as it is freed, so a second freeCamera, such as the destructor's
    // after a disconnect, finds nothing left to free.
    for (MId& buffer : im.buffers)
        if (buffer) MbufFree(std::exchange(buffer, M_NULL));
    if (im.lut) MbufFree(std::exchange(im.lut, M_NULL));
    if (im.digitizer) MdigFree(std::exchange(im.digitizer, M_NULL));
    if (im.system) {
        if (im.system == g_shared.defaultSystem) {
            // The "M_DEFAULT" system is shared by both cameras: freed with the last one.
            if (--g_shared.defaultSystemUsers <= 0) {
                MsysFree(g_shared.defaultSystem);
                g_shared.defaultSystem = M_NULL;
                g_shared.defaultSystemUsers = 0;
            }
        } else {
            MsysFree(im.system);
        }
        im.system = M_NULL;
    }
    if (im.simulated) {
        engine::vision::unregisterSimulatedCamera(m_deviceNumber);
        im.simulated = false;
    }
    im.overlay = M_NULL;
    im.allocated = 0;
    if (g_shared.active == this) g_shared.active = nullptr;
}

// ---------------------------------------------------------------------------------------
// Grabbing

BasicCamera* BasicCamera::activeCamera()
{
    ImagingGuard guard;
    return g_shared.active;
}

bool BasicCamera::isContinuous()
{
    ImagingGuard guard;
    return m_grabbing != 0;
}

void BasicCamera::setUltimateGrab(bool flag)
{
    ImagingGuard guard;
    m_imaging->restartRequested = flag ? 1 : 0;
}

void BasicCamera::StartContinuous()
{
    logBuf("BasicCamera::StartContinuous start");
    ImagingGuard guard;
    Imaging& im = *m_imaging;
    // A running acquisition is not started twice. Before any buffers have been counted, a count of
    // 1 is passed.
    if (!m_grabbing && im.digitizer) {
        MdigProcess(im.digitizer, im.buffers.data(), g_shared.grabBufferCount ? g_shared.grabBufferCount : 1,
                    M_START, M_DEFAULT, &grabHook,
                    reinterpret_cast<void*>(static_cast<intptr_t>(g_shared.displayImage)));
    }
    // Set even without a digitizer, so the flag records that grabbing was asked for, not that
    // frames arrive.
    m_grabbing = 1;
    logBuf("BasicCamera::StartContinuous end");
}

void BasicCamera::StopContinuous()
{
    logBuf("BasicCamera::StopContinuous start");
    ImagingGuard guard;
    Imaging& im = *m_imaging;
    // The stop passes the same buffers, hook and user data as the start in StartContinuous; keep
    // the two calls alike when changing either.
    if (m_grabbing && im.digitizer)
        MdigProcess(im.digitizer, im.buffers.data(), g_shared.grabBufferCount ? g_shared.grabBufferCount : 1, M_STOP,
                    M_DEFAULT, &grabHook, reinterpret_cast<void*>(static_cast<intptr_t>(g_shared.displayImage)));
    m_grabbing = 0;
    logBuf("BasicCamera::StopContinuous end");
}

void BasicCamera::startContinuosGrab()
{
    logBuf("BasicCamera::startContinuosGrab start.");
    m_busy = 1;
    LiveVideoWin* window = nullptr;
    {
        ImagingGuard guard;
        Imaging& im = *m_imaging;
        // The other camera stops first, since the hooks of both copy into the same display image.
        if (g_shared.active && g_shared.active != this) g_shared.active->stopContinuosGrab();
        if (g_shared.display && g_shared.displayImage && (!m_grabbing || im.restartRequested)) {
            // A camera that is still the active one is not restarted here unless
            // setUltimateGrab(true) came before. After a grabSingle, callers resume with
            // StartContinuous instead.
            if (g_shared.active != this || im.restartRequested) {
                // The display may have been left showing nothing by the other camera's grab.
                MdispSelectWindow(g_shared.display, g_shared.displayImage, imaging::surfaceWindow(im.window));
                createOverlay();
                StartContinuous();
                m_grabbing = 1;
                g_shared.active = this;
                im.restartRequested = 0;
            }
            window = im.liveVideoWin;
            // An extra hold keeps the window alive after the lock is released, when another thread
            // could replace or give back liveVideoWin.
            if (window) window->Remember();
        }
    }
    if (window) {
        // Called without the imaging lock, so the window's own work does not run under it.
        window->attachCamera(this);
        window->Forget();
    }
    m_busy = 0;
    logBuf("BasicCamera::startContinuosGrab end.");
}

void BasicCamera::stopContinuosGrab()
{
    logBuf("BasicCamera::stopContinuosGrab start.");
    ImagingGuard guard;
    if (m_grabbing && m_imaging->digitizer) StopContinuous();
    m_grabbing = 0;
    logBuf("BasicCamera::stopContinuosGrab end.");
}

int BasicCamera::startGrabbing()
{
    logBuf("BasicCamera::startGrabbing start.");
    for (;;) {
        BasicCamera* other = nullptr;
        {
            ImagingGuard guard;
            if (g_shared.active && g_shared.active != this) {
                other = g_shared.active;
            }
        }
        // Lets a command still running on the active camera finish before the display is taken
        // over; it waits at most once.
        if (!other || !other->isBusy()) break;
        other->wt(-1);
        break;
    }
    bool activated = false;
    {
        ImagingGuard guard;
        Imaging& im = *m_imaging;
        if (g_shared.display && g_shared.displayImage && !m_grabbing) {
            // Grabs straight into the display image, without the buffer ring and the hook that
            // StartContinuous uses.
            if (im.digitizer) MdigGrabContinuous(im.digitizer, g_shared.displayImage);
            if (g_shared.active != this) {
                m_grabbing = 1;
                g_shared.active = this;
                activated = true;
            }
        }
    }
    // Announced only after the lock is released, so the notification does not run under it.
    if (activated) queueActivated();
    logBuf("BasicCamera::startGrabbing end.");
    return 1;
}

void BasicCamera::grabSingle()
{
    m_busy = 1;
    {
        ImagingGuard guard;
        Imaging& im = *m_imaging;
        bool stop = false;
        if (g_shared.active && g_shared.active != this) {
            if (!g_shared.display) {
                stop = true;
            } else if (g_shared.displayImage) {
                // While the other camera owns the display, the display is deselected so that this
                // grab does not show in its window. startContinuosGrab selects the image again.
                MdispSelect(g_shared.display, M_NULL);
            }
        }
        if (!stop && g_shared.display && g_shared.displayImage && im.digitizer) {
            // The digitizer and buffers[0] are both in use by a running acquisition, so it has to
            // stop before the single grab.
            StopContinuous();
            MdigGrab(im.digitizer, im.buffers[0]);
            // The processed image carries the contrast stretch, so changing the contrast limits
            // also changes what image analysis sees.
            MimLutMap(g_shared.displayImage, g_shared.processedImage, im.lut);
        }
        // Continuous grabbing does not resume by itself; callers that want live pictures again
        // call StartContinuous, as AutoFocus::run does.
        m_grabbing = 0;
    }
    m_busy = 0;
}

int BasicCamera::redrawOverlay()
{
    // Cleared first, so drawings that the window no longer has do not stay behind.
    clearOverlay();
    LiveVideoWin* window = nullptr;
    {
        ImagingGuard guard;
        window = m_imaging->liveVideoWin;
        if (window) window->Remember();
    }
    if (window) {
        window->redraw();
        window->Forget();
    }
    return 1;
}

// ---------------------------------------------------------------------------------------
// Settings

void BasicCamera::setControlParameter(int32_t par, int32_t value)
{
    logBuf("BasicCamera::setControlParameter Gain, Shutter start.");
    pause10();
    if (par == cam::kShutter) {
        setShutter(value);
    } else if (par == cam::kGain) {
        setGain(value);
    } else {
        logBuf("BasicCamera::setControlParameter no SETTings  Gain, Shutter end.");
        pause10();
        return;
    }
    pause10();
    logBuf("BasicCamera::setControlParameter  Gain, Shutter end.");
}

int32_t BasicCamera::getControlParameter(int32_t par)
{
    logBuf("BasicCamera::getControlParameter Gain, Shutter start.");
    pause10();
    // Returned as it is for a parameter other than shutter or gain.
    int32_t v = -1;
    if (par == cam::kShutter)
        v = lockedGet(m_shutter);
    else if (par == cam::kGain)
        v = lockedGet(m_gain);
    else
        logBuf("BasicCamera::getControlParameter Gain, Shutter ERROR.");
    pause10();
    logBuf("BasicCamera::getControlParameter Gain, Shutter end.");
    return v;
}

void BasicCamera::getControlParameterRange(int32_t par, int32_t& minVal, int32_t& maxVal)
{
    logBuf("BasicCamera::getControlParameterRange start.");
    pause10();
    // Both arguments are read before they are written: the caller has to pass min <= max, or they
    // come back unchanged.
    if (minVal > maxVal) {
        logBuf("BasicCamera::getControlParameterRange  min > max ERROR.");
        return;
    }
    if (par == cam::kShutter) {
        minVal = longParam(cam::kShutterMin);
        maxVal = longParam(cam::kShutterMax);
        logBuf("BasicCamera::getControlParameterRange  CCP_SHUTTER.");
    } else if (par == cam::kGain) {
        minVal = longParam(cam::kGainMin);
        maxVal = longParam(cam::kGainMax);
        logBuf("BasicCamera::getControlParameterRange  CCP_GAIN.");
    } else {
        minVal = 0;
        maxVal = 0;
    }
    pause10();
    logBuf("BasicCamera::getControlParameterRange end.");
}

void BasicCamera::setControlParameterRange(int32_t par, int32_t minVal, int32_t maxVal)
{
    logBuf("BasicCamera::setControlParameterRange start.");
    pause10();
    // Any other parameter gives a null name, and the call then changes nothing.
    const char* minName = par == cam::kShutter ? cam::kShutterMin : par == cam::kGain ? cam::kGainMin : nullptr;
    const char* maxName = par == cam::kShutter ? cam::kShutterMax : par == cam::kGain ? cam::kGainMax : nullptr;
    if (minName) {
        // A negative limit means leave it alone: -1 and 1500 change only the maximum.
        if (minVal >= 0) setLongParam(minName, minVal);
        if (maxVal >= 0) setLongParam(maxName, maxVal);
        Store();
    }
    pause10();
    logBuf("BasicCamera::setControlParameterRange end.");
}

void BasicCamera::setGain(int32_t value)
{
    logBuf("BasicCamera::setGain start.");
    pause10();
    // Read before the imaging lock is taken, because database access under that lock would reverse
    // the lock order described in allocateCamera.
    const int32_t low = longParam(cam::kGainMin), high = longParam(cam::kGainMax);
    logBuf("BasicCamera::setGain after getGainMinMax.");
    {
        ImagingGuard guard;
        const MId digitizer = m_imaging->digitizer;
        // A value outside the limits, or a camera without a digitizer, leaves the remembered gain
        // as it was and stores nothing.
        if (value < low || value > high || !digitizer) {
            logBuf("BasicCamera::setGain end.");
            return;
        }
        if (systemType(m_imaging->system) == M_SYSTEM_1394_TYPE) {
            logBuf("BasicCamera::  M_IEEE_1394_IIDC.");
            MdigControl(digitizer, M_GAIN, value);
        } else {
            logBuf("BasicCamera::PHX016S start");
            if (inquireText(digitizer, M_CAMERA_MODEL) == "PHX016S-M") {
                double upper = 0.0;
                MdigInquireFeature(digitizer, M_FEATURE_VALUE, "GainAutoUpperLimit", M_TYPE_DOUBLE, &upper);
                // Spreads 0 to high evenly from 18.82 up to the limit the camera reports. With
                // high 255 and a limit of 38.82, a value of 51 gives 18.82 + 51 * 20 / 255 =
                // 22.82. A high of 0 would divide by zero and gives 18.82.
                const double gain = high != 0 ? 18.82 + value * (upper - 18.82) / high : 18.82;
                MdigControlFeature(digitizer, M_FEATURE_VALUE, "Gain", M_TYPE_DOUBLE, &gain);
                logBuf("BasicCamera::PHX016S finish");
            } else {
                logBuf("BasicCamera:: Basler camera start.");
                // The selector decides which gain the following GainRaw write applies to, so it
                // has to come first.
                MdigControlFeature(digitizer, M_FEATURE_VALUE, "GainSelector", M_TYPE_STRING, "All");
                const int64_t raw = value;
                MdigControlFeature(digitizer, M_FEATURE_VALUE, "GainRaw", M_TYPE_INT64, &raw);
                logBuf("BasicCamera:: Basler camera end.");
            }
        }
    }
    lockedSet(m_gain, value);
    pause10();
    Store();
    logBuf("BasicCamera::setGain end.");
}

void BasicCamera::setShutter(int32_t value)
{
    logBuf("BasicCamera::setShutter start.");
    pause10();
    const int32_t low = longParam(cam::kShutterMin), high = longParam(cam::kShutterMax);
    logBuf("BasicCamera::setShutter after ShutterMinMax.");
    {
        ImagingGuard guard;
        const MId digitizer = m_imaging->digitizer;
        // Both limits are excluded here, unlike in setGain: with 0 and 2000, neither 0 nor 2000 is
        // accepted.
        if (value <= low || value >= high || !digitizer) {
            logBuf("BasicCamera::setShutter end.");
            return;
        }
        logBuf("BasicCamera::setShutter body");
        if (systemType(m_imaging->system) == M_SYSTEM_1394_TYPE) {
            logBuf("BasicCamera::setShutter M_IEEE_1394_IIDC");
            MdigControl(digitizer, M_SHUTTER, value);
        } else if (inquireText(digitizer, M_CAMERA_MODEL) == "PHX016S-M") {
            logBuf("BasicCamera::setShutter PHX016S start");
            const MInt on = 1;
            MdigControlFeature(digitizer, M_FEATURE_VALUE, "AcquisitionFrameRateEnable", M_TYPE_BOOLEAN, &on);
            const double rate = 15.0;
            MdigControlFeature(digitizer, M_FEATURE_VALUE, "AcquisitionFrameRate", M_TYPE_DOUBLE, &rate);
            MdigControl(digitizer, M_EXPOSURE_MODE, M_DISABLE);
            // Automatic exposure is switched off before the raw time is written, since it would
            // otherwise go on adjusting the exposure itself.
            MdigControlFeature(digitizer, M_FEATURE_VALUE, "ExposureAuto", M_TYPE_STRING, "Off");
            MdigControlFeature(digitizer, M_FEATURE_VALUE, "ExposureTimeSelector", M_TYPE_STRING, "Common");
            // Scales the value to its share of high: with high 2000, a value of 1000 gives
            // 4160179.5, cut to 4160179.
            const int64_t raw = high != 0 ? static_cast<int64_t>(8320359.0 / high * value) : 0;
            MdigControlFeature(digitizer, M_FEATURE_VALUE, "ExposureTimeRaw", M_TYPE_INT64, &raw);
            logBuf("BasicCamera::setShutter PHX016S finish");
        } else {
            logBuf("BasicCamera::setShutter ExposureTimeAbs.");
            // Each step is 500 microseconds, so a value of 20 exposes for 10000 microseconds, or
            // 10 ms.
            const double exposure = value * 500.0;
            MdigControlFeature(digitizer, M_FEATURE_VALUE, "ExposureTimeAbs", M_TYPE_DOUBLE, &exposure);
        }
    }
    // Reached only by values that passed the range test, so the stored shutter stays inside the
    // limits in force when it was set.
    lockedSet(m_shutter, value);
    pause10();
    Store();
    logBuf("BasicCamera::setShutter end.");
}

int32_t BasicCamera::getShutter() { return lockedGet(m_shutter); }
int32_t BasicCamera::getGain() { return lockedGet(m_gain); }

void BasicCamera::getContrast(int32_t& low, int32_t& high)
{
    ImagingGuard guard;
    low = m_contrastLow;
    high = m_contrastHigh;
}

void BasicCamera::setContrast(int32_t low, int32_t high)
{
    if (low < 0 || low >= high || high > 255) return;
    // Keeps the limits at least 10 apart. 100 and 105 become 95 and 105; where high is 10 or less,
    // low stays and high moves, so 0 and 4 become 0 and 10. Neither path leaves 0 to 255.
    if (high - low < 10) {
        if (high > 10)
            low = high - 10;
        else
            high = low + 10;
    }
    ImagingGuard guard;
    m_contrastLow = low;
    m_contrastHigh = high;
    // Without a display or table the limits are only remembered; allocateCamera applies them once
    // the table exists.
    if (g_shared.display && m_imaging->lut) {
        fillContrastLut();
        // The plain table is loaded first and applyDisplayLut then replaces it with the colour
        // one. If that cannot be built, the plain stretch stays in use.
        MdispLut(g_shared.display, m_imaging->lut);
        applyDisplayLut();
    }
}

void BasicCamera::fillContrastLut()
{
    const MId lut = m_imaging->lut;
    // The middle is the stretch and the next two ramps are the flat ends. With limits 50 and 200,
    // entries up to 50 give 0, entry 80 gives 30 / 150 * 255 = 51, and entries from 200 give 255.
    MgenLutRamp(lut, m_contrastLow, 0.0, m_contrastHigh, 255.0);
    MgenLutRamp(lut, 0, 0.0, m_contrastLow, 0.0);
    MgenLutRamp(lut, m_contrastHigh, 255.0, 255, 255.0);
}

void BasicCamera::applyDisplayLut()
{
    // The stretch in all three bands, with the twenty reserved colours of the 256-colour
    // palette at both ends.
    static constexpr uint8_t kLow[10][3] = {{0, 0, 0},     {128, 0, 0},     {0, 128, 0},     {128, 128, 0},
                                            {0, 0, 128},   {128, 0, 128},   {0, 128, 128},   {192, 192, 192},
                                            {192, 220, 192}, {166, 202, 240}};
    static constexpr uint8_t kHigh[10][3] = {{255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},
                                             {0, 255, 0},     {255, 255, 0},   {0, 0, 255},     {255, 0, 255},
                                             {0, 255, 255},   {255, 255, 255}};
    std::array<uint8_t, 256> grey{};
    if (!MbufGet(m_imaging->lut, grey.data())) return;
    std::array<uint8_t, 3 * 256> planar{};
    for (int band = 0; band < 3; ++band)
        for (int i = 0; i < 256; ++i) {
            // Entries 10 to 245 carry the stretch in all three bands, which shows as grey. The ten
            // at each end are replaced by palette colours, so entry 1 becomes {128, 0, 0} whatever
            // the contrast.
            uint8_t v = grey[static_cast<size_t>(i)];
            if (i < 10) v = kLow[i][band];
            if (i >= 246) v = kHigh[i - 246][band];
            // Planar order, with one whole band after the other: entry 10 of band 1 lands at 266.
            planar[static_cast<size_t>(band * 256 + i)] = v;
        }
    MId colourLut = M_NULL;
    MbufAllocColor(M_DEFAULT_HOST, 3, 256, 1, 8 + M_UNSIGNED, M_LUT, &colourLut);
    if (!colourLut) return;
    MbufPutColor(colourLut, M_PLANAR, M_ALL_BANDS, planar.data());
    MdispLut(g_shared.display, colourLut);
    MbufFree(colourLut);
}

void BasicCamera::setZoom(int32_t zoom)
{
    logBuf("BasicCamera::setZoom start.");
    pause10();
    // Factors beyond 16 either way are ignored and the old zoom stays; 0 counts as 1.
    if (zoom >= -16 && zoom <= 16) {
        if (zoom == 0) zoom = 1;
        ImagingGuard guard;
        // Remembered per camera, while the display it is applied to is shared by both.
        m_imaging->zoom = zoom;
        if (g_shared.display) MdispZoom(g_shared.display, zoom, zoom);
    }
    pause10();
    logBuf("BasicCamera::setZoom end.");
}

int32_t BasicCamera::getZoom()
{
    ImagingGuard guard;
    return m_imaging->zoom;
}

// ---------------------------------------------------------------------------------------
// Identifiers and geometry

int64_t BasicCamera::getMilId(int32_t kind)
{
    ImagingGuard guard;
    // The display and the processed image are the shared ones, the same for both cameras; the
    // others are this camera's own. The identifiers are not held for the caller and go stale once
    // freeCamera or the last release has run. An unknown kind gives 0.
    switch (kind) {
    case MIL_SYSTEM: return m_imaging->system;
    case MIL_DIGITIZER: return m_imaging->digitizer;
    case MIL_DISPLAY: return g_shared.display;
    case MIL_OVERLAY: return m_imaging->overlay;
    case MIL_PROCESSED: return g_shared.processedImage;
    default: return 0;
    }
}

void BasicCamera::getImageScale(double& x, double& y)
{
    ImagingGuard guard;
    x = m_imaging->scaleX;
    y = m_imaging->scaleY;
}

void BasicCamera::getImageSize(int32_t& width, int32_t& height)
{
    ImagingGuard guard;
    width = m_imaging->width;
    height = m_imaging->height;
}

void BasicCamera::getImageCentre(double& x, double& y)
{
    ImagingGuard guard;
    x = m_imaging->centreX;
    y = m_imaging->centreY;
}

int32_t BasicCamera::windowHandle()
{
    ImagingGuard guard;
    return m_imaging->window;
}

// ---------------------------------------------------------------------------------------
// Overlay drawing

void BasicCamera::hideOverlay()
{
    ImagingGuard guard;
    if (g_shared.display && m_imaging->overlay) MdispControl(g_shared.display, M_OVERLAY_SHOW, M_DISABLE);
}

void BasicCamera::showOverlay()
{
    ImagingGuard guard;
    if (g_shared.display) MdispControl(g_shared.display, M_OVERLAY_SHOW, M_ENABLE);
}

void BasicCamera::setDrawColor(int32_t r, int32_t g, int32_t b)
{
    // Packs red into the lowest byte, then green, then blue: 255, 128, 0 give 0x400080FF. A
    // component above 255 would spill into the next one. The colour is set in the default graphics
    // context, so it lasts until it is changed and applies to either camera's drawing.
    MgraColor(M_DEFAULT, static_cast<double>(0x40000000 + b * 65536 + g * 256 + r));
}

void BasicCamera::setTransparentDrawColor()
{
    ImagingGuard guard;
    // Drawing over a shape again in this colour removes it and lets the picture show through.
    MgraColor(M_DEFAULT, static_cast<double>(m_imaging->transparentColour));
}

void BasicCamera::clearOverlay()
{
    ImagingGuard guard;
    if (m_imaging->overlay) MbufClear(m_imaging->overlay, static_cast<double>(m_imaging->transparentColour));
}

void BasicCamera::drawLine(double x1, double y1, double x2, double y2)
{
    ImagingGuard guard;
    if (m_imaging->overlay) MgraLine(M_DEFAULT, m_imaging->overlay, x1, y1, x2, y2);
}

void BasicCamera::drawRect(double left, double top, double right, double bottom)
{
    ImagingGuard guard;
    if (m_imaging->overlay) MgraRect(M_DEFAULT, m_imaging->overlay, left, top, right, bottom);
}

void BasicCamera::fillRect(double left, double top, double right, double bottom)
{
    ImagingGuard guard;
    if (m_imaging->overlay) MgraRectFill(M_DEFAULT, m_imaging->overlay, left, top, right, bottom);
}

void BasicCamera::drawDot(double x, double y)
{
    ImagingGuard guard;
    // Dots at zero or negative coordinates are dropped, which includes the first column and the
    // first row.
    if (m_imaging->overlay && x > 0 && y > 0) MgraDot(M_DEFAULT, m_imaging->overlay, x, y);
}

void BasicCamera::drawText(const std::string& text, double x, double y)
{
    ImagingGuard guard;
    if (m_imaging->overlay && !text.empty()) MgraText(M_DEFAULT, m_imaging->overlay, x, y, text.c_str());
}

void BasicCamera::drawTextOnBacking(const std::string& text, double x, double y, int32_t r, int32_t g, int32_t b)
{
    ImagingGuard guard;
    if (!m_imaging->overlay || text.empty()) return;
    MgraBackColor(M_DEFAULT, static_cast<double>(0x40000000 + b * 65536 + g * 256 + r));
    // An opaque background fills the box behind the letters with the back colour set above; the
    // letters keep the current draw colour.
    MgraControl(M_DEFAULT, M_BACKGROUND_MODE, static_cast<double>(M_OPAQUE));
    MgraText(M_DEFAULT, m_imaging->overlay, x, y, text.c_str());
    // Every other drawing keeps the picture around its strokes.
    MgraControl(M_DEFAULT, M_BACKGROUND_MODE, static_cast<double>(M_TRANSPARENT));
}

void BasicCamera::eraseText(const std::string& text, double x, double y)
{
    ImagingGuard guard;
    if (!m_imaging->overlay || text.empty()) return;
    const double transparent = static_cast<double>(m_imaging->transparentColour);
    // Letters and backing both take the transparent colour, so the whole text box disappears. It
    // has to be called with the text and position used for drawing. The draw colour stays
    // transparent afterwards, so the next drawing needs setDrawColor first.
    MgraColor(M_DEFAULT, transparent);
    MgraBackColor(M_DEFAULT, transparent);
    MgraControl(M_DEFAULT, M_BACKGROUND_MODE, static_cast<double>(M_OPAQUE));
    MgraText(M_DEFAULT, m_imaging->overlay, x, y, text.c_str());
    MgraControl(M_DEFAULT, M_BACKGROUND_MODE, static_cast<double>(M_TRANSPARENT));
}

int64_t BasicCamera::snapshotOverlay()
{
    ImagingGuard guard;
    Imaging& im = *m_imaging;
    if (!im.overlay) return 0;
    MInt width = 0, height = 0;
    MbufInquire(im.overlay, M_SIZE_X, &width);
    MbufInquire(im.overlay, M_SIZE_Y, &height);
    MId copy = M_NULL;
    // The copy is a new buffer that belongs to the caller, who frees it with MbufFree; 0 means
    // there was no overlay or no memory for it.
    MbufAlloc2d(im.system ? im.system : M_DEFAULT_HOST, width, height, 8 + M_UNSIGNED, M_IMAGE + M_PROC, &copy);
    if (!copy) return 0;
    // The window's own drawings are taken off for the copy and put back afterwards, so the
    // snapshot holds only the rest of the overlay. The lock is held throughout, so the drawing
    // methods of another thread cannot get in between.
    if (im.liveVideoWin) im.liveVideoWin->eraseDrawings();
    MbufCopy(im.overlay, copy);
    if (im.liveVideoWin) im.liveVideoWin->redraw();
    return copy;
}

// The classes' registrations, beside their constructors and virtual functions.
PT_REGISTER_CLASS(BasicCamera, sysObj, 194, 8)
    .Abstract()
    .Embedded(&BasicCamera::m_params, 1)
    .Int(&BasicCamera::m_shutter, 14)
    .Int(&BasicCamera::m_gain, 15)
    .Int(&BasicCamera::m_contrastLow, 16)
    .Int(&BasicCamera::m_contrastHigh, 17)
    .Flag(&BasicCamera::m_xOrientation, 18)
    .Flag(&BasicCamera::m_yOrientation, 19)
    .Int(&BasicCamera::m_deviceNumber, 20)
    .Flag(&BasicCamera::m_grabbing, 21);

PT_REGISTER_CLASS(CameraFormatParameter, NameChoiceParameter, 204, 1)
    .Ref(&CameraFormatParameter::m_camera, CameraFormatParameter::kCameraClassNo);
