// Which operation the controller's thread runs for a machine command code, and the steps
// of a production run that the commands and wizards provide, installed for production.

#include "engine/commands/command_dispatch.h"

#include "com/devoziv_lib.h"
#include "engine/db/app_controller.h"
#include "engine/production/production_steps.h"

namespace {

// Turns a command code into a call of the matching controller operation, and lets production code
// start a few of those operations through an interface. installCommands hands setProductionSteps
// both halves: one CommandSteps object, which has no data of its own and forwards to whichever
// controller it is given, and a function that leads to runMachineOperation. Apart from a few
// arguments written in the switch, the operations find theirs in controller fields that the
// command entries fill before the code is posted. Whether a code is known and how its operation
// ended travel back separately.
class CommandSteps final : public engine::ProductionSteps {
public:
    int alignAppSubstrate(AppController& controller, std::deque<Cycle>& cycles) override
    {
        return controller.alignAppSubstrate(cycles);
    }
    int alignAppSubstrateMC(AppController& controller, std::deque<Cycle>& cycles) override
    {
        return controller.alignAppSubstrateMC(cycles);
    }
    // x, y and theta go on by reference and expansionOut as the same pointer, so whatever the
    // operation writes there lands in the production caller's own variables. The remaining
    // arguments keep their order; several are neighbouring int32_t flags, which the compiler would
    // let change places without a word.
    int manualAlignment(AppController& controller, double& x, double& y, double& theta, const std::string& title,
                        int32_t moveType, Site* object, int32_t ulcFlag, int32_t dieFlag, int32_t waferFrameFlag,
                        double* expansionOut, int32_t copyBackFlag, int32_t keepYFlag) override
    {
        return controller.privateManualAlignment(x, y, theta, title, moveType, object, ulcFlag, dieFlag,
                                                 waferFrameFlag, expansionOut, copyBackFlag, keepYFlag);
    }
    // Hands the caller's error through, unlike code 83 in the switch, which calls the same
    // operation without one.
    int teachBarcodeReader(AppController& controller, engine::ErrorOut error) override
    {
        return controller.privateTeachBarcodeReader(error);
    }
};

// A free function that takes the controller as an argument, so one installed pointer serves
// whichever controller asks.
bool dispatchMachineOperation(AppController& controller, int32_t code, int& result)
{
    return controller.runMachineOperation(code, result);
}

}  // namespace

void engine::installCommands()
{
    // Static because setProductionSteps is given its address: the object has to outlive this call.
    // A second call would hand over the same object again.
    static CommandSteps steps;
    setProductionSteps(&steps, &dispatchMachineOperation);
}

// The return value says only that the code is known, not that the operation succeeded. Code 25 for
// a carrier that does not exist, for example, still returns true, and the refusal shows in result.
bool AppController::runMachineOperation(int32_t code, int& result)
{
    switch (code) {
    // Codes 3, 4 and 15 run the same operation; the type given here is what tells a single cell, a
    // multi cell entry and an application bond site apart.
    case 3: result = TeachBondSite(SCELL_TYPE); return true;
    case 4: result = TeachBondSite(MCELL_TYPE); return true;
    case 5: result = privateAlignMC(); return true;
    case 6: result = privateRefPointMC(); return true;
    case 7: result = privateRefPointBoxMC(); return true;
    case 8: result = privateVerifySitesMC(); return true;
    case 9: result = privateTeachDieCarrierParams(); return true;
    case 10: result = privateMoveToRefPoint(); return true;
    case 11: result = privateAlignSC(); return true;
    case 12: result = privateRefPointSC(); return true;
    case 13: result = privateRefPointBoxSC(); return true;
    case 14: result = privateVerifySitesSC(); return true;
    case 15: result = TeachBondSite(APP_BS_TYPE); return true;
    case 16: result = privateTeachAppPUSite(); return true;
    case 17: result = privateVerifyAppBondSite(); return true;
    case 18: result = privateVerifyAppPUSite(); return true;
    case 19: result = privateTeachTray(); return true;
    case 20: result = privateRefpointTray(); return true;
    case 21: result = privateVerifyTray(); return true;
    case 22: result = privateAlignDie(); return true;
    case 23: result = privateRefPointDie(); return true;
    case 24: result = privateRefPointBoxDie(); return true;
    case 25: result = privateAlignDieCarrier(); return true;
    case 26: result = privateLoadTray(); return true;
    case 27: result = privateLoadSubstrate(); return true;
    case 28: result = privateUnloadTray(); return true;
    case 29: result = privateUnloadSubstrate(); return true;
    case 30: result = privateCancelProd(); return true;
    case 31: result = privateCalibrateMissingDieSensor(); return true;
    case 32: result = privateCalibrateLoadCell(); return true;
    case 33: result = privateCalibrateBondForce(); return true;
    case 34: result = privateCalibrateDLCamera(); return true;
    case 35: result = privateCalibrateULCamera(); return true;
    case 36: result = privateCalibrateDispenser(); return true;
    case 37: result = privateCalibrateDispenser2(); return true;
    case 38: result = privateCalibratePUPOffset(); return true;
    case 39: result = privateInspectLoadCell(); return true;
    case 40: result = privateInspectBondForce(); return true;
    case 41: result = privateInspectHeadWeight(); return true;
    case 42: result = privateInspectPUToolOffset(); return true;
    case 43: result = privateTeachResetHeight(); return true;
    case 44: result = privateTeachZHeight(); return true;
    case 45: result = privateMeasureZHeight(); return true;
    case 46: result = privateTeachToolReplaceStation(); return true;
    case 47: result = privateTestAlign(); return true;
    // Three entries post this code: addSCMatrixToMC, addSCCircleMatrixToMC and
    // addSCMatrixToMCManual. The operation is not told which one it was and has just the fields
    // they filled, m_nMatrixType among them.
    case 48: result = privateAddSCMatrixToMC(); return true;
    case 49: result = privateTeachBonderStation(); return true;
    case 50: result = privateCalibrateAxisError(); return true;
    case 51: result = moveWaferToEjector(); return true;
    case 52: result = privateDieAction(); return true;
    case 53: result = privateReturnDieFromULC(); return true;
    case 54: result = privateTeachWaferXYIndexes(); return true;
    case 55: result = privateAlignTheta(); return true;
    case 56: result = privateRefPointCenter(); return true;
    case 57: result = privateTeachPartialVideo(); return true;
    case 58: result = privateMoveToWaferElement(); return true;
    // Codes 59 and 60 both take the die that StreetWaferAlign or TestDieWaferAlign put into
    // m_pWaferAlignDie.
    case 59: result = privateAutoAlignWaferStreet(m_pWaferAlignDie.get()); return true;
    case 60: result = privateTestDieWaferAlign(m_pWaferAlignDie.get()); return true;
    case 61: result = privateCalibrateDispenserPressure(); return true;
    case 62: result = privateInspectLastBondSite(); return true;
    case 63: result = privateLoadWafer(); return true;
    case 64: result = privateUnloadWafer(1); return true;
    case 65: result = privateInspectWaferRotationCenter(); return true;
    case 66: result = privateTeachStamperDipHeight(); return true;
    case 67: result = privateTeachOriginalZeroPosition(); return true;
    case 68: result = privateMoveDie(); return true;
    case 69: result = privateCalibrateMainAirPressure(); return true;
    case 70: result = privateTeachWaferCenter(); return true;
    case 71: result = privateLoadMTS(); return true;
    case 72: result = privateCalibratePUPOffsetWithDLC(); return true;
    case 73: result = privateGoToTray(); return true;
    case 74: result = privateGoToSC(); return true;
    case 75: result = privateGoToMC(); return true;
    case 76: result = privateGoToAppPU(); return true;
    case 77: result = privateGoToAppBond(); return true;
    case 78: result = privateAlignSite(); return true;
    case 79: result = privateRefPointSite(); return true;
    case 80: result = privateRefPointBoxSite(); return true;
    case 81: result = privateLoadWaferCassette(); return true;
    case 82: result = privateUnloadWaferCassette(); return true;
    case 83: result = privateTeachBarcodeReader(); return true;
    case 84: result = privateTeachPUPointOffset(); return true;
    case 85: result = privateTeachSinter(); return true;
    case 86: result = privateTeachAppSinterSite(); return true;
    case 87: result = privateGoToAppSinter(); return true;
    case 88: result = privateVerifyAppSinterSite(); return true;
    // Runs nothing and reports 1, so the code counts as known and finished.
    case 89: result = 1; return true;
    // Reached for codes below 3 and above 89. result stays as the caller had it, so the return
    // value has to be tested before result is read.
    default: return false;
    }
}
