#pragma once
// The die page's "Test Actions" menus as a state machine without widgets: which items of
// mnuTest and mnuActions are enabled, the captions of the two mnuActions items, the current
// die action and the height measurements made. The form asks it what to call on the server
// and applies the item states after every step:
//
//   TestActions menu;                          // the designed states
//   menu.openGeneral(cycleValues);             // "Test Actions" on "General": the pick kinds
//   menu.measureStarted(kMeasurePickup, held); // "Measure Pickup Height" accepted
//   menu.pickStarted();                        // any pick kind accepted
//   menu.dieActionFinished(held);              // DiePickupReturnFinished
//
// A height counts as measured from the start of its measurement until that measurement is
// cancelled: the server reports a cancelled measurement and nothing else, so a measurement
// that runs to its end keeps its height.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace telvaro {

// The menu items, in menu order (mnuTest, then mnuActions).
enum class TestItem {
    PickupHeight,  // mnuPickupHeight "Measure Pickup Height"
    BondHeight,    // mnuBondHeight
    SinterHeight,  // mnuSinterHeight
    Pick,          // mnuPick "Pickup"
    AlignPick,     // mnuAlign "Align && Pick"
    Flip,          // mnuFlip "Pick && Flip"
    Flux,          // mnuFlux "Pick && Flux"
    Ulc,           // mnuULC "Pickup for ULC"
    Return,        // mnuReturn "Return Die"
    Reject,        // mnuReject "Reject Die"
    Bond,          // mnuBond "Bond"
    AlignBond,     // mnuAlignBond "Align & Bond" (no action)
    Inspect,       // mnuInspect "Inspect Bond" (no action)
    Sinter,        // mnuSinter "Silver Sintering "
    Measure,       // mnuMeasure "Measure Stamp Height" / "Measure Dispense Height"
    Describer,     // mnuDescriber "Stamp as Described" / "Dispense as Described"
};
inline constexpr int kTestItemCount = 16;
// The item's control name ("mnuPick").
const char* testItemName(TestItem item);

// HeightMeasuringType of the measurements started here.
inline constexpr int32_t kMeasurePickup = 1, kMeasureBond = 2, kMeasureDispense = 3, kMeasureSinter = 4;
// The screen's die actions (m_nDieAction).
inline constexpr int32_t kActionPick = 0, kActionBond = 1, kActionReturn = 2, kActionReject = 3, kActionSinter = 4;

inline constexpr const char* kMeasureDispenseCaption = "Measure Dispense Height";
inline constexpr const char* kMeasureStampCaption = "Measure Stamp Height";
inline constexpr const char* kDispenseDescribedCaption = "Dispense as Described";
inline constexpr const char* kStampDescribedCaption = "Stamp as Described";

// The die's cycle parameters the menus read; empty when the die's list lacks one (the item
// that needs it stays disabled).
struct DieCycleValues {
    std::optional<std::string> prePickupAlign;   // "Pre-Pickup Align"
    std::optional<std::string> flipper;          // "Flipper"
    std::optional<std::string> fluxer;           // "Fluxer"
    std::optional<std::string> ulc;              // "ULC"
    std::optional<std::string> silverSintering;  // "Silver Sintering"
    std::optional<std::string> dispensing;       // "Dispensing"
    std::optional<std::string> stamping;         // "Stamping"
};
// The names above, in the same order, for reading them from the die.
inline constexpr std::array<const char*, 7> kDieCycleNames = {
    "Pre-Pickup Align", "Flipper", "Fluxer", "ULC", "Silver Sintering", "Dispensing", "Stamping"};

class TestActions {
public:
    TestActions() { designStates(); }

    bool enabled(TestItem item) const { return m_enabled[size_t(item)]; }
    const std::string& measureCaption() const { return m_measureCaption; }
    const std::string& describerCaption() const { return m_describerCaption; }
    int32_t dieAction() const { return m_dieAction; }
    int32_t measureType() const { return m_measureType; }
    bool pickupHeightMeasured() const { return m_pickup; }
    bool bondHeightMeasured() const { return m_bond; }
    bool sinterHeightMeasured() const { return m_sinter; }
    bool dispenseHeightMeasured() const { return m_dispense; }
    bool stampHeightMeasured() const { return m_stamp; }

    // A die chosen: the designed states and captions, the pick-up, bond, dispense and stamp
    // heights unknown (the sinter height is the die's own set-up and stays).
    void reset();

    // The menus as "Test Actions" opens them on "General", "Dispensing" and "Stamping".
    void openGeneral(const DieCycleValues& die);
    void openDispensing(const DieCycleValues& die);
    void openStamping(const DieCycleValues& die);

    // A height measurement the server accepted (type 1 to 4); held: the head holds a die.
    void measureStarted(int32_t type, bool held);
    // The server reported a cancelled measurement: the height of the one started last is
    // unknown again, and the items that needed it are disabled.
    void measureCancelled();

    // The die actions the server accepted. Every pick kind is a pick-up for the finish.
    void pickStarted(bool held);
    void returnStarted() { m_dieAction = kActionReturn; }
    void rejectStarted() { m_dieAction = kActionReject; }
    void bondStarted() { m_dieAction = kActionBond; }
    void sinterStarted() { m_dieAction = kActionSinter; }
    // "Return Die" and "Reject Die" exactly while a die is held.
    void updateReturnReject(bool held);
    // DiePickupReturnFinished, with whether the head holds a die now.
    void dieActionFinished(bool held);

private:
    void designStates();
    void set(TestItem item, bool value) { m_enabled[size_t(item)] = value; }
    void dieGone();

    std::array<bool, kTestItemCount> m_enabled{};
    std::string m_measureCaption;
    std::string m_describerCaption;
    int32_t m_dieAction = 0;
    int32_t m_measureType = 0;
    bool m_pickup = false, m_bond = false, m_sinter = false, m_dispense = false, m_stamp = false;
};

}  // namespace telvaro
