// The dispatcher of the server's log messages against the real server library: messages
// sent through ILog::_fireEvent reach the log pane by their code, drive the light tower
// bound to hardware, and write the trace, host-link and debug files.

#include "main_window_fixture.h"

#include "mainframe/trace_record.h"
#include "shell/clock.h"
#include "shell/forms.h"
#include "shell/log_pane.h"

#include "comrt/variant.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTreeView>
#include <QFont>
#include <QLocale>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using telvarotest::Preset;

std::string readFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class ShellServicesAcceptanceDispatcher : public telvarotest::TelvaroShellAcceptanceMainWindowFixedClock {
protected:
    void startOn(Preset preset)
    {
        start(preset);
        telvarotest::runFor(std::chrono::milliseconds(200));  // the start-up's own lines
    }

    void fire(const std::string& message)
    {
        const comrt::Bstr line(message);
        ASSERT_EQ(m_form->frame().m_Logger->_fireEvent(line.get()), S_OK);
    }

    telvaro::LogPane& pane() { return m_form->logPane(); }

    // Where the keyboard's keys go: the window's focus widget, else the window.
    QWidget* keyTarget()
    {
        QWidget* focus = QApplication::focusWidget();
        return focus && focus->window() == m_form.get() ? focus : m_form.get();
    }

    std::set<fs::path> filesUnderRoot()
    {
        std::set<fs::path> files;
        for (const auto& entry : fs::recursive_directory_iterator(dataRoot()))
            if (entry.is_regular_file() && entry.path().extension() == ".txt") files.insert(entry.path());
        return files;
    }

    void setServerFlag(HRESULT (IAppController::*put)(VARIANT_BOOL), bool on)
    {
        ASSERT_EQ((g_AppController.get()->*put)(on ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
    }
    bool serverFlag(HRESULT (IAppController::*get)(VARIANT_BOOL*))
    {
        VARIANT_BOOL value = VARIANT_FALSE;
        EXPECT_EQ((g_AppController.get()->*get)(&value), S_OK);
        return value != VARIANT_FALSE;
    }

    fs::path traceFolder()
    {
        const fs::path folder = dataRoot() / "trace";
        fs::create_directories(folder);
        m_form->frame().m_sBackupFolderName = folder.string();
        return folder;
    }
};

// Catches a code read from the wrong "|", a level or style of the pane wrong for a code,
// a debug line in the pane, and a yellow light not asked for by a warning.
TEST_F(ShellServicesAcceptanceDispatcher, EachCodeReachesThePaneAtItsLevelAndStyle)
{
    startOn(Preset::Tower);
    ASSERT_TRUE(m_form->frame().m_RedLightHardware) << "the tower preset binds the red light to hardware";
    struct Row {
        const char* name;
        const char* message;
        const char* text;  // null: no pane line
        int level;
    } rows[] = {
        {"Information", "12:00:00,000 - zero|0", "12:00:00,000 - zero", 0},
        {"Important", "12:00:00,001 - one|1", "12:00:00,001 - one", 1},
        {"Warning", "12:00:00,002 - two|2", "12:00:00,002 - two", 2},
        {"Assist", "12:00:00,003 - three|3", "12:00:00,003 - three", 3},
        {"BarInsideTheText", "a|b|4", "a|b", 4},
        {"Fatal", "12:00:00,005 - five|5", "12:00:00,005 - five", 5},
        {"HostLink", "12:00:00,007 - seven|7", "12:00:00,007 - seven", 0},
        {"Debug", "12:00:00,008 - eight|8", nullptr, 0},
        {"UnknownCode", "nine|9", "nine", 0},
        {"EmptyCode", "empty|", "empty", 0},
        {"LetterCode", "letter|x", "letter", 0},
        {"ShortTraceRecord", "a,b,c|6", "a", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const int before = pane().rowCount();
        fire(row.message);
        if (!row.text) {
            EXPECT_EQ(pane().rowCount(), before);
            continue;
        }
        ASSERT_EQ(pane().rowCount(), before + 1);
        EXPECT_EQ(pane().text(before), row.text);
        EXPECT_EQ(pane().level(before), row.level);
        const QModelIndex index = pane().index(before);
        const telvaro::LogRowLook look = telvaro::logRowLook(row.level);
        EXPECT_EQ(pane().data(index, Qt::ForegroundRole).value<QColor>(), look.colour);
        EXPECT_EQ(pane().data(index, Qt::FontRole).value<QFont>().bold(), look.bold);
        if (std::string(row.name) == "Warning") {
            EXPECT_TRUE(yellow()) << "code 2 asks for the yellow light";
        }
        if (std::string(row.name) == "BarInsideTheText") {
            EXPECT_TRUE(red()) << "code 4 turns the tower red";
        }
    }
    EXPECT_TRUE(script().asked().empty());

    // A message without "|": the error box and nothing else.
    const int before = pane().rowCount();
    script().expectMessage("Subscript out of range", telvaro::MsgAnswer::Ok);
    fire("no bar at all");
    EXPECT_TRUE(script().finished());
    EXPECT_EQ(pane().rowCount(), before);
}

// Catches an error that leaves the tower yellow, an acknowledgement that does not reach
// the tower from the key or the menu, and a second acknowledgement that switches again.
TEST_F(ShellServicesAcceptanceDispatcher, AnErrorTurnsTheTowerRedUntilItIsAgreed)
{
    startOn(Preset::Tower);
    telvaro::MainFrame& frame = m_form->frame();
    ASSERT_TRUE(frame.m_HeadXHardware && frame.m_RedLightHardware);
    ASSERT_FALSE(serverFlag(&IAppController::get_IsCarrierFinished));
    ASSERT_FALSE(frame.m_ErrorPending);

    fire("12:00:00,000 - error|4");
    EXPECT_TRUE(red());
    EXPECT_TRUE(frame.m_ErrorPending);
    QTest::keyClick(keyTarget(), Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_TRUE(yellow()) << "Shift+Delete agrees the error";
    EXPECT_FALSE(frame.m_ErrorPending);

    fire("12:00:00,001 - fatal|5");
    EXPECT_TRUE(red());
    QTest::keyClick(keyTarget(), Qt::Key_Delete);
    EXPECT_TRUE(red()) << "Delete without Shift agrees nothing";
    QAction* release = m_form->findChild<QAction*>("mnuCloseMsg");
    ASSERT_NE(release, nullptr);
    EXPECT_EQ(release->text(), "Release Red Light");
    release->trigger();
    EXPECT_TRUE(yellow());

    // A second acknowledgement finds nothing pending: the tower stays as it is.
    ASSERT_EQ(g_BHead->SetLight(LLD_O_EFF_ALERT_RED, VARIANT_TRUE), S_OK);
    ASSERT_TRUE(red());
    frame.AgreeError();
    EXPECT_TRUE(red());
}

// Catches the carrier-finished counter out of step: after a finished carrier the first
// error shows yellow, the second shows yellow and resets both server flags, the third red.
TEST_F(ShellServicesAcceptanceDispatcher, ErrorsAfterAFinishedCarrierShowYellowTwiceThenRed)
{
    startOn(Preset::Tower);
    setServerFlag(&IAppController::put_IsCarrierFinished, true);
    setServerFlag(&IAppController::put_IsActivateErrCounter, true);
    ASSERT_TRUE(serverFlag(&IAppController::get_IsCarrierFinished));

    fire("first|4");
    EXPECT_TRUE(yellow());
    EXPECT_EQ(m_form->frame().m_CarrierErrorSeen, 1);
    EXPECT_TRUE(serverFlag(&IAppController::get_IsCarrierFinished));

    fire("second|5");
    EXPECT_TRUE(yellow());
    EXPECT_EQ(m_form->frame().m_CarrierErrorSeen, 0);
    EXPECT_FALSE(serverFlag(&IAppController::get_IsCarrierFinished));
    EXPECT_FALSE(serverFlag(&IAppController::get_IsActivateErrCounter));

    fire("third|4");
    EXPECT_TRUE(red());
}

// Catches host-link and debug lines written to the wrong file, a debug line in the pane,
// and a log file that the first line of a run does not replace.
TEST_F(ShellServicesAcceptanceDispatcher, HostLinkAndDebugLinesGoToTheirFiles)
{
    startOn(Preset::Standard);
    const fs::path debugLog = dataRoot() / "Quivra_Debug" / "Debug_Log.log";
    const fs::path scLog = dataRoot() / "SC_Control_Quivra" / "SC_Log.log";
    fs::create_directories(debugLog.parent_path());
    { std::ofstream(debugLog) << "a line of an earlier run\r\n"; }
    ASSERT_TRUE(fs::exists(debugLog));
    ASSERT_FALSE(fs::exists(scLog));

    const int before = pane().rowCount();
    fire("08:05:03,100 - host said hello|7");
    ASSERT_EQ(pane().rowCount(), before + 1);
    EXPECT_EQ(pane().level(before), 0);
    EXPECT_EQ(readFile(scLog), "15 Dec 2026  ,08:05:03,100 - host said hello\r\n");

    fire("08:05:03,200 - first debug|8");
    fire("08:05:03,300 - second debug|8");
    EXPECT_EQ(pane().rowCount(), before + 1) << "debug lines never reach the pane";
    EXPECT_EQ(readFile(debugLog), "15 Dec 2026  ,08:05:03,200 - first debug\r\n15 Dec 2026  ,08:05:03,300 - second debug\r\n");
    EXPECT_TRUE(script().asked().empty());
}

// Catches a trace record written in the wrong form or file, a file name taken from the
// record that leaves the trace folder, and a bad record that writes anything.
TEST_F(ShellServicesAcceptanceDispatcher, TraceRecordsGoToTheSubstratesFile)
{
    startOn(Preset::Standard);
    const fs::path folder = traceFolder();
    // Under host control the host is told the column and row (the server has no effect
    // of it yet): the call must not fail.
    setServerFlag(&IAppController::put_SC_Control, true);
    const int before = pane().rowCount();
    fire("user,SUB1,10,20,AA,1,S1_1,PU1,0|6");
    ASSERT_EQ(pane().rowCount(), before + 2);
    EXPECT_EQ(pane().text(before), "UBound(arr) = 8");
    EXPECT_EQ(pane().level(before), 1);
    EXPECT_EQ(pane().text(before + 1), "user,SUB1,10,20,AA,1,S1_1,PU1,0");
    EXPECT_EQ(pane().level(before + 1), 1);
    const std::string written = readFile(folder / "SUB1.txt");
    EXPECT_EQ(written, "15 Dec 2026 08:05:03,user,S1_1,PU1,1,1,1\r\n");
    fire("user,SUB1,10,20,AA,22,S1_2,PU1,21|6");
    EXPECT_TRUE(endsWith(readFile(folder / "SUB1.txt"), ",user,S1_2,PU1,22,2,2\r\n")) << "the second line is appended";
    EXPECT_TRUE(script().asked().empty());

    struct Refused {
        const char* name;
        std::string message;
    } refused[] = {
        {"ParentFolder", "user,../x,10,20,AA,1,S1_1,PU1,0|6"},
        {"Separator", "user,sub/x,10,20,AA,1,S1_1,PU1,0|6"},
        {"ControlCharacter", std::string("user,S\x01X,10,20,AA,1,S1_1,PU1,0|6")},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.name);
        const int rows = pane().rowCount();
        const std::set<fs::path> files = filesUnderRoot();
        fire(r.message);
        ASSERT_EQ(pane().rowCount(), rows + 3);
        EXPECT_EQ(pane().level(rows + 2), 4);
        EXPECT_EQ(filesUnderRoot(), files) << "no file written";
    }

    // No columns: the two pane lines, then the error box, and no file.
    const int rows = pane().rowCount();
    script().expectMessage("Division by zero", telvaro::MsgAnswer::Ok);
    fire("user,SUB2,10,0,AA,1,S1_1,PU1,0|6");
    EXPECT_TRUE(script().finished());
    EXPECT_EQ(pane().rowCount(), rows + 2);
    EXPECT_FALSE(fs::exists(folder / "SUB2.txt"));
}

// Catches keys that edit or move the log list other than Home, End, the pages and the
// arrows, Tab kept from moving the focus on, and a pop-up menu whose Copy entry ignores
// the selection.
TEST_F(ShellServicesAcceptanceDispatcher, TheLogListSelectsByKeyAndPopsItsMenu)
{
    startOn(Preset::Standard);
    fire("first|0");
    fire("second|0");
    auto* list = m_form->findChild<QTreeView*>("lvLog");
    ASSERT_NE(list, nullptr);
    const int rows = pane().rowCount();
    ASSERT_GE(rows, 2);
    QTest::keyClick(list, Qt::Key_Home);
    EXPECT_EQ(list->currentIndex().row(), 0);
    QTest::keyClick(list, Qt::Key_End);
    EXPECT_EQ(list->currentIndex().row(), rows - 1);
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(list->currentIndex().row(), rows - 2) << "the arrows move";
    QTest::keyClick(list, Qt::Key_A);
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(list->currentIndex().row(), rows - 2) << "other keys are ignored";
    QTest::keyClick(list, Qt::Key_PageUp);
    EXPECT_EQ(list->currentIndex().row(), 0);
    m_form->activateWindow();
    list->setFocus();
    ASSERT_TRUE(telvarotest::waitUntil([&] { return list->hasFocus(); }));
    QTest::keyClick(list, Qt::Key_Tab);
    EXPECT_FALSE(list->hasFocus()) << "Tab leaves the list";

    QAction* copy = m_form->findChild<QAction*>("mnuPUCopy");
    auto* menu = m_form->findChild<QMenu*>("mnuPUMenu");
    ASSERT_TRUE(copy && menu);
    QTest::mouseClick(list->viewport(), Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_TRUE(telvarotest::waitUntil([&] { return menu->isVisible(); }));
    EXPECT_TRUE(copy->isEnabled());
    menu->hide();
    list->clearSelection();
    QTest::mouseClick(list->viewport(), Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_TRUE(telvarotest::waitUntil([&] { return menu->isVisible(); }));
    EXPECT_FALSE(copy->isEnabled()) << "nothing selected, nothing to copy";
    menu->hide();
}

// Catches the wafer-map form not chosen for a wafer on a machine with the special wafer
// map, and its letters counted from the wrong corner.
TEST_F(ShellServicesAcceptanceDispatcher, OnAWaferTheRecordTakesTheWaferMapForm)
{
    startOn(Preset::WaferMap);
    VARIANT_BOOL special = VARIANT_FALSE;
    ASSERT_EQ(g_Bonder->get_SpecialWaferMapEnable(&special), S_OK);
    ASSERT_NE(special, VARIANT_FALSE);
    const comrt::Bstr app("WaferApp");
    ASSERT_EQ(g_Bonder->addNewApplication(app.get()), S_OK);
    comrt::ComPtr<IApplication> application;
    ASSERT_EQ(g_Bonder->getApplicationByName(app.get(), application.put()), S_OK);
    ASSERT_TRUE(application);
    ASSERT_EQ(application->addPUSite(comrt::Bstr("W1").get()), S_OK);
    comrt::ComPtr<ISiteParams> sites;
    ASSERT_EQ(application->get_PUSites(sites.put()), S_OK);
    comrt::Variant item;
    ASSERT_EQ(sites->Item(0, item.get()), S_OK);
    comrt::ComPtr<ISiteParameter> site;
    ASSERT_EQ(item.get()->pdispVal->QueryInterface(ISiteParameter::iid, site.putVoid()), S_OK);
    ASSERT_EQ(site->put_devType(comrt::Bstr("Wafer").get()), S_OK);
    ASSERT_EQ(g_AppController->setCurrentApplication(app.get()), S_OK);

    const fs::path folder = traceFolder();
    fire("user,SUB1,10,20,AA,1,S1_1,PU1,0|6");
    fire("user,SUB1,10,20,AA,21,S1_1,PU1,20|6");
    EXPECT_EQ(readFile(folder / "SUB1.txt"), "15 Dec 2026 08:05:03,user,S1_1,AJ\r\n15 Dec 2026 08:05:03,user,S1_1,AI\r\n");
    EXPECT_TRUE(script().asked().empty());
}

// Catches the wafer-map letters counted from the wrong corner and the host told the row
// and column in the file's order.
TEST(ShellServicesAcceptanceTraceLines, BothFormsOfTheLine)
{
    const auto fields = telvaro::splitAt("user,SUB1,10,20,AA,1,S1_1,PU1,0", ',');
    EXPECT_EQ(telvaro::traceMapLine(fields, "D T"), "D T,user,S1_1,AJ");
    auto die21 = fields;
    die21[5] = "21";
    EXPECT_EQ(telvaro::traceMapLine(die21, "D T"), "D T,user,S1_1,AI");
    auto position = fields;
    position[8] = "47";  // row 3, column 8
    std::string rowCol;
    EXPECT_EQ(telvaro::traceIndexLine(position, "D T", &rowCol), "D T,user,S1_1,PU1,1,3,8");
    EXPECT_EQ(rowCol, "8,3");

    struct Bad {
        const char* name;
        const char* record;
        int32_t number;
    } bad[] = {
        {"TooShortForTheMap", "user,SUB1,10,20,AA", 9},
        {"NoColumns", "user,SUB1,10,0,AA,1,S1_1,PU1,0", 11},
        {"NotANumber", "user,SUB1,10,2x,AA,1,S1_1,PU1,0", 13},
        {"NoLabels", "user,SUB1,10,20,,1,S1_1,PU1,0", 5},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        try {
            (void)telvaro::traceMapLine(telvaro::splitAt(b.record, ','), "D T");
            ADD_FAILURE() << "no error";
        } catch (const telvaro::RuntimeError& e) {
            EXPECT_EQ(e.number, b.number);
        }
    }
    std::string text, code;
    ASSERT_TRUE(telvaro::splitLogMessage("a|b|4", text, code));
    EXPECT_EQ(text, "a|b");
    EXPECT_EQ(code, "4");
    EXPECT_FALSE(telvaro::splitLogMessage("none", text, code));
}

}  // namespace
