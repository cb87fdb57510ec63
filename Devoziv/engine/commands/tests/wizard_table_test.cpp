// The server's calibration and teaching wizards driven from a client on the simulated
// machine, answered page by page as a trained user would, and what each stored read
// back by a second process on the closed database.

#include "calibration_client.h"

#include "data_root.h"
#include "engine/db/bonder.h"
#include "engine/db/camera.h"
#include "engine/db/equipment.h"
#include "engine/db/cell.h"
#include "engine/db/application.h"
#include "engine/db/dispenser.h"
#include "engine/db/force.h"
#include "engine/db/rt_program_record.h"
#include "engine/db/site_parameter.h"
#include "engine/db/pup_tool.h"
#include "engine/db/tool_station.h"
#include "engine/db/wafer.h"
#include "engine/devices/io/effector.h"
#include "engine/devices/io/sensor.h"
#include "engine/db/vision.h"
#include "engine/testing/eye_point_scene.h"
#include "engine/vision/sim_cameras.h"
#include "engine/vision/sim_scene_layout.h"
#include "engine/vision/tests/vision_scene.h"
#include "imaging/sim_scene.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace carriertest {
namespace {

namespace fs = std::filesystem;

// Runs calibration, teaching and inspection wizards one after another on a single fixture, and
// proves that their results survive a restart. A row that stores something calls keep, which notes
// the object's id, the name of a describer function and the text that function gives at that
// moment. After the last row the parent writes ids and describer names to a file, closes its own
// session and starts this same test program as a child. The child loads each object, runs the same
// describer on it and writes one line per object, which the parent compares in order. Rows build
// on the machine state and objects of earlier rows, so their sequence matters.
constexpr const char* kChildEnv = "WIZARD_TABLE_FILE";

// Parent and child format with the same fixed number of decimals, so results can be compared as
// plain text. A difference too small to reach the fourth decimal goes unnoticed.
std::string n4(double v) { return engine::formatFixed(v, 4); }

// What a row's stored object reads, in the parent and in the restarted child alike.
using Describe = std::function<std::string(PtObject&)>;

// The describers cast by reference, so an object of the wrong class throws std::bad_cast instead
// of giving a misleading text. They must give the same text for the same stored state in both
// processes, so nothing that lives just for the session belongs in them.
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

// The slope goes through formatNumber with a precision of 8 instead of n4, so that much smaller
// differences in it show up in the comparison than in the offset.
std::string describeEffector(PtObject& o)
{
    auto& e = dynamic_cast<eff&>(o);
    return engine::formatNumber(e.calibrationSlope(), 8) + ' ' + n4(e.calibrationOffset());
}

// The stamp station has no object of its own here: its X and Y are values that the bonder looks up
// by these exact names.
std::string describeStampStation(PtObject& o)
{
    auto& b = dynamic_cast<Bonder&>(o);
    return n4(b.getStationValue("Head Stamping Station X")) + ' ' + n4(b.getStationValue("Head Stamping Station Y"));
}

std::string describeResetHeight(PtObject& o) { return n4(dynamic_cast<Bonder&>(o).getResetHeight()); }

std::string describeSiteZ(PtObject& o) { return n4(dynamic_cast<SiteParameter&>(o).getZ()); }

// The bonder is kept under several describers (stamp, preciser, flux, dispose and reset height),
// each reading its own part of the same object. The child sees the final stored state, so a later
// row that changed an earlier station's values would make the earlier text differ.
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

// Purge and dispose positions share one text because the row that uses it runs both wizards before
// it calls keep.
std::string describeDisposeStation(PtObject& o)
{
    auto& b = dynamic_cast<Bonder&>(o);
    return n4(b.getPurgeStationX()) + ' ' + n4(b.getPurgeStationY()) + ' ' + n4(b.getDisposeStationX()) + ' ' +
           n4(b.getDisposeStationY()) + ' ' + n4(b.getDisposeStationZ());
}

std::string describeAngle(PtObject& o) { return n4(dynamic_cast<ToolSlot&>(o).m_angle); }

// Compares just the number of sites, so a matrix of 2 by 3 reads "6"; where the sites lie is not
// compared.
std::string describeMatrix(PtObject& o) { return std::to_string(dynamic_cast<MC&>(o).getSitesList().Count()); }

std::string describeSlot(PtObject& o)
{
    auto& s = dynamic_cast<ToolSlot&>(o);
    return n4(s.m_x) + ' ' + n4(s.m_y) + ' ' + n4(s.m_z) + ' ' + n4(s.m_t) + ' ' + n4(s.m_homePosition) + ' ' +
           std::to_string(s.m_type);
}

// getCenter hands its result back through the two references, which start at 0 so that the text is
// defined in any case.
std::string describeWaferCentre(PtObject& o)
{
    double x = 0, y = 0;
    dynamic_cast<WaferDevice&>(o).getCenter(x, y);
    return n4(x) + ' ' + n4(y);
}

// Writes the map as "position:actual " pairs in the map's own order, so a lost, added or changed
// entry alters the line. An empty map gives an empty line, which still counts as a line when the
// parent reads the answers.
std::string describeErrMap(PtObject& o)
{
    std::string text;
    for (const auto& [at, actual] : dynamic_cast<linAx&>(o).errMapGet()) text += n4(at) + ':' + n4(actual) + ' ';
    return text;
}

std::string describeDieIndex(PtObject& o) { return std::to_string(dynamic_cast<CarrierState&>(o).getDieIdx()); }

// The flag picks the side of the map: true for forces at or below the tracking force, false for
// those above it. The entry count comes first, so a lost point shows even where the limits stay
// the same.
std::string describeForceMap(PtObject& o)
{
    auto& f = dynamic_cast<Force&>(o);
    return std::to_string(f.mapCount()) + ' ' + n4(f.getMinForce(true)) + ' ' + n4(f.getMaxForce(true)) + ' ' +
           n4(f.getMinForce(false)) + ' ' + n4(f.getMaxForce(false)) + ' ' + n4(f.getTrackingForce());
}

// The machine has one such record and both force inspections type into it, so its text reflects
// the inspection that ran last.
std::string describeRecord(PtObject& o)
{
    auto& r = dynamic_cast<RTProgramRecord&>(o);
    return r.m_text0.str() + ' ' + r.m_text2.str();
}

// The alignment itself (angle, offsets, taught flags) lives for the session by design: a
// loaded object starts unaligned. What an alignment stores is read back.
std::string describeWaferAligned(PtObject& o)
{
    auto& w = dynamic_cast<Wafer&>(o);
    return n4(w.m_bindX) + ' ' + n4(w.m_bindY);
}

std::string describeWaferGeometry(PtObject& o)
{
    auto& w = dynamic_cast<Wafer&>(o);
    return n4(w.getCenterX()) + ' ' + n4(w.getCenterY()) + ' ' + n4(w.getDiameter());
}

std::string describeWaferIndexes(PtObject& o)
{
    auto& w = dynamic_cast<Wafer&>(o);
    return n4(w.getXIndex()) + ' ' + n4(w.getYIndex());
}

// Reads the focus alone: the angle and the taught flag of an alignment are not stored, so the row
// checks those in the parent.
std::string describeDieAligned(PtObject& o) { return n4(dynamic_cast<Die&>(o).getFocusPos()); }

std::string describeRefPoint(PtObject& o)
{
    auto& c = dynamic_cast<SC&>(o);
    return n4(c.getWidth()) + ' ' + n4(c.getHeight()) + ' ' + n4(c.getFocusPos());
}

std::string describeSiteXY(PtObject& o)
{
    auto& s = dynamic_cast<SiteParameter&>(o);
    return n4(s.getX()) + ' ' + n4(s.getY());
}

// A tool's calibration, kept in the tool station's slot named like the tool.
std::string describeToolOffset(PtObject& o)
{
    // The object is the tool station's slot, not the tool. The row checks the offsets on the tool
    // itself and keeps the slot, because the slot is what the child can load.
    auto& s = dynamic_cast<ToolSlot&>(o);
    return n4(s.m_headXOffset) + ' ' + n4(s.m_headYOffset) + ' ' + n4(s.m_runoutRadius);
}

// High magnification gets five decimals because its limits in the camera row are only 0.0001 wide;
// with four, the last digit would be as coarse as the whole tolerance.
std::string describePixelSizes(PtObject& o)
{
    auto& c = dynamic_cast<DLC&>(o);
    const PixelSize low = c.getPixelSize(CMAG_LOW), high = c.getPixelSize(CMAG_HIGH);
    return n4(low.m_x) + ' ' + n4(low.m_y) + ' ' + engine::formatFixed(high.m_x, 5) + ' ' +
           engine::formatFixed(high.m_y, 5);
}

// The taught flag is part of the text, so a point whose coordinates came back but which no longer
// counts as taught would fail the comparison.
std::string describeEyePoint(PtObject& o)
{
    auto& p = dynamic_cast<EP&>(o);
    return n4(p.m_xOffset) + ' ' + n4(p.m_yOffset) + ' ' + n4(p.m_focus) + ' ' + std::to_string(p.isTaught());
}

std::string describeWaffle(PtObject& o)
{
    auto& c = dynamic_cast<MatrixCarrier&>(o);
    return n4(c.getCavityLength()) + ' ' + n4(c.getCavityWidth()) + ' ' + n4(c.getXPitch()) + ' ' + n4(c.getYPitch());
}

std::string describePickUpOffset(PtObject& o)
{
    auto& d = dynamic_cast<Die&>(o);
    return n4(d.getXPickupOffset()) + ' ' + n4(d.getYPickupOffset());
}

// Starts with the number of dice in the map, 5 in the row that uses it, followed by the wafer's
// centre and bind position, so a map restored against another origin shows as well.
std::string describeWaferMap(PtObject& o)
{
    auto& w = dynamic_cast<Wafer&>(o);
    return std::to_string(w.getMap().GetNum()) + ' ' + n4(w.m_centerX) + ' ' + n4(w.m_centerY) + ' ' +
           n4(w.getBindX()) + ' ' + n4(w.getBindY());
}

// The describers by name, for the child.
const Describe* describer(const std::string& name)
{
    // The keys travel to the child in a text file and are read back with >>, so a key must be one
    // word without spaces. A new describer needs an entry here before a row can name it in keep.
    // The table is static, so the pointers handed out stay valid for the life of the process.
    static const std::pair<const char*, Describe> table[] = {
        {"sensor", describeSensor},   {"dispenser", describeDispenser},       {"slot", describeSlot},
        {"effector", describeEffector}, {"stampStation", describeStampStation},
        {"resetHeight", describeResetHeight}, {"siteZ", describeSiteZ},
        {"preciserStation", describePreciserStation}, {"angle", describeAngle}, {"matrix", describeMatrix},
        {"fluxStation", describeFluxStation}, {"disposeStation", describeDisposeStation},
        {"waferCentre", describeWaferCentre}, {"errMap", describeErrMap}, {"dieIndex", describeDieIndex},
        {"forceMap", describeForceMap}, {"record", describeRecord}, {"waferAligned", describeWaferAligned},
        {"waferGeometry", describeWaferGeometry}, {"waferIndexes", describeWaferIndexes},
        {"dieAligned", describeDieAligned}, {"refPoint", describeRefPoint}, {"siteXY", describeSiteXY},
        {"toolOffset", describeToolOffset}, {"pixelSizes", describePixelSizes}, {"eyePoint", describeEyePoint},
        {"waffle", describeWaffle}, {"pickUpOffset", describePickUpOffset}, {"waferMap", describeWaferMap}};
    // name is a std::string, so this compares the characters and not the addresses; the first
    // matching key wins.
    for (const auto& [key, d] : table)
        if (name == key) return &d;
    // An unknown name gives null. The child asserts on that, while keep dereferences the result
    // directly, so the names passed to keep must be in the table.
    return nullptr;
}

// Adds to the client fixture the simulated cameras, helpers that bring the machine into a known
// position, and the list of results to read back. Since the rows share one instance, what a helper
// changes stays changed for the rows after it.
class SecondHalfRepairAcceptanceWizards : public CalibrationClientTest {
protected:
    // The cameras stop before the base class closes the session they grab for, and are released
    // after it. Both steps are skipped when no row got as far as starting them. gtest calls this
    // after a fatal failure too, so a run that broke off half-way is cleaned up here.
    void TearDown() override
    {
        stopCameras();
        CalibrationClientTest::TearDown();
        if (m_camerasStarted) m_cameras.release();
    }
    // The cameras grabbing the simulated scene (vision on), the bench's own fiducial out of
    // the way.
    void startCameras()
    {
        // Both flags are set before start, so a start that fails part-way is still stopped and
        // released by TearDown.
        m_camerasStarted = true;
        m_camerasRunning = true;
        m_cameras.start();
        // A fatal assertion inside start returns from start alone, so the failure has to be asked
        // for here before the scene is used.
        if (HasFatalFailure()) return;
        m_cameras.placeFiducial(20000.0, 0.0);
    }
    // Before the session ends.
    void stopCameras()
    {
        // The flag makes a second call harmless: the test stops the cameras before it releases the
        // client, and TearDown calls this again.
        if (m_camerasRunning) m_cameras.stop();
        m_camerasRunning = false;
    }
    // The head where the down-looking camera looks at the machine point (x, y).
    void placeCamera(double x, double y)
    {
        // The camera sits beside the head's own axis, so the head goes to the target minus the
        // camera's mounting offset. With a mount of 30 along X, looking at x = 100 needs the head
        // at 70.
        const auto down = engine::vision::simulatedScene()->camera(imaging::sim::CameraKind::DownLooking);
        moveAxis(LLD_O_AXIS_HEAD_X, x - down.mountX);
        moveAxis(LLD_O_AXIS_HEAD_Y, y - down.mountY);
    }
    PUpTool& tool() { return *m_head->getPUpTool(); }
    // The tool of that name mounted and seated in its holder, as the machine starts with it.
    void mountTool(const char* name)
    {
        // The name is set before initialize so that the head comes up with this tool. Initializing
        // and homing the axes each start work that must be waited for before the next step. The
        // assertions here return from this helper alone, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        tool().putToolName(PtString(name));
        m_head->initialize();
        ASSERT_EQ(m_head->wt(-1), 1);
        ASSERT_EQ(m_head->initAxes(), 1);
        ASSERT_EQ(m_head->wt(-1), 1);
        // The rows rely on a seated holder from here on. The tool replace row takes it off, and
        // the site height row after it seats it again.
        ASSERT_EQ(tool().isToolHolderPresent(), 1);
    }
    // One stored result to read back after the restart: its object, how it reads, and what
    // it read here.
    struct Stored {
        // Used in the parent's failure messages; it is not written to the file, so it may contain
        // spaces.
        std::string row;
        // The database id, which is what lets another process find the same object.
        int64_t id = 0;
        std::string describer;
        // Taken when keep is called, so it must be called after the wizard has ended and before
        // another row changes the object.
        std::string text;
    };
    // Records the object by id and text and holds no pointer to it, so a row may let its object go
    // afterwards. describerName must be a key of the describer table, since the lookup is
    // dereferenced unchecked.
    void keep(const std::string& row, PtObject& object, const std::string& describerName)
    {
        m_stored.push_back({row, object.GetID(), describerName, (*describer(describerName))(object)});
    }

    // The machine's one real-time program record (the bond time and search velocity an
    // inspection typed).
    void keepRecord(const std::string& row)
    {
        // get hands out a reference that is given back by Forget below, after keep has read the
        // text. A failed assertion leaves this helper with nothing recorded.
        RTProgramRecord* record = RTProgramRecord::get(engine::mainDatabase());
        ASSERT_NE(record, nullptr);
        keep(row, *record, "record");
        record->Forget();
    }
    // The inspected force typed halfway between the least and the greatest the force page
    // names.
    std::string forceWithinTheMap()
    {
        // Takes the limits from the page text, so the typed force fits whatever map the
        // calibration row produced. Both search texts are 13 characters long, hence the + 13, and
        // stod stops at the first character that is not part of the number. Limits of 100 and 300
        // would give 200, typed with two decimals. The capital F in the second text is how the
        // page spells it.
        const std::string m = page().message;
        const size_t min = m.find("Min force is "), max = m.find("Max Force is ");
        EXPECT_TRUE(min != std::string::npos && max != std::string::npos) << m;
        // EXPECT_TRUE does not leave the function, and ASSERT_ cannot be used in one that returns
        // a value. Without this return, npos + 13 would wrap round to 12 and the parsing would
        // start at an unrelated place.
        if (min == std::string::npos || max == std::string::npos) return "0";
        return engine::formatFixed((std::stod(m.substr(min + 13)) + std::stod(m.substr(max + 13))) / 2.0, 2);
    }

    // The order matters: the file for the child is written in this order, and the child's answers
    // are matched to it line by line.
    std::vector<Stored> m_stored;
    engine::test::VisionBench m_cameras;
    // Two flags because stopping and releasing come at different times: running is cleared by
    // stopCameras, while started stays set so that TearDown still releases after the cameras have
    // been stopped.
    bool m_camerasStarted = false, m_camerasRunning = false;
};

// Some rows need what earlier ones left behind. Wafer W1 is made by the alignment row and reused
// for its centre and indexes, cell SCR goes through three rows, WT through two, the inspections
// need the force map, and the down-looking tool offset starts from the offset found just before
// it. Moving or removing a row means checking the later ones.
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
    // The rows capture the fixture and run later, in the loop below the table. A lambda holding
    // ASSERT_ macros must return void, and a failing one leaves just that lambda, which is why the
    // loop checks for fatal failures itself.
    const Row rows[] = {
        {"missing die detector",
         [&] {
             // Two states give the two points of the calibration: the reading without vacuum is
             // the zero, and the reading with vacuum is given the typed value of 80.
             ASSERT_EQ(calibrate(CT_MISSING_DIE_SENSOR), S_OK);
             ASSERT_TRUE(firstPage());
             ASSERT_TRUE(press(AB_NEXT));  // vacuum off: the zero
             ASSERT_TRUE(press(AB_NEXT));  // vacuum on
             EXPECT_EQ(page().prompt, "Sensor value");
             ASSERT_TRUE(typeAndPress("80", AB_NEXT));
             EXPECT_EQ(page().message, "The sensor was calibrated, press \"OK\" to quit wizard.");
             // pressLast answers the closing page and gives the outcome the wizard ended with, 1
             // for success and 0 for failure. A page with the right text is therefore not enough
             // for a row to pass.
             EXPECT_EQ(pressLast(AB_FINISH), 1);
             sensor* s = m_factory->getSensor(LLD_O_SEN_PUTOOL_DIE_DETECTOR);
             ASSERT_NE(s, nullptr);
             // The reference from getSensor is given back at once although s is used below. That
             // relies on the factory keeping its devices resident.
             s->Forget();
             EXPECT_GT(s->calibrationSlope(), 0.0);
             EXPECT_EQ(tool().checkMissingDie(), 0) << "the empty tool reads no die once calibrated";
             keep("missing die detector", *s, "sensor");
         }},
        {"dispenser offsets",
         [&] {
             Dispenser* d = m_head->getDispenser();
             ASSERT_NE(d, nullptr);
             // The starting place matters because the head is later moved from 50, 60 to 50.3,
             // 59.8. The dot thus appears 0.3 and -0.2 away from where the wizard began.
             moveAxis(LLD_O_AXIS_HEAD_X, 50.0);
             moveAxis(LLD_O_AXIS_HEAD_Y, 60.0);
             ASSERT_EQ(calibrate(CT_DISPENSER), S_OK);
             ASSERT_TRUE(firstPage());
             ASSERT_TRUE(press(AB_NEXT));
             // Types back the value that the page itself offers for the prompt, so the row accepts
             // the wizard's default and does not depend on a number of its own.
             ASSERT_TRUE(typeAndPress(offered("Force : "), AB_NEXT));
             ASSERT_EQ(page().message, "Place the head over the center of the dot and press \"Next\".")
                 << page().message;
             moveAxis(LLD_O_AXIS_HEAD_X, 50.3);  // the camera on the dot
             moveAxis(LLD_O_AXIS_HEAD_Y, 59.8);
             ASSERT_TRUE(press(AB_NEXT));
             // rfind with a start of 0 can match at index 0 alone, so this tests how the message
             // begins and leaves the rest of it uncompared. The other rows use the same form for
             // messages that go on after the fixed part.
             EXPECT_EQ(page().message.rfind("The dispenser was calibrated.", 0), 0u) << page().message;
             EXPECT_EQ(pressLast(AB_FINISH), 1);
             keep("dispenser offsets", *d, "dispenser");
         }},
        {"dispenser pressure",
         [&] {
             ASSERT_EQ(calibrate(CT_DISPENSER_PRESSURE), S_OK);
             ASSERT_TRUE(firstPage());
             // Two pairs of raw output and tester reading are collected, the readings being 10 and
             // 50, which is what a slope and an offset need.
             ASSERT_TRUE(typeAndPress(offered("Effector raw value:"), AB_NEXT));
             ASSERT_TRUE(typeAndPress("10", AB_NEXT));  // read on the pressure tester
             // The 3 matches the place of this request in the row: raw value, tester reading, raw
             // value again. The loop clears the recorded inputs before each row, so the count
             // starts afresh there.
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
             // Equal raw readings for different pressures leave no slope to calculate. The row
             // passes when the wizard refuses the data and ends as a failure, and it keeps
             // nothing.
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
             // The third weight is answered with Finish instead of Next. Weights of 100, 200 and
             // 300 against one unchanging reading must be refused, just as in the row before.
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
             // The number goes straight to the assistant as input and the button is pressed
             // separately, where typeAndPress would do both in one call.
             ASSERT_EQ(m_assistant->inputReceived(bstr("1").get()), S_OK);
             ASSERT_TRUE(press(AB_NEXT));
             EXPECT_EQ(page().message.rfind("\n[1] X =", 0), 0u) << page().message;
             EXPECT_EQ(pressLast(AB_FINISH), 1);
         }},
        {"tool replace station slot",
         [&] {
             ToolStation* station = m_head->getToolStation();
             ASSERT_NE(station, nullptr);
             // Held owns the reference for the length of the row, so the early return of a failing
             // assertion gives it back too. The same holds for the other Held objects in these
             // rows.
             engine::Held<ToolSlot> slot(station->getSlotByIndex(2));
             ASSERT_TRUE(slot);
             // The wizard refuses to start while a tool holder is on the head, so the holder comes
             // off first. It stays off when the row ends, and the next row puts it back.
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
             // On this page Next would teach a turning point, while Finish carries on without one.
             // Finish is not the end of the wizard here: what a button means depends on the page
             // it stands on.
             ASSERT_TRUE(press(AB_FINISH));  // "Continue": no turning point
             // Moved after the turning point page has been left, so 7.5 is where the turning axis
             // stands when the next press takes the home position.
             moveAxis(LLD_O_AXIS_HEAD_T, 7.5);
             ASSERT_TRUE(press(AB_NEXT));
             // Slots are counted from 0 in the call and from 1 on the page, so slot 2 is reported
             // as number 3.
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
             // The application and its new site go into the database before the wizard starts, so
             // the site has a stored place for its height to be written to and an id for the child
             // to load.
             ASSERT_EQ(app->Store(3), 0);
             moveAxis(LLD_O_AXIS_HEAD_X, 40.0);
             moveAxis(LLD_O_AXIS_HEAD_Y, 30.0);
             ASSERT_EQ(m_controller->teachZHeight(bstr("A1").get(), 0, APP_BS_TYPE), S_OK);
             ASSERT_TRUE(firstPage());
             ASSERT_TRUE(press(AB_NEXT));
             ASSERT_TRUE(typeAndPress(offered("Force : "), AB_NEXT));
             EXPECT_EQ(page().message.rfind("Z height = ", 0), 0u) << page().message;
             // This wizard closes with Next where most of the others close with Finish; the wafer
             // centre row does so too.
             EXPECT_EQ(pressLast(AB_NEXT), 1);
             keep("site Z height", *site, "siteZ");
         }},
        {"preciser station, its height touched",
         [&] {
             ASSERT_EQ(m_controller->teachBonderStation(TEACH_PRECISER_STATION), S_OK);
             ASSERT_TRUE(firstPage());
             // X and Y come from where the head is placed, while Z is not set by the row: the
             // second press lets the wizard find it by touching. The flux station row works the
             // same way.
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
             // Z is set for the dispose station alone, because a purge station is described by X
             // and Y and a dispose station by X, Y and Z.
             moveAxis(LLD_O_AXIS_HEAD_Z, 2.0);
             ASSERT_TRUE(press(AB_NEXT));
             EXPECT_EQ(pressLast(AB_FINISH), 1);
             // One entry covers both wizards, so it is taken after the second has ended. Taken in
             // between, its dispose values would be outdated by the time the child reads them.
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
             // The angle is kept in the tool station's slot of this name, so the slot is fetched
             // by name and not by index as in the tool replace row.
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
             // The three points lie on a falling line: x of 10, 12 and 30 give (10, 40), (12, 38)
             // and (30, 20), so both axes differ between any two of them.
             for (double x : {10.0, 12.0, 30.0}) {
                 placeHead(x, 50.0 - x, engine::LOCATION_WORK_HOLDER);
                 ASSERT_TRUE(press(AB_NEXT));
             }
             ASSERT_TRUE(press(AB_FINISH));
             EXPECT_EQ(pressLast(AB_FINISH), 1);
             // 2 by 3 cells give 6 sites, counted on the object the row already held before the
             // wizard ran.
             EXPECT_EQ(mc->getSitesList().Count(), 6);
             // The row stores the multi cell with its new sites before keeping it, because the
             // child can load only what is in the database.
             ASSERT_EQ(mc->Store(3), 0);
             keep("single cells as a matrix of a multi cell", *mc, "matrix");
         }},
        {"bonder reset height",
         [&] {
             ASSERT_EQ(m_controller->teachResetHeight(BONDER_TYPE, bstr("").get()), S_OK);
             ASSERT_TRUE(firstPage());
             // Z is moved after the wizard has started, and the page then names 1.2500, which
             // shows that the height is taken at the press and not at the start.
             moveAxis(LLD_O_AXIS_HEAD_Z, 1.25);
             ASSERT_TRUE(press(AB_FINISH));
             EXPECT_EQ(page().message, "Reset height was set to 1.2500.");
             EXPECT_EQ(pressLast(AB_FINISH), 1);
             keep("bonder reset height", *m_bonder, "resetHeight");
         }},
        {"wafer rotation centre",
         [&] {
             WaferDevice* table = m_bonder->getWaferDevice();
             ASSERT_NE(table, nullptr);
             // The table has to be initialized and at rest before the wizard and centreWaferOn
             // move it. Later wafer rows use the same table without doing this again.
             ASSERT_EQ(table->init(), 1);
             ASSERT_EQ(table->wt(-1), 1);
             ASSERT_EQ(m_controller->teachBonderStation(TEACH_WAFER_ROTATE_CENTER), S_OK);
             ASSERT_TRUE(firstPage());
             ASSERT_NO_FATAL_FAILURE(centreWaferOn(*table, 10.0, 4.0));
             ASSERT_TRUE(press(AB_NEXT));
             // The two points, (10, 4) and (-6, 2), have their midpoint at (2, 3). The same 2.0
             // and 3.0 appear in the wafer centre that the map row sets up.
             ASSERT_NO_FATAL_FAILURE(centreWaferOn(*table, -6.0, 2.0));
             ASSERT_TRUE(press(AB_NEXT));
             EXPECT_EQ(page().message.rfind("Calibration is finished successfully", 0), 0u) << page().message;
             ASSERT_TRUE(press(AB_NEXT));
             EXPECT_EQ(pressLast(AB_FINISH), 1);
             keep("wafer rotation centre", *table, "waferCentre");
         }},
        {"wafer rotation centre inspection (stores nothing by design: the camera over the centre is the result)",
         [&] {
             ASSERT_EQ(m_controller->Inspect(IT_WAFER_ROTATION_CENTER), S_OK);
             ASSERT_TRUE(firstPage());
             EXPECT_EQ(page().message, "Camera is above Wafer Rotation Center. Rotate the wafer to test the center.");
             EXPECT_EQ(pressLast(AB_FINISH), 1);
         }},
        {"partial video",
         [&] {
             CarrierState* state = nullptr;
             ASSERT_NO_FATAL_FAILURE(waffleOnCurrentApplication(2.0, state));
             // Gives the reference back through Forget whichever way the row is left, including
             // the early return of a failed assertion.
             std::unique_ptr<CarrierState, void (*)(CarrierState*)> held(state, [](CarrierState* s) { s->Forget(); });
             ASSERT_EQ(m_controller->partialByVideo(bstr("PU1").get(), bstr("T1").get()), S_OK);
             ASSERT_TRUE(firstPage());
             placeHead(115.0, 52.0, engine::LOCATION_PICK_UP);  // second row, third pocket
             ASSERT_TRUE(press(AB_NEXT));
             EXPECT_EQ(page().message.rfind("Teaching finished successfully", 0), 0u) << page().message;
             EXPECT_EQ(pressLast(AB_FINISH), 1);
             EXPECT_EQ(state->getDieIdx(), 6);
             keep("partial video", *state, "dieIndex");
         }},
        {"axis error map",
         [&] {
             HeldAxis axis;
             ASSERT_NO_FATAL_FAILURE(addControllerAxis(axis, 3, 25.0));
             // The controller is called as a client would call it, with the axis's interface and
             // not the engine object. The smart pointer takes over the reference from getProxy and
             // lets it go at the end of the row.
             auto face = comrt::ComPtr<IAxis>::adopt(axis->getProxy());
             ASSERT_TRUE(face);
             ASSERT_EQ(m_controller->calibrateAxisError(face.get(), VARIANT_FALSE), S_OK);
             ASSERT_TRUE(firstPage());
             ASSERT_TRUE(press(AB_NEXT));
             ASSERT_TRUE(typeAndPress("10", AB_NEXT));  // the step
             // With a step of 10 the laser is said to read 10.002, an error of 0.002. At the next
             // point the axis's own position is typed, which means practically no error there, so
             // the map holds differing corrections.
             ASSERT_TRUE(typeAndPress("10.002", AB_NEXT));  // the laser's reading
             ASSERT_TRUE(typeAndPress(engine::formatNumber(axis->curPosGet(), 4), AB_NEXT));
             EXPECT_EQ(page().message,
                       "Calibration finished\nPress \"Finish\" to store results.\nThe axis will perform init");
             EXPECT_EQ(pressLast(AB_FINISH), 1);
             // Two readings were typed but the map has three entries, so one entry comes from the
             // wizard itself.
             EXPECT_EQ(axis->errMapGet().size(), 3u);
             keep("axis error map", *axis, "errMap");
         }},
        {"bond force calibration (its run shortened by the maximal regulator output setting)",
         [&] {
             Force& f = *m_head->getForce();
             {
                 // Lowers the setting that bounds the calibration run. The inner braces give the
                 // parameter back before the wizard starts.
                 engine::Held<Parameter> p(f.getCalibrationParList().getPar(PtString(engine::kMaximalEPROutput)));
                 ASSERT_TRUE(p);
                 ASSERT_EQ(p->setLongVal(100), 1);
             }
             ASSERT_EQ(calibrate(CT_BOND_FORCE), S_OK);
             ASSERT_TRUE(firstPage());
             ASSERT_TRUE(press(AB_NEXT));  // the camera over the load cell
             ASSERT_TRUE(typeAndPress(offered("Bond time (ms)"), AB_NEXT));
             ASSERT_TRUE(typeAndPress(offered("Search height (mm)", 2), AB_NEXT));
             ASSERT_TRUE(typeAndPress(offered("Search velocity (mm/sec)", 3), AB_NEXT));
             EXPECT_EQ(page().message, "Press \"Next\" to perform calibration.");
             ASSERT_TRUE(press(AB_NEXT));
             // The calibration goes on after the press has been answered, so the row keeps the
             // machine running until the closing page appears. Going on at once would answer a
             // page that is not there yet.
             ASSERT_TRUE(runUntil(
                 [&] { return page().message == "Calibration completed.\nPress \"Finish\" to save results."; }))
                 << page().message;
             EXPECT_EQ(pressLast(AB_FINISH), 1);
             // At least two points are needed before a force between them can be worked out, which
             // the two inspections after this row depend on.
             EXPECT_GE(f.mapCount(), 2u);
             // The inspections' range: from the least force at or below the tracking force (the
             // head's weight) to the greatest above it.
             EXPECT_TRUE(f.getMinForce(true) >= 0.0 && f.getMaxForce(false) > f.getMinForce(true))
                 << describeForceMap(f);
             keep("bond force calibration", f, "forceMap");
         }},
        {"bond force inspection",
         [&] {
             ASSERT_EQ(m_controller->Inspect(IT_BOND_FORCE), S_OK);
             ASSERT_TRUE(firstPage());
             ASSERT_TRUE(press(AB_NEXT));
             ASSERT_TRUE(press(AB_NEXT));
             ASSERT_TRUE(typeAndPress("150", AB_NEXT));  // bond time
             ASSERT_TRUE(typeAndPress("2.5", AB_NEXT));  // search velocity
             // The force must lie inside the calibrated map, so it is calculated from the limits
             // on the page and not written as a fixed number.
             ASSERT_TRUE(typeAndPress(forceWithinTheMap(), AB_NEXT));
             EXPECT_EQ(page().message.rfind("Inspected bond force is ", 0), 0u) << page().message;
             EXPECT_EQ(pressLast(AB_FINISH), 1);  // its record is read back after the next row's
         }},
        {"head weight inspection",
         [&] {
             ASSERT_EQ(m_controller->Inspect(IT_HEAD_WEIGHT), S_OK);
             ASSERT_TRUE(firstPage());
             ASSERT_TRUE(press(AB_NEXT));
             ASSERT_TRUE(press(AB_NEXT));
             // 275 and 2 differ from the 150 and 2.5 of the row before. Both inspections write to
             // the same record, so it is kept once, after this second one; an entry from the first
             // would no longer match.
             ASSERT_TRUE(typeAndPress("275", AB_NEXT));  // bond time
             ASSERT_TRUE(typeAndPress("2", AB_NEXT));  // search velocity
             EXPECT_EQ(page().message.rfind("Inspected Tracking force (Head weight) is ", 0), 0u) << page().message;
             EXPECT_EQ(pressLast(AB_FINISH), 1);
             keepRecord("head weight inspection");
         }},
        {"wafer carrier alignment (the table takes the turn; the first die's corner is stored)",
         [&] {
             ASSERT_NE(addDie("W1", "Wafer"), nullptr);
             Wafer* wafer = carrierOf<Wafer>("W1");
             ASSERT_NE(wafer, nullptr);
             wafer->setDiameter(100.0);
             WaferDevice& table = *m_bonder->getWaferDevice();
             ASSERT_EQ(m_controller->Align(bstr("W1").get(), bstr("").get(), DIE_CARRIER_TYPE, AX_X), S_OK);
             ASSERT_TRUE(firstPage());
             ASSERT_TRUE(press(AB_NEXT));
             // The wafer lies on the table, so the second point is reached by moving the table 2.0
             // along Y while the head stays. The move is waited for before the press, or the
             // position taken would be one on the way.
             ASSERT_EQ(table.absMoveY(table.getCurPosY() + 2.0), 1);  // the second point
             ASSERT_EQ(table.wt(-1), 1);
             ASSERT_TRUE(press(AB_NEXT));
             ASSERT_TRUE(press(AB_FINISH));
             EXPECT_EQ(page().message, "Move Camera to the left upper corner of the First Die and Press Finish");
             ASSERT_TRUE(press(AB_FINISH));
             EXPECT_EQ(page().message.rfind("The calculated object rotation is ", 0), 0u) << page().message;
             EXPECT_EQ(pressLast(AB_FINISH), 1);
             // Checked in the parent because the taught flag is not stored; the child can compare
             // the bind position alone.
             EXPECT_EQ(wafer->getAlignTaught(), 1);
             keep("wafer carrier alignment", *wafer, "waferAligned");
         }},
        {"wafer centre and diameter",
         [&] {
             Wafer* wafer = carrierOf<Wafer>("W1");
             ASSERT_NE(wafer, nullptr);
             WaferDevice& table = *m_bonder->getWaferDevice();
             ASSERT_EQ(m_controller->teachWaferCenter(bstr("W1").get()), S_OK);
             ASSERT_TRUE(firstPage());
             ASSERT_TRUE(press(AB_NEXT));  // two points
             // The points at x = 11 and x = -9, both at y = 1, span 20, which is the expected
             // diameter, and their middle is (1, 1), the expected centre.
             for (double x : {11.0, -9.0}) {
                 ASSERT_NO_FATAL_FAILURE(centreWaferOn(table, x, 1.0));
                 ASSERT_TRUE(press(AB_NEXT));
             }
             EXPECT_EQ(page().message.rfind("Calibration is finished successfully", 0), 0u) << page().message;
             EXPECT_EQ(pressLast(AB_NEXT), 1);
             EXPECT_NEAR(wafer->getCenterX(), 1.0, 1e-6);
             EXPECT_NEAR(wafer->getCenterY(), 1.0, 1e-6);
             EXPECT_NEAR(wafer->getDiameter(), 20.0, 1e-6);
             keep("wafer centre and diameter", *wafer, "waferGeometry");
         }},
        {"wafer map taught by hand, line by line",
         [&] {
             ASSERT_NE(addDie("W2", "Wafer"), nullptr);
             Wafer* wafer = carrierOf<Wafer>("W2");
             ASSERT_NE(wafer, nullptr);
             wafer->setDiameter(100.0);
             wafer->setXIndex(5.0);
             wafer->setYIndex(5.0);
             wafer->setCenterX(m_bonder->getWaferEjectorX() + 2.0);
             wafer->setCenterY(3.0 - m_bonder->getWaferEjectorY());
             // Copied before the wizard runs, so the positions below refer to the centre that was
             // set here even if the teaching changes the wafer's own.
             const double cx = wafer->getCenterX(), cy = wafer->getCenterY();
             // Diameter, indexes and centre are the wizard's starting data, so they are stored
             // before it begins.
             ASSERT_EQ(wafer->Store(3), 0);
             WaferDevice& table = *m_bonder->getWaferDevice();
             moveAxis(LLD_O_AXIS_HEAD_X, m_bonder->getWaferEjectorX());  // the head over the ejector
             moveAxis(LLD_O_AXIS_HEAD_Y, m_bonder->getWaferEjectorY());
             ASSERT_EQ(m_controller->teach(bstr("W2").get(), DIE_CARRIER_TYPE, 0, VARIANT_FALSE), S_OK);
             ASSERT_TRUE(firstPage());
             EXPECT_EQ(page().header, "Manual Teaching Wafer Map");
             ASSERT_TRUE(press(AB_FINISH));  // "Center"
             for (double dx : {-20.0, 2.0}) {  // one line: dice at -20, -15, ..., 0
                 ASSERT_NO_FATAL_FAILURE(centreWaferOn(table, cx + dx, cy + 5.0));
                 ASSERT_TRUE(press(AB_NEXT));
             }
             ASSERT_TRUE(press(AB_FINISH));
             EXPECT_EQ(page().message, "Wafer Map teaching is finished ");
             EXPECT_EQ(pressLast(AB_FINISH), 1);
             // The line runs from -20 to 2 with an X index of 5. That is 22 / 5 = 4.4, so four
             // whole steps fit and give five dice, the last at 0; the end at 2 is no die position.
             EXPECT_EQ(wafer->getMap().GetNum(), 5u);
             keep("wafer map taught by hand, line by line", *wafer, "waferMap");
         }},
        {"wafer X and Y indexes",
         [&] {
             Wafer* wafer = carrierOf<Wafer>("W1");
             ASSERT_NE(wafer, nullptr);
             WaferDevice& table = *m_bonder->getWaferDevice();
             ASSERT_NO_FATAL_FAILURE(centreWaferOn(table, 10.0, 20.0));
             ASSERT_EQ(m_controller->teachWaferXYIndexes(bstr("W1").get()), S_OK);
             ASSERT_TRUE(firstPage());
             ASSERT_TRUE(press(AB_NEXT));
             ASSERT_TRUE(typeAndPress("1", AB_NEXT));  // one step: the first die taken
             // From 10 to 12 in one step gives an X index of 2. For Y the table goes from 20 to
             // 23, again in one step, which gives 3. A larger step count would have to be matched
             // by a longer move.
             ASSERT_NO_FATAL_FAILURE(centreWaferOn(table, 12.0, 20.0));
             ASSERT_TRUE(press(AB_NEXT));
             // The table may still be moving after the press, so it must come to rest before the
             // next button is answered. The Y half waits at the same point.
             ASSERT_EQ(table.wt(-1), 1);
             ASSERT_TRUE(press(AB_FINISH));  // index X kept
             ASSERT_TRUE(press(AB_NEXT));
             // The step count is entered without a button, because the table still has to reach
             // the first die before Next is pressed.
             ASSERT_EQ(m_assistant->inputReceived(bstr("1").get()), S_OK);
             ASSERT_NO_FATAL_FAILURE(centreWaferOn(table, 10.0, 20.0));
             ASSERT_TRUE(press(AB_NEXT));
             ASSERT_NO_FATAL_FAILURE(centreWaferOn(table, 10.0, 23.0));
             ASSERT_TRUE(press(AB_NEXT));
             ASSERT_EQ(table.wt(-1), 1);
             ASSERT_TRUE(press(AB_FINISH));
             EXPECT_EQ(page().message, "Calculated Y Index: 3.0000");
             EXPECT_EQ(pressLast(AB_FINISH), 1);
             EXPECT_NEAR(wafer->getXIndex(), 2.0, 1e-6);
             keep("wafer X and Y indexes", *wafer, "waferIndexes");
         }},
        {"die alignment (its angle lives for the session by design; its focus is stored)",
         [&] {
             Die* die = addDie("DA", "Waffle");
             ASSERT_NE(die, nullptr);
             ASSERT_EQ(m_controller->Align(bstr("DA").get(), bstr("1st Cam Align").get(), DIE_TYPE, AX_X), S_OK);
             ASSERT_TRUE(firstPage());
             moveAxis(LLD_O_AXIS_HEAD_X, 20.0);
             moveAxis(LLD_O_AXIS_HEAD_Y, 20.0);
             ASSERT_TRUE(press(AB_NEXT));
             moveAxis(LLD_O_AXIS_HEAD_X, 30.0);
             moveAxis(LLD_O_AXIS_HEAD_Y, 30.0);
             ASSERT_TRUE(press(AB_NEXT));
             moveAxis(LLD_O_AXIS_HEAD_FOCUS, 1.5);
             ASSERT_TRUE(press(AB_FINISH));
             EXPECT_EQ(caption(AB_FINISH), "OK");
             EXPECT_EQ(pressLast(AB_FINISH), 1);
             EXPECT_EQ(die->getAlignTaught(), 1);
             // The points (20, 20) and (30, 30) differ by 10 in both axes, which is a slope of 45
             // degrees. The angle is checked here because it does not outlive the session.
             EXPECT_NEAR(die->getTheta(), 45.0, 1e-9);
             keep("die alignment", *die, "dieAligned");
         }},
        {"single cell reference point (the point lives for the session by design; the size and focus are "
         "stored)",
         [&] {
             ASSERT_EQ(m_bonder->addNewSingleCell(PtString("SCR")), 1);
             engine::Held<SC> cell(m_bonder->getSingleCellByName(PtString("SCR")));
             ASSERT_TRUE(cell);
             ASSERT_EQ(m_controller->DefineRefPoint2Pt(bstr("SCR").get(), bstr("").get(), SCELL_TYPE, AX_X), S_OK);
             ASSERT_TRUE(firstPage());
             placeHead(0.0, 0.0, engine::LOCATION_WORK_HOLDER);
             ASSERT_TRUE(press(AB_NEXT));
             // The corners (0, 0) and (4, 2) give the centre (2, 1) that the page reports. The
             // next row measures its site from this point, so other corners would change its
             // expected numbers as well.
             placeHead(4.0, 2.0, engine::LOCATION_WORK_HOLDER);
             ASSERT_TRUE(press(AB_NEXT));
             moveAxis(LLD_O_AXIS_HEAD_FOCUS, 1.25);
             ASSERT_TRUE(press(AB_FINISH));
             EXPECT_EQ(page().message, "The location of object center is: X = 2.0000, Y = 1.0000");
             EXPECT_EQ(pressLast(AB_FINISH), 1);
             // The taught point is held in memory by the cell, so this is checked before the
             // session ends, and the following row must run in the same session.
             EXPECT_TRUE(cell->isRefPointTaught());
             keep("single cell reference point", *cell, "refPoint");
         }},
        {"single cell bond site by its centre",
         [&] {
             engine::Held<SC> cell(m_bonder->getSingleCellByName(PtString("SCR")));
             ASSERT_TRUE(cell);
             for (const char* alias : {"A1", "A2"}) {
                 ASSERT_EQ(cell->addSite(PtString(alias)), 1);
                 engine::Held<SiteParameter> site(cell->getSitesList().GetSiteParByName(PtString(alias)));
                 ASSERT_TRUE(site);
                 // The alias is what the verification wizard shows for a site, so both sites get
                 // one here although just A1 is taught in this row.
                 site->putAlias(PtString(alias));
             }
             ASSERT_EQ(cell->Store(3), 0);
             engine::Held<SiteParameter> site(cell->getSitesList().GetSiteParByName(PtString("A1")));
             ASSERT_TRUE(site);
             ASSERT_EQ(m_controller->teach(bstr("SCR").get(), SCELL_TYPE, 0, VARIANT_FALSE), S_OK);
             ASSERT_TRUE(firstPage());
             ASSERT_TRUE(press(AB_BACK));  // "Center"
             // The head is at (4, 3) and the cell's reference point at (2, 1), so the site lies at
             // (4 - 2, 3 - 1) = (2, 2) in the cell's frame.
             placeHead(4.0, 3.0, engine::LOCATION_WORK_HOLDER);
             ASSERT_TRUE(press(AB_FINISH));
             // In the cell's frame: from its reference point (2, 1) taught in the row before.
             EXPECT_EQ(page().message, "The bond site's center location is: X = 2.0000, Y = 2.0000");
             EXPECT_EQ(pressLast(AB_FINISH), 1);
             keep("single cell bond site by its centre", *site, "siteXY");
         }},
        {"site verification (stores nothing by design: the head over each site is the result)",
         [&] {
             ASSERT_EQ(m_controller->verifySites(bstr("SCR").get(), SCELL_TYPE, 0), S_OK);
             ASSERT_TRUE(firstPage());
             ASSERT_TRUE(press(AB_BACK));  // "Centers"
             ASSERT_TRUE(press(AB_NEXT));  // "Begin"
             // The sites are visited in the order in which the row before added them, A1 and then
             // A2. Other sites or another order would need new texts here.
             EXPECT_EQ(page().message.rfind("The head is over die's \"A1\" center.", 0), 0u) << page().message;
             ASSERT_TRUE(press(AB_NEXT));
             EXPECT_EQ(page().message.rfind("The head is over die's \"A2\" center.", 0), 0u) << page().message;
             EXPECT_EQ(pressLast(AB_FINISH), 1);
         }},
        {"pick-up and bond height measuring (handed to the controller, stored nowhere by design)",
         [&] {
             for (auto [type, result] : {std::pair{HM_PU, "Pickup height = "}, std::pair{HM_BOND, "Bond height = "}}) {
                 SCOPED_TRACE(result);
                 // Without this the second round would find the "Force : " request of the first
                 // one still recorded and answer before its own request had arrived.
                 m_pages->inputs.clear();
                 const double before = m_engine->getOffsetByType(type);
                 ASSERT_EQ(m_controller->measureZHeight(type), S_OK);
                 ASSERT_TRUE(firstPage());
                 ASSERT_TRUE(press(AB_NEXT));
                 ASSERT_TRUE(typeAndPress(offered("Force : "), AB_NEXT));
                 EXPECT_EQ(page().message.rfind(result, 0), 0u) << page().message;
                 EXPECT_EQ(pressLast(AB_FINISH), 1);
                 // The result is not stored, so the row compares the controller's offset with its
                 // value from before the wizard. A wizard that named a height but did not hand it
                 // over would fail here.
                 EXPECT_NE(m_engine->getOffsetByType(type), before);
             }
         }},
        {"process step: a waffle die picked at its box (the die on the tool is the result, stored nowhere by "
         "design)",
         [&] {
             auto scene = engine::vision::simulatedScene();
             ASSERT_TRUE(scene);
             namespace sim = imaging::sim;
             // Puts a die of 3 by 3 into the simulated scene at the place where the head will
             // pick. The id is kept to follow this very die afterwards.
             const uint32_t shown = scene->add({{sim::FrameKind::PickUp, 50.0, 20.0, 0.0}, sim::DieRect{3.0, 3.0}});
             Die* die = addDie("DP", "Waffle");
             ASSERT_NE(die, nullptr);
             auto face = comrt::ComPtr<IDie>::adopt(die->getProxy());
             VARIANT_BOOL started = VARIANT_FALSE;
             ASSERT_EQ(m_controller->DieAction(face.get(), DA_PU, bstr("").get(), &started), S_OK);
             // The call can return S_OK and still report through its last argument that no wizard
             // was started, so both are checked before a page is waited for.
             ASSERT_EQ(started, VARIANT_TRUE);
             ASSERT_TRUE(firstPage());
             ASSERT_TRUE(press(AB_FINISH));  // "Box"
             placeHead(50.0, 20.0, engine::LOCATION_PICK_UP);
             ASSERT_TRUE(press(AB_NEXT));
             EXPECT_EQ(page().message, "Pickup completed.");
             EXPECT_EQ(pressLast(AB_FINISH), 1);
             EXPECT_EQ(m_head->isDiePicked(), 1);
             bool onTheHead = false;
             // A picked die keeps its id and changes its frame, so the search asks for the same
             // feature now attached to the head. This tests the simulated machine itself, beyond
             // what the tool reports of its state.
             for (const auto& [id, feature] : scene->features())
                 onTheHead |= id == shown && feature.at.frame == sim::FrameKind::Head;
             EXPECT_TRUE(onTheHead);
             // The die is released so that the tool offset rows below start with an empty tool.
             ASSERT_EQ(tool().vacOff(), 1);  // the die let go
             ASSERT_EQ(tool().wt(-1), 1);
         }},
        {"barcode typed in (held by the running machine for the next wafer, stored nowhere by design)",
         [&] {
             ASSERT_EQ(m_controller->TeachBarcodeReader(TEST_BARCODE_READER), S_OK);
             ASSERT_TRUE(firstPage());
             ASSERT_TRUE(press(AB_BACK));  // "Type In"
             // Called for its waiting alone; the offered value is dropped because the row types a
             // barcode of its own.
             offered(" Wafer Barcode : ");  // waits for the input request
             ASSERT_TRUE(typeAndPress("W123", AB_NEXT));
             EXPECT_EQ(page().message, "The Barcode is: W123");
             EXPECT_EQ(pressLast(AB_FINISH), 1);
             comrt::Bstr code;
             EXPECT_EQ(m_controller->getWAFER_BARCODE(code.put()), S_OK);
             EXPECT_EQ(comrt::utf8FromBstr(code.get()), "W123");
         }},
        {"pick-up tool offset by its centre",
         [&] {
             auto* ulc = dynamic_cast<ULC*>(engine::equipmentRoot()->m_ulc);
             ASSERT_NE(ulc, nullptr);
             ASSERT_EQ(calibrate(CT_PUP_OFFSET), S_OK);
             ASSERT_TRUE(firstPage());
             EXPECT_EQ(page().message, "Please choose 2Pt or Center method for tool location.");
             ASSERT_TRUE(press(AB_FINISH));  // "Center"
             // The tool is measured at two turns, and the centre is found at the same place both
             // times. A centre that stays put as the tool turns means no runout, which leaves the
             // plain offset of 0.5 and 0.25.
             for (int turn = 0; turn < 2; ++turn) {  // a tool without runout, 0.5 and 0.25 off
                 moveAxis(LLD_O_AXIS_HEAD_X, ulc->getX() + 0.5);
                 moveAxis(LLD_O_AXIS_HEAD_Y, ulc->getY() + 0.25);
                 ASSERT_TRUE(press(AB_NEXT));
             }
             EXPECT_EQ(page().message.rfind("Calibration has finished successfully.", 0), 0u) << page().message;
             EXPECT_EQ(pressLast(AB_FINISH), 1);
             EXPECT_NEAR(tool().getToolOffsetX(), 0.5, 0.005);
             EXPECT_NEAR(tool().getToolOffsetY(), 0.25, 0.005);
             // The slot has the name of the tool that mountTool put on, so both places have to
             // change together.
             engine::Held<ToolSlot> slot(m_head->getToolStation()->getSlot(PtString("Tool 1")));
             ASSERT_TRUE(slot);
             keep("pick-up tool offset by its centre", *slot, "toolOffset");
         }},
        {"pick-up tool offset by the down-looking camera, from the tool's marks on two sites",
         [&] {
             ASSERT_EQ(calibrate(CT_PUP_OFFSET_DLC), S_OK);
             ASSERT_TRUE(firstPage());
             EXPECT_EQ(page().message.rfind("Current Offset : ", 0), 0u) << page().message;
             ASSERT_TRUE(press(AB_NEXT));
             for (auto [x, y] : {std::pair{150.0, 30.0}, std::pair{160.0, 32.0}}) {
                 EXPECT_EQ(page().message, "Place the camera above the site and press Next.");
                 placeHead(x, y, engine::LOCATION_WORK_HOLDER);
                 ASSERT_TRUE(press(AB_NEXT));  // the tool marks the site, the camera comes back over it
                 // The method is asked for at the first site and then holds for the second.
                 // Comparing a double with == is exact here, since both sides come from the same
                 // literal.
                 if (x == 150.0) {
                     EXPECT_EQ(page().message, "Please choose 2Pt or Center method for tool location.");
                     ASSERT_TRUE(press(AB_FINISH));  // "Center"
                 }
                 // The mark lies where the stored offsets put it: the camera stays centred on it.
                 ASSERT_TRUE(press(AB_NEXT));
             }
             EXPECT_EQ(page().message.rfind("Calibration has finished successfully.", 0), 0u) << page().message;
             EXPECT_EQ(pressLast(AB_FINISH), 1);
             // The marks appear where the offsets of the previous row place them, so a correct run
             // finds nothing to correct and the values stay. This row keeps nothing, but a changed
             // slot would no longer match the text kept there.
             EXPECT_NEAR(tool().getToolOffsetX(), 0.5, 0.005);
             EXPECT_NEAR(tool().getToolOffsetY(), 0.25, 0.005);
         }},
        {"waffle pockets and pitches",
         [&] {
             MatrixCarrier* c = matrixCarrier("WT", "Waffle", 3, 4);
             ASSERT_NE(c, nullptr);
             ASSERT_EQ(m_controller->teach(bstr("WT").get(), DIE_CARRIER_TYPE, 0, VARIANT_TRUE), S_OK);
             ASSERT_TRUE(firstPage());
             EXPECT_EQ(page().header, "Teaching Waffle");
             // The first two points are opposite corners of one pocket: 12.5 - 10 = 2.5 and 21 -
             // 20 = 1. The third lies three columns and two rows on in the 3 by 4 waffle: (28 -
             // 10) / 3 = 6 and (28 - 20) / 2 = 4.
             for (auto [x, y] : {std::pair{10.0, 20.0}, std::pair{12.5, 21.0}, std::pair{28.0, 28.0}}) {
                 placeHead(x, y, engine::LOCATION_PICK_UP);
                 ASSERT_TRUE(press(AB_NEXT));
             }
             ASSERT_TRUE(press(AB_FINISH));
             EXPECT_EQ(page().message, "Waffle teaching has succesfully finished.\r\nX index = 6, Y index = 4\r\nX "
                                       "pocket dimension = 2.5, Y pocket dimension = 1");
             EXPECT_EQ(pressLast(AB_FINISH), 1);
             keep("waffle pockets and pitches", *c, "waffle");
         }},
        {"die pick-up point",
         [&] {
             Die* die = m_bonder->getDieByName(PtString("WT"));
             ASSERT_NE(die, nullptr);
             ASSERT_EQ(m_controller->teach(bstr("WT").get(), PU_OFFSET_POINT_TYPE, 0, VARIANT_TRUE), S_OK);
             ASSERT_TRUE(firstPage());  // the waffle aligned by two level points
             // The two alignment points share y = 20, so the waffle has no rotation and the offset
             // taught below is a plain difference of positions.
             placeHead(30.0, 20.0, engine::LOCATION_PICK_UP);
             ASSERT_TRUE(press(AB_NEXT));
             placeHead(35.0, 20.0, engine::LOCATION_PICK_UP);
             ASSERT_TRUE(press(AB_NEXT));
             ASSERT_TRUE(press(AB_FINISH));
             ASSERT_TRUE(press(AB_FINISH));
             EXPECT_EQ(page().header, "Reference Point Position");
             ASSERT_TRUE(press(AB_BACK));  // "Box"
             placeHead(10.0, 20.0, engine::LOCATION_PICK_UP);
             ASSERT_TRUE(press(AB_FINISH));
             ASSERT_TRUE(press(AB_FINISH));
             EXPECT_EQ(page().header, "Teaching Pick Up Point");
             ASSERT_TRUE(press(AB_BACK));  // "Box"
             placeHead(11.0, 18.0, engine::LOCATION_PICK_UP);
             ASSERT_TRUE(press(AB_FINISH));
             EXPECT_EQ(pressLast(AB_FINISH), 1);
             // The reference point was taught at (10, 20) and the pick-up point at (11, 18), so
             // the offset is 1 and -2.
             EXPECT_NEAR(die->getXPickupOffset(), 1.0, 1e-6);
             EXPECT_NEAR(die->getYPickupOffset(), -2.0, 1e-6);
             keep("die pick-up point", *die, "pickUpOffset");
         }},
        {"up-looking camera's verification eye point",
         [&] {
             namespace layout = engine::vision::layout;
             // The cameras start here, near the end of the table, and keep running through the
             // down-looking camera row. The earlier rows work without them, so a row that needs
             // images has to come after this one.
             ASSERT_NO_FATAL_FAILURE(startCameras());
             ULC* ulc = engine::test::VisionBench::upCamera();
             ASSERT_NE(ulc, nullptr);
             engine::Held<EP> point(ulc->getFirstEyePoint());
             ASSERT_TRUE(point);
             point->setAlgorithm(1);  // the pattern search the operator picks for the point
             engine::test::VisionBench::setAlignWindows();
             // The mark stands 12 and 4 away from the up-looking camera. The scene and placeCamera
             // use the same point, so the mark is in view when the wizard looks for it.
             const engine::Point2D mark(layout::kUlcX + 12.0, layout::kUlcY + 4.0);
             auto scene = engine::vision::simulatedScene();
             const std::vector<uint32_t> ids =
                 engine::test::addAlignMark(*scene, imaging::sim::FrameKind::Machine, mark, 0.0, 1.0);
             ASSERT_EQ(calibrate(CT_UL_CAMERA), S_OK);
             ASSERT_TRUE(firstPage());
             placeCamera(mark.x, mark.y);  // over the verification point, focused
             moveAxis(LLD_O_AXIS_HEAD_FOCUS, layout::kDlcLowFocus);
             ASSERT_TRUE(press(AB_NEXT));
             EXPECT_EQ(page().message, "Calibration finished successfully.\n Press \"OK\" to quit wizard.");
             EXPECT_EQ(pressLast(AB_FINISH), 1);
             // The marks are taken out again so that the down-looking camera row, which uses the
             // same scene, sees just its gauge.
             for (uint32_t id : ids) scene->remove(id);
             EXPECT_TRUE(point->isTaught());
             keep("up-looking camera's verification eye point", *point, "eyePoint");
         }},
        {"down-looking camera",
         [&] {
             namespace layout = engine::vision::layout;
             DLC* dlc = m_cameras.dlc();
             // The lens's expected pixel sizes and their tolerance: a service setting that the
             // default machine leaves at 0 +- 0, which no measurement passes.
             dlc->setPixelSizeLimits(CMAG_LOW, PixelSize(layout::kDlcLowPixelX, layout::kDlcLowPixelY),
                                     PixelSize(0.0005, 0.0005));
             dlc->setPixelSizeLimits(CMAG_HIGH, PixelSize(layout::kDlcHighPixelX, layout::kDlcHighPixelY),
                                     PixelSize(0.0001, 0.0001));
             ASSERT_EQ(calibrate(CT_DL_CAMERA), S_OK);
             ASSERT_TRUE(firstPage());
             ASSERT_TRUE(press(AB_NEXT));
             placeCamera(layout::kDlcGaugeX, layout::kDlcGaugeY);  // over the gauge, focused
             moveAxis(LLD_O_AXIS_HEAD_FOCUS, layout::kDlcLowFocus);
             ASSERT_NO_FATAL_FAILURE(encloseGaugeCross(*dlc, false));
             ASSERT_TRUE(press(AB_NEXT));
             EXPECT_EQ(page().message.rfind("The calibration for low magnification is completed.", 0), 0u)
                 << page().message;
             // The two magnifications have different focus heights, so the axis is moved again and
             // the cross enclosed anew before the second press.
             moveAxis(LLD_O_AXIS_HEAD_FOCUS, layout::kDlcHighFocus);
             ASSERT_NO_FATAL_FAILURE(encloseGaugeCross(*dlc, true));
             ASSERT_TRUE(press(AB_NEXT));
             EXPECT_NE(page().message.find("The camera was calibrated."), std::string::npos) << page().message;
             EXPECT_EQ(pressLast(AB_FINISH), 1);
             // The tolerances equal the limits given to the camera above, so the parent accepts
             // just what the wizard itself was allowed to accept.
             EXPECT_NEAR(dlc->getPixelSize(CMAG_LOW).m_x, layout::kDlcLowPixelX, 0.0005);
             EXPECT_NEAR(dlc->getPixelSize(CMAG_HIGH).m_x, layout::kDlcHighPixelX, 0.0001);
             keep("down-looking camera", *dlc, "pixelSizes");
         }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Events and input requests left from one row would satisfy the waits of the next and
        // shift the request numbers passed to offered, so each row starts with empty lists.
        m_sink->events.clear();
        m_pages->inputs.clear();
        r.run();
        // A fatal failure in a row leaves its wizard half-way through. Going on would drive the
        // next one from an unknown state, so the test ends here and skips the reading back.
        if (HasFatalFailure()) return;
    }

    const fs::path file = m_root.path() / "stored.txt";
    {
        // The inner braces close the file, which writes it out completely before the child opens
        // it.
        std::ofstream out(file);
        for (const Stored& s : m_stored) out << s.id << ' ' << s.describer << '\n';
    }
    // The cameras and the client have to let go before the child starts, because it opens the same
    // database and must see what was stored, not what this session still holds in memory.
    stopCameras();
    releaseClient();
    ASSERT_TRUE(runChild("SecondHalfRepairAcceptanceWizardsChild.*", std::string(kChildEnv) + "=" + file.string()));
    std::ifstream in(file.string() + ".read");
    for (const Stored& s : m_stored) {
        std::string line;
        // The child writes one line per object, so a missing line means that it stopped at this
        // one. The assertion ends the loop, since no later line can exist either.
        ASSERT_TRUE(std::getline(in, line)) << s.row;
        EXPECT_EQ(line, s.text) << s.row;
    }
}

// The reading half, run only as the child of the test above: each stored object named by
// the parent, read through its describer, one line each.
TEST(SecondHalfRepairAcceptanceWizardsChild, ReadsEveryStoredResult)
{
    // The variable is set by the parent alone. In an ordinary run of the whole program it is
    // missing, and the test skips itself instead of failing.
    const char* file = std::getenv(kChildEnv);
    if (!file) GTEST_SKIP() << "runs only as the child of EveryWizardEndsWithSuccessAndItsResultReadsBackAfterARestart";
    ASSERT_GE(InitPOET(0, nullptr, 1), 0);
    PtBase* base = nullptr;
    // Opens the database anew in this process, so the objects below come from storage and share no
    // memory with the parent that wrote them.
    ASSERT_EQ(PtRoot::GetBase("LOCAL", "QuivraDB", base), 0);
    std::ifstream in(file);
    std::ofstream out(std::string(file) + ".read");
    int64_t id = 0;
    std::string name;
    // Reads pairs of id and describer name until the file ends. The answers are written in the
    // same order, which is the sole link between a line and its row.
    while (in >> id >> name) {
        PtObject* object = nullptr;
        // Load hands out a reference that Forget gives back after the text is written. A failed
        // load ends the test, and the parent then misses this line and the ones after it.
        ASSERT_EQ(base->Load(id, object), 0) << id;
        const Describe* d = describer(name);
        ASSERT_NE(d, nullptr) << name;
        out << (*d)(*object) << '\n';
        object->Forget();
    }
    // The database is given back before the library is shut down, in reverse order of opening.
    PtRoot::UngetBase(base);
    DeinitPOET();
}

}  // namespace
}  // namespace carriertest
