#include "engine/db/equipment_session.h"

#include "com/devoziv_lib.h"
#include "engine/db/log.h"
#include "engine/db/restore_database.h"
#include "engine/db/root_members.h"
#include "engine/devices/axes/hw_axis.h"
#include "engine/devices/core/trace.h"
#include "engine/devices/io/acs_connections.h"
#include "engine/wizards/assistant.h"
#include "engine/wizards/check_list.h"
#include "win/clock.h"
#include "win/notify.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <utility>
#include <atomic>
#include <cctype>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace engine {
namespace {

std::atomic<PtBase*> g_mainDatabase{nullptr};
std::atomic<Equipment*> g_root{nullptr};
std::atomic<::EquipmentSession*> g_session{nullptr};
std::atomic<bool> g_sessionClaimed{false};
// Made at the session's start, deleted at its close; a process that ends without closing
// leaves it to the reel feeders' threads that still run.
std::atomic<win::CriticalSection*> g_reelFeederLock{nullptr};

bool isDamaged(int status)
{
    return status == -2068 || status == -2069 || status == -2074 || status == -2077 || status == -2078;
}

// "*.*" matches everything; "*.ext" names ending in ".ext" (case-insensitive, as the
// system's file system compares).
bool matches(const std::string& name, const std::string& pattern)
{
    if (pattern == "*.*" || pattern == "*")
        return true;
    if (pattern.rfind("*", 0) != 0)
        return name == pattern;
    const std::string suffix = pattern.substr(1);
    if (name.size() < suffix.size())
        return false;
    return std::equal(suffix.rbegin(), suffix.rend(), name.rbegin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

std::vector<fs::directory_entry> listMatching(const fs::path& folder, const std::string& pattern, bool& ok)
{
    std::vector<fs::directory_entry> out;
    std::error_code ec;
    ok = true;
    fs::directory_iterator it(folder, ec);
    if (ec) {
        ok = false;
        return out;
    }
    for (const auto& entry : it) {
        if (matches(entry.path().filename().string(), pattern))
            out.push_back(entry);
    }
    std::sort(out.begin(), out.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    return out;
}

bool isRealFolder(const fs::directory_entry& entry)
{
    std::error_code ec;
    return entry.is_directory(ec) && !entry.is_symlink(ec);
}

// A file of its own in the folder: not a link (which could name a file anywhere), not a
// device, pipe or socket. Only these are copied.
bool isRegularFile(const fs::path& path)
{
    std::error_code ec;
    return fs::symlink_status(path, ec).type() == fs::file_type::regular;
}

// A free sibling name of folder with the given tag.
fs::path siblingName(const fs::path& folder, const std::string& tag)
{
    fs::path base = folder;
    if (!base.has_filename())
        base = base.parent_path();
    for (int i = 0;; ++i) {
        fs::path candidate = base.parent_path() / (base.filename().string() + "." + tag + (i ? std::to_string(i) : ""));
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(candidate, ec)))
            return candidate;
    }
}

}  // namespace

fs::path freeSibling(const fs::path& folder, const std::string& tag) { return siblingName(folder, tag); }

// Puts the folder staged in target's place. An existing target trades places with the
// staged folder in one step (renameat2 RENAME_EXCHANGE), so a process killed at any
// moment leaves target either old or new; where the file system cannot exchange, target
// is moved aside to old first. The old content is removed afterwards.
bool swapFolderIn(const fs::path& staged, const fs::path& target, const fs::path& old)
{
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(target, ec))) {
        fs::rename(staged, target, ec);
        return !ec;
    }
    if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
        fs::remove_all(staged, ec);  // now the old content
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return false;
    fs::rename(target, old, ec);
    if (ec)
        return false;
    fs::rename(staged, target, ec);
    if (ec) {
        std::error_code back;
        fs::rename(old, target, back);
        return false;
    }
    fs::remove_all(old, ec);
    return true;
}

namespace {

bool sameFiles(const fs::path& a, const fs::path& b)
{
    std::error_code ec1, ec2;
    auto sa = fs::file_size(a, ec1);
    auto sb = fs::file_size(b, ec2);
    return !ec1 && !ec2 && sa == sb;
}

}  // namespace

PtBase* mainDatabase() { return g_mainDatabase.load(); }
Equipment* equipmentRoot() { return g_root.load(); }
::EquipmentSession* equipmentSession() { return g_session.load(); }
win::CriticalSection* reelFeederLock() { return g_reelFeederLock.load(); }

PtBase* openDatabase(const PtString& name, int* status)
{
    PtBase* base = nullptr;
    int rc = PtRoot::GetBase(kServerName, name, base, 2);
    if (rc < 0)
        PtRoot::UngetBase(base);
    if (rc == odb::PT_ERR_NEEDS_RECOVERY) {
        auto connection = std::make_unique<PtBase>();
        const bool connected = connection->Connect(kServerName) == 0;
        if (connected) {
            connection->ForceNoRecovery(name);
            connection->ReIndex(name, 1, nullptr);
            connection->Disconnect();
        }
        connection.reset();
        if (connected) {
            rc = PtRoot::GetBase(kServerName, name, base, 2);
            if (rc < 0)
                PtRoot::UngetBase(base);
        }
    }
    if (isDamaged(rc)) {
        auto connection = std::make_unique<PtBase>();
        if (connection->Connect(kServerName) == 0) {
            const int repaired = connection->Repair(name, 1, nullptr);
            connection->Disconnect();
            if (repaired >= 0) {
                rc = PtRoot::GetBase(kServerName, name, base, 2);
                if (rc < 0)
                    PtRoot::UngetBase(base);
            }
        }
    }
    if (status)
        *status = rc;
    if (rc < 0 || !base)
        return nullptr;
    base->EnableRecovery();
    return base;
}

int deleteFilesByPattern(const fs::path& folder, const std::string& pattern)
{
    bool listed = false;
    auto entries = listMatching(folder, pattern, listed);
    if (!listed)
        return 1;
    for (const auto& entry : entries) {
        std::error_code ec;
        if (isRealFolder(entry)) {
            if (!deleteFilesByPattern(entry.path(), pattern))
                return 0;
            if (!fs::remove(entry.path(), ec) || ec)
                return 0;
        } else if (!fs::remove(entry.path(), ec) || ec) {
            return 0;
        }
    }
    return 1;
}

int copyFilesByPattern(const std::string& pattern, const fs::path& source, const fs::path& target,
                       std::vector<fs::path>* skipped)
{
    bool listed = false;
    auto entries = listMatching(source, pattern, listed);
    if (!listed)
        return 1;
    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().string();
        std::error_code ec;
        const bool folder = isRealFolder(entry);
        traceLog("File name: " + name, DEBUG_LOG);
        traceLog("FindFileData.dwFileAttributes: " + std::to_string(folder ? 16 : 32), DEBUG_LOG);
        if (folder) {
            const fs::path sub = target / name;
            if (!fs::create_directory(sub, ec) || ec)
                return 0;
            if (!copyFilesByPattern(pattern, entry.path(), sub, skipped))
                return 0;
        } else if (!isRegularFile(entry.path())) {
            traceLog("File skipped, not a regular file: " + entry.path().string(), DEBUG_LOG);
            if (skipped)
                skipped->push_back(entry.path());
        } else if (!fs::copy_file(entry.path(), target / name, fs::copy_options::overwrite_existing, ec) || ec) {
            return 0;
        }
    }
    return 1;
}

int copyDatabaseFiles(const std::string& pattern, const fs::path& source, const fs::path& target)
{
    std::error_code ec;
    // The database files themselves must be files of the source folder: a link would
    // bring in a file from elsewhere, and skipping one would leave the copy incomplete.
    if (!isRegularFile(source / "objects.dat"))
        return 0;
    if (fs::exists(fs::symlink_status(source / "objects.idx", ec)) && !isRegularFile(source / "objects.idx"))
        return 0;
    {
        // The source must open as a database, not only hold a file of that name.
        PtBase* probe = nullptr;
        const int rc = PtRoot::GetBase(kServerName, PtString(source.string()), probe, 2);
        if (rc < 0 || !probe) {
            PtRoot::UngetBase(probe);
            return 0;
        }
        PtRoot::UngetBase(probe);
    }
    const fs::path staging = siblingName(target, "incoming");
    const fs::path old = siblingName(target, "previous");
    auto dropStaging = [&] { fs::remove_all(staging, ec); };
    if (!fs::create_directories(staging, ec) || ec)
        return 0;
    bool listed = false;
    for (const auto& entry : listMatching(source, pattern, listed)) {
        if (!isRegularFile(entry.path()))
            continue;  // folders, links and special files are not database files
        const fs::path to = staging / entry.path().filename();
        bool copied = fs::copy_file(entry.path(), to, fs::copy_options::overwrite_existing, ec) && !ec;
        const std::string name = entry.path().filename().string();
        if (!copied && (name == "objects.dat" || name == "objects.idx"))
            copied = fs::copy_file(entry.path(), to, fs::copy_options::overwrite_existing, ec) && !ec;
        if (!copied || !sameFiles(entry.path(), to)) {
            dropStaging();
            return 0;
        }
    }
    if (!listed) {
        dropStaging();
        return 0;
    }
    if (!swapFolderIn(staging, target, old)) {
        dropStaging();
        return 0;
    }
    return 1;
}

ExternalBackupScope::ExternalBackupScope(PtBase* base) : m_base(base)
{
    m_active = m_base && m_base->BeginExternalBackup() == 0;
}

ExternalBackupScope::~ExternalBackupScope()
{
    if (m_active)
        m_base->EndExternalBackup();
}

int copyAllDatabaseBack(PtBase* main, const fs::path& folder, const std::string* refusal)
{
    if (!main)
        return 0;
    ExternalBackupScope backup(main);
    if (!backup.active())
        return 0;
    const int copied = copyDatabaseFiles("*.*", folder, fs::path(main->GetPhysicalName().str()));
    if (copied == 1 && refusal)
        main->refuseWrites(*refusal);
    return copied;
}

std::string applyBackupModels(const fs::path& backupFolder, const fs::path& mainFolder,
                              std::vector<fs::path>* skipped)
{
    std::error_code ec;
    const fs::path staged = siblingName(mainFolder, "models-incoming");
    const fs::path previous = siblingName(mainFolder, "models-previous");
    auto cleanUp = [&] {
        fs::remove_all(staged, ec);
        fs::remove_all(previous, ec);
    };
    // 1. Stage the backup's models and check each copy.
    if (!fs::create_directories(staged, ec) || ec)
        return "Backup models not applied: cannot create " + staged.string();
    if (!copyFilesByPattern("*.mmo", backupFolder, staged, skipped)) {
        cleanUp();
        return "Backup models not applied: copy from " + backupFolder.string() + " failed";
    }
    bool listed = false;
    for (const auto& entry : listMatching(backupFolder, "*.mmo", listed)) {
        if (isRegularFile(entry.path()) && !sameFiles(entry.path(), staged / entry.path().filename())) {
            cleanUp();
            return "Backup models not applied: " + entry.path().filename().string() + " differs after copy";
        }
    }
    // 2. Move the main folder's models aside, then the staged ones in; undo on failure.
    if (!fs::create_directories(previous, ec) || ec) {
        cleanUp();
        return "Backup models not applied: cannot create " + previous.string();
    }
    std::vector<fs::path> movedAside;
    std::vector<fs::path> movedIn;
    auto undo = [&] {
        std::error_code e;
        for (const fs::path& p : movedIn)
            fs::remove_all(p, e);
        for (const fs::path& name : movedAside)
            fs::rename(previous / name, mainFolder / name, e);
        cleanUp();
    };
    for (const auto& entry : listMatching(mainFolder, "*.mmo", listed)) {
        fs::rename(entry.path(), previous / entry.path().filename(), ec);
        if (ec) {
            undo();
            return "Backup models not applied: cannot move " + entry.path().string();
        }
        movedAside.push_back(entry.path().filename());
    }
    for (const auto& entry : listMatching(staged, "*.mmo", listed)) {
        const fs::path to = mainFolder / entry.path().filename();
        fs::rename(entry.path(), to, ec);
        if (ec) {
            undo();
            return "Backup models not applied: cannot move " + entry.path().filename().string() + " in";
        }
        movedIn.push_back(to);
    }
    cleanUp();
    // 3. Only now is the backup used up.
    if (!deleteFilesByPattern(backupFolder, "*.*"))
        return "Backup applied but its folder " + backupFolder.string() + " could not be emptied";
    return {};
}

}  // namespace engine

using namespace engine;

EquipmentSession::EquipmentSession()
{
    // The process-wide state (databases, root, locks) belongs to the running session.
    if (g_sessionClaimed.exchange(true))
        throw SessionRunning();
    m_claimed = true;
    try {
        start();
    } catch (...) {
        close();  // nothing of a half-made session stays behind
        throw;
    }
}

void EquipmentSession::start()
{
    // 1-2. COM for this thread, the database engine.
    m_comInitialised = SUCCEEDED(CoInitialize(nullptr));
    PtParameterSet params;
    params.Add("EnableMultiThreading", "1");
    params.Add("ClientName", "Telvaro");
    int status = InitPOET(0, &params, 1);
    m_poetInitialised = status >= 0;
    // 3. No restore is in progress at start: a reference left from before would make the
    // device factory look its devices up in that database and create none.
    setRestoreDatabase(nullptr);
    setRestoredRoot(nullptr);
    // 4-6. The backup database, when one was left by a restore.
    PtString backupName;
    PtRoot::MapName(kServerName, kBackupDatabaseName, backupName);
    m_timing = "Time before OpenDataBase Back " + std::to_string(GetTickCount());
    if (status >= 0)
        applyBackup(backupName.empty() ? PtString(kBackupDatabaseName) : backupName, status);
    m_timing += "/n Time after OpenDataBase Back " + std::to_string(GetTickCount());
    // 7-10. The main database.
    if (status < 0)
        fail(status);
    m_timing += "\nTime before OpenDataBase : " + std::to_string(GetTickCount());
    int openStatus = 0;
    PtBase* main = openDatabase(kMainDatabaseName, &openStatus);
    if (!main && openStatus == odb::PT_ERR_NOT_FOUND && !m_backupFound) {
        // A data root without either database: start with an empty one. With a backup
        // waiting the main database is never made anew: work done on an empty one would
        // be overwritten by the backup at the next start.
        if (PtRoot::CreateBase(kServerName, kMainDatabaseName) == 0)
            main = openDatabase(kMainDatabaseName, &openStatus);
    }
    m_timing += "\nTime after OpenDataBase : " + std::to_string(GetTickCount());
    if (!main)
        fail(openStatus < 0 ? openStatus : status);
    g_mainDatabase = main;
    // 11. The process-wide locks.
    delete g_reelFeederLock.exchange(new win::CriticalSection);
    // 12-14. The root, its options and its members.
    fetchRoot();
    m_root->buildParameters();
    m_timing += "\n Time before updateTestBonder : " + std::to_string(GetTickCount());
    createRoots();
    applyMachineSettings();
    m_timing += "\n Time after updateTestBonder : " + std::to_string(GetTickCount());
    if (auto* log = static_cast<Log*>(m_root->getLog())) {
        for (const fs::path& entry : m_backupSkipped)
            log->write("Backup model not copied, not a regular file: " + entry.string(), WARNING);
        if (!m_backupReport.empty())
            log->write(m_backupReport, COMMON_ERROR);
    }
    // 15. The session holds the root; the extent's hold goes.
    m_root->Remember();
    m_root->Forget();
    g_session = this;
    m_timing += "\n Time after Equipment Remember : " + std::to_string(GetTickCount());
    OutputDebugStringA(m_timing.c_str());
}

void EquipmentSession::fail(int status)
{
    win::fatalExit(std::string(kDatabaseErrorText) + std::to_string(status), kDatabaseErrorTitle);
}

void EquipmentSession::applyBackup(const PtString& backupName, int& status)
{
    int backupStatus = 0;
    PtBase* backup = openDatabase(backupName, &backupStatus);
    // Anything but "no database there" means a backup exists, opened or not.
    m_backupFound = backup || backupStatus != odb::PT_ERR_NOT_FOUND;
    if (!backup)
        return;
    const fs::path backupFolder(backup->GetPhysicalName().str());
    PtBase* main = openDatabase(kMainDatabaseName);
    if (!main) {
        // The backup is kept for the next start; the main database is tried again below.
        PtRoot::UngetBase(backup);
        return;
    }
    const fs::path mainFolder(main->GetPhysicalName().str());
    PtRoot::UngetBase(main);
    PtRoot::UngetBase(backup);

    // The models are staged and checked before the database is touched, so that a backup
    // whose models cannot be copied changes nothing and stays for the next start.
    const fs::path staged = fs::path(mainFolder).concat(".backup-check");
    std::error_code ec;
    fs::remove_all(staged, ec);
    fs::create_directories(staged, ec);
    const bool modelsReadable = !ec && copyFilesByPattern("*.mmo", backupFolder, staged);
    fs::remove_all(staged, ec);
    if (!modelsReadable) {
        m_backupReport = "Backup database not applied: its vision models cannot be copied from " +
                         backupFolder.string();
        return;
    }

    auto connection = std::make_unique<PtBase>();
    if (connection->Connect(kServerName) == 0) {
        status = connection->Copy(PtString(backupFolder.string()), PtString(mainFolder.string()));
        connection->Disconnect();
    }
    connection.reset();
    if (status < 0)
        return;
    m_backupReport = applyBackupModels(backupFolder, mainFolder, &m_backupSkipped);
}

void EquipmentSession::fetchRoot()
{
    PtBase* db = g_mainDatabase.load();
    EquipmentAllSet extent(db);
    Equipment* root = nullptr;
    if (extent.GetNum() > 0 && extent.Get(root, 0) == 0 && root) {
        m_root = root;  // the extent's hold; step 15 turns it into the session's
    } else {
        m_root = new Equipment;
        m_rootCreated = true;
        m_root->Assign(db);
        m_root->Remember();  // stands for the extent's hold of a read root
    }
    g_root = m_root;
}

bool EquipmentSession::createRoots()
{
    PtBase* db = g_mainDatabase.load();
    rootmembers::createAssistantAndCheckList();
    bool changed = false;
    if (!m_root->m_log) {
        auto* log = new Log;
        log->Assign(db);
        m_root->m_log = log;  // alone, this is no change of a root read from the database
        changed = m_rootCreated;  // a new root is stored with its log, so its settings last
    }
    m_log = static_cast<Log*>(m_root->m_log);
    m_log->Remember();  // the session's hold: the log goes at close, its pump with it
    m_log->makeCurrent();
    changed |= rootmembers::completeLLDObjFactory(*m_root, db);
    changed |= rootmembers::completeBonder(*m_root, db);
    changed |= rootmembers::completeAppController(*m_root, db);
    changed |= rootmembers::completeDLC(*m_root, db);
    changed |= rootmembers::completeULC(*m_root, db);
    changed |= rootmembers::completeMTS(*m_root, db);
    changed |= rootmembers::completeWCH(*m_root, db);
    if (changed) {
        std::string text = "\n equipment Changed Time before equipment store : " + std::to_string(GetTickCount());
        m_root->Store(3);
        text += "\nTime after equipment store : " + std::to_string(GetTickCount());
        OutputDebugStringA(text.c_str());
    }
    return changed;
}

void EquipmentSession::applyMachineSettings()
{
    engine::setHwAxisMachine(engine::hwAxisMachineOf(*m_root));
}

ILog* EquipmentSession::getLogger()
{
    auto* log = static_cast<Log*>(m_root->getLog());
    return log ? log->getProxy() : nullptr;
}

EquipmentSession::~EquipmentSession()
{
    close();
}

IAssistant* EquipmentSession::getAssistant()
{
    Assistant* assistant = engine::assistant();
    return assistant ? assistant->getProxy() : nullptr;
}

ICheckList* EquipmentSession::getCheckList()
{
    CheckList* list = engine::checkList();
    return list ? list->getProxy() : nullptr;
}

int EquipmentSession::destroy()
{
    // A wizard still running ends (Cancel) before the controller goes.
    rootmembers::cancelWizard();
    rootmembers::stopControllerThread(*m_root);
    rootmembers::stopHeadThread(*m_root);
    // The root releases the log with its other members, this session's hold included.
    m_log = nullptr;
    return m_root->destroy();
}

namespace {

// The cameras go before their root: each one's format parameter refers back to its camera,
// a hold the database keeps, which letting the root go would leave behind with the camera
// and its parameters.
void releaseCameras(Equipment& root)
{
    for (sysObj** member : {&root.m_dlc, &root.m_ulc})
        if (PtObject* camera = std::exchange(*member, nullptr))
            while (camera->Forget() > 0) {
            }
}

}  // namespace

void EquipmentSession::close()
{
    if (g_session.load() == this)
        g_session = nullptr;
    // 1. A wizard waiting for the operator reads Cancel and ends through its cancel path.
    rootmembers::cancelWizard();
    engine::setHwAxisMachine({});
    // 2. The controller's thread, on which wizards run, ends and is joined, then the head's
    // worker (the ultrasonic tool change waits on the assistant too); then the root, and
    // with it every member and device.
    if (m_root) {
        rootmembers::stopControllerThread(*m_root);
        rootmembers::stopHeadThread(*m_root);
    }
    g_root = nullptr;
    if (m_root)
        releaseCameras(*m_root);
    if (m_root) {
        Equipment* root = m_root;
        m_root = nullptr;
        while (root->Forget() > 0) {
        }
    }
    if (m_log) {
        Log* log = m_log;
        m_log = nullptr;
        while (log->Forget() > 0) {
        }
    }
    // The assistant and the check list, now that no wizard can reach them.
    rootmembers::deleteAssistantAndCheckList();
    // 3. The database, its engine and COM.
    PtBase* main = g_mainDatabase.exchange(nullptr);
    PtRoot::UngetBase(main);
    if (std::exchange(m_poetInitialised, false))
        DeinitPOET();
    if (std::exchange(m_comInitialised, false))
        CoUninitialize();
    // 4. The motion-controller connections, now that no device is left to use them.
    closeACSHandles();
    // 5. The locks.
    delete g_reelFeederLock.exchange(nullptr);
    if (std::exchange(m_claimed, false))
        g_sessionClaimed = false;
}

int EquipmentSession::RestoreEquipment(const PtString& path)
{
    const int restored = m_root->RestoreEquipment(path);
    auto* current = dynamic_cast<Log*>(m_root->m_log);
    if (current && current != m_log) {
        current->Remember();
        if (Log* old = std::exchange(m_log, current))
            while (old->Forget() > 0) {
            }
    }
    return restored;
}

int Equipment::RestoreEquipment(const PtString& path)
{
    if (m_destroyed)
        return 0;  // the members to replace are no longer in memory
    // A command or wizard of the controller works with the members replaced here: refused
    // while one runs, and none starts until the restore is done.
    if (!rootmembers::reserveController(*this))
        return 0;
    struct ControllerReservation {
        Equipment& root;
        ~ControllerReservation() { rootmembers::releaseController(root); }
    } reservation{*this};
    // 1. The other database, kept as the restore database.
    setRestoreDatabase(nullptr);
    PtBase* other = openDatabase(path);
    if (!other)
        return 0;
    // Set before the backup's root is read, so its members' activations create nothing.
    setRestoreDatabase(other);
    // 2. Its root.
    Equipment* restored = nullptr;
    {
        EquipmentAllSet extent(other);
        if (extent.GetNum() == 0 || extent.Get(restored, 0) != 0 || !restored) {
            setRestoreDatabase(nullptr);
            PtRoot::UngetBase(other);
            return 0;
        }
    }
    // 3. The restored root, process-wide while the members copy from it.
    setRestoredRoot(restored);
    // 4-7. The members' copies (the conveyor and cassette handler join here as their
    // subsystems arrive).
    rootmembers::restoreBonder(*this);
    rootmembers::restoreDLC(*this, engine::mainDatabase());
    rootmembers::restoreULC(*this, engine::mainDatabase());
    rootmembers::restoreMTS(*this, engine::mainDatabase());
    rootmembers::restoreWCH(*this, engine::mainDatabase());
    rootmembers::replaceLog(*this, engine::mainDatabase());
    rootmembers::restoreLLDObjFactory(*this, engine::mainDatabase());
    // 8. The restored root and the restore database go.
    setRestoredRoot(nullptr);
    releaseCameras(*restored);
    restored->Forget();
    setRestoreDatabase(nullptr);
    PtRoot::UngetBase(other);
    // The bonder's restored devices bind to the restored factory, now the root's, and
    // start as at a start of the server.
    rootmembers::startRestoredBonder(*this);
    rootmembers::startRestoredMTS(*this);
    rootmembers::startRestoredWCH(*this);
    // 9.
    return Store(1) == 0 ? 1 : 0;
}
