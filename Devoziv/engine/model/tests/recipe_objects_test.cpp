// Acceptance of the small recipe objects: die carriers, dispense sets and patterns, tips,
// pastes and users, on a real database in a temporary data root.

#include "engine/db/carriers.h"
#include "engine/db/dispense.h"
#include "engine/db/name_choice_parameter.h"
#include "engine/db/camera_format_parameter.h"
#include "engine/db/site_parameter.h"
#include "engine/db/tool.h"
#include "engine/db/user.h"
#include "engine/db/vision.h"
#include "model_fixture.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace modeltest {
namespace {

namespace fs = std::filesystem;

// One parameter as a line: name, type, units, value, choices, selectable, disable.
std::string describe(Parameter& p)
{
    // The letters before the numbers tag the fields: t type, u units, s selectable, d disable, c
    // teachable, with the category last in quotes. An untouched Up Height on a gel pack reads "Up
    // Height t2 u0 =0 [] s0 d0 c0 ''".
    return p.getName().str() + " t" + std::to_string(p.getType()) + " u" + std::to_string(p.getUnits()) + " =" +
           p.getValString().str() + " [" + p.getChoices().str() + "] s" + std::to_string(p.getSelectable()) + " d" +
           std::to_string(p.getDisable()) + " c" + std::to_string(p.getTeachable()) + " '" + p.getCategory().str() +
           "'";
}

// Comparing the whole vector checks count, order and content at once, so a missing, extra or
// swapped parameter fails a single EXPECT_EQ.
std::vector<std::string> describe(ParList& list)
{
    std::vector<std::string> out;
    for (uint32_t i = 0; i < list.Count(); ++i) {
        Parameter* p = list.Item(i);
        // An unreadable entry keeps its place as text, so the mismatch shows at the right index
        // instead of crashing the test.
        out.push_back(p ? describe(*p) : "(unreadable)");
        // Item hands out a held reference, and each one has to be given back here.
        if (p)
            p->Forget();
    }
    return out;
}

// ASSERT leaves only this helper when it fails; the calling test goes on, with the failure already
// recorded.
void setValue(ParList& list, const char* name, const char* value)
{
    Parameter* p = list.getPar(name);
    ASSERT_NE(p, nullptr) << name;
    // setValString answers 1 on success, unlike Store, which answers 0.
    ASSERT_EQ(p->setValString(value), 1) << name;
    p->Forget();
}

// A carrier of the kind whose die is known: 2 wide, 1 high.
template <class Carrier>
class KnownDie : public Carrier {
public:
    using Carrier::Carrier;
    // With the size fixed and reported as known, getDiePosition can run without any die stored in
    // the database.
    bool getDieSize(double& width, double& height) override
    {
        width = 2.0;
        height = 1.0;
        return true;
    }
};

// Lets one test body run over all kinds. The copy function takes the base class and casts down
// statically, so its source must come from the make function of the same row.
struct CarrierKind {
    const char* name;
    std::function<DieCarrier*(const char*)> make;
    std::function<DieCarrier*(const char*, DieCarrier&)> copy;
    bool ownSite;
};

// Finds the site through whichever base class carries it. The result is null for the kinds with
// ownSite false, and callers do not give it back.
CarrierSite* ownSiteOf(DieCarrier* c)
{
    if (auto* s = dynamic_cast<SingleCavityCarrier*>(c))
        return s->getSite();
    if (auto* g = dynamic_cast<GridCarrier*>(c))
        return g->getSite();
    return nullptr;
}

// The order matters: EachKindBuildsItsParametersInOrderWithTheirDefaults picks the rows by index,
// 0 for waffle up to 4 for grid. A new kind belongs at the end, with a row added there as well.
const CarrierKind kKinds[] = {
    {"waffle", [](const char* n) { return new WaffleCarrier(n); },
     [](const char* n, DieCarrier& s) { return new WaffleCarrier(n, static_cast<WaffleCarrier&>(s)); }, false},
    {"gel pack", [](const char* n) { return new GelPackCarrier(n); },
     [](const char* n, DieCarrier& s) { return new GelPackCarrier(n, static_cast<GelPackCarrier&>(s)); }, false},
    {"reel feeder", [](const char* n) { return new ReelFeederCarrier(n); },
     [](const char* n, DieCarrier& s) { return new ReelFeederCarrier(n, static_cast<ReelFeederCarrier&>(s)); }, true},
    {"workholder", [](const char* n) { return new WorkholderCarrier(n); },
     [](const char* n, DieCarrier& s) { return new WorkholderCarrier(n, static_cast<WorkholderCarrier&>(s)); }, true},
    {"grid", [](const char* n) { return new GridCarrier(n); },
     [](const char* n, DieCarrier& s) { return new GridCarrier(n, static_cast<GridCarrier&>(s)); }, true},
};

using RecipeObjectsAcceptanceCarriers = ModelTest;

// Fault caught: a carrier built with a missing, extra, misnamed, mistyped or misordered
// parameter, a wrong default, unit, choice list or flag, or the wrong type code.
TEST_F(RecipeObjectsAcceptanceCarriers, EachKindBuildsItsParametersInOrderWithTheirDefaults)
{
    // These lines are shared by several kinds. The grid's Up Height and Up Velocity have other
    // defaults and units, so its row spells them out.
    const std::string location = "Die Location t3 u1 =Center [Center|Top Left|Top Right|Bottom Left|Bottom Right] s1 d0 c0 ''";
    const std::string upHeight = "Up Height t2 u0 =0 [] s0 d0 c0 ''";
    const std::string upVelocity = "Up Velocity t2 u0 =1 [] s0 d0 c0 ''";
    const std::string rows = "Number of Rows t1 u1 =1 [] s0 d0 c0 ''";
    const std::string columns = "Number of Columns t1 u1 =1 [] s0 d0 c0 ''";
    const std::string dimension = "Dimension t3 u1 =2x2 [2x2|4x4] s1 d0 c0 ''";
    struct Row {
        const CarrierKind& kind;
        int32_t type;  // -1: not set
        std::vector<std::string> params;
    };
    // The parameters are listed in the order the constructor must add them. The grid's two
    // solenoid times are expected disabled (d1) while Bond Solenoid stands at its default No.
    const Row table[] = {
        {kKinds[0], DIE_CARRIER_WAFFLE, {location, rows, columns, dimension}},
        {kKinds[1], DIE_CARRIER_GEL_PACK, {upHeight, upVelocity, rows, columns, dimension}},
        {kKinds[2], DIE_CARRIER_REEL_FEEDER, {location, upHeight, upVelocity}},
        {kKinds[3], DIE_CARRIER_WORKHOLDER, {location, upHeight, upVelocity}},
        {kKinds[4],
         -1,
         {rows, columns, "X Index t2 u0 =2 [] s0 d0 c0 ''", "Y Index t2 u0 =2 [] s0 d0 c0 ''",
          "Touch Down Time t1 u2 =2000 [] s0 d0 c0 ''", "Touch Down Force t1 u3 =500 [] s0 d0 c0 ''",
          "Search Velocity t2 u4 =2 [] s0 d0 c0 ''", "Search Height t2 u0 =1 [] s0 d0 c0 ''",
          "Up Velocity t2 u4 =2 [] s0 d0 c0 ''", "Up Height t2 u0 =1 [] s0 d0 c0 ''",
          "Bond Solenoid t3 u1 =No [Yes|No] s1 d0 c0 ''", "Solenoid delay t1 u2 =1000 [] s0 d1 c0 ''",
          "Solenoid time t1 u2 =500 [] s0 d1 c0 ''"}},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.kind.name);
        DieCarrier* c = make(row.kind.make("C"));
        EXPECT_EQ(describe(c->m_params), row.params);
        // The grid row holds -1, so its type code is not checked.
        if (row.type >= 0) {
            EXPECT_EQ(c->getType(), row.type);
        }
        EXPECT_TRUE(c->getDieName().empty());
        // The pitches are members of the matrix kinds, not parameters, so the comparison of the
        // list above does not cover them.
        if (auto* m = dynamic_cast<MatrixCarrier*>(c)) {
            EXPECT_EQ(m->getXPitch(), 5.0);
            EXPECT_EQ(m->getYPitch(), 5.0);
        }
        CarrierSite* site = ownSiteOf(c);
        // Comparing the two flags checks both directions: a kind with ownSite must have a site,
        // and the others must have none.
        EXPECT_EQ(site != nullptr, row.kind.ownSite);
        if (site) {
            EXPECT_EQ(site->m_siteName.str(), "C");
            EXPECT_EQ(site->m_alias.str(), "C");
        }
        // Read back, the builder adds nothing (no duplicates) and keeps the values.
        ASSERT_EQ(c->Store(3), 0);
        // The id is taken while the object is still held; after release the pointer must not be
        // used.
        const int64_t id = c->GetID();
        release(c);
        reopen();
        // Loading through the base class also shows that the stored class comes back, because
        // ownSiteOf depends on the real type.
        c = load<DieCarrier>(id);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(describe(c->m_params), row.params);
        if (row.kind.ownSite) {
            ASSERT_NE(ownSiteOf(c), nullptr);
            EXPECT_TRUE(ownSiteOf(c)->IsStored()) << "the stored site, not a new one";
        }
        release(c);
    }
    // The grid's getters read its list.
    GridCarrier grid("sinter");
    // This grid is never stored, so the getters answer from the defaults the constructor set: "No"
    // reads as false, and 1 row by 1 column gives 1 cell.
    EXPECT_FALSE(grid.getBondSolenoid());
    EXPECT_EQ(grid.getTouchDownTime(), 2000);
    EXPECT_EQ(grid.getSolenoidDelay(), 1000);
    EXPECT_EQ(grid.getSpanX(), 2.0);
    EXPECT_EQ(grid.getCellCount(), 1);
}

using FirstHalfRepairAcceptanceRecipesCarriers = ModelTest;

// The names of the entries of a site's vision controller; "none" without one.
std::string visionEntriesOf(SiteParameter& site)
{
    // A missing controller answers "none" and a controller without entries answers "", so a
    // failure tells the two apart.
    Vision* vision = site.getVision();
    if (!vision) return "none";
    std::string names;
    for (uint32_t i = 0; i < vision->m_entries.GetNum(); ++i) {
        VisionDataEntry* e = nullptr;
        // Get answers 0 on success. An entry that cannot be read is left out of the text, which
        // then fails the caller's comparison.
        if (vision->m_entries.Get(e, i) != 0 || !e) continue;
        // The brackets mark where each name ends, so "[Pre bond align]" means exactly one entry
        // with exactly that name.
        names += "[" + e->getName().str() + "]";
        vision->m_entries.Unget(e);
    }
    return names;
}

// Fault caught: a carrier's own site built without the vision controller every new site
// has (it got one only when read back), and a controller that is not stored with it.
TEST_F(FirstHalfRepairAcceptanceRecipesCarriers, ANewCarriersOwnSiteHasItsVisionBeforeAnyReadBack)
{
    for (const CarrierKind& kind : kKinds) {
        if (!kind.ownSite) continue;
        SCOPED_TRACE(kind.name);
        DieCarrier* made = make(kind.make("Made"));
        // The copy is taken before the source has ever been stored, so it cannot rely on anything
        // read back from the database.
        DieCarrier* copied = make(kind.copy("Copied", *made));
        std::vector<int64_t> carriers, controllers;
        for (DieCarrier* carrier : {made, copied}) {
            CarrierSite* site = ownSiteOf(carrier);
            ASSERT_NE(site, nullptr);
            // This has to come before Store and reopen, since reading back would supply the
            // controller and hide that it was missing.
            EXPECT_EQ(visionEntriesOf(*site), "[Pre bond align]");
            EXPECT_EQ(site->getEnabled(), 1);
            EXPECT_EQ(site->getAlignmentFactor(), 1.0);
            EXPECT_EQ(site->getAlias().str(), carrier->getName().str());
            ASSERT_EQ(carrier->Store(3), 0);
            carriers.push_back(carrier->GetID());
            // The controller's id is noted after the carrier's Store, so it can be compared once
            // the database is reopened; 0 stands for no controller.
            controllers.push_back(site->getVision() ? site->getVision()->GetID() : 0);
        }
        release(copied);
        release(made);
        reopen();
        for (size_t i = 0; i < carriers.size(); ++i) {
            auto* carrier = load<DieCarrier>(carriers[i]);
            ASSERT_NE(carrier, nullptr);
            CarrierSite* site = ownSiteOf(carrier);
            ASSERT_NE(site, nullptr);
            ASSERT_NE(site->getVision(), nullptr);
            // A controller built afresh while reading would carry another id, so equal ids prove
            // it was stored along with the carrier.
            EXPECT_EQ(site->getVision()->GetID(), controllers[i]) << "the controller made with the site is stored";
            release(carrier);
        }
    }
}

// Fault caught: a copy that shares the source's site or parameters, loses its pitches,
// cavity size or edited values, or keeps the source's names.
TEST_F(RecipeObjectsAcceptanceCarriers, ACopyKeepsPitchesCavitySizesAndValuesAndGetsAnOwnSite)
{
    for (const CarrierKind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        DieCarrier* source = make(kind.make("Source"));
        // The die name differs from both carrier names, so finding "Copy" as the copy's die name
        // shows that it was replaced, not taken over.
        source->putDieName("Die A");
        source->setCavityLength(7.0);
        source->setCavityWidth(8.0);
        // Each kind gets one value that differs from its default: columns go from 1 to 4 on the
        // matrix kinds, and Up Height to 1.25 on the rest, from 0 or, on the grid, from 1. A copy
        // that fell back to defaults would show.
        if (auto* m = dynamic_cast<MatrixCarrier*>(source)) {
            m->setXPitch(2.5);
            m->setYPitch(3.5);
            setValue(source->m_params, carrier_par::kColumns, "4");
        } else {
            setValue(source->m_params, carrier_par::kUpHeight, "1.25");
        }
        ASSERT_EQ(source->Store(3), 0);
        // The snapshot is taken before the copy is made and serves twice: for the fresh copy and
        // again after it is read back.
        const std::vector<std::string> sourceParams = describe(source->m_params);

        DieCarrier* copy = make(kind.copy("Copy", *source));
        // The class number must match, or the copy would be read back as another kind.
        EXPECT_EQ(copy->GetClassIdentifier().GetClassNumber(), source->GetClassIdentifier().GetClassNumber());
        EXPECT_EQ(copy->getName().str(), "Copy");
        EXPECT_EQ(copy->getDieName().str(), "Copy");
        EXPECT_EQ(copy->getType(), source->getType());
        EXPECT_EQ(describe(copy->m_params), sourceParams);
        // The gel pack is the exception: its copy starts with a cavity size of 0, while the other
        // kinds take over 7 by 8.
        const bool gelPack = copy->getType() == DIE_CARRIER_GEL_PACK;
        EXPECT_EQ(copy->getCavityLength(), gelPack ? 0.0 : 7.0);
        EXPECT_EQ(copy->getCavityWidth(), gelPack ? 0.0 : 8.0);
        if (auto* m = dynamic_cast<MatrixCarrier*>(copy)) {
            EXPECT_EQ(m->getXPitch(), 2.5);
            EXPECT_EQ(m->getYPitch(), 3.5);
        }
        if (kind.ownSite) {
            ASSERT_NE(ownSiteOf(copy), nullptr);
            EXPECT_NE(ownSiteOf(copy), ownSiteOf(source));
            EXPECT_EQ(ownSiteOf(copy)->m_siteName.str(), "Copy");
            EXPECT_EQ(ownSiteOf(copy)->m_alias.str(), "Copy");
        }
        // Equal text is expected here, so only the addresses can show that the lists are separate.
        // Item holds both objects, hence the two Forget calls.
        Parameter* first = copy->m_params.Item(0);
        Parameter* sourceFirst = source->m_params.Item(0);
        EXPECT_NE(first, sourceFirst) << "the copy's parameters are its own";
        first->Forget();
        sourceFirst->Forget();

        ASSERT_EQ(copy->Store(3), 0);
        const int64_t copyId = copy->GetID();
        release(copy);
        release(source);
        reopen();
        copy = load<DieCarrier>(copyId);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(describe(copy->m_params), sourceParams);
        EXPECT_EQ(copy->getDieName().str(), "Copy");
        release(copy);
    }
    // Empties the log; this test makes no claim about the lines written while copying.
    takeLog();
}

// Fault caught: changeParlist that keeps edited values, leaves duplicates, or is not
// stored; setRows that needs a save to stick.
TEST_F(RecipeObjectsAcceptanceCarriers, ChangeParlistAndSetRowsReachTheDatabaseAtOnce)
{
    for (const CarrierKind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        DieCarrier* c = make(kind.make("C"));
        const std::vector<std::string> defaults = describe(c->m_params);
        ASSERT_EQ(c->Store(3), 0);
        for (uint32_t i = 0; i < c->m_params.Count(); ++i) {
            Parameter* p = c->m_params.Item(i);
            // "Top Right" is a choice of Die Location but not of the other string parameters, so
            // the results are not checked here. The numeric parameters make the difference: none
            // has 9 as its default.
            if (p->getType() == PT_STRING)
                p->setValString("Top Right");
            else
                p->setValString("9");
            p->Forget();
        }
        // The edited values go to the database first. If the defaults are there after reopening,
        // changeParlist itself must have stored them, as no Store follows it.
        ASSERT_EQ(c->Store(3), 0);
        ASSERT_NE(describe(c->m_params), defaults) << "precondition: the values were edited";
        // On a carrier 1 means success; the dispense set's method of the same name answers 0.
        EXPECT_EQ(c->changeParlist(), 1);
        const int64_t id = c->GetID();
        release(c);
        reopen();
        c = load<DieCarrier>(id);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(describe(c->m_params), defaults);

        // The numbers differ, so swapped rows and columns would be noticed; 3 by 2 gives 6
        // cavities.
        if (auto* m = dynamic_cast<MatrixCarrier*>(c)) {
            EXPECT_EQ(m->setRows(3), 1);
            EXPECT_EQ(m->setColumns(2), 1);
            release(c);
            reopen();  // no save in between
            // After release the old c is no longer valid, so the reloaded object is read into m.
            m = load<MatrixCarrier>(id);
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(m->getRows(), 3);
            EXPECT_EQ(m->getColumns(), 2);
            EXPECT_EQ(m->getCavityCount(), 6);
            // Hands the reloaded carrier to the common release below, which would otherwise get
            // the old pointer.
            c = m;
        }
        release(c);
    }
}

// Fault caught: a position computed by dividing by 0 columns or rows, or invented for an
// unknown die, or (0, 0) given without saying why.
TEST_F(RecipeObjectsAcceptanceCarriers, NoPositionWithoutColumnsRowsOrDieAndATraceLineSaysWhich)
{
    // Each row builds its own carrier, because a known die needs the KnownDie wrapper and an
    // unknown one the plain class.
    struct Row {
        const char* name;
        std::function<DieCarrier*()> make;
        const char* columns;  // nullptr: as built
        const char* rows;
        const char* traced;   // nullptr: a position and no line
        double x, y;
    };
    // Each refused row has a single reason. With 0 columns the rows keep their default of 1, and
    // the row with 0 rows sets 3 columns, so the traced text points to one cause.
    const Row table[] = {
        {"waffle, 0 columns", [] { return new KnownDie<WaffleCarrier>("W"); }, "0", nullptr, "has 0 columns", 0, 0},
        {"waffle, 0 rows", [] { return new KnownDie<WaffleCarrier>("W"); }, "3", "0", "has 0 rows", 0, 0},
        {"gel pack, 0 columns", [] { return new KnownDie<GelPackCarrier>("G"); }, "0", nullptr, "has 0 columns", 0, 0},
        {"waffle, unknown die", [] { return new WaffleCarrier("W"); }, "3", "2", "is not known", 0, 0},
        {"workholder, unknown die", [] { return new WorkholderCarrier("H"); }, nullptr, nullptr, "is not known", 0, 0},
        {"waffle 3 x 2, die 4, known die", [] { return new KnownDie<WaffleCarrier>("W"); }, "3", "2", nullptr,
         5.0 + 5.0, 5.0 + 2.5},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        // The deleter is release, so the carrier is given back on the continue below and when an
        // ASSERT leaves the test.
        std::unique_ptr<DieCarrier, void (*)(DieCarrier*)> c(row.make(), [](DieCarrier* p) { release(p); });
        // The row's function returns a bare new object. This takes the reference that the deleter
        // gives back.
        c->Remember();
        c->setCavityLength(10.0);
        c->setCavityWidth(5.0);
        if (row.columns)
            setValue(c->m_params, carrier_par::kColumns, row.columns);
        if (row.rows)
            setValue(c->m_params, carrier_par::kRows, row.rows);
        // Discards what the setup logged, so the lines taken later belong to getDiePosition alone.
        takeLog();
        // Starting at -1 shows that a refused position is really written as 0 and not just left
        // untouched.
        double x = -1, y = -1;
        // For the last row, die 4 in 3 columns is column 1 (4 % 3) and row 1 (4 / 3), counted from
        // 0. One pitch of 5 plus half the cavity, 10 / 2 and 5 / 2, gives the expected x 10 and y
        // 7.5.
        c->getDiePosition(4, x, y);
        EXPECT_EQ(x, row.x);
        EXPECT_EQ(y, row.y);
        const std::vector<std::string> lines = takeLog();
        if (!row.traced) {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        // Exactly one line is required, and stopping here keeps lines[0] from being read out of an
        // empty vector.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(row.traced), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(c->getName().str()), std::string::npos) << "names the carrier: " << lines[0];
    }
}

using RecipeObjectsAcceptanceDispense = ModelTest;

// Fault caught: a dispense set built with wrong parameters, a copy sharing the source's
// shape, a replaced shape left in the database, a tip comparison by identity.
TEST_F(RecipeObjectsAcceptanceDispense, SetsBuildCopyAndReplaceTheirShapes)
{
    auto* tip = make(new Tip("T1"));
    auto* paste = make(new Paste("P1"));
    ASSERT_EQ(tip->Store(0), 0);
    ASSERT_EQ(paste->Store(0), 0);
    auto* set = make(new DispenseSet(tip, paste));
    // Used twice: for the new set, and after the reload to show that changeParlist put the
    // defaults back.
    const std::vector<std::string> expected = {
        "Surface Detection t3 u1 =Enabled [Enabled|Disabled] s1 d0 c0 ''",
        "Search Height t2 u0 =1.5 [] s0 d0 c0 ''",
        "Search Force t1 u3 =400 [] s0 d0 c0 ''",
        "Search Velocity t2 u4 =5 [] s0 d0 c0 ''",
        "Ascend Velocity t2 u0 =10 [] s0 d0 c0 ''",
        "Dispensing Height t2 u0 =0.3 [] s0 d0 c0 ''",
        "Dispensing Pressure t1 u9 =10 [] s0 d0 c0 ''",
        "Dispensing Time t1 u2 =100 [] s0 d0 c0 ''",
        "Dwell Time t1 u2 =0 [] s0 d0 c0 ''",
        "Tail Release Height t2 u0 =0.35 [] s0 d0 c0 ''",
        "Tail Release Time t1 u2 =50 [] s0 d0 c0 ''",
        "Motor Reverse Time t1 u2 =50 [] s0 d0 c0 ''",
        "Drip Prevention t3 u1 =Disabled [Enabled|Disabled] s1 d0 c0 ''",
        "On Before Start Line t1 u2 =50 [] s0 d0 c0 ''",
        "Off Before Finish Line t1 u2 =50 [] s0 d0 c0 ''",
    };
    EXPECT_EQ(describe(set->getDispenseParameters()), expected);
    EXPECT_TRUE(set->getSurfaceDetection());
    EXPECT_FALSE(set->getDripPrevention());
    EXPECT_EQ(set->getSearchForce(), 400);
    EXPECT_EQ(set->getTailReleaseHeight(), 0.35);

    auto* shape = new DispenseShape;
    DispenseElement* e = shape->AddNewElement();
    // The 1.5 is a mark to look for in the copied shape. AddNewElement returns a held element, so
    // it is given back once the mark is set.
    e->getPoint()->putX(1.5);
    e->Forget();
    // The shape is handed over to the set, so the test does not release it. The call also stores
    // both, as the next check shows.
    ASSERT_EQ(set->putrefDispenseShape(shape), 0);
    EXPECT_FALSE(set->IsChanged()) << "stored with its shape";

    // A copy: same tip and paste, its own shape with equal elements.
    auto* copy = make(new DispenseSet("Copy", *set));
    ASSERT_NE(copy->m_shape, nullptr);
    // Different shape objects with an equal element count and the same x of 1.5 mean the elements
    // were copied and not shared.
    EXPECT_NE(copy->m_shape, set->m_shape);
    ASSERT_EQ(copy->m_shape->m_elements.GetNum(), 1u);
    DispenseElement* copied = nullptr;
    ASSERT_EQ(copy->m_shape->m_elements.Get(copied, 0), 0);
    EXPECT_EQ(copied->getPoint()->getX(), 1.5);
    copy->m_shape->m_elements.Unget(copied);
    EXPECT_TRUE(copy->sameTipAndPaste(*set));
    // A second tip that shares only the name. It is never stored by itself: the copy's Store(3)
    // has to take it along, since the reloaded copy is expected to have a tip named T1.
    auto* twin = make(new Tip("T1"));
    copy->putrefTip(twin);
    EXPECT_TRUE(copy->sameTipAndPaste(*set)) << "equal names, other objects";
    ASSERT_EQ(copy->Store(3), 0);

    // Replacing the shape deletes the old one from the database.
    const int64_t oldShape = shape->GetID();
    auto* replacement = new DispenseShape;
    ASSERT_EQ(set->putrefDispenseShape(replacement), 0);
    const int64_t replacementId = replacement->GetID();
    // The old shape is looked up by the id noted before the exchange, because its pointer may no
    // longer be valid.
    EXPECT_FALSE(stored(oldShape));
    // Dwell Time is moved away from its default of 0 so that changeParlist has something to undo;
    // the reloaded list must show 0 again.
    setValue(set->getDispenseParameters(), dispense_par::kDwellTime, "7");
    ASSERT_EQ(set->changeParlist(), 0);
    const int64_t setId = set->GetID(), copyId = copy->GetID();
    // The list type is spelled out because the pointers have different types and the compiler
    // could not deduce a common one.
    for (PtObject* o : std::initializer_list<PtObject*>{copy, set, twin, tip, paste})
        release(o);
    reopen();
    set = load<DispenseSet>(setId);
    copy = load<DispenseSet>(copyId);
    ASSERT_TRUE(set && copy);
    EXPECT_EQ(describe(set->getDispenseParameters()), expected);
    EXPECT_EQ(set->m_shape->GetID(), replacementId);
    EXPECT_EQ(copy->getName().str(), "Copy");
    EXPECT_EQ(copy->m_tip->getName().str(), "T1");
    EXPECT_EQ(copy->m_shape->m_elements.GetNum(), 1u);
    // Reading an object back must not mark it as changed.
    EXPECT_FALSE(set->IsChanged());
    release(set);
    release(copy);
}

using RecipeObjectsAcceptanceNames = ModelTest;

// Fault caught: a tip or paste renamed onto another's name (two objects a name lookup
// cannot tell apart), or an accepted name that needs a save to stick.
TEST_F(RecipeObjectsAcceptanceNames, ARenameToAUsedNameIsRefusedAndAnAcceptedOneIsStoredAtOnce)
{
    // The functions hide whether a row is about tips or pastes, so both go through the same steps
    // as PtObject.
    struct Row {
        const char* kind;
        std::function<PtObject*(const char*)> make;
        std::function<int(PtObject*, const char*)> rename;
        std::function<std::string(PtObject*)> name;
    };
    const Row table[] = {
        {"tip", [](const char* n) { return new Tip(n); },
         [](PtObject* o, const char* n) { return static_cast<Tip*>(o)->putName(n); },
         [](PtObject* o) { return static_cast<Tip*>(o)->getName().str(); }},
        {"paste", [](const char* n) { return new Paste(n); },
         [](PtObject* o, const char* n) { return static_cast<Paste*>(o)->putName(n); },
         [](PtObject* o) { return static_cast<Paste*>(o)->getName().str(); }},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.kind);
        PtObject* a = make(row.make("A"));
        PtObject* b = make(row.make("B"));
        ASSERT_EQ(a->Store(0), 0);
        ASSERT_EQ(b->Store(0), 0);
        takeLog();
        // putName answers 0 for a refusal and 1 for success. The name must stay "B" and exactly
        // one error line must appear.
        EXPECT_EQ(row.rename(b, "A"), 0);
        EXPECT_EQ(row.name(b), "B");
        const std::vector<std::string> lines = takeLog();
        ASSERT_EQ(lines.size(), 1u) << "the refusal is reported";
        EXPECT_NE(lines[0].find("ERROR 1001"), std::string::npos) << lines[0];
        // A lookup for "B" finds this very object, which must not count as a clash.
        EXPECT_EQ(row.rename(b, "B"), 1) << "its own name";
        EXPECT_EQ(row.rename(b, "C"), 1);
        const int64_t id = b->GetID();
        release(a);
        release(b);
        reopen();  // no save in between
        // Loaded by id as a plain PtObject; the row's name function then casts it, so the id must
        // still belong to the same class.
        b = load<PtObject>(id);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(row.name(b), "C");
        release(b);
    }
}

// Fault caught: a password stored in clear or handed out, matched loosely, or a user change
// that needs a save to stick.
TEST_F(RecipeObjectsAcceptanceNames, UserChangesAreStoredAtOnceAndThePasswordOnlyAsAHash)
{
    // Long, unusual texts, so that finding one in the files' bytes cannot be a coincidence.
    const std::string first = "Q7-first-Secret", second = "Q7-second-Secret";
    auto* user = make(new User("op", first, USER_OPERATOR));
    ASSERT_EQ(user->Store(3), 0);
    // setPassword answers true on success, while setName and setCategory answer 0.
    ASSERT_TRUE(user->setPassword(second));
    EXPECT_EQ(user->setName("operator"), 0);
    EXPECT_EQ(user->setCategory(USER_OPERATOR_PLUS), 0);
    EXPECT_TRUE(user->getPassword().empty());
    const int64_t id = user->GetID();
    release(user);
    reopen();  // no save
    user = load<User>(id);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->getName().str(), "operator");
    EXPECT_EQ(user->getCategory(), USER_OPERATOR_PLUS);
    struct Attempt {
        std::string text;
        bool accepted;
    };
    // Only the exact current password may pass. The others are the replaced one, the current one
    // with a trailing space, the same in lower case, and an empty text.
    for (const Attempt& a : {Attempt{second, true}, Attempt{first, false}, Attempt{second + " ", false},
                             Attempt{"q7-second-secret", false}, Attempt{"", false}}) {
        EXPECT_EQ(user->checkPassword(a.text), a.accepted) << a.text;
    }
    release(user);
    // The first password was in place during the first Store, so both are searched for: a replaced
    // password must not linger in the data or index file either.
    for (const char* file : {"objects.dat", "objects.idx"}) {
        std::ifstream in(fs::path(m_base->GetPhysicalName().str()) / file, std::ios::binary);
        // The whole file is read as raw bytes; find also searches past zero bytes. The extra
        // parentheses keep this from being parsed as a function declaration.
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes.find(first), std::string::npos) << file;
        EXPECT_EQ(bytes.find(second), std::string::npos) << file;
    }
}

using FoundationRepairAcceptanceNameChoiceModel = ModelTest;

// Fault caught: the tool and tip lists answering "" with objects stored, a tool of another
// type listed, and a copied list turning the choice parameters into plain ones (class 102,
// "Camera Format" without its camera).
TEST_F(FoundationRepairAcceptanceNameChoiceModel, ListsComeFromTheStoredObjectsAndCopiesKeepTheirClass)
{
    std::vector<PtObject*> objects;
    // The two stampers are stored apart to show that the lists filter by type. "Any" belongs in
    // neither tool list, while the ultrasonic tool counts as a pick-up tool.
    for (auto [name, type] : std::initializer_list<std::pair<const char*, int32_t>>{
             {"Stamp A", TOOL_TYPE_STAMPER}, {"Pick", TOOL_TYPE_PICKUP}, {"Any", TOOL_TYPE_ANY},
             {"Stamp B", TOOL_TYPE_STAMPER}, {"Sonic", TOOL_TYPE_ULTRASONIC}}) {
        objects.push_back(make(new Tool(name, type)));
    }
    objects.push_back(make(new Tip("Tip 1")));
    objects.push_back(make(new Paste("Paste 1")));
    for (PtObject* o : objects)
        ASSERT_EQ(o->Store(0), 0);

    ParList* list = newList();
    sysObj* camera = nullptr;  // the camera classes come later; the pointer is what is kept
    auto* cameraFormat = new CameraFormatParameter(camera);
    // A made-up address that is only compared, never followed. It shows whether the copied
    // parameter keeps its camera pointer.
    cameraFormat->m_camera = reinterpret_cast<sysObj*>(0x10);
    for (Parameter* p : std::initializer_list<Parameter*>{new StamperToolNameParameter, new PickupToolNameParameter,
                                                          new TipChoiceParameter, new PasteDisp2, cameraFormat})
        list->add(p, 1);
    struct Expect {
        const char* name;
        uint16_t classNo;
        const char* choices;
    };
    // The entries follow the order in which the parameters were added, since they are compared by
    // index. The choices stand in the order the objects were stored.
    const Expect expected[] = {
        {"Stamper Tool Name", 107, "Stamp A|Stamp B"}, {"Pickup Tool Name", 106, "Pick|Sonic"},
        {"Tip", 104, "Tip 1"},                         {"Paste Disp2", 223, "Paste 1"},
        {"Camera Format", 204, ""},
    };
    // Copying the list has to create each parameter with its own class; the loop runs the same
    // checks on the original and the copy.
    ParList copy(*list);
    for (ParList* l : {list, &copy}) {
        SCOPED_TRACE(l == list ? "list" : "copy");
        ASSERT_EQ(l->Count(), std::size(expected));
        for (uint32_t i = 0; i < l->Count(); ++i) {
            Parameter* p = l->Item(i);
            EXPECT_EQ(p->getName().str(), expected[i].name);
            EXPECT_EQ(p->GetClassIdentifier().GetClassNumber(), expected[i].classNo);
            EXPECT_EQ(p->getChoices().str(), expected[i].choices) << expected[i].name;
            // getChoices builds its answer from the stored objects, so the member that would be
            // saved must stay empty.
            EXPECT_TRUE(p->m_choices.empty()) << "the choices are not stored";
            if (auto* f = dynamic_cast<CameraFormatParameter*>(p)) {
                EXPECT_EQ(f->m_camera, reinterpret_cast<sysObj*>(0x10));
            }
            p->Forget();
        }
    }
    // A value names an object by its name; a gone name gives -1.
    Parameter* pickup = list->getPar("Pickup Tool Name");
    // In "Pick|Sonic" the index counts from 0, so Sonic is 1.
    ASSERT_EQ(pickup->setValString("Sonic"), 1);
    EXPECT_EQ(pickup->getChoiceIndex(), 1);
    // The text is accepted although it is not among the choices; only getChoiceIndex tells that it
    // matches none of them.
    ASSERT_EQ(pickup->setValString("Any"), 1);
    EXPECT_EQ(pickup->getChoiceIndex(), -1) << "a TOOL_TYPE_ANY tool is not a pick-up tool";
    pickup->Forget();
    copy.deleteAll();
    cameraFormat->m_camera = nullptr;
    list->deleteAll();
    release(list);
    for (PtObject* o : objects)
        release(o);
}

}  // namespace
}  // namespace modeltest
