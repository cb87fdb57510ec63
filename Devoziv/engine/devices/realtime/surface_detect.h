#pragma once
// Surface detection in simulation: simRTMoveZdiscontact is the process the bond head
// sees; it forwards to a SurfaceDetectSimulator, which drives the head's Z axis through
// its ordinary commands and fakes the contact (simulated sensor) or waits for it (real
// sensor).
//
// The devices are handed in by whoever builds the process (the bond head, from the device
// factory); they must outlive it.

#include "engine/devices/core/event_handle.h"
#include "engine/devices/realtime/rt_proc.h"

#include <memory>

class linAx;
class sensor;

class SurfaceDetectSimulator : public sysObj {
public:
    // The simulated machine's surface under the head, as a Z position: a search sent down
    // the whole travel of Z (a touch with nothing known below) makes contact there.
    static constexpr double kSimulatedSurfaceZ = 30.0;

    enum : int32_t { RUN = 0, QUIT = 1 };
    // zSimulated / sensorSimulated: the device factory's choice for the Z axis and the
    // pick-up tool's contact sensor. The worker starts here.
    SurfaceDetectSimulator(linAx* zAxis, bool zSimulated, sensor* contact, bool sensorSimulated);
    ~SurfaceDetectSimulator() override;

    virtual int start(engine::ErrorOut error = nullptr);
    virtual int kill(engine::ErrorOut error = nullptr);
    virtual int waitFor(int32_t type, int32_t timeOut, engine::ErrorOut error = nullptr);
    virtual int aux(int32_t, int32_t, int32_t) { return 1; }
    virtual int parGet(int32_t type, double& value);
    virtual int parSet(int32_t type, double value);

    virtual double detectedPos();

private:
    int32_t quitCode() const override { return QUIT; }
    std::string commandClassName() const override { return "SurfaceDetectSimulator"; }
    // In instant mode a waiter runs the search itself when the axis and the sensor are
    // simulated (nothing of it takes time then).
    bool waiterMayRunCommand(int32_t) const override { return m_zSimulated && m_sensorSimulated; }
    CommandOutcome runCommand(int32_t code) override;
    void search();
    void traceZ();

    linAx* m_z;
    bool m_zSimulated;
    sensor* m_contact;
    bool m_sensorSimulated;
    // Under the object lock.
    double m_searchVel = 0.0;
    double m_startPos = 0.0;
    double m_overtravel = 0.0;
    double m_maxDist = engine::kNoMaxDistance;
    double m_detected = 0.0;
    engine::EventHandle m_startedEvent{TRUE, TRUE};
    engine::EventHandle m_searchingEvent{TRUE, TRUE};
};

class simRTMoveZdiscontact : public rtProcThr {
public:
    simRTMoveZdiscontact();
    // Stops the worker before the simulator goes.
    ~simRTMoveZdiscontact() override;

    // Takes ownership.
    void setSimulator(std::unique_ptr<SurfaceDetectSimulator> simulator);
    SurfaceDetectSimulator* simulator() const { return m_simulator.get(); }

    int kill(engine::ErrorOut error = nullptr) override;
    int waitFor(int32_t type, int32_t timeOut, engine::ErrorOut error = nullptr) override;
    int aux(int32_t a, int32_t b, int32_t c) override;
    int parGet(int32_t type, double& value) override;
    int parSet(int32_t type, double value) override;
    double detectedPos() override;
    int32_t searchError() override { return 0; }

protected:
    int start(engine::ErrorOut error = nullptr) override;
    int run(int32_t arg) override;
    std::string commandClassName() const override { return "simRTMoveZdiscontact"; }
    // In instant mode a waiter runs the pass itself once the simulator has ended (the pass
    // only waits for that end).
    bool waiterMayRunCommand(int32_t) const override { return m_simulator && !m_simulator->isBusy(); }

private:
    std::unique_ptr<SurfaceDetectSimulator> m_simulator;
};
