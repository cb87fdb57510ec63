#pragma once
// The die recipe: its parameter lists, vision controller, dispense sets and stamping shape.
//
// A die builds its eight lists by name (only missing names are added, with their
// defaults) when it is made, copied and read from the database, so a die stored by an
// older build gains the parameters added since and keeps its edited values. Its carrier is
// not a member: it is the bonder's die carrier of the die's name whose type follows "Get
// Die From" (Bonder::getDieCarrierByName).
//
// Getters are keyed by list and parameter name and convert no units. A choice getter gives
// -1 (index), false (flag), 0 (mask), -90 (rotation), DIE_CARRIER_UNKNOWN_TYPE or "0"
// (carrier type name) when the value is none of its choices.

#include "engine/db/dispense.h"
#include "engine/db/held_ref.h"
#include "engine/db/kept_elements.h"
#include "engine/db/site.h"

#include "com/devoziv_lib.h"
#include "comrt/binding.h"

class DieCarrier;
class GridCarrier;
class Vision;

class Die : public Site {
    PT_CLASS(Die, 145)
public:
    Die() = default;
    explicit Die(DbCtor t)
        : Site(t), m_generalParams(t), m_cycleParams(t), m_puParams(t), m_bondParams(t),
          m_stampingParams(t), m_fluxingParams(t), m_flipperParams(t), m_precisingParams(t)
    {
    }
    // A new die of that name: every list at its defaults, the vision controller with its
    // seven tasks, no dispense set, stamping shape or sinter carrier; dimensions taught.
    explicit Die(const PtString& name);
    // A copy under a new name: the site part, deep copies of the lists, the stamping shape,
    // every dispense set and the vision controller (each in the source's database); no
    // sinter carrier until the copy is first asked for one.
    Die(const PtString& newName, const Die& source);
    Die& operator=(const Die&) = delete;
    // Gives back what the die holds; deletes nothing from the database.
    ~Die() override;

    // Read from the database: the wrapper dropped and, unless a restore reads this die from
    // its backup, the alignment state reset and the lists completed.
    void Activate() override;
    // Keeps what memory holds of the lists and sets first: the re-read entries of a set do
    // not hold their elements, so an unsaved edit would otherwise leave with its element.
    int Refresh(odb::PtLockArg lock = -1, odb::PtWatchArg watch = -1) override;
    int PostRefresh(int result) override;
    // Deleting a die deletes the model files of its vision controller's eye points first.
    int PreDelete(int mode, odb::PtLockArg lock, odb::PtWatchArg watch) override;

    // The COM wrapper (IDie), made once, with one added reference; null when it cannot be
    // made.
    IDie* getProxy();

    // Adds what is missing: the vision controller with its tasks, then every list's missing
    // parameters ("Bond Offsets" whole); "Get Die From" gets the current choices.
    void buildParameters();
    // Every parameter of the die back to its default (and those of its carrier and sinter
    // carrier); vision, dispense sets and shape stay. Stores the die (depth 3); 1. stored,
    // when given, receives the store's result (0 when written).
    int changeParlist(int* stored = nullptr);
    // Stores the die (depth 3), then makes sure of its carrier. 0 when stored.
    int Save();
    // Asks the bonder for a carrier of the die's name matching "Get Die From"; the answer
    // is not used. Nothing while the running session has no bonder that makes carriers.
    void ensureCarrier();
    // A parameter or list of the die was changed since it was read or stored.
    bool IsChanged();
    // Clear the taught flags of the alignment and of both reference points (not marked
    // changed).
    void setAlignUnTaught() { m_alignTaught = 0; }
    void setRefPointUnTaught()
    {
        setFirstRefPointTaught(0);
        setSecondRefPointTaught(0);
    }
    // Re-reads the die, then its general, cycle, pick-up, bond and stamping lists with
    // every parameter (the other lists keep what memory holds). 0 when the die was read.
    int refreshForEditing();

    // ----- the lists
    ParList& getGeneralParList() { return m_generalParams; }
    ParList& getCycleParList() { return m_cycleParams; }
    ParList& getPUParList() { return m_puParams; }
    ParList& getBondParList() { return m_bondParams; }
    ParList& getStampingParList() { return m_stampingParams; }
    ParList& getFluxingParList() { return m_fluxingParams; }
    ParList& getFlipperParList() { return m_flipperParams; }
    ParList& getPrecisingParList() { return m_precisingParams; }
    Vision* getVision() const { return m_vision; }

    // ----- GeneralParList
    double getWidth();
    double getHeight();
    double getThickness();
    // Bit i for i x 90 degrees: "0" 1, "0,90" 3, "0,180" 5, "0,90,180,270" 15.
    int32_t getDieOrientations();
    DIE_CARRIERS_TYPE getCarrierType();
    PtString getCarrierTypeName();
    // ----- CycleParList
    bool getDispensing();
    bool getStampingEnabled();
    int32_t getSurfaceDetection();
    bool getFlipper();
    int32_t getDieInkDot();
    bool getPickPlace();
    int32_t getFluxer();
    bool getHighAccuracyFlipChip();
    bool getULC();
    bool getULCAccurateTheta();
    double getULCAccurateThetaTolerance();
    int32_t getPostBondInspection();
    int32_t getPostBondInspectionWriteTo();
    PtString getPostBondInspectionFileName();
    int32_t getPrePickupAlign();
    int32_t getInCaseOfFailure();
    bool getCycleControlSinterEnabled();
    bool getPrecisingEnabled();
    // ----- PUParList
    int32_t getPickupToolRotation();
    PtString getPickupToolName();
    int32_t getPickupToolIndex();
    int32_t getPickupTime();
    int32_t getPickupForce();
    double getPickupSearchVelocity();
    double getPickupSearchHeight();
    bool getPickupActivateSolenoid();
    int32_t getPickupSolenoidDelay();
    int32_t getPickupSolenoidTime();
    bool getOneStepPickup();
    double getXPickupOffset();
    double getYPickupOffset();
    void setXPickupOffset(double value);
    void setYPickupOffset(double value);
    // ----- BondParList
    int32_t getBondTime();
    int32_t getBondForce();
    double getBondSearchVelocity();
    double getBondSearchHeight();
    bool getBondThicknessControl();
    double getBondLineThickness();
    double getZOffset();
    int32_t getContactTime();
    int32_t getScrubbing();
    int32_t getScrubbingDelay();
    int32_t getNumberOfCycles();
    double getXAmplitude();
    double getYAmplitude();
    double getXVelocity();
    double getYVelocity();
    int32_t getXCycles();
    int32_t getYCycles();
    bool getBondActivateSolenoid();
    int32_t getBondSolenoidDelay();
    int32_t getBondSolenoidTime();
    int32_t getGripperDelay();
    int32_t getGripperTime();
    bool getActivateUltrasonic();
    int32_t getUltrasonicDelay();
    int32_t getUltrasonicTime();
    bool getOneStepBond();
    PtString getKeepVacuumON();
    // The X, Y, Z and Theta of "Bond Offsets" group index (0 to 4: the offset for the
    // angle 90 x index). An index outside the groups (or a broken list) gives 0 with a
    // trace and leaves the outputs alone; 1 when read.
    int getBondOffsets(double& x, double& y, double& z, double& theta, int32_t group);
    // ----- StampingParList
    PtString getStamperToolName();
    int32_t getStampingTime();
    double getStampingSearchHeight();
    int32_t getStampingSearchForce();
    double getStampingSearchVelocity();
    int32_t getDippingTime();
    double getDippingHeightDelta();
    // ----- FluxingParList
    int32_t getFluxingTime();
    int32_t getFluxingForce();
    double getFluxingSearchVelocity();
    double getFluxingSearchHeight();
    double getFluxingUpVelocity();
    double getFluxingUpHeight();
    // ----- FlipperParList
    PtString getFlipMode();
    int32_t getFlipPlaceTime();
    int32_t getFlipPlaceForce();
    double getFlipPlaceSearchVelocity();
    double getFlipPlaceSearchHight();
    int32_t getFlipPickupTime();
    int32_t getFlipPickupForce();
    double getFlipPickupSearchVelocity();
    double getFlipPickupSearchHeight();
    int32_t getFlipAirPuffTime();
    // ----- PrecisingParList
    int32_t getPrecisingForce();
    double getPrecisingSearchVelocity();
    double getPrecisingSearchHeight();
    int32_t getPrecisingPickupTime();
    int32_t getPrecisingPlacementTime();
    double getPrecisingUpVelocity();
    double getPrecisingUpHeight();

    // ----- post-bond inspection timing (the counter lives in memory only)
    void resetInspectionCounter() { m_inspectionCounter = 0; }
    // With inspection enabled, counts a bonded die and answers true on every latency-th.
    bool isPostBondInspectionDue();
    int32_t inspectionCounter() const { return m_inspectionCounter; }

    // ----- the carrier's angle
    // The largest rotation in degrees at which the die still fits its waffle pocket (0.0
    // when it does not fit unrotated); -1.0 when its carrier is of another kind, and -1.0
    // with a trace when there is no carrier of its name.
    double maxDieAngle();
    // maxDieAngle for a waffle carrier with "Angle Calculation" "Auto", else "Maximum Angle
    // Calculation"; -1.0 with a trace when there is no carrier of the die's name.
    double getMaximumAngle();

    // ----- dispense sets (matched by the names of their tip and paste)
    // A new set named tip name + paste name (+ "_" until free), in the database, appended;
    // the die stored (depth 1). Held for the caller; null when the pair has a set already
    // or an argument is null.
    // stored, when given, receives the store's result (0 when written).
    DispenseSet* createDispenseSet(Tip* tip, Paste* paste, int* stored = nullptr);
    // Held for the caller, or null.
    DispenseSet* getDispenseSet(Tip* tip, Paste* paste);
    DispenseSet* getDispenseSetByName(const PtString& name);
    // The die's first set of the same tip and paste names leaves the die and the database;
    // the die stored (depth 1). 0 when none matches.
    // stored, when given, receives the store's result (0 when written).
    int deleteDispenseSet(DispenseSet* set, int* stored = nullptr);
    // The die's first set of exactly that name leaves the die and the database; the die
    // stored (depth 1). 0 when none has the name.
    int deleteDispenseSetByName(const PtString& name);
    DispenseSetSet& getAllDispenseSets() { return m_dispenseSets; }
    // A set made elsewhere, appended unless the die has one of its name (0 then).
    int addDispenseSet(DispenseSet* set);
    bool usesTip(Tip* tip);
    bool usesPaste(Paste* paste);
    void deleteDispenseSetsWithTip(Tip* tip);
    void deleteDispenseSetsWithPaste(Paste* paste);

    // ----- stamping shape and sinter carrier
    // Held for the caller, or null.
    DispenseShape* getStampingShape();
    // Stores the shape with its elements; another shape replaces the current one, which
    // is deleted from the database together with the store of the die's link (its record
    // and what is new in it: its stored parameters are not written). 0 when stored; on
    // a refused store the die keeps its current shape.
    int putrefStampingShape(DispenseShape* shape);
    // Not held; null until first asked for the list.
    GridCarrier* getSinterCarrier() const { return m_sinterHolder; }
    // The sinter carrier's list; the carrier (named after the die, in the database at
    // once) is made on the first call. The die is not stored here.
    ParList* getSinterParList();

    // Persistent members, in stored order.
    PtObject* m_unused = nullptr;  // kept empty
    ParList m_generalParams;       // embedded: "GeneralParList"
    ParList m_cycleParams;         // "CycleParList"
    ParList m_puParams;            // "PUParList"
    ParList m_bondParams;          // "BondParList"
    ParList m_stampingParams;      // "StampingParList"
    ParList m_fluxingParams;       // "FluxingParList"
    ParList m_flipperParams;       // "FlipperParList"
    ParList m_precisingParams;     // "PrecisingParList"
    GridCarrier* m_sinterHolder = nullptr;  // holder of the sinter parameter list
    Vision* m_vision = nullptr;
    PtString m_text11;             // copied with the die, read by no operation
    DispenseSetSet m_dispenseSets;
    DispenseShape* m_stampingShape = nullptr;

private:
    // Keeps the die's own holds on its vision controller, shape and sinter carrier in step
    // with the members.
    void holdMembers();
    // The die's database, or the main one while the die is in none.
    PtBase* database() const;
    // Depth 1; PT_ERR_NOT_ASSIGNED for a die of no database.
    int storeShallow();
    // Keeps every parameter of the lists (and of their nested lists) in memory, so edits
    // made one parameter at a time stay until the die is stored or goes. What is kept
    // already stays kept (one hold each).
    void keepParameters();
    // The carrier of the die's name, through the running bonder (not held), or null.
    DieCarrier* carrier();
    // Walks the sets: the first for which match is true, held for the caller, or null.
    template <class Match>
    DispenseSet* findSet(Match&& match);
    // Takes every set for which match is true out of the die and the database.
    template <class Match>
    void deleteSets(Match&& match);

    HeldRef<Vision> m_heldVision;                // transient
    HeldRef<DispenseShape> m_heldShape;          // transient
    HeldRef<GridCarrier> m_heldSinter;           // transient
    engine::KeptElements m_keptSets;             // transient: the sets read with the die
    engine::KeptElements m_keptParams;           // transient: the parameters read with it
    int32_t m_inspectionCounter = 0;             // transient
    comrt::WrapperHolder<IDie> m_proxy{CLSID_Die};  // transient
};

using DieSet = PtTypedSet<Die, 173>;
using DieQuery = PtQueryOf<Die>;

// Parameter names the die's getters read, where a name serves more than one caller.
namespace die_par {
inline constexpr const char* kWidth = "Width (X Dimension)";
inline constexpr const char* kHeight = "Height (Y Dimension)";
inline constexpr const char* kGetDieFrom = "Get Die From";
inline constexpr const char* kGetDieFromChoices = "Waffle|Wafer|Gel Pack|Reel Feeder|Workholder|None";
inline constexpr const char* kAngleCalculation = "Angle Calculation";
inline constexpr const char* kMaximumAngle = "Maximum Angle Calculation";
inline constexpr const char* kBondOffsets = "Bond Offsets";
inline constexpr const char* kBondOffsetsGroup = "Bond Offsets Group";
inline constexpr const char* kKeepVacuumON = "Keep Vacuum ON";
inline constexpr const char* kPostBondInspection = "Post-Bond Inspection";
inline constexpr const char* kPostBondInspectionLatency = "Post-Bond Inspection Latency";
}  // namespace die_par
