#pragma once
// A production recipe: its pick-up, bond and sinter sites, parameters and bonding cycles.

#include "engine/db/cycle.h"
#include "engine/db/par_list.h"
#include "engine/db/site_parameter.h"

class Application : public PtObject {
    PT_CLASS(Application, 167)
public:
    Application() = default;
    explicit Application(DbCtor t)
        : PtObject(t), m_puSites(t), m_bondSites(t), m_sinterSites(t), m_params(t) {}

    // Clears its transient word; unless a restore is in progress, completes the parameter
    // list with the parameters it lacks.
    void Activate() override;
    // Completes the parameter list; the recipe model fills it in.
    virtual void completeParams() {}

    int32_t m_flag0 = 0;
    SiteParams m_puSites;      // embedded: "PUSites"
    SiteParams m_bondSites;    // "BondSites"
    SiteParams m_sinterSites;  // "SinterSites"
    ParList m_params;          // "GeneralParList"
    PtString m_text5;
    PtString m_appName;        // "Name"
    int32_t m_value7 = 0;
    CycleSet m_cycles;         // "BondingCycles", in order
    int32_t m_autoNum = 0;

private:
    int32_t m_transient = 0;
};

using ApplicationSet = PtTypedSet<Application, 177>;
using ApplicationQuery = PtQueryOf<Application>;
