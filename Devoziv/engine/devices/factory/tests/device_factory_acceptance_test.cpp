// The device factory on a real database in a temporary data root: the devices a fresh
// start creates, what later starts keep, the kind switch, and the set-up file element.

#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/devices/axes/hw_axis.h"
#include "engine/devices/axes/sim_axis.h"
#include "engine/devices/io/acs_connections.h"
#include "motion/test_hooks.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/devices/io/hw_sensor.h"
#include "engine/devices/io/sim_effector.h"
#include "engine/devices/io/sim_sensor.h"
#include "odb/storage.h"
#include "win/timescale.h"

#include <pugixml.hpp>

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Gives each test its own empty data root. A test calls start() once for each program start it
// plays, and what passes from one start to the next is what was stored under that root.
class DeviceFactoryAcceptance : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test programs running at the same time apart, and the test name
        // keeps the tests of one program apart.
        m_root = fs::temp_directory_path() / ("factory-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A failed test leaves its folder behind, and a later process can get the same id, so old
        // contents are cleared first.
        fs::remove_all(m_root);
        fs::create_directories(m_root);
        // Both variables must be set before a session is made. The test bodies make the first one,
        // after SetUp has run.
        setenv("QUIVRA_ROOT", m_root.c_str(), 1);
        setenv("COMRT_REGISTRY", (m_root / "registry.txt").c_str(), 1);
    }
    void TearDown() override
    {
        // The session must close before the files under it are removed. After a failure the folder
        // stays on disk.
        m_session.reset();
        if (!HasFailure())
            fs::remove_all(m_root);
    }

    // Plays a restart on the same data root. The returned factory belongs to the new session, so
    // references and plain pointers got from an earlier start() must not be used after this call.
    LLDObjFactory& start()
    {
        // Without this line the assignment below would build the new session while the old one is
        // still open, since make_unique runs before the old object is destroyed.
        m_session.reset();
        m_session = std::make_unique<EquipmentSession>();
        auto* factory = dynamic_cast<LLDObjFactory*>(m_session->root()->getLLDObjFactory());
        EXPECT_TRUE(factory);
        return *factory;
    }

    // Turns a counted pointer into an owner that calls Forget when it goes. Owners local to a test
    // body go before TearDown closes the session. A test that closes or restarts the session
    // itself must let them go first.
    template <class T>
    static std::unique_ptr<T, void (*)(T*)> held(T* obj)
    {
        return {obj, [](T* o) {
                    if (o) o->Forget();
                }};
    }

    // Wraps the element in "Setup", the path by which the import tests find it again after loading
    // the text.
    static std::string exportText(LLDObjFactory& f)
    {
        pugi::xml_document doc;
        pugi::xml_node el = doc.append_child("Setup").append_child("LLDObjFactory");
        EXPECT_EQ(f.exportToXML(el), 1);
        std::ostringstream out;
        doc.save(out);
        return out.str();
    }

    fs::path m_root;
    std::unique_ptr<EquipmentSession> m_session;
};

// Ids without a device: for these the factory gives no object, type 0 and the name "None".
constexpr int32_t kNoDevice[] = {7, 8, 34, 39, 44};

// Walks the three id lists, asks for each id with the getter of its own kind and with that of
// another kind, and collects the ids to compare their number with the number of pairs.
TEST_F(DeviceFactoryAcceptance, FreshStartCreatesEveryDeviceSimulatedWithTheGoldenNamesAndTypes)
{
    // Catches a missing, doubled or hardware-chosen pair, a wrong name or I/O type, and
    // getters that hand out a device of the wrong kind.
    LLDObjFactory& f = start();
    EXPECT_EQ(f.m_pairs.GetNum(), 133u);

    // The texts are compared letter for letter, including the doubled "Limit" of id 28 and the
    // name "Elevator" shared by 100, 106 and 130. Tidying a name in the tables therefore fails
    // here.
    const std::map<int32_t, std::string> names = {
        {0, "WH axis"}, {6, "Head Focus axis"}, {9, "Emergency Stop Sensor"}, {28, "Motor YWH Rear Limit Limit"},
        {45, "Dispencer Rotation Forward Effector"}, {73, "Enable Solenoids"}, {80, "Wafer X Left Limit"},
        {100, "Elevator"}, {106, "Elevator"}, {107, "Telvaro"}, {109, "Motor Conveyor"}, {116, "Pusher"},
        {117, "Pusher"}, {130, "Elevator"}, {136, "Ultrasonic T Axis"}, {137, "Motor TUS Limit"}};
    for (const auto& [id, name] : names)
        EXPECT_EQ(f.getObjectName(id), name) << id;

    // One set serves sensors and effectors alike. An id missing from it must be digital.
    const std::set<int32_t> analog = {10, 11, 12, 15, 16, 38, 55, 56, 59, 60, 64};
    std::set<int32_t> seen;
    for (int32_t id : LLDObjFactory::getAllSensorsID()) {
        // Each getter result is held, so the reference is given back at the end of the pass. The
        // getter of the wrong kind must return null, which leaves nothing to release.
        auto s = held(f.getSensor(id));
        ASSERT_TRUE(dynamic_cast<simSen*>(s.get())) << id;
        EXPECT_EQ(s->type() == IO_TYPE_ANALOG, analog.count(id) == 1) << id;
        EXPECT_FALSE(f.getAxis(id)) << id;
        seen.insert(id);
    }
    for (int32_t id : LLDObjFactory::getAllEffectorsID()) {
        auto e = held(f.getEffector(id));
        ASSERT_TRUE(dynamic_cast<simEff*>(e.get())) << id;
        EXPECT_EQ(e->type() == IO_TYPE_ANALOG, analog.count(id) == 1) << id;
        EXPECT_FALSE(f.getSensor(id)) << id;
        seen.insert(id);
    }
    for (int32_t id : LLDObjFactory::getAllAxesID()) {
        auto a = held(f.getAxis(id));
        ASSERT_TRUE(dynamic_cast<simAx*>(a.get())) << id;
        EXPECT_FALSE(f.getEffector(id)) << id;
        seen.insert(id);
    }
    // A set counts an id that stands in two tables only once, so such an overlap would lower this
    // number.
    EXPECT_EQ(seen.size(), 133u);
    for (int32_t id : seen)
        EXPECT_EQ(f.getObjectType(id), kLLDSimulated) << id;
    for (int32_t id : kNoDevice) {
        EXPECT_FALSE(f.getDevice(id)) << id;
        EXPECT_EQ(f.getObjectType(id), 0) << id;
        EXPECT_EQ(f.getObjectName(id), "None") << id;
    }
    // Compares order as well as content. Export follows these lists, so a reordering would also
    // change the set-up file.
    EXPECT_EQ(LLDObjFactory::getAllAxesID(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 75, 76, 77, 109, 130, 136}));
}

// Compares a sample of new axes with a table of expected values: some with settings of their own,
// some that keep what the constructor gave them.
TEST_F(DeviceFactoryAcceptance, NewSimulatedAxesCarryTheirDefaults)
{
    // Catches parameters set in an order the axis refuses (slowAcc before acc), a lost
    // travel or rotary marking, and missing points.
    LLDObjFactory& f = start();
    struct Row {
        int32_t id;
        double maxVel, slowVel, fastVel, acc, slowAcc, decel, killDec, SF, travel;
        int rotary;
        int32_t trace;
        uint32_t points;
    };
    // No device, as the id -1 shows. The rows further down borrow its values: axis 75 takes them
    // unchanged, while axis 5 differs in travel 360, its rotary mark and its points.
    const Row fresh{-1, 100, 10, 90, 20, 10, 20, 20, 1.0, 500, 0, -1, 1};  // constructor defaults
    // Axis 6 shows why the setting order matters. It needs slowAcc 100 while a new axis has acc
    // 20, so acc must first be raised to 200 for the axis to take it.
    const Row rows[] = {
        {6, 200, 50, 200, 200, 100, 200, 400, 0.1, 304.8, 0, -1, 6},
        {0, 200, 50, 200, 200, 100, 200, 400, 0.1, 304.8, 0, -1, 6},
        {1, 200, 50, 200, 200, 100, 200, 400, 0.1, 304.8, 0, -1, 6},
        {2, 200, 50, 200, 200, 100, 200, 400, 0.01, 508, 0, -1, 5},
        {3, 100, 10, 100, 100, 20, 100, 200, 0.012, 76.2, 0, -1, 5},
        {4, 100, 50, 100, 100, 50, 100, 200, 0.02, 254, 0, -1, 7},
        {5, fresh.maxVel, fresh.slowVel, fresh.fastVel, fresh.acc, fresh.slowAcc, fresh.decel, fresh.killDec, 1.0, 360, 1, -1, 3},
        {136, fresh.maxVel, fresh.slowVel, fresh.fastVel, fresh.acc, fresh.slowAcc, fresh.decel, fresh.killDec, 1.0, 360, 1, -1, 3},
        {77, fresh.maxVel, fresh.slowVel, fresh.fastVel, fresh.acc, fresh.slowAcc, fresh.decel, fresh.killDec, 1.0, 360, 1, 3, 1},
        {75, fresh.maxVel, fresh.slowVel, fresh.fastVel, fresh.acc, fresh.slowAcc, fresh.decel, fresh.killDec, 1.0, 500, 0, -1, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id);
        auto a = held(f.getAxis(r.id));
        ASSERT_TRUE(a);
        EXPECT_DOUBLE_EQ(a->maxVelGet(), r.maxVel);
        EXPECT_DOUBLE_EQ(a->slowVelGet(), r.slowVel);
        EXPECT_DOUBLE_EQ(a->fastVelGet(), r.fastVel);
        EXPECT_DOUBLE_EQ(a->accGet(), r.acc);
        EXPECT_DOUBLE_EQ(a->slowAccGet(), r.slowAcc);
        EXPECT_DOUBLE_EQ(a->decelGet(), r.decel);
        EXPECT_DOUBLE_EQ(a->killDecGet(), r.killDec);
        EXPECT_DOUBLE_EQ(a->SFGet(), r.SF);
        // Compared with a tolerance because the travel is not always the round number: that of
        // axis 3 exports as 76.19999999999999.
        EXPECT_NEAR(a->travelGet(), r.travel, 1e-9);
        EXPECT_EQ(a->isRotary(), r.rotary);
        EXPECT_EQ(a->traceNumberGet(), r.trace);
        EXPECT_EQ(a->pointCount(), r.points);
    }
}

// Changes one axis, restarts, and then looks at what the second start wrote and at what it left
// alone.
TEST_F(DeviceFactoryAcceptance, LaterStartsKeepEveryPairAndStoreNothing)
{
    // Catches a second creation run that adds, renames or resets pairs, or stores the root.
    {
        LLDObjFactory& f = start();
        auto a = held(f.getAxis(3));
        // 77 differs from the 100 that a new axis 3 gets, so a start that resets the axis would
        // show. The inner scope releases the axis before the session closes.
        a->maxVelSet(77);
        a->Store(0);
    }
    // The session is closed before the record of writes is cleared, so that what closing writes is
    // not counted against the next start.
    m_session.reset();
    odb::testhooks::resetLastWritten();
    LLDObjFactory& f = start();
    EXPECT_FALSE(f.modified());
    // The start stores other objects (the bonder rebuilds its tools), never the factory
    // or a pair.
    const std::vector<int64_t> written = odb::testhooks::lastWritten();
    // The list was copied before the loop below fetches any pair, so the loop cannot add to it.
    // Objects are matched by their database id.
    auto isWritten = [&](const PtObject* o) {
        return std::find(written.begin(), written.end(), o->GetID()) != written.end();
    };
    EXPECT_FALSE(isWritten(&f));
    for (uint32_t i = 0; i < f.m_pairs.GetNum(); ++i) {
        PtObject* pair = nullptr;
        // The qualified call picks the base class's Get, which hands out a plain PtObject and
        // returns 0 on success. What it hands out goes back through Unget on the same set, not
        // through Forget.
        ASSERT_EQ(f.m_pairs.PtSetBase::Get(pair, i), 0);
        EXPECT_FALSE(isWritten(pair)) << i;
        f.m_pairs.Unget(pair);
    }
    EXPECT_EQ(f.m_pairs.GetNum(), 133u);
    auto a = held(f.getAxis(3));
    EXPECT_DOUBLE_EQ(a->maxVelGet(), 77);
    EXPECT_EQ(f.getObjectName(3), "Head Y Axis");
}

// Tries kinds that must be refused, then switches two sensors in one session and saves only one,
// so that the restart shows the difference between choosing and saving.
TEST_F(DeviceFactoryAcceptance, TheKindSwitchTakesOnlyZeroOrOneAndLastsOnlyWhenSaved)
{
    // Catches a stored out-of-range kind that makes the device unreachable, and a choice
    // that persists without Save.
    LLDObjFactory& f = start();
    std::string why;
    for (int32_t bad : {2, -1, 7}) {
        EXPECT_EQ(f.setObjectType(9, bad, &why), 0) << bad;
        EXPECT_NE(why.find("neither"), std::string::npos) << why;
    }
    EXPECT_EQ(f.getObjectType(9), kLLDSimulated);
    // Id 39 has no device, so even the valid kind 0 is refused.
    EXPECT_EQ(f.setObjectType(39, 0, &why), 0);

    ASSERT_EQ(f.setObjectType(9, kLLDHardware), 1);
    // The switch takes effect at once: the next getter call hands out the hardware twin, which
    // answers to the same name.
    EXPECT_TRUE(dynamic_cast<hwSen*>(held(f.getSensor(9)).get()));
    EXPECT_EQ(f.getObjectName(9), "Emergency Stop Sensor");
    ASSERT_EQ(f.setObjectType(10, kLLDHardware), 1);
    // Saves sensor 10 alone. Sensor 9 was switched in the same session and must not be written
    // along with it.
    EXPECT_EQ(f.save(10), 1);

    // f belonged to the session that this call closes, so only again is used from here on.
    LLDObjFactory& again = start();
    EXPECT_EQ(again.getObjectType(9), kLLDSimulated) << "not saved";
    EXPECT_EQ(again.getObjectType(10), kLLDHardware);
    EXPECT_TRUE(dynamic_cast<hwSen*>(held(again.getSensor(10)).get()));
}

// Looks at the hardware twin while the simulated one is still active, then restarts once without
// and once with a save.
TEST_F(DeviceFactoryAcceptance, AnAxisSwitchedToHardwareComesBackAsItsControllerTwinOnlyWhenSaved)
{
    // Catches a hardware twin missing from axis pairs, a choice that persists without
    // save, and a saved choice lost because the pair it was set on left memory.
    motion::hooks::ScopedMachine controllers;
    // Handles are closed at both ends of the test, so that none from an earlier test is used here
    // and none of these is left for the next.
    engine::closeACSHandles();
    {
        LLDObjFactory& f = start();
        // This holds the pair itself. Its hardware twin can be fetched with getPairObject
        // whichever kind is active, and it carries the device name before any switch.
        auto hwTwin = held(f.findPair(2));
        ASSERT_TRUE(hwTwin);
        auto twin = held(hwTwin->getPairObject(kLLDHardware));
        ASSERT_TRUE(dynamic_cast<hwAx*>(twin.get()));
        EXPECT_EQ(twin->getName().str(), "Head X Axis");
        ASSERT_EQ(f.setObjectType(2, kLLDHardware), 1);
        EXPECT_TRUE(dynamic_cast<hwAx*>(held(f.getAxis(2)).get()));
    }
    // The scope above has released its devices, so this restart finds none still held. It drops
    // the unsaved choice and the simulated kind is back.
    EXPECT_EQ(start().getObjectType(2), kLLDSimulated) << "not saved";
    {
        LLDObjFactory& f = start();
        // The switch has to be made again before the save, because the restart in between forgot
        // the first one.
        ASSERT_EQ(f.setObjectType(2, kLLDHardware), 1);
        ASSERT_EQ(f.save(2), 1);
    }
    LLDObjFactory& f = start();
    auto a = held(f.getAxis(2));
    auto* hw = dynamic_cast<hwAx*>(a.get());
    ASSERT_TRUE(hw) << f.getObjectType(2) << " " << (a ? typeid(*a).name() : "none");
    EXPECT_EQ(hw->getName().str(), "Head X Axis");
    a.reset();  // the device goes before its database
    // Closed here and not left to TearDown, which runs only after the local controllers object has
    // been destroyed.
    m_session.reset();
    engine::closeACSHandles();
}

// Three values of maxVel tell the states apart: 55 is in the backup, 99 is stored after it was
// taken, and a new axis 3 has 100. The restored axis must show 55.
TEST_F(DeviceFactoryAcceptance, AnEquipmentRestoreReplacesEveryPairByASimulatedCopyOfTheBackup)
{
    // Catches a restore that keeps the current devices, copies only the active twin, keeps
    // the backup's hardware choice, leaves copies unwritten (lost at the next start), or
    // frees a device that an object still holds.
    {
        LLDObjFactory& f = start();
        auto a = held(f.getAxis(3));
        a->maxVelSet(55);
        a->Store(0);
        // The backup is to carry a saved hardware choice, so that its loss in the restore can be
        // seen.
        ASSERT_EQ(f.setObjectType(10, kLLDHardware), 1);
        ASSERT_EQ(f.save(10), 1);
    }
    // The path is read while the session is open. The session is then closed, so that the folder
    // is copied with no database in use.
    const fs::path main(engine::mainDatabase()->GetPhysicalName().str());
    m_session.reset();
    ASSERT_TRUE(fs::exists(main)) << "the main database's folder";
    // The copy gets the folder name that is handed to RestoreEquipment below.
    fs::copy(main, m_root / "Quivra" / "Backup", fs::copy_options::recursive);

    LLDObjFactory& f = start();
    auto keptAxis = held(f.getAxis(3));  // held across the restore
    // Stored after the copy was made, so the current database says 99 and the backup still 55.
    keptAxis->maxVelSet(99);
    keptAxis->Store(0);
    ASSERT_EQ(m_session->RestoreEquipment("Backup"), 1);
    EXPECT_DOUBLE_EQ(keptAxis->maxVelGet(), 99) << "a held device stays usable";

    // The first pass looks at the objects right after the restore, the second at what a new start
    // reads back. Copies that were never written would pass the first and fail the second.
    for (bool restarted : {false, true}) {
        if (restarted) {
            // The held axis belongs to the session that start() closes, so it is released first.
            keptAxis.reset();
            start();
        }
        // Asked of the root in each pass, because the restart ends the factory that f referred to.
        auto* now = dynamic_cast<LLDObjFactory*>(m_session->root()->getLLDObjFactory());
        ASSERT_TRUE(now);
        EXPECT_EQ(now->m_pairs.GetNum(), 133u) << restarted;
        auto a = held(now->getAxis(3));
        ASSERT_TRUE(a);
        // Shows in the first pass that the restore made a new object. In the second pass the held
        // axis has been released and the comparison is with null.
        EXPECT_NE(a.get(), keptAxis.get()) << restarted;
        EXPECT_DOUBLE_EQ(a->maxVelGet(), 55) << restarted;
        EXPECT_EQ(now->getObjectType(10), kLLDSimulated) << restarted;
        EXPECT_EQ(now->getObjectName(3), "Head Y Axis") << restarted;
        // Nothing may be left waiting for a save, since the copies are meant to be written by the
        // restore itself.
        EXPECT_FALSE(now->modified()) << restarted;
    }
}

// Makes the axis through the factory after a real restart and not by hand, then homes it, moves
// it, and compares its own position with the motor position on the simulated card.
TEST_F(DeviceFactoryAcceptance, AHardwareAxisAfterARestartHomesAndMovesOnTheController)
{
    // Catches a factory-made controller axis that cannot home on the simulated machine
    // after a restart (its search jogging toward a switch that is not there), one that
    // does not move where it is told, and a choice kept without Save.
    win::ScopedTimeScale fast{0.01};
    // Lives until the end of the body, so the session and the handles that use these controllers
    // are closed by hand in the last two lines.
    motion::hooks::ScopedMachine controllers;
    engine::closeACSHandles();
    {
        LLDObjFactory& f = start();
        ASSERT_EQ(f.setObjectType(2, kLLDHardware), 1);
    }
    // The held axis is a temporary that goes at the end of this statement, before the next
    // restart.
    EXPECT_TRUE(dynamic_cast<simAx*>(held(start().getAxis(2)).get())) << "not saved";
    {
        LLDObjFactory& f = start();
        ASSERT_EQ(f.setObjectType(2, kLLDHardware), 1);
        ASSERT_EQ(f.save(2), 1);
    }
    {
        LLDObjFactory& f = start();
        auto a = held(f.getAxis(2));
        auto* hw = dynamic_cast<hwAx*>(a.get());
        ASSERT_TRUE(hw);
        EXPECT_EQ(hw->getName().str(), "Head X Axis");
        // init only begins the homing. The wait must end with 1 before isInit and the position
        // mean anything.
        ASSERT_EQ(hw->init(), 1);
        ASSERT_EQ(hw->wt(-1), 1) << hw->errCopy()->operation();
        EXPECT_EQ(hw->isInit(), 1);
        // Homing leaves the axis at 3.0, not at 0. The move below is absolute, so it must end at
        // 40.0 and not at 43.0.
        EXPECT_NEAR(hw->curPosGet(), 3.0, 1e-9);
        ASSERT_EQ(hw->absMove(40.0), 1);
        ASSERT_EQ(hw->wt(-1), 1) << hw->errCopy()->operation();
        EXPECT_NEAR(hw->curPosGet(), 40.0, 1e-9);
        motion::SimController& card = motion::hooks::controller(hw->boardNumberGet());
        // The card counts in motor units, which are the axis position divided by SF: with an SF of
        // 0.01, position 40.0 is 4000 on the card.
        EXPECT_NEAR(card.motorPosition(hw->axisNumberGet()), 40.0 / hw->SFGet(), 1e-6);
    }
    // The inner scope has already released the axis, so the session can close while the simulated
    // controllers still exist.
    m_session.reset();
    engine::closeACSHandles();
}

// Stores two options in the root, restarts, and reads them back from the setting that the
// controller axes use.
TEST_F(DeviceFactoryAcceptance, TheSessionHandsTheMachineOptionsToTheControllerAxes)
{
    // Catches controller axes that home and switch as on another machine than the one
    // the stored options describe.
    start();
    Equipment* root = m_session->root();
    root->setPelsiraMachine(1);
    root->setDispenserMachine(1);
    // Store reports success as 0, unlike the factory's own methods, where 1 is success.
    ASSERT_EQ(root->Store(3), 0);
    // The options are handed over when a session starts, hence the restart. root belongs to the
    // first session and is not used after this line.
    start();
    engine::HwAxisMachine machine = engine::hwAxisMachine();
    EXPECT_TRUE(machine.pelsiraMachine);
    EXPECT_TRUE(machine.dispenserMachine);
    EXPECT_FALSE(machine.monitorAxesLimits) << "no bonder: its default, Disable";
    EXPECT_EQ(machine.ultrasonic, "No");
    // Closed here and not in TearDown, so that the setting can be read once more with no session
    // open.
    m_session.reset();
    EXPECT_FALSE(engine::hwAxisMachine().pelsiraMachine) << "cleared with the session";
}

// Exports into an empty document and compares the order of devices, the order of attributes and a
// few exact texts.
TEST_F(DeviceFactoryAcceptance, ExportWritesEveryDeviceInTableOrderWithItsAttributesInOrder)
{
    // Catches creation order instead of table order, a missing device, attributes out of
    // order, locale-dependent numbers, and a hardware twin without its parameter list.
    LLDObjFactory& f = start();
    // Not saved: the export follows the kind chosen in memory, so the switch alone is enough to
    // get a parameter list.
    ASSERT_EQ(f.setObjectType(16, kLLDHardware), 1);
    pugi::xml_document doc;
    pugi::xml_node el = doc.append_child("LLDObjFactory");
    ASSERT_EQ(f.exportToXML(el), 1);

    // Built from the id lists the export is meant to follow. Comparing tag and id together catches
    // a wrong order and a wrong kind at once.
    std::vector<std::pair<std::string, int32_t>> expected;
    for (int32_t id : LLDObjFactory::getAllAxesID()) expected.emplace_back("Axis", id);
    for (int32_t id : LLDObjFactory::getAllSensorsID()) expected.emplace_back("Sensor", id);
    for (int32_t id : LLDObjFactory::getAllEffectorsID()) expected.emplace_back("Effector", id);
    std::vector<std::pair<std::string, int32_t>> got;
    // A missing ObjectID reads as -1, which is in no table. With the usual default of 0 it would
    // pass for axis 0.
    for (pugi::xml_node n : el.children())
        got.emplace_back(n.name(), n.attribute("ObjectID").as_int(-1));
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(el.attributes().empty());

    auto names = [](pugi::xml_node n) {
        std::vector<std::string> out;
        for (pugi::xml_attribute a : n.attributes()) out.push_back(a.name());
        return out;
    };
    EXPECT_EQ(names(el.find_child_by_attribute("Axis", "ObjectID", "3")),
              (std::vector<std::string>{"ObjectID", "ObjectName", "Travel", "SF", "SlowAcc", "FastAcc", "Acc",
                                        "MaxVel", "SlowVel", "FastVel", "Decel", "KillDec", "BackLashDistance"}));
    EXPECT_EQ(names(el.find_child_by_attribute("Sensor", "ObjectID", "9")),
              (std::vector<std::string>{"ObjectID", "ObjectName", "AveragingTime", "MinVal", "MaxVal"}));
    EXPECT_EQ(names(el.find_child_by_attribute("Effector", "ObjectID", "38")),
              (std::vector<std::string>{"ObjectID", "ObjectName", "SettlingTime", "ScriptName", "Type", "Val",
                                        "RawVal", "MinVal", "MaxVal", "DefaultVal"}));
    pugi::xml_node headY = el.find_child_by_attribute("Axis", "ObjectID", "3");
    EXPECT_STREQ(headY.attribute("ObjectName").value(), "Head Y Axis");
    // The text must be the shortest that reads back as the same double. The computed travel is not
    // exactly 76.2, and a rounded text would change it on import.
    EXPECT_STREQ(headY.attribute("Travel").value(), "76.19999999999999");
    EXPECT_STREQ(headY.attribute("SF").value(), "0.012");
    // Effector 38 is analog, and analog is written as "1".
    EXPECT_STREQ(el.find_child_by_attribute("Effector", "ObjectID", "38").attribute("Type").value(), "1");

    // Sensor 9 is simulated and must have no list. Sensor 16, switched above, must have one with
    // at least one parameter in it.
    EXPECT_FALSE(el.find_child_by_attribute("Sensor", "ObjectID", "9").child("GeneralParList"));
    pugi::xml_node hw = el.find_child_by_attribute("Sensor", "ObjectID", "16").child("GeneralParList");
    ASSERT_TRUE(hw);
    ASSERT_TRUE(hw.child("Param"));
    EXPECT_EQ(names(hw.child("Param")), (std::vector<std::string>{"ParName", "ParValue"}));
}

// Saves the fresh state as text, edits one device of each kind, imports the text and expects the
// old values. It then imports damaged copies and expects the edits to stay.
TEST_F(DeviceFactoryAcceptance, ImportRestoresEditedValuesAndRefusesAFaultyElementWhole)
{
    // Catches values not read back, and a half-applied import when a later element is bad.
    LLDObjFactory& f = start();
    const std::string saved = exportText(f);
    // The import changes the device objects in memory, so these references see its effect without
    // being fetched again.
    auto headY = held(f.getAxis(3));
    auto sen = held(f.getSensor(20));
    auto eff = held(f.getEffector(52));
    // Called before each import, because a successful one would have put the old values back.
    auto edit = [&] {
        headY->travelSet(11.5);
        headY->SFSet(0.5);
        sen->setAveragingTime(42);
        sen->setMaxVal(3.25);
        eff->setSettlingTime(17);
        eff->m_ScriptName = PtString("edited");
        eff->setType(IO_TYPE_ANALOG);
    };
    // These defaults are read from the devices and not written out as numbers. They must be taken
    // before the first edit.
    const int32_t averaging = sen->averagingTime(), settling = eff->settlingTime();
    const double maxVal = sen->maxVal();
    const std::string script = eff->m_ScriptName.str();
    auto expectOriginal = [&] {
        EXPECT_NEAR(headY->travelGet(), 76.2, 1e-12);
        EXPECT_DOUBLE_EQ(headY->SFGet(), 0.012);
        EXPECT_EQ(sen->averagingTime(), averaging);
        EXPECT_EQ(sen->maxVal(), maxVal);
        EXPECT_EQ(eff->settlingTime(), settling);
        EXPECT_EQ(eff->m_ScriptName.str(), script);
        EXPECT_EQ(eff->type(), IO_TYPE_DIGITAL);
    };
    // One value of each kind is enough: a partly applied import would have restored the axis
    // first, as axes come first in table order.
    auto expectEdited = [&] {
        EXPECT_DOUBLE_EQ(headY->travelGet(), 11.5);
        EXPECT_EQ(sen->averagingTime(), 42);
        EXPECT_EQ(eff->settlingTime(), 17);
    };
    // If a default already had the edited value, the comparisons below could not tell the two
    // states apart.
    ASSERT_NE(averaging, 42);
    ASSERT_NE(settling, 17);

    // Round trip: the saved file puts the edited values back.
    edit();
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(saved.c_str()));
    pugi::xml_node el = doc.child("Setup").child("LLDObjFactory");
    std::string error;
    ASSERT_EQ(f.importFromXML(el, &error), 1) << error;
    expectOriginal();

    // Faults late in the element: nothing earlier is applied.
    struct Fault {
        // Each damage function changes one device of a good document, and inError must occur in
        // the message. For a renamed or missing attribute that is the expected name, not the one
        // found.
        const char* what;
        const char* element;
        const char* id;
        std::function<void(pugi::xml_node)> damage;
        const char* inError;
    };
    const Fault faults[] = {
        {"not a number", "Effector", "135", [](pugi::xml_node n) { n.attribute("MaxVal").set_value("1,5"); }, "MaxVal"},
        {"renamed attribute", "Effector", "135", [](pugi::xml_node n) { n.attribute("RawVal").set_name("Raw"); }, "RawVal"},
        {"missing attribute", "Sensor", "132", [](pugi::xml_node n) { n.remove_attribute("MaxVal"); }, "MaxVal"},
        {"swapped attributes", "Axis", "136",
         [](pugi::xml_node n) {
             // Swaps two names through a temporary one while the values stay where they are.
             // Position 4 is then called "Acc", and the import reports the "SlowAcc" it expected
             // there.
             n.attribute("Acc").set_name("Tmp");
             n.attribute("SlowAcc").set_name("Acc");
             n.attribute("Tmp").set_name("SlowAcc");
         },
         "SlowAcc"},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.what);
        edit();
        // Loaded anew for each case, so that the damage of one case does not reach the next.
        pugi::xml_document bad;
        ASSERT_TRUE(bad.load_string(saved.c_str()));
        pugi::xml_node badEl = bad.child("Setup").child("LLDObjFactory");
        fault.damage(badEl.find_child_by_attribute(fault.element, "ObjectID", fault.id));
        error.clear();
        EXPECT_EQ(f.importFromXML(badEl, &error), 0);
        EXPECT_NE(error.find(fault.inError), std::string::npos) << error;
        // Axis 3 and sensor 20 stand before effector 135 in table order, so they had already been
        // planned when the bad number was met. Neither may have changed.
        expectEdited();
    }
}

// Puts four elements for almost the same id into one document and tells from the averaging time
// which of them was used.
TEST_F(DeviceFactoryAcceptance, ImportAppliesTheFirstMatchingElementAndIgnoresNamesAndPaddedIds)
{
    // Catches a reader that matches " 20" or "020", applies the second of two elements
    // for one device, or renames a device from the file.
    LLDObjFactory& f = start();
    pugi::xml_document doc;
    pugi::xml_node el = doc.append_child("LLDObjFactory");
    // The attributes are appended in the order the import insists on. Devices without an element
    // keep their values, so a document with sensors alone is accepted.
    auto add = [&](const char* id, const char* name, int avg) {
        pugi::xml_node n = el.append_child("Sensor");
        n.append_attribute("ObjectID") = id;
        n.append_attribute("ObjectName") = name;
        n.append_attribute("AveragingTime") = avg;
        n.append_attribute("MinVal") = "0";
        n.append_attribute("MaxVal") = "0";
    };
    // The averaging times 1 to 4 mark the elements. The padded ids are passed over, the third
    // matches first, and the fourth is never read, so the result must be 3.
    add("020", "x", 1);
    add(" 20", "x", 2);
    add("20", "Renamed", 3);
    add("20", "x", 4);
    ASSERT_EQ(f.importFromXML(el), 1);
    auto s = held(f.getSensor(20));
    EXPECT_EQ(s->averagingTime(), 3);
    // The element that was applied says "Renamed", but position 1 is not read and the device keeps
    // its name.
    EXPECT_EQ(f.getObjectName(20), "Workholder Vacuum Sensor");
}

// ---- Foundation repairs ----------------------------------------------------------------

class FoundationRepairAcceptanceFactory : public DeviceFactoryAcceptance {};

// Each row puts one bad value into a good file. The row must be refused with the attribute named,
// and the edited devices must keep their values.
TEST_F(FoundationRepairAcceptanceFactory, SetUpImportRefusesNumbersNoDeviceCanUseAndChangesNothing)
{
    // Catches an import that stores "nan" or "inf", a scale factor of 0 (which the next
    // homing of a controller axis divides by), a negative travel or velocity, or a negative
    // averaging or settling time.
    LLDObjFactory& f = start();
    const std::string saved = exportText(f);
    auto headY = held(f.getAxis(3));
    auto sen = held(f.getSensor(20));
    auto eff = held(f.getEffector(52));
    // The rows reach three different checks. "nan" and "inf" fail as not finite even where no
    // further rule holds, as for Acc; "0" and "-0" break the rule for SF; negative travels,
    // velocities and times break theirs.
    struct Row {
        const char* element;
        const char* id;
        const char* attribute;
        const char* value;
    } rows[] = {
        {"Axis", "3", "SF", "0"},        {"Axis", "3", "SF", "-0"},          {"Axis", "3", "SF", "nan"},
        {"Axis", "3", "SF", "inf"},      {"Axis", "3", "Travel", "-1"},      {"Axis", "3", "Travel", "inf"},
        {"Axis", "3", "MaxVel", "-5"},   {"Axis", "3", "SlowVel", "-0.5"},   {"Axis", "3", "FastVel", "-1"},
        {"Axis", "3", "Acc", "nan"},     {"Axis", "3", "BackLashDistance", "-inf"},
        {"Sensor", "20", "AveragingTime", "-1"},                             {"Sensor", "20", "MaxVal", "inf"},
        {"Effector", "52", "SettlingTime", "-3"},                            {"Effector", "52", "Val", "nan"},
        {"Effector", "52", "DefaultVal", "-nan"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.element) + " " + row.attribute + "=" + row.value);
        // Set again for each row to values other than those in the file (SF 0.012, maxVel 100), so
        // that even one applied step would show.
        ASSERT_EQ(headY->SFSet(0.5), 1);
        ASSERT_EQ(headY->travelSet(11.5), 1);
        ASSERT_EQ(headY->maxVelSet(77.0), 1);
        sen->setAveragingTime(42);
        eff->setSettlingTime(17);
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string(saved.c_str()));
        pugi::xml_node el = doc.child("Setup").child("LLDObjFactory");
        pugi::xml_node device = el.find_child_by_attribute(row.element, "ObjectID", row.id);
        // Guards the table itself: setting a value on an attribute that is not there does nothing,
        // and the file would stay good.
        ASSERT_TRUE(device.attribute(row.attribute));
        device.attribute(row.attribute).set_value(row.value);
        std::string error;
        EXPECT_EQ(f.importFromXML(el, &error), 0);
        EXPECT_NE(error.find(row.attribute), std::string::npos) << error;
        // Exact comparison is right here, because 0.5, 11.5 and 77.0 have exact binary forms and
        // nothing may have touched them.
        EXPECT_EQ(headY->SFGet(), 0.5) << "nothing changed";
        EXPECT_EQ(headY->travelGet(), 11.5);
        EXPECT_EQ(headY->maxVelGet(), 77.0);
        EXPECT_EQ(sen->averagingTime(), 42);
        EXPECT_EQ(eff->settlingTime(), 17);
    }
    // The file as written still reads back whole.
    pugi::xml_document doc;
    // The control case: without damage the same text is accepted, so the refusals above came from
    // the single changed value. SF going from 0.5 to 0.012 shows that it was also applied.
    ASSERT_TRUE(doc.load_string(saved.c_str()));
    std::string error;
    EXPECT_EQ(f.importFromXML(doc.child("Setup").child("LLDObjFactory"), &error), 1) << error;
    EXPECT_DOUBLE_EQ(headY->SFGet(), 0.012);
}

}  // namespace
