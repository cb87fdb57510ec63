// The pre-pickup alignment: the down-looking camera finds the die before the pick. An
// optional ink-dot check selects or rejects the die; the alignment refines X, Y and theta;
// a wafer die outside the wafer's tolerances is re-centred under the ejector; a failed
// alignment falls back to the operator when the carrier state allows it, and otherwise
// counts towards the head's "PrePickup Alignment on Die".

#include "engine/db/app_controller.h"

#include "com/devoziv_lib.h"
#include "engine/db/application.h"
#include "engine/db/bhead.h"
#include "engine/db/bonder.h"
#include "engine/db/carrier_state.h"
#include "engine/db/die.h"
#include "engine/db/die_carrier.h"
#include "engine/db/vision.h"
#include "engine/db/wafer.h"
#include "engine/db/wafer_device.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/core/trace.h"
#include "engine/production/cycle_components.h"
#include "engine/production/pickup_steps.h"
#include "engine/production/production_steps.h"
#include "engine/vision/align_algo.h"

#include <cmath>

using engine::pickup::trace;

namespace {

constexpr int32_t kTableWaitMs = 100000;
constexpr int32_t kManualSettleMs = 1000;

// "Die Ink Dot" and the application's "Pickup Die".
enum InkDot : int32_t { INK_BEFORE_ALIGN = 0, INK_AFTER_ALIGN = 1, INK_DISABLE = 2 };
enum PickupDie : int32_t { WITHOUT_INK_DOT = 0, WITH_INK_DOT = 1 };

std::string num4(double value) { return engine::formatNumber(value, 4); }

// A vision entry of the die held for the step.
struct Entry {
    VisionDataEntry* p = nullptr;
    Entry(Die& die, const char* name)
    {
        if (Vision* vision = die.getVision()) p = vision->getDataEntry(PtString(name));
    }
    ~Entry()
    {
        if (p) p->Forget();
    }
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
};

struct Tolerance {
    double x = 0.0, y = 0.0, t = 0.0;
    bool within(double x0, double y0, double x1, double y1, double theta) const
    {
        return std::fabs(x0 - x1) <= x && std::fabs(y0 - y1) <= y && std::fabs(theta) <= t;
    }
};

// One re-centring move of the wafer table: the found offset (dx, dy) put under the
// ejector, the angle turned out when it is outside the tolerance. Tc is the angle turned.
double recentre(WaferDevice& table, Bonder& bonder, double dx, double dy, double theta, double thetaTolerance)
{
    double cx = 0.0, cy = 0.0;
    table.getCenter(cx, cy);
    const double tc = std::fabs(theta) <= thetaTolerance ? 0.0 : theta;
    const double ex = bonder.getWaferEjectorX(), ey = bonder.getWaferEjectorY();
    const engine::Point2D p(table.getCurPosX() + dx + ex, table.getCurPosY() + dy - ey);
    const engine::Point2D r = engine::transformPoint(p, -tc, engine::Point2D(cx, cy));
    if (table.absMoveXYT(r.x - ex, r.y + ey, table.getCurPosT() + tc)) (void)table.wt(kTableWaitMs);
    return tc;
}

void traceRecentre(int32_t pass, double x0, double x, double y0, double y, double t0, double t, const Tolerance& tol,
                   Wafer& wafer)
{
    trace(engine::SEG_ALIGN,
          "count:" + std::to_string(pass) + "\n oldPickUpX - pickUpX:" + num4(x0) + " " + num4(x) +
              "\n oldPickUpY - pickUpY:" + num4(y0) + " " + num4(y) + "\n oldPickUpT - pickUpTheta:" + num4(t0) +
              " " + num4(t) + "\n XDieTol:" + num4(tol.x) + "\n YDieTol:" + num4(tol.y) +
              "\n TDieTol:" + num4(tol.t) + "\n XIndex - YIndex:" + num4(wafer.getXIndex()) + " " +
              num4(wafer.getYIndex()),
          4);
}

}  // namespace

AppController::PrePickupOutcome AppController::prePickupAlignment(CycleComponents& components, double& x, double& y,
                                                                  double& theta, int32_t moveType, double xo,
                                                                  double yo, bool& offsetsApplied)
{
    trace(engine::SEG_ALIGN, " * STARTING PRE-PICKUP ALIGNMENT", 0);
    Die& die = *components.pDie.get();
    Bonder& bonder = *m_pBond.load();
    Application* app = getCurrentApplication();
    const bool special = app && app->isSpecialPickupOrderEnabled();
    const bool wafer = die.getCarrierType() == DIE_CARRIER_WAFER;
    const bool reel = die.getCarrierType() == DIE_CARRIER_REEL_FEEDER;

    Entry align(die, "1st Cam Align");
    if (align.p) {
        align.p->setMaxAngle(die.getMaximumAngle());
        align.p->setOrientations(die.getDieOrientations());
    }
    if (wafer && app) app->putUseNewPickupMaterial(0);
    const int32_t inkDot = die.getDieInkDot();
    std::unique_ptr<Entry> ink;
    if (inkDot != INK_DISABLE) ink = std::make_unique<Entry>(die, "1st Cam Ink dot");
    const int32_t pickupDie = app ? app->getPickupDie() : WITHOUT_INK_DOT;

    // The ink-dot check: a die whose mark says "do not take it" is skipped.
    auto inkSaysSkip = [&](double ix, double iy, double it) {
        const int found = privateAutoAlignment(ix, iy, it, ink ? ink->p : nullptr, moveType, nullptr, nullptr, 0);
        return (found && pickupDie == WITHOUT_INK_DOT) || (!found && pickupDie == WITH_INK_DOT);
    };

    if (reel && !m_precisingInProgress) {
        trace(engine::SEG_CYCLE, "** 21 pickUpX: " + num4(x), 2);
        x -= xo;
        y += yo;
    }
    if (inkDot == INK_BEFORE_ALIGN) {
        const int found = privateAutoAlignment(x, y, theta, ink ? ink->p : nullptr, moveType, nullptr, nullptr, 0);
        if (found && pickupDie == WITHOUT_INK_DOT) {
            trace(engine::SEG_CYCLE, "executePickup::privateAutoAlignment BEFORE_ALIGN successfully", 4);
            (void)advanceDieIndex(components);
            return PrePickupOutcome::SkipDie;
        }
        if (!found && pickupDie == WITH_INK_DOT) {
            trace(engine::SEG_ALIGN, " * 10 ", 4);
            trace(engine::SEG_CYCLE, "executePickup::privateAutoAlignment BEFORE_ALIGN failed", 4);
            (void)advanceDieIndex(components);
            return PrePickupOutcome::SkipDie;
        }
    }

    auto* waferCarrier = wafer ? dynamic_cast<Wafer*>(components.pDieCarrier.get()) : nullptr;
    WaferDevice* table = bonder.getWaferDevice();
    Tolerance tol;
    if (waferCarrier) {
        tol.x = waferCarrier->getXDieTolerance() * die.getWidth() * 0.01;
        tol.y = waferCarrier->getYDieTolerance() * die.getHeight() * 0.01;
        tol.t = waferCarrier->getThetaDieTolerance();
    }
    double x0 = x, y0 = y, t0 = theta;
    if (wafer) {
        x = bonder.getWaferEjectorX() - xo;
        y = bonder.getWaferEjectorY() + yo;
        x0 = x;
        y0 = y;
        t0 = theta;
    }

    bool aligned = privateAutoAlignment(x, y, theta, align.p, moveType, nullptr, nullptr, 0) != 0;
    if (wafer && aligned && waferCarrier && table) {
        // Re-centring: the found offset goes under the ejector until it is within tolerance.
        const int32_t passes = bonder.getHead() ? bonder.getHead()->isWaferAlignmentOnDie() : 0;
        for (int32_t pass = 1;; ++pass) {
            if (tol.within(x0, y0, x, y, theta)) break;
            traceRecentre(pass, x0, x, y0, y, t0, theta, tol, *waferCarrier);
            const double tc = recentre(*table, bonder, x - x0, y0 - y, theta, tol.t);
            x = x0;
            y = y0;
            theta = tc == 0.0 ? 0.0 : t0;
            if (!privateAutoAlignment(x, y, theta, align.p, MVT_DIE_ON_WAFER_SITE, nullptr, nullptr, 0)) {
                aligned = false;
                break;
            }
            if (pass + 1 > passes) {
                aligned = false;
                break;
            }
        }
    }
    trace(engine::SEG_ALIGN, "*********************************", 4);
    if (wafer && aligned) {
        BHead* head = bonder.getHead();
        const double hx = head && head->getXAxis() ? head->getXAxis()->curPosGet() : 0.0;
        const double hy = head && head->getYAxis() ? head->getYAxis()->curPosGet() : 0.0;
        trace(engine::SEG_PICKUP,
              "pickUp X =" + num4(x) + " Y =" + num4(y) + "\n WaferInjector X =" + num4(bonder.getWaferEjectorX()) +
                  " Y =" + num4(bonder.getWaferEjectorY()) + "\nCurrent Head X =" + num4(hx) + " Y =" + num4(hy),
              3);
    }

    if (!aligned) {
        trace(engine::SEG_CYCLE, "executePickup::privateAutoAlignment failed", 4);
        CarrierState* state = components.pCarrierState.get();
        if (!state) {
            trace(engine::SEG_CYCLE, "executeCycle::12_components.pCarrierState==NULL", 4);
            return PrePickupOutcome::EndSegment;
        }
        if (state->getManualAlignEnabled()) {
            DieCarrier* carrier = components.pDieCarrier.get();
            const int32_t columns = carrier && carrier->getColumns() > 0 ? carrier->getColumns() : 1;
            const int32_t index = state->getDieIdx();
            const std::string message = "Die \"" + die.m_name.str() + "\" located in row " +
                                        std::to_string(index / columns + 1) + ", column " +
                                        std::to_string(index % columns + 1);
            const int32_t kind = reel ? 0 : die.getCarrierType() == DIE_CARRIER_WORKHOLDER ? 2 : 1;
            // The operator aligns; on a wafer the table then re-centres the die found under the
            // ejector, and an automatic alignment that fails in the first pass hands the die
            // back to the operator.
            for (bool again = true; again;) {
                again = false;
                if (wafer && table) {
                    // The head over the ejector, where the operator finds the die.
                    x = table->getCurPosX() + bonder.getWaferEjectorX();
                    y = table->getCurPosY() - bonder.getWaferEjectorY();
                    BHead* head = bonder.getHead();
                    linAx* hx = head ? head->getXAxis() : nullptr;
                    linAx* hy = head ? head->getYAxis() : nullptr;
                    if (hx) (void)hx->absMove(bonder.getWaferEjectorX());
                    if (hy) (void)hy->absMove(bonder.getWaferEjectorY());
                    (void)objSleep(kManualSettleMs);
                    if (hx) (void)hx->wt(kTableWaitMs);
                    if (hy) (void)hy->wt(kTableWaitMs);
                    t0 = theta;
                }
                m_events.push(engine::ACE_MOVE_WITH_HEAD);
                if (!wafer && !reel) {
                    x += xo;
                    y += yo;
                }
                const int confirmed = engine::productionSteps().manualAlignment(*this, x, y, theta, message, kind, &die, 0, 1, wafer ? 1 : 0,
                                                                   nullptr, 0, 0);
                m_manualAlignCancelled = confirmed ? 0 : 1;
                aligned = confirmed != 0;
                if (!aligned || !wafer || !table) break;
                // The operator's centre is a wafer position, and the wizard has moved the table
                // to show the die: the place under the ejector is taken where the table now
                // stands, so that the re-centring brings that die there.
                x0 = table->getCurPosX() + bonder.getWaferEjectorX() - xo;
                y0 = table->getCurPosY() - bonder.getWaferEjectorY() - yo;
                if (tol.within(x0, y0, x, y, theta)) {
                    // The die lies under the ejector already: its place in head coordinates,
                    // to which the pick adds the offsets.
                    x = x - table->getCurPosX();
                    y = table->getCurPosY() - y;
                    break;
                }
                // The die the operator found goes under the ejector until an automatic
                // alignment there falls within tolerance.
                const int32_t passes = bonder.getHead() ? bonder.getHead()->isWaferAlignmentOnDie() : 0;
                for (int32_t pass = 1;; ++pass) {
                    if (tol.within(x0, y0, x, y, theta)) break;
                    if (waferCarrier) traceRecentre(pass, x0, x, y0, y, t0, theta, tol, *waferCarrier);
                    // Wafer Y runs against the head's: the operator's place (first pass) and the
                    // alignments after a re-centring (head coordinates) are put back with
                    // opposite signs.
                    const double tc = recentre(*table, bonder, x - x0, pass == 1 ? y - y0 : y0 - y, theta, tol.t);
                    x = bonder.getWaferEjectorX() - xo;
                    y = bonder.getWaferEjectorY() + yo;
                    x0 = x;
                    y0 = y;
                    if (tc == 0.0) theta = 0.0;
                    if (!privateAutoAlignment(x, y, theta, align.p, MVT_DIE_ON_WAFER_SITE, nullptr, nullptr, 0)) {
                        aligned = false;
                        if (pass == 1) {
                            x += xo;
                            y -= yo;
                            again = true;
                        }
                        break;
                    }
                    if (pass + 1 > passes) {
                        aligned = false;
                        break;
                    }
                }
                if (aligned) {
                    x += xo;
                    y -= yo;
                    offsetsApplied = true;
                }
            }
        } else {
            trace(engine::SEG_CYCLE, "executePickup::privateAutoAlignment failed and no manual alignment", 4);
            ++m_failedAlignments;
            m_pickupEndedWithoutDie = 0;
            BHead* head = bonder.getHead();
            const int32_t allowed = head ? head->isPrePickupAlignmentOnDie() : 0;
            if (m_failedAlignments > allowed || special) return PrePickupOutcome::LeaveLoop;
        }
    }

    if (!aligned) {
        trace(engine::SEG_CYCLE, "Manual Alignment failed or canceled", 4);
        if (special && m_manualAlignCancelled && isStopRequested()) {
            trace(engine::SEG_CYCLE, "Manual Alignment canceled and special order and cmd Stop", 4);
            return PrePickupOutcome::SkipDie;
        }
        if (special) {
            trace(engine::SEG_CYCLE, "Manual Alignment failed and special order and not cmd Stop", 4);
            (void)skipToSubstrateGroupEnd(
                components, {"executePickup:: 2number of Enabled SC Sites : ",
                             "executePickup::nSCSitesNum==-1 Error reading special order file",
                             "executeCycle::14_components.pCarrierState==NULL",
                             "executePickup:: 2components.pCarrierState->getDieIdx() + 1 == m_nDiceNum = ",
                             "executePickup:: 2 components.pCarrierState->getDieIdx() = "});
            return PrePickupOutcome::EndSegment;
        }
        (void)advanceDieIndex(components);
        return PrePickupOutcome::SkipDie;
    }

    m_failedAlignments = 0;
    if (inkDot == INK_AFTER_ALIGN && inkSaysSkip(x, y, theta)) {
        (void)advanceDieIndex(components);
        return PrePickupOutcome::SkipDie;
    }
    trace(engine::SEG_ALIGN, "END PRE-PICKUP ALIGNMENT", 0);
    if (m_isAutoWCH) m_isAutoWCH = 0;
    return PrePickupOutcome::Aligned;
}
