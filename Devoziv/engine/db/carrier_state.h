#pragma once
// The production state of a carrier on a pick-up site, and the pick-up site holding them.

#include "engine/db/site_parameter.h"

class DieCarrier;

class CarrierState : public PtObject {
    PT_CLASS(CarrierState, 165)
public:
    CarrierState() = default;
    explicit CarrierState(DbCtor t) : PtObject(t) {}

    void Activate() override;

    PtString m_name;
    int32_t m_dieIdx = -1;     // the next die in the carrier
    int32_t m_autoNumber = 0;
    int32_t m_startIdx = 0;    // a number, kept in a flag member

    DieCarrier* m_carrier = nullptr;  // transient, set at run time

private:
    void* m_proxy = nullptr;          // transient
    int32_t m_transient = 0;
};

using CarrierStateSet = PtTypedSet<CarrierState, 179>;
using CarrierStateQuery = PtQueryOf<CarrierState>;

// An application's pick-up site with the states of the carriers on it.
class AppPUSitePar : public SiteParameter {
    PT_CLASS(AppPUSitePar, 166)
public:
    AppPUSitePar() = default;
    explicit AppPUSitePar(DbCtor t) : SiteParameter(t) {}

    void Activate() override;

    CarrierStateSet m_carrierStates;

private:
    int32_t m_transient = 0;
};

using AppPUSiteParQuery = PtQueryOf<AppPUSitePar>;
