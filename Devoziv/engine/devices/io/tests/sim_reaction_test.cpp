// The rules of a reaction source: which are kept, which fire, what they set.

#include "engine/devices/io/sim_effector.h"
#include "engine/devices/io/sim_reaction.h"
#include "engine/devices/io/sim_sensor.h"
#include "io_fixture.h"

#include <memory>

namespace engine::test {
namespace {

using SimReactionRules = IoTest;

TEST_F(SimReactionRules, DuplicatesAndForeignModesAreNotAdded)
{
    // Catches a rule added twice (firing twice) or one added for a sensor not in mode 1.
    simEff out;
    simSen in;
    simReaction source;
    EXPECT_EQ(source.addRule(&out, &in, 1, 1, 1, 1.0, 0, 1.0), 1);
    EXPECT_EQ(source.addRule(&out, &in, 1, 1, 1, 100.0, 0, 1.0), 0) << "factor alone differs";
    EXPECT_EQ(source.addRule(&out, &in, 1, 1, 1, 1.0, 5, 1.0), 1) << "another delay is another rule";
    EXPECT_EQ(source.ruleCount(), 2u);
    EXPECT_EQ(out.reactionSource(), &source);
    in.m_mode = 2;
    EXPECT_EQ(source.addRule(&out, &in, 0, 1, 0, 1.0, 0, 1.0), 0);
    EXPECT_EQ(source.ruleCount(), 2u);
}

TEST_F(SimReactionRules, WrittenValueSelectsTheTriggerAndAnalogRulesScale)
{
    // Catches 0.5 treated as trigger 1, values above 1 not mapped to 1, or a factor lost.
    struct Row {
        const char* name;
        double written;
        double expected;  // the sensor's value afterwards
    };
    const Row rows[] = {
        {"0.5 fires trigger 0", 0.5, 0.0},
        {"2.0 fires trigger 1 and scales", 2.0, 200.0},
        {"1.0 fires trigger 1", 1.0, 100.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        simEff out;
        out.setSettlingTime(0);
        simSen in;
        in.setType(IO_TYPE_ANALOG);
        in.simValSet(-1.0);
        simReaction source;
        ASSERT_EQ(source.addRule(&out, &in, 1, 1, 1, 100.0, 0, 1.0), 1);
        ASSERT_EQ(source.addRule(&out, &in, 0, 1, 1, 0.0, 0, 1.0), 1);
        ASSERT_EQ(out.valSet(row.written), 1);
        ASSERT_TRUE(waitUntil([&] { return source.firingsRunning() == 0 && in.valGet() != -1.0; }));
        EXPECT_EQ(in.valGet(), row.expected);
    }
}

TEST_F(SimReactionRules, RuleOnASensorAlreadyInItsStateSetsItAgainAtOnce)
{
    // Catches a pause taken although nothing changes, or a repeat that queues nothing.
    simEff out;
    out.setSettlingTime(0);
    simSen in;
    in.simValSet(1.0);
    drain(in.events());
    simReaction source;
    ASSERT_EQ(source.addRule(&out, &in, 1, 1, 0, 1.0, 600000, 1.0), 1);
    ASSERT_EQ(out.valSet(1.0), 1);
    ASSERT_TRUE(waitUntil([&] { return source.firingsRunning() == 0; }, 2000));
    EXPECT_EQ(drain(in.events()), (std::vector<int32_t>{1}));
}

TEST_F(SimReactionRules, SourceGoingAwayEndsPausesAndDetachesFromItsOutputs)
{
    // Catches a source freed under a firing thread, or an output left pointing at it.
    simEff out;
    out.setSettlingTime(0);
    simSen in;
    {
        simReaction source;
        ASSERT_EQ(source.addRule(&out, &in, 1, 1, 0, 1.0, 600000, 1.0), 1);
        ASSERT_EQ(out.valSet(1.0), 1);
        ASSERT_TRUE(waitUntil([&] { return in.isSleeping() == 1; }));
    }
    EXPECT_EQ(out.reactionSource(), nullptr);
    EXPECT_EQ(out.valSet(0.0), 1) << "writes go on without the source";
}

TEST_F(SimReactionRules, SourceGoingAwayWaitsForTheCallOfItsSwitchingOutput)
{
    // Catches a source freed while its output's switching worker is inside a call to it
    // (the worker took the source, let go of the output's lock, then called it).
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        simEff out;
        out.setSettlingTime(0);
        simSen in;
        auto source = std::make_unique<simReaction>();
        // Probability 0: the calls only walk the rules, no firing thread is started.
        ASSERT_EQ(source->addRule(&out, &in, 1, 1, 0, 1.0, 0, 0.0), 1);
        ASSERT_EQ(out.startRepetitiveSwitch(0), 1);  // toggles without a pause
        ASSERT_TRUE(waitUntil([&] { return out.events().count() >= 4; }));
        source.reset();
        EXPECT_EQ(out.reactionSource(), nullptr);
        out.stopRepetitiveSwitch();
        ASSERT_EQ(out.wt(5000), 1);
    }
}

}  // namespace
}  // namespace engine::test
