// Acceptance of the application recipe: its parameter list, copies, sinter entries, bonding
// cycle switches, the resume state and its production flags across a restart.

#include "engine/db/application.h"
#include "engine/db/carrier_state.h"
#include "engine/db/carriers.h"
#include "engine/db/wafer.h"
#include "odb/image.h"
#include "odb/storage.h"
#include "recipe_fixture.h"

#include "engine/testing/par_values.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace modeltest {
namespace {

using engine::test::setPar;
using engine::test::parText;

// Exercises the application recipe through its own calls and compares the answers with expected
// values, in memory and again after a store and reload. The helpers at the top turn parameters
// into text lines, so that a whole list is compared at once. Objects fetched from sets or made by
// addState carry a hold, which the tests give back with Forget before they release the
// application; the log is emptied before calls whose trace lines are checked. Tests towards the
// end cover the stored form: flags kept across a reopened database, and a record cut back to class
// version 18.
std::string describeApp(Parameter& p)
{
    return p.getName().str() + " t" + std::to_string(p.getType()) + " u" + std::to_string(p.getUnits()) + " =" +
           p.getValString().str() + " [" + p.getChoices().str() + "] s" + std::to_string(p.getSelectable()) + " c" +
           std::to_string(p.getTeachable()) + " d" + std::to_string(p.getDisable()) + " '" + p.getCategory().str() +
           "'";
}

// Works through the list in its own order. An element that cannot be read gives a placeholder
// line, so the lines after it keep their positions in a comparison.
std::vector<std::string> describeApp(ParList& list)
{
    std::vector<std::string> out;
    for (uint32_t i = 0; i < list.Count(); ++i) {
        Parameter* p = list.Item(i);
        out.push_back(p ? describeApp(*p) : "(unreadable)");
        if (p)
            p->Forget();
    }
    return out;
}

// Builds the text that describeApp gives for a parameter that is not teachable, not disabled and
// without a category, so the two formats have to change together. A call with "50" as value, no
// choices and selectable 0 ends in "=50 [] s0 c0 d0 ''".
std::string line(const char* name, ParameterType type, Units units, const char* value, const char* choices,
                 int selectable)
{
    return std::string(name) + " t" + std::to_string(type) + " u" + std::to_string(units) + " =" + value + " [" +
           choices + "] s" + std::to_string(selectable) + " c0 d0 ''";
}

// Adds builders for the recipe's parts to RecipeTest, whose make, release, storeAndReload and
// takeLog the tests rely on. puSite and addState return objects with a hold, so the caller owes
// them a Forget.
class WaferAndApplicationAcceptanceApp : public RecipeTest {
protected:
    Application* newApp(const char* name = "App") { return make(new Application(name)); }

    // A waffle pack of rows x columns dice holding die.
    WaffleCarrier* newWaffle(const char* name, int32_t rows, int32_t columns, const char* die)
    {
        auto* carrier = make(new WaffleCarrier(name));
        EXPECT_EQ(carrier->setRows(rows), 1);
        EXPECT_EQ(carrier->setColumns(columns), 1);
        carrier->putDieName(die);
        return carrier;
    }
    // Gives null for an index without a site and also for a site of another kind, so tests check
    // the result before using it.
    static AppPUSitePar* puSite(Application& app, int32_t index)
    {
        return dynamic_cast<AppPUSitePar*>(app.getPUSites().Item(index));
    }
    // A state of that name on the site, bound to the carrier and to the place where the
    // carrier stands, loaded or not. (Binding the pick-up site itself would hold it from its
    // own state: neither would ever leave memory.)
    static CarrierState* addState(AppPUSitePar& site, const char* name, DieCarrier* carrier, int32_t loaded = 1,
                                  SiteParameter* place = nullptr)
    {
        auto* state = new CarrierState(name);
        // This hold belongs to the caller, beside whatever the set takes, so the state can still
        // be read after the application has changed it.
        state->Remember();
        if (site.GetBase())
            state->Assign(site.GetBase());
        site.getCarrierStates().Append(state);
        state->setDieCarrier(carrier);
        state->setSite(place);
        state->setLoaded(loaded);
        return state;
    }
    // Numbers the cycles through m_dieIdx from 0 to count - 1. The switch is left at its default,
    // which the cycle test reads as 1.
    static void addCycles(Application& app, int count)
    {
        for (int i = 0; i < count; ++i) {
            auto* cycle = new Cycle;
            cycle->m_dieIdx = i;
            app.getBondingCycles().Append(cycle);
        }
    }
    // takeLog empties the log, so lines without the text are dropped as well and a second call
    // sees just what was written in between.
    std::vector<std::string> takeLinesWith(const std::string& text)
    {
        std::vector<std::string> out;
        for (const std::string& l : takeLog())
            if (l.find(text) != std::string::npos)
                out.push_back(l);
        return out;
    }
};

// ---------------------------------------------------------------------------------------
// Parameters

TEST_F(WaferAndApplicationAcceptanceApp, ANewApplicationHasItsParametersInTableOrderAndChangeParlistRestoresThem)
{
    // Catches a parameter missing, out of order, of the wrong type, unit, default or choices,
    // a builder that adds twice, and a changeParlist that keeps an edited value or does not
    // store.
    const char* yesNo = "Yes|No";
    const char* disableEnable = "Disable|Enable";
    // The comparison is by position, so a parameter added to the application belongs in the same
    // place here. The table has 25 rows, the number that later tests expect from a copied or
    // upgraded list. The choices are compared letter by letter, odd spellings included.
    const std::vector<std::string> expected = {
        line("Tip", PT_STRING, PAR_NO_UNIT, "", "", 1),
        line("Paste", PT_STRING, PAR_NO_UNIT, "", "", 1),
        line("Tip Disp2", PT_STRING, PAR_NO_UNIT, "", "", 1),
        line("Paste Disp2", PT_STRING, PAR_NO_UNIT, "", "", 1),
        line("Special Pickup Order", PT_STRING, PAR_NO_UNIT, "Disable", disableEnable, 1),
        line("Work Holder Vacuum Attachment", PT_STRING, PAR_NO_UNIT, "Disable", disableEnable, 1),
        line("Dispense to Bond Time Check", PT_STRING, PAR_NO_UNIT, "Disable", disableEnable, 1),
        line("Maximum Dispense to Bond Time", PT_DOUBLE, PAR_TIME_UNIT, "20", "", 0),
        line("External Dispense Time from Start", PT_DOUBLE, PAR_TIME_UNIT, "10", "", 0),
        line("External Dispense Cycle Time", PT_DOUBLE, PAR_TIME_UNIT, "20", "", 0),
        line("Dispense Cycle", PT_STRING, PAR_NO_UNIT, "Dispense,PU and Bond for each Die",
             "Dispense,PU and Bond for each Die|Dispense only|PU and Bond only|Dispence Single Cell, then Pick & "
             "Bond|Dispense Multi Cell, then Pick & Bond|Dispense All, then Pick & Bond|Dispense Segment, then Pick "
             "& Bond",
             1),
        line("Dispense Segment Size", PT_LONG, PAR_NO_UNIT, "20", "", 0),
        line("Surface Detection", PT_STRING, PAR_NO_UNIT, "None",
             "None|Each die as programmed|Once per Application|First in Single Cell|First in Multi Cell", 1),
        line("Bonding Order", PT_STRING, PAR_NO_UNIT, "As Programmed", "As Programmed|By tool number|By Die", 1),
        line("Pickup Die", PT_STRING, PAR_NO_UNIT, "Without InkDot", "Without InkDot|With InkDot", 1),
        line("Fluxer Speed", PT_LONG, PAR_PERCENT_UNIT, "50", "", 0),
        line("Stamper Speed", PT_LONG, PAR_PERCENT_UNIT, "50", "", 0),
        line("Stirrer Speed", PT_LONG, PAR_PERCENT_UNIT, "50", "", 0),
        line("WH Vacuum", PT_STRING, PAR_NO_UNIT, "No", yesNo, 1),
        line("WH Air", PT_STRING, PAR_NO_UNIT, "No", yesNo, 1),
        line("Allow Manual Alignment for SC", PT_STRING, PAR_NO_UNIT, "No", yesNo, 1),
        line("Allow Manual PreBond Alignment", PT_STRING, PAR_NO_UNIT, "No", yesNo, 1),
        line("Allow Manual Alignment for MC", PT_STRING, PAR_NO_UNIT, "No", yesNo, 1),
        line("Allow Manual Alignment for Wafer", PT_STRING, PAR_NO_UNIT, "No", yesNo, 1),
        line("Heating delay", PT_DOUBLE, PAR_TIME_UNIT, "5000", "", 0),
    };
    auto* app = new Application("App");  // in no database yet: no tips or pastes to offer
    EXPECT_EQ(describeApp(app->getGeneralParList()), expected);
    app->buildParameters();
    EXPECT_EQ(app->getGeneralParList().Count(), expected.size()) << "a second build adds nothing";
    EXPECT_EQ(app->getHeatingDelay(), 5000);
    EXPECT_EQ(app->getDispenseSegmentSize(), 20);
    make(app);

    setPar(app->getGeneralParList(), "WH Air", "Yes");
    ASSERT_TRUE(app->getWHAir()) << "precondition";
    ASSERT_EQ(app->changeParlist(), 0);
    EXPECT_EQ(parText(app->getGeneralParList(), "WH Air"), "No");
    EXPECT_EQ(app->getGeneralParList().Count(), expected.size());
    // The application is read back without a store of the test's own, so an edit or a doubled list
    // left in the database would show here.
    app = reloadWithoutSaving(app);
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(parText(app->getGeneralParList(), "WH Air"), "No") << "changeParlist stores the application";
    EXPECT_EQ(app->getGeneralParList().Count(), expected.size()) << "the old parameters left the stored list";
    release(app);
}

TEST_F(WaferAndApplicationAcceptanceApp, GettersReadTheirParameters)
{
    // Catches a getter reading another parameter, a wrong choice index, a switch read with
    // the wrong polarity, and a number read from part of a text.
    struct Row {
        const char* parameter;
        const char* value;
        std::function<int32_t(Application&)> getter;
        int32_t expected;
    };
    // Choice getters give the zero-based place in the choices: "First in Multi Cell" is the fifth
    // of five and reads 4, "Dispense Segment, then Pick & Bond" is the seventh and reads 6.
    // Heating delay drops the fraction towards zero, 1234.9 to 1234 and -2.5 to -2, and a value
    // beyond int32_t such as 1e300 reads 0.
    const std::vector<Row> rows = {
        {"Surface Detection", "First in Multi Cell", &Application::getSurfaceDetection, 4},
        {"Surface Detection", "None", &Application::getSurfaceDetection, 0},
        {"Dispense Cycle", "Dispense Segment, then Pick & Bond", &Application::getDispenseCycle, 6},
        {"Bonding Order", "By Die", &Application::getBondingOrder, 2},
        {"Pickup Die", "With InkDot", &Application::getPickupDie, 1},
        {"Dispense Segment Size", "7", &Application::getDispenseSegmentSize, 7},
        {"Fluxer Speed", "11", &Application::getFluxerSpeed, 11},
        {"Stamper Speed", "12", &Application::getStamperSpeed, 12},
        {"Stirrer Speed", "13", &Application::getStirrerSpeed, 13},
        {"Heating delay", "1234.9", &Application::getHeatingDelay, 1234},
        {"Heating delay", "-2.5", &Application::getHeatingDelay, -2},
        {"Heating delay", "1e300", &Application::getHeatingDelay, 0},
        {"Special Pickup Order", "Enable", [](Application& a) { return a.isSpecialPickupOrderEnabled(); }, 1},
        {"Special Pickup Order", "Disable", [](Application& a) { return a.isSpecialPickupOrderEnabled(); }, 0},
        {"WH Vacuum", "Yes", [](Application& a) { return a.getWHVacuum(); }, 1},
        {"WH Air", "Yes", [](Application& a) { return a.getWHAir(); }, 1},
        {"WH Air", "No", [](Application& a) { return a.getWHAir(); }, 0},
        {"Allow Manual Alignment for SC", "Yes", [](Application& a) { return a.getAllowManualAlignmentForSC(); }, 1},
        {"Allow Manual Alignment for MC", "Yes", [](Application& a) { return a.getAllowManualAlignmentForMC(); }, 1},
        {"Allow Manual Alignment for Wafer", "Yes",
         [](Application& a) { return a.getAllowManualAlignmentForWafer(); }, 1},
        {"Allow Manual PreBond Alignment", "Yes", [](Application& a) { return a.getAllowManualPreBondAlignment(); },
         1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.parameter) + " = " + row.value);
        auto* app = new Application("App");
        // This object does not go through make, so the test itself takes the hold that release
        // gives back.
        app->Remember();
        setPar(app->getGeneralParList(), row.parameter, row.value);
        EXPECT_EQ(row.getter(*app), row.expected);
        release(app);
    }
    // A "Dispense Segment Size" that is no long reads -1.
    Application* app = newApp();
    // The parameter is replaced by a text one of the same name. Its "7" would convert, so the -1
    // shows that the getter goes by the parameter's type and not by what the text looks like.
    app->getGeneralParList().removePar("Dispense Segment Size");
    auto* text = new Parameter("Dispense Segment Size", PT_STRING, PAR_NO_UNIT);
    text->setValString("7");
    app->getGeneralParList().add(text, 1);
    EXPECT_EQ(app->getDispenseSegmentSize(), -1);
    release(app);
}

TEST_F(WaferAndApplicationAcceptanceApp, AnOlderBondingOrderGetsTheCurrentChoicesWhenReadAndKeepsItsValue)
{
    // Catches the upgrade of an existing "Bonding Order" skipped on activation, a value reset
    // by it, and the old category of the manual-alignment switches kept.
    Application* app = newApp();
    {
        // Puts the list into the form of an older record: two choices for the bonding order and a
        // category on one alignment switch. Both holds are given back inside the block, before the
        // application is reloaded.
        Parameter* order = app->getGeneralParList().getPar("Bonding Order");
        ASSERT_NE(order, nullptr);
        order->setChoices("As Programmed|By tool number");
        ASSERT_EQ(order->setValString("By tool number"), 1);
        order->Forget();
        Parameter* sc = app->getGeneralParList().getPar("Allow Manual Alignment for SC");
        ASSERT_NE(sc, nullptr);
        sc->setCategory("Alignment");
        sc->setChanged();
        sc->Forget();
    }
    // The upgrade happens while the application is read, so the stored state has to be loaded
    // anew; app is replaced by the object that comes back.
    app = storeAndReload(app);
    ASSERT_NE(app, nullptr);
    Parameter* order = app->getGeneralParList().getPar("Bonding Order");
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(order->getChoices(), "As Programmed|By tool number|By Die");
    EXPECT_EQ(order->getValString(), "By tool number");
    // Appending the third choice keeps the old positions, so "By tool number" is still index 1.
    EXPECT_EQ(app->getBondingOrder(), 1);
    order->Forget();
    Parameter* sc = app->getGeneralParList().getPar("Allow Manual Alignment for SC");
    ASSERT_NE(sc, nullptr);
    EXPECT_EQ(sc->getCategory(), "");
    sc->Forget();
    EXPECT_EQ(app->getGeneralParList().Count(), 25u);
    release(app);
}

// ---------------------------------------------------------------------------------------
// Sites and copies

TEST_F(WaferAndApplicationAcceptanceApp, ACopyTakesSitesOfTheirKindsAndParametersButNoCyclesOrFlags)
{
    // Catches sites copied as plain sites, a sinter site's index lost, carrier states copied
    // with their counts, parameters shared with the source, and flags or cycles copied.
    Application* source = newApp("Source");
    ASSERT_EQ(source->addPUSite("PU"), 1);
    ASSERT_EQ(source->addBondSite("Bond"), 1);
    ASSERT_EQ(source->addSinterSite("Sinter"), 1);
    ASSERT_EQ(source->InsertBondSite("First", 0), 1);
    EXPECT_EQ(source->InsertBondSite("Far", 5), 0) << "a position past the end";
    AppPUSitePar* pu = puSite(*source, 0);
    ASSERT_NE(pu, nullptr);
    CarrierState* state = addState(*pu, "wafer", nullptr);
    // Written straight to the member, with a value that differs from the -1 expected in the copy.
    state->m_dieIdx = 9;
    state->Forget();
    pu->Forget();
    // Two steps from 0 make the index 2, and the finished mark is set as well; both belong to the
    // sinter site and are expected in the copy, unlike the production flags.
    source->incSinterIdx("Sinter");
    source->incSinterIdx("Sinter");
    source->setSinterIsFinished("Sinter", 1);
    setPar(source->getGeneralParList(), "Fluxer Speed", "77");
    // These are moved off their defaults, so the zeros read from the copy show that they were left
    // out and not merely equal.
    source->putUseNewBondMaterial(1);
    source->putLastBondingCycleIdx(4);
    addCycles(*source, 2);
    ASSERT_EQ(source->Store(3), 0);

    auto* copy = make(new Application("Copy", *source));
    EXPECT_EQ(copy->getName(), "Copy");
    ASSERT_EQ(copy->getBondSites().Count(), 2);
    std::vector<std::string> bondNames;
    for (int32_t i = 0; i < 2; ++i) {
        SiteParameter* site = copy->getBondSites().Item(i);
        EXPECT_NE(dynamic_cast<MatrixSite*>(site), nullptr);
        bondNames.push_back(site->getName().str());
        site->Forget();
    }
    EXPECT_EQ(bondNames, (std::vector<std::string>{"First", "Bond"}));
    AppPUSitePar* copiedPU = puSite(*copy, 0);
    ASSERT_NE(copiedPU, nullptr);
    CarrierState* copiedState = copiedPU->getCarrierState("wafer");
    ASSERT_NE(copiedState, nullptr);
    EXPECT_EQ(copiedState->getDieIdx(), -1) << "a copied state keeps its name only";
    copiedState->Forget();
    copiedPU->Forget();
    EXPECT_EQ(copy->getSinterIdx("Sinter"), 2);
    EXPECT_EQ(copy->getSinterIsFinished("Sinter"), 1);
    EXPECT_EQ(copy->getFluxerSpeed(), 77);
    EXPECT_EQ(copy->getGeneralParList().Count(), 25u);
    EXPECT_FALSE(copy->hasBondingCycles());
    EXPECT_EQ(copy->getUseNewBondMaterial(), 0);
    EXPECT_EQ(copy->getLastBondingCycleIdx(), 0);

    setPar(copy->getGeneralParList(), "Fluxer Speed", "5");
    EXPECT_EQ(source->getFluxerSpeed(), 77) << "the copy's parameters are its own";
    copy = storeAndReload(copy);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getPUSites().Count(), 1);
    EXPECT_EQ(copy->getSinterIdx("Sinter"), 2);
    release(copy);
    release(source);
}

TEST_F(WaferAndApplicationAcceptanceApp, TheConveyorIsUsedOnlyForABondSiteOfExactlyThatType)
{
    // Catches a case-blind or trimmed comparison of the bond site's devType, and a trace
    // line written without being asked for.
    struct Row {
        const char* devType;
        bool expected;
    };
    Application* app = newApp();
    ASSERT_EQ(app->addBondSite("Substrate"), 1);
    SiteParameter* site = app->getBondSites().Item(0);
    ASSERT_NE(site, nullptr);
    // One match against three near misses: other case, a trailing space and the empty text. The
    // site is the application's own object, so each putDevType is seen by the next call without a
    // store.
    for (const Row& row : {Row{"MTS", true}, Row{"mts", false}, Row{"MTS ", false}, Row{"", false}}) {
        SCOPED_TRACE(row.devType);
        site->putDevType(row.devType);
        takeLog();
        EXPECT_EQ(app->isMTSExists(false), row.expected);
        EXPECT_TRUE(takeLinesWith("Application::isMTSExists").empty());
        EXPECT_EQ(app->isMTSExists(true), row.expected);
        // The trace ends in "|1" for all four rows, also where the answer is false, so that part
        // is not the result of the call.
        EXPECT_EQ(takeLinesWith("Application::isMTSExists "), std::vector<std::string>{"Application::isMTSExists |1"});
    }
    site->Forget();
    release(app);
}

// ---------------------------------------------------------------------------------------
// Sinter entries

TEST_F(WaferAndApplicationAcceptanceApp, SinterEntriesFindOnlyEnabledSitesOfTheName)
{
    // Catches an unknown or disabled name answered as found, a missing trace line, and the
    // wrong fallbacks (index 1 or finished 0 would let a run sinter with nothing there).
    Application* app = newApp();
    ASSERT_EQ(app->addSinterSite("Film A"), 1);
    ASSERT_EQ(app->addSinterSite("Film B"), 1);
    SiteParameter* b = app->getSinterSites().Item(1);
    b->putEnabled(0);
    b->Forget();
    EXPECT_TRUE(app->getHasSinterMaterial());

    // The return value is 1 on both calls, and the table below expects 1 for an unknown name as
    // well, so it tells neither the index nor success; getSinterIdx shows the count.
    EXPECT_EQ(app->incSinterIdx("Film A"), 1);
    EXPECT_EQ(app->incSinterIdx("Film A"), 1);
    EXPECT_EQ(app->getSinterIdx("Film A"), 2);
    app->setSinterIsFinished("Film A", 1);
    EXPECT_EQ(app->getSinterIsFinished("Film A"), 1);
    takeLog();

    struct Row {
        const char* call;
        std::function<int32_t(Application&, const char*)> run;
        int32_t result;
        const char* trace;
    };
    const std::string missing = "Haven't found matching sinter name in Application sinter parList: ";
    // Each row pairs a call with its answer for a name that is not found and the start of its
    // trace line. The prefixes differ in spacing, and the last one has no "Application::", so they
    // are matched exactly as listed. A missing entry reads index 0 and finished 1.
    const std::vector<Row> rows = {
        {"getSinterIdx", [](Application& a, const char* n) { return a.getSinterIdx(n); }, 0,
         "Application::getSinterIdx:  "},
        {"getSinterIsFinished", [](Application& a, const char* n) { return a.getSinterIsFinished(n); }, 1,
         "Application::getSinterIsFinished: "},
        {"incSinterIdx", [](Application& a, const char* n) { return a.incSinterIdx(n); }, 1,
         "Application::incSinterIdx: "},
        {"setSinterIdx", [](Application& a, const char* n) { return a.setSinterIdx(n); }, 1,
         "Application::setSinterIdx: "},
        {"setSinterIsFinished",
         [](Application& a, const char* n) {
             a.setSinterIsFinished(n, 1);
             return 0;
         },
         0, "setSinterIsFinished: "},
    };
    for (const char* name : {"Unknown", "Film B"}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.call) + " " + name);
            EXPECT_EQ(row.run(*app, name), row.result);
            EXPECT_EQ(takeLog(), std::vector<std::string>{std::string(row.trace) + missing + name + "|1"});
        }
    }
    // The getters answer a disabled site with their fallbacks, so the members are read directly to
    // see that nothing was written.
    auto* filmB = dynamic_cast<SinterSite*>(app->getSinterSites().Item(1));
    ASSERT_NE(filmB, nullptr);
    EXPECT_EQ(filmB->m_sinterIdx, 0) << "the disabled site was not counted";
    EXPECT_EQ(filmB->m_flag1, 0);
    filmB->Forget();

    // Sets the index back to 0 and leaves the finished mark alone, as the check after the reload
    // shows.
    app->setAllSinterIdx();
    EXPECT_EQ(app->getSinterIdx("Film A"), 0);
    app = storeAndReload(app);
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->getSinterIsFinished("Film A"), 1) << "the sinter state goes with the application's store";
    SiteParameter* a = app->getSinterSites().Item(0);
    a->putEnabled(0);
    a->Forget();
    EXPECT_FALSE(app->getHasSinterMaterial());
    release(app);
}

// ---------------------------------------------------------------------------------------
// Bonding cycles, resume state and carrier states

TEST_F(WaferAndApplicationAcceptanceApp, BondCycleSwitchesOutsideTheSetReadOffAndChangeNothing)
{
    // Catches a position at the count or below 0 read from or written to a neighbour.
    Application* app = newApp();
    addCycles(*app, 3);
    app->putBondCycleEnable(1, 0);
    // With three cycles the valid positions are 0 to 2. A write at -1 or 3 that slipped to a
    // neighbour would switch off 0 or 2, which the list below expects to read 1.
    for (int32_t index : {-1, 3, 100})
        app->putBondCycleEnable(index, 0);
    std::vector<int32_t> enabled;
    for (int32_t index : {-1, 0, 1, 2, 3})
        enabled.push_back(app->getBondCycleEnable(index));
    EXPECT_EQ(enabled, (std::vector<int32_t>{0, 1, 0, 1, 0}));
    app = storeAndReload(app);
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->getBondCycleEnable(1), 0) << "the switch goes with the application's store";
    EXPECT_EQ(app->getBondCycleEnable(2), 1);
    app->putBondCycleEnable(2, 0);
    app = storeAndReload(app);
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->getBondCycleEnable(2), 0) << "a cycle read from storage keeps its switch until the store";
    release(app);
}

TEST_F(WaferAndApplicationAcceptanceApp, TheResumeStateFollowsCyclesAndMaterialLeft)
{
    // Catches the material flags set the wrong way round, a disabled site or an empty
    // carrier counted as material, and a reset that leaves a carrier loaded or a run
    // resumable.
    Application* app = newApp();
    ASSERT_EQ(app->addPUSite("PU"), 1);
    // Two rows by two columns make four dice, so index 3 below leaves one and index 4 would mean
    // empty.
    WaffleCarrier* waffle = newWaffle("waffle", 2, 2, "D");
    AppPUSitePar* site = puSite(*app, 0);
    ASSERT_NE(site, nullptr);
    auto* place = make(new SiteParameter("place"));
    CarrierState* state = addState(*site, "waffle", waffle, 1, place);

    app->updateResumeState();
    EXPECT_EQ(std::vector<int32_t>({app->getUseNewBondMaterial(), app->getUseNewPickupMaterial(),
                                    app->getAlignSubstrate()}),
              std::vector<int32_t>({1, 1, 1}))
        << "no cycles, a carrier never started";

    // A cycle now exists and three of the four dice are used, so both reasons for new material are
    // gone and the three flags turn to 0.
    addCycles(*app, 1);
    ASSERT_EQ(state->setDieIdx(3), 0);
    ASSERT_TRUE(app->hasPickupMaterial()) << "one die left";
    app->updateResumeState();
    EXPECT_EQ(std::vector<int32_t>({app->getUseNewBondMaterial(), app->getUseNewPickupMaterial(),
                                    app->getAlignSubstrate()}),
              std::vector<int32_t>({0, 0, 0}));
    site->putEnabled(0);
    EXPECT_FALSE(app->hasPickupMaterial()) << "a disabled pick-up site";
    site->putEnabled(1);

    // Moves the values checked after the reset off their cleared state, so a reset that skips one
    // is noticed.
    app->putFirstBondingCycleIdx(5);
    app->setSubstrateLoaded();
    app->setSubstrateAligned();
    app->setCanResume();
    EXPECT_EQ(app->getCanResume(), 1);
    app->loadCarriers();
    ASSERT_EQ(state->isLoaded(), 1);
    app->resetProductionState();
    // The single 1 is the substrate's unloaded mark, which the reset sets while the other five
    // values go to 0. The carrier state is read through the hold taken earlier.
    EXPECT_EQ(std::vector<int32_t>({app->getFirstBondingCycleIdx(), app->isSubstrateLoaded(),
                                    app->getWasSubstrateUnload(), app->isSubstrateAligned(), app->getCanResume(),
                                    state->isLoaded()}),
              std::vector<int32_t>({0, 0, 1, 0, 0, 0}));

    place->putEnabled(0);
    EXPECT_FALSE(app->hasPickupMaterial()) << "the carrier's place is disabled";

    // The state's reference to the place is cut before the place is released; then the holds go,
    // then the application, and the carrier last.
    state->setSite(nullptr);
    release(place);
    state->Forget();
    site->Forget();
    release(app);
    release(waffle);
}

TEST_F(WaferAndApplicationAcceptanceApp, CarrierStatesAreResetByTheMaterialChoice)
{
    // Catches a state reset that ignores the new-material switch, touches an unloaded state
    // or one on a disabled site, or restarts a carrier that still has dice.
    struct Row {
        const char* name;
        int32_t newMaterial;
        int32_t useNewPickup;
        int32_t index;  // 3 of 4 dice: not empty; 4: empty
        int32_t loaded;
        int32_t siteEnabled;
        int32_t expected;
        bool traced;
    };
    // New material restarts a loaded carrier if new pick-up material is chosen or the carrier is
    // empty: index 3 goes to 0 with the switch and stays 3 without it, index 4 goes to 0. The same
    // material restarts just an empty carrier, and only with the switch; without it the index
    // stays 4 and a line is logged. An unloaded state or a disabled place keeps its index.
    const Row rows[] = {
        {"new material, used carrier", 1, 1, 3, 1, 1, 0, false},
        {"new material, empty carrier", 1, 0, 4, 1, 1, 0, false},
        {"new material, carrier with dice", 1, 0, 3, 1, 1, 3, false},
        {"same material, empty, new pickup", 0, 1, 4, 1, 1, 0, false},
        {"same material, empty, no new pickup", 0, 0, 4, 1, 1, 4, true},
        {"same material, dice left", 0, 1, 3, 1, 1, 3, false},
        {"unloaded", 1, 1, 3, 0, 1, 3, false},
        {"disabled site", 1, 1, 3, 1, 0, 3, false},
    };
    WaffleCarrier* waffle = newWaffle("waffle", 2, 2, "D");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Application* app = newApp();
        ASSERT_EQ(app->addPUSite("PU"), 1);
        AppPUSitePar* site = puSite(*app, 0);
        site->putDevType("Waffle");
        CarrierState* state = addState(*site, "waffle", waffle, row.loaded);
        auto* stateSite = make(new SiteParameter("place"));
        // The row's switch goes on the place the state is bound to; the pick-up site itself stays
        // as it was made.
        stateSite->putEnabled(row.siteEnabled);
        state->setSite(stateSite);
        // Set directly, past setDieIdx, so that an index of 4 on a carrier of four dice can be put
        // in place without the setter having a say.
        state->m_dieIdx = row.index;
        app->putUseNewPickupMaterial(row.useNewPickup);
        takeLog();
        app->resetCarrierStates(row.newMaterial);
        EXPECT_EQ(state->getDieIdx(), row.expected);
        EXPECT_EQ(takeLinesWith("ptrSitePar->getDevType()").size(), row.traced ? 1u : 0u);
        state->setSite(nullptr);
        release(stateSite);
        state->Forget();
        site->Forget();
        release(app);
    }
    release(waffle);
}

TEST_F(WaferAndApplicationAcceptanceApp, DiceAreListedOnceEachInPickUpOrder)
{
    // Catches a die listed twice when two carriers hold it, a wafer listed by its die name,
    // a state without a carrier counted, and bars left at the ends or doubled.
    Application* app = newApp();
    EXPECT_EQ(app->getDice(), "") << "no carrier states";
    ASSERT_EQ(app->addPUSite("PU 1"), 1);
    ASSERT_EQ(app->addPUSite("PU 2"), 1);
    // Both wafers hold the same die name, so listing them by it would give one entry where two are
    // expected.
    auto* w1 = make(new Wafer("w1"));
    w1->putDieName("wafer die");
    auto* w2 = make(new Wafer("w2"));
    w2->putDieName("wafer die");
    WaffleCarrier* waffle = newWaffle("waffle", 1, 1, "d");
    WaffleCarrier* second = newWaffle("second", 1, 1, "d");
    AppPUSitePar* first = puSite(*app, 0);
    AppPUSitePar* other = puSite(*app, 1);
    // The order of the list follows the sites and then their states. The wafers appear under their
    // own names, the state without a carrier gives nothing, and "second" adds no entry because
    // "waffle" has already listed "d".
    std::vector<CarrierState*> states = {addState(*first, "w1", w1), addState(*first, "empty", nullptr),
                                         addState(*first, "waffle", waffle), addState(*other, "w2", w2),
                                         addState(*other, "second", second)};
    EXPECT_EQ(app->getDice(), "w1|d|w2");

    // The mark is set on the later of the two states holding "d", at index 4; the question is
    // answered by the earlier one at index 2, which is still 0.
    ASSERT_EQ(states[4]->setManualAlignEnabled(1), 0);
    EXPECT_EQ(app->getDieManualAlignEnabled("d"), 0) << "the first state holding the die answers";
    app->setDieManualAlignEnabled("d", 1);
    EXPECT_EQ(app->getDieManualAlignEnabled("d"), 1);
    EXPECT_EQ(states[2]->getManualAlignEnabled(), 1);
    EXPECT_EQ(app->getDieManualAlignEnabled("nothing"), 0);

    // Frees the carriers from their states first; the holds on the sites, the application and the
    // carriers then go in that order.
    for (CarrierState* s : states) {
        s->setDieCarrier(nullptr);
        s->setSite(nullptr);
        s->Forget();
    }
    first->Forget();
    other->Forget();
    release(app);
    for (DieCarrier* c : std::vector<DieCarrier*>{w1, w2, waffle, second})
        release(c);
}

// ---------------------------------------------------------------------------------------
// Production flags across a restart

struct FlagRow {
    const char* name;
    std::function<void(Application&)> set;
    std::function<int32_t(Application&)> get;
};

// The table is built once and shared by the restart and older-version tests. Its 13 rows match
// kFlags in writeAsVersion18, so a flag added here has to be counted there too. Each setter must
// leave the other flags at 0, because the restart test reads the whole table after setting one.
const std::vector<FlagRow>& flagRows()
{
    static const std::vector<FlagRow> rows = {
        {"UseNewBondMaterial", [](Application& a) { a.putUseNewBondMaterial(1); },
         [](Application& a) { return a.getUseNewBondMaterial(); }},
        {"UseNewPickupMaterial", [](Application& a) { a.putUseNewPickupMaterial(1); },
         [](Application& a) { return a.getUseNewPickupMaterial(); }},
        {"AlignSubstrate", [](Application& a) { a.putAlignSubstrate(1); },
         [](Application& a) { return a.getAlignSubstrate(); }},
        {"UseNewWafferCassette", [](Application& a) { a.putUseNewWafferCassette(1); },
         [](Application& a) { return a.getUseNewWafferCassette(); }},
        {"UsedNewSinterMaterial", [](Application& a) { a.putUsedNewSinterMaterial(1); },
         [](Application& a) { return a.getUsedNewSinterMaterial(); }},
        {"FirstBondingCycleIdx", [](Application& a) { a.putFirstBondingCycleIdx(1); },
         [](Application& a) { return a.getFirstBondingCycleIdx(); }},
        {"LastBondingCycleIdx", [](Application& a) { a.putLastBondingCycleIdx(1); },
         [](Application& a) { return a.getLastBondingCycleIdx(); }},
        {"SubstrateLoaded", [](Application& a) { a.setSubstrateLoaded(); },
         [](Application& a) { return a.isSubstrateLoaded(); }},
        {"SubstrateAligned", [](Application& a) { a.setSubstrateAligned(); },
         [](Application& a) { return a.isSubstrateAligned(); }},
        {"WasSubstrateUnload", [](Application& a) { a.setSubstrateUnloaded(); },
         [](Application& a) { return a.getWasSubstrateUnload(); }},
        {"WasCarrierUnload", [](Application& a) { a.unloadCarriers(); },
         [](Application& a) { return a.getWasCarrierUnload(); }},
        {"CanResume",
         [](Application& a) {
             // Goes to the member instead of through setCanResume, so this row touches no other
             // value.
             a.m_canResume = 1;
         },
         [](Application& a) { return a.getCanResume(); }},
        {"TrayLoaded", [](Application& a) { a.setTrayLoaded(); }, [](Application& a) { return a.isTrayLoaded(); }},
    };
    return rows;
}

TEST_F(WaferAndApplicationAcceptanceApp, EachProductionFlagIsKeptAcrossARestart)
{
    // Catches a flag left transient (lost at a restart) or stored in another flag's place.
    for (const FlagRow& row : flagRows()) {
        SCOPED_TRACE(row.name);
        Application* app = newApp(row.name);
        row.set(*app);
        ASSERT_EQ(row.get(*app), 1) << "precondition";
        const int64_t oid = app->GetID();
        ASSERT_EQ(app->Store(3), 0);
        release(app);
        reopen();
        app = load<Application>(oid);
        ASSERT_NE(app, nullptr);
        // Reads the whole table back: the row's own flag must be 1 and the other twelve 0, so a
        // flag stored in another's place is caught from both sides.
        for (const FlagRow& other : flagRows())
            EXPECT_EQ(other.get(*app), std::string(other.name) == row.name ? 1 : 0) << other.name;
        if (std::string(row.name) == "TrayLoaded") {
            app->setTrayUnloaded();
            EXPECT_EQ(app->isTrayLoaded(), 0);
        }
        release(app);
    }
}

TEST_F(WaferAndApplicationAcceptanceApp, ASiteThatFailedTwiceIsListedOnceAmongTheFailedSites)
{
    // Catches a site whose dispense and bond both failed counted twice in the substrate's
    // failed sites.
    Application* app = newApp("F");
    using Failed = Application::FailedPosition;
    // The repeat comes once right after the first entry and once after a different position, so
    // comparing with the last entry alone would not pass. The order of first arrival is kept.
    app->addFailedPosition({0, 1, 2});
    app->addFailedPosition({0, 1, 2});
    app->addFailedPosition({1, 0, 0});
    app->addFailedPosition({0, 1, 2});
    EXPECT_EQ(app->getFailedPositions(), (std::vector<Failed>{Failed{0, 1, 2}, Failed{1, 0, 0}}));
    release(app);
}

// The image of an application as the build before the production flags wrote it: class
// version 18, without the members after the auto number.
void writeAsVersion18(const std::filesystem::path& folder, int64_t oid)
{
    // These sizes have to follow the class: another member stored after the auto number changes
    // what is cut off below. The trimmed part is 14 int members of 5 bytes and one empty string of
    // 5, 75 bytes in total.
    constexpr size_t kFlags = 13;
    constexpr size_t kIntMemberSize = 1 + 4;  // tag, value
    constexpr size_t kLater = 1;              // version 20's failed positions: empty (tag, length 0)
    constexpr size_t kLaterFlags = 1;         // version 21's started mark of the first cycle
    constexpr size_t kEmptyStringSize = 1 + 4;
    std::unique_ptr<odb::Storage> storage;
    ASSERT_EQ(odb::Storage::open(folder, storage), 0);
    odb::Record record;
    ASSERT_EQ(storage->read(oid, record), 0);
    ASSERT_EQ(record.cls, 167);
    std::string& image = record.image;
    constexpr size_t kLevelHeader = 3;  // 'P', format 1, one class level
    ASSERT_GT(image.size(), kLevelHeader + 6 + (kFlags + kLaterFlags) * kIntMemberSize + kLater * kEmptyStringSize);
    ASSERT_EQ(image.substr(0, kLevelHeader), std::string("P\x01\x01", 3)) << "one class level";
    // Class number, version and member count are three 16-bit values at offset 3, copied with
    // memcpy because that place need not be aligned for them.
    uint16_t header[3];
    std::memcpy(header, image.data() + kLevelHeader, sizeof header);
    ASSERT_EQ(header[0], 167);
    ASSERT_EQ(header[1], 21) << "written as the current version";
    ASSERT_EQ(header[2], 10u + kFlags + kLater + kLaterFlags);
    header[1] = 18;
    header[2] = 10;
    std::memcpy(image.data() + kLevelHeader, header, sizeof header);
    // A cut from the end works because the later members are stored last and have known sizes;
    // that holds while the failed positions are empty.
    image.resize(image.size() - (kFlags + kLaterFlags) * kIntMemberSize - kLater * kEmptyStringSize);
    // The record carries the version beside the image, so both are set.
    record.version = 18;
    // Parses the shortened image before it is written, so a wrong size constant stops here and not
    // as a puzzling read failure in the test. The index rows are made from this parse.
    odb::Image parsed;
    ASSERT_TRUE(odb::parseImage(image, parsed));
    ASSERT_EQ(parsed.levels.size(), 1u);
    ASSERT_EQ(parsed.levels[0].values.size(), 10u);
    ASSERT_EQ(storage->write({odb::WriteRecord{record, odb::indexRows(parsed), false}}, {}), 0);
}

TEST_F(WaferAndApplicationAcceptanceApp, AnApplicationOfTheOlderVersionReadsWithDefaultFlagsAndItsOtherValues)
{
    // Catches a record without the flags refused or misread (its auto number, name, sites
    // or parameters shifted into the flags).
    Application* app = newApp("Older");
    ASSERT_EQ(app->addBondSite("Bond"), 1);
    setPar(app->getGeneralParList(), "Stirrer Speed", "42");
    // The auto number is the last member kept in version 18, next to the cut, so a shifted read
    // would show in it.
    app->m_autoNum = 17;
    // All flags are written as 1, so the zeros after the reload must be defaults and cannot be
    // leftover stored values.
    for (const FlagRow& row : flagRows())
        row.set(*app);
    ASSERT_EQ(app->Store(3), 0);
    const int64_t oid = app->GetID();
    release(app);
    const std::filesystem::path folder = this->folder();
    // The files are opened directly by writeAsVersion18, so this session lets go of them first;
    // reopen gets a new base afterwards.
    PtRoot::UngetBase(m_base);
    writeAsVersion18(folder, oid);
    // An ASSERT in the helper returns from the helper alone, so the test has to stop itself.
    if (HasFatalFailure())
        return;
    reopen();

    app = load<Application>(oid);
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->getName(), "Older");
    EXPECT_EQ(app->m_autoNum, 17);
    EXPECT_EQ(app->getStirrerSpeed(), 42);
    EXPECT_EQ(app->getBondSites().Count(), 1);
    for (const FlagRow& row : flagRows())
        EXPECT_EQ(row.get(*app), 0) << row.name;
    app->setTrayLoaded();
    ASSERT_EQ(app->Store(3), 0);
    app = reloadWithoutSaving(app);
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->isTrayLoaded(), 1) << "written back as the current version";
    release(app);
}

}  // namespace
}  // namespace modeltest
