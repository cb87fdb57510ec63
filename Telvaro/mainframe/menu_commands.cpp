#include "mainframe/menu_commands.h"

#include "mainframe/main_frame.h"

#include "comrt/variant.h"
#include "exchange/back_rest_form.h"
#include "exchange/rebuild_db.h"
#include "mainframe/main_frame_form.h"
#include "mainframe/server_calls.h"
#include "mainframe/toolbars.h"
#include "shell/about_box.h"
#include "shell/dialog_service.h"
#include "shell/error_box.h"
#include "shell/globals.h"
#include "shell/log_pane.h"
#include "shell/log_pane_form.h"
#include "shell/process_launcher.h"
#include "shell/shell_helpers.h"
#include "shell/program_exit.h"
#include "shell/slot_guard.h"
#include "shell/splash_form.h"
#include "shell/user_manager_dialog.h"
#include "shell/work_area.h"
#include "win/paths.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QThread>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>

namespace telvaro {

QString doubledBackslashes(const QString& path)
{
    return path.split(QLatin1Char('\\')).join(QStringLiteral("\\\\"));
}

namespace {

// A plain box: OK, no icon.
void plainMessage(const QString& text)
{
    dialogs().message(text, MsgButtons::OkOnly);
}

// The reason the server gave for a failed set-up file operation: its log line naming the
// operation, taken from the log pane once the server's events have come (bounded), else
// nothing.
QString serverReason(const char* operation, int rowsBefore)
{
    LogPane* pane = logPane();
    if (!pane) return {};
    QString reason;
    const auto found = [&] {
        for (int row = std::min(rowsBefore, pane->rowCount()); row < pane->rowCount(); ++row) {
            const QString text = QString::fromStdString(pane->text(row));
            if (!text.contains(QLatin1String(operation))) continue;
            const int cut = text.lastIndexOf(QStringLiteral("\": "));
            reason = cut >= 0 ? text.mid(cut + 3) : text;
            return true;
        }
        return false;
    };
    QElapsedTimer waited;
    waited.start();
    while (!found() && waited.elapsed() < 3000) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        QThread::msleep(10);
    }
    return reason;
}

// The equipment's set-up as XML to or from a chosen file inside the data root, where the
// server reads and writes. The dialog starts in the data root and keeps its last file; a
// file outside the root is refused before the server is called, and a failure is shown
// with its reason.
void equipmentXml(QWidget* owner, bool exporting)
{
    static QString lastFile;
    const QString procedure = QString::fromLatin1(exporting ? "Export to XML" : "Import from XML");
    const auto failed = [&](const QString& file, const QString& reason) {
        dialogs().message(procedure + QStringLiteral(" failed: ") + file + QStringLiteral("\n") + reason,
                          MsgButtons::OkOnly, {}, MsgIcon::Exclamation, owner);
    };
    try {
        const QString root = QString::fromStdString(win::dataRoot().string());
        const QString filter = QStringLiteral("XML Files (*.xml)");
        const QString start = lastFile.isEmpty() ? root : lastFile;
        const QString file = exporting ? dialogs().saveFileName(QString(), start, filter, owner)
                                       : dialogs().openFileName(QString(), start, filter, owner);
        if (file.isEmpty()) return;
        const std::optional<std::filesystem::path> inRoot = fileInDataRoot(file);
        if (!inRoot) {
            dialogs().message(file + QStringLiteral("\nThe machine reads and writes its files only in its data root ") +
                                  root + QStringLiteral(". Choose a file there."),
                              MsgButtons::OkOnly, {}, MsgIcon::Exclamation, owner);
            return;
        }
        // The dialog's own checks: an existing file is replaced only when the operator
        // agrees; a file to import must exist.
        if (exporting && QFileInfo::exists(file)) {
            MessageRequest ask;
            ask.text = file + QStringLiteral(" already exists.\nDo you want to replace it?");
            ask.buttons = MsgButtons::YesNo;
            ask.icon = MsgIcon::Exclamation;
            ask.defaultButton = 1;
            ask.parent = owner;
            if (dialogs().message(ask).answer != MsgAnswer::Yes) return;
        }
        if (!exporting && !QFileInfo(file).isFile()) {
            dialogs().message(file + QStringLiteral("\nFile not found.\nCheck the file name and try again."),
                              MsgButtons::OkOnly, {}, MsgIcon::Exclamation, owner);
            return;
        }
        if (exporting && !std::filesystem::is_directory(inRoot->parent_path())) {
            failed(file, QStringLiteral("The folder does not exist."));
            return;
        }
        lastFile = file;
        required(g_Equipment, "g_Equipment");
        const comrt::Bstr path(doubledBackslashes(QString::fromStdString(inRoot->string())).toStdString());
        LogPane* pane = logPane();
        const int rowsBefore = pane ? pane->rowCount() : 0;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        VARIANT_BOOL done = VARIANT_FALSE;
        const HRESULT hr = exporting ? g_Equipment->ExportToXML(path.get(), &done)
                                     : g_Equipment->ImportFromXML(path.get(), &done);
        QApplication::restoreOverrideCursor();
        check(hr, exporting ? "IEquipment::ExportToXML" : "IEquipment::ImportFromXML");
        if (done == VARIANT_FALSE) {
            const QString reason =
                serverReason(exporting ? "EquipmentSession::ExportToXML" : "EquipmentSession::ImportFromXML", rowsBefore);
            failed(file, reason.isEmpty() ? QStringLiteral("The server gave no reason; see the log.") : reason);
        }
    } catch (const RuntimeError& e) {
        while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
        plainMessage(QStringLiteral("Error %1 (%2) in procedure %3").arg(e.number).arg(e.description, procedure));
    } catch (const std::exception& e) {
        while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
        plainMessage(QStringLiteral("Error 5 (%1) in procedure %2").arg(QString::fromUtf8(e.what()), procedure));
    }
}

// The trace folder: a chosen folder becomes the log object's trace path and the running
// program's trace folder; a cancelled or refused choice keeps the previous one.
void tracePath(MainFrame& frame, QWidget* owner)
{
    required(g_Equipment, "g_Equipment");
    comrt::ComPtr<ILog> logger;
    check(g_Equipment->get_Logger(logger.put()), "IEquipment::Logger");
    required(logger, "IEquipment::Logger");
    QString start = QString::fromStdString(frame.m_sBackupFolderName);
    if (const auto local = win::tryLocalPath(frame.m_sBackupFolderName); local && !frame.m_sBackupFolderName.empty())
        start = QString::fromStdString(local->string());
    const QString chosen = dialogs().folderName(QStringLiteral("Select your Folder Location"), start, owner);
    if (chosen.isEmpty()) return;
    // The folder must lie under the data root, where the program writes; the trace file's
    // name is joined to it by the log dispatcher. A local folder elsewhere is refused as it
    // stands (mapped, it would become a folder of the same name under the root). A refusal
    // names the folder and the root.
    const std::filesystem::path local(chosen.toStdString());
    std::error_code ec;
    const std::filesystem::path root = std::filesystem::weakly_canonical(win::dataRoot(), ec);
    const std::filesystem::path inRoot = std::filesystem::weakly_canonical(local, ec).lexically_relative(root);
    const bool outside = local.is_absolute() && (inRoot.empty() || *inRoot.begin() == "..");
    const auto folder = outside ? std::nullopt : win::tryLocalPath(chosen.toStdString());
    if (!folder || !win::safeJoin(*folder, "trace.txt")) {
        ShowError(76,
                  "Path not found: " + chosen.toStdString() + " (a trace folder must lie under the data root " +
                      win::dataRoot().string() + ")",
                  "frmMainFrame.mnuTracePath_Click");
        return;
    }
    std::string text = folder->string();
    if (text.empty() || text.back() != '/') text += '/';
    frame.m_sBackupFolderName = text;
    check(logger->put_TracePath(comrt::Bstr(text).get()), "ILog::TracePath");
    check(logger->Save(), "ILog::Save");
    comrt::Bstr stored;
    check(logger->get_TracePath(stored.put()), "ILog::TracePath");
    if (WorkAreaHost* host = workAreaHost()) host->callScreen(kProduction, "path", stored.utf8());
}

// The desktop's default application for plain text, as a desktop entry that gtk-launch
// starts; empty when the desktop has none (no xdg-mime, no gtk-launch, no default or no
// entry of that name).
QString desktopTextEditor()
{
    const QString query = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (query.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("gtk-launch")).isEmpty()) return {};
    QProcess process;
    process.start(query, {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("text/plain")});
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(1000);
        return {};
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) return {};
    const QString entry = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    if (entry.isEmpty() || entry.contains(QLatin1Char('/'))) return {};
    if (QStandardPaths::locate(QStandardPaths::ApplicationsLocation, entry).isEmpty()) return {};
    return entry;
}

// The configured editor, else the desktop's; a machine without either is told so.
void startTextEditor()
{
    const QString configured = qEnvironmentVariable(kTextEditorSetting);
    if (!configured.isEmpty()) {
        if (launchProcess(configured, {}) == 0)
            ShowError(53, "File not found: " + configured.toStdString(), "frmMainFrame.mnuNotepad_Click");
        return;
    }
    const QString entry = desktopTextEditor();
    if (entry.isEmpty() ||
        launchProcess(QStandardPaths::findExecutable(QStringLiteral("gtk-launch")), {entry}) == 0)
        ShowError(53, "File not found: text editor", "frmMainFrame.mnuNotepad_Click");
}

void startXmlEditor()
{
    const std::filesystem::path editor = win::mapPath(kXmlEditor);
    std::error_code ec;
    if (editor.empty() || !std::filesystem::is_regular_file(editor, ec)) {
        plainMessage(QStringLiteral("The XML Notepad not found."));
        return;
    }
    if (launchProcess(QString::fromStdString(editor.string()), {}) == 0)
        ShowError(53, "File not found: " + editor.string(), "frmMainFrame.mnuXMLNotepad_Click");
}

void saveLog(LogPaneForm& page, QWidget* owner)
{
    const QString file = dialogs().saveFileName(QString(), QCoreApplication::applicationDirPath(),
                                                QStringLiteral("(*.log)"), owner);
    if (file.isEmpty()) return;
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw RuntimeError(75, QStringLiteral("Path/File access error"), QStringLiteral("frmMainFrame.mnuPUSave_Click"));
    if (out.write(page.allText()) < 0)
        throw RuntimeError(57, QStringLiteral("Device I/O error"), QStringLiteral("frmMainFrame.mnuPUSave_Click"));
}

void shutDown(QWidget* owner)
{
    if (g_UnsavedNewObject) {
        MessageRequest ask;
        ask.text = QStringLiteral("Quit without saving?");
        ask.buttons = MsgButtons::YesNo;
        ask.icon = MsgIcon::Exclamation;
        ask.defaultButton = 1;
        ask.parent = owner;
        if (dialogs().message(ask).answer != MsgAnswer::Yes) return;
    }
    ExitProgram();
}

}  // namespace

void connectMenuCommands(MainFrameForm& form)
{
    MainFrame& frame = form.frame();
    const auto on = [&form](const char* name, std::function<void()> command) {
        QAction* action = form.findChild<QAction*>(name);
        if (!action) return;
        QObject::connect(action, &QAction::triggered, &form,
                         [&form, name, command] { guardSlot(&form, name, [&] { command(); }); });
    };
    on("mnuAllAxes", [&frame] { frame.SystemInitMenu_Click("mnuAllAxes"); });

    // User.
    on("mnuUsrLogout", [&form] {
        form.hide();
        ShowFirmLogo();
    });
    on("mnuUsrReg", [&form] { ShowUserManager(&form); });
    on("mnuUsrExit", [&form] { shutDown(&form); });

    // File utilities.
    on("mnuTracePath", [&frame, &form] { tracePath(frame, &form); });
    on("mnuNotepad", [] { startTextEditor(); });
    on("mnuXMLNotepad", [] { startXmlEditor(); });
    on("mnuExportXML", [&form] { equipmentXml(&form, true); });
    on("mnuImportXML", [&form] { equipmentXml(&form, false); });
    on("mnuReuildDB", [&form] { mnuReuildDB_Click(&form); });
    on("mnuBackRest", [&form] { ShowBackRest(&form); });

    // Windows and help.
    on("mnuMinimize", [&form] { form.setWindowState(form.windowState() | Qt::WindowMinimized); });
    on("mnuHlp", [&form] { form.showHelp(g_HelpFile, 0); });
    on("mnuVersion", [&form] {
        AboutBox about(&form);
        dialogs().execDialog(about);
    });

    // The log pane's pop-up menu.
    on("mnuPUCopy", [&form] {
        if (LogPaneForm* page = form.logPage()) QApplication::clipboard()->setText(page->selectedText());
    });
    on("mnuPUSave", [&form] {
        if (LogPaneForm* page = form.logPage()) saveLog(*page, &form);
    });
    on("mnuPUClear", [] {
        if (LogPane* pane = logPane()) pane->Clear();
    });
    on("mnuSelectAll", [&form] {
        if (LogPaneForm* page = form.logPage()) page->selectAll();
    });

    // Views.
    for (const char* menu : {"mnuDie", "mnuSC", "mnuMC", "mnuTray", "mnuApp", "mnuAuto", "mnuManLoad", "mnuParams",
                             "mnuWndMntnDiag", "mnuMachine", "mnuConfigParams", "mnuDevices", "mnuLogger",
                             "mnuWnd3Dview"})
        on(menu, [&frame, menu] { frame.ViewMenu_Click(menu); });

    // The pickup tool menu: its two lists are filled with the same tool names.
    if (auto* only = form.findChild<QMenu*>("mnuUpdateOnly"))
        QObject::connect(only, &QMenu::triggered, &form, [&form, &frame](QAction* entry) {
            guardSlot(&form, "mnuToolList1_Click", [&] { frame.mnuToolList1_Click(entry->text().toStdString()); });
        });
    if (auto* exchange = form.findChild<QMenu*>("mnuUpdateExchange"))
        QObject::connect(exchange, &QMenu::triggered, &form, [&form, &frame](QAction* entry) {
            guardSlot(&form, "mnuToolList2_Click", [&] { frame.mnuToolList2_Click(entry->text().toStdString()); });
        });
}

}  // namespace telvaro
