#pragma once
// The bond head: the machine object every process step runs on. It owns the head's axes
// and outputs (bound from the device factory by initialize), its process objects and
// stations, four persistent sub-objects (dispenser, pick-up tool, force, tool station)
// and its general parameters, and runs its commands on its own worker.
//
// A command is a pair, as on every machine object: the public half checks that the head
// is idle, copies its inputs into the head and posts a code; the worker runs the private
// half and records a failure as "ERROR 2 ... OPERATION: BHead::<COMMAND>".
//
//     head->moveToPoint(x, y, t, resetHeight, MVT_BOND_SITE, JMH_Y_HEAD_CENTER, 0);
//     head->wt(100000);  head->isOk();
//
// Events (events(), read by the IBHead wrapper's pump): engine::HeadEvent.

#include "engine/db/held_ref.h"
#include "engine/db/par_list.h"
#include "engine/db/sys_obj.h"
#include "engine/devices/core/controller_queue.h"

#include <array>
#include <atomic>
#include <memory>
#include <string>

class Bonder;
class Die;
class DispenseSet;
class Dispenser;
class Force;
class PUpTool;
class ToolSlot;
class ToolStation;
class linAx;
class eff;
class rtProc;
class station;
struct IBHead;

namespace pugi { class xml_node; }

namespace engine {

// Event identifiers of the bond head.
enum HeadEvent : int32_t {
    HEAD_AXIS_INIT_FINISHED = 0,
    HEAD_AXIS_INIT_FAILED = 1,
    HEAD_CURRENT_T_AXIS_CHANGED = 2,
};

// Names of the head's general parameters.
inline constexpr const char* kPUTriesNumber = "PU Tries Number";
inline constexpr const char* kPrePickupAlignmentOnDie = "PrePickup Alignment on Die";
inline constexpr const char* kULCAlignmentOnDie = "ULC Alignment on Die";
inline constexpr const char* kWaferAlignmentOnDie = "Wafer Alignment on Die";
inline constexpr const char* kPostBondAlignment = "PostBond Alignment";

}  // namespace engine

class BHead : public sysObj {
    PT_CLASS(BHead, 160)
public:
    // Command codes; 0 ends the worker, 2 and codes outside 1-22 run nothing.
    enum BHeadCommand : int32_t {
        QUIT = 0,
        BOND = 1,
        DISPENSE = 3,
        PICK = 4,
        DETECT = 5,
        TOUCH_SURFACE = 6,
        MOVETO = 7,
        AUTOFOCUS = 8,
        TAKETOOL = 9,
        PUTTOOL = 10,
        EXCHANGETOOL = 11,
        THROW_DIE = 12,
        PURGE_DISPENSER = 13,
        RETURN_DIE_FROM_ULC = 14,
        VERIFY_ULC = 15,
        DISPENSE_LINE = 16,
        STAMP = 17,
        FLUX = 18,
        PURGE_DISPENSER_OFF = 19,
        INIT_AXES = 20,
        SINTERING = 21,
        PRECISING = 22,
    };

    // A new head, named "Bonder Head"; its worker starts now.
    BHead();
    // The restoring copy (equipment restore): shares the source's four sub-objects, takes a
    // copy of its general parameters and its current T axis; devices, stations and
    // processes stay empty until initialize. The caller assigns the copy to the database,
    // then calls initialize and setBonder as for any head. Its worker starts now.
    explicit BHead(BHead& source);
    explicit BHead(DbCtor t);
    // Ends the wrapper's pump, stops and joins the worker (a wait without limit inside a
    // command is aborted), then lets the processes, stations, sub-objects and devices go.
    ~BHead() override;

    // A loaded head: transient state cleared, worker started.
    void Activate() override;
    // Stops and joins the worker ahead of the destructor: the session's close, once the
    // assistant's Cancel was pressed, so that a page the worker waits on is left before the
    // assistant goes. The head runs no command afterwards.
    void endThread() { stopWorker(); }

    // --- Binding (the bonder's calls) --------------------------------------------------
    // Binds the head to the machine: processes, missing sub-objects (created and assigned
    // to the head's database), machine options, devices, surface detection, stations,
    // missing general parameters; then stores the head. Starts the worker when none runs.
    // The bonder calls it after it created or read the head, while the head is idle,
    // and then setBonder. Needs an equipment session (its device factory).
    void initialize();
    // The owning bonder (not held). The bonder calls it right after initialize.
    void setBonder(Bonder* bonder) { m_pBonder = bonder; }
    Bonder* getBonder() const { return m_pBonder; }
    // The bonder's full re-initialisation calls it before initialize: resets the
    // dispenser's calibration and the general parameters to their defaults; stores.
    void resetParameters();

    // --- Accessors (no lock; bound by initialize) ----------------------------------------
    Dispenser* getDispenser() const { return m_dispenser; }
    PUpTool* getPUpTool() const { return m_pickUpTool; }
    Force* getForce() const { return m_force; }
    ToolStation* getToolStation() const { return m_toolStation; }
    // Fills the station's slots between two taught slots (indexes, either order) at equal
    // steps of X, Y, Z and T, on the caller's thread; 0 with a code 2 error for a row
    // whose XY step is outside 20.0..30.0 or whose Z rises more than 5.0 per step.
    int interpolateSlots(int32_t first, int32_t last, engine::ErrorOut error = nullptr);
    ParList& getGeneralParList() { return m_params; }
    // The bound X, Y (the camera Y) and Z axes, or null; inline, so that code below the
    // head's own library reads them.
    linAx* getXAxis() const { return m_headAxes[0]; }
    linAx* getYAxis() const { return m_headAxes[1]; }
    linAx* getZAxis() const { return m_headAxes[2]; }
    linAx* getHeadTAxis() const;
    linAx* getUSTAxis() const;
    linAx* getFocusAxis() const;
    linAx* getWHYAxis() const;
    linAx* getPUYAxis() const;
    // The current T axis: the head T or the ultrasonic T axis.
    linAx* getTAxis() const;
    // Non-zero selects the ultrasonic T axis, 0 the head T axis. Queues
    // CurrentTAxisChanged when the value differs from the last one given (process-wide,
    // 0 at start), whether or not the axis changes.
    void setCurrentTAxis(int32_t ultrasonic);

    // The ultrasonic mount flag. The bonder's initialisation sets it to 0; the tool
    // exchange sets it. The controller theta axis reads it.
    int32_t getUltrasonicMountFlag() const { return m_ultrasonicMounted.load(); }
    void setUltrasonicMountFlag(int32_t mounted) { m_ultrasonicMounted.store(mounted ? 1 : 0); }

    int32_t getPUTriesNumber();
    int32_t isPrePickupAlignmentOnDie();
    int32_t isULCAlignmentOnDie();
    int32_t isWaferAlignmentOnDie();
    int32_t isPostBondAlignment();

    int32_t getDisableHeadTimeout() const { return m_disableHeadTimeout; }
    // Stores the head.
    void setDisableHeadTimeout(int32_t value);
    int32_t isToolCmdFailed() const { return m_bToolCmdFailed.load(); }

    // --- Commands (1 posted, 0 refused: busy 1002 "head is busy", or preparation failed) -
    // The generic move: parks the targets as named points of the axes and posts MOVETO.
    // A wafer-site move with a hint other than JMH_Y_STATION_CURRENT moves the wafer table
    // instead (waits for it) and posts nothing.
    int moveToPoint(double x, double y, double t, double resetHeight, int32_t moveType, int32_t hint,
                    int32_t keepHeight, engine::ErrorOut error = nullptr);
    // Posts INIT_AXES: air pressure check, then every head axis initialised in order.
    int initAxes(engine::ErrorOut error = nullptr);
    // Starts, on the caller's thread, the initialisation of the head axes that run
    // simulated; does not wait. 1.
    int initSimAxes(engine::ErrorOut error = nullptr);
    // Posts AUTOFOCUS: the down-looking camera on the focus axis (dlc not 0) or the
    // up-looking camera on the head Z axis. The command never records a failure.
    int performAutoFocus(int dlc, engine::ErrorOut error = nullptr);
    // Switches the signal lamps (52 red, 53 green, 54 yellow) so that at most the chosen one
    // is lit, on the caller's thread; nothing for another identifier, or when all three
    // lamps run simulated.
    void setLight(int32_t idEff, int32_t light);

    // --- Process steps (each posts its code; the worker runs its private half) ----------
    // Pick kinds and bond kinds.
    enum : int32_t { FROM_CARRIER = 0, FROM_FLIPPER = 1, FROM_PRECISER = 3 };
    enum : int32_t { ON_SITE = 0, ON_FLIPPER = 1, ON_PRECISER = 3 };

    // Takes one die onto the pick-up tool at (x, y) in head coordinates, z the die's
    // surface, t the pick angle. Refused with 1025 "There is die on pickup tool" while one
    // is on the tool, with 1022 for a wafer die without its wafer carrier, with 1001 (the
    // head's error) when the pre-pickup camera Y is out of reach.
    int pick(double x, double y, double z, double t, Die* die, int32_t demoMode, int32_t pickKind,
             engine::ErrorOut error = nullptr);
    // Places the die on the tool at the site (x, y; z its surface, t its theta): a
    // force-controlled search, a thickness-controlled or a one-step bond, on a site, the
    // flipper or the preciser (type).
    int bond(double x, double y, double z, double t, Die* die, int32_t demo, double yOffset, int32_t type,
             engine::ErrorOut error = nullptr);
    // Whether the heights Z goes to in bond() of this die on a site (z its height, t its
    // theta; demo as bond takes it) lie inside Z's travel: the search's start and end, the
    // thickness-controlled search and bond heights, the one-step height or the demo
    // height. 1 when they do (or nothing can be checked: no Z axis, no die); 0 when one
    // does not, with why saying, for the site named, which bond move lies where, the
    // travel and what to check. Moves nothing.
    int checkBondTravel(const std::string& site, double z, double t, Die* die, int32_t demo, std::string& why);
    // Measures the surface around targetDistance with the tool (useTool non-zero) or the
    // dispenser; spare is not read. getDetectedZ gives the result.
    int detectSurf(double x, double y, double targetDistance, int32_t useTool, int32_t spare, double searchVelocity,
                   double searchHeight, int32_t searchForce, int32_t returnToReset, engine::ErrorOut error = nullptr);
    // Lowers Z until the tool touches (force 0: the tracking force); getTouchedHeight.
    int touchSurface(double force, engine::ErrorOut error = nullptr);
    // Disposes of the die on the tool at the bonder's dispose station.
    int throwDie(engine::ErrorOut error = nullptr);
    // Brings the selected dispenser over the purge station, pressurises it and switches it
    // on; purgeDispenserOff stops it and takes it back. 1001 without the calibration value.
    int purgeDispenser(engine::ErrorOut error = nullptr);
    int purgeDispenserOff(engine::ErrorOut error = nullptr);
    // Puts the die on the tool back where the last pick took it, with the pick's search
    // and force (the coordinate arguments are not used). Refusals are reported, never
    // handed back: 1002 "Object is busy", 1019 "There is no die to return".
    int returnDie(Die* die, double x = 0.0, double y = 0.0, double heightDifference = 0.0, double home = 0.0);
    // Re-finds the up-looking camera's reference image and stores the location found; a
    // camera at (0, 0) is left alone. restore non-zero moves focus, X and camera Y back
    // afterwards and restarts the down-looking camera's grab.
    int verifyULC(int32_t restore, engine::ErrorOut error = nullptr);
    // The whole pick at (x, y) head coordinates on the caller's thread, without the busy
    // test (the process-test wizard, while the head's worker is idle). 1 when picked.
    int performPickUpDie(double x, double y, Die* die, engine::ErrorOut error = nullptr);

    // --- Press steps and tool exchange ----------------------------------------------------
    // Sintering, precising and fluxing press the die on the tool onto a surface (the sinter
    // site at x, y with z its surface; the preciser station; the flux station) with the
    // die's force, hold it there and lift it. The die's sinter carrier must exist: a die
    // without one is refused with 1022 "object missing".
    int Sintering(Die* die, double x, double y, double z, int32_t demo, engine::ErrorOut error = nullptr);
    int precising(Die* die, int32_t demo, engine::ErrorOut error = nullptr);
    int flux(Die* die, int32_t demo, engine::ErrorOut error = nullptr);
    // Take the tool of the slot with that index (0-based) / put the mounted tool into it.
    // Busy: 1002 "Application Controller is busy".
    int takeTool(int32_t slotIndex, engine::ErrorOut error = nullptr);
    int putTool(int32_t slotIndex, engine::ErrorOut error = nullptr);
    // Brings the named tool onto the head: a take, a put or both, as the mounted tool asks
    // ("" and "Empty Tool" name no tool); 1 with nothing posted when it is mounted already.
    // Busy: 1002 "Head is busy", with the ultrasonic mount flag left as it was.
    int exchangeTool(const PtString& toolName, engine::ErrorOut error = nullptr);
    // The slot the last tool command worked on and the last wanted tool (read while idle).
    int32_t getToolSlotIndex() { return lockedGet(m_toolSlotIndex); }
    PtString getNewToolName() { return lockedGet(m_snewTool); }
    // --- Dispensing and stamping ----------------------------------------------------------
    // One dot of paste at (x, y, z), machine coordinates of the needle before the chosen
    // dispenser's offsets: surface search (or the set's height), pump for the dispense
    // time, optional reverse pulse, dwell, tail release. skipResetMove leaves out the
    // reset move (later dots of a pattern). Refused with 1025 "Reset Height incorrect"
    // when the reset height less the Z offset is below 0, with 2 "There is not enough
    // paste" when the dispense time's whole seconds exceed the remaining paste time.
    int dispense(double x, double y, double z, Die* die, DispenseSet* set, int32_t addDieThickness, int32_t demo,
                 engine::ErrorOut error = nullptr, int32_t skipResetMove = 0);
    // One segment of a line, from (startX, startY) to (endX, endY) at lineVelocity (mm/s,
    // above 0, else 1001 "line velocity is invalid"), moved by the joint motion. The first
    // segment searches the surface and starts the pump, the last stops it and lifts; the
    // pump runs across the segments between.
    int dispenseLine(double startX, double startY, double endX, double endY, double z, double lineVelocity,
                     int32_t firstSegment, int32_t lastSegment, Die* die, DispenseSet* set, int32_t addDieThickness,
                     int32_t demo, engine::ErrorOut error = nullptr, int32_t skipResetMove = 0);
    // One stamp with the die's stamper tool at (x, y) head coordinates, z the surface, t
    // the theta offset from the tool's home: dip in the stamping station's bath, press
    // onto the surface under force for the stamping time, lift.
    int stamp(double x, double y, double z, double t, Die* die, int32_t demo, engine::ErrorOut error = nullptr);
    // The stamping station's motors, on the caller's thread: percent of the motor's range
    // (0-100; any other value takes the motor's default speed). 1 set, 0 failed.
    int activateStamper(double percent);
    int activateStirrer(double percent);
    // 1; nothing is applied.
    int isStamperReady(double percent);

    // 1 while a die is on the pick-up tool.
    int isDiePicked();
    // Set when a bond found no die on the tool and switched the vacuum off: the run
    // repeats that cycle.
    int32_t isNoMoveNext() const { return m_noMoveNext.load(); }
    // Results of the last detection, touch and force-controlled pick (read while idle).
    double getDetectedZ() const { return m_detectedZ; }
    double getTouchedHeight() const { return m_touchedHeight; }
    double getPickedDieZ() const { return m_pickedDieZ; }
    // The contact search the steps run (the head's own; tests replace its simulator).
    rtProc* surfaceDetectProcess() const;
    // The bond offset group (0-3) of the die's "Bond Offsets" for a site theta.
    static int32_t bondOffsetQuadrant(double theta);

    // --- Set-up file ---------------------------------------------------------------------
    // Appends "GeneralParList", "Dispenser", "PUpTool", "Force" and "ToolStation" to the
    // head's element. 1.
    int exportToXML(pugi::xml_node& element);
    // Reads the head's element (the children exportToXML writes). The whole of it is
    // checked first (names at their positions, numbers); a refusal changes nothing: 0 with
    // the reason in error. 1 when applied. Nothing is stored.
    int importFromXML(const pugi::xml_node& element, std::string* error = nullptr);
    // The checks of importFromXML alone: true when it would take the element.
    bool checkXML(const pugi::xml_node& element, std::string* why = nullptr);

    // The IBHead wrapper with one added reference, made on first request; null when the
    // class cannot be created.
    IBHead* getProxy();
    engine::ControllerQueue& events() { return m_events; }

    // Persistent members, in stored order.
    Dispenser* m_dispenser = nullptr;
    PUpTool* m_pickUpTool = nullptr;
    Force* m_force = nullptr;
    ToolStation* m_toolStation = nullptr;
    PtString m_version = "1.0.0.1";  // for a head made new
    ParList m_params;                // embedded: "GeneralParList"
    int32_t m_disableHeadTimeout = 0;

    // The transient part (devices, processes, stations); the head's own sources only.
    struct Runtime;
    // The failure texts of a dispense step's public half; the head's own sources only.
    struct DispenseTexts;

protected:
    void startWorkerThreadAfterLoad() override;
    int32_t quitCode() const override { return QUIT; }
    std::string commandClassName() const override { return "BHead"; }
    // In instant mode a caller waiting in wt() runs a command not yet taken (sysObj).
    bool waiterMayRunCommand(int32_t) const override { return true; }
    CommandOutcome runCommand(int32_t code) override;

private:
    struct Wrapper;

    void addMissingParameters();
    void bindDevices();
    void buildStations();
    void releaseRuntime();
    int32_t generalValue(const char* name, int32_t fallback);

    int privateMoveToPoint(engine::ErrorOut error = nullptr);
    int privateInitAxes(engine::ErrorOut error = nullptr);
    int privatepick(engine::ErrorOut error = nullptr);
    int OneStepPickDie(engine::ErrorOut error = nullptr);
    int pickDie(engine::ErrorOut error = nullptr);
    int privateBond(engine::ErrorOut error = nullptr);
    int bondDie(engine::ErrorOut error = nullptr);
    int bondDieSilverGlass(engine::ErrorOut error = nullptr);
    int bondOneStep(engine::ErrorOut error = nullptr);
    int privateDetect(engine::ErrorOut error = nullptr);
    int privateTouchSurface(engine::ErrorOut error = nullptr);
    int scrubbing(engine::ErrorOut error = nullptr);
    int privateThrow(engine::ErrorOut error = nullptr);
    int privatePurgeDispenser(engine::ErrorOut error = nullptr);
    int privatePurgeDispenserOff(engine::ErrorOut error = nullptr);
    int privateReturnDie(engine::ErrorOut error = nullptr);
    int privateVerifyULC(engine::ErrorOut error = nullptr);
    // Dispensing and stamping: the worker halves and the public halves' shared loading.
    int loadDispense(const DispenseTexts& texts, double x, double y, double z, Die* die, DispenseSet* set,
                     int32_t addDieThickness, engine::ErrorOut error);
    int privateDispense(engine::ErrorOut error = nullptr);
    int privateDispenseLine(engine::ErrorOut error = nullptr);
    int privateStamp(engine::ErrorOut error = nullptr);
    int activateMotor(eff* motor, double percent, const char* op, const char* waitText, const char* setText);

    // The solenoid, gripper and ultrasonic pulses of a bond.
    int firePulses(const char* operation, engine::ErrorOut error);
    // The air puff that lets the die go, then Z back to the reset height.
    int puffAndLift(const char* operation, int32_t airPuff, engine::ErrorOut error);
    // The end of a bond: a die left on the tool is thrown away.
    int endBond(const char* operation, engine::ErrorOut error);
    // The force valves to 0 after a search.
    void releaseForceValves();
    double selectedDispenserZOffset();
    // The bonder's reset height, less the selected dispenser's Z offset while the
    // dispenser is down.
    double stepResetHeight();
    int privateAutoFocus();

    // Press steps and tool exchange.
    enum class PressKind { Sinter, Precise, Flux };
    int preparePress(PressKind kind, Die* die, double x, double y, double z, int32_t demo, engine::ErrorOut error);
    int pressDie(PressKind kind, engine::ErrorOut error);
    int privateSintering(engine::ErrorOut error = nullptr);
    int privatePrecising(engine::ErrorOut error = nullptr);
    int privateFlux(engine::ErrorOut error = nullptr);
    int privateTakeTool(engine::ErrorOut error = nullptr);
    int privatePutTool(engine::ErrorOut error = nullptr);
    int privateExchangeTool(engine::ErrorOut error = nullptr);
    // Runs a tool command's worker; a failure lowers the station, lifts Z to the reset
    // height and sets the tool-command-failed flag.
    int runToolCommand(int (BHead::*worker)(engine::ErrorOut));
    // The mounted tool into the slot by the contact search (the put after its ultrasonic
    // check). After the operator took the ultrasonic tool off by hand the head carries no
    // holder by design: handRemoved skips the holder check that would refuse the put.
    int putIntoSlot(ToolSlot& slot, engine::ErrorOut error, bool handRemoved = false);
    // The ultrasonic tool, mounted and removed by the operator at its slot with the
    // assistant's page (head_ultrasonic_exchange.cpp). The take's result; the put's result,
    // or -1 when the ordinary put into the slot goes on.
    int ultrasonicTake(ToolSlot& slot, engine::ErrorOut error);
    int ultrasonicPut(ToolSlot& slot, engine::ErrorOut error);
    // The operator's page "Exchange Ultrasonic Tool": place 1 asks to place the tool
    // ("Finish"), 0 to remove it ("OK", then "Finish"). 1 when the operator finished; 0 on
    // any other button, a refused holder command or a wait aborted by the head's stop.
    int exchangeUltrasonicWizard(int32_t place, engine::ErrorOut error = nullptr);
    int toolContactSearch(const char* op, double seatZ, bool take, engine::ErrorOut error);

    Bonder* m_pBonder = nullptr;                // transient, not held
    std::unique_ptr<Runtime> m_rt;              // transient: devices, processes, stations
    // Transient: the runtime's X, Y and Z axes (held by it), set whenever it is replaced.
    std::array<linAx*, 3> m_headAxes{};
    void publishAxes();
    std::atomic<int32_t> m_ultrasonicMounted{0};
    std::atomic<int32_t> m_bToolCmdFailed{0};
    int32_t m_moveType = 0;                     // written while idle, read by the worker
    int32_t m_keepHeight = 0;
    double m_dForce = -1.0;
    int32_t m_bDemoMode = 0;
    // Step inputs: written by the public halves while the head is idle (under the lock),
    // read by the worker.
    HeldRef<Die> m_pPickedDie;
    int32_t m_bFlipping = 0;
    int32_t m_precising = 0;
    int32_t m_oneStepPick = 0;
    double m_oneStepPickHeight = 0.0;
    double m_pickX = 0.0, m_pickY = 0.0, m_pickT = 0.0;
    int32_t m_prePickAlign = 0;
    int32_t m_pickupTime = 0;
    double m_upHeight = 0.0, m_upVelocity = 0.0;
    int32_t m_pickSolenoidOn = 0;
    int32_t m_solenoidDelay = 0, m_solenoidTime = 0;
    double m_dEjectionTime = -1.0;
    double m_chuckVacuumDelay = 0.0;
    double m_pickedDieZ = 0.0;

    int32_t m_flipperPlace = 0;
    int32_t m_preciserPlace = 0;
    int32_t m_bondTime = 0;
    int32_t m_scrubShape = 0, m_scrubDelay = 0, m_scrubCycles = 0;
    double m_scrubXAmplitude = 0.0, m_scrubYAmplitude = 0.0;
    double m_scrubXVelocity = 0.0, m_scrubYVelocity = 0.0;
    double m_scrubXStrokes = 0.0, m_scrubYStrokes = 0.0;
    std::string m_keepVacuum;
    int32_t m_activateSolenoid = 0, m_activateUltrasonic = 0;
    int32_t m_gripperDelay = 0, m_gripperTime = 0;
    int32_t m_ultrasonicDelay = 0, m_ultrasonicTime = 0;
    int32_t m_thicknessControl = 0;
    int32_t m_contactTime = 0;
    double m_silverGlassBondHeight = 0.0, m_silverGlassSearchHeight = 0.0, m_silverGlassSearchVelocity = 0.0;
    int32_t m_oneStepBond = 0;
    double m_oneStepZ = 0.0;
    std::atomic<int32_t> m_noMoveNext{0};

    int32_t m_useTool = 0;
    int32_t m_returnToReset = 0;
    double m_detectedZ = 0.0;
    double m_touchedHeight = 0.0;

    int32_t m_dispenseTime = 0;
    int32_t m_dispensePressure = 0;
    int32_t m_reverseTime = 0;

    // Press step inputs (sintering, precising, fluxing).
    struct PressStep {
        double x = 0.0, y = 0.0;      // the sinter site
        double contactZ = 0.0;        // the surface minus the die's thickness
        int32_t holdTime = 0;
        double upHeight = 0.0, upVelocity = 0.0;
        double force = 0.0;
        int32_t solenoidOn = 0, solenoidDelay = 0, solenoidTime = 0;
    } m_press;
    // Tool exchange inputs.
    int32_t m_toolSlotIndex = 0;
    PtString m_snewTool;
    // Dispense, dispense line and stamp inputs (m_dForce is the search force).
    int32_t m_skipResetMove = 0;
    int32_t m_demoDetection = 0;
    double m_tailReleaseHeight = 0.0;
    int32_t m_dripPrevention = 0;
    int32_t m_tailReleaseTime = 0;
    int32_t m_dwellTime = 0;
    double m_dispensingHeight = 0.0;
    double m_lineEndX = 0.0, m_lineEndY = 0.0;
    double m_lineVelocity = 0.0;
    int32_t m_firstSegment = 0, m_lastSegment = 0;
    int32_t m_onBeforeStartLine = 0, m_offBeforeFinishLine = 0;
    std::string m_stamperToolName;
    double m_stampTheta = 0.0;
    int32_t m_lDipTime = 0;
    double m_dDipHeight = 0.0;
    int32_t m_lStampTime = 0;

    int32_t m_restoreAfterVerify = 0;           // written while idle, read by the worker
    int32_t m_autoFocusDlc = 1;                 // written while idle, read by the worker
    engine::ControllerQueue m_events;           // transient: the event channel
    std::unique_ptr<Wrapper> m_wrapper;         // released before the queue goes
};

using BHeadQuery = PtQueryOf<BHead>;
