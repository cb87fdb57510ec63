#pragma once
// The identifiers of a device list of the server's configurator (GetAllAxesID,
// GetAllSensorsID, GetAllEffectorsID): an array of longs, or of variants holding them.

#include "comrt/types.h"

#include <cstdint>
#include <vector>

namespace telvaro {

// The identifiers in array order; an empty list for a value that is no array. A failed
// array call raises ComError.
std::vector<int32_t> deviceIds(const VARIANT& list);

}  // namespace telvaro
