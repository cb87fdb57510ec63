#include "programming/programming_screen.h"

namespace telvaro {

int dieFrameOfTab(int tab)
{
    return tab >= kDieTabSinter ? tab + 1 : tab;
}

ProgrammingInitPlan programmingInitPlan(const ProgrammingOptions& options)
{
    ProgrammingInitPlan plan;
    // The die page: only "General" until a die is chosen; the carrier tab as its caption allows.
    for (int tab = 1; tab < kDieTabCount; ++tab)
        plan.dieTabs[size_t(tab)].enabled = false;
    plan.dieTabs[kDieTabSinter].visible = options.silverSintering;
    plan.sinterMenuItemsVisible = options.silverSintering;
    plan.dieTabs[kDieTabPrecise].visible = options.preciser;
    if (options.dispensing) {
        plan.carrierCaption = kNoCarrierCaption;
        plan.appTabs[kAppTabPickupSites].enabled = false;
        plan.trayPageEnabled = false;
        plan.trayMenuEnabled = false;
    }
    // A carrier tab whose caption is not "None" is enabled.
    plan.dieTabs[kDieTabCarrier].enabled = !options.dispensing;
    plan.appTabs[kAppTabSinterSites].visible = options.silverSintering;
    for (int tab = 1; tab < kAppTabCount; ++tab)
        plan.appTabs[size_t(tab)].enabled = false;
    return plan;
}

std::optional<int> teachSiteIndexOfKind(int32_t kind)
{
    constexpr int kPanelOfKind[6] = {0, 1, 4, 3, 2, 5};
    if (kind < 1 || kind > 6) return std::nullopt;
    return kPanelOfKind[kind - 1];
}

}  // namespace telvaro
