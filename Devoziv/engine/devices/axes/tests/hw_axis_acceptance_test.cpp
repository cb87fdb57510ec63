// The controller twin of the axes on the simulated controller: counts, worker passes and
// their events, the rotary backlash approach, homing by limit and by index, the gantry
// program, centring, the error-map correction programs, limit faults and the failure
// texts of every controller call.

#include "axis_fixture.h"
#include "engine/db/bhead.h"
#include "engine/db/bonder.h"
#include "engine/db/equipment.h"
#include "engine/devices/axes/hw_axis.h"
#include "engine/devices/axes/wafer_diameter.h"
#include "engine/devices/io/acs_connections.h"
#include "engine/devices/io/sim_effector.h"
#include "engine/devices/io/sim_sensor.h"
#include "../../core/tests/temp_folder.h"
#include "motion/test_hooks.h"
#include "odb/odb.h"
#include "win/notify.h"
#include "win/test_hooks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using engine::test::drainEvents;
using engine::test::LogCapture;
using engine::test::TempFolder;
using engine::test::waitFor;
namespace hooks = motion::hooks;

// Records the boxes; while held, a box stays open (its caller waits) until released.
class BoxRecorder : public win::testing::RecordingNotifier {
public:
    int messageBox(const std::string& text, const std::string& caption, UINT type) override
    {
        std::unique_lock guard(m_mutex);
        ++m_opened;
        m_changed.notify_all();
        m_changed.wait(guard, [&] { return !m_held; });
        guard.unlock();
        return RecordingNotifier::messageBox(text, caption, type);
    }
    void hold()
    {
        std::lock_guard guard(m_mutex);
        m_held = true;
    }
    void release()
    {
        std::lock_guard guard(m_mutex);
        m_held = false;
        m_changed.notify_all();
    }
    bool waitOpened(int count)
    {
        std::unique_lock guard(m_mutex);
        return m_changed.wait_for(guard, std::chrono::seconds(10), [&] { return m_opened >= count; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = false;
    int m_opened = 0;
};

// A fast machine, a fresh controller recording its calls, a recorder for boxes and the main
// database in a temporary data root.
struct Machine {
    win::ScopedTimeScale fast{0.01};
    LogCapture log;
    hooks::ScopedMachine controllers;
    hooks::ScopedCallLog calls;  // these tests read what reached the controller
    std::shared_ptr<BoxRecorder> boxes = std::make_shared<BoxRecorder>();
    win::ScopedNotifier notifier{boxes};
    TempFolder root;
    std::string oldRoot;
    PtBase* base = nullptr;

    Machine()
    {
        engine::closeACSHandles();
        engine::setHwAxisMachine({});
        const char* old = std::getenv("QUIVRA_ROOT");
        oldRoot = old ? old : "";
        setenv("QUIVRA_ROOT", root.path().c_str(), 1);
        EXPECT_EQ(InitPOET(0, nullptr, 1), 0);
        EXPECT_EQ(PtRoot::CreateBase("LOCAL", "QuivraDB"), 0);
        EXPECT_EQ(PtRoot::GetBase("LOCAL", "QuivraDB", base), 0);
    }
    ~Machine()
    {
        boxes->release();
        engine::flushLimitFaultBoxes();
        engine::setHwAxisMachine({});
        PtRoot::UngetBase(base);
        DeinitPOET();
        setenv("QUIVRA_ROOT", oldRoot.c_str(), 1);
        engine::closeACSHandles();
    }
    motion::SimController& card0() { return hooks::controller(0); }
};

void setPar(hwAx& a, const char* name, double value)
{
    Parameter* p = a.generalParList().getPar(PtString(name));
    ASSERT_NE(p, nullptr) << name;
    if (p->getType() == PT_INTEGER)
        ASSERT_EQ(p->setIntVal(static_cast<int32_t>(value)), 1);
    else
        ASSERT_EQ(p->setDoubleVal(value), 1);
    p->Forget();
}

struct AxisDeleter {
    void operator()(hwAx* a) const { a->Forget(); }
};
using AxisPtr = std::unique_ptr<hwAx, AxisDeleter>;

// A stored controller axis (the store binds it to its card and axis).
AxisPtr makeHw(Machine& m, const char* name, int32_t axisNumber, double sf = 0.001, double travel = 500.0)
{
    auto* a = new hwAx;
    a->Remember();
    a->setName(name);
    EXPECT_EQ(a->SFSet(sf), 1);
    a->m_travel = travel;
    setPar(*a, "Axis Number", axisNumber);
    EXPECT_EQ(a->Assign(m.base), 0);
    EXPECT_EQ(a->Store(3), 0);
    EXPECT_EQ(a->axisNumberGet(), axisNumber);
    return AxisPtr(a);
}

bool logged(const Machine& m, const std::string& text, int32_t level)
{
    for (const auto& line : m.log.lines())
        if (line.text == text && line.level == level)
            return true;
    return false;
}

double fpos(Machine& m, int32_t ax)
{
    double v = 0;
    EXPECT_EQ(m.card0().fPosition(ax, v), 0);
    return v;
}
double rpos(Machine& m, int32_t ax)
{
    double v = 0;
    EXPECT_EQ(m.card0().rPosition(ax, v), 0);
    return v;
}

int homed(hwAx& a)
{
    if (a.init() != 1)
        return 0;
    return a.wt(-1);
}

TEST(HardwareAxisAcceptance, CountsAreTruncatedTowardZero)
{
    // Catches rounding instead of truncation, or a lost sign, at the controller boundary.
    Machine m;
    struct Row {
        const char* name;
        double sf, length;
        int32_t counts;
    } rows[] = {
        {"truncatesDown", 0.01, 12.345, 1234},
        {"smallNegativeIsZero", 0.01, -0.005, 0},
        {"negativeTowardZero", 0.001, -2.0005, -2000},
        {"exact", 0.5, 3.0, 6},
    };
    for (const auto& row : rows) {
        auto a = makeHw(m, row.name, 1, row.sf);
        EXPECT_EQ(a->toCounts(row.length), row.counts) << row.name;
        EXPECT_EQ(a->privateAbsMove(row.length), 1);
        (void)a->wt(-1);  // the drive is off: the move itself may fail
        EXPECT_EQ(a->tarPosGet(), row.counts) << row.name;
    }
}

TEST(HardwareAxisAcceptance, HomingByLimitEndsAtTheZeroPositionWithOneStoppedEvent)
{
    // Catches a homing that leaves the reference or feedback elsewhere, an axis not marked
    // initialised, or a pass that queues more or fewer than one AxisStopped.
    Machine m;
    m.card0().setLimits(1, -20000, 600000);
    auto a = makeHw(m, "Head X Axis", 1);
    ASSERT_EQ(a->isInit(), 0);
    ASSERT_EQ(homed(*a), 1) << a->errCopy()->operation();
    EXPECT_EQ(a->isInit(), 1);
    EXPECT_DOUBLE_EQ(fpos(m, 1), 3000.0);
    EXPECT_DOUBLE_EQ(rpos(m, 1), 3000.0);
    EXPECT_DOUBLE_EQ(a->curPosGet(), 3.0);
    EXPECT_EQ(drainEvents(*a), (std::vector<int32_t>{engine::AXIS_STOPPED}));

    // A plain move afterwards: moving, then stopped, and at the target.
    ASSERT_EQ(a->absMove(10.0), 1);
    ASSERT_EQ(a->wt(-1), 1);
    EXPECT_EQ(drainEvents(*a), (std::vector<int32_t>{engine::AXIS_MOVING, engine::AXIS_STOPPED}));
    EXPECT_NEAR(a->curPosGet(), 10.0, 1e-9);
}

TEST(HardwareAxisAcceptance, GantryProgramRunsForTheGantryAxisOfTheMachine)
{
    // Catches the gantry program sent for the wrong axis or with the wrong text, and a
    // program that fails without its report (code 1025) or with the axis taken as homed.
    struct Row {
        const char* name;
        bool pelsira;
        int32_t axisNumber;
        std::string buffer1;
        const char* failing;      // fails once; null: nothing fails
        const char* description;  // of the 1025 report
    } rows[] = {
        {"standardGantry", false, 4, "DISABLE (4)\nSET FPOS4=RPOS4\nSET PE4=0\nENABLE (4)\nSTOP\n", nullptr, nullptr},
        {"pelsiraGantry", true, 2, "DISABLE (2)\nSET FPOS2=RPOS2\nSET PE2=0\nENABLE (2)\nSTOP\n", nullptr, nullptr},
        {"standardNotGantry", false, 2, "", nullptr, nullptr},
        {"loadFails", false, 4, "", "acsc_LoadBuffer", "Failed to Load Buffer"},
        {"compileFails", false, 4, "DISABLE (4)\nSET FPOS4=RPOS4\nSET PE4=0\nENABLE (4)\nSTOP\n", "acsc_CompileBuffer",
         "Failed to Compile Buffer"},
        {"runFails", false, 4, "DISABLE (4)\nSET FPOS4=RPOS4\nSET PE4=0\nENABLE (4)\nSTOP\n", "acsc_RunBuffer",
         "Failed to Run Buffer"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Machine m;
        engine::setHwAxisMachine({false, row.pelsira, false});
        m.card0().setLimits(row.axisNumber, -20000, 600000);
        auto a = makeHw(m, row.name, row.axisNumber);
        if (row.failing)
            hooks::failCall(row.failing, ACSC_ERR_COMMUNICATION, 1);
        const int result = homed(*a);
        EXPECT_EQ(m.card0().bufferText(1), row.buffer1);
        if (!row.failing) {
            EXPECT_EQ(result, 1);
            continue;
        }
        EXPECT_EQ(result, 0);
        EXPECT_EQ(a->isInit(), 0);
        EXPECT_EQ(a->errCopy()->operation(), "hwAx: Init Error");
        bool reported = false;
        for (const auto& line : m.log.lines())
            reported |= line.text.find("ERROR 1025") == 0 && line.text.find(row.description) != std::string::npos;
        EXPECT_TRUE(reported) << row.description;
    }
}

TEST(HardwareAxisAcceptance, HomingByIndexRedefinesTheIndexAndWarnsWhenFar)
{
    // Catches a wrong index arithmetic, a warning at the wrong distance and an axis
    // homed although no index was seen.
    struct Row {
        const char* name;
        double indexAt;  // motor counts from the left switch at 0
        bool seen;
        bool warned;
    } rows[] = {
        {"closeToExpected", 1900.0, true, false},
        {"tooFarBeyond", 2200.0, true, true},
        {"tooFarShort", 500.0, true, true},
        {"noIndex", 0.0, false, false},
    };
    for (const auto& row : rows) {
        Machine m;
        m.card0().setLimits(1, 0.0, 600000);
        if (row.seen)
            m.card0().setIndexPosition(1, row.indexAt);
        auto a = makeHw(m, row.name, 1);
        setPar(*a, "Encoder Index Distance", 2.0);
        const int result = homed(*a);
        bool warned = false;
        for (const auto& line : m.log.lines())
            warned |= line.text.find("Expected position is too far") != std::string::npos;
        EXPECT_EQ(warned, row.warned) << row.name;
        if (!row.seen) {
            EXPECT_EQ(result, 0) << row.name;
            EXPECT_EQ(a->isInit(), 0);
            EXPECT_EQ(a->errCopy()->operation(), "hwAx: Init Error");
            continue;
        }
        ASSERT_EQ(result, 1) << row.name;
        // The index now reads as the index distance, and the axis stands at zero position.
        EXPECT_NEAR(fpos(m, 1), 3000.0, 1.0) << row.name;
        EXPECT_NEAR(m.card0().motorPosition(1) - row.indexAt, 3000.0 - 2000.0, 1.0) << row.name;
    }
}

TEST(HardwareAxisAcceptance, CentringStoresTheWaferDiameterAndEndsAtHalfTravel)
{
    // Catches a wrong measured length between the switches and a middle that is not the
    // middle of the travel.
    Machine m;
    double reported = -1.0;
    auto old = engine::setWaferDiameterHandler([&](double d) { reported = d; });
    m.card0().setLimits(1, -90000.0, 100000.0);
    auto a = makeHw(m, "Wafer Y Axis", 1, 0.001, 300.0);
    ASSERT_EQ(a->findCenter(), 1);
    ASSERT_EQ(a->wt(-1), 1);
    engine::setWaferDiameterHandler(old);
    EXPECT_NEAR(reported, 190.0, 0.01);
    EXPECT_NEAR(a->curPosGet(), 150.0, 0.01);
    EXPECT_NEAR(m.card0().motorPosition(1), 5000.0, 10.0);
    EXPECT_EQ(a->isInit(), 1);
}

TEST(HardwareAxisAcceptance, CorrectionProgramTextIsExact)
{
    // Catches any change of the correction program's text (spacing, X0, D, names).
    const engine::ErrMapPairs map = {{0.0, 0.01}, {10.0, 10.02}, {20.0, 19.99}};
    EXPECT_EQ(engine::correctionProgramText(3, map),
              "GLOBAL REAL ERR_MAP_3(3)\n"
              "GLOBAL INT AXIS_NUM_3\n"
              " GLOBAL REAL ZERO_POS\n"
              " MFLAGS(AXIS_NUM_3).17 = 0\n"
              " CONNECT RPOS(AXIS_NUM_3) = APOS(AXIS_NUM_3) + MAP(APOS(AXIS_NUM_3),ERR_MAP_3,0.01,10)\n"
              "DEPENDS (AXIS_NUM_3),(AXIS_NUM_3)\n"
              " SET RPOS(AXIS_NUM_3)= APOS(AXIS_NUM_3) + MAP(APOS(AXIS_NUM_3),ERR_MAP_3,0.01,10)\n"
              "STOP\n");
    EXPECT_EQ(engine::clearingProgramText(),
              "GLOBAL INT AXIS_NUM\n\t\t MFLAGS(AXIS_NUM).17 = 0\n\t\t CONNECT RPOS(AXIS_NUM) = APOS(AXIS_NUM)\n"
              "\t\t DEPENDS (AXIS_NUM),(AXIS_NUM)\n\t\t MFLAGS(AXIS_NUM).17 = 1\n\t\t STOP\n");
}

TEST(HardwareAxisAcceptance, HomingWithAMapLoadsTheCorrectionAndClearingDisconnectsIt)
{
    // Catches a map not written to the controller, a correction not connected, flags not
    // following the programs, and a clearing that leaves the correction connected.
    Machine m;
    m.card0().setLimits(3, -20000, 600000);
    auto a = makeHw(m, "Head Y Axis", 3);
    ASSERT_EQ(a->applyCorrection({{0.0, 0.01}, {10.0, 10.02}, {20.0, 19.99}}), 1);
    ASSERT_EQ(homed(*a), 1) << a->errCopy()->operation();
    EXPECT_EQ(a->correctionActiveGet(), 1);
    EXPECT_EQ(a->correctionClearedGet(), 0);
    // The corrected axis stands at its zero position and moves to its targets (less the
    // correction, written unconverted: within a count).
    EXPECT_NEAR(a->curPosGet(), 3.0, 0.0011);
    ASSERT_EQ(a->absMove(10.0), 1);
    ASSERT_EQ(a->wt(-1), 1);
    EXPECT_NEAR(a->curPosGet(), 10.0, 0.0011);
    double map[3] = {};
    ASSERT_EQ(acsc_ReadReal(a->connectionGet(), ACSC_NONE, "ERR_MAP_3", 0, 2, ACSC_NONE, ACSC_NONE, map, nullptr), 1);
    EXPECT_NEAR(map[0], -0.01, 1e-12);
    EXPECT_NEAR(map[1], -0.02, 1e-12);
    EXPECT_NEAR(map[2], 0.01, 1e-12);
    EXPECT_EQ(m.card0().bufferText(4).rfind("GLOBAL REAL ERR_MAP_3(3)\n", 0), 0u);
    double apos = 0;
    ASSERT_EQ(acsc_ReadReal(a->connectionGet(), ACSC_NONE, "APOS", 3, 3, ACSC_NONE, ACSC_NONE, &apos, nullptr), 1);
    EXPECT_NE(rpos(m, 3), apos) << "the correction is connected";

    a->clearCorrection();
    EXPECT_EQ(a->correctionClearedGet(), 1);
    EXPECT_EQ(a->correctionActiveGet(), 0);
    ASSERT_EQ(acsc_ReadReal(a->connectionGet(), ACSC_NONE, "APOS", 3, 3, ACSC_NONE, ACSC_NONE, &apos, nullptr), 1);
    EXPECT_EQ(rpos(m, 3), apos) << "the clearing disconnects the correction";
    // While cleared, nothing is loaded.
    hooks::clearCallLog();
    EXPECT_EQ(a->applyErrorMap(3000.0), 1);
    EXPECT_EQ(hooks::callCount("acsc_LoadBuffer"), 0);
}

TEST(HardwareAxisAcceptance, TheCorrectedPositionIsTheWholeCountItStandsAt)
{
    // Catches a whole count read one lower because APOS + FPOS - RPOS, with a fractional
    // correction connected, sums to a hair below it before the truncation. The correction
    // stays connected in the controller for an axis homed afterwards without a map of its
    // own (another program run, say), whose feedback and reference then agree.
    Machine m;
    m.card0().setLimits(3, -20, 600);
    auto mapped = makeHw(m, "Head Y Axis", 3, 1.0, 25.0);
    ASSERT_EQ(mapped->applyCorrection({{0.0, 0.0}, {10.0, 10.002}, {19.0, 19.0}}), 1);
    ASSERT_EQ(homed(*mapped), 1) << mapped->errCopy()->operation();
    ASSERT_EQ(mapped->correctionActiveGet(), 1);
    auto plain = makeHw(m, "Head Z Axis", 3, 1.0, 25.0);
    ASSERT_EQ(homed(*plain), 1) << plain->errCopy()->operation();
    for (hwAx* a : {mapped.get(), plain.get()}) {
        for (int32_t count = 0; count <= 24; ++count) {
            const double target = count;
            SCOPED_TRACE(a->getName().str() + " at " + std::to_string(count));
            ASSERT_EQ(a->absMove(target), 1);
            ASSERT_EQ(a->wt(-1), 1);
            EXPECT_EQ(a->curPosGet(), target);
        }
    }
}

TEST(HardwareAxisAcceptance, CorrectionCompileFailureFailsTheHoming)
{
    // Catches a correction program error (PERR) that is ignored and reported as homed.
    Machine m;
    m.card0().setLimits(3, -20000, 600000);
    auto a = makeHw(m, "Head Y Axis", 3);
    ASSERT_EQ(a->applyCorrection({{0.0, 0.01}, {10.0, 10.02}}), 1);
    m.card0().setCompileError(4, 1);
    EXPECT_EQ(homed(*a), 0);
    EXPECT_EQ(a->isInit(), 0);
    EXPECT_EQ(a->errCopy()->operation(), "hwAx: Init Error");
    EXPECT_EQ(a->correctionActiveGet(), 0);
}

TEST(HardwareAxisAcceptance, LimitFaultsArePostedWithoutBlockingTheWorker)
{
    // Catches a limit fault not shown, shown with the wrong text, for the wrong direction
    // or without the correction that makes the fault word read, and a box that holds the
    // axis's worker until the operator answers it.
    struct Row {
        const char* name;
        bool correction;
        double target;       // mm, from 10 mm
        double left, right;  // switches placed before the move, from the motor position
        const char* caption; // null: no box
        const char* text;
    } rows[] = {
        {"leftAfterSmallerWithCorrection", true, 1.0, 1000, 1e9, "Left Limit fault",
         " has entered its left limit. Please perform initialization for this axis."},
        {"leftAfterSmallerWithoutCorrection", false, 1.0, 1000, 1e9, nullptr, nullptr},
        {"rightAfterLargerWithCorrection", true, 20.0, -1e9, 500, "Right Limit fault",
         " has entered its right limit. Please perform initialization for this axis."},
        {"leftAfterLarger", true, 20.0, 1e9, 2e9, nullptr, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Machine m;
        engine::setHwAxisMachine({true, false, false});
        m.card0().setLimits(3, -20000, 600000);
        auto a = makeHw(m, row.name, 3);
        if (row.correction) {
            ASSERT_EQ(a->applyCorrection({{0.0, 0.0}, {10.0, 10.0}}), 1);
        }
        ASSERT_EQ(homed(*a), 1);
        ASSERT_EQ(a->correctionActiveGet(), row.correction ? 1 : 0);
        ASSERT_EQ(a->absMove(10.0), 1);
        ASSERT_EQ(a->wt(-1), 1);
        const double motor = m.card0().motorPosition(3);
        m.card0().setLimits(3, motor + row.left, motor + row.right);
        m.boxes->hold();
        // The simulated drive reads in position after a limit stop; an unreadable motor
        // state (taken as 0) lets the wait go on to the fault word.
        hooks::failCall("acsc_GetMotorState", ACSC_ERR_COMMUNICATION, 1);
        ASSERT_EQ(a->absMove(row.target), 1);
        EXPECT_EQ(a->wt(-1), 1) << "the pass ends while the box is open";
        if (row.caption) {
            EXPECT_TRUE(m.boxes->waitOpened(1));
        }
        m.boxes->release();
        engine::flushLimitFaultBoxes();
        const auto boxes = m.boxes->boxes();
        if (!row.caption) {
            EXPECT_TRUE(boxes.empty());
            continue;
        }
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, std::string(row.name) + row.text);
        EXPECT_EQ(boxes[0].caption, row.caption);
        EXPECT_EQ(boxes[0].type, MB_ICONERROR | MB_SYSTEMMODAL);
    }
}

TEST(HardwareAxisAcceptance, MotionEndWaitTable)
{
    // Catches a wait that reports a bad end as good (or the reverse), that asks the
    // controller when its time-out gives no slice, that ignores the monitoring setting,
    // that lets an axis run past its travel, or that takes motion error 5009 for a good end.
    struct Row {
        const char* name;
        bool monitored;
        int32_t timeoutMs;
        double travel;
        double target;        // counts, SF 0.001
        bool settled;         // the move has ended before the wait is asked
        int32_t motionError;  // the code the ended move reports; -1: its own
        std::vector<const char*> failOnce;
        int expected;
        int64_t waitCalls;    // calls of acsc_WaitMotionEnd; -1: any
        const char* trace;    // after the axis name, code 5; null: no such trace
        const char* stop;     // the stop the wait makes; null: none
    } rows[] = {
        {"monitoredEndsInPosition", true, 100000, 500, 4000, false, -1, {}, 1, -1, nullptr, nullptr},
        {"monitoredNoSlice", true, 5, 500, 4000, false, -1, {}, 0, 0, nullptr, nullptr},
        {"unmonitoredEnds", false, 5, 500, 4000, false, -1, {}, 1, 0, nullptr, nullptr},
        {"monitoredStateUnreadableNoErrorIsGood", true, 100000, 500, 4000, false, -1, {"acsc_GetMotorState"}, 1, -1,
         nullptr, nullptr},
        {"monitoredOvertravelHalts", true, 100000, 20, 40000, false, -1, {}, 0, -1, " Current position is overtravel",
         "acsc_Halt"},
        {"unmonitoredOvertravelKills", false, 100000, 20, 40000, true, -1,
         {"acsc_WaitLogicalMotionEnd", "acsc_GetMotorState"}, 0, 0, " Current position is overtravel", "acsc_Kill"},
        {"unmonitoredInsideTravelFails", false, 100000, 500, 4000, true, -1,
         {"acsc_WaitLogicalMotionEnd", "acsc_GetMotorState"}, 0, 0, nullptr, nullptr},
        {"monitoredError5009", true, 100000, 500, 4000, true, 5009, {"acsc_GetMotorState"}, 0, -1,
         " Motion ended with Error Code: 5009", nullptr},
        {"monitoredError5008", true, 100000, 500, 4000, true, 5008, {"acsc_GetMotorState"}, 1, -1, nullptr, nullptr},
        {"monitoredError5010", true, 100000, 500, 4000, true, 5010, {"acsc_GetMotorState"}, 1, -1, nullptr, nullptr},
        {"monitoredError5012", true, 100000, 500, 4000, true, 5012, {"acsc_GetMotorState"}, 0, -1,
         " Motion ended with Error Code: 5012", nullptr},
        {"unmonitoredError5009", false, 100000, 500, 4000, true, 5009, {"acsc_WaitLogicalMotionEnd"}, 0, 0, nullptr,
         nullptr},
        {"unmonitoredError5011", false, 100000, 500, 4000, true, 5011, {"acsc_WaitLogicalMotionEnd"}, 1, 0, nullptr,
         nullptr},
        {"unmonitoredError5001", false, 100000, 500, 4000, true, 5001,
         {"acsc_WaitLogicalMotionEnd", "acsc_GetMotorState"}, 1, 0, nullptr, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Machine m;
        m.card0().setLimits(1, -20000, 600000);
        auto a = makeHw(m, row.name, 1, 0.001, row.travel);
        ASSERT_EQ(homed(*a), 1);
        engine::setHwAxisMachine({row.monitored, false, false});
        {
            engine::CritSecLock guard(engine::motionControllerLock());
            ASSERT_EQ(acsc_ToPoint(a->connectionGet(), 0, 1, row.target, nullptr), 1);
        }
        if (row.settled) {
            ASSERT_EQ(acsc_WaitMotionEnd(a->connectionGet(), 1, 100000), 1);
        }
        if (row.motionError >= 0)
            m.card0().setMotionError(1, row.motionError);
        hooks::clearCallLog();
        for (const char* call : row.failOnce)
            hooks::failCall(call, ACSC_ERR_COMMUNICATION, 1);
        EXPECT_EQ(a->privateMotionEndWait(row.timeoutMs, 0), row.expected);
        hooks::clearFailures();
        if (row.waitCalls >= 0) {
            EXPECT_EQ(hooks::callCount("acsc_WaitMotionEnd"), row.waitCalls);
        }
        if (row.trace) {
            EXPECT_TRUE(logged(m, std::string(row.name) + row.trace, 5)) << row.trace;
        }
        EXPECT_EQ(hooks::callCount("acsc_Halt"), row.stop && std::string(row.stop) == "acsc_Halt" ? 1 : 0);
        EXPECT_EQ(hooks::callCount("acsc_Kill"), row.stop && std::string(row.stop) == "acsc_Kill" ? 1 : 0);
        if (row.stop && !row.settled) {
            EXPECT_LT(fpos(m, 1), row.target - 1000.0) << "stopped well before its target";
        }
        EXPECT_TRUE(m.boxes->boxes().empty());
    }
}

TEST(HardwareAxisAcceptance, RotaryBacklashApproachesFromAbove)
{
    // Catches a backlash pre-move with the wrong distance or events out of order.
    Machine m;
    auto a = makeHw(m, "Wafer T Axis", 1, 0.01, 360.0);
    a->setRotary(1);
    a->m_BackLashDistance = 0.5;
    m.card0().setLimits(1, -2000, 1e9);
    ASSERT_EQ(homed(*a), 1);
    drainEvents(*a);
    hooks::clearCallLog();
    ASSERT_EQ(a->absMove(13.0), 1);  // from 3 degrees: +10 = +1000 counts
    ASSERT_EQ(a->wt(-1), 1);
    std::vector<std::string> moves;
    for (const auto& c : hooks::callLog())
        if (c.name == "acsc_ToPoint")
            moves.push_back(c.args);
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_NE(moves[0].find("1050"), std::string::npos) << moves[0];
    EXPECT_NE(moves[1].find("-50"), std::string::npos) << moves[1];
    EXPECT_EQ(drainEvents(*a), (std::vector<int32_t>{engine::AXIS_MOVING, engine::AXIS_STOPPED,
                                                      engine::AXIS_MOVING, engine::AXIS_STOPPED}));
}

TEST(HardwareAxisAcceptance, TestMovesAreRefusedLikeMoves)
{
    // Catches a test move that starts on an unhomed, blocked or busy axis.
    Machine m;
    auto a = makeHw(m, "Head X Axis", 1);
    std::unique_ptr<engine::EngineError> error;
    EXPECT_EQ(a->startRepitativeMove(1.0, 2.0, 5.0, &error), 0);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 1012);
    error.reset();
    EXPECT_EQ(a->startInfiniteMove(5.0, &error), 0);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 1012);
    error.reset();
    EXPECT_EQ(a->startRepitativeMove(-1.0, 2.0, 5.0, &error), 0);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 1001);
    EXPECT_EQ(error->description().rfind("Invalid Min. pos. = ", 0), 0u);
}

TEST(HardwareAxisAcceptance, RepetitiveMoveRunsUntilStoppedAndThenEndsItsPass)
{
    // Catches a test move that never stops, or a pass that ends without AxisStopped.
    Machine m;
    m.card0().setLimits(1, -20000, 600000);
    auto a = makeHw(m, "Head X Axis", 1);
    ASSERT_EQ(homed(*a), 1);
    drainEvents(*a);
    ASSERT_EQ(a->startRepitativeMove(5.0, 8.0, 20.0), 1);
    EXPECT_EQ(a->isBusy(), 1);
    std::unique_ptr<engine::EngineError> error;
    EXPECT_EQ(a->startInfiniteMove(5.0, &error), 0) << "a second test move is refused while one runs";
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 1002);
    EXPECT_EQ(a->stopRepetitiveMove(), 1);
    EXPECT_EQ(a->wt(-1), 1);
    EXPECT_EQ(drainEvents(*a), (std::vector<int32_t>{engine::AXIS_STOPPED}));
}

TEST(HardwareAxisAcceptance, MotorFlagCommandGoesOnlyToTheGantryAxes)
{
    // Catches the motor-flag command sent to the wrong axis or with the wrong text.
    struct Row {
        const char* name;
        int32_t board, axisNumber, on;
        std::string sent;  // empty: nothing
    } rows[] = {
        {"axis6Board0On", 0, 6, 1, "MFLAGS(5).5 = 1\r"},
        {"axis6Board0Off", 0, 6, 0, "MFLAGS(5).5 = 0\r"},
        {"axis6Board1", 1, 6, 1, ""},
        {"axis2Board1On", 1, 2, 1, "MFLAGS(2).5 = 1\r"},
        {"axis2Board0", 0, 2, 1, ""},
    };
    Machine m;
    for (const auto& row : rows) {
        auto a = makeHw(m, row.name, row.axisNumber);
        setPar(*a, "Board Number", row.board);
        ASSERT_EQ(a->Store(3), 0);
        ASSERT_EQ(a->boardNumberGet(), row.board);
        hooks::clearCallLog();
        EXPECT_EQ(a->setMFlagsBit(row.on), 1);
        std::vector<std::string> sent;
        for (const auto& c : hooks::callLog())
            if (c.name == "acsc_Command")
                sent.push_back(c.args);
        if (row.sent.empty()) {
            EXPECT_TRUE(sent.empty()) << row.name;
        } else {
            ASSERT_EQ(sent.size(), 1u) << row.name;
            EXPECT_NE(sent[0].find(row.sent.substr(0, row.sent.size() - 1)), std::string::npos) << sent[0];
        }
    }
}

TEST(HardwareAxisAcceptance, MoveToLimitJogsToTheSwitchWithoutHomingAndRefusesOnlyLowAirInModeZero)
{
    // Catches a move to the limit that refuses for the air pressure of a sensor in mode 1
    // (every sensor the machine creates), goes the wrong way or changes the initialised
    // state, and a low pressure in mode 0 that does not refuse.
    struct Row {
        const char* name;
        int32_t mode;
        double pressure;  // against the main air's default value 5.0
        int expected;
    } rows[] = {
        {"modeOneLowPressure", 1, 1.0, 1},
        {"modeZeroEnoughPressure", 0, 6.0, 1},
        {"modeZeroLowPressure", 0, 1.0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Machine m;
        simSen pressure;
        pressure.m_mode = row.mode;
        ASSERT_EQ(pressure.simValSet(row.pressure), 1);
        simEff air;
        air.m_defaultValue = 5.0;
        engine::HwAxisDevices devices;
        devices.mainAirPressure = &pressure;
        devices.mainAir = &air;
        engine::setHwAxisDevices(devices);
        m.card0().setLimits(1, -20000, 600000);
        auto a = makeHw(m, "Head X Axis", 1);
        EXPECT_EQ(a->moveToLimit(), row.expected);
        engine::setHwAxisDevices({});
        EXPECT_EQ(logged(m, "Main pressure is too low !!!", 5), row.expected == 0);
        EXPECT_NEAR(m.card0().motorPosition(1), row.expected ? -20000.0 : 0.0, 100.0);
        EXPECT_EQ(a->isInit(), 0);
    }
}

// The ultrasonic vacuum effector and the ultrasonic theta axis a lone axis reaches in
// place of the device factory's.
struct UltrasonicDevices {
    simEff vacuum;
    AxisPtr theta;
    BHead head;  // its ultrasonic mount flag
    UltrasonicDevices(Machine& m, double vacuumValue, bool mounted = false)
    {
        head.setUltrasonicMountFlag(mounted ? 1 : 0);
        vacuum.setSettlingTime(0);
        EXPECT_EQ(vacuum.valSet(vacuumValue), 1);
        theta = makeHw(m, "Ultrasonic T Axis", 7, 0.002);
        engine::HwAxisDevices devices;
        devices.usVacuum = &vacuum;
        devices.ultrasonicTheta = theta.get();
        devices.head = &head;
        engine::setHwAxisDevices(devices);
    }
    ~UltrasonicDevices() { engine::setHwAxisDevices({}); }
    int32_t thetaAxisNumberParameter()
    {
        int32_t value = -1;
        Parameter* p = theta->generalParList().getPar(PtString("Axis Number"));
        EXPECT_NE(p, nullptr);
        if (p) {
            EXPECT_EQ(p->getIntVal(value), 1);
            p->Forget();
        }
        return value;
    }
};

std::vector<std::string> callsOf(const char* name)
{
    std::vector<std::string> out;
    for (const auto& c : hooks::callLog())
        if (c.name == name)
            out.push_back(c.args);
    return out;
}

TEST(HardwareAxisAcceptance, TestMovesSwitchTheHeadThetaOntoTheClosedLoopUltrasonicTheta)
{
    // Catches a switch made for the wrong axis, without the tool, for an open-loop theta
    // or onto the wrong controller axis, and traces with other texts than the machine's.
    struct Row {
        const char* name;
        const char* axisName;
        double vacuum;
        bool mounted;
        const char* ultrasonic;
        bool pelsira;
        bool repetitive;
        int32_t axisNumber;  // afterwards
        const char* trace;   // code 1
    } rows[] = {
        {"vacuumClosedLoopPelsira", "Head T Axis", 1.0, false, "Closed Loop Theta", true, false, 5,
         "privateStartInfiniteMove::The machine is Pelsira and new ultrasonic"},
        {"mountedClosedLoop", "Ultrasonic T Axis", 0.0, true, "Closed Loop Theta", false, true, 3,
         "privateStartRepitativeMove::The machine is Telvaro and new ultrasonic"},
        {"openLoop", "Head T Axis", 1.0, false, "Open Loop Theta", false, false, 1,
         "privateStartInfiniteMove::The machine is Telvaro and old ultrasonic or not ultrasonic"},
        {"noTool", "Head T Axis", 0.0, false, "Closed Loop Theta", true, true, 1,
         "privateStartRepitativeMove::The machine is Pelsira and old ultrasonic or not ultrasonic"},
        {"otherAxis", "Head X Axis", 1.0, true, "Closed Loop Theta", false, true, 1,
         "privateStartRepitativeMove:;The machine is Telvaro and old ultrasonic or not ultrasonic"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Machine m;
        engine::HwAxisMachine machine;
        machine.pelsiraMachine = row.pelsira;
        machine.ultrasonic = row.ultrasonic;
        engine::setHwAxisMachine(machine);
        UltrasonicDevices devices(m, row.vacuum, row.mounted);
        m.card0().setLimits(1, -20000, 600000);
        auto a = makeHw(m, row.axisName, 1);
        ASSERT_EQ(homed(*a), 1);
        for (int32_t ax : {3, 5})
            ASSERT_EQ(acsc_Enable(a->connectionGet(), ax, nullptr), 1);
        hooks::clearCallLog();
        if (row.repetitive) {
            ASSERT_EQ(a->startRepitativeMove(5.0, 8.0, 20.0), 1);
            EXPECT_EQ(a->stopRepetitiveMove(), 1);
        } else {
            ASSERT_EQ(a->startInfiniteMove(20.0), 1);
        }
        (void)a->wt(-1);
        EXPECT_EQ(a->axisNumberGet(), row.axisNumber);
        EXPECT_TRUE(logged(m, row.trace, 1)) << row.trace;
        const auto velocities = callsOf("acsc_SetVelocity");
        ASSERT_FALSE(velocities.empty());
        EXPECT_EQ(velocities.back().rfind(std::to_string(row.axisNumber) + ",", 0), 0u) << velocities.back();
        const bool switched = row.axisNumber != 1;
        EXPECT_EQ(devices.thetaAxisNumberParameter(), switched ? row.axisNumber : 7);
        EXPECT_EQ(devices.theta->axisNumberGet(), 7) << "the parameter is not stored";
        (void)a->stopInfiniteMove();
    }
}

TEST(HardwareAxisAcceptance, MoveToLimitOfTheHeadThetaWithTheUltrasonicToolUsesTheUltrasonicTheta)
{
    // Catches a head theta that searches with its own settings while the closed-loop
    // ultrasonic theta drives it, or on the wrong controller axis.
    struct Row {
        const char* name;
        double vacuum;
        int32_t axisNumber;
        double velocity;  // counts per second, signed
        double acc;
    } rows[] = {
        {"ultrasonic", 1.0, 3, 15000.0, 40.0},  // 30 / 0.002 toward larger coordinates
        {"own", 0.0, 1, -50000.0, 20.0},        // 50 / 0.001 toward smaller coordinates
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Machine m;
        engine::HwAxisMachine machine;
        machine.ultrasonic = "Closed Loop Theta";
        engine::setHwAxisMachine(machine);
        UltrasonicDevices devices(m, row.vacuum);
        setPar(*devices.theta, "Init High Velocity", 30.0);
        setPar(*devices.theta, "Init Zero Direction", 1);
        ASSERT_EQ(devices.theta->accSet(40.0), 1);
        m.card0().setLimits(1, -20000, 600000);
        m.card0().setLimits(3, -20000, 60000);
        auto a = makeHw(m, "Head T Axis", 1);
        hooks::clearCallLog();
        EXPECT_EQ(a->moveToLimit(), 1);
        EXPECT_EQ(a->axisNumberGet(), row.axisNumber);
        const auto jogs = callsOf("acsc_Jog");
        ASSERT_EQ(jogs.size(), 1u);
        const std::string prefix = std::to_string(ACSC_AMF_VELOCITY) + "," + std::to_string(row.axisNumber) + ",";
        ASSERT_EQ(jogs[0].rfind(prefix, 0), 0u) << jogs[0];
        EXPECT_NEAR(std::strtod(jogs[0].c_str() + prefix.size(), nullptr), row.velocity, 1e-6) << jogs[0];
        EXPECT_DOUBLE_EQ(a->accGet(), row.acc);
        EXPECT_EQ(logged(m, "moveToLimit::highVel30", 1), row.vacuum != 0.0);
        EXPECT_TRUE(logged(m, "moveToLimit AxisHead T Axis\"", 1));
        EXPECT_EQ(a->isInit(), 0);
    }
}

TEST(HardwareAxisAcceptance, MachineSettingsComeFromTheRootsOptionsAndItsBonder)
{
    // Catches settings read from the wrong option or parameter, and a machine without a
    // bonder that monitors limits or takes the theta as closed-loop.
    Machine m;
    auto* root = new Equipment;
    root->Remember();
    root->Assign(m.base);
    ASSERT_EQ(root->buildParameters(), 4);
    root->setPelsiraMachine(1);
    root->setDispenserMachine(0);
    engine::HwAxisMachine machine = engine::hwAxisMachineOf(*root);
    EXPECT_TRUE(machine.pelsiraMachine);
    EXPECT_FALSE(machine.dispenserMachine);
    EXPECT_FALSE(machine.monitorAxesLimits);
    EXPECT_EQ(machine.ultrasonic, "No");

    auto* bonder = new Bonder;
    bonder->Remember();
    bonder->Assign(m.base);
    for (const auto& [name, value] : {std::pair{"Monitor Axes Limits", "Enable"}, {"Ultrasonic", "Closed Loop Theta"}}) {
        auto* p = new Parameter(name, PT_STRING, PAR_NO_UNIT, "General");
        ASSERT_EQ(p->setValString(value), 1);
        bonder->m_generalParams.add(p, 1);
    }
    root->m_bonder = bonder;
    machine = engine::hwAxisMachineOf(*root);
    EXPECT_TRUE(machine.monitorAxesLimits);
    EXPECT_EQ(machine.ultrasonic, "Closed Loop Theta");
    root->m_bonder = nullptr;
    bonder->Forget();
    root->Forget();
}

TEST(HardwareAxisAcceptance, EveryFailedControllerCallGivesCodeTwoWithItsText)
{
    // Catches a failed controller call reported as success or with the wrong texts.
    Machine m;
    auto a = makeHw(m, "Head X Axis", 1);
    struct Row {
        const char* call;
        std::function<int(hwAx&, engine::ErrorOut)> run;
        const char* operation;
        const char* description;
    } rows[] = {
        {"acsc_Halt", [](hwAx& x, engine::ErrorOut e) { return x.motKill(e); }, "hwAx::motKill", "Error Killing Axis"},
        {"acsc_Kill", [](hwAx& x, engine::ErrorOut e) { return x.motStop(e); }, "hwAx::motStop", "Error Stoping Axis"},
        {"acsc_Break", [](hwAx& x, engine::ErrorOut e) { return x.motBreak(e); }, "hwAx::motBreak",
         "Error Breaking Axis"},
        {"acsc_SetVelocity", [](hwAx& x, engine::ErrorOut e) { return x.privateVelSet(5, e); },
         "hwAx::privateVelSet", "Error Setting Velocity"},
        {"acsc_SetAcceleration", [](hwAx& x, engine::ErrorOut e) { return x.privateAccSet(5, e); },
         "hwAx::privateAccSet", "Error Setting Acceleration"},
        {"acsc_SetDeceleration", [](hwAx& x, engine::ErrorOut e) { return x.privateDecelSet(5, e); },
         "hwAx::privateDecelSet", "Error Setting Decceleration"},
        {"acsc_SetKillDeceleration", [](hwAx& x, engine::ErrorOut e) { return x.privateKillDecelSet(5, e); },
         "hwAx::privateKillDecelSet", "Error Setting Kill Decceleration"},
        {"acsc_Enable", [](hwAx& x, engine::ErrorOut e) { return x.privateEnable(1, e); }, "hwAx::privateEnable",
         "Error enabling axis"},
        {"acsc_Disable", [](hwAx& x, engine::ErrorOut e) { return x.privateEnable(0, e); }, "hwAx::privateEnable",
         "Error enabling axis"},
    };
    for (const auto& row : rows) {
        ASSERT_EQ(row.run(*a, nullptr), 1) << row.call << " works before the failure";
        hooks::failCall(row.call, ACSC_ERR_COMMUNICATION, 1);
        std::unique_ptr<engine::EngineError> error;
        EXPECT_EQ(row.run(*a, &error), 0) << row.call;
        ASSERT_TRUE(error) << row.call;
        EXPECT_EQ(error->code(), 2) << row.call;
        EXPECT_EQ(error->operation(), row.operation);
        EXPECT_EQ(error->description(), row.description);
    }
}

TEST(HardwareAxisAcceptance, EveryWorkerPassEndsWithOneStoppedEventAndFailsWithItsText)
{
    // Catches a pass that queues more or fewer than one AxisStopped, a failed controller
    // call in the worker reported as success, and failure records with other texts.
    using Events = std::vector<int32_t>;
    const Events stopped{engine::AXIS_STOPPED};
    const Events moved{engine::AXIS_MOVING, engine::AXIS_STOPPED};
    struct Row {
        const char* name;
        const char* failing;  // fails once; null: nothing fails
        std::function<int(hwAx&)> command;
        const char* operation;  // the record of the failed pass; null: the pass succeeds
        Events events;
    } rows[] = {
        {"init", nullptr, [](hwAx& a) { return a.init(); }, nullptr, stopped},
        {"initJogFails", "acsc_Jog", [](hwAx& a) { return a.init(); }, "hwAx: Init Error", stopped},
        {"move", nullptr, [](hwAx& a) { return a.absMove(10.0); }, nullptr, moved},
        {"moveStartFails", "acsc_ToPoint", [](hwAx& a) { return a.absMove(10.0); }, "hwAx::ToPoint Error", stopped},
        {"moveWaitFails", "acsc_WaitLogicalMotionEnd", [](hwAx& a) { return a.absMove(10.0); },
         "hwAx:: ToPoint Wait Error", moved},
        {"jogEnableFaultFails", "acsc_EnableFault", [](hwAx& a) { return a.infVelMove(1, 5.0); },
         "hwAx::Jogging enable fault Error", stopped},
        {"jogEnableFails", "acsc_Enable", [](hwAx& a) { return a.infVelMove(1, 5.0); }, "hwAx::Jogging enable Error",
         stopped},
        {"jogWaitFails", "acsc_WaitMotorEnabled", [](hwAx& a) { return a.infVelMove(1, 5.0); },
         "hwAx::Jogging Wait Error", stopped},
        {"jogStartFails", "acsc_Jog", [](hwAx& a) { return a.infVelMove(1, 5.0); }, "hwAx: Start Infinite Move Error",
         stopped},
        {"mtsInit", nullptr, [](hwAx& a) { return a.MTSInit(); }, nullptr, stopped},
        {"mtsInitFails", "acsc_Enable", [](hwAx& a) { return a.MTSInit(); }, "hwAx: MTS Init Error", stopped},
        {"findCenter", nullptr, [](hwAx& a) { return a.findCenter(); }, nullptr, stopped},
        {"findCenterFails", "acsc_Jog", [](hwAx& a) { return a.findCenter(); }, "hwAx: Axis Find Center Error",
         stopped},
        {"infiniteTestMoveFails", "acsc_Jog", [](hwAx& a) { return a.startInfiniteMove(5.0); },
         "hwAx: Start Infinite Move Error", stopped},
        {"repetitiveTestMoveFails", "acsc_ToPoint", [](hwAx& a) { return a.startRepitativeMove(5.0, 8.0, 20.0); },
         "hwAx: Start Repitative Move Error", stopped},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Machine m;
        m.card0().setLimits(1, -20000, 600000);
        auto a = makeHw(m, row.name, 1);
        ASSERT_EQ(homed(*a), 1);
        drainEvents(*a);
        if (row.failing)
            hooks::failCall(row.failing, ACSC_ERR_COMMUNICATION, 1);
        hooks::clearCallLog();
        ASSERT_EQ(row.command(*a), 1);
        const int result = a->wt(-1);
        hooks::clearFailures();
        if (row.failing) {
            bool reached = false;
            for (const auto& c : hooks::callLog())
                reached = reached || (c.name == row.failing && !c.ok);
            EXPECT_TRUE(reached) << row.failing << " was called and failed";
        }
        EXPECT_EQ(drainEvents(*a), row.events);
        if (!row.operation) {
            EXPECT_EQ(result, 1);
            EXPECT_FALSE(a->isErr());
        } else {
            EXPECT_EQ(result, 0);
            auto error = a->errCopy();
            ASSERT_TRUE(error);
            EXPECT_EQ(error->code(), 2);
            EXPECT_EQ(error->operation(), row.operation);
            EXPECT_EQ(error->description(), "");
        }
        (void)a->stopInfiniteMove();
    }
}

// ---- Foundation repairs ----------------------------------------------------------------

TEST(FoundationRepairAcceptanceAxes, EndlessMovesJogInTheRequestedDirectionAtTheRequestedVelocity)
{
    // Catches an endless move that ignores its direction or velocity (jogging at the last
    // test move's velocity, or failing when no test move ran), and a negative velocity
    // handed to the controller's velocity setting.
    struct Row {
        const char* name;
        std::function<int(hwAx&)> move;
        double counts;  // signed jog velocity, SF 0.001
    } rows[] = {
        {"infMoveUp", [](hwAx& a) { return a.infMove(1); }, 100000.0},            // maxVel 100
        {"infSlowMoveDown", [](hwAx& a) { return a.infSlowMove(-1); }, -10000.0}, // slowVel 10
        {"infFastMoveUp", [](hwAx& a) { return a.infFastMove(1); }, 90000.0},     // fastVel 90
        {"infVelMoveDown", [](hwAx& a) { return a.infVelMove(-1, 25.0); }, -25000.0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Machine m;
        m.card0().setLimits(1, -2000000, 2000000);
        auto a = makeHw(m, row.name, 1);
        ASSERT_EQ(homed(*a), 1);
        ASSERT_EQ(a->m_infVel, 0.0) << "no test move ran before";
        drainEvents(*a);
        const double start = m.card0().motorPosition(1);
        hooks::clearCallLog();
        ASSERT_EQ(row.move(*a), 1);
        EXPECT_EQ(a->wt(-1), 1) << "the pass ends once the jog runs";
        EXPECT_TRUE(a->isOk());
        const auto jogs = callsOf("acsc_Jog");
        ASSERT_EQ(jogs.size(), 1u);
        const std::string prefix = std::to_string(ACSC_AMF_VELOCITY) + ",1,";
        ASSERT_EQ(jogs[0].rfind(prefix, 0), 0u) << jogs[0];
        EXPECT_NEAR(std::strtod(jogs[0].c_str() + prefix.size(), nullptr), row.counts, 1e-6) << jogs[0];
        for (const auto& c : hooks::callLog())
            if (c.name == "acsc_SetVelocity") {
                EXPECT_TRUE(c.ok) << c.args;
                EXPECT_EQ(c.args.find('-'), std::string::npos) << "a magnitude: " << c.args;
            }
        EXPECT_TRUE(waitFor([&] { return (m.card0().motorPosition(1) - start) * row.counts > 1000.0 * 1000.0; }))
            << "the motor runs the requested way";
        EXPECT_EQ(a->stopInfiniteMove(), 1);
    }
}

TEST(FoundationRepairAcceptanceAxes, TestMovesKeepTheAxisError)
{
    // Catches a test move that clears the error a failed command left on the axis.
    struct Row {
        const char* name;
        bool repetitive;
    } rows[] = {{"infinite", false}, {"repetitive", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Machine m;
        m.card0().setLimits(1, -20000, 600000);
        auto a = makeHw(m, row.name, 1);
        ASSERT_EQ(homed(*a), 1);
        hooks::failCall("acsc_ToPoint", ACSC_ERR_COMMUNICATION, 1);
        ASSERT_EQ(a->absMove(10.0), 1);
        ASSERT_EQ(a->wt(-1), 0);
        hooks::clearFailures();
        ASSERT_EQ(a->errCopy()->operation(), "hwAx::ToPoint Error");

        if (row.repetitive) {
            ASSERT_EQ(a->startRepitativeMove(5.0, 8.0, 20.0), 1);
            EXPECT_EQ(a->stopRepetitiveMove(), 1);
        } else {
            ASSERT_EQ(a->startInfiniteMove(5.0), 1);
        }
        // wt answers at once while the axis is in error: wait for the pass itself.
        EXPECT_EQ(a->readyEvent()->wait(INFINITE), 1);
        auto error = a->errCopy();
        EXPECT_EQ(error->code(), 2);
        EXPECT_EQ(error->operation(), "hwAx::ToPoint Error");
        (void)a->stopInfiniteMove();
    }
}

TEST(FoundationRepairAcceptanceAxes, LimitFaultIsReportedOnlyThroughTheBox)
{
    // Catches a limit fault that also goes to the log as a trace line.
    Machine m;
    engine::setHwAxisMachine({true, false, false});
    m.card0().setLimits(3, -20000, 600000);
    auto a = makeHw(m, "Head Y Axis", 3);
    ASSERT_EQ(a->applyCorrection({{0.0, 0.0}, {10.0, 10.0}}), 1);
    ASSERT_EQ(homed(*a), 1);
    ASSERT_EQ(a->absMove(10.0), 1);
    ASSERT_EQ(a->wt(-1), 1);
    const double motor = m.card0().motorPosition(3);
    m.card0().setLimits(3, motor + 1000, motor + 1e9);
    hooks::failCall("acsc_GetMotorState", ACSC_ERR_COMMUNICATION, 1);
    m.log.clear();
    ASSERT_EQ(a->absMove(1.0), 1);
    EXPECT_EQ(a->wt(-1), 1);
    engine::flushLimitFaultBoxes();
    const auto boxes = m.boxes->boxes();
    ASSERT_EQ(boxes.size(), 1u) << "the fault was found";
    EXPECT_EQ(boxes[0].caption, "Left Limit fault");
    for (const auto& line : m.log.lines())
        EXPECT_EQ(line.text.find("has entered its"), std::string::npos) << line.text;
}

TEST(FoundationRepairAcceptanceAxes, DestroyingABoundAxisHaltsItAndClearsItsMotorFlagWithOrWithoutAWorker)
{
    // Catches a bound axis without a worker (a stored restoring copy) destroyed without
    // halting its motor or clearing its motor flag, and an unbound one that calls the
    // controller on no connection.
    Machine m;
    auto original = makeHw(m, "Gantry Axis", 6);
    struct Row {
        const char* name;
        bool copy;   // a restoring copy (no worker), else a new axis (worker)
        bool bound;  // stored, so bound to its card and axis
    } rows[] = {
        {"storedCopyWithoutWorker", true, true},
        {"newAxisWithWorkerNeverStored", false, false},
        {"storedAxisWithWorker", false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto* a = row.copy ? new hwAx(*original) : new hwAx;
        a->Remember();
        setPar(*a, "Axis Number", 6);
        if (row.bound) {
            ASSERT_EQ(a->Assign(m.base), 0);
            ASSERT_EQ(a->Store(3), 0);
        }
        ASSERT_EQ(a->hasWorker(), !row.copy);
        ASSERT_EQ(a->connectionGet() != nullptr, row.bound);
        hooks::clearCallLog();
        a->Forget();
        const auto halts = callsOf("acsc_Halt");
        const auto commands = callsOf("acsc_Command");
        if (!row.bound) {
            EXPECT_TRUE(halts.empty());
            EXPECT_TRUE(commands.empty());
            continue;
        }
        ASSERT_EQ(halts.size(), 1u);
        EXPECT_EQ(halts[0].rfind("6", 0), 0u) << halts[0];
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_NE(commands[0].find("MFLAGS(5).5 = 0"), std::string::npos) << commands[0];
    }
}

TEST(FoundationRepairAcceptanceAxes, ScaleFactorOfZeroOrNoNumberIsRefusedAndKept)
{
    // Catches an axis that takes a scale factor every length would be divided by to no
    // number.
    Machine m;
    auto a = makeHw(m, "Head X Axis", 1, 0.001);
    struct Row {
        const char* name;
        double value;
        int expected;
    } rows[] = {
        {"zero", 0.0, 0},
        {"negativeZero", -0.0, 0},
        {"notANumber", std::numeric_limits<double>::quiet_NaN(), 0},
        {"infinite", std::numeric_limits<double>::infinity(), 0},
        {"small", 0.0001, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const double before = a->SFGet();
        std::unique_ptr<engine::EngineError> error;
        EXPECT_EQ(a->SFSet(row.value, &error), row.expected);
        if (row.expected) {
            EXPECT_EQ(a->SFGet(), row.value);
            EXPECT_FALSE(error);
            continue;
        }
        EXPECT_EQ(a->SFGet(), before);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), 1001);
        EXPECT_EQ(error->operation(), "axis::SFSet()");
    }
    EXPECT_EQ(a->toCounts(1e300), std::numeric_limits<int32_t>::max()) << "held in range, never a bad cast";
    EXPECT_EQ(a->toCounts(-1e300), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(a->toCounts(std::numeric_limits<double>::quiet_NaN()), 0);
}

}  // namespace
