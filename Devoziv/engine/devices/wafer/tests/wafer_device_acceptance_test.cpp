// The wafer table, the real-time processes, pulses, joint motion and the wafer limit
// monitor on the simulated machine: the table's moves, switching, initialisation, events
// and set-up element on the real device factory of a temporary data root; surface
// detection in simulation and as the controller's contact search; effector pulses, the
// joint move and the limit-fault monitor; and the processes as the factory builds them.

#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/db/parameter.h"
#include "engine/db/wafer_device.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/devices/io/hw_binding.h"
#include "engine/devices/realtime/rt_factory.h"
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

#include <pugixml.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace engine::test {
namespace {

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
    ~WaferDeviceAcceptance() override
    {
        m_table.reset();
        m_session.reset();
        if (m_root.empty())
            return;
        if (!HasFailure())
            std::filesystem::remove_all(m_root);
        else
            std::cerr << "data root kept: " << m_root << "\n";
        restore("QUIVRA_ROOT", m_oldRoot);
        restore("COMRT_REGISTRY", m_oldRegistry);
    }

    // The device factory of a session in a temporary data root (every device simulated).
    LLDObjFactory& factory()
    {
        if (!m_session) {
            m_root = std::filesystem::temp_directory_path() /
                     ("wafer-" + std::to_string(::getpid()) + "-" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
            std::filesystem::remove_all(m_root);
            std::filesystem::create_directories(m_root);
            m_oldRoot = valueOf("QUIVRA_ROOT");
            m_oldRegistry = valueOf("COMRT_REGISTRY");
            setenv("QUIVRA_ROOT", m_root.c_str(), 1);
            setenv("COMRT_REGISTRY", (m_root / "registry.txt").c_str(), 1);
            m_session = std::make_unique<EquipmentSession>();
        }
        auto* f = dynamic_cast<LLDObjFactory*>(m_session->root()->getLLDObjFactory());
        EXPECT_TRUE(f);
        return *f;
    }
    // A table bound to the factory's devices (choose hardware twins before the first call).
    WaferDevice& table()
    {
        if (!m_table) {
            factory();
            m_table = std::make_unique<WaferDevice>();
            EXPECT_EQ(m_table->attach(), 1);
        }
        return *m_table;
    }
    // The table initialised, its event channel emptied.
    WaferDevice& initialisedTable()
    {
        WaferDevice& t = table();
        EXPECT_EQ(t.init(), 1);
        EXPECT_EQ(t.wt(-1), 1);
        drain(t.events());
        return t;
    }
    linAx& axisOf(WaferDevice::Device which) { return *static_cast<linAx*>(table().device(which)); }

    static std::optional<std::string> valueOf(const char* name)
    {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    }
    static void restore(const char* name, const std::optional<std::string>& value)
    {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }

    LogCapture m_log;
    std::filesystem::path m_root;
    std::optional<std::string> m_oldRoot, m_oldRegistry;
    // The table waits 100 ms beyond a settling time for its effectors: half of real time
    // keeps room for a loaded machine.
    win::ScopedTimeScale m_tableScale{0.5};
    std::unique_ptr<EquipmentSession> m_session;
    std::unique_ptr<WaferDevice> m_table;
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

class FoundationRepairAcceptanceRealtime : public WaferDeviceAcceptance {};

TEST_F(FoundationRepairAcceptanceRealtime, SimulatedDetectionReportsItsEndFromTheSimulator)
{
    // Catches a simulated process whose end (waitFor type 2) is its own instead of its
    // simulator's: a search the simulator runs is then reported ended at once.
    SimulatedDetection d(90.0);
    ASSERT_EQ(d.z->fastVelSet(1.0), 1);  // 85 mm to the start: 85 s of system time
    ASSERT_EQ(d.process->ParSet(RT_SEARCH_VEL, 10.0), 1);
    ASSERT_EQ(d.process->ParSet(RT_SEARCH_HEIGHT, 5.0), 1);
    ASSERT_EQ(d.process->ParSet(RT_OVERTRAVEL, 1.0), 1);
    ASSERT_EQ(d.process->simulator()->start(), 1);
    ASSERT_EQ(d.process->isBusy(), 0) << "the process itself has nothing to do";
    ASSERT_EQ(d.process->waitFor(RT_STARTED, -1), 1);

    std::unique_ptr<EngineError> error;
    EXPECT_EQ(d.process->waitFor(RT_ENDED, 0, &error), 0) << "the simulator's search runs";
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 1005);
    EXPECT_EQ(d.process->isOk(), 1);

    ASSERT_EQ(d.process->kill(), 1);  // Z stops short of the start; the search goes on
    EXPECT_EQ(d.process->waitFor(RT_ENDED, -1), 1);
    EXPECT_EQ(d.process->simulator()->isBusy(), 0);

    // Through the process as the bond head uses it: its own pass has ended too.
    ASSERT_EQ(d.z->fastVelSet(90.0), 1);
    ASSERT_EQ(d.process->execute(), 1);
    EXPECT_EQ(d.process->waitFor(RT_ENDED, -1), 1);
    EXPECT_EQ(d.process->isBusy(), 0);
    EXPECT_EQ(d.process->ParSet(RT_SEARCH_VEL, 20.0), 1) << "accepted right after the end";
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
    // The contact input is on while Z lies in [from, to) counts.
    void contactWithin(double from, double to = std::numeric_limits<double>::infinity())
    {
        ASSERT_GT(motion::hooks::controller(0).addInputRule(kPort, kBit, kZAxis, from, to), 0);
    }

    win::ScopedTimeScale m_fast{0.5};  // the searches run at twice real speed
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
    // success, or a search error that is not kept. The controller latches the position at
    // the input's edge and the antibounce runs in machine time, so positions are exact.
    struct Range {
        double from, to;  // counts
    };
    constexpr double kOn = std::numeric_limits<double>::infinity();
    struct Row {
        const char* name;
        std::vector<Range> contact;  // where the input is on
        int ok;
        double detected;     // mm
        double finalCounts;  // where the axis stops; < 0: detected + overtravel
        int32_t searchError;
    } rows[] = {
        {"ContactGivesItsPosition", {{3000.0, kOn}}, 1, 3.0, -1.0, 0},
        // A bounce of 10 ms at 2000 counts, well within the antibounce of 100 ms; taking it
        // for contact would read 2.0. The program samples the position again when its
        // antibounce wait ends (at 3000 counts) and accepts that sample one antibounce
        // later, the input being on since 3500.
        {"BounceWithinAntibounceIsIgnored", {{2000.0, 2100.0}, {3500.0, kOn}}, 1, 3.0, -1.0, 0},
        // On again before the antibounce ends: the input counts as it is at that moment.
        {"InputOnWhenTheAntibounceEndsIsContact", {{2000.0, 2100.0}, {2500.0, kOn}}, 1, 2.0, -1.0, 0},
        {"MissBacksOffAndFlagsTheError", {}, 0, 0.0, 4900.0, 1},
        // Contact only beyond the overrun point comes too late.
        {"ContactBeyondTheOverrunIsAMiss", {{5600.0, kOn}}, 0, 0.0, 4900.0, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        freshMachine();
        m_log.clear();
        for (const Range& range : r.contact)
            contactWithin(range.from, range.to);
        ASSERT_EQ(m_process->execute(), 1);
        EXPECT_EQ(m_process->waitFor(RT_STARTED, -1), 1);
        EXPECT_EQ(m_process->waitFor(RT_SEARCHING, -1), 1);
        EXPECT_EQ(m_process->waitFor(RT_ENDED, -1), r.ok);
        EXPECT_NEAR(m_process->detectedPos(), r.detected, 0.0011);  // within a count
        EXPECT_EQ(m_process->searchError(), r.searchError);
        const double expectedEnd = r.finalCounts >= 0.0 ? r.finalCounts : r.detected / 0.001 + 500.0;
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

TEST_F(WaferDeviceAcceptanceContactSearch, InputRulesLatchTheExactCrossing)
{
    // Catches an input edge placed where a polling thread saw the axis rather than at the
    // crossing, a latch in the wrong position frame, a direction whose edge sits at the
    // wrong end of the range, or a history that misreads the input at a past moment.
    struct Row {
        const char* name;
        double fposOffset;  // FPOS - motor
        double start, target;
        double edgeFpos;  // where the rising edge latches
    } rows[] = {
        {"Upwards", 0.0, 0.0, 4000.0, 2000.0},
        {"Downwards", 0.0, 4000.0, 0.0, 2100.0},
        {"UpwardsWithAnFposOffset", 250.0, 0.0, 4000.0, 2250.0},
        {"DownwardsWithAnFposOffset", -1250.0, 4000.0, 0.0, 850.0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        freshMachine();
        auto& c = motion::hooks::controller(0);
        ASSERT_EQ(c.toPoint(ACSC_AMF_VELOCITY, kZAxis, r.start, 1e6), 0);
        ASSERT_EQ(c.waitMotionEnd(kZAxis, 60000), 0);
        double motorStart = 0.0;
        ASSERT_EQ(c.fPosition(kZAxis, motorStart), 0);
        ASSERT_EQ(c.setFPosition(kZAxis, motorStart + r.fposOffset), 0);
        ASSERT_GT(c.addInputRule(kPort, kBit, kZAxis, 2000.0, 2100.0), 0);
        EXPECT_EQ(c.risingEdgeCount(kPort, kBit), 0);
        ASSERT_EQ(c.toPoint(ACSC_AMF_VELOCITY, kZAxis, r.target, 10000.0), 0);  // 10 ms in the range
        ASSERT_EQ(c.waitMotionEnd(kZAxis, 60000), 0);
        int32_t in = 1;
        ASSERT_EQ(c.input(kPort, kBit, in), 0);
        EXPECT_EQ(in, 0) << "off again past the range";
        ASSERT_EQ(c.risingEdgeCount(kPort, kBit), 1);
        const auto edge = c.risingEdge(kPort, kBit, 0);
        ASSERT_TRUE(edge);
        EXPECT_EQ(edge->number, 1);
        EXPECT_NEAR(edge->fpos[kZAxis], r.edgeFpos, 1e-6);
        EXPECT_TRUE(c.inputAt(kPort, kBit, edge->timeMs));
        EXPECT_TRUE(c.inputAt(kPort, kBit, edge->timeMs + 9.9));
        EXPECT_FALSE(c.inputAt(kPort, kBit, edge->timeMs + 10.1));
        EXPECT_FALSE(c.inputAt(kPort, kBit, edge->timeMs - 0.1));
        EXPECT_FALSE(c.risingEdge(kPort, kBit, 1));
    }
    // An input set by hand latches the positions of the moment it was set.
    auto& c = motion::hooks::controller(0);
    c.clearInputRules();
    ASSERT_EQ(c.setFPosition(kZAxis, 1234.0), 0);
    c.setInput(kPort, kBit, true);
    const auto edge = c.risingEdge(kPort, kBit, 1);
    ASSERT_TRUE(edge);
    EXPECT_EQ(edge->number, 2);
    EXPECT_DOUBLE_EQ(edge->fpos[kZAxis], 1234.0);
}

TEST_F(WaferDeviceAcceptanceContactSearch, MotionControllerLockIsFreeWhileTheSearchWaits)
{
    // Catches a run that holds the motion-controller lock across its waits, which would
    // stop every axis and input driver for the whole search.
    ASSERT_EQ(m_process->parSet(RT_MAX_DIST, 90.0), 1);  // seconds of searching before a miss
    ASSERT_EQ(m_process->execute(), 1);
    ASSERT_EQ(m_process->waitFor(RT_SEARCHING, -1), 1);
    // The run blocks Z right after it started the program.
    EXPECT_TRUE(waitUntil([&] { return m_z->isBlocked() == 1; })) << "Z belongs to the program while it runs";
    // No contact comes until the lock was taken: the search waits all that time. The run
    // takes the lock only for short groups of calls, so a try now and then gets it.
    CRITICAL_SECTION& mc = motionControllerLock();
    bool taken = false;
    for (int tries = 0; tries < 1000000 && !taken; ++tries) {
        taken = TryEnterCriticalSection(&mc) != 0;
        if (!taken)
            std::this_thread::yield();
    }
    ASSERT_TRUE(taken) << "the lock was free while the search waited";
    EXPECT_EQ(m_process->isBusy(), 1) << "still waiting for the contact";
    double position = 0.0;
    EXPECT_EQ(acsc_GetFPosition(getACSHandle(0), kZAxis, &position, ACSC_SYNCHRONOUS), 1);
    LeaveCriticalSection(&mc);
    double motorPosition = 0.0;
    ASSERT_EQ(motion::hooks::controller(0).fPosition(kZAxis, motorPosition), 0);
    contactWithin(motorPosition + 10.0);
    EXPECT_EQ(m_process->waitFor(RT_ENDED, -1), 1);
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
    // The long delay of each row lasts ten minutes unless wakeUp ends it, so the pulse is
    // seen in it.
    struct Row {
        const char* name;
        int32_t first, second;
        double valueInTheLongDelay;
    } rows[] = {
        {"longFirstDelay", 600000, 0, 0.0},
        {"longSecondDelay", 0, 600000, 1.0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        simEff e;
        e.setSettlingTime(0);  // the pulse alone sets the timing
        ASSERT_EQ(e.init(), 1);
        ASSERT_EQ(e.wt(-1), 1);
        drain(e.events());
        BondSolenoid p(&e);
        ASSERT_EQ(p.activate(r.first, r.second), 1);
        std::unique_ptr<EngineError> error;
        EXPECT_EQ(p.activate(1, 1, &error), 0);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), 1002);
        EXPECT_EQ(error->description(), "BondSolenoid is busy");
        ASSERT_TRUE(waitUntil([&] { return p.isSleeping() == 1 && e.valGet() == r.valueInTheLongDelay; }))
            << "the pulse waits in its long delay";
        EXPECT_EQ(p.isBusy(), 1);
        ASSERT_EQ(p.wakeUp(), 1);  // the long delay ends now
        EXPECT_EQ(p.wt(-1), 1);
        EXPECT_EQ(e.valGet(), 0.0);
        const auto events = drain(e.events());
        EXPECT_EQ(std::count(events.begin(), events.end(), 1), 1) << "switched on once";
        EXPECT_EQ(std::count(events.begin(), events.end(), 0), 1) << "and off once";
    }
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

TEST_F(WaferDeviceAcceptance, DestroyingAPulseNeverFiresOrLeavesItsEffectorOn)
{
    // Catches a pulse destroyed in its first delay that still switches the effector on, one
    // destroyed while on that leaves it on, or a destruction that waits out the delays.
    struct Row {
        const char* name;
        int32_t first, second;
        bool onBeforeDestroy;
    } rows[] = {
        {"InTheFirstDelay", 60000, 10, false},
        {"WhileOn", 0, 60000, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        simEff e;
        e.setSettlingTime(0);
        ASSERT_EQ(e.init(), 1);
        ASSERT_EQ(e.wt(-1), 1);
        drain(e.events());
        auto p = std::make_unique<BondSolenoid>(&e);
        ASSERT_EQ(p->activate(r.first, r.second), 1);
        ASSERT_TRUE(waitUntil([&] { return p->isSleeping() == 1; }));
        ASSERT_EQ(e.valGet() == 1.0, r.onBeforeDestroy);
        EXPECT_TRUE(endsPromptly([&] { p.reset(); })) << "the destruction ends the delay";
        EXPECT_EQ(e.valGet(), 0.0);
        const auto events = drain(e.events());
        EXPECT_EQ(std::count(events.begin(), events.end(), 1), r.onBeforeDestroy ? 1 : 0);
    }
}

TEST_F(WaferDeviceAcceptance, JointMotionSharesThePathVelocityBetweenTheAxesThatTravel)
{
    // Catches the path velocity given to each axis, a still axis asked for velocity 0
    // (refused: the move would fail), a zero-length move divided by its length, or a move
    // time not of the straight line.
    auto x = initialisedAxis("Head X", 0.0);
    auto y = initialisedAxis("Workholder Y", 0.0);
    ASSERT_EQ(x->curPosGet(), 0.0);
    ASSERT_EQ(y->curPosGet(), 0.0);
    auto moves = [](simAx& axis) {
        int32_t n = 0, id = 0;
        while (axis.events().tryTake(id)) n += id == engine::AXIS_MOVING;
        return n;
    };
    struct Row {
        const char* name;
        double x, y;        // the end point, from the previous row's
        double xVel, yVel;  // the axis's share; 0: the axis does not move
    } rows[] = {
        {"slanted", 3.0, 4.0, 6.0, 8.0},
        {"along X", 9.0, 4.0, 10.0, 0.0},
        {"along Y", 9.0, 10.0, 0.0, 10.0},
        {"zero length", 9.0, 10.0, 0.0, 0.0},
    };
    {
        simJointMotion j(x.get(), y.get());
        for (const Row& r : rows) {
            SCOPED_TRACE(r.name);
            moves(*x);
            moves(*y);
            ASSERT_EQ(j.move(r.x, r.y, 10.0), 1);
            EXPECT_EQ(j.wt(-1), 1) << j.errCopy()->reportText();
            EXPECT_DOUBLE_EQ(x->curPosGet(), r.x);
            EXPECT_DOUBLE_EQ(y->curPosGet(), r.y);
            EXPECT_EQ(moves(*x), r.xVel > 0.0 ? 1 : 0);
            EXPECT_EQ(moves(*y), r.yVel > 0.0 ? 1 : 0);
            if (r.xVel > 0.0) {
                EXPECT_DOUBLE_EQ(x->velGet(), r.xVel);
            }
            if (r.yVel > 0.0) {
                EXPECT_DOUBLE_EQ(y->velGet(), r.yVel);
            }
        }
    }
    EXPECT_EQ(JointMotion::moveTimeMs(0.0, 0.0, 3.0, 4.0, 10.0), 500);
}

TEST_F(WaferDeviceAcceptance, DestroyingAJointMotionDuringItsMoveJoinsItsWorker)
{
    // Catches a joint motion freed while its worker still waits for the axes.
    auto x = initialisedAxis("Head X", 0.0);
    auto y = initialisedAxis("Workholder Y", 0.0);
    auto j = std::make_unique<simJointMotion>(x.get(), y.get());
    ASSERT_EQ(j->move(60.0, 80.0, 0.5), 1);  // 200 s of axis time
    ASSERT_TRUE(waitUntil([&] { return x->isBusy() == 1 && y->isBusy() == 1; }));
    j.reset();
    EXPECT_EQ(x->motKill(), 1);
    EXPECT_EQ(y->motKill(), 1);
    EXPECT_EQ(x->wt(-1), 1) << "the axes are still usable, with no false time-out";
    EXPECT_EQ(y->wt(-1), 1);
    EXPECT_LT(x->curPosGet(), 60.0);
}

TEST_F(WaferDeviceAcceptance, HardwareJointMotionHandsOneSegmentedLineToTheController)
{
    // Catches a wrong axis list, end point or velocity in counts, or axes left blocked.
    motion::hooks::ScopedCallLog recordedCalls;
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
    motion::hooks::ScopedCallLog recordedCalls;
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

// ---- The wafer table --------------------------------------------------------------------

// Sets the number, adding the parameter when the list lacks it.
void setNumber(ParList& list, const char* name, double value)
{
    if (auto p = findParameter(list, name))
        p->m_value = value;
    else
        addNumber(list, name, value);
}

std::unique_ptr<EngineError> refusal(const std::function<int(ErrorOut)>& command)
{
    std::unique_ptr<EngineError> error;
    EXPECT_EQ(command(&error), 0);
    return error;
}

TEST_F(WaferDeviceAcceptance, TablePositionsAreRelativeToHalfTheTravel)
{
    // Catches X or Y targets and positions not shifted by half the travel, a shift given to
    // theta, or velocities of a single-axis move not handed to the axis.
    WaferDevice& t = initialisedTable();
    ASSERT_EQ(axisOf(WaferDevice::DEV_X).travelGet(), 500.0);
    axisOf(WaferDevice::DEV_Y).m_travel = 300.0;
    struct Row {
        const char* name;
        std::function<int(WaferDevice&)> command;
        WaferDevice::Device axis;
        double axisPosition;
        std::function<double(WaferDevice&)> position;
        double reported;
    } rows[] = {
        {"XToTheMiddle", [](WaferDevice& w) { return w.absMoveX(0.0); }, WaferDevice::DEV_X, 250.0,
         [](WaferDevice& w) { return w.getCurPosX(); }, 0.0},
        {"YBelowTheMiddle", [](WaferDevice& w) { return w.absMoveY(-20.0); }, WaferDevice::DEV_Y, 130.0,
         [](WaferDevice& w) { return w.getCurPosY(); }, -20.0},
        {"ThetaUnshifted", [](WaferDevice& w) { return w.absMoveT(90.0); }, WaferDevice::DEV_T, 90.0,
         [](WaferDevice& w) { return w.getCurPosT(); }, 90.0},
        {"XAtItsVelocity", [](WaferDevice& w) { return w.absVelMoveX(12.5, 40.0, -1.0); }, WaferDevice::DEV_X,
         262.5, [](WaferDevice& w) { return w.getCurPosX(); }, 12.5},
        {"XYTogether", [](WaferDevice& w) { return w.absMoveXY(-10.0, 15.0); }, WaferDevice::DEV_Y, 165.0,
         [](WaferDevice& w) { return w.getCurPosX() + w.getCurPosY(); }, 5.0},
        {"XYTheta", [](WaferDevice& w) { return w.absMoveXYT(1.0, 2.0, 45.0); }, WaferDevice::DEV_T, 45.0,
         [](WaferDevice& w) { return w.getCurPosX() + w.getCurPosY() + w.getCurPosT(); }, 48.0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(r.command(t), 1);
        ASSERT_EQ(t.wt(-1), 1) << t.errCopy()->operation();
        EXPECT_NEAR(axisOf(r.axis).curPosGet(), r.axisPosition, 1e-6);
        EXPECT_NEAR(r.position(t), r.reported, 1e-6);
    }
    EXPECT_DOUBLE_EQ(axisOf(WaferDevice::DEV_X).velGet(), axisOf(WaferDevice::DEV_X).maxVelGet())
        << "absMove runs at the maximum velocity";
}

TEST_F(WaferDeviceAcceptance, TableRefusesEveryCommandWhileAMoveRunsAndTheMoveGoesOn)
{
    // Catches a command accepted (or its arguments stored) during a move, refusal texts
    // other than the table's, or a refusal that disturbs the running move.
    WaferDevice& t = initialisedTable();
    ASSERT_EQ(t.absVelMoveX(100.0, 5.0, -1.0), 1);  // 20 s of axis time
    ASSERT_TRUE(waitUntil([&] { return axisOf(WaferDevice::DEV_X).isBusy() == 1; }));
    struct Row {
        const char* name;
        std::function<int(ErrorOut)> command;
        const char* operation;
        const char* description;
    } rows[] = {
        {"EjectorOn", [&](ErrorOut e) { return t.ejectorOn(e); }, "WaferDevice::ejectorOn", "wafer device is busy"},
        {"EjectorOff", [&](ErrorOut e) { return t.ejectorOff(e); }, "WaferDevice::ejectorOff",
         "wafer device is busy"},
        {"EjectorVacuumOn", [&](ErrorOut e) { return t.ejectorVacuumOn(e); }, "WaferDevice::ejectorVacuumOn",
         "wafer device is busy"},
        {"EjectorVacuumOff", [&](ErrorOut e) { return t.ejectorVacuumOff(e); }, "WaferDevice::ejectorVacuumOff",
         "wafer device is busy"},
        {"Init", [&](ErrorOut e) { return t.init(e); }, "WaferDevice::init", "WaferDevice is busy"},
        {"MoveX", [&](ErrorOut e) { return t.absMoveX(-100.0, e); }, "WaferDevice::absVelMoveX",
         "WaferDevice is busy"},
        {"MoveXY", [&](ErrorOut e) { return t.absMoveXY(-100.0, 0.0, e); }, "WaferDevice::absMoveXY",
         "WaferDevice is busy"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto error = refusal(r.command);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), 1002);
        EXPECT_EQ(error->operation(), r.operation);
        EXPECT_EQ(error->description(), r.description);
    }
    EXPECT_EQ(t.isBusy(), 1);
    EXPECT_EQ(axisOf(WaferDevice::DEV_X).tarPosGet(), 350.0) << "the running move keeps its target";
    ASSERT_EQ(t.killX(), 1);
    EXPECT_EQ(t.wt(-1), 1);
    EXPECT_EQ(t.ejectorOn(), 1) << "accepted again once idle";
    EXPECT_EQ(t.wt(-1), 1);
}

TEST_F(WaferDeviceAcceptance, MoveXYAnnouncesBothAxesBeforeAndAfterAndNothingAfterAFailure)
{
    // Catches stopped events sent before both axes arrived, events out of order, or a
    // stopped event (even X's) after the Y move was refused.
    WaferDevice& t = initialisedTable();
    linAx& x = axisOf(WaferDevice::DEV_X);
    linAx& y = axisOf(WaferDevice::DEV_Y);
    ASSERT_EQ(t.absMoveXY(30.0, -40.0), 1);
    std::vector<int32_t> seen;
    bool bothArrivedAtFirstStop = false;
    ASSERT_TRUE(waitUntil([&] {
        int32_t e = 0;
        while (t.events().tryTake(e)) {
            if (e == WAFER_X_STOPPED)
                bothArrivedAtFirstStop = std::abs(x.curPosGet() - 280.0) < 1e-6 && std::abs(y.curPosGet() - 210.0) < 1e-6;
            seen.push_back(e);
        }
        return seen.size() >= 4;
    }));
    EXPECT_EQ(seen, (std::vector<int32_t>{WAFER_X_MOVING, WAFER_Y_MOVING, WAFER_X_STOPPED, WAFER_Y_STOPPED}));
    EXPECT_TRUE(bothArrivedAtFirstStop);
    ASSERT_EQ(t.wt(-1), 1);

    // Y beyond its travel: the axis refuses the move.
    ASSERT_EQ(t.absMoveXY(0.0, 400.0), 1);
    EXPECT_EQ(t.wt(-1), 0);
    auto error = t.errCopy();
    EXPECT_EQ(error->code(), 2);
    EXPECT_EQ(error->operation(), "WaferDevice::MOVEXY");
    EXPECT_EQ(x.wt(-1), 1);
    EXPECT_EQ(drain(t.events()), (std::vector<int32_t>{WAFER_X_MOVING, WAFER_Y_MOVING}));
}

TEST_F(WaferDeviceAcceptance, EjectorCommandsSwitchTheirEffectorsAndJogPanelEventsAreQueued)
{
    // Catches the ejector and its vacuum mixed up, or the jog-panel events 6 and 7 swapped.
    WaferDevice& t = initialisedTable();
    auto value = [&](WaferDevice::Device d) { return static_cast<eff*>(t.device(d))->valGet(); };
    struct Row {
        const char* name;
        std::function<int(WaferDevice&)> command;
        double ejector, vacuum;
    } rows[] = {
        {"EjectorOn", [](WaferDevice& w) { return w.ejectorOn(); }, 1.0, 0.0},
        {"VacuumOn", [](WaferDevice& w) { return w.ejectorVacuumOn(); }, 1.0, 1.0},
        {"EjectorOff", [](WaferDevice& w) { return w.ejectorOff(); }, 0.0, 1.0},
        {"VacuumOff", [](WaferDevice& w) { return w.ejectorVacuumOff(); }, 0.0, 0.0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(r.command(t), 1);
        ASSERT_EQ(t.wt(-1), 1);
        EXPECT_EQ(value(WaferDevice::DEV_EJECTOR), r.ejector);
        EXPECT_EQ(value(WaferDevice::DEV_EJECTOR_VACUUM), r.vacuum);
    }
    t.postDeviceOn();
    t.postDeviceOff();
    EXPECT_EQ(drain(t.events()), (std::vector<int32_t>{WAFER_DEVICE_ON, WAFER_DEVICE_OFF}));
}

TEST_F(WaferDeviceAcceptance, InitMakesAMonitorOnlyForAHardwareLimitSensor)
{
    // Catches a monitor made for a simulated sensor, none for a hardware one, a second
    // init that goes on while the table sits on its limit, or an old monitor dropped then.
    {
        WaferDevice& t = initialisedTable();
        EXPECT_EQ(t.isOk(), 1);
        EXPECT_EQ(t.hasNoMonitor(), 1) << "simulated limit sensor";
        static_cast<simSen*>(t.device(WaferDevice::DEV_XY_LIMIT))->simValSet(1.0);
        ASSERT_EQ(t.init(), 1);
        EXPECT_EQ(t.wt(-1), 1) << "no monitor, so the limit does not stop init";
        EXPECT_EQ(t.hasNoMonitor(), 1);
        EXPECT_EQ(motion::hooks::callCount("acsc_DisableFault"), 0);
    }
    m_table.reset();

    ASSERT_EQ(factory().setObjectType(LLD_O_SEN_WAFER_XY_LIMIT, kLLDHardware), 1);
    WaferDevice& t = table();
    setNumber(axisOf(WaferDevice::DEV_X).generalParList(), "Axis Number", 4);
    setNumber(axisOf(WaferDevice::DEV_Y).generalParList(), "Axis Number", 5);
    auto* limit = dynamic_cast<hwSen*>(t.device(WaferDevice::DEV_XY_LIMIT));
    ASSERT_TRUE(limit);
    const HwBinding input = readBinding(limit->generalParList());
    auto& c = motion::hooks::controller(input.board);

    // First init while on the limit: no monitor yet, so it goes on and makes one.
    c.setInput(input.port, input.bit, true);
    ASSERT_TRUE(waitUntil([&] { return limit->isOn() == 1; }));
    ASSERT_EQ(t.init(), 1);
    ASSERT_EQ(t.wt(-1), 1) << t.errCopy()->operation();
    EXPECT_EQ(t.hasNoMonitor(), 0);
    EXPECT_TRUE(waitUntil([] { return motion::hooks::callCount("acsc_DisableFault") == 4; }))
        << "the monitor lifts the limit faults while the sensor is on";

    // A second init on the limit fails at its third step and keeps the monitor.
    ASSERT_EQ(t.init(), 1);
    EXPECT_EQ(t.wt(-1), 0);
    EXPECT_EQ(t.errCopy()->operation(), "WaferDevice::INIT");
    EXPECT_EQ(t.hasNoMonitor(), 0);

    // Off the limit: the faults come back, and init replaces the monitor.
    c.setInput(input.port, input.bit, false);
    EXPECT_TRUE(waitUntil([] { return motion::hooks::callCount("acsc_EnableFault") == 4; }));
    ASSERT_EQ(t.init(), 1);
    EXPECT_EQ(t.wt(-1), 1);
    EXPECT_EQ(t.hasNoMonitor(), 0);
}

TEST_F(WaferDeviceAcceptance, TaughtCentreRoundTripsThroughTheSetupElement)
{
    // Catches centre values lost, a reordered element taken, written in a locale's
    // format, or a broken element taken half-way.
    WaferDevice& t = table();
    t.setCenter(12.375, -0.1);
    pugi::xml_document doc;
    pugi::xml_node element = doc.append_child("Setup").append_child("Bonder").append_child("WaferDevice");
    ASSERT_EQ(t.exportToXML(element), 1);
    EXPECT_STREQ(element.first_child().name(), "XCenter");
    EXPECT_STREQ(element.child("YCenter").text().get(), "-0.1");

    struct Row {
        const char* name;
        const char* xml;  // the element
        int result;
        double x, y;      // the centre afterwards
    } rows[] = {
        {"Exported", nullptr, 1, 12.375, -0.1},
        {"SwappedNames", "<WaferDevice><YCenter>3</YCenter><XCenter>4</XCenter></WaferDevice>", 0, 1.0, 2.0},
        {"MissingSecondValue", "<WaferDevice><XCenter>7</XCenter></WaferDevice>", 0, 1.0, 2.0},
        {"NotANumber", "<WaferDevice><XCenter>7</XCenter><YCenter>7,5</YCenter></WaferDevice>", 0, 1.0, 2.0},
        {"NotFinite", "<WaferDevice><XCenter>inf</XCenter><YCenter>1</YCenter></WaferDevice>", 0, 1.0, 2.0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        WaferDevice other;
        other.setCenter(1.0, 2.0);
        pugi::xml_document in;
        pugi::xml_node source = element;
        if (r.xml) {
            ASSERT_TRUE(in.load_string(r.xml));
            source = in.first_child();
        }
        std::string why;
        EXPECT_EQ(other.importFromXML(source, &why), r.result) << why;
        EXPECT_EQ(why.empty(), r.result == 1);
        double x = 0.0, y = 0.0;
        other.getCenter(x, y);
        EXPECT_EQ(x, r.x);
        EXPECT_EQ(y, r.y);
    }
}

TEST_F(WaferDeviceAcceptance, RestoringCopyKeepsCentreAndDevicesAndRunsItsOwnCommands)
{
    // Catches a copy without the centre or the devices, one that shares the original's
    // event channel, or holds that are not taken again (the original's devices freed
    // when the copy goes).
    WaferDevice& t = initialisedTable();
    t.setCenter(4.0, -6.0);
    std::unique_ptr<WaferDevice> copy(WaferDevice::copyOf(t));
    double x = 0.0, y = 0.0;
    copy->getCenter(x, y);
    EXPECT_EQ(x, 4.0);
    EXPECT_EQ(y, -6.0);
    EXPECT_EQ(copy->getName(), PtString("WaferDevice"));
    EXPECT_EQ(copy->hasNoMonitor(), 1);
    for (int32_t d = 0; d < WaferDevice::DEV_COUNT; ++d)
        EXPECT_EQ(copy->device(WaferDevice::Device(d)), t.device(WaferDevice::Device(d))) << d;
    ASSERT_EQ(copy->absMoveX(5.0), 1);
    ASSERT_EQ(copy->wt(-1), 1);
    EXPECT_EQ(drain(copy->events()), (std::vector<int32_t>{WAFER_X_MOVING, WAFER_X_STOPPED}));
    EXPECT_TRUE(drain(t.events()).empty());
    copy.reset();
    EXPECT_NEAR(t.getCurPosX(), 5.0, 1e-6) << "the original's axis is still there";
    ASSERT_EQ(t.absMoveX(0.0), 1);
    EXPECT_EQ(t.wt(-1), 1);
}

TEST_F(WaferDeviceAcceptance, DestroyingTheTableDuringALongMoveStopsAndJoinsItsWorker)
{
    // Catches the table freed under a worker that still waits for its axis.
    WaferDevice& t = initialisedTable();
    ASSERT_EQ(t.absVelMoveY(100.0, 1.0, -1.0), 1);  // minutes of axis time
    ASSERT_TRUE(waitUntil([&] { return axisOf(WaferDevice::DEV_Y).isBusy() == 1; }));
    linAx* y = &axisOf(WaferDevice::DEV_Y);
    y->Remember();
    // The acknowledge stretched to 10 s; Y brakes in steps of half a second.
    EXPECT_TRUE(endsPromptly([&] { m_table.reset(); }, [&] { y->motKill(); }, 10.0))
        << "the destruction stops the axis the worker waits for";
    EXPECT_TRUE(waitUntil([&] { return y->isBusy() == 0; })) << "the axis was stopped";
    EXPECT_EQ(y->wt(0), 1) << "and is usable";
    y->Forget();
}

// ---- The processes as the device factory builds them ----------------------------------------

TEST_F(WaferDeviceAcceptance, SurfaceDetectionIsTheControllerProgramOnlyWhenZAndContactAreBothHardware)
{
    // Catches the controller program chosen while either device is simulated (or the
    // simulation while both are real), or a simulated process left without its simulator.
    struct Row {
        const char* name;
        int32_t zType, contactType;
        bool simulated;
    } rows[] = {
        {"BothSimulated", kLLDSimulated, kLLDSimulated, true},
        {"OnlyZOnTheController", kLLDHardware, kLLDSimulated, true},
        {"OnlyContactOnTheController", kLLDSimulated, kLLDHardware, true},
        {"BothOnTheController", kLLDHardware, kLLDHardware, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(factory().setObjectType(LLD_O_AXIS_HEAD_Z, r.zType), 1);
        ASSERT_EQ(factory().setObjectType(LLD_O_SEN_PUTOOL_CONTACT, r.contactType), 1);
        EXPECT_EQ(isSurfaceDetectSimulated(factory()), r.simulated);
        FactoryProcess<rtProc> process = createSurfaceDetectProcess();
        ASSERT_TRUE(process);
        EXPECT_EQ(process->isInit(), 1);
        auto* sim = dynamic_cast<simRTMoveZdiscontact*>(process.get());
        EXPECT_EQ(sim != nullptr, r.simulated);
        EXPECT_EQ(dynamic_cast<hwRTMoveZdiscontact*>(process.get()) != nullptr, !r.simulated);
        if (sim) {
            EXPECT_TRUE(sim->simulator());
        }
    }

    // The fully simulated process drives the factory's head Z axis.
    ASSERT_EQ(factory().setObjectType(LLD_O_AXIS_HEAD_Z, kLLDSimulated), 1);
    ASSERT_EQ(factory().setObjectType(LLD_O_SEN_PUTOOL_CONTACT, kLLDSimulated), 1);
    linAx* z = factory().getAxis(LLD_O_AXIS_HEAD_Z);
    ASSERT_TRUE(z);
    ASSERT_EQ(z->init(nullptr), 1);
    ASSERT_EQ(z->wt(-1), 1);
    {
        FactoryProcess<rtProc> process = createSurfaceDetectProcess();
        ASSERT_EQ(process->ParSet(RT_SEARCH_VEL, 10.0), 1);
        ASSERT_EQ(process->ParSet(RT_SEARCH_HEIGHT, 1.0), 1);
        ASSERT_EQ(process->ParSet(RT_MAX_DIST, 3.0), 1);
        ASSERT_EQ(process->execute(), 1);
        EXPECT_EQ(process->waitFor(RT_ENDED, -1), 1);
        EXPECT_DOUBLE_EQ(z->tarPosGet(), 3.0);
    }
    z->Forget();
}

TEST_F(WaferDeviceAcceptance, JointMotionUsesHeadYOnlyOnAPelsiraMachineOnTheController)
{
    // Catches the Pelsira option ignored, applied to the simulation, or the simulated /
    // controller choice made from the wrong axes.
    motion::hooks::ScopedCallLog recordedCalls;
    std::vector<linAx*> held;
    auto hardware = [&](int32_t id, int32_t axisNumber) {
        ASSERT_EQ(factory().setObjectType(id, kLLDHardware), 1);
        linAx* a = factory().getAxis(id);
        ASSERT_TRUE(a);
        setNumber(a->generalParList(), "Axis Number", axisNumber);
        motion::hooks::controller(0).enable(axisNumber);
        held.push_back(a);
    };
    hardware(LLD_O_AXIS_HEAD_X, 6);
    hardware(LLD_O_AXIS_HEAD_Y, 7);
    hardware(LLD_O_AXIS_WH_Y, 8);
    struct Row {
        const char* name;
        int32_t pelsira;
        int32_t headYType, whYType;
        const char* segment;  // the controller's axis list; null: simulated
    } rows[] = {
        {"WorkholderYOnTheController", 0, kLLDSimulated, kLLDHardware, "acsc_Segment(4,{6 8})"},
        {"PelsiraHeadYOnTheController", 1, kLLDHardware, kLLDSimulated, "acsc_Segment(4,{6 7})"},
        {"PelsiraWithHeadYSimulated", 1, kLLDSimulated, kLLDHardware, nullptr},
        {"WorkholderYSimulated", 0, kLLDHardware, kLLDSimulated, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        m_session->root()->setPelsiraMachine(r.pelsira);
        ASSERT_EQ(factory().setObjectType(LLD_O_AXIS_HEAD_Y, r.headYType), 1);
        ASSERT_EQ(factory().setObjectType(LLD_O_AXIS_WH_Y, r.whYType), 1);
        FactoryProcess<JointMotion> joint = createJointMotion();
        ASSERT_TRUE(joint);
        EXPECT_EQ(dynamic_cast<hwJointMotion*>(joint.get()) != nullptr, r.segment != nullptr);
        if (!r.segment) {
            EXPECT_TRUE(dynamic_cast<simJointMotion*>(joint.get()));
            continue;
        }
        motion::hooks::clearCallLog();
        ASSERT_EQ(joint->move(3.0, 4.0, 10.0), 1);
        EXPECT_EQ(joint->wt(-1), 1);
        // The controller runs the line after the call: let it end before the next row.
        EXPECT_TRUE(waitUntil([] { return !motion::hooks::controller(0).isMoving(6); }));
        std::vector<std::string> segments;
        for (const auto& call : motion::hooks::callLog())
            if (call.name == "acsc_Segment")
                segments.push_back(call.name + "(" + call.args + ")");
        EXPECT_EQ(segments, std::vector<std::string>{r.segment});
    }
    for (linAx* a : held)
        a->Forget();
}

}  // namespace
}  // namespace engine::test
