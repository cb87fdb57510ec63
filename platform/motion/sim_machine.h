#pragma once
// The simulated machine behind the library: what the physical machine has and the
// controller cannot learn from the calls, such as where an axis's limit switches sit. The
// engine's controller twins set it up for an axis whose layout nobody placed yet.

#include "motion/acsc.h"

#include <cstdint>

namespace motion::sim {

// Places the axis's limit switches at motor positions left and right, unless the axis
// behind the handle has some already (a test's layout stays). False for a handle that is
// not open or an axis the controller does not have.
bool placeLimitSwitchesIfNone(ACSC_HANDLE handle, int32_t axis, double left, double right);

}  // namespace motion::sim
