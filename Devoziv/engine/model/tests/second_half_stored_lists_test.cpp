// Acceptance of removals from stored site lists: a removal reaches the database with the
// list's store, together with every other change of it, and not before.

#include "engine/db/application.h"
#include "engine/db/carrier_state.h"
#include "engine/db/cycle.h"
#include "engine/db/site_parameter.h"
#include "recipe_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace modeltest {
namespace {

class SecondHalfRepairAcceptanceStoredLists : public RecipeTest {
protected:
    enum class Kind { Bond, PickUp };

    static SiteParams& listOf(Application& app, Kind kind)
    {
        return kind == Kind::Bond ? app.getBondSites() : app.getPUSites();
    }

    // Names (with aliases) of the list's sites in order; "?" for a site that cannot be
    // read, and for a pick-up site whose carrier state cannot be read.
    static std::vector<std::string> namesOf(SiteParams& list)
    {
        std::vector<std::string> names;
        for (int32_t i = 0; i < list.Count(); ++i) {
            SiteParameter* site = list.Item(i);
            if (!site) {
                names.push_back("?");
                continue;
            }
            std::string name = site->getName().str() + "/" + site->getAlias().str();
            if (auto* pu = dynamic_cast<AppPUSitePar*>(site)) {
                CarrierStateSet& states = pu->getCarrierStates();
                for (uint32_t s = 0; s < states.GetNum(); ++s) {
                    CarrierState* state = nullptr;
                    if (states.Get(state, s) != 0 || !state) {
                        name = "?";
                        break;
                    }
                    states.Unget(state);
                }
            }
            names.push_back(name);
            site->Forget();
        }
        return names;
    }

    // An application whose list holds A/a, B/b, A/c and D/d (a pick-up site with a carrier
    // state of its own), stored, and its sites' identities in order.
    Application* storedApp(Kind kind, std::vector<int64_t>& ids)
    {
        auto* app = make(new Application("App"));
        SiteParams& list = listOf(*app, kind);
        for (const auto& [name, alias] : std::vector<std::pair<const char*, const char*>>{
                 {"A", "a"}, {"B", "b"}, {"A", "c"}, {"D", "d"}}) {
            EXPECT_EQ(kind == Kind::Bond ? app->addBondSite(name) : app->addPUSite(name), 1);
            SiteParameter* site = list.Item(list.Count() - 1);
            EXPECT_NE(site, nullptr);
            if (!site)
                continue;
            site->putAlias(alias);
            if (auto* pu = dynamic_cast<AppPUSitePar*>(site)) {
                auto* state = new CarrierState(PtString(std::string("state ") + alias));
                state->Assign(app->GetBase());
                EXPECT_EQ(pu->getCarrierStates().Append(state), 0);
            }
            site->Forget();
        }
        EXPECT_EQ(app->Store(3), 0);
        ids.clear();
        for (int32_t i = 0; i < list.Count(); ++i) {
            SiteParameter* site = list.Item(i);
            ids.push_back(site ? site->GetID() : 0);
            if (site)
                site->Forget();
        }
        return app;
    }
};

// Fault caught: a removal that deletes the site's record at once while the list naming it
// is stored only by a later save: without that save, the list read back after a restart
// names a site that cannot be read; with it, a removed site that stays in the database.
TEST_F(SecondHalfRepairAcceptanceStoredLists, ARemovalReachesTheDatabaseOnlyWithTheListsStore)
{
    using Names = std::vector<std::string>;
    const Names all{"A/a", "B/b", "A/c", "D/d"};
    struct Row {
        const char* name;
        std::function<void(SiteParams&)> remove;
        Names left;        // in memory, and after a restart when stored
        std::vector<size_t> removed;  // positions in the stored list
    };
    const Row rows[] = {
        {"Clear", [](SiteParams& l) { l.Clear(); }, {}, {0, 1, 2, 3}},
        {"Remove", [](SiteParams& l) { l.Remove(1); }, {"A/a", "A/c", "D/d"}, {1}},
        {"RemoveByAlias", [](SiteParams& l) { l.RemoveByAlias("c"); }, {"A/a", "B/b", "D/d"}, {2}},
        {"RemoveByName", [](SiteParams& l) { l.RemoveByName("A"); }, {"B/b", "D/d"}, {0, 2}},
    };
    for (Kind kind : {Kind::Bond, Kind::PickUp}) {
        for (const Row& row : rows) {
            for (bool store : {false, true}) {
                SCOPED_TRACE(std::string(row.name) + (kind == Kind::Bond ? " of bond sites" : " of pick-up sites") +
                             (store ? ", stored" : ", not stored"));
                std::vector<int64_t> ids;
                Application* app = reloadWithoutSaving(storedApp(kind, ids));
                ASSERT_NE(app, nullptr);
                ASSERT_EQ(namesOf(listOf(*app, kind)), all) << "precondition: the list was stored whole";

                row.remove(listOf(*app, kind));
                EXPECT_EQ(namesOf(listOf(*app, kind)), row.left);
                EXPECT_TRUE(listOf(*app, kind).IsChanged()) << "an unsaved removal is a change";
                if (store) {
                    ASSERT_EQ(app->Store(3), 0);
                    EXPECT_FALSE(listOf(*app, kind).IsChanged());
                }
                app = reloadWithoutSaving(app);
                ASSERT_NE(app, nullptr);

                EXPECT_EQ(namesOf(listOf(*app, kind)), store ? row.left : all);
                for (size_t at : row.removed) {
                    SiteParameter* record = tryLoad<SiteParameter>(ids[at]);
                    EXPECT_EQ(record == nullptr, store) << "the record of the site at " << at;
                    if (record)
                        record->Forget();
                }
                EXPECT_EQ(app->Delete(3), 0);
                release(app);
            }
        }
    }
}

// Fault caught: a refresh (the pages' Undo) that leaves a removal in place, or that loses
// the removed site because its record went with the removal.
TEST_F(SecondHalfRepairAcceptanceStoredLists, ARefreshBeforeTheStoreGivesTheRemovedSitesBack)
{
    std::vector<int64_t> ids;
    Application* app = reloadWithoutSaving(storedApp(Kind::Bond, ids));
    ASSERT_NE(app, nullptr);
    SiteParams& list = app->getBondSites();
    SiteParameter* a = list.Item(0);
    ASSERT_NE(a, nullptr);
    a->putX(12.5);
    a->Forget();
    list.RemoveByAlias("b");
    ASSERT_EQ(list.Count(), 3);

    EXPECT_EQ(app->Refresh(), 0);
    for (int32_t i = 0; i < list.Count(); ++i)
        if (SiteParameter* s = list.Item(i)) {
            s->Refresh();
            s->Forget();
        }
    EXPECT_EQ(namesOf(list), (std::vector<std::string>{"A/a", "B/b", "A/c", "D/d"}));
    a = list.Item(0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->getX(), 0.0) << "the unsaved edit went with the refresh";
    a->Forget();

    // Stored now, nothing is lost either.
    ASSERT_EQ(app->Store(3), 0);
    app = reloadWithoutSaving(app);
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(namesOf(app->getBondSites()), (std::vector<std::string>{"A/a", "B/b", "A/c", "D/d"}));
    release(app);
}

// Fault caught: a bonding cycle removed from an application whose record went at once,
// while the application's stored set still named it until its next store.
TEST_F(SecondHalfRepairAcceptanceStoredLists, ARemovedBondingCycleGoesWithTheApplicationsStore)
{
    for (bool store : {false, true}) {
        SCOPED_TRACE(store ? "stored" : "not stored");
        auto* app = make(new Application("App"));
        for (int32_t i = 0; i < 3; ++i) {
            auto* cycle = new Cycle;
            cycle->m_dieIdx = i;
            cycle->Assign(app->GetBase());
            ASSERT_EQ(app->getBondingCycles().Append(cycle), 0);
        }
        ASSERT_EQ(app->Store(3), 0);
        app = reloadWithoutSaving(app);
        ASSERT_NE(app, nullptr);
        const std::vector<int64_t> ids = app->getBondingCycles().GetIds();
        ASSERT_EQ(ids.size(), 3u);

        ASSERT_EQ(app->removeBondingCycle(1), 1);
        EXPECT_EQ(app->getBondingCycles().GetNum(), 2u);
        if (store) {
            ASSERT_EQ(app->Store(3), 0);
        }
        app = reloadWithoutSaving(app);
        ASSERT_NE(app, nullptr);
        CycleSet& cycles = app->getBondingCycles();
        const std::vector<int64_t> left{ids[0], ids[2]};
        EXPECT_EQ(cycles.GetIds(), store ? left : ids);
        for (uint32_t i = 0; i < cycles.GetNum(); ++i) {
            Cycle* cycle = nullptr;
            EXPECT_EQ(cycles.Get(cycle, i), 0) << "cycle " << i << " cannot be read";
            if (cycle)
                cycles.Unget(cycle);
        }
        Cycle* record = tryLoad<Cycle>(ids[1]);
        EXPECT_EQ(record == nullptr, store);
        if (record)
            record->Forget();
        EXPECT_EQ(app->Delete(3), 0);
        release(app);
    }
}

}  // namespace
}  // namespace modeltest
