/*
 * Backs up the database, writes its objects and the machine set-up to exchange files, has the
 * server rebuild the parameter lists, and reads the files back. The menu command must finish its
 * copy into the recovery folder before the dialog opens, since that copy is what a later restore
 * relies on. Within a rebuild the order is export, check the files, write the mark, change the
 * lists, import. Failures and the Cancel button lead to questions that may set g_RestoreDBPending;
 * nothing here restores by itself. The caption, m_started and m_running together decide what the
 * next click does.
 */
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
#include "win/safe_write.h"

#include <filesystem>
#include <functional>
#include <vector>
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
    // The status of the entry itself is read, so a link whose target is gone still counts as
    // present.
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

void noRecoveryFolder()
{
    // Goes to the log pane only; the callers show no box, they just go back to an idle state.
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
    // The count is read once, before the loop, so changeParlist must not add or remove objects of
    // the kind while the indexes 0 to n-1 are walked. Both member pointers have to belong to the
    // same kind T. A missing object stops the rebuild with error 91 instead of leaving one list
    // unbuilt unnoticed.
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
    // Nothing there counts as removed, so a first run without the folder succeeds.
    if (!listed(path)) return true;
    // Read-only entries are made writable first: the removal is forced. A link is removed
    // as a link; what it points to is left alone.
    if (fs::symlink_status(path, ec).type() == fs::file_type::directory) {
        for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            // A code of its own: the loop tests ec, and one entry whose type or rights cannot be
            // handled must not end the walk for the rest.
            std::error_code kind;
            // fs::permissions follows links, so without this skip the rights of a file outside the
            // folder would be changed.
            if (it->is_symlink(kind)) continue;
            // A directory gets its rights here, before the increment descends into it.
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, kind);
        }
        // The walk yields only what lies below the folder, so the folder itself needs its own
        // call.
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path, ec);
    // The answer comes from looking again, not from the error code of remove_all.
    return !listed(path);
}

void RebuildDB::CheckMachine_Click(bool checked)
{
    // rebuild() reads m_programs early and m_machine only after the programs are through, so a
    // change in between would alter a rebuild already under way.
    if (m_running) return;
    m_machine = checked;
    if (m_changed) m_changed();
}

void RebuildDB::CheckProgramming_Click(bool checked)
{
    if (m_running) return;
    m_programs = checked;
    if (m_changed) m_changed();
}

// Takes back the busy pointer and publishes the new state. Inside a rebuild m_running is still
// true at this point, so the dialog's buttons come back only when Running is destroyed.
void RebuildDB::done(bool cancelEnabled)
{
    mdl::SetBusyPointer(false);
    m_cancelEnabled = cancelEnabled;
    if (m_changed) m_changed();
}

// Clears m_started and tells the dialog before m_close ends it, so the last state shown is the
// idle one.
void RebuildDB::close()
{
    m_started = false;
    if (m_changed) m_changed();
    if (m_close) m_close();
}

void RebuildDB::cmdRebuild_Click()
{
    // A click that reaches the dialog while a rebuild runs (queued, or through a box's own
    // event loop) is refused: the rebuild never runs inside itself.
    if (m_running) return;
    // The caption doubles as state: after a successful rebuild the same button only reminds of the
    // restart and closes, and no second rebuild starts from it.
    if (m_caption == QLatin1String(kFinishCaption)) {
        ask(QStringLiteral("Please restart the program to complete the rebuild DB process! "), MsgButtons::OkOnly);
        m_caption = QString::fromUtf8(kRebuildAgainCaption);
        close();
        return;
    }
    // Sets the flag for exactly the life of this scope and reports both changes. The destructor
    // also runs on early returns and exceptions, so the dialog cannot stay locked after a failed
    // rebuild.
    struct Running {
        RebuildDB& r;
        explicit Running(RebuildDB& owner) : r(owner)
        {
            r.m_running = true;
            if (r.m_changed) r.m_changed();
        }
        ~Running()
        {
            r.m_running = false;
            if (r.m_changed) r.m_changed();
        }
    } running(*this);
    try {
        rebuild();
    } catch (const RuntimeError& e) {
        // Pointer and Cancel are given back before the error box shows. m_started keeps the value
        // it had at the throw: if the export folder was already made it is true, and Cancel will
        // offer the restore.
        done(true);
        ShowError(e);
    }
    // Reached after success, after a refusal and after a reported RuntimeError alike, because the
    // operator has then been told the outcome. The mark is meant to outlive only a rebuild that
    // never came back to this point.
    std::error_code ec;
    fs::remove(local(kRebuildMark), ec);
}

namespace {

// The names of every object of a kind, in index order.
template <class T>
QStringList namesOfKind(HRESULT (IBonder::*count)(int32_t*), HRESULT (IBonder::*byIndex)(int32_t, T**),
                        const char* call)
{
    // Follows the same walk as rebuildLists: one count, then each index, with error 91 for a
    // missing object, so a name cannot be silently left out of the later file check.
    QStringList names;
    int32_t n = 0;
    check((g_Bonder.get()->*count)(&n), call);
    for (int32_t i = 0; i < n; ++i) {
        comrt::ComPtr<T> object;
        check((g_Bonder.get()->*byIndex)(i, object.put()), call);
        if (!object) throw RuntimeError(91, QStringLiteral("Object variable or With block variable not set"), call);
        comrt::Bstr name;
        check(object->get_Name(name.put()), call);
        names << QString::fromStdString(name.utf8());
    }
    return names;
}

// One kind of program: the extension its exchange file carries, the word used for it in messages,
// and the names found on the server.
struct ProgramKind {
    const char* extension;
    const char* word;
    QStringList names;
};

// Taken once, before the export, so the check of the names and the check of the written files run
// over the same lists.
std::vector<ProgramKind> programKinds()
{
    return {
        {mdl::kAppExt, "application",
         namesOfKind<IApplication>(&IBonder::get_ApplicationsNumber, &IBonder::getApplicationByIndex,
                                   "IBonder.getApplicationByIndex")},
        {mdl::kMCExt, "multi cell",
         namesOfKind<IMC>(&IBonder::get_MCNumber, &IBonder::getMultiCellByIndex, "IBonder.getMultiCellByIndex")},
        {mdl::kTrayExt, "tray", namesOfKind<ITray>(&IBonder::get_TrayNumber, &IBonder::getTrayByIndex, "IBonder.getTrayByIndex")},
        {mdl::kSCExt, "single cell",
         namesOfKind<ISC>(&IBonder::get_SCNumber, &IBonder::getSingleCellByIndex, "IBonder.getSingleCellByIndex")},
        {mdl::kDieExt, "die", namesOfKind<IDie>(&IBonder::get_DieNumber, &IBonder::getDieByIndex, "IBonder.getDieByIndex")},
    };
}

// The text promises that nothing was changed, so this may be called only before the first
// changeParlist. All refused objects are joined into one box, one per line.
void refuseRebuild(const QStringList& objects)
{
    ask(QStringLiteral("The Data Base was not rebuilt and nothing was changed: these objects cannot be carried "
                       "through the exchange files:\n") +
            objects.join(QLatin1Char('\n')),
        MsgButtons::OkOnly, QString(), MsgIcon::Exclamation);
}

// False when the mark could not be written. Callers must then stop before changing a list, or an
// interruption would leave no trace for the next start.
bool markRebuild()
{
    const fs::path mark = local(kRebuildMark);
    std::string why;
    return win::replaceFileContents(mark, "rebuild\n", &why);
}

}  // namespace

// The programs written out, their lists rebuilt by the server and read back. Refused: stopped
// before any change, an object that cannot be written named to the operator; ReadBackFailed:
// the read-back showed an error, the restore was offered.
RebuildDB::Programs RebuildDB::programsRebuilt()
{
    mdl::ExchangeState& s = mdl::state();
    if (!g_Bonder) throw RuntimeError(91, QStringLiteral("Object variable or With block variable not set"), "g_Bonder");
    const std::vector<ProgramKind> kinds = programKinds();
    // Every name must be a file name of its own: the read-back finds an object by its file.
    QStringList refused;
    // All kinds are checked before anything is refused, so the operator sees every bad name at
    // once and not one per attempt.
    for (const ProgramKind& kind : kinds)
        for (const QString& name : kind.names)
            if (!win::isSafeName(name.toStdString()))
                refused << QStringLiteral("%1 \"%2\": the name is no file name").arg(QString::fromUtf8(kind.word), name);
    if (!refused.isEmpty()) {
        refuseRebuild(refused);
        return Programs::Refused;
    }

    // The exchange code takes its folder from this shared state, not from an argument. Failures
    // left from an earlier export are cleared, as they would otherwise refuse this rebuild.
    s.g_sExportFolder = QString::fromUtf8(mdl::kRebuildFolder);
    s.failedExports.clear();
    mdl::ExportAllObjects();
    // Each object's file must be there before the server changes a list.
    for (const ProgramKind& kind : kinds)
        for (const QString& name : kind.names)
            if (!s.written.contains(name + QLatin1Char('.') + QString::fromUtf8(kind.extension)))
                refused << QStringLiteral("%1 \"%2\": its file was not written").arg(QString::fromUtf8(kind.word), name);
    // Two sources feed the refusal: files missing from the written set, and failures the export
    // noted itself.
    refused << s.failedExports;
    if (!refused.isEmpty()) {
        s.g_sExportFolder.clear();
        refuseRebuild(refused);
        return Programs::Refused;
    }

    // The mark goes down after the last harmless refusal and before the first changed list. If it
    // cannot be written, the throw leaves the database as it was.
    if (!markRebuild())
        throw RuntimeError(75, QStringLiteral("Path/File access error: ") + QString::fromUtf8(kRebuildMark),
                           QStringLiteral("RebuildDB.cmdRebuild_Click"));
    rebuildLists<IDie>(&IBonder::get_DieNumber, &IBonder::getDieByIndex, "IDie.changeParlist");
    rebuildLists<ITray>(&IBonder::get_TrayNumber, &IBonder::getTrayByIndex, "ITray.changeParlist");
    rebuildLists<ISC>(&IBonder::get_SCNumber, &IBonder::getSingleCellByIndex, "ISC.changeParlist");
    rebuildLists<IMC>(&IBonder::get_MCNumber, &IBonder::getMultiCellByIndex, "IMC.changeParlist");
    rebuildLists<IApplication>(&IBonder::get_ApplicationsNumber, &IBonder::getApplicationByIndex,
                               "IApplication.changeParlist");
    s.g_sExportFolder = QString::fromUtf8(mdl::kRebuildFolder);
    s.g_bForAllObjects = true;
    s.g_bOverwrite = true;
    // Faults are counted, not flagged, and the count may already stand above zero. With 3 before
    // and 4 after the import, the read-back failed; with 3 and 3 it passed.
    const int faultsBefore = s.faults;
    mdl::ImportAllObjects();
    s.g_sExportFolder.clear();
    // A read-back that showed an error box failed, whatever it read after it.
    if (s.faults != faultsBefore) {
        importFailed();
        return Programs::ReadBackFailed;
    }
    return Programs::Done;
}

// Runs the programs first and the machine set-up second, each only if its box is checked. Each
// early exit has to call done(), directly or through importFailed(), or the busy pointer would
// stay; a throw is covered by the handler in cmdRebuild_Click.
void RebuildDB::rebuild()
{
    mdl::SetBusyPointer(true);
    m_cancelEnabled = false;
    if (m_changed) m_changed();

    const fs::path exportFolder = local(kExportFolder);
    std::error_code ec;
    removeFolderTree(QString::fromUtf8(kExportFolder));
    fs::create_directories(exportFolder, ec);
    // The status is read without following links, so a link standing at this path is not accepted
    // as the export folder.
    if (!fs::is_directory(fs::symlink_status(exportFolder, ec))) {
        ask(QStringLiteral("Error in creating an Export folder, Please close any open folder or files and try again"),
            MsgButtons::OkOnly);
        done(true);
        return;
    }
    // From here on a throw leaves this true, which makes Cancel ask about the restore instead of
    // just closing.
    m_started = true;

    if (m_programs) {
        switch (programsRebuilt()) {
        case Programs::Done: break;
        case Programs::Refused:
            // Nothing was changed: nothing to restore.
            m_started = false;
            // The machine part is skipped as well, even if its box is checked.
            done(true);
            return;
        // importFailed() has already asked its questions and called done().
        case Programs::ReadBackFailed: return;
        }
    }

    if (m_machine) {
        if (!g_Equipment)
            throw RuntimeError(91, QStringLiteral("Object variable or With block variable not set"), "g_Equipment");
        const fs::path machineFile = exportFolder / kMachineFile;
        const comrt::Bstr path = bstr(QString::fromStdString(machineFile.string()));
        VARIANT_BOOL ok = VARIANT_FALSE;
        // Two answers are needed: check() looks at the call's HRESULT, and ok carries the server's
        // own verdict on the export.
        check(g_Equipment->ExportToXML(path.get(), &ok), "IEquipment.ExportToXML");
        if (ok == VARIANT_FALSE) {
            ask(QStringLiteral("Fail to export DB , please close all open files and try again"), MsgButtons::OkOnly);
            m_started = false;
            done(true);
            return;
        }
        // The file is looked for even after a good answer, because it is all that ImportFromXML
        // can read back once the lists are changed.
        if (!fs::is_regular_file(machineFile, ec)) {
            AddLogMessage("Export DB Error - no rebuild DB performed", 0);
            m_started = false;
            done(true);
            return;
        }
        // Needed here too: with only "Machine" checked, the programs part has not written the
        // mark.
        if (!markRebuild())
            throw RuntimeError(75, QStringLiteral("Path/File access error: ") + QString::fromUtf8(kRebuildMark),
                               QStringLiteral("RebuildDB.cmdRebuild_Click"));
        check(g_Equipment->changeParlist(), "IEquipment.changeParlist");
        // Reset, so that the TRUE left by the export cannot pass for the import's answer.
        ok = VARIANT_FALSE;
        check(g_Equipment->ImportFromXML(path.get(), &ok), "IEquipment.ImportFromXML");
        if (ok == VARIANT_FALSE) {
            importFailed();
            return;
        }
    }

    // The restore stays on offer although this is false, since cmdCancel_Click also looks at the
    // "Finish" caption. done() then brings the new caption to the dialog.
    m_started = false;
    ask(QStringLiteral("Data Base Rebuild successfully"), MsgButtons::OkOnly);
    m_caption = QString::fromUtf8(kFinishCaption);
    done(true);
}

// True only when the restore was armed and the dialog closed. The other ways out keep the dialog
// open with m_started still true, so the operator can try again or reach the restore through
// Cancel.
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
    if (m_running) return;
    // Closes without a question only when there is nothing to undo. A fresh dialog has "Rebuild
    // DB" and false, so it closes; after success the caption is "Finish", and after a failed
    // read-back m_started is true, so both go on to ask.
    if (m_caption != QLatin1String(kFinishCaption) && !m_started) {
        close();
        return;
    }
    if (ask(QStringLiteral("Would you like to restore your previous Data Base back?"), MsgButtons::YesNo) !=
        MsgAnswer::Yes)
        return;
    if (!listed(local(kRecoveryFolder))) {
        noRecoveryFolder();
        // Without a recovery folder there is nothing to offer, so the state goes back to idle and
        // the next Cancel closes the dialog.
        m_caption = QString::fromUtf8(kRebuildAgainCaption);
        m_started = false;
        if (m_changed) m_changed();
        return;
    }
    if (ask(QString::fromUtf8(kShutDown), MsgButtons::OkCancel, QString::fromUtf8(kAttention)) != MsgAnswer::Ok) {
        // The dialog stays open with caption and m_started untouched, so the same question can be
        // reached again.
        g_RestoreDBPending = false;
        return;
    }
    g_RestoreDBPending = true;
    m_caption = QString::fromUtf8(kRebuildAgainCaption);
    close();
}

// Does nothing unless the mark is found. It only arms the restore, after the same two consents and
// the same folder check as in the dialog.
void checkInterruptedRebuild(QWidget* owner)
{
    const fs::path mark = local(kRebuildMark);
    std::error_code ec;
    if (!listed(mark)) return;
    const MsgAnswer answer = dialogs().message(
        QStringLiteral("The last Data Base rebuild did not finish: objects may have lost their values.\n"
                       "Would you like to restore your previous Data Base back?"),
        MsgButtons::YesNo, QString::fromUtf8(kAttention), MsgIcon::Exclamation, owner);
    // Asked once: the operator has been told either way.
    fs::remove(mark, ec);
    if (answer != MsgAnswer::Yes) return;
    if (!listed(local(kRecoveryFolder))) {
        noRecoveryFolder();
        return;
    }
    if (dialogs().message(QString::fromUtf8(kShutDown), MsgButtons::OkCancel, QString::fromUtf8(kAttention),
                          MsgIcon::None, owner) != MsgAnswer::Ok)
        return;
    g_RestoreDBPending = true;
}

// Opens the dialog only after a confirmed, successful backup; a refusal, an error or a copy
// reported as failed ends the command with the rebuild not offered.
void mnuReuildDB_Click(QWidget* owner)
{
    if (dialogs().message(QStringLiteral("Sure you want to rebuild the Data Base?\nPlease make sure you have a Quivra "
                                         "back up folder before choosing Yes"),
                          MsgButtons::YesNo, QString::fromUtf8(kAttention), MsgIcon::Exclamation,
                          owner) != MsgAnswer::Yes)
        return;
    mdl::SetBusyPointer(true);
    try {
        // The old backup goes first, so files of an earlier copy cannot mix with the new one. From
        // here until copyAllDB succeeds there is no complete backup.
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
        // The pointer is given back before either the error box or the dialog appears.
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
