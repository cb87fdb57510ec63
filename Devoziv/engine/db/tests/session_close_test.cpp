// The session's close while the machine is busy: the simulated outputs that reaction
// sources watch switch every millisecond while the sources go (the session's close, or
// the pick-up tool binding its devices anew), and every one of those ends.

#include "engine/db/bhead.h"
#include "engine/db/bonder.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/db/pup_tool.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/devices/io/acs_connections.h"
#include "engine/devices/io/sim_effector.h"
#include "motion/test_hooks.h"
#include "win/timescale.h"

#include "engine/testing/session_root_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

class FirstHalfRepairAcceptanceSessionClose : public engine::test::SessionRootTest {
protected:
    FirstHalfRepairAcceptanceSessionClose() : SessionRootTest("quivra-close") {}

    // Starts every simulated output a reaction source watches switching every millisecond;
    // the outputs started.
    static std::vector<eff*> switchWatchedOutputs()
    {
        std::vector<eff*> started;
        LLDObjFactory* factory = rootLLDObjFactory();
        if (!factory)
            return started;
        for (int32_t id : LLDObjFactory::getAllEffectorsID()) {
            eff* output = factory->getEffector(id);
            auto* sim = dynamic_cast<simEff*>(output);
            if (sim && sim->reactionSource() && sim->startRepetitiveSwitch(1) == 1)
                started.push_back(output);
            if (output)
                output->Forget();  // the factory keeps it
        }
        return started;
    }

    // Runs the step on a thread of its own; a step that does not end within a minute ends
    // the test program (its thread cannot be joined), saying which round hung.
    static void endsOrAbort(const std::function<void()>& step, int round)
    {
        std::atomic<bool> ended{false};
        std::thread thread([&] {
            step();
            ended = true;
        });
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!ended && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!ended) {
            std::fprintf(stderr, "round %d did not end\n", round);
            std::fflush(stderr);
            std::abort();
        }
        thread.join();
    }

    win::ScopedTimeScale m_scale{0.02};  // the machine's set-up waits, shortened
};

TEST_F(FirstHalfRepairAcceptanceSessionClose, ACloseEndsWhileWatchedOutputsSwitchEveryMillisecond)
{
    // Catches a close that frees a reaction source (the pick-up tool's, the bonder's, ...)
    // while an output's switching worker is inside a call to it: the worker then uses the
    // freed source and the close waits for the worker for ever. A session takes a second
    // or two to open; the same release runs 200 times in the test below.
    constexpr int kRounds = 10;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        auto session = std::make_unique<EquipmentSession>();
        ASSERT_GE(switchWatchedOutputs().size(), 3u) << "the pick-up tool's outputs at least are watched";
        endsOrAbort([&] { session.reset(); }, round);
    }
}

TEST_F(FirstHalfRepairAcceptanceSessionClose, ThePickUpToolLetsGoOfItsReactionsWhileItsOutputsSwitch)
{
    // Catches the pick-up tool's reaction source freed while one of its outputs' switching
    // workers is inside a call to it, as the close frees it: here the tool binds its
    // devices anew, which lets the old source go the same way, 200 times in one session.
    EquipmentSession session;
    auto* bonder = dynamic_cast<Bonder*>(session.root()->m_bonder);
    ASSERT_NE(bonder, nullptr);
    ASSERT_NE(bonder->getHead(), nullptr);
    PUpTool* tool = bonder->getHead()->getPUpTool();
    ASSERT_NE(tool, nullptr);
    ASSERT_TRUE(tool->hasSimulator());
    const std::vector<eff*> outputs = switchWatchedOutputs();
    ASSERT_GE(outputs.size(), 3u);
    for (int round = 0; round < 200; ++round)
        endsOrAbort([&] { tool->bindDevices(); }, round);
    EXPECT_TRUE(tool->hasSimulator());
    for (eff* output : outputs) {
        output->stopRepetitiveSwitch();
        EXPECT_EQ(output->wt(100000), 1);
    }
}

}  // namespace
