#include "exchange/rebuild_db.h"

#include "exchange/export_import.h"
#include "exchange/rebuild_db_form.h"

#include "shell/dialog_service.h"
#include "shell/error_box.h"
#include "shell/forms.h"
#include "shell/globals.h"
#include "shell/log_pane.h"

#include "comrt/variant.h"
#include "win/paths.h"

#include <filesystem>
#include <system_error>

namespace telvaro {

namespace {

namespace fs = std::filesystem;
namespace mdl = telvaro::mdlExportImport;

constexpr const char* kAttention = "Attention!";
constexpr const char* kShutDown = "Please shut down the program to complete the original data base restore ";

MsgAnswer ask(const QString& text, MsgButtons buttons, const QString& title = {}, MsgIcon icon = MsgIcon::None)
{
    return dialogs().message(text, buttons, title, icon);
}

fs::path local(const char* systemPath)
{
    return win::mapPath(systemPath);
}

bool listed(const fs::path& path)
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

void noRecoveryFolder()
{
    AddLogMessage(std::string("C:\\Quivra\\") + "RecoveryDB not found - no restore DB", 0);
}

comrt::Bstr bstr(const QString& text)
{
    return comrt::Bstr(text.toStdString());
}

// Every object of a kind handed to the server to rebuild its parameter lists.
template <class T>
void rebuildLists(HRESULT (IBonder::*count)(int32_t*), HRESULT (IBonder::*byIndex)(int32_t, T**), const char* call)
{
    int32_t n = 0;
    check((g_Bonder.get()->*count)(&n), call);
    for (int32_t i = 0; i < n; ++i) {
        comrt::ComPtr<T> object;
        check((g_Bonder.get()->*byIndex)(i, object.put()), call);
        if (!object) throw RuntimeError(91, QStringLiteral("Object variable or With block variable not set"), call);
        check(object->changeParlist(), call);
    }
}

}  // namespace

bool removeFolderTree(const QString& systemPath)
{
    const fs::path path = win::mapPath(systemPath.toStdString());
    std::error_code ec;
    if (!listed(path)) return true;
    // Read-only entries are made writable first: the removal is forced.
    for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path, ec);
    return !listed(path);
}

void RebuildDB::CheckMachine_Click(bool checked)
{
    m_machine = checked;
    if (m_changed) m_changed();
}

void RebuildDB::CheckProgramming_Click(bool checked)
{
    m_programs = checked;
    if (m_changed) m_changed();
}

void RebuildDB::done(bool cancelEnabled)
{
    mdl::SetBusyPointer(false);
    m_cancelEnabled = cancelEnabled;
    if (m_changed) m_changed();
}

void RebuildDB::close()
{
    m_started = false;
    if (m_changed) m_changed();
    if (m_close) m_close();
}

void RebuildDB::cmdRebuild_Click()
{
    if (m_caption == QLatin1String(kFinishCaption)) {
        ask(QStringLiteral("Please restart the program to complete the rebuild DB process! "), MsgButtons::OkOnly);
        m_caption = QString::fromUtf8(kRebuildAgainCaption);
        close();
        return;
    }
    try {
        rebuild();
    } catch (const RuntimeError& e) {
        done(true);
        ShowError(e);
    }
}

void RebuildDB::rebuild()
{
    mdl::SetBusyPointer(true);
    m_cancelEnabled = false;
    if (m_changed) m_changed();

    const fs::path exportFolder = local(kExportFolder);
    std::error_code ec;
    removeFolderTree(QString::fromUtf8(kExportFolder));
    fs::create_directories(exportFolder, ec);
    if (!fs::is_directory(exportFolder, ec)) {
        ask(QStringLiteral("Error in creating an Export folder, Please close any open folder or files and try again"),
            MsgButtons::OkOnly);
        done(true);
        return;
    }
    m_started = true;

    if (m_programs) {
        mdl::ExchangeState& s = mdl::state();
        s.g_sExportFolder = QString::fromUtf8(mdl::kRebuildFolder);
        mdl::ExportAllObjects();
        if (!g_Bonder) throw RuntimeError(91, QStringLiteral("Object variable or With block variable not set"), "g_Bonder");
        rebuildLists<IDie>(&IBonder::get_DieNumber, &IBonder::getDieByIndex, "IDie.changeParlist");
        rebuildLists<ITray>(&IBonder::get_TrayNumber, &IBonder::getTrayByIndex, "ITray.changeParlist");
        rebuildLists<ISC>(&IBonder::get_SCNumber, &IBonder::getSingleCellByIndex, "ISC.changeParlist");
        rebuildLists<IMC>(&IBonder::get_MCNumber, &IBonder::getMultiCellByIndex, "IMC.changeParlist");
        rebuildLists<IApplication>(&IBonder::get_ApplicationsNumber, &IBonder::getApplicationByIndex,
                                   "IApplication.changeParlist");
        s.g_sExportFolder = QString::fromUtf8(mdl::kRebuildFolder);
        s.g_bForAllObjects = true;
        s.g_bOverwrite = true;
        mdl::ImportAllObjects();
        s.g_sExportFolder.clear();
    }

    if (m_machine) {
        if (!g_Equipment)
            throw RuntimeError(91, QStringLiteral("Object variable or With block variable not set"), "g_Equipment");
        const fs::path machineFile = exportFolder / kMachineFile;
        const comrt::Bstr path = bstr(QString::fromStdString(machineFile.string()));
        VARIANT_BOOL ok = VARIANT_FALSE;
        check(g_Equipment->ExportToXML(path.get(), &ok), "IEquipment.ExportToXML");
        if (ok == VARIANT_FALSE) {
            ask(QStringLiteral("Fail to export DB , please close all open files and try again"), MsgButtons::OkOnly);
            m_started = false;
            done(true);
            return;
        }
        if (!fs::is_regular_file(machineFile, ec)) {
            AddLogMessage("Export DB Error - no rebuild DB performed", 0);
            m_started = false;
            done(true);
            return;
        }
        check(g_Equipment->changeParlist(), "IEquipment.changeParlist");
        ok = VARIANT_FALSE;
        check(g_Equipment->ImportFromXML(path.get(), &ok), "IEquipment.ImportFromXML");
        if (ok == VARIANT_FALSE) {
            importFailed();
            return;
        }
    }

    done(true);
    m_started = false;
    ask(QStringLiteral("Data Base Rebuild successfully"), MsgButtons::OkOnly);
    m_caption = QString::fromUtf8(kFinishCaption);
    if (m_changed) m_changed();
}

bool RebuildDB::importFailed()
{
    if (ask(QStringLiteral("Fail to import DB!\nchoose Yes to recover your Original DB\nchoose No and close all open "
                           "files and try again"),
            MsgButtons::YesNo, QString::fromUtf8(kAttention)) != MsgAnswer::Yes) {
        done(true);
        return false;
    }
    if (!listed(local(kRecoveryFolder))) {
        noRecoveryFolder();
        done(true);
        return false;
    }
    if (ask(QString::fromUtf8(kShutDown), MsgButtons::OkCancel, QString::fromUtf8(kAttention)) != MsgAnswer::Ok) {
        m_started = true;
        g_RestoreDBPending = false;
        done(true);
        return false;
    }
    g_RestoreDBPending = true;
    done(true);
    close();
    return true;
}

void RebuildDB::cmdCancel_Click()
{
    if (m_caption != QLatin1String(kFinishCaption) && !m_started) {
        close();
        return;
    }
    if (ask(QStringLiteral("Would you like to restore your previous Data Base back?"), MsgButtons::YesNo) !=
        MsgAnswer::Yes)
        return;
    if (!listed(local(kRecoveryFolder))) {
        noRecoveryFolder();
        m_caption = QString::fromUtf8(kRebuildAgainCaption);
        m_started = false;
        if (m_changed) m_changed();
        return;
    }
    if (ask(QString::fromUtf8(kShutDown), MsgButtons::OkCancel, QString::fromUtf8(kAttention)) != MsgAnswer::Ok) {
        g_RestoreDBPending = false;
        return;
    }
    g_RestoreDBPending = true;
    m_caption = QString::fromUtf8(kRebuildAgainCaption);
    close();
}

void mnuReuildDB_Click(QWidget* owner)
{
    if (dialogs().message(QStringLiteral("Sure you want to rebuild the Data Base?\nPlease make sure you have a Quivra "
                                         "back up folder before choosing Yes"),
                          MsgButtons::YesNo, QString::fromUtf8(kAttention), MsgIcon::Exclamation,
                          owner) != MsgAnswer::Yes)
        return;
    mdl::SetBusyPointer(true);
    try {
        if (!removeFolderTree(QString::fromUtf8(kRecoveryFolder)))
            throw RuntimeError(75, QStringLiteral("Path/File access error: ") + QString::fromUtf8(kRecoveryFolder),
                               QStringLiteral("frmMainFrame.mnuReuildDB_Click"));
        const fs::path recovery = local(kRecoveryFolder);
        std::error_code ec;
        fs::create_directories(recovery, ec);
        if (ec)
            throw RuntimeError(75, QStringLiteral("Path/File access error: ") + QString::fromUtf8(kRecoveryFolder),
                               QStringLiteral("frmMainFrame.mnuReuildDB_Click"));
        if (!g_Bonder) throw RuntimeError(91, QStringLiteral("Object variable or With block variable not set"), "g_Bonder");
        VARIANT_BOOL copied = VARIANT_FALSE;
        check(g_Bonder->copyAllDB(bstr(QString::fromStdString(recovery.string())).get(), &copied), "IBonder.copyAllDB");
        mdl::SetBusyPointer(false);
        if (copied == VARIANT_FALSE) {
            dialogs().message(QStringLiteral("Error while backuping DB"), MsgButtons::OkOnly,
                              QStringLiteral("Backup Error"), MsgIcon::None, owner);
            return;
        }
    } catch (const RuntimeError& e) {
        mdl::SetBusyPointer(false);
        ShowError(e);
        return;
    }
    RebuildDBForm form(owner);
    dialogs().execDialog(form);
}

}  // namespace telvaro
