/*
 * Holds the diagnostics screen's fixed data and small decisions; nothing here calls a device or a
 * widget. A constexpr table, built with one shorthand per widget kind, pairs controls with their
 * tab, device number and arguments, and the caller takes it whole or filtered by tab and does the
 * binding itself. The remaining functions are stateless conversions: switch positions, rotation
 * values to effector outputs and back, force limits, slot names and the wizard buttons' freeze.
 * Nothing is kept between calls, so the freeze's memory travels in and out with FreezeState.
 */
#include "service/diagnostics.h"

#include <vector>

namespace telvaro {

namespace {

using W = DiagWidget;

// Shorthands for the rows of each widget kind.
constexpr DiagBinding onOff(int tab, const char* control, const char* caption, int32_t device, bool positive,
                            const char* up, const char* down, const char* bName = nullptr)
{
    // The initialiser is positional, so this and the other shorthands must follow the field order
    // of DiagBinding. The 0 and false stand in valType and percentView, which this kind does not
    // use.
    return {tab, control, W::OnOff, caption, device, positive, up, down, 0, false, bName};
}
constexpr DiagBinding lamp(int tab, const char* control, const char* caption, int32_t device, bool positive)
{
    return {tab, control, W::DigitalSensor, caption, device, positive, nullptr, nullptr, 0, false, nullptr};
}
constexpr DiagBinding gauge(int tab, const char* control, int32_t device, int32_t valType)
{
    // isPositive is only a filler here; the device number and valType are what a gauge row
    // carries.
    return {tab, control, W::Sensor, nullptr, device, false, nullptr, nullptr, valType, false, nullptr};
}
constexpr DiagBinding effector(int tab, const char* control, int32_t device, int32_t valType, bool percent = false)
{
    return {tab, control, W::Effector, nullptr, device, false, nullptr, nullptr, valType, percent, nullptr};
}
// effType travels in the valType field. The three rows give 0 to red, 2 to green and 1 to yellow,
// so the value does not follow the order of the rows.
constexpr DiagBinding light(int tab, const char* control, int32_t device, int32_t effType)
{
    return {tab, control, W::RYGEffector, nullptr, device, false, nullptr, nullptr, effType, false, nullptr};
}
// These rows have no device number. Code that binds a row must look at the kind first and not pass
// -1 on as a device.
constexpr DiagBinding force(int tab, const char* control, W kind)
{
    return {tab, control, kind, nullptr, -1, false, nullptr, nullptr, 0, false, nullptr};
}

// The screen's binding table; device numbers as the configurator names them (enLLDObj).
constexpr DiagBinding kTable[] = {
    gauge(0, "ctlMainVacuum", 16, 1),
    lamp(0, "ctlEmergency", "Emergency Stop", 9, true),
    onOff(0, "btnMainAir", "", 33, true, "On", "Off"),
    effector(0, "ctlStampMotor", 71, 1, true),
    effector(0, "ctlStirrerMotor", 115, 1, true),
    onOff(0, "btnStopMotor", "Motor Stop", 74, true, "On", "Off"),
    onOff(0, "btnDisSolenoids", "Enable Solenoids", 73, true, "On", "Off"),
    onOff(0, "btnFluxer", "Fluxer", 50, true, "On", "Off"),

    lamp(1, "ctlXLeft", "X Left limit", 21, false),
    lamp(1, "ctlXRight", "X Right limit", 22, false),
    lamp(1, "ctlYFront", "Y Front limit", 23, false),
    lamp(1, "ctlYRear", "Y Rear limit", 24, false),
    lamp(1, "ctlTheta", "Theta limit", 25, false),
    lamp(1, "ctlZ", "Z limit", 26, false),
    lamp(1, "ctlYwhRear", "Ywh Front limit", 28, false),
    lamp(1, "ctlYwhFront", "Ywh Rear limit", 27, false),
    lamp(1, "ctlYpuRear", "Ypu Front limit", 29, false),
    lamp(1, "ctlYpuFront", "Ypu Rear limit", 30, false),
    lamp(1, "ctlFocus", "Focus limit", 61, false),
    lamp(1, "ctlTUSLimit", "US Theta limit", 137, false),

    onOff(2, "btnTS", "", 62, true, "Up", "Down"),
    lamp(2, "ctlTSUpperLimit", "Upper Limit", 17, true),
    lamp(2, "ctlTSDownLimit", "Lower Limit", 63, true),
    onOff(2, "btnTSHolderVacuum", "Holder Vacuum", 37, false, "On", "Off"),
    lamp(2, "ctlTSHolder", "Tool Holder", 18, false),

    onOff(3, "btnDispActive", "", 43, true, "On", "Off"),
    onOff(3, "btnDispCatch", "", 42, false, "Up", "Down"),
    onOff(3, "btnDispNum", "", 135, true, "2", "1", "btnDispNum"),
    lamp(3, "ctlDispRelease", "", 14, true),
    effector(3, "ctlDispenserPressure", 38, 1),
    gauge(3, "ctlFeedbackEff", 11, 1),

    effector(4, "ctlDispenserPressure", 38, 1),
    force(4, "ctlBSForceEff", W::ForceEffector),
    force(4, "ctlBSForceSen", W::ForceSensor),
    gauge(4, "ctlBSLoadCell", 12, 1),

    onOff(5, "btnIMS", "Theta", 112, true, "On", "Off"),

    onOff(6, "btnFlipInputVacEff", "Input Vacuum", 85, true, "On", "Air Puff"),
    onOff(6, "btnFlipOutputVacEff", "Output Vacuum", 86, true, "On", "Off"),
    onOff(6, "btnFlipCylinderLiftEff", "Cylinder Lift", 87, true, "Up", "Down"),
    lamp(6, "ctlFlipCylinderLimitSen", "Cylinder Limit", 83, true),
    lamp(6, "ctlFlipInputVacSen", "Input Vacuum", 81, true),
    lamp(6, "ctlFlipOutputVacSen", "Output Vacuum", 82, false),

    light(7, "ctlRed", 52, 0),
    light(7, "ctlGreen", 53, 2),
    light(7, "ctlYellow", 54, 1),

    gauge(8, "ctlDieSen", 10, 1),
    onOff(8, "btnHolderVacuum", "Holder Vacuum  ", 37, false, "On", "Off"),
    onOff(8, "btnDieVacuum", "Die Vacuum", 35, true, "On", "Off"),
    onOff(8, "btnAirPuff", "Air Puff", 36, true, "On", "Off"),
    lamp(8, "ctlToolHolder", "Tool Holder", 18, false),
    lamp(8, "ctlToolContact", "Contact", 13, false),
    onOff(8, "btnBondSolenoid", "BondSol", 72, true, "On", "Off"),
    onOff(8, "btnGripper", "Gripper", 114, true, "On", "Off"),
    onOff(8, "btnPUSolenoid", "PUSol", 96, true, "On", "Off"),

    onOff(9, "btnPUpVacuum", "", 47, true, "On", "Off"),
    lamp(9, "ctlVacuum", "", 19, true),
    onOff(9, "btnPreciserVaccum", "", 134, true, "On", "Off"),

    onOff(10, "btnWHVacuumEff", "", 48, true, "On", "Off"),
    onOff(10, "btnWHAir", "", 49, true, "On", "Off"),
    lamp(10, "ctlWHVacuum", "", 20, true),

    onOff(11, "btnStretcher", "", 92, true, "Up", "Down"),
    onOff(11, "btnEjector", "", 78, true, "Up", "Down"),
    onOff(11, "btnEjectorVacuum", "", 91, true, "On", "Off"),
    lamp(11, "ctlStretcher", "", 90, true),
    lamp(11, "ctlWaferTLimit", "Theta Limit", 79, true),
    lamp(11, "ctlWaferXYLimit", "X Left Limit", 80, false),
    lamp(11, "ctlWaferXRightLimit", "X Right Limit", 93, false),
    lamp(11, "ctlWaferYFrontLimit", "Y Front Limit", 95, false),
    lamp(11, "ctlWaferYRearLimit", "Y Rear Limit", 94, false),

    onOff(13, "ctlElevatorEff", "", 106, true, "Up", "Down"),
    onOff(13, "ctlTelvaroEff", "Telvaro", 107, true, "Ready", "Busy"),
    onOff(13, "ctlPusher", "Pusher", 116, true, "On", "Off"),
    onOff(13, "ctlBoardEff", "Board", 108, true, "Available", "Not Available"),
    lamp(13, "ctlPusherSensor", "Pusher", 117, true),
    lamp(13, "ctlElevatorSen", "", 100, true),
    lamp(13, "ctlSmemaInSen", "Smema In", 101, true),
    lamp(13, "ctlSmemaOutSen", "Smema Out", 102, true),
    lamp(13, "ctlBoardAvailableSen", "Board Available", 103, true),
    lamp(13, "ctlReadySen", "Output Device Ready", 104, true),
    lamp(13, "ctlOnWHSen", "Board on WH", 105, true),

    onOff(14, "LargectlOnOff", "Large", 124, true, "On", "Off"),
    onOff(14, "SmallctlOnOff", "Small", 125, true, "On", "Off"),
    onOff(14, "UpctlOnOff", "Up", 126, true, "Up", "Down"),
    onOff(14, "OpenctlOnOff", "Open", 127, true, "Open", "Close"),
    onOff(14, "OpenConveyorctlOnOff", "Gripper", 128, true, "Open", "Close"),
    onOff(14, "CylinderConvctlOnOff", "Cylinder", 129, true, "On", "Off"),
    lamp(14, "CassetteExistsctlDigitalSensor", "Cassette Exists", 118, true),
    lamp(14, "SlotEmptyctlDigitalSensor", "Slot Empty", 119, false),
    lamp(14, "GripperDownctlDigitalSensor", "Gripper Down", 120, true),
    lamp(14, "WaferLoadedctlDigitalSensor", "Wafer Loaded", 121, false),
    lamp(14, "TopLimitctlDigitalSensor", "Top Limit", 122, false),
    lamp(14, "BottomLimitctlDigitalSensor", "Bottom Limit", 123, false),
    lamp(14, "CylinderLargeOutSensor", "Cylinder Large", 131, false),
    lamp(14, "CylinderSmallOutSensor", "Cylinder Small", 132, false),
};

// The entries are plain names and must equal the controls' names letter for letter. A button that
// is not listed is not handed out by diagWizardButtons.
constexpr const char* kWizardButtons[] = {
    "cmdBondForce", "cmdLoadCell",    "cmdCalibration",  "cmdToolOffset",   "cmdInspect",
    "cmdInspectForce", "cmdWeight",   "cmdTeachSlot",    "cmdTestOffset",   "cmdFlipInputSt",
    "cmdFlipOutputSt", "cmdEjector",  "cmdCalibrateRotationCenter", "cmdDispCalibrate", "cmdLevelling0",
    "cmdLevelling1", "cmdReadBarcode"};

}  // namespace

// The view refers to a static array, so it stays valid for the whole run and copies nothing. Tab
// 12 has no rows, and device 38 appears on tabs 3 and 4 under the same control name, so a control
// name alone does not identify a row.
std::span<const DiagBinding> diagBindingTable()
{
    return kTable;
}

// Scans the whole table and keeps its order. Tab 5 gives the single btnIMS row; tab 12 or an
// unknown number gives an empty vector, not an error. The rows are copies, but their texts point
// to literals and outlive the vector.
std::vector<DiagBinding> diagBindings(int tab)
{
    std::vector<DiagBinding> rows;
    for (const DiagBinding& b : kTable)
        if (b.tab == tab) rows.push_back(b);
    return rows;
}

// Names and values are parallel, and position 1 is index 0. "Reverse" is therefore position 3 with
// value -1; rotationOutputs turns -1 into backward 1 and forward 0, and rotationPosition reads
// that pair back as 3. Change the three functions together.
SwitchPositions rotationPositions()
{
    return {{QStringLiteral("Forward"), QStringLiteral("Off"), QStringLiteral("Reverse")}, {1, 0, -1}};
}

SwitchPositions activatePositions()
{
    return {{QStringLiteral("Up"), QStringLiteral("Off"), QStringLiteral("Down")}, {1, 0, -1}};
}

SwitchPositions erpPositions()
{
    return {{QStringLiteral("MAX"), QStringLiteral("Off"), QStringLiteral("MIN")}, {1, 0, -1}};
}

// This switch has no "Off", so position 2 is already "open" with -1. flipperPosition relies on
// that order, and DiagnosticsCommands::flip takes the same values 1 and -1.
SwitchPositions flipperPositions()
{
    return {{QStringLiteral("close"), QStringLiteral("open")}, {1, -1}};
}

// The comparisons are exact because the effectors are expected to read as plain on or off. Both on
// (1, 1) or a partial value such as (0.5, 0) matches no position and gives none.
std::optional<int> rotationPosition(double backward, double forward)
{
    if (backward == 1 && forward == 0) return 3;
    if (backward == 0 && forward == 0) return 2;
    if (backward == 0 && forward == 1) return 1;
    return std::nullopt;
}

// Both outputs are given for each valid value, so that writing the pair also clears the opposite
// direction. For 1 the result is backward 0 and forward 1.
std::optional<std::pair<double, double>> rotationOutputs(double value)
{
    if (value == -1) return std::pair{1.0, 0.0};
    if (value == 0) return std::pair{0.0, 0.0};
    if (value == 1) return std::pair{0.0, 1.0};
    return std::nullopt;
}

// Keeps a reversed range from reaching the widgets: (5, 2) becomes (0, 1), while (2, 5) and equal
// limits such as (3, 3) pass unchanged.
std::pair<double, double> forceLimits(double minimum, double maximum)
{
    if (minimum > maximum) return {0.0, 1.0};
    return {minimum, maximum};
}

// Any direction other than MD_BACKWARD counts as position 1, "close".
int flipperPosition(int32_t direction)
{
    return direction == MD_BACKWARD ? 2 : 1;
}

QStringList slotListEntries()
{
    // Entry index and slot number differ by one: index 0 reads "Slot 1" and index 24 "Slot 25".
    QStringList entries;
    for (int n = 1; n <= 25; ++n)
        entries << QStringLiteral("Slot %1").arg(n);
    return entries;
}

std::span<const char* const> diagWizardButtons()
{
    return kWizardButtons;
}

// Freezes are not counted. An enabled button with an empty tag becomes disabled with "true"; a
// second freeze finds it disabled but keeps "true", and a single release enables it again. A
// button that was disabled at its first freeze gets "false" and stays disabled on release.
FreezeState wizardButtonFreeze(FreezeState state, bool enable)
{
    if (enable) {
        if (state.tag == QLatin1String("true")) state.enabled = true;
        return state;
    }
    // The tag is derived from the enabled state, so this must run before that state is cleared
    // below. Without the test for "true", a repeated freeze would overwrite the memory and the
    // button would stay disabled after the release.
    if (state.enabled)
        state.tag = QStringLiteral("true");
    else if (state.tag != QLatin1String("true"))
        state.tag = QStringLiteral("false");
    state.enabled = false;
    return state;
}

}  // namespace telvaro
