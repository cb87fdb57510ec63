// The bonder's where-used queries: which cells, trays, applications and dice use a die,
// cell, carrier, tray, tip or paste, asked before one is deleted or renamed.

#include "bonder_session_fixture.h"
#include "engine/db/application.h"
#include "engine/db/cell.h"
#include "engine/db/die.h"
#include "engine/db/site_parameter.h"
#include "engine/db/tray.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace modeltest {
namespace {

class SetupAndRestoreAcceptanceWhereUsed : public BonderSessionTest {
protected:
    void TearDown() override
    {
        for (PtObject* obj : m_held)
            obj->Forget();
        m_held.clear();
        BonderSessionTest::TearDown();
    }

    Die* addDie(const char* name, const char* source = "Waffle")
    {
        auto* die = new Die(name);
        Parameter* p = die->m_generalParams.getPar("Get Die From");
        EXPECT_NE(p, nullptr);
        if (p) {
            EXPECT_EQ(p->setValString(source), 1) << source;
            p->Forget();
        }
        addTo(m_bonder->m_dieList, die);
        return die;
    }
    template <class T>
    T* withSites(T* element, SiteParams& sites, std::vector<const char*> names)
    {
        for (const char* n : names)
            sites.append(new SiteParameter(n));
        return element;
    }
    SC* addSC(const char* name, std::vector<const char*> dice)
    {
        auto* sc = new SC;
        sc->m_name = name;
        withSites(sc, sc->m_sites, dice);
        addTo(m_bonder->m_scList, sc);
        return sc;
    }
    Application* addApp(const char* name)
    {
        auto* app = new Application(name);
        addTo(m_bonder->m_applicationList, app);
        return app;
    }
    void setApp(Application* app, const char* parameter, const char* value)
    {
        Parameter* p = app->getGeneralParList().getPar(parameter);
        ASSERT_NE(p, nullptr) << parameter;
        ASSERT_EQ(p->setValString(value), 1) << parameter << " = " << value;
        p->Forget();
    }
    template <class T>
    T* keep(T* obj)
    {
        if (obj)
            m_held.push_back(obj);
        return obj;
    }

    struct Answer {
        std::string names;
        bool found;
    };
    template <class Arg>
    Answer ask(bool (Bonder::*query)(Arg, PtString&), Arg arg)
    {
        PtString names("stale");
        // Called on a local: with the undefined-behaviour sanitizer, GCC 12 evaluates a
        // member-access object of a pointer-to-member call only on the virtual branch, so
        // a non-virtual call through (m_bonder->*query) gets a stale register as object.
        Bonder* bonder = m_bonder;
        const bool found = (bonder->*query)(arg, names);
        return {names.str(), found};
    }

    std::vector<PtObject*> m_held;
};

TEST_F(SetupAndRestoreAcceptanceWhereUsed, SiteListsNameEachUserOnceInCollectionOrder)
{
    // Catches a user named once per site instead of once, a separator before the first or
    // after the last name, a stale text or flag left over, a prefix or case-blind match, and
    // one query walking another list (bond sites for pick-up sites, and so on).
    addSC("SC2", {"Die A", "Die B", "Die A"});
    addSC("SC1", {"Die B"});
    addSC("SC3", {"Die A"});
    auto* mc = new MC;
    mc->m_name = "MC1";
    withSites(mc, mc->m_sites, {"SC1", "SC3"});
    addTo(m_bonder->m_mcList, mc);
    auto* tray = new Tray;
    tray->m_name = "Tray 1";
    withSites(tray, tray->m_sites, {"Carrier"});
    addTo(m_bonder->m_trayList, tray);
    Application* a1 = addApp("App1");
    withSites(a1, a1->getPUSites(), {"Tray 1"});
    withSites(a1, a1->getBondSites(), {"MC1"});
    Application* a2 = addApp("App2");
    withSites(a2, a2->getBondSites(), {"Tray 1"});
    withSites(a2, a2->getSinterSites(), {"Die A"});
    ASSERT_EQ(m_bonder->m_applicationList->Store(3), 0);

    using Query = bool (Bonder::*)(const PtString&, PtString&);
    struct Row {
        const char* name;
        Query query;
        const char* argument;
        const char* names;
    } rows[] = {
        {"DieOnTwoSitesOfOneCell", &Bonder::singleCellsContainingDie, "Die A", "SC2, SC3"},
        {"DieInTwoCells", &Bonder::singleCellsContainingDie, "Die B", "SC2, SC1"},
        {"NoSiteUsesIt", &Bonder::singleCellsContainingDie, "Die C", ""},
        {"CaseCounts", &Bonder::singleCellsContainingDie, "die a", ""},
        {"BlanksCount", &Bonder::singleCellsContainingDie, "Die A ", ""},
        {"CellInMultiCell", &Bonder::multiCellsContainingSC, "SC3", "MC1"},
        {"CellInNoMultiCell", &Bonder::multiCellsContainingSC, "SC2", ""},
        {"CarrierOnTray", &Bonder::traysContainingDieCarrier, "Carrier", "Tray 1"},
        {"TrayOnPickUpSitesOnly", &Bonder::applicationsContainingTray, "Tray 1", "App1"},
        {"MultiCellOnBondSites", &Bonder::applicationsContainingMC, "MC1", "App1"},
        {"DieOnSinterSites", &Bonder::applicationsContainingDieOnSinter, "Die A", "App2"},
        {"DieNotOnSinterSites", &Bonder::applicationsContainingDieOnSinter, "Die B", ""},
    };
    for (int pass = 0; pass < 2; ++pass) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (pass ? " after a restart" : ""));
            const Answer a = ask<const PtString&>(row.query, PtString(row.argument));
            EXPECT_EQ(a.names, row.names);
            EXPECT_EQ(a.found, *row.names != '\0');
        }
        restart();
    }
}

TEST_F(SetupAndRestoreAcceptanceWhereUsed, TipsAndPastesOfDiceAndApplications)
{
    // Catches an application found through its second dispenser's tip or paste, a die
    // found by another set's tip, a comparison by object instead of by name, and a null tip
    // or paste taken for a match.
    Tip* tip = keep(m_bonder->createTip("Tip 1"));
    Tip* other = keep(m_bonder->createTip("Tip 2"));
    Paste* paste = keep(m_bonder->createPaste("Paste 1"));
    Paste* unused = keep(m_bonder->createPaste("Paste 2"));
    ASSERT_TRUE(tip && other && paste && unused);

    Die* d1 = addDie("D1");
    Die* d2 = addDie("D2");
    addDie("D3");
    for (Die* die : {d1, d2}) {
        DispenseSet* set = die->createDispenseSet(die == d1 ? tip : other, paste);
        ASSERT_NE(set, nullptr);
        set->Forget();
    }
    Application* first = addApp("First");
    setApp(first, "Tip", "Tip 1");
    setApp(first, "Paste", "Paste 1");
    Application* second = addApp("Second");
    setApp(second, "Tip Disp2", "Tip 1");
    setApp(second, "Paste Disp2", "Paste 1");
    setApp(second, "Tip", "Tip 2");
    setApp(second, "Paste", "Paste 2");
    ASSERT_EQ(m_bonder->m_applicationList->Store(3), 0);

    // A tip object of the same name that the bonder does not hold.
    auto* lookalike = new Tip("Tip 1");
    lookalike->Remember();
    keep(lookalike);

    EXPECT_EQ(ask<Tip*>(&Bonder::diceContainingTip, tip).names, "D1");
    EXPECT_EQ(ask<Tip*>(&Bonder::diceContainingTip, lookalike).names, "D1");
    EXPECT_EQ(ask<Tip*>(&Bonder::diceContainingTip, other).names, "D2");
    EXPECT_EQ(ask<Paste*>(&Bonder::diceContainingPaste, paste).names, "D1, D2");
    const Answer none = ask<Paste*>(&Bonder::diceContainingPaste, unused);
    EXPECT_EQ(none.names, "");
    EXPECT_FALSE(none.found);
    const Answer tipApps = ask<Tip*>(&Bonder::applicationsContainingTip, tip);
    EXPECT_EQ(tipApps.names, "First");
    EXPECT_TRUE(tipApps.found);
    EXPECT_EQ(ask<Tip*>(&Bonder::applicationsContainingTip, other).names, "Second");
    EXPECT_EQ(ask<Paste*>(&Bonder::applicationsContainingPaste, paste).names, "First");
    EXPECT_EQ(ask<Paste*>(&Bonder::applicationsContainingPaste, unused).names, "Second");
    EXPECT_FALSE(ask<Tip*>(&Bonder::diceContainingTip, nullptr).found);
    EXPECT_FALSE(ask<Tip*>(&Bonder::applicationsContainingTip, nullptr).found);
}

TEST_F(SetupAndRestoreAcceptanceWhereUsed, DiceOnADeviceAreJoinedByBars)
{
    // Catches gel-pack dice missing from the waffle answer, waffle dice in the gel-pack
    // answer, another separator, or dice out of collection order.
    addDie("W1", "Waffle");
    addDie("G1", "Gel Pack");
    addDie("F1", "Wafer");
    addDie("W2", "Waffle");
    addDie("G2", "Gel Pack");
    struct Row {
        DIE_CARRIERS_TYPE type;
        const char* names;
    } rows[] = {
        {DIE_CARRIER_WAFFLE, "W1|G1|W2|G2"},
        {DIE_CARRIER_GEL_PACK, "G1|G2"},
        {DIE_CARRIER_WAFER, "F1"},
        {DIE_CARRIER_REEL_FEEDER, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        EXPECT_EQ(m_bonder->GetDiceOnDevice(row.type).str(), row.names);
    }
}

}  // namespace
}  // namespace modeltest
