#pragma once
// The pick-up tool offset calibrations, over the up-looking camera or with the
// down-looking camera on marks the tool presses, and the test over the up-looking camera.
//
// CCalibPUToolOffset: the operator centres the tool on the camera's cross (directly, or by
// its upper-left and bottom-right corners) at the tool's home angle and at home + 180;
// from the two centres come the tool's X and Y offsets, its runout radius and angle,
// stored on Finish (CalibrationCompleted). Cancel stores nothing (CalibrationCancelled).
//
//     CCalibPUToolOffset wizard(engine::assistant(), tool, controller);  // method choice
//     int done = controller->runWizard(wizard);  // 1 stored, 0 cancelled
//
// CTestPUToolOffset: the pick-up tool offset test: the tool over the up-looking camera at theta 0, and at
// every angle the operator turns theta to, X and Y follow the tool's stored corrections
// for that angle, so that with a good calibration the tool centre stays on the camera's
// cross. Nothing is stored.
//
//     CTestPUToolOffset wizard(engine::assistant(), tool, controller);  // at the camera
//     int done = controller->runWizard(wizard);  // 1 Finish, 0 Cancel or a failure
//
// Finish queues InspectionCompleted, Cancel InspectionCancelled; InterfaceUpdatingOn and
// Off bracket the move to the camera. A failure shows its page with Finish only, which
// ends the wizard stopped. Every ending brings Z to the reset height.

#include "engine/devices/core/state_machine.h"
#include "engine/wizards/teach_machine.h"

#include <cstdint>
#include <string>

class AppController;
class Assistant;
class PUpTool;
class linAx;

// The steps the pick-up tool offset calibrations share: the page helpers, the two-corner
// method at each of the two angles (pass 0 at the tool's home angle, pass 1 at home + 180),
// the result page, storing on Finish and the cancel. A calibration says how it reads a
// position and moves to one, how a pass's centre follows from the midpoint of its corners,
// and what happens between the passes and before the result.
class PUToolOffsetCalibration : public engine::StateMachine {
public:
    // The events follow the button positions, whatever their captions.
    enum Event : int32_t { EV_NEXT = 0, EV_CANCEL = 1, EV_FINISH = 2 };

    struct Point {
        double x = 0.0;
        double y = 0.0;
    };

    ~PUToolOffsetCalibration() override;

    int onButton(int32_t button) override;

    double xOffset() const { return m_xOffset; }
    double yOffset() const { return m_yOffset; }
    double runoutRadius() const { return m_runoutRadius; }
    double runoutAngle() const { return m_runoutAngle; }

protected:
    // The prompts of the two-corner method, which name what is being centred.
    struct CornerPrompts {
        const char* firstCorner;
        const char* secondCorner;
        const char* verify;
    };
    // One pass of the two-corner method: the corners and the centre they give.
    struct CornerPass {
        Point first, second, centre;
    };

    // Opens the assistant's bracket (Cancel, Next and Finish visible, Finish enabled, Back
    // hidden, the header), holds the tool, the controller and the head's axes, and switches
    // the wafer table off. completion: Finish queues CalibrationCompleted.
    PUToolOffsetCalibration(int32_t states, int32_t failedState, Assistant* assistant, PUpTool* tool,
                            AppController* controller, const char* header, CornerPrompts prompts, bool completion);

    // Fills the six cells of one pass from its first-corner state on; "Next" (Finish
    // position) leaves the verification loop for leaveTo: after pass 0 through
    // turnToSecondAngle, after pass 1 through computeFromCorners.
    void setCornerCells(int pass, int32_t firstCorner, int32_t leaveTo);

    // The position the operator has centred, as this calibration measures it.
    virtual Point here() const = 0;
    // Brings the position measured as p back under the cross (X and Y together, waited).
    virtual void moveTo(const Point& p) = 0;
    // The pass's centre from the midpoint of its corners.
    virtual Point centreOf(int pass, const Point& mid) const;
    // Before the first corner of a pass is taken.
    virtual void beforeFirstCorner(int pass);
    virtual int turnToSecondAngle() = 0;
    // Offsets and runout from the two centres, then the result page (showResult).
    virtual void computeResult() = 0;

    int startTwoPoint();
    int startCentre(const char* prompt);
    int computeFromCorners();
    int finish();
    int cancel();

    void fail(const std::string& text);
    void showButton(int32_t button, bool on);  // visible and enabled
    void setVisible(int32_t button, bool on);  // visible only
    void setMessage(const std::string& text);
    void setCaptions(const char* next, const char* finish);
    void show();
    void showResult();
    static Point mid(const Point& a, const Point& b);
    double home() const;
    void resetZ();
    // moveTo with Next and Cancel hidden while it moves.
    void moveWithButtonsHidden(const Point& p);

    Assistant* m_assistant = nullptr;
    engine::Held<PUpTool> m_tool;
    engine::Held<AppController> m_controller;
    engine::Held<linAx> m_x, m_y, m_z, m_t;
    CornerPass m_pass[2];
    double m_xOffset = 0.0, m_yOffset = 0.0, m_runoutRadius = 0.0, m_runoutAngle = 0.0;

private:
    int takeFirstCorner(int pass);
    int takeSecondCorner(int pass);
    int gotoCentre(int pass);
    int gotoFirstCorner(int pass);
    int retakeFirstCorner(int pass);
    int retakeSecondCorner(int pass);
    int leave(int pass);
    void updateCentre(int pass);

    const int32_t m_failedState;
    const CornerPrompts m_prompts;
    const bool m_completion;
};

class CCalibPUToolOffset : public PUToolOffsetCalibration {
public:
    enum State : int32_t {
        ST_START = 0,
        ST_CHOOSE_METHOD = 1,
        ST_CENTRE_FIRST = 2,
        ST_CENTRE_SECOND = 3,
        ST_FIRST_CORNER = 4,
        ST_SECOND_CORNER = 5,
        ST_CENTRE_TAUGHT = 6,
        ST_AT_CENTRE = 7,
        ST_AT_FIRST_CORNER = 8,
        ST_AT_SECOND_CORNER = 9,
        ST_FIRST_CORNER_2 = 10,
        ST_SECOND_CORNER_2 = 11,
        ST_CENTRE_TAUGHT_2 = 12,
        ST_AT_CENTRE_2 = 13,
        ST_AT_FIRST_CORNER_2 = 14,
        ST_AT_SECOND_CORNER_2 = 15,
        ST_FAILED = 16,
        ST_RESULT = 17,
    };

    CCalibPUToolOffset(Assistant* assistant, PUpTool* tool, AppController* controller);

private:
    int start();
    int takeFirstCentre();
    int takeSecondCentre();

    Point here() const override;
    void moveTo(const Point& p) override;
    void beforeFirstCorner(int pass) override;
    int turnToSecondAngle() override;
    void computeResult() override;

    void takeFocusHeight();
    // X, Y and theta to the camera centre plus the corrections of the angle.
    void moveToAngle(double angle);

    double m_x0 = 0.0, m_y0 = 0.0;
};

// The same calibration with the down-looking camera: the tool presses a mark into a free
// site of the work holder at its home angle and a second one (another site, or the same)
// at home + 180; the operator centres the camera on each mark, or on its upper-left and
// bottom-right corners. Camera positions are head X and the Y relative to the work
// holder, so the work holder's Y axis moves with the head's. Finish stores the results
// but queues no completion event.
class CCalibPUToolOffsetDLC : public PUToolOffsetCalibration {
public:
    enum State : int32_t {
        ST_START = 0,
        ST_SHOW_OFFSETS = 1,
        ST_FIRST_SITE = 2,
        ST_SECOND_SITE_CENTRE = 3,
        ST_CHOOSE_METHOD = 5,
        ST_CENTRE_FIRST = 6,
        ST_CENTRE_SECOND = 7,
        ST_FIRST_CORNER = 8,
        ST_SECOND_CORNER = 9,
        ST_CENTRE_TAUGHT = 10,
        ST_AT_CENTRE = 11,
        ST_AT_FIRST_CORNER = 12,
        ST_AT_SECOND_CORNER = 13,
        ST_SECOND_SITE = 14,
        ST_FIRST_CORNER_2 = 16,
        ST_SECOND_CORNER_2 = 17,
        ST_CENTRE_TAUGHT_2 = 18,
        ST_AT_CENTRE_2 = 19,
        ST_AT_FIRST_CORNER_2 = 20,
        ST_AT_SECOND_CORNER_2 = 21,
        ST_FAILED = 22,
        ST_RESULT = 23,
    };

    CCalibPUToolOffsetDLC(Assistant* assistant, PUpTool* tool, AppController* controller);

private:
    int start();
    int checkTool();
    int imprintFirst();
    int takeFirstCentre();
    int imprintSecondCentre();
    int imprintSecond();
    int takeSecondCentre();

    Point here() const override;
    void moveTo(const Point& p) override;
    Point centreOf(int pass, const Point& mid) const override;
    int turnToSecondAngle() override;
    void computeResult() override;

    // The failure page when there is no tool to calibrate or its holder is not on the head.
    bool toolReady();
    // The tool to the site at angle a, pressed onto it; the failure page when the touch fails.
    bool imprint(const Point& site, double a);
    // The second mark at theta's present angle on the site under the camera, theta back home.
    bool imprintSecondMark();
    // A camera position taken back to the tool centre of a mark made at angle a.
    Point corrected(const Point& p, double a) const;

    engine::Held<linAx> m_whY;
    Point m_site1, m_site2;
};

class CTestPUToolOffset : public engine::StateMachine {
public:
    enum State : int32_t { ST_START = 0, ST_READY = 1, ST_FAILED = 2, ST_TESTING = 3, ST_DONE = 4 };
    enum Event : int32_t { EV_NEXT = 0, EV_CANCEL = 1, EV_BACK = 2, EV_FINISH = 3 };

    CTestPUToolOffset(Assistant* assistant, PUpTool* tool, AppController* controller);
    ~CTestPUToolOffset() override;

    int onButton(int32_t button) override;

private:
    int start();
    int testAngle();
    int finish();
    int cancel();
    int finishAfterFailure();

    void fail(const std::string& text);
    void showButton(int32_t button, bool on);
    void setMessage(const std::string& text);
    void show();
    void resetZ();

    Assistant* m_assistant = nullptr;
    engine::Held<PUpTool> m_tool;
    engine::Held<AppController> m_controller;
    engine::Held<linAx> m_x, m_y, m_z, m_t;
    double m_x0 = 0.0;
    double m_y0 = 0.0;
};
