// The programming screen in the main window: the one-time set-up by the machine's options
// through the Programming menu, the getters of its control arrays, and the site panels
// (their menus, the unsaved-sites guard and the wizard lock).

#include "main_window_fixture.h"

#include "programming/programming_form.h"
#include "programming/select_dlg_form.h"
#include "programming/teach_site_form.h"

#include "pages/page_module.h"

#include "config/listener_hooks.h"
#include "grids/ctl_flex_grid.h"
#include "shell/forms.h"
#include "shell/save_undo.h"

#include "comrt/variant.h"

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>

namespace {

using telvaro::ctlProgramming;
using telvaro::ctlTeachSiteNew;
using telvaro::TeachSiteButton;
using telvarotest::Preset;

void setOption(HRESULT (IEquipment::*put)(VARIANT_BOOL), bool value)
{
    ASSERT_EQ((g_Equipment.get()->*put)(value ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
}

class ProgrammingScreenTest : public telvarotest::TelvaroShellAcceptanceMainWindow {
protected:
    ctlProgramming* screen() const { return m_form->findChild<ctlProgramming*>("Programming"); }
    void choose(const char* menu) { menuItem(menu)->trigger(); }
    QTabWidget* tabs(int page) const { return screen()->innerTabs(page); }
    bool actionVisible(const char* name) const { return screen()->findChild<QAction*>(name)->isVisible(); }
};

using ProgrammingFrameAcceptanceInit = ProgrammingScreenTest;

TEST_F(ProgrammingFrameAcceptanceInit, StandardMachineOpensOnFirstTabsWithoutSinterAndPrecise)
{
    // Catches tabs left enabled before an object is chosen, a page not showing its first tab,
    // and the sintering and preciser tabs or menu items shown on a machine without them.
    start(Preset::Standard);
    setOption(&IEquipment::put_SilverSinteringEnabled, false);
    setOption(&IEquipment::put_PreciserEnabled, false);
    ASSERT_NE(screen(), nullptr);
    ASSERT_FALSE(screen()->Initialized());
    ASSERT_FALSE(screen()->isVisible());

    choose("mnuDie");
    ASSERT_TRUE(screen()->Initialized());
    EXPECT_TRUE(screen()->isVisible());
    EXPECT_EQ(screen()->pageTabs()->currentIndex(), 0);
    EXPECT_EQ(g_CurrentProgrammingPage, 0);

    QTabWidget* die = tabs(0);
    EXPECT_EQ(die->tabText(1), "Carrier");
    for (int tab = 0; tab < telvaro::kDieTabCount; ++tab)
        EXPECT_EQ(die->isTabEnabled(tab), tab <= 1) << die->tabText(tab).toStdString();
    EXPECT_FALSE(die->isTabVisible(10)) << "Ag Sinter";
    EXPECT_EQ(die->tabText(10), "Ag Sinter");
    EXPECT_FALSE(die->isTabVisible(11)) << "Precise";
    EXPECT_EQ(die->tabText(11), "Precise");
    EXPECT_FALSE(tabs(4)->isTabVisible(3)) << "Sintered Ag Film";
    EXPECT_FALSE(actionVisible("mnuSinterHeight"));
    EXPECT_FALSE(actionVisible("mnuSinter"));
    EXPECT_TRUE(actionVisible("mnuBondHeight"));

    for (int page = 1; page < telvaro::kProgrammingPageCount; ++page) {
        SCOPED_TRACE(page);
        EXPECT_EQ(tabs(page)->currentIndex(), 0);
        EXPECT_TRUE(tabs(page)->isTabEnabled(0));
        for (int tab = 1; tab < tabs(page)->count(); ++tab)
            EXPECT_FALSE(tabs(page)->isTabEnabled(tab)) << tabs(page)->tabText(tab).toStdString();
        EXPECT_TRUE(screen()->pageTabs()->isTabEnabled(page));
    }
    EXPECT_TRUE(telvaro::controlEnabled(menuItem("mnuTray")));
    EXPECT_FALSE(telvaro::controlEnabled(screen()->findChild<QPushButton*>("cmdTeachMap")));
    EXPECT_FALSE(telvaro::controlEnabled(screen()->findChild<QPushButton*>("cmdIntegrity")));
    EXPECT_FALSE(screen()->findChild<QWidget*>("Integrity")->isVisible());
    // The listeners' hooks reach the screen's grids.
    EXPECT_EQ(telvaro::listenerHooks().GetSCellFlexGrid(1), screen()->GetSCellFlexGrid(1));
    EXPECT_EQ(telvaro::listenerHooks().GetDieFlexGrid(12), screen()->GetDieFlexGrid(12));
}

TEST_F(ProgrammingFrameAcceptanceInit, SinterAndPreciserOptionsShowTheirTabsAndItems)
{
    // Catches the sintering and preciser tabs or items hidden whatever the options.
    start(Preset::Standard);
    setOption(&IEquipment::put_SilverSinteringEnabled, true);
    setOption(&IEquipment::put_PreciserEnabled, true);
    choose("mnuSC");
    ASSERT_TRUE(screen()->Initialized());
    EXPECT_EQ(screen()->pageTabs()->currentIndex(), 1);
    EXPECT_EQ(g_CurrentProgrammingPage, 1);
    EXPECT_TRUE(tabs(0)->isTabVisible(10));
    EXPECT_TRUE(tabs(0)->isTabVisible(11));
    EXPECT_FALSE(tabs(0)->isTabEnabled(10));
    EXPECT_FALSE(tabs(0)->isTabEnabled(11));
    EXPECT_TRUE(tabs(4)->isTabVisible(3));
    EXPECT_TRUE(actionVisible("mnuSinterHeight"));
    EXPECT_TRUE(actionVisible("mnuSinter"));
}

TEST_F(ProgrammingFrameAcceptanceInit, DispensingMachineHasNoCarrierPickupSitesOrTray)
{
    // Catches a dispensing machine offered the carrier tab, pick-up sites or the tray page.
    start(Preset::Dispensing);
    // The window's own start-up disables "Tray" on this machine; the screen's set-up must too.
    telvaro::setControlEnabled(menuItem("mnuTray"), true);
    choose("mnuApp");
    ASSERT_TRUE(screen()->Initialized());
    EXPECT_EQ(tabs(0)->tabText(1), "None");
    EXPECT_FALSE(tabs(0)->isTabEnabled(1));
    EXPECT_FALSE(tabs(4)->isTabEnabled(1)) << "Pickup Sites";
    EXPECT_EQ(tabs(4)->tabText(1), "Pickup Sites");
    EXPECT_FALSE(screen()->pageTabs()->isTabEnabled(3)) << "Tray";
    EXPECT_FALSE(telvaro::controlEnabled(menuItem("mnuTray")));
    EXPECT_EQ(screen()->pageTabs()->currentIndex(), 4);
}

TEST_F(ProgrammingFrameAcceptanceInit, SecondMenuChoiceOnlyChangesThePage)
{
    // Catches a set-up run on every menu choice, which would throw away the pages' state.
    start(Preset::Standard);
    // The application page's place records its set-ups.
    telvaro::pagePlaces().install(telvaro::SelCreateObjectType::Application,
                                  std::make_shared<telvaro::RecordingPageModule>(telvaro::SelCreateObjectType::Application));
    telvaro::pageCallLog().clear();
    choose("mnuDie");
    ASSERT_TRUE(screen()->Initialized());
    EXPECT_EQ(telvaro::pageCallLog().calls().count("mdlFGApp.InitAppPage()"), 1);
    tabs(0)->setTabEnabled(5, true);  // as a chosen die leaves it
    tabs(2)->setCurrentIndex(1);

    choose("mnuMC");
    EXPECT_EQ(count("Programming.Init"), 1);
    EXPECT_EQ(telvaro::pageCallLog().calls().count("mdlFGApp.InitAppPage()"), 1);
    EXPECT_TRUE(tabs(0)->isTabEnabled(5));
    EXPECT_EQ(tabs(2)->currentIndex(), 1);
    EXPECT_EQ(screen()->pageTabs()->currentIndex(), 2);
    EXPECT_EQ(g_CurrentProgrammingPage, 2);
    EXPECT_TRUE(screen()->isVisible());
}

class ProgrammingFrameAcceptanceSitePanel : public telvarotest::TelvaroServerTest {
protected:
    static QAction* item(ctlTeachSiteNew& panel, const char* name) { return panel.findChild<QAction*>(name); }
};

TEST_F(ProgrammingFrameAcceptanceSitePanel, RemoveSelectedAsksTheSiteListForUnsavedEdits)
{
    // Catches the guard reading the Save button: a site list with unsaved edits but the
    // pair disabled must still stop the removal, and a saved list with the pair enabled
    // must not.
    ASSERT_EQ(g_Bonder->addNewDie(comrt::Bstr("D1").get()), S_OK);
    ASSERT_EQ(g_Bonder->addNewSingleCell(comrt::Bstr("C1").get()), S_OK);
    comrt::ComPtr<ISC> cell;
    ASSERT_EQ(g_Bonder->getSingleCellByName(comrt::Bstr("C1").get(), cell.put()), S_OK);
    ASSERT_TRUE(cell);
    comrt::ComPtr<ISiteParams> sites;
    ASSERT_EQ(cell->get_SitesList(sites.put()), S_OK);
    ASSERT_EQ(sites->InsertPar(comrt::Bstr("D1").get(), 0), S_OK);
    ASSERT_EQ(cell->Save(), S_OK);
    ASSERT_EQ(sites->Save(), S_OK);
    VARIANT_BOOL changed = VARIANT_TRUE;
    ASSERT_EQ(sites->IsChanged(&changed), S_OK);
    ASSERT_EQ(changed, VARIANT_FALSE);

    ctlTeachSiteNew panel;
    panel.setSiteListSource([&] { return sites; });
    int removals = 0;
    QObject::connect(&panel, &ctlTeachSiteNew::RemoveSiteRequest, [&] { ++removals; });

    // Saved list, pair enabled (an unrelated edit): the request goes through.
    panel.SetUndoSaveEnabled(true);
    item(panel, "mnuRemoveSite")->trigger();
    EXPECT_EQ(removals, 1);

    // An unsaved site edit, pair disabled: "Please save first!" and nothing raised.
    comrt::Variant first;
    ASSERT_EQ(sites->Item(0, first.get()), S_OK);
    comrt::ComPtr<ISiteParameter> site;
    ASSERT_EQ(first.get()->pdispVal->QueryInterface(ISiteParameter::iid, site.putVoid()), S_OK);
    ASSERT_EQ(site->put_X(1.5), S_OK);
    ASSERT_EQ(sites->IsChanged(&changed), S_OK);
    ASSERT_EQ(changed, VARIANT_TRUE);
    panel.SetUndoSaveEnabled(false);
    QString message;
    script().expectDialog("frmMessage", [&](QDialog& dialog) {
        message = dialog.findChild<QLabel*>("lblMessage")->text();
        return int(QDialog::Accepted);
    });
    item(panel, "mnuRemoveSite")->trigger();
    EXPECT_TRUE(script().finished());
    EXPECT_EQ(message, "Please save first!");
    EXPECT_EQ(removals, 1);

    // "Remove All" has no such check.
    int all = 0;
    QObject::connect(&panel, &ctlTeachSiteNew::RemoveAllSites, [&] { ++all; });
    item(panel, "mnuRemoveAll")->trigger();
    EXPECT_EQ(all, 1);
}

using ProgrammingFrameAcceptanceSitePanelLock = ProgrammingScreenTest;

TEST_F(ProgrammingFrameAcceptanceSitePanelLock, DeniedVerifyStaysDisabledAfterTheWizard)
{
    // Catches the release of a wizard lock re-enabling Verify that a user category denied
    // while the wizard ran.
    start(Preset::Standard);
    choose("mnuApp");
    ctlTeachSiteNew* panel = screen()->GetTeachSiteCntrl(4);  // application bond sites
    ASSERT_NE(panel, nullptr);
    panel->SetButtonEnabled(4, true);
    ASSERT_TRUE(panel->IsButtonEnabled(5));

    m_form->frame().SetWizardsButtonsEnabled(false);
    EXPECT_FALSE(panel->IsButtonEnabled(5)) << "locked while the wizard runs";
    panel->SetAllButtonsStatusToTS(false);  // the rights of a category that may not edit sites
    m_form->frame().SetWizardsButtonsEnabled(true);
    EXPECT_FALSE(panel->IsButtonEnabled(5));
    EXPECT_FALSE(telvaro::controlEnabled(panel->button(TeachSiteButton::GoTo)));
    // Another panel, not denied, gets its buttons back.
    EXPECT_TRUE(screen()->GetTeachSiteCntrl(1)->IsButtonEnabled(5));
}

}  // namespace
