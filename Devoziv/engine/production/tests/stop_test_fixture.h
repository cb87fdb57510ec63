#pragma once
// The fixture of production runs stopped, killed and taken up again on the simulated
// machine: application "A" of a kind (three workholder sites of one single cell, two multi
// cells of two sites, or two sites dispensed with a pattern of twelve dots before the
// bond), what the run did as seen from the engine's lines, and a second process's take-up
// of the stored run on the same data root.

#include "engine/db/cell.h"
#include "engine/db/cycle.h"
#include "engine/db/dispense.h"
#include "engine/db/dispenser.h"
#include "engine/db/trace_log.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/devices/io/sensor.h"
#include "engine/production/run_flags.h"
#include "engine/production/tests/pickup_fixture.h"
#include "engine/production/tests/run_recipe.h"
#include "engine/testing/dispense_pattern.h"
#include "engine/testing/wait_until.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace productiontest {

constexpr const char* kChildRootEnv = "QUIVRA_STOP_CHILD_ROOT";
constexpr const char* kChildModeEnv = "QUIVRA_STOP_CHILD_MODE";
constexpr const char* kEvidenceFile = "stop-evidence.txt";
constexpr int32_t kLoadSubstrates = 11;  // the controller's event

struct StopRow {
    const char* kind;
    const char* step;  // the engine's line at which the stop is requested
    int occurrence;    // on its n-th appearance
    // The stop lands in the substrate's last bond: the run ends the substrate itself, and
    // nothing is left for a resume.
    bool endsSubstrate = false;
};

// The counts each position must come to: bonds and dots by place.
inline std::map<std::string, int> tally(const std::vector<std::string>& items)
{
    std::map<std::string, int> counts;
    for (const auto& i : items) ++counts[i];
    return counts;
}

// What a run did, seen from the engine's lines: "bond x y" for each bond, "dot x y" for
// each dot the head dispensed.
class Evidence {
public:
    void note(const std::string& line, AppController& controller)
    {
        // The bond's place is kept just after its closing line: read at the next line.
        if (m_bondEnded.exchange(false)) {
            double x = 0, y = 0, focus = 0;
            if (controller.getLastBondSite(x, y, focus)) add("bond", x, y);
        }
        if (line.find("END OF BOND SEGMENT") != std::string::npos) {
            m_bondEnded = true;
        } else if (const size_t at = line.find("X: "); at != std::string::npos && line.find(", Y: ") != std::string::npos &&
                                                       line.find(", Z: ") != std::string::npos) {
            double x = 0, y = 0;
            if (std::sscanf(line.c_str() + at, "X: %lf, Y: %lf", &x, &y) == 2) add("dot", x, y);
        }
    }
    void clear()
    {
        std::lock_guard guard(m_lock);
        m_items.clear();
    }
    std::vector<std::string> all()
    {
        std::lock_guard guard(m_lock);
        return m_items;
    }

private:
    void add(const char* kind, double x, double y)
    {
        char text[96];
        std::snprintf(text, sizeof text, "%s %.3f %.3f", kind, x, y);
        std::lock_guard guard(m_lock);
        m_items.emplace_back(text);
    }
    std::mutex m_lock;
    std::vector<std::string> m_items;
    std::atomic<bool> m_bondEnded{false};
};

class StopTest : public PickupTest {
protected:
    void SetUp() override
    {
        PickupTest::SetUp();
        if (HasFatalFailure()) return;
        m_evidence.clear();
        m_events.clear();
        watchLog();
        m_away = std::make_unique<WizardOperator>(WizardOperator::Answer::CancelAny);
    }
    void TearDown() override
    {
        m_away.reset();
        onLog(nullptr);
        engine::ulcRetryKeepCycle = 0;
        engine::ulcFailKeepCycle = 0;
        if (m_controller) {
            m_controller->bondingCycles().clear();
            m_controller->setCurrentApplication("");
        }
        PickupTest::TearDown();
    }
    void watchLog()
    {
        engine::setLogSink([this](const std::string& text, int32_t level) {
            m_log.push(text + "|" + std::to_string(level));
            if (m_controller) m_evidence.note(text, *m_controller);
            std::lock_guard guard(m_hookLock);
            if (m_onLog) m_onLog(text);
        });
    }
    void onLog(std::function<void(const std::string&)> hook)
    {
        std::lock_guard guard(m_hookLock);
        m_onLog = std::move(hook);
    }
    // The kind's application "A" (current, its material loaded): three workholder
    // positions of "SC1", or two multi cells of two positions aligned in the cycle loop,
    // or two positions each dispensed before the bond with a pattern of twelve dots
    // ("dispense") or of two lines and a dot between them ("line pattern").
    void recipe(const std::string& kind)
    {
        const bool lines = kind == "line pattern";
        const bool dispense = kind == "dispense" || lines;
        m_app = engine::test::workholderApplication(*m_bonder, *m_controller, kind == "single cell" ? 3 : 2,
                                                    dispense ? "Dispense,PU and Bond for each Die" : "PU and Bond only");
        ASSERT_NE(m_app, nullptr);
        if (kind == "multi cell") {
            engine::test::addMultiCellSite(*m_app, 20.0);
            set(m_app->getGeneralParList(), "Surface Detection", "First in Multi Cell");
        }
        if (dispense) {
            Die* die = m_bonder->getDieByName("WH");
            ASSERT_NE(die, nullptr);
            set(die->getCycleParList(), "Dispensing", "Enable");
            Tip* tip = m_bonder->createTip(PtString("T"));
            Paste* paste = m_bonder->createPaste(PtString("P"));
            ASSERT_TRUE(tip && paste);
            set(m_app->getGeneralParList(), "Tip", "T");
            set(m_app->getGeneralParList(), "Paste", "P");
            std::vector<enginetest::PatternElement> dots;
            if (lines)
                dots = {{0.0, 0.0, true}, {0.6, 0.0, true}, {0.6, 0.6, false}, {1.2, 0.0, false},
                        {1.2, 0.6, true}, {1.8, 0.6, false}};
            else
                for (int i = 0; i < 12; ++i) dots.push_back({0.3 * (i % 4), 0.3 * (i / 4), false});
            DispenseSet* dispenseSet = die->createDispenseSet(tip, paste);
            ASSERT_NE(dispenseSet, nullptr);
            dispenseSet->putrefDispenseShape(enginetest::newDispenseShape(dots));
            dispenseSet->Forget();
            tip->Forget();
            paste->Forget();
        }
        pasteForALongWalk();
        // Everything made in memory goes to storage: a second process reads the recipe.
        ASSERT_EQ(m_bonder->Store(3), 0);
        ASSERT_EQ(engine::test::loadThrough(*m_controller, &AppController::loadTray), 1);
        ASSERT_EQ(engine::test::loadThrough(*m_controller, &AppController::loadSubstrate), 1);
    }
    void pasteForALongWalk()
    {
        if (Dispenser* dispenser = m_head->getDispenser()) dispenser->setTotalPasteTime(100000);
    }
    // The client's protocol: (build,) run or continue, wait until the controller is idle.
    int32_t runAndWait(bool continuing, bool build)
    {
        if (build) {
            EXPECT_EQ(m_controller->buildCycleSequenceWhenIdle(), 1);
        }
        EXPECT_EQ(continuing ? m_controller->continueProd() : m_controller->executeProd(), 1);
        (void)m_controller->wt(-1);
        EXPECT_TRUE(engine::test::waitUntil([&] {
            for (int32_t id : takeEvents()) m_events.push_back(id);
            return std::count(m_events.begin(), m_events.end(), engine::ACE_APPLICATION_STOPPED) > 0;
        }));
        auto copy = m_controller->errCopy();
        return copy ? copy->code() : 0;
    }
    size_t eventCount(int32_t id) { return std::count(m_events.begin(), m_events.end(), id); }
    // Sets the tool's die sensor so that it senses nothing: the next pick fails.
    static void blindTool()
    {
        LLDObjFactory* factory = rootLLDObjFactory();
        sensor* detector = factory ? factory->getSensor(LLD_O_SEN_PUTOOL_DIE_DETECTOR) : nullptr;
        if (detector) detector->setThreshold(1e9);
    }

    std::unique_ptr<WizardOperator> m_away;
    std::recursive_mutex m_hookLock;
    std::function<void(const std::string&)> m_onLog;
    std::vector<int32_t> m_events;
    Evidence m_evidence;
    Application* m_app = nullptr;
    uint32_t m_storedAtOpen = 0;  // the cycles stored when openStoredRun found the application
    win::ScopedTimeScale m_faster{0.02};  // the motions of many runs

    // In a second process: the session opened on the first one's data root, the machine
    // and its traces prepared as the first one had them, application "A" made current with
    // its material (still on the machine) taken as loaded, the stored run not yet taken up.
    void openStoredRun(const char* parentRoot)
    {
        stop();
        setenv("QUIVRA_ROOT", parentRoot, 1);
        start();
        watchLog();
        for (int32_t s = 0; s < engine::kLogSegments; ++s) {
            m_traces[s] = std::make_unique<TraceLog>(s);
            m_traces[s]->m_level = 4;
            engine::setSegmentTrace(s, m_traces[s].get());
        }
        m_bonder->prepare();
        engine::equipmentRoot()->putVisionEnabled(0);
        m_controller = dynamic_cast<AppController*>(m_session->root()->m_appController);
        ASSERT_NE(m_controller, nullptr);
        m_controller->setBonder(m_bonder);
        m_head = m_bonder->getHead();
        ASSERT_NE(m_head, nullptr);
        m_bonder->setResetHeight(kReset);
        Die* die = m_bonder->getDieByName("WH");
        ASSERT_NE(die, nullptr);
        engine::test::mountToolOf(*m_head, *die);
        pasteForALongWalk();
        ASSERT_EQ(m_controller->setCurrentApplication("A"), 1);
        m_app = m_controller->getCurrentApplication();
        ASSERT_NE(m_app, nullptr);
        m_storedAtOpen = m_app->getBondingCycles().GetNum();
        m_app->setCarriersLoaded(1);
        ASSERT_EQ(engine::test::loadThrough(*m_controller, &AppController::loadTray), 1);
        ASSERT_EQ(engine::test::loadThrough(*m_controller, &AppController::loadSubstrate), 1);
        takeEvents();
        m_evidence.clear();
    }
    // The stored run taken up by continue or by a resumed run ("continue" / "resume");
    // the run's error code.
    int32_t takeUp(const std::string& mode)
    {
        if (mode == "continue") return runAndWait(true, false);
        m_controller->m_bResume = 1;
        m_app->putUseNewBondMaterial(0);
        m_app->putUseNewPickupMaterial(0);
        const int32_t code = runAndWait(false, true);
        m_controller->m_bResume = 0;
        return code;
    }

    // Each step of the kind's table in turn: stop the run there, end the process, take the
    // run up (mode "continue" or "resume") in a new process; every site bonds once and every
    // dot (every line segment) is dispensed once.
    void stopAtEveryStep(const std::string& kind, const std::string& mode);
    void stopAtEveryStep(const std::string& kind, const std::string& mode, const std::vector<StopRow>& steps);
};

}  // namespace productiontest
