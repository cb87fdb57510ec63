#pragma once
// Starts other programs (the restore script, a text editor) as separate processes,
// without waiting for them. Every launch is also recorded, so the program's own code and
// its tests can see what was started.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace telvaro {

struct Launch {
    QString program;
    QStringList arguments;
    int64_t processId = 0;  // 0 when the program could not be started
};

// Starts program with arguments (no shell: arguments pass as they are) in its own process
// and session, detached from this one; it inherits no descriptor but the standard three.
// The process id, or 0 when it could not be started.
int64_t launchProcess(const QString& program, const QStringList& arguments, const QString& workingFolder = {});

// The launches of this process so far, and forgetting them (tests).
std::vector<Launch> launches();
void clearLaunches();

}  // namespace telvaro
