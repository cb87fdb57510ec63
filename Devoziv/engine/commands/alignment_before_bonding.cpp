// The substrate and wafer alignment that the bond processes run before bonding: every
// multi-cell site the cycles will bond on is aligned once (sites sharing the first site's
// alias count as that site), then, when the dice come from a wafer that is new or was
// reloaded, the wafer is aligned and the application's wafer pick-up sites are shifted to
// where the wafer was found. The multi-cell variant aligns its sites again each time and
// goes to the wafer as soon as it meets a wafer die.

#include "com/devoziv_lib.h"
#include "engine/commands/command_common.h"
#include "engine/db/app_controller.h"
#include "engine/db/application.h"
#include "engine/db/bhead.h"
#include "engine/db/bonder.h"
#include "engine/db/cycle.h"
#include "engine/db/die.h"
#include "engine/db/site_parameter.h"
#include "engine/db/trace_log.h"
#include "engine/db/wafer.h"
#include "engine/db/wafer_device.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/core/log_file.h"
#include "engine/devices/core/trace.h"
#include "engine/production/command_objects.h"

#include <string>

namespace {

using engine::Held;

constexpr int32_t kFirstInMultiCell = 4;     // the application's "Surface Detection"
constexpr int32_t kAxisWaitMs = 100000;
constexpr int32_t kStreetSettleMs = 2000;    // after the street alignment
constexpr int32_t kEjectorSettleMs = 1000;   // before the carrier alignment wizard
constexpr int32_t kEjectorSettleMCMs = 500;  // the same in the multi-cell variant

void cycleTrace(const std::string& text) { engine::segmentTrace(engine::SEG_CYCLE, text, 4); }
using engine::command::alignTrace;

class AlignBeforeBonding {
public:
    AlignBeforeBonding(AppController& controller, Application& app, bool multiCell)
        : c(controller), m_app(app), m_multiCell(multiCell)
    {
    }

    int run(std::deque<Cycle>& cycles)
    {
        if (m_multiCell) cycleTrace("alignAppSubstrate::Init bAligned=FALSE");
        if (!m_app.isSubstrateLoaded()) {
            if (c.isDemoMode()) {
                (void)c.requestToChangeSubstrateMan();
                return 0;
            }
            if (c.isMTSExists(0))
                cycleTrace("alignAppSubstrate::isMTSExists");
            else
                m_resForChain = c.privateLoadSubstrate();
        }

        bool toWafer = false;
        Held<SiteParameter> reference;
        for (const Cycle& cycle : cycles) {
            const int32_t index = cycle.getMCIdx();
            Held<SiteParameter> site(m_app.getBondSites().Item(index));
            if (!site) {
                cycleTrace("alignAppSubstrate::pMCSite in cycle list is NULL");
                return 0;
            }
            cycleTrace("pMCSite->getName() = " + site->getName().str());
            bool same = false;
            if (!reference) {
                site->Remember();
                reference.reset(site.get());
            } else {
                same = site->getAlias() == reference->getAlias();
            }
            // The multi-cell variant aligns its sites anew whatever an earlier pass found;
            // a site that counts as the first one keeps what this call found for it.
            if (m_multiCell && !same && site->getAligned()) site->clearAligned();
            if (!m_waferDie && cycle.getDie() && cycle.getDie()->getCarrierType() == DIE_CARRIER_WAFER)
                m_waferDie = engine::holdOwn(cycle.getDie());

            if (!alignSite(*site, index, same)) {
                m_app.setCanResume();
                return 0;
            }
            if (m_multiCell) {
                takeAutoWCH();
                if ((toWafer = waferDue())) break;
            }
        }
        if (!m_multiCell) {
            takeAutoWCH();
            toWafer = waferDue();
        }
        if (toWafer) return alignWafer();

        if (!m_resForChain && c.isChainApplications()) {
            cycleTrace("!bResForChain && isChainApplications()");
            return 0;
        }
        if (!c.isMTSExists(0)) return 1;
        cycleTrace(m_aligned ? "alignAppSubstrate::bAligned=TRUE" : "alignAppSubstrate::bAligned=FALSE");
        return m_aligned ? 1 : 0;
    }

private:
    // One cycle's site; false when a stop was requested before or after it.
    bool alignSite(SiteParameter& site, int32_t index, bool same)
    {
        if (c.isStopRequested()) {
            cycleTrace("2alignSubstrate :: check_stop_application");
            return false;
        }
        if (!same) {
            // A multi-cell site counts as aligned only with the single-cell sites its
            // alignment made (a stored mark may outlive them).
            auto* aligned = dynamic_cast<MatrixSite*>(&site);
            if (site.getAligned() && (!aligned || aligned->m_subSites.Count() > 0)) {
                m_aligned = true;
            } else {
                // The old single-cell sites' records go with the store of the bond site
                // that the alignment makes: one transaction with the new ones.
                if (auto* matrix = dynamic_cast<MatrixSite*>(&site))
                    matrix->m_subSites.Clear();
                alignTrace("STARTING ALIGNMENT SEGMENT");
                m_resForChain = c.AlignSubstrate(m_app.getName().str(), index);
                if (m_resForChain) m_aligned = true;
                alignTrace("END OF ALIGNMENT SEGMENT");
                if (m_multiCell) {
                    engine::logBuf("AlignAlgo::align::AlignSubstrateMC, after AlignSubstrate.");
                    if (m_app.getSurfaceDetection() == kFirstInMultiCell)
                        (void)c.objSleep(static_cast<int32_t>(0.7 * m_app.getHeatingDelay()));
                }
            }
        }
        if (c.isStopRequested()) {
            cycleTrace("3alignSubstrate :: check_stop_application");
            return false;
        }
        return true;
    }

    // The operator's choice of the cassette's wafer means new pick-up material; read and
    // cleared in one step so that a choice made meanwhile is not lost.
    void takeAutoWCH()
    {
        if (!c.m_isAutoWCH.exchange(0)) return;
        engine::traceLog(" ***1 m_bAutoWCH ", 0);
        m_app.putUseNewPickupMaterial(1);
    }

    bool waferDue() const
    {
        return m_waferDie && (m_app.getUseNewPickupMaterial() || m_app.getWasCarrierUnload());
    }

    int alignWafer()
    {
        if (m_multiCell) m_app.putUseNewPickupMaterial(0);
        engine::traceLog(" *** 1.1 inside if ", 1);
        cycleTrace(m_app.getUseNewPickupMaterial() ? "* m_pCurrApp->getUseNewPickupMaterial()"
                                                   : "* m_pCurrApp->getUseNewPickupMaterial() = 0");
        if (m_app.getWasCarrierUnload()) cycleTrace("m_pCurrApp->wasCarrierUnload()");
        Bonder* bonder = c.getBonder();
        if (!bonder) return 0;
        if (WaferDevice* table = bonder->getWaferDevice()) table->postDeviceOn();
        Held<DieCarrier> carrier = engine::holdOwn(bonder->getDieCarrierByName(m_waferDie->getName()));
        c.m_pWaferAlignDie.hold(m_waferDie.get());

        (void)c.moveWaferToEjector();
        int result = c.privateTestDieWaferAlign(c.m_pWaferAlignDie.get());
        if (!result) {
            const PtString carrierName = carrier ? carrier->getName() : m_waferDie->getName();
            if (m_app.getAllowManualAlignmentForWafer()) {
                headToEjector(*bonder, m_multiCell ? kEjectorSettleMCMs : kEjectorSettleMs);
                c.m_sObjName = carrierName;
                (void)c.activateCamera(1, 1);
                result = c.privateAlignDieCarrier();
            } else {
                result = c.privateAutoAlignWaferStreet(c.m_pWaferAlignDie.get());
                (void)c.objSleep(kStreetSettleMs);
                if (!result) {
                    headToEjector(*bonder, kEjectorSettleMs);
                    c.m_sObjName = carrierName;
                    result = c.privateAlignDieCarrier();
                }
            }
        }
        if (!result) return 0;
        if (carrier) shiftWaferPickupSites(*carrier);
        return 1;
    }

    // The head's camera over the wafer ejector for the operator; refusals and time-outs
    // are not looked at, the wizard runs regardless.
    void headToEjector(Bonder& bonder, int32_t settleMs)
    {
        BHead* head = bonder.getHead();
        linAx* x = head ? head->getXAxis() : nullptr;
        linAx* y = head ? head->getYAxis() : nullptr;
        if (x) (void)x->absMove(bonder.getWaferEjectorX());
        if (y) (void)y->absMove(bonder.getWaferEjectorY());
        (void)c.objSleep(settleMs);
        if (x) (void)x->wt(kAxisWaitMs);
        if (y) (void)y->wt(kAxisWaitMs);
    }

    // Every wafer pick-up site moves by the offset that brings the first one onto the
    // carrier's found reference.
    void shiftWaferPickupSites(DieCarrier& carrier)
    {
        auto* wafer = dynamic_cast<Wafer*>(&carrier);
        const double mapShift = wafer ? wafer->getIncreaseMapSizeBy() * wafer->getXIndex() : 0.0;
        SiteParams& sites = m_app.getPUSites();
        bool first = true;
        double dX = 0.0, dY = 0.0;
        for (int32_t i = 0; i < sites.Count(); ++i) {
            Held<SiteParameter> site(sites.Item(i));
            if (!site || site->getDevType().str().find("Wafer") == std::string::npos) continue;
            if (first) {
                dX = carrier.placementX() - site->getX() + mapShift;
                dY = carrier.placementY() - site->getY();
                first = false;
            }
            site->putX(site->getX() + dX);
            site->putY(site->getY() + dY);
            site->Store(3);
        }
        if (carrier.IsStored()) carrier.Store(3);
    }

    AppController& c;
    Application& m_app;
    const bool m_multiCell;
    bool m_aligned = false;     // some site counts as aligned
    int m_resForChain = 1;      // the last site alignment's or the substrate load's result
    Held<Die> m_waferDie;       // the first wafer die of the cycles
};

int alignBeforeBonding(AppController& controller, std::deque<Cycle>& cycles, bool multiCell)
{
    Application* app = controller.getCurrentApplication();
    if (!app) return 0;
    Held<Application> held = engine::holdOwn(app);
    return AlignBeforeBonding(controller, *app, multiCell).run(cycles);
}

}  // namespace

int AppController::alignAppSubstrate(std::deque<Cycle>& cycles) { return alignBeforeBonding(*this, cycles, false); }

int AppController::alignAppSubstrateMC(std::deque<Cycle>& cycles) { return alignBeforeBonding(*this, cycles, true); }
