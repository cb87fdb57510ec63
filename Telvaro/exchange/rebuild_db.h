#pragma once
// The database rebuild: the whole database copied to the recovery folder, the programs and
// the machine set-up written to exchange files, every parameter list rebuilt by the server,
// and everything read back silently. A failed read-back, or the operator's wish afterwards,
// arms the restore of the recovery folder that the program's exit runs (g_RestoreDBPending).
//
//   telvaro::mnuReuildDB_Click(&mainWindow);   // confirms, backs up, opens the dialog
//
// RebuildDB holds the dialog's state and commands; RebuildDBForm shows it.

#include <QString>

#include <functional>

class QWidget;

namespace telvaro {

inline constexpr const char* kRecoveryFolder = "C:\\Quivra\\RecoveryDB";
inline constexpr const char* kExportFolder = "C:\\Quivra\\export";
inline constexpr const char* kMachineFile = "machine.xml";
// Stands while a rebuild changes the database; found at the next start, it tells that the
// rebuild was cut short.
inline constexpr const char* kRebuildMark = "C:\\Quivra\\RebuildDB.running";
inline constexpr const char* kRebuildCaption = "Rebuild DB";
inline constexpr const char* kRebuildAgainCaption = "Rebuild";
inline constexpr const char* kFinishCaption = "Finish";

class RebuildDB {
public:
    // close: ends the dialog.
    explicit RebuildDB(std::function<void()> close) : m_close(std::move(close)) {}

    void CheckMachine_Click(bool checked);
    void CheckProgramming_Click(bool checked);
    void cmdRebuild_Click();
    void cmdCancel_Click();

    bool machine() const { return m_machine; }
    bool programs() const { return m_programs; }
    bool rebuildEnabled() const { return m_machine || m_programs; }
    bool cancelEnabled() const { return m_cancelEnabled; }
    const QString& rebuildCaption() const { return m_caption; }
    bool started() const { return m_started; }
    // True while a rebuild runs: the dialog's actions are disabled and refused.
    bool running() const { return m_running; }
    // Whenever the state shown changes.
    void setChanged(std::function<void()> changed) { m_changed = std::move(changed); }

private:
    enum class Programs { Done, Refused, ReadBackFailed };
    void rebuild();
    Programs programsRebuilt();
    bool importFailed();
    void done(bool cancelEnabled);
    void close();

    std::function<void()> m_close;
    std::function<void()> m_changed;
    bool m_machine = false;
    bool m_programs = false;
    bool m_cancelEnabled = true;
    bool m_started = false;
    bool m_running = false;
    QString m_caption = QString::fromUtf8(kRebuildCaption);
};

// The menu command "Rebuild DB".
void mnuReuildDB_Click(QWidget* owner);

// A folder emptied and removed, read-only files too; links are removed, never followed.
// False when something stays.
bool removeFolderTree(const QString& systemPath);

// At the program's start: a rebuild cut short (the program ended during it) is reported and
// the restore of the recovery folder offered.
void checkInterruptedRebuild(QWidget* owner);

}  // namespace telvaro
