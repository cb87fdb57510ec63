#include "mainframe/waiting_places.h"

#include <array>
#include <string>

namespace telvaro {

namespace {

constexpr std::string_view kTestActions = "test actions and height measuring";
constexpr std::string_view kManualLoad = "manual load";
constexpr std::string_view kDiagnostics = "diagnostics screen and service commands";

constexpr std::array kTable = {
    WaitingPlace{"Programming.OnDiePickupReturnFinished", kTestActions},
    WaitingPlace{"Programming.OnMeasureHightCancel", kTestActions},

    WaitingPlace{"g_Movement.InitMTS", kManualLoad},
    WaitingPlace{"ManLoad.Init", kManualLoad},
    WaitingPlace{"ManLoad.ManualLoad", kManualLoad},
    WaitingPlace{"ManLoad.LoadAll", kManualLoad},
    WaitingPlace{"ManLoad.LoadCarriers", kManualLoad},
    WaitingPlace{"ManLoad.LoadSubstrate", kManualLoad},
    WaitingPlace{"ManLoad.SetVisible", kManualLoad},
    WaitingPlace{"ManLoad.HideWaferMap", kManualLoad},
    WaitingPlace{"ManLoad.setSubsID", kManualLoad},
    WaitingPlace{"ManLoad.cmdLoadSubstrate_Click", kManualLoad},
    WaitingPlace{"ManLoad.cmdSelectAll_Click", kManualLoad},
    WaitingPlace{"ManLoad.cmdLoadCarriers_Click", kManualLoad},
    WaitingPlace{"ManLoad.cmdLoadWC_Click", kManualLoad},
    WaitingPlace{"ManLoad.cmdUnloadCarriers_Click", kManualLoad},
    WaitingPlace{"ManLoad.cmdUnloadWC_Click", kManualLoad},
    WaitingPlace{"ManLoad.set_WCClick", kManualLoad},
    WaitingPlace{"ManLoad.setWCUsed", kManualLoad},
    WaitingPlace{"ManLoad.CheckAppContinue", kManualLoad},
    WaitingPlace{"ManLoad.MapIsVisible", kManualLoad},
    WaitingPlace{"ManLoad.AdvanceDieIdx", kManualLoad},
    WaitingPlace{"ManLoad.SetStartDie", kManualLoad},
    WaitingPlace{"ManLoad.ReadFile", kManualLoad},
    WaitingPlace{"ManLoad.SetWizardsButtonsEnabled", kManualLoad},
    WaitingPlace{"ManLoad.unfreezeMyself", kManualLoad},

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
