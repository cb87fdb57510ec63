/*
 * Uses a parameter list as the store for an I/O device's wiring. buildBinding fills in the entries
 * that are missing, and readBinding turns them into plain integers and a vendor string, from which
 * a sensor or effector makes its driver. Both look entries up through findParameter, whose result
 * keeps the entry held until it is destroyed.
 */
#include "engine/devices/io/hw_binding.h"

#include "com/devoziv_lib.h"

#include <cmath>

namespace engine {

namespace {

Parameter* newBindingParameter(const char* name, int32_t type)
{
    auto* p = new Parameter;
    p->m_name = name;
    p->m_type = type;
    p->m_units = PAR_NO_UNIT;
    p->m_category = kHwCategory;
    return p;
}

// A missing, non-finite or out-of-range value becomes 0, because casting such a double to int32_t
// is undefined. The fraction is dropped: 3.9 gives 3.
int32_t asInt(const HeldParameter& held)
{
    const Parameter* p = held.get();
    if (!p || !std::isfinite(p->m_value) || p->m_value > 2147483647.0 || p->m_value < -2147483648.0)
        return 0;
    return static_cast<int32_t>(p->m_value);
}

}  // namespace

HeldParameter findParameter(ParList& list, const std::string& name)
{
    for (uint32_t i = 0; i < list.m_params.GetNum(); ++i) {
        Parameter* p = nullptr;
        if (list.m_params.Get(p, i) != 0 || !p)
            continue;
        // A match is returned still held and HeldParameter releases it later; a miss is released
        // here before the next index.
        if (p->m_name.str() == name)
            return HeldParameter(list, p);
        list.m_params.Unget(p);
    }
    return HeldParameter(list, nullptr);
}

void buildBinding(ParList& list, const char* vendorChoices)
{
    for (const char* name : {kBoardNumber, kPortNumber, kBitNumber})
        if (!findParameter(list, name))
            list.m_params.Append(newBindingParameter(name, PT_INTEGER));
    if (HeldParameter vendor = findParameter(list, kBoardVendor)) {
        if (vendor->m_choices.str() != vendorChoices) {
            vendor->m_choices = vendorChoices;
            vendor->setChanged();
        }
        return;
    }
    Parameter* vendor = newBindingParameter(kBoardVendor, PT_STRING);
    vendor->m_strValue = "ACSC";
    vendor->m_choices = vendorChoices;
    vendor->m_selectable = 1;
    list.m_params.Append(vendor);
}

HwBinding readBinding(ParList& list)
{
    HwBinding b;
    b.board = asInt(findParameter(list, kBoardNumber));
    b.port = asInt(findParameter(list, kPortNumber));
    b.bit = asInt(findParameter(list, kBitNumber));
    if (HeldParameter vendor = findParameter(list, kBoardVendor))
        b.vendor = vendor->m_strValue.str();
    return b;
}

void copyParameters(ParList& from, ParList& to)
{
    for (uint32_t i = 0; i < from.m_params.GetNum(); ++i) {
        Parameter* p = nullptr;
        if (from.m_params.Get(p, i) != 0 || !p)
            continue;
        // The copy constructor runs first, then the sub-list pointer is replaced, so the two
        // parameters do not share one sub-list. The lists must differ: the loop rereads the count,
        // so appending to its own source would not end.
        auto* copy = new Parameter(*p);
        copy->m_subList = nullptr;
        if (p->m_subList) {
            copy->m_subList = new ParList;
            copyParameters(*p->m_subList, *copy->m_subList);
        }
        from.m_params.Unget(p);
        to.m_params.Append(copy);
    }
}

}  // namespace engine
