// The station teaching, levelling and wafer rotation centre commands as the operator
// program meets them: a client on the Qt GUI thread starts them through
// IAppController::teachBonderStation and answers their pages through IAssistant, while the
// test places the simulated head, the station axes and the wafer table.

#include "carrier_client.h"

#include "engine/db/cell.h"
#include "engine/db/equipment_session.h"
#include "engine/db/pup_tool.h"
#include "engine/db/tool_station.h"
#include "engine/db/wafer_device.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace carriertest {
namespace {

using engine::Held;

constexpr const char* kReadBackEnv = "STATION_READBACK_IDS";

class StationTeachingAcceptance : public CarrierClientTest {
protected:
    HRESULT station(int32_t value)
    {
        return m_controller->teachBonderStation(static_cast<TeachingBonderStationType>(value));
    }
    double stored(const char* name) { return m_bonder->getStationValue(name); }
    void store(const char* name, double value)
    {
        m_bonder->setStationValue(name, value);
        ASSERT_EQ(m_bonder->bonderStationsParList()->Store(3), 0);
    }
    // A tool on the head (its holder seated on the simulated machine).
    void mountTool()
    {
        PUpTool* tool = m_head->getPUpTool();
        tool->putToolName(PtString("Tool 1"));
        ASSERT_EQ(tool->getToolName().str(), "Tool 1");
        ASSERT_EQ(tool->isToolHolderPresent(), 1);
    }
    void toolCorrection(double& dx, double& dy)
    {
        const double t = position(LLD_O_AXIS_HEAD_T);
        dx = m_head->getPUpTool()->getXCorrection(t);
        dy = m_head->getPUpTool()->getYCorrection(t);
    }
    // The next touch of the tool fails: the head's Z is not initialised.
    void touchFails() { axis(LLD_O_AXIS_HEAD_Z).initFlagSet(0); }
    void reinitZ()
    {
        ASSERT_EQ(axis(LLD_O_AXIS_HEAD_Z).init(nullptr), 1);
        ASSERT_EQ(axis(LLD_O_AXIS_HEAD_Z).wt(-1), 1);
    }
    void typed(const std::string& text) { ASSERT_EQ(m_assistant->inputReceived(bstr(text).get()), S_OK); }
    std::vector<std::string> controllerEvents()
    {
        EXPECT_TRUE(eventsDelivered());
        return m_sink->events;
    }
};

TEST_F(StationTeachingAcceptance, EachStationValueBuildsItsWizardAndOthersShowNoPage)
{
    // Catches a station value dispatched to the wrong wizard (the header tells which), the
    // purge wizard under the dispose station's header, a value outside the table that builds something or shows
    // a page, and a wizard that does not end on its own closing button.
    struct Row {
        int32_t value;
        const char* header;
        int32_t button;  // ends the wizard from its first page
        int result;
        const char* event;
    };
    const Row rows[] = {
        {TEACH_PURGE_STATION, "Teaching Purge Station Location", AB_CANCEL, 0, "BonderStationTeachingCancelled"},
        {TEACH_LOAD_STATION, "Teaching Load/Unload Station Location", AB_CANCEL, 0, "BonderStationTeachingCancelled"},
        {TEACH_DISPOSE_STATION, "Teaching Dispose Station Location", AB_FINISH, 0, "BonderStationTeachingCancelled"},
        {TEACH_STAMP_STATION, "Teaching Stamp Station Location", AB_CANCEL, 0, "BonderStationTeachingCancelled"},
        {TEACH_FLUX_STATION, "Teaching Flux Station Location", AB_CANCEL, 0, "BonderStationTeachingCancelled"},
        {TEACH_FLIP_INPUT_STATION, "Teaching Flipper Input Station Location", AB_CANCEL, 0,
         "BonderStationTeachingCancelled"},
        {TEACH_FLIP_OUTPUT_STATION, "Teaching Flipper Output Station Location", AB_CANCEL, 0,
         "BonderStationTeachingCancelled"},
        {TEACH_WAFER_INJECTOR_STATION, "Teaching Wafer Injector Station Location", AB_CANCEL, 0,
         "BonderStationTeachingCancelled"},
        {TEACH_WAFER_ROTATE_CENTER, "Calibrate WaferDevice Rotation Center  ", AB_CANCEL, 0, "TeachingCancelled"},
        {TEACH_WAFER_LOAD_STATION, "Teaching Wafer Load/Unload Station Location", AB_CANCEL, 0,
         "BonderStationTeachingCancelled"},
        {TEACH_WH_LEVELLING, "", AB_FINISH, 0, nullptr},  // no tool: the abort page, a failure
        {TEACH_PU_LEVELLING, "", AB_FINISH, 0, nullptr},
        {TEACH_ULTRASONIC_ANGLE, "Teaching Ultrasonic Angle", AB_CANCEL, 0, "TeachingCancelled"},
        {TEACH_PRECISER_STATION, "Teaching Preciser Station Location", AB_FINISH, 0,
         "BonderStationTeachingCancelled"},
    };
    ASSERT_EQ(m_head->getPUpTool()->getToolName().str(), "Empty Tool");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        m_sink->events.clear();
        ASSERT_EQ(station(row.value), S_OK);
        ASSERT_TRUE(firstPage());
        EXPECT_EQ(page().header, row.header);
        EXPECT_EQ(pressLast(row.button), row.result);
        const std::vector<std::string> events = controllerEvents();
        if (row.event)
            EXPECT_EQ(events, std::vector<std::string>{row.event});
        else
            EXPECT_TRUE(events.empty());
    }

    for (int32_t value : {14, -1}) {
        SCOPED_TRACE(value);
        m_pages->pages.clear();
        m_sink->events.clear();
        ASSERT_EQ(station(value), S_OK);
        EXPECT_EQ(commandEnd(), 0);
        EXPECT_TRUE(eventsDelivered());
        EXPECT_TRUE(m_pages->pages.empty()) << "no page";
        EXPECT_TRUE(m_sink->events.empty());
    }
}

TEST_F(StationTeachingAcceptance, PreciserWithoutAToolOffersOnlyTheAbortFinish)
{
    // Catches the preciser taught without a tool on the head, and an abort page whose
    // Finish ends as finished.
    ASSERT_EQ(station(TEACH_PRECISER_STATION), S_OK);
    ASSERT_TRUE(firstPage());
    EXPECT_EQ(page().message, "Empty tool couldn't be used.");
    EXPECT_TRUE(visible(AB_FINISH));
    EXPECT_FALSE(visible(AB_NEXT));
    EXPECT_FALSE(visible(AB_CANCEL));
    EXPECT_EQ(pressLast(AB_FINISH), 0);
    EXPECT_EQ(controllerEvents(), std::vector<std::string>{"BonderStationTeachingCancelled"});
}

TEST_F(StationTeachingAcceptance, PreciserStoresItsTouchedZOrKeepsTheOldOneAfterAFailedTouch)
{
    // Catches a failed touch that ends finished with the new X and Y beside a Z measured
    // elsewhere, X and Y not written with a measured Z, and a measured Z not stored.
    mountTool();
    struct Row {
        const char* name;
        bool fail;
    };
    for (const Row& row : {Row{"touched", false}, Row{"touch failed", true}}) {
        SCOPED_TRACE(row.name);
        // The head and its axes end the last row's moves before the wizard moves them again.
        ASSERT_TRUE(runUntil([&] {
            return m_head->isBusy() == 0 && axis(LLD_O_AXIS_HEAD_X).isBusy() == 0 &&
                   axis(LLD_O_AXIS_HEAD_Y).isBusy() == 0 && axis(LLD_O_AXIS_HEAD_Z).isBusy() == 0 &&
                   axis(LLD_O_AXIS_HEAD_T).isBusy() == 0;
        }));
        store("Preciser Station X", 1.5);
        store("Preciser Station Y", 2.5);
        store("Preciser Station Z", 7.5);
        m_sink->events.clear();
        ASSERT_EQ(station(TEACH_PRECISER_STATION), S_OK);
        ASSERT_TRUE(firstPage());
        EXPECT_EQ(page().message, "Move the camera to the Preciser station and press \"Next\".");
        placeHead(40.0, 50.0, engine::LOCATION_NONE);
        ASSERT_TRUE(press(AB_NEXT));
        EXPECT_EQ(page().message, "Press \"Next\" to measure Z coordinate");
        if (row.fail) touchFails();
        ASSERT_TRUE(press(AB_NEXT));
        if (row.fail) {
            EXPECT_EQ(page().message, "An error occurred during measuring Z coordinate");
        } else {
            EXPECT_EQ(page().message.rfind("Teaching Preciser Station is successful\r\nX coordinate = 40\r\nY coordinate = 50\r\nZ coordinate = ", 0), 0u)
                << page().message;
        }
        EXPECT_TRUE(visible(AB_FINISH));
        if (row.fail) {
            EXPECT_FALSE(visible(AB_NEXT) || visible(AB_CANCEL));
            EXPECT_EQ(pressLast(AB_FINISH), 0);
            EXPECT_EQ(controllerEvents(), std::vector<std::string>{"BonderStationTeachingCancelled"});
            EXPECT_EQ(stored("Preciser Station X"), 1.5) << "nothing is written";
            EXPECT_EQ(stored("Preciser Station Y"), 2.5);
            EXPECT_EQ(stored("Preciser Station Z"), 7.5);
            reinitZ();
        } else {
            EXPECT_EQ(caption(AB_FINISH), "OK");
            EXPECT_EQ(pressLast(AB_FINISH), 1);
            EXPECT_EQ(controllerEvents(), std::vector<std::string>{"BonderStationTeachingFinished"});
            EXPECT_NEAR(stored("Preciser Station X"), 40.0, 1e-6);
            EXPECT_NEAR(stored("Preciser Station Y"), 50.0, 1e-6);
            EXPECT_NE(stored("Preciser Station Z"), 7.5);
            EXPECT_EQ(stored("Preciser Station Z"), m_head->getTouchedHeight());
        }
    }
}

TEST_F(StationTeachingAcceptance, FluxCancelledAtTheZPageKeepsItsNewXAndY)
{
    // Catches X and Y written only at the end, or rolled back by Cancel, and the tool's
    // centre offset not taken off the tool's position.
    store("Head Fluxing Station Z", 3.0);
    ASSERT_EQ(station(TEACH_FLUX_STATION), S_OK);
    ASSERT_TRUE(firstPage());
    placeHead(30.0, 45.0, engine::LOCATION_NONE);
    double dx = 0, dy = 0;
    toolCorrection(dx, dy);
    ASSERT_TRUE(press(AB_NEXT));
    EXPECT_EQ(page().message, "Press \"Next\" to measure Z coordinate");
    EXPECT_EQ(pressLast(AB_CANCEL), 0);
    EXPECT_EQ(controllerEvents(), std::vector<std::string>{"BonderStationTeachingCancelled"});
    EXPECT_NEAR(stored("Head Fluxing Station X"), 30.0 - dx, 1e-6);
    EXPECT_NEAR(stored("Head Fluxing Station Y"), 45.0 + dy, 1e-6);
    EXPECT_EQ(stored("Head Fluxing Station Z"), 3.0);
}

TEST_F(StationTeachingAcceptance, StampStoresBetweenTheHourglassEvents)
{
    // Catches the stamp station stored without the hourglass bracket, or the bracket not
    // closed before the saved page.
    ASSERT_EQ(station(TEACH_STAMP_STATION), S_OK);
    ASSERT_TRUE(firstPage());
    placeHead(22.0, 33.0, engine::LOCATION_NONE);
    ASSERT_TRUE(press(AB_NEXT));
    EXPECT_EQ(page().message, "The coordinates were saved in the database, press \"OK\" to quit wizard.");
    EXPECT_EQ((std::vector<std::string>{"HourglassCursorOn", "HourglassCursorOff"}), controllerEvents());
    EXPECT_NEAR(stored("Head Stamping Station X"), 22.0, 1e-6);
    EXPECT_NEAR(stored("Head Stamping Station Y"), 33.0, 1e-6);
    EXPECT_FALSE(visible(AB_CANCEL));
    EXPECT_EQ(pressLast(AB_FINISH), 1);
    EXPECT_EQ(controllerEvents().back(), "BonderStationTeachingFinished");
}

TEST_F(StationTeachingAcceptance, LoadStationOnAPelsiraMachineMovesNoStationAxisButStoresThem)
{
    // Catches the station axes driven on a machine whose stations do not share the head's
    // travel, and their positions not stored there.
    struct Row {
        const char* name;
        int pelsira;
    };
    for (const Row& row : {Row{"shared travel", 0}, Row{"Pelsira", 1}}) {
        SCOPED_TRACE(row.name);
        engine::equipmentRoot()->setPelsiraMachine(row.pelsira);
        store("Pick Up Axis Load/Unload Station", 110.0);
        store("Work Holder Axis Load/Unload Station", 120.0);
        moveAxis(LLD_O_AXIS_PU_Y, 50.0);
        moveAxis(LLD_O_AXIS_WH_Y, 70.0);
        ASSERT_EQ(station(TEACH_LOAD_STATION), S_OK);
        ASSERT_TRUE(firstPage());
        EXPECT_NEAR(position(LLD_O_AXIS_PU_Y), row.pelsira ? 50.0 : 110.0, 1e-6);
        if (row.pelsira) moveAxis(LLD_O_AXIS_PU_Y, 55.0);
        const double pu = position(LLD_O_AXIS_PU_Y);
        ASSERT_TRUE(press(AB_NEXT));
        EXPECT_NEAR(position(LLD_O_AXIS_WH_Y), row.pelsira ? 70.0 : 120.0, 1e-6);
        const double wh = position(LLD_O_AXIS_WH_Y);
        ASSERT_TRUE(press(AB_NEXT));
        moveAxis(LLD_O_AXIS_HEAD_X, 12.0);
        moveAxis(LLD_O_AXIS_HEAD_Y, 14.0);
        ASSERT_TRUE(press(AB_NEXT));
        EXPECT_EQ(pressLast(AB_FINISH), 1);
        EXPECT_NEAR(stored("Pick Up Axis Load/Unload Station"), pu, 1e-6);
        EXPECT_NEAR(stored("Work Holder Axis Load/Unload Station"), wh, 1e-6);
        EXPECT_NEAR(stored("Head Load/Unload Station X"), 12.0, 1e-6);
        EXPECT_NEAR(stored("Head Load/Unload Station Y"), 14.0, 1e-6);
    }
}

TEST_F(StationTeachingAcceptance, UltrasonicAngleGoesToItsSlotAndEndsWithTeachingFinished)
{
    // Catches the angle stored elsewhere than the "Ultrasonic" slot, or the station events
    // used instead of the teaching ones.
    ToolStation* tools = m_head->getToolStation();
    ASSERT_NE(tools, nullptr);
    Held<ToolSlot> slot(tools->getSlot(PtString("Ultrasonic")));
    ASSERT_TRUE(slot);
    ASSERT_EQ(station(TEACH_ULTRASONIC_ANGLE), S_OK);
    ASSERT_TRUE(firstPage());
    EXPECT_EQ(page().message, "Please rotate Theta to move Ultrasonic Tool to closed position");
    linAx* theta = m_head->getTAxis();
    ASSERT_NE(theta, nullptr);
    ASSERT_EQ(theta->absMove(33.0), 1);
    ASSERT_EQ(theta->wt(-1), 1);
    ASSERT_TRUE(press(AB_NEXT));
    EXPECT_EQ(page().message,
              "Calibration is finished successfully\r\nCurrent Ultrasonic Angle =  33\r\nPress \"OK\" to finish");
    EXPECT_EQ(pressLast(AB_FINISH), 1);
    EXPECT_EQ(controllerEvents(), std::vector<std::string>{"TeachingFinished"});
    EXPECT_NEAR(slot->m_angle, 33.0, 1e-6);
}

// ----- levelling

TEST_F(StationTeachingAcceptance, LevellingNamesItsStationAndTakesAnyOtherNumberAsPointOne)
{
    // Catches the two levelling values built alike (same header, same station Y), and a
    // point number outside 1..6 taken as it stands.
    mountTool();
    struct Row {
        int32_t value;
        const char* header;
        int32_t mode;
        const char* number;
    };
    const Row rows[] = {{TEACH_WH_LEVELLING, "WH Station Levelling", engine::LOCATION_WORK_HOLDER, "7"},
                        {TEACH_PU_LEVELLING, "PU Station Levelling", engine::LOCATION_PICK_UP, "0"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.header);
        m_sink->events.clear();
        ASSERT_EQ(station(row.value), S_OK);
        ASSERT_TRUE(firstPage());
        EXPECT_EQ(page().header, row.header);
        EXPECT_EQ(caption(AB_CANCEL), "Point");
        EXPECT_EQ(page().prompt, "Point Number:");
        placeHead(25.0, 35.0, row.mode);
        typed(row.number);
        ASSERT_TRUE(press(AB_NEXT));
        EXPECT_EQ(page().message.rfind("\n[1] X =25 Y =35 Z =", 0), 0u) << page().message;
        EXPECT_EQ(pressLast(AB_FINISH), 1);
        EXPECT_TRUE(controllerEvents().empty()) << "no event when finished";
    }
}

TEST_F(StationTeachingAcceptance, LevellingStepsOnlyOverMeasuredPoints)
{
    // Catches Next and Back that land on unmeasured points, a list that shows them, and a
    // search that never ends when no point counts as measured.
    mountTool();
    ASSERT_EQ(station(TEACH_WH_LEVELLING), S_OK);
    ASSERT_TRUE(firstPage());
    // A point at X and Y 0 does not count: Next and Back show the same page again.
    placeHead(0.0, 0.0, engine::LOCATION_WORK_HOLDER);
    typed("3");
    ASSERT_TRUE(press(AB_NEXT));
    EXPECT_EQ(page().message, "");
    ASSERT_TRUE(press(AB_NEXT));
    ASSERT_TRUE(press(AB_BACK));
    EXPECT_EQ(page().message, "");

    ASSERT_TRUE(press(AB_CANCEL));  // "Point"
    placeHead(20.0, 30.0, engine::LOCATION_WORK_HOLDER);
    typed("2");
    ASSERT_TRUE(press(AB_NEXT));
    ASSERT_TRUE(press(AB_CANCEL));
    placeHead(50.0, 60.0, engine::LOCATION_WORK_HOLDER);
    typed("5");
    ASSERT_TRUE(press(AB_NEXT));
    const std::string list = page().message;
    EXPECT_EQ(list.rfind("\n[2] X =20 Y =30 Z =", 0), 0u) << list;
    EXPECT_NE(list.find("\n[5] X =50 Y =60 Z ="), std::string::npos) << list;
    EXPECT_EQ(std::count(list.begin(), list.end(), '['), 2) << list;

    ASSERT_TRUE(press(AB_NEXT));  // from 5 over 6 and 1 to 2
    EXPECT_NEAR(underHead(engine::LOCATION_WORK_HOLDER).first, 20.0, 1e-3);
    EXPECT_NEAR(underHead(engine::LOCATION_WORK_HOLDER).second, 30.0, 1e-3);
    ASSERT_TRUE(press(AB_BACK));  // from 2 over 1 and 6 to 5
    EXPECT_NEAR(underHead(engine::LOCATION_WORK_HOLDER).first, 50.0, 1e-3);
    EXPECT_NEAR(underHead(engine::LOCATION_WORK_HOLDER).second, 60.0, 1e-3);
    EXPECT_EQ(pressLast(AB_FINISH), 1);
    EXPECT_EQ(m_sink->count("BonderStationTeachingFinished"), 0);
}

// ----- wafer rotation centre

class StationTeachingAcceptanceRotationCentre : public StationTeachingAcceptance {
protected:
    void SetUp() override
    {
        StationTeachingAcceptance::SetUp();
        if (HasFatalFailure()) return;
        m_table = m_bonder->getWaferDevice();
        ASSERT_NE(m_table, nullptr);
        ASSERT_EQ(m_table->init(), 1);
        ASSERT_EQ(m_table->wt(-1), 1);
        store("Wafer Ejector X", 20.0);
        store("Wafer Ejector Y", 30.0);
    }
    // Jogs the table until the wafer point (x, y) is under the camera.
    void centreOn(double x, double y) { centreWaferOn(*m_table, x, y); }
    WaferDevice* m_table = nullptr;
};

TEST_F(StationTeachingAcceptanceRotationCentre, TwoPositionsGiveTheirMidpointAndCancelKeepsTheOldCentre)
{
    // Catches a centre that is not the midpoint in wafer coordinates, a centre written
    // before the last Next, and a Cancel on the result page that keeps the new one.
    m_table->setCenter(1.0, -1.0);
    struct Row {
        const char* name;
        int32_t last;
        double x, y;
        const char* event;
    };
    for (const Row& row : {Row{"cancelled on the result", AB_CANCEL, 1.0, -1.0, "TeachingCancelled"},
                           Row{"stored", AB_NEXT, 2.0, 3.0, "TeachingFinished"}}) {
        SCOPED_TRACE(row.name);
        m_sink->events.clear();
        ASSERT_EQ(station(TEACH_WAFER_ROTATE_CENTER), S_OK);
        ASSERT_TRUE(firstPage());
        EXPECT_EQ(page().message, "Move camera to the first position");
        EXPECT_NEAR(m_bonder->getWaferX(), 1.0, 1e-6) << "the old centre under the camera";
        EXPECT_NEAR(m_bonder->getWaferY(), -1.0, 1e-6);
        const double turn = m_table->getCurPosT();
        centreOn(10.0, 4.0);
        ASSERT_TRUE(press(AB_NEXT));
        EXPECT_NEAR(m_table->getCurPosT(), std::fmod(turn + 180.0, 360.0), 1e-6);
        centreOn(-6.0, 2.0);
        ASSERT_TRUE(press(AB_NEXT));
        EXPECT_EQ(page().message,
                  "Calibration is finished successfully\r\nCurrent X rotation center =  2\r\nCurrent Y "
                  "rotation center = 3");
        EXPECT_NEAR(m_bonder->getWaferX(), 2.0, 1e-6) << "the new centre under the camera";
        double x = 0, y = 0;
        m_table->getCenter(x, y);
        EXPECT_EQ(x, 1.0) << "nothing stored before the last Next";
        if (row.last == AB_NEXT) {
            ASSERT_TRUE(press(AB_NEXT));
            EXPECT_EQ(caption(AB_FINISH), "OK");
            EXPECT_EQ(pressLast(AB_FINISH), 1);
        } else {
            EXPECT_EQ(pressLast(AB_CANCEL), 0);
        }
        EXPECT_EQ(controllerEvents(), std::vector<std::string>{row.event});
        m_table->getCenter(x, y);
        EXPECT_NEAR(x, row.x, 1e-6);
        EXPECT_NEAR(y, row.y, 1e-6);
    }
}

TEST_F(StationTeachingAcceptanceRotationCentre, TaughtValuesReadBackAfterARestart)
{
    // Catches station values, matrix sites, the multi cell's Z and the wafer centre kept
    // in memory only: a second process reads them from the closed database.
    m_classes.add({&CLSID_MC, &CLSID_SC});
    ASSERT_EQ(station(TEACH_PURGE_STATION), S_OK);
    ASSERT_TRUE(firstPage());
    placeHead(21.0, 31.0, engine::LOCATION_NONE);
    ASSERT_TRUE(press(AB_NEXT));
    EXPECT_EQ(pressLast(AB_FINISH), 1);

    ASSERT_EQ(station(TEACH_WAFER_ROTATE_CENTER), S_OK);
    ASSERT_TRUE(firstPage());
    centreOn(10.0, 4.0);
    ASSERT_TRUE(press(AB_NEXT));
    centreOn(-6.0, 2.0);
    ASSERT_TRUE(press(AB_NEXT));
    ASSERT_TRUE(press(AB_NEXT));
    EXPECT_EQ(pressLast(AB_FINISH), 1);

    ASSERT_EQ(m_bonder->addNewSingleCell(PtString("SC1")), 1);
    ASSERT_EQ(m_bonder->addNewMultiCell(PtString("MC1")), 1);
    Held<MC> mc(m_bonder->getMultiCellByName(PtString("MC1")));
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
    ASSERT_EQ(mc->getSitesList().Count(), 6);
    Parameter* z = mc->getGeneralParList().getPar(PtString("Height (Z Dimension)"));
    ASSERT_NE(z, nullptr);
    ASSERT_EQ(z->setValString(PtString("4.25")), 1);
    z->Forget();
    ASSERT_EQ(mc->Store(3), 0);

    const std::filesystem::path ids = m_root.path() / "station_ids.txt";
    std::ofstream(ids) << m_bonder->GetID() << ' ' << mc->GetID() << ' ' << m_table->GetID() << "\n";
    mc.reset();
    m_table = nullptr;
    releaseClient();
    ASSERT_TRUE(runChild("StationTeachingAcceptanceReadBackChild.*", std::string(kReadBackEnv) + "=" + ids.string()))
        << "the reading process failed";
    EXPECT_EQ(equipmenttest::readFile(ids.string() + ".read"), "21 31 6 4.25 2 3");
}

// The reading half, run only as the child of the test above.
TEST(StationTeachingAcceptanceReadBackChild, ReadsTheObjectsNamedByTheParent)
{
    const char* ids = std::getenv(kReadBackEnv);
    if (!ids) GTEST_SKIP() << "runs only as the child of TaughtValuesReadBackAfterARestart";
    int64_t bonderId = 0, mcId = 0, tableId = 0;
    std::ifstream(ids) >> bonderId >> mcId >> tableId;
    ASSERT_GE(InitPOET(0, nullptr, 1), 0);
    PtBase* base = nullptr;
    ASSERT_EQ(PtRoot::GetBase("LOCAL", "QuivraDB", base), 0);
    PtObject *b = nullptr, *m = nullptr, *t = nullptr;
    ASSERT_EQ(base->Load(bonderId, b), 0);
    ASSERT_EQ(base->Load(mcId, m), 0);
    ASSERT_EQ(base->Load(tableId, t), 0);
    auto* bonder = dynamic_cast<Bonder*>(b);
    auto* mc = dynamic_cast<MC*>(m);
    auto* table = dynamic_cast<WaferDevice*>(t);
    ASSERT_TRUE(bonder && mc && table);
    double cx = 0, cy = 0;
    table->getCenter(cx, cy);
    std::ofstream(std::string(ids) + ".read")
        << engine::formatNumber(bonder->getPurgeStationX(), 4) << ' ' << engine::formatNumber(bonder->getPurgeStationY(), 4)
        << ' ' << mc->getSitesList().Count() << ' ' << engine::formatNumber(mc->getHeight(), 4) << ' '
        << engine::formatNumber(cx, 4) << ' ' << engine::formatNumber(cy, 4);
    t->Forget();
    m->Forget();
    b->Forget();
    PtRoot::UngetBase(base);
    DeinitPOET();
}

}  // namespace
}  // namespace carriertest
