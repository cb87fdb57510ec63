#pragma once
// The simulated twin of every axis: a position and a velocity integrated in time on the
// axis's own worker (one step of the motion profile every 50 ms of system time, so the
// process time scale shortens a move in tests), with the same events, refusals and
// initialisations as the controller twin. Initialising, enabling and the parameters take
// effect at once.
//
// The worker starts with the first init, MTSInit or findCenter. The axis named
// "Motor Conveyor" completes its absolute moves at once without moving or events.

#include "engine/devices/axes/axis.h"

class simAx : public linAx {
    PT_CLASS(simAx, 117)
public:
    simAx();
    explicit simAx(DbCtor t);
    // The restoring copy: a new axis with the source's name, motion parameters, general
    // parameters, points, travel and error map (new objects, in no database yet); no
    // worker until it is initialised.
    simAx(const simAx& other);
    simAx& operator=(const simAx&) = delete;
    // Ends a running move at its next step and stops the worker.
    ~simAx() override;

    void Activate() override;

    using axis::init;
    // Position 90 (then named point 0), worker started, then the base initialisation.
    int init(engine::ErrorOut error) override;
    // Only while initialised and busy: the running move stops at its next step.
    int motKill(engine::ErrorOut error = nullptr) override;
    int motStop(engine::ErrorOut error = nullptr) override { return motKill(error); }
    int motBreak(engine::ErrorOut error = nullptr) override { return motKill(error); }
    int MTSInit(engine::ErrorOut error = nullptr) override;
    int moveToLimit(engine::ErrorOut = nullptr) override { return 1; }
    int findCenter(engine::ErrorOut error = nullptr) override;
    double zeroPositionGet() override { return 0.0; }

    // Goes maximum, minimum, maximum ... at the velocity until stopRepetitiveMove.
    // Refused (1001) when a bound is outside the travel.
    int startRepitativeMove(double minimum, double maximum, double velocity,
                            engine::ErrorOut error = nullptr) override;
    int stopRepetitiveMove(engine::ErrorOut error = nullptr) override;
    // Busy without moving until stopInfiniteMove.
    int startInfiniteMove(double velocity, engine::ErrorOut error = nullptr) override;
    int stopInfiniteMove(engine::ErrorOut error = nullptr) override;

    int privateInfMove(int32_t direction, engine::ErrorOut error = nullptr) override;
    int privateInit(engine::ErrorOut error = nullptr) override;
    int privateMTSInit(engine::ErrorOut error = nullptr) override;
    int privateFindCenter(engine::ErrorOut error = nullptr) override;
    int privateEnable(int32_t, engine::ErrorOut = nullptr) override { return 1; }
    int privateVelSet(double value, engine::ErrorOut error = nullptr) override;
    int privateAccSet(double, engine::ErrorOut = nullptr) override { return 1; }
    int privateDecelSet(double value, engine::ErrorOut error = nullptr) override;
    int privateKillDecelSet(double, engine::ErrorOut = nullptr) override { return 1; }
    double privateCurVelGet() override;
    int privateAbsMove(double target, engine::ErrorOut error = nullptr) override;
    double privateCurPosGet() override;

    // Replaces the map by the pairs and stores the axis.
    int applyCorrection(engine::ErrMapPairs pairs) override;
    // Empties the map (entries deleted from the database) and stores the axis.
    int clearCorrectionMap() override;

    double timeStepGet() const { return m_timeStep; }

private:
    int startTestMove(int32_t code);
    int32_t quitCode() const override { return engine::AX_DESTRUCT; }
    std::string commandClassName() const override { return "simAx"; }
    CommandOutcome runCommand(int32_t code) override;

    // The simulated absolute move to the stored target; 1 when it got there.
    int simMove(double target);
    void repetitiveLoop();
    void infiniteLoop();
    bool testStopped();
    void ensureWorker();
    void resetSimulation(double value);
    // Coordinate of named point 0 (0.0 when the axis has none).
    double startPoint();
    // The initialisation's device half: position at the start point.
    void restartAt();
    // The wafer rule of an initialisation that succeeded: the wafer table's Y axis reports
    // the diameter it measured. Called without the object lock: the report takes the
    // bonder's lock and stores, and a load takes this lock under the database's.
    void reportWaferDiameterAfterInit(int initialised);
    bool isConveyor() const;

    double m_timeStep = 0.05;   // transient, seconds
    int32_t m_infDirection = 1;  // transient
    double m_simPos = 0.0;       // transient, under the object lock
    double m_simVel = 0.0;       // transient, under the object lock
    double m_startPoint = 0.0;   // transient, under the object lock
};
