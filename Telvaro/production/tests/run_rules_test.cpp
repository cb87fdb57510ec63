// The production screens' rules without widgets or server.

#include "production/run_rules.h"

#include <gtest/gtest.h>

using namespace telvaro::production;

namespace {

// The two readers share the "|" separator but treat an empty part differently, so a caller that
// needs positions in the stored text cannot use chainEntries.
TEST(RunScreenRules, StoredChainListsNamesWhileGetChainKeepsEmptyParts)
{
    // Catches an empty part listed as an application, GetChain dropping it, and a stored
    // list that gains "|" at an end.
    EXPECT_EQ(chainEntries("A||B"), (QStringList{"A", "B"}));
    // The gap between the two bars stays as an empty string, so this gives three parts where
    // chainEntries gives two.
    EXPECT_EQ(chainParts("A||B"), (QStringList{"A", "", "B"}));
    EXPECT_EQ(chainEntries(""), QStringList{});
    // Splitting an empty text still yields one empty part, so a count of 1 here does not mean that
    // an application is stored.
    EXPECT_EQ(chainParts(""), QStringList{QString()});
    EXPECT_EQ(chainText({}), QString());
    // A repeated application keeps its place: the chain is an ordered list, not a set.
    EXPECT_EQ(chainText({"A", "B", "A"}), QStringLiteral("A|B|A"));
}

TEST(RunScreenRules, CycleDescriptionBreaksAtEveryBar)
{
    // Each bar becomes a line break and one more closes the text, so two parts end in two breaks.
    EXPECT_EQ(cycleDescriptionText("Pick A|Bond B"), QStringLiteral("Pick A\nBond B\n"));
    EXPECT_EQ(cycleDescriptionText(""), QStringLiteral("\n"));
}

TEST(RunScreenRules, UsedPickupRefreshOnlyForANewRunOnUsedMaterialPastTheFirstCarrier)
{
    // Catches the refresh on a resume, with new material, on the first carrier or with the
    // special pick-up order.
    struct Row {
        const char* name;
        bool newRun, pickupNew;
        int32_t index;
        bool special, expected;
    };
    // Only the first row expects true. Each later row changes one input of it, so a failing row
    // points to the condition that was lost. The index counts from 0, the first carrier.
    const Row rows[] = {
        {"new run, used, index 2", true, false, 2, false, true},
        {"resume", false, false, 2, false, false},
        {"new material", true, true, 2, false, false},
        {"first carrier", true, false, 0, false, false},
        {"special order", true, false, 2, true, false},
    };
    for (const Row& r : rows) EXPECT_EQ(refreshAndUsedPU(r.newRun, r.pickupNew, r.index, r.special), r.expected) << r.name;
}

TEST(RunScreenRules, CaptionAndTabAfterAStop)
{
    EXPECT_EQ(runCaption(true, false, false), QStringLiteral("Resume"));
    EXPECT_EQ(runCaption(false, true, false), QStringLiteral("Resume"));
    // The third argument wins even when both reasons to resume are set.
    EXPECT_EQ(runCaption(true, true, true), QStringLiteral("Run"));
    EXPECT_EQ(runCaption(false, false, false), QStringLiteral("Run"));
    struct Row {
        const char* name;
        // The rows fill this by position: chain setting as "Yes" or "No", completed, stopped by
        // the operator, first chain entry current. Reordering the bool members would still compile
        // but change what the rows mean.
        StopState state;
        StoppedTab expected;
    };
    const Row rows[] = {
        {"no chain, completed", {"No", true, false, false}, StoppedTab::Run},
        {"no chain, operator stop", {"No", false, true, false}, StoppedTab::Run},
        {"no chain, stopped by the machine", {"No", false, false, false}, StoppedTab::ManualLoad},
        {"chain, first entry current", {"Yes", false, true, true}, StoppedTab::ManualLoad},
        {"chain never filled", {"Yes", false, false, false}, StoppedTab::Run},
    };
    for (const Row& r : rows) EXPECT_EQ(stoppedTab(r.state), r.expected) << r.name;
}

// A line with a description gives only that text. A bare code is worded as a refusal when nothing
// better is there, with EXEC_PROD read as the run and CONTINUE_PROD as the resume.
TEST(RunScreenRules, AStopReasonIsSaidInWordsNeverAsABareCode)
{
    // Catches a reason shown as a bare controller code, with the log's times, or drowned in
    // every line of a long failure.
    const struct {
        const char* name;
        QStringList lines;
        const char* said;
    } rows[] = {
        {"no error line", {}, ""},
        {"descriptions, times left out, the bare code after them dropped",
         {"02:31:27,875 - ERROR 1022 OPERATION: AppController::executeDispense DESCRIPTION: Application's Tip is missing",
          "02:31:29,384 - ERROR 1025 OBJECT: Application Controller OPERATION: AppController::privateExecuteProd "
          "DESCRIPTION: Bond process failed.",
          "02:31:29,384 - ERROR 2 OBJECT: Application Controller OPERATION: appController::EXEC_PROD"},
         "The run stopped on an error: Application's Tip is missing / Bond process failed."},
        {"plain lines as they stand", {"Aligned SC site object is missing", "Invalid target pos. = -1.75"},
         "The run stopped on an error: Aligned SC site object is missing / Invalid target pos. = -1.75"},
        {"a bare refusal of the run",
         {"08:05:03,001 - ERROR 2 OBJECT: Application Controller OPERATION: appController::EXEC_PROD"},
         "The run stopped on an error: The controller refused the run without giving a reason (error 2)."},
        {"a bare refusal of the resume", {"ERROR 7 OPERATION: appController::CONTINUE_PROD"},
         "The run stopped on an error: The controller refused the resume without giving a reason (error 7)."},
        {"the last three, each once", {"a", "b", "a", "c", "d", "d"}, "The run stopped on an error: b / c / d"},
    };
    // In the last row, repeats go before the cut to three: a, b, a, c, d, d becomes a, b, c, d,
    // then b / c / d. Cutting first would leave only c / d.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(runStopReason(row.lines).toStdString(), row.said);
    }
}

}  // namespace
