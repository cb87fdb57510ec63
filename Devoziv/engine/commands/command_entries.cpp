// The application controller's machine command entries (codes 3 to 88). Each runs on the
// caller's thread, refuses while a command runs, copies its arguments into the command
// argument fields and posts its code; the controller's thread runs the operation.

#include "engine/db/app_controller.h"

#include "com/devoziv_lib.h"
#include "engine/db/cell.h"
#include "engine/db/die.h"
#include "engine/db/die_carrier.h"
#include "engine/db/site.h"
#include "engine/db/site_parameter.h"
#include "engine/db/wafer.h"
#include "engine/devices/core/engine_error.h"
#include "engine/production/command_objects.h"

#include <memory>
#include <string>
#include <utility>

namespace {

// Ties each command a client can start to its code and to the controller fields its operation
// reads. An entry passes postEntry a lambda that copies its arguments; postEntry adds the full
// operation name and the common busy text and leaves the rest to postCommand. The fields are
// shared between commands, m_sObjName and m_nSiteIdx by dozens of them, so they may change only
// while no command is using them. Entries that must look something up or test more than the busy
// state take the controller's lock first and keep it until the command is posted. Each code has to
// match its case in AppController::runMachineOperation.
constexpr const char* kControllerBusy = "Application Controller is busy";

// A refusal that names no object; it is logged when built and not handed out.
void refuseWithoutSource(int32_t code, const std::string& operation, const char* description)
{
    engine::refuseUnsourced(code, operation, description);
}

}  // namespace

// The lambdas capture the entry's parameters by reference, so copyArgs is valid only until the
// entry returns and must not be kept for the controller's thread. Calls with three arguments post
// a command that has nothing to copy. The body stands in this source, so an entry with a lambda of
// its own has to be defined here too.
template <class CopyArgs>
int AppController::postEntry(int32_t code, const char* entryName, engine::ErrorOut error, CopyArgs&& copyArgs)
{
    // Appended to a named string: GCC 12 misreads a temporary's operator+ as out of bounds.
    std::string operation = "AppController::";
    // The entry name "alignSC" becomes "AppController::alignSC", the operation name that a refusal
    // carries.
    operation += entryName;
    return postCommand(code, operation, kControllerBusy, error, std::forward<CopyArgs>(copyArgs));
}

// ---------------------------------------------------------------------------------------
// Entries with arguments of their own

int AppController::teachDieCarrierParams(const PtString& name, int32_t autoTeach, engine::ErrorOut error)
{
    // The name is not checked here; the operation looks the carrier up and refuses with 1022 if
    // there is none. autoTeach matters to the wafer map wizard alone: the other carrier wizards
    // are not given it, and a rectangular wafer gets its map without a wizard.
    return postEntry(9, "teachDieCarrierParams", error, [&] {
        m_sObjName = name;
        m_bAutoTeach = autoTeach;
    });
}

// The target as the client's member resolved it, completed here under the lock: a site is
// looked up through its single cell, a die from a workholder is marked, and an object
// taught over the up-looking camera moves with the head's own Y. No object refuses.
int AppController::moveToRefPoint(Site* object, int32_t moveType, int32_t objType, int32_t onWafer,
                                   const PtString& name, EP* eyePoint, engine::ErrorOut error)
{
    constexpr const char* operation = "AppController::moveToRefPoint";
    // Held until the return, so the busy test, the site lookup and the post form one step for
    // everything that takes the same lock.
    engine::CritSecLock guard(lock());
    // Comes before the lookup, so a busy controller answers busy even when the named site does not
    // exist either.
    if (isBusy())
        return postEntry(10, "moveToRefPoint", error);  // the busy refusal
    // Declared outside the branch because object becomes a bare pointer taken from it. The site
    // has to stay held until m_pRefObject takes its own hold in the lambda below.
    engine::HeldSite site;
    if (objType == SITE_TYPE) {
        // The lookup is given the error itself, so a failure just returns 0 here without a second
        // refusal.
        if (!engine::findCellSiteOrRefuse(*this, operation, name.str(), site, error))
            return 0;
        // For a site the name decides: whatever object the caller passed is replaced by the one
        // found.
        object = site.site.get();
    }
    // Guards the lambda as well, which calls getTeachingULC on the object.
    if (!object)
        return engine::refuseCommand(*this, operation, "The Object not found", error);
    // Null both for another object type and for an object that is not really a Die; either way
    // m_bRefOnWorkholder becomes 0.
    Die* die = objType == DIE_TYPE ? dynamic_cast<Die*>(object) : nullptr;
    return postEntry(10, "moveToRefPoint", error, [&] {
        m_nObjType = objType;
        m_bRefOnWorkholder = die && die->getCarrierType() == DIE_CARRIER_WORKHOLDER ? 1 : 0;
        m_pRefObject.hold(object);
        m_bRefOnWafer = onWafer;
        m_pRefEyePoint = eyePoint;
        // The caller's moveType counts only for an object not taught over the up-looking camera.
        // With getTeachingULC set, a request for MVT_PICK_SITE is stored as MVT_UNDEFINED.
        m_nRefMoveType = object->getTeachingULC() ? MVT_UNDEFINED : moveType;
    });
}

int AppController::teachResetHeight(int32_t objType, const PtString& name, engine::ErrorOut error)
{
    // The name goes into m_sAuxName, not into m_sObjName as for the other teaching entries.
    // dieAction, moveToWaferElement and moveToDie use the same field for names of other kinds, so
    // its meaning depends on the command.
    return postEntry(43, "teachResetHeight", error, [&] {
        m_nObjType = objType;
        m_sAuxName = name;
    });
}

int AppController::teachZHeight(const PtString& name, int32_t siteIdx, int32_t objType, engine::ErrorOut error)
{
    return postEntry(44, "teachZHeight", error, [&] {
        m_sObjName = name;
        m_nSiteIdx = siteIdx;
        m_nObjType = objType;
    });
}

int AppController::measureZHeight(int32_t heightMeasuringType, engine::ErrorOut error)
{
    return postEntry(45, "measureZHeight", error, [&] { m_nHeightMeasuringType = heightMeasuringType; });
}

int AppController::teachToolReplaceStation(int32_t slotIdx, engine::ErrorOut error)
{
    return postEntry(46, "teachToolReplaceStation", error, [&] { m_nToolSlotIdx = slotIdx; });
}

int AppController::testAlign(const PtString& siteName, int32_t objType, const PtString& funcName)
{
    // Without the lock around both the test and the post, another command could start in between,
    // and postEntry would then refuse with no error to report it through.
    engine::CritSecLock guard(lock());
    // There is no error parameter to fill, so the busy case is settled here: the caller sees just
    // 0, and the reason goes to the log.
    if (isBusy()) {
        refuseWithoutSource(1002, "AppController::testAlign", kControllerBusy);
        return 0;
    }
    return postEntry(47, "testAlign", nullptr, [&] {
        // The alignment test has fields of its own, so it leaves the object and function names of
        // the ordinary commands as they were.
        m_sTestSiteName = siteName;
        m_nTestObjType = objType;
        m_sTestFuncName = funcName;
    });
}

int AppController::addSCMatrixToMC(int32_t matrixType, const PtString& mcName, const PtString& scName,
                                   const PtString& siteNamePrefix, double deltaZ, int32_t rows, int32_t cols,
                                   engine::ErrorOut error)
{
    // This form writes rows and columns but not m_dMatrixIndex1 and m_dMatrixIndex2, which keep
    // their earlier values. The operation therefore has to go by m_nMatrixType to know which
    // fields belong to the command.
    return postEntry(48, "addSCMatrixToMC", error, [&] {
        m_nMatrixType = matrixType;
        m_sObjName = mcName;
        m_sSCName = scName;
        m_sSiteNamePrefix = siteNamePrefix;
        m_dDeltaZ = deltaZ;
        m_nMatrixRows = rows;
        m_nMatrixCols = cols;
    });
}

int AppController::addSCCircleMatrixToMC(int32_t matrixType, const PtString& mcName, const PtString& scName,
                                         const PtString& siteNamePrefix, double deltaZ, double yIndex,
                                         double xIndex, engine::ErrorOut error)
{
    return postEntry(48, "addSCCircleMatrixToMC", error, [&] {
        m_nMatrixType = matrixType;
        m_sObjName = mcName;
        m_sSCName = scName;
        m_sSiteNamePrefix = siteNamePrefix;
        m_dDeltaZ = deltaZ;
        // The two index fields follow the order of the parameters, not a fixed axis. Here a yIndex
        // of 2.5 and an xIndex of 4.0 give 2.5 in m_dMatrixIndex1 and 4.0 in m_dMatrixIndex2;
        // addSCMatrixToMCManual, called with the same two values, stores them the other way round.
        m_dMatrixIndex1 = yIndex;
        m_dMatrixIndex2 = xIndex;
    });
}

int AppController::addSCMatrixToMCManual(int32_t matrixType, const PtString& mcName, const PtString& scName,
                                         const PtString& siteNamePrefix, double deltaZ, int32_t rows, int32_t cols,
                                         double xIndex, double yIndex, engine::ErrorOut error)
{
    return postEntry(48, "addSCMatrixToMCManual", error, [&] {
        m_nMatrixType = matrixType;
        m_sObjName = mcName;
        m_sSCName = scName;
        m_sSiteNamePrefix = siteNamePrefix;
        m_dDeltaZ = deltaZ;
        m_nMatrixRows = rows;
        m_nMatrixCols = cols;
        // Here the first index field takes the X value, the reverse of addSCCircleMatrixToMC. Both
        // entries share code 48, so a change to the order has to be matched in the operation for
        // this matrix type.
        m_dMatrixIndex1 = xIndex;
        m_dMatrixIndex2 = yIndex;
    });
}

int AppController::teachBonderStation(int32_t station, engine::ErrorOut error)
{
    return postEntry(49, "teachBonderStation", error, [&] { m_nBonderStation = station; });
}

int AppController::calibrateAxisError(axis* calibAxis, int32_t inspection, engine::ErrorOut error)
{
    // Calibrating and inspecting an axis share code 50; the m_bInspection flag is what separates
    // them.
    return postEntry(50, "calibrateAxisError", error, [&] {
        m_pCalibAxis = calibAxis;
        m_bInspection = inspection;
    });
}

// The error parameter has no name and is not filled: a refusal goes to the log and the caller sees
// 0. The lock makes the busy test and the post one step, as in testAlign.
int AppController::dieAction(Die* die, int32_t action, const PtString& dispenseSetName, engine::ErrorOut)
{
    engine::CritSecLock guard(lock());
    if (isBusy()) {
        refuseWithoutSource(1002, "AppController::dieAction", "Object is busy");
        return 0;
    }
    return postEntry(52, "dieAction", nullptr, [&] {
        m_nDieAction = action;
        // Takes a hold, so the die outlasts the caller's own reference until the controller's
        // thread gets to it. returnDieFromULC refuses unless this same field is set.
        m_pActionDie.hold(die);
        m_sAuxName = dispenseSetName;
    });
}

int AppController::returnDieFromULC(engine::ErrorOut)
{
    engine::CritSecLock guard(lock());
    if (isBusy()) {
        refuseWithoutSource(1002, "AppController::returnDieFromULC", "Object is busy");
        return 0;
    }
    // Tested after the busy check, so the field is not judged while a running command may still be
    // working with it. The two refusals differ in code: 1002 for busy, 1019 for no die.
    if (!m_pActionDie.get()) {
        refuseWithoutSource(1019, "AppController::returnDieFromULC", "There is no die to return");
        return 0;
    }
    // Nothing to copy: the die is already in m_pActionDie.
    return postEntry(53, "returnDieFromULC", nullptr);
}

// The name is accepted but not used; just the axis reaches the operation. refPointDefCenter does
// the same and shares m_nAxis.
int AppController::alignTheta(const PtString&, int32_t axisName, engine::ErrorOut error)
{
    return postEntry(55, "alignTheta", error, [&] { m_nAxis = axisName; });
}

int AppController::refPointDefCenter(const PtString&, int32_t axisName, engine::ErrorOut error)
{
    return postEntry(56, "refPointDefCenter", error, [&] { m_nAxis = axisName; });
}

int AppController::teachPartialVideo(const PtString& name, const PtString& trayName, engine::ErrorOut error)
{
    return postEntry(57, "teachPartialVideo", error, [&] {
        m_sObjName = name;
        m_sTrayName = trayName;
    });
}

int AppController::moveToWaferElement(DieCarrier* wafer, WaferElement* element, const PtString& appName,
                                      int32_t puSiteIdx, engine::ErrorOut error)
{
    // A command about to end gets up to ten seconds before this one is refused as busy.
    (void)readyEvent()->wait(10000);
    // The result of the wait is dropped on purpose: after a timeout the post goes ahead and
    // refuses by itself if the command is still running. No lock is taken in this entry, so the
    // wait does not hold up the command it is waiting for, but the caller's thread can block for
    // the full 10000 ms.
    return postEntry(58, "moveToWaferElement", error, [&] {
        // Wafer and element are each held, since the operation uses them on another thread after
        // the caller may have let go of them.
        m_pTargetWafer.hold(wafer);
        m_pTargetElement.hold(element);
        m_sAuxName = appName;
        m_nPUSiteIdx = puSiteIdx;
    });
}

int AppController::StreetWaferAlign(Die* die, engine::ErrorOut error)
{
    // Shares m_pWaferAlignDie with TestDieWaferAlign; the code alone, 59 or 60, decides whether
    // the die is aligned or tested.
    return postEntry(59, "StreetWaferAlign", error, [&] { m_pWaferAlignDie.hold(die); });
}

int AppController::TestDieWaferAlign(Die* die, engine::ErrorOut error)
{
    return postEntry(60, "TestDieWaferAlign", error, [&] { m_pWaferAlignDie.hold(die); });
}

int AppController::moveToDie(int32_t dieIdx, int32_t puSiteIdx, int32_t trayIdx, const PtString& appName,
                             engine::ErrorOut error)
{
    // Passes positions and a name instead of objects, so no hold is needed. The indexes are copied
    // as given, with no range check here.
    return postEntry(68, "moveToDie", error, [&] {
        m_nDieIdx = dieIdx;
        m_nPUSiteIdx = puSiteIdx;
        m_nTrayIdx = trayIdx;
        m_sAuxName = appName;
    });
}

int AppController::teachBarcodeReader(int32_t option, engine::ErrorOut error)
{
    // A production run reaches the same operation through CommandSteps::teachBarcodeReader without
    // coming through here, so on that path this entry does not set the option.
    return postEntry(83, "teachBarcodeReader", error, [&] { m_nBarcodeReaderOption = option; });
}

int AppController::teachSinter(const PtString& name, int32_t autoTeach, engine::ErrorOut error)
{
    // The operation looks this one name up twice, as a die carrier and as a die. Both must exist
    // and the die must have a sintering film, or it refuses with 1022.
    return postEntry(85, "teachSinter", error, [&] {
        m_sObjName = name;
        m_bAutoTeach = autoTeach;
    });
}

// ---------------------------------------------------------------------------------------
// Entries of an object name, a site index or a vision function, and those without
// arguments

int AppController::teachSC(const PtString& name, int32_t siteIdx, engine::ErrorOut error)
{
    // Name and index are copied unchecked, here and in the entries like it below. That the name
    // means a single cell follows from code 3 alone, as no type is stored.
    return postEntry(3, "teachSC", error, [&] { m_sObjName = name; m_nSiteIdx = siteIdx; });
}

int AppController::teachMC(const PtString& name, int32_t siteIdx, engine::ErrorOut error)
{
    // Has the same fields as teachSC; posting 3 instead of 4 would make the operation take the
    // name for a single cell.
    return postEntry(4, "teachMC", error, [&] { m_sObjName = name; m_nSiteIdx = siteIdx; });
}

int AppController::alignMC(const PtString& name, engine::ErrorOut error)
{
    return postEntry(5, "alignMC", error, [&] { m_sObjName = name; });
}

int AppController::refPointDefMC(const PtString& name, engine::ErrorOut error)
{
    return postEntry(6, "refPointDefMC", error, [&] { m_sObjName = name; });
}

int AppController::refPointBoxDefMC(const PtString& name, engine::ErrorOut error)
{
    return postEntry(7, "refPointBoxDefMC", error, [&] { m_sObjName = name; });
}

int AppController::verifySitesMC(const PtString& name, int32_t siteIdx, engine::ErrorOut error)
{
    return postEntry(8, "verifySitesMC", error, [&] { m_sObjName = name; m_nSiteIdx = siteIdx; });
}

int AppController::alignSC(const PtString& name, engine::ErrorOut error)
{
    return postEntry(11, "alignSC", error, [&] { m_sObjName = name; });
}

int AppController::refPointDefSC(const PtString& name, engine::ErrorOut error)
{
    return postEntry(12, "refPointDefSC", error, [&] { m_sObjName = name; });
}

int AppController::refPointBoxDefSC(const PtString& name, engine::ErrorOut error)
{
    return postEntry(13, "refPointBoxDefSC", error, [&] { m_sObjName = name; });
}

int AppController::verifySitesSC(const PtString& name, int32_t siteIdx, engine::ErrorOut error)
{
    return postEntry(14, "verifySitesSC", error, [&] { m_sObjName = name; m_nSiteIdx = siteIdx; });
}

int AppController::teachAppBondSite(const PtString& name, int32_t siteIdx, engine::ErrorOut error)
{
    // Leads to TeachBondSite like codes 3 and 4, while the pick-up sites have an operation of
    // their own under code 16.
    return postEntry(15, "teachAppBondSite", error, [&] { m_sObjName = name; m_nSiteIdx = siteIdx; });
}

int AppController::teachAppPUSite(const PtString& name, int32_t siteIdx, engine::ErrorOut error)
{
    return postEntry(16, "teachAppPUSite", error, [&] { m_sObjName = name; m_nSiteIdx = siteIdx; });
}

int AppController::verifyAppBondSites(const PtString& name, int32_t siteIdx, engine::ErrorOut error)
{
    return postEntry(17, "verifyAppBondSites", error, [&] { m_sObjName = name; m_nSiteIdx = siteIdx; });
}

int AppController::verifyAppPUSites(const PtString& name, int32_t siteIdx, engine::ErrorOut error)
{
    return postEntry(18, "verifyAppPUSites", error, [&] { m_sObjName = name; m_nSiteIdx = siteIdx; });
}

int AppController::teachTray(const PtString& name, int32_t siteIdx, engine::ErrorOut error)
{
    return postEntry(19, "teachTray", error, [&] { m_sObjName = name; m_nSiteIdx = siteIdx; });
}

int AppController::refPointDefTray(const PtString& name, engine::ErrorOut error)
{
    return postEntry(20, "refPointDefTray", error, [&] { m_sObjName = name; });
}

int AppController::verifyTraySites(const PtString& name, int32_t siteIdx, engine::ErrorOut error)
{
    return postEntry(21, "verifyTraySites", error, [&] { m_sObjName = name; m_nSiteIdx = siteIdx; });
}

int AppController::alignDie(const PtString& name, const PtString& funcName, engine::ErrorOut error)
{
    // The function name for a die goes into m_sFuncName, apart from the m_sTestFuncName that
    // testAlign fills. The three die entries, codes 22 to 24, use it alike.
    return postEntry(22, "alignDie", error, [&] { m_sObjName = name; m_sFuncName = funcName; });
}

int AppController::refPointDefDie(const PtString& name, const PtString& funcName, engine::ErrorOut error)
{
    return postEntry(23, "refPointDefDie", error, [&] { m_sObjName = name; m_sFuncName = funcName; });
}

int AppController::refPointBoxDefDie(const PtString& name, const PtString& funcName, engine::ErrorOut error)
{
    return postEntry(24, "refPointBoxDefDie", error, [&] { m_sObjName = name; m_sFuncName = funcName; });
}

int AppController::alignDieCarrier(const PtString& name, engine::ErrorOut error)
{
    // Whether the carrier can be aligned is decided by the operation, which accepts waffle packs,
    // wafers, gel packs, reel feeders and workholders and refuses other kinds.
    return postEntry(25, "alignDieCarrier", error, [&] { m_sObjName = name; });
}

int AppController::loadTray(engine::ErrorOut error) { return postEntry(26, "loadTray", error); }
int AppController::loadSubstrate(engine::ErrorOut error) { return postEntry(27, "loadSubstrate", error); }
int AppController::unloadTray(engine::ErrorOut error) { return postEntry(28, "unloadTray", error); }
int AppController::unloadSubstrate(engine::ErrorOut error) { return postEntry(29, "unloadSubstrate", error); }
// Posted like any other command, so it is refused while one is running and does not interrupt it.
int AppController::cancelProd(engine::ErrorOut error) { return postEntry(30, "cancelProd", error); }

int AppController::calibrateMissingDieSensor(engine::ErrorOut error)
{
    return postEntry(31, "calibrateMissingDieSensor", error);
}

int AppController::calibrateLoadCell(engine::ErrorOut error) { return postEntry(32, "calibrateLoadCell", error); }
int AppController::calibrateBondForce(engine::ErrorOut error) { return postEntry(33, "calibrateBondForce", error); }
int AppController::calibrateDLCamera(engine::ErrorOut error) { return postEntry(34, "calibrateDLCamera", error); }
int AppController::calibrateULCamera(engine::ErrorOut error) { return postEntry(35, "calibrateULCamera", error); }
int AppController::calibrateDispenser(engine::ErrorOut error) { return postEntry(36, "calibrateDispenser", error); }
// A separate entry and code, since nothing is copied that could tell the dispensers apart. The two
// operations build the same wizard and differ in its last argument, 1 for code 36 and 2 for code
// 37.
int AppController::calibrateDispenser2(engine::ErrorOut error) { return postEntry(37, "calibrateDispenser2", error); }
int AppController::calibratePUPOffset(engine::ErrorOut error) { return postEntry(38, "calibratePUPOffset", error); }
int AppController::inspectLoadCell(engine::ErrorOut error) { return postEntry(39, "inspectLoadCell", error); }
int AppController::inspectBondForce(engine::ErrorOut error) { return postEntry(40, "inspectBondForce", error); }
int AppController::inspectHeadWeight(engine::ErrorOut error) { return postEntry(41, "inspectHeadWeight", error); }
int AppController::inspectPUToolOffset(engine::ErrorOut error) { return postEntry(42, "inspectPUToolOffset", error); }
// The name in a refusal says injector, while the operation behind code 51 is called
// moveWaferToEjector; search for both when following this command.
int AppController::moveToWaferInjector(engine::ErrorOut error) { return postEntry(51, "moveToWaferInjector", error); }

int AppController::teachWaferXYIndexes(const PtString& name, engine::ErrorOut error)
{
    return postEntry(54, "teachWaferXYIndexes", error, [&] { m_sObjName = name; });
}

int AppController::calibrateDispenserPressure(engine::ErrorOut error)
{
    return postEntry(61, "calibrateDispenserPressure", error);
}

int AppController::inspectLastBondSite(engine::ErrorOut error) { return postEntry(62, "inspectLastBondSite", error); }
int AppController::loadWafer(engine::ErrorOut error) { return postEntry(63, "loadWafer", error); }
// The entry offers no choice: the argument 1 that privateUnloadWafer receives is fixed in the
// switch.
int AppController::unloadWafer(engine::ErrorOut error) { return postEntry(64, "unloadWafer", error); }

int AppController::inspectWaferRotationCenter(engine::ErrorOut error)
{
    return postEntry(65, "inspectWaferRotationCenter", error);
}

int AppController::teachStamperDipHeight(engine::ErrorOut error)
{
    // Takes no name because the operation works on the tool the head reports: it finds that tool's
    // slot in the tool station and refuses if there is none.
    return postEntry(66, "teachStamperDipHeight", error);
}

int AppController::teachOriginalZeroPos(const PtString& name, engine::ErrorOut error)
{
    // The name must be that of a single cell. If the operator goes on to teach a new reference
    // point, the operation shifts the cell's sites by the opposite amount: a reference X going
    // from 10.0 to 10.5 changes each site's X by -0.5.
    return postEntry(67, "teachOriginalZeroPos", error, [&] { m_sObjName = name; });
}

int AppController::calibrateMainAirPressure(engine::ErrorOut error)
{
    return postEntry(69, "calibrateMainAirPressure", error);
}

int AppController::teachWaferCenter(const PtString& name, engine::ErrorOut error)
{
    return postEntry(70, "teachWaferCenter", error, [&] { m_sObjName = name; });
}

int AppController::calibratePUpOffsetWithDLC(engine::ErrorOut error)
{
    // Code 72 is a different operation from the pick-up offset calibration under code 38, so the
    // two entries cannot stand in for each other.
    return postEntry(72, "calibratePUpOffsetWithDLC", error);
}

int AppController::gotoTraySite(const PtString& name, int32_t siteIdx, engine::ErrorOut error)
{
    // The go-to entries, codes 73 to 77 and 87, fill the same two fields as teaching and
    // verifying; the code is what selects the kind of object and the action.
    return postEntry(73, "gotoTraySite", error, [&] { m_sObjName = name; m_nSiteIdx = siteIdx; });
}

int AppController::gotoSCSite(const PtString& name, int32_t siteIdx, engine::ErrorOut error)
{
    return postEntry(74, "gotoSCSite", error, [&] { m_sObjName = name; m_nSiteIdx = siteIdx; });
}

int AppController::gotoMCSite(const PtString& name, int32_t siteIdx, engine::ErrorOut error)
{
    return postEntry(75, "gotoMCSite", error, [&] { m_sObjName = name; m_nSiteIdx = siteIdx; });
}

int AppController::gotoAppPUSite(const PtString& name, int32_t siteIdx, engine::ErrorOut error)
{
    return postEntry(76, "gotoAppPUSite", error, [&] { m_sObjName = name; m_nSiteIdx = siteIdx; });
}

int AppController::gotoAppBondSite(const PtString& name, int32_t siteIdx, engine::ErrorOut error)
{
    return postEntry(77, "gotoAppBondSite", error, [&] { m_sObjName = name; m_nSiteIdx = siteIdx; });
}

int AppController::alignSite(const PtString& name, engine::ErrorOut error)
{
    // No site index is copied for codes 78 to 80, so m_nSiteIdx may still hold an earlier
    // command's value while they run.
    return postEntry(78, "alignSite", error, [&] { m_sObjName = name; });
}

int AppController::refPointDefSite(const PtString& name, engine::ErrorOut error)
{
    return postEntry(79, "refPointDefSite", error, [&] { m_sObjName = name; });
}

int AppController::refPointBoxDefSite(const PtString& name, engine::ErrorOut error)
{
    return postEntry(80, "refPointBoxDefSite", error, [&] { m_sObjName = name; });
}

int AppController::loadWaferCassette(engine::ErrorOut error) { return postEntry(81, "loadWaferCassette", error); }
int AppController::unloadWaferCassette(engine::ErrorOut error) { return postEntry(82, "unloadWaferCassette", error); }

int AppController::teachPUPointOffset(const PtString& name, engine::ErrorOut error)
{
    // The name is that of a die. The operation stores the pick-up point relative to the reference
    // point: with the reference at (1.0, 2.0) and the pick-up point at (1.5, 2.75) the offset
    // becomes (0.5, 0.75), or (0.5, -0.75) for a die from a reel feeder.
    return postEntry(84, "teachPUPointOffset", error, [&] { m_sObjName = name; });
}

int AppController::teachAppSinterSite(const PtString& name, int32_t siteIdx, engine::ErrorOut error)
{
    return postEntry(86, "teachAppSinterSite", error, [&] { m_sObjName = name; m_nSiteIdx = siteIdx; });
}

int AppController::gotoAppSinterSite(const PtString& name, int32_t siteIdx, engine::ErrorOut error)
{
    return postEntry(87, "gotoAppSinterSite", error, [&] { m_sObjName = name; m_nSiteIdx = siteIdx; });
}

int AppController::verifyAppSinterSites(const PtString& name, int32_t siteIdx, engine::ErrorOut error)
{
    // The highest code posted here. The next number, 89, is already taken in the switch by a case
    // that runs nothing, so a further entry needs another code and a case of its own.
    return postEntry(88, "verifyAppSinterSites", error, [&] { m_sObjName = name; m_nSiteIdx = siteIdx; });
}
