// The wafer recipe on a database in a temporary data root: its parameters, vision entry and
// pick-up site, copies, the two maps, the pick-up walks and the map geometry.

#include "engine/db/carrier_state.h"
#include "engine/db/site_parameter.h"
#include "engine/db/vision.h"
#include "engine/db/wafer.h"
#include "recipe_fixture.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace modeltest {
namespace {

class WaferTest : public RecipeTest {
protected:
    void TearDown() override
    {
        for (auto it = m_kept.rbegin(); it != m_kept.rend(); ++it)
            (*it)->Forget();
        m_kept.clear();
        RecipeTest::TearDown();
    }

    Wafer* newWafer(const char* name = "W1")
    {
        Wafer* w = make(new Wafer(PtString(name)));
        m_kept.push_back(w);
        return w;
    }

    // A rows x columns grid of elements with the codes given row by row (every code good
    // when codes is empty).
    Wafer* gridWafer(int32_t rows, int32_t columns, const std::vector<int32_t>& codes = {})
    {
        Wafer* w = newWafer();
        EXPECT_EQ(w->setRows(rows), 1);
        EXPECT_EQ(w->setColumns(columns), 1);
        for (int32_t p = 0; p < rows * columns; ++p) {
            const int32_t code = codes.empty() ? BIN_CODE_GOOD_DIE : codes[static_cast<size_t>(p)];
            w->AddWaferElement(new WaferElement(p % columns, -(p / columns), code));
        }
        return w;
    }

    static void setText(Wafer& w, const char* name, const char* value)
    {
        Parameter* p = w.getGeneralParList().getPar(name);
        ASSERT_NE(p, nullptr) << name;
        ASSERT_TRUE(p->setValString(value)) << name << " " << value;
        p->Forget();
    }

    // The whole walk: getPickupIndex for n = 0, 1, ... until -1.
    static std::vector<int32_t> walk(Wafer& w)
    {
        std::vector<int32_t> order;
        for (int32_t n = 0;; ++n) {
            const int32_t p = w.getPickupIndex(n);
            if (p < 0)
                return order;
            order.push_back(p);
        }
    }

    static const char* const kOrders[4];

    std::vector<Wafer*> m_kept;
};

const char* const WaferTest::kOrders[4] = {"Horizontal Lines", "Horizontal Snake", "Vertical Lines",
                                           "Vertical Snake"};

std::vector<std::string> parameterNames(ParList& list)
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

// ---------------------------------------------------------------------------------------
// The recipe

using WaferAndApplicationAcceptanceWaferModel = WaferTest;

// Catches a builder that misses, reorders or duplicates a parameter, or forgets the vision
// entry or the pick-up site.
TEST_F(WaferAndApplicationAcceptanceWaferModel, NewWaferHasItsParametersVisionEntryAndPickupSite)
{
    Wafer* w = newWafer("Wafer A");
    const std::vector<std::string> expected = {
        "Wafer Type", "Diameter", "X Index", "Y Index", "X Wafer Tolerance", "Y Wafer Tolerance",
        "Theta Wafer Tolerance", "X Die Tolerance", "Y Die Tolerance", "Theta Die Tolerance", "Pickup Order",
        "Ejection Time", "Chuck Vacuum delay", "Up Velocity", "Up Height", "Number of Rows", "Number of Columns",
        "Multi Reticule Wafer", "Increase map size by", "Use Wafer Limit Sensor", "First Die ID", "WCH enabled",
        "Number of Wafers per Cassete", "Index", "First Slot Location", "Barcode Reader enabled"};
    EXPECT_EQ(parameterNames(w->getGeneralParList()), expected);
    EXPECT_EQ(w->getType(), DIE_CARRIER_WAFER);
    EXPECT_TRUE(w->isRound());
    EXPECT_DOUBLE_EQ(w->getDiameter(), 10.0);
    EXPECT_DOUBLE_EQ(w->getUpHeight(), 2.0);
    EXPECT_DOUBLE_EQ(w->getEjectionTime(), 100.0);
    EXPECT_EQ(w->getFirstDieID().str(), "AA");
    EXPECT_EQ(w->getPickupOrder(), 0);
    EXPECT_FALSE(w->getWCHEnabled());

    ASSERT_NE(w->getVision(), nullptr);
    VisionDataEntry* entry = w->getVision()->getDataEntry("1st Cam Align");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->getConfigurationCount(), 2);
    VFuncConfig* active = entry->getActiveConfiguration();
    ASSERT_NE(active, nullptr);
    EXPECT_EQ(active->getName().str(), "1p");
    active->Forget();
    entry->Forget();

    ASSERT_NE(w->getPUSite(), nullptr);
    EXPECT_EQ(w->getPUSite()->m_siteName.str(), "Wafer A");
    EXPECT_EQ(w->getPUSite()->m_alias.str(), "Wafer A");

    // Read back: nothing is added twice, the same site and controller stay.
    ASSERT_EQ(w->Store(3), 0);
    const int64_t site = w->getPUSite()->GetID();
    const int64_t vision = w->getVision()->GetID();
    EXPECT_NE(site, 0);
    Wafer* back = storeAndReload(w);
    m_kept.clear();
    ASSERT_NE(back, nullptr);
    m_kept.push_back(back);
    EXPECT_EQ(parameterNames(back->getGeneralParList()), expected);
    ASSERT_NE(back->getPUSite(), nullptr);
    EXPECT_EQ(back->getPUSite()->GetID(), site);
    ASSERT_NE(back->getVision(), nullptr);
    EXPECT_EQ(back->getVision()->GetID(), vision);
}

// Catches a changeParlist that keeps edited values or leaves the list short.
TEST_F(WaferAndApplicationAcceptanceWaferModel, ChangeParlistBringsEveryDefaultBack)
{
    Wafer* w = newWafer();
    setText(*w, "Wafer Type", "Rectangular");
    w->setDiameter(200);
    ASSERT_FALSE(w->isRound());
    EXPECT_EQ(w->changeParlist(), 1);
    EXPECT_TRUE(w->isRound());
    EXPECT_DOUBLE_EQ(w->getDiameter(), 10.0);
    EXPECT_EQ(w->getGeneralParList().Count(), 26u);
}

// Catches a copy that shares elements, the site or the vision controller with its source,
// or keeps the map file name.
TEST_F(WaferAndApplicationAcceptanceWaferModel, CopyHasItsOwnMapsSiteAndVision)
{
    Wafer* source = gridWafer(1, 2, {BIN_CODE_GOOD_DIE, BIN_CODE_DEFECTIVE_DIE});
    source->putCurrentWaferMap(1);
    source->AddWaferElement(new WaferElement(7, 8, BIN_CODE_GOOD_DIE));
    source->setBindX(3);
    source->setCenterY(4);
    source->putMapFileName("C:\\Maps\\a.txt");

    auto* copy = new Wafer(PtString("W2"), *source);
    copy->Remember();
    ASSERT_EQ(copy->Assign(m_base), 0);
    m_kept.push_back(copy);
    ASSERT_EQ(copy->Store(3), 0);

    EXPECT_EQ(copy->getName().str(), "W2");
    EXPECT_EQ(copy->getCurrentWaferMap(), 0);
    EXPECT_EQ(copy->getMapFileName().str(), "");
    EXPECT_DOUBLE_EQ(copy->getBindX(), 3);
    EXPECT_DOUBLE_EQ(copy->m_centerY, 4);
    ASSERT_EQ(copy->m_map1.GetNum(), 2u);
    ASSERT_EQ(copy->m_map2.GetNum(), 1u);
    WaferElement* a = copy->GetElementByIndex(1);
    source->putCurrentWaferMap(0);
    WaferElement* b = source->GetElementByIndex(1);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->getCode(), BIN_CODE_DEFECTIVE_DIE);
    a->Forget();
    b->Forget();

    ASSERT_NE(copy->getPUSite(), nullptr);
    EXPECT_NE(copy->getPUSite(), source->getPUSite());
    EXPECT_EQ(copy->getPUSite()->m_siteName.str(), "W2");
    EXPECT_EQ(copy->getPUSite()->m_alias.str(), "W2");
    ASSERT_NE(copy->getVision(), nullptr);
    EXPECT_NE(copy->getVision(), source->getVision());
    VisionDataEntry* entry = copy->getVision()->getDataEntry("1st Cam Align");
    EXPECT_NE(entry, nullptr);
    if (entry)
        entry->Forget();

    // Everything the copy made reaches the database with it.
    const int64_t site = copy->getPUSite()->GetID();
    m_kept.pop_back();
    for (Wafer* w : m_kept)
        w->Forget();
    m_kept.clear();
    Wafer* back = reloadWithoutSaving(copy);
    ASSERT_NE(back, nullptr);
    m_kept.push_back(back);
    EXPECT_EQ(back->m_map1.GetNum(), 2u);
    EXPECT_EQ(back->m_map2.GetNum(), 1u);
    EXPECT_EQ(back->getDieCount(), 1);
    ASSERT_NE(back->getPUSite(), nullptr);
    EXPECT_EQ(back->getPUSite()->GetID(), site);
    EXPECT_NE(back->getVision(), nullptr);
}

// Catches map operations that ignore a CurrentWaferMap other than 0 and 1, and a copyMap
// that moves (rather than copies) the elements or leaves the first map current.
TEST_F(WaferAndApplicationAcceptanceWaferModel, TheSecondMapServesWheneverCurrentWaferMapIsNotZero)
{
    Wafer* w = newWafer();
    w->AddWaferElement(new WaferElement(0, 0, BIN_CODE_GOOD_DIE));
    w->m_currentMap = 5;
    w->AddWaferElement(new WaferElement(1, 1, BIN_CODE_GOOD_DIE));
    w->AddWaferElement(new WaferElement(2, 2, BIN_CODE_DEFECTIVE_DIE));
    EXPECT_EQ(w->m_map1.GetNum(), 1u);
    EXPECT_EQ(w->m_map2.GetNum(), 2u);
    WaferElement* first = w->GetElementByIndex(0);
    ASSERT_NE(first, nullptr);
    EXPECT_DOUBLE_EQ(first->getX(), 1);
    first->Forget();
    EXPECT_EQ(w->getDieCount(), 1);

    w->copyMap();
    EXPECT_EQ(w->getCurrentWaferMap(), 1);
    ASSERT_EQ(w->m_map1.GetNum(), 2u);
    ASSERT_EQ(w->m_map2.GetNum(), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        WaferElement *a = nullptr, *b = nullptr;
        ASSERT_EQ(w->m_map1.Get(a, i), 0);
        ASSERT_EQ(w->m_map2.Get(b, i), 0);
        EXPECT_NE(a, b) << i;
        EXPECT_DOUBLE_EQ(a->getX(), b->getX());
        EXPECT_EQ(a->getCode(), b->getCode());
        w->m_map1.Unget(a);
        w->m_map2.Unget(b);
    }

    // Cleared and read back: the second map is empty, the first keeps its copies.
    w->clearMap();
    Wafer* back = storeAndReload(w);
    m_kept.clear();
    ASSERT_NE(back, nullptr);
    m_kept.push_back(back);
    EXPECT_EQ(back->getCurrentWaferMap(), 1);
    EXPECT_EQ(back->m_map2.GetNum(), 0u);
    EXPECT_EQ(back->m_map1.GetNum(), 2u);
    back->putCurrentWaferMap(0);
    EXPECT_EQ(back->getDieCount(), 1);
}

// ---------------------------------------------------------------------------------------
// Pick-up order

using WaferAndApplicationAcceptanceWaferWalk = WaferTest;

// Catches a walk that turns at the wrong place, skips the last line or mixes rows and
// columns.
TEST_F(WaferAndApplicationAcceptanceWaferWalk, EveryOrderVisitsTheGridInItsOwnSequence)
{
    struct Row {
        int32_t rows, columns;
        int order;
        std::vector<int32_t> sequence;
        int32_t third;  // getPickupIndex(3)
    };
    const Row table[] = {
        {2, 3, 0, {0, 1, 2, 3, 4, 5}, 3},
        {2, 3, 1, {0, 1, 2, 5, 4, 3}, 5},
        {2, 3, 2, {0, 3, 1, 4, 2, 5}, 4},
        {2, 3, 3, {0, 3, 4, 1, 2, 5}, 1},
        {3, 2, 1, {0, 1, 3, 2, 4, 5}, 2},
        {3, 2, 3, {0, 2, 4, 5, 3, 1}, 5},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(std::to_string(row.rows) + "x" + std::to_string(row.columns) + " " + kOrders[row.order]);
        Wafer* w = gridWafer(row.rows, row.columns);
        setText(*w, "Pickup Order", kOrders[row.order]);
        EXPECT_EQ(walk(*w), row.sequence);
        EXPECT_EQ(w->getPickupIndex(3), row.third);
        EXPECT_EQ(w->getPickupIndex(-1), -1);
        EXPECT_EQ(w->getPickupIndex(6), -1);
        EXPECT_EQ(w->findPickupIndex(6), 6);
        EXPECT_EQ(w->findPickupIndex(-1), 6);
        EXPECT_EQ(w->getPickupPosition(-1), -1);
        EXPECT_EQ(w->getPickupPosition(7), -1);
    }
}

// Catches a walk that counts defective or empty positions, or misses the grid's last
// element when the map is shorter than the grid.
TEST_F(WaferAndApplicationAcceptanceWaferWalk, DefectiveAndEmptyPositionsArePassedOver)
{
    const std::vector<int32_t> codes = {BIN_CODE_GOOD_DIE, BIN_CODE_DEFECTIVE_DIE, BIN_CODE_GOOD_DIE,
                                        BIN_CODE_NO_DIE,   BIN_CODE_GOOD_DIE,      BIN_CODE_GOOD_DIE};
    const std::vector<int32_t> expected[4] = {{0, 2, 4, 5}, {0, 2, 5, 4}, {0, 4, 2, 5}, {0, 4, 2, 5}};
    for (int order = 0; order < 4; ++order) {
        SCOPED_TRACE(kOrders[order]);
        Wafer* w = gridWafer(2, 3, codes);
        setText(*w, "Pickup Order", kOrders[order]);
        EXPECT_EQ(walk(*w), expected[order]);
        EXPECT_EQ(w->findPickupIndex(4), 6);
        // A position that holds no good die: all good dice before it (lines) or in the
        // whole walk (the others).
        EXPECT_EQ(w->getPickupPosition(3), order == 0 ? 2 : 4);
    }
}

// Catches a kept walk that goes stale when a code, the order, the grid or the current map
// changes.
TEST_F(WaferAndApplicationAcceptanceWaferWalk, TheWalkFollowsEveryChangeOfTheMap)
{
    Wafer* w = gridWafer(2, 2);
    EXPECT_EQ(w->getPickupIndex(1), 1);
    WaferElement* e = w->GetElementByIndex(1);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->putCode(BIN_CODE_DEFECTIVE_DIE), 1);
    e->Forget();
    EXPECT_EQ(w->getPickupIndex(1), 2);
    setText(*w, "Pickup Order", "Vertical Lines");
    EXPECT_EQ(w->getPickupIndex(1), 2);
    EXPECT_EQ(w->getPickupIndex(0), 0);
    EXPECT_EQ(w->getPickupPosition(3), 2);
    ASSERT_EQ(w->setColumns(1), 1);
    EXPECT_EQ(w->getPickupIndex(0), 0);  // one column: positions 0 and 1 (defective)
    EXPECT_EQ(w->getPickupIndex(1), -1);
    w->putCurrentWaferMap(1);
    EXPECT_EQ(w->getPickupIndex(0), -1);
    w->AddWaferElement(new WaferElement(0, 0, BIN_CODE_GOOD_DIE));
    EXPECT_EQ(w->getPickupIndex(0), 0);
}

// Catches getPickupPosition and getPickupIndex disagreeing anywhere, over maps with random
// sizes and codes, a map shorter than its grid included.
TEST_F(WaferAndApplicationAcceptanceWaferWalk, PickupPositionOfAGoodDieLeadsBackToIt)
{
    std::mt19937 random(20);
    for (int round = 0; round < 12; ++round) {
        const int32_t rows = 1 + static_cast<int32_t>(random() % 7);
        const int32_t columns = 1 + static_cast<int32_t>(random() % 7);
        const int32_t missing = round % 3 == 2 ? static_cast<int32_t>(random() % columns) : 0;
        std::vector<int32_t> codes(static_cast<size_t>(rows * columns - missing));
        for (int32_t& c : codes)
            c = static_cast<int32_t>(random() % 3);
        Wafer* w = newWafer();
        ASSERT_EQ(w->setRows(rows), 1);
        ASSERT_EQ(w->setColumns(columns), 1);
        for (size_t p = 0; p < codes.size(); ++p)
            w->AddWaferElement(new WaferElement(0, 0, codes[p]));
        const int32_t good = static_cast<int32_t>(std::count(codes.begin(), codes.end(), BIN_CODE_GOOD_DIE));
        for (int order = 0; order < 4; ++order) {
            setText(*w, "Pickup Order", kOrders[order]);
            SCOPED_TRACE(std::to_string(rows) + "x" + std::to_string(columns) + " " + kOrders[order]);
            EXPECT_EQ(static_cast<int32_t>(walk(*w).size()), good);
            for (int32_t p = 0; p < static_cast<int32_t>(codes.size()); ++p)
                if (codes[static_cast<size_t>(p)] == BIN_CODE_GOOD_DIE) {
                    EXPECT_EQ(w->getPickupIndex(w->getPickupPosition(p)), p) << "position " << p;
                }
        }
    }
}

// Catches pick-up coordinates taken from the wrong die or with the wrong signs.
TEST_F(WaferAndApplicationAcceptanceWaferWalk, PickupCoordinatesAreRelativeToTheBindPoint)
{
    Wafer* w = newWafer();
    w->AddWaferElement(new WaferElement(1, 1, BIN_CODE_DEFECTIVE_DIE));
    w->AddWaferElement(new WaferElement(12, 15, BIN_CODE_GOOD_DIE));
    w->setBindX(10);
    w->setBindY(20);
    EXPECT_DOUBLE_EQ(w->getDieX(0), 2);
    EXPECT_DOUBLE_EQ(w->getDieY(0), 5);
    EXPECT_DOUBLE_EQ(w->getDieX(1), -10);
    EXPECT_DOUBLE_EQ(w->getDieY(1), 20);
    double x = 3, y = 4;
    w->getDiePosition(1, x, y);  // no such die: the values passed in stand for it
    EXPECT_DOUBLE_EQ(x, -7);
    EXPECT_DOUBLE_EQ(y, 16);
}

// ---------------------------------------------------------------------------------------
// Geometry without the machine

using WaferAndApplicationAcceptanceWaferGeometry = WaferTest;

// Catches a cell test with inclusive bounds or the pitches swapped.
TEST_F(WaferAndApplicationAcceptanceWaferGeometry, GetElementFindsTheCellStrictlyAroundThePoint)
{
    Wafer* w = newWafer();
    w->setYIndex(2);
    w->AddWaferElement(new WaferElement(0, 0, BIN_CODE_GOOD_DIE));
    w->AddWaferElement(new WaferElement(10, 20, BIN_CODE_DEFECTIVE_DIE));
    struct Row {
        double x, y;
        bool found;
    } const table[] = {{10.4, 20, true}, {10.5, 20, false}, {9.6, 20, true}, {10, 20.9, true},
                       {10, 21.0, false}, {10, 19.1, true}, {50, 50, false}};
    for (const Row& r : table) {
        WaferElement* e = w->getElement(r.x, r.y);
        EXPECT_EQ(e != nullptr, r.found) << r.x << ", " << r.y;
        if (e) {
            EXPECT_DOUBLE_EQ(e->getX(), 10);
            e->Forget();
        }
    }
}

// Catches a die count that counts defective or empty positions, and a carrier state that
// counts a wafer's grid positions rather than its good dice.
TEST_F(WaferAndApplicationAcceptanceWaferGeometry, DieCountIsTheGoodDice)
{
    Wafer* w = gridWafer(1, 4, {BIN_CODE_NO_DIE, BIN_CODE_GOOD_DIE, BIN_CODE_DEFECTIVE_DIE, BIN_CODE_GOOD_DIE});
    EXPECT_EQ(w->getDieCount(), 2);

    CarrierState state(PtString("W1"));
    state.setDieCarrier(w);
    EXPECT_EQ(state.getLeftDice(), 2);
    state.m_dieIdx = 1;
    EXPECT_FALSE(state.isEmpty());
    state.m_dieIdx = 2;
    EXPECT_TRUE(state.isEmpty()) << "no third good die to pick";
    state.setDieCarrier(nullptr);
}

// Catches a rectangular map laid out in the wrong direction or a wrong diagonal or centre.
TEST_F(WaferAndApplicationAcceptanceWaferGeometry, RectangularMapIsLaidOutFromTheBindPoint)
{
    Wafer* w = gridWafer(2, 3);  // an old map, replaced
    w->generateRectangularMap();
    ASSERT_EQ(w->getMap().GetNum(), 6u);
    const double expected[6][2] = {{0, 0}, {1, 0}, {2, 0}, {0, -1}, {1, -1}, {2, -1}};
    for (int32_t i = 0; i < 6; ++i) {
        WaferElement* e = w->GetElementByIndex(i);
        ASSERT_NE(e, nullptr);
        EXPECT_DOUBLE_EQ(e->getX(), expected[i][0]) << i;
        EXPECT_DOUBLE_EQ(e->getY(), expected[i][1]) << i;
        EXPECT_EQ(e->getCode(), BIN_CODE_GOOD_DIE);
        EXPECT_EQ(e->getNumber(), -1);
        e->Forget();
    }
    EXPECT_DOUBLE_EQ(w->m_centerX, 1.5);
    EXPECT_DOUBLE_EQ(w->m_centerY, -1);
    EXPECT_NEAR(w->getDiameter(), 3.606, 0.001);
    // Stored at once: read back without a save.
    Wafer* back = reloadWithoutSaving(w);
    m_kept.clear();
    ASSERT_NE(back, nullptr);
    m_kept.push_back(back);
    EXPECT_DOUBLE_EQ(back->m_centerX, 1.5);
    EXPECT_EQ(back->getMap().GetNum(), 6u);
}

// Catches an inside test that takes the centre of the cell for the cell, or tests a
// rectangular wafer at all.
TEST_F(WaferAndApplicationAcceptanceWaferGeometry, ADieIsInsideWhenAllFourCornersAreOnTheWafer)
{
    Wafer* w = newWafer();
    struct Row {
        const char* type;
        double x, y;
        bool inside;
    } const table[] = {{"Round", 4, 0, true},         {"Round", 4.5, 0, false}, {"Round", 0, -4, true},
                       {"Round", 0, 4.5, false},      {"Round", 3.2, 3.2, false}, {"Rectangular", 4.5, 0, true},
                       {"Rectangular", 400, -90, true}};
    for (const Row& r : table) {
        setText(*w, "Wafer Type", r.type);
        EXPECT_EQ(w->isDieInside(nullptr, r.x, r.y), r.inside) << r.type << " " << r.x << ", " << r.y;
    }
}

// Catches a round map that counts corners wrongly, misnumbers good dice or leaves positions
// out of the grid.
TEST_F(WaferAndApplicationAcceptanceWaferGeometry, RoundMapFillsTheGridAndNumbersTheGoodDice)
{
    Wafer* w = newWafer();
    ASSERT_EQ(w->setRows(10), 1);
    ASSERT_EQ(w->setColumns(10), 1);
    w->m_bindX = 0.5;
    w->m_bindY = 4.5;  // cells centred on half pitches around the centre (0, 0)
    w->generateMap();
    ASSERT_EQ(w->getMap().GetNum(), 100u);
    int32_t good = 0;
    for (int32_t i = 0; i < 100; ++i) {
        WaferElement* e = w->GetElementByIndex(i);
        ASSERT_NE(e, nullptr);
        const bool inside = w->isDieInside(e, e->getX(), e->getY());
        EXPECT_EQ(e->getCode() == BIN_CODE_GOOD_DIE, inside) << i;
        EXPECT_EQ(e->getNumber(), inside ? good : -1) << i;
        good += inside ? 1 : 0;
        e->Forget();
    }
    EXPECT_EQ(w->getDieCount(), good);
    EXPECT_GT(good, 40);
    WaferElement* first = w->GetElementByIndex(0);
    ASSERT_NE(first, nullptr);
    EXPECT_DOUBLE_EQ(first->getY(), 4.5);  // the first row at the bind point's Y
    EXPECT_DOUBLE_EQ(first->getX(), -3.5);  // stepped out to the edge, then back once
    first->Forget();
}

}  // namespace
}  // namespace modeltest
