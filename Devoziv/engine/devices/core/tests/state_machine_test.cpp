#include "engine/devices/core/state_machine.h"

#include "log_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace engine {
namespace {

using test::LogCapture;

// A machine of 8 states and 3 events whose handlers record what ran.
class RecordingMachine : public StateMachine {
public:
    RecordingMachine() : StateMachine(8, 3) {}

    // Cell (state, event) with an action returning `result` after `also` ran.
    void action(int32_t state, int32_t event, int32_t next, int result,
                std::function<void(RecordingMachine&)> also = {})
    {
        ASSERT_EQ(setCell(state, event, this, next,
                          [this, state, event, result, also] {
                              ran.push_back("A" + std::to_string(state) + std::to_string(event));
                              if (also)
                                  also(*this);
                              return result;
                          },
                          {}),
                  1);
    }
    // Cell (state, event) with only an entry check returning `result`.
    void check(int32_t state, int32_t event, int32_t next, int result)
    {
        ASSERT_EQ(setCell(state, event, this, next, {},
                          [this, state, event, result] {
                              ran.push_back("C" + std::to_string(state) + std::to_string(event));
                              return result;
                          }),
                  1);
    }

    std::vector<std::string> ran;
};

TEST(AxisAcceptance, StateMachineFireTableActionZeroStillAdvancesAndAJumpWinsOnce)
{
    // Catches a failed action that keeps the state, an entry check run after a failed
    // action or in the wrong cell, a jump overridden by the table, or a jump that sticks.
    struct Row {
        const char* name;
        std::function<void(RecordingMachine&)> build;
        std::vector<int32_t> events;  // fired in order; the last one is checked
        int result;
        int32_t stateAfter;
        std::vector<std::string> ran;  // handlers of the last fire
    };
    const Row rows[] = {
        {"EmptyCellGoesToStateZero",
         [](RecordingMachine& m) { ASSERT_EQ(m.setState(3), 1); }, {1}, 1, 0, {}},
        {"ActionOkRunsEntryCheckOfTargetCell",
         [](RecordingMachine& m) {
             m.action(0, 0, 2, 1);
             m.check(2, 0, 6, 1);
         },
         {0}, 1, 2, {"A00", "C20"}},
        {"ActionZeroStillAdvancesWithoutEntryCheck",
         [](RecordingMachine& m) {
             m.action(0, 0, 2, 0);
             m.check(2, 0, 6, 1);
         },
         {0}, 0, 2, {"A00"}},
        {"EntryCheckZeroEndsRunButAdvances",
         [](RecordingMachine& m) {
             m.action(0, 0, 2, 1);
             m.check(2, 0, 6, 0);
         },
         {0}, 0, 2, {"A00", "C20"}},
        {"EntryCheckUsesTheSameEvent",
         [](RecordingMachine& m) {
             m.action(0, 1, 2, 1);
             m.check(2, 0, 6, 0);
         },
         {1}, 1, 2, {"A01"}},
        {"JumpWinsOverTheTable",
         [](RecordingMachine& m) {
             m.action(0, 0, 2, 1, [](RecordingMachine& s) { ASSERT_EQ(s.jumpTo(5), 1); });
             m.check(2, 0, 6, 1);
             m.check(5, 0, 6, 1);
         },
         {0}, 1, 5, {"A00", "C50"}},
        {"JumpWinsOnlyOnce",
         [](RecordingMachine& m) {
             m.action(0, 0, 2, 1, [](RecordingMachine& s) { ASSERT_EQ(s.jumpTo(5), 1); });
             m.action(5, 0, 6, 1);
         },
         {0, 0}, 1, 6, {"A50"}},
        {"JumpWithActionZeroStaysAtJump",
         [](RecordingMachine& m) {
             m.action(0, 0, 2, 0, [](RecordingMachine& s) { ASSERT_EQ(s.jumpTo(5), 1); });
             m.check(5, 0, 6, 1);
         },
         {0}, 0, 5, {"A00"}},
        {"SetStateInActionStillAdvancesFromThere",
         [](RecordingMachine& m) {
             m.action(0, 0, 2, 1, [](RecordingMachine& s) { ASSERT_EQ(s.setState(7), 1); });
             m.check(7, 0, 4, 1);
             m.check(4, 0, 1, 1);
         },
         {0}, 1, 4, {"A00", "C40"}},
        {"AnyNonZeroResultGoesOn",
         [](RecordingMachine& m) {
             m.action(0, 0, 2, 2);
             m.check(2, 0, 6, -1);
         },
         {0}, 1, 2, {"A00", "C20"}},
    };
    for (const Row& r : rows) {
        RecordingMachine m;
        r.build(m);
        int result = -1;
        for (int32_t e : r.events) {
            m.ran.clear();
            result = m.fire(e);
        }
        EXPECT_EQ(result, r.result) << r.name;
        EXPECT_EQ(m.getState(), r.stateAfter) << r.name;
        EXPECT_EQ(m.ran, r.ran) << r.name;
    }
}

TEST(StateMachineTable, OutsideTheTableIsRefusedLoggedAndChangesNothing)
{
    // Catches an event, state or next state outside the table indexing past the cells
    // instead of being refused.
    struct Row {
        const char* name;
        std::function<int(RecordingMachine&)> call;
        const char* operation;
    };
    const Row rows[] = {
        {"FireNegativeEvent", [](RecordingMachine& m) { return m.fire(-1); }, "StateMachine::fire()"},
        {"FireEventPastLast", [](RecordingMachine& m) { return m.fire(3); }, "StateMachine::fire()"},
        {"FireHugeEvent", [](RecordingMachine& m) { return m.fire(INT_MAX); }, "StateMachine::fire()"},
        {"ButtonOutsideTable", [](RecordingMachine& m) { return m.onButton(7); }, "StateMachine::fire()"},
        {"JumpPastLastState", [](RecordingMachine& m) { return m.jumpTo(8); }, "StateMachine::jumpTo()"},
        {"JumpNegative", [](RecordingMachine& m) { return m.jumpTo(-1); }, "StateMachine::jumpTo()"},
        {"SetStatePastLast", [](RecordingMachine& m) { return m.setState(8); }, "StateMachine::setState()"},
        {"CellStateOutside",
         [](RecordingMachine& m) { return m.setCell(8, 0, &m, 1, [] { return 1; }, {}); },
         "StateMachine::setCell()"},
        {"CellEventOutside",
         [](RecordingMachine& m) { return m.setCell(0, 3, &m, 1, [] { return 1; }, {}); },
         "StateMachine::setCell()"},
        {"CellNextStateOutside",
         [](RecordingMachine& m) { return m.setCell(3, 0, &m, 8, [] { return 1; }, {}); },
         "StateMachine::setCell()"},
        {"CellNextStateNegative",
         [](RecordingMachine& m) { return m.setCell(3, 0, &m, -1, [] { return 1; }, {}); },
         "StateMachine::setCell()"},
    };
    for (const Row& r : rows) {
        RecordingMachine m;
        m.action(3, 0, 6, 1);
        ASSERT_EQ(m.setState(3), 1);
        m.ran.clear();

        LogCapture log;
        EXPECT_EQ(r.call(m), 0) << r.name;
        EXPECT_TRUE(m.ran.empty()) << r.name;
        EXPECT_EQ(m.getState(), 3) << r.name;
        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), 1u) << r.name;
        EXPECT_NE(lines[0].text.find(std::string("ERROR 1001 OPERATION: ") + r.operation),
                  std::string::npos)
            << r.name << ": " << lines[0].text;

        // The table and the state are as before: no jump pending, cell (3, 0) intact.
        EXPECT_EQ(m.fire(0), 1) << r.name;
        EXPECT_EQ(m.ran, std::vector<std::string>{"A30"}) << r.name;
        EXPECT_EQ(m.getState(), 6) << r.name;
    }
}

TEST(StateMachineTable, MachineWithoutCellsRefusesEveryEvent)
{
    // Catches a machine built with no states or events indexing an empty table.
    LogCapture log;
    for (auto [states, events] : {std::pair{0, 4}, {4, 0}, {-2, 3}}) {
        StateMachine m(states, events);
        EXPECT_EQ(m.fire(0), 0);
        EXPECT_EQ(m.getState(), 0);
        EXPECT_EQ(m.cell(0, 0), nullptr);
    }
    EXPECT_EQ(log.lines().size(), 3u);
}

// A wizard-like machine whose handlers are member functions, one of them inherited.
class StepBase : public StateMachine {
public:
    StepBase() : StateMachine(3, 2) {}
    int cancel()
    {
        markCancelled();
        return 0;
    }
};

class Steps : public StepBase {
public:
    Steps()
    {
        EXPECT_EQ(setCell(0, 0, this, 1, &Steps::next, nullptr), 1);
        EXPECT_EQ(setCell(1, 0, this, 2, &Steps::next, &Steps::arrived), 1);
        EXPECT_EQ(setCell(2, 0, this, 2, nullptr, &Steps::arrived), 1);
        EXPECT_EQ(setCell(1, 1, this, 0, &StepBase::cancel, nullptr), 1);
    }
    void onStart() override { started = true; }
    int next() { return ++steps, 1; }
    int arrived() { return ++arrivals, 1; }

    bool started = false;
    int steps = 0;
    int arrivals = 0;
};

TEST(StateMachineOwner, MemberHandlersRunOnTheirOwnerThroughTheWizardEntry)
{
    // Catches a handler bound to the wrong object or the button entry not firing.
    Steps s;
    StateMachine& m = s;
    m.onStart();
    EXPECT_TRUE(s.started);
    EXPECT_EQ(s.cell(1, 0)->owner(), &s);

    EXPECT_EQ(m.onButton(0), 1);  // 0 -> 1, arrival checked in (1, 0)
    EXPECT_EQ(m.onButton(0), 1);  // 1 -> 2, arrival checked in (2, 0)
    EXPECT_EQ(s.steps, 2);
    EXPECT_EQ(s.arrivals, 2);
    EXPECT_EQ(m.getState(), 2);

    ASSERT_EQ(m.setState(1), 1);
    EXPECT_EQ(m.onButton(1), 0);  // cancel ends the run
    EXPECT_TRUE(m.wasCancelled());
    EXPECT_FALSE(m.wasStopped());
    EXPECT_EQ(m.getState(), 0);
}

TEST(StateMachineThreads, StateIsReadSafelyWhileHandlersJump)
{
    // Catches the state or the jump flag read without the lock (the thread-sanitizer
    // build reports the race).
    RecordingMachine m;
    m.action(0, 0, 1, 1, [](RecordingMachine& s) { ASSERT_EQ(s.jumpTo(2), 1); });
    m.action(2, 0, 0, 1);
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop.load()) {
            const int32_t s = m.getState();
            EXPECT_TRUE(s == 0 || s == 2) << s;
        }
    });
    for (int i = 0; i < 2000; ++i) {
        m.ran.clear();
        ASSERT_EQ(m.fire(0), 1);
    }
    stop.store(true);
    reader.join();
    EXPECT_EQ(m.getState(), 0);
}

}  // namespace
}  // namespace engine
