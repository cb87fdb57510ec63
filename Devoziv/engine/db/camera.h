#pragma once
// The cameras: the camera base, the down-looking and up-looking cameras, and the pixel-size
// record they hold per magnification.
//
// A camera shows its live picture in a video surface (its window handle) through the
// imaging library, one camera at a time; the live-video overlay (LiveVideoWin) draws on
// top. The process-wide imaging state (application, display, display image, processed
// image, active camera) is shared by both cameras under one lock; the per-frame hook only
// copies the filled grab buffer into the display image.
//
//     dlc->connect(surface);             // 1; 0 when the surface has no client rectangle
//     dlc->startContinuosGrab();         // stops the other camera; this one feeds the display
//     dlc->grabSingle();                 // one frame, contrast-mapped, into the processed image
//
// The down-looking camera runs its commands on its own worker (1 magnification change,
// 2 continuous grab, 3 redraw, 0 quit) and queues MagnificationChanged (0) and Activated (1);
// the up-looking camera likewise (2, 3, 0) with Activated (0).

#include "engine/db/held_ref.h"
#include "engine/db/par_list.h"
#include "engine/db/sys_obj.h"
#include "engine/devices/core/controller_queue.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class Vision;
class VisionDataEntry;
class EP;
class LiveVideoWin;
struct IDLC;
struct IULC;

namespace pugi { class xml_node; }

class PixelSize : public PtObject {
    PT_CLASS(PixelSize, 193)
public:
    PixelSize() = default;
    PixelSize(double x, double y) : m_x(x), m_y(y) {}
    PixelSize(const PixelSize& other) : PtObject(), m_x(other.m_x), m_y(other.m_y) {}
    PixelSize& operator=(const PixelSize& other)
    {
        m_x = other.m_x;
        m_y = other.m_y;
        return *this;
    }
    explicit PixelSize(DbCtor t) : PtObject(t) {}

    double m_x = 0;
    double m_y = 0;
};

namespace engine::camera {

// CameraControlParameter
inline constexpr int32_t kShutter = 0;
inline constexpr int32_t kGain = 1;

// Parameter names of the camera base.
inline constexpr const char* kDeviceNumber = "Device Number";
inline constexpr const char* kShutterMin = "Shutter Min";
inline constexpr const char* kShutterMax = "Shutter Max";
inline constexpr const char* kGainMin = "Gain Min";
inline constexpr const char* kGainMax = "Gain Max";
inline constexpr const char* kCameraFormat = "Camera Format";

// The format list given when the digitizer reports none.
inline constexpr const char* kDefaultFormats = "M_DEFAULT|M_82RS15570|M_1024X768_Y@7.5FPS";
inline constexpr int kGrabBuffers = 20;

// Waits until every camera message box posted so far went to the notifier (tests).
void flushMessageBoxes();
// The running session's down-looking camera becomes the live camera, grabbing
// continuously; nothing without a session or such a camera.
void startDownLookingGrab();

}  // namespace engine::camera

class BasicCamera : public sysObj {
    PT_CLASS(BasicCamera, 194)
public:
    // getMilId kinds.
    enum MilKind : int32_t { MIL_SYSTEM = 0, MIL_DIGITIZER = 1, MIL_DISPLAY = 2, MIL_OVERLAY = 3, MIL_PROCESSED = 4 };

    BasicCamera();
    ~BasicCamera() override;
    // Transient state reset, the live-video window let go, the stored contrast made valid.
    void Activate() override;

    // --- Slots given by the derived cameras ----------------------------------------------
    virtual int continuousGrab(engine::ErrorOut error = nullptr);
    virtual int Redraw(engine::ErrorOut error = nullptr);
    virtual PixelSize getCurrentPixelSize();
    virtual double getFocusPosition();
    virtual void setCurrentPixelSize(const PixelSize& size);
    virtual void setFocusPosition(double position);
    virtual bool checkPixelSize(double x, double y);
    virtual void activateCamera() {}
    virtual double getX() { return 0.0; }
    virtual void setX(double) {}
    virtual double getY() { return 0.0; }
    virtual void setY(double) {}
    // Adds each missing parameter with its default.
    virtual void checkParameters();
    virtual void queueActivated() {}
    // CameraType of the simulated camera this one registers (CAMERA_DLC 0, CAMERA_ULC 1);
    // -1 registers none.
    virtual int32_t cameraType() const { return -1; }

protected:
    // The cameras' command protocol: under the lock, refused with 1002 (operation, busyText)
    // while busy; otherwise clears the error, marks the camera busy and wakes its worker.
    int postCameraCommand(int32_t code, const char* operation, const char* busyText, engine::ErrorOut error);

public:

    // --- Connection ----------------------------------------------------------------------
    // 0 (error 2 "GetClientRect() failed." reported) when the window has no client
    // rectangle; otherwise allocates the camera, takes the live-video window and returns 1
    // (also when the allocation failed: its box goes to the notifier).
    int connect(int32_t window);
    // Frees the camera when vision is enabled and it is allocated. 1.
    int disconnect(int32_t window);
    bool isAllocated();

    // --- Grabbing ------------------------------------------------------------------------
    // Makes this camera the one that feeds the display (stopping the other).
    void startContinuosGrab();
    void stopContinuosGrab();
    // The digitizer's own continuous grab into the display image (no hook). 1.
    int startGrabbing();
    void StartContinuous();
    void StopContinuous();
    // One frame for image analysis into the processed image (contrast-mapped).
    void grabSingle();
    int redrawOverlay();
    // The restart-requested flag: the next startContinuosGrab restarts the acquisition.
    void setUltimateGrab(bool flag);
    // Set while startContinuosGrab or grabSingle runs.
    bool isGrabBusy() const { return m_busy.load() != 0; }
    bool isContinuous();
    // The camera feeding the display, or null (not held).
    static BasicCamera* activeCamera();

    // --- Settings ------------------------------------------------------------------------
    void setControlParameter(int32_t par, int32_t value);
    int32_t getControlParameter(int32_t par);
    void getControlParameterRange(int32_t par, int32_t& minVal, int32_t& maxVal);
    void setControlParameterRange(int32_t par, int32_t minVal, int32_t maxVal);
    void setShutter(int32_t value);
    void setGain(int32_t value);
    int32_t getShutterMin();
    int32_t getShutterMax();
    int32_t getGainMin();
    int32_t getGainMax();
    int32_t getDeviceNumber();
    void setShutterMin(int32_t value);
    void setShutterMax(int32_t value);
    void setGainMin(int32_t value);
    void setGainMax(int32_t value);
    void setDeviceNumber(int32_t value);
    std::string getFormat();
    void setFormat(const std::string& format);
    // The digitizer's formats joined by "|" (kDefaultFormats when it reports none).
    std::string getFormatChoices();
    void getLocation(double& x, double& y) { x = getX(); y = getY(); }
    void setLocation(double x, double y) { setX(x); setY(y); }
    void getContrast(int32_t& low, int32_t& high);
    // Refused unless 0 <= low < high <= 255; a pair closer than 10 is widened.
    void setContrast(int32_t low, int32_t high);
    // -16..16, 0 stored as 1; outside nothing changes.
    void setZoom(int32_t zoom);
    int32_t getZoom();
    int32_t getShutter();
    int32_t getGain();

    // --- Imaging identifiers and geometry ------------------------------------------------
    int64_t getMilId(int32_t kind);
    void getImageScale(double& x, double& y);
    void getImageSize(int32_t& width, int32_t& height);
    void getImageCentre(double& x, double& y);
    int32_t windowHandle();

    // --- Overlay drawing (window pixels) -------------------------------------------------
    void hideOverlay();
    void showOverlay();
    void setDrawColor(int32_t r, int32_t g, int32_t b);
    void setTransparentDrawColor();
    void clearOverlay();
    void drawLine(double x1, double y1, double x2, double y2);
    void drawRect(double left, double top, double right, double bottom);
    void fillRect(double left, double top, double right, double bottom);
    void drawDot(double x, double y);
    void drawText(const std::string& text, double x, double y);
    // The text in the drawing colour on a solid box of the backing colour, readable over
    // any picture; eraseText takes such a text and its box away again.
    void drawTextOnBacking(const std::string& text, double x, double y, int32_t r, int32_t g, int32_t b);
    void eraseText(const std::string& text, double x, double y);
    // A new 8-bit image holding the overlay without the live-video drawings; the caller
    // frees it (MbufFree). 0 without an overlay.
    int64_t snapshotOverlay();

    ParList& generalParList() { return m_params; }

    // Persistent members, in stored order.
    ParList m_params;            // embedded: "GeneralParList"
    int32_t m_shutter = 2500;
    int32_t m_gain = 250;
    int32_t m_contrastLow = 0;
    int32_t m_contrastHigh = 255;
    int32_t m_xOrientation = 0;
    int32_t m_yOrientation = 0;
    int32_t m_deviceNumber = 0;  // copied from "Device Number" when the camera connects
    int32_t m_grabbing = 0;      // the continuous acquisition with the hook runs

protected:
    // Abstract: only the cameras below are made by the database.
    explicit BasicCamera(DbCtor t);
    // The settings of another camera (contrast, orientations, parameter values by name).
    void copySettings(BasicCamera& source);
    // The value of a double parameter; fallback when missing.
    double doubleParam(const char* name, double fallback = 0.0);
    // Writes a double parameter and stores the camera.
    void setDoubleParam(const char* name, double value);
    void addParameterIfMissing(const char* name, int type, int units, double value);

private:
    struct Imaging;
    int allocateCamera();
    void fitDigitizerToWindow();
    void allocateBuffers();
    void allocateLut();
    void createOverlay();
    void freeCamera();
    void acquireImagingApp();
    void releaseImagingApp();
    void fillContrastLut();
    void applyDisplayLut();
    void resetTransient();
    void makeContrastValid();
    int32_t longParam(const char* name, int32_t fallback = 0);
    void setLongParam(const char* name, int32_t value);

    std::unique_ptr<Imaging> m_imaging;  // transient, under the imaging lock
    std::atomic<int32_t> m_busy{0};      // transient
};

// The down-looking camera.
class DLC : public BasicCamera {
    PT_CLASS(DLC, 195)
public:
    enum Command : int32_t { QUIT = 0, CHANGE_MAGNIFICATION = 1, CONTINUOUS_GRAB = 2, REDRAW = 3, IDLE = 4 };
    enum Event : int32_t { MAGNIFICATION_CHANGED = 0, ACTIVATED = 1 };

    static constexpr const char* kHighXPixelSize = "High Magnification X Pixel Size";
    static constexpr const char* kHighYPixelSize = "High Magnification Y Pixel Size";
    static constexpr const char* kLowXPixelSize = "Low Magnification X Pixel Size";
    static constexpr const char* kLowYPixelSize = "Low Magnification Y Pixel Size";
    static constexpr const char* kHighXGaugeSize = "High Magnification X Gauge Size";
    static constexpr const char* kHighXCrossCoefficient = "High Magnification X Cross Coefficient";
    static constexpr const char* kHighYGaugeSize = "High Magnification Y Gauge Size";
    static constexpr const char* kHighYCrossCoefficient = "High Magnification Y Cross Coefficient";
    static constexpr const char* kLowXGaugeSize = "Low Magnification X Gauge Size";
    static constexpr const char* kLowXCrossCoefficient = "Low Magnification X Cross Coefficient";
    static constexpr const char* kLowYGaugeSize = "Low Magnification Y Gauge Size";
    static constexpr const char* kLowYCrossCoefficient = "Low Magnification Y Cross Coefficient";
    static constexpr const char* kPulseLength = "Magnification Change Pulse Length";
    static constexpr const char* kPulseNumber = "Magnification Change Pulse Number";

    // A new camera, named "DLC", orientations 1 and 1; its worker starts now.
    DLC();
    explicit DLC(DbCtor t);
    // The restore's copy: magnification, focus positions, the pixel-size limits,
    // orientations and parameter values of the source; its worker starts now.
    explicit DLC(DLC& source);
    ~DLC() override;
    void Activate() override;

    // --- Commands ------------------------------------------------------------------------
    // 0 (no report) while busy or for a value other than CMAG_LOW/CMAG_HIGH; otherwise
    // sets the direction output, posts the change and returns 1.
    int setMagnification(int32_t mag);
    int32_t getMagnification();
    int continuousGrab(engine::ErrorOut error = nullptr) override;
    int Redraw(engine::ErrorOut error = nullptr) override;

    // --- Pixel sizes, focus --------------------------------------------------------------
    PixelSize getPixelSize(int32_t mag);
    void setPixelSize(int32_t mag, const PixelSize& size);
    PixelSize getCurrentPixelSize() override { return getPixelSize(getMagnification()); }
    void setCurrentPixelSize(const PixelSize& size) override { setPixelSize(getMagnification(), size); }
    double getFocusPosition() override;
    void setFocusPosition(double position) override;
    // For the current magnification: x, y > 0 and within the deviation of the approximation.
    bool checkPixelSize(double x, double y) override;
    // The plausible range of a calibration at that magnification; stores the camera.
    void setPixelSizeLimits(int32_t mag, const PixelSize& approximation, const PixelSize& deviation);
    // The gauge sizes and cross coefficients (by parameter name); the setter stores.
    double getParam(const char* name) { return doubleParam(name); }
    void setParam(const char* name, double value) { setDoubleParam(name, value); }
    int32_t getPulseLength();
    int32_t getPulseNumber();

    void activateCamera() override { queueActivated(); }
    void queueActivated() override { m_events.push(ACTIVATED); }
    void checkParameters() override;
    int32_t cameraType() const override { return 0; }

    // --- Binding, parameters, set-up file ------------------------------------------------
    // Takes the three magnification outputs (57, 58, 65) from the device factory anew.
    void bindDevices();
    // Rebinds the outputs, then the IDLC wrapper with one added reference (made once).
    IDLC* getProxy();
    // Deletes every parameter, builds them again with their defaults, stores.
    void resetParams();
    // Completes the parameter list and stores the camera.
    void save();
    void optionsChanged() override { save(); }
    // Writes the "DLC" element: "GeneralParList", the six attributes, the four limits.
    int exportToXML(pugi::xml_node& element);
    // True when importFromXML would take the element; why otherwise.
    bool checkXML(const pugi::xml_node& element, std::string* why = nullptr);
    // Reads by position; every name and number is checked before anything is set (0 with
    // the reason, nothing changed). 1 when applied and stored.
    int importFromXML(const pugi::xml_node& element, std::string* why = nullptr);

    engine::ControllerQueue& events() { return m_events; }

    // Persistent members, in stored order.
    double m_value0 = 0;
    int32_t m_magnification = 0;  // CameraMagnification
    double m_lowFocusPos = 0;
    double m_highFocusPos = 0;
    PixelSize m_highMagPixSizeApprox;
    PixelSize m_highMagPixSizeDeviation;
    PixelSize m_lowMagPixSizeApprox;
    PixelSize m_lowMagPixSizeDeviation;

protected:
    void startWorkerThreadAfterLoad() override;
    int32_t quitCode() const override { return QUIT; }
    std::string commandClassName() const override { return "DLC"; }
    CommandOutcome runCommand(int32_t code) override;
    void commandEnded(int32_t code) override;

    struct Devices;

private:
    struct Wrapper;
    int privateChangeMagnification();
    int readXML(const pugi::xml_node& element, std::string* why, bool apply);

    engine::ControllerQueue m_events;    // transient: the event channel
    std::unique_ptr<Wrapper> m_wrapper;  // released before the queue goes
};

// The up-looking camera: one magnification, one pixel size, a location on the machine and
// a vision controller of its own holding the task "1st Cam Align" that aligns the die on
// the tool. Its worker runs 2 continuous grab, 3 redraw and 0 quit; it queues Activated (0).
class ULC : public BasicCamera {
    PT_CLASS(ULC, 196)
public:
    enum Command : int32_t { QUIT = 0, CONTINUOUS_GRAB = 2, REDRAW = 3, IDLE = 4 };
    enum Event : int32_t { ACTIVATED = 0 };

    static constexpr const char* kXPixelSize = "X Pixel Size";
    static constexpr const char* kYPixelSize = "Y Pixel Size";
    static constexpr const char* kXGaugeSize = "X Gauge Size";
    static constexpr const char* kXCrossCoefficient = "X Cross Coefficient";
    static constexpr const char* kYGaugeSize = "Y Gauge Size";
    static constexpr const char* kYCrossCoefficient = "Y Cross Coefficient";
    static constexpr const char* kLocationX = "Camera Location X";
    static constexpr const char* kLocationY = "Camera Location Y";
    // The vision task of the camera, its configuration and the kind of its first point.
    static constexpr const char* kAlignEntry = "1st Cam Align";
    static constexpr const char* kOnePairConfiguration = "1p";

    // A new camera, named "ULC", orientations -1 and -1, with its vision controller; its
    // worker starts now.
    ULC();
    explicit ULC(DbCtor t);
    // The restore's copy: pixel-size limits, focus position, orientations, parameter values
    // and a copy of the source's vision controller; its worker starts now.
    explicit ULC(ULC& source);
    ~ULC() override;
    void Activate() override;
    int PostRefresh(int result) override;
    // Places the camera in the database, and its vision controller with it.
    int Assign(PtBase* base, void* transaction = nullptr) override;

    // --- Commands ------------------------------------------------------------------------
    int continuousGrab(engine::ErrorOut error = nullptr) override;
    int Redraw(engine::ErrorOut error = nullptr) override;

    // --- Pixel size, focus, location ---------------------------------------------------
    PixelSize getPixelSize();
    // Writes both parameters and stores the camera.
    void setPixelSize(const PixelSize& size);
    PixelSize getCurrentPixelSize() override { return getPixelSize(); }
    void setCurrentPixelSize(const PixelSize& size) override { setPixelSize(size); }
    double getFocusPosition() override;
    // Not stored: the value goes with the camera's next store.
    void setFocusPosition(double position) override;
    // x, y > 0 and within the deviation of the approximation.
    bool checkPixelSize(double x, double y) override;
    // The plausible range of a calibration; stores the camera.
    void setPixelSizeLimits(const PixelSize& approximation, const PixelSize& deviation);
    void getPixelSizeLimits(PixelSize& approximation, PixelSize& deviation);
    // The gauge sizes and cross coefficients (by parameter name); the setter stores.
    double getParam(const char* name) { return doubleParam(name); }
    void setParam(const char* name, double value) { setDoubleParam(name, value); }
    // The camera location ("Camera Location X" and "Y"); each setter stores.
    double getX() override;
    void setX(double x) override;
    double getY() override;
    void setY(double y) override;

    void activateCamera() override { queueActivated(); }
    void queueActivated() override { m_events.push(ACTIVATED); }
    void checkParameters() override;
    int32_t cameraType() const override { return 1; }

    // --- Vision --------------------------------------------------------------------------
    // The camera's vision controller (not held; it lives as long as the camera).
    Vision* getVision() const { return m_vision; }
    // The controller's entry "1st Cam Align", held for the caller, or null.
    VisionDataEntry* getAlignEntry();
    // Eye point 0 of that entry, held for the caller, or null without the entry.
    EP* getFirstEyePoint();

    // --- Binding, parameters, set-up file ------------------------------------------------
    // The IULC wrapper with one added reference (made once).
    IULC* getProxy();
    // Deletes every parameter, builds them again with their defaults, stores.
    void resetParams();
    // Completes the parameter list and stores the camera.
    void save();
    void optionsChanged() override { save(); }
    // Writes the "ULC" element: "GeneralParList", the four attributes, the two limits and
    // "Vision" with the controller's vision data.
    int exportToXML(pugi::xml_node& element, std::string* why = nullptr);
    // True when importFromXML would take the element; why otherwise.
    bool checkXML(const pugi::xml_node& element, std::string* why = nullptr);
    // Reads by position; the whole element, its vision data included, is checked before
    // anything is set (0 with the reason, nothing changed). 1 when applied and stored.
    int importFromXML(const pugi::xml_node& element, std::string* why = nullptr);

    engine::ControllerQueue& events() { return m_events; }

    // Persistent members, in stored order.
    PixelSize m_pixSizeApprox;
    PixelSize m_pixSizeDeviation;
    double m_value2 = 0;  // the focus position
    Vision* m_vision = nullptr;

protected:
    void startWorkerThreadAfterLoad() override;
    int32_t quitCode() const override { return QUIT; }
    std::string commandClassName() const override { return "ULC"; }
    CommandOutcome runCommand(int32_t code) override;

private:
    struct Wrapper;
    // Creates the controller with its entry when the camera has none. True when made.
    bool setUpVision();
    int readXML(const pugi::xml_node& element, std::string* why, bool apply);

    engine::ControllerQueue m_events;    // transient: the event channel
    HeldRef<Vision> m_heldVision;        // transient: our hold on the vision controller
    std::unique_ptr<Wrapper> m_wrapper;  // released before the queue goes
};

using PixelSizeQuery = PtQueryOf<PixelSize>;
using BasicCameraQuery = PtQueryOf<BasicCamera>;
using DLCQuery = PtQueryOf<DLC>;
using ULCQuery = PtQueryOf<ULC>;
