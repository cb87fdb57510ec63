// The data integrity check on the simulated machine: the tree of a recipe made through
// IBonder (keys, parents, texts and colours), the rules, the node clicks and Go To, and
// the check run from the application page.

#include "programming_aids_support.h"

#include "programming/ctl_integrity.h"
#include "programming/integrity_check.h"

#include "shell/forms.h"

#include <QPushButton>
#include <QTreeWidget>

#include <iostream>
#include <memory>
#include <sstream>

namespace {

using aidstest::Bstr;
using aidstest::ComPtr;
using telvaro::IntegrityNode;
using telvarotest::Preset;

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

class IntegrityFixture : public aidstest::AidsServerTest {
protected:
    void TearDown() override
    {
        m_control.reset();
        AidsServerTest::TearDown();
    }

    telvaro::ctlIntegrity& control()
    {
        if (!m_control) m_control = std::make_unique<telvaro::ctlIntegrity>();
        return *m_control;
    }
    const telvaro::IntegrityTree& tree() { return control().check().tree(); }
    const IntegrityNode* node(const char* key)
    {
        const int i = tree().indexOf(QString::fromUtf8(key));
        return i < 0 ? nullptr : &tree().nodes()[size_t(i)];
    }
    std::string text(const char* key)
    {
        const IntegrityNode* n = node(key);
        return n ? n->text.toStdString() : "<no node " + std::string(key) + ">";
    }
    bool red(const char* key)
    {
        const IntegrityNode* n = node(key);
        return n && n->colour == telvaro::kIntegrityRed;
    }
    // The keys of the root's children, in order.
    std::vector<std::string> rootChildren()
    {
        std::vector<std::string> keys;
        for (const IntegrityNode& n : tree().nodes())
            if (n.parent == 0) keys.push_back(n.key.toStdString());
        return keys;
    }
    void click(const char* key)
    {
        const int i = tree().indexOf(QString::fromUtf8(key));
        ASSERT_GE(i, 0) << key;
        QTreeWidgetItem* item = control().itemOf(i);
        ASSERT_NE(item, nullptr);
        emit control().tree()->itemClicked(item, 0);
    }
    bool goToEnabled() { return telvaro::controlEnabled(control().findChild<QPushButton*>("cmdGoTo")); }

    // A die "name" whose pick-up tool is "tool" (in slot 1 of the station), with its eye
    // points taught; cycle control cleared when asked.
    ComPtr<IDie> readyDie(const char* name, const char* tool, bool cycleControl)
    {
        ComPtr<IDie> d = die(name);
        put(list(d.get(), &IDie::get_PUParList).get(), "Pickup Tool Name", tool);
        if (!cycleControl) clearCycleControl(d.get());
        ComPtr<IVision> vision;
        EXPECT_EQ(d->get_Vision(vision.put()), S_OK);
        teachEyepoints(vision.get());
        ComPtr<IToolStation> station;
        EXPECT_EQ(g_BHead->get_ToolStation(station.put()), S_OK);
        EXPECT_EQ(station->setToolName(1, Bstr(tool).get()), S_OK);
        return d;
    }

    // The bond chain "B1" (multi cell MC1) > "S1" (single cell SC1) > "D1", the die's
    // pick-up site "P1" a workholder, the cells' eye points not asked for.
    ComPtr<IApplication> bondChain(const char* appName, const char* dieName, bool cycleControl)
    {
        readyDie(dieName, "T1", cycleControl);
        const std::string sc = std::string("SC_") + appName, mc = std::string("MC_") + appName;
        ComPtr<ISC> s = singleCell(sc.c_str(), {dieName});
        ComPtr<IMC> m = multiCell(mc.c_str(), {sc});
        put(list(s.get(), &ISC::get_GeneralParList).get(), "Eyepoints", "Disable");
        put(list(m.get(), &IMC::get_GeneralParList).get(), "Eyepoints", "Disable");
        ComPtr<IApplication> app = application(appName);
        EXPECT_EQ(app->addBondSite(Bstr(mc).get()), S_OK);
        EXPECT_EQ(app->addPUSite(Bstr(dieName).get()), S_OK);
        EXPECT_EQ(app->Save(), S_OK);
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
        m_sc = s;
        m_mc = m;
        return app;
    }

    std::unique_ptr<telvaro::ctlIntegrity> m_control;
    ComPtr<ISC> m_sc;
    ComPtr<IMC> m_mc;
};

using ProgrammingAidsAcceptanceIntegrity = IntegrityFixture;

TEST_F(ProgrammingAidsAcceptanceIntegrity, BondChainGoldenTreeAndUnknownNameKeepsIt)
{
    // Catches findings in another order or on another node, a red path that stops short of
    // the root, a tree rebuilt (or Go To reset) by a name the server does not know.
    start(Preset::Standard);
    bondChain("A1", "D1", false);
    const double zTravel = travel(LLD_O_AXIS_HEAD_Z);
    ASSERT_GT(zTravel, 0);
    // The die's bond height: bond site Z less the die site's Z, below 0.
    editSite(sites(m_sc.get(), &ISC::get_SitesList).get(), 0, [&](ISiteParameter& s) { ASSERT_EQ(s.put_Z(zTravel + 1), S_OK); });

    control().Init("A1");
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

    EXPECT_FALSE(goToEnabled());
    click("BondSite_1_1_1");
    ASSERT_TRUE(goToEnabled());
    control().Init("nobody");
    EXPECT_EQ(dump(tree()), golden);
    EXPECT_TRUE(goToEnabled()) << "an unknown name leaves Go To as it was";
    control().Init("A1");
    EXPECT_FALSE(goToEnabled()) << "a check disables Go To";
}

TEST_F(ProgrammingAidsAcceptanceIntegrity, MachineWithoutSinteringHasNoSinterGroup)
{
    // Catches a sinter group shown on a machine without silver sintering.
    start(Preset::Standard);
    VARIANT_BOOL sintering = VARIANT_TRUE;
    ASSERT_EQ(g_Equipment->get_SilverSinteringEnabled(&sintering), S_OK);
    ASSERT_EQ(sintering, VARIANT_FALSE);
    ComPtr<IApplication> app = bondChain("A1", "D1", true);
    put(list(app.get(), &IApplication::get_GeneralParList).get(), "Dispense Cycle", "PU and Bond only");
    ASSERT_EQ(g_Bonder->put_ResetHeight(1e6), S_OK);
    control().Init("A1");
    EXPECT_EQ(rootChildren(), (std::vector<std::string>{"BondSites", "PUSites"}));
}

TEST_F(ProgrammingAidsAcceptanceIntegrity, DispensingMachineListsNoPickupSites)
{
    // Catches pick-up site nodes on a dispensing machine.
    start(Preset::Dispensing);
    ComPtr<IApplication> app = bondChain("A1", "D1", true);
    control().Init("A1");
    ASSERT_NE(node("BondSite_1_1_1"), nullptr);
    EXPECT_EQ(node("PUSites_1"), nullptr);
    EXPECT_EQ(text("PUSites"), "PickUp Sites");
}

}  // namespace
