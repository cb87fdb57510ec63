// The teaching wizards answered as a tired operator would: points shown twice, an axis
// that was not homed, a move the machine refused, a Z measurement that failed, a Cancel
// half-way. Each ends on its failure page (or cancelled) as a failure, and a second
// process reads every taught value as it was stored before.

#include "carrier_client.h"

#include "engine/db/application.h"
#include "engine/db/carrier_state.h"
#include "engine/db/carriers.h"
#include "engine/db/cell.h"
#include "engine/db/pup_tool.h"
#include "engine/db/wafer.h"
#include "engine/db/wafer_device.h"
#include "engine/devices/core/engine_error.h"
#include "engine/wizards/wafer_map_wizard.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace carriertest {
namespace {

constexpr const char* kReadBackEnv = "TEACHING_REPAIR_READBACK_ID";
constexpr const char* kNotHomed = "The axes are not homed: their positions cannot be taken. Teach aborted.";
constexpr const char* kMoveFailed = "The move to the station failed. Teach aborted.";
constexpr const char* kStationValues[] = {
    "Preciser Station X", "Preciser Station Y", "Preciser Station Z", "Head Stamping Station X",
    "Head Stamping Station Y", "Purge Station X", "Purge Station Y", "Wafer Load/Unload Station X",
    "Wafer Load/Unload Station Y", "Wafer Load/Unload Station T"};
constexpr const char* kFlipValues[] = {"Flipper Input Station X", "Flipper Input Station Y",
                                       "Flipper Input Station Z"};

// Every value the rows below could write, in one line: the same text from the parent's
// memory and from the closed database in the child.
std::string taughtValues(Bonder& b)
{
    std::ostringstream out;
    auto n = [](double v) { return engine::formatNumber(v, 4); };
    for (const char* name : kStationValues) out << name << '=' << n(b.getStationValue(name)) << ';';
    for (const char* name : kFlipValues) out << name << '=' << n(b.getFlipValue(name)) << ';';
    out << "reset=" << n(b.getResetHeight()) << ';';
    for (const char* name : {"WP", "GP"}) {
        auto* c = dynamic_cast<MatrixCarrier*>(b.getDieCarrierByName(PtString(name)));
        if (!c) {
            out << name << "=none;";
            continue;
        }
        out << name << '=' << n(c->getXPitch()) << ',' << n(c->getYPitch()) << ',' << n(c->getCavityLength()) << ','
            << n(c->getCavityWidth()) << ';';
    }
    if (auto* w = dynamic_cast<Wafer*>(b.getDieCarrierByName(PtString("W1"))))
        out << "W1=" << n(w->getXIndex()) << ',' << n(w->getYIndex()) << ',' << n(w->m_centerX) << ','
            << n(w->m_centerY) << ',' << n(w->getDiameter()) << ',' << w->getRows() << ',' << w->getMap().GetNum()
            << ';';
    if (MC* mc = b.getMultiCellByName(PtString("MC1"))) {
        out << "MC1=" << mc->getSitesList().Count() << ';';
        mc->Forget();
    }
    return out.str();
}

struct Pt {
    double x, y;
};

class WizardRepairAcceptanceTeaching : public CarrierClientTest {
protected:
    void SetUp() override
    {
        CarrierClientTest::SetUp();
        if (HasFatalFailure()) return;
        m_table = m_bonder->getWaferDevice();
        ASSERT_NE(m_table, nullptr);
    }
    void homeTable()
    {
        ASSERT_EQ(m_table->init(), 1);
        ASSERT_EQ(m_table->wt(-1), 1);
    }
    HRESULT station(int32_t value)
    {
        return m_controller->teachBonderStation(static_cast<TeachingBonderStationType>(value));
    }
    void storeStation(const char* name, double value)
    {
        m_bonder->setStationValue(name, value);
        ASSERT_EQ(m_bonder->bonderStationsParList()->Store(3), 0);
    }
    // The wafer point under the camera (the table jogged there).
    void show(double x, double y) { centreWaferOn(*m_table, x, y); }
    // A round wafer W1 of 100 mm, pitches 5, its centre near the middle of the table's
    // travel, the head over the ejector; stored.
    void roundWafer()
    {
        // The ejector inside the head's travel, with room around it.
        m_bonder->setStationValue("Wafer Ejector X", 60.0);
        m_bonder->setStationValue("Wafer Ejector Y", 60.0);
        ASSERT_EQ(m_bonder->bonderStationsParList()->Store(3), 0);
        ASSERT_NE(addDie("W1", "Wafer"), nullptr);
        m_wafer = carrierOf<Wafer>("W1");
        ASSERT_NE(m_wafer, nullptr);
        m_wafer->setDiameter(100.0);
        m_wafer->setXIndex(5.0);
        m_wafer->setYIndex(5.0);
        m_wafer->setCenterX(m_bonder->getWaferEjectorX() + 2.0);
        m_wafer->setCenterY(3.0 - m_bonder->getWaferEjectorY());
        m_wafer->putTheta(0.0);  // aligned
        ASSERT_EQ(m_wafer->Store(3), 0);
        m_cx = m_wafer->m_centerX;
        m_cy = m_wafer->m_centerY;
        headOverEjector(0.0, 0.0);
    }
    // The head dx, dy away from the ejector, where a wafer alignment that moved the head
    // over its points leaves it.
    void headOverEjector(double dx, double dy)
    {
        moveAxis(LLD_O_AXIS_HEAD_X, m_bonder->getWaferEjectorX() + dx);
        moveAxis(LLD_O_AXIS_HEAD_Y, m_bonder->getWaferEjectorY() + dy);
    }
    // Auto teaching of the map by centres: Center on the first page, then Next on each die.
    void autoCentres(const std::vector<Pt>& dice)
    {
        ASSERT_EQ(m_controller->teach(bstr("W1").get(), DIE_CARRIER_TYPE, 0, VARIANT_TRUE), S_OK);
        ASSERT_TRUE(firstPage());
        ASSERT_TRUE(press(AB_FINISH));  // "Center"
        for (const Pt& d : dice) {
            if (!std::isnan(d.x)) show(m_cx + d.x, m_cy + d.y);
            ASSERT_EQ(m_table->wt(-1), 1);
            ASSERT_TRUE(press(AB_NEXT));
        }
    }
    void showPoints(const std::vector<Pt>& points, int32_t mode)
    {
        for (const Pt& p : points) {
            placeHead(p.x, p.y, mode);
            ASSERT_TRUE(press(AB_NEXT));
        }
    }

    WaferDevice* m_table = nullptr;
    Wafer* m_wafer = nullptr;
    double m_cx = 0, m_cy = 0;
};

TEST_F(WizardRepairAcceptanceTeaching, AWaferMapTaughtAfterTheHeadWasLeftAwayStartsFromTheDieShown)
{
    // Catches the first die read again with the head moved to the ejector from where a
    // wafer alignment left it: the first line then lands below the centre, and "Teaching
    // Wafer Map completed" stores "Number of Rows" -1 with an empty map. Two starting
    // points 23 mm apart, Next four times at the die the wizard brings, then Finish.
    homeTable();
    ASSERT_NO_FATAL_FAILURE(roundWafer());
    const Pt nan{std::nan(""), 0};
    for (double startX : {-10.0, 13.0}) {
        SCOPED_TRACE(startX);
        m_wafer->setBindX(0.0);  // no first die yet: the wizard brings the centre
        m_wafer->setBindY(0.0);
        m_wafer->setRows(0);
        ASSERT_EQ(m_wafer->Store(3), 0);
        headOverEjector(startX, -7.0);
        m_sink->events.clear();
        autoCentres({nan, nan, nan, nan});
        EXPECT_EQ(page().message, "Teaching Wafer Map completed");
        EXPECT_EQ(pressLast(AB_FINISH), 1);
        EXPECT_GE(m_wafer->getRows(), 1);
        EXPECT_GT(m_wafer->getMap().GetNum(), 0u);
        EXPECT_NEAR(m_wafer->getBindY(), m_cy, 1e-6) << "the first line is the one shown";
    }
    // A trained operator's four dice after the same start: 13 rows from the line at +30.
    headOverEjector(-10.0, -7.0);
    autoCentres({{-20, 30}, {20, 30}, {20, -30}, {-20, -30}});
    EXPECT_EQ(page().message, "Teaching Wafer Map completed");
    EXPECT_EQ(pressLast(AB_FINISH), 1);
    EXPECT_EQ(m_wafer->getRows(), 13);
    EXPECT_NEAR(m_wafer->getBindY(), m_cy + 30, 1e-6);

    // A wafer too small for one whole die: rows and columns come out, but the map would
    // hold no die; the failure page, and the wafer keeps the map it had.
    const uint32_t mapBefore = m_wafer->getMap().GetNum();
    m_wafer->setDiameter(1.0);
    ASSERT_EQ(m_wafer->Store(3), 0);
    headOverEjector(-10.0, -7.0);
    autoCentres({{-20, 30}, {20, 30}, {20, -30}, {-20, -30}});
    EXPECT_EQ(page().message, CTeachWaferMap::kEmptyMapText);
    EXPECT_EQ(pressLast(AB_FINISH), 0) << "the wizard ends as a failure";
    EXPECT_EQ(m_wafer->getRows(), 13);
    EXPECT_EQ(m_wafer->getMap().GetNum(), mapBefore);
}

TEST_F(WizardRepairAcceptanceTeaching, WrongDataOrCancelEndsAsAFailureAndStoresNothing)
{
    // Catches a teaching wizard that stores what it measured and ends finished although
    // the points coincide, an axis was not homed, a move was refused or the Z measurement
    // failed, or that stores part of its values before a Cancel.
    homeTable();
    ASSERT_NO_FATAL_FAILURE(roundWafer());
    m_wafer->setBindX(m_cx - 20);
    m_wafer->setBindY(m_cy + 30);
    ASSERT_EQ(m_wafer->Store(3), 0);
    ASSERT_NE(matrixCarrier("WP", "Waffle", 3, 4), nullptr);
    Die* waffleDie = m_bonder->getDieByName(PtString("WP"));
    ASSERT_NE(waffleDie, nullptr);
    waffleDie->putWidth(5.0);
    waffleDie->putHeight(3.0);
    ASSERT_EQ(waffleDie->Save(), 0);
    ASSERT_NE(matrixCarrier("GP", "Gel Pack", 2, 3), nullptr);
    ASSERT_EQ(m_bonder->addNewSingleCell(PtString("SC1")), 1);
    ASSERT_EQ(m_bonder->addNewMultiCell(PtString("MC1")), 1);
    for (const char* name : kStationValues) storeStation(name, 1.5);
    for (const char* name : kFlipValues) m_bonder->setFlipValue(name, 2.5);
    ASSERT_EQ(m_bonder->flipStationParList()->Store(3), 0);
    PUpTool* tool = m_head->getPUpTool();
    tool->putToolName(PtString("Tool 1"));
    ASSERT_EQ(tool->isToolHolderPresent(), 1);

    auto matrix = [&](const char* prefix, const std::vector<Pt>& points) {
        ASSERT_EQ(m_controller->addSCMatrixToMC(MATRIX_RECTANGLE_AUTO, bstr("MC1").get(), bstr("SC1").get(),
                                                bstr(prefix).get(), 0.5, 3, 3),
                  S_OK);
        ASSERT_TRUE(firstPage());
        showPoints(points, engine::LOCATION_WORK_HOLDER);
        ASSERT_TRUE(press(AB_FINISH));
    };
    // A good matrix first: its prefix is used from then on.
    matrix("A", {{10, 40}, {12, 38}, {30, 20}});
    ASSERT_EQ(pressLast(AB_FINISH), 1);
    auto carrierTeaching = [&](const char* name, const std::vector<Pt>& points) {
        ASSERT_EQ(m_controller->teach(bstr(name).get(), DIE_CARRIER_TYPE, 0, VARIANT_TRUE), S_OK);
        ASSERT_TRUE(firstPage());
        showPoints(points, engine::LOCATION_PICK_UP);
        ASSERT_TRUE(press(AB_FINISH));  // from the verify page
    };
    auto notHomed = [&](int32_t id) { axis(id).initFlagSet(0); };
    auto rehome = [&](int32_t id) {
        ASSERT_EQ(axis(id).init(nullptr), 1);
        ASSERT_EQ(axis(id).wt(-1), 1);
    };

    const std::string before = taughtValues(*m_bonder);
    struct Row {
        const char* name;
        std::function<void()> drive;  // up to the failure page, or the Cancel
        const char* message;          // of the failure page; null: ends by Cancel
        std::function<void()> after = [] {};
    };
    const Row rows[] = {
        {"matrix from three equal points", [&] { matrix("B", {{10, 40}, {10, 40}, {10, 40}}); },
         "An error occured during adding sigle cell matrix\n"},
        {"matrix with a prefix already used", [&] { matrix("A", {{10, 40}, {12, 38}, {30, 20}}); },
         "An error occured during adding sigle cell matrix\n"},
        {"waffle with its last cavity on the first", [&] { carrierTeaching("WP", {{10, 20}, {16, 24}, {10, 20}}); },
         "Waffle teaching failed.\r\nThe last cavity was shown where the first one is: the index would be 0."},
        {"waffle with pockets smaller than the die",
         [&] { carrierTeaching("WP", {{10, 20}, {10.007, 20.007}, {40, 50}}); },
         "Waffle teaching failed.\r\nThe cavity taught is smaller than the die."},
        {"gel pack with its last die on the first", [&] { carrierTeaching("GP", {{10, 20}, {10, 20}}); },
         "Teaching Gel Pack failed.\r\nThe last die was shown where the first one is: the index would be 0."},
        {"wafer X index without a move",
         [&] {
             show(m_cx, m_cy);
             ASSERT_EQ(m_controller->teachWaferXYIndexes(bstr("W1").get()), S_OK);
             ASSERT_TRUE(firstPage());
             ASSERT_TRUE(press(AB_NEXT));
             ASSERT_EQ(m_assistant->inputReceived(bstr("2").get()), S_OK);
             ASSERT_TRUE(press(AB_NEXT));  // the first die
             show(m_cx, m_cy);             // the table brought back: no die moved
             ASSERT_TRUE(press(AB_NEXT));
         },
         "The die shown is where the first one was: the index would be 0.\r\nPlease show the die the table "
         "moved to"},
        {"wafer index line straying by 2.9 mm",
         [&] {
             show(m_cx, m_cy + 60);
             ASSERT_EQ(m_controller->teachWaferXYIndexes(bstr("W1").get()), S_OK);
             ASSERT_TRUE(firstPage());
             ASSERT_TRUE(press(AB_NEXT));
             ASSERT_EQ(m_assistant->inputReceived(bstr("2").get()), S_OK);
             ASSERT_TRUE(press(AB_NEXT));
             show(m_cx + 5, m_cy + 62.9);
             ASSERT_TRUE(press(AB_NEXT));
         },
         "Different between two reference points more than 5%"},
        {"wafer centre from one edge point shown twice",
         [&] {
             ASSERT_EQ(m_controller->teachWaferCenter(bstr("W1").get()), S_OK);
             ASSERT_TRUE(firstPage());
             ASSERT_TRUE(press(AB_NEXT));  // two points
             show(m_cx + 50, m_cy);
             ASSERT_TRUE(press(AB_NEXT));
             show(m_cx + 50, m_cy);
             ASSERT_TRUE(press(AB_NEXT));
         },
         "Wafer center is wrong"},
        {"wafer map with its first line below the centre",
         [&] { autoCentres({{-20, -30}, {20, -30}, {20, 30}, {-20, 30}}); }, CTeachWaferMap::kEmptyMapText},
        {"preciser whose Z measurement failed",
         [&] {
             ASSERT_EQ(station(TEACH_PRECISER_STATION), S_OK);
             ASSERT_TRUE(firstPage());
             placeHead(40.0, 50.0, engine::LOCATION_NONE);
             ASSERT_TRUE(press(AB_NEXT));
             notHomed(LLD_O_AXIS_HEAD_Z);
             ASSERT_TRUE(press(AB_NEXT));
         },
         "An error occurred during measuring Z coordinate", [&] { rehome(LLD_O_AXIS_HEAD_Z); }},
        {"flipper input whose Z measurement failed",
         [&] {
             ASSERT_EQ(station(TEACH_FLIP_INPUT_STATION), S_OK);
             ASSERT_TRUE(firstPage());
             placeHead(41.0, 51.0, engine::LOCATION_NONE);
             ASSERT_TRUE(press(AB_NEXT));
             notHomed(LLD_O_AXIS_HEAD_Z);
             ASSERT_TRUE(press(AB_NEXT));
         },
         "An error occured during measuring Z coordinate", [&] { rehome(LLD_O_AXIS_HEAD_Z); }},
        {"flipper input cancelled at its Z page",
         [&] {
             ASSERT_EQ(station(TEACH_FLIP_INPUT_STATION), S_OK);
             ASSERT_TRUE(firstPage());
             placeHead(42.0, 52.0, engine::LOCATION_NONE);
             ASSERT_TRUE(press(AB_NEXT));
         },
         nullptr},
        {"stamp station with head X not homed",
         [&] {
             ASSERT_EQ(station(TEACH_STAMP_STATION), S_OK);
             ASSERT_TRUE(firstPage());
             notHomed(LLD_O_AXIS_HEAD_X);
             ASSERT_TRUE(press(AB_NEXT));
         },
         kNotHomed, [&] { rehome(LLD_O_AXIS_HEAD_X); }},
        {"purge station with head Y not homed",
         [&] {
             ASSERT_EQ(station(TEACH_PURGE_STATION), S_OK);
             ASSERT_TRUE(firstPage());
             notHomed(LLD_O_AXIS_HEAD_Y);
             ASSERT_TRUE(press(AB_NEXT));
         },
         kNotHomed, [&] { rehome(LLD_O_AXIS_HEAD_Y); }},
        {"wafer load station whose table move was refused (not homed)",
         [&] {
             dynamic_cast<linAx*>(m_table->device(WaferDevice::DEV_X))->initFlagSet(0);
             ASSERT_EQ(station(TEACH_WAFER_LOAD_STATION), S_OK);
             ASSERT_TRUE(firstPage());
         },
         kMoveFailed, [&] { homeTable(); }},
        {"wafer rotation centre with the table not homed",
         [&] {
             ASSERT_EQ(station(TEACH_WAFER_ROTATE_CENTER), S_OK);
             ASSERT_TRUE(firstPage());
             dynamic_cast<linAx*>(m_table->device(WaferDevice::DEV_X))->initFlagSet(0);
             ASSERT_TRUE(press(AB_NEXT));
         },
         "The axes are not homed: their positions cannot be taken. Calibration aborted.", [&] { homeTable(); }},
        {"ultrasonic angle with theta not homed",
         [&] {
             ASSERT_EQ(station(TEACH_ULTRASONIC_ANGLE), S_OK);
             ASSERT_TRUE(firstPage());
             m_head->getTAxis()->initFlagSet(0);
             ASSERT_TRUE(press(AB_NEXT));
         },
         kNotHomed, [&] {
             ASSERT_EQ(m_head->getTAxis()->init(nullptr), 1);
             ASSERT_EQ(m_head->getTAxis()->wt(-1), 1);
         }},
        {"reset height with Z not homed",
         [&] {
             ASSERT_EQ(m_controller->teachResetHeight(BONDER_TYPE, bstr("").get()), S_OK);
             ASSERT_TRUE(firstPage());
             notHomed(LLD_O_AXIS_HEAD_Z);
             ASSERT_TRUE(press(AB_FINISH));
         },
         "Error setting reset height.", [&] { rehome(LLD_O_AXIS_HEAD_Z); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_pages->pages.clear();
        ASSERT_NO_FATAL_FAILURE(row.drive());
        if (row.message) {
            EXPECT_EQ(page().message, row.message);
            EXPECT_FALSE(visible(AB_NEXT) || visible(AB_CANCEL)) << "the failure page offers only its OK";
            EXPECT_EQ(pressLast(AB_FINISH), 0) << "a failure";
        } else {
            EXPECT_EQ(pressLast(AB_CANCEL), 0);
        }
        ASSERT_NO_FATAL_FAILURE(row.after());
        EXPECT_EQ(taughtValues(*m_bonder), before);
    }

    const std::filesystem::path id = m_root.path() / "teaching_repair_id.txt";
    std::ofstream(id) << m_bonder->GetID() << "\n";
    m_wafer = nullptr;
    m_table = nullptr;
    releaseClient();
    ASSERT_TRUE(runChild("WizardRepairAcceptanceTeachingChild.*", std::string(kReadBackEnv) + "=" + id.string()))
        << "the reading process failed";
    EXPECT_EQ(equipmenttest::readFile(id.string() + ".read"), before);
}

TEST_F(WizardRepairAcceptanceTeaching, PartialVideoOnARoundWaferStoresThePickUpPlaceOfTheDieShown)
{
    // Catches the die index taken as row times columns plus column on a round map, whose
    // rows differ in length: a die skipped, or the carrier read as used up.
    homeTable();
    ASSERT_NO_FATAL_FAILURE(roundWafer());
    m_wafer->setBindX(m_cx - 50);
    m_wafer->setBindY(m_cy + 50);
    ASSERT_EQ(m_wafer->setRows(21), 1);
    ASSERT_EQ(m_wafer->setColumns(21), 1);
    m_wafer->generateMap();
    ASSERT_EQ(m_wafer->Store(3), 0);
    ASSERT_GT(m_wafer->getDieCount(), 30);

    ASSERT_EQ(m_bonder->addNewApplication(PtString("APW")), 1);
    engine::Held<Application> app(m_bonder->getApplicationByName(PtString("APW")));
    ASSERT_TRUE(app);
    auto* site = new AppPUSitePar(PtString("PU1"));
    site->putAlias(PtString("PU1"));
    ASSERT_EQ(app->getPUSites().append(site), 1);
    auto* state = new CarrierState(PtString("PU1"));
    state->Remember();
    if (site->GetBase()) state->Assign(site->GetBase());
    site->getCarrierStates().Append(state);
    state->setDieCarrier(m_wafer);
    ASSERT_EQ(app->Store(3), 0);
    ASSERT_EQ(m_engine->setCurrentApplication(PtString("APW")), 1);

    for (int32_t ordinal : {6, 9, 25}) {
        SCOPED_TRACE(ordinal);
        const double x = m_wafer->getBindX() + m_wafer->getDieX(ordinal);
        const double y = m_wafer->getBindY() - m_wafer->getDieY(ordinal);
        ASSERT_EQ(m_controller->partialByVideo(bstr("PU1").get(), bstr("").get()), S_OK);
        ASSERT_TRUE(firstPage());
        show(x, y);
        ASSERT_TRUE(press(AB_NEXT));
        ASSERT_EQ(page().message.rfind("Teaching finished successfully,", 0), 0u) << page().message;
        EXPECT_EQ(pressLast(AB_FINISH), 1);
        EXPECT_EQ(state->getDieIdx(), ordinal);
        EXPECT_NEAR(m_wafer->getBindX() + m_wafer->getDieX(state->getDieIdx()), x, 1e-6) << "the die shown is next";
    }
    state->Forget();
}

// The reading half, run only as the child of the test above.
TEST(WizardRepairAcceptanceTeachingChild, ReadsTheBondersTaughtValues)
{
    readBackInChild<Bonder>(kReadBackEnv, "WrongDataOrCancelEndsAsAFailureAndStoresNothing",
                            [](Bonder& b) { return taughtValues(b); });
}

}  // namespace
}  // namespace carriertest
