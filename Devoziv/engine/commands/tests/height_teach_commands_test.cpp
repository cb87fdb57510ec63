// The reset height, Z height and height measuring commands as the operator program meets
// them: a client on the Qt GUI thread starts them through IAppController and answers their
// pages through IAssistant while the simulated head touches the surface.

#include "carrier_client.h"

#include "engine/db/application.h"
#include "engine/db/pup_tool.h"
#include "engine/db/site_parameter.h"
#include "engine/db/tray.h"
#include "engine/devices/core/tests/log_capture.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>

namespace carriertest {
namespace {

using engine::Held;

constexpr const char* kSiteChildEnv = "HEIGHT_SITE_READBACK_ID";

class WaferTeachingAcceptanceHeights : public CarrierClientTest {
protected:
    // The tool of that name mounted and seated in its holder.
    void mountTool(const char* name)
    {
        m_head->getPUpTool()->putToolName(PtString(name));
        m_head->initialize();  // the simulated holder seats the mounted tool
        ASSERT_EQ(m_head->wt(-1), 1);
        ASSERT_EQ(m_head->initAxes(), 1);
        ASSERT_EQ(m_head->wt(-1), 1);
    }
    // An application of that name with one bond site, both stored.
    Held<SiteParameter> bondSite(const char* app)
    {
        EXPECT_EQ(m_bonder->addNewApplication(PtString(app)), 1);
        Held<Application> a(m_bonder->getApplicationByName(PtString(app)));
        EXPECT_TRUE(a);
        if (!a) return {};
        auto* site = new SiteParameter(PtString("B1"));
        site->putZ(-1.0);
        EXPECT_EQ(a->getBondSites().append(site), 1);
        EXPECT_EQ(a->Store(3), 0);
        site->Remember();
        return Held<SiteParameter>(site);
    }
    // The force page answered with the force typed; the touch runs and its page comes up.
    void touchWithForce(const char* force)
    {
        EXPECT_EQ(page().prompt, "Force : ");
        ASSERT_EQ(m_assistant->inputReceived(bstr(force).get()), S_OK);
        ASSERT_TRUE(press(AB_NEXT));
    }
    double touched() { return m_head->getTouchedHeight(); }
};

// ----- reset height

TEST_F(WaferTeachingAcceptanceHeights, TheBondersResetHeightIsTheZPositionWhereTheOperatorLeftIt)
{
    // Catches code 43 without its operation, the height not taken from Z or not stored,
    // the result text, a stray button ending or moving the wizard, and the events.
    ASSERT_NE(m_bonder->getResetHeight(), 1.25);
    ASSERT_EQ(m_controller->teachResetHeight(BONDER_TYPE, bstr("").get()), S_OK);
    ASSERT_TRUE(firstPage());
    EXPECT_EQ(page().header, "Bonder reset height teaching");
    const std::string jog = page().message;
    EXPECT_EQ(jog.rfind("Move Z axis to the correct reset height.\n", 0), 0u) << jog;
    EXPECT_TRUE(visible(AB_CANCEL));
    EXPECT_TRUE(visible(AB_FINISH));
    ASSERT_TRUE(press(AB_BACK));  // no step of this wizard: the same page again
    EXPECT_EQ(page().message, jog);
    moveAxis(LLD_O_AXIS_HEAD_Z, 1.25);
    ASSERT_TRUE(press(AB_FINISH));
    EXPECT_EQ(page().message, "Reset height was set to 1.2500.");
    EXPECT_EQ(caption(AB_FINISH), "Ok");
    EXPECT_FALSE(visible(AB_CANCEL));
    EXPECT_EQ(pressLast(AB_FINISH), 1);
    EXPECT_TRUE(heard("ResetHeightTeachingFinished"));
    EXPECT_EQ(m_sink->count("ResetHeightTeachingCancelled"), 0);
    EXPECT_NEAR(m_bonder->getResetHeight(), 1.25, 1e-9);
}

TEST_F(WaferTeachingAcceptanceHeights, AnotherObjectsResetHeightIsNotClaimedAndADieIsRefused)
{
    // Catches "Reset height was set to ..." for a tray that keeps no such height, a tray
    // changed by it, and a die type built into a wizard instead of refused with 1001.
    ASSERT_EQ(m_bonder->addNewTray(PtString("T1")), 1);
    const double before = m_bonder->getResetHeight();
    ASSERT_EQ(m_controller->teachResetHeight(TRAY_TYPE, bstr("T1").get()), S_OK);
    ASSERT_TRUE(firstPage());
    EXPECT_EQ(page().header, "Tray T1 reset height teaching");
    moveAxis(LLD_O_AXIS_HEAD_Z, before + 0.5);
    ASSERT_TRUE(press(AB_FINISH));
    EXPECT_EQ(page().message, "Reset height is not stored for this object.");
    EXPECT_FALSE(visible(AB_CANCEL));
    EXPECT_EQ(pressLast(AB_FINISH), 0);
    EXPECT_TRUE(heard("ResetHeightTeachingCancelled"));
    EXPECT_EQ(m_sink->count("ResetHeightTeachingFinished"), 0);
    EXPECT_EQ(m_bonder->getResetHeight(), before);

    // The tray's last page reaches the client through the event pump, perhaps after the
    // command ended: it has to be in before the refused command's pages are counted.
    ASSERT_TRUE(runUntil([&] {
        for (const auto& p : m_pages->pages)
            if (p.message == "Reset height is not stored for this object.") return true;
        return false;
    }));
    ASSERT_TRUE(eventsDelivered());
    engine::test::LogCapture log;
    m_pages->pages.clear();
    m_sink->events.clear();
    ASSERT_EQ(m_controller->teachResetHeight(DIE_TYPE, bstr("T1").get()), S_OK);
    EXPECT_EQ(commandEnd(), 0);
    int refusals = 0;
    for (const auto& line : log.lines())
        refusals += line.text.rfind("ERROR 1001 OBJECT: Application Controller OPERATION: "
                                    "AppController::teachResetHeight DESCRIPTION: Illegal object type",
                                    0) == 0;
    EXPECT_EQ(refusals, 1);
    EXPECT_TRUE(eventsDelivered());
    EXPECT_TRUE(m_pages->pages.empty());
    EXPECT_TRUE(m_sink->events.empty());
}

// ----- Z height of a site

TEST_F(WaferTeachingAcceptanceHeights, ASitesZIsTheContactPlusThreeTenthsAndSurvivesARestart)
{
    // Catches the contact stored as it is (not 0.3 above), the site not stored, the head
    // left where the tool touched, and the result page and events.
    mountTool("Tool 1");
    Held<SiteParameter> site = bondSite("A1");
    ASSERT_TRUE(site);
    moveAxis(LLD_O_AXIS_HEAD_X, 40.0);
    moveAxis(LLD_O_AXIS_HEAD_Y, 30.0);
    ASSERT_EQ(m_controller->teachZHeight(bstr("A1").get(), 0, APP_BS_TYPE), S_OK);
    ASSERT_TRUE(firstPage());
    EXPECT_EQ(page().header, "Teaching Z Height");
    EXPECT_EQ(page().message, "Place the camera above the site and press \"Next\" to measure Z height.");
    ASSERT_TRUE(press(AB_NEXT));
    EXPECT_EQ(page().message, "Enter the force value,\nPress \"Next\" to continue.");
    touchWithForce("300");
    const double z = touched();
    EXPECT_EQ(page().message, "Z height = " + engine::formatFixed(z, 4) + ".");
    EXPECT_EQ(caption(AB_NEXT), "OK");
    EXPECT_FALSE(visible(AB_CANCEL));
    EXPECT_NEAR(position(LLD_O_AXIS_HEAD_X), 40.0, 1e-6) << "the camera back over the site";
    EXPECT_NEAR(position(LLD_O_AXIS_HEAD_Y), 30.0, 1e-6);
    EXPECT_EQ(pressLast(AB_NEXT), 1);
    EXPECT_TRUE(heard("ZHeightTeachingFinished"));
    EXPECT_NEAR(site->getZ(), z + 0.3, 1e-9);

    // A second process reads the site from the closed database.
    const std::filesystem::path idFile = m_root.path() / "site.txt";
    std::ofstream(idFile) << site->GetID() << "\n";
    site.reset();
    releaseClient();
    ASSERT_TRUE(runChild("WaferTeachingAcceptanceHeightsReadBack.*", std::string(kSiteChildEnv) + "=" + idFile.string()));
    EXPECT_EQ(equipmenttest::readFile(idFile.string() + ".read"), engine::formatFixed(z + 0.3, 4));
}

// The reading half, run only as the child of the test above.
TEST(WaferTeachingAcceptanceHeightsReadBack, ReadsTheSiteNamedByTheParent)
{
    readBackInChild<SiteParameter>(kSiteChildEnv, "ASitesZIsTheContactPlusThreeTenthsAndSurvivesARestart",
                                   [](SiteParameter& site) { return engine::formatFixed(site.getZ(), 4); });
}

TEST_F(WaferTeachingAcceptanceHeights, WithoutAToolInItsHolderTheErrorPageComesAtOnce)
{
    // Catches a touch tried with no tool or no holder, and an error page that offers more
    // than Finish or does not end the wizard as cancelled.
    Held<SiteParameter> site = bondSite("A2");
    ASSERT_TRUE(site);
    struct Row {
        const char* name;
        const char* tool;
        const char* text;
    };
    const Row rows[] = {
        {"empty tool", "Empty Tool", "Empty tool couldn't be used."},
        {"no holder", "Tool 2", "Pickup tool holder sensor is off. Measurement aborted."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PUpTool* tool = m_head->getPUpTool();
        tool->putToolName(PtString(row.tool));
        ASSERT_EQ(tool->holderOff(), 1);  // the holder blown off; the name stays
        ASSERT_EQ(tool->wt(100000), 1);
        ASSERT_EQ(tool->getToolName().str(), row.tool);
        ASSERT_EQ(tool->isToolHolderPresent(), 0);
        m_sink->events.clear();
        ASSERT_EQ(m_controller->teachZHeight(bstr("A2").get(), 0, APP_BS_TYPE), S_OK);
        ASSERT_TRUE(firstPage());
        EXPECT_EQ(page().message, row.text);
        EXPECT_TRUE(visible(AB_FINISH));
        EXPECT_FALSE(visible(AB_NEXT));
        EXPECT_FALSE(visible(AB_CANCEL));
        EXPECT_FALSE(visible(AB_BACK));
        EXPECT_EQ(pressLast(AB_FINISH), 0);
        EXPECT_TRUE(heard("ZHeightTeachingCancelled"));
        EXPECT_EQ(site->getZ(), -1.0);
    }
}

TEST_F(WaferTeachingAcceptanceHeights, AMissingApplicationOrSiteIsRefusedBeforeAnyPage)
{
    // Catches a touch whose height would be stored nowhere (an index past the sites) and an
    // application looked up unchecked.
    mountTool("Tool 1");
    ASSERT_TRUE(bondSite("A3"));
    struct Row {
        const char* name;
        const char* app;
        int32_t index;
        const char* description;
    };
    const Row rows[] = {{"application", "Nope", 0, "The application not found"},
                        {"site", "A3", 1, "The site not found"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        engine::test::LogCapture log;
        m_pages->pages.clear();
        ASSERT_EQ(m_controller->teachZHeight(bstr(row.app).get(), row.index, APP_BS_TYPE), S_OK);
        EXPECT_EQ(commandEnd(), 0);
        bool refused = false;
        for (const auto& line : log.lines())
            refused |= line.text.find(std::string("AppController::privateTeachZHeight DESCRIPTION: ") +
                                      row.description) != std::string::npos;
        EXPECT_TRUE(refused);
        runFor(std::chrono::milliseconds(50));
        EXPECT_TRUE(m_pages->pages.empty());
    }
}

// ----- measuring

TEST_F(WaferTeachingAcceptanceHeights, AMeasuredHeightGoesToTheControllerOnlyForAProcessType)
{
    // Catches a Z measurement that changes a process height, the bond height not handed to
    // the controller 0.3 above the contact, the texts, and an event on success.
    mountTool("Tool 1");
    struct Row {
        const char* name;
        HeightMeasuringType type;
        const char* header;
        const char* result;
    };
    const Row rows[] = {{"z", HM_Z, "Measuring Z Height", "Z height = "},
                        {"bond", HM_BOND, "Measuring Bond Height", "Bond height = "}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        double before[5];
        for (int k = 1; k <= 4; ++k) before[k] = m_engine->getOffsetByType(k);
        m_sink->events.clear();
        ASSERT_EQ(m_controller->measureZHeight(row.type), S_OK);
        ASSERT_TRUE(firstPage());
        EXPECT_EQ(page().header, row.header);
        ASSERT_TRUE(press(AB_NEXT));
        EXPECT_FALSE(visible(AB_BACK));
        touchWithForce("250");
        const double z = touched();
        EXPECT_EQ(page().message, row.result + engine::formatFixed(z, 4) + ".");
        EXPECT_EQ(caption(AB_FINISH), "OK");
        EXPECT_FALSE(visible(AB_NEXT));
        EXPECT_EQ(pressLast(AB_FINISH), 1);
        for (int k = 1; k <= 4; ++k) {
            const double expected = row.type == HM_BOND && k == HM_BOND ? z + 0.3 : before[k];
            EXPECT_NEAR(m_engine->getOffsetByType(k), expected, 1e-9) << k;
        }
        EXPECT_TRUE(eventsDelivered());
        EXPECT_TRUE(m_sink->events.empty());
    }

    // Cancelled on the force page: CalibrationCancelled and the command fails.
    ASSERT_EQ(m_controller->measureZHeight(HM_PU), S_OK);
    ASSERT_TRUE(firstPage());
    ASSERT_TRUE(press(AB_NEXT));
    EXPECT_EQ(pressLast(AB_CANCEL), 0);
    EXPECT_TRUE(heard("CalibrationCancelled"));
}

TEST_F(WaferTeachingAcceptanceHeights, AnUltrasonicToolIsBroughtOverTheSiteByItsOwnThetaAxis)
{
    // Catches the tool-centre correction of an ultrasonic tool taken at the head theta's
    // angle instead of the ultrasonic theta axis's. A reset height Z cannot reach makes the
    // touch fail, so the head stays where the correction brought the tool.
    mountTool("Ultrasonic");
    PUpTool* tool = m_head->getPUpTool();
    tool->setToolOffsetX(0.5);
    tool->setToolOffsetY(0.25);
    tool->setRunawayTheta(0.0);
    tool->setRunawayRadius(0.2);
    m_head->setCurrentTAxis(0);
    ASSERT_NE(m_head->getTAxis(), m_head->getUSTAxis());
    const double home = tool->getToolHomePosition();
    moveAxis(LLD_O_AXIS_ULTRASONIC_T, std::fmod(home + 90.0, 360.0));
    const double t = position(LLD_O_AXIS_ULTRASONIC_T) * std::numbers::pi / 180.0;
    const double h = home * std::numbers::pi / 180.0;
    ASSERT_GT(std::fabs(std::cos(t) - std::cos(h)) + std::fabs(std::sin(t) - std::sin(h)), 0.5);
    moveAxis(LLD_O_AXIS_HEAD_X, 40.0);
    moveAxis(LLD_O_AXIS_HEAD_Y, 30.0);
    const double resetHeight = m_bonder->getResetHeight();
    m_bonder->setResetHeight(1.0e6);

    ASSERT_EQ(m_controller->measureZHeight(HM_Z), S_OK);
    ASSERT_TRUE(firstPage());
    ASSERT_TRUE(press(AB_NEXT));
    touchWithForce("250");
    EXPECT_EQ(page().message, "An error occured during measuring height");
    EXPECT_EQ(m_head->getTAxis(), m_head->getUSTAxis());
    EXPECT_NEAR(position(LLD_O_AXIS_HEAD_X), 40.0 + 0.5 + 0.2 * std::cos(t), 1e-6);
    EXPECT_NEAR(position(LLD_O_AXIS_HEAD_Y), 30.0 + 0.25 - 0.2 * std::sin(t), 1e-6);
    EXPECT_EQ(pressLast(AB_FINISH), 0);
    EXPECT_TRUE(heard("CalibrationCancelled"));
    m_bonder->setResetHeight(resetHeight);
    m_head->setCurrentTAxis(0);
}

}  // namespace
}  // namespace carriertest
