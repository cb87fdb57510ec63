// The bonder on the simulated machine: what every start prepares, what a second start
// keeps, the migration of older records, the recipe collections, carriers, tips, users,
// the valves and the wafer-diameter record.

#include "bonder_session_fixture.h"
#include "engine/db/bhead.h"
#include "engine/db/carriers.h"
#include "engine/db/log.h"
#include "engine/db/station_devices.h"
#include "engine/db/wafer.h"
#include "engine/db/wafer_device.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/axes/hw_axis.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/devices/io/effector.h"
#include "engine/devices/io/sensor.h"
#include "win/timescale.h"

#include "engine/testing/par_values.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace modeltest {
namespace {

using engine::test::setPar;
using engine::test::parText;

std::vector<std::string> namesOf(ParList& list)
{
    std::vector<std::string> names;
    for (uint32_t i = 0; i < list.Count(); ++i) {
        Parameter* p = list.Item(i);
        names.push_back(p ? p->getName().str() : "?");
        if (p)
            p->Forget();
    }
    return names;
}

template <class Set>
std::vector<int64_t> idsOf(Set& set)
{
    std::vector<int64_t> ids;
    for (uint32_t i = 0; i < set.GetNum(); ++i) {
        typename Set::Element* e = nullptr;
        if (set.Get(e, i) == 0 && e) {
            ids.push_back(e->GetID());
            set.Unget(e);
        }
    }
    return ids;
}

const std::vector<std::string> kGeneralNames = {
    "Search Velocity", "Overtravel", "Debounce Time", "Airpuff Time", "Reset Height", "Temperature Compensation",
    "Maximum temperature factor", "Minimum temperature factor", "Settling time", "Wafer System Auto Selection",
    "Wafer Device diameter", "Monitor Axes Limits", "Traceability", "Trace - autonames(Wafers only)", "NI Logic",
    "Double Dispenser", "Bond Material Loading", "Waffle/Wafer Sensor", "Periodic Z Init", "Number of Cycles",
    "Ultrasonic", "Ultrasonic Power", "US Theta SF", "Regular Theta SF", "Angle Range", "Start Angle",
    "Tool Holder Sensor Overwrite", "Default Force for Height Measurement",
};
const std::vector<std::string> kStationNames = {
    "Dispose Station X", "Dispose Station Y", "Dispose Station Z", "Purge Station X", "Purge Station Y",
    "Pick Up Axis Load/Unload Station", "Work Holder Axis Load/Unload Station", "Head Load/Unload Station X",
    "Head Load/Unload Station Y", "Head Stamping Station X", "Head Stamping Station Y", "Head Fluxing Station X",
    "Head Fluxing Station Y", "Head Fluxing Station Z", "Preciser Station X", "Preciser Station Y",
    "Preciser Station Z", "Load Cell X", "Load Cell Y", "Wafer Ejector X", "Wafer Ejector Y", "Wafer Ejector Focus",
    "Wafer Load/Unload Station X", "Wafer Load/Unload Station Y", "Wafer Load/Unload Station T",
};
const std::vector<std::string> kFlipNames = {
    "Flipper Input Station X", "Flipper Input Station Y", "Flipper Input Station Z", "Flipper Output Station X",
    "Flipper Output Station Y", "Flipper Output Station Z", "Flipper Pulse Length", "Compensation Pulses",
    "Flipper Pulse Number",
};
const std::vector<std::string> kFluxNames = {"Fluxer Pulse Length", "Fluxer Pulse Number"};

std::vector<std::pair<std::string, int32_t>> expectedTools()
{
    std::vector<std::pair<std::string, int32_t>> tools = {{"Empty Tool", TOOL_TYPE_EMPTY}};
    for (int i = 1; i <= 24; ++i)
        tools.emplace_back("Tool " + std::to_string(i), TOOL_TYPE_PICKUP);
    for (int i = 1; i <= 4; ++i)
        tools.emplace_back("Stamper " + std::to_string(i), TOOL_TYPE_STAMPER);
    tools.emplace_back("Ultrasonic", TOOL_TYPE_ULTRASONIC);
    return tools;
}

class BonderAcceptanceStart : public BonderSessionTest {};

TEST_F(BonderAcceptanceStart, ANewDatabaseHoldsThePreparedBonder)
{
    // Catches a start that misses a collection object, a station object, a tool, a feeder,
    // the built-in user or a parameter, or builds them out of order.
    for (PtObject* list : std::initializer_list<PtObject*>{m_bonder->m_dieList, m_bonder->m_scList, m_bonder->m_mcList,
                                                            m_bonder->m_trayList, m_bonder->m_applicationList,
                                                            m_bonder->m_dieCarrierList})
        ASSERT_NE(list, nullptr);
    EXPECT_EQ(m_bonder->getDieNumber() + m_bonder->getSCNumber() + m_bonder->getMCNumber() + m_bonder->getTrayNumber() +
                  m_bonder->getApplicationsNumber() + m_bonder->getDieCarrierNumber(),
              0);
    EXPECT_NE(m_bonder->m_head, nullptr);
    EXPECT_NE(m_bonder->m_flipper, nullptr);
    EXPECT_NE(m_bonder->m_fluxer, nullptr);
    EXPECT_NE(m_bonder->m_preciser, nullptr);
    EXPECT_NE(m_bonder->m_waferDevice, nullptr);

    std::vector<std::pair<std::string, int32_t>> tools;
    for (uint32_t i = 0; i < m_bonder->m_tools.GetNum(); ++i) {
        Tool* t = nullptr;
        ASSERT_EQ(m_bonder->m_tools.Get(t, i), 0);
        tools.emplace_back(t->getName().str(), t->getType());
        m_bonder->m_tools.Unget(t);
    }
    EXPECT_EQ(tools, expectedTools());

    std::vector<std::pair<std::string, int32_t>> feeders;
    for (uint32_t i = 0; i < m_bonder->m_reelFeeders.GetNum(); ++i) {
        ReelFeederDevice* f = nullptr;
        ASSERT_EQ(m_bonder->m_reelFeeders.Get(f, i), 0);
        feeders.emplace_back(f->m_feederName.str(), f->m_deviceNumber);
        m_bonder->m_reelFeeders.Unget(f);
    }
    ASSERT_EQ(feeders.size(), 14u);
    EXPECT_EQ(feeders[0], std::make_pair(std::string("ReelFeeder1"), 9));
    EXPECT_EQ(feeders[6], std::make_pair(std::string("ReelFeeder7"), 15));
    EXPECT_EQ(feeders[7], std::make_pair(std::string("ReelFeeder8"), 17));
    EXPECT_EQ(feeders[13], std::make_pair(std::string("ReelFeeder14"), 23));

    ASSERT_EQ(m_bonder->m_users.GetNum(), 1u);
    User* user = nullptr;
    ASSERT_EQ(m_bonder->m_users.Get(user, 0), 0);
    EXPECT_EQ(user->getName().str(), "Quivra");
    EXPECT_EQ(user->getCategory(), USER_MANUFACTURE);
    EXPECT_TRUE(user->checkPassword("WJK"));
    EXPECT_NE(user->m_passwordHash.str(), "WJK");  // hashed, not in clear
    m_bonder->m_users.Unget(user);

    EXPECT_EQ(namesOf(m_bonder->m_generalParams), kGeneralNames);
    EXPECT_EQ(namesOf(m_bonder->m_stationParams), kStationNames);
    EXPECT_EQ(namesOf(m_bonder->m_flipStationParams), kFlipNames);
    EXPECT_EQ(namesOf(m_bonder->m_fluxStationParams), kFluxNames);
    EXPECT_DOUBLE_EQ(m_bonder->getMinimumTemperatureFactor(), 1.002);
    EXPECT_EQ(m_bonder->getDefaultForceForHeightMeasurement(), 500);
    EXPECT_EQ(m_bonder->getFlipperPulseNumber(), 50);
    EXPECT_EQ(parText(m_bonder->m_generalParams, "Ultrasonic"), "No");
}

TEST_F(BonderAcceptanceStart, ASecondStartKeepsEditsFeedersAndUsersAndMakesNewTools)
{
    // Catches a start that adds parameters again, overwrites an edited value, keeps
    // tools from before, or makes feeders and users anew.
    setPar(m_bonder->m_generalParams, "Overtravel", "7.5");
    setPar(m_bonder->m_stationParams, "Purge Station Y", "-3.25");
    ASSERT_EQ(m_bonder->Store(3), 0);
    const auto tools = idsOf(m_bonder->m_tools);
    const auto feeders = idsOf(m_bonder->m_reelFeeders);
    const auto users = idsOf(m_bonder->m_users);
    ASSERT_EQ(tools.size(), 30u);

    restart();
    EXPECT_EQ(namesOf(m_bonder->m_generalParams), kGeneralNames);
    EXPECT_EQ(namesOf(m_bonder->m_stationParams), kStationNames);
    EXPECT_EQ(parText(m_bonder->m_generalParams, "Overtravel"), "7.5");
    EXPECT_EQ(parText(m_bonder->m_stationParams, "Purge Station Y"), "-3.25");
    const auto newTools = idsOf(m_bonder->m_tools);
    ASSERT_EQ(newTools.size(), 30u);
    for (int64_t id : newTools)
        EXPECT_EQ(std::count(tools.begin(), tools.end(), id), 0) << id;
    EXPECT_EQ(idsOf(m_bonder->m_reelFeeders), feeders);
    EXPECT_EQ(idsOf(m_bonder->m_users), users);
}

TEST_F(BonderAcceptanceStart, OlderRecordsAreMigrated)
{
    // Catches recipes of the older sets lost, a load-cell calibration dropped on its move,
    // a renamed option duplicated or its value lost.
    auto* die = new Die;
    die->m_name = "Old Die";
    ASSERT_EQ(die->Assign(m_base), 0);
    ASSERT_EQ(m_bonder->m_dice.Append(die), 0);
    auto* tray = new Tray;
    tray->m_name = "Kept Tray";
    addTo(m_bonder->m_trayList, tray);
    auto* oldTray = new Tray;
    oldTray->m_name = "Older Tray";
    ASSERT_EQ(oldTray->Assign(m_base), 0);
    ASSERT_EQ(m_bonder->m_trays.Append(oldTray), 0);

    ParList& general = m_bonder->m_generalParams;
    m_bonder->m_stationParams.removePar("Load Cell X");
    auto* loadCell = new Parameter("Load Cell X", PT_DOUBLE, PAR_LEN_UNIT);
    loadCell->setDoubleVal(12.5);
    general.add(loadCell, 1);
    general.removePar("Trace - autonames(Wafers only)");
    auto* trace = new Parameter("Trace - autonames", PT_STRING, 1, 0, "Yes|No", PtString(), PAR_NO_UNIT, 0);
    trace->setValString("Yes");
    general.add(trace, 1);
    ASSERT_EQ(m_bonder->Store(3), 0);

    restart();
    EXPECT_EQ(m_bonder->getDieNumber(), 1);
    Die* found = m_bonder->getDieByName("Old Die");
    EXPECT_NE(found, nullptr);
    EXPECT_EQ(m_bonder->getTrayNumber(), 1);  // a collection that holds recipes stays as it is
    EXPECT_NE(m_bonder->getTrayByName("Kept Tray"), nullptr);
    EXPECT_EQ(m_bonder->m_generalParams.exists("Load Cell X"), 0);
    EXPECT_DOUBLE_EQ(m_bonder->getLoadCellX(), 12.5);
    EXPECT_EQ(parText(m_bonder->m_generalParams, "Trace - autonames(Wafers only)"), "Yes");
    EXPECT_EQ(m_bonder->m_generalParams.exists("Trace - autonames"), 0);
    const auto names = namesOf(m_bonder->m_generalParams);
    EXPECT_EQ(std::count(names.begin(), names.end(), "Trace - autonames(Wafers only)"), 1);
    EXPECT_EQ(m_bonder->isTraceAutonames(), 1);
}

TEST_F(BonderAcceptanceStart, AnOlderSpellingBesideTheNewNameGivesItsValue)
{
    // Catches the operator's setting under an older name dropped because a parameter of
    // the new name (a default) is already there, and a duplicate left behind.
    ParList& general = m_bonder->m_generalParams;
    ASSERT_EQ(parText(general, "Trace - autonames(Wafers only)"), "No");
    auto* trace = new Parameter("Trace - autonames (for Wafers only)", PT_STRING, 1, 0, "Yes|No", PtString(),
                                PAR_NO_UNIT, 0);
    trace->setValString("Yes");
    general.add(trace, 1);
    ASSERT_EQ(m_bonder->Store(3), 0);

    restart();
    const auto names = namesOf(m_bonder->m_generalParams);
    EXPECT_EQ(names, kGeneralNames);
    EXPECT_EQ(parText(m_bonder->m_generalParams, "Trace - autonames(Wafers only)"), "Yes");
}

TEST_F(BonderAcceptanceStart, AnUltrasonicYesIsKeptAndWarnedAboutWhenItsChoicesAreUpgraded)
{
    // Catches the upgrade of the choices losing the value, or a value that matches no
    // choice passing silently.
    Parameter* p = m_bonder->m_generalParams.getPar("Ultrasonic");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getChoices().str(), "Yes|No|None");  // this process has not upgraded yet
    p->setValString("Yes");
    p->Forget();
    ASSERT_EQ(m_bonder->Store(3), 0);

    restart();
    p = m_bonder->m_generalParams.getPar("Ultrasonic");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getChoices().str(), "Closed Loop Theta|Open Loop Theta|None");
    EXPECT_EQ(p->getValString().str(), "Yes");
    p->Forget();
    // Lines written while the session started wait in the root's log.
    auto* startLog = static_cast<Log*>(engine::equipmentRoot()->m_log);
    ASSERT_NE(startLog, nullptr);
    bool warned = false;
    for (std::string line; startLog->queue().tryTake(line);)
        warned = warned || (line.find("\"Ultrasonic\" holds \"Yes\"") != std::string::npos && line.back() == '2');
    EXPECT_TRUE(warned);
    EXPECT_EQ(m_bonder->getUltrasonicEnabled(), 0);
    setPar(m_bonder->m_generalParams, "Ultrasonic", "Open Loop Theta");
    EXPECT_EQ(m_bonder->getUltrasonicEnabled(), 1);

    // The upgrade is not stored by itself: a start that stores nothing leaves the old
    // choices in the database, and this process does not upgrade twice.
    restart();
    p = m_bonder->m_generalParams.getPar("Ultrasonic");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getChoices().str(), "Yes|No|None");
    EXPECT_EQ(p->getValString().str(), "Yes");
    p->Forget();
}

TEST_F(BonderAcceptanceStart, AResetReturnsEveryParameterToItsDefaultAndStoresIt)
{
    // Catches a reset that keeps edited values, drops a list's names or is not stored.
    setPar(m_bonder->m_generalParams, "Monitor Axes Limits", "Enable");
    setPar(m_bonder->m_fluxStationParams, "Fluxer Pulse Number", "7");
    ASSERT_EQ(m_bonder->Store(3), 0);
    m_bonder->resetParameters();
    EXPECT_EQ(parText(m_bonder->m_generalParams, "Monitor Axes Limits"), "Disable");
    restart();
    EXPECT_EQ(namesOf(m_bonder->m_generalParams), kGeneralNames);
    EXPECT_EQ(namesOf(m_bonder->m_fluxStationParams), kFluxNames);
    EXPECT_EQ(parText(m_bonder->m_generalParams, "Monitor Axes Limits"), "Disable");
    EXPECT_EQ(m_bonder->getFluxerPulseNumber(), 50);
}

TEST_F(BonderAcceptanceStart, AControllerAxisReadsTheOptionsWhileTheyAreReset)
{
    // Catches a data race between the reset and an axis reading the bonder's options
    // (shown by the thread sanitizer), and an axis reading a stale value.
    Equipment* root = engine::equipmentRoot();
    ASSERT_NE(root, nullptr);
    setPar(m_bonder->m_generalParams, "Monitor Axes Limits", "Enable");
    EXPECT_TRUE(engine::hwAxisMachineOf(*root).monitorAxesLimits);
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        while (!done.load()) {
            (void)engine::hwAxisMachineOf(*root);
            ++reads;
        }
    });
    for (int i = 0; i < 3; ++i)
        m_bonder->resetParameters();
    while (reads.load() == 0)
        std::this_thread::yield();
    done = true;
    reader.join();
    EXPECT_FALSE(engine::hwAxisMachineOf(*root).monitorAxesLimits);
}

TEST_F(BonderAcceptanceStart, ASimulatedWaferYInitialisationRecordsTheDiameter)
{
    // Catches a measured diameter that is not recorded, or recorded and not stored.
    win::ScopedTimeScale fast(0.01);
    LLDObjFactory* factory = rootLLDObjFactory();
    ASSERT_NE(factory, nullptr);
    linAx* axis = factory->getAxis(LLD_O_AXIS_WAFER_Y);
    ASSERT_NE(axis, nullptr);
    EXPECT_DOUBLE_EQ(m_bonder->getWaferDeviceDiameter(), 100.0);
    axis->init();
    EXPECT_EQ(axis->wt(-1), 1);
    axis->Forget();
    restart();
    EXPECT_DOUBLE_EQ(m_bonder->getWaferDeviceDiameter(), 187.0);
}

TEST_F(BonderAcceptanceStart, NamedStationAccessorsReachTheirOwnParameter)
{
    // Catches an accessor bound to the wrong name or list (each row writes its own value
    // and finds it under its name only).
    struct Row {
        double (Bonder::*get)();
        void (Bonder::*set)(double);
        ParList* list;
        const char* name;
    };
    Bonder& b = *m_bonder;
    ParList* s = b.bonderStationsParList();
    ParList* f = b.flipStationParList();
    const Row rows[] = {
        {&Bonder::getDisposeStationX, &Bonder::setDisposeStationX, s, "Dispose Station X"},
        {&Bonder::getDisposeStationY, &Bonder::setDisposeStationY, s, "Dispose Station Y"},
        {&Bonder::getDisposeStationZ, &Bonder::setDisposeStationZ, s, "Dispose Station Z"},
        {&Bonder::getPurgeStationX, &Bonder::setPurgeStationX, s, "Purge Station X"},
        {&Bonder::getPurgeStationY, &Bonder::setPurgeStationY, s, "Purge Station Y"},
        {&Bonder::getLoadCellX, &Bonder::setLoadCellX, s, "Load Cell X"},
        {&Bonder::getLoadCellY, &Bonder::setLoadCellY, s, "Load Cell Y"},
        {&Bonder::getPickUpAxisLoadUnloadStation, &Bonder::setPickUpAxisLoadUnloadStation, s,
         "Pick Up Axis Load/Unload Station"},
        {&Bonder::getWorkHolderAxisLoadUnloadStation, &Bonder::setWorkHolderAxisLoadUnloadStation, s,
         "Work Holder Axis Load/Unload Station"},
        {&Bonder::getHeadLoadUnloadStationX, &Bonder::setHeadLoadUnloadStationX, s, "Head Load/Unload Station X"},
        {&Bonder::getHeadLoadUnloadStationY, &Bonder::setHeadLoadUnloadStationY, s, "Head Load/Unload Station Y"},
        {&Bonder::getHeadStampingStationX, &Bonder::setHeadStampingStationX, s, "Head Stamping Station X"},
        {&Bonder::getHeadStampingStationY, &Bonder::setHeadStampingStationY, s, "Head Stamping Station Y"},
        {&Bonder::getHeadFluxingStationX, &Bonder::setHeadFluxingStationX, s, "Head Fluxing Station X"},
        {&Bonder::getHeadFluxingStationY, &Bonder::setHeadFluxingStationY, s, "Head Fluxing Station Y"},
        {&Bonder::getHeadFluxingStationZ, &Bonder::setHeadFluxingStationZ, s, "Head Fluxing Station Z"},
        {&Bonder::getPreciserStationX, &Bonder::setPreciserStationX, s, "Preciser Station X"},
        {&Bonder::getPreciserStationY, &Bonder::setPreciserStationY, s, "Preciser Station Y"},
        {&Bonder::getPreciserStationZ, &Bonder::setPreciserStationZ, s, "Preciser Station Z"},
        {&Bonder::getFlipperInputStationX, &Bonder::setFlipperInputStationX, f, "Flipper Input Station X"},
        {&Bonder::getFlipperInputStationY, &Bonder::setFlipperInputStationY, f, "Flipper Input Station Y"},
        {&Bonder::getFlipperInputStationZ, &Bonder::setFlipperInputStationZ, f, "Flipper Input Station Z"},
        {&Bonder::getFlipperOutputStationX, &Bonder::setFlipperOutputStationX, f, "Flipper Output Station X"},
        {&Bonder::getFlipperOutputStationY, &Bonder::setFlipperOutputStationY, f, "Flipper Output Station Y"},
        {&Bonder::getFlipperOutputStationZ, &Bonder::setFlipperOutputStationZ, f, "Flipper Output Station Z"},
    };
    double value = 1.25;
    for (const Row& row : rows) {
        ASSERT_DOUBLE_EQ(row.list->doubleValue(row.name, -1.0), 0.0) << row.name;  // the default, untouched
        (b.*row.set)(value);
        EXPECT_DOUBLE_EQ(row.list->doubleValue(row.name, -1.0), value) << row.name;
        EXPECT_DOUBLE_EQ((b.*row.get)(), value) << row.name;
        value += 1.0;
    }
}

TEST_F(BonderAcceptanceStart, PeriodicZInitSetsTheHeadZAxisPeriod)
{
    // Catches a period not given to the head's Z axis, taken from the wrong parameter, or
    // not switched off (-1); and a start that does not apply "Periodic Z Init".
    BHead* head = m_bonder->getHead();
    ASSERT_NE(head, nullptr);
    ASSERT_NE(head->getZAxis(), nullptr);
    m_bonder->setNumberOfCycles(7);
    m_bonder->setPeriodicZInit(true);
    EXPECT_EQ(head->getZAxis()->reinitPeriodGet(), 7);
    EXPECT_EQ(parText(m_bonder->m_generalParams, "Periodic Z Init"), "No");  // the option is not changed
    m_bonder->setPeriodicZInit(false);
    EXPECT_EQ(head->getZAxis()->reinitPeriodGet(), -1);

    setPar(m_bonder->m_generalParams, "Periodic Z Init", "Yes");
    m_bonder->setNumberOfCycles(3);
    ASSERT_EQ(m_bonder->Store(3), 0);
    restart();
    ASSERT_NE(m_bonder->getHead(), nullptr);
    EXPECT_EQ(m_bonder->getHead()->getZAxis()->reinitPeriodGet(), 3);
}

// ---- Collections

class BonderAcceptanceCollections : public BonderSessionTest {};

TEST_F(BonderAcceptanceCollections, AddLookUpCopyAndRemove)
{
    // Catches names made unique on add, the later of two names found, a copy made from
    // nothing, and a removal that leaves sites naming the die or removes the wrong one.
    ASSERT_EQ(m_bonder->addNewDie("D"), 1);
    ASSERT_EQ(m_bonder->addNewDie("D"), 1);
    EXPECT_EQ(m_bonder->getDieNumber(), 2);
    Die* first = m_bonder->getDieByIndex(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(m_bonder->getDieByName("D"), first);
    first->Forget();
    EXPECT_EQ(m_bonder->getSingleCellByName("none"), nullptr);
    EXPECT_EQ(m_bonder->getApplicationByIndex(0), nullptr);
    EXPECT_EQ(m_bonder->getDieByIndex(-1), nullptr);

    ASSERT_EQ(m_bonder->addNewSingleCell("Cell"), 1);
    EXPECT_EQ(m_bonder->createSingleCellFrom("none", "Copy"), 0);
    EXPECT_EQ(m_bonder->getSCNumber(), 1);

    SC* cell = m_bonder->getSingleCellByName("Cell");
    ASSERT_NE(cell, nullptr);
    cell->m_sites.InsertPar(new SiteParameter("D"), 0);
    cell->m_sites.InsertPar(new SiteParameter("Other"), 1);
    ASSERT_EQ(cell->m_sites.Store(3), 0);
    ASSERT_EQ(cell->m_sites.Count(), 2);
    cell->Forget();
    ASSERT_EQ(m_bonder->addNewDie("E"), 1);

    EXPECT_EQ(m_bonder->removeDie("unknown"), 1);
    EXPECT_EQ(m_bonder->getDieNumber(), 3);
    EXPECT_EQ(m_bonder->removeDie("D"), 1);
    EXPECT_EQ(m_bonder->getDieNumber(), 2);

    restart();
    EXPECT_EQ(m_bonder->getDieNumber(), 2);  // the duplicate and "E"
    Die* left = m_bonder->getDieByIndex(1);
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->getName().str(), "E");
    left->Forget();
    cell = m_bonder->getSingleCellByName("Cell");
    ASSERT_NE(cell, nullptr);
    ASSERT_EQ(cell->m_sites.Count(), 1);
    SiteParameter* site = cell->m_sites.Item(0);
    ASSERT_NE(site, nullptr);
    EXPECT_EQ(site->getName().str(), "Other");
    site->Forget();
    cell->Forget();
}

TEST_F(BonderAcceptanceCollections, ApplicationsAreFoundByTheirOwnName)
{
    // Catches the application looked up by its site name instead of its own.
    ASSERT_EQ(m_bonder->addNewApplication("App"), 1);
    Application* app = m_bonder->getApplicationByName("App");
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->m_appName.str(), "App");
    app->Forget();
    EXPECT_EQ(m_bonder->removeApplication("App"), 1);
    EXPECT_EQ(m_bonder->getApplicationsNumber(), 0);
}

// ---- Carriers

class BonderAcceptanceCarriers : public BonderSessionTest {
protected:
    Die* addDie(const char* name, const char* source)
    {
        auto* die = new Die;
        die->m_name = name;
        auto* p = new Parameter("Get Die From", PT_STRING, 1, 0, "Waffle|Wafer|Gel Pack|Reel Feeder|Workholder|None",
                                PtString(), PAR_NO_UNIT, 0);
        EXPECT_EQ(p->setValString(source), 1);
        die->m_generalParams.add(p, 1);
        addTo(m_bonder->m_dieList, die);
        return die;
    }
};

TEST_F(BonderAcceptanceCarriers, TheCarrierFollowsTheDiesKind)
{
    // Catches a stale carrier of the old kind kept, or a carrier made again when nothing
    // changed.
    Die* die = addDie("D", "Waffle");
    ASSERT_TRUE(m_bonder->addNewDieCarrier("D"));
    DieCarrier* carrier = m_bonder->getDieCarrierByName("D");
    ASSERT_NE(dynamic_cast<WaffleCarrier*>(carrier), nullptr);

    // Saving the die changed to another kind replaces its carrier; saving again keeps it.
    setPar(die->m_generalParams, "Get Die From", "Wafer");
    die->Save();
    carrier = m_bonder->getDieCarrierByName("D");
    ASSERT_NE(dynamic_cast<Wafer*>(carrier), nullptr);
    EXPECT_EQ(m_bonder->getDieCarrierNumber(), 1);
    const int64_t id = carrier->GetID();
    die->Save();
    EXPECT_EQ(m_bonder->getDieCarrierByName("D")->GetID(), id);
    EXPECT_EQ(m_bonder->getDieCarrierNumber(), 1);
    EXPECT_FALSE(m_bonder->addNewDieCarrier("no die"));
}

TEST_F(BonderAcceptanceCarriers, ByIndexOfTypeAndCopiesBetweenKinds)
{
    // Catches the index counted over every kind, a past-the-end index giving none, and a
    // copy made between dice of different kinds.
    EXPECT_EQ(m_bonder->getDieCarrierByIndexOfType(DIE_CARRIER_WAFFLE, 0), nullptr);
    addDie("A", "Waffle");
    addDie("B", "Gel Pack");
    addDie("C", "Waffle");
    for (const char* name : {"A", "B", "C"})
        ASSERT_TRUE(m_bonder->addNewDieCarrier(name));
    DieCarrier* c = m_bonder->getDieCarrierByIndexOfType(DIE_CARRIER_WAFFLE, 0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->getName().str(), "A");
    c->Forget();
    c = m_bonder->getDieCarrierByIndexOfType(DIE_CARRIER_WAFFLE, 5);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->getName().str(), "C");
    c->Forget();
    EXPECT_EQ(m_bonder->getDieCarrierByIndexOfType(DIE_CARRIER_WAFFLE, -1), nullptr);
    EXPECT_EQ(m_bonder->getDieCarrierNumberOfType(DIE_CARRIER_WAFFLE), 2);

    addDie("G", "Wafer");
    EXPECT_FALSE(m_bonder->createDieCarrierFrom("A", "G"));
    EXPECT_EQ(m_bonder->getDieCarrierNumber(), 3);
    addDie("W", "Waffle");
    EXPECT_TRUE(m_bonder->createDieCarrierFrom("A", "W"));
    EXPECT_NE(dynamic_cast<WaffleCarrier*>(m_bonder->getDieCarrierByName("W")), nullptr);
    EXPECT_TRUE(m_bonder->removeDieCarrier("W"));
    EXPECT_EQ(m_bonder->getDieCarrierByName("W"), nullptr);
}

// ---- Tips, tools and users

class BonderAcceptanceResources : public BonderSessionTest {};

TEST_F(BonderAcceptanceResources, TipsAreUniqueAndADeletedTipLeavesNoUser)
{
    // Catches a second tip of one name, or a deleted tip still named by an application or
    // used by a die's dispense set.
    Tip* tip = m_bonder->createTip("T");
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(m_bonder->createTip("T"), nullptr);
    EXPECT_EQ(m_bonder->m_tips.GetNum(), 1u);

    ASSERT_EQ(m_bonder->addNewApplication("App"), 1);
    Application* app = m_bonder->getApplicationByName("App");
    ASSERT_NE(app, nullptr);
    auto* named = new Parameter("Tip", PT_STRING, PAR_NO_UNIT);
    named->setValString("T");
    app->m_params.add(named, 1);
    ASSERT_EQ(app->Store(3), 0);
    ASSERT_EQ(m_bonder->addNewDie("D"), 1);
    Die* die = m_bonder->getDieByName("D");
    ASSERT_NE(die, nullptr);
    auto* set = new DispenseSet(tip, nullptr);
    ASSERT_EQ(set->Assign(m_base), 0);
    ASSERT_EQ(die->m_dispenseSets.Append(set), 0);
    ASSERT_EQ(die->Store(3), 0);

    EXPECT_TRUE(m_bonder->deleteTip(tip));
    tip->Forget();
    EXPECT_EQ(m_bonder->m_tips.GetNum(), 0u);
    EXPECT_EQ(parText(app->m_params, "Tip"), "");
    EXPECT_EQ(die->m_dispenseSets.GetNum(), 0u);
    app->Forget();

    restart();
    EXPECT_EQ(m_bonder->m_tips.GetNum(), 0u);
    EXPECT_EQ(m_bonder->getDieByName("D")->m_dispenseSets.GetNum(), 0u);
}

TEST_F(BonderAcceptanceResources, ToolsBySelection)
{
    // Catches the ultrasonic tool offered while the option is off, or other kinds mixed in.
    struct Row {
        const char* name;
        int32_t type;
        const char* ultrasonic;
        uint32_t count;
    };
    const Row rows[] = {
        {"all", TOOL_TYPE_ALL, "No", 30},
        {"pickup", TOOL_TYPE_PICKUP, "No", 24},
        {"stamper", TOOL_TYPE_STAMPER, "No", 4},
        {"empty", TOOL_TYPE_EMPTY, "No", 1},
        {"any, ultrasonic off", TOOL_TYPE_ANY, "No", 28},
        {"any, ultrasonic on", TOOL_TYPE_ANY, "Closed Loop Theta", 29},
    };
    for (const Row& row : rows) {
        setPar(m_bonder->m_generalParams, "Ultrasonic", row.ultrasonic);
        bool owned = false;
        ToolSet* tools = m_bonder->getTools(row.type, owned);
        ASSERT_NE(tools, nullptr) << row.name;
        EXPECT_EQ(tools->GetNum(), row.count) << row.name;
        EXPECT_EQ(owned, row.type != TOOL_TYPE_ALL) << row.name;
        if (owned)
            delete tools;
    }
}

TEST_F(BonderAcceptanceResources, UsersAreCheckedAndARemovedUserStaysGone)
{
    // Catches a user added with a bad category, an empty password or a taken name, the
    // built-in user removed, and a removal the bonder's stored set still names.
    EXPECT_TRUE(m_bonder->addUser("Op", "pw", Bonder::getUserCategoryIndex("Operator Plus")));
    const struct {
        const char* name;
        const char* password;
        int32_t category;
    } refused[] = {{"New", "pw", 7}, {"New", "pw", -1}, {"New", "", 1}, {"", "pw", 1}, {"Op", "other", 1}};
    for (const auto& row : refused)
        EXPECT_FALSE(m_bonder->addUser(row.name, row.password, row.category)) << row.name << row.category;
    EXPECT_EQ(m_bonder->m_users.GetNum(), 2u);
    EXPECT_FALSE(m_bonder->removeUser("Quivra"));
    EXPECT_TRUE(m_bonder->removeUser("nobody"));
    EXPECT_TRUE(m_bonder->removeUser("Op"));
    EXPECT_EQ(m_bonder->m_users.GetNum(), 1u);

    restart();
    EXPECT_EQ(m_bonder->m_users.GetNum(), 1u);
    // Lines written while the session started wait in the root's log: no error among them.
    auto* startLog = static_cast<Log*>(engine::equipmentRoot()->m_log);
    ASSERT_NE(startLog, nullptr);
    int lines = 0;
    for (std::string line; startLog->queue().tryTake(line); ++lines) {
        EXPECT_FALSE(line.ends_with("|4") || line.ends_with("|5")) << line;
    }
    EXPECT_GT(lines, 0);
}

TEST(BonderAcceptanceBuiltInUser, ThePasswordComesFromTheSettingWithTheOldDefault)
{
    // Catches a built-in password that cannot be changed by the setting, or an empty
    // setting that leaves the built-in user without a password.
    const char* old = std::getenv("QUIVRA_BUILTIN_USER_PASSWORD");
    const std::string saved = old ? old : "";
    const struct {
        const char* setting;  // null: not set
        const char* password;
    } rows[] = {{nullptr, "WJK"}, {"", "WJK"}, {"s3cret", "s3cret"}};
    for (const auto& row : rows) {
        if (row.setting)
            setenv("QUIVRA_BUILTIN_USER_PASSWORD", row.setting, 1);
        else
            unsetenv("QUIVRA_BUILTIN_USER_PASSWORD");
        EXPECT_EQ(builtInUserPassword().str(), row.password) << (row.setting ? row.setting : "unset");
        // The built-in user opens with that password only (the default's hash is made once,
        // in the code; a set password's here).
        std::unique_ptr<User> user(User::newBuiltIn("Quivra", USER_MANUFACTURE));
        ASSERT_NE(user, nullptr);
        EXPECT_TRUE(user->checkPassword(row.password)) << (row.setting ? row.setting : "unset");
        EXPECT_FALSE(user->checkPassword(row.setting && *row.setting ? "WJK" : "wjk"));
        EXPECT_EQ(user->getCategory(), USER_MANUFACTURE);
    }
    if (old)
        setenv("QUIVRA_BUILTIN_USER_PASSWORD", saved.c_str(), 1);
    else
        unsetenv("QUIVRA_BUILTIN_USER_PASSWORD");
}

TEST(BonderAcceptanceUserCategory, DisplayNamesAndBack)
{
    // Catches an off-by-one in the names, or a case-blind match.
    EXPECT_EQ(Bonder::getUserCategory(USER_STUB6).str(), " ");
    EXPECT_EQ(Bonder::getUserCategory(3).str(), "Service engineer");
    EXPECT_EQ(Bonder::getUserCategory(7).str(), "");
    EXPECT_EQ(Bonder::getUserCategory(-1).str(), "");
    EXPECT_EQ(Bonder::getUserCategoryIndex("Operator Plus"), 5);
    EXPECT_EQ(Bonder::getUserCategoryIndex("operator plus"), -1);
}

// ---- Valves

class BonderAcceptanceValves : public BonderSessionTest {};

TEST_F(BonderAcceptanceValves, TheSimulatedSensorFollowsItsValve)
{
    // Catches a vacuum switch that does not wait for its sensor, or a simulator without
    // the rules that make the sensors follow.
    ASSERT_TRUE(m_bonder->hasSimulator());
    EXPECT_EQ(m_bonder->simulatorRuleCount(), 4u);
    ASSERT_EQ(m_bonder->setPUSVacuum(true), 1);
    EXPECT_EQ(m_bonder->isPUSVacuumOn(), 1);
    ASSERT_EQ(m_bonder->setPUSVacuum(false), 1);
    EXPECT_EQ(m_bonder->isPUSVacuumOn(), 0);
    ASSERT_EQ(m_bonder->setWHVacuum(true), 1);
    EXPECT_EQ(m_bonder->isWHVacuumOn(), 1);
}

TEST_F(BonderAcceptanceValves, AHardwareSensorThatNeverComesOnTimesOut)
{
    // Catches a switch reported done although its sensor never came, and a rule added for
    // a pair of which only one device is simulated.
    LLDObjFactory* factory = rootLLDObjFactory();
    ASSERT_NE(factory, nullptr);
    ASSERT_EQ(factory->setObjectType(LLD_O_SEN_PUS_VACUUM, 0), 1);
    m_bonder->initialize();
    EXPECT_EQ(m_bonder->simulatorRuleCount(), 2u);  // the work holder's pair only
    win::ScopedTimeScale fast(0.0005);
    EXPECT_EQ(m_bonder->setPUSVacuum(true), 0);
    EXPECT_EQ(m_bonder->isPUSVacuumOn(), 0);
}

TEST_F(BonderAcceptanceValves, StretcherAndAir)
{
    // Catches the stretcher's direction inverted, and the air switch waiting for its valve.
    ASSERT_EQ(m_bonder->setWaferStretcher(false), 1);
    EXPECT_EQ(m_bonder->getWaferStretcher(), 1);
    ASSERT_EQ(m_bonder->setWaferStretcher(true), 1);
    EXPECT_DOUBLE_EQ(m_bonder->getWaferStretcherEff()->valGet(), 0.0);

    eff* air = m_bonder->getWHAirEff();
    ASSERT_NE(air, nullptr);
    air->setSettlingTime(600000);
    ASSERT_EQ(m_bonder->setWHAir(true), 1);
    std::unique_ptr<engine::EngineError> busy;
    EXPECT_EQ(air->wt(0, &busy), 0);  // still settling: setWHAir did not wait for it
    air->setSettlingTime(0);
}

TEST_F(BonderAcceptanceValves, AValveWhoseWorkerEndsLateStillSwitches)
{
    // Catches a switch that waits a fixed settling time + 100 ms for its effector: at this
    // time scale both round to the same 21 ms, so an effector's worker, which starts its
    // settling only after it woke, ends about as often past such a wait as before it, and
    // a good switch fails. A few switches each show it.
    win::ScopedTimeScale scale(0.005);
    ASSERT_EQ(win::scaledMs(4001), win::scaledMs(4101)) << "the two waits alike";
    struct Row {
        const char* name;
        eff* effector;
        std::function<int(bool)> toggle;
    } const rows[] = {
        {"pick-up station vacuum", m_bonder->getPUVacuumEff(), [this](bool on) { return m_bonder->setPUSVacuum(on); }},
        {"wafer stretcher", m_bonder->getWaferStretcherEff(), [this](bool on) { return m_bonder->setWaferStretcher(on); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_NE(r.effector, nullptr);
        const int32_t settling = r.effector->settlingTime();
        r.effector->setSettlingTime(4001);
        int switched = 0;
        for (int i = 0; i < 8; ++i) switched += r.toggle(i % 2 == 0);
        EXPECT_EQ(switched, 8);
        EXPECT_EQ(r.effector->isErr(), 0) << "no time-out left on the valve";
        r.effector->setSettlingTime(settling);
    }
}

TEST(BonderAcceptanceValvesWithoutDevices, EveryOperationRefuses)
{
    // Catches a crash on a device the factory did not provide, or such a switch reported
    // as done.
    engine::test::LineLog log;
    engine::setLogSink([&](const std::string& text, int32_t) { log.push(text); });
    Bonder bonder;
    EXPECT_EQ(bonder.setPUSVacuum(true), 0);
    EXPECT_EQ(bonder.setWHVacuum(true), 0);
    EXPECT_EQ(bonder.setWHAir(true), 0);
    EXPECT_EQ(bonder.setPreciserVacuum(true), 0);
    EXPECT_EQ(bonder.switchPreciser(true), 0);
    EXPECT_EQ(bonder.setWaferStretcher(true), 0);
    engine::setLogSink({});
    const auto lines = log.take();
    ASSERT_EQ(lines.size(), 6u);
    for (const auto& line : lines)
        EXPECT_NE(line.find("ERROR 1022"), std::string::npos) << line;
}

}  // namespace
}  // namespace modeltest
