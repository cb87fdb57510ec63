// The first recipe of a new user on the machine as the first start sets it up: the wafer
// table's axes chosen on the machine toolbar and initialised through "System init", the die
// page's wafer buttons usable then, and a wafer pick-up site's teaching that hands the jog
// panel back to the head when it ends.

#include "man_load_fixture.h"

#include "grids/ctl_flex_grid.h"
#include "grids/flex_grid_item_model.h"
#include "grids/flex_grid_model.h"
#include "grids/flex_grid_view.h"
#include "grids/param_grid_fill.h"
#include "pages/fg_app.h"
#include "pages/fg_die.h"
#include "programming/programming_form.h"
#include "programming/teach_site_form.h"

#include <QTest>

namespace {

using comrt::Bstr;
using comrt::ComPtr;
using telvarotest::Preset;
using telvarotest::waitUntil;

class LastScreensRepairAcceptanceFirstRecipe : public manloadtest::ManualLoadAcceptance {
protected:
    telvaro::ctlProgramming* programming() const { return m_form->findChild<telvaro::ctlProgramming*>("Programming"); }
    QAction* toolbarButton(const char* key) const { return m_form->button(telvaro::kMachToolbar, key); }
    // An entry of the machine toolbar's subsystem button, as the operator opens it.
    void chooseSubsystem(const QString& entryKey)
    {
        QAction* head = toolbarButton("Head");
        ASSERT_TRUE(head && head->isEnabled()) << "the subsystem button is usable";
        QMenu* menu = head->menu();
        ASSERT_NE(menu, nullptr);
        for (QAction* entry : menu->actions())
            if (entry->property("key").toString() == entryKey) {
                ASSERT_TRUE(entry->isEnabled()) << entryKey.toStdString();
                entry->trigger();
                return;
            }
        FAIL() << "no entry " << entryKey.toStdString();
    }
    bool logged(const std::string& text) const
    {
        telvaro::LogPane& log = m_form->logPane();
        for (int i = 0; i < log.rowCount(); ++i)
            if (log.text(i).find(text) != std::string::npos) return true;
        return false;
    }
    static bool waferAxesInitialised()
    {
        for (const enLLDObj id : {LLD_O_AXIS_WAFER_X, LLD_O_AXIS_WAFER_Y, LLD_O_AXIS_WAFER_T}) {
            VARIANT_BOOL done = VARIANT_FALSE;
            if (telvarotest::machineAxis(id)->isInit(&done) != S_OK || done == VARIANT_FALSE) return false;
        }
        return true;
    }
    QString toggleText() const
    {
        auto* toggle = m_form->findChild<QPushButton*>(QStringLiteral("cmdToggleMoveAxes"));
        return toggle ? toggle->text() : QString();
    }
    QPushButton* wizardButton(const char* name) const
    {
        auto* panel = m_form->findChild<QWidget*>(QStringLiteral("frWizard"));
        return panel ? panel->findChild<QPushButton*>(QString::fromUtf8(name)) : nullptr;
    }
    bool offered(const char* name) const
    {
        QPushButton* b = wizardButton(name);
        return b && b->isVisible() && b->isEnabled();
    }
    static bool controllerIdle()
    {
        VARIANT_BOOL busy = VARIANT_TRUE;
        return g_AppController && g_AppController->get_isBusy(&busy) == S_OK && busy == VARIANT_FALSE;
    }
    // Die "W" from a wafer; application "AW" picking it from its wafer pick-up site.
    static void waferRecipe()
    {
        ASSERT_EQ(g_Bonder->addNewDie(Bstr("W").get()), S_OK);
        ComPtr<IDie> die;
        ASSERT_EQ(g_Bonder->getDieByName(Bstr("W").get(), die.put()), S_OK);
        ComPtr<IParams> general;
        ASSERT_EQ(die->get_GeneralParList(general.put()), S_OK);
        grids::setParameterValue(grids::findParameter(general.get(), "Get Die From").get(), "Wafer");
        ASSERT_EQ(die->Save(), S_OK);
        ASSERT_EQ(g_Bonder->addNewDieCarrier(Bstr("W").get()), S_OK);
        ASSERT_EQ(g_Bonder->addNewApplication(Bstr("AW").get()), S_OK);
        ComPtr<IApplication> app;
        ASSERT_EQ(g_Bonder->getApplicationByName(Bstr("AW").get(), app.put()), S_OK);
        ASSERT_EQ(app->addPUSite(Bstr("W").get()), S_OK);
        ComPtr<ISiteParams> sites;
        ASSERT_EQ(app->get_PUSites(sites.put()), S_OK);
        comrt::Variant item;
        ASSERT_EQ(sites->Item(0, item.put()), S_OK);
        ComPtr<ISiteParameter> site = comrt::queryInterface<ISiteParameter>(item->pdispVal);
        ASSERT_TRUE(site);
        ASSERT_EQ(site->put_devType(Bstr("Wafer").get()), S_OK);
        ASSERT_EQ(app->Save(), S_OK);
    }
};

TEST_F(LastScreensRepairAcceptanceFirstRecipe, TheDefaultMachineReachesTheWaferAndAWaferTeachGivesTheJogBack)
{
    // Catches, on the machine the first start sets up, a wafer axis set that cannot be
    // chosen (and with it the die page's wafer buttons), wafer axes the operator is not
    // told to initialise, and a wafer pick-up site's teaching that leaves the jog panel on
    // the wafer table once cancelled.
    ASSERT_NO_FATAL_FAILURE(startScreen(Preset::Fresh));
    VARIANT_BOOL pelsira = VARIANT_FALSE;
    ASSERT_EQ(g_Equipment->get_TPelsiraMachine(&pelsira), S_OK);
    ASSERT_NE(pelsira, VARIANT_FALSE) << "the first start's machine model";
    ASSERT_FALSE(waferAxesInitialised()) << "the login leaves the wafer table alone on this model";
    ASSERT_NO_FATAL_FAILURE(waferRecipe());

    // The wafer axis set: the log says how its axes are initialised, and the menu does it.
    ASSERT_NO_FATAL_FAILURE(chooseSubsystem("Wafer"));
    EXPECT_EQ(toolbarButton("Head")->text(), "Wafer");
    EXPECT_EQ(toggleText(), "Wafer");
    EXPECT_TRUE(logged("The wafer axes are not initialised: choose \"System init\" > \"Wafer\" in the \"User\" menu."));
    QAction* init = menuItem("mnuWaferAxes");
    ASSERT_TRUE(init && init->isEnabled());
    init->trigger();
    EXPECT_TRUE(waitUntil([] { return waferAxesInitialised(); }));

    // The die page of a wafer die offers its wafer buttons with the wafer axes chosen.
    menuItem("mnuDie")->trigger();
    ASSERT_TRUE(programming() && programming()->Initialized());
    telvaro::mdlFGDie::LoadDie(QStringLiteral("W"));
    programming()->SelCreateObj_ObjectSelected(0);
    programming()->CheckAxesMode();
    for (const char* name : {"cmdAlignWaffle", "cmdTeachCenter", "cmdEditWaferLayout"}) {
        auto* b = programming()->findChild<QPushButton*>(QString::fromUtf8(name));
        ASSERT_TRUE(b) << name;
        EXPECT_TRUE(telvaro::controlEnabled(b)) << name;
    }

    // Back on the head, the wafer pick-up site's Teach turns the jog panel to the wafer;
    // Cancel gives it back to the head.
    ASSERT_NO_FATAL_FAILURE(chooseSubsystem("Head"));
    ASSERT_EQ(m_form->frame().AxesMode, 0);
    menuItem("mnuApp")->trigger();
    telvaro::mdlFGApp::LoadApp(QStringLiteral("AW"));
    telvaro::ctlProgramming& p = *programming();
    p.pageTabs()->setCurrentIndex(4);
    p.innerTabs(4)->setTabEnabled(1, true);
    p.innerTabs(4)->setCurrentIndex(1);
    grids::ctlFlexGrid* grid = p.GetAppFlexGrid(1);
    ASSERT_TRUE(grid);
    auto& view = grid->view();
    ASSERT_TRUE(waitUntil([&] { return view.visualRect(view.itemModel()->index(1, 0)).isValid(); }));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(view.itemModel()->index(1, 0)).center());
    ASSERT_EQ(grid->SelectedRow(), 0);
    QPushButton* teach = p.teachSite(2)->button(telvaro::TeachSiteButton::Teach);
    ASSERT_TRUE(waitUntil([&] { return telvaro::controlEnabled(teach); })) << "Teach of the pick-up site";
    QTest::mouseClick(teach, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return m_form->frame().AxesMode == 1; })) << "the teaching takes the wafer axes";
    EXPECT_EQ(toolbarButton("Head")->text(), "Wafer");
    ASSERT_TRUE(waitUntil([&] { return offered("cmdCancel"); }, std::chrono::seconds(30)));
    QTest::mouseClick(wizardButton("cmdCancel"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return controllerIdle() && m_form->frame().AxesMode == 0; }, std::chrono::seconds(30)))
        << "the jog panel stays on the wafer table";
    EXPECT_EQ(toolbarButton("Head")->text(), "Head");
    EXPECT_EQ(toggleText(), "Head");
}

}  // namespace
