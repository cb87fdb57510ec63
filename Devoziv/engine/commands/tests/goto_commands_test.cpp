// The go-to moves on the simulated machine, asked for by a client through IAppController:
// a stored site of a tray, a cell or an application reached over the station that carries
// it, an object's reference point and eye point, and the refusals of names and indexes that
// name nothing.

#include "teach_command_fixture.h"

#include "com/devoziv_lib_classes.h"
#include "comrt/com_ptr.h"
#include "comrt/variant.h"
#include "engine/db/bonder.h"
#include "engine/db/vision.h"
#include "engine/db/wafer_device.h"
#include "engine/devices/core/tests/log_capture.h"

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace gototest {
namespace {

using engine::Held;
using teachtest::addSite;
using teachtest::held;
using teachtest::moveAxis;
using Point = teachtest::Point;

constexpr double kGotoReset = 5.0;
constexpr double kCameraCentre = 100.0;  // half the camera Y travel the fixture sets

// An angle as the rotary T axis reads it, in [0, 360).
double turned(double t) { return std::fmod(std::fmod(t, 360.0) + 360.0, 360.0); }

// Where every axis the moves may touch stands.
struct Axes {
    double x, cameraY, pickUpY, workHolderY, z, t, focus;
};

class GoToTest : public teachtest::TeachCommandTest {
protected:
    void SetUp() override
    {
        TeachCommandTest::SetUp();
        m_classes.add({&CLSID_EP});
        bonder().setResetHeight(kGotoReset);
        WaferDevice* table = bonder().getWaferDevice();
        ASSERT_NE(table, nullptr);
        ASSERT_EQ(table->init(), 1);
        ASSERT_EQ(table->wt(100000), 1);
        m_client = comrt::ComPtr<IAppController>::adopt(controller().getProxy());
        ASSERT_TRUE(m_client);
    }
    void TearDown() override
    {
        m_client.reset();
        TeachCommandTest::TearDown();
    }

    Axes axes()
    {
        BHead& h = *m_head;
        return {h.getXAxis()->curPosGet(),   h.getYAxis()->curPosGet(),  h.getPUYAxis()->curPosGet(),
                h.getWHYAxis()->curPosGet(), h.getZAxis()->curPosGet(),  turned(h.getTAxis()->curPosGet()),
                h.getFocusAxis()->curPosGet()};
    }
    // The head and the stations at a known start: X 10, camera 40, stations 70 and 80, Z 2,
    // T 30, focus 0.5.
    void start()
    {
        moveAxis(m_head->getXAxis(), 10);
        moveAxis(m_head->getYAxis(), 40);
        moveAxis(m_head->getPUYAxis(), 70);
        moveAxis(m_head->getWHYAxis(), 80);
        moveAxis(m_head->getZAxis(), 2);
        moveAxis(m_head->getTAxis(), 30);
        moveAxis(m_head->getFocusAxis(), 0.5);
    }
    HRESULT gotoSite(const char* owner, ObjectType type, int32_t index)
    {
        return m_client->gotoSite(comrt::Bstr(std::string_view(owner)).get(), type, index);
    }
    HRESULT moveToReference(const char* name, ObjectType type, EP* eyePoint = nullptr, const char* function = "")
    {
        comrt::ComPtr<IEP> face;
        if (eyePoint) face = comrt::ComPtr<IEP>::adopt(eyePoint->getProxy());
        return m_client->MoveToReferensePoint(comrt::Bstr(std::string_view(name)).get(),
                                              comrt::Bstr(std::string_view(function)).get(), type, face.get());
    }
    // An eye point with its offsets and focus, held by the test.
    static Held<EP> eyePoint(double dx, double dy, double focus)
    {
        auto* ep = new EP(PtString("1st primary"));
        ep->Remember();
        ep->m_xOffset = dx;
        ep->m_yOffset = dy;
        ep->m_focus = focus;
        return Held<EP>(ep);
    }

    comrt::ComPtr<IAppController> m_client;
};

// ----- stored sites

using DieActionAcceptanceGoToSites = GoToTest;

TEST_F(DieActionAcceptanceGoToSites, EachSiteIsReachedOverTheStationThatCarriesIt)
{
    // Catches a site taken outside its owner's frame, the wrong station (move type) or
    // split for a kind, a focus moved for an application's site or left for a tray's or a
    // cell's, T left off the tool's home, and a head that moves for a wafer die's site.
    Held<Tray> t = tray("T1");
    t->putRefPoint(100, 50);
    t->putFocusPos(7);
    addSite(t->getSitesList(), "C1", {3, 4});
    ASSERT_EQ(t->Store(3), 0);
    Held<SC> sc = singleCell("SC1");
    sc->putRefPoint(20, 10);
    sc->putTheta(90);
    sc->putFocusPos(4);
    addSite(sc->getSitesList(), "D1", {5, 0});
    ASSERT_EQ(sc->Store(3), 0);
    Held<MC> mc = multiCell("MC1");
    mc->putRefPoint(30, 20);
    mc->putFocusPos(6);
    addSite(mc->getSitesList(), "SC1", {9, 9});
    addSite(mc->getSitesList(), "SC1", {2, 3});
    ASSERT_EQ(mc->Store(3), 0);
    for (auto [name, from] : {std::pair{"FD", "Waffle"}, std::pair{"HD", "Workholder"},
                              std::pair{"RD", "Reel Feeder"}, std::pair{"WD", "Wafer"}}) {
        Held<Die> d = die(name, from);
        ASSERT_TRUE(d);
        ASSERT_EQ(d->Save(), 0);  // the die's carrier of its kind, named like it
        ASSERT_NE(bonder().getDieCarrierByName(PtString(name)), nullptr);
    }
    Held<Application> app = application("App");
    addSite(app->getBondSites(), "MC1", {40, 25});
    addSite(app->getSinterSites(), "S1", {45, 12});
    addSite(app->getPUSites(), "FD", {50, 30});
    addSite(app->getPUSites(), "HD", {52, 31});
    addSite(app->getPUSites(), "RD", {54, 32});
    addSite(app->getPUSites(), "WD", {56, 33}, 0.0, "Manual Tray");
    addSite(app->getPUSites(), "WD", {58, 34});
    ASSERT_EQ(app->Store(3), 0);
    WaferDevice* table = bonder().getWaferDevice();
    ASSERT_NE(table, nullptr);

    enum Over { PickUp, WorkHolder, HeadOnly, WaferTable };
    struct Row {
        const char* name;
        const char* owner;
        ObjectType type;
        int32_t index;
        Point at;                      // the site in machine coordinates
        Over over;
        std::optional<double> focus;   // the focus afterwards when it moves
    };
    const Row rows[] = {
        {"tray site", "T1", TRAY_TYPE, 0, {103, 54}, PickUp, 7.0},
        {"single cell site turned with its cell", "SC1", SCELL_TYPE, 0, {20, 15}, WorkHolder, 4.0},
        {"multi cell's second site", "MC1", MCELL_TYPE, 1, {32, 23}, WorkHolder, 6.0},
        {"application bond site", "App", APP_BS_TYPE, 0, {40, 25}, WorkHolder, std::nullopt},
        {"application sinter site", "App", APP_SINTER_TYPE, 0, {45, 12}, HeadOnly, std::nullopt},
        {"waffle die's pick-up site", "App", APP_PUS_TYPE, 0, {50, 30}, PickUp, std::nullopt},
        {"workholder die's pick-up site", "App", APP_PUS_TYPE, 1, {52, 31}, WorkHolder, std::nullopt},
        {"reel feeder die's pick-up site", "App", APP_PUS_TYPE, 2, {54, 32}, HeadOnly, std::nullopt},
        {"wafer die on a tray device", "App", APP_PUS_TYPE, 3, {56, 33}, PickUp, std::nullopt},
        {"wafer die's pick-up site", "App", APP_PUS_TYPE, 4, {58, 34}, WaferTable, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        start();
        ASSERT_EQ(table->absMoveXY(1, 2), 1);
        ASSERT_EQ(table->wt(100000), 1);
        const Axes before = axes();
        ASSERT_EQ(gotoSite(row.owner, row.type, row.index), S_OK);
        EXPECT_EQ(commandEnd(), 1);
        const Axes after = axes();
        EXPECT_NEAR(after.focus, row.focus.value_or(before.focus), 1e-6);
        if (row.over == WaferTable) {
            EXPECT_NEAR(table->getCurPosX(), row.at.x - before.x, 1e-6);
            EXPECT_NEAR(table->getCurPosY(), before.cameraY + row.at.y, 1e-6);
            EXPECT_EQ(after.x, before.x);
            EXPECT_EQ(after.cameraY, before.cameraY);
            EXPECT_EQ(after.t, before.t) << "T is not turned";
            EXPECT_EQ(after.z, before.z);
            continue;
        }
        EXPECT_NEAR(table->getCurPosX(), 1, 1e-9) << "the wafer table stays";
        EXPECT_NEAR(after.t, 0.0, 1e-6) << "T at the empty tool's home";
        EXPECT_NEAR(after.z, kGotoReset, 1e-6);
        EXPECT_NEAR(after.x, row.at.x, 1e-6);
        switch (row.over) {
        case PickUp:
            EXPECT_NEAR(after.cameraY, kCameraCentre, 1e-6);
            EXPECT_NEAR(after.pickUpY - after.cameraY, row.at.y, 1e-6);
            EXPECT_EQ(after.workHolderY, before.workHolderY);
            break;
        case WorkHolder:
            EXPECT_NEAR(after.cameraY, kCameraCentre, 1e-6);
            EXPECT_NEAR(after.workHolderY - after.cameraY, row.at.y, 1e-6);
            EXPECT_EQ(after.pickUpY, before.pickUpY);
            break;
        default:
            EXPECT_NEAR(after.cameraY, row.at.y, 1e-6);
            EXPECT_EQ(after.pickUpY, before.pickUpY);
            EXPECT_EQ(after.workHolderY, before.workHolderY);
            break;
        }
    }
}

// ----- reference points

using DieActionAcceptanceGoToReferencePoint = GoToTest;

TEST_F(DieActionAcceptanceGoToReferencePoint, TheTargetsKindDecidesTheStationTheHeightAndTheFocus)
{
    // Catches a die taught over the up-looking camera moved at the reset height, over a
    // station or with a focus move; an eye point's move that drags a die's station along
    // (or keeps a cell's fixed); a workholder die's station moved; a wafer die not reached
    // where the table stands; and the focus left for a target over a station.
    Held<Die> ulc = die("UD", "Waffle");
    ulc->putTeachingULC(1);
    ulc->putRefPoint(25, 15);
    ulc->putFocusPos(3);
    Held<Die> waffle = die("ED", "Waffle");
    waffle->putRefPoint(30, 20);
    waffle->putFocusPos(3);
    Held<Die> holder = die("HD", "Workholder");
    holder->putRefPoint(30, 20);
    holder->putFocusPos(1.5);
    Held<Die> wafer = die("WD", "Wafer");
    wafer->putRefPoint(30, 20);
    Held<SC> cell = singleCell("SE");
    cell->putRefPoint(30, 20);
    cell->putFocusPos(3);
    Held<EP> ep = eyePoint(4, -2, 2.5);
    WaferDevice* table = bonder().getWaferDevice();
    ASSERT_NE(table, nullptr);

    struct Row {
        const char* name;
        const char* target;
        ObjectType type;
        EP* eyePoint;
        Point at;         // the point under the head afterwards, as the station reads it
        int32_t over;     // that station (a location mode)
        double station;   // the station's Y afterwards; -1 for the head's own Y
        double z;
        double focus;
    };
    const Row rows[] = {
        {"die taught over the up-looking camera", "UD", DIE_TYPE, nullptr, {25, 15}, engine::LOCATION_NONE, -1, 2,
         0.5},
        {"die with an eye point: the station stays for the second move", "ED", DIE_TYPE, ep.get(), {34, 18},
         engine::LOCATION_PICK_UP, 20 + kCameraCentre, kGotoReset, 2.5},
        {"single cell with an eye point: both moves centre the head", "SE", SCELL_TYPE, ep.get(), {34, 18},
         engine::LOCATION_WORK_HOLDER, 18 + kCameraCentre, kGotoReset, 2.5},
        {"workholder die: the station stays", "HD", DIE_TYPE, nullptr, {30, 20}, engine::LOCATION_WORK_HOLDER, 80,
         kGotoReset, 1.5},
        {"wafer die: where the table stands", "WD", DIE_TYPE, nullptr, {30 - 5, 40 - 20}, engine::LOCATION_NONE, -1,
         kGotoReset, 0.5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        start();
        ASSERT_EQ(table->absMoveXY(5, 40), 1);
        ASSERT_EQ(table->wt(100000), 1);
        const Axes before = axes();
        ASSERT_EQ(moveToReference(row.target, row.type, row.eyePoint), S_OK);
        EXPECT_EQ(commandEnd(), 1);
        const Axes after = axes();
        const Point at = underHead(row.over);
        EXPECT_NEAR(at.x, row.at.x, 1e-6);
        EXPECT_NEAR(at.y, row.at.y, 1e-6);
        if (row.station >= 0) {
            const bool pickUp = row.over == engine::LOCATION_PICK_UP;
            EXPECT_NEAR(pickUp ? after.pickUpY : after.workHolderY, row.station, 1e-6);
            EXPECT_EQ(pickUp ? after.workHolderY : after.pickUpY, pickUp ? before.workHolderY : before.pickUpY);
        } else {
            EXPECT_EQ(after.pickUpY, before.pickUpY);
            EXPECT_EQ(after.workHolderY, before.workHolderY);
        }
        EXPECT_NEAR(after.z, row.z, 1e-6);
        EXPECT_NEAR(after.focus, row.focus, 1e-6);
        EXPECT_NEAR(after.t, 0.0, 1e-6);
        EXPECT_NEAR(table->getCurPosX(), 5, 1e-9) << "the wafer table stays";
    }
}

TEST_F(DieActionAcceptanceGoToReferencePoint, ABonderTargetLeavesTheControllerIdle)
{
    // Catches a command posted for a type without a reference-point move.
    Held<Die> d = die("ED", "Waffle");
    const int32_t code = controller().commandCode();
    start();
    const Axes before = axes();
    ASSERT_EQ(moveToReference("ED", BONDER_TYPE), S_OK);
    EXPECT_EQ(controller().isBusy(), 0);
    EXPECT_EQ(controller().commandCode(), code);
    EXPECT_EQ(axes().x, before.x);
}

// ----- refusals

using DieActionAcceptanceGoToRefusals = GoToTest;

TEST_F(DieActionAcceptanceGoToRefusals, NamesAndIndexesThatNameNothingAreRefusedAndNothingMoves)
{
    // Catches a missing owner, site or reference-point target used unchecked (a crash, or
    // a move to nowhere), a refusal without its own record, and a refused reference point
    // that still runs a command.
    Held<Tray> t = tray("T1");
    addSite(t->getSitesList(), "C1", {3, 4});
    ASSERT_EQ(t->Store(3), 0);
    Held<SC> sc = singleCell("SC1");
    site(*sc, "D1", "A1");
    Held<MC> mc = multiCell("MC1");
    addSite(mc->getSitesList(), "SC1", {1, 1});
    ASSERT_EQ(mc->Store(3), 0);
    Held<Application> app = application("App");
    addSite(app->getBondSites(), "MC1", {1, 1});
    addSite(app->getPUSites(), "D1", {1, 1});
    addSite(app->getSinterSites(), "S1", {1, 1});
    ASSERT_EQ(app->Store(3), 0);

    struct Row {
        const char* name;
        std::function<HRESULT()> post;
        bool runs;  // the command ran and ended with its failure; else refused by its entry
        const char* operation;
        const char* description;
    };
    const Row rows[] = {
        {"tray", [&] { return gotoSite("Nope", TRAY_TYPE, 0); }, true, "privateGoToTray", "The tray not found"},
        {"tray site past the list", [&] { return gotoSite("T1", TRAY_TYPE, 1); }, true, "privateGoToTray",
         "The site not found"},
        {"single cell", [&] { return gotoSite("Nope", SCELL_TYPE, 0); }, true, "privateGoToSC", "The sc not found"},
        {"single cell site before the list", [&] { return gotoSite("SC1", SCELL_TYPE, -1); }, true, "privateGoToSC",
         "The site not found"},
        {"multi cell", [&] { return gotoSite("Nope", MCELL_TYPE, 0); }, true, "privateGoToMC", "The mc not found"},
        {"multi cell site past the list", [&] { return gotoSite("MC1", MCELL_TYPE, 1); }, true, "privateGoToMC",
         "The site not found"},
        {"application of a bond site", [&] { return gotoSite("Nope", APP_BS_TYPE, 0); }, true, "privateGoToAppBond",
         "The application not found"},
        {"bond site past the list", [&] { return gotoSite("App", APP_BS_TYPE, 1); }, true, "privateGoToAppBond",
         "The site not found"},
        {"application of a pick-up site", [&] { return gotoSite("Nope", APP_PUS_TYPE, 0); }, true,
         "privateGoToAppPU", "The application not found"},
        {"pick-up site past the list", [&] { return gotoSite("App", APP_PUS_TYPE, 1); }, true, "privateGoToAppPU",
         "The site not found"},
        {"application of a sinter site", [&] { return gotoSite("Nope", APP_SINTER_TYPE, 0); }, true,
         "privateGoToAppSinter", "The application not found"},
        {"sinter site past the list", [&] { return gotoSite("App", APP_SINTER_TYPE, 1); }, true,
         "privateGoToAppSinter", "The site not found"},
        {"reference point of no die", [&] { return moveToReference("Nope", DIE_TYPE); }, false, "moveToRefPoint",
         "The Object not found"},
        {"reference point of no tray", [&] { return moveToReference("Nope", TRAY_TYPE); }, false, "moveToRefPoint",
         "The Object not found"},
        {"site of no single cell", [&] { return moveToReference("Nope|A1", SITE_TYPE); }, false, "moveToRefPoint",
         "The single cell not found"},
        {"site of no alias", [&] { return moveToReference("SC1|Nope", SITE_TYPE); }, false, "moveToRefPoint",
         "The site not found"},
        {"site named without a bar", [&] { return moveToReference("SC1A1", SITE_TYPE); }, false, "moveToRefPoint",
         "The site not found"},
    };
    AppController& c = controller();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        start();
        const Axes before = axes();
        const int32_t code = c.commandCode();
        engine::test::LogCapture log;
        ASSERT_EQ(row.post(), S_OK);
        if (row.runs) {
            EXPECT_EQ(commandEnd(), 0);
            auto failure = c.errCopy();
            ASSERT_NE(failure, nullptr);
            EXPECT_EQ(failure->code(), 2);
        } else {
            EXPECT_EQ(c.isBusy(), 0) << "nothing posted";
            EXPECT_EQ(c.commandCode(), code);
        }
        const std::string refusal = std::string("ERROR 2 OBJECT: Application Controller OPERATION: AppController::") +
                                    row.operation + " DESCRIPTION: " + row.description;
        int refusals = 0;
        for (const auto& line : log.lines()) refusals += line.text.rfind(refusal, 0) == 0;
        EXPECT_EQ(refusals, 1) << refusal;
        const Axes after = axes();
        EXPECT_EQ(after.x, before.x);
        EXPECT_EQ(after.cameraY, before.cameraY);
        EXPECT_EQ(after.t, before.t);
        EXPECT_EQ(after.z, before.z);
    }
}

}  // namespace
}  // namespace gototest
