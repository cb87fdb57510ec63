#pragma once
// Sites of recipes and carriers: the site parameter, its tray, matrix and sinter variants,
// and the site list.
//
// A site owns a vision controller with the entry "Pre bond align" (configurations "1p"
// with 2 and "2p" with 4 eye points, "1p" active), made when the site is built by name
// and when a site read from the database has none. Placing a site in the database with
// Assign (the lists do) places its controller too, which names the model files.

#include "engine/db/kept_elements.h"
#include "engine/db/proxy_slot.h"
#include "engine/db/site.h"

class Vision;
class DieCarrier;
struct ISiteParameter;
struct ISiteParams;

class SiteParameter : public Site {
    PT_CLASS(SiteParameter, 109)
public:
    SiteParameter() = default;
    // A new site of that name: Enabled, alignment factor 1.0, its own vision controller.
    explicit SiteParameter(const PtString& name);
    explicit SiteParameter(DbCtor t) : Site(t) {}
    // Name, alias, coordinates, focus, Enabled, reference points, run-time index and
    // object, PreBondAlignEnabled, alignment factor and current site name; not Aligned,
    // bonded, the corrected coordinates, devType or the Site part (size, name, focus
    // position). The vision controller is a new copy of the source's.
    SiteParameter(const SiteParameter& other);
    SiteParameter& operator=(const SiteParameter&) = delete;
    // Detaches the wrapper and gives back the vision controller.
    ~SiteParameter() override;

    // The changed flag (member 19) is stored; a successful store or refresh clears it, a
    // failed one leaves the site counting as unsaved. A site read from the database starts
    // unchanged. A loaded site without a vision controller gets one.
    void Activate() override;
    int PostStore(int result) override;
    int PostRefresh(int result) override;
    // Places the site and its vision controller in the database.
    int Assign(PtBase* base, void* transaction = nullptr) override;

    // --- members
    PtString getName() const { return m_siteName; }
    double getX() const { return m_x; }
    double getY() const { return m_y; }
    double getZ() const { return m_z; }
    double getT() const { return m_t; }
    double GetFocus() const { return m_focus; }
    int32_t getEnabled() const { return m_enabled; }
    PtString getAlias() const { return m_alias; }
    PtString getDevType() const { return m_deviceType; }
    double getCorrectX() const { return m_correctedX; }
    double getCorrectY() const { return m_correctedY; }
    double getCorrectZ() const { return m_correctedZ; }
    double getCorrectT() const { return m_correctedT; }
    int32_t getAligned() const { return m_aligned; }
    int32_t getBonded() const { return m_bonded; }
    int32_t getPreBondAlignEnabled() const { return m_preBondAlign; }
    int32_t getRuntimeIndex() const { return m_flag20; }
    PtObject* getRuntimeObject() const { return m_runtimeObject; }
    double getAlignmentFactor() const { return m_value23; }
    PtString getCurrentSiteName() const { return m_currentSiteName; }
    void GetFirstRefPoint(double& x, double& y) const { x = m_ref1X; y = m_ref1Y; }
    void GetSecondRefPoint(double& x, double& y) const { x = m_ref2X; y = m_ref2Y; }
    bool IsChanged() const { return m_changed != 0; }

    // Set the member and mark the site changed; the owner saves.
    void putName(const PtString& name);
    void putX(double value);
    void putY(double value);
    void putZ(double value);
    void putT(double value);
    void putFocus(double value);
    void putEnabled(int32_t enabled);
    void putAlias(const PtString& alias);
    void putDevType(const PtString& devType);
    void putPreBondAlignEnabled(int32_t enabled);
    void SetFirstRefPoint(double x, double y);
    void SetSecondRefPoint(double x, double y);
    // The corrected coordinates and the alignment factor of the last substrate alignment.
    void setCorrected(double x, double y, double z, double t, double factor);

    // Set the member and store the site at once (depth 3).
    int setAligned();
    int clearAligned();
    int setBonded();
    int clearBonded();
    int putCurrentSiteName(const PtString& name);

    // Plain writes for the teaching commands.
    void setRuntimeIndex(int32_t index) { m_flag20 = index; }
    void setRuntimeObject(PtObject* object) { m_runtimeObject = object; }

    Vision* getVision() const { return m_vision; }

    // The COM wrapper with one added reference (the caller releases it), made once; null
    // when it cannot be created.
    virtual ISiteParameter* getProxy();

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
    int32_t m_flag20 = 0;          // the run-time index
    int32_t m_flag21 = 0;          // kept and copied with the site
    int32_t m_preBondAlign = 0;
    double m_value23 = 0;          // the alignment factor; 1.0 for a site built by name
    Vision* m_vision = nullptr;
    PtString m_currentSiteName;

protected:
    // Marks the site changed, in memory and for the database.
    void setChanged();
    // Copy of the site part of other that the subclasses extend (devType included).
    struct WithDevType {};
    SiteParameter(const SiteParameter& other, WithDevType);

private:
    // Makes the vision controller with its "Pre bond align" entry when the site has none.
    void ensureVision();
    // Keeps exactly one hold of ours on the current vision controller.
    void holdVision();

    Vision* m_heldVision = nullptr;      // transient
    PtObject* m_runtimeObject = nullptr; // transient, not held
    engine::ProxySlot m_proxy;           // transient: the COM wrapper
};

using SiteParameterSet = PtTypedSet<SiteParameter, 120>;
using SiteParameterQuery = PtQueryOf<SiteParameter>;

// A tray site with the carrier placed on it.
class CarrierSite : public SiteParameter {
    PT_CLASS(CarrierSite, 110)
public:
    CarrierSite() = default;
    // The carrier is a plain reference, not held.
    CarrierSite(const PtString& name, DieCarrier* carrier) : SiteParameter(name), m_carrier(carrier) {}
    // A copy of any site (the members a SiteParameter copy takes) standing for carrier.
    CarrierSite(const SiteParameter& site, DieCarrier* carrier) : SiteParameter(site), m_carrier(carrier) {}
    explicit CarrierSite(DbCtor t) : SiteParameter(t) {}

    DieCarrier* getCarrier() const { return m_carrier; }

    DieCarrier* m_carrier = nullptr;  // persistent
};

using CarrierSiteQuery = PtQueryOf<CarrierSite>;

// An ordered list of sites. The list holds the sites it was given or built while they are
// in it; sites handed out (Item, the lookups) are held for the caller, who gives them
// back (Forget). A removed site is deleted from the database with the list's next store.
class SiteParams : public PtObject {
    PT_CLASS(SiteParams, 111)
public:
    SiteParams() = default;
    explicit SiteParams(DbCtor t) : PtObject(t) {}
    // A new list of plain SiteParameter copies of the other list's sites, in order. A
    // list in a database of its own (not embedded) places the copy there and stores it.
    SiteParams(const SiteParams& other);
    SiteParams& operator=(const SiteParams&) = delete;

    // Stores every site of the list with the same arguments, then the list itself.
    int Store(int mode = 3, odb::PtLockArg lock = -1, odb::PtWatchArg watch = -1) override;
    void Activate() override;

    int32_t Count() const { return static_cast<int32_t>(m_sites.GetNum()); }
    SiteParameter* Item(int32_t index);
    // The first site of that name (alias) in list order, or null.
    SiteParameter* GetSiteParByName(const PtString& name);
    SiteParameter* GetSiteParByAlias(const PtString& alias);
    bool hasSite(const PtString& name);
    // Places the site in the list's database (when it has one) and appends it. Returns 1.
    int append(SiteParameter* site);
    // Inserts the site before the one at position; a negative position or the count
    // appends it. 0 for a position beyond the count: the site stays the caller's and the
    // list is unchanged.
    int InsertPar(SiteParameter* site, int32_t position);
    // Take the site(s) out of the list; each is deleted from the database (depth 1) when
    // the list (its owner) is next stored, and a refresh before then gives it back.
    void Remove(int32_t index);
    void RemoveByName(const PtString& name);
    void RemoveByAlias(const PtString& alias);  // the first only
    // RemoveByName, then the list is stored (depth 3).
    int purgeByName(const PtString& name);
    void Clear();
    // True when one of the sites is changed or a removal is not stored yet.
    bool IsChanged();
    // Appends plain SiteParameter copies of the other list's sites.
    void appendCopiesOf(const SiteParams& other);
    // Places the sites that are in no database yet in base (through their Assign).
    void assignSites(PtBase* base);
    // Keeps the sites read from the database in memory while the list is. A list read as
    // an object of its own does it when activated; an owner embedding one calls it from
    // its own activation.
    void keepSites() { m_kept.keepAll(m_sites); }

    // The COM wrapper with one added reference, made once; null when it cannot be created.
    ISiteParams* getProxy();

    SiteParameterSet m_sites;  // persistent

private:
    // Takes the site at index out of the list (deleted with the next store).
    void removeAt(uint32_t index);

    engine::ProxySlot m_proxy;    // transient
    engine::KeptElements m_kept;  // transient
};

using SiteParamsQuery = PtQueryOf<SiteParams>;

// A multi-cell matrix site with the sub-sites generated for it.
class MatrixSite : public SiteParameter {
    PT_CLASS(MatrixSite, 205)
public:
    MatrixSite() = default;
    explicit MatrixSite(const PtString& name) : SiteParameter(name) {}
    explicit MatrixSite(DbCtor t) : SiteParameter(t), m_subSites(t) {}
    // The site copy with devType and plain copies of the sub-sites.
    MatrixSite(const MatrixSite& other);
    // The site copy with devType, without sub-sites.
    struct WithoutSubSites {};
    MatrixSite(const MatrixSite& other, WithoutSubSites);

    // Places the site and its sub-sites in the database.
    int Assign(PtBase* base, void* transaction = nullptr) override;
    void Activate() override;

    SiteParams m_subSites;  // embedded
};

using MatrixSiteQuery = PtQueryOf<MatrixSite>;

// A sinter-film site of an application.
class SinterSite : public SiteParameter {
    PT_CLASS(SinterSite, 220)
public:
    SinterSite() = default;
    explicit SinterSite(const PtString& name) : SiteParameter(name) {}
    explicit SinterSite(DbCtor t) : SiteParameter(t) {}
    // The site copy with devType, the sinter index and the finished flag.
    SinterSite(const SinterSite& other)
        : SiteParameter(other, WithDevType{}), m_sinterIdx(other.m_sinterIdx), m_flag1(other.m_flag1)
    {
    }
    // The site copy with devType; sinter index and finished flag 0.
    struct WithoutSinterState {};
    SinterSite(const SinterSite& other, WithoutSinterState) : SiteParameter(other, WithDevType{}) {}

    int32_t m_sinterIdx = 0;
    int32_t m_flag1 = 0;  // the finished flag
};

using SinterSiteQuery = PtQueryOf<SinterSite>;
