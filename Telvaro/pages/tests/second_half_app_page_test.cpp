// The Application page: a site removal is an unsaved edit like the others (Undo drops it
// with them), and the pick-up sites a dispensing machine rebuilds whenever it shows an
// application stay readable in the database until the application is saved.

#include "app_page_fixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace apptest;

class SecondHalfRepairAcceptanceAppPage : public AppPageTest {};

// Fault caught: a removal that stores the whole list (and with it the edit of A), so that
// Undo can no longer drop the edit.
TEST_F(SecondHalfRepairAcceptanceAppPage, UndoAfterARemovalLeavesTheStoredValues)
{
    start(Preset::Standard, true);
    struct Row {
        Kind kind;
        const char* named;  // what the sites name
        std::function<void(const QString&, bool)> setEnabled;
        std::function<void(const QString&)> remove;
        std::function<void()> undo;
    };
    const Row rows[] = {
        {Kind::Bond, "MC1", app::SetBondSitesEnabled, app::RemoveSelectedBondSites, app::UndoBondSites},
        {Kind::PickUp, "W1", app::SetPUSitesEnabled, app::RemoveSelectedPUSites, app::UndoPUSites},
        {Kind::Sinter, "D1", app::SetSinterSitesEnabled, app::RemoveSelectedSinterSites, app::UndoSinterSites},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(n);
        const QString name = QStringLiteral("A%1").arg(++n);
        const std::vector<Site> stored{{"A", row.named}, {"B", row.named}, {"C", row.named}};
        loadWithSites(name, row.kind, stored);
        ASSERT_EQ(edited(row.kind), stored);

        row.setEnabled("A", false);
        row.remove("B");
        ASSERT_EQ(edited(row.kind), (std::vector<Site>{{"A", row.named, false}, {"C", row.named}}));
        EXPECT_EQ(grid(row.kind).Rows(), 3);

        row.undo();
        EXPECT_EQ(edited(row.kind), stored);
        EXPECT_EQ(grid(row.kind).Rows(), 4);
    }
}

// Fault caught: the rebuild of the pick-up sites when a dispensing machine shows an
// application deletes the stored sites at once; unsaved, the stored list then names sites
// that cannot be read after a restart.
TEST_F(SecondHalfRepairAcceptanceAppPage, DispensingMachineShowingAnApplicationKeepsTheStoredPickUpSites)
{
    start(Preset::Dispensing);
    addDie("D1");
    addDie("D2");
    addSingleCell("SC1", {"D1"});
    addSingleCell("SC2", {"D2"});
    addMultiCell("MC1", {"SC1", "SC2"});
    loadWithSites("A1", Kind::Bond, {{"B1", "MC1"}});
    ASSERT_EQ(application("A1")->Save(), S_OK);
    const std::vector<Site> derived{{"1", "D1", false}, {"2", "D2", false}};
    ASSERT_EQ(edited(Kind::PickUp), derived) << "precondition: the pick-up sites are stored";

    app::LoadApp("A1");  // shown again: the pick-up sites are rebuilt, nothing saved
    ASSERT_EQ(edited(Kind::PickUp), derived);
    restartServer();

    const auto stored = sitesOf(application("A1").get(), Kind::PickUp);
    ASSERT_TRUE(stored);
    int32_t count = 0;
    ASSERT_EQ(stored->Count(&count), S_OK);
    ASSERT_EQ(count, 2);
    bool readable = true;
    for (int32_t i = 0; i < count; ++i)
        if (!siteAt(stored.get(), i)) {
            readable = false;
            ADD_FAILURE() << "stored pick-up site " << i << " cannot be read";
        }
    if (readable) {
        EXPECT_EQ(sitesState(application("A1").get(), Kind::PickUp), derived);
    }
}

}  // namespace
