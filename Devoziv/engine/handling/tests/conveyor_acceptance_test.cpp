// The conveyor on the simulated machine: a transfer through the client's IMTS with its
// events, the hardware branch with scripted SMEMA lines on the simulated controller, the
// simulated branch B's pauses, the whole-second loops, the work-holder vacuum choice, and
// the conveyor's share of the set-up file, the equipment restore and changeParlist.

#include "handling_fixture.h"

#include "device_sinks.h"

#include "com/devoziv_lib_sinks.h"
#include "comrt/connection_point.h"
#include "comrt/test_hooks.h"
#include "engine/db/handling_devices.h"
#include "engine/db/log.h"
#include "engine/devices/core/log_sink.h"
#include "engine/devices/io/hw_binding.h"
#include "engine/devices/io/sim_sensor.h"
#include "engine/testing/wait_until.h"
#include "motion/test_hooks.h"
#include "win/test_hooks.h"

#include <pugixml.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

using comrt::ComPtr;

namespace handlingtest {
namespace {

namespace fs = std::filesystem;

// Records every log line; a reaction runs (on the logging thread) when a line holding its
// text is written.
class ScriptedLog {
public:
    ScriptedLog()
    {
        engine::setLogSink([this](const std::string& text, int32_t level) {
            std::function<void()> react;
            {
                std::lock_guard guard(m_lock);
                m_lines.push_back({text, level});
                if (!m_trigger.empty() && text.find(m_trigger) != std::string::npos) react = std::exchange(m_react, {});
            }
            if (react) react();
        });
    }
    ~ScriptedLog() { engine::setLogSink({}); }

    void on(const std::string& trigger, std::function<void()> react)
    {
        std::lock_guard guard(m_lock);
        m_trigger = trigger;
        m_react = std::move(react);
    }
    // The level of the first line that holds text, or -1.
    int32_t levelOf(const std::string& text) const
    {
        std::lock_guard guard(m_lock);
        for (const auto& [t, level] : m_lines)
            if (t.find(text) != std::string::npos) return level;
        return -1;
    }
    bool has(const std::string& text) const { return levelOf(text) >= 0; }
    std::string dump() const
    {
        std::lock_guard guard(m_lock);
        std::string out;
        for (const auto& [t, level] : m_lines) out += t + "|" + std::to_string(level) + "\n";
        return out;
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::pair<std::string, int32_t>> m_lines;
    std::string m_trigger;
    std::function<void()> m_react;
};

// An input line of card 0 the hardware twins read.
struct Line {
    int32_t id;
    int32_t port;
    int32_t bit;
};

class HandlingAcceptanceConveyor : public HandlingTest {
protected:
    void SetUp() override
    {
        HandlingTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NE(conveyorPtr(), nullptr) << "every machine has its conveyor";
    }

    MTS* conveyorPtr() { return dynamic_cast<MTS*>(root().m_mts); }
    MTS& conveyor() { return *conveyorPtr(); }

    void setParameter(const char* name, const std::string& value)
    {
        Parameter* p = conveyor().getParList().getPar(PtString(name));
        ASSERT_NE(p, nullptr) << name;
        EXPECT_EQ(p->setValString(PtString(value)), 1);
        p->Forget();
    }
    std::string parameter(MTS& m, const char* name)
    {
        Parameter* p = m.getParList().getPar(PtString(name));
        if (!p) return "<missing>";
        std::string v = p->getValString().str();
        p->Forget();
        return v;
    }

    static void drive(const Line& l, bool on) { motion::hooks::controller(0).setInput(l.port, l.bit, on); }

    ComPtr<IMTS> face()
    {
        m_classes.add({&CLSID_MTS});
        return ComPtr<IMTS>::adopt(conveyor().getProxy());
    }
};

TEST_F(HandlingAcceptanceConveyor, AClientTransferOnTheSimulatedMachineRaisesBothEventsOnItsThread)
{
    // Catches a transfer that fails on the all-simulated machine, events that never reach
    // the client's sink, come in the other order or off the client's thread.
    ComPtr<IMTS> mts = face();
    ASSERT_TRUE(mts);
    auto sink = comrt::make<equipmenttest::MTSSink>();
    uint32_t cookie = 0;
    ASSERT_EQ(comrt::advise(mts.get(), _IMTSEvents::iid, sink->identity(), &cookie), S_OK);
    EXPECT_EQ(conveyor().isSimulating(), 1);
    EXPECT_EQ(bSenSmemaOut.load(), 1);

    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(mts->Start(&ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    EXPECT_TRUE(eventually([&] { return sink->log.names.size() >= 2; }));
    EXPECT_EQ(sink->log.names, (std::vector<std::string>{"MTSStarted", "MTSFinished"}));
    EXPECT_EQ(sink->log.offGui, 0);

    ComPtr<IParams> params;
    ASSERT_EQ(mts->get_ParList(params.put()), S_OK);
    EXPECT_TRUE(params);
    comrt::unadvise(mts.get(), _IMTSEvents::iid, cookie);
}

TEST_F(HandlingAcceptanceConveyor, AStartWithoutTheVacuumNeverTouchesItAndInitTakesItBack)
{
    // Catches a vacuum step that runs although the transfer was started without the
    // work-holder vacuum, or an init that leaves the choice as the last start set it.
    m_outputs.clear();
    ASSERT_EQ(conveyor().startMTS(0), 1);
    EXPECT_TRUE(m_outputs.writesOf("Workholder Vacuum Effector").empty());
    EXPECT_EQ(conveyor().usesWHVacuum(), 0);
    conveyor().setLastBoat(1);
    conveyor().init();
    EXPECT_EQ(conveyor().usesWHVacuum(), 1);
    EXPECT_EQ(conveyor().isLastBoat(), 0);
    m_outputs.clear();
    ASSERT_EQ(conveyor().startMTS(1), 1);
    EXPECT_EQ(valuesOf("Workholder Vacuum Effector"), std::vector<double>{1.0});
}

TEST_F(HandlingAcceptanceConveyor, SimulatedBranchBPausesInPlaceOfItsLoopsAndSetsNeitherReadyNorBusy)
{
    // Catches branch B that runs its position loops against the simulated conveyor (which
    // never moves) or drives the machine's ready/busy output while simulating.
    ASSERT_EQ(factory().setObjectType(LLD_O_SEN_SMEMA_OUT, kLLDHardware), 1);
    conveyor().init();
    ASSERT_EQ(bSenSmemaOut.load(), 0);
    ASSERT_EQ(conveyor().isSimulating(), 1);
    ScriptedLog log;
    m_outputs.clear();
    const uint64_t before = win::testing::threadPausedMs();
    EXPECT_EQ(conveyor().startMTS(1), 1);
    EXPECT_GE(win::testing::threadPausedMs() - before, 5000u) << "the pauses of 3000 and 2000 ms";
    EXPECT_TRUE(m_outputs.writesOf("Telvaro").empty());
    EXPECT_TRUE(log.has("************ performMTS ****************"));
    EXPECT_FALSE(log.has("performMTS, SMEMA OUT TRUE, SIMULATED"));
}

TEST_F(HandlingAcceptanceConveyor, TheWholeSecondLoopWaitsOnceWhenTheTimeoutIsUnderASecond)
{
    // Catches the branch-A loop's seconds counted wrongly: with a "Timeout" of 999 ms it
    // waits once for 200 ms and ends with the robot not ready; with 5000 ms it waits on and
    // sees a robot that is ready only after one second of the machine's clock, when a
    // loop that waited once would have given up.
    ASSERT_EQ(factory().setObjectType(LLD_O_SEN_OUTPUT_DEVICE_READY, kLLDHardware), 1);
    conveyor().init();
    ASSERT_EQ(bSenSmemaOut.load(), 1);
    win::ScopedTimeScale scale(0.5);
    const Line ready{LLD_O_SEN_OUTPUT_DEVICE_READY, 0, 0};  // the default binding
    sensor* readySensor = input(LLD_O_SEN_OUTPUT_DEVICE_READY);
    ASSERT_NE(readySensor, nullptr);
    struct Row {
        const char* name;
        const char* timeout;
        bool robotMissed;
    } rows[] = {{"under a second", "999", true}, {"five seconds", "5000", false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        drive(ready, false);
        ASSERT_TRUE(eventually([&] { return readySensor->isOn() == 0; }));
        setParameter("Timeout", r.timeout);
        ScriptedLog log;
        std::thread robot;
        log.on("checkConveyor::TimerStart:", [&] {
            if (r.robotMissed) return;  // never ready while the loop waits
            const uint64_t start = GetTickCount64();
            robot = std::thread([&, start] {
                if (engine::test::waitUntil([&] { return GetTickCount64() >= start + 1000; })) drive(ready, true);
            });
        });
        // A robot seen ready goes on to the clean-up, whose own wait is not this test's.
        const int result = conveyor().checkConveyor();
        if (r.robotMissed) {
            EXPECT_EQ(result, 0);
        }
        if (robot.joinable()) robot.join();
        EXPECT_EQ(log.has("CheckConveyour::Robot not ready"), r.robotMissed) << log.dump();
    }
}

TEST_F(HandlingAcceptanceConveyor, OnTheHardwareBranchABoardThatNeverArrivesIsAJam)
{
    // Catches a transfer on the SMEMA lines that reports success although "Board On WH"
    // never showed a board (the line stays on), misses the jam line or its level, or fires
    // its events out of order. The SMEMA-out line and the work-holder sensor share the
    // default input (card 0, port 0, bit 0): downstream takes the board, none comes.
    for (int32_t id : {LLD_O_SEN_BOARD_ON_WH, LLD_O_SEN_SMEMA_OUT, LLD_O_EFF_WH_VACUUM, LLD_O_EFF_Telvaro,
                       LLD_O_EFF_BOARD})
        ASSERT_EQ(factory().setObjectType(id, kLLDHardware), 1) << id;
    conveyor().init();
    ASSERT_EQ(bSenSmemaOut.load(), 0);
    ASSERT_EQ(conveyor().isSimulating(), 0);
    setParameter("Timeout", "1000");
    const Line shared{LLD_O_SEN_BOARD_ON_WH, 0, 0};
    drive(shared, true);
    sensor* onWH = input(LLD_O_SEN_BOARD_ON_WH);
    ASSERT_TRUE(eventually([&] { return onWH->isOn() == 1; }));

    ComPtr<IMTS> mts = face();
    ASSERT_TRUE(mts);
    auto sink = comrt::make<equipmenttest::MTSSink>();
    uint32_t cookie = 0;
    ASSERT_EQ(comrt::advise(mts.get(), _IMTSEvents::iid, sink->identity(), &cookie), S_OK);
    ScriptedLog log;
    VARIANT_BOOL ok = VARIANT_TRUE;
    ASSERT_EQ(mts->Start(&ok), S_OK);
    EXPECT_EQ(ok, VARIANT_FALSE) << log.dump();
    EXPECT_TRUE(log.has("************ cleanConveyor ****************")) << "the board on the work holder went out first";
    EXPECT_EQ(log.levelOf("performMTS::Jam no material on WH"), 4);
    EXPECT_EQ(log.levelOf("startMTS::privateStartMTS failed"), 4);
    EXPECT_TRUE(eventually([&] { return sink->log.names.size() >= 2; }));
    EXPECT_EQ(sink->log.names, (std::vector<std::string>{"MTSStarted", "MTSFinished"}));
    comrt::unadvise(mts.get(), _IMTSEvents::iid, cookie);
}

TEST_F(HandlingAcceptanceConveyor, OnTheHardwareBranchTheTransferSucceedsOnlyWhenTheElevatorReachesItsUpSensor)
{
    // Catches a hardware transfer that reports success before (or without) the elevator's
    // up sensor, fails although every line answers, or fires its events out of order. Each
    // hardware sensor has its own input line, bound as a machine's set-up binds it (stored,
    // read at the next start). The script: the work holder is empty and downstream takes
    // boards; once the board that was there has gone out (the pusher drawn back), the next
    // board arrives; the up sensor follows the elevator output when the row says so.
    const Line onWH{LLD_O_SEN_BOARD_ON_WH, 1, 0}, smemaOut{LLD_O_SEN_SMEMA_OUT, 1, 1},
        elevator{LLD_O_SEN_ELEVATOR, 1, 2};
    for (int32_t id : {LLD_O_EFF_WH_VACUUM, LLD_O_EFF_Telvaro, LLD_O_EFF_BOARD})
        ASSERT_EQ(factory().setObjectType(id, kLLDHardware), 1) << id;
    for (const Line& l : {onWH, smemaOut, elevator}) {
        ASSERT_EQ(factory().setObjectType(l.id, kLLDHardware), 1) << l.id;
        sensor* s = input(l.id);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(engine::findParameter(s->generalParList(), engine::kPortNumber)->setValString(PtString(std::to_string(l.port))), 1);
        ASSERT_EQ(engine::findParameter(s->generalParList(), engine::kBitNumber)->setValString(PtString(std::to_string(l.bit))), 1);
        ASSERT_EQ(s->Store(3), 0);
    }
    ASSERT_EQ(factory().Store(3), 0);
    ASSERT_NO_FATAL_FAILURE(reopenSession());
    ASSERT_EQ(conveyor().isSimulating(), 0);
    ASSERT_EQ(bSenSmemaOut.load(), 0);
    setParameter("Timeout", "1000");

    ComPtr<IMTS> mts = face();
    ASSERT_TRUE(mts);
    struct Row {
        const char* name;
        bool upSensorComes;
    } rows[] = {{"the up sensor never on", false}, {"the up sensor follows the elevator", true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        drive(onWH, true);  // no board on the work holder
        drive(smemaOut, true);
        drive(elevator, false);
        sensor* upSensor = input(LLD_O_SEN_ELEVATOR);
        sensor* boardSensor = input(LLD_O_SEN_BOARD_ON_WH);
        ASSERT_TRUE(eventually([&] { return upSensor->isOn() == 0 && boardSensor->isOn() == 1; }))
            << "each sensor reads its own line";
        m_outputs.clear();
        std::atomic<bool> done{false};
        std::thread script([&] {
            bool boardIn = false, raised = false;
            while (!done.load() && !(boardIn && raised)) {
                if (!boardIn && !m_outputs.writesOf("Pusher").empty()) {
                    drive(onWH, false);
                    boardIn = true;
                }
                for (const auto& w : m_outputs.writesOf("Elevator"))
                    if (!raised && w.value == 1.0) {
                        if (r.upSensorComes) drive(elevator, true);
                        raised = true;
                    }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        auto sink = comrt::make<equipmenttest::MTSSink>();
        uint32_t cookie = 0;
        ASSERT_EQ(comrt::advise(mts.get(), _IMTSEvents::iid, sink->identity(), &cookie), S_OK);
        ScriptedLog log;
        VARIANT_BOOL ok = r.upSensorComes ? VARIANT_FALSE : VARIANT_TRUE;
        EXPECT_EQ(mts->Start(&ok), S_OK);
        done = true;
        script.join();
        EXPECT_EQ(ok, r.upSensorComes ? VARIANT_TRUE : VARIANT_FALSE) << log.dump();
        EXPECT_FALSE(log.has("Jam")) << log.dump();
        EXPECT_EQ(log.has("privateStartMTS::performMTS failed"), !r.upSensorComes);
        EXPECT_EQ(valuesOf("Elevator").back(), 1.0) << "the elevator was raised";
        EXPECT_TRUE(eventually([&] { return sink->log.names.size() >= 2; }));
        EXPECT_EQ(sink->log.names, (std::vector<std::string>{"MTSStarted", "MTSFinished"}));
        comrt::unadvise(mts.get(), _IMTSEvents::iid, cookie);
    }
}

TEST_F(HandlingAcceptanceConveyor, TheSetupElementRoundTripsAndASwappedAttributeChangesNothing)
{
    // Catches an "MTS" element that is not written, not read back, or read by position
    // from a "Param" whose attributes were written the other way round (which would look
    // a parameter up by its value).
    const fs::path file = m_root.path() / "setup.xml";
    setParameter("Search Velocity", "123.5");
    ASSERT_EQ(m_session->ExportToXML(PtString(file.string())), 1);
    setParameter("Search Velocity", "50");
    ASSERT_EQ(m_session->ImportFromXML(PtString(file.string())), 1);
    EXPECT_EQ(std::stod(parameter(conveyor(), "Search Velocity")), 123.5);

    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(file.c_str()));
    pugi::xml_node param = doc.child("Setup").child("MTS").child("GeneralParList").child("Param");
    ASSERT_STREQ(param.first_attribute().name(), "ParName");
    ASSERT_STREQ(param.attribute("ParName").value(), "Input Velocity");
    // Swapped: "ParValue" first, then "ParName".
    const std::string value = param.attribute("ParValue").value();
    param.remove_attribute("ParName");
    param.append_attribute("ParName").set_value("Input Velocity");
    param.attribute("ParValue").set_value("999");
    ASSERT_STREQ(param.first_attribute().name(), "ParValue");
    ASSERT_TRUE(doc.save_file(file.c_str()));
    setParameter("Search Velocity", "50");
    EXPECT_EQ(m_session->ImportFromXML(PtString(file.string())), 0);
    EXPECT_EQ(std::stod(parameter(conveyor(), "Search Velocity")), 50.0);
    EXPECT_EQ(parameter(conveyor(), "Input Velocity"), value);
}

TEST_F(HandlingAcceptanceConveyor, ARestoreKeepsTheCopiedParametersAndChangeParlistResetsThem)
{
    // Catches a restore that leaves the conveyor as it was, loses the backup's values, or
    // leaves the copy without its devices; a changeParlist that keeps edited values; and
    // the replaced log kept in memory until the equipment closes.
    setParameter("Output Velocity", "77");
    ASSERT_EQ(conveyor().Store(3), 0);
    const fs::path backup = m_root.path() / "Quivra" / "Backup";
    ASSERT_TRUE(bonder().copyAllDB(PtString(backup.string())));
    setParameter("Output Velocity", "11");
    MTS* before = conveyorPtr();
    const int64_t oldLog = root().getLog()->GetID();

    ASSERT_EQ(m_session->RestoreEquipment(PtString(backup.string())), 1);
    ASSERT_NE(conveyorPtr(), nullptr);
    EXPECT_NE(conveyorPtr(), before);
    EXPECT_EQ(std::stod(parameter(conveyor(), "Output Velocity")), 77.0);
    EXPECT_EQ(conveyor().startMTS(1), 1) << "the copy is bound to the machine's devices";
    ASSERT_NE(root().getLog()->GetID(), oldLog);
    PtObject* resident = engine::mainDatabase()->findResident(oldLog);
    EXPECT_EQ(resident, nullptr) << "the replaced log left memory";
    if (resident) resident->Forget();

    m_session->changeParlist();
    EXPECT_EQ(std::stod(parameter(conveyor(), "Output Velocity")), 400.0);
    EXPECT_EQ(conveyor().getTimeout(), 60000);
    EXPECT_EQ(conveyor().getParList().Count(), 7u);
}

}  // namespace
}  // namespace handlingtest

namespace handlingtest {
namespace {

// The equipment's face made in this process, over its own session.
class HandlingAcceptanceEquipment : public equipmenttest::GuiClientTest {
protected:
    void SetUp() override
    {
        GuiClientTest::SetUp();
        m_classes.add({&CLSID_MTS, &CLSID_Log, &CLSID_LLDConfigurator});
        ComPtr<IClassFactory> factory;
        ASSERT_EQ(comrt::moduleGetClassObject(devoziv::classes::serverModule(), CLSID_Equipment, IClassFactory::iid,
                                              factory.putVoid()),
                  S_OK);
        ASSERT_EQ(factory->CreateInstance(nullptr, IEquipment::iid, m_equipment.putVoid()), S_OK);
        ASSERT_EQ(m_equipment->Start(), S_OK);
    }
    void TearDown() override
    {
        if (m_equipment) {
            VARIANT_BOOL done = VARIANT_FALSE;
            m_equipment->Destroy(&done);
        }
        m_equipment = nullptr;
    }

    win::ScopedTimeScale m_scale{0.2};
    equipmenttest::InProcessClasses m_classes;
    ComPtr<IEquipment> m_equipment;
};

TEST_F(HandlingAcceptanceEquipment, GettersHandOutTheirWrappersOrSayTheyCouldNotBeMade)
{
    // Catches testAxis leaving the client's pointer as it was, and a getter that answers
    // S_OK with null when the wrapper cannot be made (the client then reads a missing
    // member where memory ran short).
    IAxis* axis = reinterpret_cast<IAxis*>(uintptr_t{0x1234});
    ASSERT_EQ(m_equipment->get_testAxis(&axis), S_OK);
    EXPECT_EQ(axis, nullptr);

    {
        comrt::hooks::ScopedRefusedClass noMTS(CLSID_MTS);
        comrt::hooks::ScopedRefusedClass noLog(CLSID_Log);
        comrt::hooks::ScopedRefusedClass noConfig(CLSID_LLDConfigurator);
        IMTS* mts = reinterpret_cast<IMTS*>(uintptr_t{0x1234});
        EXPECT_EQ(m_equipment->get_MTS(&mts), E_OUTOFMEMORY);
        EXPECT_EQ(mts, nullptr);
        ILog* log = reinterpret_cast<ILog*>(uintptr_t{0x1234});
        EXPECT_EQ(m_equipment->get_Logger(&log), E_OUTOFMEMORY);
        EXPECT_EQ(log, nullptr);
        ILLDConfigurator* config = reinterpret_cast<ILLDConfigurator*>(uintptr_t{0x1234});
        EXPECT_EQ(m_equipment->get_LLDConfig(&config), E_OUTOFMEMORY);
        EXPECT_EQ(config, nullptr);
    }
    ComPtr<IMTS> first, second;
    ASSERT_EQ(m_equipment->get_MTS(first.put()), S_OK);
    ASSERT_EQ(m_equipment->get_MTS(second.put()), S_OK);
    EXPECT_TRUE(first);
    EXPECT_EQ(first.get(), second.get());
    ComPtr<ILog> log;
    EXPECT_EQ(m_equipment->get_Logger(log.put()), S_OK);
    EXPECT_TRUE(log);
}

}  // namespace
}  // namespace handlingtest
