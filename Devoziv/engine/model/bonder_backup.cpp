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
#include "win/paths.h"

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int32_t kCommonError = 4;  // SeverityLevel COMMON_ERROR

bool refused(const char* operation, const std::string& folder, const std::string& why)
{
    std::string shown;
    for (char c : folder.substr(0, 200))
        shown += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
    engine::writeToLog(std::string("Bonder::") + operation + ": \"" + shown + "\": " + why, kCommonError);
    return false;
}

// The folder a client named, under the data root; nullopt for a path that is refused.
std::optional<fs::path> folderOf(const PtString& text)
{
    const std::string& path = text.str();
    if (path.empty() || path.find('\0') != std::string::npos)
        return std::nullopt;
    auto folder = win::tryLocalPath(path);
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

}  // namespace

bool Bonder::copyAllDB(const PtString& folderText)
{
    static constexpr const char* kOperation = "copyAllDB";
    try {
        const auto folder = folderOf(folderText);
        if (!folder)
            return refused(kOperation, folderText.str(), "invalid path");
        PtBase* main = engine::mainDatabase();
        if (!main)
            return refused(kOperation, folderText.str(), "no database open");
        const fs::path source(main->GetPhysicalName().str());
        std::error_code ec;
        // Copies landing in the database folder would take the open files' places.
        const fs::path within = fs::weakly_canonical(*folder, ec).lexically_relative(fs::weakly_canonical(source, ec));
        if (!within.empty() && *within.begin() != "..")
            return refused(kOperation, folderText.str(), "the folder is the database's own");
        fs::create_directories(*folder, ec);
        if (ec)
            return refused(kOperation, folderText.str(), "the folder cannot be made");
        // Staged beside the folder first: a copy that fails half-way leaves the files that
        // were there whole.
        const fs::path staged = engine::freeSibling(*folder, "incoming");
        if (!fs::create_directory(staged, ec) || ec)
            return refused(kOperation, folderText.str(), "cannot stage the copy");
        bool copied = false;
        {
            engine::ExternalBackupScope backup(main);
            copied = backup.active() && engine::copyFilesByPattern("*.*", source, staged) == 1;
        }
        // Each staged entry takes its name in the folder; a file replaces the one there in
        // one step, a sub-folder of a name already taken is refused.
        std::vector<fs::path> entries;
        for (const auto& entry : fs::directory_iterator(staged, ec))
            entries.push_back(entry.path());
        for (const fs::path& entry : entries) {
            if (!copied)
                break;
            fs::rename(entry, *folder / entry.filename(), ec);
            copied = !ec;
        }
        fs::remove_all(staged, ec);
        return copied || refused(kOperation, folderText.str(), "the copy failed");
    } catch (const std::exception& e) {
        return refused(kOperation, folderText.str(), e.what());
    }
}

bool Bonder::restoreALLDB(const PtString& folderText)
{
    static constexpr const char* kOperation = "restoreALLDB";
    try {
        const auto folder = folderOf(folderText);
        if (!folder)
            return refused(kOperation, folderText.str(), "invalid path");
        // Only a folder holding a database is staged: anything else would sit there as a
        // backup that no start can apply.
        if (!isRegularFile(*folder / "objects.dat"))
            return refused(kOperation, folderText.str(), "no database in the folder");
        PtString backupName;
        PtRoot::MapName(engine::kServerName, engine::kBackupDatabaseName, backupName);
        if (backupName.empty())
            return refused(kOperation, folderText.str(), "no backup database location");
        const fs::path backup(backupName.str());
        std::error_code ec;
        fs::create_directories(backup.parent_path(), ec);
        const fs::path staged = engine::freeSibling(backup, "incoming");
        if (!fs::create_directory(staged, ec) || ec)
            return refused(kOperation, folderText.str(), "cannot stage the copy");
        if (engine::copyFilesByPattern("*.*", *folder, staged) != 1 ||
            !engine::swapFolderIn(staged, backup, engine::freeSibling(backup, "previous"))) {
            fs::remove_all(staged, ec);
            return refused(kOperation, folderText.str(), "the copy failed; the previous backup is kept");
        }
        return true;
    } catch (const std::exception& e) {
        return refused(kOperation, folderText.str(), e.what());
    }
}

bool Bonder::copyAllDBBack(const PtString& folderText)
{
    static constexpr const char* kOperation = "copyAllDBBack";
    try {
        const auto folder = folderOf(folderText);
        if (!folder)
            return refused(kOperation, folderText.str(), "invalid path");
        PtBase* main = engine::mainDatabase();
        if (!main)
            return refused(kOperation, folderText.str(), "no database open");
        // The connection still reads the replaced files and the objects in memory are
        // theirs: writing them into the copied database would mix the two. Nothing is
        // stored until the server starts again on the copy; the refusal is in place before
        // the backup mode lets stores through again.
        const std::string why = "the database was replaced by a copy of " + folder->string() +
                                "; restart the server: nothing is stored until then";
        if (engine::copyAllDatabaseBack(main, *folder, &why) != 1)
            return refused(kOperation, folderText.str(), "not copied; the database is unchanged");
        engine::writeToLog(std::string("Bonder::") + kOperation + ": " + why, kCommonError);
        return true;
    } catch (const std::exception& e) {
        return refused(kOperation, folderText.str(), e.what());
    }
}

bool Bonder::restoreDevicesFrom()
{
    Equipment* restored = restoredRoot();
    auto* source = restored ? dynamic_cast<Bonder*>(restored->m_bonder) : nullptr;
    PtBase* db = GetBase() ? GetBase() : engine::mainDatabase();
    if (!source || source == this || !db)
        return false;
    // Each device: the copy becomes the bonder's and is stored; the bonder's reference to
    // the old one goes with the bonder's store below (the old object stays in the database).
    if (source->m_waferDevice) {
        WaferDevice* copy = WaferDevice::copyOf(*source->m_waferDevice);
        copy->Assign(db);
        m_waferDevice = copy;
        copy->attach();
        copy->Store(3);
    }
    if (source->m_head) {
        auto* copy = new BHead(*source->m_head);
        // The source's parts belong to the other database, which a reference of this one
        // cannot name: the head keeps the parts it has here.
        BHead* old = m_head;
        auto keepPart = [&](auto*& part, auto* current) {
            if (part && part->GetBase() != db)
                part = current;
        };
        keepPart(copy->m_dispenser, old ? old->m_dispenser : nullptr);
        keepPart(copy->m_pickUpTool, old ? old->m_pickUpTool : nullptr);
        keepPart(copy->m_force, old ? old->m_force : nullptr);
        keepPart(copy->m_toolStation, old ? old->m_toolStation : nullptr);
        copy->Assign(db);
        copy->Store(0);  // holds the kept parts before the old head can let them go
        m_head = copy;
        copy->initialize();
        copy->setBonder(this);
    }
    if (source->m_flipper) {
        auto* copy = new Flipper(*source->m_flipper);
        copy->Assign(db);
        m_flipper = copy;
        copy->Store(3);
    }
    if (source->m_fluxer) {
        auto* copy = new Fluxer(*source->m_fluxer);
        copy->Assign(db);
        m_fluxer = copy;
        copy->Store(3);
    }
    return Store(0) == 0;
}
