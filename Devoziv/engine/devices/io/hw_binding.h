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
// The parameter of that name held for as long as this lives (a loaded list may hand
// out an object that goes once nobody holds it), or empty.
class HeldParameter {
public:
    HeldParameter(ParList& list, Parameter* p) : m_list(&list), m_p(p) {}
    ~HeldParameter()
    {
        if (m_p)
            m_list->m_params.Unget(m_p);
    }
    HeldParameter(HeldParameter&& o) noexcept : m_list(o.m_list), m_p(o.m_p) { o.m_p = nullptr; }
    HeldParameter(const HeldParameter&) = delete;
    HeldParameter& operator=(const HeldParameter&) = delete;
    HeldParameter& operator=(HeldParameter&&) = delete;
    Parameter* operator->() const { return m_p; }
    Parameter* get() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    ParList* m_list;
    Parameter* m_p;
};
HeldParameter findParameter(ParList& list, const std::string& name);
// Appends to `to` a new copy of every parameter of `from` (sub-lists copied too).
void copyParameters(ParList& from, ParList& to);

}  // namespace engine
