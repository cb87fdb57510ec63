// The alignment panel's order (align, reference point, go to) and wizard lock, and what
// "Teach Matrix" takes from the matrix panel's boxes, without a display.

#include "programming/align_panel.h"
#include "programming/site_matrix.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

namespace {

using telvaro::AlignButton;
using telvaro::AlignPanelRules;

// Align, 2Pt, Box, Go To as shown.
std::array<bool, 4> shown(const AlignPanelRules& rules)
{
    return {rules.enabled(AlignButton::Align), rules.enabled(AlignButton::TwoPoints), rules.enabled(AlignButton::Box),
            rules.enabled(AlignButton::GoTo)};
}

TEST(SiteTeachingAcceptanceAlignPanel, EachStepOpensTheNextInTheEnforcedOrder)
{
    // Catches a reference point offered before the alignment, Box offered on a panel that
    // teaches by two points only, and a cancelled alignment that takes back what a
    // reference-point request already opened.
    struct Row {
        const char* name;
        bool twoPointOnly;
        std::function<void(AlignPanelRules&)> steps;
        std::array<bool, 4> expected;
        bool refpointCompleted;
    };
    const Row rows[] = {
        {"reset", false, [](AlignPanelRules&) {}, {true, false, false, false}, false},
        {"align completed", false, [](AlignPanelRules& r) { r.AlignCompleted(); }, {true, true, true, false}, false},
        {"align completed, two points only", true, [](AlignPanelRules& r) { r.AlignCompleted(); },
         {true, true, false, false}, false},
        {"align cancelled", false, [](AlignPanelRules& r) { r.AlignCompleted(), r.AlignCancelled(); },
         {true, false, false, false}, false},
        {"align cancelled after 2Pt", false,
         [](AlignPanelRules& r) { r.AlignCompleted(), r.TwoPointsClicked(), r.AlignCancelled(); },
         {true, true, true, false}, false},
        {"align cancelled after Box", false,
         [](AlignPanelRules& r) { r.AlignCompleted(), r.BoxClicked(), r.AlignCancelled(); }, {true, true, true, false},
         false},
        {"reference point completed", false, [](AlignPanelRules& r) { r.AlignCompleted(), r.RefpointCompleted(); },
         {true, true, true, true}, true},
        {"taught flags", false, [](AlignPanelRules& r) { r.SetAlignTaught(true), r.SetRefPointTaught(false); },
         {true, true, true, false}, false},
        {"align taught sets the reference point", false, [](AlignPanelRules& r) { r.SetAlignTaught(true); },
         {true, true, true, false}, true},
        {"align taught, two points only", true, [](AlignPanelRules& r) { r.SetAlignTaught(true); },
         {true, true, false, false}, false},
        {"align not taught", false, [](AlignPanelRules& r) { r.AlignCompleted(), r.SetAlignTaught(false); },
         {true, false, false, false}, false},
        {"enabled, two points only", true, [](AlignPanelRules& r) { r.SetEnabled(true); }, {true, true, false, true},
         false},
        {"disabled", false, [](AlignPanelRules& r) { r.AlignCompleted(), r.SetEnabled(false); },
         {false, false, false, false}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AlignPanelRules rules;
        if (row.twoPointOnly) rules.Refpoint2ptOnly();
        rules.Reset();
        row.steps(rules);
        EXPECT_EQ(shown(rules), row.expected);
        EXPECT_EQ(rules.IsRefpointCompleted, row.refpointCompleted);
    }
}

TEST(SiteTeachingAcceptanceAlignPanel, TheTrayShowsOnlyItsReferencePointAndGoToFollowsTheVision)
{
    // Catches the tray's panel offering an alignment, and Go To opening a menu on a panel
    // without a vision panel beside it.
    AlignPanelRules rules;
    rules.PrepareForTray();
    EXPECT_FALSE(rules.shown(AlignButton::Align));
    EXPECT_FALSE(rules.shown(AlignButton::TwoPoints));
    EXPECT_TRUE(rules.shown(AlignButton::Box));
    EXPECT_TRUE(rules.enabled(AlignButton::Box));
    EXPECT_TRUE(rules.shown(AlignButton::GoTo));
    EXPECT_EQ(rules.GoToClicked(), telvaro::AlignGoTo::ReferencePoint);
    rules.SetOnVision(true);
    EXPECT_EQ(rules.GoToClicked(), telvaro::AlignGoTo::Menu);
}

TEST(SiteTeachingAcceptanceAlignPanel, TheWizardLockRestoresExactlyTheEarlierStates)
{
    // Catches a release that enables a button disabled before the lock, a nested lock
    // released by its first release, Go To locked, and an alignment that completes while
    // the lock holds lost at the release.
    AlignPanelRules rules;
    rules.AlignCompleted();
    rules.SetRefPointTaught(true);
    const std::array<bool, 4> before = shown(rules);
    for (int round = 0; round < 2; ++round) {
        rules.SetWizardsButtonsEnabled(false);
        EXPECT_EQ(shown(rules), (std::array<bool, 4>{false, false, false, true}));
        rules.SetWizardsButtonsEnabled(true);
        EXPECT_EQ(shown(rules), before) << "round " << round;
    }
    rules.Reset();
    rules.SetWizardsButtonsEnabled(false);
    rules.SetWizardsButtonsEnabled(false);
    rules.AlignCompleted();
    rules.SetWizardsButtonsEnabled(true);
    EXPECT_FALSE(rules.enabled(AlignButton::TwoPoints)) << "one lock still holds";
    rules.SetWizardsButtonsEnabled(true);
    EXPECT_EQ(shown(rules), (std::array<bool, 4>{true, true, true, false}));
    rules.SetWizardsButtonsEnabled(true);
    EXPECT_EQ(shown(rules), (std::array<bool, 4>{true, true, true, false})) << "a release without a lock";
}

TEST(SiteTeachingAcceptanceMatrixPanel, EachKindTakesItsBoxes)
{
    // Catches the circle's indexes swapped or prefix-checked, a clashing prefix taken, a
    // Delta Z that is no number refused instead of read as 0, and a box of rows that holds
    // no number sent as 0.
    using telvaro::MatrixOutcome;
    struct Row {
        const char* name;
        int32_t kind;
        telvaro::MatrixBoxes boxes;
        bool prefixUsed;
        MatrixOutcome outcome;
        telvaro::MatrixValues expected;
        bool checked;
    };
    const Row rows[] = {
        {"circle", telvaro::kMatrixCircle, {"SC1", "P", "x", "3", "5", "", ""}, true, MatrixOutcome::Accepted,
         {"SC1", "P", 0, 0, 0, 5, 3, 0}, false},
        {"rectangle", telvaro::kMatrixRectangleAuto, {"SC1", "P", "1.5mm", "2", "3", "9", "9"}, false,
         MatrixOutcome::Accepted, {"SC1", "P", 1.5, 2, 3, 0, 0, 0}, true},
        {"manual", telvaro::kMatrixRectangleManual, {"", "Q", "-2", "2.5", "1", "4", "6"}, false,
         MatrixOutcome::Accepted, {"", "Q", -2, 2, 1, 4, 6, 0}, true},
        {"prefix used", telvaro::kMatrixRectangleAuto, {"SC1", "P", "0", "2", "2", "", ""}, true,
         MatrixOutcome::PrefixUsed, {"SC1", "", 0, 2, 2, 0, 0, 0}, true},
        {"rows no number", telvaro::kMatrixRectangleAuto, {"SC1", "P", "0", "two", "2", "", ""}, false,
         MatrixOutcome::NotANumber, {"SC1", "", 0, 0, 0, 0, 0, 0}, false},
        {"manual index no number", telvaro::kMatrixRectangleManual, {"SC1", "P", "0", "2", "2", "", "1"}, false,
         MatrixOutcome::NotANumber, {"SC1", "P", 0, 2, 2, 0, 0, 0}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        bool checked = false;
        const auto prefixUsed = [&](const QString& prefix, int32_t rows, int32_t cols) {
            checked = true;
            EXPECT_EQ(prefix, row.boxes.prefix);
            EXPECT_EQ(rows, row.expected.Rows);
            EXPECT_EQ(cols, row.expected.Cols);
            return row.prefixUsed;
        };
        telvaro::MatrixValues values;
        EXPECT_EQ(telvaro::takeMatrix(row.kind, row.boxes, prefixUsed, values).outcome, row.outcome);
        EXPECT_EQ(checked, row.checked);
        EXPECT_EQ(values.SCName, row.expected.SCName);
        EXPECT_EQ(values.SiteNamePrefix, row.expected.SiteNamePrefix);
        EXPECT_DOUBLE_EQ(values.DeltaZ, row.expected.DeltaZ);
        EXPECT_EQ(values.Rows, row.expected.Rows);
        EXPECT_EQ(values.Cols, row.expected.Cols);
        EXPECT_DOUBLE_EQ(values.XIndex, row.expected.XIndex);
        EXPECT_DOUBLE_EQ(values.YIndex, row.expected.YIndex);
    }
    EXPECT_EQ(std::string(telvaro::matrixKindLayout(telvaro::kMatrixCircle).rowsCaption), "Y Index:");
    EXPECT_EQ(std::string(telvaro::matrixKindLayout(telvaro::kMatrixCircle).colsCaption), "X Index:");
    EXPECT_TRUE(telvaro::matrixKindLayout(telvaro::kMatrixRectangleManual).indexBoxes);
    EXPECT_FALSE(telvaro::matrixKindLayout(telvaro::kMatrixRectangleAuto).indexBoxes);
}

}  // namespace
