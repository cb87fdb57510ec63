// The wafer table at its load/unload station: the question the operator program asks
// before a wafer is exchanged, the move there, and the cassette handler's position check.
// They run on the caller's thread and take no lock of the controller.

#include "com/devoziv_lib.h"
#include "engine/db/app_controller.h"
#include "engine/db/application.h"
#include "engine/db/bhead.h"
#include "engine/db/bonder.h"
#include "engine/db/dispenser.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/db/handling_devices.h"
#include "engine/db/parameter.h"
#include "engine/db/trace_log.h"
#include "engine/db/wafer.h"
#include "engine/db/wafer_device.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/core/trace.h"

#include <cmath>

namespace {

constexpr double kStationTolerance = 0.5;  // axis units, inclusive
constexpr int32_t kLoadTableWaitMs = 100000;
constexpr int32_t kStationWaitMs = 100000;

struct Station {
    double x, y, t;
};

Station waferStation(Bonder& bonder)
{
    return {bonder.getStationValue("Wafer Load/Unload Station X"), bonder.getStationValue("Wafer Load/Unload Station Y"),
            bonder.getStationValue("Wafer Load/Unload Station T")};
}

// The table when it has a monitor; null otherwise (a table without one is never moved here).
WaferDevice* monitoredTable(Bonder* bonder)
{
    WaferDevice* table = bonder ? bonder->getWaferDevice() : nullptr;
    return table && !table->hasNoMonitor() ? table : nullptr;
}

}  // namespace

int AppController::isWpsAtLoadUnloadStation(int32_t /*flag*/)
{
    Bonder* bonder = getBonder();
    WaferDevice* table = monitoredTable(bonder);
    if (!table)
        return 1;
    const Station s = waferStation(*bonder);
    if (std::fabs(table->getCurPosX() - s.x) > kStationTolerance) return 0;
    if (std::fabs(table->getCurPosY() - s.y) > kStationTolerance) return 0;
    if (std::fabs(table->getCurPosT() - s.t) > kStationTolerance) return 0;
    return 1;
}

int AppController::isWCAxesAtCurPos(int32_t /*flag*/)
{
    // Every machine has a cassette handler: what counts is whether it is enabled for the
    // current application.
    if (!isWCHEnabled()) {
        engine::segmentTrace(engine::SEG_CYCLE, " WCH Not Enabled!", 4);
        return 0;
    }
    // The slot the elevator stands at, rounded half up, must be the current one, and the
    // table at its station.
    WCH* handler = engine::rootCassetteHandler();
    Wafer* wafer = cassetteWafer();
    if (!handler || !wafer)
        return 0;
    const double index = wafer->getIndex();
    if (!(std::fabs(index) > 0.0))
        return 0;
    const double at = (handler->getConveyorPosition() - wafer->getFirstSlotLocation()) / index;
    const auto slot = static_cast<int32_t>(std::floor(at + 0.5));
    return slot == getCurSlot() && isWpsAtLoadUnloadStation(0) ? 1 : 0;
}

int AppController::MoveBeforeLoadUnloadWCWafer()
{
    Bonder* bonder = getBonder();
    if (WaferDevice* table = monitoredTable(bonder)) {
        const Station s = waferStation(*bonder);
        if (!table->absMoveXYT(s.x, s.y, s.t))
            return 0;
        if (!table->wt(kLoadTableWaitMs))
            return 0;
    }
    return bonder ? bonder->setWaferStretcher(false) : 0;  // stretcher up
}

int AppController::moveAxesToLoadUnloadStation(int32_t withWaferTable)
{
    Bonder* bonder = getBonder();
    BHead* head = bonder ? bonder->getHead() : nullptr;
    Equipment* root = engine::equipmentRoot();
    if (!head || !root) return 0;
    // 1. The dispenser caught.
    Dispenser* dispenser = head->getDispenser();
    if (!dispenser || !dispenser->catchDispenser() || dispenser->wt(kStationWaitMs) != 1) return 0;
    // 2. Focus to its zero, Z to the reset height.
    linAx* focus = head->getFocusAxis();
    linAx* z = head->getZAxis();
    if (!focus || !z) return 0;
    if (!focus->absMove(focus->zeroPositionGet()) || !z->absMove(bonder->getResetHeight())) return 0;
    if (z->wt(kStationWaitMs) != 1 || focus->wt(kStationWaitMs) != 1) return 0;
    // 3. The wafer table, when asked or when its carrier is used up.
    WaferDevice* table = monitoredTable(bonder);
    bool tableMoving = false;
    if (table && (m_bNoMoreDiceOnCurrentCarrier || withWaferTable)) {
        const Station s = waferStation(*bonder);
        if (!table->absMoveXYT(s.x, s.y, s.t)) return 0;
        tableMoving = true;
    }
    // A failure after the table set off still waits for its move: the next park would
    // otherwise find the table busy.
    auto fail = [&] {
        if (tableMoving) (void)table->wt(kStationWaitMs);
        return 0;
    };
    // 4.-6. The head and the stations; a dispensing machine moves no head Y or pick-up Y,
    // a stop leaves the work holder where it is.
    const bool dispensing = root->isDispenserMachine() != 0;
    const bool pelsira = root->isPelsiraMachine() != 0;
    linAx* x = head->getXAxis();
    linAx* y = dispensing ? nullptr : head->getYAxis();
    linAx* puY = dispensing || pelsira ? nullptr : head->getPUYAxis();
    linAx* whY = pelsira ? nullptr : head->getWHYAxis();
    if (!x || !x->absMove(bonder->getHeadLoadUnloadStationX())) return fail();
    if (!dispensing && (!y || !y->absMove(bonder->getHeadLoadUnloadStationY()))) return fail();
    if (puY && !puY->absMove(bonder->getStationValue("Pick Up Axis Load/Unload Station"))) return fail();
    if (whY && !isStopRequested() && !whY->absMove(bonder->getStationValue("Work Holder Axis Load/Unload Station")))
        return fail();
    // 7. The waits.
    for (linAx* axis : {x, y, puY, whY})
        if (axis && axis->wt(kStationWaitMs) != 1) return fail();
    if (table && table->wt(kStationWaitMs) != 1) return 0;
    return 1;
}

int AppController::isWCHEnabled()
{
    WCH* handler = engine::rootCassetteHandler();
    if (!handler || !handler->isWCHEnabled()) return 0;
    // The client's thread asks too: the application is held while it is read.
    PtString dice;
    if (Application* app = holdCurrentApplication()) {
        dice = app->getDice();
        app->Forget();
    }
    Bonder* bonder = getBonder();
    if (!bonder || dice.str().empty()) return 0;
    auto* wafer = dynamic_cast<Wafer*>(bonder->getDieCarrierByName(dice));
    if (!wafer || wafer->getType() != DIE_CARRIER_WAFER || !wafer->getWCHEnabled()) return 0;
    // The enabled wafer becomes the one the cassette moves with; the one held before is
    // given back outside the controller's lock (the database's lock comes first).
    DieCarrier* before = nullptr;
    {
        engine::CritSecLock guard(lock());
        before = m_pWafer1.exchange(wafer);
    }
    if (before) before->Forget();
    return 1;
}

int AppController::isMTSExists(int32_t trace)
{
    // A bonder that loads its boards by hand uses no conveyor.
    Bonder* bonder = getBonder();
    if (!bonder || bonder->isBondMaterialLoadingManual())
        return 0;
    Application* app = getCurrentApplication();
    return app && app->isMTSExists(trace != 0) ? 1 : 0;
}
