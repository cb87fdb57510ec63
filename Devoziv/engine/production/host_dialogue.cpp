// The host control dialogue: the state machine the host-link thread advances with every
// incoming message and, where the machine speaks, by itself; the production code enters
// the states of a finished substrate, wafer and cassette. A flow error logs its text and
// sets state 0 (the thread then waits for a new application); where the message's data is
// still taken (a wrong state for kinds 1, 3 and 4, a missing application name, invalid
// running data) the step goes on and its own state replaces the 0.

#include "engine/db/app_controller.h"
#include "engine/db/application.h"
#include "engine/db/bonder.h"
#include "engine/db/handling_devices.h"
#include "engine/db/trace_log.h"
#include "engine/db/wafer.h"
#include "engine/devices/core/trace.h"
#include "engine/host/host_link.h"
#include "win/timescale.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <vector>

namespace {

using engine::severity::kImportant;
using engine::severity::kScLog;

// The dialogue's states.
constexpr int32_t kStateError = 0;
constexpr int32_t kStateIdle = 2;
constexpr int32_t kStateChecksumSent = 3;
constexpr int32_t kStateWaitSlotMap = 5;
constexpr int32_t kStateBarcodeSent = 6;
constexpr int32_t kStateLastDieSent = 7;
constexpr int32_t kStateConfirmed = 8;
constexpr int32_t kStateTraceToSend = 11;
constexpr int32_t kStateCassetteFinished = 12;
constexpr int32_t kStateBarcodeToSend = 13;
constexpr int32_t kStateWaferFinished = 14;
constexpr int32_t kStateSubstrateFinished = 15;
constexpr int32_t kStateProduction = 16;
constexpr int32_t kStateEndOfLot = 17;
constexpr int32_t kStateLastDieToSend = 20;

// How long the end of a lot waits for the stopped application before the cassette unload.
constexpr int32_t kIdleWaitMs = 120000;
constexpr int32_t kIdleSliceMs = 100;
// The barcode wait is held below a day, so its deadline cannot overflow.
constexpr int64_t kLongestBarcodeWaitMs = 86400000;

constexpr const char* kFlowError = " Error in Msg Flow ";

void hostLog(const std::string& text) { engine::traceLog(text, kScLog); }

}  // namespace

// ---------------------------------------------------------------------------------------
// The waits

void AppController::noteBarcodeRead(bool hasText)
{
    m_lastReadHasText = hasText;
    ++m_barcodeReads;
    m_hostMessageState.wake();
}

std::string AppController::waitForWaferBarcode()
{
    HostLink& link = hostLink();
    // The deadline on the system's clock, so a changed time scale holds for the rest.
    const int64_t waitMs = std::clamp<int64_t>(link.barcodeWaitMs(), 0, kLongestBarcodeWaitMs);
    const int64_t deadlineNs = win::scaledClockNs() + waitMs * 1000000;
    auto readSinceEntry = [this] { return m_barcodeReads.load() != m_barcodeReadsAtWait.load(); };
    for (;;) {
        // The count first: a read or a change after it ends the wait below at once.
        const uint64_t since = m_hostMessageState.generation();
        if ((readSinceEntry() && m_lastReadHasText) || dialogueState() == kStateCassetteFinished ||
            link.abortRequested())
            break;
        const int64_t leftNs = deadlineNs - win::scaledClockNs();
        if (leftNs <= 0) {
            hostLog(" Timeout: No Wafer Barcode to send to client ");
            break;
        }
        const int64_t leftMs = std::max<int64_t>(1, win::scaledMs((leftNs + 999999) / 1000000));
        (void)m_hostMessageState.waitChange(since, std::chrono::milliseconds(leftMs));
    }
    return readSinceEntry() ? getWaferBarcode().str() : std::string();
}

void AppController::endLot()
{
    stopApplication();
    // The controller's end is awaited in slices, so a closing server need not wait it out.
    HostLink& link = hostLink();
    for (int32_t waited = 0; isBusy() && waited < kIdleWaitMs && !link.abortRequested(); waited += kIdleSliceMs) {
        std::unique_ptr<engine::EngineError> error;
        (void)wt(kIdleSliceMs, &error);
    }
    if (isBusy()) {
        hostLog("End of Lot: the application did not stop, the wafer cassette is not unloaded ");
        return;
    }
    WCH* handler = engine::rootCassetteHandler();
    if (!handler) {
        hostLog("Error: m_pWCH==NULL");
        return;
    }
    (void)handler->performUnloadWCH();
}

// The dialogue enters state 13: the barcode it sends must come from a read after this.
void AppController::enterBarcodeState()
{
    m_barcodeReadsAtWait = m_barcodeReads.load();
    setDialogueState(kStateBarcodeToSend);
}

// ---------------------------------------------------------------------------------------
// The host's values

void AppController::setAppName4SC(const PtString& name) { lockedSet(hostAppName, name); }
PtString AppController::getRunDataAppName() { return lockedGet(hostAppName); }
void AppController::setnRowCol(const PtString& text) { lockedSet(m_rowCol, text); }
PtString AppController::getnRowCol() { return lockedGet(m_rowCol); }

AppController::HostRunData AppController::getHostRunData()
{
    HostRunData data;
    data.substrateNew = hostSubstrateNew.load();
    data.pickupNew = hostPickupNew.load();
    data.waferCassetteNew = hostWaferCassetteNew.load();
    data.substrateId = lockedGet(hostSubstrateId);
    return data;
}

int AppController::isEndOfCassette()
{
    Wafer* wafer = cassetteWafer();
    if (!wafer) {
        engine::segmentTrace(engine::SEG_CYCLE, "Error: m_pWafer1==NULL", 4);
        return 0;
    }
    if (getCurSlot() < wafer->getNumberOfWafersPerCassette() - 1)
        return 0;
    engine::segmentTrace(engine::SEG_CYCLE, "Last slot - End of cassette! ", 4);
    if (getSCControl())
        setDialogueState(kStateCassetteFinished);
    return 1;
}

// ---------------------------------------------------------------------------------------
// The dialogue step

int AppController::handleControlMessage(int32_t id)
{
    engine::traceLog("ControllMsg:", kImportant);
    HostLink& link = hostLink();
    const int32_t state = dialogueState();
    // A flow error: its text logged, state 0.
    auto flowError = [this](const std::string& text) {
        hostLog(text);
        setDialogueState(kStateError);
        return 1;
    };

    // The host's application name: taken, missing (the kept one serves) or refused.
    auto readAppName = [&](const char* missingText) {
        const int read = link.getAppName();
        if (read == 0) flowError(missingText);
        if (read < 0) flowError("Application name not valid: the message is refused ");
        return read >= 0;
    };

    switch (id) {
    case HM_UPLOAD_RECIPE:
        if (state != kStateIdle && state != kStateConfirmed) flowError("UPLOAD_RECIPE: Error in Msg Flow ");
        if (!readAppName("Upload Recipe: application name attribute not found in XML file ")) return 1;
        setAppName4SC(PtString(link.appName));
        setDialogueState(kStateIdle);
        return 1;
    case HM_APPLICATION_TO_RUN: {
        hostLog(" Msg: Application to Run ");
        if (state != kStateIdle) return flowError("APPLICATION_TO_RUN: Error in Msg Flow ");
        if (!isControlledBySC()) return flowError("APPLICATION_TO_RUN: Error Run Params: Control By SC disabled ");
        if (!readAppName("Application to Run: application name attribute not found in XML file ")) return 1;
        setAppName4SC(PtString(link.appName));
        {
            auto messages = link.lockMessages();  // the checksum built is the one sent
            link.buildApplicationCheckSum(link.appName);
            hostLog("Application to Run: Sending checksum");
            (void)link.sendMessage();
        }
        setDialogueState(kStateChecksumSent);
        return 1;
    }
    case HM_CONFIRM_APPLICATION: {
        if (state != kStateChecksumSent) flowError("CONFIRM_APPLICATION: Error in Msg Flow ");
        if (!link.hasItemList()) return flowError("Confirm Application: XML file Not Valid ");
        const int confirmed = HostLink::textToBool(link.getDataItem("IsConfirmed"));
        if (confirmed < 0)  // missing, or neither "true" nor "false"
            return flowError("Confirm Application: The Confirmed attribute not found in XML file ");
        if (confirmed == 1) {
            setDialogueState(kStateConfirmed);
            hostLog("CONFIRM_APPLICATION: Please send running data ");
        } else {
            setDialogueState(kStateIdle);
            hostLog("CONFIRM_APPLICATION: no confirm , waiting for another application to run.. ");
        }
        return 1;
    }
    case HM_RUNNING_DATA:
        if (state != kStateConfirmed && state != 4) flowError("RUNNING_DATA: Error in Msg Flow ");
        // The host's data starts a run only on a machine under the host's control.
        if (!isControlledBySC()) return flowError("APPLICATION_TO_RUN: Error Run Params: Control By SC disabled ");
        // Invalid data is taken as far as it was read (each field found and valid).
        if (!link.readRunningData()) flowError("RUNNING_DATA: Error seting running data, check xml file. ");
        hostPickupNew = link.isPickupNew;
        hostSubstrateNew = link.isSubstrateNew;
        hostWaferCassetteNew = link.isInPWaferCassetteNew;
        lockedSet(hostSubstrateId, PtString(link.substrateId));
        if (link.isInPWaferCassetteNew) {
            lockedSet(m_slotMapGiven, 0);
            setDialogueState(kStateWaitSlotMap);
        } else {
            enterBarcodeState();
            queueEvent(engine::ACE_RUN_DATA_SC);
        }
        return 1;
    case HM_WAFER_CASSETTE_MAP: {
        if (state != kStateWaitSlotMap) return flowError("Error in Msg Flow");
        const std::string list = link.getSlotsToUse() ? link.slotsToUse : std::string();
        const std::array<int32_t, 25> slots = HostLink::slotsFromText(list);
        for (int32_t i = 0; i < kCassetteSlots; ++i) setSlotMapEntry(i, slots[i]);
        lockedSet(m_slotMapGiven, 1);
        enterBarcodeState();
        queueEvent(engine::ACE_RUN_DATA_SC);
        return 1;
    }
    case HM_WAFER_LAST_USED_DIE:
        if (state != kStateBarcodeSent) return flowError(kFlowError);
        setDialogueState(kStateProduction);
        return 1;
    case HM_END_OF_HANDLE_LOT_STATUS:
        if (state != kStateLastDieSent) return flowError("Error in Msg Flow");
        if (!link.isEndOfLot()) return flowError("End of Lot: is End Of Lot attribute not found in XML file ");
        if (link.isEndOfLotFlag) {
            endLot();
            setDialogueState(kStateEndOfLot);
            return 1;
        }
        if (!link.getSubstrateId())
            return flowError("Next Substrate ID: application name attribute not found in XML file ");
        lockedSet(hostSubstrateId, PtString(link.substrateId));
        setDialogueState(kStateProduction);
        queueEvent(engine::ACE_LOAD_BOND_SC);
        return 1;
    default:
        break;
    }

    // The machine speaks, only in the state of the same number; a build and its send are
    // one step under the message lock.
    if (id != state) return flowError(kFlowError);
    switch (id) {
    case kStateTraceToSend: {
        setDialogueState(kStateLastDieToSend);
        engine::traceLog("TRACE_FILE", kImportant);
        auto messages = link.lockMessages();
        link.buildTraceabilityData();
        (void)link.sendMessage();
        return 1;
    }
    case kStateCassetteFinished: {
        {
            auto messages = link.lockMessages();
            link.buildMessage("WaferCassetteFinished");
            (void)link.sendMessage();
        }
        lockedSet(m_slotMapGiven, 0);
        setDialogueState(kStateWaitSlotMap);
        return 1;
    }
    case kStateBarcodeToSend: {
        const std::string barcode = waitForWaferBarcode();
        if (link.abortRequested()) return 1;  // the server closes: nothing more is said
        {
            auto messages = link.lockMessages();
            link.buildWaferBarcode(barcode);
            (void)link.sendMessage();
        }
        setDialogueState(kStateBarcodeSent);
        return 1;
    }
    case kStateWaferFinished: {
        {
            auto messages = link.lockMessages();
            link.buildMessage("WaferFinished");
            (void)link.sendMessage();
        }
        enterBarcodeState();
        return 1;
    }
    case kStateSubstrateFinished: {
        {
            auto messages = link.lockMessages();
            link.buildMessage("SubstrateFinished");
            (void)link.sendMessage();
        }
        setDialogueState(kStateTraceToSend);
        return 1;
    }
    case kStateLastDieToSend: {
        {
            auto messages = link.lockMessages();
            link.buildWaferLastUsedDie(getnRowCol().str());
            (void)link.sendMessage();
        }
        setDialogueState(kStateLastDieSent);
        return 1;
    }
    default:
        return flowError(kFlowError);
    }
}
