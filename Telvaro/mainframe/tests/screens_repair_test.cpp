// What a new user meets on the screens of the operator program, on the real main window
// against the real server: the machine set-up screen's first tab, the equipment XML
// export's refusals and failures, the threads a first start leaves running, the Notepad
// command without an editor.

#include "main_window_fixture.h"

#include "engine/testing/child_process.h"

#include "grids/ctl_flex_grid.h"
#include "grids/tests/grid_text_fit.h"
#include "config/setup_grid_modules.h"
#include "mainframe/menu_commands.h"
#include "service/machine_setup.h"
#include "service/machine_setup_form.h"
#include "shell/log_pane.h"
#include "shell/log_pane_form.h"
#include "shell/process_launcher.h"
#include "shell/work_area.h"
#include "win/paths.h"

#include <QAction>
#include <QDir>
#include <QStyle>
#include <QTabBar>
#include <QScrollBar>
#include <QTableView>
#include <QTreeView>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <thread>

namespace {

using telvaro::MsgAnswer;
using telvarotest::Preset;
using telvarotest::waitUntil;
namespace fs = std::filesystem;

using gridtest::cutCells;

class OperatorProgramRepairAcceptanceScreens : public telvarotest::TelvaroShellAcceptanceMainWindow {
protected:
    telvaro::ctlMachine* machine() const
    {
        return dynamic_cast<telvaro::ctlMachine*>(m_form->workScreen(telvaro::kMachine));
    }
};

// Catches a set-up screen that opens on the hidden pick-up tool tab (an empty page) or on a
// page without a filled grid.
TEST_F(OperatorProgramRepairAcceptanceScreens, MachineSetUpOpensOnAVisibleTabWithRows)
{
    start(Preset::Standard);
    menuItem("mnuMachine")->trigger();
    ASSERT_NE(machine(), nullptr);
    ASSERT_TRUE(machine()->isVisible());
    QTabBar* tabs = machine()->tabs();
    const int current = tabs->currentIndex();
    ASSERT_GE(current, 0);
    EXPECT_TRUE(tabs->isTabVisible(current)) << "tab " << current;
    EXPECT_TRUE(tabs->isTabEnabled(current)) << "tab " << current;
    QWidget* page = machine()->findChild<QWidget*>(QStringLiteral("frTab%1").arg(current));
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->isVisible()) << "the page of tab " << current << " is shown";
    // The shown page holds a grid with named data rows.
    int filled = 0;
    for (int16_t i = 0; i < telvaro::kSetupGridCount; ++i) {
        grids::ctlFlexGrid* grid = machine()->FlexGridControl(i);
        if (!grid || !grid->isVisible()) continue;
        const grids::FlexGridModel& model = grid->FlexGrid();
        for (int32_t r = model.FixedRows(); r < model.Rows(); ++r)
            if (model.Cols() > 1 && !model.TextMatrix(r, 1).empty()) {
                ++filled;
                break;
            }
    }
    EXPECT_GE(filled, 1) << "tab " << current << " shows no filled grid";

    // The bonder's grid: every value whole, opened at its first row.
    tabs->setCurrentIndex(telvaro::kTabBonder);
    telvarotest::runFor(std::chrono::milliseconds(200));
    grids::ctlFlexGrid* bonder = machine()->FlexGridControl(telvaro::kBonderGrid);
    ASSERT_GT(bonder->FlexGrid().Rows(), 5);
    EXPECT_EQ(cutCells(*bonder), "");
    auto* view = bonder->findChild<QTableView*>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->rowAt(0), 0) << "opens at its first row";
    EXPECT_EQ(view->verticalScrollBar()->value(), 0);
    const QString png = QDir::temp().filePath(QStringLiteral("machine-setup-bonder-values.png"));
    EXPECT_TRUE(machine()->grab().toImage().save(png));
    std::cout << "screenshot: " << png.toStdString() << std::endl;
}

// Catches a log pane that is not scrolled to its newest line after login, and a long bold
// line cut with "..." while the column was measured in another font.
TEST_F(OperatorProgramRepairAcceptanceScreens, LogPaneShowsTheNewestLineWhole)
{
    start(Preset::Standard);
    QTreeView* list = m_form->logPage()->list();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(waitUntil([&] { return list->isVisible() && m_form->logPane().rowCount() > 5; }));
    telvarotest::runFor(std::chrono::milliseconds(200));
    const int rows = m_form->logPane().rowCount();
    ASSERT_GT(list->verticalScrollBar()->maximum(), 0) << "more rows than the pane shows";
    EXPECT_EQ(list->verticalScrollBar()->value(), list->verticalScrollBar()->maximum()) << "scrolled to the newest";
    EXPECT_TRUE(list->viewport()->rect().intersects(list->visualRect(m_form->logPane().index(rows - 1))));

    const std::string line = "A long warning line, written bold, that the pane must show whole without any dots " +
                             std::string(40, 'W');
    telvaro::AddLogMessage(line, 2);
    telvarotest::runFor(std::chrono::milliseconds(100));
    const QModelIndex last = m_form->logPane().index(m_form->logPane().rowCount() - 1);
    const QFont font = m_form->logPane().data(last, Qt::FontRole).value<QFont>();
    ASSERT_TRUE(font.bold());
    const int needed = QFontMetrics(font).horizontalAdvance(QString::fromStdString(line)) + list->iconSize().width();
    EXPECT_GE(list->columnWidth(0), needed);
}

// Catches an export to a path outside the data root that is handed to the server (which
// maps it below the root and fails with nothing but a log line), and failed exports and
// imports that show no box.
TEST_F(OperatorProgramRepairAcceptanceScreens, ExportAndImportOutsideTheDataRootAreRefusedWithABox)
{
    start(Preset::Standard);
    const fs::path outside = fs::path(::testing::TempDir()) / ("outside-" + std::to_string(::getpid()) + ".xml");
    fs::remove(outside);
    ASSERT_FALSE(fs::exists(outside));
    ASSERT_NE(outside.string().rfind(dataRoot().string(), 0), 0u) << "the file really lies outside the root";
    const QString root = QString::fromStdString(win::dataRoot().string());

    // The dialog opens in the data root; the chosen file outside it is refused.
    script().expectFile("XML Files (*.xml)", QString::fromStdString(outside.string()));
    script().expectMessage(root, MsgAnswer::Ok);
    menuItem("mnuExportXML")->trigger();
    EXPECT_TRUE(script().finished());
    ASSERT_GE(script().asked().size(), 2u);
    EXPECT_EQ(script().asked()[0].defaultText, root);
    EXPECT_FALSE(fs::exists(outside)) << "nothing written outside";
    EXPECT_FALSE(fs::exists(dataRoot() / outside.relative_path())) << "nor mapped below the root";

    // Importing from outside is refused the same way, before the file is read.
    { std::ofstream(outside) << "<Setup/>"; }
    script().expectFile("XML Files (*.xml)", QString::fromStdString(outside.string()));
    script().expectMessage(root, MsgAnswer::Ok);
    menuItem("mnuImportXML")->trigger();
    EXPECT_TRUE(script().finished());
    fs::remove(outside);

    // A folder inside the root that does not exist: the box names the reason.
    const fs::path missing = dataRoot() / "no-such-folder" / "equipment.xml";
    script().expectFile("XML Files (*.xml)", QString::fromStdString(missing.string()));
    script().expectMessage("folder does not exist", MsgAnswer::Ok);
    menuItem("mnuExportXML")->trigger();
    EXPECT_TRUE(script().finished());
    EXPECT_FALSE(fs::exists(missing.parent_path()));

    // An import the server refuses: the box carries the server's reason.
    const fs::path wrong = dataRoot() / "wrong.xml";
    { std::ofstream(wrong) << "<NotSetup/>"; }
    script().expectFile("XML Files (*.xml)", QString::fromStdString(wrong.string()));
    script().expectMessage("no \"Setup\" root", MsgAnswer::Ok);
    menuItem("mnuImportXML")->trigger();
    EXPECT_TRUE(script().finished());

    // A file inside the root is written.
    const fs::path inside = dataRoot() / "equipment.xml";
    script().expectFile("XML Files (*.xml)", QString::fromStdString(inside.string()));
    menuItem("mnuExportXML")->trigger();
    EXPECT_TRUE(script().finished());
    EXPECT_TRUE(fs::is_regular_file(inside));
}

// Catches a Notepad command that starts nothing and says nothing on a machine without a
// desktop text editor.
TEST_F(OperatorProgramRepairAcceptanceScreens, NotepadWithoutAnEditorSaysSo)
{
    start(Preset::Standard);
    telvaro::clearLaunches();
    const QByteArray path = qgetenv("PATH");
    const QByteArray dataDirs = qgetenv("XDG_DATA_DIRS");
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    // A shell, and no desktop tools or entries.
    const QString empty = QString::fromStdString((dataRoot() / "empty").string());
    const fs::path bin = dataRoot() / "bin";
    QDir().mkpath(empty);
    fs::create_directories(bin);
    fs::create_symlink("/bin/sh", bin / "sh");
    qunsetenv(telvaro::kTextEditorSetting);
    qputenv("PATH", QByteArray::fromStdString(bin.string()));
    qputenv("XDG_DATA_DIRS", empty.toUtf8());
    qputenv("XDG_DATA_HOME", empty.toUtf8());
    script().expectMessage("53 : frmMainFrame.mnuNotepad_Click. File not found: text editor", MsgAnswer::Ok);
    menuItem("mnuNotepad")->trigger();
    qputenv("PATH", path);
    dataDirs.isNull() ? qunsetenv("XDG_DATA_DIRS") : qputenv("XDG_DATA_DIRS", dataDirs);
    dataHome.isNull() ? qunsetenv("XDG_DATA_HOME") : qputenv("XDG_DATA_HOME", dataHome);
    EXPECT_TRUE(script().finished());
    EXPECT_TRUE(telvaro::launches().empty());
}

// The threads of this process by name, without those of the simulated motion-controller
// cards (a card stands for hardware outside the process and, once a device has opened it,
// runs for the rest of the process) and without the idle workers of Qt's shared pool,
// which end by themselves.
std::map<std::string, int> threadsByName()
{
    std::map<std::string, int> names;
    std::error_code ec;
    for (fs::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec)) {
        std::string name;
        std::getline(std::ifstream(it->path() / "comm"), name);
        if (name.rfind("simcard-", 0) != 0 && name != "Thread (pooled)") ++names[name];
    }
    return names;
}

int total(const std::map<std::string, int>& names)
{
    int n = 0;
    for (const auto& [name, count] : names) n += count;
    return n;
}

// One "count<TAB>name" line per thread name.
std::map<std::string, int> readThreads(const fs::path& file)
{
    std::map<std::string, int> names;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const auto tab = line.find('\t');
        if (tab != std::string::npos) names[line.substr(tab + 1)] += std::stoi(line.substr(0, tab));
    }
    return names;
}

// The names whose counts differ, as "name: first -> later".
std::string difference(const std::map<std::string, int>& first, const std::map<std::string, int>& later)
{
    std::map<std::string, std::pair<int, int>> both;
    for (const auto& [name, count] : first) both[name].first = count;
    for (const auto& [name, count] : later) both[name].second = count;
    std::string text;
    for (const auto& [name, counts] : both)
        if (counts.first != counts.second)
            text += "\n  " + name + ": " + std::to_string(counts.first) + " -> " + std::to_string(counts.second);
    return text;
}

constexpr const char* kThreadsRootEnv = "TELVARO_TEST_THREADS_ROOT";
constexpr const char* kThreadsOutEnv = "TELVARO_TEST_THREADS_OUT";

// Catches objects that a first start on a new data root makes twice or never stops: after
// login, a first start and a later start on the same root run the same threads. Each start
// runs in a process of its own, as the operator starts the program.
TEST_F(OperatorProgramRepairAcceptanceScreens, FirstAndLaterStartRunTheSameThreadsAfterLogin)
{
    const fs::path root = dataRoot() / "machine";
    fs::create_directories(root);
    ASSERT_TRUE(fs::is_empty(root)) << "a new data root";
    std::map<std::string, int> threads[2];
    for (int start = 0; start < 2; ++start) {
        const fs::path out = dataRoot() / ("threads" + std::to_string(start) + ".txt");
        const auto child = engine::test::runThisProgram(
            "OperatorProgramRepairAcceptanceThreadsChild.*",
            {std::string(kThreadsRootEnv) + "=" + root.string(), std::string(kThreadsOutEnv) + "=" + out.string()});
        ASSERT_TRUE(child.succeeded()) << "start " << start << ": " << child.describe();
        threads[start] = readThreads(out);
        ASSERT_FALSE(threads[start].empty()) << "start " << start << " wrote no threads";
        if (start == 0) {
            EXPECT_TRUE(fs::exists(root / "Quivra" / "QuivraDB")) << "the first start made the database";
        }
    }
    EXPECT_EQ(total(threads[0]), total(threads[1]))
        << "threads after login, first start -> later start:" << difference(threads[0], threads[1]);
}

class OperatorProgramRepairAcceptanceThreadsChild : public telvarotest::TelvaroShellAcceptanceMainWindow {};

// One start of the program on the data root the parent names; writes the threads that run
// once the login is done and the program has settled.
TEST_F(OperatorProgramRepairAcceptanceThreadsChild, CountsThreadsAfterLogin)
{
    const char* root = std::getenv(kThreadsRootEnv);
    const char* out = std::getenv(kThreadsOutEnv);
    if (!root || !out) GTEST_SKIP() << "runs only as the child of FirstAndLaterStartRunTheSameThreadsAfterLogin";
    qputenv("QUIVRA_ROOT", root);
    m_form = std::make_unique<telvaro::MainFrameForm>();
    m_link = std::make_unique<telvaro::MainWindowLink>(*m_form);
    telvaro::setMainFrameLink(m_link.get());
    ASSERT_TRUE(telvarotest::logInThroughSplash(*m_form));
    // Settled: the same threads over a run of checks.
    std::map<std::string, int> last;
    int same = 0;
    ASSERT_TRUE(waitUntil([&] {
        telvarotest::runFor(std::chrono::milliseconds(100));
        auto now = threadsByName();
        same = now == last ? same + 1 : 0;
        last = std::move(now);
        return same >= 10;
    }));
    std::ofstream file(out);
    for (const auto& [name, count] : last) file << count << '\t' << name << '\n';
}

}  // namespace
