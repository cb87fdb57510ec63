#pragma once
// Sites of recipes and carriers: the site parameter, its tray, matrix and sinter variants,
// and the site list.

#include "engine/db/site.h"

class Vision;
class DieCarrier;

class SiteParameter : public Site {
    PT_CLASS(SiteParameter, 109)
public:
    SiteParameter() = default;
    explicit SiteParameter(DbCtor t) : Site(t) {}

    // The changed flag (member 19) is stored; a successful store or refresh clears it, a
    // failed one leaves the site counting as unsaved.
    void Activate() override;
    int PostStore(int result) override;
    int PostRefresh(int result) override;

    // Persistent members, in stored order.
    double m_correctedX = 0;
    double m_correctedY = 0;
    double m_correctedZ = 0;
    double m_correctedT = 0;
    PtString m_siteName;
    PtString m_alias;
    PtString m_deviceType;
    double m_x = 0;
    double m_y = 0;
    double m_z = 0;
    double m_t = 0;
    double m_focus = 0;
    int32_t m_enabled = 0;
    int32_t m_aligned = 0;
    int32_t m_bonded = 0;          // the production mark
    double m_ref1X = 0;
    double m_ref1Y = 0;
    double m_ref2X = 0;
    double m_ref2Y = 0;
    int32_t m_changed = 0;
    int32_t m_flag20 = 0;          // kept and copied with the site
    int32_t m_flag21 = 0;          // kept and copied with the site
    int32_t m_preBondAlign = 0;
    double m_value23 = 0;          // kept and copied with the site
    Vision* m_vision = nullptr;
    PtString m_currentSiteName;

protected:
    void* m_proxy = nullptr;  // transient: the COM wrapper, rebuilt on request
};

using SiteParameterSet = PtTypedSet<SiteParameter, 120>;
using SiteParameterQuery = PtQueryOf<SiteParameter>;

// A tray site with the carrier placed on it.
class CarrierSite : public SiteParameter {
    PT_CLASS(CarrierSite, 110)
public:
    CarrierSite() = default;
    explicit CarrierSite(DbCtor t) : SiteParameter(t) {}

    DieCarrier* m_carrier = nullptr;  // persistent
};

using CarrierSiteQuery = PtQueryOf<CarrierSite>;

// An ordered list of sites.
class SiteParams : public PtObject {
    PT_CLASS(SiteParams, 111)
public:
    SiteParams() = default;
    explicit SiteParams(DbCtor t) : PtObject(t) {}

    // Stores every site of the list with the same arguments, then the list itself.
    int Store(int mode = 3, odb::PtLockArg lock = -1, odb::PtWatchArg watch = -1) override;
    void Activate() override;

    SiteParameterSet m_sites;  // persistent

private:
    void* m_proxy = nullptr;  // transient
};

using SiteParamsQuery = PtQueryOf<SiteParams>;

// A multi-cell matrix site with the sub-sites generated for it.
class MatrixSite : public SiteParameter {
    PT_CLASS(MatrixSite, 205)
public:
    MatrixSite() = default;
    explicit MatrixSite(DbCtor t) : SiteParameter(t), m_subSites(t) {}

    SiteParams m_subSites;  // embedded
};

using MatrixSiteQuery = PtQueryOf<MatrixSite>;

// A sinter-film site of an application.
class SinterSite : public SiteParameter {
    PT_CLASS(SinterSite, 220)
public:
    SinterSite() = default;
    explicit SinterSite(DbCtor t) : SiteParameter(t) {}

    int32_t m_sinterIdx = 0;
    int32_t m_flag1 = 0;  // kept and copied with the site
};

using SinterSiteQuery = PtQueryOf<SinterSite>;
