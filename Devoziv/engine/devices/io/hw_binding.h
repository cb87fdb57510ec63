#pragma once
// The hardware binding of a sensor or effector: the parameters of category "HW
// Parameters" in its general parameter list, and a deep copy of such a list.

#include "engine/db/par_list.h"

#include <cstdint>
#include <string>

namespace engine {

inline constexpr const char* kHwCategory = "HW Parameters";
inline constexpr const char* kBoardNumber = "Board Number";
inline constexpr const char* kPortNumber = "Port Number";
inline constexpr const char* kBitNumber = "Bit Number";
inline constexpr const char* kBoardVendor = "Board Vendor";

struct HwBinding {
    int32_t board = 0;
    int32_t port = 0;
    int32_t bit = 0;
    std::string vendor;
};

// Adds each of the three numbers the list lacks (value 0) and "Board Vendor" ("ACSC")
// when missing; an existing "Board Vendor" gets the current choice list, keeping its value.
void buildBinding(ParList& list, const char* vendorChoices);
// The binding read from the list (0 and an empty vendor for what is missing).
HwBinding readBinding(ParList& list);
// The parameter of that name, or null; no hold is handed out.
Parameter* findParameter(ParList& list, const std::string& name);
// Appends to `to` a new copy of every parameter of `from` (sub-lists copied too).
void copyParameters(ParList& from, ParList& to);

}  // namespace engine
