#pragma once
// The simulated sensor: its value changes when a reaction rule sets it (simValSet) and
// when a caller waits for it (wtOn and wtOff switch it on and off and return 1 at once).

#include "engine/devices/io/sensor.h"

#include <atomic>

class simSen : public sensor {
    PT_CLASS(simSen, 125)
public:
    // A new digital sensor reads off (threshold 0.001).
    simSen();
    explicit simSen(DbCtor t) : sensor(t) {}
    // A copy for an equipment restore: name, calibration, averaging time and range.
    explicit simSen(const simSen& source);
    ~simSen() override;

    void Activate() override;
    double valGet(engine::ErrorOut error = nullptr) override;
    double rawValGet(engine::ErrorOut error = nullptr) override;
    // Digital: switches the sensor on (off), queuing SensorOn (SensorOff) and, when its
    // reported state changes, SensorChanged; the value stays. The time-out is not used. 1.
    int wtOn(int32_t timeOut, engine::ErrorOut error = nullptr) override;
    int wtOff(int32_t timeOut, engine::ErrorOut error = nullptr) override;
    // Sets the value; a digital sensor switches on for any value but 0.0 as wtOn does,
    // off for 0.0 as wtOff does. An analog sensor queues nothing. 1.
    virtual int simValSet(double v);
    // A sensor driven by reaction rules waits for its state as a hardware input does:
    // wtOn and wtOff wait (up to their time-out) instead of switching it. Not stored.
    void setDrivenByReactions(bool on) { m_drivenByReactions.store(on); }
    bool drivenByReactions() const { return m_drivenByReactions.load(); }

private:
    void switchOn();
    void switchOff();
    void digitalDefaults();

    std::atomic<bool> m_drivenByReactions{false};
};
