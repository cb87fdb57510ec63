// The programming screen in the main window while it is used: the page question when a tab
// or page with unsaved changes is left, the re-reading of the application page after a
// units switch, the width button, the integrity panel's toggle, the operator-plus rights
// and the wizard lock of the screen's buttons.

#include "main_window_fixture.h"
#include "programming_test_support.h"

#include "programming/page_hooks.h"
#include "programming/programming_form.h"
#include "programming/select_dlg_form.h"
#include "programming/teach_site_form.h"

#include "pages/fg_mcell.h"
#include "pages/page_module.h"

#include "shell/forms.h"
#include "shell/globals.h"
#include "shell/save_undo.h"
#include "shell/user_manager.h"

#include "comrt/variant.h"

#include <QPushButton>
#include <QTabWidget>

#include <memory>
#include <vector>

namespace {

using telvaro::ctlProgramming;
using telvaro::MsgAnswer;
using telvaro::SelCreateObjectType;
using telvarotest::Preset;

constexpr const char* kQuestionTail = " size parameters were changed. Press Yes to save changes, No to undo changes.";

comrt::Bstr bstr(const QString& text)
{
    return comrt::Bstr(text.toStdString());
}

QString valueOf(IParams* list, const char* name)
{
    comrt::ComPtr<IParameter> p;
    EXPECT_EQ(list->Find(comrt::Bstr(name).get(), p.put()), S_OK) << name;
    if (!p) return {};
    comrt::Bstr value;
    EXPECT_EQ(p->get_Val(value.put()), S_OK);
    return QString::fromStdString(value.utf8());
}

// Writes another value into a numeric parameter; returns the value it had.
QString changeValue(IParams* list, const char* name)
{
    const QString before = valueOf(list, name);
    comrt::ComPtr<IParameter> p;
    EXPECT_EQ(list->Find(comrt::Bstr(name).get(), p.put()), S_OK) << name;
    if (!p) return before;
    const QString after = before == QLatin1String("7") ? QStringLiteral("8") : QStringLiteral("7");
    EXPECT_EQ(p->put_Val(bstr(after).get()), S_OK) << name;
    return before;
}

bool isChanged(IParams* list)
{
    VARIANT_BOOL value = VARIANT_FALSE;
    EXPECT_EQ(list->IsChanged(&value), S_OK);
    return value != VARIANT_FALSE;
}

// The die page played by the test: the shapes' rescale state and what the screen asked.
class FakeDiePage final : public telvaro::PageModule {
public:
    void InitPage() override {}
    void CreateObject(const QString&) override {}
    void CreateObjectFrom(const QString&, const QString&) override {}
    void LoadObject(const QString&) override {}
    void ReloadObject(const QString& name) override { calls << "Reload(" + name + ")"; }
    void RemoveObject(const QString&, bool&) override {}
    bool SaveObject(const QString& name) override
    {
        calls << "Save(" + name + ")";
        return true;
    }
    bool ShapesAwaitRescale() const override { return shapesWait; }
    void ResetShapeRescale() override
    {
        calls << "ResetShapeRescale";
        shapesWait = false;
    }

    bool shapesWait = false;
    QStringList calls;
};

class ProgrammingPagesTest : public telvarotest::TelvaroShellAcceptanceMainWindow {
protected:
    void SetUp() override
    {
        TelvaroShellAcceptanceMainWindow::SetUp();
        m_savedHooks = telvaro::screenPageHooks();
        g_UnitsChanged = false;
    }
    void TearDown() override
    {
        // The hooks the tests set hold server objects: back to the program's before the server goes.
        telvaro::screenPageHooks() = m_savedHooks;
        telvaro::mdlFGMCell::dropServerObjects();
        g_UnitsChanged = false;
        TelvaroShellAcceptanceMainWindow::TearDown();
    }

    ctlProgramming* screen() const { return m_form->findChild<ctlProgramming*>("Programming"); }
    QTabWidget* tabs(int page) const { return screen()->innerTabs(page); }
    QPushButton* button(const char* name) const { return screen()->findChild<QPushButton*>(name); }
    void openScreen(const char* menu)
    {
        menuItem(menu)->trigger();
        ASSERT_TRUE(screen()->Initialized());
    }

    template <class Object>
    static comrt::ComPtr<Object> serverObject(HRESULT (IBonder::*add)(BSTR),
                                              HRESULT (IBonder::*get)(BSTR, Object**), const char* name)
    {
        comrt::ComPtr<Object> object;
        EXPECT_EQ((g_Bonder.get()->*add)(comrt::Bstr(name).get()), S_OK) << name;
        EXPECT_EQ((g_Bonder.get()->*get)(comrt::Bstr(name).get(), object.put()), S_OK) << name;
        return object;
    }

    void addUser(int32_t category)
    {
        ASSERT_TRUE(g_UserManager.addUser(telvarotest::categoryUser(category), telvarotest::categoryPassword(category),
                                          category));
    }
    // A login as the host does it: the user, then the screen's restrictions for the category.
    void logIn(int32_t category)
    {
        ASSERT_TRUE(g_UserManager.VerifyUser(telvarotest::categoryUser(category), telvarotest::categoryPassword(category)));
        ASSERT_EQ(g_UserManager.UserCategory(), category);
        screen()->UpdateButtonsStatusOPLUS();
        bool enabled = category != USER_OPERATOR_PLUS;
        screen()->UpdateUITabsStatusForCategories(enabled);
    }

    telvaro::ScreenPageHooks m_savedHooks;
};

using ApplicationPageAcceptanceScreenQuestion = ProgrammingPagesTest;

TEST_F(ApplicationPageAcceptanceScreenQuestion, DieSizeChangeAsksOnlyWhenTheShapesTabIsShown)
{
    // Catches a size change that goes unasked onto the shapes' tabs, a question on any other
    // die tab, and an answer that leaves the shapes' rescale state behind.
    struct Case {
        int target;
        MsgAnswer answer;  // Ok: no question expected
        QStringList calls;
    };
    const Case cases[] = {
        {2, MsgAnswer::No, {"ResetShapeRescale"}},
        {3, MsgAnswer::Yes, {"Save()", "ResetShapeRescale"}},
        {7, MsgAnswer::Ok, {}},
    };
    start(Preset::Standard);
    openScreen("mnuDie");
    const comrt::ComPtr<IDie> die = serverObject<IDie>(&IBonder::addNewDie, &IBonder::getDieByName, "D1");
    ASSERT_TRUE(die);
    telvaro::screenPageHooks().GetEditedDie = [die] { return die; };
    comrt::ComPtr<IParams> general;
    ASSERT_EQ(die->get_GeneralParList(general.put()), S_OK);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        auto page = std::make_shared<FakeDiePage>();
        telvaro::pagePlaces().install(SelCreateObjectType::Die, page);
        tabs(0)->setCurrentIndex(0);
        tabs(0)->setTabEnabled(c.target, true);
        changeValue(general.get(), "Width (X Dimension)");
        ASSERT_TRUE(isChanged(general.get()));
        page->shapesWait = true;
        if (c.answer != MsgAnswer::Ok) script().expectMessage(QStringLiteral("Die") + kQuestionTail, c.answer);
        tabs(0)->setCurrentIndex(c.target);
        EXPECT_EQ(screen()->dieTab(), c.target);
        EXPECT_EQ(page->calls, c.calls);
        ASSERT_EQ(general->Refresh(), S_OK);
    }
}

TEST_F(ApplicationPageAcceptanceScreenQuestion, MultiCellEditAskedWhenThePageIsLeftAndNoDropsIt)
{
    // Catches a page change that drops an edited parameter silently, and a No that keeps it.
    start(Preset::Standard);
    openScreen("mnuMC");
    telvaro::screenPageHooks().GetEditedMC = [] { return telvaro::mdlFGMCell::GetEditedMC(); };
    ASSERT_EQ(g_Bonder->addNewMultiCell(comrt::Bstr("MC1").get()), S_OK);
    telvaro::mdlFGMCell::InitMCPage();
    telvaro::mdlFGMCell::FillMCSelectOptions();
    telvaro::SelectDlg& dialog = screen()->GetSelCreateDialog(2)->dlg();
    const int index = screen()->GetSelCreateDialog(2)->combo()->findText("MC1");
    ASSERT_GE(index, 0);
    dialog.chooseItem(index);
    const comrt::ComPtr<IMC> mc = telvaro::mdlFGMCell::GetEditedMC();
    ASSERT_TRUE(mc);
    comrt::ComPtr<IParams> general;
    ASSERT_EQ(mc->get_GeneralParList(general.put()), S_OK);
    const QString before = changeValue(general.get(), "Length (X Dimension)");
    ASSERT_NE(valueOf(general.get(), "Length (X Dimension)"), before);

    script().expectMessage(QStringLiteral("Multi Cell") + kQuestionTail, MsgAnswer::No);
    screen()->SetActiveTab(4);
    EXPECT_EQ(g_CurrentProgrammingPage, 4);
    comrt::ComPtr<IMC> reread;
    ASSERT_EQ(g_Bonder->getMultiCellByName(comrt::Bstr("MC1").get(), reread.put()), S_OK);
    comrt::ComPtr<IParams> rereadList;
    ASSERT_EQ(telvaro::mdlFGMCell::GetEditedMC()->get_GeneralParList(rereadList.put()), S_OK);
    EXPECT_EQ(valueOf(rereadList.get(), "Length (X Dimension)"), before);
    EXPECT_FALSE(isChanged(rereadList.get()));

    // Back and away again without an edit: nothing is asked.
    screen()->SetActiveTab(2);
    screen()->SetActiveTab(4);
}

TEST_F(ApplicationPageAcceptanceScreenQuestion, SingleCellSiteChangeAsksOnEveryTabChangeThenDisablesSaveUndo)
{
    // Catches a site change left unasked on a tab change of the single cell page, and a site
    // panel whose Save/Undo stay enabled after the answer.
    start(Preset::Standard);
    openScreen("mnuSC");
    const comrt::ComPtr<ISC> sc = serverObject<ISC>(&IBonder::addNewSingleCell, &IBonder::getSingleCellByName, "SC1");
    ASSERT_TRUE(sc);
    telvaro::screenPageHooks().GetEditedSC = [sc] { return sc; };
    comrt::ComPtr<ISiteParams> sites;
    ASSERT_EQ(sc->get_SitesList(sites.put()), S_OK);
    telvaro::ctlTeachSiteNew* panel = screen()->teachSite(0);
    for (int tab = 1; tab < telvaro::kSCellTabCount; ++tab)
        tabs(1)->setTabEnabled(tab, true);
    const struct {
        int target;
        MsgAnswer answer;
    } cases[] = {{1, MsgAnswer::Yes}, {2, MsgAnswer::No}, {0, MsgAnswer::Yes}};
    ASSERT_EQ(sc->addSite(comrt::Bstr("S1").get()), S_OK);
    ASSERT_EQ(sites->Save(), S_OK);
    double n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        comrt::Variant item;
        ASSERT_EQ(sites->Item(0, item.put()), S_OK);
        const auto site = comrt::queryInterface<ISiteParameter>(item.get()->punkVal);
        ASSERT_TRUE(site);
        ASSERT_EQ(site->put_X(++n), S_OK);
        VARIANT_BOOL changed = VARIANT_FALSE;
        ASSERT_EQ(sites->IsChanged(&changed), S_OK);
        ASSERT_NE(changed, VARIANT_FALSE);
        panel->SetUndoSaveEnabled(true);
        ASSERT_TRUE(panel->saveUndo()->IsSaveEnabled());
        script().expectMessage(QStringLiteral("Single Cell") + kQuestionTail, c.answer);
        tabs(1)->setCurrentIndex(c.target);
        EXPECT_FALSE(panel->saveUndo()->IsSaveEnabled());
        EXPECT_FALSE(telvaro::controlEnabled(panel->saveUndo()->undoButton()));
        ASSERT_EQ(sites->Refresh(), S_OK);
    }
}

TEST_F(ApplicationPageAcceptanceScreenQuestion, ApplicationSiteEditAskedWhenThePageIsLeftFromAnyTab)
{
    // Catches a page change that leaves unsaved bond sites unasked because another tab of
    // the application page was on show, and a bond-site panel left with Save/Undo enabled.
    start(Preset::Standard);
    openScreen("mnuApp");
    const comrt::ComPtr<IApplication> app =
        serverObject<IApplication>(&IBonder::addNewApplication, &IBonder::getApplicationByName, "A1");
    telvaro::screenPageHooks().GetEditedApp = [app] { return app; };
    ASSERT_EQ(app->addBondSite(comrt::Bstr("B1").get()), S_OK);
    comrt::ComPtr<ISiteParams> bondSites;
    ASSERT_EQ(app->get_BondSites(bondSites.put()), S_OK);
    ASSERT_EQ(bondSites->Save(), S_OK);
    telvaro::ctlTeachSiteNew* panel = screen()->GetTeachSiteCntrl(4);
    for (int shownTab : {0, 2}) {
        SCOPED_TRACE(shownTab);
        tabs(4)->setTabEnabled(shownTab, true);
        tabs(4)->setCurrentIndex(shownTab);
        comrt::Variant item;
        ASSERT_EQ(bondSites->Item(0, item.put()), S_OK);
        const auto site = comrt::queryInterface<ISiteParameter>(item.get()->punkVal);
        ASSERT_TRUE(site);
        ASSERT_EQ(site->put_Y(shownTab + 1.5), S_OK);
        panel->SetUndoSaveEnabled(true);
        script().expectMessage(QStringLiteral("Application") + kQuestionTail, MsgAnswer::No);
        screen()->SetActiveTab(2);
        EXPECT_FALSE(panel->saveUndo()->IsSaveEnabled());
        ASSERT_EQ(bondSites->Refresh(), S_OK);
        screen()->SetActiveTab(4);
    }
}

using ApplicationPageAcceptanceScreenRefresh = ProgrammingPagesTest;

TEST_F(ApplicationPageAcceptanceScreenRefresh, ApplicationReadAgainOnceAfterAUnitsSwitch)
{
    // Catches an application page that reads again on every refresh, or never after a
    // units switch, and a refresh without an application that touches anything.
    start(Preset::Standard);
    openScreen("mnuApp");
    auto page = std::make_shared<telvaro::RecordingPageModule>(SelCreateObjectType::Application);
    telvaro::pagePlaces().install(SelCreateObjectType::Application, page);
    telvaro::pageCallLog().clear();

    g_UnitsChanged = true;
    screen()->RefreshTable();
    EXPECT_FALSE(g_UnitsChanged);
    EXPECT_TRUE(telvaro::pageCallLog().calls().isEmpty());
    EXPECT_TRUE(screen()->updatesEnabled());

    const comrt::ComPtr<IApplication> app =
        serverObject<IApplication>(&IBonder::addNewApplication, &IBonder::getApplicationByName, "A1");
    ASSERT_TRUE(app);
    telvaro::screenPageHooks().GetEditedApp = [app] { return app; };
    screen()->RefreshTable();
    EXPECT_TRUE(telvaro::pageCallLog().calls().isEmpty()) << "no units switch";
    g_UnitsChanged = true;
    screen()->RefreshTable();
    screen()->RefreshTable();
    EXPECT_EQ(telvaro::pageCallLog().calls(), QStringList{"mdlFGApp.ReloadApp(A1)"});
    EXPECT_FALSE(g_UnitsChanged);
    EXPECT_TRUE(screen()->updatesEnabled());
}

TEST_F(ApplicationPageAcceptanceScreenRefresh, WidthButtonWidensAndRestores)
{
    // Catches a second click that does not restore the width, event widths off the rule,
    // and MinimizeTab raising an event on a screen of normal width.
    start(Preset::Standard);
    openScreen("mnuApp");
    // The work area of the test keeps its width, so the screen's own width shows.
    telvaro::WorkAreaHost* mainWindowArea = telvaro::workAreaHost();
    auto area = std::make_unique<programmingtest::RecordingWorkArea>();
    std::vector<double> raised;
    QObject::connect(screen(), &ctlProgramming::ResizeProgramming, [&](double& width) { raised.push_back(width); });
    const int pixels = screen()->width();
    const double w = telvaro::pixelsToTwipsX(pixels);
    QPushButton* resize = button("cmdResize");

    screen()->MinimizeTab();
    EXPECT_TRUE(raised.empty());
    resize->click();
    EXPECT_EQ(resize->text(), "<<");
    EXPECT_EQ(telvaro::controlTag(resize), "max");
    resize->click();
    EXPECT_EQ(resize->text(), ">>");
    EXPECT_EQ(telvaro::controlTag(resize), "min");
    EXPECT_EQ(raised, (std::vector<double>{2 * w + 120, w + 120}));
    EXPECT_EQ(screen()->width(), pixels);

    resize->click();
    screen()->MinimizeTab();
    EXPECT_EQ(raised.back(), w + 120);
    EXPECT_EQ(screen()->width(), pixels);
    EXPECT_EQ(raised.size(), 4u);
    area.reset();
    telvaro::setWorkAreaHost(mainWindowArea);
}

TEST_F(ApplicationPageAcceptanceScreenRefresh, IntegrityPanelTogglesAndEmptyingHidesIt)
{
    // Catches a toggle that leaves both buttons in one state, a check run without an
    // application, and an emptied page that keeps the panel.
    start(Preset::Standard);
    openScreen("mnuApp");
    QWidget* integrity = screen()->findChild<QWidget*>("Integrity");
    QPushButton* check = button("cmdIntegrity");
    QPushButton* parameters = button("cmdParameters");
    telvaro::setControlEnabled(check, true);
    check->click();
    EXPECT_TRUE(integrity->isHidden()) << "no application edited";

    const comrt::ComPtr<IApplication> app =
        serverObject<IApplication>(&IBonder::addNewApplication, &IBonder::getApplicationByName, "A1");
    telvaro::screenPageHooks().GetEditedApp = [app] { return app; };
    check->click();
    EXPECT_FALSE(integrity->isHidden());
    EXPECT_FALSE(telvaro::controlEnabled(check));
    EXPECT_TRUE(telvaro::controlEnabled(parameters));
    parameters->click();
    EXPECT_TRUE(integrity->isHidden());
    EXPECT_TRUE(telvaro::controlEnabled(check));
    EXPECT_FALSE(telvaro::controlEnabled(parameters));

    check->click();
    screen()->DeinitializeControls(4);
    EXPECT_TRUE(integrity->isHidden());
    EXPECT_FALSE(telvaro::controlEnabled(check));
    EXPECT_FALSE(telvaro::controlEnabled(parameters));
}

using ApplicationPageAcceptanceScreenRights = ProgrammingPagesTest;

TEST_F(ApplicationPageAcceptanceScreenRights, OperatorPlusLosesTheOtherPagesAndTheVisionTab)
{
    // Catches pages an operator-plus user can still choose, and pages that stay closed for
    // the next user of another category.
    start(Preset::Standard);
    openScreen("mnuMC");
    const comrt::ComPtr<IMC> mc = serverObject<IMC>(&IBonder::addNewMultiCell, &IBonder::getMultiCellByName, "MC1");
    telvaro::screenPageHooks().GetEditedMC = [mc] { return mc; };
    const int32_t categories[] = {USER_OPERATOR_PLUS, USER_APPLICATION_ENGINEER, USER_OPERATOR_PLUS,
                                  USER_MAINTENANCE_ENGINEER, USER_SERVICE_ENGINEER, USER_MANUFACTURE};
    for (int32_t category : {USER_OPERATOR_PLUS, USER_APPLICATION_ENGINEER, USER_MAINTENANCE_ENGINEER,
                             USER_SERVICE_ENGINEER, USER_MANUFACTURE})
        addUser(category);
    for (int32_t category : categories) {
        SCOPED_TRACE(category);
        logIn(category);
        const bool allowed = category != USER_OPERATOR_PLUS;
        for (int page : {0, 1, 3})
            EXPECT_EQ(screen()->pageTabs()->isTabEnabled(page), allowed) << page;
        EXPECT_TRUE(screen()->pageTabs()->isTabEnabled(2));
        EXPECT_TRUE(screen()->pageTabs()->isTabEnabled(4));
        EXPECT_EQ(tabs(2)->isTabEnabled(2), allowed) << "Vision";
        EXPECT_EQ(telvaro::controlEnabled(button("cmdSCNameChange")), allowed);
        EXPECT_EQ(telvaro::controlEnabled(screen()->teachSite(1)->button(telvaro::TeachSiteButton::Add)), allowed);
    }
}

TEST_F(ApplicationPageAcceptanceScreenRights, WizardLockRestoresTheFirstLocksStatesAndKeepsDenials)
{
    // Catches a release that enables a button disabled before the lock, a nested release
    // that unlocks early, and an operator-plus login during the lock undone by the release.
    start(Preset::Standard);
    openScreen("mnuApp");
    const comrt::ComPtr<IApplication> app =
        serverObject<IApplication>(&IBonder::addNewApplication, &IBonder::getApplicationByName, "A1");
    const comrt::ComPtr<IMC> mc = serverObject<IMC>(&IBonder::addNewMultiCell, &IBonder::getMultiCellByName, "MC1");
    telvaro::screenPageHooks().GetEditedApp = [app] { return app; };
    telvaro::screenPageHooks().GetEditedMC = [mc] { return mc; };
    addUser(USER_OPERATOR_PLUS);
    addUser(USER_APPLICATION_ENGINEER);
    logIn(USER_APPLICATION_ENGINEER);

    QPushButton* enabledBefore = button("cmdAlignWaffle");
    QPushButton* disabledBefore = button("cmdTeachCenter");
    QPushButton* measure = button("cmdMeasure1");
    telvaro::setControlEnabled(enabledBefore, true);
    telvaro::setControlEnabled(disabledBefore, false);
    ASSERT_TRUE(telvaro::controlEnabled(measure));
    telvaro::ctlTeachSiteNew* bondSites = screen()->GetTeachSiteCntrl(4);
    ASSERT_TRUE(telvaro::controlEnabled(bondSites->button(telvaro::TeachSiteButton::Teach)));

    screen()->SetWizardsButtonsEnabled(false);
    screen()->SetWizardsButtonsEnabled(false);
    for (QPushButton* b : {enabledBefore, disabledBefore, measure})
        EXPECT_FALSE(telvaro::controlEnabled(b)) << b->objectName().toStdString();
    logIn(USER_OPERATOR_PLUS);
    screen()->SetWizardsButtonsEnabled(true);
    EXPECT_FALSE(telvaro::controlEnabled(enabledBefore)) << "one lock still held";
    screen()->SetWizardsButtonsEnabled(true);
    EXPECT_TRUE(telvaro::controlEnabled(enabledBefore));
    EXPECT_FALSE(telvaro::controlEnabled(disabledBefore));
    EXPECT_FALSE(telvaro::controlEnabled(measure)) << "denied during the lock";
    for (auto b : {telvaro::TeachSiteButton::Teach, telvaro::TeachSiteButton::Verify, telvaro::TeachSiteButton::GoTo})
        EXPECT_FALSE(telvaro::controlEnabled(bondSites->button(b))) << int(b);

    // A release without a lock changes nothing.
    telvaro::setControlEnabled(disabledBefore, false);
    screen()->SetWizardsButtonsEnabled(true);
    EXPECT_FALSE(telvaro::controlEnabled(disabledBefore));
}

}  // namespace
