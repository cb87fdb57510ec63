#pragma once
// The program's entry and its end.

#include <QString>

namespace telvaro {

// Shows the program's first window (the splash and login window) and returns; the
// program runs on while one of its windows is open.
void Main();

// The folder the program is installed in (the executable's folder); files installed
// beside the program (the restore script) are taken from here, never from the data root.
// Tests may point it elsewhere; an empty folder restores the default.
QString programFolder();
void setProgramFolder(const QString& folder);

}  // namespace telvaro
