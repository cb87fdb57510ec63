#pragma once
// The hardware effector: writes its output through the driver of its "Board Vendor".
// A digital effector writes the value truncated; an analog one writes the raw value
// (v - calibrationOffset) / calibrationSlope, truncated, and keeps the raw value.

#include "engine/devices/io/effector.h"
#include "engine/devices/io/io_drivers.h"

#include <memory>

class hwEff : public eff {
    PT_CLASS(hwEff, 128)
public:
    // A new effector bound to "ACSC" board 0, port 0, bit 0.
    hwEff();
    explicit hwEff(DbCtor t) : eff(t) {}
    // A copy for an equipment restore: name and a deep copy of the general parameters;
    // no driver until it is activated.
    explicit hwEff(const hwEff& source);
    // Stops the worker first, so a switch in progress never writes through a freed driver.
    ~hwEff() override;

    void Activate() override;
    double valGet(engine::ErrorOut error = nullptr) override;
    double rawValGet(engine::ErrorOut error = nullptr) override;
    int valSet(double v, engine::ErrorOut error = nullptr) override;
    int rawValSet(double raw, engine::ErrorOut error = nullptr) override;
    int repetitiveSwitch() override;
    void buildHWParameters() override;

    bool hasDriver() const { return m_driver != nullptr; }

private:
    void makeDriver();
    // The write gate shared by both writes: 1 go on, 0 refused (record handed out), 2
    // unchanged value (nothing to do).
    int admit(double v, engine::ErrorOut error, int& result);

    std::unique_ptr<engine::OutputDriver> m_driver;
};
