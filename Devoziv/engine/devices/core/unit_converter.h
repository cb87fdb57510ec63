#pragma once
// Conversion of parameter values between system units (millimetres, mm/sec) and the
// units the operator has chosen to see, by unit category.
//
// Only lengths and velocities are scaled, by one shared factor: system units per
// display unit (25.4 for inches, 1.0 for millimetres). Every other category passes
// unchanged.

#include "engine/devices/core/units.h"

#include <mutex>
#include <string>

namespace engine {

class UnitConverter {
public:
    // The process-wide converter, created on the first call (factor 1.0) and never
    // destroyed. Safe to call from any thread.
    static UnitConverter& instance();

    UnitConverter() = default;
    UnitConverter(const UnitConverter&) = delete;
    UnitConverter& operator=(const UnitConverter&) = delete;

    // For PAR_LEN_UNIT or PAR_VEL_UNIT sets the shared factor; any other category is
    // ignored (returns 1, nothing changes). A factor that is not finite and positive,
    // or whose conversions of values up to 1e12 are not finite both ways, is refused
    // with a logged error (code 1001) and the factor stays: returns 0.
    int setScaleFactor(Units category, double factor);

    // System value to display value: divided by the factor for the scaled categories.
    double System2GUI(Units category, double value) const;
    // Display value to system value: multiplied by the factor for the scaled categories.
    double GUI2System(Units category, double value) const;

    // Same conversions under their descriptive names.
    double toDisplay(Units category, double value) const { return System2GUI(category, value); }
    double fromDisplay(Units category, double value) const { return GUI2System(category, value); }

    // The display unit's name: "mm"/"inch", "mm/sec"/"inch/sec" (inch whenever the
    // factor is not exactly 1.0), "msec", "gr", "C", "degrees", "mm" (screen), "%",
    // "psi", "mm/sec2", "deg/sec2", "deg/sec"; empty for PAR_NO_UNIT and unknown values.
    std::string getUnitName(Units category) const;

    double scaleFactor() const;

private:
    static bool isScaled(Units category)
    {
        return category == PAR_LEN_UNIT || category == PAR_VEL_UNIT;
    }

    mutable std::mutex m_lock;
    double m_factor = 1.0;
};

}  // namespace engine
