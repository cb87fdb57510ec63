#include "mainframe/waiting_places.h"

#include <array>
#include <string>

namespace telvaro {

namespace {

constexpr std::string_view kSiteTeaching = "site teaching and alignment panels";
constexpr std::string_view kVisionPanel = "vision panel and carrier tab";
constexpr std::string_view kTestActions = "test actions and height measuring";
constexpr std::string_view kUnitSetup = "unit set-up starters";
constexpr std::string_view kManualLoad = "manual load";
constexpr std::string_view kDiagnostics = "diagnostics screen and service commands";

constexpr std::array kTable = {
    WaitingPlace{"Programming.OnVerifySite", kSiteTeaching},
    WaitingPlace{"Programming.AddMatrixFinished", kSiteTeaching},
    WaitingPlace{"ctlProgramming.SetAddMatrixEnabled", kSiteTeaching},
    WaitingPlace{"AlignObj(n).AlignCompleted", kSiteTeaching},
    WaitingPlace{"AlignObj(n).AlignCancelled", kSiteTeaching},
    WaitingPlace{"AlignObj(n).RefpointCompleted", kSiteTeaching},

    WaitingPlace{"ctlProgramming.TeachWaffleButton", kVisionPanel},
    WaitingPlace{"ctlProgramming.WaferAlignCompleted", kVisionPanel},
    WaitingPlace{"Programming.CheckAxesMode", kVisionPanel},
    WaitingPlace{"Programming.SetMoveSlotsButtonsEnable", kVisionPanel},

    WaitingPlace{"Programming.OnDiePickupReturnFinished", kTestActions},
    WaitingPlace{"Programming.OnMeasureHightCancel", kTestActions},

    WaitingPlace{"mdlCalibrate.CalibrationCompleted", kUnitSetup},
    WaitingPlace{"mdlCalibrate.CalibrationCancelled", kUnitSetup},
    WaitingPlace{"mdlInspect.InspectionCompleted", kUnitSetup},
    WaitingPlace{"mdlInspect.InspectionCancelled", kUnitSetup},
    WaitingPlace{"mdlTeachResetHeight.ResetHeightTeachingFinished", kUnitSetup},
    WaitingPlace{"mdlTeachZHeight.ZHeightTeachingFinished", kUnitSetup},
    WaitingPlace{"ctlMachine.RefreshDispenserGrid", kUnitSetup},
    WaitingPlace{"ctlMachine.RefreshDLCGrid", kUnitSetup},
    WaitingPlace{"ctlMachine.RefreshULCGrid", kUnitSetup},

    // The dice section of the manual load screen.
    WaitingPlace{"ManLoad.InitCarriers", kManualLoad},
    WaitingPlace{"ManLoad.cmdSelectAll_Click", kManualLoad},
    WaitingPlace{"ManLoad.cmdDeselectAll_Click", kManualLoad},
    WaitingPlace{"ManLoad.cmdMap_Click", kManualLoad},
    WaitingPlace{"ManLoad.cmdPartial_Click", kManualLoad},
    WaitingPlace{"ManLoad.cmdLoadCarriers_Click", kManualLoad},
    WaitingPlace{"ManLoad.cmdUnloadCarriers_Click", kManualLoad},
    WaitingPlace{"ManLoad.AdvanceDieIdx", kManualLoad},
    WaitingPlace{"ManLoad.SetStartDie", kManualLoad},
    WaitingPlace{"ManLoad.ReadFile", kManualLoad},

    WaitingPlace{"ctlDiagnostics.SetFlipperVal", kDiagnostics},
    WaitingPlace{"ctlDiagnostics.SetUltrasonicEnable", kDiagnostics},
    WaitingPlace{"ctlDiagnostics.updateSelectedTab", kDiagnostics},
    WaitingPlace{"ctlDiagnostics.OnErrMapCompleted", kDiagnostics},
    WaitingPlace{"ctlDiagnostics.OnErrMapCancelled", kDiagnostics},
    WaitingPlace{"ctlMachine.ToolNameChanged", kDiagnostics},
};

// The call's place name: without its arguments, and with the index of an alignment panel
// replaced by "n".
std::string placeName(std::string_view call)
{
    std::string name(call);
    if (name.rfind("AlignObj(", 0) == 0) {
        const size_t close = name.find(')');
        if (close != std::string::npos) name.replace(9, close - 9, "n");
        return name;
    }
    if (const size_t open = name.find('('); open != std::string::npos) name.resize(open);
    return name;
}

}  // namespace

std::span<const WaitingPlace> waitingPlaces()
{
    return kTable;
}

const WaitingPlace* findWaitingPlace(std::string_view call)
{
    const std::string name = placeName(call);
    for (const WaitingPlace& entry : kTable)
        if (entry.place == name) return &entry;
    return nullptr;
}

}  // namespace telvaro
