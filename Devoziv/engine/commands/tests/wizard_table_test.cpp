// The server's calibration and teaching wizards driven from a client on the simulated
// machine, answered page by page as a trained user would, and what each stored read
// back by a second process on the closed database.

#include "calibration_client.h"

#include "data_root.h"
#include "engine/db/bonder.h"
#include "engine/db/cell.h"
#include "engine/db/application.h"
#include "engine/db/dispenser.h"
#include "engine/db/site_parameter.h"
#include "engine/db/pup_tool.h"
#include "engine/db/tool_station.h"
#include "engine/devices/io/effector.h"
#include "engine/devices/io/sensor.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace carriertest {
namespace {

namespace fs = std::filesystem;

constexpr const char* kChildEnv = "WIZARD_TABLE_FILE";

std::string n4(double v) { return engine::formatFixed(v, 4); }

// What a row's stored object reads, in the parent and in the restarted child alike.
using Describe = std::function<std::string(PtObject&)>;

std::string describeSensor(PtObject& o)
{
    auto& s = dynamic_cast<sensor&>(o);
    return n4(s.calibrationSlope()) + ' ' + n4(s.calibrationOffset());
}

std::string describeDispenser(PtObject& o)
{
    auto& d = dynamic_cast<Dispenser&>(o);
    return n4(d.getXOffset()) + ' ' + n4(d.getYOffset()) + ' ' + n4(d.getZOffset());
}

std::string describeEffector(PtObject& o)
{
    auto& e = dynamic_cast<eff&>(o);
    return engine::formatNumber(e.calibrationSlope(), 8) + ' ' + n4(e.calibrationOffset());
}

std::string describeStampStation(PtObject& o)
{
    auto& b = dynamic_cast<Bonder&>(o);
    return n4(b.getStationValue("Head Stamping Station X")) + ' ' + n4(b.getStationValue("Head Stamping Station Y"));
}

std::string describeResetHeight(PtObject& o) { return n4(dynamic_cast<Bonder&>(o).getResetHeight()); }

std::string describeSiteZ(PtObject& o) { return n4(dynamic_cast<SiteParameter&>(o).getZ()); }

std::string describePreciserStation(PtObject& o)
{
    auto& b = dynamic_cast<Bonder&>(o);
    return n4(b.getStationValue("Preciser Station X")) + ' ' + n4(b.getStationValue("Preciser Station Y")) + ' ' +
           n4(b.getStationValue("Preciser Station Z"));
}

std::string describeFluxStation(PtObject& o)
{
    auto& b = dynamic_cast<Bonder&>(o);
    return n4(b.getHeadFluxingStationX()) + ' ' + n4(b.getHeadFluxingStationY()) + ' ' + n4(b.getHeadFluxingStationZ());
}

std::string describeDisposeStation(PtObject& o)
{
    auto& b = dynamic_cast<Bonder&>(o);
    return n4(b.getPurgeStationX()) + ' ' + n4(b.getPurgeStationY()) + ' ' + n4(b.getDisposeStationX()) + ' ' +
           n4(b.getDisposeStationY()) + ' ' + n4(b.getDisposeStationZ());
}

std::string describeAngle(PtObject& o) { return n4(dynamic_cast<ToolSlot&>(o).m_angle); }

std::string describeMatrix(PtObject& o) { return std::to_string(dynamic_cast<MC&>(o).getSitesList().Count()); }

std::string describeSlot(PtObject& o)
{
    auto& s = dynamic_cast<ToolSlot&>(o);
    return n4(s.m_x) + ' ' + n4(s.m_y) + ' ' + n4(s.m_z) + ' ' + n4(s.m_t) + ' ' + n4(s.m_homePosition) + ' ' +
           std::to_string(s.m_type);
}

// The describers by name, for the child.
const Describe* describer(const std::string& name)
{
    static const std::pair<const char*, Describe> table[] = {
        {"sensor", describeSensor},   {"dispenser", describeDispenser},       {"slot", describeSlot},
        {"effector", describeEffector}, {"stampStation", describeStampStation},
        {"resetHeight", describeResetHeight}, {"siteZ", describeSiteZ},
        {"preciserStation", describePreciserStation}, {"angle", describeAngle}, {"matrix", describeMatrix},
        {"fluxStation", describeFluxStation}, {"disposeStation", describeDisposeStation}};
    for (const auto& [key, d] : table)
        if (name == key) return &d;
    return nullptr;
}

class SecondHalfRepairAcceptanceWizards : public CalibrationClientTest {
protected:
    PUpTool& tool() { return *m_head->getPUpTool(); }
    // The tool of that name mounted and seated in its holder, as the machine starts with it.
    void mountTool(const char* name)
    {
        tool().putToolName(PtString(name));
        m_head->initialize();
        ASSERT_EQ(m_head->wt(-1), 1);
        ASSERT_EQ(m_head->initAxes(), 1);
        ASSERT_EQ(m_head->wt(-1), 1);
        ASSERT_EQ(tool().isToolHolderPresent(), 1);
    }
    // One stored result to read back after the restart: its object, how it reads, and what
    // it read here.
    struct Stored {
        std::string row;
        int64_t id = 0;
        std::string describer;
        std::string text;
    };
    void keep(const std::string& row, PtObject& object, const std::string& describerName)
    {
        m_stored.push_back({row, object.GetID(), describerName, (*describer(describerName))(object)});
    }

    std::vector<Stored> m_stored;
};

TEST_F(SecondHalfRepairAcceptanceWizards, EveryWizardEndsWithSuccessAndItsResultReadsBackAfterARestart)
{
    // Catches a wizard that cannot finish on the simulated machine when answered as the
    // operator would (a simulated device that does not answer, a check skipped so that an
    // axis refuses), and a result not stored.
    ASSERT_NO_FATAL_FAILURE(mountTool("Tool 1"));
    m_classes.add({&CLSID_MC, &CLSID_SC});
    struct Row {
        const char* name;
        std::function<void()> run;  // drives the wizard to its end and keeps what it stored
    };
    const Row rows[] = {
        {"missing die detector",
         [&] {
             ASSERT_EQ(calibrate(CT_MISSING_DIE_SENSOR), S_OK);
             ASSERT_TRUE(firstPage());
             ASSERT_TRUE(press(AB_NEXT));  // vacuum off: the zero
             ASSERT_TRUE(press(AB_NEXT));  // vacuum on
             EXPECT_EQ(page().prompt, "Sensor value");
             ASSERT_TRUE(typeAndPress("80", AB_NEXT));
             EXPECT_EQ(page().message, "The sensor was calibrated, press \"OK\" to quit wizard.");
             EXPECT_EQ(pressLast(AB_FINISH), 1);
             sensor* s = m_factory->getSensor(LLD_O_SEN_PUTOOL_DIE_DETECTOR);
             ASSERT_NE(s, nullptr);
             s->Forget();
             EXPECT_GT(s->calibrationSlope(), 0.0);
             EXPECT_EQ(tool().checkMissingDie(), 0) << "the empty tool reads no die once calibrated";
             keep("missing die detector", *s, "sensor");
         }},
        {"dispenser offsets",
         [&] {
             Dispenser* d = m_head->getDispenser();
             ASSERT_NE(d, nullptr);
             moveAxis(LLD_O_AXIS_HEAD_X, 50.0);
             moveAxis(LLD_O_AXIS_HEAD_Y, 60.0);
             ASSERT_EQ(calibrate(CT_DISPENSER), S_OK);
             ASSERT_TRUE(firstPage());
             ASSERT_TRUE(press(AB_NEXT));
             ASSERT_TRUE(typeAndPress(offered("Force : "), AB_NEXT));
             ASSERT_EQ(page().message, "Place the head over the center of the dot and press \"Next\".")
                 << page().message;
             moveAxis(LLD_O_AXIS_HEAD_X, 50.3);  // the camera on the dot
             moveAxis(LLD_O_AXIS_HEAD_Y, 59.8);
             ASSERT_TRUE(press(AB_NEXT));
             EXPECT_EQ(page().message.rfind("The dispenser was calibrated.", 0), 0u) << page().message;
             EXPECT_EQ(pressLast(AB_FINISH), 1);
             keep("dispenser offsets", *d, "dispenser");
         }},
        {"dispenser pressure",
         [&] {
             ASSERT_EQ(calibrate(CT_DISPENSER_PRESSURE), S_OK);
             ASSERT_TRUE(firstPage());
             ASSERT_TRUE(typeAndPress(offered("Effector raw value:"), AB_NEXT));
             ASSERT_TRUE(typeAndPress("10", AB_NEXT));  // read on the pressure tester
             ASSERT_TRUE(typeAndPress(offered("Effector raw value:", 3), AB_NEXT));
             ASSERT_TRUE(typeAndPress("50", AB_NEXT));
             EXPECT_EQ(page().message.rfind("The Dispenser Pressure Effector was calibrated", 0), 0u) << page().message;
             EXPECT_EQ(pressLast(AB_FINISH), 1);
             keep("dispenser pressure", effector(LLD_O_EFF_BOND_FORCE_VAL), "effector");
         }},
        {"main air pressure: no supply valve to close on the simulated machine, both readings agree",
         [&] {
             ASSERT_EQ(calibrate(CT_MAIN_AIR_PRESSURE), S_OK);
             ASSERT_TRUE(firstPage());
             ASSERT_TRUE(press(AB_NEXT));
             ASSERT_TRUE(press(AB_NEXT));
             ASSERT_TRUE(typeAndPress("80", AB_NEXT));
             EXPECT_EQ(page().message, kDataWrong);
             EXPECT_EQ(pressLast(AB_FINISH), 0);
         }},
        {"load cell: no weights to put on the simulated cell, every reading agrees",
         [&] {
             ASSERT_EQ(calibrate(CT_LOAD_CELL_SENSOR), S_OK);
             ASSERT_TRUE(firstPage());
             ASSERT_TRUE(press(AB_NEXT));
             ASSERT_TRUE(typeAndPress("100", AB_NEXT));
             ASSERT_TRUE(typeAndPress("200", AB_NEXT));
             ASSERT_TRUE(typeAndPress("300", AB_FINISH));
             EXPECT_EQ(page().message, kDataWrong);
             EXPECT_EQ(pressLast(AB_FINISH), 0);
         }},
        {"stamp station",
         [&] {
             ASSERT_EQ(m_controller->teachBonderStation(TEACH_STAMP_STATION), S_OK);
             ASSERT_TRUE(firstPage());
             moveAxis(LLD_O_AXIS_HEAD_X, 22.0);
             moveAxis(LLD_O_AXIS_HEAD_Y, 33.0);
             ASSERT_TRUE(press(AB_NEXT));
             EXPECT_EQ(pressLast(AB_FINISH), 1);
             keep("stamp station", *m_bonder, "stampStation");
         }},
        {"work holder levelling (stores nothing by design: the list on its page is the result)",
         [&] {
             ASSERT_EQ(m_controller->teachBonderStation(TEACH_WH_LEVELLING), S_OK);
             ASSERT_TRUE(firstPage());
             ASSERT_EQ(m_assistant->inputReceived(bstr("1").get()), S_OK);
             ASSERT_TRUE(press(AB_NEXT));
             EXPECT_EQ(page().message.rfind("\n[1] X =", 0), 0u) << page().message;
             EXPECT_EQ(pressLast(AB_FINISH), 1);
         }},
        {"tool replace station slot",
         [&] {
             ToolStation* station = m_head->getToolStation();
             ASSERT_NE(station, nullptr);
             engine::Held<ToolSlot> slot(station->getSlotByIndex(2));
             ASSERT_TRUE(slot);
             ASSERT_EQ(tool().holderOff(), 1);  // the holder taken off the head by hand first
             ASSERT_EQ(tool().wt(-1), 1);
             ASSERT_EQ(m_controller->teachToolReplaceStation(2), S_OK);
             ASSERT_TRUE(firstPage());
             moveAxis(LLD_O_AXIS_HEAD_X, 40.0);  // the camera on the holder's centre
             moveAxis(LLD_O_AXIS_HEAD_Y, 30.0);
             ASSERT_TRUE(press(AB_NEXT));
             ASSERT_TRUE(press(AB_NEXT));  // the station up
             moveAxis(LLD_O_AXIS_HEAD_Z, 3.0);  // the tool in the holder
             ASSERT_TRUE(press(AB_NEXT));
             ASSERT_TRUE(press(AB_FINISH));  // "Continue": no turning point
             moveAxis(LLD_O_AXIS_HEAD_T, 7.5);
             ASSERT_TRUE(press(AB_NEXT));
             EXPECT_EQ(page().message, "Slot teach number 3 finished");
             EXPECT_EQ(pressLast(AB_FINISH), 1);
             keep("tool replace station slot", *slot, "slot");
         }},
        {"site Z height",
         [&] {
             ASSERT_EQ(tool().holderOn(), 1);  // the tool seated again
             ASSERT_EQ(tool().wt(-1), 1);
             ASSERT_EQ(tool().isToolHolderPresent(), 1);
             ASSERT_EQ(m_bonder->addNewApplication(PtString("A1")), 1);
             engine::Held<Application> app(m_bonder->getApplicationByName(PtString("A1")));
             ASSERT_TRUE(app);
             auto* site = new SiteParameter(PtString("B1"));
             ASSERT_EQ(app->getBondSites().append(site), 1);
             ASSERT_EQ(app->Store(3), 0);
             moveAxis(LLD_O_AXIS_HEAD_X, 40.0);
             moveAxis(LLD_O_AXIS_HEAD_Y, 30.0);
             ASSERT_EQ(m_controller->teachZHeight(bstr("A1").get(), 0, APP_BS_TYPE), S_OK);
             ASSERT_TRUE(firstPage());
             ASSERT_TRUE(press(AB_NEXT));
             ASSERT_TRUE(typeAndPress(offered("Force : "), AB_NEXT));
             EXPECT_EQ(page().message.rfind("Z height = ", 0), 0u) << page().message;
             EXPECT_EQ(pressLast(AB_NEXT), 1);
             keep("site Z height", *site, "siteZ");
         }},
        {"preciser station, its height touched",
         [&] {
             ASSERT_EQ(m_controller->teachBonderStation(TEACH_PRECISER_STATION), S_OK);
             ASSERT_TRUE(firstPage());
             moveAxis(LLD_O_AXIS_HEAD_X, 40.0);
             moveAxis(LLD_O_AXIS_HEAD_Y, 50.0);
             ASSERT_TRUE(press(AB_NEXT));
             ASSERT_TRUE(press(AB_NEXT));  // the touch
             EXPECT_EQ(page().message.rfind("Teaching Preciser Station is successful", 0), 0u) << page().message;
             EXPECT_EQ(pressLast(AB_FINISH), 1);
             keep("preciser station", *m_bonder, "preciserStation");
         }},
        {"flux station, its height touched",
         [&] {
             ASSERT_EQ(m_controller->teachBonderStation(TEACH_FLUX_STATION), S_OK);
             ASSERT_TRUE(firstPage());
             moveAxis(LLD_O_AXIS_HEAD_X, 30.0);
             moveAxis(LLD_O_AXIS_HEAD_Y, 45.0);
             ASSERT_TRUE(press(AB_NEXT));
             ASSERT_TRUE(press(AB_NEXT));  // the touch
             EXPECT_EQ(page().message.rfind("Teaching Fluxer Station is successful", 0), 0u) << page().message;
             EXPECT_EQ(pressLast(AB_FINISH), 1);
             keep("flux station", *m_bonder, "fluxStation");
         }},
        {"purge and dispose stations",
         [&] {
             ASSERT_EQ(m_controller->teachBonderStation(TEACH_PURGE_STATION), S_OK);
             ASSERT_TRUE(firstPage());
             moveAxis(LLD_O_AXIS_HEAD_X, 21.0);
             moveAxis(LLD_O_AXIS_HEAD_Y, 31.0);
             ASSERT_TRUE(press(AB_NEXT));
             EXPECT_EQ(pressLast(AB_FINISH), 1);
             ASSERT_EQ(m_controller->teachBonderStation(TEACH_DISPOSE_STATION), S_OK);
             ASSERT_TRUE(firstPage());
             moveAxis(LLD_O_AXIS_HEAD_X, 25.0);
             moveAxis(LLD_O_AXIS_HEAD_Y, 35.0);
             moveAxis(LLD_O_AXIS_HEAD_Z, 2.0);
             ASSERT_TRUE(press(AB_NEXT));
             EXPECT_EQ(pressLast(AB_FINISH), 1);
             keep("purge and dispose stations", *m_bonder, "disposeStation");
         }},
        {"load cell inspection (stores nothing by design: the reading on its page is the result)",
         [&] {
             ASSERT_EQ(m_controller->Inspect(IT_LOAD_CELL), S_OK);
             ASSERT_TRUE(firstPage());
             ASSERT_TRUE(press(AB_NEXT));
             EXPECT_EQ(page().message.rfind("The measured average force is : ", 0), 0u) << page().message;
             EXPECT_EQ(pressLast(AB_FINISH), 1);
         }},
        {"ultrasonic closed angle",
         [&] {
             ToolStation* station = m_head->getToolStation();
             ASSERT_NE(station, nullptr);
             engine::Held<ToolSlot> slot(station->getSlot(PtString("Ultrasonic")));
             ASSERT_TRUE(slot);
             ASSERT_EQ(m_controller->teachBonderStation(TEACH_ULTRASONIC_ANGLE), S_OK);
             ASSERT_TRUE(firstPage());
             moveAxis(LLD_O_AXIS_HEAD_T, 33.0);
             ASSERT_TRUE(press(AB_NEXT));
             EXPECT_EQ(page().message.rfind("Calibration is finished successfully", 0), 0u) << page().message;
             EXPECT_EQ(pressLast(AB_FINISH), 1);
             keep("ultrasonic closed angle", *slot, "angle");
         }},
        {"single cells as a matrix of a multi cell",
         [&] {
             ASSERT_EQ(m_bonder->addNewSingleCell(PtString("SC1")), 1);
             ASSERT_EQ(m_bonder->addNewMultiCell(PtString("MC1")), 1);
             engine::Held<MC> mc(m_bonder->getMultiCellByName(PtString("MC1")));
             ASSERT_TRUE(mc);
             ASSERT_EQ(m_controller->addSCMatrixToMC(MATRIX_RECTANGLE_AUTO, bstr("MC1").get(), bstr("SC1").get(),
                                                     bstr("A").get(), 0.5, 2, 3),
                       S_OK);
             ASSERT_TRUE(firstPage());
             for (double x : {10.0, 12.0, 30.0}) {
                 placeHead(x, 50.0 - x, engine::LOCATION_WORK_HOLDER);
                 ASSERT_TRUE(press(AB_NEXT));
             }
             ASSERT_TRUE(press(AB_FINISH));
             EXPECT_EQ(pressLast(AB_FINISH), 1);
             EXPECT_EQ(mc->getSitesList().Count(), 6);
             ASSERT_EQ(mc->Store(3), 0);
             keep("single cells as a matrix of a multi cell", *mc, "matrix");
         }},
        {"bonder reset height",
         [&] {
             ASSERT_EQ(m_controller->teachResetHeight(BONDER_TYPE, bstr("").get()), S_OK);
             ASSERT_TRUE(firstPage());
             moveAxis(LLD_O_AXIS_HEAD_Z, 1.25);
             ASSERT_TRUE(press(AB_FINISH));
             EXPECT_EQ(page().message, "Reset height was set to 1.2500.");
             EXPECT_EQ(pressLast(AB_FINISH), 1);
             keep("bonder reset height", *m_bonder, "resetHeight");
         }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        m_sink->events.clear();
        m_pages->inputs.clear();
        r.run();
        if (HasFatalFailure()) return;
    }

    const fs::path file = m_root.path() / "stored.txt";
    {
        std::ofstream out(file);
        for (const Stored& s : m_stored) out << s.id << ' ' << s.describer << '\n';
    }
    releaseClient();
    ASSERT_TRUE(runChild("SecondHalfRepairAcceptanceWizardsChild.*", std::string(kChildEnv) + "=" + file.string()));
    std::ifstream in(file.string() + ".read");
    for (const Stored& s : m_stored) {
        std::string line;
        ASSERT_TRUE(std::getline(in, line)) << s.row;
        EXPECT_EQ(line, s.text) << s.row;
    }
}

// The reading half, run only as the child of the test above: each stored object named by
// the parent, read through its describer, one line each.
TEST(SecondHalfRepairAcceptanceWizardsChild, ReadsEveryStoredResult)
{
    const char* file = std::getenv(kChildEnv);
    if (!file) GTEST_SKIP() << "runs only as the child of EveryWizardEndsWithSuccessAndItsResultReadsBackAfterARestart";
    ASSERT_GE(InitPOET(0, nullptr, 1), 0);
    PtBase* base = nullptr;
    ASSERT_EQ(PtRoot::GetBase("LOCAL", "QuivraDB", base), 0);
    std::ifstream in(file);
    std::ofstream out(std::string(file) + ".read");
    int64_t id = 0;
    std::string name;
    while (in >> id >> name) {
        PtObject* object = nullptr;
        ASSERT_EQ(base->Load(id, object), 0) << id;
        const Describe* d = describer(name);
        ASSERT_NE(d, nullptr) << name;
        out << (*d)(*object) << '\n';
        object->Forget();
    }
    PtRoot::UngetBase(base);
    DeinitPOET();
}

}  // namespace
}  // namespace carriertest
