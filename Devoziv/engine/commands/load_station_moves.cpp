// The wafer table at its load/unload station: the question the operator program asks
// before a wafer is exchanged, the move there, and the cassette handler's position check.
// They run on the caller's thread and take no lock of the controller.

#include "engine/db/app_controller.h"
#include "engine/db/bonder.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/db/wafer_device.h"
#include "engine/devices/core/trace.h"

#include <cmath>

namespace {

constexpr double kStationTolerance = 0.5;  // axis units, inclusive
constexpr int32_t kTableWaitMs = 100000;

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
    Equipment* root = engine::equipmentRoot();
    if (!root || !root->m_wch) {
        engine::segmentTrace(engine::SEG_CYCLE, " WCH Not Enabled!", 4);
        return 0;
    }
    // The handler's conveyor position and the application's current slot come with the
    // handler itself; until they exist no slot can be confirmed.
    return 0;
}

int AppController::MoveBeforeLoadUnloadWCWafer()
{
    Bonder* bonder = getBonder();
    if (WaferDevice* table = monitoredTable(bonder)) {
        const Station s = waferStation(*bonder);
        if (!table->absMoveXYT(s.x, s.y, s.t))
            return 0;
        if (!table->wt(kTableWaitMs))
            return 0;
    }
    return bonder ? bonder->setWaferStretcher(false) : 0;  // stretcher up
}
