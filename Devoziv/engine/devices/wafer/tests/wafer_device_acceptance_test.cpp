// Real-time processes, pulses, joint motion and the wafer limit monitor on the simulated
// machine: surface detection in simulation and as the controller's contact search,
// effector pulses, the joint move and the limit-fault monitor.

#include "engine/db/parameter.h"
#include "engine/devices/axes/sim_axis.h"
#include "engine/devices/core/tests/log_capture.h"
#include "engine/devices/io/hw_sensor.h"
#include "engine/devices/io/sim_effector.h"
#include "engine/devices/io/sim_sensor.h"
#include "engine/devices/io/tests/io_fixture.h"
#include "engine/devices/realtime/contact_search_program.h"
#include "engine/devices/realtime/effector_pulse.h"
#include "engine/devices/realtime/hw_surface_detect.h"
#include "engine/devices/realtime/joint_motion.h"
#include "engine/devices/realtime/surface_detect.h"
#include "engine/devices/wafer/wafer_monitor.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace engine::test {
namespace {

using Clock = std::chrono::steady_clock;

std::unique_ptr<simAx> initialisedAxis(const char* name, double start, double travel = 100.0)
{
    auto a = std::make_unique<simAx>();
    a->setName(name);
    a->m_travel = travel;
    EXPECT_EQ(a->addPoint(0, start), 1);
    EXPECT_EQ(a->init(nullptr), 1);
    EXPECT_EQ(a->wt(-1), 1);
    return a;
}

void addNumber(ParList& list, const char* name, double value)
{
    auto* p = new Parameter;
    p->m_name = name;
    p->m_type = PT_INTEGER;
    p->m_value = value;
    list.m_params.Append(p);
}

bool hasError(const LogCapture& log, const std::string& text)
{
    const auto lines = log.lines();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const LoggedLine& l) { return l.text.find(text) != std::string::npos; });
}

class WaferDeviceAcceptance : public IoTest {
public:
    LogCapture m_log;
};

// ---- Surface detection in simulation ------------------------------------------------------

struct SimulatedDetection {
    std::unique_ptr<simAx> z;
    std::unique_ptr<simSen> contact;
    std::unique_ptr<simRTMoveZdiscontact> process;

    explicit SimulatedDetection(double zStart, double travel = 100.0)
        : z(initialisedAxis("Head Z", zStart, travel)), contact(std::make_unique<simSen>()),
          process(std::make_unique<simRTMoveZdiscontact>())
    {
        process->setSimulator(std::make_unique<SurfaceDetectSimulator>(z.get(), true, contact.get(), true));
    }
    ~SimulatedDetection() { process.reset(); }  // the process goes before its devices
};

TEST_F(WaferDeviceAcceptance, SimulatedSurfaceDetectionFindsTheSurfaceInItsRange)
{
    // Catches a simulated surface outside [start + overtravel, start + 2 overtravel], a
    // maximum distance that is not used or not clamped to the travel, or one that is kept
    // for the next run.
    struct Row {
        const char* name;
        double start, overtravel, maxDist, travel;
        double lo, hi;  // where the search move aims
    } rows[] = {
        {"NoMaximumRandomSurface", 5.0, 2.0, kNoMaxDistance, 100.0, 7.0, 9.0},
        {"MaximumIsTheSurface", 1.0, 1.0, 3.0, 100.0, 3.0, 3.0},
        {"MaximumBeyondTravelIsClamped", 1.0, 1.0, 30.0, 20.0, 20.0, 20.0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SimulatedDetection d(r.start, r.travel);
        ASSERT_EQ(d.process->ParSet(RT_SEARCH_VEL, 10.0), 1);
        ASSERT_EQ(d.process->ParSet(RT_SEARCH_HEIGHT, r.start), 1);
        ASSERT_EQ(d.process->ParSet(RT_OVERTRAVEL, r.overtravel), 1);
        ASSERT_EQ(d.process->ParSet(RT_MAX_DIST, r.maxDist), 1);
        ASSERT_EQ(d.process->execute(), 1);
        ASSERT_EQ(d.process->waitFor(RT_ENDED, -1), 1);
        EXPECT_EQ(d.process->isOk(), 1);
        EXPECT_GE(d.z->tarPosGet(), r.lo);
        EXPECT_LE(d.z->tarPosGet(), r.hi);
        const double detected = d.process->detectedPos();
        EXPECT_GE(detected, r.start - 1e-9);
        EXPECT_LE(detected, d.z->tarPosGet() + 1e-9);
        EXPECT_EQ(d.contact->isOn(), 0) << "the simulated contact closes at the surface";
        double maxDist = 0.0;
        EXPECT_EQ(d.process->parGet(RT_MAX_DIST, maxDist), 1);
        EXPECT_EQ(maxDist, kNoMaxDistance) << "each run must set the maximum again";
        double antibounce = 42.0;
        EXPECT_EQ(d.process->parGet(RT_ANTIBOUNCE, antibounce), 1);
        EXPECT_EQ(antibounce, 42.0) << "the simulation keeps no antibounce";
    }
}

TEST_F(WaferDeviceAcceptance, SimulatedSurfaceDetectionRefusesWhileBusyAndShowsPhasesInOrder)
{
    // Catches a second request accepted during a run, phases out of order, or phase events
    // that are not set before the first start and after a run.
    SimulatedDetection d(90.0);
    EXPECT_EQ(d.process->waitFor(RT_STARTED, 0), 1);
    EXPECT_EQ(d.process->waitFor(RT_SEARCHING, 0), 1);
    ASSERT_EQ(d.process->ParSet(RT_SEARCH_VEL, 10.0), 1);
    ASSERT_EQ(d.process->ParSet(RT_SEARCH_HEIGHT, 5.0), 1);  // a long way from 90
    ASSERT_EQ(d.process->ParSet(RT_OVERTRAVEL, 1.0), 1);
    ASSERT_EQ(d.process->execute(), 1);

    EXPECT_EQ(d.process->waitFor(RT_STARTED, -1), 1);
    EXPECT_EQ(d.process->waitFor(RT_SEARCHING, 0), 0) << "not searching while Z goes to the start";
    std::unique_ptr<EngineError> error;
    EXPECT_EQ(d.process->ParSet(RT_SEARCH_VEL, 20.0, &error), 0);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 1002);
    EXPECT_EQ(error->operation(), "rtProc::ParSet()");
    error.reset();
    EXPECT_EQ(d.process->execute(&error), 0);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->operation(), "rtProc::execute()");
    double vel = 0.0;
    EXPECT_EQ(d.process->parGet(RT_SEARCH_VEL, vel), 1);
    EXPECT_EQ(vel, 10.0) << "a refused ParSet changes nothing";

    EXPECT_EQ(d.process->waitFor(RT_SEARCHING, -1), 1);
    EXPECT_EQ(d.process->waitFor(RT_ENDED, -1), 1);
    EXPECT_EQ(d.process->waitFor(RT_STARTED, 0), 1) << "phases stay set after a run";
    EXPECT_EQ(d.process->waitFor(RT_SEARCHING, 0), 1);
    EXPECT_EQ(d.process->waitFor(7, 0), 0);
    EXPECT_EQ(d.process->ParSet(RT_SEARCH_VEL, 20.0), 1) << "accepted again after the run";
    EXPECT_EQ(d.process->ParSet(9, 1.0), 0);
}

TEST_F(WaferDeviceAcceptance, DestroyingASimulatedDetectionDuringItsRunIsSafe)
{
    // Catches a process or simulator freed while its worker still waits on the axis.
    SimulatedDetection d(90.0);
    ASSERT_EQ(d.process->ParSet(RT_SEARCH_VEL, 10.0), 1);
    ASSERT_EQ(d.process->ParSet(RT_SEARCH_HEIGHT, 5.0), 1);
    ASSERT_EQ(d.process->execute(), 1);
    ASSERT_EQ(d.process->waitFor(RT_STARTED, -1), 1);
    d.process.reset();
    EXPECT_EQ(d.z->wt(-1), 1) << "the axis is still usable";
}

// ---- Contact search on the simulated controller -------------------------------------------

constexpr int32_t kZAxis = 2, kPort = 1, kBit = 3;

class WaferDeviceAcceptanceContactSearch : public WaferDeviceAcceptance {
public:
    WaferDeviceAcceptanceContactSearch()
    {
        m_z = initialisedAxis("Head Z", 90.0);
        m_z->m_SF = 0.001;  // one count per micrometre
        addNumber(m_z->generalParList(), "Board Number", 0);
        addNumber(m_z->generalParList(), "Axis Number", kZAxis);
        addNumber(m_contact.generalParList(), "Port Number", kPort);
        addNumber(m_contact.generalParList(), "Bit Number", kBit);
        freshMachine();
    }
    // A new controller, connection and process: each run starts at rest at 0.
    void freshMachine()
    {
        m_process.reset();
        closeACSHandles();
        motion::hooks::resetControllers();
        auto& c = motion::hooks::controller(0);
        c.setAcceleration(kZAxis, 1e6);
        c.setDeceleration(kZAxis, 1e6);
        c.enable(kZAxis);
        m_process = std::make_unique<hwRTMoveZdiscontact>(m_z.get(), &m_contact);
        EXPECT_EQ(m_process->parSet(RT_SEARCH_VEL, 10.0), 1);    // 10000 counts/s
        EXPECT_EQ(m_process->parSet(RT_SEARCH_HEIGHT, 1.0), 1);  // 1000
        EXPECT_EQ(m_process->parSet(RT_OVERTRAVEL, 0.5), 1);     // 500
        EXPECT_EQ(m_process->parSet(RT_ANTIBOUNCE, 100.0), 1);   // ms
        EXPECT_EQ(m_process->parSet(RT_MAX_DIST, 5.0), 1);       // 5000
    }
    ~WaferDeviceAcceptanceContactSearch() override
    {
        m_process.reset();
        m_z.reset();
    }
    // The feedback position in counts, which the program watches.
    double motor() const
    {
        double p = 0.0;
        motion::hooks::controller(0).fPosition(kZAxis, p);
        return p;
    }
    // Raises the contact input once the axis passes `counts`.
    std::thread contactAt(double counts, bool bounceFirst = false)
    {
        return std::thread([this, counts, bounceFirst] {
            auto& c = motion::hooks::controller(0);
            if (bounceFirst) {
                waitUntil([&] { return motor() >= counts - 1500.0; });
                c.setInput(kPort, kBit, true);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                c.setInput(kPort, kBit, false);
            }
            waitUntil([&] { return motor() >= counts; });
            c.setInput(kPort, kBit, true);
        });
    }

    win::ScopedTimeScale m_realTime{0.5};  // a bounce must be shorter than the antibounce
    std::unique_ptr<simAx> m_z;
    simSen m_contact;
    std::unique_ptr<hwRTMoveZdiscontact> m_process;
};

TEST_F(WaferDeviceAcceptanceContactSearch, ProgramTextIsTheControllersByteForByte)
{
    // Catches a changed program text, which the controller (and its model) would not run.
    const std::string_view text = contactSearchProgram();
    EXPECT_EQ(text.size(), 1161u);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 40);
    EXPECT_EQ(text.substr(0, 10), "INT TIME1\n");
    EXPECT_EQ(text.substr(10, 8), " \t\t\t\t   ");
}

TEST_F(WaferDeviceAcceptanceContactSearch, ContactTable)
{
    // Catches a wrong detected position, a bounce taken for contact, a miss reported as
    // success, or a search error that is not kept.
    struct Row {
        const char* name;
        double contact;  // counts; < 0: none
        bool bounce;
        int ok;
        double lo, hi;       // detected position, mm
        double finalCounts;  // where the axis stops
        int32_t searchError;
    } rows[] = {
        {"ContactGivesItsPosition", 3000.0, false, 1, 2.99, 3.4, -1.0, 0},
        // The program samples the position before its antibounce wait, so the accepted
        // contact lies up to one antibounce (1000 counts) before the input came for good;
        // the bounce at 2000 counts would read about 2.0.
        {"BounceWithinAntibounceIsIgnored", 3500.0, true, 1, 2.45, 3.6, -1.0, 0},
        {"MissBacksOffAndFlagsTheError", -1.0, false, 0, 0.0, 0.0, 4900.0, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        freshMachine();
        m_log.clear();
        std::thread contact;
        if (r.contact >= 0.0)
            contact = contactAt(r.contact, r.bounce);
        ASSERT_EQ(m_process->execute(), 1);
        EXPECT_EQ(m_process->waitFor(RT_STARTED, -1), 1);
        EXPECT_EQ(m_process->waitFor(RT_SEARCHING, -1), 1);
        EXPECT_EQ(m_process->waitFor(RT_ENDED, -1), r.ok);
        if (contact.joinable())
            contact.join();
        EXPECT_GE(m_process->detectedPos(), r.lo);
        EXPECT_LE(m_process->detectedPos(), r.hi);
        EXPECT_EQ(m_process->searchError(), r.searchError);
        const double expectedEnd =
            r.finalCounts >= 0.0 ? r.finalCounts : m_process->detectedPos() / 0.001 + 500.0;
        EXPECT_NEAR(motor(), expectedEnd, 1.0);
        EXPECT_EQ(m_z->isBlocked(), 0);
        if (!r.ok) {
            auto error = m_process->errCopy();
            EXPECT_EQ(error->code(), 14003);
            EXPECT_EQ(error->operation(), "Real Time procces failed!");
            EXPECT_TRUE(hasError(m_log, "Discontact not found"));
            EXPECT_TRUE(hasError(m_log, "1025"));
        }
    }
}

TEST_F(WaferDeviceAcceptanceContactSearch, MotionControllerLockIsFreeWhileTheSearchWaits)
{
    // Catches a run that holds the motion-controller lock across its waits, which would
    // stop every axis and input driver for the whole search.
    std::thread contact = contactAt(4000.0);
    ASSERT_EQ(m_process->execute(), 1);
    ASSERT_EQ(m_process->waitFor(RT_SEARCHING, -1), 1);
    EXPECT_EQ(m_z->isBlocked(), 1) << "Z belongs to the program while it runs";
    int reads = 0;
    while (m_process->isBusy() && reads < 20) {
        const auto begin = Clock::now();
        double position = 0.0;
        {
            CritSecLock guard(motionControllerLock());
            EXPECT_EQ(acsc_GetFPosition(getACSHandle(0), kZAxis, &position, ACSC_SYNCHRONOUS), 1);
        }
        EXPECT_LT(Clock::now() - begin, std::chrono::milliseconds(40)) << "read " << reads;
        ++reads;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_GT(reads, 3);
    EXPECT_EQ(m_process->waitFor(RT_ENDED, -1), 1);
    contact.join();
}

TEST_F(WaferDeviceAcceptanceContactSearch, ControllerFailureTable)
{
    // Catches a failed controller call reported as success, or a run that leaves Z blocked.
    struct Row {
        const char* call;
        const char* description;
    } rows[] = {
        {"acsc_LoadBuffer", "Failed to Load Buffer"},
        {"acsc_CompileBuffer", "Failed to Compile Buffer"},
        {"acsc_WriteInteger", "Failed to Write Axis Number"},
        {"acsc_RunBuffer", "Failed to Run Buffer"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.call);
        m_log.clear();
        motion::hooks::failCall(r.call, ACSC_ERR_COMMUNICATION, 1);
        ASSERT_EQ(m_process->execute(), 1);
        EXPECT_EQ(m_process->waitFor(RT_ENDED, -1), 0);
        EXPECT_EQ(m_process->errCopy()->code(), 14003);
        EXPECT_TRUE(hasError(m_log, r.description));
        EXPECT_EQ(m_z->isBlocked(), 0);
        motion::hooks::clearFailures();
    }
}

// ---- Effector pulses and the joint motion ------------------------------------------------

TEST_F(WaferDeviceAcceptance, SolenoidPulseSwitchesOnAfterTheFirstDelayAndOffAfterTheSecond)
{
    // Catches delays swapped or ignored, and a second activation accepted during a pulse.
    win::ScopedTimeScale realTime{1.0};
    simEff e;
    e.setSettlingTime(0);  // the pulse alone sets the timing
    ASSERT_EQ(e.init(), 1);
    ASSERT_EQ(e.wt(-1), 1);
    BondSolenoid p(&e);
    const auto begin = Clock::now();
    ASSERT_EQ(p.activate(10, 50), 1);
    std::unique_ptr<EngineError> error;
    EXPECT_EQ(p.activate(1, 1, &error), 0);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 1002);
    EXPECT_EQ(error->description(), "BondSolenoid is busy");
    ASSERT_TRUE(waitUntil([&] { return e.valGet() == 1.0; }));
    const auto on = Clock::now();
    ASSERT_TRUE(waitUntil([&] { return e.valGet() == 0.0; }));
    const auto off = Clock::now();
    EXPECT_EQ(p.wt(-1), 1);
    EXPECT_GE(on - begin, std::chrono::milliseconds(10));
    EXPECT_GE(off - on, std::chrono::milliseconds(45));
    EXPECT_LT(off - begin, std::chrono::milliseconds(1000));
}

TEST_F(WaferDeviceAcceptance, PulseDieCheckTable)
{
    // Catches a pulse fired without a die when the check is asked for, or a missing die
    // reported as a failure.
    struct Row {
        const char* name;
        int32_t checkDie;
        bool diePresent;
        bool switched;
    } rows[] = {
        {"NoCheckAlwaysFires", 0, false, true},
        {"CheckWithDieFires", 1, true, true},
        {"CheckWithoutDieSkips", 1, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        m_log.clear();
        simEff e;
        e.setSettlingTime(0);  // the pulse alone sets the timing
        ASSERT_EQ(e.init(), 1);
    ASSERT_EQ(e.wt(-1), 1);
        ASSERT_EQ(e.wt(-1), 1);
        UltrasonicProcess p(&e);
        p.setDieCheck([&] { return r.diePresent; });
        p.checkDie = r.checkDie;
        drain(e.events());
        ASSERT_EQ(p.activate(0, 20), 1);
        EXPECT_EQ(p.wt(-1), 1);
        EXPECT_EQ(p.isOk(), 1) << p.errCopy()->operation() << " " << [&] { std::string t; for (auto& l : m_log.lines()) t += l.text + " | "; return t; }();
        const auto events = drain(e.events());
        const bool switched = std::find(events.begin(), events.end(), 1) != events.end();
        EXPECT_EQ(switched, r.switched);
        EXPECT_EQ(hasError(m_log, "Die isn't on PUTool!"), !r.switched);
    }
}

TEST_F(WaferDeviceAcceptance, JointMotionSharesThePathVelocityBetweenTheAxes)
{
    // Catches the path velocity given to each axis, or a move time not of the straight line.
    auto x = initialisedAxis("Head X", 0.0);
    auto y = initialisedAxis("Workholder Y", 0.0);
    ASSERT_EQ(x->curPosGet(), 0.0);
    ASSERT_EQ(y->curPosGet(), 0.0);
    {
        simJointMotion j(x.get(), y.get());
        ASSERT_EQ(j.move(3.0, 4.0, 10.0), 1);
        EXPECT_EQ(j.wt(-1), 1);
        EXPECT_DOUBLE_EQ(x->velGet(), 6.0);
        EXPECT_DOUBLE_EQ(y->velGet(), 8.0);
        EXPECT_DOUBLE_EQ(x->curPosGet(), 3.0);
        EXPECT_DOUBLE_EQ(y->curPosGet(), 4.0);

        // The same target again asks both axes for velocity 0: refused, the move fails.
        ASSERT_EQ(j.move(3.0, 4.0, 10.0), 1);
        EXPECT_EQ(j.wt(-1), 0);
        EXPECT_EQ(j.errCopy()->code(), 14003);
        EXPECT_EQ(j.errCopy()->operation(), "Joint Motion procces failed!");
    }
    EXPECT_EQ(JointMotion::moveTimeMs(0.0, 0.0, 3.0, 4.0, 10.0), 500);
}

TEST_F(WaferDeviceAcceptance, HardwareJointMotionHandsOneSegmentedLineToTheController)
{
    // Catches a wrong axis list, end point or velocity in counts, or axes left blocked.
    auto x = initialisedAxis("Head X", 1.0);
    auto y = initialisedAxis("Head Y", 2.0);
    x->m_SF = 0.001;
    y->m_SF = 0.002;
    addNumber(x->generalParList(), "Board Number", 0);
    addNumber(x->generalParList(), "Axis Number", 6);
    addNumber(y->generalParList(), "Axis Number", 7);
    motion::hooks::controller(0).enable(6);
    motion::hooks::controller(0).enable(7);
    hwJointMotion j(x.get(), y.get());
    motion::hooks::clearCallLog();
    ASSERT_EQ(j.move(3.0, 4.0, 10.0), 1);
    EXPECT_EQ(j.wt(-1), 1);
    std::vector<std::string> calls;
    for (const auto& r : motion::hooks::callLog())
        calls.push_back(r.name + "(" + r.args + ")");
    // Path velocity in counts of the first axis: 10 / 0.001.
    EXPECT_EQ(calls, (std::vector<std::string>{"acsc_Segment(4,{6 7})", "acsc_ExtLine({6 7},10000)",
                                               "acsc_EndSequenceM({6 7})"}));
    EXPECT_EQ(x->isBlocked(), 0);
    EXPECT_EQ(y->isBlocked(), 0);

    motion::hooks::failCall("acsc_ExtLine", ACSC_ERR_COMMUNICATION, 1);
    ASSERT_EQ(j.move(3.0, 4.0, 10.0), 1);
    EXPECT_EQ(j.wt(-1), 0);
    EXPECT_EQ(j.errCopy()->code(), 14003);
    EXPECT_EQ(x->isBlocked(), 0);
}

// ---- The wafer limit monitor ---------------------------------------------------------------

TEST_F(WaferDeviceAcceptance, LimitMonitorLiftsAndRestoresTheFourLimitFaults)
{
    // Catches faults left disabled after the sensor goes off or after the monitor stops
    // while the sensor is on, or axes or masks mixed up.
    hwSen limit;  // board 0, port 0, bit 0
    ASSERT_TRUE(limit.hasThread());
    // The sensor's thread has seen the input off (its events no longer both set).
    ASSERT_EQ(takeEvents(limit.events(), 2), (std::vector<int32_t>{sensor::SensorOff, sensor::SensorChanged}));
    ASSERT_EQ(limit.wtOn(0), 0);
    auto& c = motion::hooks::controller(0);
    motion::hooks::clearCallLog();
    auto calls = [](const char* name) {
        std::vector<std::string> out;
        for (const auto& r : motion::hooks::callLog())
            if (r.name == name)
                out.push_back(r.args);
        return out;
    };
    auto monitor = std::make_unique<WaferMonitor>(&limit, 4, 5);
    EXPECT_EQ(motion::hooks::callCount("acsc_DisableFault"), 0);

    c.setInput(0, 0, true);
    ASSERT_TRUE(waitUntil([] { return motion::hooks::callCount("acsc_DisableFault") == 4; }))
        << motion::hooks::callCount("acsc_DisableFault");
    const auto disabled = calls("acsc_DisableFault");
    ASSERT_EQ(disabled.size(), 4u);
    EXPECT_EQ(disabled[0], "4,1");
    EXPECT_EQ(disabled[1], "4,2");
    EXPECT_EQ(disabled[2], "5,1");
    EXPECT_EQ(disabled[3], "5,2");
    EXPECT_EQ(motion::hooks::callCount("acsc_EnableFault"), 0);

    c.setInput(0, 0, false);
    ASSERT_TRUE(waitUntil([] { return motion::hooks::callCount("acsc_EnableFault") == 4; }));
    EXPECT_EQ(calls("acsc_EnableFault"), disabled);

    c.setInput(0, 0, true);
    ASSERT_TRUE(waitUntil([] { return motion::hooks::callCount("acsc_DisableFault") == 8; }));
    monitor.reset();  // stopped while the sensor is on: the faults come back
    EXPECT_EQ(motion::hooks::callCount("acsc_EnableFault"), 8);
}

}  // namespace
}  // namespace engine::test
