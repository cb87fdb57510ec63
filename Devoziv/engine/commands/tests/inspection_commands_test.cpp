// The wafer table's load/unload station members and the inspection commands as the
// operator program meets them: a client on the Qt GUI thread asks IAppController, starts
// the inspections and answers their pages through IAssistant, on the simulated machine.

#include "carrier_client.h"

#include "data_root.h"
#include "engine/db/camera.h"
#include "engine/db/equipment.h"
#include "engine/db/force.h"
#include "engine/db/pup_tool.h"
#include "engine/db/tool_station.h"
#include "engine/db/rt_program_record.h"
#include "engine/db/trace_log.h"
#include "engine/db/wafer_device.h"
#include "engine/devices/core/engine_error.h"
#include "engine/devices/core/tests/log_capture.h"
#include "engine/devices/io/effector.h"
#include "engine/devices/io/sim_sensor.h"
#include "engine/vision/sim_cameras.h"
#include "engine/wizards/tool_offset_wizards.h"
#include "imaging/sim_scene.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace carriertest {
namespace {

namespace fs = std::filesystem;

constexpr const char* kChildEnv = "INSPECTION_READBACK_FILE";
constexpr const char* kSlotChildEnv = "INSPECTION_SLOT_READBACK_FILE";
constexpr double kStationX = 1.0, kStationY = -1.0, kStationT = 2.0;

class InspectionAcceptance : public CarrierClientTest {
protected:
    void SetUp() override
    {
        CarrierClientTest::SetUp();
        if (HasFatalFailure()) return;
        m_table = m_bonder->getWaferDevice();
        ASSERT_NE(m_table, nullptr);
        m_bonder->setStationValue("Wafer Load/Unload Station X", kStationX);
        m_bonder->setStationValue("Wafer Load/Unload Station Y", kStationY);
        m_bonder->setStationValue("Wafer Load/Unload Station T", kStationT);
    }

    // The table initialised; with a hardware limit sensor it gets its monitor.
    void initTable(bool withMonitor)
    {
        if (withMonitor) {
            ASSERT_EQ(m_factory->setObjectType(LLD_O_SEN_WAFER_XY_LIMIT, kLLDHardware), 1);
            ASSERT_EQ(m_table->bindDevices(), 1);
        }
        ASSERT_EQ(m_table->init(nullptr), 1);
        ASSERT_EQ(m_table->wt(-1), 1);
        ASSERT_EQ(m_table->hasNoMonitor(), withMonitor ? 0 : 1);
    }
    void moveTable(double x, double y, double t)
    {
        ASSERT_EQ(m_table->absMoveXYT(x, y, t), 1);
        ASSERT_EQ(m_table->wt(-1), 1);
    }
    bool ask(HRESULT (IAppController::*member)(VARIANT_BOOL*))
    {
        VARIANT_BOOL v = VARIANT_FALSE;
        EXPECT_EQ((m_controller.get()->*member)(&v), S_OK);
        return v != VARIANT_FALSE;
    }
    HRESULT inspect(InspectionType type) { return m_controller->Inspect(type); }
    // Types the text and presses the button; the next page comes up.
    bool typeAndPress(const std::string& text, int32_t button)
    {
        return m_assistant->inputReceived(bstr(text).get()) == S_OK && press(button);
    }
    simSen& loadCell()
    {
        auto* cell = dynamic_cast<simSen*>(m_factory->getSensor(LLD_O_SEN_BOND_LOAD_CELL));
        EXPECT_NE(cell, nullptr);
        cell->Forget();  // the factory keeps its devices resident
        return *cell;
    }
    // A force map from 20 to 200 g around a tracking force of 50 g (or none).
    void forceMap(bool calibrated)
    {
        Force* force = m_head->getForce();
        ASSERT_NE(force, nullptr);
        force->clearMap();
        force->setTrackingForce(50.0);
        if (!calibrated) return;
        force->addMapEntry(20.0, 400, 200.0);
        force->addMapEntry(50.0, 1000, 500.0);
        force->addMapEntry(200.0, 4000, 2000.0);
    }
    // A second process started on the closed database runs the child suite, which writes
    // what it read to the file.
    void readInChild(const char* suite, const char* env, const fs::path& file)
    {
        ASSERT_TRUE(runChild(std::string(suite) + ".*", std::string(env) + "=" + file.string()))
            << "the reading process failed";
    }
    PUpTool& tool() { return *m_head->getPUpTool(); }
    ToolStation& station() { return *m_head->getToolStation(); }
    // The station's slot of that index, made when missing.
    ToolSlot& slot(int32_t index)
    {
        ToolSlot* s = station().getSlotByIndex(index);
        if (!s) {
            EXPECT_EQ(station().addSlot(new ToolSlot(index)), 1);
            s = station().getSlotByIndex(index);
        }
        EXPECT_NE(s, nullptr);
        s->Forget();  // the station keeps its slots resident
        return *s;
    }
    // A holder seated on the head, as the station hands one over.
    void seatHolder()
    {
        ASSERT_EQ(station().liftStation(), 1);
        ASSERT_EQ(tool().holderOn(), 1);
        ASSERT_EQ(tool().wt(-1), 1);  // the holder seats while the command runs
        ASSERT_EQ(station().lowerStation(), 1);
        ASSERT_EQ(tool().isToolHolderPresent(), 1);
    }
    std::string gr(double v, int decimals) { return engine::formatFixed(v, decimals) + " gr."; }

    WaferDevice* m_table = nullptr;
};

// ----- load/unload station

TEST_F(InspectionAcceptance, TheTableIsAtItsStationWithinHalfAUnitOfEachCoordinate)
{
    // Catches a tolerance that is exclusive at 0.5, too wide at 0.6, or a coordinate left out.
    initTable(true);
    if (HasFatalFailure()) return;
    struct Row {
        const char* name;
        double dx, dy, dt;
        bool at;
    } rows[] = {
        {"exactly there", 0, 0, 0, true},     {"X 0.5 away", 0.5, 0, 0, true},  {"X 0.6 away", 0.6, 0, 0, false},
        {"Y 0.5 away", 0, -0.5, 0, true},     {"Y 0.6 away", 0, -0.6, 0, false}, {"T 0.5 away", 0, 0, 0.5, true},
        {"T 0.6 away", 0, 0, -0.6, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        moveTable(kStationX + r.dx, kStationY + r.dy, kStationT + r.dt);
        EXPECT_EQ(ask(&IAppController::isWpsAtLoadUnloadStation), r.at);
    }
}

TEST_F(InspectionAcceptance, BeforeAWaferLoadOnlyAMonitoredTableMovesAndTheStretcherGoesUp)
{
    // Catches a table without a monitor reported away or moved, a monitored one left where
    // it was, or the stretcher not raised.
    initTable(false);
    if (HasFatalFailure()) return;
    moveTable(10.0, 10.0, 0.0);
    EXPECT_TRUE(ask(&IAppController::isWpsAtLoadUnloadStation)) << "no monitor: nothing to ask";
    ASSERT_EQ(m_bonder->setWaferStretcher(true), 1);  // down: its output off
    ASSERT_EQ(m_bonder->getWaferStretcher(), 0);
    EXPECT_TRUE(ask(&IAppController::MoveBeforeLoadUnloadWCWafer));
    EXPECT_EQ(m_bonder->getWaferStretcher(), 1) << "up";
    EXPECT_NEAR(m_table->getCurPosX(), 10.0, 1e-6) << "the table stays";

    initTable(true);
    if (HasFatalFailure()) return;
    moveTable(10.0, 10.0, 0.0);
    EXPECT_FALSE(ask(&IAppController::isWpsAtLoadUnloadStation));
    ASSERT_EQ(m_bonder->setWaferStretcher(true), 1);
    EXPECT_TRUE(ask(&IAppController::MoveBeforeLoadUnloadWCWafer));
    EXPECT_EQ(m_bonder->getWaferStretcher(), 1);
    EXPECT_NEAR(m_table->getCurPosX(), kStationX, 1e-3);
    EXPECT_NEAR(m_table->getCurPosY(), kStationY, 1e-3);
    EXPECT_NEAR(m_table->getCurPosT(), kStationT, 1e-3);
    EXPECT_TRUE(ask(&IAppController::isWpsAtLoadUnloadStation));
}

TEST_F(InspectionAcceptance, WithoutACassetteHandlerTheWaferAxesAreNotAtTheSlot)
{
    // Catches an answer of true without a handler, or the trace not written.
    TraceLog* cycle = m_engine->getTraceLog(engine::SEG_CYCLE);
    ASSERT_NE(cycle, nullptr);
    cycle->setLevel(4);
    cycle->Forget();
    engine::test::LogCapture log;
    EXPECT_FALSE(ask(&IAppController::isWCAxesAtCurPos));
    bool traced = false;
    for (const auto& line : log.lines()) traced |= line.text.find(" WCH Not Enabled!") != std::string::npos;
    EXPECT_TRUE(traced);
}

// ----- load cell

TEST_F(InspectionAcceptance, TheLoadCellShowsItsReadingAndCancelOnTheResultCancels)
{
    // Catches a reading not shown after Next, or Cancel on the result reported as completed.
    ASSERT_EQ(inspect(IT_LOAD_CELL), S_OK);
    ASSERT_TRUE(firstPage());
    EXPECT_EQ(page().header, "Load Cell Inspection");
    EXPECT_EQ(page().message, "Put a lab weight on the load cell and Press 'Next' to continue.");
    ASSERT_TRUE(press(AB_BACK)) << "a button the page does not offer shows it again";
    EXPECT_EQ(page().message, "Put a lab weight on the load cell and Press 'Next' to continue.");
    ASSERT_TRUE(press(AB_NEXT));
    // The simulated cell reads the head's weight: no lab weight on it.
    EXPECT_EQ(page().message, "The measured average force is : " + engine::formatFixed(loadCell().valGet(), 4) + " gr.");
    EXPECT_GT(loadCell().valGet(), 0.0);
    EXPECT_TRUE(visible(AB_FINISH));
    EXPECT_FALSE(visible(AB_NEXT));
    EXPECT_EQ(pressLast(AB_CANCEL), 0);
    EXPECT_TRUE(heard("InspectionCancelled"));
    EXPECT_EQ(m_sink->count("InspectionCompleted"), 0);
}

// ----- bond force

TEST_F(InspectionAcceptance, TheBondForceTakesTheMapsEndsAndRejectsWhatLiesOutside)
{
    // Catches an inclusive range taken as exclusive, a rejected force measured, a rejection
    // page that does not lead back to the force page, or the measured force not shown.
    forceMap(true);
    if (HasFatalFailure()) return;
    ASSERT_EQ(loadCell().simValSet(12.5), 1);
    const std::string measured = "Inspected bond force is " + gr(loadCell().valGet(), 2) + "\n";
    struct Row {
        const char* force;
        bool accepted;
    } rows[] = {{"200.5", false}, {"20", true}, {"200", true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.force);
        m_sink->events.clear();
        ASSERT_EQ(inspect(IT_BOND_FORCE), S_OK);
        ASSERT_TRUE(firstPage());
        EXPECT_EQ(page().header, "Bond force calibration verification");
        EXPECT_EQ(page().message, "Press \"Next\" to inspect Bond Force calibration.");
        ASSERT_TRUE(press(AB_NEXT));
        ASSERT_TRUE(press(AB_NEXT));
        ASSERT_TRUE(typeAndPress("150", AB_NEXT));
        ASSERT_TRUE(typeAndPress("2.5", AB_NEXT));
        EXPECT_EQ(page().message.rfind("Min force is 20.00 gr.\nMax Force is 200.00 gr. \n", 0), 0u) << page().message;
        ASSERT_TRUE(typeAndPress(r.force, AB_NEXT));
        if (!r.accepted) {
            EXPECT_EQ(page().message.rfind("Inspected force value should be between 20.00 and 200.00 values.", 0), 0u)
                << page().message;
            EXPECT_FALSE(visible(AB_NEXT));
            ASSERT_TRUE(press(AB_BACK));
            EXPECT_EQ(page().message.rfind("Min force is", 0), 0u) << "back on the force page";
            EXPECT_EQ(pressLast(AB_CANCEL), 0);
            EXPECT_TRUE(heard("InspectionCancelled"));
            continue;
        }
        EXPECT_EQ(page().message, measured);
        EXPECT_TRUE(visible(AB_FINISH));
        EXPECT_EQ(pressLast(AB_FINISH), 1);
        EXPECT_TRUE(heard("InspectionCompleted"));
    }
}

TEST_F(InspectionAcceptance, AnEmptyForceMapEndsAsAFailureAndTheBondTimeSurvivesARestart)
{
    // Catches an empty map taken as calibrated, its Finish reported as completed, or the
    // typed bond time not stored.
    forceMap(false);
    if (HasFatalFailure()) return;
    ASSERT_EQ(inspect(IT_BOND_FORCE), S_OK);
    ASSERT_TRUE(firstPage());
    ASSERT_TRUE(press(AB_NEXT));
    ASSERT_TRUE(press(AB_NEXT));
    ASSERT_TRUE(typeAndPress("345", AB_NEXT));
    ASSERT_TRUE(typeAndPress("1.5", AB_NEXT));
    ASSERT_TRUE(typeAndPress("100", AB_NEXT));
    EXPECT_EQ(page().message,
              "Bond force is not calibrated. Please perform bond force calibration before inspection.\n");
    EXPECT_TRUE(visible(AB_FINISH));
    EXPECT_FALSE(visible(AB_CANCEL));
    EXPECT_EQ(pressLast(AB_FINISH), 0) << "stopped";
    EXPECT_EQ(m_sink->count("InspectionCompleted"), 0);

    const fs::path file = m_root.path() / "record.txt";
    releaseClient();
    readInChild("InspectionAcceptanceReadBackChild", kChildEnv, file);
    EXPECT_EQ(equipmenttest::readFile(file), "345 1.5");
}

// The reading half, run only as the child of the test above.
TEST(InspectionAcceptanceReadBackChild, ReadsTheRecordsTexts)
{
    const char* file = std::getenv(kChildEnv);
    if (!file) GTEST_SKIP() << "runs only as the child of AnEmptyForceMapEndsAsAFailureAndTheBondTimeSurvivesARestart";
    ASSERT_GE(InitPOET(0, nullptr, 1), 0);
    PtBase* base = nullptr;
    ASSERT_EQ(PtRoot::GetBase("LOCAL", "QuivraDB", base), 0);
    RTProgramRecord* record = RTProgramRecord::get(base);
    ASSERT_NE(record, nullptr);
    std::ofstream(file) << record->m_text0.str() << ' ' << record->m_text2.str();
    record->Forget();
    PtRoot::UngetBase(base);
    DeinitPOET();
}

// ----- tracking force

TEST_F(InspectionAcceptance, BackOnTheSearchVelocityPageOffersTheTypedBondTime)
{
    // Catches Back losing the bond time just typed, or the tracking force not measured.
    forceMap(true);
    if (HasFatalFailure()) return;
    ASSERT_EQ(inspect(IT_HEAD_WEIGHT), S_OK);
    ASSERT_TRUE(firstPage());
    EXPECT_EQ(page().header, "Tracking force (Head Weight) inspection");
    ASSERT_TRUE(press(AB_NEXT));
    ASSERT_TRUE(press(AB_NEXT));
    ASSERT_TRUE(typeAndPress("275", AB_NEXT));
    EXPECT_EQ(page().prompt, "Search velocity (mm/sec)");
    // The input requests of the pages before reach the client first.
    ASSERT_TRUE(runUntil([&] { return !m_pages->inputs.empty() && m_pages->inputs.back().first == "Search velocity (mm/sec)"; }));
    m_pages->inputs.clear();
    ASSERT_TRUE(press(AB_BACK));
    EXPECT_EQ(page().message, "Enter the Bond Time parameter,\nPress \"Next\" to continue.");
    EXPECT_EQ(page().prompt, "Bond time (ms)");
    ASSERT_TRUE(runUntil([&] { return !m_pages->inputs.empty() && m_pages->inputs.back().first == "Bond time (ms)"; }));
    EXPECT_EQ(m_pages->inputs.back().second, "275");
    ASSERT_TRUE(typeAndPress("275", AB_NEXT));
    ASSERT_TRUE(typeAndPress("2", AB_NEXT));
    EXPECT_EQ(page().message, "Inspected Tracking force (Head weight) is " + gr(loadCell().valGet(), 2) + "\n");
    EXPECT_EQ(pressLast(AB_FINISH), 1);
    EXPECT_TRUE(heard("InspectionCompleted"));
}

// ----- wafer rotation centre

TEST_F(InspectionAcceptance, TheRotationCentreComesUnderTheCamera)
{
    // Catches the table moved elsewhere than centre minus head X, plus head Y, the page not
    // shown or no completion.
    initTable(false);
    if (HasFatalFailure()) return;
    m_table->setCenter(3.0, -2.0);
    ASSERT_EQ(inspect(IT_WAFER_ROTATION_CENTER), S_OK);
    ASSERT_TRUE(firstPage());
    EXPECT_EQ(page().header, "Test Wafer Rotation Center");
    EXPECT_EQ(page().message, "Camera is above Wafer Rotation Center. Rotate the wafer to test the center.");
    EXPECT_NEAR(m_table->getCurPosX(), 3.0 - position(LLD_O_AXIS_HEAD_X), 1e-3);
    EXPECT_NEAR(m_table->getCurPosY(), -2.0 + position(LLD_O_AXIS_HEAD_Y), 1e-3);
    EXPECT_EQ(pressLast(AB_FINISH), 1);
    EXPECT_TRUE(heard("InspectionCompleted"));
}

// ----- pick-up tool offset test

TEST_F(InspectionAcceptance, TheToolTestFollowsTheCorrectionsOfTheAngleTheOperatorTurnsTo)
{
    // Catches a start at the tool's home angle, a move at a repeated angle, the corrections
    // of another angle, or no completion.
    engine::equipmentRoot()->putVisionEnabled(0);
    slot(0).setField(&ToolSlot::m_homePosition, 45.0);
    tool().putToolName("Tool 1");
    seatHolder();
    if (HasFatalFailure()) return;
    tool().setToolOffsetX(0.3);
    tool().setToolOffsetY(-0.2);
    tool().setRunawayRadius(0.1);
    tool().setRunawayTheta(30.0);
    auto* ulc = dynamic_cast<ULC*>(engine::equipmentRoot()->m_ulc);
    ASSERT_NE(ulc, nullptr);
    ulc->setX(50.0);
    ulc->setY(60.0);
    double x0 = 0, y0 = 0;
    ulc->getLocation(x0, y0);
    linAx* theta = m_head->getTAxis();
    ASSERT_NE(theta, nullptr);
    moveAxis(LLD_O_AXIS_HEAD_T, 45.0);

    ASSERT_EQ(inspect(IT_TEST_TOOL), S_OK);
    ASSERT_TRUE(firstPage());
    EXPECT_EQ(page().header, "Test Pick Up Tool Offset Calibration");
    EXPECT_EQ(page().message, "Rotate the Theta and click \"Next\" ");
    EXPECT_NEAR(theta->curPosGet(), 0.0, 1e-3);
    EXPECT_NEAR(position(LLD_O_AXIS_HEAD_X), x0 + tool().getXCorrection(0.0), 1e-3);
    EXPECT_NEAR(position(LLD_O_AXIS_HEAD_Y), y0 + tool().getYCorrection(0.0), 1e-3);
    EXPECT_NEAR(position(LLD_O_AXIS_HEAD_Z), ulc->getFocusPosition(), 1e-3);
    EXPECT_TRUE(heard("InterfaceUpdatingOff"));
    EXPECT_EQ(m_sink->count("InterfaceUpdatingOn"), 0) << "vision disabled";

    for (double t : {90.0, 200.0}) {
        SCOPED_TRACE(t);
        ASSERT_EQ(theta->absMove(t), 1);
        ASSERT_EQ(theta->wt(-1), 1);
        ASSERT_TRUE(press(AB_NEXT));
        const double x = position(LLD_O_AXIS_HEAD_X), y = position(LLD_O_AXIS_HEAD_Y);
        EXPECT_NEAR(x, x0 + tool().getXCorrection(t), 1e-3);
        EXPECT_NEAR(y, y0 + tool().getYCorrection(t), 1e-3);
        ASSERT_TRUE(press(AB_NEXT));
        EXPECT_NEAR(position(LLD_O_AXIS_HEAD_X), x, 1e-6) << "the same angle moves nowhere";
        EXPECT_NEAR(position(LLD_O_AXIS_HEAD_Y), y, 1e-6);
        EXPECT_NEAR(theta->curPosGet(), t, 1e-3) << "theta is the operator's";
    }
    EXPECT_EQ(pressLast(AB_FINISH), 1);
    EXPECT_TRUE(heard("InspectionCompleted"));
    EXPECT_NEAR(position(LLD_O_AXIS_HEAD_Z), m_bonder->getResetHeight(), 1e-3);
}

TEST_F(InspectionAcceptance, AToolTestThatCannotStartLeavesFinishOnlyAndEndsStopped)
{
    // Catches a test of no tool, of a tool without its holder, a way on past the failure,
    // or a failure that ends as completed or cancelled.
    engine::equipmentRoot()->putVisionEnabled(0);
    struct Row {
        const char* name;
        const char* toolName;
        const char* text;
    } rows[] = {
        {"empty tool", "Empty Tool", "Empty tool couldn't be tested."},
        {"no holder", "Tool 1", "Pickup tool holder sensor is off. Test aborted."},
    };
    slot(0);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        tool().putToolName(r.toolName);
        ASSERT_EQ(tool().holderOff(), 1);  // no holder on the head
        ASSERT_EQ(tool().isToolHolderPresent(), 0);
        moveAxis(LLD_O_AXIS_HEAD_Z, m_bonder->getResetHeight() + 1.0);
        m_sink->events.clear();
        ASSERT_EQ(inspect(IT_TEST_TOOL), S_OK);
        ASSERT_TRUE(firstPage());
        EXPECT_EQ(page().message, r.text);
        EXPECT_TRUE(visible(AB_FINISH));
        EXPECT_FALSE(visible(AB_NEXT));
        EXPECT_FALSE(visible(AB_CANCEL));
        EXPECT_FALSE(visible(AB_BACK));
        ASSERT_TRUE(press(AB_NEXT)) << "not offered: the page again";
        EXPECT_EQ(page().message, r.text);
        EXPECT_EQ(pressLast(AB_FINISH), 0) << "stopped";
        EXPECT_NEAR(position(LLD_O_AXIS_HEAD_Z), m_bonder->getResetHeight(), 1e-3);
        EXPECT_TRUE(eventsDelivered());
        EXPECT_EQ(m_sink->count("InspectionCompleted") + m_sink->count("InspectionCancelled"), 0);
    }
}

// ----- tool replace station

TEST_F(InspectionAcceptance, SlotThreeIsTaughtAndReadsBackAfterARestart)
{
    // Catches a zero head offset used as it is, the holder, turning point or home not
    // stored, the wrong slot number on the last page, or values lost on a restart.
    ToolSlot& s = slot(2);
    s.setField(&ToolSlot::m_x, 100.0);
    s.setField(&ToolSlot::m_y, 30.0);
    s.setField(&ToolSlot::m_t, 10.0);
    s.setField(&ToolSlot::m_headXOffset, 0.0);
    s.setField(&ToolSlot::m_headYOffset, 0.7);
    s.setField(&ToolSlot::m_homePosition, 5.0);
    const double ox = tool().averageOverTools();
    ASSERT_NE(ox, 0.0);

    ASSERT_EQ(m_controller->teachToolReplaceStation(2), S_OK);
    ASSERT_TRUE(firstPage());
    EXPECT_EQ(page().header, "Tool Replace Station teach");
    EXPECT_EQ(page().message, "Put cross of camera to tool holder center Click \"Next\" when ready");
    EXPECT_NEAR(position(LLD_O_AXIS_HEAD_X), 100.0 - ox, 1e-3) << "the station average for a zero X offset";
    EXPECT_NEAR(position(LLD_O_AXIS_HEAD_Y), 30.0 - 0.7, 1e-3) << "the slot's own Y offset";
    moveAxis(LLD_O_AXIS_HEAD_X, 101.0 - ox);  // the holder's centre as the operator sees it
    ASSERT_TRUE(press(AB_NEXT));
    EXPECT_NEAR(position(LLD_O_AXIS_HEAD_X), 101.0, 1e-3) << "the tool over the centre";
    EXPECT_NEAR(position(LLD_O_AXIS_HEAD_Y), 30.0, 1e-3);
    ASSERT_TRUE(press(AB_NEXT));
    EXPECT_TRUE(station().isLifted());
    moveAxis(LLD_O_AXIS_HEAD_X, 41.5);
    moveAxis(LLD_O_AXIS_HEAD_Y, 29.5);
    moveAxis(LLD_O_AXIS_HEAD_Z, 3.0);
    moveAxis(LLD_O_AXIS_HEAD_T, 12.0);
    ASSERT_TRUE(press(AB_NEXT));
    EXPECT_EQ(caption(AB_FINISH), "Continue");
    EXPECT_NEAR(s.m_x, 41.5, 1e-6);
    EXPECT_NEAR(s.m_y, 29.5, 1e-6);
    EXPECT_NEAR(s.m_z, 3.0, 1e-6);
    EXPECT_NEAR(s.m_t, 12.0, 1e-6);
    moveAxis(LLD_O_AXIS_HEAD_X, 45.0);
    moveAxis(LLD_O_AXIS_HEAD_Z, 1.0);
    ASSERT_TRUE(press(AB_NEXT));
    EXPECT_NEAR(s.m_offsetX, 45.0, 1e-6);
    EXPECT_NEAR(s.m_offsetZ, 1.0, 1e-6);
    EXPECT_EQ(s.m_type, 1);
    EXPECT_NEAR(position(LLD_O_AXIS_HEAD_T), 5.0, 1e-3) << "theta at the old home";
    moveAxis(LLD_O_AXIS_HEAD_T, 7.5);
    ASSERT_TRUE(press(AB_NEXT));
    EXPECT_EQ(page().message, "Slot teach number 3 finished");
    EXPECT_EQ(caption(AB_FINISH), "Ok");
    EXPECT_EQ(pressLast(AB_FINISH), 1);
    EXPECT_FALSE(station().isLifted());

    const fs::path file = m_root.path() / "slot.txt";
    std::ofstream(file) << s.GetID() << "\n";
    releaseClient();
    readInChild("InspectionAcceptanceSlotReadBackChild", kSlotChildEnv, file);
    EXPECT_EQ(equipmenttest::readFile(fs::path(file.string() + ".read")), "41.5 29.5 3 12 7.5 45 1");
}

// The reading half, run only as the child of the test above.
TEST(InspectionAcceptanceSlotReadBackChild, ReadsTheSlotNamedByTheParent)
{
    readBackInChild<ToolSlot>(kSlotChildEnv, "SlotThreeIsTaughtAndReadsBackAfterARestart", [](ToolSlot& s) {
        auto n = [](double v) { return engine::formatNumber(v, 4); };
        return n(s.m_x) + ' ' + n(s.m_y) + ' ' + n(s.m_z) + ' ' + n(s.m_t) + ' ' + n(s.m_homePosition) + ' ' +
               n(s.m_offsetX) + ' ' + std::to_string(s.m_type);
    });
}

TEST_F(InspectionAcceptance, ContinueOnTheTurningPointKeepsTheOffsetsAndWritesTypeZero)
{
    // Catches "Continue" taken as a turning point or leaving the type as it was.
    ToolSlot& s = slot(1);
    s.setField(&ToolSlot::m_offsetX, 8.0);
    s.setField(&ToolSlot::m_offsetY, 9.0);
    s.m_type = 1;
    s.storeNow();
    ASSERT_EQ(m_controller->teachToolReplaceStation(1), S_OK);
    ASSERT_TRUE(firstPage());
    ASSERT_TRUE(press(AB_NEXT));
    ASSERT_TRUE(press(AB_NEXT));
    moveAxis(LLD_O_AXIS_HEAD_X, 20.0);
    ASSERT_TRUE(press(AB_NEXT));
    ASSERT_TRUE(press(AB_FINISH));  // "Continue"
    EXPECT_EQ(s.m_type, 0);
    EXPECT_EQ(s.m_offsetX, 8.0);
    EXPECT_EQ(s.m_offsetY, 9.0);
    EXPECT_EQ(caption(AB_NEXT), "NEXT");
    EXPECT_EQ(pressLast(AB_CANCEL), 0);
}

TEST_F(InspectionAcceptance, TheHolderTakenOnTheRaisedStationStaysOnTheHeadWhenContinueLowersIt)
{
    // Catches the holder command left running under the next page: a holder vacuum that
    // settles slowly looks at the station only after "Continue" has lowered it, and the
    // holder is not on the head.
    eff* vacuum = m_factory->getEffector(LLD_O_EFF_PUTOOL_HOLDER_VACUUM);
    ASSERT_NE(vacuum, nullptr);
    vacuum->Forget();  // the factory keeps its devices resident
    slot(1);
    ASSERT_EQ(m_controller->teachToolReplaceStation(1), S_OK);
    ASSERT_TRUE(firstPage());
    ASSERT_TRUE(press(AB_NEXT));
    ASSERT_TRUE(press(AB_NEXT));
    ASSERT_TRUE(station().isLifted());
    // The vacuum blows, so the wizard's holder command switches it and settles.
    ASSERT_EQ(tool().holderOff(), 1);
    ASSERT_EQ(tool().wt(-1), 1);
    vacuum->setSettlingTime(1000);
    ASSERT_TRUE(press(AB_NEXT));
    ASSERT_TRUE(press(AB_FINISH));  // "Continue"
    EXPECT_EQ(page().message, "Move Theta to the new home position and Click \"Next\" when ready ");
    EXPECT_EQ(tool().isToolHolderPresent(), 1);
    EXPECT_EQ(pressLast(visible(AB_CANCEL) ? AB_CANCEL : AB_FINISH), 0);
    vacuum->setSettlingTime(50);
}

TEST_F(InspectionAcceptance, AHolderOnTheHeadOrAMissingSlotStopsTheStationTeaching)
{
    // Catches a teaching that goes on with a holder on the head, a Finish there that does
    // not end stopped, or a missing slot taught anyway (a page, or no refusal record).
    slot(0);
    seatHolder();
    if (HasFatalFailure()) return;
    ASSERT_EQ(m_controller->teachToolReplaceStation(0), S_OK);
    ASSERT_TRUE(firstPage());
    EXPECT_EQ(page().message, "Error: There is Tool Holder on the head");
    EXPECT_TRUE(visible(AB_FINISH));
    EXPECT_FALSE(visible(AB_NEXT));
    EXPECT_FALSE(visible(AB_CANCEL));
    EXPECT_EQ(pressLast(AB_FINISH), 0) << "stopped";
    EXPECT_FALSE(station().isLifted());

    ASSERT_EQ(station().getSlotByIndex(57), nullptr);
    engine::test::LogCapture log;
    m_pages->pages.clear();
    ASSERT_EQ(m_controller->teachToolReplaceStation(57), S_OK);
    EXPECT_EQ(commandEnd(), 0);
    bool refused = false;
    for (const auto& line : log.lines())
        refused |= line.text.rfind("ERROR 1022 OBJECT: Application Controller OPERATION: "
                                   "AppController::privateTeachToolReplaceStation",
                                   0) == 0;
    EXPECT_TRUE(refused);
    runFor(std::chrono::milliseconds(50));
    // The stopped teaching's own page may still be arriving on a loaded machine; a page of
    // the refused command would carry another message.
    for (const auto& p : m_pages->pages)
        EXPECT_EQ(p.message, "Error: There is Tool Holder on the head") << "no page of the refused command";
}

// ----- pick-up tool offset calibration

// A tool's true offsets and runout: where its centre stands, relative to the head, at
// theta t (the model the machine corrects by).
struct TrueTool {
    double ox, oy, radius, angle;
    double x(double t) const { return ox + std::cos((t - angle) * M_PI / 180.0) * radius; }
    double y(double t) const { return oy - std::sin((t - angle) * M_PI / 180.0) * radius; }
};

class InspectionAcceptanceToolOffset : public InspectionAcceptance {
protected:
    void SetUp() override
    {
        InspectionAcceptance::SetUp();
        if (HasFatalFailure()) return;
        engine::equipmentRoot()->putVisionEnabled(0);
        m_ulc = dynamic_cast<ULC*>(engine::equipmentRoot()->m_ulc);
        ASSERT_NE(m_ulc, nullptr);
        m_ulc->setX(50.0);
        m_ulc->setY(60.0);
        slot(0).setField(&ToolSlot::m_homePosition, kHome);
    }
    void TearDown() override
    {
        if (m_loop.joinable()) {
            while (engine::assistant()->isBusy() && !m_done) {
                engine::assistant()->pressButton(AB_CANCEL);
                runFor(std::chrono::milliseconds(5));
            }
            m_loop.join();
        }
        InspectionAcceptance::TearDown();
    }
    // The wizard built and run on a thread of its own, as the controller's thread would.
    template <class Wizard = CCalibPUToolOffset>
    void runCalibration()
    {
        m_loop = std::thread([this] {
            Wizard wizard(engine::assistant(), m_head->getPUpTool(), m_engine);
            m_result = m_engine->runWizard(wizard);
            m_found = {wizard.xOffset(), wizard.yOffset(), wizard.runoutRadius(), wizard.runoutAngle()};
            m_done = true;
        });
    }
    int ended(int32_t button)
    {
        EXPECT_EQ(m_assistant->buttonPressed(button), S_OK);
        m_loop.join();
        return m_result;
    }
    // The operator puts the tool's centre, turned to t, on the camera's cross.
    void centreTool(const TrueTool& tool, double t)
    {
        moveAxis(LLD_O_AXIS_HEAD_X, 50.0 + tool.x(t));
        moveAxis(LLD_O_AXIS_HEAD_Y, 60.0 + tool.y(t));
    }

    // The tool seated on the head, its record holding these values of an earlier calibration.
    void storedTool(const TrueTool& stored)
    {
        tool().putToolName("Tool 1");
        tool().setToolOffsetX(stored.ox);
        tool().setToolOffsetY(stored.oy);
        tool().setRunawayRadius(stored.radius);
        tool().setRunawayTheta(stored.angle);
        seatHolder();
    }
    void expectFound(const TrueTool& truth)
    {
        EXPECT_NEAR(m_found.ox, truth.ox, 0.005);
        EXPECT_NEAR(m_found.oy, truth.oy, 0.005);
        EXPECT_NEAR(m_found.radius, truth.radius, 0.005);
        EXPECT_NEAR(std::remainder(m_found.angle - truth.angle, 360.0), 0.0, 0.5);
    }

    static constexpr double kHome = 30.0;
    ULC* m_ulc = nullptr;
    std::thread m_loop;
    std::atomic<bool> m_done{false};
    int m_result = -1;
    TrueTool m_found{};
};

TEST_F(InspectionAcceptanceToolOffset, TheCentreMethodFindsTheToolAndStoresItOnlyOnFinish)
{
    // Catches offsets or runout computed wrongly (two angles, any runout angle), a start
    // away from the averages for a tool never calibrated, results stored on Cancel, or the
    // completion events swapped.
    struct Row {
        const char* name;
        TrueTool tool;
        int32_t last;  // the button on the result page
    } rows[] = {
        {"runout at 40 degrees", {0.8, -0.4, 0.15, 40.0}, AB_FINISH},
        {"runout behind home", {-1.2, 0.6, 0.3, 250.0}, AB_FINISH},
        {"coinciding centres", {0.5, 0.25, 0.0, 0.0}, AB_FINISH},
        {"cancelled on the result", {0.8, -0.4, 0.15, 40.0}, AB_CANCEL},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        tool().putToolName("Tool 1");
        for (auto set : {&PUpTool::setToolOffsetX, &PUpTool::setToolOffsetY, &PUpTool::setRunawayRadius,
                         &PUpTool::setRunawayTheta})
            (tool().*set)(0.0);
        seatHolder();
        if (HasFatalFailure()) return;
        m_sink->events.clear();
        runCalibration();
        ASSERT_TRUE(firstPage());
        EXPECT_EQ(page().header, "Pick Up Tool Offset Calibration");
        EXPECT_EQ(page().message, "Please choose 2Pt or Center method for tool location.");
        EXPECT_NEAR(position(LLD_O_AXIS_HEAD_X), 50.0 + tool().averageOverTools(), 1e-3);
        EXPECT_NEAR(position(LLD_O_AXIS_HEAD_Y), 60.0 + tool().averageOverTools2(), 1e-3);
        EXPECT_NEAR(m_head->getTAxis()->curPosGet(), kHome, 1e-3);
        ASSERT_TRUE(press(AB_FINISH));  // "Center"
        centreTool(r.tool, kHome);
        ASSERT_TRUE(press(AB_NEXT));
        EXPECT_NEAR(m_head->getTAxis()->curPosGet(), kHome + 180.0, 1e-3);
        EXPECT_NEAR(position(LLD_O_AXIS_HEAD_X), 50.0, 1e-3) << "the tool's own corrections, 0 uncalibrated";
        centreTool(r.tool, kHome + 180.0);
        ASSERT_TRUE(press(AB_NEXT));
        EXPECT_EQ(page().message.rfind("Calibration has finished successfully. \r\nX offset = ", 0), 0u);
        const int result = ended(r.last);
        EXPECT_NEAR(m_found.ox, r.tool.ox, 0.005);
        EXPECT_NEAR(m_found.oy, r.tool.oy, 0.005);
        EXPECT_NEAR(m_found.radius, r.tool.radius, 0.005);
        if (r.tool.radius > 0.0)
            EXPECT_NEAR(std::remainder(m_found.angle - r.tool.angle, 360.0), 0.0, 0.5);
        else
            EXPECT_EQ(m_found.angle, kHome) << "no runout: the angle is home";
        if (r.last == AB_FINISH) {
            EXPECT_EQ(result, 1);
            EXPECT_TRUE(heard("CalibrationCompleted"));
            EXPECT_NEAR(tool().getToolOffsetX(), m_found.ox, 1e-9);
            EXPECT_NEAR(tool().getToolOffsetY(), m_found.oy, 1e-9);
            EXPECT_NEAR(tool().getRunawayRadius(), m_found.radius, 1e-9);
            EXPECT_NEAR(tool().getRunawayTheta(), m_found.angle, 1e-9);
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_TRUE(heard("CalibrationCancelled"));
            EXPECT_EQ(tool().getToolOffsetX(), 0.0) << "the record kept";
            EXPECT_EQ(tool().getRunawayRadius(), 0.0);
        }
        EXPECT_NEAR(position(LLD_O_AXIS_HEAD_Z), m_bonder->getResetHeight(), 1e-3);
        m_done = false;
    }
}

TEST_F(InspectionAcceptanceToolOffset, NoToolGivesTheFailurePageWithOkOnly)
{
    // Catches a calibration of no tool, a way on past the failure, or OK that does not
    // cancel with Z at the reset height.
    tool().putToolName("Empty Tool");
    moveAxis(LLD_O_AXIS_HEAD_Z, m_bonder->getResetHeight() + 1.0);
    runCalibration();
    ASSERT_TRUE(firstPage());
    EXPECT_EQ(page().message, "Empty tool couldn't be calibrated.");
    EXPECT_EQ(caption(AB_FINISH), "OK");
    EXPECT_TRUE(visible(AB_FINISH));
    EXPECT_FALSE(visible(AB_NEXT));
    EXPECT_FALSE(visible(AB_CANCEL));
    EXPECT_EQ(ended(AB_FINISH), 0);
    EXPECT_TRUE(heard("CalibrationCancelled"));
    EXPECT_NEAR(position(LLD_O_AXIS_HEAD_Z), m_bonder->getResetHeight(), 1e-3);
}

TEST_F(InspectionAcceptanceToolOffset, AClientStartsEitherCalibrationAndOkOnAnEmptyToolCancelsIt)
{
    // Catches a calibration the client cannot start (no operation behind its command), the
    // wrong wizard behind a calibration type, or an empty tool that is calibrated.
    struct Row {
        CalibrationType type;
        const char* header;
        bool offsetsFirst;  // the down-looking camera's wizard shows the stored values first
    } rows[] = {
        {CT_PUP_OFFSET, "Pick Up Tool Offset Calibration", false},
        {CT_PUP_OFFSET_DLC, "Pickup Tool Offset Calibration", true},
    };
    tool().putToolName("Empty Tool");
    for (const Row& r : rows) {
        SCOPED_TRACE(r.header);
        moveAxis(LLD_O_AXIS_HEAD_Z, m_bonder->getResetHeight() + 1.0);
        m_sink->events.clear();
        ASSERT_EQ(m_controller->calibrateSensor(r.type), S_OK);
        ASSERT_TRUE(firstPage());
        EXPECT_EQ(page().header, r.header);
        if (r.offsetsFirst) {
            EXPECT_EQ(page().message.rfind("Current Offset : \r\nX Offset = ", 0), 0u);
            EXPECT_FALSE(visible(AB_FINISH));
            ASSERT_TRUE(press(AB_NEXT));
        }
        EXPECT_EQ(page().message, "Empty tool couldn't be calibrated.");
        EXPECT_EQ(caption(AB_FINISH), "OK");
        EXPECT_FALSE(visible(AB_NEXT));
        EXPECT_EQ(pressLast(AB_FINISH), 0);
        EXPECT_TRUE(heard("CalibrationCancelled"));
        EXPECT_NEAR(position(LLD_O_AXIS_HEAD_Z), m_bonder->getResetHeight(), 1e-3);
    }
}

TEST_F(InspectionAcceptanceToolOffset, TheTwoCornerMethodTakesEachPassFromItsCornersAndRetakenCorners)
{
    // Catches a pass's corners or centre mixed with the other pass's, a centre other than
    // the corners' midpoint, Verify moving elsewhere than the centre or a corner, a retaken
    // corner not used, or the second pass not turned by 180 degrees.
    const TrueTool truth{0.6, -0.3, 0.12, 75.0};
    constexpr double kHalf = 0.25;  // the tool's corners lie this far from its centre in X and Y
    constexpr double kMiss = 0.05;  // a corner first taken this far off, then retaken
    const double x0 = 50.0, y0 = 60.0;
    // One pass at angle t: the upper-left and bottom-right corners on the cross; through the
    // verification loop, the first corner is taken off, checked and retaken before leaving.
    auto pass = [&](double t, bool loop) {
        auto corner = [&](double d) {
            moveAxis(LLD_O_AXIS_HEAD_X, x0 + truth.x(t) + d);
            moveAxis(LLD_O_AXIS_HEAD_Y, y0 + truth.y(t) + d);
        };
        auto expectAt = [&](double d, const char* what) {
            EXPECT_NEAR(position(LLD_O_AXIS_HEAD_X), x0 + truth.x(t) + d, 1e-3) << what;
            EXPECT_NEAR(position(LLD_O_AXIS_HEAD_Y), y0 + truth.y(t) + d, 1e-3) << what;
        };
        EXPECT_EQ(page().message, "Move the upper left corner of the tool to the center of ULC");
        EXPECT_FALSE(visible(AB_FINISH));
        corner(-kHalf - (loop ? kMiss : 0.0));
        ASSERT_TRUE(press(AB_NEXT));
        EXPECT_EQ(page().message, "Move the bottom right corner of the tool to the center of ULC");
        corner(kHalf);
        ASSERT_TRUE(press(AB_NEXT));
        EXPECT_EQ(caption(AB_NEXT), "Verify");
        EXPECT_EQ(caption(AB_FINISH), "Next");
        EXPECT_TRUE(visible(AB_FINISH));
        if (loop) {
            ASSERT_TRUE(press(AB_NEXT));
            expectAt(-kMiss / 2.0, "the centre of the corners taken");
            EXPECT_EQ(page().message.rfind("This is the current center.", 0), 0u);
            ASSERT_TRUE(press(AB_NEXT));
            expectAt(-kHalf - kMiss, "the first corner");
            corner(-kHalf);
            ASSERT_TRUE(press(AB_NEXT));
            expectAt(kHalf, "the second corner");
        }
        ASSERT_TRUE(press(AB_FINISH));  // "Next": on to the other angle or the result
    };
    struct Row {
        const char* name;
        bool loopAtHome, loopTurned;
    } rows[] = {
        {"loop at home", true, false},
        {"loop turned", false, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        storedTool({0.5, -0.2, 0.0, 0.0});
        if (HasFatalFailure()) return;
        runCalibration();
        ASSERT_TRUE(firstPage());
        ASSERT_TRUE(press(AB_NEXT));  // "2Pt"
        pass(kHome, r.loopAtHome);
        EXPECT_NEAR(m_head->getTAxis()->curPosGet(), kHome + 180.0, 1e-3);
        pass(kHome + 180.0, r.loopTurned);
        EXPECT_EQ(page().message.rfind("Calibration has finished successfully. \r\nX offset = ", 0), 0u);
        EXPECT_EQ(caption(AB_FINISH), "Finish");
        EXPECT_EQ(ended(AB_FINISH), 1);
        expectFound(truth);
        EXPECT_NEAR(tool().getToolOffsetX(), m_found.ox, 1e-9);
        EXPECT_NEAR(tool().getRunawayTheta(), m_found.angle, 1e-9);
        m_done = false;
    }
}

// ----- the calibrations on the simulated scene

// The scene's tool: a disc on the head's frame, off the theta axis so that at home and at
// home + 180 it stands where a tool of these offsets and runout stands; the offsets are
// where the cameras stand from the head's reference (the up-looking camera's stored
// location off its true axis, the down-looking camera's axis off the head).
class InspectionAcceptanceToolScene : public InspectionAcceptanceToolOffset {
protected:
    using Scene = imaging::sim::Scene;

    void SetUp() override
    {
        InspectionAcceptanceToolOffset::SetUp();
        if (HasFatalFailure()) return;
        m_scene = engine::vision::simulatedScene();
        ASSERT_TRUE(m_scene);
        m_down = m_scene->camera(imaging::sim::CameraKind::DownLooking);
        m_up = m_scene->camera(imaging::sim::CameraKind::UpLooking);
    }
    void TearDown() override
    {
        stopWatching();
        if (m_scene) {
            for (uint32_t id : m_added) m_scene->remove(id);
            m_scene->setCamera(imaging::sim::CameraKind::DownLooking, m_down);
        }
        InspectionAcceptanceToolOffset::TearDown();
    }
    uint32_t add(imaging::sim::FrameKind frame, cv::Point2d at)
    {
        namespace sim = imaging::sim;
        const uint32_t id =
            m_scene->add({{frame, at.x, at.y, 0.0}, sim::Fiducial{sim::FiducialShape::Disc, 0.2, 0.2, sim::materials::kMetal}});
        EXPECT_GT(id, 0u);
        m_added.push_back(id);
        return id;
    }
    // The tool's disc on the head for that tool.
    void placeTool(const TrueTool& truth)
    {
        const double h = kHome * M_PI / 180.0;
        const double rx = truth.x(kHome) - truth.ox, ry = truth.y(kHome) - truth.oy;  // the runout at home
        // The head's theta turns its frame clockwise: turned on by home and reversed, so
        // that the head at the camera plus the runout puts it there.
        m_tool = {-(rx * std::cos(h) - ry * std::sin(h)), -(rx * std::sin(h) + ry * std::cos(h))};
        add(imaging::sim::FrameKind::Head, m_tool);
    }
    imaging::sim::MachineState now()
    {
        imaging::sim::MachineState s;
        s.headX = position(LLD_O_AXIS_HEAD_X);
        s.headY = position(LLD_O_AXIS_HEAD_Y);
        s.headT = position(LLD_O_AXIS_HEAD_T);
        s.workHolderY = position(LLD_O_AXIS_WH_Y);
        return s;
    }
    // The operator centres the tool's disc on the up-looking camera's cross.
    void centreOverUpCamera()
    {
        imaging::sim::MachineState s = now();
        s.headX = s.headY = 0.0;
        const cv::Point2d m = m_scene->toMachine(s, imaging::sim::FrameKind::Head, m_tool);
        moveAxis(LLD_O_AXIS_HEAD_X, m_up.mountX - m.x);
        moveAxis(LLD_O_AXIS_HEAD_Y, m_up.mountY - m.y);
    }
    // The operator centres the down-looking camera on a mark of the work holder.
    void centreCameraOn(cv::Point2d mark)
    {
        const cv::Point2d m = m_scene->toMachine(now(), imaging::sim::FrameKind::WorkHolder, mark);
        moveAxis(LLD_O_AXIS_HEAD_X, m.x - m_down.mountX);
        moveAxis(LLD_O_AXIS_HEAD_Y, m.y - m_down.mountY);
    }
    // Watches the head while the wizard works: where the tool stood while Z left its height,
    // that is where a touch pressed it onto the work holder (once per place: a touch may
    // pass its starting height on the way).
    void watchTouches()
    {
        stopWatching();
        m_marks.clear();
        m_watch = true;
        linAx* axes[] = {&axis(LLD_O_AXIS_HEAD_X), &axis(LLD_O_AXIS_HEAD_Y), &axis(LLD_O_AXIS_HEAD_T),
                         &axis(LLD_O_AXIS_WH_Y), &axis(LLD_O_AXIS_HEAD_Z)};
        m_watcher = std::thread([this, axes] {
            const double rest = axes[4]->privateCurPosGet();
            imaging::sim::MachineState last;
            bool any = false;
            while (m_watch) {
                if (std::abs(axes[4]->privateCurPosGet() - rest) > 0.01) {
                    imaging::sim::MachineState s;
                    s.headX = axes[0]->privateCurPosGet();
                    s.headY = axes[1]->privateCurPosGet();
                    s.headT = axes[2]->privateCurPosGet();
                    s.workHolderY = axes[3]->privateCurPosGet();
                    const bool samePlace = any && std::abs(s.headX - last.headX) < 1e-6 &&
                                           std::abs(s.headY - last.headY) < 1e-6 &&
                                           std::abs(s.headT - last.headT) < 1e-6 &&
                                           std::abs(s.workHolderY - last.workHolderY) < 1e-6;
                    if (!samePlace) {
                        const cv::Point2d m = m_scene->toMachine(s, imaging::sim::FrameKind::Head, m_tool);
                        std::lock_guard guard(m_markLock);
                        m_marks.push_back(m_scene->toLocal(s, imaging::sim::FrameKind::WorkHolder, m));
                    }
                    last = s;
                    any = true;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        });
    }
    void stopWatching()
    {
        m_watch = false;
        if (m_watcher.joinable()) m_watcher.join();
    }
    // The marks pressed so far, each put into the scene.
    std::vector<cv::Point2d> marks()
    {
        std::lock_guard guard(m_markLock);
        return m_marks;
    }

    std::shared_ptr<Scene> m_scene;
    imaging::sim::CameraSettings m_down, m_up;
    std::vector<uint32_t> m_added;
    cv::Point2d m_tool;
    std::thread m_watcher;
    std::atomic<bool> m_watch{false};
    std::mutex m_markLock;
    std::vector<cv::Point2d> m_marks;
};

TEST_F(InspectionAcceptanceToolScene, TheUpLookingCalibrationFindsTheToolTheSceneTurns)
{
    // Catches offsets or runout of the wrong sign or angle against the tool the camera
    // sees turning, rather than a tool placed by the same model the calibration uses.
    const TrueTool rows[] = {{0.8, -0.4, 0.15, 40.0}, {-1.2, 0.6, 0.3, 250.0}};
    for (const TrueTool& truth : rows) {
        SCOPED_TRACE(truth.angle);
        placeTool(truth);
        m_ulc->setX(m_up.mountX - truth.ox);
        m_ulc->setY(m_up.mountY - truth.oy);
        storedTool({truth.ox + 0.2, truth.oy - 0.1, 0.0, 0.0});
        if (HasFatalFailure()) return;
        runCalibration();
        ASSERT_TRUE(firstPage());
        ASSERT_TRUE(press(AB_FINISH));  // "Center"
        centreOverUpCamera();
        ASSERT_TRUE(press(AB_NEXT));
        centreOverUpCamera();
        ASSERT_TRUE(press(AB_NEXT));
        EXPECT_EQ(ended(AB_FINISH), 1);
        expectFound(truth);
        m_done = false;
    }
}

TEST_F(InspectionAcceptanceToolScene, TheDownLookingCalibrationFindsTheToolFromItsMarksOnTwoSites)
{
    // Catches a mark pressed at another angle or away from the site, the shift between two
    // sites left in the result, the X or relative Y conventions turned over, a pass's corners
    // taken without the corrections of its angle, or a completion event queued.
    namespace sim = imaging::sim;
    const TrueTool truth{0.7, -0.35, 0.14, 110.0};
    struct Row {
        const char* name;
        bool twoPoint;
        cv::Point2d second;  // the second site
    } rows[] = {
        {"centre, another site", false, {160.0, 32.0}},
        {"two corners, another site", true, {157.0, 36.0}},
        {"centre, the same site", false, {150.0, 30.0}},
    };
    const cv::Point2d first{150.0, 30.0};
    sim::CameraSettings down = m_down;
    down.mountX = truth.ox;
    down.mountY = truth.oy;
    ASSERT_TRUE(m_scene->setCamera(sim::CameraKind::DownLooking, down));
    m_down = m_scene->camera(sim::CameraKind::DownLooking);
    placeTool(truth);
    moveAxis(LLD_O_AXIS_HEAD_Z, m_bonder->getResetHeight());
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        storedTool({truth.ox - 0.1, truth.oy + 0.15, 0.05, 0.0});
        if (HasFatalFailure()) return;
        m_sink->events.clear();
        runCalibration<CCalibPUToolOffsetDLC>();
        ASSERT_TRUE(firstPage());
        EXPECT_EQ(page().header, "Pickup Tool Offset Calibration");
        EXPECT_EQ(page().message, "Current Offset : \r\nX Offset = " + engine::formatFixed(truth.ox - 0.1, 4) +
                                      "\r\nY Offset = " + engine::formatFixed(truth.oy + 0.15, 4) +
                                      "\r\nRunout Radius = 0.0500\r\nRunout Theta = 0.0000\r\n"
                                      "To Teach Pickup Tool Offset press Next");
        ASSERT_TRUE(press(AB_NEXT));
        EXPECT_EQ(page().message, "Place the camera above the site and press Next.");
        placeHead(first.x, first.y, engine::LOCATION_WORK_HOLDER);
        watchTouches();
        ASSERT_TRUE(press(AB_NEXT));
        ASSERT_EQ(marks().size(), 1u) << page().message;
        EXPECT_EQ(page().message, "Please choose 2Pt or Center method for tool location.");
        const auto back = underHead(engine::LOCATION_WORK_HOLDER);
        EXPECT_NEAR(back.first, first.x, 1e-3) << "the camera back over the site";
        EXPECT_NEAR(back.second, first.y, 1e-3);
        auto measure = [&](cv::Point2d mark) {
            if (!r.twoPoint) {
                centreCameraOn(mark);
                ASSERT_TRUE(press(AB_NEXT));
                return;
            }
            centreCameraOn(mark + cv::Point2d(-0.1, -0.1));
            ASSERT_TRUE(press(AB_NEXT));
            centreCameraOn(mark + cv::Point2d(0.1, 0.1));
            ASSERT_TRUE(press(AB_NEXT));
            ASSERT_TRUE(press(AB_FINISH));  // "Next"
        };
        ASSERT_TRUE(press(r.twoPoint ? AB_NEXT : AB_FINISH));
        measure(marks()[0]);
        EXPECT_NEAR(m_head->getTAxis()->curPosGet(), kHome + 180.0, 1e-3);
        EXPECT_EQ(page().message, "Place the camera above the site and press Next.");
        placeHead(r.second.x, r.second.y, engine::LOCATION_WORK_HOLDER);
        ASSERT_TRUE(press(AB_NEXT));
        ASSERT_EQ(marks().size(), 2u) << page().message;
        EXPECT_NEAR(m_head->getTAxis()->curPosGet(), kHome, 1e-3) << "theta back home for measuring";
        measure(marks()[1]);
        stopWatching();
        EXPECT_EQ(page().message.rfind("Calibration has finished successfully. \r\nX offset = ", 0), 0u);
        EXPECT_EQ(ended(AB_FINISH), 1);
        expectFound(truth);
        EXPECT_NEAR(tool().getToolOffsetX(), m_found.ox, 1e-9);
        EXPECT_NEAR(tool().getToolOffsetY(), m_found.oy, 1e-9);
        EXPECT_NEAR(tool().getRunawayRadius(), m_found.radius, 1e-9);
        EXPECT_NEAR(tool().getRunawayTheta(), m_found.angle, 1e-9);
        EXPECT_TRUE(eventsDelivered());
        EXPECT_EQ(m_sink->count("CalibrationCompleted"), 0);
        m_done = false;
    }
}

class SecondHalfRepairAcceptanceRunout : public InspectionAcceptanceToolScene {};

TEST_F(SecondHalfRepairAcceptanceRunout, ACalibratedToolLandsOnTheCameraAtHomeAndAQuarterTurnOn)
{
    // Catches the scene's theta and the runout correction turning opposite ways: the two
    // angles of the calibration agree whichever way, but a quarter turn on they part by
    // twice the runout.
    const TrueTool truth{0.6, -0.3, 0.2, 70.0};
    placeTool(truth);
    m_ulc->setX(m_up.mountX - truth.ox);
    m_ulc->setY(m_up.mountY - truth.oy);
    storedTool({0.0, 0.0, 0.0, 0.0});
    if (HasFatalFailure()) return;
    runCalibration();
    ASSERT_TRUE(firstPage());
    ASSERT_TRUE(press(AB_FINISH));  // "Center"
    centreOverUpCamera();
    ASSERT_TRUE(press(AB_NEXT));
    centreOverUpCamera();
    ASSERT_TRUE(press(AB_NEXT));
    ASSERT_EQ(ended(AB_FINISH), 1);
    PUpTool& t = tool();
    for (double base : {kHome, kHome + 90.0})
        for (double turn : {0.0, -2.0, -1.0, 1.0, 2.0}) {
            const double angle = base + turn;
            SCOPED_TRACE(angle);
            // The tool sent over the camera by the stored corrections at that angle.
            moveAxis(LLD_O_AXIS_HEAD_T, angle);
            moveAxis(LLD_O_AXIS_HEAD_X, m_ulc->getX() + t.getXCorrection(angle));
            moveAxis(LLD_O_AXIS_HEAD_Y, m_ulc->getY() + t.getYCorrection(angle));
            const cv::Point2d at = m_scene->toMachine(now(), imaging::sim::FrameKind::Head, m_tool);
            EXPECT_NEAR(at.x, m_up.mountX, 0.005);
            EXPECT_NEAR(at.y, m_up.mountY, 0.005);
        }
}

}  // namespace
}  // namespace carriertest
