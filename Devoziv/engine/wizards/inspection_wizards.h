#pragma once
// The inspection wizards: the operator checks the load cell with a lab weight, the bond
// force map by pressing a typed force on the load cell, and the tracking force (the head's
// own weight) the same way. Each shows what the load cell measured; nothing is judged.
//
//   CInspectLoadCell    the cell's calibrated reading in grams
//   CVerifyBondForce    a force inside the map's range, pressed as in production
//   CInspectHeadWeight  the stored tracking force, pressed as in production
//
//     CVerifyBondForce wizard(engine::assistant(), controller);  // first page prepared
//     int done = controller->runWizard(wizard);                 // 1 finished, 0 not
//
// Finish on the result page queues InspectionCompleted, Cancel InspectionCancelled; a
// failure page's Finish ends the wizard stopped, with no event. A button the page does not
// offer is ignored and the page shown again. They run on the controller's thread.

#include "engine/devices/core/state_machine.h"
#include "engine/wizards/teach_machine.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

class AppController;
class Assistant;
class BHead;
class Bonder;
class Force;
class PUpTool;
class RTProgramRecord;
class linAx;
class rtProc;
class sensor;

// The load cell measurement of the force wizards: the head over the cell, the tool on it,
// the surface search prepared and one press with a force built from the map.
class forceMeasure {
public:
    // Holds the load cell, the head axes, the bonder, its head's pick-up tool, surface
    // process and force.
    explicit forceMeasure(AppController* controller);
    ~forceMeasure();
    forceMeasure(const forceMeasure&) = delete;
    forceMeasure& operator=(const forceMeasure&) = delete;

    // The map's lower force >= 0, upper force >= 0 and upper >= lower.
    bool isCalibrated() const;
    bool isForceInRange(double force) const;
    double minForce() const { return m_minForce; }
    double maxForce() const { return m_maxForce; }

    // Each 1 done, 0 at the first failed step.
    // Z to the reset height, then the camera over "Load Cell X" / "Load Cell Y".
    int moveOverLoadCell();
    // The tool over the point under the camera (by the tool's corrections at the present
    // theta); that point is stored as the load cell position.
    int moveToLoadCell();
    // Z to the reset height and the surface search set up from the bonder's values.
    int setProcess(double searchVelocity, double startHeight);
    // Builds the force, searches the surface from above, applies the force for the time
    // and reads the load cell; Z back to the reset height.
    int measure(double force, int32_t timeMs);
    double getMeasuredValue() const { return m_measured; }
    Force* getForce() const { return m_force.get(); }
    // The load cell's calibrated reading now; 0 without a cell.
    double readLoadCell();

private:
    int moveAndWait(linAx* axis, double target, int32_t timeOut);

    engine::Held<sensor> m_loadCell;
    engine::Held<linAx> m_x, m_y, m_z, m_t;
    engine::Held<Bonder> m_bonder;
    engine::Held<PUpTool> m_tool;
    engine::Held<BHead> m_head;
    rtProc* m_process = nullptr;  // the held head's own
    engine::Held<Force> m_force;
    double m_minForce = -1.0;
    double m_maxForce = -1.0;
    double m_measured = 0.0;
};

// The common part of the inspection wizards: the assistant bracket, the button map, the
// completion events and the failure page.
class CInspectWizard : public engine::StateMachine {
public:
    ~CInspectWizard() override;
    // The pressed button's event fired; the page shown again while the wizard goes on.
    int onButton(int32_t button) override;

protected:
    // eventOfButton: the event of each enAssistButtons value, -1 for none.
    CInspectWizard(Assistant* assistant, AppController* controller, int32_t states, int32_t events,
                   const std::array<int32_t, 7>& eventOfButton, const char* header);
    // The same with other completion events: finish queues completedEvent, cancel
    // cancelledEvent (the calibration wizards share this frame).
    CInspectWizard(Assistant* assistant, AppController* controller, int32_t states, int32_t events,
                   const std::array<int32_t, 7>& eventOfButton, const char* header, int32_t completedEvent,
                   int32_t cancelledEvent);

    AppController* controller() const { return m_controller.get(); }

    Assistant* assistant() const { return m_assistant; }
    void setMessage(const std::string& text);
    void showButton(int32_t button, bool on);
    // Every button disabled (or enabled) and the page shown.
    void buttonsOff();
    void buttonsOn();
    // Cancel, Next and Back hidden, Finish shown; the error page; jumps to failedState.
    void fail(const std::string& text, int32_t failedState);
    // The typed number; when it is none, the error and the input page again, and the fire
    // in progress stays in its state.
    std::optional<double> takeNumber();
    std::optional<int32_t> takeInteger();
    // A typed value refused: the error and the input page again, the wizard stays.
    void refuseInput();

    int finish();              // InspectionCompleted (or the completed event); ends
    int cancel();              // cancelled, InspectionCancelled (or the cancelled event); ends
    int finishAfterFailure();  // stopped, no event; ends

private:
    Assistant* m_assistant = nullptr;
    engine::Held<AppController> m_controller;
    std::array<int32_t, 7> m_eventOfButton;
    int32_t m_completedEvent = 0;
    int32_t m_cancelledEvent = 0;
};

class CInspectLoadCell : public CInspectWizard {
public:
    enum State : int32_t { ST_START = 0, ST_WEIGHT = 1, ST_RESULT = 2 };
    enum Event : int32_t { EV_FINISH = 0, EV_NEXT = 1, EV_CANCEL = 2 };

    CInspectLoadCell(Assistant* assistant, AppController* controller);
    ~CInspectLoadCell() override;

private:
    int start();
    int measure();

    engine::Held<sensor> m_loadCell;
};

// The record's bond time and search velocity texts, shared by the two force wizards.
class CForceInspection : public CInspectWizard {
public:
    enum Event : int32_t { EV_FINISH = 0, EV_NEXT = 1, EV_BACK = 2, EV_CANCEL = 3 };
    ~CForceInspection() override;

protected:
    CForceInspection(Assistant* assistant, AppController* controller, int32_t states, const char* header);

    // Moves the camera over the load cell; the ready text on success.
    int startOverLoadCell(const char* ready, int32_t failedState);
    int askBondTime();
    // Keeps the typed bond time in the record and asks for the search velocity; a text
    // that is no number is refused and asked again.
    int takeBondTime();
    // Keeps the typed search velocity in the record; its value, none (refused and asked
    // again) when it is no number.
    std::optional<double> takeSearchVelocity();

    forceMeasure m_measure;
    std::string m_bondTimeText;
    std::string m_searchVelocityText;
    int32_t m_bondTime = 0;

private:
    void storeText(int32_t which, const std::string& value);  // 0 first text, 2 third

    engine::Held<RTProgramRecord> m_record;
};

class CVerifyBondForce : public CForceInspection {
public:
    enum State : int32_t {
        ST_START = 0,
        ST_CAMERA_OVER_CELL = 1,
        ST_CENTRE_CAMERA = 2,
        ST_BOND_TIME = 3,
        ST_FORCE_REJECTED = 4,
        ST_SEARCH_VELOCITY = 5,
        ST_FORCE_VALUE = 6,
        ST_RESULT = 7,
        ST_FAILED = 8,
        ST_END = 9,
    };

    CVerifyBondForce(Assistant* assistant, AppController* controller);

private:
    int start();
    int centreCamera();
    int positionTool();
    int askForce();
    int askForceAgain();
    int verify();

    double m_inspectedForce = 0.0;
    double m_searchVelocity = 1.0;
};

class CInspectHeadWeight : public CForceInspection {
public:
    enum State : int32_t {
        ST_START = 0,
        ST_CAMERA_OVER_CELL = 1,
        ST_CENTRE_CAMERA = 2,
        ST_BOND_TIME = 3,
        ST_SEARCH_VELOCITY = 4,
        ST_RESULT = 5,
        ST_FAILED = 6,
        ST_END = 7,
    };

    CInspectHeadWeight(Assistant* assistant, AppController* controller);

private:
    int start();
    int centreCamera();
    int measureTrackingForce();
};
