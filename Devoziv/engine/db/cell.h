#pragma once
// Single and multi cells: their sites, parameters and vision controller. The sites come
// before the parameters here, the reverse of the tray.

#include "engine/db/par_list.h"
#include "engine/db/site_parameter.h"

class Vision;

class SC : public Site {
    PT_CLASS(SC, 147)
public:
    SC() = default;
    explicit SC(DbCtor t) : Site(t), m_sites(t), m_params(t) {}

    // Deleting a cell deletes the model files of its vision controller's eye points first.
    int PreDelete(int mode, odb::PtLockArg lock, odb::PtWatchArg watch) override;

    SiteParams m_sites;  // embedded: "SitesList"
    ParList m_params;    // embedded: "GeneralParList"
    Vision* m_vision = nullptr;
};

class MC : public Site {
    PT_CLASS(MC, 148)
public:
    MC() = default;
    explicit MC(DbCtor t) : Site(t), m_sites(t), m_params(t) {}

    int PreDelete(int mode, odb::PtLockArg lock, odb::PtWatchArg watch) override;

    SiteParams m_sites;
    ParList m_params;
    Vision* m_vision = nullptr;
};

using SCSet = PtTypedSet<SC, 174>;
using MCSet = PtTypedSet<MC, 175>;
using SCQuery = PtQueryOf<SC>;
using MCQuery = PtQueryOf<MC>;
