// The operator program does what its handlers say, against the real server on the
// simulated machine: the end of a site or dipping-height teaching shows the server's values
// in the grid the operator looks at, the length unit switch refills every length grid of
// the set-up screen, and a wafer table that never stops ends the jog's wait with an error.
// Beside them a walk over the program's recorded places: every call a place traces is made.

#include "jog_fixture.h"

#include "com/devoziv_lib_sinks.h"
#include "comrt/variant.h"
#include "comrt_qt/event_subscription.h"
#include "config/setup_grid_modules.h"
#include "config/stampers_listener.h"
#include "config/tool_station_grids.h"
#include "grids/ctl_flex_grid.h"
#include "grids/flex_grid_model.h"
#include "mainframe/teach_module.h"
#include "mainframe/toolbars.h"
#include "pages/fg_app.h"
#include "pages/fg_cell.h"
#include "pages/fg_tray.h"
#include "programming/programming_form.h"
#include "programming/teach_site_form.h"
#include "service/machine_setup.h"
#include "service/machine_setup_form.h"
#include "shell/globals.h"

#include <QPushButton>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

using telvarotest::Preset;
using telvarotest::runFor;
using telvarotest::waitUntil;

// The wizard pages the server shows, as a client sees them.
class PageSink final : public _IAssistantEventsSink {
public:
    HRESULT resetGUI(int32_t) override { return S_OK; }
    HRESULT showGUI(IWizardState** state) override
    {
        std::string message;
        if (state && *state) {
            comrt::Bstr text;
            (*state)->get_message(text.put());
            message = text.utf8();
        }
        messages.push_back(message);
        return S_OK;
    }
    HRESULT Start() override { return S_OK; }
    HRESULT stop() override { return S_OK; }
    HRESULT buttonCaption(enAssistButtons, BSTR) override { return S_OK; }
    HRESULT message(BSTR) override { return S_OK; }
    HRESULT showUserInput(ParameterType, BSTR, BSTR) override { return S_OK; }
    HRESULT error() override { return S_OK; }
    std::vector<std::string> messages;
};

comrt::Bstr bstr(const std::string& text)
{
    return comrt::Bstr(text);
}

comrt::ComPtr<ISiteParameter> siteAt(ISiteParams* sites, int32_t index)
{
    comrt::Variant item;
    EXPECT_EQ(sites->Item(index, item.get()), S_OK);
    comrt::ComPtr<ISiteParameter> site;
    if (item.get()->vt == VT_DISPATCH && item.get()->pdispVal) {
        EXPECT_EQ(item.get()->pdispVal->QueryInterface(ISiteParameter::iid, site.putVoid()), S_OK);
    }
    return site;
}

double number(const std::string& text)
{
    bool ok = false;
    const double value = QString::fromStdString(text).toDouble(&ok);
    return ok ? value : -1e300;
}

class OperatorProgramRepairAcceptance : public telvarotest::JogAndInitAcceptance {
protected:
    // The machine initialised: the teaching pages move its axes.
    void startWindow(Preset preset = Preset::Standard)
    {
        loginInitialised(preset);
        m_pages = comrt::make<PageSink>();
        m_pageSubscription =
            comrtqt::EventSubscription(frame().m_Assistent.get(), _IAssistantEvents::iid, m_pages->identity());
        ASSERT_EQ(m_pageSubscription.result(), S_OK);
        runFor(std::chrono::milliseconds(200));  // the start-up's own events
        m_calls.clear();
    }
    void TearDown() override
    {
        m_pageSubscription.reset();
        m_pages = nullptr;
        JogAndInitAcceptance::TearDown();
    }

    telvaro::ctlProgramming* programming() const { return m_form->findChild<telvaro::ctlProgramming*>("Programming"); }
    telvaro::ctlMachine* machine() const { return m_form->findChild<telvaro::ctlMachine*>("ctlMachine"); }

    // Answers the server's teaching wizard as the operator does: the bond-site method
    // "Center", the axes moved where the page asks (move), then Finish until the end.
    ::testing::AssertionResult teachThroughTheWizard(const std::function<void()>& move)
    {
        for (int page = 1; page <= 6; ++page) {
            if (!waitUntil([&] { return m_pages->messages.size() >= size_t(page); }))
                return ::testing::AssertionFailure() << "no wizard page " << page << lastLog();
            const std::string message = m_pages->messages.back();
            enAssistButtons button = AB_FINISH;
            if (message.find("\"Center\"") != std::string::npos) {
                button = AB_BACK;
            } else if (message.rfind("Move", 0) == 0) {
                move();
            }
            if (frame().m_Assistent->buttonPressed(button) != S_OK)
                return ::testing::AssertionFailure() << "the button was refused on \"" << message << "\"";
            if (waitUntil([&] { return reached("m_AppController.TeachingFinished") ||
                                       m_pages->messages.size() > size_t(page); }) &&
                reached("m_AppController.TeachingFinished"))
                return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "the teaching did not finish" << lastLog();
    }
    std::string lastLog()
    {
        telvaro::LogPane& pane = m_form->logPane();
        std::string text;
        for (int i = std::max(0, pane.rowCount() - 6); i < pane.rowCount(); ++i)
            text += "\n  " + pane.text(i);
        return text;
    }
    static void moveBy(enLLDObj id, double delta)
    {
        comrt::ComPtr<IAxis> axis = configAxis(id);
        ASSERT_TRUE(axis);
        place(axis.get(), get(axis.get(), &IAxis::get_curPos) + delta);
    }
    // The operator picks the first site row and presses the panel's "Teach".
    static void teachFirstRow(grids::ctlFlexGrid* grid, telvaro::ctlTeachSiteNew* panel)
    {
        ASSERT_TRUE(grid && panel);
        ASSERT_GE(grid->FlexGrid().Rows(), 2);
        grid->FlexGrid().setRow(1);
        grid->FlexGrid().setRowSel(1);
        ASSERT_EQ(grid->SelectedRow(), 0);
        auto* teach = panel->findChild<QPushButton*>("cmdTeach");
        ASSERT_TRUE(teach);
        // The single cell and the tray teach their sites only once aligned, which needs the
        // alignment panels; here the operator finds "Teach" (and its page) enabled.
        for (QWidget* w = teach; w; w = w->parentWidget())
            if (w->testAttribute(Qt::WA_Disabled)) w->setEnabled(true);
        ASSERT_TRUE(teach->isEnabled()) << "the page is disabled";
        teach->click();
    }

    comrt::ComPtr<PageSink> m_pages;
    comrtqt::EventSubscription m_pageSubscription;
};

// ---- A teaching's end shows the server's values

struct SiteRow {
    const char* name;
    const char* menu;
    std::function<void()> make;   // the object on the server, loaded on its page
    std::function<comrt::ComPtr<ISiteParams>()> sites;  // its sites as the server holds them
    int panel;                    // the site panel and its grid
    std::function<grids::ctlFlexGrid*(telvaro::ctlProgramming&)> grid;
    int xColumn;
    enLLDObj axis;                // the axis moved on the teaching page
};

// Catches a teaching whose end only names the grid to refill: the operator's grid keeps
// the value it showed before while the server holds the taught one.
TEST_F(OperatorProgramRepairAcceptance, ASiteTeachingsEndShowsTheServersValuesInItsGrid)
{
    startWindow();
    ASSERT_EQ(g_Bonder->addNewDie(bstr("D1").get()), S_OK);
    const auto cellSites = [] {
        comrt::ComPtr<ISC> cell;
        EXPECT_EQ(g_Bonder->getSingleCellByName(bstr("SC1").get(), cell.put()), S_OK);
        comrt::ComPtr<ISiteParams> sites;
        if (cell) { EXPECT_EQ(cell->get_SitesList(sites.put()), S_OK); }
        return sites;
    };
    const auto traySites = [] {
        comrt::ComPtr<ITray> tray;
        EXPECT_EQ(g_Bonder->getTrayByName(bstr("T1").get(), tray.put()), S_OK);
        comrt::ComPtr<ISiteParams> sites;
        if (tray) { EXPECT_EQ(tray->get_SitesList(sites.put()), S_OK); }
        return sites;
    };
    const auto bondSites = [] {
        comrt::ComPtr<IApplication> app;
        EXPECT_EQ(g_Bonder->getApplicationByName(bstr("A1").get(), app.put()), S_OK);
        comrt::ComPtr<ISiteParams> sites;
        if (app) { EXPECT_EQ(app->get_BondSites(sites.put()), S_OK); }
        return sites;
    };
    const SiteRow rows[] = {
        {"single cell", "mnuSC",
         [&] {
             ASSERT_EQ(g_Bonder->addNewSingleCell(bstr("SC1").get()), S_OK);
             comrt::ComPtr<ISC> cell;
             ASSERT_EQ(g_Bonder->getSingleCellByName(bstr("SC1").get(), cell.put()), S_OK);
             ASSERT_EQ(cell->addSite(bstr("D1").get()), S_OK);
             ASSERT_EQ(siteAt(cellSites().get(), 0)->put_alias(bstr("S1").get()), S_OK);
             ASSERT_EQ(cell->Save(), S_OK);
             telvaro::mdlFGCell::LoadSC("SC1");
         },
         cellSites, 0, [](telvaro::ctlProgramming& p) { return p.GetSCellFlexGrid(1); }, 2, LLD_O_AXIS_HEAD_X},
        {"tray", "mnuTray",
         [&] {
             ASSERT_EQ(g_Bonder->addNewTray(bstr("T1").get()), S_OK);
             comrt::ComPtr<ITray> tray;
             ASSERT_EQ(g_Bonder->getTrayByName(bstr("T1").get(), tray.put()), S_OK);
             ASSERT_EQ(g_Bonder->addNewDieCarrier(bstr("D1").get()), S_OK);
             comrt::ComPtr<IDieCarrier> carrier;
             ASSERT_EQ(g_Bonder->getDieCarrierByName(bstr("D1").get(), carrier.put()), S_OK);
             ASSERT_EQ(tray->addSite(bstr("D1").get(), carrier.get()), S_OK);
             ASSERT_EQ(siteAt(traySites().get(), 0)->put_alias(bstr("C1").get()), S_OK);
             ASSERT_EQ(tray->Save(), S_OK);
             telvaro::mdlFGTray::LoadTray("T1");
         },
         traySites, 4, [](telvaro::ctlProgramming& p) { return p.GetTrayFlexGrid(1); }, 2, LLD_O_AXIS_HEAD_X},
        {"application bond site", "mnuApp",
         [&] {
             comrt::ComPtr<ISC> cell;
             ASSERT_EQ(g_Bonder->addNewSingleCell(bstr("SC9").get()), S_OK);
             ASSERT_EQ(g_Bonder->addNewApplication(bstr("A1").get()), S_OK);
             comrt::ComPtr<IApplication> app;
             ASSERT_EQ(g_Bonder->getApplicationByName(bstr("A1").get(), app.put()), S_OK);
             ASSERT_EQ(app->addBondSite(bstr("SC9").get()), S_OK);
             ASSERT_EQ(siteAt(bondSites().get(), 0)->put_alias(bstr("B1").get()), S_OK);
             ASSERT_EQ(app->Save(), S_OK);
             telvaro::mdlFGApp::LoadApp("A1");
         },
         bondSites, 3, [](telvaro::ctlProgramming& p) { return p.GetAppFlexGrid(2); }, 3, LLD_O_AXIS_HEAD_X},
    };
    for (const SiteRow& row : rows) {
        SCOPED_TRACE(row.name);
        menuItem(row.menu)->trigger();
        ASSERT_TRUE(programming() && programming()->Initialized());
        row.make();
        grids::ctlFlexGrid* grid = row.grid(*programming());
        ASSERT_TRUE(grid);
        ASSERT_EQ(grid->FlexGrid().Rows(), 2) << "the object's one site is shown";
        const double before = number(grid->FlexGrid().TextMatrix(1, row.xColumn));

        m_pages->messages.clear();
        m_calls.clear();
        teachFirstRow(grid, programming()->teachSite(row.panel));
        ASSERT_TRUE(teachThroughTheWizard([&] { moveBy(row.axis, 7.5); }));
        ASSERT_TRUE(waitUntil([&] { return !frame().IsWizardActive(); }));

        const double server = [&] {
            double x = 0;
            EXPECT_EQ(siteAt(row.sites().get(), 0)->get_X(&x), S_OK);
            return x;
        }();
        EXPECT_GT(std::abs(server - before), 1e-3) << "the teaching changed the site on the server";
        EXPECT_NEAR(number(grid->FlexGrid().TextMatrix(1, row.xColumn)), server, 1e-3)
            << "the grid shows " << grid->FlexGrid().TextMatrix(1, row.xColumn);
    }
}

// Catches the dipping height's teaching ending without a refill of the stampers grid of the
// set-up screen, and the set-up button that starts nothing.
TEST_F(OperatorProgramRepairAcceptance, AStamperDipHeightTeachingsEndShowsTheHeightInTheStampersGrid)
{
    startWindow();
    comrt::ComPtr<IToolStation> station;
    ASSERT_EQ(g_BHead->get_ToolStation(station.put()), S_OK);
    ASSERT_TRUE(station);
    int32_t slot = 0;
    for (int32_t s = 1; s <= telvaro::kToolStationSlots && !slot; ++s) {
        comrt::Bstr name;
        ASSERT_EQ(station->getToolName(s, name.put()), S_OK);
        if (name.length() > 0) slot = s;
    }
    ASSERT_GT(slot, 0) << "the simulated station holds a tool";
    ASSERT_EQ(station->setToolName(slot, bstr("Stamper A").get()), S_OK);
    comrt::ComPtr<IPUpTool> tool;
    ASSERT_EQ(g_BHead->get_PickUpTool(tool.put()), S_OK);
    ASSERT_EQ(tool->put_ToolName(bstr("Stamper A").get()), S_OK);

    menuItem("mnuMachine")->trigger();
    ASSERT_TRUE(machine() && machine()->Initialized());
    grids::ctlFlexGrid* stampers = machine()->FlexGridControl(telvaro::kStampersGrid);
    ASSERT_TRUE(stampers);
    ASSERT_EQ(stampers->FlexGrid().Rows(), 2) << "one stamper row";
    EXPECT_EQ(stampers->FlexGrid().TextMatrix(1, 1), "Stamper A");

    auto* dip = machine()->findChild<QPushButton*>("cmdDipHeight");
    ASSERT_TRUE(dip);
    dip->setEnabled(true);
    ASSERT_TRUE(dip->isEnabled());
    dip->click();
    ASSERT_TRUE(teachThroughTheWizard([&] {
        comrt::ComPtr<IAxis> z = configAxis(LLD_O_AXIS_HEAD_Z);
        ASSERT_TRUE(z);
        place(z.get(), 1.25);
    }));
    double height = 0;
    ASSERT_EQ(station->get_StamperDipHeight(slot, &height), S_OK);
    EXPECT_NEAR(height, 1.25, 1e-6);
    EXPECT_NEAR(number(stampers->FlexGrid().TextMatrix(1, 2)), 1.25, 1e-6)
        << "the grid shows " << stampers->FlexGrid().TextMatrix(1, 2);
}

// Catches the programming screen's teaching buttons that start nothing: each reaches its
// entry point, which remembers what the teaching's end refreshes before it calls the server
// (the carrier teachings without a current carrier stop there with the error box).
TEST_F(OperatorProgramRepairAcceptance, TheScreensTeachingButtonsReachTheirEntryPoints)
{
    startWindow();
    menuItem("mnuDie")->trigger();
    ASSERT_TRUE(programming() && programming()->Initialized());
    telvaro::TeachModule& teach = frame().teach();
    struct Row {
        const char* button;
        int32_t teachType;     // CurrentTeachType after the click
        const char* error;     // the error box the click shows, or none
    };
    const Row rows[] = {
        {"cmdOffsetRP", ORIGINAL_ZERO_POS_TYPE, nullptr},
        {"cmdPUPointOffset", PU_OFFSET_POINT_TYPE, nullptr},
        {"cmdTeachCenter", 3, "GetCurrentCarrier. Object variable not set"},
        {"cmdTeachXY", 3, "GetCurrentCarrier. Object variable not set"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.button);
        auto* button = programming()->findChild<QPushButton*>(row.button);
        ASSERT_TRUE(button);
        for (QWidget* w = button; w; w = w->parentWidget())
            if (w->testAttribute(Qt::WA_Disabled)) w->setEnabled(true);
        teach.CurrentTeachType = 0;
        if (row.error) script().expectMessage(row.error, telvaro::MsgAnswer::Ok);
        button->click();
        EXPECT_EQ(teach.CurrentTeachType, row.teachType);
        EXPECT_TRUE(script().finished());
        runFor(std::chrono::milliseconds(300));  // the server's refusal of an empty name
    }
}

// ---- The length unit switch

// Catches a unit switch that refills only the bonder grid: every grid of the set-up screen
// that shows a length in millimetres shows it in inches afterwards.
TEST_F(OperatorProgramRepairAcceptance, TheUnitSwitchChangesEveryLengthGridOfTheSetUpScreen)
{
    startWindow();
    menuItem("mnuMachine")->trigger();
    ASSERT_TRUE(machine() && machine()->Initialized());
    struct Length {
        int16_t grid;
        int32_t row;
        double mm;
    };
    std::vector<Length> lengths;
    for (int16_t g : {telvaro::kBonderGrid, telvaro::kFlipperGrid, telvaro::kStationsGrid, telvaro::kFluxerGrid,
                      telvaro::kMTSGrid, telvaro::kWCHGrid}) {
        grids::FlexGridModel& model = machine()->FlexGridControl(g)->FlexGrid();
        for (int32_t r = 1; r < model.Rows(); ++r) {
            if (model.TextMatrix(r, 3) != "mm") continue;
            const double value = number(model.TextMatrix(r, 2));
            if (value <= 1e-3 || value > 1e6) continue;
            lengths.push_back({g, r, value});
            break;  // one length row of each grid
        }
    }
    std::set<int16_t> gridsWithLengths;
    for (const Length& l : lengths)
        gridsWithLengths.insert(l.grid);
    ASSERT_GE(gridsWithLengths.size(), 2u) << "the bonder grid and at least one other show a length";

    const std::string unit = m_form->buttonCaption(telvaro::kMachToolbar, "mm");
    ASSERT_EQ(unit, "mm");
    frame().tbrMachCntr_ButtonClick("mm");
    ASSERT_EQ(m_form->buttonCaption(telvaro::kMachToolbar, "mm"), "inch");
    for (const Length& l : lengths) {
        SCOPED_TRACE("grid " + std::to_string(l.grid) + " row " + std::to_string(l.row));
        grids::FlexGridModel& model = machine()->FlexGridControl(l.grid)->FlexGrid();
        EXPECT_EQ(model.TextMatrix(l.row, 3), "inch");
        EXPECT_NEAR(number(model.TextMatrix(l.row, 2)), l.mm / 25.4, 1e-3 + l.mm / 25.4 * 1e-6);
    }
    frame().tbrMachCntr_ButtonClick("mm");
    ASSERT_EQ(m_form->buttonCaption(telvaro::kMachToolbar, "mm"), "mm");
}

// ---- The jog's wait for the wafer table

// Catches the jog's wait for the table's X move that never ends (the GUI thread spinning
// in a loop without a bound): a table still moving after the bound is reported, and the Y
// move does not start.
TEST_F(OperatorProgramRepairAcceptance, ATableThatNeverStopsEndsTheJogWaitWithAnError)
{
    loginInitialised(Preset::StandardNoULC, true);
    ASSERT_TRUE(waitUntil([&] { return !waferMoving(); }));
    telvaro::CMovement& movement = telvaro::g_Movement();
    frame().WaferDeviceOn();
    comrt::ComPtr<IAxis> x = configAxis(LLD_O_AXIS_WAFER_X);
    ASSERT_TRUE(x);
    const double velocity = get(x.get(), &IAxis::get_vel);
    ASSERT_EQ(x->put_vel(1e-4), S_OK);  // the X move takes hours
    const double y = waferGet(&IWaferDevice::get_curPosY);

    movement.setWaferStopBound(std::chrono::milliseconds(300));
    script().expectMessage("The wafer table did not stop within 300 ms", telvaro::MsgAnswer::Ok);
    movement.JumpAxis(AX_WAFER, 5.0, 5.0);
    EXPECT_TRUE(script().finished()) << "the error was not shown";
    EXPECT_TRUE(waferMoving()) << "the table still moves: the wait ended by its bound";
    EXPECT_EQ(waferGet(&IWaferDevice::get_curPosY), y) << "Y moved after a wait that failed";

    VARIANT_BOOL killed = VARIANT_FALSE;
    ASSERT_EQ(g_WaferDevice->kill(&killed), S_OK);
    ASSERT_TRUE(waitUntil([&] { return !waferMoving(); }));
    // Tidying only: the data root is this test's own, and a killed simulated axis may refuse
    // a new velocity until it is initialised again.
    (void)x->put_vel(velocity);
    movement.setWaferStopBound(std::chrono::milliseconds(20000));
    frame().WaferDeviceOff();
}

// ---- The recorded places

#ifdef TELVARO_SOURCE_DIR

struct RecordedPlace {
    std::string file;
    int line = 0;
    std::string text;      // the literal text of the call up to its first quote
};

std::vector<std::string> readLines(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The member a recorded place names: "ctlInterLock.Init(X)" -> "Init",
// "SelCreateDialog(1).AddSelectOption(" -> "AddSelectOption".
std::string memberOf(std::string text)
{
    // Complete argument lists out, then an open one and what follows.
    static const QRegularExpression args(QStringLiteral("\\([^()]*\\)"));
    QString t = QString::fromStdString(text);
    t.remove(args);
    if (const int open = t.indexOf(QLatin1Char('(')); open >= 0) t.truncate(open);
    if (const int dot = t.lastIndexOf(QLatin1Char('.')); dot >= 0) t = t.mid(dot + 1);
    static const QRegularExpression ident(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*"));
    return ident.match(t).captured(0).toStdString();
}

// Calls made under another name than the one their trace records.
const std::map<std::string, std::string> kMadeAs = {
    {"InitLed", "ledWidgetInit"},
};

// Catches a recorded place whose target exists but whose call is not made (only the
// recorder hears it).
TEST(OperatorProgramRepairAcceptancePlaces, EveryRecordedPlaceIsMade)
{
    const std::filesystem::path root = TELVARO_SOURCE_DIR;
    ASSERT_TRUE(std::filesystem::is_directory(root)) << root;
    static const std::regex call(R"re(\bplace\((?:std::string\()?"([^"]*))re");
    std::vector<RecordedPlace> places;
    std::map<std::string, std::vector<std::string>> sources;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::filesystem::path& path = entry.path();
        if (path.extension() != ".cpp") continue;
        if (path.string().find("/tests/") != std::string::npos) continue;
        const std::string file = std::filesystem::relative(path, root).string();
        sources[file] = readLines(path);
        const auto& lines = sources[file];
        for (size_t i = 0; i < lines.size(); ++i) {
            for (std::sregex_iterator it(lines[i].begin(), lines[i].end(), call), end; it != end; ++it)
                places.push_back({file, int(i), (*it)[1]});
        }
    }
    ASSERT_GE(places.size(), 50u) << "the walk found the program's recorded places";

    for (const RecordedPlace& p : places) {
        SCOPED_TRACE(p.file + ":" + std::to_string(p.line + 1) + " \"" + p.text + "\"");
        const std::string member = memberOf(p.text);
        ASSERT_FALSE(member.empty());
        const auto alias = kMadeAs.find(member);
        const std::string target = alias == kMadeAs.end() ? member : alias->second;
        const std::regex made("\\b\\w*" + target + "\\w*\\s*\\(", std::regex::icase);
        const auto& lines = sources[p.file];
        bool found = false;
        for (int i = std::max(0, p.line - 3); i <= std::min(int(lines.size()) - 1, p.line + 6) && !found; ++i) {
            if (i == p.line) continue;
            found = std::regex_search(lines[i], made);
        }
        EXPECT_TRUE(found) << "the trace of " << target << " stands without its call";
    }
}

#endif

}  // namespace
