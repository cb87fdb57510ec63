// The production screens driven as the operator drives them (mouse and keys on the real
// widgets) on the simulated machine: bins kept through every re-conversion of a wafer's map,
// a conversion script bounded by its time limit while the screen stays alive, a resumed
// wafer run that picks no die twice on a data root made by the first start, map and order
// files read where the operator keeps them, the run of the application chosen after a
// restart and of the one the controller still holds as current, and programming edits
// whose stored values a second process reads back.

#include "man_load_fixture.h"

#include "production/map_conversion.h"
#include "production/map_script.h"

#include "grids/ctl_flex_grid.h"
#include "grids/fg_listener_steps.h"
#include "grids/flex_grid_item_model.h"
#include "grids/flex_grid_model.h"
#include "grids/flex_grid_text_editor.h"
#include "grids/flex_grid_view.h"
#include "grids/param_grid_fill.h"
#include "pages/fg_app.h"
#include "pages/fg_die.h"
#include "pages/fg_mcell.h"
#include "pages/fg_carrier.h"
#include "programming/ctl_cycles_list.h"
#include "programming/frm_search.h"
#include "programming/programming_form.h"
#include "programming/select_dlg_form.h"
#include "programming/teach_site_form.h"
#include "programming/vision_panel.h"
#include "shell/program_exit.h"

#include "engine/db/site.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QTabBar>
#include <QTest>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStyleOptionComboBox>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

using comrt::Bstr;
using comrt::ComPtr;
using telvarotest::Preset;
using telvarotest::waitUntil;

namespace fs = std::filesystem;

// The second process that reads back what a test stored: the data root and what to read.
constexpr const char* kReadRoot = "LAST_SCREENS_READ_ROOT";
constexpr const char* kReadWhat = "LAST_SCREENS_READ_WHAT";
constexpr const char* kStoredBegin = "stored<<";
constexpr const char* kStoredEnd = ">>stored";

// One parameter of every eye point of a die's vision, a line "function/index=value" each.
std::string eyePointValues(IBonder* bonder, const std::string& die, const std::string& name)
{
    ComPtr<IDie> d;
    EXPECT_EQ(bonder->getDieByName(Bstr(die).get(), d.put()), S_OK);
    ComPtr<IVision> vision;
    if (d) EXPECT_EQ(d->get_Vision(vision.put()), S_OK);
    ComPtr<IVisDataEntries> entries;
    if (vision) EXPECT_EQ(vision->get_DataEntries(entries.put()), S_OK);
    if (!entries) return "no vision data";
    std::string lines;
    int32_t count = 0;
    EXPECT_EQ(entries->Count(&count), S_OK);
    for (int32_t e = 0; e < count; ++e) {
        comrt::Variant item;
        EXPECT_EQ(entries->Item(e, item.put()), S_OK);
        const ComPtr<IVisionDataEntry> entry = comrt::queryInterface<IVisionDataEntry>(item->punkVal);
        if (!entry) continue;
        Bstr function;
        EXPECT_EQ(entry->get_Name(function.put()), S_OK);
        ComPtr<IVFuncConfig> active;
        EXPECT_EQ(entry->get_activeConfiguration(active.put()), S_OK);
        int32_t points = 0;
        if (active) EXPECT_EQ(active->get_EPCount(&points), S_OK);
        for (int32_t i = 0; i < points; ++i) {
            ComPtr<IEP> ep;
            ComPtr<IParams> params;
            ComPtr<IParameter> p;
            Bstr text;
            if (entry->get_EyePoint(i, ep.put()) == S_OK && ep && ep->get_Params(params.put()) == S_OK && params &&
                params->Find(Bstr(name).get(), p.put()) == S_OK && p)
                EXPECT_EQ(p->get_Val(text.put()), S_OK);
            lines += function.utf8() + "/" + std::to_string(i) + "=" + text.utf8() + "\n";
        }
    }
    return lines;
}

// What "what" names, read on the running server: "app|<application>|<general parameter>"
// or "eyepoints|<die>|<eye point parameter>".
std::string readStored(IBonder* bonder, const std::string& what)
{
    const size_t bar = what.find('|'), second = what.find('|', bar + 1);
    if (bar == std::string::npos || second == std::string::npos) return "bad request " + what;
    const std::string kind = what.substr(0, bar), object = what.substr(bar + 1, second - bar - 1),
                      name = what.substr(second + 1);
    if (kind == "eyepoints") return eyePointValues(bonder, object, name);
    ComPtr<IApplication> app;
    EXPECT_EQ(bonder->getApplicationByName(Bstr(object).get(), app.put()), S_OK);
    ComPtr<IParams> general;
    if (app) EXPECT_EQ(app->get_GeneralParList(general.put()), S_OK);
    ComPtr<IParameter> p;
    if (general) EXPECT_EQ(general->Find(Bstr(name).get(), p.put()), S_OK);
    Bstr text;
    if (p) EXPECT_EQ(p->get_Val(text.put()), S_OK);
    return text.utf8();
}

class LastScreensRepairAcceptance : public manloadtest::ManualLoadAcceptance {
protected:
    void TearDown() override
    {
        // A conversion abandoned at its limit winds down before the process ends.
        EXPECT_TRUE(waitUntil([] { return telvaro::mapScriptsRunning() == 0; }, std::chrono::minutes(5)));
        dropPageObjects();
        ManualLoadAcceptance::TearDown();
    }

    QPushButton* button(const char* name) const
    {
        auto* b = m_production->findChild<QPushButton*>(QString::fromUtf8(name));
        EXPECT_TRUE(b) << name;
        return b;
    }
    void click(const char* name)
    {
        QPushButton* b = button(name);
        ASSERT_TRUE(b);
        ASSERT_TRUE(b->isEnabled()) << name;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // ---- The programming screen
    telvaro::ctlProgramming* programming() const { return m_form->findChild<telvaro::ctlProgramming*>("Programming"); }
    // beforeOpening makes server objects that the screen's lists then offer.
    void openProgramming(const std::function<void()>& beforeOpening = {})
    {
        start(Preset::Standard);
        ASSERT_FALSE(HasFatalFailure());
        if (beforeOpening) beforeOpening();
        ASSERT_FALSE(HasFatalFailure());
        menuItem("mnuApp")->trigger();
        ASSERT_TRUE(programming() && programming()->Initialized());
    }
    static void clickTab(QTabWidget* tabs, int index)
    {
        ASSERT_TRUE(tabs);
        QTabBar* bar = tabs->tabBar();
        ASSERT_TRUE(bar->isTabEnabled(index));
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
        ASSERT_EQ(tabs->currentIndex(), index);
    }
    // A double click on a value cell opens its editor; the text typed and Enter commit it.
    static void typeInto(grids::ctlFlexGrid& grid, int32_t row, int32_t col, const QString& text)
    {
        auto& view = grid.view();
        const QRect cell = view.visualRect(view.itemModel()->index(row, col));
        ASSERT_TRUE(cell.isValid()) << "cell " << row << "," << col << " is shown";
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, cell.center());
        if (!grid.textEditor().isVisible()) QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, cell.center());
        ASSERT_TRUE(grid.textEditor().isVisible()) << "the cell's text editor";
        grid.textEditor().selectAll();
        QTest::keyClicks(&grid.textEditor(), text);
        QTest::keyClick(&grid.textEditor(), Qt::Key_Return);
    }
    static comrt::ComPtr<IParameter> parameter(IParams* list, const char* name)
    {
        comrt::ComPtr<IParameter> p;
        EXPECT_EQ(list->Find(Bstr(name).get(), p.put()), S_OK);
        return p;
    }
    static std::string value(IParameter* p)
    {
        Bstr text;
        EXPECT_EQ(p->get_Val(text.put()), S_OK);
        return text.utf8();
    }

    // A click opens the list; the arrow keys walk to the item and Enter chooses it.
    static void chooseFromList(QComboBox* combo, const QString& text)
    {
        ASSERT_TRUE(combo && combo->isEnabled());
        const int index = combo->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        if (combo->isEditable()) {
            // Its text box takes a click in the middle: the arrow opens the list.
            QStyleOptionComboBox option;
            option.initFrom(combo);
            option.editable = true;
            option.subControls = QStyle::SC_All;
            const QRect arrow =
                combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, combo);
            ASSERT_TRUE(arrow.isValid());
            QTest::mouseClick(combo, Qt::LeftButton, {}, arrow.center());
        } else {
            QTest::mouseClick(combo, Qt::LeftButton);
        }
        QAbstractItemView* items = combo->view();
        ASSERT_TRUE(waitUntil([&] { return items->isVisible(); })) << "the list opened";
        QTest::keyClick(items, Qt::Key_Home);
        for (int i = 0; i < index; ++i) QTest::keyClick(items, Qt::Key_Down);
        ASSERT_EQ(items->currentIndex().row(), index);
        QTest::keyClick(items, Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return !items->isVisible(); })) << "the list closed";
        ASSERT_EQ(combo->currentIndex(), index);
    }

    // The operator chooses A1 on the run tab, which builds its cycle list, and presses Run
    // once the controller's init is over: the run starts (and is stopped again).
    void chooseAndRun(QComboBox* list, telvaro::ctlCyclesList* cycles)
    {
        ASSERT_NO_FATAL_FAILURE(chooseFromList(list, QStringLiteral("A1")));
        EXPECT_TRUE(cycles->list().initialized()) << "choosing it built the cycle list";
        ASSERT_TRUE(waitUntil([&] { return logged("The Init was successful"); }));
        m_calls.clear();
        ASSERT_NO_FATAL_FAILURE(click("cmdRun"));
        ASSERT_TRUE(waitUntil([&] { return reached("m_AppController.ApplicationStarted"); })) << "the run started";
        ASSERT_EQ(g_AppController->stopApplication(), S_OK);
        ASSERT_EQ(g_AppController->Wt(20000), S_OK);
    }

    // The run tab, as the operator opens it before Run.
    void showRunTab() { ASSERT_NO_FATAL_FAILURE(clickTab(m_production->tabs(), 0)); }
    void chooseUsedPickupMaterial()
    {
        ASSERT_NO_FATAL_FAILURE(showRunTab());
        // The option is offered only once the run has loaded its own material; this recipe
        // keeps the wafer the Load brought, as the manual load tab's own tests do.
        auto* used = m_production->findChild<QRadioButton*>(QStringLiteral("optPickupMaterial1"));
        ASSERT_TRUE(used);
        used->setChecked(true);
    }

    // The pages let go of the server's objects before it ends (the next server would find
    // them dead).
    static void dropPageObjects()
    {
        telvaro::mdlFGApp::dropServerObjects();
        telvaro::mdlFGMCell::dropServerObjects();
        telvaro::mdlFGCarrier::dropServerObjects();
    }
    // ---- Ending the program, starting it again, and reading what it stored elsewhere
    // True when nobody holds the data root's database: the server holds it exclusively
    // while open, also against another open in this process.
    bool databaseFree() const
    {
        const int fd = ::open((m_root.mainFolder() / "objects.dat").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        ::close(fd);
        return free;
    }
    // The operator ends the program with Shut Down; then what the program does once its
    // event loop is over: the window goes and every server reference with it, so the
    // server ends and leaves its database to the next process.
    void closeProgram()
    {
        bool shutDown = false;
        telvaro::setMainWindowUnloader([&] { shutDown = true; });
        menuItem("mnuUsrExit")->trigger();
        telvaro::setMainWindowUnloader({});
        ASSERT_TRUE(shutDown) << "Shut Down ended the program";
        telvaro::setMainFrameLink(nullptr);
        m_form.reset();
        m_link.reset();
        m_production = nullptr;
        m_man = nullptr;
        dropPageObjects();
        telvaro::releaseServerObjects();
        QApplication::closeAllWindows();
        for (QWidget* w : QApplication::topLevelWidgets()) w->deleteLater();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(waitUntil([this] { return databaseFree(); })) << "the server let its database go";
    }
    // A restart: the program ends and starts again on the same data root; the operator
    // logs in again.
    void restartProgram()
    {
        ASSERT_NO_FATAL_FAILURE(closeProgram());
        m_calls.clear();
        ASSERT_NO_FATAL_FAILURE(openScreen());
    }
    // What another process, the server started there on this data root, reads through the
    // server's faces (see readStored); the program here must have ended first.
    std::string readInSecondProcess(const std::string& what)
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromUtf8(kReadRoot), QString::fromStdString(dataRoot().string()));
        env.insert(QString::fromUtf8(kReadWhat), QString::fromStdString(what));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_filter=LastScreensRepairStoredReader.*", "--gtest_also_run_disabled_tests"});
        EXPECT_TRUE(child.waitForStarted());
        EXPECT_TRUE(child.waitForFinished(300000)) << "the second process did not end";
        const std::string output = QString::fromUtf8(child.readAll()).toStdString();
        EXPECT_EQ(child.exitCode(), 0) << output;
        const size_t from = output.find(kStoredBegin), to = output.find(kStoredEnd);
        if (from == std::string::npos || to == std::string::npos || to < from) {
            ADD_FAILURE() << "the second process read nothing: " << output;
            return {};
        }
        return output.substr(from + std::strlen(kStoredBegin), to - from - std::strlen(kStoredBegin));
    }
    // The Save and Undo buttons the operator sees enabled on the programming screen.
    std::vector<std::string> litSaveUndo() const
    {
        std::vector<std::string> lit;
        for (const char* name : {"cmdSave", "cmdUndo"})
            for (QPushButton* b : programming()->findChildren<QPushButton*>(QString::fromUtf8(name)))
                if (b->isVisible() && b->isEnabled()) {
                    QWidget* owner = b->parentWidget() ? b->parentWidget()->parentWidget() : nullptr;
                    lit.push_back(std::string(name) + " of " + (owner ? owner->objectName().toStdString() : "?"));
                }
        return lit;
    }

    static size_t dots(const std::string& text) { return size_t(std::count(text.begin(), text.end(), '.')); }
    static std::vector<int> ticked() { return {2, 2, 1, 2, 2, 1, 2, 2, 0, 2, 2, 0}; }
};

TEST_F(LastScreensRepairAcceptance, ATickedBinKeepsItsPassThroughLoadMapAndTheNextWafer)
{
    // Catches a bin ticked in the map view's list that the next conversion does not see: the
    // view and the conversion each holding their own list of bins.
    ConvertedMap converted;
    ASSERT_NO_FATAL_FAILURE(loadConvertedMap(1, false, converted));
    ASSERT_EQ(serverCodes(converted.wafer.get()), ticked());

    // The substrate's Load reads the map file again.
    ASSERT_TRUE(waitUntil([&] { return enabled("cmdLoadSubstrate"); }));
    QTest::mouseClick(child<QPushButton>("cmdLoadSubstrate"), Qt::LeftButton);
    ASSERT_EQ(g_AppController->Wt(20000), S_OK);
    EXPECT_EQ(serverCodes(converted.wafer.get()), ticked()) << "after the substrate's Load";

    // "Map" converts it again.
    QTest::mouseClick(child<QPushButton>("cmdMap"), Qt::LeftButton);
    EXPECT_EQ(serverCodes(converted.wafer.get()), ticked()) << "after Map";
    EXPECT_EQ(viewCodes(*converted.view), ticked());

    // The next wafer: another map file of the same bins, chosen at the carriers' Load.
    const fs::path next = dataRoot() / "maps" / "w2.xml";
    std::ofstream(next, std::ios::binary) << "<?xml version=\"1.0\"?>\n<WaferMap noDie=\".\">"
                                             "<Row>AABA</Row><Row>ABAA</Row><Row>.AA.</Row></WaferMap>\n";
    ASSERT_TRUE(waitUntil([&] { return enabled("cmdUnloadCarriers"); }));
    QTest::mouseClick(child<QPushButton>("cmdUnloadCarriers"), Qt::LeftButton);
    ASSERT_EQ(g_AppController->Wt(20000), S_OK);
    ComPtr<IEff> eff = stretcher();
    ASSERT_TRUE(eff);
    VARIANT_BOOL on = VARIANT_FALSE;
    ASSERT_EQ(eff->on(&on), S_OK);
    ASSERT_TRUE(waitUntil([&] { return enabled("cmdLoadCarriers"); }));
    script().expectFile("Open", QString::fromStdString(next.string()));
    QTest::mouseClick(child<QPushButton>("cmdLoadCarriers"), Qt::LeftButton);
    ASSERT_TRUE(script().finished());
    ASSERT_EQ(g_AppController->Wt(20000), S_OK);
    EXPECT_EQ(serverCodes(converted.wafer.get()), ticked()) << "the next wafer's Load";
}

TEST_F(LastScreensRepairAcceptance, AResumedWaferRunPicksNoDieTwiceAndKeepsTheTickedBin)
{
    // Catches a resume that sends the run back to dice already taken: the map not read
    // again (no conversion script on a data root made by the first start) while the start
    // die still goes back to the first die.
    ConvertedMap converted;
    ASSERT_NO_FATAL_FAILURE(loadConvertedMap(1, false, converted));
    const size_t before = dots(wafermaptest::fileText(converted.copy));
    ASSERT_EQ(before, 2u) << "only the two positions without a die";

    ASSERT_NO_FATAL_FAILURE(chooseUsedPickupMaterial());
    m_calls.clear();
    // The operator stops each run once the screen has shown two dice taken. The run waits
    // at the end of its second cycle (its index advanced twice) until Stop was pressed, so
    // the stop lands as the next cycle starts, before the substrate's last one and with
    // dice left on the wafer.
    auto stopAfterTwoPicks = [&] {
        telvarotest::RunHold hold(kBonded, 2);
        const int from = count("m_AppController.AdvanceDieIndex");
        ASSERT_NO_FATAL_FAILURE(click("cmdRun"));
        ASSERT_TRUE(waitUntil([&] { return count("m_AppController.AdvanceDieIndex") >= from + 2; }));
        ASSERT_NO_FATAL_FAILURE(click("cmdStop"));
        hold.release();
    };
    ASSERT_NO_FATAL_FAILURE(stopAfterTwoPicks());
    ASSERT_TRUE(waitUntil([&] { return button("cmdRun")->isEnabled() && button("cmdRun")->text() == "Resume"; }));
    ASSERT_EQ(g_AppController->Wt(20000), S_OK);
    // The window hears the last index advance after the server signed its die: each die
    // picked is signed once the window has heard them all.
    const auto signedAsHeard = [&] {
        return dots(wafermaptest::fileText(converted.copy)) == before + size_t(count("m_AppController.AdvanceDieIndex"));
    };
    ASSERT_TRUE(waitUntil(signedAsHeard)) << "each die picked is signed: " << wafermaptest::fileText(converted.copy)
                                          << " for " << count("m_AppController.AdvanceDieIndex") << " picks";

    ASSERT_NO_FATAL_FAILURE(stopAfterTwoPicks());
    ASSERT_TRUE(waitUntil([&] { return button("cmdRun")->isEnabled(); }));
    ASSERT_EQ(g_AppController->Wt(20000), S_OK);
    EXPECT_TRUE(waitUntil(signedAsHeard)) << "a die picked twice is signed once: " << wafermaptest::fileText(converted.copy)
                                          << " for " << count("m_AppController.AdvanceDieIndex") << " picks";
    const std::string file = wafermaptest::fileText(converted.copy);
    // Every die still on the wafer keeps its bin's code, "A" passing.
    const std::vector<int> served = serverCodes(converted.wafer.get());
    for (int32_t i = 0; i < kRows * kCols; ++i) {
        const char c = file[size_t(i / kCols * (kCols + 2) + i % kCols)];
        if (c != '.') {
            EXPECT_EQ(served[size_t(i)], c == 'A' ? 2 : 1) << i;
        }
    }
}

TEST_F(LastScreensRepairAcceptance, AScriptStuckInABuiltInEndsAtTheLimitWhileTheScreenStaysAlive)
{
    // Catches a time limit that does not bound a built-in call: the script held the
    // program's thread until the call returned, and no timer of the screen ran meanwhile;
    // or the call went on after the limit, burning a core and memory until the program ended.
    ConvertedMap converted;
    ASSERT_NO_FATAL_FAILURE(loadConvertedMap(1, false, converted));
    const fs::path quivra = win::mapPath("C:\\Quivra");
    // Long enough for a loaded machine to run the script's first line, which logs, before
    // the limit; the stuck calls run far longer.
    m_man->carriers().Conversion.TimeLimit = std::chrono::milliseconds(2000);

    // The conversion programs this process has started and not yet reaped, by their names in
    // the process table (a killed child that is not reaped stays there as a zombie).
    const auto conversionChildren = [] {
        int found = 0;
        const std::string parent = std::to_string(::getpid());
        for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
            std::ifstream in(entry.path() / "stat");
            std::string stat;
            if (!std::getline(in, stat)) continue;
            // "pid (name) state ppid ...": the name may hold spaces and parentheses.
            const size_t open = stat.find('('), close = stat.rfind(')');
            if (open == std::string::npos || close == std::string::npos) continue;
            std::istringstream rest(stat.substr(close + 1));
            std::string state, ppid;
            rest >> state >> ppid;
            // The kernel keeps the first 15 bytes of the name.
            if (ppid == parent && stat.substr(open + 1, close - open - 1) == "telvaro-map-scr") ++found;
        }
        return found;
    };

    struct Case {
        const char* name;
        const char* stuck;  // the built-in call that does not return within the limit
    } cases[] = {
        {"IncludesOverTheLongestLength", "Array.prototype.includes.call({length: 2**53 - 1}, 5);"},
        {"FillOfAHugeArray", "new Array(3e8).fill('2');"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string started = std::string("stuck script started: ") + c.name;
        std::ofstream(quivra / "script.js", std::ios::binary | std::ios::trunc)
            << "convertTextMap\nfunction convertTextMap(path, noDie) {\n"
               "    noDie.value = '.';\n"
               "    host.log('" << started << "');\n"
               "    " << c.stuck << "\n"
               "    return [];\n}\n";

        // A timer of the screen counts its ticks before the conversion's box is asked, and
        // looks for the conversion program meanwhile.
        bool pressing = false;
        int ticksWhileConverting = 0;
        bool childSeen = false;
        const size_t askedBefore = script().asked().size();
        bool runWentOn = false;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (!pressing || script().asked().size() != askedBefore) return;
            ++ticksWhileConverting;
            if (!childSeen) childSeen = conversionChildren() > 0;
            VARIANT_BOOL busy = VARIANT_FALSE;
            if (g_AppController->get_isBusy(&busy) == S_OK && busy) runWentOn = true;
        });
        timer.start(5);
        script().expectMessage("did not finish within 2000 ms", telvaro::MsgAnswer::Ok);
        const std::vector<int> codes = serverCodes(converted.wafer.get());
        pressing = true;
        QTest::mouseClick(child<QPushButton>("cmdMap"), Qt::LeftButton);
        pressing = false;
        EXPECT_TRUE(script().finished()) << "the time limit said";
        EXPECT_GT(ticksWhileConverting, 0) << "the screen's timers ran while the script did";
        EXPECT_TRUE(childSeen) << "the script ran in the conversion program";
        // The material is in, but the run waits for the conversion (which the screen then
        // works on) rather than going on under it.
        EXPECT_FALSE(runWentOn) << "the run went on during the conversion";
        // The operator keeps the stretcher on: the run stays waiting for the next row.
        VARIANT_BOOL on = VARIANT_FALSE;
        ASSERT_EQ(stretcher()->on(&on), S_OK);
        EXPECT_EQ(serverCodes(converted.wafer.get()), codes) << "a conversion cut off writes nothing";
        // Nothing of the script outlives the limit: its process is killed and reaped.
        EXPECT_EQ(telvaro::mapScriptsRunning(), 0);
        EXPECT_EQ(conversionChildren(), 0) << "no conversion program left running or unreaped";
        // What the script logged before it was cut off reaches the log.
        EXPECT_TRUE(waitUntil([&] { return logged("Map script: " + started); })) << started;
    }
}

TEST_F(LastScreensRepairAcceptance, MapAndOrderFilesOutsideTheDataRootAreReadWhereTheyAre)
{
    // Catches a file chosen on a stick or another drive that is taken as a path under the
    // data root and reads as missing.
    const fs::path stick = fs::path(dataRoot()).parent_path() / "stick";
    ASSERT_FALSE(stick.string().starts_with(dataRoot().string()));
    fs::create_directories(stick);
    ConvertedMap converted;
    ASSERT_NO_FATAL_FAILURE(loadConvertedMap(2, true, converted, stick));
    ASSERT_EQ(serverCodes(converted.wafer.get()), ticked()) << "the map read from the stick";

    const fs::path order = stick / "order_1.txt";
    std::ofstream(order, std::ios::binary) << "A|4|7|1\r\nB|10|2|11\r\n";
    ASSERT_NO_FATAL_FAILURE(chooseUsedPickupMaterial());
    m_calls.clear();
    script().expectFile("Open", QString::fromStdString(order.string()));
    // The run waits after its first pick until Stop was pressed.
    telvarotest::RunHold hold(kPicked);
    ASSERT_NO_FATAL_FAILURE(click("cmdRun"));
    ASSERT_TRUE(script().finished()) << "the order file chosen";
    EXPECT_TRUE(script().unexpected().isEmpty()) << script().unexpected().join(" | ").toStdString();
    ASSERT_TRUE(waitUntil([&] { return count("m_AppController.AdvanceDieIndex") >= 1; }));
    ASSERT_NO_FATAL_FAILURE(click("cmdStop"));
    hold.release();
    ASSERT_EQ(g_AppController->Wt(20000), S_OK);
    const std::string file = wafermaptest::fileText(converted.copy);
    EXPECT_EQ(file[size_t(3 / kCols * (kCols + 2) + 3 % kCols)], '.') << "die 4 of the order taken first: " << file;
}

TEST_F(LastScreensRepairAcceptance, TheStoredApplicationChosenAfterARestartRuns)
{
    // Catches a program started again on the data root of an earlier session that cannot
    // run what that session stored and made current: the application chosen from the list
    // builds no cycles, or Run does not start.
    startScreen(Preset::Standard);
    ASSERT_NO_FATAL_FAILURE(recipe(true));
    menuItem("mnuAuto")->trigger();
    ASSERT_NO_FATAL_FAILURE(showRunTab());
    ASSERT_NO_FATAL_FAILURE(
        chooseFromList(m_production->findChild<QComboBox*>(QStringLiteral("cmbApplication")), QStringLiteral("A1")));
    ASSERT_EQ(g_AppController->Wt(20000), S_OK);

    ASSERT_NO_FATAL_FAILURE(restartProgram());
    menuItem("mnuAuto")->trigger();
    ASSERT_TRUE(m_production->runApp()->isVisible()) << "Production > Auto Run shows the run screen";
    ASSERT_NO_FATAL_FAILURE(showRunTab());
    auto* list = m_production->findChild<QComboBox*>(QStringLiteral("cmbApplication"));
    ASSERT_TRUE(list);
    auto* cycles = m_production->findChild<telvaro::ctlCyclesList*>(QStringLiteral("CyclesList"));
    ASSERT_TRUE(cycles);
    ASSERT_FALSE(cycles->list().initialized()) << "a new session builds no cycles before a choice";
    ASSERT_NO_FATAL_FAILURE(chooseAndRun(list, cycles));
}

TEST_F(LastScreensRepairAcceptance, TheApplicationTheControllerStillHoldsRunsWhenChosen)
{
    // Catches a choice of the application the controller already holds as current while
    // the run screen has built no cycles for it (made current elsewhere, the screen's list
    // reset) that builds none, so Run fails with a bare controller error. A restart cannot
    // bring this about: the controller starts without a current application.
    startScreen(Preset::Standard);
    ASSERT_NO_FATAL_FAILURE(recipe(true));
    ASSERT_EQ(g_AppController->setCurrentApplication(Bstr("A1").get()), S_OK);
    ASSERT_EQ(g_AppController->Wt(20000), S_OK);
    m_production->runApp()->ShowMe();
    auto* list = m_production->findChild<QComboBox*>(QStringLiteral("cmbApplication"));
    ASSERT_TRUE(list);
    ASSERT_NO_FATAL_FAILURE(showRunTab());
    auto* cycles = m_production->findChild<telvaro::ctlCyclesList*>(QStringLiteral("CyclesList"));
    ASSERT_TRUE(cycles);
    cycles->Reinit();
    ASSERT_FALSE(cycles->list().initialized());
    ASSERT_NO_FATAL_FAILURE(chooseAndRun(list, cycles));
}

TEST_F(LastScreensRepairAcceptance, TheHeldApplicationChosenListsItsCarriersOnManualLoad)
{
    // Catches a choice of the application the controller already holds that builds its
    // cycles but leaves the manual load tab as it was before: an empty carrier list and no
    // wait for the material, unlike a fresh choice.
    startScreen(Preset::Standard);
    ASSERT_NO_FATAL_FAILURE(recipe(true));
    ASSERT_TRUE(waferApplication());  // WA, picking from wafer W1, made current
    m_production->runApp()->ShowMe();
    ASSERT_NO_FATAL_FAILURE(showRunTab());
    auto* cycles = m_production->findChild<telvaro::ctlCyclesList*>(QStringLiteral("CyclesList"));
    ASSERT_TRUE(cycles);
    cycles->Reinit();
    auto* carriers = carrierList();
    ASSERT_TRUE(carriers);
    ASSERT_EQ(carriers->topLevelItemCount(), 0) << "the manual load tab was filled before WA was current";
    ASSERT_NO_FATAL_FAILURE(
        chooseFromList(m_production->findChild<QComboBox*>(QStringLiteral("cmbApplication")), QStringLiteral("WA")));
    EXPECT_TRUE(cycles->list().initialized());
    ASSERT_NO_FATAL_FAILURE(clickTab(m_production->tabs(), 1));
    ASSERT_EQ(carriers->topLevelItemCount(), 1) << "WA's wafer is listed";
    EXPECT_EQ(carriers->topLevelItem(0)->text(1).toStdString().find("W1") != std::string::npos, true)
        << carriers->topLevelItem(0)->text(1).toStdString();
}

TEST_F(LastScreensRepairAcceptance, AnEyePointEditIsSavedAndUndoneThroughItsPanel)
{
    // Catches an edit in an eye-point grid that leaves the vision panel's Save and Undo grey:
    // the value reached the server's eye point but could be neither stored nor undone.
    std::string storedBefore;
    ASSERT_NO_FATAL_FAILURE(openProgramming([&] {
        ASSERT_EQ(g_Bonder->addNewDie(Bstr("D").get()), S_OK);
        ComPtr<IDie> die;
        ASSERT_EQ(g_Bonder->getDieByName(Bstr("D").get(), die.put()), S_OK);
        ComPtr<IParams> general;
        ASSERT_EQ(die->get_GeneralParList(general.put()), S_OK);
        grids::setParameterValue(grids::findParameter(general.get(), "Get Die From").get(), "Waffle");
        ASSERT_EQ(die->Save(), S_OK);
        ASSERT_EQ(g_Bonder->addNewDieCarrier(Bstr("D").get()), S_OK);
        storedBefore = eyePointValues(g_Bonder.get(), "D", "Minimum Confidence");
    }));
    telvaro::ctlProgramming& p = *programming();
    // The die chosen in its page's list, and its vision tab.
    ASSERT_NO_FATAL_FAILURE(clickTab(p.pageTabs(), 0));
    telvaro::SelectDlgForm* dieList = p.GetSelCreateDialog(0);
    ASSERT_TRUE(dieList);
    ASSERT_NO_FATAL_FAILURE(chooseFromList(dieList->findChild<QComboBox*>(QStringLiteral("cmbSelect")), QStringLiteral("D")));
    ASSERT_NO_FATAL_FAILURE(clickTab(p.innerTabs(0), 4));
    telvaro::ctlVision* panel = p.visionPanel(0);
    ASSERT_TRUE(panel);
    QComboBox* eyepoints = panel->eyepointList();
    ASSERT_GT(eyepoints->count(), 0);
    ASSERT_NO_FATAL_FAILURE(chooseFromList(eyepoints, eyepoints->itemText(0)));
    grids::ctlFlexGrid& grid = *p.GetDieFlexGrid(4);
    ASSERT_TRUE(grid.isVisible());
    QPushButton* save = panel->button("cmdOK");
    QPushButton* undo = panel->button("cmdCancel");
    ASSERT_TRUE(save && undo);
    ASSERT_FALSE(save->isEnabled());
    ASSERT_FALSE(undo->isEnabled());

    // The confidence row: a number the operator types.
    int32_t row = -1;
    for (int32_t r = 1; r < grid.FlexGrid().Rows(); ++r)
        if (grid.FlexGrid().TextMatrix(r, 1) == "Minimum Confidence") row = r;
    std::string rows;
    for (int32_t r = 0; r < grid.FlexGrid().Rows(); ++r)
        rows += grid.FlexGrid().TextMatrix(r, 1) + "=" + grid.FlexGrid().TextMatrix(r, 2) + "; ";
    ASSERT_GE(row, 1) << "a confidence row: " << rows;
    const std::string name = grid.FlexGrid().TextMatrix(row, 1);
    ComPtr<IEP> ep = panel->GetCurrentEP();
    ASSERT_TRUE(ep);
    ComPtr<IParams> params;
    ASSERT_EQ(ep->get_Params(params.put()), S_OK);
    const std::string before = value(parameter(params.get(), name.c_str()).get());
    const QString edited = before == "71" ? QStringLiteral("72") : QStringLiteral("71");

    ASSERT_NO_FATAL_FAILURE(typeInto(grid, row, 2, edited));
    EXPECT_EQ(grid.FlexGrid().TextMatrix(row, 2), edited.toStdString());
    EXPECT_TRUE(save->isEnabled()) << "Save offered after the edit";
    EXPECT_TRUE(undo->isEnabled()) << "Undo offered after the edit";
    QTest::mouseClick(save, Qt::LeftButton);
    EXPECT_FALSE(save->isEnabled());

    // A second edit, undone: the saved value comes back, on the grid and on the server.
    ASSERT_NO_FATAL_FAILURE(typeInto(grid, row, 2, QStringLiteral("55")));
    ASSERT_TRUE(undo->isEnabled());
    QTest::mouseClick(undo, Qt::LeftButton);
    EXPECT_EQ(grid.FlexGrid().TextMatrix(row, 2), edited.toStdString());
    EXPECT_EQ(value(parameter(params.get(), name.c_str()).get()), edited.toStdString());
    EXPECT_FALSE(save->isEnabled());
    EXPECT_FALSE(undo->isEnabled());

    // Another process reads the saved value for this eye point only, not the undone one.
    params = nullptr;
    ep = nullptr;
    ASSERT_NO_FATAL_FAILURE(closeProgram());
    const std::string stored = readInSecondProcess("eyepoints|D|" + name);
    std::istringstream was(storedBefore), is(stored);
    std::string a, b;
    int changed = 0;
    while (std::getline(was, a)) {
        ASSERT_TRUE(std::getline(is, b)) << stored;
        if (a == b) continue;
        ++changed;
        EXPECT_EQ(a.substr(a.find('=') + 1), before) << a;
        EXPECT_EQ(b.substr(b.find('=') + 1), edited.toStdString()) << b;
    }
    EXPECT_FALSE(std::getline(is, b)) << stored;
    EXPECT_EQ(changed, 1) << "before:\n" << storedBefore << "stored:\n" << stored;
}

TEST_F(LastScreensRepairAcceptance, ARefusedApplicationSaveStoresNothingAndKeepsSaveAndUndo)
{
    // Catches a refused application save (a pick-up site without a name) that still stores
    // and greys Save and Undo, as if it had been saved.
    std::string before;
    ASSERT_NO_FATAL_FAILURE(openProgramming([&] {
        ASSERT_EQ(g_Bonder->addNewApplication(Bstr("A1").get()), S_OK);
        before = readStored(g_Bonder.get(), "app|A1|Dispense Segment Size");
    }));
    telvaro::ctlProgramming& p = *programming();
    // The application chosen in its page's list.
    ASSERT_NO_FATAL_FAILURE(clickTab(p.pageTabs(), 4));
    telvaro::SelectDlgForm* dialog = p.GetSelCreateDialog(4);
    ASSERT_TRUE(dialog);
    ASSERT_NO_FATAL_FAILURE(chooseFromList(dialog->findChild<QComboBox*>(QStringLiteral("cmbSelect")), QStringLiteral("A1")));

    // A pick-up row added without a name: Add, then "Insert After" in its menu.
    ASSERT_NO_FATAL_FAILURE(clickTab(p.innerTabs(4), telvaro::kAppTabPickupSites));
    telvaro::ctlTeachSiteNew* sites = p.GetTeachSiteCntrl(5);
    ASSERT_TRUE(sites);
    grids::ctlFlexGrid& pickUp = *p.GetAppFlexGrid(1);
    const int32_t pickUpRows = pickUp.FlexGrid().Rows();
    QPushButton* add = sites->button(telvaro::TeachSiteButton::Add);
    ASSERT_TRUE(add && add->isEnabled());
    QTest::mouseClick(add, Qt::LeftButton);
    QMenu* menu = sites->addMenu();
    ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); })) << "the Add menu opened";
    QAction* after = menu->findChild<QAction*>(QStringLiteral("mnuAfter"));
    ASSERT_TRUE(after);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(after).center());
    ASSERT_EQ(pickUp.FlexGrid().Rows(), pickUpRows + 1) << "a new pick-up row";

    // A size typed into the application's grid.
    ASSERT_NO_FATAL_FAILURE(clickTab(p.innerTabs(4), 0));
    grids::ctlFlexGrid& grid = *p.GetAppFlexGrid(0);
    ASSERT_TRUE(grid.isVisible());
    int32_t row = -1;
    for (int32_t r = 1; r < grid.FlexGrid().Rows(); ++r)
        if (grid.FlexGrid().TextMatrix(r, 1) == "Dispense Segment Size") row = r;
    ASSERT_GE(row, 1);
    const QString edited = before == "3" ? QStringLiteral("4") : QStringLiteral("3");
    ASSERT_NO_FATAL_FAILURE(typeInto(grid, row, 2, edited));
    auto* save = dialog->findChild<QPushButton*>(QStringLiteral("cmdSave"));
    auto* undo = dialog->findChild<QPushButton*>(QStringLiteral("cmdUndo"));
    ASSERT_TRUE(save && undo);
    ASSERT_TRUE(save->isEnabled()) << "the edit offers Save";

    script().expectMessage(telvaro::kAppSiteNamesEmptyText, telvaro::MsgAnswer::Ok);
    QTest::mouseClick(save, Qt::LeftButton);
    EXPECT_TRUE(script().finished()) << "the refusal said why";
    EXPECT_TRUE(save->isEnabled()) << "Save kept after the refusal";
    EXPECT_TRUE(undo->isEnabled()) << "Undo kept after the refusal";

    // Another process reads the stored size: the refused save stored nothing.
    ASSERT_NO_FATAL_FAILURE(closeProgram());
    EXPECT_EQ(readInSecondProcess("app|A1|Dispense Segment Size"), before) << "nothing stored";
}

class LastScreensRepairStoredReader : public telvarotest::TelvaroTest {};

// The second process of the tests above: the server started on their data root reads what
// they stored.
TEST_F(LastScreensRepairStoredReader, DISABLED_PrintsWhatIsStored)
{
    const char* root = std::getenv(kReadRoot);
    const char* what = std::getenv(kReadWhat);
    if (!root || !what) GTEST_SKIP() << "runs as the second process of another test";
    setenv("QUIVRA_ROOT", root, 1);
    ASSERT_EQ(CoCreateInstance(CLSID_Equipment, nullptr, CLSCTX_ALL, IEquipment::iid, g_Equipment.putVoid()), S_OK);
    ASSERT_EQ(g_Equipment->Start(), S_OK);
    ASSERT_EQ(g_Equipment->get_Bonder(g_Bonder.put()), S_OK);
    const std::string stored = readStored(g_Bonder.get(), what);
    std::printf("%s%s%s\n", kStoredBegin, stored.c_str(), kStoredEnd);
    std::fflush(stdout);
}

TEST_F(LastScreensRepairAcceptance, AfterARestartOpeningEveryPageAsksNothingAndLeavesSaveAndUndoGrey)
{
    // Catches sites read back as unsaved after a restart: every tab change asked to save an
    // application nobody changed, asked again after No, and Save and Undo stood lit.
    start(Preset::Standard);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NO_FATAL_FAILURE(recipe(false));
    {
        ASSERT_EQ(g_Bonder->addNewDieCarrier(Bstr("A").get()), S_OK);
        ComPtr<IDieCarrier> carrier;
        ASSERT_EQ(g_Bonder->getDieCarrierByName(Bstr("A").get(), carrier.put()), S_OK);
        ASSERT_EQ(g_Bonder->addNewTray(Bstr("T1").get()), S_OK);
        ComPtr<ITray> tray;
        ASSERT_EQ(g_Bonder->getTrayByName(Bstr("T1").get(), tray.put()), S_OK);
        ASSERT_EQ(tray->addSite(Bstr("A").get(), carrier.get()), S_OK);
        ASSERT_EQ(tray->Save(), S_OK);
        ComPtr<IApplication> app;
        ASSERT_EQ(g_Bonder->getApplicationByName(Bstr("A1").get(), app.put()), S_OK);
        ASSERT_EQ(app->addPUSite(Bstr("A").get()), S_OK);
        // A site of every list edited and saved, as teaching does.
        ComPtr<ISC> sc;
        ASSERT_EQ(g_Bonder->getSingleCellByName(Bstr("SC1").get(), sc.put()), S_OK);
        ComPtr<IMC> mc;
        ASSERT_EQ(g_Bonder->getMultiCellByName(Bstr("MC1").get(), mc.put()), S_OK);
        ComPtr<ISiteParams> lists[5];
        ASSERT_EQ(app->get_PUSites(lists[0].put()), S_OK);
        ASSERT_EQ(app->get_BondSites(lists[1].put()), S_OK);
        ASSERT_EQ(sc->get_SitesList(lists[2].put()), S_OK);
        ASSERT_EQ(mc->get_SitesList(lists[3].put()), S_OK);
        ASSERT_EQ(tray->get_SitesList(lists[4].put()), S_OK);
        for (auto& list : lists) {
            comrt::Variant item;
            ASSERT_EQ(list->Item(0, item.put()), S_OK);
            ComPtr<ISiteParameter> site = comrt::queryInterface<ISiteParameter>(item->pdispVal);
            ASSERT_TRUE(site);
            ASSERT_EQ(site->put_X(1.5), S_OK);
        }
        ASSERT_EQ(app->Save(), S_OK);
        ASSERT_EQ(sc->Save(), S_OK);
        ASSERT_EQ(mc->Save(), S_OK);
        ASSERT_EQ(tray->Save(), S_OK);
        for (auto& list : lists) {
            VARIANT_BOOL changed = VARIANT_TRUE;
            ASSERT_EQ(list->IsChanged(&changed), S_OK);
            ASSERT_EQ(changed, VARIANT_FALSE) << "saved";
        }
    }
    ASSERT_NO_FATAL_FAILURE(restartProgram());
    {
        // The server reads back every stored site list as unchanged.
        ComPtr<IApplication> app;
        ASSERT_EQ(g_Bonder->getApplicationByName(Bstr("A1").get(), app.put()), S_OK);
        ComPtr<ISC> sc;
        ASSERT_EQ(g_Bonder->getSingleCellByName(Bstr("SC1").get(), sc.put()), S_OK);
        ComPtr<IMC> mc;
        ASSERT_EQ(g_Bonder->getMultiCellByName(Bstr("MC1").get(), mc.put()), S_OK);
        ComPtr<ITray> tray;
        ASSERT_EQ(g_Bonder->getTrayByName(Bstr("T1").get(), tray.put()), S_OK);
        ComPtr<ISiteParams> lists[5];
        ASSERT_EQ(app->get_PUSites(lists[0].put()), S_OK);
        ASSERT_EQ(app->get_BondSites(lists[1].put()), S_OK);
        ASSERT_EQ(sc->get_SitesList(lists[2].put()), S_OK);
        ASSERT_EQ(mc->get_SitesList(lists[3].put()), S_OK);
        ASSERT_EQ(tray->get_SitesList(lists[4].put()), S_OK);
        for (int i = 0; i < 5; ++i) {
            VARIANT_BOOL changed = VARIANT_TRUE;
            ASSERT_EQ(lists[i]->IsChanged(&changed), S_OK);
            EXPECT_EQ(changed, VARIANT_FALSE) << "site list " << i;
        }
    }
    menuItem("mnuApp")->trigger();
    ASSERT_TRUE(programming() && programming()->Initialized());
    telvaro::ctlProgramming& p = *programming();

    const char* objects[telvaro::kProgrammingPageCount] = {"A", "SC1", "MC1", "T1", "A1"};
    for (int page : {4, 0, 1, 2, 3, 4}) {
        SCOPED_TRACE(objects[page]);
        ASSERT_NO_FATAL_FAILURE(clickTab(p.pageTabs(), page));
        auto* list = p.GetSelCreateDialog(page)->findChild<QComboBox*>(QStringLiteral("cmbSelect"));
        ASSERT_NO_FATAL_FAILURE(chooseFromList(list, QString::fromUtf8(objects[page])));
        EXPECT_EQ(litSaveUndo(), std::vector<std::string>{}) << "just opened";
        QTabWidget* tabs = p.innerTabs(page);
        for (int tab = 0; tab < tabs->count(); ++tab) {
            if (!tabs->isTabVisible(tab) || !tabs->isTabEnabled(tab)) continue;
            ASSERT_NO_FATAL_FAILURE(clickTab(tabs, tab));
            EXPECT_EQ(litSaveUndo(), std::vector<std::string>{}) << "tab " << tab;
        }
        if (tabs->count() > 0) {
            ASSERT_NO_FATAL_FAILURE(clickTab(tabs, 0));
        }
    }
    EXPECT_TRUE(script().unexpected().isEmpty()) << script().unexpected().join(" | ").toStdString();
}

TEST_F(LastScreensRepairAcceptance, ARunThatEndsOnAnErrorSaysWhyOnTheRunScreen)
{
    // Catches a run ended by an error that only turns Run back into "Resume": the reason
    // stood in red lines of the log, nowhere on the screen the operator runs from. The
    // recipe's die dispenses without a tip, so its first dispense fails.
    startScreen(Preset::Standard);
    ASSERT_NO_FATAL_FAILURE(recipe(true));
    m_production->runApp()->ShowMe();
    ASSERT_NO_FATAL_FAILURE(showRunTab());
    auto* status = m_production->findChild<QLabel*>(QStringLiteral("lblRunStatus"));
    ASSERT_TRUE(status);
    ASSERT_TRUE(status->text().isEmpty());
    ASSERT_NO_FATAL_FAILURE(chooseFromList(m_production->findChild<QComboBox*>(QStringLiteral("cmbApplication")),
                                           QStringLiteral("A1")));
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt == 0 ? "Run" : "Resume");
        m_calls.clear();
        ASSERT_NO_FATAL_FAILURE(click("cmdRun"));
        EXPECT_TRUE(status->text().isEmpty()) << "a start clears the last reason";
        ASSERT_TRUE(waitUntil([&] { return reached("m_AppController.ApplicationStopped") && button("cmdRun")->isEnabled(); }));
        ASSERT_EQ(g_AppController->Wt(20000), S_OK);
        EXPECT_FALSE(status->isHidden());
        EXPECT_EQ(m_production->tabs()->currentIndex(), 0) << "the run tab, where the label stands";
        EXPECT_EQ(status->text(), "The run stopped on an error: Application's Tip is missing / 2Bond process failed.");
    }
}

TEST_F(LastScreensRepairAcceptance, ALongStopReasonFitsItsLabelAndItsTooltipHoldsItAll)
{
    // Catches a reason longer than the label's lines (a bond site outside Head Z's travel)
    // whose end is clipped under the application's row.
    startScreen(Preset::Standard);
    ASSERT_NO_FATAL_FAILURE(recipe(true));
    {
        // The bond site back at Z 0: its dispense is refused for the bond's heights.
        ComPtr<IApplication> app;
        ASSERT_EQ(g_Bonder->getApplicationByName(Bstr("A1").get(), app.put()), S_OK);
        ASSERT_NO_FATAL_FAILURE(wafermaptest::setFirstBondSiteZ(app.get(), 0.0));
    }
    m_production->runApp()->ShowMe();
    ASSERT_NO_FATAL_FAILURE(showRunTab());
    auto* status = m_production->findChild<QLabel*>(QStringLiteral("lblRunStatus"));
    ASSERT_TRUE(status);
    ASSERT_NO_FATAL_FAILURE(chooseFromList(m_production->findChild<QComboBox*>(QStringLiteral("cmbApplication")),
                                           QStringLiteral("A1")));
    ASSERT_NO_FATAL_FAILURE(click("cmdRun"));
    ASSERT_TRUE(waitUntil([&] { return reached("m_AppController.ApplicationStopped") && button("cmdRun")->isEnabled(); }));
    ASSERT_EQ(g_AppController->Wt(20000), S_OK);
    ASSERT_FALSE(status->isHidden());
    const QString whole = status->toolTip();
    EXPECT_TRUE(whole.startsWith("The run stopped on an error: The "));
    EXPECT_TRUE(whole.contains("of site MC 1 SC 1 Die 1 (MC1) lies outside Head Z's travel")) << whole.toStdString();
    EXPECT_TRUE(whole.contains("Check the site's Z and the die's \"Thickness\"")) << whole.toStdString();
    EXPECT_LE(status->heightForWidth(status->width()), status->height()) << "the label holds its lines";
    EXPECT_GE(status->font().pointSizeF(), 7.0);
    const QString shown = status->text();
    EXPECT_TRUE(shown == whole || (shown.endsWith(QChar(0x2026)) && whole.startsWith(shown.chopped(1))))
        << "the label shows the reason, or its start: " << shown.toStdString();
    EXPECT_TRUE(shown.startsWith("The run stopped on an error: The ")) << shown.toStdString();
}

TEST_F(LastScreensRepairAcceptance, ARelayoutKeepsAddMatrixAndTheOpenListsAsTheOperatorLeftThem)
{
    // Catches a relayout (the window resized) that greys "Add Matrix" of an aligned multi
    // cell, hides the carrier list while its button still reads "Close", and stretches the
    // application grid over the open die list.
    start(Preset::Standard);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NO_FATAL_FAILURE(recipe(false));
    {
        // Die "A" picked from a tray, the pick-up site of A1.
        ASSERT_EQ(g_Bonder->addNewDieCarrier(Bstr("A").get()), S_OK);
        ComPtr<IDieCarrier> carrier;
        ASSERT_EQ(g_Bonder->getDieCarrierByName(Bstr("A").get(), carrier.put()), S_OK);
        ASSERT_EQ(carrier->put_DieName(Bstr("A").get()), S_OK);
        ASSERT_EQ(carrier->Save(), S_OK);
        ASSERT_EQ(g_Bonder->addNewTray(Bstr("T1").get()), S_OK);
        ComPtr<ITray> tray;
        ASSERT_EQ(g_Bonder->getTrayByName(Bstr("T1").get(), tray.put()), S_OK);
        ASSERT_EQ(tray->addSite(Bstr("A").get(), carrier.get()), S_OK);
        {
            // A tray site's carrier state is named by its alias.
            ComPtr<ISiteParams> sites;
            ASSERT_EQ(tray->get_SitesList(sites.put()), S_OK);
            comrt::Variant item;
            ASSERT_EQ(sites->Item(0, item.put()), S_OK);
            ComPtr<ISiteParameter> site = comrt::queryInterface<ISiteParameter>(item->pdispVal);
            ASSERT_TRUE(site);
            ASSERT_EQ(site->put_alias(Bstr("T1_0").get()), S_OK);
        }
        ASSERT_EQ(tray->Save(), S_OK);
        ComPtr<IApplication> app;
        ASSERT_EQ(g_Bonder->getApplicationByName(Bstr("A1").get(), app.put()), S_OK);
        ASSERT_EQ(app->addPUSite(Bstr("T1").get()), S_OK);
        ASSERT_EQ(app->Save(), S_OK);
        // The application's die list names die "A", from the tray's site.
        app = {};
        ASSERT_EQ(g_Bonder->getApplicationByName(Bstr("A1").get(), app.put()), S_OK);
        Bstr dice;
        ASSERT_EQ(app->getDice(dice.put()), S_OK);
        ASSERT_EQ(dice.utf8(), "A");
        // MC1 aligned, its reference point taught (as the teaching wizards leave it).
        ComPtr<IMC> mc;
        ASSERT_EQ(g_Bonder->getMultiCellByName(Bstr("MC1").get(), mc.put()), S_OK);
        ComPtr<ISite> site = mc.as<ISite>();
        ASSERT_TRUE(site);
        ASSERT_EQ(site->put_theta(1.0), S_OK);
        int32_t* address = nullptr;
        ASSERT_EQ(site->_getPointer(&address), S_OK);
        auto* engineSite = reinterpret_cast<Site*>(address);
        engineSite->setFirstRefPointTaught(1);
        engineSite->setSecondRefPointTaught(1);
        VARIANT_BOOL aligned = VARIANT_FALSE, refPoint = VARIANT_FALSE;
        ASSERT_EQ(mc->get_AlignTaught(&aligned), S_OK);
        ASSERT_EQ(mc->get_RefPointTaught(&refPoint), S_OK);
        ASSERT_TRUE(aligned && refPoint);
    }
    m_form->show();
    menuItem("mnuApp")->trigger();
    ASSERT_TRUE(programming() && programming()->Initialized());
    telvaro::ctlProgramming& p = *programming();
    int step = 0;
    const auto relayout = [&] {
        const int before = p.width();
        m_form->resize(m_form->width() + (++step % 2 ? 60 : -60), m_form->height());
        ASSERT_TRUE(waitUntil([&] { return p.width() != before; })) << "the screen took the new width";
    };

    // Multi cell page: "Add Matrix" offered for the taught cell, and after a relayout.
    ASSERT_NO_FATAL_FAILURE(clickTab(p.pageTabs(), 2));
    ASSERT_NO_FATAL_FAILURE(
        chooseFromList(p.GetSelCreateDialog(2)->findChild<QComboBox*>(QStringLiteral("cmbSelect")), "MC1"));
    auto* addMatrix = p.findChild<QPushButton*>(QStringLiteral("cmdAddMatrix"));
    ASSERT_TRUE(addMatrix);
    ASSERT_TRUE(addMatrix->isEnabled());
    ASSERT_NO_FATAL_FAILURE(relayout());
    EXPECT_TRUE(addMatrix->isEnabled()) << "Add Matrix after the relayout";

    // Application page: the die list opened under the grid stays clear of it.
    ASSERT_NO_FATAL_FAILURE(clickTab(p.pageTabs(), 4));
    ASSERT_NO_FATAL_FAILURE(
        chooseFromList(p.GetSelCreateDialog(4)->findChild<QComboBox*>(QStringLiteral("cmbSelect")), "A1"));
    ASSERT_NO_FATAL_FAILURE(clickTab(p.innerTabs(4), 0));
    auto* manual = p.findChild<QPushButton*>(QStringLiteral("cmdManualAlignDieList"));
    ASSERT_TRUE(manual && manual->isEnabled());
    QTest::mouseClick(manual, Qt::LeftButton);
    auto* dice = p.findChild<QWidget*>(QStringLiteral("frDie"));
    QWidget* appGrid = p.GetAppFlexGrid(0);
    ASSERT_TRUE(dice && dice->isVisible());
    ASSERT_LE(appGrid->geometry().bottom(), dice->geometry().top());
    ASSERT_NO_FATAL_FAILURE(relayout());
    EXPECT_TRUE(dice->isVisible());
    EXPECT_LE(appGrid->geometry().bottom(), dice->geometry().top()) << "the grid ends above the die list";

    // The pick-up tab: the carrier list, opened, stays open with its "Close".
    ASSERT_NO_FATAL_FAILURE(clickTab(p.innerTabs(4), 1));
    auto* carriersButton = p.findChild<QPushButton*>(QStringLiteral("cmdDieCarriers"));
    auto* carriers = p.findChild<QWidget*>(QStringLiteral("lvCarriers"));
    ASSERT_TRUE(carriersButton && carriers);
    QTest::mouseClick(carriersButton, Qt::LeftButton);
    ASSERT_TRUE(carriers->isVisible());
    ASSERT_EQ(carriersButton->text(), "Close");
    QWidget* puGrid = p.GetAppFlexGrid(1);
    ASSERT_NO_FATAL_FAILURE(relayout());
    EXPECT_EQ(carriersButton->text(), "Close");
    EXPECT_TRUE(carriers->isVisible()) << "the list its button closes";
    EXPECT_LE(puGrid->geometry().bottom(), carriers->geometry().top());
    EXPECT_TRUE(script().unexpected().isEmpty()) << script().unexpected().join(" | ").toStdString();
}

}  // namespace
