#pragma once
// The production state of a carrier on a pick-up site, and the pick-up site holding them.
//
// A state counts the dice of its carrier: the die index (-1 before the carrier was ever
// used) and the per-carrier manual-align switch are stored at once when they change; the
// auto number is stored with the state; the loaded flag and the carrier and site
// references are run-time values that the application binds again after a load.

#include "engine/db/proxy_slot.h"
#include "engine/db/shared_field.h"
#include "engine/db/site_parameter.h"

class DieCarrier;
struct IComCarrierState;
struct IAppPUSitePar;

class CarrierState : public PtObject {
    PT_CLASS(CarrierState, 165)
public:
    CarrierState() = default;
    // Die index -1, everything else 0 or empty.
    explicit CarrierState(const PtString& name) : m_name(name) {}
    explicit CarrierState(DbCtor t) : PtObject(t) {}
    CarrierState(const CarrierState&) = delete;
    CarrierState& operator=(const CarrierState&) = delete;
    // Detaches the wrapper and gives back the carrier and the site.
    ~CarrierState() override;

    void Activate() override;

    PtString getName() const { return m_name; }
    int32_t getDieIdx() const { return engine::sharedGet(m_dieIdx); }
    // Set the die index and store the state (depth 3).
    int setDieIdx(int32_t index);
    int incDieIdx();
    int32_t getAutoNumber() const { return m_autoNumber; }
    void putAutoNumber(int32_t number) { m_autoNumber = number; }
    // Gives back the held carrier (site) and holds the new one; null allowed.
    DieCarrier* getDieCarrier() const { return m_carrier; }
    void setDieCarrier(DieCarrier* carrier);
    SiteParameter* getSite() const { return m_site; }
    void setSite(SiteParameter* site);
    // The site's Enabled flag, 0 without a site.
    int32_t isSiteEnabled() const;
    int32_t getManualAlignEnabled() const { return m_startIdx; }
    // Sets the switch and stores the state (depth 3).
    int setManualAlignEnabled(int32_t enabled);
    int32_t isLoaded() const { return engine::sharedGet(m_loaded); }
    void setLoaded(int32_t loaded) { engine::sharedSet(m_loaded, loaded); }

    // The dice left: 0 without a carrier, the whole count while the index is -1, else
    // count - index.
    int32_t getLeftDice() const;
    // True when the index is negative or not below the count (always without a carrier);
    // false when the carrier fails while counting.
    bool isEmpty() const;

    // The COM wrapper with one added reference, made once; null when it cannot be created.
    IComCarrierState* getProxy();

    PtString m_name;
    int32_t m_dieIdx = -1;     // the next die in the carrier
    int32_t m_autoNumber = 0;
    int32_t m_startIdx = 0;    // the manual-align switch

private:
    DieCarrier* m_carrier = nullptr;  // transient, held
    engine::ProxySlot m_proxy;        // transient
    int32_t m_loaded = 0;             // transient
    SiteParameter* m_site = nullptr;  // transient, held
};

using CarrierStateSet = PtTypedSet<CarrierState, 179>;
using CarrierStateQuery = PtQueryOf<CarrierState>;

// An application's pick-up site with the states of the carriers on it. Its COM face is
// one object with two interfaces: IAppPUSitePar and the site's ISiteParameter.
class AppPUSitePar : public SiteParameter {
    PT_CLASS(AppPUSitePar, 166)
public:
    AppPUSitePar() = default;
    explicit AppPUSitePar(const PtString& name) : SiteParameter(name) {}
    explicit AppPUSitePar(DbCtor t) : SiteParameter(t) {}
    // The site copy with devType, and a new state of the same name (index -1, no carrier,
    // not loaded) for every state of the source, in order.
    AppPUSitePar(const AppPUSitePar& other);
    // The site copy with devType, without carrier states.
    struct WithoutStates {};
    AppPUSitePar(const AppPUSitePar& other, WithoutStates);

    void Activate() override;

    // The first state of that name, held for the caller, or null.
    CarrierState* getCarrierState(const PtString& name);
    CarrierStateSet& getCarrierStates() { return m_carrierStates; }

    // The ISiteParameter face of the IAppPUSitePar wrapper.
    ISiteParameter* getProxy() override;
    IAppPUSitePar* getAppProxy();

    CarrierStateSet m_carrierStates;

private:
    int32_t m_transient = 0;
    engine::ProxySlot m_appProxy;  // transient
    engine::KeptElements m_kept;   // transient: the states read with the site
};

using AppPUSiteParQuery = PtQueryOf<AppPUSitePar>;
