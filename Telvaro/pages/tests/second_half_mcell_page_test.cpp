// The Multi Cell page: a site removal is an unsaved edit like the others, so Undo drops it
// together with them and the stored values come back.

#include "mcell_page_fixture.h"

#include "pages/site_page.h"

#include <gtest/gtest.h>

namespace {

using namespace pagestest;
namespace mc = telvaro::mdlFGMCell;

class SecondHalfRepairAcceptanceMultiCellPage : public PageTest {
protected:
    // alias/enabled of every site of the edited multi cell, in order.
    static QStringList edited()
    {
        QStringList out;
        comrt::ComPtr<ISiteParams> sites;
        EXPECT_EQ(mc::GetEditedMC()->get_SitesList(sites.put()), S_OK);
        for (int32_t i = 0; i < telvaro::siteCount(sites.get()); ++i) {
            const auto site = telvaro::siteAt(sites.get(), i);
            comrt::Bstr alias;
            VARIANT_BOOL enabled = VARIANT_FALSE;
            EXPECT_EQ(site->get_alias(alias.put()), S_OK);
            EXPECT_EQ(site->get_Enabled(&enabled), S_OK);
            out << text(alias) + (enabled ? "/on" : "/off");
        }
        return out;
    }
};

// Fault caught: a removal that stores the whole list (and with it the edit of A), so that
// Undo can no longer drop the edit.
TEST_F(SecondHalfRepairAcceptanceMultiCellPage, UndoAfterARemovalLeavesTheStoredValues)
{
    ASSERT_EQ(g_Bonder->addNewSingleCell(bstr("SC1").get()), S_OK);
    mc::InitMCPage();
    ASSERT_EQ(g_Bonder->addNewMultiCell(bstr("MC1").get()), S_OK);
    comrt::ComPtr<IMC> mcell;
    ASSERT_EQ(g_Bonder->getMultiCellByName(bstr("MC1").get(), mcell.put()), S_OK);
    comrt::ComPtr<ISiteParams> sites;
    ASSERT_EQ(mcell->get_SitesList(sites.put()), S_OK);
    const QStringList aliases{"A", "B", "C"};
    for (int i = 0; i < aliases.size(); ++i) {
        ASSERT_EQ(mcell->addSite(bstr("SC1").get()), S_OK);
        ASSERT_EQ(telvaro::siteAt(sites.get(), i)->put_alias(bstr(aliases[i]).get()), S_OK);
    }
    ASSERT_EQ(mcell->Save(), S_OK);
    mc::LoadMC("MC1");
    ASSERT_TRUE(mc::GetEditedMC());
    const QStringList stored{"A/on", "B/on", "C/on"};
    ASSERT_EQ(edited(), stored);

    mc::SetMCSitesEnabled("A", false);
    mc::RemoveSelectedMCSites("B");
    ASSERT_EQ(edited(), (QStringList{"A/off", "C/on"}));
    EXPECT_EQ(screen().GetMCellFlexGrid(1)->FlexGrid().Rows(), 3);

    mc::UndoMCSites();
    EXPECT_EQ(edited(), stored);
    EXPECT_EQ(screen().GetMCellFlexGrid(1)->FlexGrid().Rows(), 4);
}

}  // namespace
