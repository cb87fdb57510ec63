// The bonder's database copies (a copy of the database folder out, a folder staged as the
// backup that the next start applies, a folder copied back over the database) and the
// restore of its devices from another equipment root.

#include "engine/db/bhead.h"
#include "engine/db/bonder.h"
#include "engine/db/dispenser.h"
#include "engine/db/force.h"
#include "engine/db/pup_tool.h"
#include "engine/db/tool_station.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/db/restore_database.h"
#include "engine/db/station_devices.h"
#include "engine/db/wafer_device.h"
#include "engine/devices/core/log_sink.h"
#include "engine/devices/core/trace.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/model/backup_folder.h"
#include "win/paths.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

using engine::severity::kCommonError;  // SeverityLevel COMMON_ERROR

bool backupRefused(const char* operation, const std::string& folder, const std::string& why)
{
    engine::writeToLog(std::string("Bonder::") + operation + ": \"" + engine::printablePath(folder) + "\": " + why,
                       kCommonError);
    return false;
}

// The folder a client named: a system path ("C:\...") under the data root, or an absolute
// local path taken where it is (an external drive is the usual place for a copy); nullopt
// for a path that is refused.
std::optional<fs::path> folderOf(const PtString& text)
{
    const std::string& path = text.str();
    if (path.empty() || path.find('\0') != std::string::npos)
        return std::nullopt;
    std::optional<fs::path> folder;
    if (path.front() == '/') {
        for (unsigned char c : path)
            if (c < 0x20 || c == 0x7f)
                return std::nullopt;
        folder = fs::path(path).lexically_normal();
    } else {
        folder = win::tryLocalPath(path);
    }
    if (!folder)
        return std::nullopt;
    if (!folder->has_filename())
        folder = folder->parent_path();
    return folder;
}

bool isRegularFile(const fs::path& path)
{
    std::error_code ec;
    return fs::symlink_status(path, ec).type() == fs::file_type::regular;
}

// The path with its links resolved as far as it exists, without a trailing separator.
fs::path resolved(const fs::path& path)
{
    std::error_code ec;
    fs::path out = fs::weakly_canonical(path, ec);
    if (ec)
        out = path.lexically_normal();
    if (!out.has_filename() && out.has_parent_path() && out != out.root_path())
        out = out.parent_path();
    return out;
}

// True when path is folder or lies below it.
bool within(const fs::path& path, const fs::path& folder)
{
    const fs::path relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

// The main database's folder: the open one's, else the one its name maps to.
fs::path mainDatabaseFolder()
{
    if (PtBase* main = engine::mainDatabase())
        return fs::path(main->GetPhysicalName().str());
    PtString mapped;
    PtRoot::MapName(engine::kServerName, engine::kMainDatabaseName, mapped);
    return fs::path(mapped.str());
}

}  // namespace

std::string engine::printablePath(const std::string& text)
{
    std::string shown;
    for (char c : text.substr(0, 200))
        shown += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
    return shown;
}

std::optional<fs::path> engine::backupFolderOf(const PtString& text, std::string& why)
{
    const auto folder = folderOf(text);
    if (!folder) {
        why = "invalid path";
        return std::nullopt;
    }
    const fs::path live = mainDatabaseFolder();
    if (live.empty()) {
        why = "no database location";
        return std::nullopt;
    }
    const fs::path path = resolved(*folder);
    if (path == resolved(win::dataRoot()))
        why = "the drive's root";
    else if (path == resolved(live.parent_path()))
        why = "the data folder itself";
    else if (within(path, resolved(live)))
        why = "the folder is the database's own";
    else if (within(path, resolved(engine::restoreStagingFolder())))
        why = "the folder is the restore's own working copy";
    if (!why.empty())
        return std::nullopt;
    return folder;
}

fs::path engine::restoreStagingFolder()
{
    const fs::path live = mainDatabaseFolder();
    return live.empty() ? fs::path() : live.parent_path() / (live.filename().string() + ".restore");
}

bool Bonder::copyAllDB(const PtString& folderText)
{
    static constexpr const char* kOperation = "copyAllDB";
    try {
        // Copies landing in the database folder would take the open files' places; the
        // drive's root and the data folder are no place for a database's files either.
        std::string why;
        const auto folder = engine::backupFolderOf(folderText, why);
        if (!folder)
            return backupRefused(kOperation, folderText.str(), why);
        PtBase* main = engine::mainDatabase();
        if (!main)
            return backupRefused(kOperation, folderText.str(), "no database open");
        const fs::path source(main->GetPhysicalName().str());
        std::error_code ec;
        fs::create_directories(*folder, ec);
        if (ec)
            return backupRefused(kOperation, folderText.str(), "the folder cannot be made");
        // Staged beside the folder first: a copy that fails half-way leaves the files that
        // were there whole.
        const fs::path staged = engine::freeSibling(*folder, "incoming");
        if (!fs::create_directory(staged, ec) || ec)
            return backupRefused(kOperation, folderText.str(), "cannot stage the copy");
        bool copied = false;
        {
            engine::ExternalBackupScope backup(main);
            copied = backup.active() && engine::copyFilesByPattern("*.*", source, staged) == 1;
        }
        // Each staged entry takes its name in the folder; a file replaces the one there in
        // one step. A sub-folder cannot be made where that name is taken (even by an empty
        // folder), nor can a file replace a folder: either refuses the whole copy before
        // anything is moved, so the folder stays as it was.
        std::vector<fs::path> entries;
        for (const auto& entry : fs::directory_iterator(staged, ec))
            entries.push_back(entry.path());
        if (ec)
            copied = false;
        for (const fs::path& entry : entries) {
            if (!copied)
                break;
            std::error_code taken;
            const auto there = fs::symlink_status(*folder / entry.filename(), taken).type();
            const bool isFolder = fs::symlink_status(entry, taken).type() == fs::file_type::directory;
            if (there != fs::file_type::not_found && (isFolder || there != fs::file_type::regular))
                copied = false;
        }
        for (const fs::path& entry : entries) {
            if (!copied)
                break;
            fs::rename(entry, *folder / entry.filename(), ec);
            copied = !ec;
        }
        fs::remove_all(staged, ec);
        return copied || backupRefused(kOperation, folderText.str(), "the copy failed");
    } catch (const std::exception& e) {
        return backupRefused(kOperation, folderText.str(), e.what());
    }
}

bool Bonder::restoreALLDB(const PtString& folderText)
{
    static constexpr const char* kOperation = "restoreALLDB";
    try {
        const auto folder = folderOf(folderText);
        if (!folder)
            return backupRefused(kOperation, folderText.str(), "invalid path");
        // Only a folder holding a database is staged: anything else would sit there as a
        // backup that no start can apply.
        if (!isRegularFile(*folder / "objects.dat"))
            return backupRefused(kOperation, folderText.str(), "no database in the folder");
        PtString backupName;
        PtRoot::MapName(engine::kServerName, engine::kBackupDatabaseName, backupName);
        if (backupName.empty())
            return backupRefused(kOperation, folderText.str(), "no backup database location");
        const fs::path backup(backupName.str());
        std::error_code ec;
        fs::create_directories(backup.parent_path(), ec);
        const fs::path staged = engine::freeSibling(backup, "incoming");
        if (!fs::create_directory(staged, ec) || ec)
            return backupRefused(kOperation, folderText.str(), "cannot stage the copy");
        if (engine::copyFilesByPattern("*.*", *folder, staged) != 1 ||
            !engine::swapFolderIn(staged, backup, engine::freeSibling(backup, "previous"))) {
            fs::remove_all(staged, ec);
            return backupRefused(kOperation, folderText.str(), "the copy failed; the previous backup is kept");
        }
        return true;
    } catch (const std::exception& e) {
        return backupRefused(kOperation, folderText.str(), e.what());
    }
}

bool Bonder::copyAllDBBack(const PtString& folderText)
{
    static constexpr const char* kOperation = "copyAllDBBack";
    try {
        const auto folder = folderOf(folderText);
        if (!folder)
            return backupRefused(kOperation, folderText.str(), "invalid path");
        PtBase* main = engine::mainDatabase();
        if (!main)
            return backupRefused(kOperation, folderText.str(), "no database open");
        // The connection still reads the replaced files and the objects in memory are
        // theirs: writing them into the copied database would mix the two. Nothing is
        // stored until the server starts again on the copy; the refusal is in place before
        // the backup mode lets stores through again.
        const std::string why = "the database was replaced by a copy of " + folder->string() +
                                "; restart the server: nothing is stored until then";
        if (engine::copyAllDatabaseBack(main, *folder, &why) != 1)
            return backupRefused(kOperation, folderText.str(), "not copied; the database is unchanged");
        // Appended, not a chain of operator+ (GCC 12 warns falsely on that compiled alone).
        std::string line = "Bonder::";
        line.append(kOperation).append(": ").append(why);
        engine::writeToLog(line, kCommonError);
        return true;
    } catch (const std::exception& e) {
        return backupRefused(kOperation, folderText.str(), e.what());
    }
}
