#pragma once
// The camera calibrations.
//
// CCalibDLCamera: the down-looking camera over its calibration gauge, first at low and then
// at high magnification. Each step stores where the camera stands (the gauge location, at
// low magnification only), the focus of that magnification and the pixel sizes measured in
// the live image. A failure shows its page with Finish only, which ends the wizard stopped
// (CalibrationCancelled); the failed step keeps the location and focus stored before it
// (the low results of this run stay after a failure of the high step).
//
// CCalibULCamera: the down-looking camera over the up-looking camera's verification target,
// taught as the first eye point of the up-looking camera's alignment entry, its offsets
// relative to the up-looking camera's location. A failed teaching keeps the point as it was
// taught before and ends stopped (CalibrationCancelled).
//
//     CCalibDLCamera wizard(engine::assistant(), controller);  // first page shown
//     int done = controller->runWizard(wizard);                // 1 finished, 0 not
//
// A button the page does not offer is ignored and the page shown again.

#include "engine/devices/core/state_machine.h"
#include "engine/wizards/teach_machine.h"

#include <cstdint>
#include <string>

class AppController;
class Assistant;
class DLC;
class ULC;
class linAx;

// The assistant bracket, the button map (Finish 0, Next 1, Cancel 2), the error page and
// the three endings the camera calibrations share.
class CameraCalibration : public engine::StateMachine {
public:
    enum Event : int32_t { EV_FINISH = 0, EV_NEXT = 1, EV_CANCEL = 2 };

    ~CameraCalibration() override;
    int onButton(int32_t button) override;

protected:
    CameraCalibration(int32_t states, Assistant* assistant, AppController* controller, const char* header);

    void setMessage(const std::string& text);
    void showButton(int32_t button, bool on);
    // Cancel, Back and Next hidden, Finish shown; the error page.
    void showError(const std::string& text);
    // Cancel and Next hidden, Finish shown as "OK".
    void offerOk();
    // Moves the axis and waits for it; false when refused or not there in time.
    static bool startMove(linAx* axis, double target);
    static bool waitFor(linAx* axis);

    int finish();            // CalibrationCompleted; ends
    int cancel();            // cancelled, CalibrationCancelled; ends
    int finishAfterError();  // stopped, CalibrationCancelled; ends

    Assistant* m_assistant = nullptr;
    engine::Held<AppController> m_controller;
    engine::Held<linAx> m_x, m_y, m_focus;
};

class CCalibDLCamera : public CameraCalibration {
public:
    enum State : int32_t {
        ST_START = 0,
        ST_MOVE_TO_GAUGE = 1,
        ST_LOW_MAGNIFICATION = 2,
        ST_HIGH_MAGNIFICATION = 3,
        ST_DONE = 4,
    };

    CCalibDLCamera(Assistant* assistant, AppController* controller);
    ~CCalibDLCamera() override;

private:
    int showStartPage();
    int moveToGauge();
    int calibrateLowMagnification();
    int calibrateHighMagnification();
    // Measures and stores the pixel size of the current magnification with the gauge
    // parameters of that prefix ("Low" or "High"); false when refused.
    bool calibrateImage(const char* magnification);

    engine::Held<DLC> m_dlc;
    double m_crossX = 0.0, m_crossY = 0.0;  // where the image calibration found the cross
};

class CCalibULCamera : public CameraCalibration {
public:
    enum State : int32_t {
        ST_START = 0,
        ST_VERIFICATION_EYEPOINT = 4,
        ST_DONE = 5,
        ST_END = 6,
    };

    CCalibULCamera(Assistant* assistant, AppController* controller);
    ~CCalibULCamera() override;

private:
    int moveToVerificationEyepoint();
    int teachVerificationEyepoint();

    engine::Held<ULC> m_ulc;
};
