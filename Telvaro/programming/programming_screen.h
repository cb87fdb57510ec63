#pragma once
// The programming screen's rules without widgets: its pages and inner tabs, the captions
// and counts of its control arrays, which tabs the one-time set-up leaves enabled, visible
// and named by the machine's options, and which site panel serves a kind of site list.
// The form (ctlProgramming) builds the controls and applies these answers.
//
//   const ProgrammingInitPlan plan = programmingInitPlan(options);   // Init's tab states
//   teachSiteIndexOfKind(3);                                         // 4: the tray's panel

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace telvaro {

// ProgrammingPage, and the pages' inner tab counts.
inline constexpr int kProgrammingPageCount = 5;
inline constexpr std::array<const char*, kProgrammingPageCount> kProgrammingPageCaptions = {
    "Die", "Single Cell", "Multi Cell", "Tray", "Application"};
inline constexpr int kDieTabCount = 12;
inline constexpr int kSCellTabCount = 3;
inline constexpr int kMCellTabCount = 3;
inline constexpr int kTrayTabCount = 2;
inline constexpr int kAppTabCount = 4;
inline constexpr std::array<int, kProgrammingPageCount> kPageTabCounts = {kDieTabCount, kSCellTabCount, kMCellTabCount,
                                                                          kTrayTabCount, kAppTabCount};

inline constexpr std::array<const char*, kDieTabCount> kDieTabCaptions = {
    "General", "Carrier",  "Dispensing", "Stamping", "Vision",    "PU Parameters",
    "Bond Parameters", "Cycle Control", "Fluxing", "Flipper", "Ag Sinter", "Precise"};
inline constexpr std::array<const char*, kSCellTabCount> kSCellTabCaptions = {"Parameters", "Sites", "Vision"};
inline constexpr std::array<const char*, kMCellTabCount> kMCellTabCaptions = {"Parameters", "Sites", "Vision"};
inline constexpr std::array<const char*, kTrayTabCount> kTrayTabCaptions = {"Parameters", "Sites"};
inline constexpr std::array<const char*, kAppTabCount> kAppTabCaptions = {"Parameters", "Pickup Sites", "Bond Sites",
                                                                          "Sintered Ag Film"};

// Die tabs by index, and the frame each shows (tabs 10 and 11 show frames 11 and 12;
// frame 10 is the carrier vision overlay on tab 1).
inline constexpr int kDieTabGeneral = 0, kDieTabCarrier = 1, kDieTabSinter = 10, kDieTabPrecise = 11;
inline constexpr int kDieFrameCount = 13;
inline constexpr int kCarrierVisionFrame = 10;
int dieFrameOfTab(int tab);
inline constexpr int kAppTabPickupSites = 1, kAppTabSinterSites = 3;
inline constexpr int kTrayPage = 3;
inline constexpr const char* kNoCarrierCaption = "None";

// Counts of the indexed controls.
inline constexpr int kSelCreateCount = 5;
inline constexpr int kAlignCount = 6;
inline constexpr int kVisionCount = 4;
inline constexpr int kTeachSiteCount = 6;
inline constexpr int kSaveUndoCount = 10;
// The caption of the pick-up tab's carrier button while its list is open.
inline constexpr const char* kCarriersCloseCaption = "Close";
inline constexpr int kDieGridCount = 13;
inline constexpr int kSCellGridCount = 3;
inline constexpr int kMCellGridCount = 3;
inline constexpr int kTrayGridCount = 2;
inline constexpr int kAppGridCount = 4;
inline constexpr int kFileButtonCount = 6;
inline constexpr int kResetHeightCount = 3;
inline constexpr int kMeasureCount = 3;
inline constexpr int kTestActionCount = 3;

// The select dialogs' object types (ObjectType), by page.
inline constexpr std::array<const char*, kProgrammingPageCount> kSelectObjectTypes = {"Die", "Single Cell", "Multi Cell",
                                                                                     "Tray", "Application"};

// The die tab of each SaveUndo pair (the die page's list codes).
inline constexpr std::array<int, kSaveUndoCount> kSaveUndoDieTab = {2, 7, 5, 6, 1, 3, 8, 9, 10, 11};

// The machine options the set-up reads.
struct ProgrammingOptions {
    bool silverSintering = false;  // IEquipment.SilverSinteringEnabled
    bool preciser = false;         // IEquipment.PreciserEnabled
    bool dispensing = false;       // IEquipment.DispensingMachine
};

// What Init leaves of the tabs and menu items it touches.
struct TabState {
    bool enabled = true;
    bool visible = true;
};
struct ProgrammingInitPlan {
    std::array<TabState, kDieTabCount> dieTabs{};
    const char* carrierCaption = nullptr;  // null: unchanged
    std::array<TabState, kAppTabCount> appTabs{};
    bool trayPageEnabled = true;
    bool trayMenuEnabled = true;
    // The Test menu's silver sintering items ("Measure Silver Sintering Height",
    // "Silver Sintering ").
    bool sinterMenuItemsVisible = true;
};
ProgrammingInitPlan programmingInitPlan(const ProgrammingOptions& options);

// SiteListMode: 1 single-cell, 2 multi-cell, 3 tray, 4 application bond, 5 application
// pick-up, 6 application sinter sites. The site panel serving a kind; none outside 1 to 6.
std::optional<int> teachSiteIndexOfKind(int32_t kind);

// The time checks of the die's bond and sinter lists: whether a time and its delay fit
// within the total time. Time and delay count as whole numbers (halves to the even number),
// the total as a real; equal fits. A text that is no number raises RuntimeError 13, a sum
// outside the 32-bit range RuntimeError 6.
bool timesFit(const std::string& time, const std::string& delay, const std::string& total);

}  // namespace telvaro
