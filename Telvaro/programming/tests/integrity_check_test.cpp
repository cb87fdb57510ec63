// The data integrity check on the simulated machine: the tree of a recipe made through
// IBonder (keys, parents, texts and colours), the rules, the node clicks and Go To, and
// the check run from the application page.

#include "jog_fixture.h"
#include "programming_aids_support.h"

#include "programming/ctl_integrity.h"
#include "programming/aid_server.h"
#include "programming/integrity_check.h"

#include "shell/forms.h"
#include "shell/log_pane.h"

#include <QPushButton>
#include <QTreeWidget>

#include <memory>
#include <sstream>

namespace {

using aidstest::Bstr;
using aidstest::ComPtr;
using telvaro::IntegrityNode;
using telvarotest::Preset;

// Flattens the tree to one line per node in list order: key, parent key, text and "red" or "-".
// Because it follows the list, comparing two dumps checks the order of the nodes as well as their
// contents. The root has no parent key, so its second column is blank, as in "app |  | A1 | red".
std::string dump(const telvaro::IntegrityTree& tree)
{
    std::ostringstream out;
    for (size_t i = 0; i < tree.nodes().size(); ++i) {
        const IntegrityNode& n = tree.nodes()[i];
        out << n.key.toStdString() << " | " << tree.parentKey(int(i)).toStdString() << " | " << n.text.toStdString()
            << " | " << (n.colour == telvaro::kIntegrityRed ? "red" : "-") << "\n";
    }
    return out.str();
}

// Templated on the base so that the same helpers serve two set-ups: the plain server test
// (IntegrityFixture) and the main window after login (GoToFixture). The test bodies talk to the
// check through control() and read its result through tree(), node(), text() and red().
template <class Base>
class IntegrityFixtureT : public Base, protected aidstest::RecipeHelpers {
protected:
    void TearDown() override
    {
        // The control goes before the base is torn down. Left to the fixture's destructor, it
        // would outlive everything Base::TearDown takes away.
        m_control.reset();
        Base::TearDown();
    }

    telvaro::ctlIntegrity& control()
    {
        // Built on first use, not in SetUp, so a test can start its preset before the control
        // exists. Later calls return the same object, which lets a test see what a second Init
        // keeps or resets, such as the old tree or the state of Go To.
        if (!m_control) m_control = std::make_unique<telvaro::ctlIntegrity>();
        return *m_control;
    }
    const telvaro::IntegrityTree& tree() { return control().check().tree(); }
    // Looks a node up by key; nullptr when the tree has no such key. The pointer leads into the
    // tree's own list, so look it up again after an Init instead of keeping it.
    const IntegrityNode* node(const char* key)
    {
        const int i = tree().indexOf(QString::fromUtf8(key));
        return i < 0 ? nullptr : &tree().nodes()[size_t(i)];
    }
    // A missing node gives a marker text in place of a null access, so a comparison fails with the
    // key in its message and the test can go on.
    std::string text(const char* key)
    {
        const IntegrityNode* n = node(key);
        return n ? n->text.toStdString() : "<no node " + std::string(key) + ">";
    }
    // False for a missing node too. EXPECT_FALSE(red(key)) alone therefore does not prove that the
    // node exists; the tests pair it with a check of the node's text where that matters.
    bool red(const char* key)
    {
        const IntegrityNode* n = node(key);
        return n && n->colour == telvaro::kIntegrityRed;
    }
    // The keys of the root's children, in order.
    std::vector<std::string> rootChildren()
    {
        std::vector<std::string> keys;
        // Parent 0 is the index of the root in the node list. The root itself is not collected,
        // since its own parent is not 0.
        for (const IntegrityNode& n : tree().nodes())
            if (n.parent == 0) keys.push_back(n.key.toStdString());
        return keys;
    }
    void click(const char* key)
    {
        // The assertions here leave only this helper, not the calling test. A caller that depends
        // on the click has to check its effect, as pressGoTo does with goToEnabled().
        const int i = tree().indexOf(QString::fromUtf8(key));
        ASSERT_GE(i, 0) << key;
        QTreeWidgetItem* item = control().itemOf(i);
        ASSERT_NE(item, nullptr);
        // Emits the widget's own signal, so the control's click handling runs without a shown
        // window or a mouse event.
        emit control().tree()->itemClicked(item, 0);
    }
    // The button is found by its object name; renaming "cmdGoTo" in the control breaks this helper
    // and the tests that press the button.
    bool goToEnabled() { return telvaro::controlEnabled(control().template findChild<QPushButton*>("cmdGoTo")); }

    // A die "name" whose pick-up tool is "tool" (in slot 1 of the station, named first: the
    // die chooses among the tools the machine has), with its eye points taught; cycle
    // control cleared when asked.
    ComPtr<IDie> readyDie(const char* name, const char* tool, bool cycleControl)
    {
        ComPtr<IToolStation> station;
        EXPECT_EQ(g_BHead->get_ToolStation(station.put()), S_OK);
        EXPECT_EQ(station->setToolName(1, Bstr(tool).get()), S_OK);
        ComPtr<IDie> d = die(name);
        put(list(d.get(), &IDie::get_PUParList).get(), "Pickup Tool Name", tool);
        // Clearing is what brings "Cycle Control is Empty" into the die's node. With cycleControl
        // true the list stays as the die was made, and that finding is absent from the expected
        // texts.
        if (!cycleControl) clearCycleControl(d.get());
        ComPtr<IVision> vision;
        EXPECT_EQ(d->get_Vision(vision.put()), S_OK);
        teachEyepoints(vision.get());
        return d;
    }

    // The bond chain "B1" (multi cell MC1) > "S1" (single cell SC1) > "D1", the die's
    // pick-up site "P1" a workholder, the cells' eye points not asked for.
    ComPtr<IApplication> bondChain(const char* appName, const char* dieName, bool cycleControl)
    {
        // The returned die is not needed: the cell and the application refer to it by name. Its
        // tool "T1" is the one that shows up as "Tool: T1" in the die's node.
        readyDie(dieName, "T1", cycleControl);
        // Cell names are derived from the application's name so that one test can build several
        // chains on the same machine: "NA" gives SC_NA and MC_NA, "EP" gives SC_EP and MC_EP. The
        // die names differ for the same reason.
        const std::string sc = std::string("SC_") + appName, mc = std::string("MC_") + appName;
        ComPtr<ISC> s = singleCell(sc.c_str(), {dieName});
        ComPtr<IMC> m = multiCell(mc.c_str(), {sc});
        // With "Enable" a cell without taught eye points gets ", No eyepoints" and turns red,
        // which would colour the whole path and hide the finding a test is after.
        put(list(s.get(), &ISC::get_GeneralParList).get(), "Eyepoints", "Disable");
        put(list(m.get(), &IMC::get_GeneralParList).get(), "Eyepoints", "Disable");
        ComPtr<IApplication> app = application(appName);
        EXPECT_EQ(app->addBondSite(Bstr(mc).get()), S_OK);
        EXPECT_EQ(app->addPUSite(Bstr(dieName).get()), S_OK);
        EXPECT_EQ(app->Save(), S_OK);
        // The workholder takes pick-up index 0, so sites that a test adds later start at index 1
        // and their keys at PUSites_2.
        editSite(sites(app.get(), &IApplication::get_PUSites).get(), 0, [](ISiteParameter& p) {
            ASSERT_EQ(p.put_devType(Bstr("Workholder").get()), S_OK);
            ASSERT_EQ(p.put_alias(Bstr("P1").get()), S_OK);
        });
        editSite(sites(app.get(), &IApplication::get_BondSites).get(), 0,
                 [](ISiteParameter& p) { ASSERT_EQ(p.put_alias(Bstr("B1").get()), S_OK); });
        editSite(sites(m.get(), &IMC::get_SitesList).get(), 0,
                 [](ISiteParameter& p) { ASSERT_EQ(p.put_alias(Bstr("S1").get()), S_OK); });
        editSite(sites(s.get(), &ISC::get_SitesList).get(), 0,
                 [](ISiteParameter& p) { ASSERT_EQ(p.put_alias(Bstr("D1").get()), S_OK); });
        // Kept so that tests can edit the cells afterwards. Each call overwrites them, so in a
        // test with several chains they belong to the chain built last.
        m_sc = s;
        m_mc = m;
        return app;
    }

    // Holds the control between Init calls of one test; empty until control() is first called.
    std::unique_ptr<telvaro::ctlIntegrity> m_control;
    // The cells of the latest bondChain; null before the first call.
    ComPtr<ISC> m_sc;
    ComPtr<IMC> m_mc;
};

using IntegrityFixture = IntegrityFixtureT<aidstest::AidsServerTest>;
using ProgrammingAidsAcceptanceIntegrity = IntegrityFixture;

TEST_F(ProgrammingAidsAcceptanceIntegrity, BondChainGoldenTreeAndUnknownNameKeepsIt)
{
    // Catches findings in another order or on another node, a red path that stops short of
    // the root, a tree rebuilt (or Go To reset) by a name the server does not know.
    start(Preset::Standard);
    // The cleared cycle control and the Z set below plant two findings on the same die node, so
    // the golden text also fixes the order in which findings are appended.
    bondChain("A1", "D1", false);
    const double zTravel = travel(LLD_O_AXIS_HEAD_Z);
    ASSERT_GT(zTravel, 0);
    // The die's bond height: bond site Z less the die site's Z, below 0.
    editSite(sites(m_sc.get(), &ISC::get_SitesList).get(), 0, [&](ISiteParameter& s) { ASSERT_EQ(s.put_Z(zTravel + 1), S_OK); });

    control().Init("A1");
    // Red climbs from the die through BondSite_1_1, BondSite_1 and BondSites to app, while the
    // pick-up branch stays uncoloured. Both group nodes precede the sites of either group. A key
    // spells the path by 1-based positions, so BondSite_1_1_1 is the first site of the first site
    // of bond site 1. The stray spaces and the trailing comma belong to the texts and must match
    // exactly.
    const std::string golden =
        "app |  | A1 | red\n"
        "BondSites | app | Bond Sites | red\n"
        "PUSites | app | PickUp Sites | -\n"
        "BondSite_1 | BondSites | B1 , MC , MC_A1 ,  | red\n"
        "BondSite_1_1 | BondSite_1 | S1 , SC , SC_A1 | red\n"
        "BondSite_1_1_1 | BondSite_1_1 | D1 , Die , D1 , Cycle Control is Empty , Tool: T1, Z is out of range | red\n"
        "PUSites_1 | PUSites | P1 , Workholder , D1 | -\n"
        "TP | app | Not defined Tip or/and Paste in the application | red\n"
        "Error | app | The Bonder Reset Height < Dispenser Z Offset | red\n";
    EXPECT_EQ(dump(tree()), golden);
    // The tree widget shows the same nodes, the red ones red.
    QTreeWidgetItem* dieItem = control().itemOf(tree().indexOf("BondSite_1_1_1"));
    ASSERT_NE(dieItem, nullptr);
    EXPECT_EQ(dieItem->text(0).toStdString(), text("BondSite_1_1_1"));
    EXPECT_EQ(dieItem->foreground(0).color(), QColor(Qt::red));
    EXPECT_EQ(dieItem->parent(), control().itemOf(tree().indexOf("BondSite_1_1")));

    // Nothing has been clicked since the check, so there is no site to go to yet.
    EXPECT_FALSE(goToEnabled());
    click("BondSite_1_1_1");
    ASSERT_TRUE(goToEnabled());
    // Go To is open and the tree filled at this point, so either one being reset by the failed
    // lookup would show up in the next lines.
    control().Init("nobody");
    EXPECT_EQ(dump(tree()), golden);
    EXPECT_TRUE(goToEnabled()) << "an unknown name leaves Go To as it was";
    EXPECT_EQ(control().check().appName().toStdString(), "A1");
    // ... and its site: Go To still reaches the application checked last (no error box).
    control().template findChild<QPushButton*>("cmdGoTo")->click();
    // The same application again: the tree would come out equal, so only the state of the button
    // tells that the check really ran.
    control().Init("A1");
    EXPECT_FALSE(goToEnabled()) << "a check disables Go To";
}

TEST_F(ProgrammingAidsAcceptanceIntegrity, MachineWithoutSinteringHasNoSinterGroup)
{
    // Catches a sinter group shown on a machine without silver sintering.
    start(Preset::Standard);
    // Starts as the opposite of the expected answer, so the assertion passes only if the call
    // wrote the value.
    VARIANT_BOOL sintering = VARIANT_TRUE;
    ASSERT_EQ(g_Equipment->get_SilverSinteringEnabled(&sintering), S_OK);
    ASSERT_EQ(sintering, VARIANT_FALSE);
    ComPtr<IApplication> app = bondChain("A1", "D1", true);
    // This cycle needs neither tip nor paste, which removes the TP node. The large reset height on
    // the next line removes the Error node. What is left under the root is then exactly the
    // groups, and an extra sinter group cannot go unnoticed.
    put(list(app.get(), &IApplication::get_GeneralParList).get(), "Dispense Cycle", "PU and Bond only");
    ASSERT_EQ(g_Bonder->put_ResetHeight(1e6), S_OK);
    control().Init("A1");
    EXPECT_EQ(rootChildren(), (std::vector<std::string>{"BondSites", "PUSites"}));
}

TEST_F(ProgrammingAidsAcceptanceIntegrity, DispensingMachineListsNoPickupSitesAndFindsDispenseSetsOfItsDice)
{
    // Catches pick-up site nodes on a dispensing machine, and dispense sets not looked up
    // in the dice of the bond sites.
    start(Preset::Dispensing);
    ComPtr<IApplication> app = bondChain("A1", "D1", true);
    control().Init("A1");
    ASSERT_NE(node("BondSite_1_1_1"), nullptr);
    // bondChain did add a pick-up site to this application, so the missing node comes from the
    // kind of machine and not from an empty list. The group node itself stays.
    EXPECT_EQ(node("PUSites_1"), nullptr);
    EXPECT_EQ(text("PUSites"), "PickUp Sites");

    // The dice of a dispensing machine's application are those of its bond sites.
    {
        SCOPED_TRACE("a tip whose dice have no dispense set");
                ComPtr<ITip> tip;
        ComPtr<IPaste> paste;
        ASSERT_EQ(g_Bonder->createTip(Bstr("TipA").get(), tip.put()), S_OK);
        ASSERT_EQ(g_Bonder->createPaste(Bstr("PasteA").get(), paste.put()), S_OK);
        ComPtr<IParams> general = list(app.get(), &IApplication::get_GeneralParList);
        put(general.get(), "Dispense Cycle", "Dispense Segment, then Pick & Bond");
        put(general.get(), "Tip", "TipA");
        put(general.get(), "Paste", "PasteA");
        control().Init("A1");
        // Tip and paste are both defined now, so the text names them; the node is red because D1
        // has no dispense set for this pair.
        EXPECT_EQ(text("TP"), "Tip : TipA , Paste : PasteA");
        EXPECT_TRUE(red("TP"));
        const int tp = tree().indexOf("TP");
        // Goes by parent index because a node under TP has an empty key and cannot be found by
        // key.
        for (const IntegrityNode& n : tree().nodes())
            EXPECT_NE(n.parent, tp) << "no child under TP: " << n.text.toStdString();
        ComPtr<IDispenseSet> set;
        // D1 is reached only through bond site, multi cell and single cell, so finding this set
        // shows that the check walks the bond sites down to their dice.
        ASSERT_EQ(die("D1")->createDispenseSet(tip.get(), paste.get(), set.put()), S_OK);
        ASSERT_TRUE(set);
        Bstr setName;
        ASSERT_EQ(set->get_Name(setName.put()), S_OK);
        control().Init("A1");
        EXPECT_FALSE(red("TP"));
        // Guards the access on the next line: TP must not be the last node.
        ASSERT_EQ(tree().nodes().size() > size_t(tree().indexOf("TP")) + 1, true);
        // The child has no key of its own, so it is found by position: it directly follows TP in
        // the list.
        const IntegrityNode& child = tree().nodes()[size_t(tree().indexOf("TP")) + 1];
        EXPECT_EQ(child.parent, tree().indexOf("TP"));
        EXPECT_TRUE(child.key.isEmpty());
        EXPECT_EQ(child.text.toStdString(), "Die D1 : " + setName.utf8());
    }
}

using ProgrammingAidsAcceptanceRules = IntegrityFixture;

TEST_F(ProgrammingAidsAcceptanceRules, SiteCellRangeDispenseAndResetHeightRules)
{
    // Catches the rules' edge cases: an empty multi cell taken for one without enabled
    // sites, eye points tested without "Enable", the travel bounds taken as out of range,
    // a lower Y bound missing off the Pelsira machine, dispense sets not looked up, the
    // reset height compared the wrong way, and a waffle's far point not tested.
    start(Preset::Standard);
    const double xTravel = travel(LLD_O_AXIS_HEAD_X);
    const double headY = travel(LLD_O_AXIS_HEAD_Y);
    ASSERT_GT(xTravel, 0);
    ASSERT_GT(headY, 0);

    {
        SCOPED_TRACE("multi cell with all sites disabled, and one without sites");
        ComPtr<IApplication> app = bondChain("NA", "DNA", true);
        // The cell has just this one site, so switching it off leaves a cell that has sites but
        // none enabled. MC_EMPTY below has no sites at all and must not get the same finding.
        editSite(sites(m_mc.get(), &IMC::get_SitesList).get(), 0,
                 [](ISiteParameter& s) { ASSERT_EQ(s.put_Enabled(VARIANT_FALSE), S_OK); });
        ComPtr<IMC> empty = multiCell("MC_EMPTY", {});
        put(list(empty.get(), &IMC::get_GeneralParList).get(), "Eyepoints", "Disable");
        ASSERT_EQ(app->addBondSite(Bstr("MC_EMPTY").get()), S_OK);
        ASSERT_EQ(app->Save(), S_OK);
        control().Init("NA");
        EXPECT_EQ(text("BondSite_1"), "B1 , MC , MC_NA ,  : All Sites are N/A");
        EXPECT_TRUE(red("BondSite_1"));
        // The text starts with a blank and a comma because this site was given no alias.
        EXPECT_EQ(text("BondSite_2"), " , MC , MC_EMPTY , ");
        EXPECT_FALSE(red("BondSite_2"));
    }
    {
        SCOPED_TRACE("eye points are asked only with \"Enable\"");
        bondChain("EP", "DEP", true);
        // m_mc is now the cell of "EP", the latest chain. The same cell is checked with "Enable"
        // and then "Disable", so the setting alone makes the difference.
        put(list(m_mc.get(), &IMC::get_GeneralParList).get(), "Eyepoints", "Enable");
        control().Init("EP");
        EXPECT_EQ(text("BondSite_1"), "B1 , MC , MC_EP ,  , No eyepoints");
        put(list(m_mc.get(), &IMC::get_GeneralParList).get(), "Eyepoints", "Disable");
        control().Init("EP");
        EXPECT_EQ(text("BondSite_1"), "B1 , MC , MC_EP , ");
        EXPECT_FALSE(red("BondSite_1"));
    }
    {
        SCOPED_TRACE("X equal to the X travel and Z equal to 0 lie in range; Y below minus half the head-Y travel does not");
        ComPtr<IApplication> app = bondChain("RG", "DRG", true);
        // The values are set on the bond site but judged on the die's node, since the check adds
        // up the sites along the chain; the cell sites below keep their own values.
        editSite(sites(app.get(), &IApplication::get_BondSites).get(), 0, [&](ISiteParameter& s) {
            ASSERT_EQ(s.put_X(xTravel), S_OK);
            ASSERT_EQ(s.put_Z(0), S_OK);
        });
        control().Init("RG");
        EXPECT_EQ(text("BondSite_1_1_1"), "D1 , Die , DRG , Tool: T1");
        EXPECT_FALSE(red("BondSite_1_1_1"));
        editSite(sites(app.get(), &IApplication::get_BondSites).get(), 0, [&](ISiteParameter& s) {
            // Half a unit beyond each bound. With a head-Y travel of 200 the lower bound is -100
            // and Y becomes -100.5. The blank at the end of the expected text belongs to the Y
            // finding.
            ASSERT_EQ(s.put_X(xTravel + 0.5), S_OK);
            ASSERT_EQ(s.put_Y(-headY / 2 - 0.5), S_OK);
        });
        control().Init("RG");
        EXPECT_EQ(text("BondSite_1_1_1"), "D1 , Die , DRG , Tool: T1, X is out of range, Y is out of range ");
        EXPECT_TRUE(red("BondSite_1_1_1"));
    }
    {
        SCOPED_TRACE("the dispenser's Z offset against the reset height");
        bondChain("RH", "DRH", true);
        ComPtr<IDispenser> dispenser;
        ASSERT_EQ(g_BHead->get_Dispenser(dispenser.put()), S_OK);
        ASSERT_TRUE(dispenser);
        int32_t offset = 0;
        ASSERT_EQ(dispenser->get_Zoffset(&offset), S_OK);
        // Equal heights are still reported, although the message says "<": with an offset of 500,
        // a reset height of 500 gives the Error node and 501 removes it.
        ASSERT_EQ(g_Bonder->put_ResetHeight(offset), S_OK);
        control().Init("RH");
        EXPECT_EQ(text("Error"), "The Bonder Reset Height < Dispenser Z Offset");
        EXPECT_TRUE(red("Error"));
        ASSERT_EQ(g_Bonder->put_ResetHeight(offset + 1), S_OK);
        control().Init("RH");
        EXPECT_EQ(node("Error"), nullptr);
    }
    {
        SCOPED_TRACE("a waffle of one pocket: its first pocket and the point at X plus the cavity width");
        ComPtr<IDie> w = die("W1");
        put(list(w.get(), &IDie::get_GeneralParList).get(), "Get Die From", "Waffle");
        // Saved before the carrier is asked for, which goes by the die's own name.
        ASSERT_EQ(w->Save(), S_OK);
        ComPtr<IDieCarrier> waffle;
        ASSERT_EQ(g_Bonder->getDieCarrierByName(Bstr("W1").get(), waffle.put()), S_OK);
        ASSERT_TRUE(waffle);
        ComPtr<IParams> carrierGeneral = list(waffle.get(), &IDieCarrier::get_GeneralParList);
        // With one column and one row there is no pitch to add, so the far point differs from the
        // first pocket by the cavity width alone.
        put(carrierGeneral.get(), "Number of Columns", "1");
        put(carrierGeneral.get(), "Number of Rows", "1");
        ASSERT_EQ(waffle->put_DieName(Bstr("W1").get()), S_OK);
        ASSERT_EQ(waffle->put_CavityWidth(4), S_OK);
        ASSERT_EQ(waffle->put_CavityLength(3), S_OK);
        ASSERT_EQ(waffle->Save(), S_OK);
        ASSERT_EQ(g_Bonder->addNewTray(Bstr("TR1").get()), S_OK);
        ComPtr<ITray> tray;
        ASSERT_EQ(g_Bonder->getTrayByName(Bstr("TR1").get(), tray.put()), S_OK);
        ASSERT_EQ(tray->addSite(Bstr("W1").get(), waffle.get()), S_OK);
        ASSERT_EQ(tray->Save(), S_OK);
        ComPtr<IApplication> app = application("WF");
        ASSERT_EQ(app->addPUSite(Bstr("TR1").get()), S_OK);
        ASSERT_EQ(app->Save(), S_OK);
        // The middle between the lower bound, minus half the head-Y travel, and the pick-up Y
        // travel. With travels of 200 and 300 it is (300 - 100) / 2 = 100, halfway from -100 to
        // 300. Y stays clear of both bounds, and X alone decides the result.
        const double yMiddle = (travel(LLD_O_AXIS_PU_Y) - headY / 2) / 2;
        const auto placeSite = [&](double x) {
            editSite(sites(app.get(), &IApplication::get_PUSites).get(), 0, [&](ISiteParameter& s) {
                ASSERT_EQ(s.put_devType(Bstr("Manual Tray").get()), S_OK);
                ASSERT_EQ(s.put_X(x), S_OK);
                ASSERT_EQ(s.put_Y(yMiddle), S_OK);
                ASSERT_EQ(s.put_Z(1), S_OK);
            });
        };
        // The far point is at xTravel - 4 + 4 = xTravel, exactly on the bound and so in range. The
        // second placement gives xTravel - 3.5 + 4, half a unit too far, while the pocket itself
        // is still inside.
        placeSite(xTravel - 4);
        control().Init("WF");
        const std::string pocket = text("PUSites_1_1");
        // rfind with position 0 tests for a prefix; what follows the pocket's "1 X 1" is left
        // open.
        EXPECT_EQ(pocket.rfind(" , Waffle , W1 , 1 X 1", 0), 0u) << pocket;
        EXPECT_EQ(pocket.find("out of range"), std::string::npos) << pocket;
        EXPECT_FALSE(red("PUSites_1_1"));
        placeSite(xTravel - 3.5);
        control().Init("WF");
        EXPECT_NE(text("PUSites_1_1").find(", X is out of range"), std::string::npos) << text("PUSites_1_1");
        // The finding on the pocket has to colour its whole path to the root.
        for (const char* key : {"app", "PUSites", "PUSites_1", "PUSites_1_1"})
            EXPECT_TRUE(red(key)) << key;
    }
}

TEST_F(ProgrammingAidsAcceptanceRules, SinterSitesAgainstTheTrayOfAWaffleDie)
{
    // Catches disabled sinter sites listed or painted, a waffle die matched by a disabled
    // tray site, and the sinter match's log lines missing.
    start(Preset::Standard);
    // Takes the place of the log pane so that the lines written by the sinter match can be read
    // back.
    telvaro::LogPane pane({});
    telvaro::setLogPane(&pane);
    ASSERT_EQ(g_Equipment->put_SilverSinteringEnabled(VARIANT_TRUE), S_OK);
    ComPtr<IApplication> app = bondChain("SN", "DSN", true);
    ComPtr<IDie> ws = die("WS");
    put(list(ws.get(), &IDie::get_GeneralParList).get(), "Get Die From", "Waffle");
    ASSERT_EQ(ws->Save(), S_OK);
    ComPtr<IDieCarrier> waffle;
    ASSERT_EQ(g_Bonder->getDieCarrierByName(Bstr("WS").get(), waffle.put()), S_OK);
    ASSERT_EQ(waffle->put_DieName(Bstr("WS").get()), S_OK);
    ASSERT_EQ(g_Bonder->addNewTray(Bstr("TRS").get()), S_OK);
    ComPtr<ITray> tray;
    ASSERT_EQ(g_Bonder->getTrayByName(Bstr("TRS").get(), tray.put()), S_OK);
    ASSERT_EQ(tray->addSite(Bstr("WS").get(), waffle.get()), S_OK);
    ASSERT_EQ(tray->Save(), S_OK);
    // The tray does hold the waffle die, but on a disabled site. A match that ignored the flag
    // would wrongly accept it.
    editSite(sites(tray.get(), &ITray::get_SitesList).get(), 0,
             [](ISiteParameter& s) { ASSERT_EQ(s.put_Enabled(VARIANT_FALSE), S_OK); });
    ASSERT_EQ(app->addPUSite(Bstr("TRS").get()), S_OK);
    ASSERT_EQ(app->addSinterSite(Bstr("WS").get()), S_OK);
    ASSERT_EQ(app->Save(), S_OK);
    // Index 1 is the tray; index 0 is the chain's workholder.
    editSite(sites(app.get(), &IApplication::get_PUSites).get(), 1,
             [](ISiteParameter& s) { ASSERT_EQ(s.put_devType(Bstr("Manual Tray").get()), S_OK); });
    ComPtr<ISiteParams> sinter = sites(app.get(), &IApplication::get_SinterSites);
    editSite(sinter.get(), 0, [](ISiteParameter& s) { ASSERT_EQ(s.put_Enabled(VARIANT_FALSE), S_OK); });

    control().Init("SN");
    // Third after BondSites and PUSites. at() throws if the group is missing, where an index would
    // read past the end.
    EXPECT_EQ(rootChildren().at(2), "SinterSites");
    EXPECT_EQ(text("SinterSites"), "Sinter Sites : All Sites are N/A");
    EXPECT_FALSE(red("SinterSites"));
    EXPECT_EQ(node("SinterSite_1"), nullptr);

    editSite(sinter.get(), 0, [](ISiteParameter& s) { ASSERT_EQ(s.put_Enabled(VARIANT_TRUE), S_OK); });
    // Drops the lines logged so far, so that the list compared below comes from the next check
    // alone.
    pane.Clear();
    control().Init("SN");
    EXPECT_EQ(text("SinterSites"), "Sinter Sites : Sinter Sites and PU Sites don't match ");
    EXPECT_TRUE(red("SinterSites"));
    EXPECT_TRUE(red("app"));
    EXPECT_EQ(text("SinterSite_1"), " , WS");
    std::vector<std::string> lines;
    for (int i = 0; i < pane.rowCount(); ++i)
        lines.push_back(pane.text(i));
    // One sinter site gives two lines: first that its only counterpart in the tray is disabled,
    // then that no match is left. Their order is fixed too.
    EXPECT_EQ(lines, (std::vector<std::string>{"Sinter sites error -  site enabled in sinter but not in Tray: WS",
                                               "Sinter sites error -  no matching site in Tray: WS"}));
    // The pane is a local of this test, so the logger must let go of it before it is destroyed.
    telvaro::setLogPane(nullptr);
    ASSERT_EQ(g_Equipment->put_SilverSinteringEnabled(VARIANT_FALSE), S_OK);
}

TEST_F(ProgrammingAidsAcceptanceRules, PelsiraMachineHasNoLowerYBound)
{
    // Catches the lower Y bound applied on the Pelsira machine.
    start(Preset::Fresh);
    // Starts as false, so a call that leaves the value untouched fails the assertion below.
    VARIANT_BOOL pelsira = VARIANT_FALSE;
    ASSERT_EQ(g_Equipment->get_TPelsiraMachine(&pelsira), S_OK);
    ASSERT_NE(pelsira, VARIANT_FALSE);
    ComPtr<IApplication> app = bondChain("PL", "DPL", true);
    const double headY = travel(LLD_O_AXIS_HEAD_Y);
    // Far below the bound of the other machines: with a head-Y travel of 200 this is -1100, where
    // the standard machine already reports anything under -100.
    editSite(sites(app.get(), &IApplication::get_BondSites).get(), 0,
             [&](ISiteParameter& s) { ASSERT_EQ(s.put_Y(-headY / 2 - 1000), S_OK); });
    control().Init("PL");
    EXPECT_EQ(text("BondSite_1_1_1").find("out of range"), std::string::npos) << text("BondSite_1_1_1");
}

// The main window logged in with "Init system" and the wafer table: the head's axes ready.
// The head moves the aids ask are recorded on their way to the server.
class GoToFixture : public IntegrityFixtureT<telvarotest::JogAndInitAcceptance> {
protected:
    void SetUp() override
    {
        IntegrityFixtureT::SetUp();
        // Installed after the base set-up, so moves made while that runs are not recorded. The
        // lambda keeps a pointer to this fixture.
        telvaro::aids::headMoveWatch() = [this](const telvaro::aids::HeadMove& m) { m_moves.push_back(m); };
    }
    void TearDown() override
    {
        // The hook outlives the fixture and would otherwise call into a destroyed object.
        telvaro::aids::headMoveWatch() = {};
        IntegrityFixtureT::TearDown();
    }
    static ComPtr<IAxis> axis(enLLDObj id)
    {
        ComPtr<ILLDConfigurator> config;
        EXPECT_EQ(g_Equipment->get_LLDConfig(config.put()), S_OK);
        ComPtr<IAxis> a;
        EXPECT_EQ(config->getAxis(id, a.put()), S_OK);
        return a;
    }
    static double theta()
    {
        ComPtr<IAxis> t;
        EXPECT_EQ(g_BHead->get_CurrentTAxis(t.put()), S_OK);
        double v = 0;
        EXPECT_EQ(t->get_curPos(&v), S_OK);
        return v;
    }
    void pressGoTo(const char* key)
    {
        // The click chooses the site and opens the button; the button then moves to the site
        // chosen last. Both steps are needed, in this order.
        click(key);
        ASSERT_TRUE(goToEnabled()) << key;
        control().template findChild<QPushButton*>("cmdGoTo")->click();
    }
    // "Go To" on the node asks one head move to (x, y) with the head's theta, then takes
    // the focus axis to the site's focus height.
    void expectGoTo(const char* key, double x, double y, ISiteParameter* focusSite, enMoveType type, enJointMoveHint hint)
    {
        SCOPED_TRACE(key);
        // Parks the focus axis at a known place first, so that a focus height left over from the
        // previous call is not taken for the result of this one.
        place(axis(LLD_O_AXIS_HEAD_FOCUS).get(), 0.25);
        m_moves.clear();
        // Read before the button is pressed, because the move has to keep the angle the head had
        // until then.
        const double t = theta();
        pressGoTo(key);
        // Also protects the accesses to m_moves[0] that follow.
        ASSERT_EQ(m_moves.size(), 1u);
        EXPECT_NEAR(m_moves[0].x, x, 1e-9);
        EXPECT_NEAR(m_moves[0].y, y, 1e-9);
        EXPECT_NEAR(m_moves[0].t, t, 1e-9) << "theta kept";
        EXPECT_EQ(m_moves[0].type, type);
        EXPECT_EQ(m_moves[0].hint, hint);
        double focus = -1;
        ASSERT_EQ(focusSite->GetFocus(&focus), S_OK);
        EXPECT_NEAR(position(LLD_O_AXIS_HEAD_FOCUS), focus, 1e-6) << "the focus axis at the site's focus";
    }
    static void placeAt(ISiteParams* list, int32_t i, double x, double y)
    {
        editSite(list, i, [&](ISiteParameter& s) {
            ASSERT_EQ(s.put_X(x), S_OK);
            ASSERT_EQ(s.put_Y(y), S_OK);
        });
    }
    static ComPtr<IDieCarrier> carrierDie(const char* name, const char* from)
    {
        ComPtr<IDie> d = die(name);
        put(list(d.get(), &IDie::get_GeneralParList).get(), "Get Die From", from);
        EXPECT_EQ(d->Save(), S_OK);
        ComPtr<IDieCarrier> c;
        // On failure the returned pointer stays null, so callers have to test it before use.
        EXPECT_EQ(g_Bonder->getDieCarrierByName(Bstr(name).get(), c.put()), S_OK);
        if (c) { EXPECT_EQ(c->put_DieName(Bstr(name).get()), S_OK); }
        return c;
    }

    // Filled by the hook set in SetUp. It grows over the whole test, so each step that counts
    // moves clears it first.
    std::vector<telvaro::aids::HeadMove> m_moves;
};

using ProgrammingAidsAcceptanceGoTo = GoToFixture;

TEST_F(ProgrammingAidsAcceptanceGoTo, SitesOfBondAndPickupNodesAndTheNodesThatDisableIt)
{
    // Catches sites not summed along the key, the focus of another site, the wrong move
    // type, a wafer site that moves the head instead of the wafer table, Go To left open
    // on nodes without a site, and a reel-feeder pocket moved by the kind of the node
    // clicked before it.
    loginInitialised(Preset::StandardNoULC, true);
    // A fatal assertion inside loginInitialised leaves only that helper, so the test has to stop
    // itself here.
    if (HasFatalFailure()) return;
    ComPtr<IApplication> app = bondChain("GT", "DGT", true);
    ComPtr<ISiteParams> bond = sites(app.get(), &IApplication::get_BondSites);
    ComPtr<ISiteParams> mcSites = sites(m_mc.get(), &IMC::get_SitesList);
    ComPtr<ISiteParams> scSites = sites(m_sc.get(), &ISC::get_SitesList);
    // The coordinates differ at each level, so a wrong sum shows which site was left out or
    // counted twice.
    placeAt(bond.get(), 0, 10, 20);
    placeAt(mcSites.get(), 0, 1, 2);
    placeAt(scSites.get(), 0, 0.5, 0.25);

    // The pick-up sites: a manual tray with a waffle pocket and a reel-feeder pocket, and a wafer.
    ComPtr<IDieCarrier> waffle = carrierDie("W1", "Waffle");
    ComPtr<IDieCarrier> reel = carrierDie("RF1", "Reel Feeder");
    ComPtr<IDieCarrier> wafer = carrierDie("WF1", "Wafer");
    ASSERT_TRUE(waffle && reel && wafer);
    ASSERT_EQ(g_Bonder->addNewTray(Bstr("TR1").get()), S_OK);
    ComPtr<ITray> tray;
    ASSERT_EQ(g_Bonder->getTrayByName(Bstr("TR1").get(), tray.put()), S_OK);
    ASSERT_EQ(tray->addSite(Bstr("W1").get(), waffle.get()), S_OK);
    ASSERT_EQ(tray->addSite(Bstr("RF1").get(), reel.get()), S_OK);
    ASSERT_EQ(tray->Save(), S_OK);
    placeAt(sites(tray.get(), &ITray::get_SitesList).get(), 0, 3, 4);
    for (const char* name : {"TR1", "WF1"})
        ASSERT_EQ(app->addPUSite(Bstr(name).get()), S_OK);
    ASSERT_EQ(app->Save(), S_OK);
    ComPtr<ISiteParams> pickup = sites(app.get(), &IApplication::get_PUSites);
    // Pick-up indices count from 0 and keys from 1: the tray at index 1 becomes PUSites_2 with its
    // pockets PUSites_2_1 and PUSites_2_2, and the wafer at index 2 becomes PUSites_3.
    editSite(pickup.get(), 1, [](ISiteParameter& s) { ASSERT_EQ(s.put_devType(Bstr("Manual Tray").get()), S_OK); });
    editSite(pickup.get(), 2, [](ISiteParameter& s) { ASSERT_EQ(s.put_devType(Bstr("Wafer").get()), S_OK); });
    placeAt(pickup.get(), 1, 30, 40);
    placeAt(pickup.get(), 2, 12, 13);

    control().Init("GT");
    // Makes sure each key stands for the intended kind of carrier before it is clicked; otherwise
    // the later results would say nothing about that kind.
    ASSERT_EQ(text("PUSites_2_1").rfind(" , Waffle , W1", 0), 0u) << text("PUSites_2_1");
    ASSERT_EQ(text("PUSites_2_2").rfind(" , Reel Feeder , RF1", 0), 0u) << text("PUSites_2_2");
    ASSERT_EQ(text("PUSites_3").rfind(" , Wafer , WF1", 0), 0u) << text("PUSites_3");

    // X is 10 + 1 + 0.5 = 11.5 and Y is 20 + 2 + 0.25 = 22.25. The focus comes from the last site
    // of the key, here the single cell's. The pocket below adds the tray's place and its own: 30 +
    // 3 and 40 + 4.
    expectGoTo("BondSite_1_1_1", 11.5, 22.25, site(scSites.get(), 0).get(), MVT_BOND_SITE, JMH_Y_HEAD_CENTER);
    expectGoTo("BondSite_1", 10, 20, site(bond.get(), 0).get(), MVT_BOND_SITE, JMH_Y_HEAD_CENTER);
    expectGoTo("PUSites_2_1", 33, 44, site(sites(tray.get(), &ITray::get_SitesList).get(), 0).get(), MVT_PICK_SITE,
               JMH_Y_HEAD_CENTER);
    expectGoTo("PUSites_2", 30, 40, site(pickup.get(), 1).get(), MVT_PICK_SITE, JMH_Y_HEAD_CENTER);

    {
        SCOPED_TRACE("a wafer site moves the wafer table, not the head");
        // CalcWaferXY works in place: the site's coordinates go in, and the wafer table position
        // expected after the move comes out.
        double wx = 12, wy = 13;
        ASSERT_EQ(g_Bonder->CalcWaferXY(&wx, &wy), S_OK);
        m_moves.clear();
        pressGoTo("PUSites_3");
        EXPECT_TRUE(m_moves.empty());
        // The table is still under way when the button returns, so its position is read only once
        // it has stopped.
        ASSERT_TRUE(telvarotest::waitUntil([&] { return !waferMoving(); }));
        EXPECT_NEAR(waferGet(&IWaferDevice::get_curPosX), wx, 1e-6);
        EXPECT_NEAR(waferGet(&IWaferDevice::get_curPosY), wy, 1e-6);
        ASSERT_EQ(g_AppController->Wt(60000), S_OK);
    }

    // Nodes without a site close Go To; so does a pocket whose kind word names no kind,
    // even right after a tray pocket opened it.
    ASSERT_EQ(g_Equipment->put_SilverSinteringEnabled(VARIANT_TRUE), S_OK);
    ASSERT_EQ(app->addSinterSite(Bstr("DGT").get()), S_OK);
    ASSERT_EQ(app->Save(), S_OK);
    // Checked again so that the sinter nodes exist; the two assertions below keep the loop from
    // clicking keys that are not in the tree.
    control().Init("GT");
    ASSERT_NE(node("SinterSite_1"), nullptr);
    ASSERT_NE(node("TP"), nullptr);
    for (const char* key : {"app", "BondSites", "PUSites", "SinterSites", "SinterSite_1", "TP", "PUSites_2_2"}) {
        // Opens Go To anew for each key. Without this the button would still be closed from the
        // previous round, and a node that fails to close it would pass.
        click("PUSites_2_1");
        ASSERT_TRUE(goToEnabled());
        click(key);
        EXPECT_FALSE(goToEnabled()) << key;
    }
    ASSERT_EQ(g_Equipment->put_SilverSinteringEnabled(VARIANT_FALSE), S_OK);
}

}  // namespace
