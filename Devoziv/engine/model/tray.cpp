// Trays: construction and copies, their parameters, and the carrier sites.

#include "com/devoziv_lib.h"
#include "engine/db/cell.h"
#include "engine/db/die_carrier.h"
#include "engine/db/tray.h"
#include "engine/devices/core/trace.h"

namespace {

// Builds trays, whose parameters come from a small table and whose carrier sites live in a list
// embedded in the tray. Both constructors, loading and changeParlist go through buildParameters,
// which tops the list up from the table. A site fetched from the list comes held and is given back
// with Forget. Editing a site only marks it modified, while changeParlist stores the tray at once.
const cell_detail::ParRow kTrayRows[] = {
    {cell_par::kWidthX, PT_DOUBLE, PAR_LEN_UNIT, "50"},
    {cell_par::kHeightY, PT_DOUBLE, PAR_LEN_UNIT, "40"},
};

// Frees a site no list took.
void discard(SiteParameter* site)
{
    // A new site has no hold yet, so one is taken first and giving it back frees the site.
    site->Remember();
    site->Forget();
}

}  // namespace

Tray::Tray(const PtString& name)
{
    m_name = name;
    buildParameters();
}

Tray::Tray(const PtString& newName, const Tray& source) : Site(source), m_params(source.m_params)
{
    m_name = newName;
    m_placementX = 0;
    m_placementY = 0;
    m_placementT = 0;
    auto& sites = const_cast<SiteParams&>(source.m_sites);  // fetching elements takes holds
    for (int32_t i = 0; i < sites.Count(); ++i) {
        SiteParameter* site = sites.Item(i);
        if (!site)
            continue;
        // A plain site (one put in through the site list) keeps its members and names no
        // carrier.
        auto* carrierSite = dynamic_cast<CarrierSite*>(site);
        // The new tray gets site objects of its own, but each points at the same carrier as the
        // source's site.
        m_sites.append(new CarrierSite(*site, carrierSite ? carrierSite->getCarrier() : nullptr));
        site->Forget();
    }
    buildParameters();
}

Tray::~Tray() { m_proxy.release(); }

void Tray::Activate()
{
    Site::Activate();
    m_sites.keepSites();
    buildParameters();
    m_proxy.release();
}

int Tray::Assign(PtBase* base, void* transaction)
{
    if (int rc = Site::Assign(base, transaction); rc != 0)
        return rc;
    m_sites.assignSites(base);
    return 0;
}

void Tray::buildParameters() { cell_detail::addMissing(m_params, kTrayRows, std::size(kTrayRows)); }

int Tray::addSite(const PtString& name, DieCarrier* carrier) { return m_sites.append(new CarrierSite(name, carrier)); }

int Tray::insertSite(const PtString& name, DieCarrier* carrier, int32_t position)
{
    auto* site = new CarrierSite(name, carrier);
    const int rc = m_sites.InsertPar(site, position);
    // InsertPar answers 1 when the list took the site; after any other answer nobody owns it.
    if (rc != 1)
        discard(site);
    return rc;
}

int Tray::editSite(const PtString& alias, DieCarrier* carrier)
{
    SiteParameter* site = m_sites.GetSiteParByAlias(alias);
    auto* carrierSite = dynamic_cast<CarrierSite*>(site);
    if (!carrierSite) {
        // A plain site with this alias is held too, so its hold goes back before the refusal.
        if (site)
            site->Forget();
        engine::traceLog("Tray::editSite: tray \"" + m_name.str() + "\" has no carrier site of the alias \"" +
                             alias.str() + "\"; nothing changed",
                         2);
        return 0;
    }
    carrierSite->m_carrier = carrier;
    carrierSite->MarkModified();
    carrierSite->Forget();
    return 1;
}

int Tray::changeParlist()
{
    // Values set before are lost: width starts at 50 and height at 40 again.
    m_params.deleteAll();
    buildParameters();
    return Store(3) == 0 ? 1 : 0;
}

ITray* Tray::getProxy() { return m_proxy.getProxy(this); }

// The class's registration, beside its constructors and virtual functions.
PT_REGISTER_CLASS(Tray, Site, 146, 1)
    .QueryOffset(3)
    .Embedded(&Tray::m_params)
    .Embedded(&Tray::m_sites);
