/*
 * Keeps the operator's messages as a one-column list model and writes them to the log file when
 * one is named. AddLogMessage() handles the file first, then trims old rows, then appends the new
 * one, with the model's begin and end calls around each change so attached views stay in step.
 * Only text and level are stored; data() derives colour, weight and icon from the level. The free
 * functions lead to one process-wide pane, either installed or made on first use.
 */
#include "log_pane.h"

#include "error_box.h"
#include "globals.h"
#include "shell_helpers.h"

#include "comrt/variant.h"
#include "win/notify.h"
#include "win/paths.h"

#include <QCoreApplication>
#include <QFont>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace telvaro {

namespace {

constexpr int32_t kDefaultLoggerSize = 1000;
constexpr int32_t kDefaultLogFileSize = 10000;

constexpr int32_t kBadFileName = 52;
constexpr int32_t kPathFileAccess = 75;

RuntimeError fileError(int32_t number, const char* description)
{
    return RuntimeError(number, QString::fromLatin1(description), QStringLiteral("SaveLogToFile"));
}

// The pane installed by setLogPane(), not owned here; null makes logPane() answer the program's
// own.
LogPane* g_logPane = nullptr;

std::string logFileName(ILog* log)
{
    comrt::Bstr name;
    check(log->get_LogFileName(name.put()), "ILog.LogFileName");
    return name.utf8();
}

}  // namespace

LogRowLook logRowLook(int32_t level)
{
    const QColor black(0, 0, 0), green(0, 255, 0), red(255, 0, 0);
    switch (level) {
    case 1: return {black, true, "info"};
    case 2: return {black, true, "warning"};
    case 3: return {green, false, "assist"};
    case 4: return {red, false, "error"};
    case 5: return {red, true, "fatal"};
    // An unknown level shares the info icon but is not bold, unlike level 1.
    default: return {black, false, "info"};
    }
}

LogPane::LogPane(std::function<comrt::ComPtr<ILog>()> logger, QObject* parent)
    : QAbstractListModel(parent), m_logger(std::move(logger))
{
}

comrt::ComPtr<ILog> LogPane::log() const
{
    return m_logger ? m_logger() : comrt::ComPtr<ILog>();
}

void LogPane::AddLogMessage(const std::string& text, int32_t level)
{
    comrt::ComPtr<ILog> logger = log();
    if (logger && !logFileName(logger.get()).empty()) {
        SaveLogToFile(text);
        if (tabMarked) tabMarked();
        // Event handlers run here and may add messages of their own. The row count is read only
        // afterwards, so the trimming below works on the current rows.
        QCoreApplication::processEvents();
    }

    int32_t limit = kDefaultLoggerSize;
    if (logger) check(logger->get_LoggerSize(&limit), "ILog.LoggerSize");
    // A limit below one keeps the newest row only.
    const size_t keep = static_cast<size_t>(std::max<int32_t>(limit, 1));
    if (m_rows.size() >= keep) {
        // One place is freed for the new row: with a limit of 1000 and 1000 rows, 1 goes; if the
        // limit has dropped to 10, 991 go.
        const int drop = static_cast<int>(m_rows.size() - keep + 1);
        // Qt expects the last row inclusive, hence drop - 1.
        beginRemoveRows(QModelIndex(), 0, drop - 1);
        m_rows.erase(m_rows.begin(), m_rows.begin() + drop);
        endRemoveRows();
    }

    const int row = static_cast<int>(m_rows.size());
    beginInsertRows(QModelIndex(), row, row);
    m_rows.push_back({text, level});
    endInsertRows();
    // The hook runs once the insertion is complete, because the form's handler looks up the last
    // row to measure its font.
    if (rowAdded) rowAdded(QString::fromStdString(text));
    if (tabMarked) tabMarked();
}

void LogPane::SaveLogToFile(const std::string& text)
{
    comrt::ComPtr<ILog> logger = log();
    if (!logger) return;
    try {
        const std::string name = logFileName(logger.get());
        CreateFolderPath(QString::fromStdString(name));
        int32_t sizeLimit = kDefaultLogFileSize;
        check(logger->get_LogFileSize(&sizeLimit), "ILog.LogFileSize");

        const std::optional<std::filesystem::path> file = win::tryLocalPath(name);
        // Errors thrown in this block are caught below, so they end the same way as failed server
        // calls: fallback name, then the box.
        if (!file || file->filename().empty()) throw fileError(kBadFileName, "Bad file name or number");
        std::error_code ec;
        const bool exists = std::filesystem::exists(*file, ec);
        if (exists && !std::filesystem::is_regular_file(*file, ec)) throw fileError(kPathFileAccess, "Path/File access error");
        // The length is asked with errors ignored; sizes count bytes, so a multibyte
        // character counts as many as it takes.
        const uintmax_t length = exists ? std::filesystem::file_size(*file, ec) : 0;
        // With a limit of 10000 and a file of 9990 bytes, a text of 10 bytes is still appended and
        // one of 11 replaces the content. The line ending is not counted, a negative limit counts
        // as 0, and an unknown length means appending.
        const bool replace = exists && !ec && length + text.size() > static_cast<uintmax_t>(std::max<int32_t>(sizeLimit, 0));
        writeTextLine(*file, text, replace, "SaveLogToFile");
    } catch (const RuntimeError& e) {
        (void)logger->put_LogFileName(comrt::Bstr(kFallbackLogFile).get());
        MsgBox("Error " + std::to_string(e.number) + " (" + e.description.toStdString() +
                   ") in procedure SaveLogToFile of Module mdlGlobals",
               MB_OK);
    }
}

void LogPane::setIcons(std::map<std::string, QIcon> icons)
{
    m_icons = std::move(icons);
    // Without rows there is no valid index range to announce.
    if (!m_rows.empty()) emit dataChanged(index(0), index(rowCount() - 1), {Qt::DecorationRole});
}

void LogPane::Clear()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

int LogPane::rowCount(const QModelIndex& parent) const
{
    // Rows have no children, so a valid parent answers 0 as Qt requires of a flat list.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant LogPane::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.parent().isValid() || index.column() != 0 || index.row() < 0 ||
        index.row() >= rowCount())
        return {};
    const Row& row = m_rows[static_cast<size_t>(index.row())];
    const LogRowLook look = logRowLook(row.level);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: return QString::fromStdString(row.text);
    case Qt::ForegroundRole: return look.colour;
    case Qt::FontRole: {
        // An empty variant leaves the view's own font in use.
        if (!look.bold) return {};
        QFont font;
        font.setBold(true);
        return font;
    }
    case Qt::DecorationRole: {
        const auto it = m_icons.find(look.icon);
        // Until setIcons() supplies the key, the row shows without an icon.
        return it == m_icons.end() ? QVariant() : QVariant(it->second);
    }
    case LevelRole: return row.level;
    case IconKeyRole: return QString::fromLatin1(look.icon);
    default: return {};
    }
}

QVariant LogPane::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole) return QStringLiteral("messages");
    return {};
}

LogPane* logPane()
{
    if (g_logPane) return g_logPane;
    // Lives as long as the process: the list view may still show it while the program ends.
    static LogPane* own = new LogPane([] {
        comrt::ComPtr<ILog> log;
        // Equipment is looked up at each call. When it is absent or the call fails, the log object
        // stays empty and the pane uses its defaults.
        if (g_Equipment) (void)g_Equipment->get_Logger(log.put());
        return log;
    });
    return own;
}

LogPane* setLogPane(LogPane* pane)
{
    // The replaced pane is handed back undeleted; null comes back if none was installed.
    return std::exchange(g_logPane, pane);
}

void AddLogMessage(const std::string& text, int32_t level)
{
    logPane()->AddLogMessage(text, level);
}

}  // namespace telvaro
