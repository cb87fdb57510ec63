// The rules of a reaction source: which are kept, which fire, what they set.

#include "engine/devices/io/sim_effector.h"
#include "engine/devices/io/sim_reaction.h"
#include "engine/devices/io/sim_sensor.h"
#include "io_fixture.h"

#include <memory>
#include <vector>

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

TEST_F(SimReactionRules, LineRulesFollowEveryWriteAndTheLastWriteStays)
{
    // Catches a line rule that fires on one trigger value only, truncates its reading,
    // misreads its profile, or lets an earlier firing overwrite a later write's reading.
    simEff out;
    out.setSettlingTime(0);
    simSen in;
    in.setType(IO_TYPE_ANALOG);
    simReaction source;
    ASSERT_EQ(out.valSet(10.0), 1);
    ASSERT_EQ(source.addLineRule(&out, &in, 0.5, 20.0), 1);
    EXPECT_EQ(in.valGet(), 25.0) << "the present output is followed at once";
    EXPECT_EQ(source.addLineRule(&out, &in, 2.0, 0.0), 0) << "one line per output and sensor";
    struct Row {
        const char* name;
        std::vector<ReactionRule::ProfilePoint> profile;
        double written;
        double expected;
    };
    const Row rows[] = {
        {"a fraction", {}, 0.5, 20.25},
        {"zero", {}, 0.0, 20.0},
        {"negative", {}, -3.0, 18.5},
        {"between profile points", {{1000.0, 0.0}, {0.0, 300.0}}, 250.0, 225.0},
        {"held flat beyond the last point", {{0.0, 300.0}, {1000.0, 0.0}}, 4000.0, 0.0},
        {"held flat before the first point", {{0.0, 300.0}, {1000.0, 0.0}}, -1.0, 300.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(source.setLineProfile(&out, &in, row.profile), 1);
        ASSERT_EQ(out.valSet(row.written), 1);
        source.waitForFirings();
        EXPECT_DOUBLE_EQ(in.valGet(), row.expected);
    }
    ASSERT_EQ(source.setLineProfile(&out, &in, {}), 1);
    for (int i = 1; i <= 200; ++i)
        ASSERT_EQ(out.valSet(i), 1);
    source.waitForFirings();
    EXPECT_DOUBLE_EQ(in.valGet(), 0.5 * 200 + 20.0);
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
