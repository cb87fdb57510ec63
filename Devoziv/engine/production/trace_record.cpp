// The traceability record of a bonded die: who bonded which die from where to where, as
// nine comma-separated fields handed to the log with code 6 (the operator program appends
// the line to its production trace file). The record is made after the die index has
// moved past the die.
//
// A field never adds a field: a "," inside one is written as "_", with a warning.

#include "engine/production/cycle_components.h"

#include "com/devoziv_lib.h"
#include "engine/db/app_controller.h"
#include "engine/db/bonder.h"
#include "engine/db/carrier_state.h"
#include "engine/db/die.h"
#include "engine/db/die_carrier.h"
#include "engine/db/wafer.h"
#include "engine/devices/core/trace.h"
#include "engine/production/run_flags.h"
#include "engine/production/run_steps.h"

#include <algorithm>
#include <array>
#include <string>

namespace {

constexpr int32_t kTraceFile = 6;  // SeverityLevel TRACEFILE
constexpr int32_t kWarning = 2;
constexpr size_t kFields = 9;

using engine::run::cycleTrace;

// The fields joined by ",", a "," inside a field written as "_".
std::string joinFields(std::array<std::string, kFields> fields)
{
    // The array came in by value, so replacing characters below changes only this copy and the
    // caller's strings keep their commas. A field "a,b" leaves here as "a_b".
    std::string record;
    for (size_t i = 0; i < fields.size(); ++i) {
        std::string& field = fields[i];
        // Testing first keeps the warning for fields that really change; its field number counts
        // from 1, as a reader of the record would count.
        if (field.find(',') != std::string::npos) {
            std::replace(field.begin(), field.end(), ',', '_');
            engine::traceLog("Traceability record: field " + std::to_string(i + 1) + " holds \",\"; written as \"" +
                                 field + "\"",
                             kWarning);
        }
        // The separator goes before every field but the first, so nine fields give eight commas.
        // An empty field still keeps its place, seen as two commas in a row.
        if (i)
            record += ',';
        record += field;
    }
    return record;
}

}  // namespace

// Returns 1 once a record has been handed to the log, and 0 when something the record needs is
// absent; each 0 leaves a cycle trace naming what was missing.
int AppController::writeToTraceFile(CycleComponents& components)
{
    // Read once, so the user name and the map choice further down rest on the same bonder. Without
    // one the user field is empty.
    Bonder* bonder = m_pBond.load();
    const std::string user = bonder ? bonder->getCurrentUserName().str() : std::string();
    std::string bondSiteName;
    // The cycle must hold an entry before front() is called. With no application, no cycle or no
    // site, the name stays empty and the record is still made.
    if (Application* app = m_pCurrApp.load(); app && !m_bondingCycle.empty()) {
        engine::ComponentRef<SiteParameter> site;
        site.adopt(app->m_bondSites.Item(m_bondingCycle.front().getMCIdx()));
        if (site)
            bondSiteName = site->getCurrentSiteName().str();
    }
    const std::string cellPosition = components.pSCSite ? components.pSCSite->getAlias().str() : std::string();

    // On this route the numbers and the pickup site come from TraceCapture, not from the
    // components, so it works without a carrier, a die or a cell. The normal route refuses each of
    // those when missing.
    if (engine::Ostrel_SpecialCase) {
        const engine::TraceCaptureValues& capture = engine::TraceCapture;
        engine::traceLog("Ostrel", 1);
        engine::traceLog("AppController::writeToTraceFile CurSiteName=" + bondSiteName, 1);
        engine::traceLog("m_pBond->getCurrentUserName()=" + user, 1);
        const std::string record = joinFields({user, bondSiteName, std::to_string(capture.nRows),
                                               std::to_string(capture.nCols), "AA",
                                               std::to_string(capture.nDieIdx + 1), cellPosition, capture.sSiteName,
                                               std::to_string(capture.nPickupIdx)});
        cycleTrace("2msg:" + record);
        engine::traceLog(record, kTraceFile);
        return 1;
    }

    cycleTrace("not Ostrel AppController::writeToTraceFile");
    engine::traceLog("AppController::writeToTraceFile sCurSiteName=" + bondSiteName, 1);
    if (!components.pCarrierState) {
        cycleTrace("executeCycle::18_components.pCarrierState==NULL");
        return 0;
    }
    DieCarrier* carrier = components.pDieCarrier.get();
    if (!carrier) {
        cycleTrace("writeToTraceFile::components.pDieCarrier==NULL");
        return 0;
    }
    // Read only after the null checks above, and already one past the bonded die.
    const int32_t dieIdx = components.pCarrierState->getDieIdx();
    // Stays in the record for a carrier that is not a wafer, so the field is never left out.
    std::string firstDieID = "AA";
    std::string pickupSite =
        components.pCarrierSite ? components.pCarrierSite->getCurrentSiteName().str() : std::string();
    if (!components.pDie) {
        cycleTrace("24-writeToTraceFile ::components.pDie==NULL");
        return 0;
    }
    if (!components.pSCSite) {
        cycleTrace("7-writeToTraceFile::components.pSCSite==NULL");
        return 0;
    }

    // One back to the bonded die, counted from 0. With a die index of 5 the position is 4, and a
    // carrier that is not a wafer gets 5 in the sixth field and 0 in the ninth.
    int32_t position = dieIdx - 1;
    int32_t element = 0;
    if (components.pDie->getCarrierType() == DIE_CARRIER_WAFER) {
        // The die states its carrier type, but the carrier is a separate component, so the cast
        // confirms that the two agree before wafer calls are made.
        auto* wafer = dynamic_cast<Wafer*>(carrier);
        if (!wafer) {
            cycleTrace("writeToTraceFile::components.pDieCarrier is no wafer");
            return 0;
        }
        firstDieID = wafer->getFirstDieID().str();
        Application* app = m_pCurrApp.load();
        // With the special order on, the position is first turned into an entry by getSpecOrder,
        // and that entry is what the wafer looks up. Otherwise the position is looked up directly.
        if (app && app->isSpecialPickupOrderEnabled()) {
            const int32_t entry = getSpecOrder(position);
            element = engine::onOtherMap(*wafer, [&](Wafer& w) { return w.findPickupIndex(entry); });
        } else {
            element = wafer->findPickupIndex(position);
        }
        // With the special wafer map enabled the element itself serves as the position; otherwise,
        // or without a bonder, the wafer converts it. If the lookup gave 17, the enabled map
        // writes 18 in the sixth field and 17 in the ninth.
        position = element;
        if (!bonder || !bonder->getSpecialWaferMapEnable())
            position = engine::onOtherMap(*wafer, [&](Wafer& w) { return w.getPickupPosition(element); });
        if (!components.pPUSite) {
            cycleTrace("4-writeToTraceFile ::components.pPUSite==NULL");
            return 0;
        }
        // A wafer die is picked at the pickup site, so its name replaces the carrier site's taken
        // above.
        pickupSite = components.pPUSite->getCurrentSiteName().str();
    }

    // The position is written counted from 1, the element counted from 0 as the wafer gave it.
    const std::string record =
        joinFields({user, bondSiteName, std::to_string(carrier->getRows()), std::to_string(carrier->getColumns()),
                    firstDieID, std::to_string(position + 1), cellPosition, pickupSite, std::to_string(element)});
    cycleTrace("1msg:" + record);
    engine::traceLog(record, kTraceFile);
    return 1;
}
