// The log pane and the operator log file against the server's log object: the row limit,
// the file's size rule in bytes, and the switch to the fallback file.

#include "test_kit.h"

#include "shell/globals.h"
#include "shell/log_pane.h"
#include "shell/log_pane_form.h"

#include "comrt/variant.h"
#include "data_root.h"

#include <QAbstractItemModelTester>
#include <QFont>
#include <QTabWidget>
#include <QTreeView>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using telvaro::LogPane;
using telvaro::MsgAnswer;

namespace {

class TelvaroShellAcceptanceLog : public telvarotest::TelvaroTest {
protected:
    void SetUp() override
    {
        telvarotest::TelvaroTest::SetUp();
        usePreset(telvarotest::Preset::Standard);
        ASSERT_EQ(CoCreateInstance(CLSID_Equipment, nullptr, CLSCTX_ALL, IEquipment::iid, g_Equipment.putVoid()), S_OK);
        ASSERT_EQ(g_Equipment->Start(), S_OK);
        ASSERT_EQ(g_Equipment->get_Logger(m_log.put()), S_OK);
        ASSERT_TRUE(m_log);
    }
    void TearDown() override
    {
        m_log = nullptr;
        telvarotest::TelvaroTest::TearDown();
    }
    void setFile(const std::string& name) { ASSERT_EQ(m_log->put_LogFileName(comrt::Bstr(name).get()), S_OK); }
    std::string fileName() const
    {
        comrt::Bstr name;
        EXPECT_EQ(m_log->get_LogFileName(name.put()), S_OK);
        return name.utf8();
    }
    std::filesystem::path local(const char* relative) const { return dataRoot() / relative; }

    comrt::ComPtr<ILog> m_log;
    LogPane m_pane{[this] { return m_log; }};
};

TEST_F(TelvaroShellAcceptanceLog, TheRowLimitKeepsTheNewestRows)
{
    // Catches a pane that grows past LoggerSize, drops the new row instead of the oldest,
    // or empties itself for a limit below one.
    QAbstractItemModelTester tester(&m_pane, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(m_log->put_LoggerSize(1000), S_OK);
    for (int i = 0; i <= 1000; ++i) m_pane.AddLogMessage("line " + std::to_string(i), i % 6);
    ASSERT_EQ(m_pane.rowCount(), 1000);
    EXPECT_EQ(m_pane.text(0), "line 1");
    EXPECT_EQ(m_pane.text(999), "line 1000");

    for (int32_t limit : {0, -5}) {
        SCOPED_TRACE(limit);
        ASSERT_EQ(m_log->put_LoggerSize(limit), S_OK);
        m_pane.AddLogMessage("newest", 0);
        ASSERT_EQ(m_pane.rowCount(), 1);
        EXPECT_EQ(m_pane.text(0), "newest");
    }
}

TEST_F(TelvaroShellAcceptanceLog, RowsShowTheirLevel)
{
    // Catches a level shown in the wrong colour, weight or icon, and unknown levels that
    // are not shown like level 0.
    const struct {
        int32_t level;
        QColor colour;
        bool bold;
        const char* icon;
    } rows[] = {
        {0, QColor(0, 0, 0), false, "info"},       {1, QColor(0, 0, 0), true, "info"},
        {2, QColor(0, 0, 0), true, "warning"},     {3, QColor(0, 255, 0), false, "assist"},
        {4, QColor(255, 0, 0), false, "error"},    {5, QColor(255, 0, 0), true, "fatal"},
        {7, QColor(0, 0, 0), false, "info"},       {-1, QColor(0, 0, 0), false, "info"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.level);
        m_pane.AddLogMessage("text", row.level);
        const QModelIndex last = m_pane.index(m_pane.rowCount() - 1);
        EXPECT_EQ(last.data(Qt::ForegroundRole).value<QColor>(), row.colour);
        EXPECT_EQ(last.data(Qt::FontRole).value<QFont>().bold(), row.bold);
        EXPECT_EQ(last.data(LogPane::IconKeyRole).toString().toStdString(), row.icon);
        EXPECT_EQ(last.data(Qt::ToolTipRole).toString(), QStringLiteral("text"));
    }
}

TEST_F(TelvaroShellAcceptanceLog, TheFileKeepsItsSizeCountedInBytes)
{
    // Catches a file that grows past LogFileSize, a size counted in characters instead of
    // bytes, and a line end left off.
    setFile("C:\\Quivra\\Logs\\Operator\\operator.log");
    ASSERT_EQ(m_log->put_LogFileSize(10000), S_OK);
    const std::filesystem::path file = local("Quivra/Logs/Operator/operator.log");
    const std::string old(9990, 'x');
    const struct {
        const char* name;
        std::string text;
        bool replaces;
    } rows[] = {
        {"eleven bytes replace", std::string(11, 'a'), true},
        {"ten bytes append", std::string(10, 'b'), false},
        {"five two-byte letters append", "\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4", false},
        {"six two-byte letters replace", "\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        equipmenttest::writeFile(file, old);
        ASSERT_EQ(std::filesystem::file_size(file), 9990u);
        m_pane.AddLogMessage(row.text, 0);
        EXPECT_EQ(equipmenttest::readFile(file), (row.replaces ? "" : old) + row.text + "\r\n");
        EXPECT_EQ(m_pane.text(m_pane.rowCount() - 1), row.text);
    }

    // Missing folders are made; no file name, no file.
    std::filesystem::remove_all(local("Quivra/Logs"));
    m_pane.AddLogMessage("first", 0);
    EXPECT_EQ(equipmenttest::readFile(file), "first\r\n");
    setFile("");
    std::filesystem::remove(file);
    m_pane.AddLogMessage("no file", 0);
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(TelvaroShellAcceptanceLog, AnUnwritablePathSwitchesToTheFallbackFile)
{
    // Catches a failed write that loses the row, raises to the caller, stays on the broken
    // path or reports nothing.
    equipmenttest::writeFile(local("Quivra/blocker"), "a file where a folder should be");
    setFile("C:\\Quivra\\blocker\\operator.log");
    script().expectMessage("in procedure SaveLogToFile of Module mdlGlobals", MsgAnswer::Ok);
    m_pane.AddLogMessage("kept", 2);
    ASSERT_EQ(script().asked().size(), 1u);
    EXPECT_EQ(script().asked()[0].text.toStdString(),
              "Error 75 (Path/File access error: C:\\Quivra\\blocker\\) in procedure SaveLogToFile of Module "
              "mdlGlobals");
    EXPECT_EQ(script().asked()[0].icon, telvaro::MsgIcon::None);
    ASSERT_EQ(m_pane.rowCount(), 1);
    EXPECT_EQ(m_pane.text(0), "kept");
    EXPECT_EQ(fileName(), "C:\\Quivra\\logQuivra.log");

    m_pane.AddLogMessage("next", 0);
    EXPECT_EQ(equipmenttest::readFile(local("Quivra/logQuivra.log")), "next\r\n");
    EXPECT_EQ(equipmenttest::readFile(local("Quivra/blocker")), "a file where a folder should be");
}

TEST_F(TelvaroShellAcceptanceLog, TheListWidensForLongTextAndMarksItsTab)
{
    // Catches a column that shrinks again or a log tab left unmarked.
    QTabWidget tabs;
    auto* form = new telvaro::LogPaneForm(m_pane);
    tabs.addTab(form, QStringLiteral("Log"));
    tabs.resize(400, 200);
    tabs.show();
    EXPECT_TRUE(tabs.tabIcon(0).isNull());
    m_pane.AddLogMessage(std::string(200, 'w'), 0);
    const int wide = form->columnWidth();
    EXPECT_GT(wide, QFontMetrics(form->font()).horizontalAdvance(QString(200, 'w')));
    m_pane.AddLogMessage("short", 0);
    EXPECT_EQ(form->columnWidth(), wide);
    EXPECT_FALSE(tabs.tabIcon(0).isNull());
    EXPECT_EQ(m_pane.headerData(0, Qt::Horizontal).toString(), QStringLiteral("messages"));
}

}  // namespace
