// The command entries of the application controller on a temporary database: what a
// refusal hands back through the error out-parameter, and the error a command leaves
// until the next accepted entry.

#include "engine/db/app_controller.h"
#include "engine/db/die.h"
#include "engine/testing/engine_db_fixture.h"
#include "win/sync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Checks what the controller's command entries do when they refuse a call, and how long a failed
// command's error stays readable. The first test keeps the controller busy with a production body
// that blocks on an event, calls several entries meanwhile, and compares their return value, error
// record and log line. The second runs commands to their end and reads errCopy() between them.
// Both rely on an accepted entry returning 1 at once, with wt(-1) giving the command's own result
// later.
class CommandAndWizardAcceptanceEngineEntries : public engine::test::BasicEngineDbTest<> {
protected:
    CommandAndWizardAcceptanceEngineEntries()
        : BasicEngineDbTest("quivra-cmd", engine::test::kCaptureDbLog | engine::test::kCaptureEngineLog)
    {
    }
    void TearDown() override
    {
        // The body is set through the class, not one controller, and the lambda refers to locals
        // of the test, so it must not outlive the test.
        AppController::setProductionBody({});
        BasicEngineDbTest::TearDown();
    }
    static int count(const std::vector<std::string>& lines, const std::string& part)
    {
        // Counts lines, not occurrences: a line that contains the part twice adds one.
        return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                              [&](const std::string& l) { return l.find(part) != std::string::npos; }));
    }
};

TEST_F(CommandAndWizardAcceptanceEngineEntries, ARefusalIsHandedBackOnlyByTheEntriesThatHandOutRecords)
{
    // Catches a refusal record lost or leaked when asked for, handed out by the entries
    // that never hand one out, or logged differently with and without an out-parameter.
    auto* c = make(new AppController);
    auto* die = make(new Die);
    win::UniqueHandle entered(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    win::UniqueHandle released(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    // Signals that the command is running, then holds it there until the test sets the second
    // event, so the controller stays busy for all the rows.
    AppController::setProductionBody([&](AppController&, int32_t) {
        SetEvent(entered.get());
        WaitForSingleObject(released.get(), INFINITE);
        return 1;
    });
    ASSERT_EQ(c->executeProd(), 1);
    ASSERT_EQ(WaitForSingleObject(entered.get(), 20000), WAIT_OBJECT_0);

    struct Row {
        const char* entry;
        std::function<int(engine::ErrorOut)> call;
        // Also selects the expected log text: true expects the OBJECT part in the line, false
        // expects it left out and the record still null.
        bool handedBack;
        const char* description;
    };
    const std::vector<Row> rows{
        {"teachSC", [&](engine::ErrorOut e) { return c->teachSC("SC", 1, e); }, true, "Application Controller is busy"},
        {"loadTray", [&](engine::ErrorOut e) { return c->loadTray(e); }, true, "Application Controller is busy"},
        {"addSCCircleMatrixToMC",
         [&](engine::ErrorOut e) { return c->addSCCircleMatrixToMC(0, "MC", "SC", "P", 0.1, 1.0, 2.0, e); }, true,
         "Application Controller is busy"},
        {"StreetWaferAlign", [&](engine::ErrorOut e) { return c->StreetWaferAlign(die, e); }, true,
         "Application Controller is busy"},
        {"dieAction", [&](engine::ErrorOut e) { return c->dieAction(die, 1, "Set", e); }, false, "Object is busy"},
        {"returnDieFromULC", [&](engine::ErrorOut e) { return c->returnDieFromULC(e); }, false, "Object is busy"},
    };
    const int holds = die->HoldCount();
    // Drops the lines logged so far, so that each row finds only the one line of its own refusal.
    takeEngineLog();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.entry);
        const std::string operation = std::string("AppController::") + row.entry;
        std::unique_ptr<engine::EngineError> record;
        EXPECT_EQ(row.call(&record), 0);
        const std::vector<std::string> withOut = takeEngineLog();
        EXPECT_EQ(row.call(nullptr), 0);
        const std::vector<std::string> without = takeEngineLog();
        ASSERT_EQ(withOut.size(), 1u);
        EXPECT_EQ(without, withOut) << "the same line either way";
        const std::string object = row.handedBack ? "OBJECT: Application Controller " : "";
        // A prefix match: for dieAction the line must begin "ERROR 1002 OPERATION:
        // AppController::dieAction DESCRIPTION: Object is busy", and more text may follow.
        EXPECT_EQ(withOut[0].rfind("ERROR 1002 " + object + "OPERATION: " + operation + " DESCRIPTION: " +
                                       row.description,
                                   0),
                  0u)
            << withOut[0];
        if (!row.handedBack) {
            EXPECT_EQ(record, nullptr);
            continue;
        }
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->code(), 1002);
        EXPECT_EQ(record->source().object(), c);
        EXPECT_EQ(record->operation(), operation);
        EXPECT_EQ(record->description(), row.description);
    }
    EXPECT_EQ(die->HoldCount(), holds) << "a refused entry holds nothing";
    EXPECT_EQ(c->commandCode(), 1);

    // Must come before the wait, which has no timeout and would otherwise never see the body
    // return.
    SetEvent(released.get());
    ASSERT_EQ(c->wt(-1), 1);
    std::unique_ptr<engine::EngineError> record;
    // The controller is idle now, so the refusal has another cause, logged as 1019 instead of
    // 1002.
    EXPECT_EQ(c->returnDieFromULC(&record), 0) << "no die action yet";
    EXPECT_EQ(record, nullptr);
    EXPECT_EQ(count(takeEngineLog(), "ERROR 1019 OPERATION: AppController::returnDieFromULC DESCRIPTION: There is no "
                                     "die to return"),
              1);
    EXPECT_EQ(c->isBusy(), 0);
    release(c);
    release(die);
}

TEST_F(CommandAndWizardAcceptanceEngineEntries, AFailedCommandsErrorStaysUntilTheNextAcceptedEntry)
{
    // Catches an error record cleared by a refused entry, or one that survives the next
    // accepted command.
    auto* c = make(new AppController);
    ASSERT_EQ(c->teachDieCarrierParams("C", 0), 1);
    // The entry was accepted, so the failure shows only here, as 0 from the wait.
    EXPECT_EQ(c->wt(-1), 0);
    EXPECT_EQ(c->errCopy()->operation(), "appController::TEACH_DIE_CARRIER_PARAMS");  // no carrier
    EXPECT_EQ(c->returnDieFromULC(), 0);  // refused: no die
    EXPECT_EQ(c->errCopy()->operation(), "appController::TEACH_DIE_CARRIER_PARAMS");
    ASSERT_EQ(c->gotoMCSite("MC", 2), 1);
    // The result is not checked; the wait only makes sure the command has ended before its error
    // is read.
    c->wt(-1);
    EXPECT_EQ(c->errCopy()->operation(), "appController::GOTO_MC");  // no multi cell to go to
    release(c);
}

}  // namespace
