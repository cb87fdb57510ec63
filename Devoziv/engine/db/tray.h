#pragma once
// A tray: its parameters and its sites, each a CarrierSite naming the die carrier placed
// there. The tray has no vision controller. Its list is built by name (missing names added
// with their defaults) whenever it is made, copied or read from the database.

#include "engine/db/par_list.h"
#include "engine/db/site_parameter.h"

#include "com/devoziv_lib.h"
#include "comrt/binding.h"

class DieCarrier;

class Tray : public Site {
    PT_CLASS(Tray, 146)
public:
    Tray() = default;
    // A new tray of that name: no sites, "Width (X Dimension)" 50.0, "Height (Y Dimension)" 40.0.
    explicit Tray(const PtString& name);
    // A copy under a new name: the site part, a copy of the list, and a new CarrierSite for
    // each source site naming the same carrier (the carriers are shared, not copied).
    Tray(const PtString& newName, const Tray& source);
    explicit Tray(DbCtor t) : Site(t), m_params(t), m_sites(t) {}
    Tray& operator=(const Tray&) = delete;
    ~Tray() override;

    void Activate() override;
    // Places the tray with its sites in the database.
    int Assign(PtBase* base, void* transaction = nullptr) override;

    void buildParameters();
    // A new CarrierSite of that name on the carrier, appended; the append's result. Not
    // stored: the changes reach the database with the next save.
    int addSite(const PtString& name, DieCarrier* carrier);
    // Likewise inserted before position (InsertPar); 0 with the tray unchanged for a position
    // beyond the count.
    int insertSite(const PtString& name, DieCarrier* carrier, int32_t position);
    // Puts the carrier on the site of that alias: 1; 0 with a trace line and nothing changed
    // when the tray has no such site.
    int editSite(const PtString& alias, DieCarrier* carrier);
    // Every parameter back to its default, then the tray is stored (depth 3); 1 when stored.
    int changeParlist();
    ITray* getProxy();

    SiteParams& getSitesList() { return m_sites; }
    ParList& getGeneralParList() { return m_params; }

    ParList m_params;    // embedded: "GeneralParList"
    SiteParams m_sites;  // embedded: "SitesList"

private:
    comrt::WrapperHolder<ITray> m_proxy{CLSID_Tray};  // transient
};

using TraySet = PtTypedSet<Tray, 176>;
using TrayQuery = PtQueryOf<Tray>;
