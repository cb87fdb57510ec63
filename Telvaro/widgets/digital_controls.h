#pragma once
// The one reading of a device value as on or off, and the conversions between a device
// value and a slider percentage that the device widgets, the axis initialisation, the
// video pane and the diagnostics share.

#include <cstdint>

namespace telvaro {

// activeHigh when the value is not exactly 0.0 (negative values count as set), else its
// negation.
bool DigitalValue(double value, bool activeHigh);
// 1.0 when the state (negated when activeHigh is false) is true, else 0.0.
double BoolToValue(bool state, bool activeHigh);

// (value - minimum) / (maximum - minimum) * 100 rounded halves to even, not limited to 100,
// when maximum differs from minimum and value is above minimum; else 0.
int32_t ValueToPercent(int32_t value, int32_t maximum, int32_t minimum);
// (maximum - minimum) * percent / 100 + minimum, rounded halves to even.
int32_t PercentToValue(int32_t percent, int32_t maximum, int32_t minimum);

// The same over device values as doubles, each first rounded to a whole number (halves to
// even), as the widgets call them.
int32_t ValueToPercent(double value, double maximum, double minimum);
int32_t PercentToValue(double percent, double maximum, double minimum);

}  // namespace telvaro
