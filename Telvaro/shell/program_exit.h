#pragma once
// The program's orderly end. When a database restore was asked for (g_RestoreDBPending),
// the restore script installed beside the program (never one from the data root) is
// started once, with the recovery folder "C:\Quivra\RecoveryDB" and the database folder
// "C:\Quivra\QuivraDB" and this process's id (the script waits for the program to end);
// then the main window is unloaded, which ends the program.

#include <QString>

#include <functional>

namespace telvaro {

// The installed restore script: "restoreDB.sh" in the program's folder.
QString restoreScriptPath();

void ExitProgram();

// How ExitProgram unloads the main window (the main window sets it); by default every
// window closes and the event loop ends with exit code 0.
void setMainWindowUnloader(std::function<void()> unload);

// True once the restore script has been started in this process (it starts only once).
bool restoreStarted();

}  // namespace telvaro
