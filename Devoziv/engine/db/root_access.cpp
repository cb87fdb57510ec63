// The accessors of the running session's state (database, root, locks) and the database
// file helpers; the session's start-up and shutdown are in engine/root.
#include "engine/db/equipment_session.h"

#include "engine/devices/core/trace.h"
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
std::atomic<uint64_t> g_rootSerial{0};  // counts the roots set, so a new one is never taken for an old
std::atomic<::EquipmentSession*> g_session{nullptr};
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
uint64_t equipmentRootSerial() { return g_rootSerial.load(); }
::EquipmentSession* equipmentSession() { return g_session.load(); }
win::CriticalSection* reelFeederLock() { return g_reelFeederLock.load(); }

bool rootVisionEnabled()
{
    Equipment* root = g_root.load();
    return root && root->getVisionEnabled() != 0;
}

bool rootPelsiraMachine()
{
    Equipment* root = g_root.load();
    return root && root->isPelsiraMachine() != 0;
}

bool rootDispenserMachine()
{
    Equipment* root = g_root.load();
    return root && root->isDispenserMachine() != 0;
}

PtBase* exchangeMainDatabase(PtBase* base) { return g_mainDatabase.exchange(base); }
void setEquipmentRoot(Equipment* root)
{
    g_rootSerial.fetch_add(1);
    g_root = root;
}
void setEquipmentSession(::EquipmentSession* session) { g_session = session; }
win::CriticalSection* exchangeReelFeederLock(win::CriticalSection* lock)
{
    return g_reelFeederLock.exchange(lock);
}

std::shared_mutex& rootmembers::bonderLock()
{
    static auto* lock = new std::shared_mutex;  // lives to the end of the process
    return *lock;
}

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
