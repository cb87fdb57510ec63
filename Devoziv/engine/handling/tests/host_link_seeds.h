/*
 * Supplies ready-made XML documents in one shared array, so the programs that include it start
 * from the same well-formed host messages and need no input files at run time.
 */
#pragma once
// The host's messages of a lot, the seeds of the mutation test, the fuzz target and the
// benchmark.

#include <string>

namespace hostlinktest {

// ConfirmApplication and EndOfHandleLotStatus come twice, once with "true" and once with "false",
// so that both values of their flag are covered. The slot list "1,3, 5-7" mixes a comma, a space
// and a dash on purpose: the slot reader takes the dash as a separator and marks 1, 3, 5 and 7,
// not 6.
inline const std::string kSeedMessages[] = {
    R"(<?xml version="1.0" encoding="UTF-8"?><Messages><Message name="UploadRecipe"><AppName type="s">Lot A</AppName></Message></Messages>)",
    R"(<?xml version="1.0" encoding="UTF-8"?><Messages><Message name="ApplicationToRun"><AppName type="s">Lot A</AppName></Message></Messages>)",
    R"(<?xml version="1.0" encoding="UTF-8"?><Messages><Message name="ConfirmApplication"><IsConfirmed type="s">true</IsConfirmed></Message></Messages>)",
    R"(<?xml version="1.0" encoding="UTF-8"?><Messages><Message name="ConfirmApplication"><IsConfirmed type="s">false</IsConfirmed></Message></Messages>)",
    R"(<?xml version="1.0" encoding="UTF-8"?><Messages><Message name="RunningData"><IsSubstrateNew type="s">true</IsSubstrateNew><IsPickupNew type="s">false</IsPickupNew><IsInPWaferCassetteNew type="s">true</IsInPWaferCassetteNew><SubstrateId type="s">S1</SubstrateId></Message></Messages>)",
    R"(<?xml version="1.0" encoding="UTF-8"?><Messages><Message name="WaferCassetteMap"><SlotsToUse type="s">1,3, 5-7</SlotsToUse></Message></Messages>)",
    R"(<?xml version="1.0" encoding="UTF-8"?><Messages><Message name="WaferLastUsedDie"/></Messages>)",
    R"(<?xml version="1.0" encoding="UTF-8"?><Messages><Message name="EndOfHandleLotStatus"><IsEndOfLot type="s">false</IsEndOfLot><SubstrateId type="s">S2</SubstrateId></Message></Messages>)",
    R"(<?xml version="1.0" encoding="UTF-8"?><Messages><Message name="EndOfHandleLotStatus"><IsEndOfLot type="s">true</IsEndOfLot></Message></Messages>)",
};

}  // namespace hostlinktest
