// The carrier teaching wizards as the operator program meets them: a client on the Qt GUI
// thread starts them through IAppController::teach and answers their pages through
// IAssistant, while the test places the simulated head, stations and wafer table where the
// operator would show the points.

#include "carrier_client.h"

#include "engine/db/bonder_lists.h"
#include "engine/db/carriers.h"
#include "engine/db/wafer.h"
#include "engine/db/wafer_device.h"
#include "engine/testing/par_values.h"
#include "engine/wizards/wafer_map_wizard.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace carriertest {
namespace {

using engine::test::setPar;

struct Pt {
    double x, y;
};

namespace fs = std::filesystem;
constexpr const char* kChildEnv = "CARRIER_READBACK_ID";

const char* const kVerifyText = "Press \"Verify\" to verify or reteach the points or \"Finish\" to complete.";

class CarrierTeachingAcceptanceWizards : public CarrierClientTest {
protected:
    HRESULT teach(const std::string& name, ObjectType type = DIE_CARRIER_TYPE, bool automatic = true)
    {
        return m_controller->teach(bstr(name).get(), type, 0, automatic ? VARIANT_TRUE : VARIANT_FALSE);
    }
    // A matrix carrier of that kind, rows by columns, turned by theta, stored.
    MatrixCarrier* matrix(const std::string& name, const char* from, int32_t rows, int32_t columns, double theta = 0)
    {
        return matrixCarrier(name, from, rows, columns, theta);
    }
    // Shows the points one page after the other (Next on each).
    void showPoints(const std::vector<Pt>& points, int32_t mode)
    {
        for (const Pt& p : points) {
            placeHead(p.x, p.y, mode);
            ASSERT_TRUE(press(AB_NEXT));
        }
    }
    void expectAt(Pt p, int32_t mode)
    {
        const auto at = underHead(mode);
        EXPECT_NEAR(at.first, p.x, 1e-3);
        EXPECT_NEAR(at.second, p.y, 1e-3);
    }
};

// ----- waffle

TEST_F(CarrierTeachingAcceptanceWizards, AWaffleTurnsItsPointsBackByThetaIntoPocketAndPitches)
{
    // Catches a third point asked of a one-by-one waffle, a pitch divided by the count
    // instead of the gaps, a pitch left over for a single row or column, points not turned
    // back by the carrier's theta, a wrong result text, and values not stored.
    struct Row {
        const char* name;
        int32_t rows, columns;
        double theta;
        std::vector<Pt> points;
        double length, width, xPitch, yPitch;
        const char* result;
    };
    const Row rows[] = {
        {"one by one", 1, 1, 0, {{10, 20}, {13, 22}}, 3, 2, 0, 0,
         "X index = 0, Y index = 0\r\nX pocket dimension = 3, Y pocket dimension = 2"},
        {"one row", 1, 4, 0, {{10, 20}, {12, 21}, {28, 20.5}}, 2, 1, 6, 0,
         "X index = 6, Y index = 0\r\nX pocket dimension = 2, Y pocket dimension = 1"},
        {"grid", 3, 4, 0, {{10, 20}, {12.5, 21}, {28, 28}}, 2.5, 1, 6, 4,
         "X index = 6, Y index = 4\r\nX pocket dimension = 2.5, Y pocket dimension = 1"},
        {"turned 90", 1, 1, 90, {{20, 20}, {19, 22}}, 2, 1, 0, 0,
         "X index = 0, Y index = 0\r\nX pocket dimension = 2, Y pocket dimension = 1"},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string name = "WP" + std::to_string(++n);
        MatrixCarrier* c = matrix(name, "Waffle", row.rows, row.columns, row.theta);
        ASSERT_NE(c, nullptr);
        m_pages->pages.clear();
        m_sink->events.clear();

        ASSERT_EQ(teach(name), S_OK);
        ASSERT_TRUE(firstPage());
        EXPECT_EQ(page().header, "Teaching Waffle");
        EXPECT_EQ(page().message,
                  "Place the head above the upper left corner of the cavity in row 1, column 1 and press \"Next\".");
        EXPECT_TRUE(visible(AB_CANCEL) && visible(AB_NEXT));
        EXPECT_FALSE(visible(AB_FINISH) || visible(AB_BACK));
        showPoints(row.points, engine::LOCATION_PICK_UP);
        EXPECT_EQ(page().message, kVerifyText) << "the verify page after " << row.points.size() << " points";
        EXPECT_EQ(caption(AB_NEXT), "Verify");
        EXPECT_TRUE(visible(AB_FINISH));

        ASSERT_TRUE(press(AB_FINISH));
        EXPECT_EQ(page().message, std::string("Waffle teaching has succesfully finished.\r\n") + row.result);
        EXPECT_FALSE(visible(AB_NEXT) || visible(AB_CANCEL));
        EXPECT_EQ(caption(AB_FINISH), "OK");
        EXPECT_EQ(pressLast(AB_FINISH), 1);
        EXPECT_TRUE(heard("TeachingFinished"));
        EXPECT_EQ(m_sink->count("TeachingCancelled"), 0);

        ASSERT_EQ(c->Refresh(), 0);  // what storage holds
        EXPECT_NEAR(c->getCavityLength(), row.length, 1e-6);
        EXPECT_NEAR(c->getCavityWidth(), row.width, 1e-6);
        EXPECT_NEAR(c->getXPitch(), row.xPitch, 1e-6);
        EXPECT_NEAR(c->getYPitch(), row.yPitch, 1e-6);
    }
}

TEST_F(CarrierTeachingAcceptanceWizards, VerifyWalksThePointsInTurnAndTakesEachAgain)
{
    // Catches the head not brought over the points in the order P1, P2, P3, P1, a point
    // not taken again by Verify or Finish there, and a one-by-one loop that visits a third
    // point.
    MatrixCarrier* c = matrix("WV", "Waffle", 2, 3);
    ASSERT_NE(c, nullptr);
    const Pt p1{10, 20}, p2{12, 21}, p3{22, 26};
    ASSERT_EQ(teach("WV"), S_OK);
    ASSERT_TRUE(firstPage());
    showPoints({p1, p2, p3}, engine::LOCATION_PICK_UP);

    ASSERT_TRUE(press(AB_NEXT));  // Verify: over P1
    expectAt(p1, engine::LOCATION_PICK_UP);
    EXPECT_EQ(page().message.rfind("The head is above the upper left corner of the cavity in row 1, column 1.", 0),
              0u);
    moveAxis(LLD_O_AXIS_HEAD_X, p1.x - 0.5);  // the operator corrects P1
    ASSERT_TRUE(press(AB_NEXT));
    expectAt(p2, engine::LOCATION_PICK_UP);
    ASSERT_TRUE(press(AB_NEXT));
    expectAt(p3, engine::LOCATION_PICK_UP);
    ASSERT_TRUE(press(AB_NEXT));
    expectAt({p1.x - 0.5, p1.y}, engine::LOCATION_PICK_UP);
    ASSERT_TRUE(press(AB_NEXT));
    expectAt(p2, engine::LOCATION_PICK_UP);
    moveAxis(LLD_O_AXIS_HEAD_X, p2.x + 1.0);  // and P2, then Finish there
    ASSERT_TRUE(press(AB_FINISH));
    EXPECT_EQ(pressLast(AB_FINISH), 1);
    EXPECT_NEAR(c->getCavityLength(), 3.5, 1e-6);
    EXPECT_NEAR(c->getXPitch(), (p3.x - p1.x + 0.5) / 2, 1e-6);

    // One by one: P1, P2, P1.
    MatrixCarrier* single = matrix("WS", "Waffle", 1, 1);
    ASSERT_NE(single, nullptr);
    m_pages->pages.clear();
    ASSERT_EQ(teach("WS"), S_OK);
    ASSERT_TRUE(firstPage());
    showPoints({p1, p2}, engine::LOCATION_PICK_UP);
    for (Pt expected : {p1, p2, p1}) {
        ASSERT_TRUE(press(AB_NEXT));
        expectAt(expected, engine::LOCATION_PICK_UP);
    }
    EXPECT_EQ(pressLast(AB_CANCEL), 0);
}

TEST_F(CarrierTeachingAcceptanceWizards, CancelBeforeTheResultLeavesTheWaffleAsStored)
{
    // Catches a cancel that stores the points taken so far, a missing TeachingCancelled, or
    // a cancelled teaching reported as done.
    MatrixCarrier* c = matrix("WC", "Waffle", 2, 2);
    ASSERT_NE(c, nullptr);
    c->setXPitch(7.0);
    c->setYPitch(8.0);
    c->setCavityLength(1.5);
    ASSERT_EQ(c->Store(3), 0);
    struct Row {
        const char* name;
        int nexts;  // Next and Verify presses before Cancel
    };
    for (const Row& row : {Row{"first page", 0}, Row{"third point", 2}, Row{"verify page", 3}, Row{"at P2", 5}}) {
        SCOPED_TRACE(row.name);
        m_pages->pages.clear();
        m_sink->events.clear();
        ASSERT_EQ(teach("WC"), S_OK);
        ASSERT_TRUE(firstPage());
        for (int i = 0; i < row.nexts; ++i) {
            if (i < 3) placeHead(10 + 3 * i, 20 + i, engine::LOCATION_PICK_UP);
            ASSERT_TRUE(press(AB_NEXT));
        }
        EXPECT_TRUE(visible(AB_CANCEL));
        EXPECT_EQ(pressLast(AB_CANCEL), 0);
        EXPECT_TRUE(heard("TeachingCancelled"));
        EXPECT_EQ(m_sink->count("TeachingFinished"), 0);
        ASSERT_EQ(c->Refresh(), 0);
        EXPECT_EQ(c->getXPitch(), 7.0);
        EXPECT_EQ(c->getYPitch(), 8.0);
        EXPECT_EQ(c->getCavityLength(), 1.5);
    }

    // After a restart: a second process reads the carrier from the closed database.
    const fs::path idFile = m_root.path() / "carrier.txt";
    std::ofstream(idFile) << c->GetID() << "\n";
    releaseClient();
    ASSERT_TRUE(runChild("CarrierTeachingAcceptanceWaffleReadBackChild.*", std::string(kChildEnv) + "=" + idFile.string()))
        << "the reading process failed";
    EXPECT_EQ(equipmenttest::readFile(idFile.string() + ".read"), "7 8 1.5");
}

// The reading half, run only as the child of the test above.
TEST(CarrierTeachingAcceptanceWaffleReadBackChild, ReadsTheCarrierNamedByTheParent)
{
    readBackInChild<MatrixCarrier>(kChildEnv, "CancelBeforeTheResultLeavesTheWaffleAsStored", [](MatrixCarrier& c) {
        return engine::formatNumber(c.getXPitch(), 4) + ' ' + engine::formatNumber(c.getYPitch(), 4) + ' ' +
               engine::formatNumber(c.getCavityLength(), 4);
    });
}

TEST_F(CarrierTeachingAcceptanceWizards, OnAPelsiraMachineAPointsYIsMinusTheHeadY)
{
    // Catches the pick-up table's Y taken into a point on a machine whose stations do not
    // share the head's Y travel.
    engine::equipmentRoot()->setPelsiraMachine(1);
    MatrixCarrier* c = matrix("WPel", "Waffle", 1, 1);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(teach("WPel"), S_OK);
    ASSERT_TRUE(firstPage());
    moveAxis(LLD_O_AXIS_HEAD_X, 10.0);
    moveAxis(LLD_O_AXIS_HEAD_Y, 30.0);
    moveAxis(LLD_O_AXIS_PU_Y, 100.0);
    ASSERT_TRUE(press(AB_NEXT));
    moveAxis(LLD_O_AXIS_HEAD_X, 12.0);
    moveAxis(LLD_O_AXIS_HEAD_Y, 33.0);
    moveAxis(LLD_O_AXIS_PU_Y, 40.0);  // would make the width 63 if it counted
    ASSERT_TRUE(press(AB_NEXT));
    ASSERT_TRUE(press(AB_FINISH));
    EXPECT_EQ(pressLast(AB_FINISH), 1);
    EXPECT_NEAR(c->getCavityLength(), 2.0, 1e-6);
    EXPECT_NEAR(c->getCavityWidth(), 3.0, 1e-6);
}

// ----- two-point carriers

TEST_F(CarrierTeachingAcceptanceWizards, AOneByOneGelPackOrFilmNeedsNoTeachingAndStoresPitchesZero)
{
    // Catches a point asked of a grid of one die, pitches left as they were, Cancel or Next
    // offered on the page, and the film's wizard working on anything but the die's film.
    MatrixCarrier* gel = matrix("G1", "Gel Pack", 1, 1);
    ASSERT_NE(gel, nullptr);
    Die* die = m_bonder->getDieByName("G1");
    ASSERT_NE(die, nullptr);
    ASSERT_NE(die->getSinterParList(), nullptr);  // the die's film
    GridCarrier* film = die->getSinterCarrier();
    ASSERT_NE(film, nullptr);
    ASSERT_EQ(film->setRows(1), 1);
    ASSERT_EQ(film->setColumns(1), 1);
    struct Row {
        const char* name;
        ObjectType type;
        MatrixCarrier* carrier;
        const char* header;
        const char* text;
    };
    const Row rows[] = {
        {"gel pack", DIE_CARRIER_TYPE, gel, "Teaching Gel Pack",
         "Gel pack containing only one row and one column doesn't require teaching."},
        {"sintering film", SINTER_SITE_TYPE, film, "Teaching Silver Sinter",
         "Silver Sintering film containing only one row and one column doesn't require teaching."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.carrier->setXPitch(4.0);
        row.carrier->setYPitch(5.0);
        ASSERT_EQ(row.carrier->Store(3), 0);
        m_pages->pages.clear();
        m_sink->events.clear();
        ASSERT_EQ(teach("G1", row.type), S_OK);
        ASSERT_TRUE(firstPage());
        EXPECT_EQ(page().header, row.header);
        EXPECT_EQ(page().message, row.text);
        EXPECT_TRUE(visible(AB_FINISH));
        EXPECT_FALSE(visible(AB_NEXT) || visible(AB_CANCEL) || visible(AB_BACK));
        EXPECT_EQ(caption(AB_FINISH), "OK");
        EXPECT_EQ(pressLast(AB_FINISH), 1);
        EXPECT_TRUE(heard("TeachingFinished"));
        ASSERT_EQ(row.carrier->Refresh(), 0);
        EXPECT_EQ(row.carrier->getXPitch(), 0.0);
        EXPECT_EQ(row.carrier->getYPitch(), 0.0);
    }
}

TEST_F(CarrierTeachingAcceptanceWizards, TwoPointsGiveAGelPacksPitchesOrACavitysSize)
{
    // Catches a pitch divided by the count instead of the gaps, a single row's Y pitch not
    // 0, a workholder read on the pick-up table (or a reel feeder on any station), the
    // cavity's size made from signed differences, and wrong result texts.
    struct Row {
        const char* name;
        const char* from;
        int32_t rows, columns;
        int32_t mode;
        const char* header;
        Pt p1, p2;
        double first, second;  // X and Y pitch, or cavity length and width
        std::string result;
    };
    const Row rows[] = {
        {"gel pack of one row", "Gel Pack", 1, 5, engine::LOCATION_PICK_UP, "Teaching Gel Pack", {10, 20}, {22, 20.7},
         3, 0, "Gel Pack teaching has succesfully finished.\r\nX index = 3, Y index = 0"},
        {"gel pack grid", "Gel Pack", 3, 5, engine::LOCATION_PICK_UP, "Teaching Gel Pack", {10, 20}, {22, 24}, 3, 2,
         "Gel Pack teaching has succesfully finished.\r\nX index = 3, Y index = 2"},
        {"workholder", "Workholder", 0, 0, engine::LOCATION_WORK_HOLDER, "Teaching Workholder", {30, 20}, {26, 23.5},
         4, 3.5,
         "Workholder teaching has succesfully finished.\r\nWorkholder Cavity Length = 4, Workholder Cavity Height = "
         "3.5"},
        {"reel feeder", "Reel Feeder", 0, 0, engine::LOCATION_NONE, "Teaching Reel Feeder", {30, 20}, {31.25, 18},
         1.25, 2,
         "Reel Feeder teaching has succesfully finished.\r\nReel Feeder Cavity Length = 1.25, Reel Feeder Cavity "
         "Height = 2"},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string name = "T" + std::to_string(++n);
        DieCarrier* c = row.rows ? matrix(name, row.from, row.rows, row.columns) : (addDie(name, row.from),
                                                                                    carrierOf(name));
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(c->Store(3), 0);
        m_pages->pages.clear();
        m_sink->events.clear();
        ASSERT_EQ(teach(name), S_OK);
        ASSERT_TRUE(firstPage());
        EXPECT_EQ(page().header, row.header);
        showPoints({row.p1, row.p2}, row.mode);
        EXPECT_EQ(page().message, kVerifyText);
        // Verify: over P1, then P2, then P1 again.
        for (Pt expected : {row.p1, row.p2, row.p1}) {
            ASSERT_TRUE(press(AB_NEXT));
            expectAt(expected, row.mode);
        }
        ASSERT_TRUE(press(AB_FINISH));
        EXPECT_EQ(page().message, row.result);
        EXPECT_EQ(pressLast(AB_FINISH), 1);
        EXPECT_TRUE(heard("TeachingFinished"));
        ASSERT_EQ(c->Refresh(), 0);
        if (row.rows) {
            EXPECT_NEAR(c->getXPitch(), row.first, 1e-6);
            EXPECT_NEAR(c->getYPitch(), row.second, 1e-6);
        } else {
            EXPECT_NEAR(c->getCavityLength(), row.first, 1e-6);
            EXPECT_NEAR(c->getCavityWidth(), row.second, 1e-6);
        }
    }
}

TEST_F(CarrierTeachingAcceptanceWizards, AReelFeederNeverStoredIsStoredByTheFinishAWorkholderIsNot)
{
    // Catches the reel feeder's finish storing only what was stored before, and a
    // workholder stored although it never was.
    struct Row {
        const char* name;
        const char* from;
        int32_t mode;
        bool stored;
    };
    for (const Row& row : {Row{"RF", "Reel Feeder", engine::LOCATION_NONE, true},
                           Row{"WH", "Workholder", engine::LOCATION_WORK_HOLDER, false}}) {
        SCOPED_TRACE(row.name);
        // A carrier of the bonder's list that storage has not seen yet (a saved die would
        // have its carrier made and stored).
        ASSERT_EQ(m_bonder->addNewDie(PtString(row.name)), 1);
        Die* die = m_bonder->getDieByName(PtString(row.name));
        ASSERT_NE(die, nullptr);
        setPar(die->getGeneralParList(), "Get Die From", row.from);
        ASSERT_EQ(die->Store(3), 0);
        DieCarrier* made = row.stored ? static_cast<DieCarrier*>(new ReelFeederCarrier(PtString(row.name)))
                                      : new WorkholderCarrier(PtString(row.name));
        ASSERT_EQ(made->Assign(engine::mainDatabase()), 0);
        made->Remember();
        ASSERT_EQ(m_bonder->m_dieCarrierList->m_items.Append(made), 0);
        made->Forget();
        DieCarrier* c = carrierOf(row.name);
        ASSERT_EQ(c, made);
        ASSERT_FALSE(c->IsStored());
        ASSERT_EQ(teach(row.name), S_OK);
        ASSERT_TRUE(firstPage());
        showPoints({{30, 20}, {32, 21}}, row.mode);
        ASSERT_TRUE(press(AB_FINISH));
        EXPECT_EQ(pressLast(AB_FINISH), 1);
        EXPECT_EQ(c->IsStored(), row.stored);
        m_pages->pages.clear();
    }
}

// ----- wafer map

class CarrierTeachingAcceptanceWaferMap : public CarrierTeachingAcceptanceWizards {
protected:
    void SetUp() override
    {
        CarrierTeachingAcceptanceWizards::SetUp();
        if (HasFatalFailure()) return;
        m_table = m_bonder->getWaferDevice();
        ASSERT_NE(m_table, nullptr);
        ASSERT_EQ(m_table->init(), 1);
        ASSERT_EQ(m_table->wt(-1), 1);
        ASSERT_NE(addDie("W1", "Wafer"), nullptr);
        m_wafer = carrierOf<Wafer>("W1");
        ASSERT_NE(m_wafer, nullptr);
        m_wafer->setDiameter(100.0);
        m_wafer->setXIndex(5.0);
        m_wafer->setYIndex(5.0);
        // The centre near the middle of the table's travel, with the head over the ejector.
        m_wafer->setCenterX(m_bonder->getWaferEjectorX() + 2.0);
        m_wafer->setCenterY(3.0 - m_bonder->getWaferEjectorY());
        m_cx = m_wafer->getCenterX();
        m_cy = m_wafer->getCenterY();
        ASSERT_EQ(m_wafer->Store(3), 0);
        // The operator shows every point with the head over the ejector.
        moveAxis(LLD_O_AXIS_HEAD_X, m_bonder->getWaferEjectorX());
        moveAxis(LLD_O_AXIS_HEAD_Y, m_bonder->getWaferEjectorY());
    }
    // The wafer point (centre + (dx, dy)) under the head.
    void show(double dx, double dy)
    {
        ASSERT_EQ(m_table->wt(-1), 1);  // the manual mode's own moves do not wait
        ASSERT_EQ(m_table->absMoveXY(m_bonder->toWaferTableX(m_cx + dx), m_bonder->toWaferTableY(m_cy + dy)), 1);
        ASSERT_EQ(m_table->wt(-1), 1);
    }
    void increaseBy(const char* value) { setPar(m_wafer->getGeneralParList(), wafer_par::kIncreaseMapSize, value); }
    // Automatic, centre method: the four dice, then the map (or the error page).
    void autoCentres(const std::vector<Pt>& dice)
    {
        m_pages->pages.clear();
        m_sink->events.clear();
        ASSERT_EQ(teach("W1", DIE_CARRIER_TYPE, true), S_OK);
        ASSERT_TRUE(firstPage());
        EXPECT_EQ(page().header, "Auto Teaching Wafer Map");
        EXPECT_EQ(caption(AB_FINISH), "Center");
        ASSERT_TRUE(press(AB_FINISH));
        for (const Pt& d : dice) {
            show(d.x, d.y);
            ASSERT_TRUE(press(AB_NEXT));
        }
    }
    struct Snapshot {
        int32_t rows, columns, elements, current;
        double cx, cy, bx, by;
        bool operator==(const Snapshot&) const = default;
    };
    Snapshot snapshot()
    {
        return {m_wafer->getRows(), m_wafer->getColumns(), static_cast<int32_t>(m_wafer->getMap().GetNum()),
                m_wafer->getCurrentWaferMap(), m_wafer->m_centerX, m_wafer->m_centerY, m_wafer->getBindX(),
                m_wafer->getBindY()};
    }

    WaferDevice* m_table = nullptr;
    Wafer* m_wafer = nullptr;
    double m_cx = 0, m_cy = 0;
};

TEST_F(CarrierTeachingAcceptanceWaferMap, FourDiceWithin5PercentMakeTheMapAndBeyondItChangeNothing)
{
    // Catches a check stricter or looser than 5 % of the diameter, a wafer changed by a
    // failed check, a column count whose parity does not follow the pitches, the widening
    // of "Increase map size by" left out of the columns or the bind point, and the
    // completion events.
    struct Row {
        const char* name;
        double shift;  // of the last line against the first
        double span;   // from the first line's first die to its last
        const char* increase;
        bool passes;
        int32_t columns;
    };
    const Row rows[] = {
        {"exactly 5 %", 5.0, 40.0, "0", true, 19},
        {"beyond 5 %", 5.5, 40.0, "0", false, 0},
        {"odd pitch count", 0.0, 45.0, "0", true, 20},
        {"widened by one", 0.0, 40.0, "1", true, 19},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        increaseBy(row.increase);
        const Snapshot before = snapshot();
        const double left = -20.0, right = left + row.span;
        // First line at +30 left to right, last line at -30 right to left.
        autoCentres({{left, 30}, {right, 30}, {right + row.shift, -30}, {left + row.shift, -30}});
        if (!row.passes) {
            EXPECT_EQ(page().message, CTeachWaferMap::kInaccurateCentreText);
            EXPECT_TRUE(visible(AB_FINISH));
            EXPECT_FALSE(visible(AB_NEXT) || visible(AB_CANCEL));
            EXPECT_EQ(pressLast(AB_FINISH), 0);
            EXPECT_TRUE(heard("TeachingCancelled"));
            EXPECT_TRUE(snapshot() == before) << "the wafer unchanged";
            continue;
        }
        EXPECT_EQ(page().message, "Teaching Wafer Map completed");
        EXPECT_EQ(caption(AB_FINISH), "Finish");
        EXPECT_EQ(pressLast(AB_FINISH), 1);
        EXPECT_TRUE(heard("TeachingFinished"));
        EXPECT_EQ(m_sink->count("HourglassCursorOn"), 1);
        EXPECT_EQ(m_sink->count("HourglassCursorOff"), 1);
        const double e = std::atof(row.increase) * 5.0;
        EXPECT_EQ(m_wafer->getColumns(), row.columns);
        EXPECT_EQ(m_wafer->getRows(), 13);  // (2 x 30 + 5) / 5 + 0.5
        EXPECT_EQ(m_wafer->getCurrentWaferMap(), 1);
        EXPECT_GT(m_wafer->getMap().GetNum(), 0u);
        EXPECT_NEAR(m_wafer->getBindX(), m_cx + left - e, 1e-6);
        EXPECT_NEAR(m_wafer->getBindY(), m_cy + 30, 1e-6);
        EXPECT_NEAR(m_wafer->m_centerX, m_cx + left + row.span / 2 + row.shift / 2, 1e-6);
        EXPECT_NEAR(m_wafer->m_centerY, m_cy, 1e-6);
        // The next row starts from the stored centre.
        m_wafer->setCenterX(m_cx);
        m_wafer->setCenterY(m_cy);
    }
}

TEST_F(CarrierTeachingAcceptanceWaferMap, ManualLinesAddOneDiePerIndexAndTheCentreIsTheirBoundingBox)
{
    // Catches a line of one die (last = first) adding none or two, the centre taken from
    // the taught points instead of the dice, the bind point not shifted to the first die's
    // corner, Cancel offered once a line exists, an empty map read anyway, and the lines
    // put into the working map, which leaves the taught map that the carriers' Load reads
    // empty.
    m_pages->pages.clear();
    m_wafer->putCurrentWaferMap(0);  // a new wafer, or one loaded since
    ASSERT_EQ(teach("W1", DIE_CARRIER_TYPE, false), S_OK);
    ASSERT_TRUE(firstPage());
    EXPECT_EQ(page().header, "Manual Teaching Wafer Map");
    ASSERT_TRUE(press(AB_FINISH));  // Center
    show(-10, 10);
    ASSERT_TRUE(press(AB_NEXT));
    show(-10, 10);  // the line's last die is its first
    ASSERT_TRUE(press(AB_NEXT));
    EXPECT_EQ(m_wafer->getMap().GetNum(), 0u) << "the map takes the lines only on Finish";
    EXPECT_FALSE(visible(AB_CANCEL)) << "a line exists";
    EXPECT_TRUE(visible(AB_NEXT) && visible(AB_FINISH));

    ASSERT_TRUE(press(AB_NEXT));  // the next line: dice at -20, -15, ..., 0
    show(-20, 5);
    ASSERT_TRUE(press(AB_NEXT));
    show(2, 5);
    ASSERT_TRUE(press(AB_NEXT));
    EXPECT_EQ(m_wafer->getMap().GetNum(), 0u);
    EXPECT_FALSE(visible(AB_CANCEL));
    ASSERT_TRUE(press(AB_FINISH));
    EXPECT_EQ(page().message, "Wafer Map teaching is finished ");
    EXPECT_EQ(m_wafer->getCurrentWaferMap(), 1) << "the taught map holds the lines";
    EXPECT_EQ(m_wafer->getMap().GetNum(), 6u);
    EXPECT_EQ(pressLast(AB_FINISH), 1);
    EXPECT_TRUE(heard("TeachingFinished"));
    EXPECT_NEAR(m_wafer->m_centerX, m_cx - 10, 1e-6) << "middle of -20 .. 0, not of the points";
    EXPECT_NEAR(m_wafer->m_centerY, m_cy + 7.5, 1e-6);
    EXPECT_NEAR(m_wafer->getBindX(), m_cx - 10 - 2.5, 1e-6);
    EXPECT_NEAR(m_wafer->getBindY(), m_cy + 10 + 2.5, 1e-6);
}

TEST_F(CarrierTeachingAcceptanceWaferMap, AnEmptyManualMapShowsTheErrorPageAndChangesNothing)
{
    // Catches the finish reading the first element of an empty map (a crash) or setting a
    // centre and bind point from nothing.
    m_wafer->setBindX(1.0);
    m_wafer->setBindY(2.0);
    ASSERT_EQ(teach("W1", DIE_CARRIER_TYPE, false), S_OK);
    ASSERT_TRUE(firstPage());
    ASSERT_TRUE(press(AB_FINISH));
    show(0, 0);
    ASSERT_TRUE(press(AB_NEXT));
    show(-6, 0);  // last die left of the first: no die
    ASSERT_TRUE(press(AB_NEXT));
    ASSERT_EQ(m_wafer->getMap().GetNum(), 0u);
    const Snapshot before = snapshot();
    ASSERT_TRUE(press(AB_FINISH));
    EXPECT_EQ(page().message, CTeachWaferMap::kEmptyMapText);
    EXPECT_FALSE(visible(AB_NEXT) || visible(AB_CANCEL));
    EXPECT_EQ(caption(AB_FINISH), "OK");
    EXPECT_EQ(pressLast(AB_FINISH), 0);
    EXPECT_TRUE(heard("TeachingCancelled"));
    EXPECT_TRUE(snapshot() == before);
}

TEST_F(CarrierTeachingAcceptanceWaferMap, AWaferThatIsNotRoundGetsItsGridWithoutAWizard)
{
    // Catches a wizard run for a rectangular wafer, or its map not made and kept.
    setPar(m_wafer->getGeneralParList(), wafer_par::kWaferType, "Rectangular");
    ASSERT_EQ(m_wafer->setRows(2), 1);
    ASSERT_EQ(m_wafer->setColumns(3), 1);
    ASSERT_EQ(teach("W1"), S_OK);
    EXPECT_EQ(commandEnd(), 1);
    EXPECT_TRUE(heard("TeachingFinished"));
    EXPECT_TRUE(m_pages->pages.empty());
    EXPECT_EQ(m_wafer->getCurrentWaferMap(), 1);
    ASSERT_EQ(m_wafer->Refresh(), 0);
    EXPECT_EQ(m_wafer->getMap().GetNum(), 6u);
}

}  // namespace
}  // namespace carriertest
