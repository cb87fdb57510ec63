// The head's pick-up tool on the simulated machine: its commands and the simulated die
// detector, the mounted tool's calibration read from the tool station, the threshold
// set-up, the set-up element and the client's ToolNameChanged event.

#include "bhead_fixture.h"

#include "engine/db/pup_tool.h"
#include "engine/db/tool_station.h"
#include "engine/devices/io/effector.h"
#include "engine/devices/io/sensor.h"
#include "engine/devices/io/sim_reaction.h"
#include "engine/devices/io/sim_sensor.h"
#include "odb/storage.h"

#include <pugixml.hpp>

#include <cmath>
#include <sstream>

namespace bondheadtest {
namespace {

using comrt::ComPtr;

class ToolSink final : public _IPUpToolEventsSink {
public:
    HRESULT ToolNameChanged() override
    {
        ++changed;
        offGui += std::this_thread::get_id() != gui;
        return S_OK;
    }
    int changed = 0;
    int offGui = 0;
    std::thread::id gui = std::this_thread::get_id();
};

class ProcessToolAcceptancePickupTool : public BondHeadTest {
protected:
    void SetUp() override
    {
        BondHeadTest::SetUp();
        m_classes.add({&CLSID_PUpTool});
    }
    PUpTool& tool() { return *head().getPUpTool(); }
    // The tool lowered below the reset height onto a surface: its vacuum holds a die there
    // (a raised tool holds none).
    void lowerTool()
    {
        initialisedAxes();
        bonder().setResetHeight(5.0);
        ASSERT_EQ(head().getZAxis()->absMove(20.0), 1);
        ASSERT_EQ(head().getZAxis()->wt(-1), 1);
    }
    // The station's slot of that name (held by the station), or null.
    ToolSlot* slot(const char* name)
    {
        ToolSlotSet& set = head().getToolStation()->m_slots;
        for (uint32_t i = 0; i < set.GetNum(); ++i) {
            ToolSlot* s = nullptr;
            if (set.Get(s, i) != 0 || !s) continue;
            s->Forget();
            if (s->m_name.str() == name) return s;
        }
        return nullptr;
    }
    // A device of the factory (which keeps holding it).
    eff& output(int32_t id) { return unheld(factory().getEffector(id)); }
    sensor& detector() { return unheld(factory().getSensor(LLD_O_SEN_PUTOOL_DIE_DETECTOR)); }
    eff& vacuum() { return output(LLD_O_EFF_PUTOOL_DIE_VACUUM); }
    template <class T>
    static T& unheld(T* device)
    {
        device->Forget();
        return *device;
    }
    // Waits until the detector reads v (the simulator reacts on threads of its own).
    bool detectorReads(double v)
    {
        return runUntil([&] { return detector().valGet() == v; });
    }
};

TEST_F(ProcessToolAcceptancePickupTool, VacuumAndAirPuffDriveTheSimulatedDieDetector)
{
    // Catches a missing or wrong simulator rule, a command switching the wrong output, or
    // a reading at the threshold taken as a die.
    PUpTool& t = tool();
    ASSERT_TRUE(t.hasSimulator());
    lowerTool();
    detector().setThreshold(50.0);

    ASSERT_EQ(t.vacOn(), 1);
    ASSERT_EQ(t.wt(100000), 1);
    EXPECT_EQ(vacuum().valGet(), 1.0);
    ASSERT_TRUE(detectorReads(100.0));
    EXPECT_EQ(t.checkMissingDie(1), 1);
    detector().setThreshold(100.0);
    EXPECT_EQ(t.checkMissingDie(), 0) << "a reading equal to the threshold is no die";

    ASSERT_EQ(t.vacOff(), 1);
    ASSERT_EQ(t.wt(100000), 1);
    ASSERT_TRUE(detectorReads(0.0));

    ASSERT_EQ(t.vacOn(), 1);
    ASSERT_EQ(t.wt(100000), 1);
    ASSERT_TRUE(detectorReads(100.0));
    ASSERT_EQ(t.airPuff(20), 1);
    ASSERT_EQ(t.wt(100000), 1);
    ASSERT_TRUE(detectorReads(0.0));
    EXPECT_EQ(vacuum().valGet(), 0.0);
    EXPECT_EQ(output(LLD_O_EFF_PUTOOL_AIR_PUFF).valGet(), 0.0);

    struct Row {
        int (PUpTool::*command)(engine::ErrorOut);
        int32_t output;
        double value;
    } rows[] = {
        {&PUpTool::USPowerOn, LLD_O_EFF_US_POWER, 1.0},
        {&PUpTool::USPowerOff, LLD_O_EFF_US_POWER, 0.0},
        {&PUpTool::USVacuumOn, LLD_O_EFF_US_VACUUM, 1.0},
        {&PUpTool::USVacuumOff, LLD_O_EFF_US_VACUUM, 0.0},
    };
    for (const Row& r : rows) {
        ASSERT_EQ((t.*r.command)(nullptr), 1);
        ASSERT_EQ(t.wt(100000), 1);
        EXPECT_EQ(output(r.output).valGet(), r.value) << r.output;
    }
}

TEST_F(ProcessToolAcceptancePickupTool, AnAirPuffEndsBeforeTheNextPickAndLeavesItsDieSeen)
{
    // Catches a detector the air puff sets from a reaction thread of its own after the
    // command ended: coming late, it wipes out the die the next pick holds (a bond then
    // finds no die on the tool).
    PUpTool& t = tool();
    lowerTool();
    detector().setThreshold(50.0);
    simreaction::testhooks::holdFirings(true);
    struct Release {
        ~Release() { simreaction::testhooks::holdFirings(false); }
    } release;
    for (auto command : {&PUpTool::vacOn, &PUpTool::vacOff}) {
        ASSERT_EQ((t.*command)(nullptr), 1);
        ASSERT_EQ(t.wt(100000), 1);
    }
    ASSERT_EQ(t.airPuff(0), 1);
    ASSERT_EQ(t.wt(100000), 1);
    ASSERT_EQ(t.vacOn(), 1);
    ASSERT_EQ(t.wt(100000), 1);
    ASSERT_EQ(t.checkMissingDie(), 1) << "the pick holds a die";
    simreaction::testhooks::holdFirings(false);
    ASSERT_TRUE(runUntil([] { return simreaction::testhooks::firingsInFlight() == 0; }));
    EXPECT_EQ(t.checkMissingDie(), 1) << "nothing of the puff comes after the pick";
}

TEST_F(ProcessToolAcceptancePickupTool, TheSimulatedHolderSeatsOnlyFromTheLiftedStation)
{
    // Catches a holder sensor that follows the holder vacuum (a released vacuum on an empty
    // head would read as a holder, so every take fails), a holder seated with the station
    // down or kept after holderOff, a simulated wait that always reports no holder, and a
    // starting state that ignores the mounted tool.
    PUpTool& t = tool();
    ToolStation& station = *head().getToolStation();
    eff& vacuum = output(LLD_O_EFF_PUTOOL_HOLDER_VACUUM);
    auto command = [&](int (PUpTool::*c)(engine::ErrorOut)) {
        ASSERT_EQ((t.*c)(nullptr), 1);
        ASSERT_EQ(t.wt(100000), 1) << t.errCopy()->reportText();
    };
    struct Row {
        const char* name;
        std::function<void()> action;
        double vacuum;  // the holder vacuum afterwards; -1 not looked at
        int present;
    } rows[] = {
        {"a fresh empty head", [] {}, -1, 0},
        {"before any holder command the name says", [&] { t.putToolName("Tool 2"); }, -1, 1},
        {"and says so again", [&] { t.putToolName("Empty Tool"); }, -1, 0},
        {"released on the empty head", [&] { command(&PUpTool::holderOn); }, 0.0, 0},
        {"the station lifted", [&] { ASSERT_EQ(station.liftStation(), 1); }, 0.0, 0},
        {"clamped from the lifted station", [&] { command(&PUpTool::holderOn); }, 0.0, 1},
        {"the station lowered", [&] { ASSERT_EQ(station.lowerStation(), 1); }, 0.0, 1},
        {"released away from the station", [&] { command(&PUpTool::holderOn); }, 0.0, 1},
        {"a name after a command changes nothing", [&] { t.putToolName("Empty Tool"); }, -1, 1},
        {"blown off", [&] { command(&PUpTool::holderOff); }, 1.0, 0},
        {"released again on the empty head", [&] { command(&PUpTool::holderOn); }, 0.0, 0},
    };
    ASSERT_TRUE(t.hasSimulator());
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        r.action();
        if (r.vacuum >= 0.0) {
            EXPECT_EQ(vacuum.valGet(), r.vacuum);
        }
        EXPECT_EQ(t.isToolHolderPresent(), r.present);
        EXPECT_EQ(t.isToolHolderPresentAfter(300), r.present);
        EXPECT_EQ(t.isToolHolderPresent(), r.present) << "the wait left the reading alone";
    }
}

TEST_F(ProcessToolAcceptancePickupTool, ASecondCommandWhileBusyIsRefusedAndTheFirstCompletes)
{
    // Catches a busy command replacing the running one or not reported as busy.
    PUpTool& t = tool();
    ASSERT_EQ(t.airPuff(2000), 1);
    std::unique_ptr<engine::EngineError> error;
    EXPECT_EQ(t.vacOn(&error), 0);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 1002);
    EXPECT_EQ(error->description(), "PUpTool is busy");
    EXPECT_EQ(error->operation(), "PUpTool::vacOn");
    ASSERT_EQ(t.wt(100000), 1) << t.errCopy()->reportText();
    EXPECT_EQ(t.isOk(), 1);
    EXPECT_EQ(vacuum().valGet(), 0.0) << "the refused vacOn ran";
}

TEST_F(ProcessToolAcceptancePickupTool, CorrectionsFollowTheMountedToolsRunout)
{
    // Catches a wrong sign, angle unit or cache, or the dispensing machine's head offsets
    // not used alone.
    PUpTool& t = tool();
    t.putToolName("Tool 3");
    t.setToolOffsetX(1.5);
    t.setToolOffsetY(-0.5);
    t.setRunawayTheta(30.0);
    t.setRunawayRadius(0.2);
    ToolSlot* s = slot("Tool 3");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->m_headXOffset, 1.5);
    EXPECT_EQ(s->m_runoutRadius, 0.2);
    EXPECT_DOUBLE_EQ(t.getXCorrection(30.0), 1.7);
    EXPECT_DOUBLE_EQ(t.getYCorrection(30.0), -0.5);
    EXPECT_NEAR(t.getXCorrection(120.0), 1.5, 1e-12);
    EXPECT_NEAR(t.getYCorrection(120.0), -0.7, 1e-12);

    // A change of the slot is read at the next correction.
    s->m_headXOffset = 2.0;
    EXPECT_DOUBLE_EQ(t.getXCorrection(30.0), 2.2);

    root().setDispenserMachine(1);
    for (double angle : {0.0, 30.0, 77.0, 210.0}) {
        EXPECT_EQ(t.getXCorrection(angle), 2.0) << angle;
        EXPECT_EQ(t.getYCorrection(angle), -0.5) << angle;
    }
    root().setDispenserMachine(0);

    // A tool without a slot: getters give 0, the corrections keep the last cache.
    t.putToolName("No Such Tool");
    EXPECT_EQ(t.getToolOffsetX(), 0.0);
    EXPECT_EQ(t.getRunawayRadius(), 0.0);
    EXPECT_EQ(t.getMissDieSensDelta(), 0.0);
    EXPECT_DOUBLE_EQ(t.getXCorrection(30.0), 2.2);
    EXPECT_EQ(t.getToolName().str(), "No Such Tool");
}

TEST_F(ProcessToolAcceptancePickupTool, AveragesOverTheStationsSlots)
{
    // Catches zero offsets counted into the mean, or a missing default.
    PUpTool& t = tool();
    EXPECT_EQ(t.averageOverTools(), 60.0);
    EXPECT_EQ(t.averageOverTools2(), 0.5);
    slot("Tool 2")->m_offsetX = 10.0;
    slot("Tool 5")->m_offsetX = 20.0;
    slot("Tool 7")->m_offsetY = -3.0;
    EXPECT_DOUBLE_EQ(t.averageOverTools(), 15.0);
    EXPECT_DOUBLE_EQ(t.averageOverTools2(), -3.0);
    // The walk goes by stored index: a slot numbered past the station's count is not
    // visited, and of two slots with one index only the first counts.
    slot("Tool 9")->m_index = 40;
    slot("Tool 9")->m_offsetX = 90.0;
    slot("Tool 12")->m_index = 1;
    slot("Tool 12")->m_offsetX = 30.0;
    EXPECT_DOUBLE_EQ(t.averageOverTools(), 15.0);
}

TEST_F(ProcessToolAcceptancePickupTool, ReadMissDieSensorSetsTheThresholdAndRestoresTheVacuum)
{
    // Catches a threshold off the reading, or the vacuum left other than it was found.
    PUpTool& t = tool();
    lowerTool();
    t.putToolName("Tool 1");
    t.setMissDieSensDelta(4.0);
    // Also catches a commit for a threshold that stays as stored.
    for (double before : {0.0, 1.0}) {
        SCOPED_TRACE(before);
        ASSERT_EQ(before ? t.vacOn() : t.vacOff(), 1);
        ASSERT_EQ(t.wt(100000), 1);
        ASSERT_TRUE(detectorReads(before * 100.0));
        const int64_t commits = odb::testhooks::committedStores();
        t.readMissDieSensor();
        EXPECT_EQ(detector().threshold(), 102.0);
        EXPECT_EQ(vacuum().valGet(), before);
        EXPECT_EQ(odb::testhooks::committedStores() - commits, before ? 0 : 1);
    }
    // The detector is stored again once the vacuum is back as found, so a refused first
    // store of the threshold does not lose it.
    t.setMissDieSensDelta(6.0);
    odb::testhooks::failStores(1);
    t.readMissDieSensor();
    odb::testhooks::failStores(0);
    ASSERT_EQ(detector().Refresh(), 0);
    EXPECT_EQ(detector().threshold(), 103.0);
}

TEST_F(ProcessToolAcceptancePickupTool, EveryNamePutQueuesToolNameChanged)
{
    PUpTool& t = tool();
    int32_t id = -1;
    while (t.events().tryTake(id)) {}
    t.putToolName("Tool 4");
    t.putToolName("Tool 4");
    int seen = 0;
    while (t.events().tryTake(id)) {
        EXPECT_EQ(id, engine::PUPTOOL_TOOL_NAME_CHANGED);
        ++seen;
    }
    EXPECT_EQ(seen, 2);
}

TEST_F(ProcessToolAcceptancePickupTool, SetUpElementRoundTripsAndRefusesReorderedAttributes)
{
    // Catches an attribute out of its position, a value landing in the wrong slot, or a
    // refused element that changed something.
    PUpTool& t = tool();
    t.putToolName("Tool 6");
    t.setMissDieSensDelta(3.25);
    t.setRunawayRadius(0.125);
    t.setRunawayTheta(45.0);
    pugi::xml_document doc;
    pugi::xml_node e = doc.append_child("PUpTool");
    ASSERT_EQ(t.exportToXML(e), 1);
    std::ostringstream first;
    doc.save(first);
    EXPECT_NE(first.str().find(R"(MissDieSenDelta="3.25" ToolName="Tool 6" RunawayRadius="0.125" RunawayTheta="45")"),
              std::string::npos)
        << first.str();

    // The delta is applied before the name: it lands in the slot of the tool mounted
    // until then; the runout values land in the named tool's slot.
    t.putToolName("Tool 1");
    slot("Tool 6")->m_runoutRadius = 0.0;
    ASSERT_EQ(t.importFromXML(e), 1);
    EXPECT_EQ(t.getToolName().str(), "Tool 6");
    EXPECT_EQ(slot("Tool 1")->m_missDieSensDelta, 3.25);
    EXPECT_EQ(slot("Tool 1")->m_runoutRadius, 0.0);
    EXPECT_EQ(slot("Tool 6")->m_runoutRadius, 0.125);
    // With the file's tool mounted, the round trip is exact.
    ASSERT_EQ(t.importFromXML(e), 1);
    pugi::xml_document again;
    pugi::xml_node e2 = again.append_child("PUpTool");
    ASSERT_EQ(t.exportToXML(e2), 1);
    std::ostringstream second;
    again.save(second);
    EXPECT_EQ(second.str(), first.str());

    struct Row {
        const char* name;
        const char* xml;
    } rows[] = {
        {"swapped", R"(<PUpTool ToolName="Tool 2" MissDieSenDelta="1" RunawayRadius="1" RunawayTheta="1"/>)"},
        {"not a number", R"(<PUpTool MissDieSenDelta="1x" ToolName="Tool 2" RunawayRadius="1" RunawayTheta="1"/>)"},
        {"missing", R"(<PUpTool MissDieSenDelta="1" ToolName="Tool 2" RunawayRadius="1"/>)"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        pugi::xml_document bad;
        ASSERT_TRUE(bad.load_string(r.xml));
        std::string why;
        EXPECT_EQ(t.importFromXML(bad.first_child(), &why), 0);
        EXPECT_FALSE(why.empty());
        EXPECT_EQ(t.getToolName().str(), "Tool 6");
        EXPECT_EQ(t.getMissDieSensDelta(), 3.25);
        EXPECT_EQ(t.getRunawayRadius(), 0.125);
    }
}

TEST_F(ProcessToolAcceptancePickupTool, ClientReceivesToolNameChangedOnItsThread)
{
    // Catches a name put without its event, an event off the client's thread, or an
    // unknown identifier fired.
    ComPtr<IPUpTool> client;
    ASSERT_EQ(clientHead()->get_PickUpTool(client.put()), S_OK);
    ASSERT_TRUE(client);
    auto sink = comrt::make<ToolSink>();
    uint32_t cookie = 0;
    ASSERT_EQ(comrt::advise(client.get(), _IPUpToolEvents::iid, sink->identity(), &cookie), S_OK);

    for (int round = 1; round <= 2; ++round) {
        BSTR name = comrt::bstrFromUtf8("Tool 3");
        EXPECT_EQ(client->put_ToolName(name), S_OK);
        SysFreeString(name);
        ASSERT_TRUE(runUntil([&] { return sink->changed >= round; }));
    }
    runFor(std::chrono::milliseconds(50));
    EXPECT_EQ(sink->changed, 2);
    EXPECT_EQ(sink->offGui, 0);
    BSTR back = nullptr;
    ASSERT_EQ(client->get_ToolName(&back), S_OK);
    EXPECT_EQ(comrt::utf8FromBstr(back), "Tool 3");
    SysFreeString(back);

    tool().events().push(1);
    runFor(std::chrono::milliseconds(50));
    EXPECT_EQ(sink->changed, 2);

    ASSERT_EQ(client->put_MissDieSensDelta(1.75), S_OK);
    EXPECT_EQ(slot("Tool 3")->m_missDieSensDelta, 1.75);
    double x = 0;
    ASSERT_EQ(client->get_XCorrection(0.0, &x), S_OK);
    EXPECT_EQ(x, 0.0);
    EXPECT_EQ(comrt::unadvise(client.get(), _IPUpToolEvents::iid, cookie), S_OK);
}

}  // namespace
}  // namespace bondheadtest
