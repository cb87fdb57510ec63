// The session's start-up and shutdown, and the equipment restore that replaces the root's
// members: they create, restore and release every member, so they sit above every layer.
#include "engine/db/equipment_session.h"

#include "com/devoziv_lib.h"
#include "engine/commands/command_dispatch.h"
#include "engine/db/log.h"
#include "engine/db/restore_database.h"
#include "engine/devices/axes/hw_axis.h"
#include "engine/devices/core/trace.h"
#include "engine/devices/io/acs_connections.h"
#include "engine/devices/operator/assistant.h"
#include "engine/devices/operator/check_list.h"
#include "engine/root/root_members.h"
#include "engine/root/schema.h"
#include "win/clock.h"
#include "win/notify.h"

#include <atomic>
#include <utility>

namespace fs = std::filesystem;

namespace {

// The process's one session slot.
std::atomic<bool> g_sessionClaimed{false};

}  // namespace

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
    // Every class of the schema is in the program, so any record can be read.
    linkEngineSchema();
    // The controller's commands and the production steps they provide.
    engine::installCommands();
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
    engine::exchangeMainDatabase(main);
    // 11. The process-wide locks.
    delete engine::exchangeReelFeederLock(new win::CriticalSection);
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
    engine::setEquipmentSession(this);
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
    PtBase* db = engine::mainDatabase();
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
    engine::setEquipmentRoot(m_root);
}

bool EquipmentSession::createRoots()
{
    PtBase* db = engine::mainDatabase();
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
    if (engine::equipmentSession() == this)
        engine::setEquipmentSession(nullptr);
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
    engine::setEquipmentRoot(nullptr);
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
    PtBase* main = engine::exchangeMainDatabase(nullptr);
    PtRoot::UngetBase(main);
    if (std::exchange(m_poetInitialised, false))
        DeinitPOET();
    if (std::exchange(m_comInitialised, false))
        CoUninitialize();
    // 4. The motion-controller connections, now that no device is left to use them.
    closeACSHandles();
    // 5. The locks.
    delete engine::exchangeReelFeederLock(nullptr);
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
