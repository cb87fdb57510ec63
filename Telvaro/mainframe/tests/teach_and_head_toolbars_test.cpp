// The teaching and alignment entry points, the controller's teaching and host-link events
// and the head toolbars on the main window after the login, against the real server on the
// simulated machine. The server's wizard pages are answered through its assistant, as a
// client answers them.

#include "jog_fixture.h"

#include "com/devoziv_lib_sinks.h"
#include "comrt/variant.h"
#include "comrt_qt/event_subscription.h"
#include "mainframe/teach_module.h"
#include "mainframe/toolbars.h"
#include "programming/align_panel_form.h"
#include "programming/programming_faces.h"
#include "shell/forms.h"
#include "shell/dialog_service.h"
#include "shell/globals.h"
#include "shell/log_pane.h"

#include <QCursor>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <tuple>
#include <string>
#include <vector>

namespace {

using telvaro::MainFrame;
using telvaro::MsgAnswer;
using telvarotest::Preset;
using telvarotest::runFor;
using telvarotest::waitUntil;

constexpr const char* kHeadLine = "\r\nCurrent Y axis is HEAD axis";
constexpr const char* kWorkHolderLine = "\r\nCurrent Y axis is WORK HOLDER axis";

// The pages the assistant shows, as a client sees them.
class PageSink final : public _IAssistantEventsSink {
public:
    struct Page {
        std::string header;
        std::string message;
    };
    HRESULT resetGUI(int32_t) override { return S_OK; }
    HRESULT showGUI(IWizardState** state) override
    {
        Page page;
        if (state && *state) {
            comrt::Bstr header, message;
            (*state)->get_Header(header.put());
            (*state)->get_message(message.put());
            page = {header.utf8(), message.utf8()};
        }
        pages.push_back(page);
        return S_OK;
    }
    HRESULT Start() override { return S_OK; }
    HRESULT stop() override { return ++stops, S_OK; }
    HRESULT buttonCaption(enAssistButtons, BSTR) override { return S_OK; }
    HRESULT message(BSTR) override { return S_OK; }
    HRESULT showUserInput(ParameterType, BSTR, BSTR) override { return S_OK; }
    HRESULT error() override { return S_OK; }
    std::vector<Page> pages;
    int stops = 0;
};

// The programming screen's edited objects, looked up by name on the server.
class Editors final : public telvaro::TeachEditors {
public:
    comrt::ComPtr<IDie> GetEditedDie() override { return {}; }
    comrt::ComPtr<ISC> GetEditedSC() override
    {
        comrt::ComPtr<ISC> cell;
        if (!sc.empty()) {
            EXPECT_EQ(g_Bonder->getSingleCellByName(comrt::Bstr(sc).get(), cell.put()), S_OK);
        }
        return cell;
    }
    comrt::ComPtr<IMC> GetEditedMC() override { return {}; }
    comrt::ComPtr<IDieCarrier> GetCurrentCarrier() override
    {
        comrt::ComPtr<IDieCarrier> found;
        if (!carrier.empty()) {
            EXPECT_EQ(g_Bonder->getDieCarrierByName(comrt::Bstr(carrier).get(), found.put()), S_OK);
        }
        return found;
    }
    comrt::ComPtr<ITray> GetEditedTray() override { return {}; }
    comrt::ComPtr<IApplication> GetEditedApp() override { return {}; }
    std::string GetCurrentFunctionName(int) override { return {}; }
    comrt::ComPtr<IEP> GetCurrentEP(int) override { return {}; }
    std::string sc;
    std::string carrier;
};

class WizardPanelAcceptanceTeach : public telvarotest::JogAndInitAcceptance {
protected:
    void startWindow(Preset preset)
    {
        login(preset, false, false);
        m_pages = comrt::make<PageSink>();
        m_pageSubscription =
            comrtqt::EventSubscription(frame().m_Assistent.get(), _IAssistantEvents::iid, m_pages->identity());
        ASSERT_EQ(m_pageSubscription.result(), S_OK);
        frame().teach().setEditors(&m_editors);
        runFor(std::chrono::milliseconds(200));  // the start-up's own events
        m_calls.clear();
    }
    void TearDown() override
    {
        if (m_form) frame().teach().setEditors(nullptr);
        m_pageSubscription.reset();
        m_pages = nullptr;
        JogAndInitAcceptance::TearDown();
    }
    bool pageCount(size_t n) { return waitUntil([&] { return m_pages->pages.size() >= n; }); }
    // The log pane's last lines, for a failure's message.
    std::string lastLog()
    {
        telvaro::LogPane& pane = m_form->logPane();
        std::string text;
        for (int i = std::max(0, pane.rowCount() - 6); i < pane.rowCount(); ++i)
            text += "\n  " + pane.text(i);
        return text;
    }
    const PageSink::Page& page() const { return m_pages->pages.back(); }
    // Presses a wizard button and waits for the next page.
    ::testing::AssertionResult press(enAssistButtons button)
    {
        const size_t before = m_pages->pages.size();
        if (frame().m_Assistent->buttonPressed(button) != S_OK) return ::testing::AssertionFailure() << "refused";
        if (!pageCount(before + 1)) return ::testing::AssertionFailure() << "no page after the button";
        return ::testing::AssertionSuccess();
    }
    // The operator clicks the wizard panel's button (by its object name) once the panel
    // offers it; with a page count, the next page must come.
    ::testing::AssertionResult clickPanel(const char* name, std::optional<size_t> nextPage = {})
    {
        // The wizard panel's button (other screens hold buttons of the same names).
        QWidget* panel = m_form->findChild<QWidget*>("frWizard");
        auto* button = panel ? panel->findChild<QPushButton*>(name) : nullptr;
        if (!button) return ::testing::AssertionFailure() << "no button " << name;
        if (!waitUntil([&] { return !button->isHidden() && button->isEnabled(); }))
            return ::testing::AssertionFailure() << name << " is not offered";
        const size_t before = m_pages->pages.size();
        button->click();
        if (nextPage && !pageCount(before + 1)) return ::testing::AssertionFailure() << "no page after " << name;
        return ::testing::AssertionSuccess();
    }
    QString panelHeader() const { return m_form->findChild<QLabel*>("lblWizardName")->text(); }
    // The programming screen's alignment panel of an index, reset.
    static telvaro::ctlAlign* alignPanel(int index)
    {
        telvaro::IProgrammingScreen* screen = telvaro::programmingScreen();
        auto* panel = screen ? qobject_cast<telvaro::ctlAlign*>(screen->GetAlignControl(index)) : nullptr;
        if (panel) panel->Reset();
        return panel;
    }
    static bool usable(telvaro::ctlAlign* panel, telvaro::AlignButton b)
    {
        return telvaro::controlEnabled(panel->button(b));
    }
    bool waitPlace(const std::string& place)
    {
        return waitUntil([&] { return reached(place); }, std::chrono::seconds(30));
    }
    std::string toggle() { return m_form->buttonText("cmdToggleMoveAxes").toStdString(); }
    bool toggleEnabled() { return m_form->findChild<QWidget*>("cmdToggleMoveAxes")->isEnabled(); }
    std::string caption(std::string_view toolbar, std::string_view key) { return m_form->buttonCaption(toolbar, key); }
    void click(std::string_view toolbar, std::string_view key)
    {
        QToolButton* button = m_form->buttonWidget(toolbar, key);
        ASSERT_NE(button, nullptr) << key;
        // As an operator would: a button disabled while a wizard ends is clicked once the
        // wizard's end has enabled it again (a disabled button ignores the click).
        ASSERT_TRUE(waitUntil([&] { return button->isEnabled(); })) << key << " stays disabled";
        button->click();
    }
    void chooseEntry(std::string_view toolbar, std::string_view key, const QString& entryKey)
    {
        QMenu* menu = m_form->button(toolbar, key)->menu();
        ASSERT_NE(menu, nullptr);
        for (QAction* entry : menu->actions())
            if (entry->property("key").toString() == entryKey) {
                entry->trigger();
                return;
            }
        FAIL() << "no entry " << entryKey.toStdString();
    }
    HRESULT fire(int32_t id) { return frame().m_AppController->_fireEvent(id); }
    static comrt::ComPtr<IParameter> parameter(IParams* params, const char* name)
    {
        comrt::ComPtr<IParameter> found;
        EXPECT_EQ(params->Find(comrt::Bstr(name).get(), found.put()), S_OK);
        return found;
    }
    static std::string value(IParameter* parameter)
    {
        comrt::Bstr text;
        EXPECT_EQ(parameter->get_Val(text.put()), S_OK);
        return text.utf8();
    }

    Editors m_editors;
    comrt::ComPtr<PageSink> m_pages;
    comrtqt::EventSubscription m_pageSubscription;
};

// ---- "Theta" and "Center"

struct ThetaRow {
    const char* name;
    Preset preset;
    bool waferSet;
    AxisName axis;
    const char* line;  // the first page's line naming the axis
    bool pelsira;
};

void PrintTo(const ThetaRow& row, std::ostream* out)
{
    *out << row.name;
}

class ThetaAndCenterButtons : public WizardPanelAcceptanceTeach, public ::testing::WithParamInterface<ThetaRow> {};

// Catches the toggle left enabled while the head's wizard runs, the wrong Y axis passed to
// the server, and the toggle not given back at the alignment's end (or given back on the
// Pelsira machine, whose toggle stays disabled).
TEST_P(ThetaAndCenterButtons, RunTheServersWizardsOnTheCurrentYAxis)
{
    const ThetaRow& row = GetParam();
    startWindow(row.preset);
    ASSERT_EQ(flag(&IEquipment::get_TPelsiraMachine), row.pelsira);
    if (row.waferSet) chooseEntry(telvaro::kMachToolbar, "Head", "Wafer");
    ASSERT_EQ(frame().m_CurrentYAxis, row.axis);
    ASSERT_EQ(toggleEnabled(), !row.pelsira);

    click(telvaro::kToolbar2, "Theta");
    EXPECT_FALSE(toggleEnabled());
    ASSERT_TRUE(pageCount(1)) << "no wizard page";
    EXPECT_EQ(page().header, "Theta detection");
    EXPECT_EQ(page().message,
              std::string("Move the head to the first alignment point and press \"Next\".") + row.line);
    EXPECT_TRUE(waitUntil([&] { return panelHeader() == "Theta detection"; })) << "the panel shows the page";
    ASSERT_TRUE(clickPanel("cmdNext", 1));
    ASSERT_TRUE(clickPanel("cmdNext", 1));
    ASSERT_TRUE(clickPanel("cmdFinish", 1));
    ASSERT_TRUE(clickPanel("cmdFinish"));
    ASSERT_TRUE(waitPlace("m_AppController.AlignCompleted"));
    EXPECT_EQ(toggleEnabled(), !row.pelsira);
    // The event comes before the alignment command has ended: a second command is refused
    // while the controller is busy.
    ASSERT_TRUE(waitUntil([&] {
        VARIANT_BOOL busy = VARIANT_TRUE;
        return frame().m_AppController->get_isBusy(&busy) == S_OK && busy == VARIANT_FALSE;
    }));

    m_pages->pages.clear();
    click(telvaro::kToolbar2, "Center");
    EXPECT_FALSE(toggleEnabled());
    ASSERT_TRUE(pageCount(1)) << "no wizard page";
    EXPECT_EQ(page().header, "Center detection");
    ASSERT_TRUE(clickPanel("cmdCancel"));
    ASSERT_TRUE(waitPlace("m_AppController.AlignCancelled"));
    EXPECT_EQ(toggleEnabled(), !row.pelsira);
}

INSTANTIATE_TEST_SUITE_P(WizardPanelAcceptanceTeachTheta, ThetaAndCenterButtons,
                         ::testing::Values(ThetaRow{"HeadSet", Preset::Standard, false, AX_Y, kHeadLine, false},
                                           ThetaRow{"WaferSet", Preset::Standard, true, AX_WAFER, kHeadLine, false},
                                           ThetaRow{"Dispensing", Preset::Dispensing, false, AX_YWH, kWorkHolderLine,
                                                    false},
                                           ThetaRow{"Pelsira", Preset::Fresh, false, AX_Y, kHeadLine, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Teaching entry points

class WizardPanelAcceptanceTeachEntryPoints : public WizardPanelAcceptanceTeach {
protected:
    void addCellWithSite()
    {
        ASSERT_EQ(g_Bonder->addNewSingleCell(comrt::Bstr("SC1").get()), S_OK);
        comrt::ComPtr<ISC> cell;
        ASSERT_EQ(g_Bonder->getSingleCellByName(comrt::Bstr("SC1").get(), cell.put()), S_OK);
        ASSERT_TRUE(cell);
        // A site holds a die; the operator knows it by its alias.
        ASSERT_EQ(cell->addSite(comrt::Bstr("D1").get()), S_OK);
        comrt::ComPtr<ISiteParams> sites;
        ASSERT_EQ(cell->get_SitesList(sites.put()), S_OK);
        ASSERT_TRUE(sites);
        comrt::Variant item;
        ASSERT_EQ(sites->Item(0, item.get()), S_OK);
        ASSERT_EQ(item.get()->vt, VT_DISPATCH);
        ASSERT_TRUE(item.get()->pdispVal);
        comrt::ComPtr<ISiteParameter> site;
        ASSERT_EQ(item.get()->pdispVal->QueryInterface(ISiteParameter::iid, site.putVoid()), S_OK);
        ASSERT_EQ(site->put_alias(comrt::Bstr("S1").get()), S_OK);
        ASSERT_EQ(cell->Save(), S_OK);
        m_editors.sc = "SC1";
    }
};

// Catches the site's name sent without its cell (or in the wrong order), the end handlers
// refreshing the wrong panels, and a site teach with no site index reaching the server.
TEST_F(WizardPanelAcceptanceTeachEntryPoints, ASiteIsNamedByItsCellAndItsEndRefreshesBothPanels)
{
    startWindow(Preset::Standard);
    addCellWithSite();
    telvaro::TeachModule& teach = frame().teach();

    teach.StartAlign(SITE_TYPE, 4, "S1");
    ASSERT_TRUE(pageCount(1)) << "the server found no site SC1|S1:" << lastLog();
    EXPECT_EQ(page().header, "Single Cell Site Alignment");
    EXPECT_EQ(teach.CurrentAlignType, 4);
    EXPECT_EQ(toggle(), "Head") << "a site has no axis set of its own: the toggle stays";
    ASSERT_EQ(frame().m_Assistent->buttonPressed(AB_CANCEL), S_OK);
    ASSERT_TRUE(waitPlace("m_AppController.AlignCancelled"));
    // The wizard's stop (another event source) releases the panels' lock.
    ASSERT_TRUE(waitUntil([&] { return frame().m_WizardDepth == 0; }));

    // Completion of a single-cell vision panel's alignment reaches panels 4 and 1 only.
    std::vector<telvaro::ctlAlign*> panels;
    for (int index = 0; index < 6; ++index) {
        panels.push_back(alignPanel(index));
        ASSERT_TRUE(panels.back());
        ASSERT_FALSE(usable(panels.back(), telvaro::AlignButton::TwoPoints));
    }
    m_calls.clear();
    ASSERT_EQ(fire(2), S_OK);  // AlignCompleted
    ASSERT_TRUE(waitPlace("m_AppController.AlignCompleted"));
    for (int index = 0; index < 6; ++index)
        EXPECT_EQ(usable(panels[size_t(index)], telvaro::AlignButton::TwoPoints), index == 1 || index == 4) << index;

    // No site index: the jog panel and the teach type change, the server hears nothing.
    m_pages->pages.clear();
    m_calls.clear();
    chooseEntry(telvaro::kMachToolbar, "Head", "Head");  // toggle back on "Head"
    teach.StartSiteTeach(-1, SCELL_TYPE);
    EXPECT_EQ(teach.CurrentTeachType, SCELL_TYPE);
    EXPECT_EQ(toggle(), "Ywh");
    runFor(std::chrono::milliseconds(500));
    EXPECT_TRUE(m_pages->pages.empty());
    // The same call with a site index starts the server's teaching.
    teach.StartSiteTeach(0, SCELL_TYPE);
    ASSERT_TRUE(pageCount(1)) << "the site teaching did not start:" << lastLog();
    ASSERT_EQ(frame().m_Assistent->buttonPressed(AB_CANCEL), S_OK);
    ASSERT_TRUE(waitPlace("m_AppController.TeachingCancelled"));
}

// Catches a waffle pack's alignment left on the wafer device or on the wrong head set,
// and the carrier alignment's end calling a panel.
TEST_F(WizardPanelAcceptanceTeachEntryPoints, AWafflePacksAlignmentSwitchesTheWaferDeviceOffAndJogsThePickUpTable)
{
    startWindow(Preset::Standard);
    ASSERT_EQ(g_Bonder->addNewDie(comrt::Bstr("WP1").get()), S_OK);
    ASSERT_EQ(g_Bonder->addNewDieCarrier(comrt::Bstr("WP1").get()), S_OK);
    comrt::ComPtr<IDieCarrier> carrier;
    ASSERT_EQ(g_Bonder->getDieCarrierByName(comrt::Bstr("WP1").get(), carrier.put()), S_OK);
    ASSERT_TRUE(carrier);
    DIE_CARRIERS_TYPE type = DIE_CARRIER_UNKNOWN_TYPE;
    ASSERT_EQ(carrier->get_Type(&type), S_OK);
    ASSERT_NE(type, DIE_CARRIER_WAFER) << "the new carrier must not be a wafer";
    m_editors.carrier = "WP1";
    chooseEntry(telvaro::kMachToolbar, "Head", "Wafer");
    ASSERT_EQ(frame().AxesMode, 1);

    frame().teach().StartAlign(DIE_CARRIER_TYPE, 6, "");
    EXPECT_EQ(frame().AxesMode, 0) << "the wafer device stayed on";
    EXPECT_EQ(toggle(), "Ypu");
    EXPECT_EQ(frame().m_CurrentYAxis, AX_YPU);
    EXPECT_EQ(frame().teach().CurrentAlignType, 6);
    if (pageCount(1)) {
        ASSERT_EQ(frame().m_Assistent->buttonPressed(AB_CANCEL), S_OK);
        ASSERT_TRUE(waitPlace("m_AppController.AlignCancelled"));
    }
    EXPECT_EQ(frame().teach().CurrentAlignType, 6) << "the carrier's alignment has no panel to call";
}

// Catches a teaching's end refreshing another grid than the one its start remembered, and
// the carrier not re-read by its name after "Teach Center".
TEST_F(WizardPanelAcceptanceTeachEntryPoints, TheTeachingsEndRefreshesWhatItsStartRemembered)
{
    startWindow(Preset::Standard);
    ASSERT_EQ(g_Bonder->addNewDie(comrt::Bstr("WP1").get()), S_OK);
    ASSERT_EQ(g_Bonder->addNewDieCarrier(comrt::Bstr("WP1").get()), S_OK);
    m_editors.carrier = "WP1";
    const std::pair<int32_t, const char*> rows[] = {
        {SCELL_TYPE, "FillSCSitesGrid"},        {MCELL_TYPE, "FillMCSitesGrid"},
        {DIE_CARRIER_TYPE, "UndoCarrier(WP1)"}, {TRAY_TYPE, "FillTraySitesGrid"},
        {APP_BS_TYPE, "FillAppBondSitesGrid"},  {APP_PUS_TYPE, "FillAppPUSitesGrid"},
        {STAMPER_DIP_HEIGHT_TYPE, "RefreshStampersGrid"}, {APP_SINTER_TYPE, "FillAppSinterSitesGrid"},
    };
    for (const auto& [type, refresh] : rows) {
        SCOPED_TRACE(refresh);
        frame().teach().CurrentTeachType = type;
        m_calls.clear();
        ASSERT_EQ(fire(0), S_OK);  // TeachingFinished
        ASSERT_TRUE(waitPlace("Programming.TeachWaffleButton"));
        EXPECT_TRUE(reached(refresh));
        EXPECT_EQ(countPrefix("Fill") + countPrefix("UndoCarrier") + countPrefix("RefreshStampersGrid"), 1);
    }
    // "Teach Center" remembers teach type 3 before its server call.
    frame().teach().StartTeachWaferCenter(3);
    EXPECT_EQ(frame().teach().CurrentTeachType, 3);
}

// Catches a reference point's end that leaves the jog toggle disabled, and the panels it
// refreshes by the alignment type its start remembered.
TEST_F(WizardPanelAcceptanceTeachEntryPoints, AReferencePointsEndEnablesTheToggleAndRefreshesItsPanels)
{
    startWindow(Preset::Standard);
    telvaro::TeachModule& teach = frame().teach();
    // Each row: the panels whose Go To the end enables, and whether "Add Matrix" is.
    const std::tuple<int32_t, std::set<int>, bool> rows[] = {
        {5, {5, 2}, true},
        {1, {4, 1}, false},
        {3, {3}, false},
        {8, {}, false},
    };
    QWidget* addMatrix = m_form->findChild<QWidget*>("cmdAddMatrix");
    ASSERT_TRUE(addMatrix);
    for (const auto& [alignType, panels, matrix] : rows) {
        SCOPED_TRACE(alignType);
        std::vector<telvaro::ctlAlign*> align;
        for (int index = 0; index < 6; ++index) {
            align.push_back(alignPanel(index));
            ASSERT_TRUE(align.back());
        }
        telvaro::setControlEnabled(addMatrix, false);
        teach.SetAlignType(alignType);
        m_form->setEnabled("cmdToggleMoveAxes", false);
        teach.OnRefPointCompleted();
        EXPECT_TRUE(toggleEnabled());
        for (int index = 0; index < 6; ++index)
            EXPECT_EQ(usable(align[size_t(index)], telvaro::AlignButton::GoTo), panels.count(index) > 0) << index;
        EXPECT_EQ(telvaro::controlEnabled(addMatrix), matrix);
    }
}

// Catches the wafer teachings and the carrier's refresh passing silently over a missing
// current carrier (the refresh must stop there, before the waffle button).
TEST_F(WizardPanelAcceptanceTeachEntryPoints, WithoutACurrentCarrierTheWaferTeachingsShowAnError)
{
    startWindow(Preset::Standard);
    m_editors.carrier.clear();
    telvaro::TeachModule& teach = frame().teach();
    script().expectMessage("Object variable not set", MsgAnswer::Ok);
    script().expectMessage("Object variable not set", MsgAnswer::Ok);
    teach.StartTeachWaferCenter(3);
    teach.StartTeachWaferIndexes(3);
    EXPECT_EQ(teach.CurrentTeachType, 3);
    script().expectMessage("Object variable not set", MsgAnswer::Ok);
    m_calls.clear();
    teach.OnTeachingFinished();
    EXPECT_TRUE(script().finished());
    EXPECT_FALSE(reached("Programming.TeachWaffleButton"));
}

// Catches a jog selection that leaves the dispensing machine off its work holder's axis.
TEST_F(WizardPanelAcceptanceTeachEntryPoints, OnTheDispensingMachineEveryJogSelectionEndsAtTheWorkHolder)
{
    startWindow(Preset::Dispensing);
    for (ObjectType type : {DIE_TYPE, SCELL_TYPE, MCELL_TYPE, DIE_CARRIER_TYPE, TRAY_TYPE, APP_BS_TYPE, APP_PUS_TYPE,
                            SITE_TYPE}) {
        SCOPED_TRACE(int(type));
        frame().teach().SelectJogAxes(type);
        EXPECT_EQ(toggle(), "Ywh");
        EXPECT_EQ(frame().m_CurrentYAxis, AX_YWH);
    }
}

// Catches the server's refusal of a second wizard not shown, or shown with another title.
TEST_F(WizardPanelAcceptanceTeachEntryPoints, WizardAlreadyStartedIsAWarning)
{
    startWindow(Preset::Standard);
    script().expectMessage("Wizard already started!!!", MsgAnswer::Ok);
    ASSERT_EQ(fire(5), S_OK);
    ASSERT_TRUE(waitUntil([&] { return script().finished(); }));
    const telvaro::Question& asked = script().asked().back();
    EXPECT_EQ(asked.title, "Warning!");
    EXPECT_EQ(asked.icon, telvaro::MsgIcon::Critical);
}

// Catches the updating forced on by the alignment not switched off again at its end (or
// switched off when the operator had it on), and the light tower not following the steps.
TEST_F(WizardPanelAcceptanceTeachEntryPoints, AManualSubstrateAlignmentForcesUpdatingOnlyWhileItLasts)
{
    startWindow(Preset::Tower);  // the light tower is driven only with a lamp bound to hardware
    frame().SetDebug(true);
    ASSERT_FALSE(g_InterfaceUpdating);
    ASSERT_EQ(fire(26), S_OK);  // ManualSubstrateAlignmentStarted, cells (not a die)
    ASSERT_TRUE(waitUntil([&] { return g_InterfaceUpdating; }));
    EXPECT_EQ(toggle(), "Ywh");
    EXPECT_TRUE(waitUntil([&] { return light(LLD_O_EFF_ALERT_YELLOW) == 1.0; }));
    m_form->setEnabled("cmdToggleMoveAxes", false);
    for (int end = 0; end < 2; ++end) {
        g_InterfaceUpdating = true;
        m_calls.clear();
        ASSERT_EQ(fire(27), S_OK);  // ManualSubstrateAlignmentFinished
        ASSERT_TRUE(waitUntil([&] { return !g_InterfaceUpdating; })) << "end " << end;
        EXPECT_FALSE(toggleEnabled()) << "frozen again with updating off";
        EXPECT_TRUE(waitUntil([&] { return light(LLD_O_EFF_ALERT_GREEN) == 1.0; }));
    }

    // The end enabled the toggle before freezing: unfreezing gives it back enabled.
    frame().SetDebug(false);
    EXPECT_TRUE(toggleEnabled());

    // With updating on, the pair leaves it on.
    ASSERT_EQ(fire(30), S_OK);  // started on a die
    ASSERT_TRUE(waitPlace("m_AppController.ManualSubstrateAlignmentStarted"));
    EXPECT_EQ(toggle(), "Head");
    ASSERT_EQ(fire(31), S_OK);
    ASSERT_TRUE(waitPlace("m_AppController.ManualSubstrateAlignmentFinished"));
    EXPECT_TRUE(g_InterfaceUpdating);
}

// ---- Host-link events

class WizardPanelAcceptanceTeachHostLink : public WizardPanelAcceptanceTeach {
protected:
    static comrt::ComPtr<IEff> effector(enLLDObj id)
    {
        comrt::ComPtr<ILLDConfigurator> config;
        EXPECT_EQ(g_Equipment->get_LLDConfig(config.put()), S_OK);
        comrt::ComPtr<IEff> eff;
        EXPECT_EQ(config->getEffector(id, eff.put()), S_OK);
        return eff;
    }
};

// Catches the mode button not following the connection, the host-control flag left on in
// the run parameters after the host left, the host's run not opening the run view, the run
// line losing its empty identifier, and the sinter log line written before the operator saw
// the message.
TEST_F(WizardPanelAcceptanceTeachHostLink, TheHostLinksEventsReachTheButtonTheRunParametersAndTheLog)
{
    startWindow(Preset::Standard);
    ASSERT_EQ(fire(46), S_OK);  // SocketConnectionSuccess
    ASSERT_TRUE(waitUntil([&] { return caption(telvaro::kMachToolbar, "Local") == "Remote"; }));
    EXPECT_TRUE(g_RemoteMode);
    ASSERT_EQ(fire(47), S_OK);  // SocketConnectionFailed
    ASSERT_TRUE(waitUntil([&] { return caption(telvaro::kMachToolbar, "Local") == "Local"; }));
    EXPECT_FALSE(g_RemoteMode);

    comrt::ComPtr<IParams> params;
    ASSERT_EQ(g_AppController->get_GeneralParList(params.put()), S_OK);
    comrt::ComPtr<IParameter> controlled = parameter(params.get(), "Controlled by SC");
    ASSERT_TRUE(controlled);
    ASSERT_EQ(controlled->put_Val(comrt::Bstr("Enabled").get()), S_OK);
    ASSERT_EQ(value(controlled.get()), "Enabled");
    g_ControlledBySC = true;
    ASSERT_EQ(fire(45), S_OK);  // Connected2Client
    ASSERT_TRUE(waitUntil([&] { return g_SCConnected; }));
    ASSERT_EQ(fire(48), S_OK);  // DisconnectedClient
    ASSERT_TRUE(waitUntil([&] { return !g_SCConnected && !g_ControlledBySC; }));
    EXPECT_EQ(value(controlled.get()), "Disabled");
    EXPECT_EQ(value(parameter(params.get(), "Controlled by SC").get()), "Disabled");

    ASSERT_NE(g_CurrentView, telvaro::kViewRun);
    ASSERT_EQ(fire(49), S_OK);  // RunDataSC, empty identifier
    ASSERT_TRUE(waitPlace("Production.RunSCData(False,False,False,)"));
    EXPECT_EQ(g_CurrentView, telvaro::kViewRun) << "the host's run did not open the run view";
    const int row = logRow("substrate: ");
    ASSERT_GE(row, 0);
    EXPECT_EQ(m_form->logPane().text(row).substr(m_form->logPane().text(row).find("substrate: ")),
              "substrate: False, pickup Material:False, Wafer Cassette: False, Substrate ID: ");
    EXPECT_TRUE(reached("Production.RunSCData(False,False,False,)"));

    // The sinter message: an inner script that expects nothing sees the box first and
    // notes whether the log line was there already.
    int logRowAtMessage = -2;
    bool messageSeen = false;
    {
        telvaro::DialogScript inner([&](const QString& text) {
            if (text.contains("please load new Silver Sintering Film for : ")) {
                messageSeen = true;
                logRowAtMessage = logRow("Silver Sinter Film finished");
            }
        });
        ASSERT_EQ(fire(54), S_OK);  // SinterDevastated
        ASSERT_TRUE(waitUntil([&] { return messageSeen; }));
        ASSERT_TRUE(waitUntil([&] { return logRow("Silver Sinter Film finished") >= 0; }));
    }
    EXPECT_EQ(logRowAtMessage, -1) << "the log line came before the message";
    EXPECT_EQ(g_CurrentView, telvaro::kViewRun);
}

// Catches a skipped calibration that leaves the video pane's toolbar on the up-looking
// camera or the light controls on its lamps, and, without vision, a camera switch asked for.
TEST_F(WizardPanelAcceptanceTeachHostLink, ASkippedCalibrationPutsThePaneBackOnTheDownLookingCamera)
{
    startWindow(Preset::Standard);
    ASSERT_FALSE(g_VisionEnabled);
    MainFrame& f = frame();
    m_form->setButtonCaption(telvaro::kCamToolbar, "Camera", "ULC");
    m_form->setButtonEnabled(telvaro::kCamToolbar, "Mag", false);
    f.m_effVertIllum = nullptr;
    f.m_effObliqIllum = nullptr;
    IBasicCamera* active = f.m_ActiveCamera.get();
    f.m_RequestedCamera = CAMERA_ULC;  // a switch asked for would put the down-looking one here
    ASSERT_EQ(fire(42), S_OK);  // CalibrationSkipped
    ASSERT_TRUE(waitPlace("m_AppController.CalibrationSkipped"));
    EXPECT_EQ(caption(telvaro::kCamToolbar, "Camera"), "DLC");
    EXPECT_TRUE(m_form->button(telvaro::kCamToolbar, "Mag")->isEnabled());
    EXPECT_EQ(f.m_effVertIllum.get(),
              WizardPanelAcceptanceTeachHostLink::effector(LLD_O_EFF_DLC_VERTICAL_ILLUMINATION).get());
    EXPECT_EQ(f.m_effObliqIllum.get(),
              WizardPanelAcceptanceTeachHostLink::effector(LLD_O_EFF_DLC_OBLIQUE_ILLUMINATION).get());
    EXPECT_TRUE(f.subscribed(telvaro::EventSource::VertIllum));
    EXPECT_EQ(f.m_ActiveCamera.get(), active);
    EXPECT_EQ(f.m_RequestedCamera, CAMERA_ULC);
}

// ---- Head toolbars

class WizardPanelAcceptanceTeachHeadToolbars : public WizardPanelAcceptanceTeach {
protected:
    double effValue(enLLDObj id)
    {
        comrt::ComPtr<IEff> eff = effectorOf(id);
        double v = -1.0;
        if (eff) {
            EXPECT_EQ(eff->get_Val(&v), S_OK);
        }
        return v;
    }
    static comrt::ComPtr<IEff> effectorOf(enLLDObj id)
    {
        comrt::ComPtr<ILLDConfigurator> config;
        EXPECT_EQ(g_Equipment->get_LLDConfig(config.put()), S_OK);
        comrt::ComPtr<IEff> eff;
        EXPECT_EQ(config->getEffector(id, eff.put()), S_OK);
        return eff;
    }
    static enLLDObjType bindingOf(enLLDObj id)
    {
        comrt::ComPtr<ILLDConfigurator> config;
        EXPECT_EQ(g_Equipment->get_LLDConfig(config.put()), S_OK);
        enLLDObjType type = LLD_OT_HARDWARE;
        EXPECT_EQ(config->get_ObjectType(id, &type), S_OK);
        return type;
    }
    QStringList toolList(const char* menu)
    {
        QStringList captions;
        for (QAction* entry : m_form->findChild<QMenu*>(menu)->actions())
            captions << entry->text();
        return captions;
    }
};

// Catches the stretcher driven with the vacuum's sense (pressed must switch it off).
TEST_F(WizardPanelAcceptanceTeachHeadToolbars, InTheWaferSetTheStretcherIsOffWhilePressed)
{
    startWindow(Preset::Standard);
    chooseEntry(telvaro::kMachToolbar, "Head", "Wafer");
    ASSERT_EQ(caption(telvaro::kToolbar2, "PU Vac."), "Stretcher");
    m_form->button(telvaro::kToolbar2, "PU Vac.")->setChecked(false);
    click(telvaro::kToolbar2, "PU Vac.");  // pressed
    ASSERT_TRUE(m_form->button(telvaro::kToolbar2, "PU Vac.")->isChecked());
    EXPECT_TRUE(waitUntil([&] { return effValue(LLD_O_EFF_WAFER_STRETCHER) == 0.0; }));
    click(telvaro::kToolbar2, "PU Vac.");  // released
    EXPECT_TRUE(waitUntil([&] { return effValue(LLD_O_EFF_WAFER_STRETCHER) == 1.0; }));
}

// Catches the caption not following the pressure effector, "Off" leaving its caption to an
// event that may never come, and the purge not reaching the head.
TEST_F(WizardPanelAcceptanceTeachHeadToolbars, PurgeStartsTheDispenserAndOffEndsItAtOnce)
{
    usePreset(Preset::Dispensing);
    logIn(true, false);
    ASSERT_TRUE(waitUntil([&] { return logRow("The Init was successful") >= 0; }, std::chrono::seconds(60)));
    frame().teach().setEditors(&m_editors);
    m_calls.clear();
    ASSERT_EQ(caption(telvaro::kToolbar2, "Purge"), "Purge");
    click(telvaro::kToolbar2, "Purge");
    ASSERT_TRUE(waitUntil([&] { return effValue(LLD_O_EFF_DISPENSER_PRESSURE_ACTIVATE) == 1.0; },
                          std::chrono::seconds(60)))
        << "the purge did not switch the dispenser pressure on";
    // The pressure effector's event captions the button "Off" while the purge lasts.
    ASSERT_TRUE(waitUntil([&] { return caption(telvaro::kToolbar2, "Purge") == "Off"; }, std::chrono::seconds(60)));
    click(telvaro::kToolbar2, "Purge");
    EXPECT_EQ(caption(telvaro::kToolbar2, "Purge"), "Purge");
    EXPECT_EQ(m_form->button(telvaro::kToolbar2, "Purge")->toolTip(), "Purge");
    EXPECT_TRUE(waitUntil([&] { return effValue(LLD_O_EFF_DISPENSER_PRESSURE_ACTIVATE) == 0.0; },
                          std::chrono::seconds(60)))
        << "the purge did not end";
    runFor(std::chrono::milliseconds(200));  // the effector's off event
    EXPECT_EQ(caption(telvaro::kToolbar2, "Purge"), "Purge");
}

// Catches the mounted tool offered, an ultrasonic tool offered without ultrasonic, the two
// lists differing, and stale entries of an earlier, longer fill.
TEST_F(WizardPanelAcceptanceTeachHeadToolbars, TheToolMenusOfferWhatTheStationHoldsButNotTheMountedTool)
{
    startWindow(Preset::Standard);
    comrt::ComPtr<IBHead> head;
    ASSERT_EQ(g_Bonder->get_Head(head.put()), S_OK);
    comrt::ComPtr<IToolStation> station;
    ASSERT_EQ(head->get_ToolStation(station.put()), S_OK);
    ASSERT_TRUE(station);
    ASSERT_EQ(station->setToolName(0, comrt::Bstr("Tool 3").get()), S_OK);
    ASSERT_EQ(station->setToolName(1, comrt::Bstr("Ultrasonic").get()), S_OK);
    comrt::ComPtr<IParams> bonderParams;
    ASSERT_EQ(g_Bonder->get_GeneralParList(bonderParams.put()), S_OK);
    comrt::ComPtr<IParameter> ultrasonic = parameter(bonderParams.get(), "Ultrasonic");
    ASSERT_TRUE(ultrasonic);
    const std::string ultrasonicOff = value(ultrasonic.get());

    m_form->setButtonCaption(telvaro::kToolbar2, "PickupTool", "Empty Tool");
    frame().FillToolMenus();
    QStringList first = toolList("mnuUpdateOnly");
    EXPECT_EQ(first, toolList("mnuUpdateExchange"));
    EXPECT_TRUE(first.contains("Tool 3"));
    EXPECT_FALSE(first.contains("Empty Tool")) << "the mounted tool is offered";
    EXPECT_EQ(first.contains("Ultrasonic"), ultrasonicOff == "Closed Loop Theta" || ultrasonicOff == "Open Loop Theta");
    EXPECT_EQ(first.removeDuplicates(), 0);

    ASSERT_EQ(ultrasonic->put_Val(comrt::Bstr("Closed Loop Theta").get()), S_OK);
    m_form->setButtonCaption(telvaro::kToolbar2, "PickupTool", "Tool 3");
    frame().FillToolMenus();
    const QStringList second = toolList("mnuUpdateOnly");
    EXPECT_EQ(second, toolList("mnuUpdateExchange"));
    EXPECT_TRUE(second.contains("Ultrasonic"));
    EXPECT_TRUE(second.contains("Empty Tool"));
    EXPECT_FALSE(second.contains("Tool 3"));

    // A shorter fill leaves no entry of the longer one behind.
    ASSERT_EQ(ultrasonic->put_Val(comrt::Bstr("None").get()), S_OK);
    frame().FillToolMenus();
    const QStringList third = toolList("mnuUpdateOnly");
    EXPECT_EQ(third, toolList("mnuUpdateExchange"));
    EXPECT_FALSE(third.contains("Ultrasonic"));
    EXPECT_EQ(third.size(), second.size() - 1);
}

// Counts an effector's switching on.
class OnSink final : public _IEffEventsSink {
public:
    HRESULT EffectorOff() override { return S_OK; }
    HRESULT EffectorOn() override { return ++ons, S_OK; }
    HRESULT EffectorValueChanged() override { return S_OK; }
    int ons = 0;
};

// Catches an entry of "Ind. Reel" that indexes another feeder or none: the third feeder
// (device number 11) pulses the second select line, the first (9) does not, and neither
// the third.
TEST_F(WizardPanelAcceptanceTeachHeadToolbars, AReelFeederEntryIndexesThatFeeder)
{
    startWindow(Preset::Standard);
    comrt::ComPtr<OnSink> sd2 = comrt::make<OnSink>(), sd3 = comrt::make<OnSink>();
    comrtqt::EventSubscription sd2Events(effectorOf(LLD_O_EFF_REEL_FEEDER_SD2).get(), _IEffEvents::iid,
                                         sd2->identity());
    comrtqt::EventSubscription sd3Events(effectorOf(LLD_O_EFF_REEL_FEEDER_SD3).get(), _IEffEvents::iid,
                                         sd3->identity());
    ASSERT_EQ(sd2Events.result(), S_OK);
    ASSERT_EQ(sd3Events.result(), S_OK);
    chooseEntry(telvaro::kToolbar2, "Ind. Reel", "ReelFeeder1");
    runFor(std::chrono::milliseconds(1000));
    EXPECT_EQ(sd2->ons, 0) << "the first feeder's number has no second select";
    chooseEntry(telvaro::kToolbar2, "Ind. Reel", "ReelFeeder3");
    EXPECT_TRUE(waitUntil([&] { return sd2->ons > 0; })) << "the third feeder was not indexed";
    EXPECT_EQ(sd3->ons, 0);
}

// Catches "Y Head Center" moving another axis, or returning before the head arrived.
TEST_F(WizardPanelAcceptanceTeachHeadToolbars, YHeadCenterBringsTheHeadsYToMidTravel)
{
    loginInitialised(Preset::StandardNoULC);
    comrt::ComPtr<IAxis> y = slotAxis(AX_Y);
    ASSERT_TRUE(y);
    const double travel = get(y.get(), &IAxis::get_travel);
    ASSERT_GT(travel, 0.0);
    place(y.get(), travel / 4);
    ASSERT_EQ(caption(telvaro::kToolbar3, "Y Head Center"), "Y Head Center");
    click(telvaro::kToolbar3, "Y Head Center");
    EXPECT_FALSE(moving(y.get())) << "the window did not wait for the move";
    EXPECT_NEAR(get(y.get(), &IAxis::get_curPos), travel / 2, 1e-6);
}

// Catches "Height" measuring another height than Z or none.
TEST_F(WizardPanelAcceptanceTeachHeadToolbars, HeightStartsTheServersZHeightMeasuring)
{
    startWindow(Preset::Standard);
    click(telvaro::kToolbar2, "Height");
    ASSERT_TRUE(pageCount(1)) << lastLog();
    EXPECT_EQ(page().header, "Measuring Z Height");
    // The head carries the empty tool: the measuring ends on its error page as cancelled.
    EXPECT_EQ(page().message, "Empty tool couldn't be used.");
    ASSERT_TRUE(clickPanel("cmdFinish"));
    EXPECT_TRUE(waitPlace("mdlCalibrate.CalibrationCancelled"));
}

// Catches the wafer set's "Wafer Ejector" moving the head's Y to mid travel, or nothing.
TEST_F(WizardPanelAcceptanceTeachHeadToolbars, InTheWaferSetTheEjectorButtonBringsTheWaferToTheEjector)
{
    loginInitialised(Preset::Standard);
    chooseEntry(telvaro::kMachToolbar, "Head", "Wafer");
    ASSERT_EQ(caption(telvaro::kToolbar3, "Y Head Center"), "Wafer Ejector");
    ASSERT_EQ(effectorOf(LLD_O_EFF_WAFER_STRETCHER)->put_Val(1.0), S_OK);
    ASSERT_TRUE(waitUntil([&] { return effValue(LLD_O_EFF_WAFER_STRETCHER) == 1.0; }));
    click(telvaro::kToolbar3, "Y Head Center");
    EXPECT_TRUE(waitUntil([&] { return effValue(LLD_O_EFF_WAFER_STRETCHER) == 0.0; }, std::chrono::seconds(60)))
        << "the stretcher was not lowered for the ejector" << lastLog();
}

// Catches the wafer axes marked simulated while still running, a device left bound to its
// hardware, and the restart message missing its second line.
TEST_F(WizardPanelAcceptanceTeachHeadToolbars, TheWaffleSystemStopsAndUnbindsTheWaferAxes)
{
    startWindow(Preset::Standard);
    script().expectMessage(
        "Waffle\\GelPack system becomes active.\nThe changes will be applied after Telvaro restart", MsgAnswer::Ok);
    frame().SelectPickupSystem(1);
    EXPECT_TRUE(script().finished());
    for (enLLDObj id : {LLD_O_AXIS_WAFER_X, LLD_O_AXIS_WAFER_Y, LLD_O_AXIS_WAFER_T, LLD_O_EFF_WAFER_EJECTOR,
                        LLD_O_EFF_WAFER_STRETCHER}) {
        EXPECT_EQ(bindingOf(id), LLD_OT_SIMULATED) << id;
    }
    EXPECT_EQ(bindingOf(LLD_O_AXIS_PU_Y), LLD_OT_HARDWARE);
    for (enLLDObj id : {LLD_O_AXIS_WAFER_X, LLD_O_AXIS_WAFER_Y, LLD_O_AXIS_WAFER_T}) {
        VARIANT_BOOL init = VARIANT_TRUE;
        ASSERT_EQ(configAxis(id)->isInit(&init), S_OK);
        EXPECT_EQ(init, VARIANT_FALSE) << id;
    }
}

}  // namespace

namespace {

class WizardPanelAcceptanceTeachScreenshot : public telvarotest::TelvaroScreenTest {};

// Catches head-toolbar captions cut off (the longest ones the buttons take at run time
// included), buttons laid over each other, and a tool menu popped up empty or undrawn.
TEST_F(WizardPanelAcceptanceTeachScreenshot, HeadToolbarsAndTheToolMenuAreDrawnAndFit)
{
    usePreset(Preset::StandardNoULC);
    telvaro::MainFrameForm form;
    telvaro::MainWindowLink link(form);
    telvaro::setMainFrameLink(&link);
    ASSERT_TRUE(telvarotest::logInWith(form, false, false));
    runFor(std::chrono::milliseconds(500));
    // The wafer set's captions are the longest the two toolbars take.
    for (const char* set : {"Head", "Wafer"}) {
        SCOPED_TRACE(set);
        QMenu* subsystems = form.button(telvaro::kMachToolbar, "Head")->menu();
        for (QAction* entry : subsystems->actions())
            if (entry->property("key").toString() == set) entry->trigger();
        runFor(std::chrono::milliseconds(200));
        std::vector<QToolButton*> buttons;
        for (std::string_view bar : {telvaro::kToolbar2, telvaro::kToolbar3})
            for (QAction* action : form.toolbar(bar)->actions()) {
                auto* button = qobject_cast<QToolButton*>(form.toolbar(bar)->widgetForAction(action));
                ASSERT_NE(button, nullptr);
                EXPECT_TRUE(button->isVisible()) << action->text().toStdString();
                EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(action->text()))
                    << action->text().toStdString();
                buttons.push_back(button);
            }
        for (size_t a = 0; a < buttons.size(); ++a)
            for (size_t b = a + 1; b < buttons.size(); ++b)
                EXPECT_FALSE(QRect(buttons[a]->mapToGlobal(QPoint(0, 0)), buttons[a]->size())
                                 .intersects(QRect(buttons[b]->mapToGlobal(QPoint(0, 0)), buttons[b]->size())))
                    << buttons[a]->text().toStdString() << " and " << buttons[b]->text().toStdString();
    }
    QToolButton* tool = form.buttonWidget(telvaro::kToolbar2, "PickupTool");
    ASSERT_NE(tool, nullptr);
    QCursor::setPos(tool->mapToGlobal(tool->rect().center()));
    // Without a tool-replace station the button is disabled: its menu is opened directly.
    form.frame().Toolbar2_ButtonClick("PickupTool");
    auto* menu = form.findChild<QMenu*>("mnuToolMenu");
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
    auto* updateOnly = form.findChild<QMenu*>("mnuUpdateOnly");
    updateOnly->popup(menu->mapToGlobal(menu->actionGeometry(updateOnly->menuAction()).topRight()));
    ASSERT_TRUE(waitUntil([&] { return updateOnly->isVisible(); }));
    runFor(std::chrono::milliseconds(300));
    const QString png = telvarotest::saveScreenshot("head-toolbars-tool-menu");
    ASSERT_FALSE(png.isEmpty());
    QImage image;
    ASSERT_TRUE(image.load(png));
    std::set<QRgb> seen;
    const QRect r(updateOnly->mapToGlobal(QPoint(0, 0)), updateOnly->size());
    for (int y = std::max(0, r.top()); y <= std::min(image.height() - 1, r.bottom()); y += 2)
        for (int x = std::max(0, r.left()); x <= std::min(image.width() - 1, r.right()); x += 2)
            seen.insert(image.pixel(x, y));
    EXPECT_GT(seen.size(), 2u) << "the tool list is not drawn";
    EXPECT_GT(updateOnly->actions().size(), 1);
    menu->hide();
    updateOnly->hide();
    telvaro::setMainFrameLink(nullptr);
}

}  // namespace
