/*
 * Holds the log page's values between the server and the widgets. load reads them, the edit
 * methods change only this copy, and apply writes it back and saves the log object. A size that is
 * not above 0 is replaced from the server while editing and again in apply. The globals are looked
 * up at each use, and a missing one raises error 91.
 */
#include "config/log_settings.h"

#include "shell/dialog_service.h"
#include "shell/error_box.h"
#include "shell/forms.h"
#include "shell/globals.h"

#include "comrt/variant.h"

namespace telvaro {

namespace {

IAppController& appController()
{
    if (!g_AppController) throw RuntimeError(91, QStringLiteral("Object variable or With block variable not set"),
                                              QStringLiteral("ctlLLDConfigurator"));
    return *g_AppController;
}

// Fails in three ways, each by throwing: no equipment, a failed call, or a call that succeeds but
// hands back no log. Callers can therefore use the result without a null test.
comrt::ComPtr<ILog> logObject()
{
    if (!g_Equipment) throw RuntimeError(91, QStringLiteral("Object variable or With block variable not set"),
                                         QStringLiteral("ctlLLDConfigurator"));
    comrt::ComPtr<ILog> log;
    check(g_Equipment->get_Logger(log.put()), "IEquipment.Logger");
    if (!log) throw RuntimeError(91, QStringLiteral("Object variable or With block variable not set"),
                                 QStringLiteral("IEquipment.Logger"));
    return log;
}

QString fileNameOf(ILog& log)
{
    comrt::Bstr name;
    check(log.get_LogFileName(name.put()), "ILog.LogFileName");
    return QString::fromStdString(name.utf8());
}

// The number at the start of the text decides, so "12abc" passes as 12 while "-5" and an empty
// text do not.
bool validSize(const QString& text)
{
    return !text.isEmpty() && val(text) > 0;
}

}  // namespace

// The result -1 means no match and is not the level -1: level -1 gives position 1, level 2 gives
// 4, and level 7 gives -1.
int LogSettings::LevelPosition(int32_t level)
{
    for (size_t i = 0; i < kLevelChoicesList.size(); ++i)
        if (kLevelChoicesList[i].level == level) return static_cast<int>(i) + 1;
    return -1;
}

// Position 4 reads index 3, level 2. Position 0 wraps to a huge index, so at() throws.
int32_t LogSettings::levelAt(int position)
{
    return kLevelChoicesList.at(static_cast<size_t>(position - 1)).level;
}

int32_t LogSettings::serverSize(Size which)
{
    comrt::ComPtr<ILog> log = logObject();
    int32_t value = 0;
    if (which == Size::Lines)
        check(log->get_LoggerSize(&value), "ILog.LoggerSize");
    else
        check(log->get_LogFileSize(&value), "ILog.LogFileSize");
    return value;
}

void LogSettings::load()
{
    for (int i = 0; i < kLogSegments; ++i) {
        enDebugLevels level = DL_NO_LOG;
        check(appController().get_LogLevel(static_cast<enLogSegments>(i), &level), "IAppController.LogLevel");
        const int position = LevelPosition(level);
        // A level no choice has shows "None" and stays as stored until the slider moves.
        m_positions[static_cast<size_t>(i)] = position < 0 ? 1 : position;
        // Level 7 shows as position 1 with 7 kept here, while a real "None", level -1, has
        // position 1 and nothing kept. apply tells the two apart by this.
        m_kept[static_cast<size_t>(i)] = position < 0 ? std::optional<int32_t>(level) : std::nullopt;
    }
    comrt::ComPtr<ILog> log = logObject();
    int32_t lines = 0, bytes = 0;
    check(log->get_LoggerSize(&lines), "ILog.LoggerSize");
    check(log->get_LogFileSize(&bytes), "ILog.LogFileSize");
    m_logSize = QString::number(lines);
    m_fileSize = QString::number(bytes);
    m_fileName = fileNameOf(*log);
    // Reached only when everything was read; after an error the buttons stay as they were.
    m_buttonsEnabled = false;
}

void LogSettings::apply()
{
    trapErrors("ctlLLDConfigurator.ApplyLogSettings", [&] {
        for (int i = 0; i < kLogSegments; ++i) {
            // Writing position 1 here would replace the stored level with -1.
            if (m_kept[static_cast<size_t>(i)]) continue;
            const auto level = static_cast<enDebugLevels>(levelAt(m_positions[static_cast<size_t>(i)]));
            check(appController().put_LogLevel(static_cast<enLogSegments>(i), level), "IAppController.LogLevel");
        }
        comrt::ComPtr<ILog> log = logObject();
        if (m_fileName != fileNameOf(*log)) {
            check(log->put_LogFileName(comrt::Bstr(m_fileName.toStdString()).get()), "ILog.LogFileName");
            // Read back, so the page shows the name as the server now reports it.
            m_fileName = fileNameOf(*log);
        }
        // Both sizes are empty until load has run; such a size is fetched, not written.
        if (!validSize(m_fileSize)) {
            m_fileSize = QString::number(serverSize(Size::FileBytes));
        } else {
            check(log->put_LogFileSize(toLong(val(m_fileSize))), "ILog.LogFileSize");
        }
        if (!validSize(m_logSize)) {
            m_logSize = QString::number(serverSize(Size::Lines));
        } else {
            check(log->put_LoggerSize(toLong(val(m_logSize))), "ILog.LoggerSize");
        }
        check(log->Save(), "ILog.Save");
        // An error above skips this, so Apply stays enabled for another try.
        m_buttonsEnabled = false;
    });
}

void LogSettings::moveSlider(int segment, int position)
{
    // Keeps m_positions within 1 to 6, which levelAt needs.
    if (segment < 0 || segment >= kLogSegments || position < 1 || position > kLevelChoices) return;
    m_positions[static_cast<size_t>(segment)] = position;
    // From now on apply writes this segment, even at position 1.
    m_kept[static_cast<size_t>(segment)].reset();
    m_buttonsEnabled = true;
}

void LogSettings::editFileName(const QString& text)
{
    m_fileName = text;
    m_buttonsEnabled = true;
}

QString LogSettings::editSize(Size which, const QString& text)
{
    // A reference to the member, so either branch changes the page itself. If serverSize throws,
    // the member keeps its former text.
    QString& box = which == Size::Lines ? m_logSize : m_fileSize;
    if (validSize(text)) {
        box = text;
        m_buttonsEnabled = true;
    } else {
        // A box is never left empty, at 0 or below: the server's value comes back at once.
        box = QString::number(serverSize(which));
    }
    return box;
}

QString LogSettings::editLogSize(const QString& text)
{
    return editSize(Size::Lines, text);
}

QString LogSettings::editFileSize(const QString& text)
{
    return editSize(Size::FileBytes, text);
}

bool LogSettings::chooseFile(QWidget* parent)
{
    const QString chosen = dialogs().saveFileName(QString(), m_fileName, QString::fromUtf8(kLogFileFilter), parent);
    if (chosen.isEmpty()) return false;
    editFileName(chosen);
    return true;
}

}  // namespace telvaro
