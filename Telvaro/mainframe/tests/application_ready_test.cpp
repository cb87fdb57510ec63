// The application readiness check on recipes built through the server's bonder: the first
// rule an application breaks is named in its box, a runnable one passes without a box.

#include "main_window_fixture.h"

#include "shell/application_ready.h"

#include "comrt/variant.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using telvarotest::Preset;

// Gives back null when the item is not a dispatch object or does not answer for ISiteParameter, so
// a caller must test the pointer before using it. The index counts from 0.
comrt::ComPtr<ISiteParameter> siteAt(ISiteParams* sites, int32_t i)
{
    comrt::Variant item;
    // EXPECT rather than ASSERT, because a function that returns a value cannot hold a fatal
    // assertion.
    EXPECT_EQ(sites->Item(i, item.get()), S_OK);
    comrt::ComPtr<ISiteParameter> site;
    if (item.get()->vt == VT_DISPATCH && item.get()->pdispVal)
        (void)item.get()->pdispVal->QueryInterface(ISiteParameter::iid, site.putVoid());
    return site;
}

// A site description: the name it gives, enabled or not, its presentation device.
struct Site {
    // Left implicit so that the tables below can write {"D1"} for an enabled site with no device
    // of its own.
    Site(std::string n, bool e = true, std::string d = {}) : name(std::move(n)), enabled(e), devType(std::move(d)) {}
    std::string name;
    bool enabled;
    // Empty means that shape() leaves the site's device as the server set it.
    std::string devType;
};

// The builders below put each recipe object into g_Bonder by name, fetch it back, add its sites
// and then set their state. A failed ASSERT in a builder leaves only that builder: the test is
// marked failed but runs on with a half-built recipe.
class ShellServicesAcceptanceReadiness : public telvarotest::TelvaroShellAcceptanceMainWindow {
protected:
    void SetUp() override
    {
        TelvaroShellAcceptanceMainWindow::SetUp();
        start(Preset::Standard);
    }

    // The temporary lives to the end of the full expression, so b(x).get() may be passed to a call
    // but not kept.
    static comrt::Bstr b(const std::string& text) { return comrt::Bstr(text); }

    // Gives the sites of a list their state, in order.
    static void shape(ISiteParams* sites, const std::vector<Site>& wanted)
    {
        // Sites are matched by position and not by name, since names repeat: SCfour has four sites
        // called D1. The list must therefore be in the order of the addSite calls.
        for (size_t i = 0; i < wanted.size(); ++i) {
            comrt::ComPtr<ISiteParameter> site = siteAt(sites, int32_t(i));
            ASSERT_TRUE(site) << wanted[i].name;
            ASSERT_EQ(site->put_Enabled(wanted[i].enabled ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
            if (!wanted[i].devType.empty()) {
                ASSERT_EQ(site->put_devType(b(wanted[i].devType).get()), S_OK);
            }
        }
    }

    void singleCell(const std::string& name, const std::vector<Site>& sites)
    {
        ASSERT_EQ(g_Bonder->addNewSingleCell(b(name).get()), S_OK);
        comrt::ComPtr<ISC> sc;
        ASSERT_EQ(g_Bonder->getSingleCellByName(b(name).get(), sc.put()), S_OK);
        ASSERT_TRUE(sc);
        for (const Site& s : sites)
            ASSERT_EQ(sc->addSite(b(s.name).get()), S_OK);
        // Read only after the sites were added, because shape() needs an entry for every wanted
        // site.
        comrt::ComPtr<ISiteParams> list;
        ASSERT_EQ(sc->get_SitesList(list.put()), S_OK);
        shape(list.get(), sites);
    }

    // The site names are names of single cells. They are passed as plain text, so MCnoSC can name
    // SCmissing, a cell that was never built.
    void multiCell(const std::string& name, const std::vector<Site>& sites)
    {
        ASSERT_EQ(g_Bonder->addNewMultiCell(b(name).get()), S_OK);
        comrt::ComPtr<IMC> mc;
        ASSERT_EQ(g_Bonder->getMultiCellByName(b(name).get(), mc.put()), S_OK);
        ASSERT_TRUE(mc);
        for (const Site& s : sites)
            ASSERT_EQ(mc->addSite(b(s.name).get()), S_OK);
        comrt::ComPtr<ISiteParams> list;
        ASSERT_EQ(mc->get_SitesList(list.put()), S_OK);
        shape(list.get(), sites);
    }

    // A tray whose sites hold the carriers of the named dice.
    void tray(const std::string& name, const std::vector<Site>& sites)
    {
        ASSERT_EQ(g_Bonder->addNewTray(b(name).get()), S_OK);
        comrt::ComPtr<ITray> t;
        ASSERT_EQ(g_Bonder->getTrayByName(b(name).get(), t.put()), S_OK);
        ASSERT_TRUE(t);
        for (const Site& s : sites) {
            // Die and carrier share the site's name. For Tsame this runs twice with DA, and the
            // repeated adds must also return S_OK; both sites then get the carrier found under DA,
            // so the tray has one carrier kind, while Tmixed gets DB and DC.
            ASSERT_EQ(g_Bonder->addNewDie(b(s.name).get()), S_OK);
            ASSERT_EQ(g_Bonder->addNewDieCarrier(b(s.name).get()), S_OK);
            comrt::ComPtr<IDieCarrier> carrier;
            ASSERT_EQ(g_Bonder->getDieCarrierByName(b(s.name).get(), carrier.put()), S_OK);
            ASSERT_TRUE(carrier) << "the carrier of die " << s.name;
            ASSERT_EQ(t->addSite(b(s.name).get(), carrier.get()), S_OK);
        }
        comrt::ComPtr<ISiteParams> list;
        ASSERT_EQ(t->get_SitesList(list.put()), S_OK);
        shape(list.get(), sites);
    }

    // Bond sites name multi cells; pickup sites name a tray or a wafer. Only the pickup sites get
    // a state here, the bond sites keep what the server gives them.
    void application(const std::string& name, const std::vector<std::string>& bondSites,
                     const std::vector<Site>& puSites)
    {
        ASSERT_EQ(g_Bonder->addNewApplication(b(name).get()), S_OK);
        comrt::ComPtr<IApplication> app;
        ASSERT_EQ(g_Bonder->getApplicationByName(b(name).get(), app.put()), S_OK);
        ASSERT_TRUE(app);
        for (const std::string& site : bondSites)
            ASSERT_EQ(app->addBondSite(b(site).get()), S_OK);
        for (const Site& s : puSites)
            ASSERT_EQ(app->addPUSite(b(s.name).get()), S_OK);
        comrt::ComPtr<ISiteParams> list;
        ASSERT_EQ(app->get_PUSites(list.put()), S_OK);
        shape(list.get(), puSites);
    }
};

// Catches a rule checked out of order, a message not as the operator knows it, a disabled
// site counted, a presentation compared in the wrong case, and the wafer rule that ends
// the check not ending it.
TEST_F(ShellServicesAcceptanceReadiness, TheFirstBrokenRuleIsNamed)
{
    const std::vector<Site> oneDie = {{"D1", true, "Wafer"}};
    singleCell("SCgood", oneDie);
    singleCell("SCfour", {{"D1"}, {"D1"}, {"D1"}, {"D1"}});
    singleCell("SCreel", {{"D1", true, "reelfeeder 1"}});
    // Differs from the next cell only in the capital W: this spelling is refused and the small one
    // passes.
    singleCell("SCwh", {{"D1", true, "Workholder"}});
    singleCell("SCwhSmall", {{"D1", true, "workholder"}});
    multiCell("MCgood", {{"SCgood"}, {"SCgood"}});
    // Parentheses choose the count constructor: thirteen copies of one site. Thirteen sites and
    // none at all give the same message.
    multiCell("MCthirteen", std::vector<Site>(13, Site{"SCgood"}));
    multiCell("MCempty", {});
    // SCfour breaks the site count by itself, as MCfour shows, so the message about SC types also
    // proves which rule is checked first.
    multiCell("MCtwoKinds", {{"SCgood"}, {"SCfour"}});
    multiCell("MCnoSC", {{"SCmissing"}});
    multiCell("MCfour", {{"SCfour"}});
    multiCell("MCfourDisabled", {{"SCfour", false}});
    multiCell("MCreel", {{"SCreel"}});
    multiCell("MCwh", {{"SCwh"}});
    multiCell("MCwhSmall", {{"SCwhSmall"}});
    tray("Tsame", {{"DA"}, {"DA"}});
    tray("Tmixed", {{"DB"}, {"DC"}});
    // The second carrier kind sits on a disabled site, so only DD counts and the tray passes.
    tray("TmixedOneOff", {{"DD"}, {"DE", false}});

    struct Row {
        const char* name;
        std::vector<std::string> bondSites;
        // Order matters: in WaferPickupEndsTheCheck the second site names Tmissing, which fails in
        // the TrayMissing row, yet the row passes because the wafer comes first.
        std::vector<Site> puSites;
        const char* message;  // null: passes
    } rows[] = {
        {"TwoBondSites", {"MCgood", "MCgood"}, {}, "One MC per application supported"},
        {"NoMultiCell", {"MCmissing"}, {}, "CheckApplicationReady::MC is nothing. Error during reading application"},
        {"ThirteenMultiCellSites", {"MCthirteen"}, {}, "Incorrect number of mc sites in application"},
        {"NoMultiCellSites", {"MCempty"}, {}, "Incorrect number of mc sites in application"},
        {"TwoSingleCellKinds", {"MCtwoKinds"}, {}, "One SC type per MC supported"},
        {"SingleCellMissingIsSkipped", {"MCnoSC"}, {}, nullptr},
        {"FourEnabledSingleCellSites", {"MCfour"}, {}, "Incorrect number of sc sites in application"},
        {"DisabledMultiCellSiteIsNotCounted", {"MCfourDisabled"}, {}, nullptr},
        {"ReelFeederInTheSingleCell", {"MCreel"}, {}, "Die presentation option not supported"},
        {"WorkholderInTheSingleCell", {"MCwh"}, {}, "Die presentation option not supported"},
        {"WorkholderInSmallLetters", {"MCwhSmall"}, {}, nullptr},
        {"ReelFeederPickup", {"MCgood"}, {{"Tsame", true, "Reelfeeder 2"}}, "Die presentation option not supported"},
        {"WaferPickupEndsTheCheck", {"MCgood"}, {{"Wafer1", true, "Wafer"}, {"Tmissing", true, "Tray"}}, nullptr},
        {"TrayMissing", {"MCgood"}, {{"Tmissing", true, "Tray"}},
         "CheckApplicationReady::tray is nothing. Error during reading application"},
        {"TrayOfOneCarrier", {"MCgood"}, {{"Tsame", true, "Tray"}}, nullptr},
        {"TrayOfTwoCarriers", {"MCgood"}, {{"Tmixed", true, "Tray"}}, "One die carrier type per application supported"},
        {"TrayOfTwoCarriersOneDisabled", {"MCgood"}, {{"TmixedOneOff", true, "Tray"}}, nullptr},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Rows are numbered from 1, so the first becomes App1. The checks after the loop rely on
        // these numbers.
        const std::string name = "App" + std::to_string(++n);
        application(name, row.bondSites, row.puSites);
        // The record of boxes grows over all rows, so each row compares with the size it started
        // from.
        const size_t asked = script().asked().size();
        if (row.message) {
            // Must be scripted before the check runs, since the box is answered during the call.
            script().expectMessage(row.message, telvaro::MsgAnswer::Ok);
        }
        EXPECT_EQ(telvaro::CheckApplicationReady(name), row.message == nullptr);
        EXPECT_TRUE(script().finished());
        // Catches a second box after the first broken rule, or any box on a passing row. Being
        // fatal, it also guards the back() below.
        ASSERT_EQ(script().asked().size(), asked + (row.message ? 1 : 0));
        if (row.message) {
            EXPECT_EQ(script().asked().back().text.toStdString(), row.message);
        }
    }

    // No such application, and no name: the controller's current application.
    script().expectMessage("CheckApplicationReady::Application is nothing. Error during reading application",
                           telvaro::MsgAnswer::Ok);
    EXPECT_FALSE(telvaro::CheckApplicationReady("NoSuchApp"));
    // App15 is the TrayOfOneCarrier row, which passes. A row inserted above it shifts the number.
    ASSERT_EQ(g_AppController->setCurrentApplication(b("App15").get()), S_OK);
    EXPECT_TRUE(telvaro::CheckApplicationReady("")) << "the current application is runnable";
    // App1 is the TwoBondSites row, so the same empty name must now fail, which shows that the
    // current application is looked up at each call.
    ASSERT_EQ(g_AppController->setCurrentApplication(b("App1").get()), S_OK);
    script().expectMessage("One MC per application supported", telvaro::MsgAnswer::Ok);
    EXPECT_FALSE(telvaro::CheckApplicationReady(""));
    EXPECT_TRUE(script().finished());
}

}  // namespace
