// The press steps (sintering, precising, fluxing) on the simulated machine, and the tool
// exchange driven by a client through IBHead: take, put and exchange at the tool station,
// the holder checks, the recovery after a failed tool command and the busy refusals.

#include "bhead_fixture.h"

#include "comrt/variant.h"
#include "engine/db/carriers.h"
#include "engine/db/die.h"
#include "engine/db/pup_tool.h"
#include "engine/db/tool_station.h"
#include "engine/devices/core/tests/log_capture.h"
#include "engine/devices/io/effector.h"
#include "engine/devices/io/sensor.h"
#include "engine/devices/realtime/rt_proc.h"
#include "motion/test_hooks.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

using comrt::ComPtr;

namespace bondheadtest {
namespace {

constexpr double kReset = 5.0;
constexpr double kThickness = 0.5;  // the die's default

bool near(double a, double b) { return std::fabs(a - b) < 1e-6; }

// Records, in order, every change of a few named values (axis targets, outputs; values that
// change in steps) while it lives: "Z=5", "X=30", ... Changes first seen together are
// recorded in the order of the probes.
class ChangeRecorder {
public:
    using Probe = std::pair<std::string, std::function<double()>>;
    explicit ChangeRecorder(std::vector<Probe> probes) : m_probes(std::move(probes)), m_last(m_probes.size())
    {
        m_last = snapshot();
        m_thread = std::thread([this] {
            while (!m_stop) {
                poll();
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            poll();
        });
    }
    ~ChangeRecorder() { stop(); }
    std::vector<std::string> stop()
    {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        std::lock_guard guard(m_lock);
        return m_changes;
    }
    std::vector<double> valuesOf(const std::string& name)
    {
        std::vector<double> out;
        std::lock_guard guard(m_lock);
        for (const auto& c : m_values)
            if (c.first == name) out.push_back(c.second);
        return out;
    }

private:
    // Reads every probe, once more and again until two readings in a row agree: the probes
    // are read one after another, so a single reading can pair an earlier probe's old value
    // with a later probe's new one, a state the machine never was in, and record two changes
    // in the wrong order. Two equal readings show a state that held at one moment.
    std::vector<double> snapshot()
    {
        std::vector<double> reading(m_probes.size());
        auto read = [&] {
            for (size_t i = 0; i < m_probes.size(); ++i) reading[i] = m_probes[i].second();
        };
        read();
        for (;;) {
            const std::vector<double> previous = reading;
            read();
            if (reading == previous) return reading;
        }
    }
    void poll()
    {
        const std::vector<double> values = snapshot();
        for (size_t i = 0; i < m_probes.size(); ++i) {
            const double v = values[i];
            if (v == m_last[i]) continue;
            m_last[i] = v;
            std::lock_guard guard(m_lock);
            m_changes.push_back(m_probes[i].first + "=" + num(v));
            m_values.emplace_back(m_probes[i].first, v);
        }
    }
    static std::string num(double v)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%g", v);
        return text;
    }

    std::vector<Probe> m_probes;
    std::vector<double> m_last;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::vector<std::string> m_changes;
    std::vector<std::pair<std::string, double>> m_values;
    std::thread m_thread;
};

// Position of the first entry equal to text; -1 when none.
int positionOf(const std::vector<std::string>& list, const std::string& text)
{
    auto it = std::find(list.begin(), list.end(), text);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

class PressAndToolTest : public BondHeadTest {
protected:
    void SetUp() override
    {
        BondHeadTest::SetUp();
        m_classes.add({&CLSID_Die, &CLSID_PUpTool, &CLSID_ToolStation, &CLSID_Tool});
    }
    void TearDown() override
    {
        if (m_detector) m_detector->setThreshold(m_threshold);
        BondHeadTest::TearDown();
    }
    void machine()
    {
        initialisedAxes();
        bonder().setResetHeight(kReset);
        ASSERT_EQ(head().getYAxis()->travelSet(100.0), 1);
    }
    Die& makeDie(const char* name)
    {
        EXPECT_EQ(bonder().addNewDie(name), 1);
        Die* d = bonder().getDieByName(name);
        EXPECT_NE(d, nullptr);
        return *d;
    }
    static void set(ParList& list, const char* name, const std::string& text)
    {
        Parameter* p = list.getPar(name);
        ASSERT_NE(p, nullptr) << name;
        EXPECT_EQ(p->setValString(text), 1) << name << " = " << text;
        p->Forget();
    }
    eff* output(int32_t id)
    {
        eff* e = factory().getEffector(id);
        if (e) e->Forget();  // the factory keeps it
        return e;
    }
    // The die detector reads "a die" always or never.
    void dieDetector(bool alwaysADie)
    {
        sensor* s = factory().getSensor(LLD_O_SEN_PUTOOL_DIE_DETECTOR);
        ASSERT_NE(s, nullptr);
        s->Forget();
        if (!m_detector) {
            m_detector = s;
            m_threshold = s->threshold();
        }
        s->setThreshold(alwaysADie ? -1.0 : 1e9);
    }
    double searchParameter(int32_t which)
    {
        double v = 0.0;
        EXPECT_EQ(head().surfaceDetectProcess()->parGetLocked(which, v), 1);
        return v;
    }
    ToolSlot* slotNamed(const char* name)
    {
        ToolSlot* s = head().getToolStation()->getSlot(name);
        if (s) s->Forget();  // the station keeps it
        return s;
    }

    sensor* m_detector = nullptr;
    double m_threshold = 0.0;
};

// ---- Sintering, precising, fluxing --------------------------------------------------------

enum class Press { Sinter, Precise, Flux };

struct PressRow {
    const char* name;
    Press kind;
    double surface;        // the Z the step presses on, before the die's thickness
    double stationX, stationY;
    double ySign;          // how the tool's Y correction enters the target
    const char* command;   // the head's failure record
};

const PressRow kPressRows[] = {
    {"sintering", Press::Sinter, 18.0, 50.0, 30.0, +1.0, "BHead::SINTERING"},
    {"precising", Press::Precise, 15.0, 30.0, 20.0, -1.0, "BHead::PRECISING"},
    {"fluxing", Press::Flux, 12.0, 40.0, 25.0, -1.0, "BHead::FLUX"},
};

class DispenseAndToolExchangeAcceptanceSinter : public PressAndToolTest {
protected:
    void SetUp() override
    {
        PressAndToolTest::SetUp();
        machine();
        bonder().setStationValue("Preciser Station X", 30.0);
        bonder().setStationValue("Preciser Station Y", 20.0);
        bonder().setStationValue("Preciser Station Z", 15.0);
        bonder().setStationValue("Head Fluxing Station X", 40.0);
        bonder().setStationValue("Head Fluxing Station Y", 25.0);
        bonder().setStationValue("Head Fluxing Station Z", 12.0);
        // A mounted tool with head offsets, so both corrections are not zero.
        head().getPUpTool()->putToolName("Tool 1");
        head().getPUpTool()->setToolOffsetX(2.0);
        head().getPUpTool()->setToolOffsetY(1.5);
    }
    // A die with short hold times (and its sinter carrier for sintering).
    Die& pressDie(const char* name, bool solenoid = false)
    {
        Die& d = makeDie(name);
        ParList& sinter = *d.getSinterParList();
        set(sinter, "Touch Down Time", "100");
        set(sinter, "Bond Solenoid", solenoid ? "Yes" : "No");
        set(sinter, "Solenoid delay", "0");
        set(sinter, "Solenoid time", "50");
        set(d.getPrecisingParList(), "Precising Placement Time", "100");
        set(d.getFluxingParList(), "Fluxing Time", "100");
        return d;
    }
    int post(const PressRow& r, Die& d, int32_t demo, engine::ErrorOut error = nullptr)
    {
        switch (r.kind) {
        case Press::Sinter: return head().Sintering(&d, r.stationX, r.stationY, r.surface, demo, error);
        case Press::Precise: return head().precising(&d, demo, error);
        case Press::Flux: return head().flux(&d, demo, error);
        }
        return 0;
    }
};

TEST_F(DispenseAndToolExchangeAcceptanceSinter, EachStepPressesAtItsStationWithItsCorrectionAndLimit)
{
    // Catches a wrong station, a Y correction with the wrong sign, a search limit other than
    // the contact + 3.0, a demo step that goes down to the contact or checks the die, and a
    // flux motor or preciser vacuum left in the wrong state.
    const double xCorrection = head().getPUpTool()->getXCorrection(0.0);
    const double yCorrection = head().getPUpTool()->getYCorrection(0.0);
    ASSERT_TRUE(near(xCorrection, 2.0) && near(yCorrection, 1.5));
    int n = 0;
    for (const PressRow& r : kPressRows) {
        for (int32_t demo : {0, 1}) {
            SCOPED_TRACE(std::string(r.name) + (demo ? " demo" : ""));
            Die& d = pressDie(("P" + std::to_string(n++)).c_str());
            dieDetector(!demo);  // a demo step would fail here if it checked the die
            const double contact = r.surface - kThickness;
            ChangeRecorder z({{"Z", [&] { return head().getZAxis()->tarPosGet(); }}});
            ASSERT_EQ(post(r, d, demo), 1);
            ASSERT_EQ(head().wt(-1), 1) << head().errCopy()->reportText();
            z.stop();
            if (demo) {  // a search consumes its limit; its deepest target shows it below
                EXPECT_TRUE(near(searchParameter(engine::RT_MAX_DIST), contact + 3.0));
            }
            EXPECT_TRUE(near(head().getXAxis()->tarPosGet(), r.stationX + xCorrection));
            EXPECT_TRUE(near(head().getYAxis()->tarPosGet(), r.stationY + r.ySign * yCorrection));
            const auto targets = z.valuesOf("Z");
            ASSERT_FALSE(targets.empty());
            const double deepest = *std::max_element(targets.begin(), targets.end());
            EXPECT_TRUE(near(deepest, demo ? contact - 3.0 : contact + 3.0)) << deepest;
            EXPECT_TRUE(near(head().getZAxis()->tarPosGet(), kReset));
            EXPECT_EQ(output(LLD_O_EFF_FLUXER_MOTOR)->valGet(), r.kind == Press::Flux ? 1.0 : 0.0);
            if (eff* vacuum = bonder().getPreciserVacuumEff()) {
                EXPECT_EQ(vacuum->valGet(), 0.0);
            }
        }
    }
}

TEST_F(DispenseAndToolExchangeAcceptanceSinter, TheBondSolenoidFiresOnlyWhenTheSinterCarrierAsks)
{
    // Catches a solenoid started for a carrier whose "Bond Solenoid" is "No", or not started
    // for "Yes" (also in demo mode).
    eff* solenoid = output(LLD_O_EFF_BOND_SOLENOID);
    ASSERT_NE(solenoid, nullptr);
    const PressRow& sinter = kPressRows[0];
    for (bool wanted : {false, true}) {
        SCOPED_TRACE(wanted ? "Yes" : "No");
        Die& d = pressDie(wanted ? "S1" : "S0", wanted);
        int32_t id = 0;
        while (solenoid->events().tryTake(id)) {
        }
        ASSERT_EQ(post(sinter, d, 1), 1);
        ASSERT_EQ(head().wt(-1), 1) << head().errCopy()->reportText();
        bool on = false;
        auto sawOn = [&] {
            while (solenoid->events().tryTake(id)) on |= id == eff::EffectorOn;
            return on;
        };
        if (wanted)
            EXPECT_TRUE(runUntil(sawOn));
        else
            EXPECT_FALSE(sawOn());
    }
}

TEST_F(DispenseAndToolExchangeAcceptanceSinter, RefusalsAndFailuresLeaveTheirRecords)
{
    // Catches a sintering step without a sinter carrier that creates one or moves, a reset
    // height below zero that is posted, and a lost die that is not reported.
    const PressRow& sinter = kPressRows[0];
    {
        Die& bare = makeDie("Bare");
        ASSERT_EQ(bare.getSinterCarrier(), nullptr);
        const double x = head().getXAxis()->tarPosGet();
        engine::test::LogCapture log;
        std::unique_ptr<engine::EngineError> error;
        EXPECT_EQ(post(sinter, bare, 0, &error), 0);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->code(), 1022);
        EXPECT_NE(error->reportText().find("object missing"), std::string::npos);
        EXPECT_EQ(bare.getSinterCarrier(), nullptr) << "nothing was made";
        EXPECT_EQ(head().wt(0), 1) << "nothing was posted";
        EXPECT_EQ(head().getXAxis()->tarPosGet(), x);
    }
    {
        Die& d = pressDie("Low");
        bonder().setResetHeight(-0.001);
        engine::test::LogCapture log;
        std::unique_ptr<engine::EngineError> error;
        EXPECT_EQ(post(kPressRows[2], d, 0, &error), 0);
        EXPECT_TRUE(log.contains("reset Height is wrong")) << log.dump();
        EXPECT_EQ(error, nullptr) << "reported, not handed back";
        EXPECT_EQ(head().wt(0), 1);
        bonder().setResetHeight(kReset);
    }
    struct Row {
        const PressRow& step;
        const char* text;
    } rows[] = {{kPressRows[0], "There is a no die on pickup tool after sintering"},
                {kPressRows[2], "There is a no die on pickup tool after fluxing"},
                {kPressRows[1], "BHead::privatePrecising"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.step.name);
        Die& d = pressDie((std::string("Lost ") + r.step.name).c_str());
        dieDetector(false);
        engine::test::LogCapture log;
        ASSERT_EQ(post(r.step, d, 0), 1);
        EXPECT_EQ(head().wt(-1), 0);
        auto error = head().errCopy();
        EXPECT_EQ(error->code(), 2);
        EXPECT_NE(error->reportText().find(r.step.command), std::string::npos) << error->reportText();
        EXPECT_TRUE(log.contains(r.text)) << log.dump();
        head().errClear();
    }
}

// ---- Tool exchange --------------------------------------------------------------------------

// The tool exchange runs on the simulated holder, which the station seats. Where a holder
// must misbehave, the holder sensor of the pick-up tool is a hardware input on the
// simulated controller (card 0, port 0, bit 0: where a new hardware sensor reads), driven
// by a rig that plays the holder: the station, lifted under the head, hands it one while
// the holder vacuum is on (holderOn, output 0); holderOff lets it go. The input is on
// while the head carries none. Each change comes well before the head looks at the sensor.
enum class Holder { Physical, OnlyAfterRetryForce, NeverSeen };

// A machine object's lock, for a rig that must act between two of its calls.
struct ObjectLock : sysObj {
    static CRITICAL_SECTION& of(sysObj& object) { return (object.*(&ObjectLock::lock))(); }
};

class HolderRig {
public:
    HolderRig(eff* holderVacuum, eff* stationLift, sensor* holderSensor, Force* force, Holder mode,
              bool carrying)
        : m_thread([=, this] {
              bool carries = carrying;
              while (!m_stop) {
                  if (holderVacuum->valGet() != 0.0)
                      carries = false;
                  else if (stationLift->valGet() != 0.0)
                      carries = true;
                  motion::hooks::controller(0).setInput(0, 0, mode == Holder::NeverSeen || !carries);
                  if (mode == Holder::OnlyAfterRetryForce && carries) {
                      // A holder not seated yet: every look that waits for the sensor now
                      // sees it flicker on (no holder), until the stronger force is asked
                      // for. A look waits only after it took the sensor's lock, so one that
                      // starts after the request can never see a flicker.
                      engine::CritSecLock held(ObjectLock::of(*holderSensor));
                      holderSensor->onEvent().reset();
                      if (force->requestedForce() != 1000.0) holderSensor->onEvent().pulse();
                  }
                  std::this_thread::yield();
              }
          })
    {
    }
    ~HolderRig()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class DispenseAndToolExchangeAcceptanceToolExchange : public PressAndToolTest {
protected:
    void SetUp() override
    {
        PressAndToolTest::SetUp();
        if (holderRig()) {
            motion::hooks::controller(0).setInput(0, 0, true);
            startSession([](Equipment&, LLDObjFactory& f) {
                ASSERT_EQ(f.setObjectType(LLD_O_SEN_PUTOOL_TOOL_HOLDER, kLLDHardware), 1);
            });
        }
        machine();
        head().getPUpTool()->bindDevices();
        for (const char* name : {"Tool 5", "Tool 6"}) {
            ToolSlot* s = slotNamed(name);
            ASSERT_NE(s, nullptr) << name;
            const double shift = name[5] == '5' ? 0.0 : 25.0;
            s->setField(&ToolSlot::m_x, 60.0 + shift);
            s->setField(&ToolSlot::m_y, 40.0);
            s->setField(&ToolSlot::m_z, 10.0);
            s->setField(&ToolSlot::m_t, 15.0);
            s->setField(&ToolSlot::m_homePosition, 3.0);
            s->setField(&ToolSlot::m_offsetX, 70.0 + shift);
            s->setField(&ToolSlot::m_offsetY, 45.0);
            s->setField(&ToolSlot::m_offsetZ, 8.0);
        }
        // An empty head, its holder vacuum on as a put leaves it.
        ASSERT_EQ(tool().holderOn(), 1);
        ASSERT_EQ(tool().wt(100000), 1);
    }
    // A hardware holder sensor driven by the rig in place of the simulated holder.
    virtual bool holderRig() const { return false; }
    PUpTool& tool() { return *head().getPUpTool(); }
    std::unique_ptr<HolderRig> rig(Holder mode)
    {
        sensor* holder = factory().getSensor(LLD_O_SEN_PUTOOL_TOOL_HOLDER);
        if (holder) holder->Forget();  // the factory keeps it
        const bool carrying = tool().getToolName() != "Empty Tool";
        return std::make_unique<HolderRig>(output(LLD_O_EFF_PUTOOL_HOLDER_VACUUM),
                                           output(LLD_O_EFF_TOOL_UPPER_LIMIT), holder, head().getForce(), mode,
                                           carrying);
    }
    // exchangeTool from the client, then the head's end.
    void exchange(const char* name)
    {
        ASSERT_EQ(clientHead()->exchangeTool(comrt::Bstr(name).get()), S_OK);
        ASSERT_EQ(clientHead()->Wt(-1), S_OK);
    }
    std::string errorText() { return head().errCopy()->reportText(); }
    // A slot's index as the station keeps it.
    int32_t indexOf(const char* name) { return slotNamed(name)->m_index; }
};

TEST_F(DispenseAndToolExchangeAcceptanceToolExchange, TheMountedAndWantedToolsDecideWhatIsPosted)
{
    // Catches a wrong decision between take, put and exchange, a wrong slot index, an
    // unknown tool that is posted, and a mounted tool that is changed at all.
    ASSERT_EQ(indexOf("Tool 5"), 4);
    struct Row {
        const char* name;
        const char* mounted;
        const char* wanted;
        const char* after;      // the mounted tool afterwards
        int32_t slot;           // the slot index afterwards; -1 unchanged
        const char* failure;    // the head's record, or "" when it is in no error
        const char* logText;    // a log line the call must leave, or ""
    } rows[] = {
        {"the mounted tool posts nothing", "Empty Tool", "Empty Tool", "Empty Tool", -1, "", ""},
        {"a tool on an empty head is taken", "Empty Tool", "Tool 5", "Tool 5", 4, "", "privateTakeTool"},
        {"the same tool again posts nothing", "Tool 5", "Tool 5", "Tool 5", -1, "", ""},
        {"another tool is exchanged", "Tool 5", "Tool 6", "Tool 6", 5, "", "privateTakeTool"},
        {"Empty Tool puts the tool back", "Tool 6", "Empty Tool", "Empty Tool", 5, "", ""},
        {"an empty name on an empty head fails in the worker", "Empty Tool", "", "Empty Tool", -1,
         "BHead::EXCHANGETOOL", "Tool Station slot was not found"},
        {"an unknown tool is refused", "Empty Tool", "No Such Tool", "Empty Tool", -1, "", "Tool slot was not found"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(tool().getToolName().str(), r.mounted);
        const int32_t slotBefore = head().getToolSlotIndex();
        engine::test::LogCapture log;
        exchange(r.wanted);
        EXPECT_EQ(tool().getToolName().str(), r.after);
        EXPECT_EQ(head().getToolSlotIndex(), r.slot < 0 ? slotBefore : r.slot);
        EXPECT_EQ(head().getNewToolName().str(), r.wanted);
        if (*r.failure) {
            EXPECT_EQ(head().isErr(), 1);
            EXPECT_NE(errorText().find(r.failure), std::string::npos) << errorText();
        } else {
            EXPECT_EQ(head().isOk(), 1) << errorText() << log.dump();
        }
        if (*r.logText) {
            EXPECT_TRUE(log.contains(r.logText)) << log.dump();
        } else {
            EXPECT_FALSE(log.contains("privateTakeTool")) << "nothing ran";
        }
        head().errClear();
    }
}

class DispenseAndToolExchangeAcceptanceHolderRig : public DispenseAndToolExchangeAcceptanceToolExchange {
protected:
    bool holderRig() const override { return true; }
};

TEST_F(DispenseAndToolExchangeAcceptanceHolderRig, TheHolderMayShowOnlyAfterTheStrongerForce)
{
    // Catches a take that gives up before the 1000.0 force, or one that succeeds with no
    // holder; the failing take is recovered (station down, Z at the reset height).
    {
        win::ScopedTimeScale unscaled{1.0};  // the first look waits long enough for a flicker
        auto holder = rig(Holder::OnlyAfterRetryForce);
        engine::test::LogCapture log;
        exchange("Tool 5");
        EXPECT_EQ(head().isOk(), 1) << errorText() << log.dump();
        EXPECT_EQ(tool().getToolName().str(), "Tool 5");
        EXPECT_EQ(head().isToolCmdFailed(), 0);
        EXPECT_EQ(head().getForce()->requestedForce(), 1000.0) << "seated by the stronger force";
    }
    {
        auto holder = rig(Holder::Physical);
        exchange("Empty Tool");
        ASSERT_EQ(head().isOk(), 1) << errorText();
    }
    auto holder = rig(Holder::NeverSeen);
    engine::test::LogCapture log;
    exchange("Tool 5");
    EXPECT_EQ(head().isErr(), 1);
    EXPECT_EQ(head().errCopy()->code(), 2);
    EXPECT_NE(errorText().find("BHead::TAKETOOL"), std::string::npos) << errorText();
    EXPECT_TRUE(log.contains("There is no tool holder on the Head")) << log.dump();
    EXPECT_EQ(head().getForce()->requestedForce(), 1000.0) << "the stronger force was tried";
    EXPECT_EQ(tool().getToolName().str(), "Empty Tool");
    // The recovery ran before the head became ready.
    EXPECT_EQ(head().isToolCmdFailed(), 1);
    EXPECT_TRUE(near(head().getZAxis()->tarPosGet(), kReset));
    EXPECT_EQ(output(LLD_O_EFF_TOOL_UPPER_LIMIT)->valGet(), 0.0) << "station lowered";
}

TEST_F(DispenseAndToolExchangeAcceptanceToolExchange, ATakeLeavesASlotByItsTypesOrder)
{
    // Catches the two ways out of a slot mixed up: type 1 leaves by the offset position and
    // turns T home before the station goes down; type 0 lowers the station first. (T is a
    // rotary axis: its target is relative, so its stop at home is recorded.)
    // T stands at home (a move passing through it does not count).
    auto tAtHome = [&] {
        linAx* t = head().getTAxis();
        return !t->isBusy() && std::fabs(t->curPosGet() - 3.0) < 1e-3;
    };
    for (int32_t type : {1, 0}) {
        SCOPED_TRACE(type);
        ToolSlot* slot = slotNamed("Tool 5");
        slot->m_type = type;
        slot->storeNow();
        ChangeRecorder moves({{"X", [&] { return head().getXAxis()->tarPosGet(); }},
                              {"Y", [&] { return head().getYAxis()->tarPosGet(); }},
                              {"Z", [&] { return head().getZAxis()->tarPosGet(); }},
                              {"Thome", [&] { return tAtHome() ? 1.0 : 0.0; }},
                              {"Station", [&] { return output(LLD_O_EFF_TOOL_UPPER_LIMIT)->valGet(); }}});
        engine::test::LogCapture log;
        ASSERT_EQ(clientHead()->takeTool(4), S_OK);
        ASSERT_EQ(clientHead()->Wt(-1), S_OK);
        const auto changes = moves.stop();
        std::string all;
        for (const auto& c : changes) all += c + " ";
        ASSERT_EQ(head().isOk(), 1) << errorText() << "\n" << all;
        EXPECT_EQ(tool().getToolName().str(), "Tool 5");
        const int lifted = positionOf(changes, "Station=1");
        const int lowered = positionOf(changes, "Station=0");
        const int home = positionOf(changes, "Thome=1");
        ASSERT_TRUE(lifted >= 0 && lowered > lifted && home >= 0) << all << log.dump();
        if (type == 1) {
            const int offsetZ = positionOf(changes, "Z=8");
            const int offsetX = positionOf(changes, "X=70");
            EXPECT_TRUE(lifted < offsetZ && offsetZ < offsetX && offsetX < home && home < lowered) << all;
        } else {
            EXPECT_EQ(positionOf(changes, "Z=8"), -1) << all;
            EXPECT_EQ(positionOf(changes, "X=70"), -1) << all;
            EXPECT_LT(lowered, home) << all;
        }
        EXPECT_TRUE(near(head().getZAxis()->tarPosGet(), kReset));
        ASSERT_EQ(clientHead()->putTool(4), S_OK);
        ASSERT_EQ(clientHead()->Wt(-1), S_OK);
        ASSERT_EQ(head().isOk(), 1) << errorText();
        EXPECT_EQ(tool().getToolName().str(), "Empty Tool");
    }
}

TEST_F(DispenseAndToolExchangeAcceptanceToolExchange, TakeAndExchangeAreRefusedWhileTheHeadWorks)
{
    // Catches a tool command posted over a running step, and an exchange refused as busy
    // that still changes the ultrasonic mount flag.
    Die& d = makeDie("Long");
    set(d.getFluxingParList(), "Fluxing Time", "3000");
    bonder().setStationValue("Head Fluxing Station Z", 12.0);
    for (int32_t flag : {1, 0}) {
        SCOPED_TRACE(flag);
        head().setUltrasonicMountFlag(flag);
        ASSERT_EQ(head().flux(&d, 1), 1);
        ASSERT_EQ(head().isBusy(), 1);
        engine::test::LogCapture log;
        std::unique_ptr<engine::EngineError> error;
        EXPECT_EQ(head().takeTool(4, &error), 0);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->code(), 1002);
        EXPECT_NE(error->reportText().find("BHead::takeTool"), std::string::npos);
        EXPECT_NE(error->reportText().find("Application Controller is busy"), std::string::npos);
        EXPECT_EQ(head().exchangeTool("Ultrasonic"), 0);
        EXPECT_TRUE(log.contains("Head is busy")) << log.dump();
        EXPECT_EQ(head().getUltrasonicMountFlag(), flag);
        ASSERT_EQ(head().wt(-1), 1) << "the running step completes: " << errorText();
    }
    EXPECT_EQ(tool().getToolName().str(), "Empty Tool");
}

}  // namespace
}  // namespace bondheadtest
