// The bonding-cycle sequence on recipes in a temporary database: the walk, the split into
// dispense and pick-and-bond cycles, their ordering, the surface-detection marks, the
// carried Enable choices and the refusals.

#include "engine/db/app_controller.h"
#include "engine/production/recipe_values.h"
#include "engine/production/tests/recipe_builder.h"
#include "engine/testing/engine_db_fixture.h"

#include "com/devoziv_lib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using engine::test::AppSpec;
using engine::test::DieSpec;
using engine::test::RecipeBuilder;

// "D A" for a dispense cycle of die A, "B A" for its pick and bond.
std::vector<std::string> describe(const std::deque<Cycle>& cycles)
{
    std::vector<std::string> out;
    // Two cases fold into this short form: an operation other than BCO_DISPENSE prints as "B", and
    // a cycle without a die prints "?" instead of dereferencing null.
    for (const Cycle& c : cycles)
        out.push_back(std::string(c.getCycleOperation() == BCO_DISPENSE ? "D " : "B ")
                      + (c.getDie() ? c.getDie()->m_name.str() : "?"));
    return out;
}

// Gives one triple per cycle, in sequence order: multi cell index, single cell index, die index.
// The operation is left out, so a dispense cycle and a bond cycle of the same position look alike;
// the walk test therefore uses a pick-and-bond-only application.
std::vector<std::vector<int32_t>> positions(const std::deque<Cycle>& cycles)
{
    std::vector<std::vector<int32_t>> out;
    for (const Cycle& c : cycles)
        out.push_back({c.getMCIdx(), c.getSCIdx(), c.getDieIdx()});
    return out;
}

// Holds a recipe builder on the temporary database and a controller attached to the builder's
// bonder. A test fills the recipe, selects an application by name, calls BuildCycleSequence and
// reads bondingCycles() or getCyclesFullList().
class ControllerAcceptanceSequence : public engine::test::BasicEngineDbTest<> {
protected:
    // The engine log must be captured as well, because engineLogHas looks for the text of a
    // refused build there.
    ControllerAcceptanceSequence() : BasicEngineDbTest("quivra-seq", engine::test::kCaptureDbLog | engine::test::kCaptureEngineLog) {}

    void SetUp() override
    {
        // The base class goes first because the recipe builder is constructed on m_base, and the
        // controller comes last because it needs the builder's bonder.
        BasicEngineDbTest::SetUp();
        m_recipe = std::make_unique<RecipeBuilder>(m_base);
        m_controller = make(new AppController);
        m_controller->setBonder(m_recipe->bonder());
    }
    void TearDown() override
    {
        release(m_controller);  // its cycles give their dice back first
        // The builder was constructed on m_base, so it is destroyed before the base class tears
        // the database down.
        m_recipe.reset();
        BasicEngineDbTest::TearDown();
    }

    // Application "A" with one multi cell of one single cell holding the dice, in order.
    Application* oneCell(AppSpec spec, std::initializer_list<const char*> dice)
    {
        // The dice must already have been added with addDie; this only names them as positions of
        // the cell. A name given twice makes two positions of one die, so {"A", "A"} yields die
        // indexes 0 and 1.
        m_recipe->addSingleCell("SC1", dice);
        m_recipe->addMultiCell("MC1", {"SC1"});
        Application* app = m_recipe->addApplication("A", spec);
        RecipeBuilder::addBondSite(app, "MC1");
        // EXPECT rather than ASSERT, since gtest's fatal assertions return without a value and
        // cannot be used in a function that returns a pointer.
        EXPECT_EQ(m_controller->setCurrentApplication("A"), 1);
        return app;
    }

    // Matches a part of a line, so a caller may pass either the whole record or just its
    // description.
    bool engineLogHas(const std::string& part)
    {
        auto lines = takeEngineLog();
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }

    std::unique_ptr<RecipeBuilder> m_recipe;
    AppController* m_controller = nullptr;
};

TEST_F(ControllerAcceptanceSequence, DispenseCycleAndBondingOrderGiveTheGoldenOrders)
{
    // Catches dispense and bond cycles placed, grouped or interleaved against the
    // application's "Dispense Cycle" and "Bonding Order".
    struct Row {
        const char* name;
        AppSpec spec;
        std::vector<std::pair<const char*, DieSpec>> dice;
        std::vector<const char*> sites;
        std::vector<std::string> expected;
    };
    const DieSpec both{};
    // The first three DieSpec fields switch dispensing, stamping and bonding. Further down, a
    // fourth field gives the die's surface detection choice and a fifth its tool index.
    const DieSpec dispenseOnly{true, false, false};
    const DieSpec bondOnly{false, false, true};
    const DieSpec neither{false, false, false};
    const DieSpec stampOnly{false, true, false};
    // The AppSpec numbers are dispense cycle, surface detection, bonding order and segment size.
    // In the second row, {6, 0, 2, 2} closes a segment after every two dispenses: A and B are
    // dispensed and then bonded, C and E are dispensed but only E bonds, and F is left as a short
    // segment with no bond. A die that only stamps still gets a "D" cycle.
    const Row rows[] = {
        {"segment of two, as programmed", {6, 0, 0, 2}, {{"A", both}, {"B", both}, {"C", both}}, {"A", "B", "C"},
         {"D A", "D B", "B A", "B B", "D C", "B C"}},
        {"segment of two by die, five dispense and three bond",
         {6, 0, 2, 2},
         {{"A", both}, {"B", both}, {"C", dispenseOnly}, {"E", both}, {"F", dispenseOnly}},
         {"A", "B", "C", "E", "F"},
         {"D A", "D B", "B A", "B B", "D C", "D E", "B E", "D F"}},
        {"each die dispensed, then picked and bonded", {0, 0, 0, 2}, {{"A", both}, {"B", bondOnly}, {"C", stampOnly}},
         {"A", "B", "C"}, {"D A", "B A", "B B", "D C"}},
        {"dispense only", {1, 0, 0, 2}, {{"A", both}, {"B", bondOnly}, {"C", stampOnly}}, {"A", "B", "C"},
         {"D A", "D C"}},
        {"pick and bond only", {2, 0, 0, 2}, {{"A", both}, {"B", dispenseOnly}, {"C", bondOnly}}, {"A", "B", "C"},
         {"B A", "B C"}},
        {"dispense all, then pick and bond", {5, 0, 0, 2}, {{"A", both}, {"B", both}, {"C", both}}, {"A", "B", "C"},
         {"D A", "D B", "D C", "B A", "B B", "B C"}},
        {"dispense all by die without bonding: the dispense part regrouped",
         {5, 0, 2, 2},
         {{"A", dispenseOnly}, {"B", dispenseOnly}},
         {"A", "B", "A"},
         {"D A", "D A", "D B"}},
        {"by die regroups each die's positions", {0, 0, 2, 2}, {{"A", both}, {"B", bondOnly}}, {"A", "B", "A"},
         {"D A", "B A", "D A", "B A", "B B"}},
        {"a die that neither dispenses nor bonds gets no cycle", {0, 0, 0, 2}, {{"A", neither}, {"B", both}},
         {"A", "B"}, {"D B", "B B"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets a builder of its own, so the same names "SC1", "MC1" and "A" can be used
        // again with other dice and choices.
        RecipeBuilder recipe(m_base);
        m_controller->setBonder(recipe.bonder());
        for (const auto& [name, spec] : row.dice)
            recipe.addDie(name, spec);
        // The cell starts empty and its sites are appended from row.sites, which is separate from
        // row.dice so that a die can stand at several positions. With sites A, B, A and order by
        // die, both positions of A come before B.
        SC* cell = recipe.addSingleCell("SC1", {});
        for (const char* die : row.sites)
            cell->m_sites.append(new SiteParameter(die));
        recipe.addMultiCell("MC1", {"SC1"});
        RecipeBuilder::addBondSite(recipe.addApplication("A", row.spec), "MC1");
        ASSERT_EQ(m_controller->setCurrentApplication("A"), 1);
        EXPECT_EQ(m_controller->BuildCycleSequence(1), 1);
        EXPECT_EQ(describe(m_controller->bondingCycles()), row.expected);
        EXPECT_EQ(describe(*m_controller->getCyclesFullList()), row.expected) << "the full list is a copy";
        // The recipe is destroyed at the end of this iteration, so the controller has to let go of
        // it first. Selecting an unknown name returns 0, and the build after it has no application
        // to work from, which is why its result is not checked.
        ASSERT_EQ(m_controller->setCurrentApplication("none"), 0);  // gives the recipe's application back
        m_controller->BuildCycleSequence(1);                       // and its dice
    }
}

TEST_F(ControllerAcceptanceSequence, SplitCyclesMarksTheBondCyclesOfEachGroupAsOneSegment)
{
    // Catches segments that point at dispense cycles or span two groups.
    Die* a = m_recipe->addDie("A");
    Die* b = m_recipe->addDie("B");
    Die* c = m_recipe->addDie("C");
    std::deque<Cycle> result;
    std::vector<engine::CycleSegment> segments;
    // The input cycles carry no operation yet; the split makes a dispense and a bond cycle from
    // each, dispenses first. Both calls append to the same result, so segment indexes count from
    // its start, with last inclusive: A and B fill 0 to 3 with bonds at 2 and 3, then C fills 4
    // and 5 with its bond at 5.
    AppController::splitCycles({Cycle(a, 0, 0, 0), Cycle(b, 0, 0, 1)}, result, segments);
    AppController::splitCycles({Cycle(c, 0, 0, 2)}, result, segments);
    EXPECT_EQ(describe(result), (std::vector<std::string>{"D A", "D B", "B A", "B B", "D C", "B C"}));
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(std::vector<size_t>({segments[0].first, segments[0].last, segments[1].first, segments[1].last}),
              std::vector<size_t>({2, 3, 5, 5}));
    const size_t before = segments.size();
    // X only dispenses, so its group has no bond cycle that a segment could point at.
    Die* dispenser = m_recipe->addDie("X", {true, false, false});
    AppController::splitCycles({Cycle(dispenser, 0, 0, 3)}, result, segments);
    EXPECT_EQ(segments.size(), before) << "a group without bond cycles adds no segment";
}

TEST_F(ControllerAcceptanceSequence, SortSegmentsByToolChangesToolsOnlyInsideSegments)
{
    // Catches a tool change between segments, or an unknown tool sorted before known ones.
    std::vector<Die*> tool(5);
    for (int t = 1; t <= 3; ++t)
        tool[t] = m_recipe->addDie("T" + std::to_string(t), {false, false, true, 3, t});
    Die* unknown = m_recipe->addDie("U", {false, false, true, 3, -1});
    std::deque<Cycle> result{Cycle(tool[2], 0, 0, 0), Cycle(tool[1], 0, 0, 1),   // {1, 2}
                             Cycle(tool[3], 0, 1, 0), Cycle(tool[2], 0, 1, 1),   // {2, 3}
                             Cycle(unknown, 0, 2, 0), Cycle(tool[1], 0, 2, 1), Cycle(tool[3], 0, 2, 2)};  // {3, 1, -1}
    // Segment by segment, the tools {2, 1} become 1, 2; {3, 2} becomes 2, 3, so tool 2 stays on
    // across the border; {-1, 1, 3} becomes 3, 1, -1, so tool 3 stays on as well. Plain ascending
    // order in the last segment would put 1 first and cost a change at the border.
    AppController::sortSegmentsByTool(result, {{0, 1}, {2, 3}, {4, 6}});
    std::vector<int32_t> tools;
    for (const Cycle& c : result)
        tools.push_back(c.getToolIdx());
    EXPECT_EQ(tools, (std::vector<int32_t>{1, 2, 2, 3, 3, 1, -1}));

    // The start tool ranks before all others, the end tool after them, and the rest ascend; -1 as
    // start or end means no preference. As a tool being compared, -1 ranks behind a known tool.
    // The last row compares a tool with itself, which must give false, as a sort needs a strict
    // order.
    struct Row {
        int32_t start, end, a, b;
        bool before;
    } rows[] = {{-1, -1, 1, 2, true}, {-1, -1, 2, 1, false}, {2, -1, 2, 1, true}, {2, -1, 1, 2, false},
                {-1, 1, 1, 3, false}, {-1, 1, 3, 1, true},  {3, -1, -1, 1, false}, {3, -1, 1, -1, true},
                {2, 3, 4, 4, false}};
    for (const Row& r : rows)
        EXPECT_EQ((engine::ToolOrder{r.start, r.end}.before(r.a, r.b)), r.before)
            << r.start << " " << r.end << " " << r.a << " " << r.b;
}

TEST_F(ControllerAcceptanceSequence, SurfaceDetectionMarksFollowTheChoiceAndTheBondingOrder)
{
    // Catches surface detection marked on the wrong cycles, or marked at all when the
    // cycles are reordered by tool or by die.
    m_recipe->addDie("A", {false, false, true, 0});  // "Tip"
    m_recipe->addDie("B", {false, false, true, 3});  // "None"
    m_recipe->addDie("C", {false, false, true, 1});  // "Tool"
    m_recipe->addSingleCell("SC1", {"A", "B"});
    m_recipe->addSingleCell("SC2", {"C"});
    m_recipe->addMultiCell("MC1", {"SC1", "SC2"});
    m_recipe->addMultiCell("MC2", {"SC1"});
    Application* app = m_recipe->addApplication("A");
    RecipeBuilder::addBondSite(app, "MC1");
    RecipeBuilder::addBondSite(app, "MC2");
    ASSERT_EQ(m_controller->setCurrentApplication("A"), 1);
    // The application is pick and bond only, so the five marks match the five positions: A and B
    // in SC1, C in SC2, then A and B again in the second bond site. B is set to "None" and is not
    // marked under any choice. It is also the only die standing second in its cell, so choices 1
    // and 3 give equal marks here.
    struct Row {
        const char* name;
        int surface, order;
        std::vector<int32_t> expected;  // positions A B C A B
    } rows[] = {
        {"None", 0, 0, {0, 0, 0, 0, 0}},
        {"Each die as programmed", 1, 0, {1, 0, 1, 1, 0}},
        {"Once per Application", 2, 0, {1, 0, 0, 0, 0}},
        {"First in Single Cell", 3, 0, {1, 0, 1, 1, 0}},
        {"First in Multi Cell", 4, 0, {1, 0, 0, 1, 0}},
        {"First in Single Cell by tool number", 3, 1, {0, 0, 0, 0, 0}},
        {"First in Single Cell by die", 3, 2, {0, 0, 0, 0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RecipeBuilder::setApplication(app, {2, row.surface, row.order, 2});
        ASSERT_EQ(m_controller->BuildCycleSequence(1), 1);
        std::vector<int32_t> marks;
        for (const Cycle& c : m_controller->bondingCycles())
            marks.push_back(c.IsDetectSurface());
        EXPECT_EQ(marks, row.expected);
    }

    // Dispense all first, every die dispensing: the bond cycles follow an equal dispense
    // cycle, so none of them detects.
    RecipeBuilder::setApplication(app, {5, 3, 0, 2});
    // The dice were added as bond-only, so dispensing is switched on in each of them before the
    // rebuild. Each die found by name is given back with Forget.
    for (const char* name : {"A", "B", "C"}) {
        Die* die = engine::recipe::dieByName(*m_recipe->bonder(), name);
        RecipeBuilder::choice(die->m_cycleParams, "Dispensing", "Disable|Enable", 1);
        die->Forget();
    }
    ASSERT_EQ(m_controller->BuildCycleSequence(1), 1);
    for (const Cycle& c : m_controller->bondingCycles()) {
        // Dispense cycles are in the same sequence but say nothing about this rule, so they are
        // passed over.
        if (c.getCycleOperation() == BCO_PU_BOND) {
            EXPECT_EQ(c.IsDetectSurface(), 0);
        }
    }
}

TEST_F(ControllerAcceptanceSequence, TheWalkSkipsDisabledSitesAndKeepsTheirListPositions)
{
    // Catches indexes counted over enabled sites only, and a walk that goes on past a site
    // naming nothing (or stops too early).
    m_recipe->addDie("A");
    // "missing die" is never added to the recipe. It stands in the middle so that the A behind it
    // shows whether the walk stops at the bad name or steps over it.
    m_recipe->addSingleCell("SC1", {"A", "missing die", "A"});
    m_recipe->addSingleCell("SC2", {"A"});
    m_recipe->addMultiCell("MC1", {"SC1", "SC2"});
    // Built the same way: the unknown cell ends the multi cell after its first SC2, so an enabled
    // MC2 contributes just one position, {n, 0, 0}, where n is its place in the list of bond
    // sites.
    m_recipe->addMultiCell("MC2", {"SC2", "missing cell", "SC2"});
    struct Row {
        const char* name;
        std::vector<std::pair<const char*, bool>> sites;
        std::vector<std::vector<int32_t>> expected;
    } rows[] = {
        {"second site disabled: the third carries MCIdx 2",
         {{"MC2", true}, {"MC2", false}, {"MC2", true}},
         {{0, 0, 0}, {2, 0, 0}}},
        {"first site disabled", {{"MC2", false}, {"MC2", true}}, {{1, 0, 0}}},
        {"a cell naming no die ends that cell; one naming no cell ends that multi cell",
         {{"MC1", true}, {"MC2", true}},
         {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}},
        {"a bond site naming no multi cell ends the walk", {{"MC2", true}, {"nothing", true}, {"MC2", true}},
         {{0, 0, 0}}},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The applications pile up in one recipe, so each row needs a fresh name.
        const std::string name = "App" + std::to_string(n++);
        // With pick and bond only, each position reached gives one cycle, although A could
        // dispense too.
        Application* app = m_recipe->addApplication(name, {2, 0, 0, 2});
        for (const auto& [mc, enabled] : row.sites)
            RecipeBuilder::addBondSite(app, mc, enabled);
        ASSERT_EQ(m_controller->setCurrentApplication(name), 1);
        EXPECT_EQ(m_controller->BuildCycleSequence(1), 1);
        EXPECT_EQ(positions(m_controller->bondingCycles()), row.expected);
    }
}

TEST_F(ControllerAcceptanceSequence, RefusedRecipesBuildNothingAndSayWhy)
{
    // Catches an illegal choice built as if it were legal, and a refusal that changes the
    // full list.
    m_recipe->addDie("A", {false, false, true});
    m_recipe->addDie("B");
    // A bonds without dispensing, which is what the third row relies on: detection once per
    // application would fall on a die that the dispense-all order has not dispensed. No build has
    // succeeded before the loop, so the full list starts empty and must stay so.
    Application* app = oneCell({6, 0, 0, 0}, {"A", "B"});
    struct Row {
        const char* name;
        AppSpec spec;
        const char* logged;
    } rows[] = {
        {"segment size 0", {6, 0, 0, 0}, "ERROR 1001 OPERATION: AppController::arrangeDispenseCycles DESCRIPTION: Illegal dispense segment size"},
        {"negative segment size by die", {6, 0, 2, -3}, "Illegal dispense segment size"},
        {"surface detection before a die that does not dispense", {5, 2, 0, 2},
         "Surface Detection/Dispense order not supported"},
    };
    // Drops what the setup logged, so that the searches below look at lines from the refused
    // builds.
    takeEngineLog();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RecipeBuilder::setApplication(app, row.spec);
        EXPECT_EQ(m_controller->BuildCycleSequence(1), 0);
        EXPECT_TRUE(m_controller->getCyclesFullList()->empty());
        EXPECT_TRUE(engineLogHas(row.logged));
    }
    RecipeBuilder::setApplication(app, {0, 0, 0, 2});
    Parameter* dc = app->m_params.getPar("Dispense Cycle");
    // The choice list is widened first, so that "Other" is a valid value of the parameter and the
    // refusal has to come from the controller, which knows no such dispense cycle.
    ASSERT_EQ(dc->setChoices(std::string(engine::test::kDispenseCycleChoices) + "|Other"), 1);
    ASSERT_EQ(dc->setValString("Other"), 1);
    dc->Forget();
    EXPECT_EQ(m_controller->BuildCycleSequence(1), 0);
    EXPECT_TRUE(engineLogHas("Illegal dispense cycle"));

    // The same recipe with surface detection on pick and bond only builds.
    RecipeBuilder::setApplication(app, {2, 2, 0, 2});
    EXPECT_EQ(m_controller->BuildCycleSequence(1), 1);
}

TEST_F(ControllerAcceptanceSequence, ARebuildKeepsTheOperatorsEnableChoicesWhileTheCountStays)
{
    // Catches Enable choices lost on a rebuild, or carried onto a different list.
    m_recipe->addDie("A");
    Application* app = oneCell({0, 0, 0, 2}, {"A", "A"});
    ASSERT_EQ(m_controller->BuildCycleSequence(1), 1);
    // Two positions of A, each with a dispense and a bond, give four cycles: D A, B A, D A, B A.
    // Index 2, disabled next, is the second position's dispense.
    ASSERT_EQ(m_controller->getCyclesFullList()->size(), 4u);
    (*m_controller->getCyclesFullList())[2].putEnable(0);

    // Argument 0 carries the Enable choices over from the full list, and both lists must show the
    // result. Argument 1, used further down, starts with every cycle enabled.
    ASSERT_EQ(m_controller->BuildCycleSequence(0), 1);
    EXPECT_EQ(m_controller->bondingCycles()[2].getEnable(), 0);
    EXPECT_EQ((*m_controller->getCyclesFullList())[2].getEnable(), 0);

    ASSERT_EQ(m_controller->BuildCycleSequence(1), 1);
    EXPECT_EQ(m_controller->bondingCycles()[2].getEnable(), 1) << "the client's build enables every cycle";

    (*m_controller->getCyclesFullList())[2].putEnable(0);
    // A third position raises the count from 4 to 6. The old choices were tied to places in a list
    // of four, so they are dropped rather than carried to cycles they were not made for.
    SC* cell = engine::recipe::singleCellByName(*m_recipe->bonder(), "SC1");
    cell->m_sites.append(new SiteParameter("A"));
    cell->Forget();
    ASSERT_EQ(m_controller->BuildCycleSequence(0), 1);
    ASSERT_EQ(m_controller->bondingCycles().size(), 6u);
    for (const Cycle& c : m_controller->bondingCycles())
        EXPECT_EQ(c.getEnable(), 1) << "a changed count enables every cycle";
    (void)app;
}

TEST_F(ControllerAcceptanceSequence, LastBondOfDieAndFirstInSequenceLookAtTheRestOfTheSequence)
{
    // Catches a later bond of the same die missed, a disabled one counted, or a die
    // position found first when it came earlier.
    m_recipe->addDie("A");
    m_recipe->addDie("B");
    oneCell({2, 0, 0, 2}, {"B", "A", "A"});
    ASSERT_EQ(m_controller->BuildCycleSequence(1), 1);
    Die* a = engine::recipe::dieByName(*m_recipe->bonder(), "A");
    Die* b = engine::recipe::dieByName(*m_recipe->bonder(), "B");
    // The front cycle counts as the one being bonded, and only the cycles behind it are searched.
    // With B, A, A the front is B, so A still has bonds to come.
    EXPECT_EQ(m_controller->isLastBondOfDie(a), 0) << "a later bond of A remains";
    EXPECT_EQ(m_controller->isLastBondOfDie(b), 1) << "B's only bond is the front one";
    m_controller->bondingCycles()[1].putEnable(0);
    EXPECT_EQ(m_controller->isLastBondOfDie(a), 0) << "the enabled bond of A behind it";
    m_controller->bondingCycles()[2].putEnable(0);
    EXPECT_EQ(m_controller->isLastBondOfDie(a), 1) << "disabled cycles do not count";
    // With only the front cycle left there is nothing behind it to search, and the answer must be
    // 1 even though that cycle is B's.
    m_controller->bondingCycles().resize(1);
    EXPECT_EQ(m_controller->isLastBondOfDie(a), 1);
    a->Forget();
    b->Forget();

    // The edits above disabled and removed cycles, so the sequence is built afresh with all three
    // enabled.
    ASSERT_EQ(m_controller->BuildCycleSequence(1), 1);
    const auto& seq = m_controller->bondingCycles();
    EXPECT_TRUE(m_controller->isFirstInSequence(seq[2], 2));
    // Cycles are compared by their position indexes, so a null die is enough for the probe.
    // Position {0, 0, 1} is already at index 1, ahead of index 2.
    EXPECT_FALSE(m_controller->isFirstInSequence(Cycle(nullptr, 0, 0, 1), 2)) << "that position came earlier";
}

TEST_F(ControllerAcceptanceSequence, LastBondOfDieLeavesOutTheCyclesTheApplicationDoesNotRun)
{
    // Catches the application's LastBondingCycleIdx ignored (read as 0), or read when the
    // sequence was built rather than when asked.
    m_recipe->addDie("A");
    m_recipe->addDie("B");
    m_recipe->addDie("C");
    Application* app = oneCell({2, 0, 0, 2}, {"A", "B", "C", "A"});
    ASSERT_EQ(m_controller->BuildCycleSequence(1), 1);
    ASSERT_EQ(m_controller->bondingCycles().size(), 4u);
    Die* a = engine::recipe::dieByName(*m_recipe->bonder(), "A");
    // The value counts cycles left out at the end of A, B, C, A. With 1, only index 3 is left out,
    // but the walk still looks at the first cycle left out and finds A there. With 2, it stops
    // after C at index 2 and the last A is not seen.
    const struct {
        const char* name;
        int32_t last;
        int expected;
    } rows[] = {
        {"every cycle runs: the later bond of A counts", 0, 0},
        {"one left out: the walk stops only after the first cycle left out", 1, 0},
        {"two left out: the later bond of A is not reached", 2, 1},
        {"only the front one runs", 3, 1},
        {"a negative count leaves nothing out", -1, 0},
    };
    // The sequence is not rebuilt between rows, so a changed answer can only come from reading the
    // application's value at the time of the call.
    for (const auto& row : rows) {
        app->putLastBondingCycleIdx(row.last);
        EXPECT_EQ(m_controller->isLastBondOfDie(a), row.expected) << row.name;
    }
    a->Forget();
}

TEST_F(ControllerAcceptanceSequence, ACycleRecordComparesByPositionAndCopiesWhatItShould)
{
    // Catches equality on the operation, an assignment that takes the label, and a tool
    // index for a tool no longer among the tools.
    Die* a = m_recipe->addDie("A", {true, false, true, 3, 2});
    Die* gone = m_recipe->addDie("G", {true, false, true, 3, -1});
    Cycle dispense(a, 1, 2, 3, "first");
    dispense.setCycleOperation(BCO_DISPENSE);
    Cycle bond(a, 1, 2, 3);
    bond.setCycleOperation(BCO_PU_BOND);
    EXPECT_TRUE(dispense == bond);
    EXPECT_FALSE(dispense == Cycle(a, 1, 2, 4));

    Cycle fresh;
    EXPECT_EQ(std::vector<int32_t>({fresh.getMCIdx(), fresh.getSCIdx(), fresh.getDieIdx(), fresh.getEnable(),
                                    fresh.getDoBond()}),
              std::vector<int32_t>({-1, -1, -1, 1, 1}));

    Cycle target(gone, 0, 0, 0, "mine");
    // A value other than the default, so that the 0.0 checked after the assignment shows the old
    // height was replaced.
    target.setDetectedZ(0.5);
    target = dispense;
    EXPECT_EQ(target.getLabel().str(), "mine");
    EXPECT_EQ(target.getDie(), a);
    EXPECT_EQ(target.getCycleOperation(), BCO_DISPENSE);
    EXPECT_EQ(target.getDetectedZ(), 0.0);
    // An assignment that gave up its own die before taking the source's would lose it here, where
    // both are the same object.
    target = target;
    EXPECT_EQ(target.getDie(), a);
    // Unlike assignment, copy construction has no label of its own to keep and takes the source's.
    Cycle copy(dispense);
    EXPECT_EQ(copy.getLabel().str(), "first");

    EXPECT_EQ(bond.getToolIdx(), 2);
    // The die's tool index is -1 here, and a cycle with no die at all, like the default one,
    // answers the same.
    EXPECT_EQ(Cycle(gone, 0, 0, 0).getToolIdx(), -1);
    EXPECT_EQ(fresh.getToolIdx(), -1);
}

}  // namespace
