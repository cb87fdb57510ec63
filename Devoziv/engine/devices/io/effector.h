#pragma once
// An effector: one output of the machine (valves, solenoids, lamps, motors, analog set
// points). Callers work with this class; the device factory hands out the simulated twin
// (simEff) or the hardware twin (hwEff).
//
// Events of the queue: 0 EffectorOff, 1 EffectorOn, 2 EffectorValueChanged. Every
// effector has a worker that keeps it busy for settlingTime ms after a write and runs
// the repetitive switch; while busy, writes are refused ("... is busy"), as they are
// while the effector is blocked. The first write after construction or loading always
// goes out; later writes of the unchanged value do nothing and return 1.

#include "com/devoziv_lib.h"
#include "engine/db/par_list.h"
#include "engine/db/proxy_slot.h"
#include "engine/db/sys_obj.h"
#include "engine/devices/core/controller_queue.h"

#include <atomic>
#include <cstdint>

class eff : public sysObj {
    PT_CLASS(eff, 124)
public:
    enum : int32_t { EffectorOff = 0, EffectorOn = 1, EffectorValueChanged = 2 };

    eff();
    explicit eff(DbCtor t);
    ~eff() override;

    void Activate() override;
    // Once: the base init, then valSet(defaultValue), then the trace "eff::init - <name>".
    int init(int32_t arg = 0) override;

    virtual double valGet(engine::ErrorOut error = nullptr);
    virtual double rawValGet(engine::ErrorOut error = nullptr);
    virtual int valSet(double v, engine::ErrorOut error = nullptr) = 0;
    virtual int rawValSet(double raw, engine::ErrorOut error = nullptr) = 0;
    // Toggles the output in pairs until stopRepetitiveSwitch (or destruction); runs on
    // the worker and always ends in the state it started from.
    virtual int repetitiveSwitch() = 0;
    virtual void buildHWParameters() {}

    // Waits for the output to settle: for the write's own end, bounded by settlingTime +
    // 30000 ms (settlingTime + 100 ms ran out when the worker was held up under load,
    // and the next write was then refused as busy).
    int wtSettled(engine::ErrorOut error = nullptr);
    // Stores the delay and clears switchStop, then (unless blocked: 1009 "Eff is
    // blocked", or busy: 1002 "Eff is busy") starts the switch on the worker.
    int startRepetitiveSwitch(int32_t delay, engine::ErrorOut error = nullptr);
    int stopRepetitiveSwitch();

    engine::ControllerQueue& events() { return m_events; }
    // The IEff wrapper with one added reference, created on first request; null when
    // the class cannot be created.
    IEff* getProxy();

    double calibrationSlope();
    void setCalibrationSlope(double v);
    double calibrationOffset();
    void setCalibrationOffset(double v);
    int32_t settlingTime() const { return std::atomic_ref<const int32_t>(m_settlingTime).load(); }
    void setSettlingTime(int32_t v) { std::atomic_ref<int32_t>(m_settlingTime).store(v); }
    // A pulse output (edges far closer than a settling time) settles at once while this is
    // on; the configured settling time stays as it is stored. Not stored.
    bool isPulseOutput() const { return std::atomic_ref<const int32_t>(m_pulseOutput).load() != 0; }
    void setPulseOutput(bool on) { std::atomic_ref<int32_t>(m_pulseOutput).store(on ? 1 : 0); }
    // The settling time a write keeps the output busy: 0 for a pulse output.
    int32_t effectiveSettlingTime() const { return isPulseOutput() ? 0 : settlingTime(); }
    int32_t switchDelay() const { return std::atomic_ref<const int32_t>(m_switchDelay).load(); }
    int32_t switchStop() const { return std::atomic_ref<const int32_t>(m_switchStop).load(); }
    IOType type();
    void setType(IOType t);
    // Plain members under the object lock.
    double minVal() { return lockedGet(m_minVal); }
    void setMinVal(double v) { lockedSet(m_minVal, v); }
    double maxVal() { return lockedGet(m_maxVal); }
    void setMaxVal(double v) { lockedSet(m_maxVal, v); }
    double defaultValue() { return lockedGet(m_defaultValue); }
    void setDefaultValue(double v) { lockedSet(m_defaultValue, v); }
    PtString scriptName() { return lockedGet(m_ScriptName); }
    void setScriptName(const PtString& name) { lockedSet(m_ScriptName, name); }
    ParList& generalParList() { return m_generalParList; }

    // Persistent members, in stored order.
    int32_t m_settlingTime = 50;
    double m_minVal = 0.0;
    double m_maxVal = 0.0;
    double m_calibrationSlope = 1.0;
    double m_calibrationOffset = 0.0;
    double m_defaultValue = 0.0;
    ParList m_generalParList;
    PtString m_ScriptName;
    int32_t m_switchDelay = 0;
    int32_t m_switchStop = 0;
    IOType m_type = IO_TYPE_DIGITAL;
    int32_t m_pulseOutput = 0;  // transient

protected:
    enum : int32_t { SETTLE = 0, QUIT = 1, START_REPITATIVE_SWITCH = 2 };

    void queue(int32_t event) { m_events.push(event); }
    // The event of a write: digital effectors report the state they drive (the value
    // truncated), analog ones on for any value but 0.0.
    int32_t eventFor(double written);
    // After an accepted write, under the object lock: keeps the effector busy for
    // settlingTime on the worker, or leaves it idle when that is 0.
    int settle(const char* operation, const char* busyText, engine::ErrorOut error);
    // Ends a switch or pause in progress and joins the worker; the most-derived
    // destructor calls it before its own members go. Harmless when repeated.
    void stopEffWorker();
    bool quitting() const { return m_quitting.load(); }
    // The toggles of the switch; output(state) drives the state.
    template <class Output>
    int runSwitch(Output&& output);

    double m_value = 0.0;   // under the object lock
    int32_t m_firstSet = 1; // under the object lock

private:
    int32_t quitCode() const override { return QUIT; }
    std::string commandClassName() const override { return "eff"; }
    CommandOutcome runCommand(int32_t code) override;

    std::atomic<bool> m_quitting{false};
    engine::ControllerQueue m_events;
    // Declared after the queue: the wrapper's pump has ended before the queue goes.
    engine::ProxySlot m_proxy;  // transient
};

// Truncates toward zero into the int range (NaN gives 0).
int32_t truncToInt(double v);

template <class Output>
int eff::runSwitch(Output&& output)
{
    int32_t state = truncToInt(valGet());
    while (!switchStop() && !quitting()) {
        for (int i = 0; i < 2; ++i) {
            state = state == 0 ? 1 : 0;
            output(state);
            queue(state ? EffectorOn : EffectorOff);
            const int32_t delay = switchDelay();
            if (delay > 0 && !quitting())
                objSleep(delay);
        }
    }
    return 1;
}

using effQuery = PtQueryOf<eff>;
