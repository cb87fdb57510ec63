#pragma once
// The bonder: the root of the machine and recipe model. It holds the collections of
// recipe objects, the sets of tips, pastes, tools, reel feeders and users, its devices and
// its four parameter lists.

#include "engine/db/bonder_lists.h"
#include "engine/db/dispense.h"
#include "engine/db/kept_elements.h"
#include "engine/db/reel_feeder_device.h"
#include "engine/db/tool.h"
#include "engine/db/user.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class BHead;
class eff;
class Flipper;
class linAx;
class LLDObjFactory;
class sensor;
class simReaction;
class Tip;
class Paste;
class DieCarrier;
struct IBonder;
class Fluxer;
class Preciser;
class WaferDevice;
class Equipment;
namespace pugi {
class xml_node;
}

class Bonder : public sysObj {
    PT_CLASS(Bonder, 163)
public:
    Bonder();
    explicit Bonder(DbCtor t)
        : sysObj(t), m_generalParams(t), m_stationParams(t), m_flipStationParams(t), m_fluxStationParams(t)
    {
    }

    ~Bonder() override;

    // A loaded bonder starts outside its re-initialisation (member 29 cleared).
    void Activate() override;

    // Lookups by name: the first element of that name in its collection's order, or null
    // (also while the collection object is missing). The bonder's object lock guards the
    // collection and what the lookups keep; the query runs under the database's lock. The
    // object returned is NOT held for the caller: the bonder keeps what its lookups found
    // in memory while the bonder is there, so it stays valid as long as the bonder (a
    // collection read from the database does not hold its elements by itself). A caller
    // that keeps it across a deletion from the database takes its own hold with Remember.
    // The search runs in the bonder's own database; during an application restore the
    // backup's bonder answers for the backup.
    Die* getDieByName(const PtString& name);
    Tray* getTrayByName(const PtString& name);
    // The die carrier of that name, only when a die of that name exists and the carrier's
    // type is the die's carrier type ("Get Die From"); a stale carrier of another type, or
    // one whose die is gone, gives null. Not held, as above.
    DieCarrier* getDieCarrierByName(const PtString& name);

    // ----- life cycle
    // initialize, then the head's periodic Z initialisation from "Periodic Z Init", then
    // watchWaferDiameter. The start-up (prepare, initialize, resetParameters) is defined
    // with the other start-up code in engine/root.
    void prepare();
    // Makes this bonder record the wafer table's measured diameters.
    void watchWaferDiameter();
    // Collections, devices, parameters, station objects, tools, reel feeders, the default
    // user and the migration of older sets; with the reset flag set only the parameters.
    void initialize();
    // Every bonder parameter back to its default; the bonder is stored.
    void resetParameters();
    // The wrapper with one added reference, made on first use; null when it cannot be made.
    IBonder* getProxy();

    // ----- recipe collections (counts, by index, add, remove, copy)
    int32_t getDieNumber();
    int32_t getSCNumber();
    int32_t getMCNumber();
    int32_t getTrayNumber();
    int32_t getApplicationsNumber();
    // Held for the caller (Forget), or null.
    Die* getDieByIndex(int32_t index);
    SC* getSingleCellByIndex(int32_t index);
    MC* getMultiCellByIndex(int32_t index);
    Tray* getTrayByIndex(int32_t index);
    Application* getApplicationByIndex(int32_t index);
    // The first element of that name, held for the caller, or null; under the object lock.
    SC* getSingleCellByName(const PtString& name);
    MC* getMultiCellByName(const PtString& name);
    Application* getApplicationByName(const PtString& name);
    // 1 when added, 0 when the database refused.
    int addNewDie(const PtString& name);
    int addNewSingleCell(const PtString& name);
    int addNewMultiCell(const PtString& name);
    int addNewTray(const PtString& name);
    int addNewApplication(const PtString& name);
    // A copy of the first element named source under the new name; 0 without a source.
    int createDieFrom(const PtString& source, const PtString& name);
    int createSingleCellFrom(const PtString& source, const PtString& name);
    int createMultiCellFrom(const PtString& source, const PtString& name);
    int createTrayFrom(const PtString& source, const PtString& name);
    int createApplicationFrom(const PtString& source, const PtString& name);
    // The sites naming the element go first, then the element; 1, 0 when a fetch failed.
    int removeDie(const PtString& name);
    int removeSC(const PtString& name);
    int removeMC(const PtString& name);
    int removeTray(const PtString& name);
    int removeApplication(const PtString& name);

    // ----- die carriers
    int32_t getDieCarrierNumber();
    int32_t getDieCarrierNumberOfType(int32_t type);
    DieCarrier* getDieCarrierByIndex(int32_t index);
    DieCarrier* getDieCarrierByIndexOfType(int32_t type, int32_t index);
    DieCarrier* findDieCarrierByName(const PtString& name);
    bool getDieCarrierTypeOfDie(const PtString& name, int32_t& type);
    bool addNewDieCarrier(const PtString& name);
    bool removeDieCarrier(const PtString& name);
    bool createDieCarrierFrom(const PtString& source, const PtString& destination);

    // ----- tips, pastes, tools, reel feeders, users
    Tip* createTip(const PtString& name);
    Tip* getTipByName(const PtString& name);
    TipSet* getTips() { return &m_tips; }
    bool deleteTip(Tip* tip);
    Paste* createPaste(const PtString& name);
    Paste* getPasteByName(const PtString& name);
    PasteSet* getPastes() { return &m_pastes; }
    bool deletePaste(Paste* paste);
    // TOOL_TYPE_ALL: the bonder's own set (owned false); any other type a new set (owned).
    ToolSet* getTools(int32_t type, bool& owned);
    void ensureTool(const PtString& name, int32_t type);
    void ensureReelFeederDevice(const PtString& name, int32_t number);
    ReelFeederDevice* createReelFeederDevice(const PtString& name, int32_t number);
    ReelFeederDeviceSet* getRFDevices() { return &m_reelFeeders; }
    ReelFeederDevice* getReelFeederDevice(const PtString& name);
    UserSet* getUsers() { return &m_users; }
    bool addUser(const PtString& name, const PtString& password, int32_t category);
    // The built-in user (User::newBuiltIn) under name, unless a user has that name.
    bool addBuiltInUser(const PtString& name, int32_t category);
    bool removeUser(const PtString& name);
    static PtString getUserCategory(int32_t value);
    static int32_t getUserCategoryIndex(const PtString& name);

    // ----- parameters
    ParList* generalParList() { return &m_generalParams; }
    ParList* bonderStationsParList() { return &m_stationParams; }
    ParList* flipStationParList() { return &m_flipStationParams; }
    ParList* fluxStationParList() { return &m_fluxStationParams; }
    double getSearchVelocity();
    double getOvertravel();
    int32_t getDebounceTime();
    int32_t getAirpuffTime();
    int32_t getDefaultForceForHeightMeasurement();
    double getResetHeight();
    void setResetHeight(double value);
    double getMaximumTemperatureFactor();
    void setMaximumTemperatureFactor(double value);
    double getMinimumTemperatureFactor();
    void setMinimumTemperatureFactor(double value);
    int32_t getSettlingTime();
    double getWaferDeviceDiameter();
    void setWaferDeviceDiameter(double value);
    // Sets "Wafer Device diameter" and stores the list (the wafer Y axis measured it).
    void recordWaferDiameter(double diameter);
    double getUSThetaSF();
    double getRegularThetaSF();
    double getAngleRange();
    double getStartAngle();
    int32_t getNumberOfCycles();
    void setNumberOfCycles(int32_t value);
    double getStationValue(const char* name);
    void setStationValue(const char* name, double value);
    // The stations by name (set: in memory, not stored; the caller stores the list).
    double getDisposeStationX() { return getStationValue("Dispose Station X"); }
    void setDisposeStationX(double v) { setStationValue("Dispose Station X", v); }
    double getDisposeStationY() { return getStationValue("Dispose Station Y"); }
    void setDisposeStationY(double v) { setStationValue("Dispose Station Y", v); }
    double getDisposeStationZ() { return getStationValue("Dispose Station Z"); }
    void setDisposeStationZ(double v) { setStationValue("Dispose Station Z", v); }
    double getPurgeStationX() { return getStationValue("Purge Station X"); }
    void setPurgeStationX(double v) { setStationValue("Purge Station X", v); }
    double getPurgeStationY() { return getStationValue("Purge Station Y"); }
    void setPurgeStationY(double v) { setStationValue("Purge Station Y", v); }
    double getLoadCellX() { return getStationValue("Load Cell X"); }
    void setLoadCellX(double v) { setStationValue("Load Cell X", v); }
    double getLoadCellY() { return getStationValue("Load Cell Y"); }
    void setLoadCellY(double v) { setStationValue("Load Cell Y", v); }
    double getPickUpAxisLoadUnloadStation() { return getStationValue("Pick Up Axis Load/Unload Station"); }
    void setPickUpAxisLoadUnloadStation(double v) { setStationValue("Pick Up Axis Load/Unload Station", v); }
    double getWorkHolderAxisLoadUnloadStation() { return getStationValue("Work Holder Axis Load/Unload Station"); }
    void setWorkHolderAxisLoadUnloadStation(double v) { setStationValue("Work Holder Axis Load/Unload Station", v); }
    double getHeadLoadUnloadStationX() { return getStationValue("Head Load/Unload Station X"); }
    void setHeadLoadUnloadStationX(double v) { setStationValue("Head Load/Unload Station X", v); }
    double getHeadLoadUnloadStationY() { return getStationValue("Head Load/Unload Station Y"); }
    void setHeadLoadUnloadStationY(double v) { setStationValue("Head Load/Unload Station Y", v); }
    double getHeadStampingStationX() { return getStationValue("Head Stamping Station X"); }
    void setHeadStampingStationX(double v) { setStationValue("Head Stamping Station X", v); }
    double getHeadStampingStationY() { return getStationValue("Head Stamping Station Y"); }
    void setHeadStampingStationY(double v) { setStationValue("Head Stamping Station Y", v); }
    double getHeadFluxingStationX() { return getStationValue("Head Fluxing Station X"); }
    void setHeadFluxingStationX(double v) { setStationValue("Head Fluxing Station X", v); }
    double getHeadFluxingStationY() { return getStationValue("Head Fluxing Station Y"); }
    void setHeadFluxingStationY(double v) { setStationValue("Head Fluxing Station Y", v); }
    double getHeadFluxingStationZ() { return getStationValue("Head Fluxing Station Z"); }
    void setHeadFluxingStationZ(double v) { setStationValue("Head Fluxing Station Z", v); }
    double getPreciserStationX() { return getStationValue("Preciser Station X"); }
    void setPreciserStationX(double v) { setStationValue("Preciser Station X", v); }
    double getPreciserStationY() { return getStationValue("Preciser Station Y"); }
    void setPreciserStationY(double v) { setStationValue("Preciser Station Y", v); }
    double getPreciserStationZ() { return getStationValue("Preciser Station Z"); }
    void setPreciserStationZ(double v) { setStationValue("Preciser Station Z", v); }
    int32_t getFluxerPulseLength();
    int32_t getFluxerPulseNumber();
    double getFlipValue(const char* name);
    void setFlipValue(const char* name, double value);
    // The flipper's stations by name (set: in memory, not stored).
    double getFlipperInputStationX() { return getFlipValue("Flipper Input Station X"); }
    void setFlipperInputStationX(double v) { setFlipValue("Flipper Input Station X", v); }
    double getFlipperInputStationY() { return getFlipValue("Flipper Input Station Y"); }
    void setFlipperInputStationY(double v) { setFlipValue("Flipper Input Station Y", v); }
    double getFlipperInputStationZ() { return getFlipValue("Flipper Input Station Z"); }
    void setFlipperInputStationZ(double v) { setFlipValue("Flipper Input Station Z", v); }
    double getFlipperOutputStationX() { return getFlipValue("Flipper Output Station X"); }
    void setFlipperOutputStationX(double v) { setFlipValue("Flipper Output Station X", v); }
    double getFlipperOutputStationY() { return getFlipValue("Flipper Output Station Y"); }
    void setFlipperOutputStationY(double v) { setFlipValue("Flipper Output Station Y", v); }
    double getFlipperOutputStationZ() { return getFlipValue("Flipper Output Station Z"); }
    void setFlipperOutputStationZ(double v) { setFlipValue("Flipper Output Station Z", v); }
    int32_t getFlipperPulseLength();
    int32_t getFlipperPulseNumber();
    int32_t getCompensationPulses();
    int isTemperatureCompensationEnabled();
    int isNILogicTraditional();
    int isMonitorAxesLimitsEnabled();
    int isTraceabilityEnabled();
    int isDoubleDispenserEnabled();
    int isTraceAutonames();
    int isBondMaterialLoadingManual();
    int isWaffleWaferSensorOpen();
    int isPeriodicZInit();
    int isUltrasonicPowerAuto();
    int getUltrasonicEnabled();
    // The head's Z axis re-initialises every "Number of Cycles" moves, or never.
    void setPeriodicZInit(bool enable);

    // ----- where-used: the names of the users of an object, joined by ", " in collection
    // order (each named once), and whether any was found. Names compare exactly.
    bool singleCellsContainingDie(const PtString& dieName, PtString& names);
    bool multiCellsContainingSC(const PtString& scName, PtString& names);
    bool traysContainingDieCarrier(const PtString& carrierName, PtString& names);
    bool applicationsContainingTray(const PtString& trayName, PtString& names);   // pick-up sites
    bool applicationsContainingMC(const PtString& mcName, PtString& names);       // bond sites
    bool applicationsContainingDieOnSinter(const PtString& dieName, PtString& names);
    bool diceContainingTip(Tip* tip, PtString& names);      // a dispense set of the tip's name
    bool diceContainingPaste(Paste* paste, PtString& names);
    bool applicationsContainingTip(Tip* tip, PtString& names);  // the parameter "Tip" only
    bool applicationsContainingPaste(Paste* paste, PtString& names);
    // The dice taking their dice from that carrier type, joined by "|"; waffle also lists
    // the gel-pack dice.
    PtString GetDiceOnDevice(DIE_CARRIERS_TYPE type);

    // ----- wafer coordinates: wafer X = table X + head X, wafer Y = table Y - head Y. Each
    // reads the table's and the head's current positions (0 for a device not bound); the
    // results hold while both stand still.
    struct WaferFrame {
        double tableX = 0, tableY = 0, headX = 0, headY = 0;
        double waferX() const { return tableX + headX; }
        double waferY() const { return tableY - headY; }
        double tableXFor(double waferX) const { return waferX - headX; }
        double tableYFor(double waferY) const { return headY + waferY; }
        double headXFor(double waferX) const { return waferX - tableX; }
        double headYFor(double waferY) const { return tableY - waferY; }
    };
    WaferFrame currentWaferFrame();
    double getWaferX() { return currentWaferFrame().waferX(); }
    double getWaferY() { return currentWaferFrame().waferY(); }
    double toWaferTableX(double waferX) { return currentWaferFrame().tableXFor(waferX); }
    double toWaferTableY(double waferY) { return currentWaferFrame().tableYFor(waferY); }
    double toHeadX(double waferX) { return currentWaferFrame().headXFor(waferX); }
    double toHeadY(double waferY) { return currentWaferFrame().headYFor(waferY); }
    static double addOffset(double a, double b) { return a + b; }
    static double addOffset2(double a, double b) { return a + b; }
    static double subtractOffset(double a, double b) { return a - b; }
    static double subtractOffset2(double a, double b) { return a - b; }
    // The client's conversion: x and y replaced by the table targets.
    void calcWaferXY(double& x, double& y);
    // The wafer stations of the station list (set: in memory, not stored).
    double getWaferLoadUnloadStationX() { return getStationValue("Wafer Load/Unload Station X"); }
    double getWaferLoadUnloadStationY() { return getStationValue("Wafer Load/Unload Station Y"); }
    double getWaferLoadUnloadStationT() { return getStationValue("Wafer Load/Unload Station T"); }
    double getWaferEjectorX() { return getStationValue("Wafer Ejector X"); }
    double getWaferEjectorY() { return getStationValue("Wafer Ejector Y"); }
    double getWaferEjectorFocus() { return getStationValue("Wafer Ejector Focus"); }
    void setWaferLoadUnloadStationX(double v) { setStationValue("Wafer Load/Unload Station X", v); }
    void setWaferLoadUnloadStationY(double v) { setStationValue("Wafer Load/Unload Station Y", v); }
    void setWaferLoadUnloadStationT(double v) { setStationValue("Wafer Load/Unload Station T", v); }
    void setWaferEjectorX(double v) { setStationValue("Wafer Ejector X", v); }
    void setWaferEjectorY(double v) { setStationValue("Wafer Ejector Y", v); }
    void setWaferEjectorFocus(double v) { setStationValue("Wafer Ejector Focus", v); }

    // ----- recipe copies
    // A copy of the source die's set under the destination name on the destination die; a
    // set of that name there is replaced (that set only). False for the same die and name,
    // a missing die or source set, or a refused add.
    bool createDispenseSetFrom(const PtString& sourceDie, const PtString& sourceSet, const PtString& destinationDie,
                               const PtString& destinationSet);
    // The destination die gets a copy of the source die's stamping shape; false for one die
    // named twice, a missing die or a source without a shape.
    bool createStampShapeFrom(const PtString& sourceDie, const PtString& destinationDie);

    // ----- database copies (bonder_backup.cpp). Folders are paths under the data root.
    // The open database's folder copied into folder (created when missing), each file under
    // a temporary name first; stores wait outside while it runs (external backup).
    bool copyAllDB(const PtString& folder);
    // The backup database's folder replaced by a copy of folder, which must hold a database
    // ("objects.dat"); the copy is staged beside it and swapped in, so a failure leaves the
    // previous backup whole. The next start applies it to the main database.
    bool restoreALLDB(const PtString& folder);
    // The main database's files replaced by those of folder (refused, nothing touched,
    // unless folder holds a database that opens). The objects in memory belong to the
    // replaced files, so from then on every store and delete is refused with a log line
    // naming the restart, which runs on the copied database.
    bool copyAllDBBack(const PtString& folder);

    // ----- application restore from a backup database opened beside the main one
    // (application_restore.cpp). Only one backup is open at a time.
    // Opens the database at location as the backup and lists its applications; false when
    // it does not open or holds no bonder.
    bool restoreAllApplications(const PtString& location);
    // The backup's application names, each followed by "|".
    PtString listRestoreApplication() const { return m_restoreList; }
    // Restores one application; destination receives the name its copy got; closes the
    // backup. False, nothing changed, with no backup open or a source it lacks.
    bool addRestoreSelectedApp(const PtString& source, PtString& destination);
    // Restores every application of the backup, then closes it; false with none open.
    bool addRestoreAllApp();
    // Releases the backup; true.
    bool closeRestoreDB();
    // Copies the backup's application source and what it refers to into the main database,
    // names made free by appending 1, 2, ...; destination holds the wanted name and
    // receives the given one.
    bool restoreApplication(const PtString& source, PtString& destination);

    // ----- equipment restore: the wafer device, head, flipper and fluxer replaced by
    // copies of those of the restored root's bonder (restoredRoot()), each stored with what
    // it reaches (the head with copies of its four parts); the replaced objects leave
    // memory and stay in the database. False, nothing changed, without a restored bonder.
    bool restoreDevicesFrom();
    // Binds the restored copies to the machine and starts their workers, as a start does;
    // called once the restore's device factory is in place.
    void startRestoredDevices();
    // ----- the fluxer: Fluxer::move on the caller's thread; 0 without a fluxer
    int FluxerMove(int32_t direction);

    // ----- vacuum and air; 1 done, 0 failed (a missing device refuses with 1022)
    int setPUSVacuum(bool on);
    int setWHVacuum(bool on);
    int setWHAir(bool on);
    int setPreciserVacuum(bool on);
    // Preciser ON (or OFF), then its readiness waited for (30000 ms): the wait's result,
    // also when the command was refused.
    int switchPreciser(bool on);
    int setWaferStretcher(bool down);
    int isWHVacuumOn();
    int isPUSVacuumOn();
    int getWaferStretcher();

    // ----- flipper (bonder_stations.cpp)
    // One rotation on the caller's thread (MD_FORWARD 0, MD_BACKWARD 1) with the flip
    // station's "Flipper Pulse Length", "Flipper Pulse Number" and "Compensation Pulses";
    // refused with 1002 while the flipper is busy. 1 done, 0 refused or failed.
    int Flip(int32_t direction);
    // The direction of the flipper's latest rotation (MD_FORWARD before any).
    int32_t FlipperPos();

    // ----- station sequences of the head with the flipper and the preciser
    // Each takes the die the head holds and the demo flag, runs on the caller's thread
    // (the controller's during a run) and waits for every command it posts: 1 when every
    // step succeeded, 0 at the first refused command or failed wait (the head and the
    // flipper stay where that step left them; the device records its own error).
    // The die onto the flipper's input station, the flipper switched on first.
    int moveToFlipperStation(Die* die, int32_t demo);
    // The flipped die from the output station (the die's tool exchanged first when
    // another is mounted), then the flipper off; 1019 "Die is not on Tool" unless demo.
    int executeFlipperPickup(Die* die, int32_t demo);
    // Place, rotate and pick up in one run; no tool exchange, the flipper left on.
    int executeFlipper(Die* die, int32_t demo);
    // The die onto the preciser station.
    int moveToPreciserStation(Die* die, int32_t demo);

    // ----- the "Bonder" element of the machine set-up file (bonder_xml.cpp)
    // Appends the four parameter lists, "BHead", "Tips", "Pastes", "Tools", "RFDevices",
    // "WaferDevice", "Flipper" and "Fluxer", in that order; 1.
    int exportToXML(pugi::xml_node& element);
    // True when importFromXML would take the element: every child present, the names at
    // every read position as written, every value valid. The reason in why otherwise.
    bool checkXML(const pugi::xml_node& element, std::string* why = nullptr);
    // Checks the whole element first; then reads it back (tips, pastes, tools and feeders
    // are added, never removed) and stores the bonder. 0 with the reason in error, and
    // nothing changed, when the check fails.
    int importFromXML(const pugi::xml_node& element, std::string* error = nullptr);

    // ----- plain members and devices (not held for the caller)
    PtString getChainApps() const { return m_text13; }
    // Stores the bonder; the store's result (PT_OK without a database).
    int setChainApps(const PtString& text);
    PtString getCurrentUserName() const { return m_currentUserName; }
    void setCurrentUserName(const PtString& text) { m_currentUserName = text; }
    int32_t getSpecialWaferMapEnable() const { return m_specialWaferMapEnable; }
    linAx* getWHAxis() const { return m_whAxis; }
    linAx* getPUAxis() const { return m_puAxis; }
    sensor* getPUVacuumSen() const { return m_pusVacuumSen; }
    eff* getPUVacuumEff() const { return m_pusVacuumEff; }
    eff* getPreciserVacuumEff() const { return m_preciserVacuumEff; }
    sensor* getWHVacuumSen() const { return m_whVacuumSen; }
    eff* getWHVacuumEff() const { return m_whVacuumEff; }
    eff* getWHAirEff() const { return m_whAirEff; }
    eff* getWaferStretcherEff() const { return m_waferStretcherEff; }
    WaferDevice* getWaferDevice() const { return m_waferDevice; }
    BHead* getHead() const { return m_head; }
    bool hasSimulator() const { return m_simulator != nullptr; }
    size_t simulatorRuleCount() const;

    // Persistent members, in stored order.
    DieList* m_dieList = nullptr;
    SCList* m_scList = nullptr;
    MCList* m_mcList = nullptr;
    TrayList* m_trayList = nullptr;
    ApplicationList* m_applicationList = nullptr;
    DieCarrierList* m_dieCarrierList = nullptr;
    // Older places of the collections, taken over by empty collection objects.
    DieSet m_dice;
    SCSet m_singleCells;
    MCSet m_multiCells;
    TraySet m_trays;
    ApplicationSet m_applications;
    DieCarrierSet m_dieCarriers;
    TipSet m_tips;
    PtString m_text13;  // the applications run one after another (IBonder::ChainApps)
    PasteSet m_pastes;
    ToolSet m_tools;
    ReelFeederDeviceSet m_reelFeeders;
    UserSet m_users;
    WaferDevice* m_waferDevice = nullptr;
    BHead* m_head = nullptr;
    Flipper* m_flipper = nullptr;
    Fluxer* m_fluxer = nullptr;
    Preciser* m_preciser = nullptr;
    ParList m_generalParams;      // embedded: "GeneralParList"
    ParList m_stationParams;      // "BonderStationsParList"
    ParList m_flipStationParams;  // "FlipStationParLists"
    ParList m_fluxStationParams;  // "FluxStationParLists"
    int32_t m_specialWaferMapEnable = 0;
    PtString m_currentUserName;
    int32_t m_reinitialising = 0;

private:
    // Appends the user make() builds (under the sets' lock, once no user has the name) and
    // stores the bonder.
    bool appendUser(const PtString& name, const std::function<User*()>& make);
    bool buildParameters();
    void pinParameters();
    void unpinParameters();
    // The elements of the tip, paste, tool, feeder and user sets stay in memory while the
    // bonder does (their wrappers are bound to them).
    void keepResident();
    void releaseResident(PtObject* element);
    void releaseResidents();
    void bindDevices(LLDObjFactory* factory);
    void releaseDevices();
    void installSimulator(LLDObjFactory* factory);
    void installMainAirSimulator(LLDObjFactory* factory);
    void createStationObjects();
    void rebuildTools();
    bool findTool(const PtString& name, int32_t type);
    // ensureReelFeederDevice without the store: true when the feeder was made.
    bool addReelFeederDevice(const PtString& name, int32_t number);
    bool migrateCollections();
    int switchVacuumAndWait(bool on, eff* effector, sensor* sensorDevice, const char* operation);
    int missingDevice(const char* operation);

    // Transient: the devices bound by initialize, each held; the simulator, owned.
    linAx* m_whAxis = nullptr;
    linAx* m_puAxis = nullptr;
    eff* m_waferStretcherEff = nullptr;
    eff* m_pusVacuumEff = nullptr;
    eff* m_preciserVacuumEff = nullptr;
    eff* m_whVacuumEff = nullptr;
    eff* m_whAirEff = nullptr;
    sensor* m_pusVacuumSen = nullptr;
    sensor* m_whVacuumSen = nullptr;
    eff* m_mainAirEff = nullptr;
    sensor* m_mainAirSen = nullptr;
    struct SimulatorDeleter {
        void operator()(simReaction* simulator) const;
    };
    std::unique_ptr<simReaction, SimulatorDeleter> m_simulator;
    // The main air sensor's reading following its supply valve, on a simulated pair.
    std::unique_ptr<simReaction, SimulatorDeleter> m_mainAirSimulator;
    engine::ProxySlot m_proxy;
    std::vector<Parameter*> m_pinned;  // the lists' parameters, each held
    std::vector<PtObject*> m_residents;  // the sets' elements, each held
    // Serialises the creations and lookups by name of this file's sets and the recorded
    // wafer diameter. Not the object lock: that one is taken while the database loads the
    // bonder, and these run while the database loads elements.
    std::recursive_mutex m_setsLock;

    // The application restore's state (transient): the backup's root (held), the list of
    // its applications and, while the backup is open, the name each restored die, single
    // cell, multi cell and tray got, so that what several sites or applications share is
    // copied once.
    Bonder* backupBonder() const;
    PtString restoreDie(const PtString& source);
    bool restoreDieCarrier(const PtString& sourceDie, const PtString& destination);
    PtString restoreSingleCell(const PtString& source);
    PtString restoreMultiCell(const PtString& source);
    PtString restoreTray(const PtString& source);
    Equipment* m_restoreRoot = nullptr;
    PtString m_restoreList;
    std::map<std::string, std::string> m_restoredDice, m_restoredSingleCells, m_restoredMultiCells,
        m_restoredTrays;

    int32_t m_transient1 = 0;
    int32_t m_transient2 = 0;
    engine::KeptElements m_found;  // transient: what the lookups handed out
};

using BonderQuery = PtQueryOf<Bonder>;

// The general parameter "Ultrasonic": stored with the older choices, it gets the present
// ones in memory at the first start in a process (they reach the database with the next
// store), so a list loaded or read again after that start still holds the older ones.
namespace bonder_par {
inline constexpr const char* kUltrasonic = "Ultrasonic";
inline constexpr const char* kOlderUltrasonicChoices = "Yes|No|None";
inline constexpr const char* kUltrasonicChoices = "Closed Loop Theta|Open Loop Theta|None";
}  // namespace bonder_par

namespace engine {
// The bonder of the running equipment session's root; null outside a session and while
// the root has no bonder. Not held: the root holds it for the session's life.
Bonder* runningBonder();
}  // namespace engine
