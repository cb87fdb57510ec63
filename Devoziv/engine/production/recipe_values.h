#pragma once
// The recipe values the production engine reads, by parameter name, and the bonder's
// lookups by name as the controller's files use them (held for the caller).

#include "engine/db/application.h"
#include "engine/db/bonder.h"
#include "engine/db/cell.h"
#include "engine/db/die.h"
#include "engine/db/par_list.h"

#include <cstdint>

namespace engine::recipe {

// Parameter names read here.
inline constexpr const char* kDispensing = "Dispensing";
inline constexpr const char* kStamping = "Stamping";
inline constexpr const char* kPickPlace = "Pick & Place";
inline constexpr const char* kSurfaceDetection = "Surface Detection";
inline constexpr const char* kDispenseCycle = "Dispense Cycle";
inline constexpr const char* kDispenseSegmentSize = "Dispense Segment Size";
inline constexpr const char* kBondingOrder = "Bonding Order";

// The value's index among its choices; -1 when the parameter is missing.
inline int32_t choiceIndex(ParList& list, const char* name)
{
    Parameter* p = list.getPar(name);
    if (!p)
        return -1;
    const int32_t index = p->getChoiceIndex();
    p->Forget();
    return index;
}

// A PT_LONG value; -1 when the parameter is missing or not a long.
inline int32_t longValue(ParList& list, const char* name)
{
    Parameter* p = list.getPar(name);
    if (!p)
        return -1;
    int32_t value = -1;
    if (!p->getLongVal(value))
        value = -1;
    p->Forget();
    return value;
}

// Die switches of its cycle list: "Disable|Enable" for dispensing and stamping,
// "Enable|Disable" for pick and place.
inline bool dieDispensing(Die& die) { return choiceIndex(die.m_cycleParams, kDispensing) == 1; }
inline bool dieStamping(Die& die) { return choiceIndex(die.m_cycleParams, kStamping) == 1; }
inline bool diePickPlace(Die& die) { return choiceIndex(die.m_cycleParams, kPickPlace) == 0; }
// 0 "Tip", 1 "Tool", 2 "Tool & Die", 3 "None".
inline int32_t dieSurfaceDetection(Die& die) { return choiceIndex(die.m_cycleParams, kSurfaceDetection); }

inline int32_t appDispenseCycle(Application& app) { return choiceIndex(app.m_params, kDispenseCycle); }
inline int32_t appSurfaceDetection(Application& app) { return choiceIndex(app.m_params, kSurfaceDetection); }
inline int32_t appBondingOrder(Application& app) { return choiceIndex(app.m_params, kBondingOrder); }
inline int32_t appDispenseSegmentSize(Application& app) { return longValue(app.m_params, kDispenseSegmentSize); }

// The bonder's lookups by name (first match), each held for the caller (Forget).
inline Die* dieByName(Bonder& bonder, const PtString& name)
{
    Die* die = bonder.getDieByName(name);
    if (die)
        die->Remember();
    return die;
}
inline SC* singleCellByName(Bonder& bonder, const PtString& name) { return bonder.getSingleCellByName(name); }
inline MC* multiCellByName(Bonder& bonder, const PtString& name) { return bonder.getMultiCellByName(name); }
inline Application* applicationByName(Bonder& bonder, const PtString& name)
{
    return bonder.getApplicationByName(name);
}

}  // namespace engine::recipe
