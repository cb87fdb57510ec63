/*
 * Answers the programming screen's questions of layout and timing without touching a widget. Each
 * function works from its arguments and keeps no state, so the form may call them in whatever
 * order it needs.
 */
#include "programming/programming_screen.h"

#include "config/device_listener_steps.h"
#include "shell/forms.h"

#include <limits>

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
    // Visibility is set apart from enabling: with the option on, the tab is shown but stays
    // disabled from the loop above.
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
    // Kinds count from 1 and the table from 0: kind 5 reads entry 4 and gives panel 2.
    constexpr int kPanelOfKind[6] = {0, 1, 4, 3, 2, 5};
    if (kind < 1 || kind > 6) return std::nullopt;
    return kPanelOfKind[kind - 1];
}

bool timesFit(const std::string& time, const std::string& delay, const std::string& total)
{
    // Adding in 64 bits keeps the sum from wrapping before the range check. "2.5" and "3" count as
    // 2 and 3, so they fit a total of 5.
    const int64_t sum = int64_t(toLong(devicelisteners::realOf(time))) + toLong(devicelisteners::realOf(delay));
    if (sum > std::numeric_limits<int32_t>::max() || sum < std::numeric_limits<int32_t>::min())
        throw RuntimeError(6, QStringLiteral("Overflow"), QStringLiteral("ctlProgramming"));
    return double(sum) <= devicelisteners::realOf(total);
}

}  // namespace telvaro
