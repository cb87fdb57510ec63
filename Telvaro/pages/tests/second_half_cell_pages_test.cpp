// The single-cell and tray pages: a site removal is an unsaved edit like the others, so
// Undo drops it together with them and the stored values come back.

#include "site_pages_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace sitepagestest;
using telvaro::mdlFGCell;
using telvaro::mdlFGTray;

class SecondHalfRepairAcceptanceCellPages : public SitePagesTest {
protected:
    // On the open page: the edited object holds the saved sites A, B and C, then site A is
    // disabled (an edit the page hands to the server at once) and B removed, then Undo.
    void editRemoveUndo()
    {
        const std::vector<std::string> saved{"A", "B", "C"};
        ASSERT_EQ(aliases(), saved);
        for (const SiteRecord& r : sitesOf(editedSites().get()))
            ASSERT_TRUE(r.enabled) << "precondition: " << r.alias << " is stored enabled";
        if (m_tray) {
            mdlFGTray::SetTraySitesEnabled("A", false);
            mdlFGTray::RemoveSelectedTraySites("B");
        } else {
            mdlFGCell::SetSCSitesEnabled("A", false);
            mdlFGCell::RemoveSelectedSCSites("B");
        }
        ASSERT_EQ(aliases(), (std::vector<std::string>{"A", "C"}));
        ASSERT_FALSE(sitesOf(editedSites().get())[0].enabled);
        EXPECT_EQ(model().Rows(), 3) << "the grid shows the list without B";

        m_tray ? mdlFGTray::UndoTraySites() : mdlFGCell::UndoSCSites();
        EXPECT_EQ(aliases(), saved) << "the unsaved removal is undone";
        for (const SiteRecord& r : sitesOf(editedSites().get()))
            EXPECT_TRUE(r.enabled) << r.alias << ": the stored value is back";
        EXPECT_EQ(model().Rows(), 4);
        EXPECT_EQ(cell(1, 6), "Enabled");
    }
};

// Fault caught: a removal that stores the whole list (and with it the edit of A), so that
// Undo can no longer drop the edit.
TEST_F(SecondHalfRepairAcceptanceCellPages, SingleCellUndoAfterARemovalLeavesTheStoredValues)
{
    openPage(false);
    addDie("D1");
    singleCellWith({{"A", "D1"}, {"B", "D1"}, {"C", "D1"}});
    ASSERT_TRUE(mdlFGCell::SaveSC(""));
    editRemoveUndo();
}

TEST_F(SecondHalfRepairAcceptanceCellPages, TrayUndoAfterARemovalLeavesTheStoredValues)
{
    openPage(true);
    addCarrier("W1");
    mdlFGTray::CreateTray("T1");
    ASSERT_TRUE(mdlFGTray::GetEditedTray());
    for (const char* alias : {"A", "B", "C"}) {
        addRowAt(model().Rows() - 1, telvaro::kSiteInsertAfter);
        const int32_t row = model().Rows() - 1;
        type(row, 1, "W1");
        type(row, 0, alias);
    }
    ASSERT_EQ(pending(), 0);
    ASSERT_TRUE(mdlFGTray::SaveTray("T1"));
    editRemoveUndo();
}

}  // namespace
