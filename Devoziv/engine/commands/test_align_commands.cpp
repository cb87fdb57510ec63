// The test alignment (code 47): one automatic alignment of a named object with a named
// vision function from where the camera stands, after which the machine moves so that the
// camera shows what was found. The operator program freezes its controls between
// InterfaceUpdatingOn and InterfaceUpdatingOff.
//
// A die, cell, carrier, site or vision function that does not exist is refused (1022)
// before anything moves or is raised; a failed alignment only writes its trace line.

#include "com/devoziv_lib.h"
#include "engine/commands/command_common.h"
#include "engine/db/app_controller.h"
#include "engine/db/bonder.h"
#include "engine/db/camera.h"
#include "engine/db/cell.h"
#include "engine/db/die.h"
#include "engine/db/die_carrier.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/db/site_parameter.h"
#include "engine/db/trace_log.h"
#include "engine/db/vision.h"
#include "engine/db/wafer.h"
#include "engine/db/wafer_device.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/axes/head_coordinates.h"
#include "engine/devices/core/trace.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/production/command_objects.h"
#include "engine/vision/align_algo.h"

#include <string>

namespace {

using engine::Held;

using engine::command::kMissingObject;
constexpr int32_t kWait = 100000;  // ms
constexpr const char* kUlcFunction = "3rd Cam Align";
constexpr double kNoHeadTarget = -1.0;

double positionOf(const Held<linAx>& axis) { return axis ? axis->curPosGet() : 0.0; }

void move(const Held<linAx>& axis, double target)
{
    if (axis)
        axis->absMove(target);
}

void waitFor(const Held<linAx>& axis)
{
    if (axis)
        axis->wt(kWait);
}

// The entry of that name in the vision controller, held; null without either.
Held<VisionDataEntry> entryOf(Vision* vision, const std::string& function)
{
    return Held<VisionDataEntry>(vision ? vision->getDataEntry(PtString(function)) : nullptr);
}

}  // namespace

int AppController::privateTestAlign(engine::ErrorOut error)
{
    static const char* const op = "AppController::privateTestAlign";
    Bonder* bonder = getBonder();
    if (!bonder)
        return 0;
    const std::string function = m_sTestFuncName.str();
    Held<VisionDataEntry> entry;
    Held<DieCarrier> carrier;
    int32_t moveType = MVT_BOND_SITE;
    bool ulcDie = false;
    bool workholderDie = false;
    const char* missing = nullptr;

    // 1. The vision data entry and the move type by the object's type.
    switch (m_nTestObjType) {
    case DIE_TYPE: {
        Die* die = bonder->getDieByName(m_sTestSiteName);  // kept by the bonder
        if (!die) {
            missing = "The die not found";
            break;
        }
        moveType = MVT_PICK_SITE;
        std::string name = function;
        if (die->getTeachingULC()) {
            ulcDie = true;
            name = kUlcFunction;
            moveType = MVT_UNDEFINED;
        } else {
            switch (die->getCarrierType()) {
            case DIE_CARRIER_WAFER: moveType = MVT_DIE_ON_WAFER_SITE; break;
            case DIE_CARRIER_REEL_FEEDER: moveType = MVT_UNDEFINED; break;
            case DIE_CARRIER_WORKHOLDER:
                moveType = MVT_BOND_SITE;
                workholderDie = true;
                break;
            default: break;
            }
        }
        entry = entryOf(die->getVision(), name);
        if (!entry)
            break;
        entry->setMaxAngle(die->getMaximumAngle());
        entry->setOrientations(die->getDieOrientations());
        if (engine::isBondAlignment(name))
            moveType = MVT_BOND_SITE;
        break;
    }
    case SCELL_TYPE: {
        Held<SC> cell(bonder->getSingleCellByName(m_sTestSiteName));
        if (!cell)
            missing = "The single cell not found";
        else
            entry = entryOf(cell->getVision(), function);
        break;
    }
    case MCELL_TYPE: {
        Held<MC> cell(bonder->getMultiCellByName(m_sTestSiteName));
        if (!cell)
            missing = "The multi cell not found";
        else
            entry = entryOf(cell->getVision(), function);
        break;
    }
    case DIE_CARRIER_TYPE: {
        carrier = engine::holdOwn(bonder->getDieCarrierByName(m_sTestSiteName));
        if (!carrier)
            missing = "The carrier not found";
        else if (auto* wafer = dynamic_cast<Wafer*>(carrier.get()))
            entry = entryOf(wafer->getVision(), function);
        moveType = MVT_WAFER_SITE;
        break;
    }
    case SITE_TYPE: {
        std::string cellName, alias;
        engine::HeldSite found = engine::findCellSite(*bonder, m_sTestSiteName.str());
        if (engine::splitSitePath(m_sTestSiteName.str(), cellName, alias))
            m_sTestSiteName = PtString(alias);
        if (!found.site)
            missing = "The site not found";
        else
            entry = entryOf(found.site->getVision(), function);
        break;
    }
    default: return 0;
    }
    if (!missing && !entry)
        missing = "The vision function not found";
    if (missing)
        return engine::refuseCommand(*this, op, missing, error, kMissingObject);

    // 2. Where the alignment starts.
    Held<linAx> headX = rootAxis(LLD_O_AXIS_HEAD_X), headY = rootAxis(LLD_O_AXIS_HEAD_Y);
    Held<linAx> headT = rootAxis(LLD_O_AXIS_HEAD_T);
    Held<linAx> puY = rootAxis(LLD_O_AXIS_PU_Y), whY = rootAxis(LLD_O_AXIS_WH_Y);
    WaferDevice* table = bonder->getWaferDevice();
    double x = positionOf(headX);
    double y = positionOf(headY);
    double t0 = positionOf(headT);
    switch (moveType) {
    case MVT_PICK_SITE: y = engine::calcRelativeCoord(positionOf(puY), positionOf(headY)); break;
    case MVT_BOND_SITE: y = engine::calcRelativeCoord(positionOf(whY), positionOf(headY)); break;
    case MVT_WAFER_SITE:
        x = carrier ? carrier->getAlignOffsetX() : 0.0;
        y = carrier ? carrier->getAlignOffsetY() : 0.0;
        break;
    case MVT_DIE_ON_WAFER_SITE: t0 = table ? table->getCurPosT() : 0.0; break;
    default: break;
    }
    double theta = 0.0;
    double headYTarget = kNoHeadTarget;
    double stationTarget = 0.0;
    Equipment* root = engine::equipmentRoot();
    const bool pelsira = root && root->isPelsiraMachine();
    const bool dispenser = root && root->isDispenserMachine();

    queueEvent(engine::ACE_INTERFACE_UPDATING_ON);
    if (!privateAutoAlignment(x, y, theta, entry.get(), moveType, nullptr, nullptr, 0)) {
        engine::segmentTrace(engine::SEG_CYCLE, "Alignment failed", 4);
    } else {
        engine::segmentTrace(engine::SEG_CYCLE, "Alignment succeed", 4);
        // 6. The camera over what was found.
        auto moveStation = [&](const Held<linAx>& station) {
            const Held<linAx>& moved = pelsira ? headY : station;
            move(moved, pelsira ? headYTarget : stationTarget);
            waitFor(moved);
        };
        switch (moveType) {
        case MVT_UNDEFINED: headYTarget = y; break;
        case MVT_PICK_SITE:
            if (engine::calcYCameraAndStation(y, headYTarget, stationTarget, headY.get(), puY.get(), 2))
                moveStation(puY);
            else
                headYTarget = kNoHeadTarget;
            break;
        case MVT_BOND_SITE:
            if (dispenser) {
                // The head stays; the work holder brings the place under the camera.
                stationTarget = y;
                move(whY, stationTarget);
                waitFor(whY);
            } else if (engine::calcYCameraAndStation(y, headYTarget, stationTarget, headY.get(), whY.get(),
                                                     workholderDie ? 2 : 0)) {
                moveStation(whY);
            } else {
                headYTarget = kNoHeadTarget;
            }
            break;
        case MVT_WAFER_SITE:
            if (table) {
                // The table turns from where it stands by the found angle, and the found
                // place turns with it about the table's centre: the carrier then lies
                // straight with that place under the camera (as the test-die alignment).
                engine::Point2D c;
                table->getCenter(c.x, c.y);
                const engine::Point2D p = engine::transformPoint({x, y}, -theta, c);
                table->absMoveXYT(p.x - positionOf(headX), p.y + positionOf(headY), table->getCurPosT() + theta);
                table->wt(kWait);
            }
            break;
        case MVT_DIE_ON_WAFER_SITE:
            move(headX, x);
            move(headY, y);
            objSleep(1000);
            waitFor(headX);
            waitFor(headY);
            break;
        default: break;
        }
        // 7. The head over the place, theta back where it was.
        if (headYTarget != kNoHeadTarget) {
            move(headX, x);
            const Held<linAx>& yAxis = dispenser ? whY : headY;
            move(yAxis, dispenser ? stationTarget : headYTarget);
            move(headT, t0);
            waitFor(headX);
            waitFor(yAxis);
            waitFor(headT);
        }
    }
    queueEvent(engine::ACE_INTERFACE_UPDATING_OFF);

    // 9. The live picture again, on the camera the object was taught with.
    if (auto* camera = root ? dynamic_cast<BasicCamera*>(ulcDie ? root->m_ulc : root->m_dlc) : nullptr)
        camera->startContinuosGrab();
    return 1;
}
