// The dispatching members of the application controller's face and the engine objects
// behind the interface arguments of its commands.

#include "com/wrappers/c_app_controller_commands.h"

#include "engine/db/app_controller.h"
#include "engine/db/bonder.h"
#include "engine/db/cell.h"
#include "engine/db/die.h"
#include "engine/db/die_carrier.h"
#include "engine/db/site.h"
#include "engine/db/tray.h"
#include "engine/db/vision.h"
#include "engine/db/wafer.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/core/log_file.h"
#include "engine/devices/core/trace.h"

#include <string>

namespace devoziv::controller {

namespace {

// The engine object behind an interface argument of this server, or null.
template <class T, class I>
T* commandEngineOf(I* face)
{
    // Covers commands whose interface argument was left out: the caller gets null and no call is
    // made through the face.
    if (!face) return nullptr;
    int32_t* pointer = nullptr;
    // Only S_OK counts. Another success code such as S_FALSE gives null too, and so does S_OK with
    // no address written, because pointer starts as null.
    if (face->_getPointer(&pointer) != S_OK) return nullptr;
    // The address arrives typed as int32_t* and is cast back without a run-time check or
    // adjustment. T must therefore be exactly the type whose address the face hands out; naming a
    // base or derived class instead could yield a wrong address.
    return reinterpret_cast<T*>(pointer);
}

// Site faces (dice, carriers, wafers) hand out the address of their engine site.
template <class T, class I>
T* siteOf(I* face)
{
    // Goes by way of Site because that is the type of the address these faces store. The
    // dynamic_cast then checks the real object and adjusts the address, so a carrier's site asked
    // for as a die gives null, as does a null site.
    return dynamic_cast<T*>(commandEngineOf<Site>(face));
}

// The object types Align logs by name.
const char* alignTypeName(ObjectType type)
{
    // These cases mirror the ones align dispatches. A type added there but not here would still
    // run, but without its name in the logs.
    switch (type) {
    case DIE_TYPE: return "DIE_TYPE";
    case SCELL_TYPE: return "SCELL_TYPE";
    case MCELL_TYPE: return "MCELL_TYPE";
    case DIE_CARRIER_TYPE: return "DIE_CARRIER_TYPE";
    case THETA_AL_TYPE: return "THETA_AL_TYPE";
    case SITE_TYPE: return "SITE_TYPE";
    default: return nullptr;
    }
}

}  // namespace

::Die* dieOf(IDie* face) { return siteOf<::Die>(face); }
DieCarrier* dieCarrierOf(IDieCarrier* face) { return siteOf<DieCarrier>(face); }
// Unlike dice and carriers, elements and axes are not reached through Site, so nothing checks the
// object's type at run time; the face must hand out the address of exactly this class.
WaferElement* elementOf(IWaferElement* face) { return commandEngineOf<WaferElement>(face); }
axis* axisOf(IAxis* face) { return commandEngineOf<axis>(face); }

void align(AppController& c, BSTR ObjName, BSTR FuncName, ObjectType enObjType, AxisName axCurrentName)
{
    engine::traceLog(">>> CAppController::Align", 1);
    engine::logBuf("CAppController::Align start.");
    const char* type = alignTypeName(enObjType);
    // A type without a name skips this pair of log lines but still gets the start and end lines.
    if (type) {
        engine::traceLog(std::string(">>> CAppController::Align ") + type, 1);
        engine::logBuf(std::string("CAppController::Align ") + type + ".");
    }
    // FuncName matters only for dice and axCurrentName only for theta alignment; the other entries
    // ignore both.
    switch (enObjType) {
    case DIE_TYPE: c.alignDie(text(ObjName), text(FuncName)); break;
    case SCELL_TYPE: c.alignSC(text(ObjName)); break;
    case MCELL_TYPE: c.alignMC(text(ObjName)); break;
    case DIE_CARRIER_TYPE: c.alignDieCarrier(text(ObjName)); break;
    case THETA_AL_TYPE: c.alignTheta(text(ObjName), axCurrentName); break;
    case SITE_TYPE: c.alignSite(text(ObjName)); break;
    default: break;
    }
    // Written for types without an entry as well, so a start and end pair in the log does not
    // prove that anything was aligned.
    engine::logBuf("CAppController::Align end.");
}

void defineRefPoint2Pt(AppController& c, BSTR ObjName, BSTR FuncName, ObjectType enObjType, AxisName axCurrentName)
{
    // The axis is used only by CENTER_RP_TYPE, FuncName only by dice. Trays have no entry here,
    // only in defineRefPointBox.
    switch (enObjType) {
    case DIE_TYPE: c.refPointDefDie(text(ObjName), text(FuncName)); break;
    case SCELL_TYPE: c.refPointDefSC(text(ObjName)); break;
    case MCELL_TYPE: c.refPointDefMC(text(ObjName)); break;
    case CENTER_RP_TYPE: c.refPointDefCenter(text(ObjName), axCurrentName); break;
    case SITE_TYPE: c.refPointDefSite(text(ObjName)); break;
    default: break;
    }
}

void defineRefPointBox(AppController& c, BSTR ObjName, BSTR FuncName, ObjectType enObjType)
{
    // The set of types differs from defineRefPoint2Pt: trays are taken, while multi cells and
    // centers fall through to default and do nothing.
    switch (enObjType) {
    case DIE_TYPE: c.refPointBoxDefDie(text(ObjName), text(FuncName)); break;
    case SCELL_TYPE: c.refPointBoxDefSC(text(ObjName)); break;
    case TRAY_TYPE: c.refPointDefTray(text(ObjName)); break;
    case SITE_TYPE: c.refPointBoxDefSite(text(ObjName)); break;
    default: break;
    }
}

void verifySites(AppController& c, BSTR ObjName, ObjectType enObjType, int32_t nSiteIndex)
{
    // nSiteIndex goes on as received, with no range check here. The same six types are dispatched
    // by gotoSite.
    switch (enObjType) {
    case SCELL_TYPE: c.verifySitesSC(text(ObjName), nSiteIndex); break;
    case MCELL_TYPE: c.verifySitesMC(text(ObjName), nSiteIndex); break;
    case TRAY_TYPE: c.verifyTraySites(text(ObjName), nSiteIndex); break;
    case APP_BS_TYPE: c.verifyAppBondSites(text(ObjName), nSiteIndex); break;
    case APP_PUS_TYPE: c.verifyAppPUSites(text(ObjName), nSiteIndex); break;
    case APP_SINTER_TYPE: c.verifyAppSinterSites(text(ObjName), nSiteIndex); break;
    default: break;
    }
}

void teach(AppController& c, BSTR ObjName, ObjectType enObjType, int32_t nSiteIndex, VARIANT_BOOL bAutoTeach)
{
    // A VARIANT_BOOL true is -1, while the entries are given a plain 1 or 0: VARIANT_TRUE becomes
    // 1 and VARIANT_FALSE 0.
    const int32_t autoTeach = fromVariantBool(bAutoTeach) ? 1 : 0;
    // Only the die carrier and sinter site entries receive autoTeach. The stamper dip height takes
    // no argument at all, so its name and index are dropped.
    switch (enObjType) {
    case SCELL_TYPE: c.teachSC(text(ObjName), nSiteIndex); break;
    case MCELL_TYPE: c.teachMC(text(ObjName), nSiteIndex); break;
    case DIE_CARRIER_TYPE: c.teachDieCarrierParams(text(ObjName), autoTeach); break;
    case TRAY_TYPE: c.teachTray(text(ObjName), nSiteIndex); break;
    case APP_BS_TYPE: c.teachAppBondSite(text(ObjName), nSiteIndex); break;
    case APP_PUS_TYPE: c.teachAppPUSite(text(ObjName), nSiteIndex); break;
    case STAMPER_DIP_HEIGHT_TYPE: c.teachStamperDipHeight(); break;
    case ORIGINAL_ZERO_POS_TYPE: c.teachOriginalZeroPos(text(ObjName)); break;
    case PU_OFFSET_POINT_TYPE: c.teachPUPointOffset(text(ObjName)); break;
    case SINTER_SITE_TYPE: c.teachSinter(text(ObjName), autoTeach); break;
    case APP_SINTER_TYPE: c.teachAppSinterSite(text(ObjName), nSiteIndex); break;
    default: break;
    }
}

void gotoSite(AppController& c, BSTR ObjName, ObjectType enObjType, int32_t nSiteIndex)
{
    switch (enObjType) {
    case SCELL_TYPE: c.gotoSCSite(text(ObjName), nSiteIndex); break;
    case MCELL_TYPE: c.gotoMCSite(text(ObjName), nSiteIndex); break;
    case TRAY_TYPE: c.gotoTraySite(text(ObjName), nSiteIndex); break;
    case APP_BS_TYPE: c.gotoAppBondSite(text(ObjName), nSiteIndex); break;
    case APP_PUS_TYPE: c.gotoAppPUSite(text(ObjName), nSiteIndex); break;
    case APP_SINTER_TYPE: c.gotoAppSinterSite(text(ObjName), nSiteIndex); break;
    default: break;
    }
}

void calibrateSensor(AppController& c, CalibrationType enCalibType)
{
    // Calibrations take no object name; whatever they need must already be held by the controller.
    switch (enCalibType) {
    case CT_MISSING_DIE_SENSOR: c.calibrateMissingDieSensor(); break;
    case CT_LOAD_CELL_SENSOR: c.calibrateLoadCell(); break;
    case CT_BOND_FORCE: c.calibrateBondForce(); break;
    case CT_DL_CAMERA: c.calibrateDLCamera(); break;
    case CT_UL_CAMERA: c.calibrateULCamera(); break;
    case CT_DISPENSER: c.calibrateDispenser(); break;
    case CT_PUP_OFFSET: c.calibratePUPOffset(); break;
    case CT_DISPENSER_PRESSURE: c.calibrateDispenserPressure(); break;
    case CT_MAIN_AIR_PRESSURE: c.calibrateMainAirPressure(); break;
    case CT_PUP_OFFSET_DLC: c.calibratePUpOffsetWithDLC(); break;
    case CT_DISPENSER2: c.calibrateDispenser2(); break;
    default: break;
    }
}

void inspect(AppController& c, InspectionType enInspectionType)
{
    switch (enInspectionType) {
    case IT_LOAD_CELL: c.inspectLoadCell(); break;
    case IT_HEAD_WEIGHT: c.inspectHeadWeight(); break;
    case IT_BOND_FORCE: c.inspectBondForce(); break;
    // The enumerator and the entry differ in name: the test tool inspection runs the pick-up tool
    // offset inspection.
    case IT_TEST_TOOL: c.inspectPUToolOffset(); break;
    case IT_WAFER_ROTATION_CENTER: c.inspectWaferRotationCenter(); break;
    default: break;
    }
}

void moveToReferencePoint(AppController& c, BSTR Name, BSTR FuncName, ObjectType enType, IEP* pIEP)
{
    const PtString name = text(Name);
    // May be null. Each lookup below then yields a null object, but the move entry is still
    // called.
    Bonder* bonder = c.getBonder();
    // The cell lookups hold their object for the caller (dice and trays are kept by the
    // bonder); given back once the entry has taken its own hold.
    struct Held {
        Site* object = nullptr;
        ~Held()
        {
            // Runs on every way out, after the move call or if it throws. Stays idle for dice,
            // trays and sites, which never set held.object.
            if (object) object->Forget();
        }
    } held;
    Site* object = nullptr;
    // Cells and SITE_TYPE keep these defaults: a bond site move, not on a wafer.
    int32_t moveType = MVT_BOND_SITE;
    int32_t onWafer = 0;
    switch (enType) {
    case DIE_TYPE: {
        ::Die* die = bonder ? bonder->getDieByName(name) : nullptr;
        object = die;
        const std::string func = text(FuncName).str();
        // The match is exact and case-sensitive: "Pre bond align" gives MVT_BOND_SITE, while "pre
        // bond align" or an empty name gives MVT_PICK_SITE.
        moveType = func == "Pre bond align" || func == "Post bond align" ? MVT_BOND_SITE : MVT_PICK_SITE;
        // For a die found with getTeachingULC false, the carrier can override the choice made from
        // the function name. "Pre bond align" on a reel feeder die first gives MVT_BOND_SITE, then
        // ends as MVT_UNDEFINED.
        if (die && !die->getTeachingULC()) {
            switch (die->getCarrierType()) {
            case DIE_CARRIER_WORKHOLDER: moveType = MVT_BOND_SITE; break;
            case DIE_CARRIER_REEL_FEEDER: moveType = MVT_UNDEFINED; break;
            // Only the wafer flag changes; the move type still follows the function name.
            case DIE_CARRIER_WAFER: onWafer = 1; break;
            default: break;
            }
        }
        break;
    }
    // Stored twice on purpose: object goes to the move call, held.object makes sure the hold is
    // given back.
    case SCELL_TYPE: object = held.object = bonder ? bonder->getSingleCellByName(name) : nullptr; break;
    case MCELL_TYPE: object = held.object = bonder ? bonder->getMultiCellByName(name) : nullptr; break;
    case TRAY_TYPE:
        // Not put in held: a Forget here would give back a hold this function never took.
        object = bonder ? bonder->getTrayByName(name) : nullptr;
        moveType = MVT_PICK_SITE;
        break;
    // No lookup: the entry gets a null object and has to work from the type and name.
    case SITE_TYPE: break;
    // Leaves before the move call, so an unsupported type moves nothing.
    default: return;
    }
    // A failed lookup is not stopped here: object is then null and the name is passed along with
    // it. A null pIEP likewise arrives as a null EP. The cell's hold lasts until this call has
    // returned.
    c.moveToRefPoint(object, moveType, enType, onWafer, name, commandEngineOf<EP>(pIEP));
}

}  // namespace devoziv::controller
