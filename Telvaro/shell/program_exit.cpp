/*
 * Ends the program, first starting the database restore script if one is pending. The script gets
 * the two mapped folders and this process's id, and is launched before the unloading that ends the
 * process. Unloading goes through a replaceable function, with closing the windows and leaving the
 * event loop as the default.
 */
#include "program_exit.h"

#include "globals.h"
#include "process_launcher.h"
#include "program.h"

#include "win/paths.h"

#include <QApplication>
#include <QDir>

#include <cstdio>

#include <unistd.h>

namespace telvaro {

namespace {

const char* const kRestoreScript = "restoreDB.sh";
const char* const kRecoveryFolder = "C:\\Quivra\\RecoveryDB";
const char* const kDatabaseFolder = "C:\\Quivra\\QuivraDB";

std::function<void()>& unloader()
{
    static std::function<void()> u;
    return u;
}

bool g_restoreStarted = false;

void startRestore()
{
    if (g_restoreStarted) return;
    // Set before the attempt, so a second ExitProgram does not launch again even when the first
    // launch failed.
    g_restoreStarted = true;
    const QString recovery = QString::fromStdString(win::mapPath(kRecoveryFolder).string());
    const QString database = QString::fromStdString(win::mapPath(kDatabaseFolder).string());
    const QString script = restoreScriptPath();
    // The program ends all the same when the script cannot be started; the line says why.
    if (recovery.isEmpty() || database.isEmpty() ||
        launchProcess(script, {recovery, database, QString::number(::getpid())}, QDir::homePath()) == 0)
        std::fprintf(stderr, "Telvaro: the database restore %s could not be started\n",
                     script.toLocal8Bit().constData());
}

}  // namespace

QString restoreScriptPath()
{
    return QDir(programFolder()).filePath(QString::fromLatin1(kRestoreScript));
}

void ExitProgram()
{
    if (g_RestoreDBPending) startRestore();
    // An installed unloader takes over completely: it must end the program itself, as the lines
    // below are then skipped. An empty function brings the default back.
    if (unloader()) {
        unloader()();
        return;
    }
    QApplication::closeAllWindows();
    QCoreApplication::exit(0);
}

void setMainWindowUnloader(std::function<void()> unload)
{
    unloader() = std::move(unload);
}

bool restoreStarted()
{
    return g_restoreStarted;
}

}  // namespace telvaro
