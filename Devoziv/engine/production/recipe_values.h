#pragma once
// The recipe values the production engine reads, by parameter name, and the bonder's
// lookups by name (first match), kept in one place for the controller's files.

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

// The first element of the set whose name is name, held for the caller (Forget); null
// when none. Name is the element's site name (dice, cells) or the application's name.
template <class Set, class NameOf>
auto findByName(Set& set, const PtString& name, NameOf nameOf) -> typename Set::Element*
{
    using T = typename Set::Element;
    for (uint32_t i = 0; i < set.GetNum(); ++i) {
        T* item = nullptr;
        if (set.Get(item, i) != 0 || !item)
            continue;
        if (nameOf(*item) == name)
            return item;  // the Get's hold is the caller's
        item->Forget();
    }
    return nullptr;
}

inline Die* dieByName(Bonder& bonder, const PtString& name)
{
    return bonder.m_dieList ? findByName(bonder.m_dieList->m_items, name, [](Die& d) { return d.m_name; }) : nullptr;
}
inline SC* singleCellByName(Bonder& bonder, const PtString& name)
{
    return bonder.m_scList ? findByName(bonder.m_scList->m_items, name, [](SC& c) { return c.m_name; }) : nullptr;
}
inline MC* multiCellByName(Bonder& bonder, const PtString& name)
{
    return bonder.m_mcList ? findByName(bonder.m_mcList->m_items, name, [](MC& c) { return c.m_name; }) : nullptr;
}
inline Application* applicationByName(Bonder& bonder, const PtString& name)
{
    return bonder.m_applicationList
               ? findByName(bonder.m_applicationList->m_items, name, [](Application& a) { return a.m_appName; })
               : nullptr;
}

}  // namespace engine::recipe
