#pragma once
// The engine's session: brings the server up when the client starts Equipment and takes it
// down when the last reference goes.
//
// Start-up (the constructor): COM for the calling thread, the database engine, a backup
// database left by an earlier restore applied onto the main one ("QuivraDBBACKUP" and
// "QuivraDB" on the server "LOCAL"), the main database opened (created only on a data root
// that holds neither database), the process-wide locks, the equipment root read or created
// with its machine options, and the root's members. A database that cannot be opened ends
// the process through the runtime's fatal-error hook: "Database Error " and the status,
// under the title "DataBase Error", exit code 1.
//
// The session's members are defined in engine/root; the accessors below in db.
//
// Shut-down (the destructor): the root released with every member and device, the
// database and its engine, COM, then the motion-controller connections and the locks.
//
// Process-wide state lives as long as the session: the main database, the root, the
// session itself and the two locks (see the accessors below).

#include "engine/db/equipment.h"
#include "win/sync.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <vector>

class EquipmentSession;
struct IAssistant;
struct ICheckList;
struct ILog;
class Log;

namespace engine {

inline constexpr const char* kServerName = "LOCAL";
inline constexpr const char* kMainDatabaseName = "QuivraDB";
inline constexpr const char* kBackupDatabaseName = "QuivraDBBACKUP";
inline constexpr const char* kDatabaseErrorText = "Database Error ";
inline constexpr const char* kDatabaseErrorTitle = "DataBase Error";

// Opens the named database of "LOCAL" with the repair retries: a base that needs recovery
// is forced out of recovery and re-indexed once, a damaged one repaired once, and asked
// for again. The connection, or null; status (when given) receives the last result.
PtBase* openDatabase(const PtString& name, int* status = nullptr);

// File walks over one folder level and below. Each returns 1 on success and 0 at the first
// failure. Patterns are "*.*" (everything) or "*.ext".
int deleteFilesByPattern(const std::filesystem::path& folder, const std::string& pattern);
// Copies folders and regular files only: a symbolic link (which may name a file outside
// the data root), a device, pipe or socket is not followed or copied; it is left out and
// added to skipped when given.
int copyFilesByPattern(const std::string& pattern, const std::filesystem::path& source,
                       const std::filesystem::path& target,
                       std::vector<std::filesystem::path>* skipped = nullptr);
// Replaces the database files of target by those of source. Refused (0, nothing touched)
// unless source holds an objects.dat that is a regular file and opens as a database (and
// an objects.idx, when there is one, that is a regular file too). Only regular files are
// copied. The files go to a sibling temporary folder first, which then takes target's
// place by rename; the old folder is kept until the swap succeeded, so a failure leaves
// target as it was.
int copyDatabaseFiles(const std::string& pattern, const std::filesystem::path& source,
                      const std::filesystem::path& target);

// A sibling name of folder that nothing uses yet: "<folder>.<tag>", then with 1, 2, ...
std::filesystem::path freeSibling(const std::filesystem::path& folder, const std::string& tag);

// Puts the folder staged in target's place in one step where the file system allows it
// (a process killed meanwhile leaves target old or new, never a mix); the old content is
// removed. old names a free sibling for file systems that cannot exchange two folders.
// False, target unchanged, when the swap failed.
bool swapFolderIn(const std::filesystem::path& staged, const std::filesystem::path& target,
                  const std::filesystem::path& old);

// Puts a database into external backup mode for a scope; the mode ends on every path.
class ExternalBackupScope {
public:
    explicit ExternalBackupScope(PtBase* base);
    ~ExternalBackupScope();
    ExternalBackupScope(const ExternalBackupScope&) = delete;
    ExternalBackupScope& operator=(const ExternalBackupScope&) = delete;
    bool active() const { return m_active; }

private:
    PtBase* m_base;
    bool m_active = false;
};

// Copies every file of folder over the main database's files while the database is in
// external backup mode (copyDatabaseFiles with "*.*"); 1 on success. With refusal given,
// a successful copy makes the open database refuse every later store with that reason
// before the backup mode ends, so no store slips into the replaced files.
int copyAllDatabaseBack(PtBase* main, const std::filesystem::path& folder, const std::string* refusal = nullptr);

// Applies a backup folder's vision models ("*.mmo") onto the main folder: staged beside
// the main folder and verified, then swapped in; the backup folder is emptied only when
// every step succeeded. An empty text on success, otherwise what failed (nothing of the
// main folder's models is lost). Entries that are not regular files are not applied; they
// are added to skipped when given.
std::string applyBackupModels(const std::filesystem::path& backupFolder,
                              const std::filesystem::path& mainFolder,
                              std::vector<std::filesystem::path>* skipped = nullptr);

// Process-wide state; null outside a session.
PtBase* mainDatabase();
Equipment* equipmentRoot();
// Changes with every root set (a session's start and end): a session that starts where an
// ended one's root and devices lay is still told apart from it.
uint64_t equipmentRootSerial();
::EquipmentSession* equipmentSession();
// The lock around the reel feeder's output switching; valid while a session exists. The
// lock around motion-controller library calls is process-wide (devices/io/acs_connections.h).
win::CriticalSection* reelFeederLock();
// True while the running session's root has vision enabled.
bool rootVisionEnabled();
// The running session's kind of machine; false outside a session.
bool rootPelsiraMachine();
bool rootDispenserMachine();

// Set by the session's start-up and shutdown (engine/root) only.
PtBase* exchangeMainDatabase(PtBase* base);
void setEquipmentRoot(Equipment* root);
void setEquipmentSession(::EquipmentSession* session);
win::CriticalSection* exchangeReelFeederLock(win::CriticalSection* lock);

}  // namespace engine

namespace engine::rootmembers {

// Guards the root's bonder pointer for readers on device threads (an axis worker reading
// the bonder's parameters): the pointer is set and cleared under it exclusively, and a
// reader holds it shared for as long as it uses the bonder, so the close never frees a
// bonder in use. Held only for short reads, never while waiting for a device.
std::shared_mutex& bonderLock();

}  // namespace engine::rootmembers

class EquipmentSession {
public:
    // The start-up sequence; returns only when the whole machine is up. One session runs
    // in a process at a time: a second one throws SessionRunning and touches nothing.
    EquipmentSession();
    struct SessionRunning : std::runtime_error {
        SessionRunning() : std::runtime_error("an equipment session is already running") {}
    };
    // Takes everything down.
    ~EquipmentSession();
    EquipmentSession(const EquipmentSession&) = delete;
    EquipmentSession& operator=(const EquipmentSession&) = delete;

    Equipment* root() const { return m_root; }
    // The debugger text of the start-up's timing.
    const std::string& timingText() const { return m_timing; }
    // What the backup apply reported (empty when nothing failed).
    const std::string& backupReport() const { return m_backupReport; }

    // Wrappers of the root's members, one added reference each; null while the member
    // does not exist.
    ILog* getLogger();
    // The process-wide assistant's and check list's wrappers.
    IAssistant* getAssistant();
    ICheckList* getCheckList();

    // The root's flags and options.
    int getVisionEnabled() { return m_root->getVisionEnabled(); }
    void putVisionEnabled(int v) { m_root->putVisionEnabled(v); }
    int getNeedStopAfterAlign() { return m_root->getNeedStopAfterAlign(); }
    void putNeedStopAfterAlign(int v) { m_root->putNeedStopAfterAlign(v); }
    int getMultisysEnabled() { return m_root->getMultisysEnabled(); }
    void putMultisysEnabled(int v) { m_root->putMultisysEnabled(v); }
    int getSCEnabled() { return m_root->getSCEnabled(); }
    void putSCEnabled(int v) { m_root->putSCEnabled(v); }
    int getSilverSinteringEnabled() { return m_root->getSilverSinteringEnabled(); }
    void putSilverSinteringEnabled(int v) { m_root->putSilverSinteringEnabled(v); }
    int getPreciserEnabled() { return m_root->getPreciserEnabled(); }
    void putPreciserEnabled(int v) { m_root->putPreciserEnabled(v); }
    int getDispensingMachine() { return m_root->isDispenserMachine(); }
    void putDispensingMachine(int v) { m_root->setDispenserMachine(v); }
    int getULCexists() { return m_root->isULCExists(); }
    void putULCexists(int v) { m_root->setULCExists(v); }
    int getTRSexists() { return m_root->isTRSExists(); }
    void putTRSexists(int v) { m_root->setTRSExists(v); }
    int getTPelsiraMachine() { return m_root->isPelsiraMachine(); }
    void putTPelsiraMachine(int v) { m_root->setPelsiraMachine(v); }

    void changeParlist() { m_root->changeParlist(); }
    // The root's answer (1 restored, 0 nothing changed). The log the restore replaced
    // leaves memory: the session's hold moves to the new current log.
    int RestoreEquipment(const PtString& path);
    // Releases the root's members from memory (Equipment::destroy); 1.
    int destroy();

    // The machine set-up file (setup_file.cpp). Export: 1 when the file was written (under
    // a temporary name, then renamed). Import: every element read is checked first, then
    // each owner reads its element in file order; 1 when all was read. 0, with a log line
    // naming the file and what failed, otherwise; a refused file changes nothing.
    int ExportToXML(const PtString& path);
    int ImportFromXML(const PtString& path);

private:
    void start();
    void close();
    [[noreturn]] void fail(int status);
    void applyBackup(const PtString& backupName, int& status);
    void fetchRoot();
    // Creates the missing members of the root; true when the root changed.
    bool createRoots();
    // Hands the machine options and the bonder's axis settings to the controller axes.
    void applyMachineSettings();

    Equipment* m_root = nullptr;
    Log* m_log = nullptr;  // held while the session lives
    bool m_rootCreated = false;
    bool m_claimed = false;  // this session holds the process's one session slot
    bool m_comInitialised = false;
    bool m_poetInitialised = false;
    bool m_backupFound = false;  // the data root holds a backup database, opened or not
    std::string m_timing;
    std::string m_backupReport;
    std::vector<std::filesystem::path> m_backupSkipped;  // backup entries not copied
};
