/*
 * Drives a backup and restore wizard of four pages: direction, scope, folder and, for restored
 * applications, which of them to keep. ShowPage turns m_nPage into a View, and cmdNext_Click reads
 * the answer in m_chosen, stores it and moves on. The server work of the folder page is done in
 * folderStep. m_bRestoreDBOpen records that restored applications are still waiting for a
 * decision, so that Cancel knows to close them.
 */
#include "exchange/back_rest.h"

#include "shell/dialog_service.h"
#include "shell/error_box.h"
#include "shell/forms.h"
#include "shell/globals.h"
#include "shell/work_area.h"

#include "comrt/com_ptr.h"
#include "comrt/variant.h"

namespace telvaro {

namespace {

constexpr const char* kFailed = "Operation faild! Try again!";

comrt::Bstr bstr(const QString& text)
{
    return comrt::Bstr(text.toStdString());
}

IBonder& bonder()
{
    if (!g_Bonder) throw RuntimeError(91, QStringLiteral("Object variable or With block variable not set"), "g_Bonder");
    return *g_Bonder.get();
}

void failed()
{
    dialogs().message(QString::fromUtf8(kFailed), MsgButtons::OkOnly, {}, MsgIcon::Exclamation);
}

}  // namespace

void BackRest::changed()
{
    if (m_changed) m_changed();
}

void BackRest::close()
{
    if (m_close) m_close();
}

void BackRest::ShowPage()
{
    // Edited as a copy and stored whole at the end, so a page needs to set only what it changes;
    // captions of hidden options simply stay.
    View v = m_view;
    switch (m_nPage) {
    case 0:
        v.captions = {QStringLiteral("Backup"), QStringLiteral("Restore"), v.captions[2]};
        v.shown = {true, true, false};
        v.folderShown = false;
        v.namesShown = false;
        m_chosen = 0;
        break;
    case 1:
        v.captions = {QStringLiteral("All"), QStringLiteral("Equipment"), QStringLiteral("Programming")};
        // A backup copies the whole database: the other scopes only restore.
        v.shown = {true, !m_bBackup, !m_bBackup};
        v.folderShown = false;
        v.namesShown = false;
        m_chosen = 0;
        break;
    case 2:
        v.shown = {false, false, false};
        v.folderShown = true;
        v.namesShown = false;
        break;
    default: {
        v.captions[0] = QStringLiteral("All");
        v.captions[1] = QStringLiteral("Selected");
        v.shown = {true, true, false};
        v.folderShown = false;
        v.namesShown = true;
        m_chosen = 0;
        comrt::Bstr list;
        check(bonder().get_listRestoreApplication(list.put()), "IBonder.listRestoreApplication");
        // The names arrive in one string: "A1|A2|A3" becomes three entries.
        m_sAppNames = QString::fromStdString(list.utf8()).split(QLatin1Char('|'));
        break;
    }
    }
    m_view = v;
    changed();
    // Comes after the view is stored, because it notifies again. It rebuilds the label for the
    // folder already held, with the prefix of the direction just chosen.
    if (m_nPage == 2) Dir1_Change(m_folder);
}

void BackRest::Dir1_Change(const QString& folder)
{
    m_folder = folder;
    m_pathLabel = (m_bBackup ? QStringLiteral("Backup Path: ") : QStringLiteral("Restore Path: ")) + folder;
    changed();
}

void BackRest::cmdNext_Click()
{
    switch (m_nPage) {
    case 0:
        // Must be read before ShowPage, which sets m_chosen back to 0 for the next page.
        m_bBackup = m_chosen == 0;
        m_nPage = 1;
        ShowPage();
        return;
    case 1:
        // Becomes the case folderStep runs: 0 everything, 1 equipment, 2 programming. A backup is
        // fixed at 0.
        m_nAction = m_bBackup ? 0 : m_chosen;
        // Programming has one more page after the folder, so its button becomes "Finish" only in
        // folderStep.
        if (m_nAction != 2) m_nextCaption = QStringLiteral("Finish");
        m_nPage = 2;
        ShowPage();
        return;
    case 2:
        folderStep();
        return;
    default:
        break;
    }
    // Page 3.
    if (m_chosen == 0) {
        comrt::Bstr none = bstr(QString());
        check(bonder().addRestoreAllApp(none.put()), "IBonder.addRestoreAllApp");
        // Cleared once the call has passed, so a later Cancel does not ask the server to close the
        // restore database.
        m_bRestoreDBOpen = false;
        ShowProgrammingPage();
        close();
        return;
    }
    // Returns with the page and the restore database still open, so the user can choose a name and
    // press the button again.
    if (m_appName.isEmpty()) {
        dialogs().message(QStringLiteral("Please select application to restore"), MsgButtons::OkOnly);
        return;
    }
    comrt::Bstr newName;
    VARIANT_BOOL done = VARIANT_FALSE;
    check(bonder().addRestoreSelectedApp(bstr(m_appName).get(), newName.put(), &done), "IBonder.addRestoreSelectedApp");
    m_bRestoreDBOpen = false;
    // The server may save under another name than the chosen one, so the message shows the name it
    // returned.
    if (done != VARIANT_FALSE)
        dialogs().message(QStringLiteral("The selected application was saved with name : ") +
                              QString::fromStdString(newName.utf8()),
                          MsgButtons::OkOnly);
    ShowProgrammingPage();
    close();
}

// True means the wizard closed or moved to page 3; false means page 2 stays, to try again or pick
// another folder. Action 0 closes and gives true even after an error message.
bool BackRest::folderStep()
{
    const comrt::Bstr folder = bstr(m_folder);
    VARIANT_BOOL done = VARIANT_FALSE;
    switch (m_nAction) {
    case 0:
        if (m_bBackup) {
            check(bonder().copyAllDB(folder.get(), &done), "IBonder.copyAllDB");
            if (done == VARIANT_FALSE)
                dialogs().message(QStringLiteral("Error while backuping DB"), MsgButtons::OkOnly,
                                  QStringLiteral("Backup Error"));
        } else {
            check(bonder().restoreALLDB(folder.get(), &done), "IBonder.restoreALLDB");
            if (done != VARIANT_FALSE)
                dialogs().message(QStringLiteral("Restart the program to finish backup"), MsgButtons::OkOnly,
                                  QStringLiteral("Restore"));
            else
                dialogs().message(QStringLiteral("Error while restoring DB"), MsgButtons::OkOnly,
                                  QStringLiteral("Restore Error"));
        }
        close();
        return true;
    case 1:
        if (!g_Equipment)
            throw RuntimeError(91, QStringLiteral("Object variable or With block variable not set"), "g_Equipment");
        check(g_Equipment->RestoreEquipment(folder.get(), &done), "IEquipment.RestoreEquipment");
        if (done == VARIANT_FALSE) {
            failed();
            return false;
        }
        close();
        return true;
    default:
        check(bonder().restoreAllApplications(folder.get(), &done), "IBonder.restoreAllApplications");
        if (done == VARIANT_FALSE) {
            failed();
            return false;
        }
        // Set before ShowPage, which calls the server for the names: should that fail, Cancel
        // still closes the restore database.
        m_bRestoreDBOpen = true;
        m_nPage = 3;
        m_nextCaption = QStringLiteral("Finish");
        ShowPage();
        return true;
    }
}

void BackRest::cmdCancel_Click()
{
    // The database is open only between a successful restoreAllApplications and the end of page 3;
    // on other ways out there is nothing to close.
    if (m_bRestoreDBOpen) {
        VARIANT_BOOL closed = VARIANT_FALSE;
        check(bonder().closeRestoreDB(&closed), "IBonder.closeRestoreDB");
        m_bRestoreDBOpen = false;
    }
    close();
}

}  // namespace telvaro
