#pragma once
// The hardware sensor: reads its input through the driver of its "Board Vendor". A
// digital one has a thread that polls the input (every 20 ms) and reports each change
// as events: SensorOff and SensorChanged at once when the input is off at the start,
// then SensorOn and SensorChanged when it rises, and so on. Analog sensors, and the ten
// sensors read on demand (kOnDemandSensorNames, when loaded), are only read by valGet.

#include "engine/devices/io/io_drivers.h"
#include "engine/devices/io/sensor.h"

#include <atomic>
#include <memory>
#include <string>

class hwSen : public sensor {
    PT_CLASS(hwSen, 126)
public:
    // A new sensor bound to "ACSC" board 0, port 0, bit 0; its thread watches at once.
    hwSen();
    explicit hwSen(DbCtor t) : sensor(t) {}
    // A copy for an equipment restore: name and a deep copy of the general parameters;
    // no driver and no thread until it is activated.
    explicit hwSen(const hwSen& source);
    // Ends the thread's wait, joins the thread, then frees the driver.
    ~hwSen() override;

    void Activate() override;
    // Under the object lock. Digital: the driver's reading; analog: the averaged reading
    // calibrated. A failed reading gives 0.0 and hands out an error of code 2.
    double valGet(engine::ErrorOut error = nullptr) override;
    // The analog reading averaged over averagingTime ms (one reading for 0).
    double rawValGet(engine::ErrorOut error = nullptr) override;
    void buildHWParameters() override;

    bool hasDriver() const { return m_driver != nullptr; }
    bool hasThread() const { return hasWorker(); }

    static bool isReadOnDemand(const std::string& name);

private:
    CommandOutcome runCommand(int32_t code) override;
    std::string commandClassName() const override { return "hwSen"; }
    void watchInput();
    bool applyWatchedState(bool on);
    void makeDriver();
    void stopWatching();
    std::unique_ptr<engine::EngineError> readFailure(const char* operation);

    std::unique_ptr<engine::InputDriver> m_driver;
    std::atomic<int32_t> m_quitFlag{0};
    engine::EventHandle m_quit{FALSE, TRUE};  // set when the thread is to end
};
