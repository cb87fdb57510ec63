// The vision alignment of an application's bond site (a multi cell) and of its single cells.

#include "engine/commands/command_common.h"
#include "engine/db/app_controller.h"
#include "engine/db/application.h"
#include "engine/db/bhead.h"
#include "engine/db/bonder.h"
#include "engine/db/cell.h"
#include "engine/db/site_parameter.h"
#include "engine/db/trace_log.h"
#include "engine/db/vision.h"
#include "engine/db/wafer_device.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/core/engine_error.h"
#include "engine/devices/core/point2d.h"
#include "engine/devices/core/trace.h"
#include "engine/production/command_objects.h"
#include "engine/vision/align_algo.h"

#include <string>

namespace {

constexpr const char* kSubstrateOp = "AppController::AlignSubstrate";
constexpr const char* kCellOp = "AppController::AlignSinglecell";
// 4000000 ms is 4000 s, a little under 67 minutes.
constexpr int32_t kResetHeightWaitMs = 4000000;

// Compared with the number from the cell's getInkDot. A value other than these three, say 3, still
// fetches an ink-dot entry but matches neither test, so no search runs.
enum InkDot : int32_t { kInkBeforeAlign = 0, kInkAfterAlign = 1, kInkDisabled = 2 };

using engine::command::alignTrace;

// The cell's alignment entry and, unless its ink-dot test is off, its ink-dot entry; both
// held while the alignment runs.
struct CellEntries {
    engine::Held<VisionDataEntry> align;
    engine::Held<VisionDataEntry> ink;
    int32_t inkDot = kInkDisabled;
};

CellEntries entriesOf(Vision* vision, int32_t inkDot)
{
    CellEntries e;
    e.inkDot = inkDot;
    // Without a vision controller both entries stay null but the ink-dot mode is kept, so the
    // callers still start their searches, with a null entry.
    if (!vision) return e;
    e.align.reset(vision->getDataEntry(PtString(cell_par::kFirstCamAlign)));
    if (inkDot != kInkDisabled) e.ink.reset(vision->getDataEntry(PtString(cell_par::kFirstCamInkDot)));
    return e;
}

std::string quoted(const char* kind, const PtString& name) { return std::string(kind) + "\"" + name.str() + "\""; }

// One ink-dot search of the cell at (x, y, theta); true when a dot was found. The place is
// searched from a copy: a found dot does not move the cell.
bool inkDotFound(AppController& c, const CellEntries& e, double x, double y, double theta)
{
    return c.privateAutoAlignment(x, y, theta, e.ink.get(), MVT_BOND_SITE, nullptr, nullptr, 0) == 1;
}

}  // namespace

// Returns 1 when the caller may go on, which includes a site that was skipped or left unaligned;
// read the site's aligned state to tell these apart. A 0 means a refusal, a failed Z move, a stop
// request, or no usable cell where one is required.
int AppController::AlignSubstrate(const std::string& appName, int32_t bondSiteIndex, engine::ErrorOut error)
{
    Bonder* bonder = getBonder();
    if (WaferDevice* table = bonder ? bonder->getWaferDevice() : nullptr) table->postDeviceOff();
    engine::Held<Application> app = engine::findApplication(bonder, PtString(appName));
    if (!app) return engine::refuseCommand(*this, kSubstrateOp, "the application not found", error);
    engine::Held<SiteParameter> site(app->getBondSites().Item(bondSiteIndex));
    if (!site) return engine::refuseCommand(*this, kSubstrateOp, "the site not found", error);
    // A disabled site counts as done: its alignment is cleared and the head does not move.
    if (!site->getEnabled()) {
        site->clearAligned();
        return 1;
    }
    engine::Held<MC> mc(bonder->getMultiCellByName(site->getName()));
    if (!mc) return engine::refuseCommand(*this, kSubstrateOp, "the multicell not found", error);

    BHead* head = bonder->getHead();
    linAx* z = head ? head->getZAxis() : nullptr;
    // The head must have reached the reset height before any search begins, so both the move and
    // the wait have to succeed. A missing head or Z axis also ends here.
    if (!z || !z->absMove(bonder->getResetHeight(), error) || z->wt(kResetHeightWaitMs, error) != 1) return 0;

    double x = site->getX(), y = site->getY(), theta = site->getT();
    double factor = 1.0;
    // With compensation off the searches get a null pointer and factor stays 1.0, which leaves the
    // cell coordinates unscaled later.
    double* scaleOut = bonder->isTemperatureCompensationEnabled() ? &factor : nullptr;
    const CellEntries entries = entriesOf(mc->getVision(), mc->getInkDot());

    // A found dot rejects the whole site: it returns before the eye-point search and before any
    // cell record is made.
    if (entries.inkDot == kInkBeforeAlign && inkDotFound(*this, entries, x, y, theta)) {
        site->clearAligned();
        return 1;
    }
    // The searches update x, y and theta in place. With eye points off, the taught position passes
    // through unchanged and is stored below as the corrected one.
    if (mc->isEyepointsEnabled()) {
        int r = privateAutoAlignment(x, y, theta, entries.align.get(), MVT_BOND_SITE, scaleOut, nullptr, 0);
        if (!r && app->getAllowManualAlignmentForMC())
            r = privateManualAlignment(x, y, theta, quoted("Multi Cell ", mc->getName()), MVT_BOND_SITE, mc.get(), 0,
                                       0, 0, scaleOut, 0, 0);
        if (!r) {
            site->clearAligned();
            return 1;
        }
    }
    // Searches from the corrected position, so it has to follow the eye-point block.
    if (entries.inkDot == kInkAfterAlign && inkDotFound(*this, entries, x, y, theta)) {
        site->clearAligned();
        return 1;
    }
    // Aligned from here on; stored once below, with the cells' sites that the alignment
    // makes and the removal of the old ones, in one transaction.
    site->setCorrected(x, y, site->getZ(), theta, factor);
    // The correction set just above must be in place before the cell loop, because AlignSinglecell
    // reads the corrected position, angle and factor back from this site.
    site->m_aligned = 1;

    // The next eye-point search waits for the heating again.
    engine::heatingFlag = engine::heatingDelay.load() > 1 ? 1 : 0;

    bool anyCell = false;
    const int32_t cells = mc->getSitesList().Count();
    for (int32_t i = 0; i < cells; ++i) {
        // Tested before each cell. Leaving here skips the Store below, so the results gathered so
        // far are not written by this call.
        if (isStopRequested()) {
            engine::segmentTrace(engine::SEG_CYCLE, "alignSubstrate :: check_stop_application", 4);
            app->setCanResume();
            return 0;
        }
        // A 0 from one cell does not end the loop; the remaining cells are still tried. Disabled
        // cells also return 1, hence the separate enabled test before anyCell is set.
        if (AlignSinglecell(site.get(), i, error) == 1) {
            engine::Held<SiteParameter> cell(mc->getSitesList().Item(i));
            if (cell && cell->getEnabled()) anyCell = true;
        }
    }
    site->Store(3);
    // Reached after the store, so the site is saved even when 0 is returned. Outside chain and MTS
    // operation the result is 1 even if no cell succeeded.
    if ((isChainApplications() || isMTSExists(0)) && !anyCell) return 0;
    return 1;
}

// Needs a bond site that is already corrected and is in fact a MatrixSite. Returns 1 for an
// aligned, disabled or ink-marked cell, and 0 for a refusal or a failed alignment.
int AppController::AlignSinglecell(SiteParameter* bondSite, int32_t cellIndex, engine::ErrorOut error)
{
    Bonder* bonder = getBonder();
    engine::Held<MC> mc(bonder && bondSite ? bonder->getMultiCellByName(bondSite->getName()) : nullptr);
    if (!mc) return engine::refuseCommand(*this, kCellOp, "the multicell not found", error);
    engine::Held<SiteParameter> cellSite(mc->getSitesList().Item(cellIndex));
    if (!cellSite) return engine::refuseCommand(*this, kCellOp, "the site not found", error);
    engine::Held<SC> sc(bonder->getSingleCellByName(cellSite->getName()));
    if (!sc) return engine::refuseCommand(*this, kCellOp, "the singlecell not found", error);

    // The cell's own record under the bond site, which the bond process reads; the bond
    // site's list holds it.
    auto* matrix = dynamic_cast<MatrixSite*>(bondSite);
    if (!matrix) return engine::refuseCommand(*this, kCellOp, "the site not found", error);
    // Made after the last refusal, so a refused call adds no record. Each call that gets this far
    // appends exactly one, whatever the alignment then gives.
    auto* copy = new SiteParameter(*cellSite);
    matrix->m_subSites.append(copy);
    if (!cellSite->getEnabled()) {
        copy->clearAligned();
        return 1;
    }

    double x = cellSite->getX(), y = cellSite->getY();
    if (bonder->isTemperatureCompensationEnabled()) {
        const double f = bondSite->getAlignmentFactor();
        alignTrace("MC Temperature Factor = " + engine::formatFixed(f, 5));
        // Both limits are exclusive: a factor equal to one or beyond it leaves the offsets as
        // taught. Scaling must come before the transform below, while x and y are still relative
        // to the bond site; afterwards it would stretch the site's own position too. With an
        // accepted factor of 1.001, x = 20 becomes 20.02.
        if (bonder->getMinimumTemperatureFactor() < f && f < bonder->getMaximumTemperatureFactor()) {
            x *= f;
            y *= f;
        }
    }
    double theta = cellSite->getT();
    // Takes the cell from bond site coordinates to the place where the search starts. For a site
    // corrected to (100, 50) with angle 0, the offset (20.02, 0) becomes (120.02, 50).
    engine::rotateThenTranslate(bondSite->getCorrectX(), bondSite->getCorrectY(), bondSite->getCorrectT(), x, y,
                                theta);

    const CellEntries entries = entriesOf(sc->getVision(), sc->getInkDot());
    if (entries.inkDot == kInkBeforeAlign && inkDotFound(*this, entries, x, y, theta)) {
        copy->clearAligned();
        return 1;
    }
    alignTrace("STARTING ALIGNMENT SEGMENT");
    double factor = 1.0;
    double* scaleOut = bonder->isTemperatureCompensationEnabled() ? &factor : nullptr;
    if (sc->isEyepointsEnabled()) {
        int r = privateAutoAlignment(x, y, theta, entries.align.get(), MVT_BOND_SITE, scaleOut, nullptr, 0);
        // Counts automatic successes; a cell aligned by hand below is not added.
        if (r == 1) ++engine::mcProgress.mcAlignedCells;
        if (!r) {
            // The permission comes from the current application. Without one, or without its
            // consent, the cell fails and AlignSubstrate moves on to the next.
            if (!getCurrentApplication() || !getCurrentApplication()->getAllowManualAlignmentForSC()) return 0;
            r = privateManualAlignment(x, y, theta, quoted("Single Cell ", sc->getName()), MVT_BOND_SITE, sc.get(), 0,
                                       0, 0, scaleOut, 0, 0);
            if (!r) return 0;
        }
    }
    if (entries.inkDot == kInkAfterAlign && inkDotFound(*this, entries, x, y, theta)) {
        engine::segmentTrace(engine::SEG_CYCLE, "AppController::AlignSinglecell inkDotAction == SC::AFTER_ALIGN setUnaligned",
                             4);
        copy->clearAligned();
        return 1;
    }
    // The result goes into the copy, while cellSite keeps its taught offsets, because another bond
    // site using the same multi cell starts from them again.
    copy->setCorrected(x, y, cellSite->getZ(), theta, factor);
    copy->putAlias(cellSite->getAlias());
    copy->m_aligned = 1;  // stored with the bond site once every cell is aligned
    cellSite->setAligned();
    alignTrace("END OF ALIGNMENT SEGMENT");
    return 1;
}
