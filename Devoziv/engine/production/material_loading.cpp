// Material on and off the machine: the tray, substrate and wafer loads and unloads, the
// wafer cassette load and unload through the cassette handler, the tray reload of the
// production run, and the cassette slot queries and moves the client calls directly.
//
// The loads and unloads run on the controller's thread. The current slot is the current
// application's; the slot queries run on the client's thread beside a cassette command,
// so both sides read and write it (and the wafer carrier the cassette moves with) under
// the controller's object lock, never across a move.

#include "engine/db/app_controller.h"

#include "com/devoziv_lib.h"
#include "engine/db/application.h"
#include "engine/db/bonder.h"
#include "engine/db/die_carrier.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/db/handling_devices.h"
#include "engine/db/trace_log.h"
#include "engine/db/wafer.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/core/trace.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/handling/barcode_reader.h"
#include "engine/production/command_objects.h"
#include "engine/production/production_steps.h"

#include <algorithm>
#include <mutex>

namespace {

// These codes go to refuseCommand: 1023 when no bonding cycle sequence could be had, 1024 without
// a current application, 1025 when a device step or check failed.
constexpr int32_t kEmptySequence = 1023;
constexpr int32_t kNoApplication = 1024;
constexpr int32_t kMachineFailed = 1025;

// The handler's load and unload run on its own thread; the controller waits this long for
// their end (scaled by the process time scale).
constexpr int32_t kHandlerWaitMs = 100000;

constexpr int32_t kInformation = 0;
using engine::severity::kImportant;
constexpr int32_t kError = 4;
using engine::severity::kScLog;
constexpr int32_t kDebug = 8;

constexpr const char* kStationFailed = "Failed to move axes to load/unload station.";
constexpr const char* kStretcherUpFailed = "Failed to set up wafer stretcher.";
constexpr const char* kLoadWCHFailed = "Error when performing Load WCH!";
constexpr const char* kLoadWCHContFailed = "Error when performing Load WCH Cont. !";
constexpr const char* kNoCurrentApplication = " Error: No current application!";

void trace(const std::string& text) { engine::segmentTrace(engine::SEG_CYCLE, text, 4); }

// The handler's elevator axis is initialised.
bool elevatorReady()
{
    LLDObjFactory* factory = rootLLDObjFactory();
    linAx* elevator = factory ? factory->getAxis(LLD_O_AXIS_ELEVATOR) : nullptr;
    // No factory and no such axis both count as not ready, so callers stop before they ask for a
    // slot move.
    if (!elevator)
        return false;
    // The answer is taken before Forget gives the axis reference back, since the pointer must not
    // be used after that.
    const bool ready = elevator->isInit() != 0;
    elevator->Forget();
    return ready;
}

// Waits for the end of the handler's command; false on a time-out or a failed command.
bool handlerFinished(WCH& handler)
{
    // The handler's own error record is dropped here. Callers see only true or false and build
    // their own refusal from it.
    std::unique_ptr<engine::EngineError> why;
    return handler.wt(kHandlerWaitMs, &why) == 1;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Tray and substrate

int AppController::privateLoadTray(engine::ErrorOut error)
{
    constexpr const char* op = "AppController::privateLoadTray";
    Application* app = getCurrentApplication();
    if (!app)
        return engine::refuseCommand(*this, op, "Can't load tray - no application is selected.", error, kNoApplication);
    Bonder* bonder = getBonder();
    // Demo mode skips the vacuum, so a demo load works without a bonder. Otherwise a missing
    // bonder is refused in the same way as a failed vacuum.
    if (!isDemoMode() && (!bonder || !bonder->setPUSVacuum(true)))
        return engine::refuseCommand(*this, op, "Can't turn on pick-up station vacuum", error, kMachineFailed);
    // The states are reset and the tray marked before the event is queued, so that whoever handles
    // it finds the finished state.
    app->resetCarrierStates(0);
    app->setTrayLoaded();
    queueEvent(engine::ACE_CARRIERS_WERE_LOADED);
    return 1;
}

// The substrate is held first, with the vacuum and air the application uses, then the bonding
// cycles are ensured, and only then is it marked as loaded and announced. A failure on the way
// therefore leaves it unmarked.
int AppController::privateLoadSubstrate(engine::ErrorOut error)
{
    constexpr const char* op = "AppController::privateLoadSubstrate";
    Application* app = getCurrentApplication();
    if (!app)
        return engine::refuseCommand(*this, op, "Can't load substrate - no application is selected.", error,
                                     kNoApplication);
    Bonder* bonder = getBonder();
    if (app->getWHVacuum() && (!bonder || !bonder->setWHVacuum(true)))
        return 0;
    if (app->getWHAir() && (!bonder || !bonder->setWHAir(true)))
        return 0;
    if (!storeBondingCyclesWhenMissing(*app))
        return engine::refuseCommand(*this, op, "Empty Bonding Cycle Sequence", error, kEmptySequence);
    app->setSubstrateLoaded();
    // The run starts over with this substrate.
    engine::mcProgress.reset();
    clearStopRequestOutsideRun();
    queueEvent(engine::ACE_SUBSTRATE_LOADED);
    return 1;
}

// Cycles the application already has are kept. Otherwise the sequence is built into m_bondingCycle
// and stored from there, so a successful return means that the application has cycles to run.
int AppController::storeBondingCyclesWhenMissing(Application& app)
{
    if (app.hasBondingCycles())
        return 1;
    // A build that succeeds but leaves the sequence empty counts as a failure, and nothing is
    // stored in the application.
    if (!BuildCycleSequence(isDemoMode() ? 0 : 1) || m_bondingCycle.empty())
        return 0;
    setApplicationBondingCycles(app, m_bondingCycle);
    return 1;
}

int AppController::privateUnloadTray(engine::ErrorOut error)
{
    constexpr const char* op = "AppController::privateUnloadTray";
    // Within a chain the axes stay where they are; a single application goes to the load/unload
    // station first.
    if (!isChainApplications() && !moveAxesToLoadUnloadStation(0))
        return engine::refuseCommand(*this, op, kStationFailed, error, kMachineFailed);
    Bonder* bonder = getBonder();
    if (!bonder || !bonder->setPUSVacuum(false))
        return engine::refuseCommand(*this, op, "Failed to turn off PU vacuum.", error, kMachineFailed);
    // The application's record is cleared only once the vacuum is off, so a failed release leaves
    // the tray marked as loaded. Without a current application there is nothing to clear and the
    // unload still succeeds.
    if (Application* app = getCurrentApplication()) {
        app->unloadCarriers();
        app->setTrayUnloaded();
    }
    return 1;
}

int AppController::privateUnloadSubstrate(engine::ErrorOut error)
{
    constexpr const char* op = "AppController::privateUnloadSubstrate";
    const bool chained = isChainApplications() != 0;
    // An unchained application moves. A chained one moves only when m_bChainNext is set and either
    // the chain has wrapped or the run isn't continuous. With m_bChainNext 1, m_bChainWrapped 0
    // and a continuous run the axes stay; with the same flags and no continuous run they move.
    const bool move = !chained || (m_bChainNext && (m_bChainWrapped || !isContinuesRun()));
    if (move && !moveAxesToLoadUnloadStation(0))
        return engine::refuseCommand(*this, op, kStationFailed, error, kMachineFailed);
    // Logged; the conveyor's own sequences take the conveyor from the equipment.
    (void)isMTSExists(1);
    Application* app = getCurrentApplication();
    if (app && app->getWHAir()) {
        Bonder* bonder = getBonder();
        if (!bonder || !bonder->setWHAir(false))
            return engine::refuseCommand(*this, op, "Failed to turn off WH air.", error, kMachineFailed);
    }
    // Comes after the axes and the air, so a failure of either leaves the substrate marked as
    // loaded.
    if (app)
        app->setSubstrateUnloaded();
    return 1;
}

void AppController::reloadTray()
{
    if (Application* app = getCurrentApplication())
        app->loadCarriers();
    (void)privateLoadTray();
}

// ---------------------------------------------------------------------------------------
// Wafer

int AppController::privateUnloadWafer(int32_t withWaferTable, engine::ErrorOut error)
{
    constexpr const char* op = "AppController::privateUnloadWafer";
    // The axes leave for the station before the stretcher is moved, and the carriers are cleared
    // last, so a failure in between keeps them recorded as loaded.
    if (!moveAxesToLoadUnloadStation(withWaferTable))
        return engine::refuseCommand(*this, op, kStationFailed, error, kMachineFailed);
    Bonder* bonder = getBonder();
    if (!bonder || !bonder->setWaferStretcher(false))
        return engine::refuseCommand(*this, op, kStretcherUpFailed, error, kMachineFailed);
    if (Application* app = getCurrentApplication()) {
        app->unloadCarriers();
        app->setTrayUnloaded();
    }
    return 1;
}

int AppController::privateLoadWafer(engine::ErrorOut error)
{
    constexpr const char* op = "AppController::privateLoadWafer";
    engine::traceLog("AppController::privateLoadWafer", kInformation);
    Application* app = getCurrentApplication();
    if (!app)
        return engine::refuseCommand(*this, op, "Can't load wafer - no application is selected.", error,
                                     kNoApplication);
    if (isWCHEnabled()) {
        WCH* handler = engine::rootCassetteHandler();
        // The cassette is visited only when the handler holds no wafer and new pickup material is
        // wanted. In the other cases the method goes straight on to the stretcher.
        if (handler && !handler->isWaferLoaded()) {
            if (app->getUseNewPickupMaterial()) {
                engine::traceLog("1WCHStartedEventFire", kDebug);
                handler->queueEvent(WCH::WCH_STARTED);
                if (!privateLoadWaferCassette()) {
                    engine::traceLog("Can't load wafer from Wafer Cassette.", kError);
                    engine::traceLog("1WCHFinishedEventFire", kDebug);
                    // The finished event is queued on failure as well as on success, so that
                    // WCH_STARTED is matched on both paths. privateLoadWaferCassette leaves this
                    // pair to its caller, while privateUnloadWaferCassette queues its own.
                    handler->queueEvent(WCH::WCH_FINISHED);
                    return 0;
                }
                engine::traceLog("2WCHFinishedEventFire", kDebug);
                handler->queueEvent(WCH::WCH_FINISHED);
            } else {
                engine::traceLog("**** loadWafer: getUseNewPickupMaterial == False , No WCH load needed", kDebug);
            }
        }
    }
    Bonder* bonder = getBonder();
    // True sets the stretcher down to take the wafer; the unloads and the cassette operations pass
    // false to bring it up.
    if (!bonder || !bonder->setWaferStretcher(true))
        return engine::refuseCommand(*this, op, "Can't set down wafer stretcher", error, kMachineFailed);
    app->resetCarrierStates(0);
    app->setTrayLoaded();
    app->loadCarriers();
    queueEvent(engine::ACE_CARRIERS_WERE_LOADED);
    return 1;
}

// ---------------------------------------------------------------------------------------
// Wafer cassette

namespace {

// The cassette operations' common start (the load's and the unload's steps 2 to 6): the
// load/unload station, the stretcher up, the handler enabled, the wafer. 0 when a step
// failed (recorded as the step says).
struct CassetteStart {
    // Borrowed pointers, not owned by the struct. Both are set once startCassetteOperation has
    // answered 1.
    WCH* handler = nullptr;
    Wafer* wafer = nullptr;
};

// An answer of 1 promises a handler and a wafer, which is why both callers dereference the
// pointers without a test. A missing handler or wafer is only traced and leaves error untouched,
// unlike the other refusals.
int startCassetteOperation(AppController& c, const char* op, engine::ErrorOut error, CassetteStart& start)
{
    if (!c.moveAxesToLoadUnloadStation(0))
        return engine::refuseCommand(c, op, kStationFailed, error, kMachineFailed);
    Bonder* bonder = c.getBonder();
    if (!bonder || !bonder->setWaferStretcher(false))
        return engine::refuseCommand(c, op, kStretcherUpFailed, error, kMachineFailed);
    start.handler = engine::rootCassetteHandler();
    if (!start.handler) {
        trace("Error: m_pWCH==NULL");
        return 0;
    }
    if (!c.isWCHEnabled())
        return engine::refuseCommand(c, op, "Error: WCH NOT Enabled!", error, kMachineFailed);
    start.wafer = c.cassetteWafer();
    if (!start.wafer) {
        trace("Error: m_pWafer1==NULL");
        return 0;
    }
    return 1;
}

}  // namespace

// Keeps the wafer in m_pWafer1 after the first lookup, which goes by the current application's
// dice name. The answer is null when nothing was found or when the carrier found isn't a Wafer.
Wafer* AppController::cassetteWafer()
{
    {
        engine::CritSecLock guard(lock());
        if (DieCarrier* kept = m_pWafer1.get())
            return dynamic_cast<Wafer*>(kept);
    }
    // The lookup may read the database, whose lock comes before the controller's.
    DieCarrier* found = nullptr;
    Bonder* bonder = getBonder();
    // The application is held with its own reference, because the lock is not held during the
    // lookup. Forget gives that reference back.
    if (Application* app = holdCurrentApplication()) {
        if (bonder)
            found = bonder->getDieCarrierByName(app->getDice());
        app->Forget();
    }
    engine::CritSecLock guard(lock());
    // Another thread may have stored a carrier while the lock was free. The first one stored
    // stays, so both callers work with the same wafer.
    if (!m_pWafer1.get())
        m_pWafer1.hold(found);
    return dynamic_cast<Wafer*>(m_pWafer1.get());
}

// Runs in stages: checks, the move to a full slot, the handler's first half, the barcode, then the
// second half. The steps depend on this order, since the handler stops between its halves for the
// reading.
int AppController::privateLoadWaferCassette(engine::ErrorOut error)
{
    constexpr const char* op = "AppController::privateLoadWaferCassette";
    Application* app = getCurrentApplication();
    if (!app)
        return engine::refuseCommand(*this, op, "Can't load wafer - no application is selected.", error,
                                     kNoApplication);
    CassetteStart start;
    if (!startCassetteOperation(*this, op, error, start))
        return 0;
    WCH& handler = *start.handler;
    Wafer& wafer = *start.wafer;
    if (!handler.checkCassette())
        return engine::refuseCommand(*this, op, "Error: Wafer Cassette don't Exists!!", error, kMachineFailed);
    if (!handler.checkWaferNotLoaded())
        return engine::refuseCommand(*this, op, "Error: Wafer is Loaded Already!", error, kMachineFailed);
    if (!handler.checkCylindersSafe())
        return 0;

    // The cassette at the slot to start from.
    if (!elevatorReady()) {
        trace("Error: Please do Init to the Elevator Axis!");
        return 0;
    }
    if (app->getUseNewWafferCassette()) {
        if (!wafer.moveToFirstSlot())
            return 0;
        // -1 stands for no marked slot, since 0 is a valid index. With a map that starts 0, 0, 1,
        // 1 the loop stops at first = 2 and the load starts there; with no entry equal to 1 it
        // starts at slot 0.
        int32_t first = -1;
        if (getSCControl() && lockedGet(m_slotMapGiven)) {
            for (int32_t i = 0; i < kCassetteSlots && first < 0; ++i)
                if (getSlotMapEntry(i) == 1)
                    first = i;
        }
        if (first >= 0) {
            setCurSlot(first);
            (void)moveToSlotNumber(first);
        } else {
            setCurSlot(0);
        }
    } else if (!wafer.moveToSlot(getCurSlot())) {
        return 0;
    }

    // The first full slot from here on.
    while (!handler.checkSlotNotEmpty()) {
        const int32_t slot = getCurSlot();
        // Slots count from 0, so in a cassette of 25 wafers the last one is 24. If that is empty
        // too, the end of the cassette is announced by event and the load gives up.
        if (slot >= wafer.getNumberOfWafersPerCassette() - 1) {
            trace("Error: Wafer Cassette Empty !! Back to first slot\n curSlot>=numOfWaferPerCassette");
            queueEvent(engine::ACE_END_OF_WC);
            return 0;
        }
        setCurSlot(slot + 1);
        if (!wafer.moveToNextSlot())
            return 0;
    }

    // The handler's first half brings the wafer to the reader.
    handler.setWCHStop(0);
    // performLoadWCH starts the command and handlerFinished waits for its end. If the start is
    // refused there is no wait.
    if (!handler.performLoadWCH() || !handlerFinished(handler))
        return engine::refuseCommand(*this, op, kLoadWCHFailed, error, kMachineFailed);

    if (getBCR()) {
        // The previous wafer's barcode is cleared before the reading, so that a failed read can't
        // leave it standing for this wafer.
        lockedSet(m_waferBarcode, PtString());
        std::string barcode;
        {
            BarcodeReader reader;
            std::lock_guard readerGuard(engine::barcodeReaderLock());  // one caller opens the port
            if (!reader.findBarcodeReaderPort())
                return engine::refuseCommand(*this, op, "Error Load WCH: setBCR_Port() !", error, kMachineFailed);
            // An answer with a control character is refused like a failed read.
            if (!reader.readBarcode() || !engine::isPrintableBarcode(reader.getLastBarcode()))
                return engine::refuseCommand(*this, op, "Error Load WCH: DM50Test() !", error, kMachineFailed);
            // Copied out because the reader ends with this block. The port lock ends here too and
            // is not held during the teaching step below.
            barcode = reader.getLastBarcode();
        }
        putWaferBarcode(PtString(barcode.c_str()));
        if (!barcode.empty()) {
            engine::traceLog(" WAFER_BARCODE = " + barcode, kImportant);
        } else {
            m_nBarcodeReaderOption = 0;
            (void)engine::productionSteps().teachBarcodeReader(*this, nullptr);
            // The local text is still empty here, so the stored barcode is read again to see
            // whether the teaching step has put one.
            const std::string typed = getWaferBarcode().str();
            if (typed.empty()) {
                // The handler stands halfway through its load, so it is continued with 1 even
                // though the load is given up. The method answers 0 whether or not that works; a
                // normal load continues with 0 below.
                if (!handler.contPerformLoad(1))
                    return engine::refuseCommand(*this, op, kLoadWCHContFailed, error, kMachineFailed);
                return 0;
            }
            engine::traceLog(" WAFER_BARCODE Value = " + typed, kImportant);
        }
    }

    if (!handler.contPerformLoad(0))
        return engine::refuseCommand(*this, op, kLoadWCHContFailed, error, kMachineFailed);
    if (!handler.checkAfterLoad())
        return engine::refuseCommand(*this, op, kLoadWCHFailed, error, kMachineFailed);
    // Set only after the handler's check that follows the second half, so the earlier returns
    // leave the flag as it was.
    m_isWaferFromCassetteLoaded = 1;
    engine::traceLog("** AppCont::privateLoadWC: m_bWaferLoaded = True", kImportant);
    return 1;
}

int AppController::privateUnloadWaferCassette(engine::ErrorOut error)
{
    constexpr const char* op = "AppController::privateUnloadWaferCassette";
    Application* app = getCurrentApplication();
    if (!app)
        return engine::refuseCommand(*this, op, "Can't unload wafer - no application is selected.", error,
                                     kNoApplication);
    CassetteStart start;
    if (!startCassetteOperation(*this, op, error, start))
        return 0;
    WCH& handler = *start.handler;
    Wafer& wafer = *start.wafer;
    if (!handler.checkCassette())
        return engine::refuseCommand(*this, op, "Error: Wafer Cassette don't Exists!!", error, kMachineFailed);
    if (!handler.checkWaferLoaded())
        return engine::refuseCommand(*this, op, "Error1: Wafer NOT Loaded!", error, kMachineFailed);
    if (!handler.checkCylindersSafe())
        return 0;

    if (!elevatorReady()) {
        trace("Error: Please do Init to the Elevator Axis!");
        return 0;
    }
    // A new cassette starts at slot 0 here without a look at the slot map, unlike in the load.
    if (app->getUseNewWafferCassette()) {
        if (!wafer.moveToFirstSlot())
            return 0;
        setCurSlot(0);
    } else if (!wafer.moveToSlot(getCurSlot())) {
        return 0;
    }

    // The wafer goes back into this slot, so an occupied one is refused before the handler starts.
    // There is no search for another slot.
    if (!handler.checkSlotEmpty())
        return engine::refuseCommand(*this, op, "Slot not empty.", error, kMachineFailed);

    handler.queueEvent(WCH::WCH_STARTED);
    if (!handler.performUnloadWCH()) {
        handler.queueEvent(WCH::WCH_FINISHED);
        engine::traceLog("Error when performing unLoad WCH!", kError);
        return 0;
    }
    // The result is kept so that WCH_FINISHED goes out before it is judged. From WCH_STARTED on,
    // each way out has to queue the finished event first.
    const bool finished = handlerFinished(handler);
    handler.queueEvent(WCH::WCH_FINISHED);
    if (!finished)
        return engine::refuseCommand(*this, op, "Error when performing unLoad WCH!", error, kMachineFailed);
    if (!handler.checkAfterUnload())
        return engine::refuseCommand(*this, op, "Error when checking status after unload WCH!", error,
                                     kMachineFailed);
    // Cleared only after the check that follows the unload; a failure before this point leaves the
    // wafer recorded as loaded.
    m_isWaferFromCassetteLoaded = 0;
    return 1;
}

// ---------------------------------------------------------------------------------------
// Slot queries and moves (client's thread)

int32_t AppController::getCurSlot()
{
    // One lock covers both finding the application and reading its slot, so the slot belongs to
    // the application found.
    engine::CritSecLock guard(lock());
    Application* app = getCurrentApplication();
    if (!app) {
        engine::traceLog(kNoCurrentApplication, kImportant);
        // The answer 0 is also a valid slot, so a caller can't tell a missing application from the
        // first slot by the value.
        return 0;
    }
    return app->getCurSlot();
}

void AppController::setCurSlot(int32_t slot)
{
    engine::CritSecLock guard(lock());
    Application* app = getCurrentApplication();
    if (!app) {
        engine::traceLog(kNoCurrentApplication, kImportant);
        return;
    }
    app->putCurSlot(slot);
}

// Answers a number that counts from 1, while the current slot and the map count from 0. With
// current slot 3 and the next mark at index 5 the answer is 6; if index 3 itself is marked, it is
// 4. Without control or a map it is the current slot plus one.
int32_t AppController::getSCNextSlot()
{
    engine::CritSecLock guard(lock());
    Application* app = getCurrentApplication();
    if (!app) {
        engine::traceLog(kNoCurrentApplication, kScLog);
        return 0;
    }
    const int32_t slot = app->getCurSlot();
    if (!m_scControl) {
        engine::traceLog(" Error: No SC_Control!", kScLog);
        return slot + 1;
    }
    if (!m_slotMapGiven) {
        engine::traceLog(" Error: Need to set WC Map", kScLog);
        return slot + 1;
    }
    if (slot >= kCassetteSlots)
        return slot;
    // The search includes the current slot, and max keeps a negative slot from indexing before the
    // map.
    for (int32_t j = std::max(slot, 0); j < kCassetteSlots; ++j)
        if (m_slotMap[j] == 1)
            return j + 1;
    // No mark from the current slot on gives the last slot's number, counted from 1.
    return kCassetteSlots;
}

void AppController::setSlotMapEntry(int32_t index, int32_t marked)
{
    // An index outside the map is ignored here and reads as 0 in getSlotMapEntry, the same as an
    // unmarked slot.
    if (index >= 0 && index < kCassetteSlots)
        m_slotMap[index] = marked;
}

int32_t AppController::getSlotMapEntry(int32_t index) const
{
    return index >= 0 && index < kCassetteSlots ? m_slotMap[index].load() : 0;
}

// Takes an index that counts from 0. No lock is held across the move: cassetteWafer and setCurSlot
// each take and release it for themselves.
int AppController::moveToSlotNumber(int32_t index, engine::ErrorOut error)
{
    Wafer* wafer = cassetteWafer();
    if (!wafer) {
        engine::traceLog("Error: m_pWafer1==NULL", kError);
        return 0;
    }
    if (index < 0)
        return 0;
    if (!wafer->moveToSlot(index)) {
        auto failure = std::make_unique<engine::EngineError>(this, kMachineFailed, "AppController::moveToSlotNumber",
                                                             "Error: moveToSlotNumber!", 0);
        if (error)
            *error = std::move(failure);
        return 0;
    }
    // Stored only after the move succeeded, so a failed move leaves the current slot as it was.
    setCurSlot(index);
    return 1;
}

int AppController::isWCHCylindersSafe()
{
    WCH* handler = engine::rootCassetteHandler();
    // A missing handler answers 0, the same as cylinders that aren't safe.
    return handler && handler->checkCylindersSafe() ? 1 : 0;
}

void AppController::putWaferBarcode(const PtString& barcode)
{
    lockedSet(m_waferBarcode, barcode);
    // An empty barcode is stored too, but it is noted as not read.
    noteBarcodeRead(!barcode.empty());
}
