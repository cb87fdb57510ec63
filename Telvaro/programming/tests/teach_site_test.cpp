// The site panel's button rules, without a display: identifiers, the wizard lock and its
// nesting, and a denial that comes while a wizard holds the lock.

#include "programming/teach_site.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using telvaro::TeachSiteButton;
using telvaro::TeachSiteRules;

struct Buttons final : telvaro::TeachSiteButtonStates {
    std::array<bool, telvaro::kTeachSiteButtonCount> on{};
    Buttons() { on.fill(true); }
    bool buttonEnabled(TeachSiteButton b) const override { return on[size_t(b)]; }
    void setButtonEnabled(TeachSiteButton b, bool enabled) override { on[size_t(b)] = enabled; }
    bool operator[](TeachSiteButton b) const { return on[size_t(b)]; }
};

TEST(ProgrammingFrameAcceptanceSitePanelRules, IdentifiersAddressTheirButtonsOnly)
{
    // Catches an identifier that reaches the wrong buttons, or an unknown one that changes any.
    struct Row {
        const char* name;
        int32_t id;
        std::array<bool, 8> offAfterDisable;  // Add, Teach, Verify, Remove, Enable, Disable, Invert, GoTo
    };
    const Row rows[] = {
        {"Add", 1, {true, false, false, false, false, false, false, false}},
        {"Unknown2", 2, {}},
        {"Unknown3", 3, {}},
        {"TeachVerifyGoTo", 4, {false, true, true, false, false, false, false, true}},
        {"VerifyGoTo", 5, {false, false, true, false, false, false, false, true}},
        {"Remove", 6, {false, false, false, true, false, false, false, false}},
        {"Unknown7", 7, {}},
        {"Negative", -1, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Buttons buttons;
        TeachSiteRules rules(buttons);
        rules.SetButtonEnabled(row.id, false);
        for (int i = 0; i < telvaro::kTeachSiteButtonCount; ++i)
            EXPECT_EQ(buttons.on[size_t(i)], !row.offAfterDisable[size_t(i)]) << telvaro::kTeachSiteButtonNames[size_t(i)];
    }
}

TEST(ProgrammingFrameAcceptanceSitePanelRules, IsButtonEnabledReadsAddAsFalse)
{
    // Catches IsButtonEnabled(1) reporting Add's real state, or other ids reading the wrong button.
    Buttons buttons;
    TeachSiteRules rules(buttons);
    ASSERT_TRUE(buttons[TeachSiteButton::Add]);
    EXPECT_FALSE(rules.IsButtonEnabled(1));
    EXPECT_FALSE(rules.IsButtonEnabled(2));
    EXPECT_TRUE(rules.IsButtonEnabled(4));
    buttons.on[size_t(TeachSiteButton::Teach)] = false;
    EXPECT_FALSE(rules.IsButtonEnabled(4));
    EXPECT_TRUE(rules.IsButtonEnabled(5));
    buttons.on[size_t(TeachSiteButton::Verify)] = false;
    EXPECT_FALSE(rules.IsButtonEnabled(5));
    EXPECT_TRUE(rules.IsButtonEnabled(6));
    buttons.on[size_t(TeachSiteButton::Remove)] = false;
    EXPECT_FALSE(rules.IsButtonEnabled(6));
}

TEST(ProgrammingFrameAcceptanceSitePanelRules, ReleaseRestoresTheStatesOfTheFirstLock)
{
    // Catches a release that enables what was disabled before the wizard, a nested release
    // that unlocks early, and a snapshot kept past its release.
    Buttons buttons;
    TeachSiteRules rules(buttons);
    rules.SetButtonEnabled(5, false);  // Verify and GoTo off, Teach on
    rules.SetWizardsButtonsEnabled(false);
    EXPECT_FALSE(buttons[TeachSiteButton::Teach]);
    rules.SetWizardsButtonsEnabled(false);  // a second wizard while the first runs
    rules.SetWizardsButtonsEnabled(true);
    EXPECT_FALSE(buttons[TeachSiteButton::Teach]) << "released while a lock is still held";
    rules.SetWizardsButtonsEnabled(true);
    EXPECT_TRUE(buttons[TeachSiteButton::Teach]);
    EXPECT_FALSE(buttons[TeachSiteButton::Verify]);
    EXPECT_FALSE(buttons[TeachSiteButton::GoTo]);
    EXPECT_TRUE(buttons[TeachSiteButton::Add]) << "the lock touches only Teach, Verify and GoTo";

    // The snapshot is gone: a later lock starts from the states then.
    rules.SetButtonEnabled(4, true);
    rules.SetButtonEnabled(4, false);
    rules.SetWizardsButtonsEnabled(false);
    rules.SetWizardsButtonsEnabled(true);
    EXPECT_FALSE(buttons[TeachSiteButton::Teach]);
    EXPECT_FALSE(buttons[TeachSiteButton::Verify]);
    // A release without a lock changes nothing.
    rules.SetWizardsButtonsEnabled(true);
    EXPECT_FALSE(buttons[TeachSiteButton::Verify]);
}

TEST(ProgrammingFrameAcceptanceSitePanelRules, DenialDuringALockOutlivesTheRelease)
{
    // Catches a release that re-enables a button a user category denied while a wizard ran.
    Buttons buttons;
    TeachSiteRules rules(buttons);
    rules.SetWizardsButtonsEnabled(false);
    rules.SetAllButtonsStatusToTS(false);  // a category that may not edit sites
    EXPECT_FALSE(buttons[TeachSiteButton::Verify]);
    EXPECT_FALSE(buttons[TeachSiteButton::Add]);
    rules.SetWizardsButtonsEnabled(true);
    EXPECT_FALSE(buttons[TeachSiteButton::Verify]);
    EXPECT_FALSE(buttons[TeachSiteButton::Teach]);
    EXPECT_FALSE(buttons[TeachSiteButton::GoTo]);

    // Rights given back during a lock take effect at its release, not before.
    rules.SetWizardsButtonsEnabled(false);
    rules.SetAllButtonsStatusToTS(true);
    EXPECT_FALSE(buttons[TeachSiteButton::Verify]);
    EXPECT_TRUE(buttons[TeachSiteButton::Add]);
    rules.SetWizardsButtonsEnabled(true);
    EXPECT_TRUE(buttons[TeachSiteButton::Verify]);
}

}  // namespace
