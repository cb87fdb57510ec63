#include "engine/devices/core/unit_converter.h"

#include "engine/devices/core/engine_error.h"

#include <cmath>

namespace engine {

UnitConverter& UnitConverter::instance()
{
    static UnitConverter* converter = new UnitConverter;  // lives until the process ends
    return *converter;
}

namespace {

// Far beyond any length (mm) or velocity (mm/sec) of the machine: every value up to it
// must convert to a finite number both ways.
constexpr double kLargestConverted = 1e12;

}  // namespace

int UnitConverter::setScaleFactor(Units category, double factor)
{
    if (!isScaled(category))
        return 1;
    // A zero, negative or non-finite factor would turn every shown length into
    // infinity and every entered one into 0; so would one so small (or large) that
    // the conversions overflow: 1e-306 shows 1000 mm as "inf".
    if (!std::isfinite(factor) || factor <= 0.0 || !std::isfinite(kLargestConverted / factor) ||
        !std::isfinite(kLargestConverted * factor)) {
        EngineError(nullptr, 1001, "UnitConverter::setScaleFactor", "scaleFactor",
                    "invalid scale factor : " + formatNumber(factor, 4), 0);
        return 0;
    }
    std::lock_guard guard(m_lock);
    m_factor = factor;
    return 1;
}

double UnitConverter::System2GUI(Units category, double value) const
{
    if (!isScaled(category))
        return value;
    std::lock_guard guard(m_lock);
    return value / m_factor;
}

double UnitConverter::GUI2System(Units category, double value) const
{
    if (!isScaled(category))
        return value;
    std::lock_guard guard(m_lock);
    return value * m_factor;
}

std::string UnitConverter::getUnitName(Units category) const
{
    std::lock_guard guard(m_lock);
    const bool metric = m_factor == 1.0;  // exactly 1.0; anything else shows inches
    switch (category) {
    case PAR_LEN_UNIT: return metric ? "mm" : "inch";
    case PAR_NO_UNIT: return "";
    case PAR_TIME_UNIT: return "msec";
    case PAR_FORCE_UNIT: return "gr";
    case PAR_VEL_UNIT: return metric ? "mm/sec" : "inch/sec";
    case PAR_TEMP_UNIT: return "C";
    case PAR_ANGLE_UNIT: return "degrees";
    case PAR_SCREEN_UNIT: return "mm";
    case PAR_PERCENT_UNIT: return "%";
    case PAR_PRESSURE_UNIT: return "psi";
    case PAR_ACC_UNIT: return "mm/sec2";
    case PAR_ANGLE_ACC_UNIT: return "deg/sec2";
    case PAR_ANGLE_VEL_UNIT: return "deg/sec";
    }
    return "";
}

double UnitConverter::scaleFactor() const
{
    std::lock_guard guard(m_lock);
    return m_factor;
}

}  // namespace engine
