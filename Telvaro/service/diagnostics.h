#pragma once
// The diagnostics screen's rules without widgets: which widget of which tab shows which
// device with which arguments (one table, bound tab by tab), the switches' positions, the
// force range the "Activate" switch gives, the slot list and the wizard buttons' freeze.
//
//   for (const DiagBinding& b : diagBindings(4)) ... bind b.control to b.device ...
//   const int position = rotationPosition(1.0, 0.0);   // 3: "Reverse"

#include "com/devoziv_lib.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace telvaro {

inline constexpr int kDiagTabCount = 15;
inline constexpr std::array<const char*, kDiagTabCount> kDiagTabCaptions = {
    "Main System", "Motor Limits", "Tool Station", "Dispenser",    "Bond System",
    "Motors",      "Flipper",      "Machine Alerts", "Pickup Tool", "Pickup Station",
    "Work Holder", "Wafer",        "Self Test",    "MTS",          "Wafer Cassette"};

inline constexpr int kDiagMainTab = 0;
inline constexpr int kDiagToolStationTab = 2;
inline constexpr int kDiagDispenserTab = 3;
inline constexpr int kDiagBondTab = 4;
inline constexpr int kDiagMotorsTab = 5;
inline constexpr int kDiagFlipperTab = 6;
inline constexpr int kDiagPickupToolTab = 8;
inline constexpr int kDiagSelfTestTab = 12;
inline constexpr int kDiagCassetteTab = 14;

enum class DiagWidget { OnOff, DigitalSensor, Sensor, Effector, RYGEffector, ForceEffector, ForceSensor };

// One row of the binding table: the widget, its caption (null: none set; "": emptied) and
// its device with the Init arguments of its kind.
struct DiagBinding {
    int tab;
    const char* control;
    DiagWidget kind;
    const char* caption;
    int32_t device;        // enLLDObj; -1 for the force widgets (the bond head's force)
    bool isPositive;       // ctlOnOff, ctlDigitalSensor
    const char* up;        // ctlOnOff
    const char* down;      // ctlOnOff
    int32_t valType;       // ctlSensor, ctlEffector; ctlRYGEffector: effType
    bool percentView;      // ctlEffector
    const char* bName;     // ctlOnOff: "btnDispNum"
};

// Every row, in binding order; a control bound on two tabs has a row on each.
std::span<const DiagBinding> diagBindingTable();
// The rows of one tab, in binding order.
std::vector<DiagBinding> diagBindings(int tab);

// A discrete switch's positions: names and values, position 1 first.
struct SwitchPositions {
    QStringList names;
    std::vector<double> values;
};
SwitchPositions rotationPositions();   // "Forward" 1, "Off" 0, "Reverse" -1
SwitchPositions activatePositions();   // "Up" 1, "Off" 0, "Down" -1
SwitchPositions erpPositions();        // "MAX" 1, "Off" 0, "MIN" -1
SwitchPositions flipperPositions();    // "close" 1, "open" -1

// The dispenser rotation shown by the effectors' values: 3 "Reverse" (backward on), 2 "Off",
// 1 "Forward"; none for any other pair.
std::optional<int> rotationPosition(double backward, double forward);
// What a rotation switch value writes: backward, then forward; none for another value.
std::optional<std::pair<double, double>> rotationOutputs(double value);
// The force widgets' range: a minimum above the maximum gives 0 and 1.
std::pair<double, double> forceLimits(double minimum, double maximum);
// The cwFlipper position of a flipper direction: 2 ("open") for MD_BACKWARD (1), else 1.
int flipperPosition(int32_t direction);

// "Slot 1" .. "Slot 25".
QStringList slotListEntries();

// The buttons that start wizards, in the order the freeze walks them.
std::span<const char* const> diagWizardButtons();

// The wizard-button freeze on a button's enabled state and its remembered state (Tag): a
// freeze disables and remembers "true" when it was enabled ("false" when it was not and
// nothing was remembered yet); a release enables only a button remembered "true".
struct FreezeState {
    bool enabled;
    QString tag;
};
FreezeState wizardButtonFreeze(FreezeState state, bool enable);

}  // namespace telvaro
