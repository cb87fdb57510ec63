#pragma once
// A tray: its parameters and its sites.

#include "engine/db/par_list.h"
#include "engine/db/site_parameter.h"

class Tray : public Site {
    PT_CLASS(Tray, 146)
public:
    Tray() = default;
    explicit Tray(DbCtor t) : Site(t), m_params(t), m_sites(t) {}

    ParList m_params;    // embedded: "GeneralParList"
    SiteParams m_sites;  // embedded: "SitesList"
};

using TraySet = PtTypedSet<Tray, 176>;
using TrayQuery = PtQueryOf<Tray>;
