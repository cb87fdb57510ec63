// A production run whose process is killed right after a bond or a dot, taken up by a new
// process: the step found started is named to the operator, who has it done again or
// skipped; without the operator's word no site is bonded twice, no dot dispensed twice
// and none is left out.

#include "engine/devices/axes/axis.h"
#include "engine/production/tests/stop_test_fixture.h"
#include "engine/testing/child_process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace productiontest {
namespace {

constexpr const char* kKillRootEnv = "QUIVRA_KILL_CHILD_ROOT";
constexpr const char* kKillLineEnv = "QUIVRA_KILL_CHILD_LINE";
constexpr const char* kKillAtEnv = "QUIVRA_KILL_CHILD_AT";
constexpr const char* kKillEvidence = "kill-evidence.txt";
constexpr const char* kQuestionHeader = "Interrupted step";

// What the run did, written line by line as it happens so that a killed process leaves
// it behind: "bond X Y WHY" with the head's axes where the die is let go, "dot x y" for
// each dot the head dispenses.
class EvidenceFile {
public:
    explicit EvidenceFile(const std::filesystem::path& path)
        : m_fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644))
    {
    }
    ~EvidenceFile()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    EvidenceFile(const EvidenceFile&) = delete;
    EvidenceFile& operator=(const EvidenceFile&) = delete;
    bool ok() const { return m_fd >= 0; }

    void note(const std::string& line, BHead& head)
    {
        char text[128] = {};
        if (line.find("APPLY AIR PUFF") != std::string::npos) {
            linAx* x = head.getXAxis();
            linAx* y = head.getYAxis();
            linAx* whY = head.getWHYAxis();
            std::snprintf(text, sizeof text, "bond %.3f %.3f %.3f", x ? x->curPosGet() : 0.0, y ? y->curPosGet() : 0.0,
                          whY ? whY->curPosGet() : 0.0);
        } else if (const size_t at = line.find("X: "); at != std::string::npos && line.find(", Y: ") != std::string::npos &&
                                                       line.find(", Z: ") != std::string::npos) {
            double x = 0, y = 0;
            if (std::sscanf(line.c_str() + at, "X: %lf, Y: %lf", &x, &y) == 2) std::snprintf(text, sizeof text, "dot %.3f %.3f", x, y);
        }
        if (!text[0]) return;
        const std::string item = std::string(text) + "\n";
        std::lock_guard guard(m_lock);
        (void)!::write(m_fd, item.data(), item.size());
    }

    static std::vector<std::string> read(const std::filesystem::path& path)
    {
        std::vector<std::string> items;
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) items.push_back(line);
        return items;
    }

private:
    int m_fd;
    std::mutex m_lock;
};

// The operator at the question of a started step: presses the buttons given, one per
// question asked, and keeps the messages read.
class StartedStepOperator {
public:
    explicit StartedStepOperator(std::vector<int32_t> buttons)
        : m_buttons(std::move(buttons)), m_thread([this](std::stop_token stop) { run(stop); })
    {
    }
    ~StartedStepOperator()
    {
        m_thread.request_stop();
        m_thread.join();
    }
    std::vector<std::string> messages()
    {
        std::lock_guard guard(m_lock);
        return m_messages;
    }

private:
    void run(std::stop_token stop)
    {
        while (!stop.stop_requested()) {
            Assistant* a = nullptr;
            engine::AssistantPage page;
            const auto asking = [&] {
                a = engine::assistant();
                page = a && a->isBusy() ? a->page() : engine::AssistantPage{};
                return page.header == kQuestionHeader && page.visible[AB_FINISH] && !page.message.empty();
            };
            if (!engine::test::waitUntil([&] { return stop.stop_requested() || asking(); }) || !asking())
                continue;
            size_t asked = 0;
            {
                std::lock_guard guard(m_lock);
                m_messages.push_back(page.message);
                asked = m_messages.size();
            }
            a->pressButton(asked <= m_buttons.size() ? m_buttons[asked - 1] : AB_CANCEL);
            // The page closes before the next question opens.
            (void)engine::test::waitUntil([&] { return stop.stop_requested() || !a->isBusy(); });
        }
    }
    std::vector<int32_t> m_buttons;
    std::mutex m_lock;
    std::vector<std::string> m_messages;
    std::jthread m_thread;
};

struct KillRow {
    const char* kind;
    const char* line;  // the engine's line at which the process is killed
    int occurrence;    // on its n-th appearance
    const char* question;  // what the operator is asked, from its start
};

class ServerFinalRepairAcceptance : public StopTest {
protected:
    // Records what the run does into the data root's evidence file.
    void record(EvidenceFile& file)
    {
        onLog([this, &file](const std::string& line) { file.note(line, *m_head); });
    }
    void killAndTakeUp(const std::string& kind);
};

std::map<std::string, int> counted(const std::vector<std::string>& items)
{
    std::map<std::string, int> counts;
    for (const auto& i : items) ++counts[i];
    return counts;
}

// Catches a step repeated or left out after the process ended between the step and the
// store of its end: a second die bonded on a site, a dot dispensed twice, a site or dot
// skipped without the operator's word, and an answer that is not traced. Each row: the
// run is killed in a child process at the line; this process takes the stored run up, once
// answering "Again" (the step is done once more) and once "Skip" (it is taken as done).
// The skipping take-up of the first row is cancelled at the question first: the run then
// stops with nothing done, and asks again when it is taken up once more.
void ServerFinalRepairAcceptance::killAndTakeUp(const std::string& kind)
{
    const KillRow table[] = {
        {"single cell", "APPLY AIR PUFF", 2, "The bond of MC 1 SC 1 Die 2 (MC1)"},
        {"single cell", "END OF BOND SEGMENT", 2, "The bond of MC 1 SC 1 Die 2 (MC1)"},
        {"multi cell", "APPLY AIR PUFF", 2, "The bond of MC 1 SC 1 Die 2 (MC1)"},
        {"multi cell", "END OF BOND SEGMENT", 3, "The bond of MC 2 SC 1 Die 1 (MC1)"},
        {"dispense", "END DISPENSE.", 5, "Dot 5 of MC 1 SC 1 Die 1 (MC1)"},
        {"dispense", "APPLY AIR PUFF", 1, "The bond of MC 1 SC 1 Die 1 (MC1)"},
    };
    // A whole run gives each bond and dot once.
    std::map<std::string, int> whole;
    {
        ASSERT_NO_FATAL_FAILURE(recipe(kind));
        EvidenceFile file(m_root / kKillEvidence);
        ASSERT_TRUE(file.ok());
        record(file);
        EXPECT_EQ(runAndWait(false, true), 0);
        onLog(nullptr);
        whole = counted(EvidenceFile::read(m_root / kKillEvidence));
        ASSERT_FALSE(whole.empty());
        for (const auto& [place, n] : whole) EXPECT_EQ(n, 1) << place;
    }
    bool firstRow = true;
    for (const KillRow& row : table) {
        if (row.kind != kind) continue;
        for (const bool again : {true, false}) {
            const bool cancelFirst = firstRow && !again;
            SCOPED_TRACE(kind + ", killed at \"" + row.line + "\" #" + std::to_string(row.occurrence) +
                         (again ? ", again" : cancelFirst ? ", cancelled, then skipped" : ", skipped"));
            TearDown();
            SetUp();
            ASSERT_FALSE(HasFatalFailure());
            ASSERT_NO_FATAL_FAILURE(recipe(kind));
            m_controller->bondingCycles().clear();
            m_controller->setCurrentApplication("");
            m_app = nullptr;
            const std::filesystem::path root = m_root;
            stop();
            const engine::test::ChildExit child = engine::test::runThisProgram(
                "ServerFinalRepairAcceptanceChild.*",
                {std::string(kKillRootEnv) + "=" + root.string(), std::string(kKillLineEnv) + "=" + row.line,
                 std::string(kKillAtEnv) + "=" + std::to_string(row.occurrence)});
            ASSERT_EQ(child.code(), -SIGKILL) << child.describe();
            const std::vector<std::string> killed = EvidenceFile::read(root / kKillEvidence);
            // The step the kill interrupted: the last bond or dot the killed run began.
            const char* stepKind = std::string(row.question).rfind("Dot", 0) == 0 ? "dot" : "bond";
            std::string interrupted;
            for (const auto& item : killed)
                if (item.rfind(stepKind, 0) == 0) interrupted = item;
            ASSERT_FALSE(interrupted.empty());

            // A new process takes the run up, the operator answering.
            m_away.reset();  // no one else answers the question
            ASSERT_NO_FATAL_FAILURE(openStoredRun(root.c_str()));
            ASSERT_GT(m_storedAtOpen, 0u);
            EvidenceFile file(root / kKillEvidence);
            record(file);
            std::vector<int32_t> buttons{again ? AB_NEXT : AB_FINISH};
            if (cancelFirst) buttons.insert(buttons.begin(), AB_CANCEL);
            auto answering = std::make_unique<StartedStepOperator>(buttons);
            m_log.clear();
            if (cancelFirst) {
                EXPECT_EQ(takeUp("continue"), 0) << "a question left unanswered stops the run";
                EXPECT_EQ(eventCount(kLoadSubstrates), 0u);
                EXPECT_EQ(EvidenceFile::read(root / kKillEvidence), killed) << "nothing done without an answer";
                EXPECT_TRUE(m_app->getCanResume());
                EXPECT_TRUE(logged(std::string(row.question) +
                                   " was started when the run was interrupted: not answered, the run stops"));
                m_events.clear();
            }
            EXPECT_EQ(takeUp(again ? "resume" : "continue"), 0);
            onLog(nullptr);
            const std::vector<std::string> asked = answering->messages();
            answering.reset();
            ASSERT_EQ(asked.size(), buttons.size()) << "one question per take-up";
            for (const auto& message : asked) EXPECT_EQ(message.rfind(row.question, 0), 0u) << message;
            EXPECT_TRUE(logged(std::string(row.question) + " was started when the run was interrupted: " +
                               (again ? "done again by the operator" : "skipped by the operator")));

            std::map<std::string, int> expected = whole;
            if (again) ++expected[interrupted];
            EXPECT_EQ(counted(EvidenceFile::read(root / kKillEvidence)), expected)
                << "each place once, the one named to the operator twice when done again";
            EXPECT_EQ(eventCount(kLoadSubstrates), 1u) << "the substrate finished";
            EXPECT_EQ(m_app->getBondingCycles().GetNum(), 0u) << "no cycle left stored";
            EXPECT_TRUE(m_app->getFailedPositions().empty());
            firstRow = false;
        }
    }
}

TEST_F(ServerFinalRepairAcceptance, AKilledSingleCellRunIsTakenUpByTheOperatorsWord) { killAndTakeUp("single cell"); }
TEST_F(ServerFinalRepairAcceptance, AKilledMultiCellRunIsTakenUpByTheOperatorsWord) { killAndTakeUp("multi cell"); }
TEST_F(ServerFinalRepairAcceptance, AKilledPatternRunIsTakenUpByTheOperatorsWord) { killAndTakeUp("dispense"); }

// The child of the test above: a run from the start on the parent's data root, killed at
// the given line.
using ServerFinalRepairAcceptanceChild = StopTest;

TEST_F(ServerFinalRepairAcceptanceChild, RunsUntilKilled)
{
    const char* root = std::getenv(kKillRootEnv);
    const char* line = std::getenv(kKillLineEnv);
    const char* at = std::getenv(kKillAtEnv);
    if (!root || !line || !at) GTEST_SKIP() << "runs only as the child of the killed-run test";
    ASSERT_NO_FATAL_FAILURE(openStoredRun(root));
    EvidenceFile file(std::filesystem::path(root) / kKillEvidence);
    ASSERT_TRUE(file.ok());
    const std::string killAt = line;
    const int occurrence = std::atoi(at);
    std::atomic<int> seen{0};
    onLog([&, this](const std::string& text) {
        file.note(text, *m_head);
        if (text.find(killAt) != std::string::npos && ++seen == occurrence) std::raise(SIGKILL);
    });
    (void)runAndWait(false, true);
    onLog(nullptr);
    FAIL() << "the run ended before its line";
}

}  // namespace
}  // namespace productiontest
