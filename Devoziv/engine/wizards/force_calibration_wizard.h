#pragma once
// The bond force calibration: the head presses its tool on the load cell while a worker
// thread steps the pressure regulator, first lifting (small forces) then pushing (large
// forces); Finish replaces the head's force map with the measured points.
//
//     CCalibBondForce wizard(engine::assistant(), controller);  // first page prepared
//     int done = controller->runWizard(wizard);                // 1 map saved, 0 not
//
// The wizard thread and the worker fire the state machine under one lock, so the table
// never runs two handlers at once. Cancel during the run stops the worker before its next
// cycle, waits for it and leaves the map as it was. The tracking force the run measures
// is stored with the map, by Finish only: the map is split by it. A run whose forces do
// not fall with the output while the head is lifted, or rise while it is pushed (a dead
// load cell), ends on the failure page with the map as it was. No controller event is queued.

#include "engine/devices/core/state_machine.h"
#include "engine/wizards/teach_machine.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class AppController;
class Assistant;
class Bonder;
class Force;
class PUpTool;
class RTProgramRecord;
class eff;
class linAx;
class rtProc;
class sensor;

class CCalibBondForce : public engine::StateMachine {
public:
    enum State : int32_t {
        ST_MOVE_CAMERA = 0,
        ST_POSITION_TOOL = 1,
        ST_BOND_TIME = 2,
        ST_SEARCH_HEIGHT = 3,
        ST_SEARCH_VELOCITY = 4,
        ST_READY = 5,
        ST_RUNNING = 6,
        ST_RUN_CANCELLED = 7,
        ST_COMPLETED = 8,
        ST_FAILED = 9,
        ST_END = 10,
    };
    enum Event : int32_t { EV_FINISH = 0, EV_NEXT = 1, EV_BACK = 2, EV_RUN_FINISHED = 3, EV_CANCEL = 4 };

    // A measured point: force on the load cell (g), regulator output, feedback reading.
    struct Point {
        double force = 0.0;
        double output = 0.0;
        double feedback = 0.0;
    };

    CCalibBondForce(Assistant* assistant, AppController* controller);
    // Waits for the worker, then closes the assistant's bracket.
    ~CCalibBondForce() override;

    int onButton(int32_t button) override;

    // The points of the last run, in measuring order (stable once the run has finished).
    const std::vector<Point>& points() const { return m_entries; }

private:
    // Fires under the wizard's fire lock.
    int fireLocked(int32_t event);
    void setMessage(const std::string& text);
    void showButton(int32_t button, bool on);
    void fail(const std::string& text);
    void failFromWorker(const std::string& text);
    void storeText(int32_t which, const std::string& text);
    bool stopRequested() const { return getState() == ST_RUN_CANCELLED; }

    int moveCameraToLoadCell();
    int positionTool();
    int positionToolOverLoadCell();
    int askBondTime();
    int askSearchHeight();
    int askSearchVelocity();
    int retype();
    int takeBondTime();
    int takeSearchHeight();
    int backToBondTime();
    int takeSearchVelocity();
    int backToSearchHeight();
    int backToSearchVelocity();
    int startCalibration();
    int calibrationDone();
    int saveForceMap();
    int cancel();
    int finishAfterFailure();

    // Worker side.
    void workerMain();
    void waitWorkerEnd();
    int runCalibration();
    int prepareCalibrationCycle();
    int measureTrackingForce();
    int runCalibrationCycle(Point& entry, int32_t mode);
    int setEPROutput(double value);
    int setForceValves(int32_t mode);
    int moveZ(double target);
    // Whether the small forces (the first smallCount points) fall and the large ones rise
    // with the output.
    bool followsOutput(size_t smallCount) const;
    void trace(const std::string& text);

    Assistant* m_assistant = nullptr;
    std::mutex m_fireLock;
    std::string m_bondTimeText, m_searchHeightText, m_searchVelocityText;
    int32_t m_bondTime = 0;
    double m_searchHeight = 0.0;
    double m_searchVelocity = 0.0;
    double m_overtravel = 0.0;
    double m_debounceTime = 0.0;
    double m_resetHeight = 0.0;

    engine::Held<AppController> m_controller;
    engine::Held<sensor> m_feedback, m_loadCell, m_dispenserRelease;
    engine::Held<eff> m_forceEff, m_liftValve, m_downValve, m_pressureValve, m_dispenserCylinder;
    engine::Held<linAx> m_x, m_y, m_z, m_t;
    engine::Held<Bonder> m_bonder;
    engine::Held<PUpTool> m_tool;
    engine::Held<Force> m_force;
    rtProc* m_process = nullptr;  // the bonder's head's own
    engine::Held<RTProgramRecord> m_record;

    std::vector<Point> m_entries;  // written by the worker only while it runs
    double m_trackingForce = 0.0;  // measured by the worker, stored with the map
    std::thread m_worker;
};
