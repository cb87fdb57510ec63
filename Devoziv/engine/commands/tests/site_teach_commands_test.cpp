// The site teaching commands on the simulated machine: bond sites by their centre in the
// owner's frame, pick-up sites by their kind, sinter and tray sites, the tray's reference
// point, the head over the wafer ejector, the refusals of names and indexes that name
// nothing, and a client that answers through IAssistant and IAppController.

#include "alignment_client.h"
#include "teach_command_fixture.h"

#include "comrt/variant.h"
#include "engine/db/application.h"
#include "engine/db/tray.h"
#include "engine/db/wafer_device.h"
#include "engine/devices/core/tests/log_capture.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace siteteachtest {
namespace {

using engine::Held;
using teachtest::held;
using teachtest::moveAxis;
using Point = teachtest::Point;

using teachtest::addSite;

// The aliases of this class below give each group of tests its own suite name over one shared
// fixture. A test posts a teaching command, waits for its page, checks the machine, moves the head
// as an operator would, answers with a button and collects the command's end.
class SiteTeachTest : public teachtest::TeachCommandTest {
protected:
    // Waits until the head's own move (started, not waited for, by a page) has ended.
    void headSettled() { ASSERT_EQ(m_head->wt(100000), 1); }
    // Reads the X and Y axes themselves. A test that needs the place relative to a station, such
    // as the pick-up table, asks underHead with that location instead.
    Point headAt() { return {m_head->getXAxis()->curPosGet(), m_head->getYAxis()->curPosGet()}; }
    // Returns a copy of the page as it is now, so a test has to call it again after each answer to
    // see the next page.
    engine::AssistantPage page() { return engine::assistant()->page(); }
};

// ----- bond sites

using CarrierTeachingAcceptanceBondSites = SiteTeachTest;

TEST_F(CarrierTeachingAcceptanceBondSites, ANeverTaughtSiteIsTaughtByItsCentreWithoutAHeadMove)
{
    // Catches a head sent to a site never taught, the method page's buttons or captions
    // wrong, the centre page without its own Finish, and the site not stored where the
    // head stands.
    Held<SC> cell = singleCell("SC1");
    ASSERT_TRUE(cell);
    Held<SiteParameter> s(addSite(cell->getSitesList(), "D1", {0.0, 0.0}));
    // Each site is remembered before its owner is stored, so that the IsChanged check at the end
    // of a test speaks of the taught place and not of this set-up.
    s->Remember();
    // Store answers 0 for success, while commands, moves and waits answer 1.
    ASSERT_EQ(cell->Store(3), 0);
    // The site lies at (0, 0), so a head wrongly sent there would leave (30, 30) and be seen.
    placeHead({30, 30}, engine::LOCATION_WORK_HOLDER);

    // The 1 says only that the command was accepted. It then runs while the test answers its
    // pages, and its own result comes from commandEnd.
    ASSERT_EQ(controller().teachSC("SC1", 0), 1);
    ASSERT_TRUE(pageUp());
    engine::AssistantPage p = page();
    EXPECT_EQ(p.header, "Teaching Single Cell Bond Site");
    EXPECT_EQ(p.message, "Press \"Center\" to teach bond site by showing its center, \"Two Points\" to teach using "
                         "two reference points");
    EXPECT_EQ(p.captions[AB_NEXT], "Two Points");
    EXPECT_EQ(p.captions[AB_BACK], "Center");
    // The three flags are added up, so 3 means that Cancel, Back and Next are all shown. Finish
    // must be missing because nothing has been pointed at yet.
    EXPECT_EQ(p.visible[AB_CANCEL] + p.visible[AB_BACK] + p.visible[AB_NEXT], 3);
    EXPECT_EQ(p.visible[AB_FINISH], 0);
    // Back carries the caption "Center" on this page, so this press chooses the centre method and
    // does not go back.
    ASSERT_TRUE(answer(AB_BACK));

    ASSERT_TRUE(pageUp());
    // The page can be up while the head still moves. Without this wait the position check could
    // read the start place of a move that should not have begun, and pass.
    headSettled();
    const Point at = underHead(engine::LOCATION_WORK_HOLDER);
    EXPECT_NEAR(at.x, 30, 1e-6) << "no move for a site never taught";
    EXPECT_NEAR(at.y, 30, 1e-6);
    p = page();
    EXPECT_EQ(p.message, "Move the head to the bond site's reference point and press \"Finish\".");
    EXPECT_EQ(p.visible[AB_FINISH], 1);
    EXPECT_EQ(p.captions[AB_FINISH], "Finish");
    EXPECT_EQ(p.visible[AB_BACK] + p.visible[AB_NEXT], 0);
    // Stands for the operator's jog. The cell was given no reference point or theta, so the place
    // under the head, (4, 3), is also what the site must hold.
    placeHead({4, 3}, engine::LOCATION_WORK_HOLDER);
    moveAxis(m_head->getFocusAxis(), 1.75);
    ASSERT_TRUE(answer(AB_FINISH));
    ASSERT_TRUE(pageUp());
    EXPECT_EQ(message(), "The bond site's center location is: X = 4.0000, Y = 3.0000");
    EXPECT_EQ(page().captions[AB_FINISH], "OK");
    EXPECT_EQ(page().visible[AB_CANCEL], 0);
    // The second Finish, captioned "OK", closes the confirmation; the command ends only after it.
    ASSERT_TRUE(answer(AB_FINISH));
    EXPECT_EQ(commandEnd(), 1);
    // The whole list is compared, so an extra event fails the test as surely as a missing one.
    EXPECT_EQ(drain(controller().events()), std::vector<int32_t>{engine::ACE_TEACHING_FINISHED});
    EXPECT_NEAR(s->getX(), 4, 1e-9);
    EXPECT_NEAR(s->getY(), 3, 1e-9);
    EXPECT_DOUBLE_EQ(s->GetFocus(), 1.75);
    EXPECT_FALSE(s->IsChanged()) << "stored";
    EXPECT_EQ(engine::assistant()->savedPages(), 0u);
}

TEST_F(CarrierTeachingAcceptanceBondSites, TheHeadGoesToTheSiteInItsOwnersFrameAndFinishThereStoresItAgain)
{
    // Catches the expected place not turned and moved by the owner's reference point and
    // theta, the taught place not taken back into the owner's frame (or by another
    // transform than the one that sent the head), and an application's site read in a frame.
    struct Row {
        const char* name;
        int32_t kind;   // SCELL_TYPE, MCELL_TYPE or APP_BS_TYPE
        // In degrees, positive from X towards Y. The owner's frame is turned by it first and then
        // moved by ref.
        double theta;
        Point ref;
        Point site;
        Point head;     // where the head goes, over the work holder
        double focus;
    };
    // Head is ref plus site turned by theta. At 90 degrees (1, 0) turns to (0, 1), and with (10,
    // 0) added gives (10, 1). At 180 degrees (3, 4) turns to (-3, -4), and (20, 15) makes it (17,
    // 11). At -30 degrees the result is about (10.232, 5.866). The application has no frame, so
    // its head place equals its site.
    const Row rows[] = {
        {"single cell at 90 degrees", SCELL_TYPE, 90, {10, 0}, {1, 0}, {10, 1}, 0.0},
        {"single cell at 0", SCELL_TYPE, 0, {5, 2}, {1.5, -0.5}, {6.5, 1.5}, 2.25},
        {"single cell at -30", SCELL_TYPE, -30, {8, 6}, {2, 1}, {8 + 2 * std::cos(-M_PI / 6) - std::sin(-M_PI / 6),
                                                                 6 + 2 * std::sin(-M_PI / 6) + std::cos(-M_PI / 6)},
         0.0},
        {"multi cell at 180", MCELL_TYPE, 180, {20, 15}, {3, 4}, {17, 11}, 1.5},
        {"application", APP_BS_TYPE, 0, {0, 0}, {12.5, 7.25}, {12.5, 7.25}, 0.0},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new name for each row, Owner1, Owner2 and so on, keeps a row from finding the cell of
        // an earlier one.
        const std::string owner = "Owner" + std::to_string(++n);
        // Keeps the row's cell held after the local handle of its branch has gone, until the row
        // ends.
        Held<Site> keep;
        Held<SiteParameter> s;
        // The row's command, chosen by kind. It captures owner by reference, so it may be called
        // only within this pass of the loop.
        std::function<int()> post;
        if (row.kind == SCELL_TYPE) {
            Held<SC> cell = singleCell(owner.c_str());
            s.reset(addSite(cell->getSitesList(), "D1", row.site, row.focus));
            ASSERT_EQ(cell->Store(3), 0);
            // The frame is set after Store, so the command has to work from the cell's present
            // reference point and theta, not from values written with the site.
            cell->putRefPoint(row.ref.x, row.ref.y);
            cell->putTheta(row.theta);
            post = [&] { return controller().teachSC(owner, 0); };
            keep = std::move(cell);
        } else if (row.kind == MCELL_TYPE) {
            Held<MC> cell = multiCell(owner.c_str());
            // Takes index 0, so that the site under test is index 1. A command that ignored its
            // index would send the head to this cell's (0, 0) place instead.
            addSite(cell->getSitesList(), "Other", {0, 0});
            s.reset(addSite(cell->getSitesList(), "SC9", row.site, row.focus));
            ASSERT_EQ(cell->Store(3), 0);
            cell->putRefPoint(row.ref.x, row.ref.y);
            cell->putTheta(row.theta);
            post = [&] { return controller().teachMC(owner, 1); };
            keep = std::move(cell);
        } else {
            Held<Application> app = application(owner.c_str());
            s.reset(addSite(app->getBondSites(), "MC9", row.site, row.focus));
            ASSERT_EQ(app->Store(3), 0);
            post = [&] { return controller().teachAppBondSite(owner, 0); };
        }
        s->Remember();
        // (40, 40) is far from the head place of each row, so a move that never happened cannot
        // pass.
        placeHead({40, 40}, engine::LOCATION_WORK_HOLDER);
        // A focus that no row uses, so it shows whether the command moved the focus axis.
        moveAxis(m_head->getFocusAxis(), 0.5);

        ASSERT_EQ(post(), 1);
        ASSERT_TRUE(answer(AB_BACK));
        ASSERT_TRUE(pageUp());
        headSettled();
        const Point at = underHead(engine::LOCATION_WORK_HOLDER);
        EXPECT_NEAR(at.x, row.head.x, 1e-6);
        EXPECT_NEAR(at.y, row.head.y, 1e-6);
        // A site focus of 0 counts as none and leaves the axis alone: the 90 degree row stays at
        // 0.5, while the row at 0 degrees goes to 2.25.
        EXPECT_NEAR(m_head->getFocusAxis()->curPosGet(), row.focus != 0 ? row.focus : 0.5, 1e-9)
            << "the site's focus when it has one";
        // Finish is pressed without moving the head, so the stored site must come back to its
        // starting values. For the first row, (10, 1) less (10, 0) is (0, 1), which turned back by
        // 90 degrees is (1, 0).
        ASSERT_TRUE(answer(AB_FINISH));
        ASSERT_TRUE(answer(AB_FINISH));  // the confirmation
        EXPECT_EQ(commandEnd(), 1);
        // This check alone would pass if both transforms were wrong in the same way; the head's
        // place checked above rules that out.
        EXPECT_NEAR(s->getX(), row.site.x, 1e-6);
        EXPECT_NEAR(s->getY(), row.site.y, 1e-6);
        EXPECT_EQ(drain(controller().events()), std::vector<int32_t>{engine::ACE_TEACHING_FINISHED});
    }
}

TEST_F(CarrierTeachingAcceptanceBondSites, CancelEndsTheCommandAsSuchAndTwoPointsAnswersTheWizardsResult)
{
    // Catches a Cancel that stores, raises the wrong event or fails the command, and a
    // "Two Points" cancelled in the wizard that ends as a success.
    Held<SC> cell = singleCell("SC1");
    Held<SiteParameter> s(addSite(cell->getSitesList(), "D1", {2, 3}));
    s->Remember();
    ASSERT_EQ(cell->Store(3), 0);
    struct Row {
        const char* name;
        // Pressed in order, one for each page that comes up. In the last row Next opens the wizard
        // and Cancel is pressed there.
        std::vector<int32_t> buttons;
        int ok;  // the command's end: 1 without a failure record
    };
    const Row rows[] = {
        {"Cancel on the method page", {AB_CANCEL}, 1},
        {"Center, then Cancel", {AB_BACK, AB_CANCEL}, 1},
        {"Two Points, cancelled in the wizard", {AB_NEXT, AB_CANCEL}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Away from the site at (2, 3), so a Cancel that stored the head's place would change the
        // site.
        placeHead({9, 9}, engine::LOCATION_WORK_HOLDER);
        ASSERT_EQ(controller().teachSC("SC1", 0), 1);
        for (int32_t button : row.buttons) {
            ASSERT_TRUE(answer(button));
            // Only the centre method drives the head before it asks. The move has to end here, or
            // the Cancel would meet a head still under way.
            if (button == AB_BACK) {  // the head's move to the site runs while the page asks
                ASSERT_TRUE(pageUp());
                headSettled();
            }
        }
        EXPECT_EQ(commandEnd(), row.ok);
        // Only the wizard's Cancel leaves a failure record, with code 2. The event is the same for
        // all three rows, so only the command's end tells them apart.
        if (!row.ok) {
            auto failure = controller().errCopy();
            ASSERT_NE(failure, nullptr);
            EXPECT_EQ(failure->code(), 2);
        }
        EXPECT_EQ(drain(controller().events()), std::vector<int32_t>{engine::ACE_TEACHING_CANCELLED});
        // Compared exactly, without a tolerance, because a cancelled command must not write the
        // coordinates at all.
        EXPECT_EQ(s->getX(), 2);
        EXPECT_EQ(s->getY(), 3);
        EXPECT_EQ(engine::assistant()->savedPages(), 0u) << "every page closed";
    }
}

// ----- application pick-up and sinter sites

using CarrierTeachingAcceptancePickUpSites = SiteTeachTest;

TEST_F(CarrierTeachingAcceptancePickUpSites, ATaughtSiteIsDrivenToByItsKindAndStoredAsItsKindReadsIt)
{
    // Catches a kind taken from the die where the device type names a tray, a move over
    // the wrong axes (or a move for a site not taught), and the site read against the
    // wrong station.
    for (auto [name, from] : {std::pair{"WD", "Wafer"}, std::pair{"FD", "Waffle"}, std::pair{"RD", "Reel Feeder"},
                              std::pair{"HD", "Workholder"}})
        ASSERT_TRUE(die(name, from));
    struct Row {
        const char* name;
        const char* die;
        // Decides the kind when it is given. When it is empty, as for the waffle die, the kind
        // comes from the die.
        const char* devType;
        bool taught;
        const char* kind;
        int32_t mode;  // the station the site is read against
    };
    // The first row sets a wafer die against a tray device, and the device type wins. A die that
    // does not exist falls back to "Tray". The last row repeats the workholder with a site not yet
    // taught, where the head must stay.
    const Row rows[] = {
        {"wafer die on a tray device", "WD", "Manual Tray", true, "Tray", engine::LOCATION_PICK_UP},
        {"waffle die", "FD", "", true, "Tray", engine::LOCATION_PICK_UP},
        {"no such die", "Nothing", "", true, "Tray", engine::LOCATION_PICK_UP},
        {"reel feeder", "RD", "Reel Feeder", true, "Reel Feeder", engine::LOCATION_NONE},
        {"workholder", "HD", "Workholder", true, "Workholder", engine::LOCATION_WORK_HOLDER},
        {"not taught", "HD", "Workholder", false, "Workholder", engine::LOCATION_WORK_HOLDER},
    };
    Held<Application> app = application("App");
    ASSERT_TRUE(app);
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Shifted by one for each row, from (12, 5) to (17, 10), so a command that picked a
        // neighbouring site would stop at the wrong place.
        const Point expected{12.0 + n, 5.0 + n};
        // Each row appends its site to the same application, so n is both the row's number and its
        // site's index.
        Held<SiteParameter> s(addSite(app->getPUSites(), row.die, expected, 1.25, row.devType));
        s->Remember();
        ASSERT_EQ(app->Store(3), 0);
        // A runtime index of 1 marks the site as taught and 0 as not taught. It is what lets the
        // command drive to the stored place.
        s->setRuntimeIndex(row.taught ? 1 : 0);
        const Point start{30, 30};
        placeHead(start, row.mode);
        moveAxis(m_head->getFocusAxis(), 0.5);

        // n goes up only here, after expected was worked out from it, so the place and the index
        // belong to the same row.
        ASSERT_EQ(controller().teachAppPUSite("App", n++), 1);
        ASSERT_TRUE(pageUp());
        headSettled();
        EXPECT_EQ(page().header, std::string("Teaching ") + row.kind + " Reference Point");
        EXPECT_EQ(message(), std::string("Move the head to the ") + row.kind + "'s reference point and press \"Finish\".");
        const Point at = underHead(row.mode);
        const Point want = row.taught ? expected : start;
        EXPECT_NEAR(at.x, want.x, 1e-6);
        EXPECT_NEAR(at.y, want.y, 1e-6);
        EXPECT_NEAR(m_head->getFocusAxis()->curPosGet(), row.taught ? 1.25 : 0.5, 1e-9);

        // Placed relative to the row's own station, so (7, 3) is the right answer whichever axes
        // that station uses.
        placeHead({7, 3}, row.mode);
        moveAxis(m_head->getFocusAxis(), 0.875);
        ASSERT_TRUE(answer(AB_FINISH));
        ASSERT_TRUE(pageUp());
        EXPECT_EQ(message(), std::string("The ") + row.kind + "'s location is: X = 7.0000, Y = 3.0000");
        ASSERT_TRUE(answer(AB_FINISH));
        EXPECT_EQ(commandEnd(), 1);
        EXPECT_NEAR(s->getX(), 7, 1e-6);
        EXPECT_NEAR(s->getY(), 3, 1e-6);
        EXPECT_DOUBLE_EQ(s->GetFocus(), 0.875);
        // Holds for the untaught row too: finishing marks the site as taught, so the next teaching
        // will drive to it.
        EXPECT_EQ(s->getRuntimeIndex(), 1);
        EXPECT_FALSE(s->IsChanged());
        EXPECT_EQ(drain(controller().events()), std::vector<int32_t>{engine::ACE_TEACHING_FINISHED});
    }
}

TEST_F(CarrierTeachingAcceptancePickUpSites, ATaughtWaferSiteBringsTheHeadToTheEjectorAndTheTableUnderIt)
{
    // Catches a wafer site driven to with the head instead of the table, the ejector
    // skipped, and the site stored in head coordinates instead of the wafer's.
    WaferDevice* table = bonder().getWaferDevice();
    ASSERT_NE(table, nullptr);
    // The table must be initialised and at rest before the command, which moves it to bring the
    // site under the head.
    ASSERT_EQ(table->init(), 1);
    ASSERT_EQ(table->wt(100000), 1);
    bonder().setWaferEjectorX(40);
    bonder().setWaferEjectorY(50);
    // Differs from the site's focus of 1.5, so the check after the move shows that the site's own
    // focus is the one that stays.
    bonder().setWaferEjectorFocus(2);
    ASSERT_TRUE(die("WD", "Wafer"));
    Held<Application> app = application("App");
    Held<SiteParameter> s(addSite(app->getPUSites(), "WD", {52, -20}, 1.5, "Wafer"));
    s->Remember();
    ASSERT_EQ(app->Store(3), 0);
    s->setRuntimeIndex(1);
    placeHead({10, 10}, engine::LOCATION_NONE);

    ASSERT_EQ(controller().teachAppPUSite("App", 0), 1);
    // No headSettled follows: the head and the table must have arrived by the time this page is
    // up.
    ASSERT_TRUE(pageUp());
    EXPECT_EQ(page().header, "Teaching Wafer Reference Point");
    EXPECT_NEAR(headAt().x, 40, 1e-6) << "the head waits over the ejector";
    EXPECT_NEAR(headAt().y, 50, 1e-6);
    EXPECT_NEAR(bonder().getWaferX(), 52, 1e-6) << "the site came under the head";
    EXPECT_NEAR(bonder().getWaferY(), -20, 1e-6);
    EXPECT_NEAR(m_head->getFocusAxis()->curPosGet(), 1.5, 1e-9);

    // The operator's correction is made with the table. The head stays over the ejector, so only
    // the wafer's coordinates change.
    ASSERT_EQ(table->absMoveXY(15, 33), 1);
    ASSERT_EQ(table->wt(100000), 1);
    // Read before Finish, as the value that the message and the stored site are compared with.
    const Point wafer{bonder().getWaferX(), bonder().getWaferY()};
    // Makes sure the two kinds of coordinates lie more than 1 apart here; otherwise a site stored
    // as the head's (40, 50) could pass.
    ASSERT_GT(std::hypot(wafer.x - 40, wafer.y - 50), 1.0) << "the wafer's coordinates are not the head's";
    ASSERT_TRUE(answer(AB_FINISH));
    ASSERT_TRUE(pageUp());
    EXPECT_EQ(message(), "The Wafer's location is: X = " + engine::formatFixed(wafer.x, 4) +
                             ", Y = " + engine::formatFixed(wafer.y, 4));
    ASSERT_TRUE(answer(AB_FINISH));
    EXPECT_EQ(commandEnd(), 1);
    EXPECT_NEAR(s->getX(), wafer.x, 1e-9);
    EXPECT_NEAR(s->getY(), wafer.y, 1e-9);
}

TEST_F(CarrierTeachingAcceptancePickUpSites, ASinterSiteLogsAndDrivesOnlyWhenTaught)
{
    // Catches the log lines written for a site never taught, a site taught before not
    // driven to, and the head's place not stored.
    Held<Application> app = application("App");
    Held<SiteParameter> s(addSite(app->getSinterSites(), "S1", {12, 5}, 1.25));
    s->Remember();
    ASSERT_EQ(app->Store(3), 0);
    for (bool taught : {false, true}) {
        SCOPED_TRACE(taught ? "taught" : "never taught");
        // The first pass leaves the site at (8, 9) and marked as taught, so the place and the mark
        // are set again for each pass.
        s->putX(12);
        s->putY(5);
        s->setRuntimeIndex(taught);
        placeHead({30, 30}, engine::LOCATION_NONE);
        // Made anew in each pass, just before the command, so lines from the pass before are not
        // counted.
        engine::test::LogCapture log;
        ASSERT_EQ(controller().teachAppSinterSite("App", 0), 1);
        ASSERT_TRUE(pageUp());
        EXPECT_EQ(page().header, "Teaching S1 Sinter Reference Point");
        EXPECT_EQ(message(), "Move the head to the S1's Sinter reference point and press \"Finish\".");
        EXPECT_NEAR(headAt().x, taught ? 12 : 30, 1e-6);
        EXPECT_NEAR(headAt().y, taught ? 5 : 30, 1e-6);
        std::vector<std::string> marks;
        // Keeps only level 1 lines that begin with "** ". The rfind from position 0 matches
        // nowhere but at the start of the text.
        for (const auto& line : log.lines())
            if (line.text.rfind("** ", 0) == 0 && line.level == 1) marks.push_back(line.text);
        const std::vector<std::string> wanted =
            taught ? std::vector<std::string>{"** x: 12.0000", "** y: 5.0000"} : std::vector<std::string>{};
        EXPECT_EQ(marks, wanted);
        placeHead({8, 9}, engine::LOCATION_NONE);
        ASSERT_TRUE(answer(AB_FINISH));
        ASSERT_TRUE(pageUp());
        EXPECT_EQ(message(), "The S1's location is: X = 8.0000, Y = 9.0000");
        ASSERT_TRUE(answer(AB_FINISH));
        EXPECT_EQ(commandEnd(), 1);
        EXPECT_NEAR(s->getX(), 8, 1e-6);
        EXPECT_NEAR(s->getY(), 9, 1e-6);
        EXPECT_EQ(s->getRuntimeIndex(), 1);
        EXPECT_EQ(drain(controller().events()), std::vector<int32_t>{engine::ACE_TEACHING_FINISHED});
    }
}

// ----- trays

using CarrierTeachingAcceptanceTraySites = SiteTeachTest;

TEST_F(CarrierTeachingAcceptanceTraySites, ATraySiteIsRelativeToTheTraysReferencePointOnEitherMachine)
{
    // Catches the tray's reference point left out of the expected place or the stored one,
    // a pick-up table moved on a Pelsira Machine, and Y read without the machine's rule.
    struct Row {
        const char* name;
        int32_t pelsira;
        Point ref, site;
        Point placed;  // head X and Y where Finish is pressed
    };
    // Both rows expect X = 23. With a shared Y the expected place is 10 + 4 = 14, split between
    // table and head. On the Pelsira Machine it is -10 - 4 = -14, which is head Y 14, because Y is
    // read with its sign turned.
    const Row rows[] = {
        {"station shares Y", 0, {20, 10}, {3, 4}, {25, 20}},
        {"Pelsira Machine", 1, {20, -10}, {3, -4}, {26, 17}},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Set for each row before the tray is taught, since it decides how Y is driven and read
        // back.
        root().setPelsiraMachine(row.pelsira);
        const std::string name = "T" + std::to_string(++n);
        Held<Tray> t = tray(name.c_str());
        ASSERT_TRUE(t);
        Held<SiteParameter> s(addSite(t->getSitesList(), "C1", row.site, 1.25));
        s->Remember();
        ASSERT_EQ(t->Store(3), 0);
        t->putRefPoint(row.ref.x, row.ref.y);
        s->setRuntimeIndex(1);
        placeHead({30, 30}, engine::LOCATION_PICK_UP);
        // Taken after the head is placed and before the command, so a difference later can only
        // come from the command.
        const double tableY = m_head->getPUYAxis()->curPosGet();

        ASSERT_EQ(controller().teachTray(name, 0), 1);
        ASSERT_TRUE(pageUp());
        EXPECT_EQ(page().header, "Teaching Carrier Reference Point");
        EXPECT_EQ(message(), "Move the head to the carriers's top left corner and press \"Finish\".");
        const Point expected{row.ref.x + row.site.x, row.ref.y + row.site.y};
        EXPECT_NEAR(headAt().x, expected.x, 1e-6);
        if (row.pelsira) {
            EXPECT_NEAR(headAt().y, -expected.y, 1e-6);
            EXPECT_EQ(m_head->getPUYAxis()->curPosGet(), tableY) << "no pick-up table on a Pelsira Machine";
        } else {
            EXPECT_NEAR(underHead(engine::LOCATION_PICK_UP).y, expected.y, 1e-6);
        }
        EXPECT_NEAR(m_head->getFocusAxis()->curPosGet(), 1.25, 1e-9);

        // The axes are moved one by one so that the pick-up table stays where the command left it.
        moveAxis(m_head->getXAxis(), row.placed.x);
        moveAxis(m_head->getYAxis(), row.placed.y);
        // On the shared Y the place is the table's Y less the head's. On the Pelsira Machine it is
        // the head's Y negated: 17 gives -17, and less the reference -10 the site stores -7, with
        // X = 26 - 20 = 6.
        const double relY = row.pelsira ? -row.placed.y : m_head->getPUYAxis()->curPosGet() - row.placed.y;
        const Point stored{row.placed.x - row.ref.x, relY - row.ref.y};
        ASSERT_TRUE(answer(AB_FINISH));
        ASSERT_TRUE(pageUp());
        EXPECT_EQ(message(), "The carrier's location is: X = " + engine::formatFixed(stored.x, 4) +
                                 ", Y = " + engine::formatFixed(stored.y, 4));
        ASSERT_TRUE(answer(AB_FINISH));
        EXPECT_EQ(commandEnd(), 1);
        EXPECT_NEAR(s->getX(), stored.x, 1e-9);
        EXPECT_NEAR(s->getY(), stored.y, 1e-9);
        EXPECT_EQ(drain(controller().events()), std::vector<int32_t>{engine::ACE_TEACHING_FINISHED});
    }
}

TEST_F(CarrierTeachingAcceptanceTraySites, TheTraysReferencePointIsTheHeadOverThePickUpTable)
{
    // Catches the reference point read without the pick-up table, its flags or focus not
    // set, a Cancel that changes the tray or fails the command, and the wrong events.
    Held<Tray> t = tray("T1");
    ASSERT_TRUE(t);
    // Cancel comes first, while the tray still holds its untaught zeros. After a Finish the checks
    // for zero would fail.
    for (int32_t button : {AB_CANCEL, AB_FINISH}) {
        SCOPED_TRACE(button == AB_FINISH ? "Finish" : "Cancel");
        placeHead({14, 6.5}, engine::LOCATION_PICK_UP);
        moveAxis(m_head->getFocusAxis(), 0.75);
        ASSERT_EQ(controller().refPointDefTray("T1"), 1);
        ASSERT_TRUE(pageUp());
        EXPECT_EQ(page().header, "Teaching Tray Reference Point");
        EXPECT_EQ(message(), "Move the head to the tray's reference point.");
        ASSERT_TRUE(answer(button));
        // Only Finish leads to a confirmation page; Cancel ends the command straight away.
        if (button == AB_FINISH) {
            ASSERT_TRUE(pageUp());
            EXPECT_EQ(message(), "The location of tray's reference point is: X = 14.0000, Y = 6.5000");
            ASSERT_TRUE(answer(AB_FINISH));
        }
        EXPECT_EQ(commandEnd(), 1);
        const bool stored = button == AB_FINISH;
        EXPECT_EQ(t->isRefPointTaught(), stored);
        EXPECT_NEAR(t->getAlignOffsetX(), stored ? 14 : 0, 1e-6);
        EXPECT_NEAR(t->getAlignOffsetY(), stored ? 6.5 : 0, 1e-6);
        EXPECT_DOUBLE_EQ(t->getFocusPos(), stored ? 0.75 : 0.0);
        // This command raises its own pair of events, not the teaching events of the site
        // commands.
        EXPECT_EQ(drain(controller().events()),
                  std::vector<int32_t>{stored ? engine::ACE_REF_POINT_COMPLETED : engine::ACE_ALIGN_CANCELLED});
    }
}

// ----- refusals

using CarrierTeachingAcceptanceSiteRefusals = SiteTeachTest;

TEST_F(CarrierTeachingAcceptanceSiteRefusals, ACellTrayApplicationOrSiteThatDoesNotExistIsRefusedBeforeAnyPage)
{
    // Catches a missing owner or a site index past the list used unchecked (a crash, or a
    // page over nothing), a refusal without its own operation text, and a page opened.
    Held<SC> cell = singleCell("SC1");
    // Each owner gets exactly one site, so index 1 is the first one past the end and -1 lies just
    // before the list.
    addSite(cell->getSitesList(), "D1", {1, 1});
    ASSERT_EQ(cell->Store(3), 0);
    Held<MC> multi = multiCell("MC1");
    addSite(multi->getSitesList(), "SC1", {1, 1});
    ASSERT_EQ(multi->Store(3), 0);
    Held<Tray> t = tray("T1");
    addSite(t->getSitesList(), "C1", {1, 1});
    ASSERT_EQ(t->Store(3), 0);
    Held<Application> app = application("App");
    addSite(app->getBondSites(), "MC1", {1, 1});
    addSite(app->getPUSites(), "D1", {1, 1});
    addSite(app->getSinterSites(), "S1", {1, 1});
    ASSERT_EQ(app->Store(3), 0);

    AppController& c = controller();
    struct Row {
        const char* name;
        std::function<int()> post;
        // The name recorded with the refusal. It is shared by the three bond site commands, while
        // the others each have their own.
        const char* operation;
        const char* description;
    };
    const Row rows[] = {
        {"single cell", [&] { return c.teachSC("Nope", 0); }, "TeachBondSite", "The single cell not found"},
        {"single cell site past the list", [&] { return c.teachSC("SC1", 1); }, "TeachBondSite",
         "The site not found"},
        {"single cell site before the list", [&] { return c.teachSC("SC1", -1); }, "TeachBondSite",
         "The site not found"},
        {"multi cell", [&] { return c.teachMC("Nope", 0); }, "TeachBondSite", "The multi cell not found"},
        {"multi cell site past the list", [&] { return c.teachMC("MC1", 3); }, "TeachBondSite",
         "The site not found"},
        {"application of a bond site", [&] { return c.teachAppBondSite("Nope", 0); }, "TeachBondSite",
         "The application not found"},
        {"bond site past the list", [&] { return c.teachAppBondSite("App", 1); }, "TeachBondSite",
         "The site not found"},
        {"application of a pick-up site", [&] { return c.teachAppPUSite("Nope", 0); }, "privateTeachAppPUSite",
         "The application not found"},
        {"pick-up site past the list", [&] { return c.teachAppPUSite("App", 1); }, "privateTeachAppPUSite",
         "The site not found"},
        {"application of a sinter site", [&] { return c.teachAppSinterSite("Nope", 0); },
         "privateTeachAppSinterSite", "The application not found"},
        {"sinter site past the list", [&] { return c.teachAppSinterSite("App", 2); }, "privateTeachAppSinterSite",
         "The site not found"},
        {"tray", [&] { return c.teachTray("Nope", 0); }, "privateTeachTray", "The Tray not found"},
        {"tray site past the list", [&] { return c.teachTray("T1", 1); }, "privateTeachTray", "The site not found"},
        {"tray of a reference point", [&] { return c.refPointDefTray("Nope"); }, "privateRefpointTray",
         "The Object not found"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fatal failure inside a helper returns only from that helper. This wrapper stops the
        // test as well, with the row's name in the trace.
        ASSERT_NO_FATAL_FAILURE(expectRefusedBeforeAnyPage(row.post, row.operation, row.description));
        EXPECT_EQ(engine::assistant()->savedPages(), 0u);
    }
}

// ----- a client answers

class CarrierTeachingAcceptanceSiteClient : public alignmenttest::AlignmentClientTest {
protected:
    // The engine's own controller, used to read isOk, next to what the client is told through its
    // interfaces.
    AppController& engineController()
    {
        return *dynamic_cast<AppController*>(engine::equipmentRoot()->m_appController);
    }
    Bonder& engineBonder() { return *engine::runningBonder(); }
    BHead& initHead()
    {
        BHead* head = engineBonder().getHead();
        // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
        // function that returns a reference.
        EXPECT_NE(head, nullptr);
        EXPECT_EQ(head->initAxes(), 1);
        EXPECT_EQ(head->wt(-1), 1);
        return *head;
    }
};

TEST_F(CarrierTeachingAcceptanceSiteClient, CancelOnTheMethodPageReachesTheClientAndEndsTheCommandWell)
{
    // Catches TeachingCancelled not reaching the client's sink, the command recording a
    // failure for a Cancel, and the controller left busy.
    initHead();
    Bonder& bonder = engineBonder();
    ASSERT_EQ(bonder.addNewSingleCell(PtString("SC1")), 1);
    Held<SC> cell(bonder.getSingleCellByName(PtString("SC1")));
    ASSERT_TRUE(cell);
    addSite(cell->getSitesList(), "D1", {1, 2});
    ASSERT_EQ(cell->Store(3), 0);

    ASSERT_EQ(m_controller->teach(comrt::Bstr("SC1").get(), SCELL_TYPE, 0, VARIANT_FALSE), S_OK);
    ASSERT_TRUE(waiting());
    // The page reaches the client's sink as a call, so the test runs until one has been recorded
    // before it looks at the last.
    ASSERT_TRUE(runUntil([&] { return !m_pages->pages.empty(); }));
    EXPECT_EQ(m_pages->pages.back().header, "Teaching Single Cell Bond Site");
    // Back shown without Finish tells the method page from the centre page, where it is the other
    // way round.
    EXPECT_TRUE(m_pages->pages.back().back);
    EXPECT_FALSE(m_pages->pages.back().finish);
    ASSERT_EQ(m_assistant->buttonPressed(AB_CANCEL), S_OK);
    ASSERT_TRUE(runUntil([&] { return !m_events->events.empty(); }));
    EXPECT_EQ(m_events->events, std::vector<std::string>{"TeachingCancelled"});
    // The event can arrive before the command has ended, so the controller is waited for before
    // its busy state is read.
    ASSERT_EQ(m_controller->Wt(-1), S_OK);
    // Starts as true, so a call that left the value unwritten would fail the check.
    VARIANT_BOOL busy = VARIANT_TRUE;
    ASSERT_EQ(m_controller->get_isBusy(&busy), S_OK);
    EXPECT_EQ(busy, VARIANT_FALSE);
    EXPECT_EQ(engineController().isOk(), 1) << "a Cancel is no failure";
}

TEST_F(CarrierTeachingAcceptanceSiteClient, MoveToWaferInjectorLowersTheStretcherAndBringsTheHeadOverTheEjector)
{
    // Catches the command left unbuilt, the stretcher left up, and the head or the focus
    // stopped short of the ejector's stations.
    BHead& head = initHead();
    Bonder& bonder = engineBonder();
    bonder.setWaferEjectorX(35);
    bonder.setWaferEjectorY(45);
    bonder.setWaferEjectorFocus(1.5);
    // The argument and the getter run opposite ways: false here makes getWaferStretcher answer 1,
    // which is up, and the command must bring it to 0.
    ASSERT_EQ(bonder.setWaferStretcher(false), 1);
    ASSERT_EQ(bonder.getWaferStretcher(), 1) << "the stretcher is up before";
    // The head must start more than 1 away from the ejector's X, or a command that moved nothing
    // could pass.
    ASSERT_GT(std::fabs(head.getXAxis()->curPosGet() - 35), 1.0);

    ASSERT_EQ(m_controller->moveToWaferInjector(), S_OK);
    ASSERT_EQ(m_controller->Wt(-1), S_OK);
    EXPECT_EQ(engineController().isOk(), 1);
    EXPECT_EQ(bonder.getWaferStretcher(), 0) << "lowered";
    EXPECT_NEAR(head.getXAxis()->curPosGet(), 35, 1e-6);
    EXPECT_NEAR(head.getYAxis()->curPosGet(), 45, 1e-6);
    EXPECT_NEAR(head.getFocusAxis()->curPosGet(), 1.5, 1e-9);
}

}  // namespace
}  // namespace siteteachtest
