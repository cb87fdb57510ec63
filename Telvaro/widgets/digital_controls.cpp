/*
 * Pure conversions between device values, on/off states and percentages. For the same activeHigh,
 * DigitalValue undoes BoolToValue: state true with activeHigh false gives 0.0, which reads back as
 * true. The double overloads round their arguments first and then call the integer ones.
 */
#include "widgets/digital_controls.h"

#include "shell/forms.h"

namespace telvaro {

bool DigitalValue(double value, bool activeHigh)
{
    return value != 0.0 ? activeHigh : !activeHigh;
}

double BoolToValue(bool state, bool activeHigh)
{
    return (activeHigh ? state : !state) ? 1.0 : 0.0;
}

int32_t ValueToPercent(int32_t value, int32_t maximum, int32_t minimum)
{
    if (maximum == minimum || value <= minimum) return 0;
    // Doubles keep the difference of two extreme int32_t values from overflowing.
    const double span = double(maximum) - double(minimum);
    return toLong((double(value) - double(minimum)) / span * 100.0);
}

int32_t PercentToValue(int32_t percent, int32_t maximum, int32_t minimum)
{
    return toLong((double(maximum) - double(minimum)) * double(percent) / 100.0 + double(minimum));
}

int32_t ValueToPercent(double value, double maximum, double minimum)
{
    // Rounding first makes a range of 0 to 1 coarse: 0.4 gives 0 and 0.6 gives 100.
    return ValueToPercent(toLong(value), toLong(maximum), toLong(minimum));
}

int32_t PercentToValue(double percent, double maximum, double minimum)
{
    return PercentToValue(toLong(percent), toLong(maximum), toLong(minimum));
}

}  // namespace telvaro
