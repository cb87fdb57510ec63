#include "mainframe/menu_commands.h"

#include "mainframe/main_frame.h"

#include "comrt/variant.h"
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
#include "shell/program_exit.h"
#include "shell/slot_guard.h"
#include "shell/splash_form.h"
#include "shell/user_manager_dialog.h"
#include "shell/work_area.h"
#include "win/paths.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QMenu>

#include <filesystem>
#include <functional>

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

// The equipment's set-up as XML to or from a chosen file. The dialog keeps its last file.
void equipmentXml(QWidget* owner, bool exporting)
{
    static QString lastFile;
    const QString procedure = QString::fromLatin1(exporting ? "Export to XML" : "Import from XML");
    try {
        const QString filter = QStringLiteral("XML Files (*.xml)");
        const QString file = exporting ? dialogs().saveFileName(QString(), lastFile, filter, owner)
                                       : dialogs().openFileName(QString(), lastFile, filter, owner);
        if (file.isEmpty()) return;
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
        lastFile = file;
        required(g_Equipment, "g_Equipment");
        const comrt::Bstr path(doubledBackslashes(file).toStdString());
        QApplication::setOverrideCursor(Qt::WaitCursor);
        VARIANT_BOOL done = VARIANT_FALSE;
        const HRESULT hr = exporting ? g_Equipment->ExportToXML(path.get(), &done)
                                     : g_Equipment->ImportFromXML(path.get(), &done);
        QApplication::restoreOverrideCursor();
        check(hr, exporting ? "IEquipment::ExportToXML" : "IEquipment::ImportFromXML");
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

void startTextEditor()
{
    const QString configured = qEnvironmentVariable(kTextEditorSetting);
    const int64_t id = configured.isEmpty()
                           ? launchProcess(QStringLiteral("sh"),
                                           {QStringLiteral("-c"),
                                            QStringLiteral("exec gtk-launch \"$(xdg-mime query default text/plain)\"")})
                           : launchProcess(configured, {});
    if (id == 0) ShowError(53, "File not found: " + (configured.isEmpty() ? std::string("text editor") : configured.toStdString()),
                           "frmMainFrame.mnuNotepad_Click");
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
