// Stops, continues and failures of a production run on the simulated machine: a run
// stopped at any step of its cycle and taken up by a second process bonds every site and
// dispenses every dot once; a failed workholder pick keeps its site; a failed bond leaves
// its site recorded as failed; a special pick-order file with any bad entry is refused.

#include "engine/production/tests/stop_test_fixture.h"
#include "engine/testing/child_process.h"
#include "win/paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace productiontest {

// ---------------------------------------------------------------------------------------
// Stop at every step

// Catches a stop that loses or repeats work: a multi-cell front cycle dropped on continue,
// dots dispensed again after a stop inside the pattern, a stop request left set for the
// next run, and a stored run that a new process cannot take up. Each step of the kind's
// cycle in turn: stop there, end the process, take the run up in a new process.
void StopTest::stopAtEveryStep(const std::string& kind, const std::string& mode)
{
    const StopRow table[] = {
        {"single cell", "start initCycleComponents", 2},
        {"single cell", "STARTING PICKUP ", 2},
        {"single cell", "END OF PICKUP SEGMENT", 2},
        {"single cell", "STARTING BOND SEGMENT", 2},
        {"single cell", "END OF BOND SEGMENT", 2},
        {"multi cell", "alignAppSubstrate::Init bAligned=FALSE", 2},
        {"multi cell", "STARTING ALIGNMENT SEGMENT", 2},  // while the second multi cell aligns
        {"multi cell", "start initCycleComponents", 2},
        {"multi cell", "STARTING PICKUP ", 2},
        {"multi cell", "END OF PICKUP SEGMENT", 3},
        {"multi cell", "STARTING BOND SEGMENT", 3},
        {"multi cell", "END OF BOND SEGMENT", 2},
        {"multi cell", "STARTING BOND SEGMENT", 4, true},
        {"dispense", "START DISPENSE SEGMENT", 1},
        {"dispense", ", Z: ", 5},
        {"dispense", ", Z: ", 17},
        {"dispense", "END DISPENSE SEGMENT", 1},
        {"dispense", "STARTING BOND SEGMENT", 1},
        {"dispense", "END OF BOND SEGMENT", 1},
    };
    std::vector<StopRow> steps;
    for (const StopRow& row : table)
        if (row.kind == kind) steps.push_back(row);
    stopAtEveryStep(kind, mode, steps);
}

void StopTest::stopAtEveryStep(const std::string& kind, const std::string& mode, const std::vector<StopRow>& steps)
{
    // A full run without a stop gives the places to compare with, each once.
    std::map<std::string, int> whole;
    for (const StopRow& row : steps) {
        SCOPED_TRACE(kind + ", stop at \"" + row.step + "\" #" + std::to_string(row.occurrence) + ", " + mode);
        // A fresh data root for each row.
        TearDown();
        SetUp();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_NO_FATAL_FAILURE(recipe(row.kind));
        if (whole.empty()) {
            EXPECT_EQ(runAndWait(false, true), 0);
            whole = tally(m_evidence.all());
            ASSERT_FALSE(whole.empty());
            for (const auto& [place, n] : whole) EXPECT_EQ(n, 1) << place;
            TearDown();
            SetUp();
            ASSERT_FALSE(HasFatalFailure());
            ASSERT_NO_FATAL_FAILURE(recipe(row.kind));
        }
        m_events.clear();
        std::atomic<int> seen{0};
        onLog([&, this](const std::string& line) {
            if (line.find(row.step) != std::string::npos && ++seen == row.occurrence) m_controller->stopApplication();
        });
        (void)takeLog();
        EXPECT_EQ(runAndWait(false, true), 0) << "a stop is no failure";
        onLog(nullptr);
        for (const std::string& line : takeLog())
            EXPECT_EQ(line.find("ERROR "), std::string::npos) << "a stop logs no error: " << line;
        ASSERT_GE(seen.load(), row.occurrence) << "the step was reached";
        EXPECT_EQ(m_controller->isStopRequested(), 0) << "the stop was served";
        if (row.endsSubstrate) {
            EXPECT_EQ(eventCount(kLoadSubstrates), 1u) << "the substrate finished";
            EXPECT_EQ(tally(m_evidence.all()), whole) << "each site bonded once";
            // Stored: a new session finds nothing to resume.
            m_controller->bondingCycles().clear();
            m_controller->setCurrentApplication("");
            m_app = nullptr;
            restart();
            m_controller = dynamic_cast<AppController*>(m_session->root()->m_appController);
            Application* app = m_bonder->getApplicationByName("A");
            ASSERT_NE(app, nullptr);
            EXPECT_FALSE(app->getCanResume()) << "a finished substrate is not offered for resume";
            EXPECT_EQ(app->getBondingCycles().GetNum(), 0u);
            app->Forget();
            continue;
        }
        EXPECT_EQ(eventCount(kLoadSubstrates), 0u) << "the substrate is not finished";
        const std::vector<std::string> before = m_evidence.all();
        m_controller->bondingCycles().clear();
        m_controller->setCurrentApplication("");
        m_app = nullptr;
        const std::filesystem::path root = m_root;
        stop();

        const engine::test::ChildExit child = engine::test::runThisProgram(
            "SecondHalfRepairAcceptanceChild.*", {std::string(kChildRootEnv) + "=" + root.string(),
                                                  std::string(kChildModeEnv) + "=" + mode});
        ASSERT_TRUE(child.succeeded()) << child.describe();
        start();
        m_controller = dynamic_cast<AppController*>(m_session->root()->m_appController);
        ASSERT_NE(m_controller, nullptr);
        std::vector<std::string> all = before;
        std::ifstream evidence(root / kEvidenceFile);
        std::string line;
        int finished = 0;
        while (std::getline(evidence, line)) {
            if (line == "finished") ++finished;
            else all.push_back(line);
        }
        EXPECT_EQ(finished, 1) << "the new process finished the substrate";
        EXPECT_EQ(tally(all), whole) << "each site bonded once, each dot dispensed once";
        Application* app = m_bonder->getApplicationByName("A");
        ASSERT_NE(app, nullptr);
        EXPECT_EQ(app->getBondingCycles().GetNum(), 0u) << "no cycle left stored";
        EXPECT_TRUE(app->getFailedPositions().empty()) << "no site failed";
        EXPECT_FALSE(app->getCanResume()) << "a finished substrate is not offered for resume";
        app->Forget();
    }
}

namespace {

using SecondHalfRepairAcceptance = StopTest;

TEST_F(SecondHalfRepairAcceptance, StopAtEveryStepOfSingleCellsThenContinue) { stopAtEveryStep("single cell", "continue"); }
TEST_F(SecondHalfRepairAcceptance, StopAtEveryStepOfSingleCellsThenResume) { stopAtEveryStep("single cell", "resume"); }
TEST_F(SecondHalfRepairAcceptance, StopAtEveryStepOfMultiCellsThenContinue) { stopAtEveryStep("multi cell", "continue"); }
TEST_F(SecondHalfRepairAcceptance, StopAtEveryStepOfMultiCellsThenResume) { stopAtEveryStep("multi cell", "resume"); }
TEST_F(SecondHalfRepairAcceptance, StopAtEveryStepOfADispensePatternThenContinue) { stopAtEveryStep("dispense", "continue"); }
TEST_F(SecondHalfRepairAcceptance, StopAtEveryStepOfADispensePatternThenResume) { stopAtEveryStep("dispense", "resume"); }

TEST_F(SecondHalfRepairAcceptance, AWorkholderPickThatFailsKeepsItsSiteAndIsReported)
{
    // Catches a failed workholder pick that takes its cycle away without a word, so that
    // the continued run skips the site.
    ASSERT_NO_FATAL_FAILURE(recipe("single cell"));
    LLDObjFactory* factory = rootLLDObjFactory();
    sensor* detector = factory ? factory->getSensor(LLD_O_SEN_PUTOOL_DIE_DETECTOR) : nullptr;
    ASSERT_NE(detector, nullptr);
    std::atomic<int> picks{0};
    std::atomic<double> threshold{0.0};
    onLog([&](const std::string& line) {
        if (line.find("STARTING PICKUP SEGMENT") != std::string::npos && ++picks == 2) {
            threshold = detector->threshold();  // the run set it from the empty tool
            blindTool();
        }
    });
    EXPECT_EQ(runAndWait(false, true), 2) << "the run fails";
    onLog(nullptr);
    EXPECT_TRUE(logged("The workholder's die was not picked"));
    EXPECT_EQ(m_controller->bondingCycles().size(), 2u) << "the site whose pick failed stays";
    EXPECT_EQ(m_app->getBondingCycles().GetNum(), 2u) << "stored as well";
    EXPECT_TRUE(m_app->getFailedPositions().empty());

    detector->setThreshold(threshold);  // the operator mended the tool
    m_events.clear();
    EXPECT_EQ(runAndWait(true, false), 0);
    EXPECT_EQ(eventCount(kLoadSubstrates), 1u) << "the substrate finished";
    const std::map<std::string, int> bonded{
        {"bond 40.000 -10.000", 1}, {"bond 46.000 -10.000", 1}, {"bond 52.000 -10.000", 1}};
    EXPECT_EQ(tally(m_evidence.all()), bonded) << "every site bonded once";
}

TEST_F(SecondHalfRepairAcceptance, AFailedBondLeavesItsSiteRecordedAsFailed)
{
    // Catches a failed bond whose site reads as done with nothing stored to tell it failed,
    // and an end of the substrate that does not list it.
    ASSERT_NO_FATAL_FAILURE(recipe("single cell"));
    SC* sc = m_bonder->getSingleCellByName("SC1");
    ASSERT_NE(sc, nullptr);
    SiteParameter* first = sc->m_sites.Item(0);
    ASSERT_NE(first, nullptr);
    first->putX(100000.0);  // out of the head's reach: its bond fails
    first->Forget();
    sc->Forget();
    EXPECT_EQ(runAndWait(false, true), 2);
    EXPECT_TRUE(logged("Failed site: MC 1 SC 1 Die 1 (MC1)"));
    using Failed = Application::FailedPosition;
    EXPECT_EQ(m_app->getFailedPositions(), (std::vector<Failed>{Failed{0, 0, 0}}));
    EXPECT_EQ(m_app->getBondingCycles().GetNum(), 2u) << "the failed cycle is consumed";

    m_events.clear();
    m_log.clear();
    EXPECT_EQ(runAndWait(true, false), 0);
    EXPECT_EQ(eventCount(kLoadSubstrates), 1u) << "the substrate finished";
    EXPECT_TRUE(logged("Failed sites of the substrate: 1"));
    EXPECT_FALSE(m_app->getCanResume()) << "the ended substrate is not offered for resume";
    const std::map<std::string, int> bonded{{"bond 46.000 -10.000", 1}, {"bond 52.000 -10.000", 1}};
    EXPECT_EQ(tally(m_evidence.all()), bonded) << "the failed site is not bonded";

    // Stored: a new session reads the failed site back.
    m_controller->bondingCycles().clear();
    m_controller->setCurrentApplication("");
    m_app = nullptr;
    restart();
    m_controller = dynamic_cast<AppController*>(m_session->root()->m_appController);
    Application* app = m_bonder->getApplicationByName("A");
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->getFailedPositions(), (std::vector<Failed>{Failed{0, 0, 0}}));
    EXPECT_FALSE(app->getCanResume());
    app->Forget();
}

TEST_F(SecondHalfRepairAcceptance, ASpecialOrderFileMapsEachIndexOnceOrIsRefusedNamingItsLine)
{
    // Catches an order file accepted with an entry that names no die or one die twice
    // ("0" and "1" both die 1, negatives, numbers past the integer range, text after the
    // digits, lines after an empty line), and a refused file that still changes the order.
    m_app = engine::test::workholderApplication(*m_bonder, *m_controller, 3, "PU and Bond only", "Wafer");
    ASSERT_NE(m_app, nullptr);
    auto* wafer = dynamic_cast<Wafer*>(m_bonder->getDieCarrierByName("WH"));
    ASSERT_NE(wafer, nullptr);
    ASSERT_EQ(wafer->setRows(2), 1);
    ASSERT_EQ(wafer->setColumns(3), 1);
    for (int32_t map : {1, 0}) {
        wafer->putCurrentWaferMap(map);
        for (int i = 0; i < 6; ++i) wafer->AddWaferElement(new WaferElement(6.0 * (i % 3), 6.0 * (i / 3), BIN_CODE_GOOD_DIE));
    }
    auto order = [this] {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < 4; ++i) out.push_back(m_controller->getSpecOrder(i));
        out.push_back(m_controller->getSpecOrderCount());
        return out;
    };
    struct Row {
        const char* name;
        const char* content;
        std::vector<int32_t> order;  // empty: refused
        const char* message;
    } const rows[] = {
        {"good", "A|3|1|2\n", {2, 0, 1, -1, 3}, ""},
        {"good, other order, blanks and a last empty line", "A| 1 |6|2\r\n\r\n", {0, 5, 1, -1, 3}, ""},
        {"zero", "A|0|1|2\n", {}, "Incorrect die index \"0\" in line 1 of Special Order file"},
        {"one and zero", "A|1|0|2\n", {}, "Incorrect die index \"0\" in line 1"},
        {"negative", "A|-1|1|2\n", {}, "Incorrect die index \"-1\" in line 1"},
        {"below the integer range", "A|-99999999999|1|2\n", {}, "Incorrect die index \"-99999999999\" in line 1"},
        {"text after the digits", "A|3x|1|2\n", {}, "Incorrect die index \"3x\" in line 1"},
        {"a line after an empty line", "A|3|1|2\n\nA|0|1\n", {}, "Line 3 of Special Order file follows an empty line"},
        {"an empty entry", "A|3||2\n", {}, "Empty die index in line 1"},
    };
    std::vector<int32_t> current = order();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string name = std::string("order_") + std::to_string(&r - rows) + ".txt";
        { std::ofstream(win::dataRoot() / name, std::ios::binary) << r.content; }
        m_log.clear();
        const int read = m_controller->ReadSpecialOrderFromFile(PtString(name));
        if (r.order.empty()) {
            EXPECT_EQ(read, 0);
            EXPECT_TRUE(logged(r.message)) << r.message;
            EXPECT_EQ(order(), current) << "nothing of a refused file is taken";
        } else {
            EXPECT_EQ(read, 1);
            EXPECT_EQ(order(), r.order);
            current = order();
        }
    }
}

TEST_F(SecondHalfRepairAcceptance, AnOrderFileReadKeepsThePreparedWorkingMapAndFillsAnEmptyOne)
{
    // Catches an order read that throws away the working map the carrier load prepared
    // (converted from the wafer's own map file), that leaves an empty one empty, that
    // counts the dice on another map than the order is looked up on, or that leaves the
    // run's number of dice at 0 (the pick-up then ends at the order's first die).
    m_app = engine::test::workholderApplication(*m_bonder, *m_controller, 3, "PU and Bond only", "Wafer");
    ASSERT_NE(m_app, nullptr);
    auto* wafer = dynamic_cast<Wafer*>(m_bonder->getDieCarrierByName("WH"));
    ASSERT_NE(wafer, nullptr);
    ASSERT_EQ(wafer->setRows(2), 1);
    ASSERT_EQ(wafer->setColumns(3), 1);
    wafer->putCurrentWaferMap(1);
    for (int i = 0; i < 6; ++i) wafer->AddWaferElement(new WaferElement(6.0 * (i % 3), 6.0 * (i / 3), BIN_CODE_GOOD_DIE));
    const auto workingCodes = [wafer] {
        const int32_t selected = wafer->getCurrentWaferMap();
        wafer->putCurrentWaferMap(0);
        std::vector<int32_t> codes;
        for (int32_t i = 0;; ++i) {
            WaferElement* e = wafer->GetElementByIndex(i);
            if (!e) break;
            codes.push_back(e->getCode());
            e->Forget();
        }
        wafer->putCurrentWaferMap(selected);
        return codes;
    };
    const auto read = [this](const char* content) {
        { std::ofstream(win::dataRoot() / "order_1.txt", std::ios::binary) << content; }
        return m_controller->ReadSpecialOrderFromFile(PtString("order_1.txt"));
    };

    ASSERT_TRUE(workingCodes().empty());
    EXPECT_EQ(read("A|3|1|2\n"), 1);
    EXPECT_EQ(workingCodes(), std::vector<int32_t>(6, BIN_CODE_GOOD_DIE)) << "the empty working map filled";
    EXPECT_EQ(wafer->getCurrentWaferMap(), 0);
    EXPECT_EQ(m_controller->m_nDiceNum.load(), 3) << "the run picks the order's three dice";

    // The working map as a converted map file left it: one defective die, one position
    // without a die. The order still names the taught map's six dice.
    const std::vector<int32_t> converted{BIN_CODE_DEFECTIVE_DIE, 2, 2, 2, BIN_CODE_NO_DIE, 2};
    for (int32_t i = 0; i < 6; ++i) {
        WaferElement* e = wafer->GetElementByIndex(i);
        ASSERT_NE(e, nullptr);
        e->putCode(converted[size_t(i)]);
        e->Forget();
    }
    EXPECT_EQ(read("A|6|5|1\n"), 1);
    EXPECT_EQ(workingCodes(), converted) << "the prepared working map kept";
    EXPECT_EQ(m_controller->getSpecOrder(0), 5);
    EXPECT_EQ(m_controller->getSpecOrder(1), 4);
    EXPECT_EQ(read("A|7|5|1\n"), 0) << "the taught map has six dice";
    EXPECT_EQ(workingCodes(), converted);
}

// The second process of the test above: the stored run taken up on the parent's data
// root, by continue or by a resumed run, to its end; what it did goes to the evidence file.
using SecondHalfRepairAcceptanceChild = StopTest;

TEST_F(SecondHalfRepairAcceptanceChild, TakesUpTheStoredRun)
{
    const char* parentRoot = std::getenv(kChildRootEnv);
    const char* mode = std::getenv(kChildModeEnv);
    if (!parentRoot || !mode) GTEST_SKIP() << "runs only as the child of the stop-at-every-step test";
    ASSERT_NO_FATAL_FAILURE(openStoredRun(parentRoot));
    ASSERT_GT(m_storedAtOpen, 0u) << "the stopped run is stored";
    EXPECT_EQ(takeUp(mode), 0);
    std::ofstream out(std::filesystem::path(parentRoot) / kEvidenceFile);
    for (const auto& item : m_evidence.all()) out << item << '\n';
    if (eventCount(kLoadSubstrates) == 1 && m_app->getBondingCycles().GetNum() == 0) out << "finished\n";
}

}  // namespace
}  // namespace productiontest
