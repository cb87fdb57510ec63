#pragma once
// A production recipe: its pick-up, bond and sinter sites, parameters and bonding cycles,
// and the production state that lets a run resume after an interruption.
//
// The production flags (material choices, resume, unload and load state) are persistent
// since class version 19; a record of an older version reads them as a new application
// starts them (all 0). Their setters change the member only: the state reaches the
// database when the application is stored.

#include "engine/db/cycle.h"
#include "engine/db/par_list.h"
#include "engine/db/proxy_slot.h"
#include "engine/db/shared_field.h"
#include "engine/db/site_parameter.h"

#include <atomic>
#include <vector>

class Bonder;
class CarrierState;
struct IApplication;

class Application : public PtObject {
    PT_CLASS(Application, 167)
public:
    Application() = default;
    // A new application: empty site lists and cycle set, every flag 0, its parameters
    // built.
    explicit Application(const PtString& name);
    // A copy under a new name: copies of the sites (pick-up sites with states of the same
    // names only, bond sites with their sub-sites, sinter sites with index and finished
    // flag) and of the parameters; no cycles, the flags as a new application has them.
    Application(const PtString& newName, const Application& source);
    explicit Application(DbCtor t)
        : PtObject(t), m_puSites(t), m_bondSites(t), m_sinterSites(t), m_params(t) {}
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;
    // Detaches the wrapper first.
    ~Application() override;

    // Clears its transient word and keeps the sites and parameters read with it;
    // unless a restore is in progress, completes the parameter list.
    void Activate() override;
    // Places the application with the sites of its lists in the database.
    int Assign(PtBase* base, void* transaction = nullptr) override;

    // The COM wrapper with one added reference, made once; null when it cannot be created.
    IApplication* getProxy();

    // --- parameters
    // Adds the parameters the list lacks, in table order, with their defaults; brings the
    // "Bonding Order" choices and the manual-alignment categories of existing ones up to
    // date.
    void buildParameters();
    // Every parameter back to its default; the application is stored (depth 3). 0 when
    // stored.
    int changeParlist();

    PtString getName() const { return m_appName; }
    SiteParams& getPUSites() { return m_puSites; }
    SiteParams& getBondSites() { return m_bondSites; }
    SiteParams& getSinterSites() { return m_sinterSites; }
    ParList& getGeneralParList() { return m_params; }

    PtString getTip();
    PtString getPaste();
    PtString getTipDisp2();
    PtString getPasteDisp2();
    int32_t getDispenseCycle();
    // -1 when "Dispense Segment Size" is not a long.
    int32_t getDispenseSegmentSize();
    int32_t getSurfaceDetection();
    int32_t getBondingOrder();
    int32_t getPickupDie();
    int32_t getFluxerSpeed();
    int32_t getStamperSpeed();
    int32_t getStirrerSpeed();
    // The value text as a whole number (truncated); 0 when it is not a finite number in
    // range.
    int32_t getHeatingDelay();
    bool isSpecialPickupOrderEnabled();
    bool getWHVacuum();
    bool getWHAir();
    bool getAllowManualAlignmentForSC();
    bool getAllowManualAlignmentForMC();
    bool getAllowManualAlignmentForWafer();
    bool getAllowManualPreBondAlignment();

    // --- sites: 1, or 0 when the position cannot be reached (the site is not made then)
    int addPUSite(const PtString& name);
    int InsertPUSite(const PtString& name, int32_t position);
    int addBondSite(const PtString& name);
    int InsertBondSite(const PtString& name, int32_t position);
    int addSinterSite(const PtString& name);
    int InsertSinterSite(const PtString& name, int32_t position);
    // Every bond site aligned / not aligned, stored at once in one store of the application.
    void setBondSitesAligned();
    void clearBondSitesAligned();
    // True when a bond site's devType is exactly "MTS"; with trace set, writes its trace
    // line first.
    bool isMTSExists(bool trace);

    // --- sinter entries: the first Enabled sinter site of that name; an unknown name
    // writes a trace line and gives the listed result. In memory only.
    int setSinterIdx(const PtString& name);                  // unknown: 1
    int32_t getSinterIsFinished(const PtString& name);       // unknown: 1
    void setSinterIsFinished(const PtString& name, int32_t finished);
    int incSinterIdx(const PtString& name);                  // unknown: 1
    int32_t getSinterIdx(const PtString& name);              // unknown: 0
    void setAllSinterIdx();
    bool getHasSinterMaterial();

    // --- flags: the setters write the member only
    int32_t getUseNewBondMaterial() const { return engine::sharedGet(m_useNewBondMaterial); }
    void putUseNewBondMaterial(int32_t v) { engine::sharedSet(m_useNewBondMaterial, v); }
    int32_t getUseNewPickupMaterial() const { return engine::sharedGet(m_useNewPickupMaterial); }
    void putUseNewPickupMaterial(int32_t v) { engine::sharedSet(m_useNewPickupMaterial, v); }
    int32_t getUseNewWafferCassette() const { return engine::sharedGet(m_useNewWafferCassette); }
    void putUseNewWafferCassette(int32_t v) { engine::sharedSet(m_useNewWafferCassette, v); }
    int32_t getUsedNewSinterMaterial() const { return engine::sharedGet(m_usedNewSinterMaterial); }
    void putUsedNewSinterMaterial(int32_t v) { engine::sharedSet(m_usedNewSinterMaterial, v); }
    int32_t getAlignSubstrate() const { return engine::sharedGet(m_alignSubstrate); }
    void putAlignSubstrate(int32_t v) { engine::sharedSet(m_alignSubstrate, v); }
    int32_t getFirstBondingCycleIdx() const { return engine::sharedGet(m_firstBondingCycleIdx); }
    void putFirstBondingCycleIdx(int32_t v) { engine::sharedSet(m_firstBondingCycleIdx, v); }
    int32_t getLastBondingCycleIdx() const { return engine::sharedGet(m_lastBondingCycleIdx); }
    void putLastBondingCycleIdx(int32_t v) { engine::sharedSet(m_lastBondingCycleIdx, v); }
    int32_t getCanResume() const { return engine::sharedGet(m_canResume); }
    int32_t getWasSubstrateUnload() const { return engine::sharedGet(m_wasSubstrateUnload); }
    int32_t getWasCarrierUnload() const { return engine::sharedGet(m_wasCarrierUnload); }
    int32_t isSubstrateLoaded() const { return engine::sharedGet(m_substrateLoaded); }
    int32_t isSubstrateAligned() const { return engine::sharedGet(m_substrateAligned); }
    // Any pick-up material (tray or wafer) is on the machine.
    int32_t isTrayLoaded() const { return engine::sharedGet(m_trayLoaded); }
    int32_t getAutoNum() const { return m_autoNum; }
    // The wafer cassette slot in use (0 to 24); not stored.
    int32_t getCurSlot() const { return m_curSlot.load(); }
    void putCurSlot(int32_t slot) { m_curSlot = slot; }
    void putAutoNum(int32_t v) { m_autoNum = v; }

    // --- production state
    void setSubstrateLoaded();
    void setSubstrateUnloaded();  // also WasSubstrateUnload
    // CanResume := 0: the substrate's sequence has ended. No store.
    void clearCanResume() { engine::sharedSet(m_canResume, 0); }
    // The first cycle of the stored set was started: its bond, or the element at its walk
    // position, may be done although its end is not stored. Set before the run's first
    // cycle and kept through the stores that take each done cycle out, so that a run taken
    // up after the process ended asks the operator. No store.
    int32_t getFrontCycleStarted() const { return engine::sharedGet(m_frontCycleStarted); }
    void putFrontCycleStarted(int32_t started) { engine::sharedSet(m_frontCycleStarted, started); }
    void setSubstrateAligned();
    void clearSubstrateAligned();
    void setTrayLoaded();
    void setTrayUnloaded();
    // The carrier state loaded (unloaded), WasCarrierUnload cleared (set). Null: nothing.
    void LoadCarrier(CarrierState* state);
    void UnloadCarrier(CarrierState* state);
    void loadCarriers();
    void unloadCarriers();
    // The loaded flag of every carrier state of every pick-up site, Enabled or not.
    void setCarriersLoaded(int32_t loaded);
    void setCanResume();
    void updateResumeState();
    void resetProductionState();
    void resetCarrierStates(int32_t newMaterial);
    // Binds the pick-up sites' carrier states to the bonder's carriers and trays, making
    // the missing states and deleting stale ones; a changed site is stored.
    void refreshCarrierStates(Bonder* bonder);
    // True when an Enabled pick-up site has a state with an Enabled site that is not empty.
    bool hasPickupMaterial();

    // --- bonding cycles
    CycleSet& getBondingCycles() { return m_cycles; }
    bool hasBondingCycles() const { return m_cycles.GetNum() > 0; }
    // 0 for a position outside the set.
    int32_t getBondCycleEnable(int32_t index);
    // A position outside the set changes nothing. The cycle stays in memory with its
    // change until the application is stored.
    void putBondCycleEnable(int32_t index, int32_t enabled);
    // Takes the cycle at index out of the set; its record is deleted by the application's
    // next store, with the set that no longer names it. 0 for a position outside the set
    // or a cycle that cannot be read (nothing changes then).
    int removeBondingCycle(int32_t index);
    // Takes the cycle at index out of the set and leaves it in the database: the cycle,
    // held for the caller, or null for a position outside the set or a cycle that cannot be
    // read (nothing changes then). storeRemovingCycles deletes it.
    Cycle* takeBondingCycle(int32_t index);
    // Stores the application as Store(3) does and deletes the cycles taken out, in one
    // transaction (a crash leaves the set and the cycles' records in step); gives back the
    // holds on them. 0 when nothing was written.
    int storeRemovingCycles(const std::vector<Cycle*>& taken);
    // The positions (multi-cell, single-cell and die index) whose cycle failed and was
    // consumed since the sequence was last stored new; kept in memory until the
    // application is stored.
    struct FailedPosition {
        int32_t mcIdx = -1, scIdx = -1, dieIdx = -1;
        bool operator==(const FailedPosition&) const = default;
    };
    std::vector<FailedPosition> getFailedPositions() const;
    void addFailedPosition(const FailedPosition& position);
    void clearFailedPositions() { m_failedPositions = PtString(); }

    // --- dice
    // The names of the dice the application picks, "|" between them, each once.
    PtString getDice();
    int32_t getDieManualAlignEnabled(const PtString& dieName);
    void setDieManualAlignEnabled(const PtString& dieName, int32_t enabled);

    // Persistent members, in stored order.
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
    // Version 19: the production flags.
    int32_t m_useNewBondMaterial = 0;
    int32_t m_useNewPickupMaterial = 0;
    int32_t m_alignSubstrate = 0;
    int32_t m_firstBondingCycleIdx = 0;
    int32_t m_lastBondingCycleIdx = 0;
    int32_t m_substrateLoaded = 0;
    int32_t m_substrateAligned = 0;
    int32_t m_wasSubstrateUnload = 0;
    int32_t m_wasCarrierUnload = 0;
    int32_t m_canResume = 0;
    int32_t m_frontCycleStarted = 0;
    int32_t m_useNewWafferCassette = 0;
    int32_t m_usedNewSinterMaterial = 0;
    int32_t m_trayLoaded = 0;
    // Version 20: the failed positions, "mc,sc,die" each, ";" between them.
    PtString m_failedPositions;

private:
    // The first Enabled sinter site of that name, held for the caller, or null.
    SinterSite* findSinterSite(const PtString& name);
    // The value text of a parameter of the list; empty when it is missing.
    PtString parText(const char* name);
    int32_t parChoiceIndex(const char* name);
    int32_t parLong(const char* name, int32_t fallback);

    int32_t m_transient = 0;
    std::atomic<int32_t> m_curSlot{0};  // transient
    engine::ProxySlot m_proxy;          // transient: the COM wrapper
    engine::KeptElements m_keptParams;  // transient: the parameters read with the list
    engine::KeptElements m_keptCycles;  // transient: cycles read and then switched
};

using ApplicationSet = PtTypedSet<Application, 177>;
using ApplicationQuery = PtQueryOf<Application>;

// Parameter names of the application's list.
namespace app_par {
inline constexpr const char* kSpecialPickupOrder = "Special Pickup Order";
inline constexpr const char* kWorkHolderVacuumAttachment = "Work Holder Vacuum Attachment";
inline constexpr const char* kDispenseToBondTimeCheck = "Dispense to Bond Time Check";
inline constexpr const char* kMaximumDispenseToBondTime = "Maximum Dispense to Bond Time";
inline constexpr const char* kExternalDispenseTimeFromStart = "External Dispense Time from Start";
inline constexpr const char* kExternalDispenseCycleTime = "External Dispense Cycle Time";
inline constexpr const char* kDispenseCycle = "Dispense Cycle";
inline constexpr const char* kDispenseSegmentSize = "Dispense Segment Size";
inline constexpr const char* kSurfaceDetection = "Surface Detection";
inline constexpr const char* kBondingOrder = "Bonding Order";
inline constexpr const char* kPickupDie = "Pickup Die";
inline constexpr const char* kFluxerSpeed = "Fluxer Speed";
inline constexpr const char* kStamperSpeed = "Stamper Speed";
inline constexpr const char* kStirrerSpeed = "Stirrer Speed";
inline constexpr const char* kWHVacuum = "WH Vacuum";
inline constexpr const char* kWHAir = "WH Air";
inline constexpr const char* kAllowManualAlignmentForSC = "Allow Manual Alignment for SC";
inline constexpr const char* kAllowManualPreBondAlignment = "Allow Manual PreBond Alignment";
inline constexpr const char* kAllowManualAlignmentForMC = "Allow Manual Alignment for MC";
inline constexpr const char* kAllowManualAlignmentForWafer = "Allow Manual Alignment for Wafer";
inline constexpr const char* kHeatingDelay = "Heating delay";
inline constexpr const char* kBondingOrderChoices = "As Programmed|By tool number|By Die";
}  // namespace app_par
