// Site verification on the simulated machine: the controller's verification commands run
// the site verification wizard, whose pages are answered here (on the engine's assistant,
// and once by a client through IAssistant); the head's position, the page texts and the
// verifiedSite events are checked at every site, and the refusals of missing objects and
// empty site lists.

#include "alignment_client.h"

#include "com/devoziv_lib.h"
#include "comrt/variant.h"
#include "engine/db/application.h"
#include "engine/db/cell.h"
#include "engine/db/die.h"
#include "engine/db/parameter.h"
#include "engine/db/site_parameter.h"
#include "engine/db/tray.h"
#include "engine/db/wafer_device.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/axes/head_coordinates.h"
#include "engine/devices/core/tests/log_capture.h"
#include "engine/wizards/verify_sites_wizard.h"

#include <cmath>

namespace verifytest {
namespace {

constexpr const char* kFinishLine = "Press \"Finish\" to finish verification.";
constexpr const char* kStepLines =
    "Press \"Next\" to move to the next point,\nPress \"Previous\" to move to the previous point,\n";

// One site of a list: centre, focus and, when taught, both reference points.
struct SiteSpec {
    const char* alias;
    double x, y;
    bool taught = false;
    double ref1[2] = {0, 0};
    double ref2[2] = {0, 0};
    const char* devType = "";
};

// Sets the reference point a reference-point teach leaves in an object (no setter is
// offered outside the teaching code).
struct Placement : Site {
    static void set(Site& s, double x, double y)
    {
        s.*(&Placement::m_placementX) = x;
        s.*(&Placement::m_placementY) = y;
    }
};

// What one settled page of the wizard showed.
struct Visit {
    std::string message;
    engine::AssistantPage page;
    double x = 0;          // head X
    double y = 0;          // the station's Y minus the camera's; the camera's alone without a station
    std::string verified;  // the name the controller published
    int verifiedEvents = 0;
};

class VerifyTest : public wizardtest::WizardTest {
protected:
    void SetUp() override
    {
        WizardTest::SetUp();
        startSession();
        root().setPelsiraMachine(0);
        root().setDispenserMachine(0);
        readyHead();
        drain(controller().events());
        drain(engine::assistant()->events());
    }

    static void fill(SiteParams& list, const std::vector<SiteSpec>& sites)
    {
        for (const SiteSpec& s : sites) {
            auto* site = new SiteParameter(PtString(s.alias));
            site->putAlias(PtString(s.alias));
            site->putX(s.x);
            site->putY(s.y);
            site->putFocus(1.5);
            site->putDevType(PtString(s.devType));
            site->SetFirstRefPoint(s.ref1[0], s.ref1[1]);
            site->SetSecondRefPoint(s.ref2[0], s.ref2[1]);
            site->setFirstRefPointTaught(s.taught);
            site->setSecondRefPointTaught(s.taught);
            ASSERT_EQ(list.append(site), 1);
        }
    }
    // A single cell with those sites, at the reference point (refX, refY) turned by theta.
    void makeCell(const char* name, const std::vector<SiteSpec>& sites, double theta = 0, double refX = 0,
                  double refY = 0)
    {
        ASSERT_EQ(bonder().addNewSingleCell(PtString(name)), 1);
        SC* cell = bonder().getSingleCellByName(PtString(name));
        ASSERT_NE(cell, nullptr);
        fill(cell->getSitesList(), sites);
        cell->putTheta(theta);
        Placement::set(*cell, refX, refY);
        cell->putFocusPos(2.5);
        EXPECT_EQ(cell->Store(3), 0);
        cell->Forget();
    }
    void makeMultiCell(const char* name, const std::vector<SiteSpec>& sites)
    {
        ASSERT_EQ(bonder().addNewMultiCell(PtString(name)), 1);
        MC* cell = bonder().getMultiCellByName(PtString(name));
        ASSERT_NE(cell, nullptr);
        fill(cell->getSitesList(), sites);
        EXPECT_EQ(cell->Store(3), 0);
        cell->Forget();
    }
    void makeTray(const char* name, const std::vector<SiteSpec>& sites)
    {
        ASSERT_EQ(bonder().addNewTray(PtString(name)), 1);
        Tray* tray = bonder().getTrayByName(PtString(name));  // not held
        ASSERT_NE(tray, nullptr);
        fill(tray->getSitesList(), sites);
        EXPECT_EQ(tray->Store(3), 0);
    }
    void makeApplication(const char* name, const std::vector<SiteSpec>& pickUp, const std::vector<SiteSpec>& bond = {},
                         const std::vector<SiteSpec>& sinter = {})
    {
        ASSERT_EQ(bonder().addNewApplication(PtString(name)), 1);
        Application* app = bonder().getApplicationByName(PtString(name));
        ASSERT_NE(app, nullptr);
        fill(app->getPUSites(), pickUp);
        fill(app->getBondSites(), bond);
        fill(app->getSinterSites(), sinter);
        EXPECT_EQ(app->Store(3), 0);
        app->Forget();
    }
    // A die of that name taken from the carrier kind, with its carrier.
    void makeCarrier(const char* name, const char* from)
    {
        ASSERT_EQ(bonder().addNewDie(PtString(name)), 1);
        Die* die = bonder().getDieByName(PtString(name));
        ASSERT_NE(die, nullptr);
        Parameter* p = die->getGeneralParList().getPar("Get Die From");
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->setValString(from), 1);
        p->Forget();
        ASSERT_TRUE(bonder().addNewDieCarrier(PtString(name)));
    }

    // Waits (bounded) for the next settled page: a message, then the page shown with it
    // (the moves show the page with the buttons disabled before).
    static bool awaitPage()
    {
        Assistant* a = engine::assistant();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        bool message = false;
        int32_t id = 0;
        while (std::chrono::steady_clock::now() < end) {
            while (a->events().tryTake(id)) {
                if (id == engine::AE_MESSAGE) message = true;
                if (id == engine::AE_SHOW_GUI && message) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    // The settled page now showing, with the head's position relative to the station.
    Visit current(linAx* station)
    {
        Visit v;
        v.page = engine::assistant()->page();
        v.message = v.page.message;
        BHead& head = readyHead();
        v.x = head.getXAxis()->curPosGet();
        const double camera = head.getYAxis()->curPosGet();
        v.y = station ? engine::calcRelativeCoord(station->curPosGet(), camera) : camera;
        const auto events = drain(controller().events());
        v.verifiedEvents = static_cast<int>(std::count(events.begin(), events.end(), engine::ACE_VERIFIED_SITE));
        v.verified = controller().getVerifiedSiteName();
        return v;
    }
    // Presses the button and returns the page that follows.
    Visit press(int32_t button, linAx* station)
    {
        engine::assistant()->pressButton(button);
        EXPECT_TRUE(awaitPage()) << "no page after button " << button;
        return current(station);
    }
    // Finish, then the command ends without a failure record and the controller is idle.
    void finish()
    {
        engine::assistant()->pressButton(AB_FINISH);
        EXPECT_EQ(controller().wt(30000), 1);
        EXPECT_EQ(controller().isBusy(), 0);
        EXPECT_EQ(controller().errCopy()->code(), 0);
    }

    static std::string siteText(const std::string& word, const std::string& alias, const std::string& point,
                                bool steps)
    {
        return "The head is over " + word + "'s \"" + alias + "\" " + point + "\n\n" + (steps ? kStepLines : "") +
               kFinishLine;
    }
};

using AlignmentAcceptanceVerifyWizard = VerifyTest;

TEST_F(AlignmentAcceptanceVerifyWizard, NextAndPreviousWrapAroundTheSiteList)
{
    // Catches a list that does not wrap at either end, a step that skips or repeats a site,
    // a page without its verifiedSite, and the head not over the site shown.
    const std::vector<SiteSpec> sites = {{"A1", 20, 15}, {"A2", 30, 18}, {"A3", 40, 21}};
    makeCell("SC1", sites);
    makeMultiCell("MC1", sites);
    makeTray("Tray1", sites);
    makeApplication("App", sites, sites, sites);
    linAx* workHolder = readyHead().getWHYAxis();
    linAx* pickUp = readyHead().getPUYAxis();
    ASSERT_TRUE(workHolder && pickUp);

    struct Row {
        const char* name;
        std::function<int()> command;
        bool choice;
        linAx* station;
        std::string word;
        std::string point;
        std::string title;
    };
    const Row rows[] = {
        {"single cell, centres chosen", [&] { return controller().verifySitesSC(PtString("SC1"), 0); }, true,
         workHolder, "die", "center.", "Single Cell Site Verification"},
        {"multi cell, centres chosen", [&] { return controller().verifySitesMC(PtString("MC1"), 0); }, true,
         workHolder, "single cell", "center.", "Multi Cell Site Verification"},
        {"bond sites, centres chosen", [&] { return controller().verifyAppBondSites(PtString("App"), 0); }, true,
         workHolder, "multi cell", "center.", "Bonding Site Verification"},
        {"pick-up sites, no choice", [&] { return controller().verifyAppPUSites(PtString("App"), 0); }, false,
         pickUp, "tray", "reference point.", "Pick Up Site Verification"},
        {"tray, no choice", [&] { return controller().verifyTraySites(PtString("Tray1"), 0); }, false, pickUp,
         "waffle", "reference point.", "Tray Verification"},
        {"sinter sites, no choice", [&] { return controller().verifyAppSinterSites(PtString("App"), 0); }, false,
         nullptr, "Sinter", "reference point.", "Sinter Site Verification"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(row.command(), 1);
        ASSERT_TRUE(awaitPage());
        if (row.choice) {
            Visit choice = current(row.station);
            EXPECT_EQ(choice.page.captions[AB_BACK], "Centers");
            EXPECT_EQ(choice.page.captions[AB_NEXT], "All Points");
            EXPECT_EQ(choice.page.visible[AB_CANCEL], 0);
            press(AB_BACK, row.station);  // "Centers"
        }
        Visit beginPage = current(row.station);
        EXPECT_EQ(beginPage.message, "Press \"Begin\" to move to the first point.");
        EXPECT_EQ(beginPage.page.header, row.title);
        EXPECT_EQ(beginPage.page.captions[AB_NEXT], "Begin");
        EXPECT_EQ(beginPage.page.visible[AB_BACK], 0);
        EXPECT_EQ(beginPage.verifiedEvents, 0);

        const std::pair<int32_t, size_t> steps[] = {
            {AB_NEXT, 0}, {AB_NEXT, 1}, {AB_NEXT, 2}, {AB_NEXT, 0}, {AB_BACK, 2}, {AB_BACK, 1}};
        for (const auto& [button, index] : steps) {
            const SiteSpec& s = sites[index];
            Visit v = press(button, row.station);
            EXPECT_EQ(v.message, siteText(row.word, s.alias, row.point, true)) << s.alias;
            EXPECT_EQ(v.verified, s.alias);
            EXPECT_EQ(v.verifiedEvents, 1);
            EXPECT_NEAR(v.x, s.x, 1e-3) << s.alias;
            EXPECT_NEAR(v.y, s.y, 1e-3) << s.alias;
            EXPECT_EQ(v.page.captions[AB_NEXT], "Next");
            EXPECT_EQ(v.page.captions[AB_BACK], "Previous");
            EXPECT_EQ(v.page.visible[AB_BACK], 1);
            EXPECT_EQ(v.page.visible[AB_CANCEL], 0);
            EXPECT_EQ(v.page.enabled[AB_NEXT], 1) << "the buttons come back after the move";
        }
        finish();
    }
}

TEST_F(AlignmentAcceptanceVerifyWizard, ASinglePointHidesNextAndTheStepLines)
{
    // Catches Next offered (or its lines written) when there is nothing to step to, and
    // a taught site whose reference points are not counted as points to step through.
    SiteSpec taught{"T1", 25, 12, true, {22, 11}, {28, 13}};
    makeApplication("One", {{"P1", 25, 12}});
    makeCell("Plain", {{"C1", 25, 12}});
    makeCell("Taught", {taught});

    struct Row {
        const char* name;
        std::function<int()> command;
        std::vector<int32_t> choose;  // presses before Begin
        bool nextShown;
        std::string message;
    };
    const Row rows[] = {
        {"no choice", [&] { return controller().verifyAppPUSites(PtString("One"), 0); }, {}, false,
         siteText("tray", "P1", "reference point.", false)},
        {"centres of one site", [&] { return controller().verifySitesSC(PtString("Plain"), 0); }, {AB_BACK}, false,
         siteText("die", "C1", "center.", false)},
        {"all points of an untaught site", [&] { return controller().verifySitesSC(PtString("Plain"), 0); },
         {AB_NEXT}, false, siteText("die", "C1", "center.", false)},
        {"all points of a taught site", [&] { return controller().verifySitesSC(PtString("Taught"), 0); },
         {AB_NEXT}, true, siteText("die", "T1", "first reference point.", true)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(row.command(), 1);
        ASSERT_TRUE(awaitPage());
        for (int32_t b : row.choose) press(b, nullptr);
        Visit v = press(AB_NEXT, nullptr);  // "Begin"
        EXPECT_EQ(v.message, row.message);
        EXPECT_EQ(v.page.visible[AB_NEXT], row.nextShown ? 1 : 0);
        EXPECT_EQ(v.page.visible[AB_BACK], row.nextShown ? 1 : 0);
        EXPECT_EQ(v.verifiedEvents, 1);
        finish();
    }
}

TEST_F(AlignmentAcceptanceVerifyWizard, AllPointsVisitsBothReferencePointsAndTheCentreOfEachSite)
{
    // Catches a reference point skipped or visited in the wrong order, Previous not the
    // exact reverse of Next, a site without reference points visited at them, and points
    // not taken through the cell's angle and reference point to the machine.
    const SiteSpec a{"A", 10, 4, true, {8, 3}, {12, 5}};
    const SiteSpec b{"B", 16, 6};
    const double theta = 90, refX = 40, refY = 12;
    makeCell("SC1", {a, b}, theta, refX, refY);
    linAx* workHolder = readyHead().getWHYAxis();
    linAx* focus = readyHead().getFocusAxis();
    ASSERT_TRUE(workHolder && focus);

    // (x, y) of the cell turned by 90 degrees about its reference point.
    auto machine = [&](const double p[2]) { return std::pair<double, double>{refX - p[1], refY + p[0]}; };
    const double aCentre[2] = {a.x, a.y}, bCentre[2] = {b.x, b.y};
    struct Step {
        int32_t button;
        const char* alias;
        const double* point;
        const char* text;
    };
    const Step steps[] = {
        {AB_NEXT, "A", a.ref1, "first reference point."},  // Begin
        {AB_NEXT, "A", aCentre, "center."},
        {AB_NEXT, "A", a.ref2, "second reference point."},
        {AB_NEXT, "B", bCentre, "center."},
        {AB_NEXT, "A", a.ref1, "first reference point."},
        {AB_BACK, "B", bCentre, "center."},
        {AB_BACK, "A", a.ref2, "second reference point."},
        {AB_BACK, "A", aCentre, "center."},
        {AB_BACK, "A", a.ref1, "first reference point."},
    };
    ASSERT_EQ(controller().verifySitesSC(PtString("SC1"), 0), 1);
    ASSERT_TRUE(awaitPage());
    press(AB_NEXT, workHolder);  // "All Points"
    int n = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(n++);
        Visit v = press(s.button, workHolder);
        EXPECT_EQ(v.message, siteText("die", s.alias, s.text, true));
        EXPECT_EQ(v.verified, s.alias);
        EXPECT_EQ(v.verifiedEvents, 1);
        const auto [x, y] = machine(s.point);
        EXPECT_NEAR(v.x, x, 1e-3);
        EXPECT_NEAR(v.y, y, 1e-3);
        EXPECT_NEAR(focus->curPosGet(), 2.5, 1e-3) << "the cell's focus, not the site's";
    }
    finish();
}

TEST_F(AlignmentAcceptanceVerifyWizard, PickUpSitesAreReachedThroughTheirDieCarrier)
{
    // Catches a pick-up site moved with the pick-up table although its carrier stands
    // elsewhere, a tray site taken for its carrier, and the carrier word not following the
    // site shown.
    makeCarrier("WH1", "Workholder");
    makeCarrier("RF1", "Reel Feeder");
    makeCarrier("TR1", "Workholder");
    makeApplication("App", {{"WH1", 30, 16}, {"RF1", 35, 20}, {"TR1", 40, 24, false, {}, {}, "Tray 2x2"}, {"X1", 45, 14}});
    BHead& head = readyHead();
    linAx* workHolder = head.getWHYAxis();
    linAx* pickUp = head.getPUYAxis();

    struct Row {
        const char* alias;
        const char* word;
        linAx* station;  // the Y axis that shares the move; null: the head's own
        double x, y;
    };
    const Row rows[] = {
        {"WH1", "workholder", workHolder, 30, 16},
        {"RF1", "reel feeder", nullptr, 35, 20},
        {"TR1", "tray", pickUp, 40, 24},
        {"X1", "tray", pickUp, 45, 14},
    };
    ASSERT_EQ(controller().verifyAppPUSites(PtString("App"), 0), 1);
    ASSERT_TRUE(awaitPage());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.alias);
        const double otherBefore = (row.station == pickUp ? workHolder : pickUp)->curPosGet();
        Visit v = press(AB_NEXT, row.station);
        EXPECT_EQ(v.message, siteText(row.word, row.alias, "reference point.", true));
        EXPECT_NEAR(v.x, row.x, 1e-3);
        EXPECT_NEAR(v.y, row.y, 1e-3);
        if (row.station) {
            EXPECT_NEAR((row.station == pickUp ? workHolder : pickUp)->curPosGet(), otherBefore, 1e-6);
        }
    }
    finish();
}

using AlignmentAcceptanceVerifyCommands = VerifyTest;

TEST_F(AlignmentAcceptanceVerifyCommands, MissingObjectsAndEmptyListsAreRefusedWithoutAPage)
{
    // Catches a missing owner used unchecked, an empty list handed to the wizard, a
    // refusal with the wrong text, a page shown or an event queued for a refusal, and the
    // controller left busy.
    makeCell("Empty", {});
    ASSERT_EQ(bonder().addNewMultiCell(PtString("EmptyMC")), 1);
    ASSERT_EQ(bonder().addNewTray(PtString("EmptyTray")), 1);
    makeApplication("NoSites", {});

    using Op = int (AppController::*)(engine::ErrorOut);
    using Entry = int (AppController::*)(const PtString&, int32_t, engine::ErrorOut);
    struct Row {
        const char* name;
        Entry entry;
        Op op;
        const char* object;
        const char* operation;
        const char* description;
        const char* failure;
    };
    const Row rows[] = {
        {"single cell missing", &AppController::verifySitesSC, &AppController::privateVerifySitesSC, "NoSuchCell",
         "AppController::privateVerifySitesSC", "The single cell not found", "appController::VERIFY_SITES_SC"},
        {"single cell without sites", &AppController::verifySitesSC, &AppController::privateVerifySitesSC, "Empty",
         "AppController::privateVerifySitesSC", "The single cell hasn't any site", "appController::VERIFY_SITES_SC"},
        {"multi cell missing", &AppController::verifySitesMC, &AppController::privateVerifySitesMC, "Nothing",
         "AppController::privateVerifySitesMC", "The multi cell not found", "appController::VERIFY_SITES_MC"},
        {"multi cell without sites", &AppController::verifySitesMC, &AppController::privateVerifySitesMC, "EmptyMC",
         "AppController::privateVerifySitesMC", "The multi cell hasn't any site", "appController::VERIFY_SITES_MC"},
        {"application missing, bond sites", &AppController::verifyAppBondSites,
         &AppController::privateVerifyAppBondSite, "NoApp", "AppController::privateVerifyAppBondSite",
         "The application not found", "appController::VERIFY_BOND_APP"},
        {"no bond site", &AppController::verifyAppBondSites, &AppController::privateVerifyAppBondSite, "NoSites",
         "AppController::privateVerifyAppBondSite", "The application hasn't any bond site",
         "appController::VERIFY_BOND_APP"},
        {"application missing, pick-up sites", &AppController::verifyAppPUSites,
         &AppController::privateVerifyAppPUSite, "NoApp", "AppController::privateVerifyAppPUSite",
         "The application not found", "appController::VERIFY_PU_APP"},
        {"no pick-up site", &AppController::verifyAppPUSites, &AppController::privateVerifyAppPUSite, "NoSites",
         "AppController::privateVerifyAppPUSite", "The application hasn't any pickup site",
         "appController::VERIFY_PU_APP"},
        {"application missing, sinter sites", &AppController::verifyAppSinterSites,
         &AppController::privateVerifyAppSinterSite, "NoApp", "AppController::privateVerifyAppSinterSite",
         "The application not found", "appController::VERIFY_SINTER_APP"},
        {"no sinter site", &AppController::verifyAppSinterSites, &AppController::privateVerifyAppSinterSite,
         "NoSites", "AppController::privateVerifyAppSinterSite", "The application hasn't any sinter site",
         "appController::VERIFY_SINTER_APP"},
        {"tray missing", &AppController::verifyTraySites, &AppController::privateVerifyTray, "NoTray",
         "AppController::privateVerifyTray", "The tray not found", "appController::VERIFY_TRAY"},
        {"tray without sites", &AppController::verifyTraySites, &AppController::privateVerifyTray, "EmptyTray",
         "AppController::privateVerifyTray", "The tray hasn't site", "appController::VERIFY_TRAY"},
    };
    AppController& c = controller();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        drain(engine::assistant()->events());
        drain(c.events());

        // The operation itself hands its record back.
        c.m_sObjName = PtString(row.object);
        std::unique_ptr<engine::EngineError> record;
        EXPECT_EQ((c.*row.op)(&record), 0);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->code(), 2);
        EXPECT_EQ(record->operation(), row.operation);
        EXPECT_EQ(record->description(), row.description);

        // As a command: the controller's failure record, nothing shown, idle.
        engine::test::LogCapture log;
        ASSERT_EQ((c.*row.entry)(PtString(row.object), 0, nullptr), 1);
        EXPECT_EQ(c.wt(30000), 0);
        EXPECT_EQ(c.isBusy(), 0);
        auto error = c.errCopy();
        EXPECT_EQ(error->code(), 2);
        EXPECT_EQ(error->operation(), row.failure);
        bool logged = false;
        for (const auto& line : log.lines())
            logged |= line.text.find(std::string(row.operation) + " DESCRIPTION: " + row.description) !=
                      std::string::npos;
        EXPECT_TRUE(logged) << "the operation's own refusal is logged";
        EXPECT_TRUE(drain(engine::assistant()->events()).empty()) << "no page";
        EXPECT_TRUE(drain(c.events()).empty()) << "no event";
    }
}

// ---------------------------------------------------------------------------------------
// A client answering the pages through IAssistant

class AlignmentAcceptanceVerifyClient : public alignmenttest::AlignmentClientTest {
protected:
    // Presses the button (none: the first page) and runs the GUI thread until the next
    // settled page has arrived.
    bool answer(int32_t button)
    {
        m_pages->take();
        if (button >= 0 && m_assistant->buttonPressed(button) != S_OK) return false;
        return runUntil([&] { return m_pages->settled(); }, std::chrono::seconds(30));
    }
    std::string lastMessage() const { return m_pages->messages.empty() ? std::string() : m_pages->messages.back(); }
};

TEST_F(AlignmentAcceptanceVerifyClient, AClientStepsThroughTheSitesAndHearsEachOne)
{
    // Catches pages a client cannot answer, verifiedSite not reaching the client or
    // carrying another name, and the command not ending after Finish.
    Bonder* bonder = engine::runningBonder();
    ASSERT_NE(bonder, nullptr);
    ASSERT_EQ(bonder->addNewSingleCell(PtString("SC1")), 1);
    SC* cell = bonder->getSingleCellByName(PtString("SC1"));
    ASSERT_NE(cell, nullptr);
    for (const char* alias : {"A1", "A2"}) {
        ASSERT_EQ(cell->addSite(PtString(alias)), 1);
        SiteParameter* site = cell->getSitesList().GetSiteParByName(PtString(alias));
        ASSERT_NE(site, nullptr);
        site->putAlias(PtString(alias));
        site->Forget();
    }
    EXPECT_EQ(cell->Store(3), 0);
    cell->Forget();

    ASSERT_EQ(m_controller->verifySites(comrt::Bstr(std::string_view("SC1")).get(), SCELL_TYPE, 0), S_OK);
    ASSERT_TRUE(answer(-1));
    EXPECT_EQ(lastMessage(),
              "Press \"Centers\" to verify only the sites' centers,\nPress \"All Points\" to verify for each site "
              "both of the reference points along with the center.");
    comrt::Bstr header;
    ASSERT_EQ(m_pages->states.back()->get_Header(header.put()), S_OK);
    EXPECT_EQ(comrt::utf8FromBstr(header.get()), "Single Cell Site Verification");
    VARIANT_BOOL cancel = VARIANT_TRUE;
    ASSERT_EQ(m_pages->states.back()->get_CancelVisible(&cancel), S_OK);
    EXPECT_EQ(cancel, VARIANT_FALSE);

    ASSERT_TRUE(answer(AB_BACK));  // "Centers"
    ASSERT_TRUE(answer(AB_NEXT));  // "Begin"
    EXPECT_EQ(lastMessage(), "The head is over die's \"A1\" center.\n\n" + std::string(kStepLines) + kFinishLine);
    ASSERT_TRUE(answer(AB_NEXT));
    EXPECT_EQ(lastMessage(), "The head is over die's \"A2\" center.\n\n" + std::string(kStepLines) + kFinishLine);
    ASSERT_TRUE(answer(AB_BACK));
    ASSERT_EQ(m_assistant->buttonPressed(AB_FINISH), S_OK);
    ASSERT_EQ(m_controller->Wt(30000), S_OK);
    VARIANT_BOOL busy = VARIANT_TRUE;
    ASSERT_EQ(m_controller->get_isBusy(&busy), S_OK);
    EXPECT_EQ(busy, VARIANT_FALSE);
    ASSERT_TRUE(runUntil([&] { return m_events->sites.size() >= 3; }));
    runFor(std::chrono::milliseconds(50));
    EXPECT_EQ(m_events->sites, (std::vector<std::string>{"A1", "A2", "A1"}));
}

}  // namespace
}  // namespace verifytest
