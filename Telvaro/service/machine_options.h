#pragma once
// The machine-level options of the set-up screen without widgets: the choice between the
// wafer system, the waffle (gel pack) system or both, read back from the hardware or
// simulated type of two device groups and carried out by setting those types; all devices
// simulated; the camera numbers swapped; which tool names allow the stamper's dipping
// height to be taught. Everything is stored in the server at once and takes effect at the
// next start of the program.
//
//   const SystemReconcile r = reconcileAutomatic(waffleSide, type(LLD_O_AXIS_WAFER_X), type(LLD_O_AXIS_PU_Y));
//   if (r.switchTo && systemSwitchNeeded(*r.switchTo)) message(switchSystem(*r.switchTo));

#include "com/devoziv_lib.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace telvaro {

enum SystemChoice : int { kSystemWafer = 0, kSystemWaffle = 1, kSystemBoth = 2 };
inline constexpr std::array<const char*, 3> kSystemCaptions = {"Wafer", "Waffle", "Both"};

// The bonder's general parameters read here (exact, case-sensitive texts).
inline constexpr const char* kAutoSelectionParam = "Wafer System Auto Selection";
inline constexpr const char* kSwitchSensorParam = "Waffle/Wafer Sensor";
inline constexpr const char* kPeriodicZInitParam = "Periodic Z Init";
inline constexpr const char* kStartAngleParam = "Start Angle";

// The waffle pick-up group and the wafer group, each in the order its devices are set.
std::span<const enLLDObj> wafflePickupGroup();
std::span<const enLLDObj> waferGroup();

// The value text of a general parameter of the bonder (g_Bonder); RuntimeError 91 when the
// bonder, its list or the parameter is missing.
QString bonderGeneralParam(const char* name);
// Exactly "False": the system is chosen by hand; anything else ("false" too) automatically.
bool choiceMadeByHand(const QString& autoSelection);

// The configurator of g_Equipment, and a device's hardware or simulated type through it.
comrt::ComPtr<ILLDConfigurator> lldConfig();
enLLDObjType deviceType(ILLDConfigurator* config, enLLDObj id);

// The option that shows the configuration: "Waffle" when the wafer X axis is simulated
// (by hand) or the switch reads on (automatic), else "Wafer" when the pick-up Y axis is
// simulated, else "Both".
int shownSystemChoice(bool byHand, bool switchOn, enLLDObjType waferX, enLLDObjType pickupY);

// What an automatic reconciliation does: the option it selects (none: leave it) and the
// system it switches to (none: no switch).
struct SystemReconcile {
    std::optional<int> select;
    std::optional<int> switchTo;
};
SystemReconcile reconcileAutomatic(bool waffleSide, enLLDObjType waferX, enLLDObjType pickupY);

// Whether some device of the two groups is not yet of the type the choice gives it.
bool systemSwitchNeeded(ILLDConfigurator* config, int choice);
// Carries out a choice: the choice's axes stopped and left uninitialised, then every device
// of both groups given its type and saved. Answers the message to show (the choice's text,
// a line break and the restart line).
QString switchSystem(ILLDConfigurator* config, int choice);
QString systemMessage(int choice);

// The restart line of the vision and simulation options.
QString restartMessage();

// Every sensor, effector and axis set simulated and saved, in that order.
void setAllDevicesSimulated(ILLDConfigurator* config);

// The camera numbers after a swap: the down-looking camera 1 when it was 0, else 0; the
// up-looking camera the other one.
struct CameraNumbers {
    int32_t dlc;
    int32_t ulc;
};
CameraNumbers swappedCameraNumbers(int32_t dlcNumber);

// A tool whose name begins with "STAMPER" in any letter case.
bool stamperTool(const QString& toolName);

}  // namespace telvaro
