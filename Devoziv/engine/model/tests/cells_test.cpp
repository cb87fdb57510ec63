// Acceptance of single cells, trays and multi cells with the matrix generators, on a real
// database in a temporary data root; the manual matrix and the single-cell lookup through a
// running session's bonder.

#include "bonder_session_fixture.h"
#include "engine/db/carriers.h"
#include "engine/db/cell.h"
#include "engine/db/tray.h"
#include "engine/db/vision.h"
#include "engine/testing/par_values.h"
#include "odb/storage.h"
#include "recipe_fixture.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace modeltest {
namespace {

using engine::test::setPar;
using engine::test::parText;

// One parameter as a line: name, type (2 double, 3 string), units (0 length, 1 none),
// value, choices, selectable.
std::vector<std::string> describe(ParList& list)
{
    std::vector<std::string> out;
    for (uint32_t i = 0; i < list.Count(); ++i) {
        Parameter* p = list.Item(i);
        if (!p) {
            out.push_back("(unreadable)");
            continue;
        }
        out.push_back(p->getName().str() + " t" + std::to_string(p->getType()) + " u" +
                      std::to_string(p->getUnits()) + " =" + p->getValString().str() + " [" + p->getChoices().str() +
                      "] s" + std::to_string(p->getSelectable()));
        p->Forget();
    }
    return out;
}

// Each site as "alias name (x, y) z [ref1 - ref2]" with numbers to three decimals.
std::string num(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", std::abs(v) < 5e-4 ? 0.0 : v);
    return buf;
}
std::vector<std::string> describe(SiteParams& sites)
{
    std::vector<std::string> out;
    for (int32_t i = 0; i < sites.Count(); ++i) {
        SiteParameter* s = sites.Item(i);
        if (!s) {
            out.push_back("(unreadable)");
            continue;
        }
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        s->GetFirstRefPoint(x1, y1);
        s->GetSecondRefPoint(x2, y2);
        std::string line = s->getAlias().str() + " " + s->getName().str() + " (" + num(s->getX()) + ", " +
                           num(s->getY()) + ") " + num(s->getZ()) + " [" + num(x1) + "," + num(y1) + " - " + num(x2) +
                           "," + num(y2) + "]";
        if (auto* c = dynamic_cast<CarrierSite*>(s))
            line += " on " + (c->getCarrier() ? c->getCarrier()->getName().str() : std::string("-"));
        out.push_back(line);
        s->Forget();
    }
    return out;
}

std::vector<std::string> entryNames(Vision* vision)
{
    std::vector<std::string> out;
    if (!vision)
        return out;
    for (uint32_t i = 0; i < vision->m_entries.GetNum(); ++i) {
        VisionDataEntry* e = nullptr;
        if (vision->m_entries.Get(e, i) != 0)
            continue;
        std::string line = e->getName().str() + ":";
        for (int32_t c = 0; c < e->getConfigurationCount(); ++c) {
            VFuncConfig* config = e->getConfiguration(c);
            line += " " + config->getName().str() + "=" + std::to_string(config->getEpCount());
            config->Forget();
        }
        line += " active " + std::to_string(e->getActiveConfigIdx());
        out.push_back(line);
        vision->m_entries.Unget(e);
    }
    return out;
}

const std::vector<std::string> kCellVision = {"1st Cam Align: 1p=2 2p=4 active 0", "1st Cam Ink dot: 1p=2 active 0"};

using MP = MC::Point;

class DieAndCellAcceptanceCells : public RecipeTest {};

// Fault caught: a parameter missing, misnamed (the multi cell's two blanks lost), out of
// order or at a wrong default; a cell without its vision tasks; a tray with a controller.
TEST_F(DieAndCellAcceptanceCells, NewCellsHoldTheirParametersAndVisionTasks)
{
    SC* sc = make(new SC("cell"));
    MC* mc = make(new MC("multi"));
    Tray* tray = make(new Tray("tray"));
    const std::vector<std::string> scList = {
        "Ink Dot t3 u1 =Disable [Before Align|After Align|Disable] s1",
        "Shape t3 u1 =Rectangular [Rectangular|Circular] s1",
        "Width (X Dimension) t2 u0 =50 [] s0",
        "Height (Y Dimension) t2 u0 =40 [] s0",
        "Eyepoints t3 u1 =Enable [Disable|Enable] s1",
    };
    const std::vector<std::string> mcList = {
        "Ink Dot t3 u1 =Disable [Before Align|After Align|Disable] s1",
        "Length (X Dimension) t2 u0 =50 [] s0",
        "Width  (Y Dimension) t2 u0 =40 [] s0",
        "Height (Z Dimension) t2 u0 =5 [] s0",
        "Eyepoints t3 u1 =Enable [Disable|Enable] s1",
    };
    const std::vector<std::string> trayList = {"Width (X Dimension) t2 u0 =50 [] s0",
                                               "Height (Y Dimension) t2 u0 =40 [] s0"};
    ASSERT_EQ(sc->Store(3), 0);
    ASSERT_EQ(mc->Store(3), 0);
    ASSERT_EQ(tray->Store(3), 0);
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "new" : "read back");
        EXPECT_EQ(describe(sc->m_params), scList);
        EXPECT_EQ(describe(mc->m_params), mcList);
        EXPECT_EQ(describe(tray->m_params), trayList);
        EXPECT_EQ(entryNames(sc->getVision()), kCellVision);
        EXPECT_EQ(entryNames(mc->getVision()), kCellVision);
        EXPECT_EQ(sc->m_sites.Count() + mc->m_sites.Count() + tray->m_sites.Count(), 0);
        EXPECT_EQ(sc->getInkDot(), 2);
        EXPECT_TRUE(sc->isEyepointsEnabled());
        EXPECT_DOUBLE_EQ(sc->m_params.doubleValue(cell_par::kWidthX), 50.0);
        EXPECT_DOUBLE_EQ(mc->getHeight(), 5.0);
        EXPECT_FALSE(mc->m_params.exists("Width (Y Dimension)")) << "one blank finds nothing";
        if (pass == 0) {
            const int64_t ids[] = {sc->GetID(), mc->GetID(), tray->GetID()};
            release(sc);
            release(mc);
            release(tray);
            reopen();
            sc = load<SC>(ids[0]);
            mc = load<MC>(ids[1]);
            tray = load<Tray>(ids[2]);
            ASSERT_TRUE(sc && mc && tray);
        }
    }
    release(sc);
    release(mc);
    release(tray);
}

// Fault caught: the settings read from the wrong choice or text.
TEST_F(DieAndCellAcceptanceCells, InkDotAndEyepointSettingsFollowTheirParameters)
{
    SC* sc = make(new SC("cell"));
    MC* mc = make(new MC("multi"));
    struct Row {
        const char* inkDot;
        const char* eyepoints;
        int32_t index;
        bool enabled;
    };
    for (const Row& row : {Row{"Before Align", "Disable", 0, false}, Row{"After Align", "Enable", 1, true},
                           Row{"Disable", "Disable", 2, false}}) {
        SCOPED_TRACE(row.inkDot);
        for (ParList* list : {&sc->m_params, &mc->m_params}) {
            setPar(*list, cell_par::kInkDot, row.inkDot);
            setPar(*list, cell_par::kEyepoints, row.eyepoints);
        }
        EXPECT_EQ(sc->getInkDot(), row.index);
        EXPECT_EQ(mc->getInkDot(), row.index);
        EXPECT_EQ(sc->isEyepointsEnabled(), row.enabled);
        EXPECT_EQ(mc->isEyepointsEnabled(), row.enabled);
    }
    release(sc);
    release(mc);
}

// Fault caught: changeParlist that leaves an edited value, loses the sites or the vision
// tasks, or is not stored; a cell read back without a parameter it lacked in storage.
TEST_F(DieAndCellAcceptanceCells, ChangeParlistAndActivationRestoreDefaultsAndKeepTheRest)
{
    SC* sc = make(new SC("cell"));
    ASSERT_EQ(sc->addSite("S1"), 1);
    setPar(sc->m_params, cell_par::kShape, "Circular");
    Vision* vision = sc->getVision();
    ASSERT_EQ(sc->changeParlist(), 1);
    EXPECT_EQ(parText(sc->m_params, cell_par::kShape), "Rectangular");
    EXPECT_EQ(sc->getVision(), vision);
    sc = reloadWithoutSaving(sc);
    ASSERT_NE(sc, nullptr);
    EXPECT_EQ(parText(sc->m_params, cell_par::kShape), "Rectangular");
    EXPECT_EQ(describe(sc->m_sites).size(), 1u);
    EXPECT_EQ(entryNames(sc->getVision()), kCellVision);
    release(sc);  // nothing stays held across the next reopen

    // A record without "Eyepoints" and with an edited width: it gains the one, keeps the other.
    MC* mc = make(new MC("multi"));
    mc->m_params.removePar(cell_par::kEyepoints);
    setPar(mc->m_params, cell_par::kLengthX, "12.5");
    mc = storeAndReload(mc);
    ASSERT_NE(mc, nullptr);
    EXPECT_EQ(parText(mc->m_params, cell_par::kEyepoints), "Enable");
    EXPECT_EQ(parText(mc->m_params, cell_par::kLengthX), "12.5");
    EXPECT_EQ(mc->m_params.Count(), 5u);
    release(mc);
}

// Fault caught: a copy sharing its parameters, sites or vision controller with the source,
// so that editing the copy changes the source; a copy whose sites are lost on reload.
TEST_F(DieAndCellAcceptanceCells, CopiesHaveTheirOwnParametersSitesAndVisionControllers)
{
    SC* sc = make(new SC("cell"));
    sc->putWidth(3.0);
    sc->putHeight(2.0);
    ASSERT_EQ(sc->addSite("S1"), 1);
    MC* mc = make(new MC("multi"));
    ASSERT_EQ(mc->addAutoMatrix("cell", "A", 1.0, 1, 2, MP{0, 0}, MP{1, -1}, MP{4, 0}), 1);
    ASSERT_EQ(sc->Store(3), 0);

    SC* scCopy = make(new SC("cell copy", *sc));
    MC* mcCopy = make(new MC("multi copy", *mc));
    EXPECT_TRUE(scCopy->isDimTaught()) << "a cell's copy keeps its taught size flags";
    struct Row {
        const char* name;
        ParList* source;
        ParList* copy;
        SiteParams* sourceSites;
        SiteParams* copySites;
        Vision* sourceVision;
        Vision* copyVision;
    };
    for (const Row& row : {Row{"single cell", &sc->m_params, &scCopy->m_params, &sc->m_sites, &scCopy->m_sites,
                               sc->getVision(), scCopy->getVision()},
                           Row{"multi cell", &mc->m_params, &mcCopy->m_params, &mc->m_sites, &mcCopy->m_sites,
                               mc->getVision(), mcCopy->getVision()}}) {
        SCOPED_TRACE(row.name);
        const std::vector<std::string> params = describe(*row.source);
        const std::vector<std::string> sites = describe(*row.sourceSites);
        ASSERT_EQ(describe(*row.copy), params);
        ASSERT_EQ(describe(*row.copySites), sites);
        ASSERT_NE(row.copyVision, nullptr);
        EXPECT_NE(row.copyVision, row.sourceVision);
        EXPECT_EQ(entryNames(row.copyVision), kCellVision);

        setPar(*row.copy, cell_par::kInkDot, "After Align");
        SiteParameter* site = row.copySites->Item(0);
        ASSERT_NE(site, nullptr);
        SiteParameter* sourceSite = row.sourceSites->Item(0);
        EXPECT_NE(site, sourceSite);
        EXPECT_NE(site->getVision(), sourceSite->getVision());
        sourceSite->Forget();
        site->putX(99.0);
        site->Forget();
        EXPECT_EQ(describe(*row.source), params);
        EXPECT_EQ(describe(*row.sourceSites), sites);
    }
    ASSERT_EQ(scCopy->Store(3), 0);
    ASSERT_EQ(mcCopy->Store(3), 0);
    // Read back in a reopened database, each keeps its own.
    std::vector<std::string> expected;
    for (SiteParams* sites : {&sc->m_sites, &scCopy->m_sites, &mc->m_sites, &mcCopy->m_sites})
        for (const std::string& line : describe(*sites)) expected.push_back(line);
    const int64_t ids[] = {sc->GetID(), scCopy->GetID(), mc->GetID(), mcCopy->GetID()};
    for (PtObject* o : std::initializer_list<PtObject*>{sc, scCopy, mc, mcCopy}) release(o);
    reopen();
    sc = load<SC>(ids[0]);
    scCopy = load<SC>(ids[1]);
    mc = load<MC>(ids[2]);
    mcCopy = load<MC>(ids[3]);
    ASSERT_TRUE(sc && scCopy && mc && mcCopy);
    std::vector<std::string> read;
    for (SiteParams* sites : {&sc->m_sites, &scCopy->m_sites, &mc->m_sites, &mcCopy->m_sites})
        for (const std::string& line : describe(*sites)) read.push_back(line);
    EXPECT_EQ(read, expected);
    EXPECT_EQ(parText(mcCopy->m_params, cell_par::kInkDot), "After Align");
    EXPECT_EQ(parText(mc->m_params, cell_par::kInkDot), "Disable");
    EXPECT_NE(mcCopy->getVision(), mc->getVision());
    for (PtObject* o : std::initializer_list<PtObject*>{sc, scCopy, mc, mcCopy}) release(o);
}

// ---------------------------------------------------------------------------------------
// Multi cell generators

class DieAndCellAcceptanceMultiCell : public RecipeTest {};

// Fault caught: the circle taking cells cut by it, numbering skipped cells, or placing the
// centres and corners wrongly; the sites lost on reload.
TEST_F(DieAndCellAcceptanceMultiCell, CircleExampleGivesNineSitesRowByRow)
{
    MC* mc = make(new MC("multi"));
    ASSERT_EQ(mc->addCircleMatrix("cell", "P", 2.0, 1.0, 1.0, MP{0, 0}, MP{1, -1}, MP{2, -2}), 1);
    std::vector<std::string> expected;
    int n = 0;
    for (double y : {-0.5, -1.5, -2.5})
        for (double x : {0.5, 1.5, 2.5}) {
            expected.push_back("P_" + std::to_string(++n) + " cell (" + num(x) + ", " + num(y) + ") 2.000 [" +
                               num(x - 0.5) + "," + num(y + 0.5) + " - " + num(x + 0.5) + "," + num(y - 0.5) + "]");
        }
    EXPECT_EQ(describe(mc->m_sites), expected);
    EXPECT_EQ(expected[1], "P_2 cell (1.500, -0.500) 2.000 [1.000,0.000 - 2.000,-1.000]");
    EXPECT_EQ(expected[3].substr(0, 24), "P_4 cell (0.500, -1.500)");
    mc = reloadWithoutSaving(mc);
    ASSERT_NE(mc, nullptr);
    EXPECT_EQ(describe(mc->m_sites), expected) << "the generator stored the multi cell";
    release(mc);
}

// Fault caught: aliases numbered column by column, the 1 x 1 case dividing by zero, rows
// not one row pitch apart, points used in the machine frame instead of the cell's.
TEST_F(DieAndCellAcceptanceMultiCell, AutoMatrixNumbersRowByRowInTheCellsFrame)
{
    MC* mc = make(new MC("multi"));
    ASSERT_EQ(mc->addAutoMatrix("cell", "one", 0.5, 1, 1, MP{1, 2}, MP{2, 1}, MP{9, 9}), 1);
    ASSERT_EQ(mc->addAutoMatrix("cell", "m", 0.5, 2, 3, MP{0, 0}, MP{1, -1}, MP{4, -3}), 1);
    const std::vector<std::string> expected = {
        "one_1 cell (1.500, 1.500) 0.500 [1.000,2.000 - 2.000,1.000]",
        "m_1 cell (0.500, -0.500) 0.500 [0.000,0.000 - 1.000,-1.000]",
        "m_2 cell (2.500, -0.500) 0.500 [2.000,0.000 - 3.000,-1.000]",
        "m_3 cell (4.500, -0.500) 0.500 [4.000,0.000 - 5.000,-1.000]",
        "m_4 cell (0.500, -3.500) 0.500 [0.000,-3.000 - 1.000,-4.000]",
        "m_5 cell (2.500, -3.500) 0.500 [2.000,-3.000 - 3.000,-4.000]",
        "m_6 cell (4.500, -3.500) 0.500 [4.000,-3.000 - 5.000,-4.000]",
    };
    EXPECT_EQ(describe(mc->m_sites), expected);
    // The same prefix again is refused: a second site of the same alias could not be told
    // apart from the first.
    EXPECT_EQ(mc->addAutoMatrix("cell", "one", 0.5, 1, 1, MP{1, 2}, MP{2, 1}, MP{9, 9}), 0);
    EXPECT_EQ(describe(mc->m_sites), expected);
    // Points shown twice: sites stacked on one another, or of no size.
    EXPECT_EQ(mc->addAutoMatrix("cell", "same", 0.5, 3, 3, MP{1, 2}, MP{1, 2}, MP{1, 2}), 0);
    EXPECT_EQ(mc->addAutoMatrix("cell", "stacked", 0.5, 2, 2, MP{1, 2}, MP{2, 1}, MP{1, 2}), 0);
    EXPECT_EQ(describe(mc->m_sites), expected);

    // A multi cell turned by 90 degrees: the points are turned back by 270 into its frame.
    MC* turned = make(new MC("turned"));
    turned->putTheta(90.0);
    ASSERT_EQ(turned->addAutoMatrix("cell", "t", 0.0, 1, 1, MP{1, 0}, MP{2, 0}, MP{1, 0}), 1);
    EXPECT_EQ(describe(turned->m_sites),
              (std::vector<std::string>{"t_1 cell (0.000, -1.500) 0.000 [0.000,-1.000 - 0.000,-2.000]"}));
    release(mc);
    release(turned);
}

// Fault caught: a matrix test that misses the last number, takes another prefix's sites or
// a number written otherwise, or overflows on a large matrix.
TEST_F(DieAndCellAcceptanceMultiCell, HasMatrixSitesLooksForNumbersOneToRowsTimesColumns)
{
    struct Row {
        const char* name;
        std::vector<const char*> aliases;
        int32_t rows;
        int32_t columns;
        bool expected;
    };
    const Row table[] = {
        {"A_4 in a 2 x 2", {"A_4"}, 2, 2, true},
        {"only A_5", {"A_5"}, 2, 2, false},
        {"A_1", {"B_1", "A_1"}, 2, 2, true},
        {"another prefix", {"AB_1", "B_2"}, 2, 2, false},
        {"leading zero", {"A_04"}, 2, 2, false},
        {"no number", {"A_", "A_x"}, 2, 2, false},
        {"no rows", {"A_1"}, 0, 2, false},
        {"large matrix", {"A_2000000000"}, 50000, 50000, true},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        MC* mc = make(new MC("multi"));
        for (const char* alias : row.aliases) {
            auto* site = new SiteParameter("cell");
            site->putAlias(alias);
            ASSERT_EQ(mc->m_sites.append(site), 1);
        }
        EXPECT_EQ(mc->hasMatrixSites("A", row.rows, row.columns), row.expected);
        release(mc);
    }
}

// Fault caught: a generator that reports success although the multi cell was not stored,
// or that stores part of the matrix; a circle that never ends for a pitch of zero.
TEST_F(DieAndCellAcceptanceMultiCell, AFailedStoreOrABadPitchReturnsZeroAndTheStoredCellIsUnchanged)
{
    MC* mc = make(new MC("multi"));
    ASSERT_EQ(mc->addSite("first"), 1);
    ASSERT_EQ(mc->Store(3), 0);
    const std::vector<std::string> before = describe(mc->m_sites);
    ASSERT_EQ(before.size(), 1u);

    struct Row {
        const char* name;
        bool failStore;
        std::function<int(MC&)> generate;
    };
    const Row table[] = {
        {"auto", true, [](MC& m) { return m.addAutoMatrix("cell", "A", 0, 2, 2, MP{0, 0}, MP{1, -1}, MP{3, -3}); }},
        {"circle", true,
         [](MC& m) { return m.addCircleMatrix("cell", "C", 0, 1, 1, MP{0, 0}, MP{1, -1}, MP{2, -2}); }},
        {"circle pitch 0", false,
         [](MC& m) { return m.addCircleMatrix("cell", "C", 0, 0.0, 1, MP{0, 0}, MP{1, -1}, MP{2, -2}); }},
        {"circle pitch negative", false,
         [](MC& m) { return m.addCircleMatrix("cell", "C", 0, 1, -1.0, MP{0, 0}, MP{1, -1}, MP{2, -2}); }},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        if (row.failStore)
            odb::testhooks::failStores(1);
        EXPECT_EQ(row.generate(*mc), 0);
        odb::testhooks::failStores(0);
        mc = reloadWithoutSaving(mc);
        ASSERT_NE(mc, nullptr);
        EXPECT_EQ(describe(mc->m_sites), before);
    }
    release(mc);
}

// ---------------------------------------------------------------------------------------
// Manual matrix: the single cell's size comes from the running bonder.

class DieAndCellAcceptanceManualMatrix : public BonderSessionTest {};

// Fault caught: rows going up instead of down, the single cell's size not used, an
// unknown single cell taken as size 0 instead of refused.
TEST_F(DieAndCellAcceptanceManualMatrix, RowsGoOnePitchDownWithTheSingleCellsSize)
{
    auto* small = new SC("small");
    small->putWidth(2.0);
    small->putHeight(1.0);
    addTo(m_bonder->m_scList, small);
    auto* mc = new MC("multi");
    addTo(m_bonder->m_mcList, mc);
    SC* found = m_bonder->getSingleCellByName("small");
    ASSERT_EQ(found, small);
    found->Forget();

    ASSERT_EQ(mc->addManualMatrix("small", "M", 1.0, 2, 2, MP{10, 20}, 3.0, 4.0), 1);
    const std::vector<std::string> expected = {
        "M_1 small (11.000, 19.500) 1.000 [10.000,20.000 - 12.000,19.000]",
        "M_2 small (14.000, 19.500) 1.000 [13.000,20.000 - 15.000,19.000]",
        "M_3 small (11.000, 15.500) 1.000 [10.000,16.000 - 12.000,15.000]",
        "M_4 small (14.000, 15.500) 1.000 [13.000,16.000 - 15.000,15.000]",
    };
    EXPECT_EQ(describe(mc->m_sites), expected);

    takeLog();
    EXPECT_EQ(mc->addManualMatrix("missing", "N", 1.0, 2, 2, MP{0, 0}, 1.0, 1.0), 0);
    EXPECT_EQ(describe(mc->m_sites), expected);
    EXPECT_TRUE(logged("no single cell \"missing\""));

    restart();
    MCSet& cells = m_bonder->m_mcList->m_items;
    ASSERT_EQ(cells.GetNum(), 1u);
    MC* again = nullptr;
    ASSERT_EQ(cells.Get(again, 0), 0);
    EXPECT_EQ(describe(again->m_sites), expected);
    cells.Unget(again);
}

// ---------------------------------------------------------------------------------------
// Tray

class DieAndCellAcceptanceTray : public RecipeTest {
protected:
    DieCarrier* carrier(const char* name) { return make(new WaffleCarrier(name)); }
};

// Fault caught: insertSite at 0 appending, addSite inserting; editSite renaming or moving
// the site, or acting on an unknown alias; a position beyond the count changing the tray.
TEST_F(DieAndCellAcceptanceTray, SitesAreInsertedAddedAndEditedInPlace)
{
    DieCarrier* w1 = carrier("W1");
    DieCarrier* w2 = carrier("W2");
    Tray* tray = make(new Tray("tray"));
    ASSERT_EQ(tray->addSite("die A", w1), 1);
    ASSERT_EQ(tray->addSite("die B", w1), 1);
    ASSERT_EQ(tray->insertSite("die C", w2, 0), 1);
    SiteParameter* b = tray->m_sites.Item(2);
    ASSERT_NE(b, nullptr);
    b->putAlias("pos B");
    b->putX(7.0);
    b->Forget();
    EXPECT_EQ(describe(tray->m_sites),
              (std::vector<std::string>{" die C (0.000, 0.000) 0.000 [0.000,0.000 - 0.000,0.000] on W2",
                                        " die A (0.000, 0.000) 0.000 [0.000,0.000 - 0.000,0.000] on W1",
                                        "pos B die B (7.000, 0.000) 0.000 [0.000,0.000 - 0.000,0.000] on W1"}));
    const std::vector<std::string> before = describe(tray->m_sites);

    takeLog();
    EXPECT_EQ(tray->insertSite("die D", w2, 4), 0);
    EXPECT_EQ(tray->editSite("no such alias", w2), 0);
    EXPECT_EQ(describe(tray->m_sites), before);
    const std::vector<std::string> log = takeLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("no such alias"), std::string::npos) << log[0];

    ASSERT_EQ(tray->editSite("pos B", w2), 1);
    std::vector<std::string> after = before;
    after[2] = "pos B die B (7.000, 0.000) 0.000 [0.000,0.000 - 0.000,0.000] on W2";
    EXPECT_EQ(describe(tray->m_sites), after);
    ASSERT_EQ(tray->Store(3), 0);
    release(w1);  // the stored sites hold them; nothing else stays held across the reopen
    release(w2);
    tray = reloadWithoutSaving(tray);
    ASSERT_NE(tray, nullptr);
    EXPECT_EQ(describe(tray->m_sites), after);
    release(tray);
}

// Fault caught: a tray copy sharing its site objects (editing the copy moves the source's
// carrier) or copying the carriers instead of naming the same ones; a plain site (put in
// through the site list) copied with its name only, losing alias and coordinates.
TEST_F(DieAndCellAcceptanceTray, ACopysSitesNameTheSameCarriersAndAreItsOwn)
{
    DieCarrier* w1 = carrier("W1");
    DieCarrier* w2 = carrier("W2");
    Tray* tray = make(new Tray("tray"));
    ASSERT_EQ(tray->addSite("die A", w1), 1);
    SiteParameter* a = tray->m_sites.Item(0);
    a->putAlias("p1");
    a->Forget();
    auto* plain = new SiteParameter("die P");
    plain->putAlias("p2");
    plain->putX(3.0);
    ASSERT_EQ(tray->m_sites.append(plain), 1);
    setPar(tray->m_params, cell_par::kWidthX, "70");
    ASSERT_EQ(tray->Store(3), 0);
    const std::string plainLine = "p2 die P (3.000, 0.000) 0.000 [0.000,0.000 - 0.000,0.000]";
    const std::vector<std::string> source = {"p1 die A (0.000, 0.000) 0.000 [0.000,0.000 - 0.000,0.000] on W1",
                                             plainLine};
    ASSERT_EQ(describe(tray->m_sites), source);

    Tray* copy = make(new Tray("tray copy", *tray));
    EXPECT_EQ(describe(copy->m_sites), (std::vector<std::string>{source[0], plainLine + " on -"}));
    auto* copied = dynamic_cast<CarrierSite*>(copy->m_sites.Item(0));
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->getCarrier(), w1) << "the same carrier, not a copy";
    copied->Forget();
    EXPECT_EQ(parText(copy->m_params, cell_par::kWidthX), "70");

    ASSERT_EQ(copy->editSite("p1", w2), 1);
    setPar(copy->m_params, cell_par::kWidthX, "80");
    EXPECT_EQ(describe(tray->m_sites), source);
    EXPECT_EQ(parText(tray->m_params, cell_par::kWidthX), "70");
    ASSERT_EQ(copy->changeParlist(), 1);  // stores the copy
    EXPECT_EQ(parText(copy->m_params, cell_par::kWidthX), "50");
    release(tray);
    release(w1);
    release(w2);
    copy = reloadWithoutSaving(copy);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(describe(copy->m_sites),
              (std::vector<std::string>{"p1 die A (0.000, 0.000) 0.000 [0.000,0.000 - 0.000,0.000] on W2",
                                        plainLine + " on -"}));
    release(copy);
}

}  // namespace
}  // namespace modeltest
