#pragma once
// The log pane's rows and the operator log file. Every message for the operator goes through
// AddLogMessage: the text is appended to the operator log file when the server's log object
// names one, the oldest rows go so that at most LoggerSize rows remain (a limit below 1
// counts as 1), and the text becomes a row whose colour, weight and icon follow its level.
// The log object's settings are read at every message.
//
// The form (log_pane_form.h) shows the rows in the list view `lvLog`; it widens the column
// and scrolls on rowAdded and marks the log tab on tabMarked (hooks it sets).

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"

#include <QAbstractListModel>
#include <QColor>
#include <QIcon>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>

namespace telvaro {

// How a row of a level shows.
struct LogRowLook {
    QColor colour;
    bool bold;
    const char* icon;  // key in the pane's image list
};
LogRowLook logRowLook(int32_t level);

// The file the log switches to when its own cannot be written.
inline constexpr const char* kFallbackLogFile = "C:\\Quivra\\logQuivra.log";

class LogPane : public QAbstractListModel {
public:
    // logger answers the server's log object (g_Equipment.Logger); null means no settings:
    // no file and the default row limit.
    explicit LogPane(std::function<comrt::ComPtr<ILog>()> logger, QObject* parent = nullptr);

    // Writes the file, trims the oldest rows, adds the row. Failures of the server calls
    // throw RuntimeError to the caller; the file's own failures are reported by SaveLogToFile.
    void AddLogMessage(const std::string& text, int32_t level);
    // Appends text and CR LF to the file LogFileName names; when the file's length plus the
    // text's bytes exceed LogFileSize the text becomes the file's only line. On any failure
    // the log object is pointed at kFallbackLogFile and a box says why; never throws.
    void SaveLogToFile(const std::string& text);

    // Removes every row; the log file stays as it is.
    void Clear();
    // The image list's icons by key ("info", "warning", ...), given by the form.
    void setIcons(std::map<std::string, QIcon> icons);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Row i's text and level (tests and the form).
    const std::string& text(int row) const { return m_rows.at(static_cast<size_t>(row)).text; }
    int32_t level(int row) const { return m_rows.at(static_cast<size_t>(row)).level; }

    static constexpr int LevelRole = Qt::UserRole + 1;
    static constexpr int IconKeyRole = Qt::UserRole + 2;

    // The form's hooks: the log tab gets its red mark; a row was added at the end.
    std::function<void()> tabMarked;
    std::function<void(const QString& text)> rowAdded;

private:
    struct Row {
        std::string text;
        int32_t level;
    };

    comrt::ComPtr<ILog> log() const;

    std::function<comrt::ComPtr<ILog>()> m_logger;
    std::deque<Row> m_rows;
    std::map<std::string, QIcon> m_icons;
};

// The process's log pane, where AddLogMessage of the whole program goes: the one installed,
// else the program's own, made on first use over g_Equipment's log object. The main window
// shows it in its log tab:
//
//   frame.setLogPane(new telvaro::LogPaneForm(*telvaro::logPane()));
LogPane* logPane();
// Installs a pane in place of the program's own (tests); null goes back to it. Answers the
// one it replaces.
LogPane* setLogPane(LogPane* pane);
// The one way into the log pane.
void AddLogMessage(const std::string& text, int32_t level);

}  // namespace telvaro
