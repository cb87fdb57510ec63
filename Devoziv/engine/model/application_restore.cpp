// The restore of applications from a backup database opened beside the main one. Each
// restored application is copied into the main database with the multi cells, single
// cells, trays and dice it names; a copy whose name is taken gets the first free name
// formed by appending 1, 2, ... and the sites naming it take the new name. What several
// sites or applications share is copied once while the backup is open.
//
// Copies are made from the objects read from the backup (the copy constructors place what
// they build in the main database while a restore runs); the backup itself is only read.

#include "engine/db/application.h"
#include "engine/db/bonder.h"
#include "engine/db/carriers.h"
#include "engine/db/cell.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/db/restore_database.h"
#include "engine/db/tray.h"
#include "engine/devices/core/log_sink.h"
#include "engine/devices/core/trace.h"
#include "engine/model/backup_folder.h"
#include "engine/model/bonder_sets.h"

#include <exception>
#include <filesystem>
#include <system_error>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace engine::bonderset;
namespace fs = std::filesystem;

namespace {

constexpr int32_t kWarning = 2;      // SeverityLevel WARNING
using engine::severity::kCommonError;  // SeverityLevel COMMON_ERROR

void logLine(const std::string& text, int32_t level) { engine::writeToLog("Bonder::" + text, level); }

// The wanted name when no element of the main database bears it, else the first free one
// of wanted followed by 1, 2, ...
PtString freeName(const PtString& wanted, const std::function<bool(const PtString&)>& taken)
{
    if (!taken(wanted))
        return wanted;
    for (int i = 1;; ++i) {
        PtString candidate(wanted.str() + std::to_string(i));
        if (!taken(candidate))
            return candidate;
    }
}

// Releases what a lookup handed out held.
template <class T>
bool heldExists(T* found)
{
    if (!found)
        return false;
    found->Forget();
    return true;
}

// Binds the copy to the main database and appends it to the collection object, which is
// stored; false (the copy given back) when the database refused.
template <class ListObject, class T>
bool appendToMain(ListObject* list, T* copy)
{
    PtBase* db = engine::mainDatabase();
    if (!list || !db || copy->Assign(db) != 0) {
        delete copy;
        return false;
    }
    copy->Remember();
    const bool appended = list->m_items.Append(copy) == 0;
    copy->Forget();
    return appended && list->Store(3) == 0;
}

// Every site of the list takes the name that rename gives for it.
void renameSites(SiteParams& sites, const std::function<PtString(SiteParameter&)>& rename)
{
    for (int32_t i = 0; i < sites.Count(); ++i) {
        SiteParameter* site = sites.Item(i);
        if (!site)
            continue;
        site->putName(rename(*site));
        site->Forget();
    }
}

// Calls fn for every site of the list.
void forEachSite(SiteParams& sites, const std::function<void(SiteParameter&)>& fn)
{
    for (int32_t i = 0; i < sites.Count(); ++i) {
        SiteParameter* site = sites.Item(i);
        if (!site)
            continue;
        fn(*site);
        site->Forget();
    }
}

// The first object that the application's bond and pick-up sites reach (multi cells,
// their single cells, trays, dice) and the backup does not hold, as "<kind> <name>";
// empty when the backup holds them all. Checked before anything is copied, so that an
// application that cannot be restored whole leaves the main database as it was.
std::string missingInBackup(Bonder& backup, Application& app)
{
    std::string missing;
    auto note = [&missing](const char* kind, const PtString& name) {
        if (missing.empty())
            missing = std::string(kind) + " " + name.str();
    };
    auto checkDie = [&](const PtString& name) {
        if (!backup.getDieByName(name))
            note("die", name);
    };
    forEachSite(app.getBondSites(), [&](SiteParameter& site) {
        MC* multi = backup.getMultiCellByName(site.getName());
        if (!multi)
            return note("multi cell", site.getName());
        forEachSite(multi->m_sites, [&](SiteParameter& cellSite) {
            SC* single = backup.getSingleCellByName(cellSite.getName());
            if (!single)
                return note("single cell", cellSite.getName());
            forEachSite(single->m_sites, [&](SiteParameter& dieSite) { checkDie(dieSite.getName()); });
            single->Forget();
        });
        multi->Forget();
    });
    forEachSite(app.getPUSites(), [&](SiteParameter& site) {
        if (site.getDevType().str().find("Tray") == std::string::npos)
            return checkDie(site.getName());
        Tray* tray = backup.getTrayByName(site.getName());
        if (!tray)
            return note("tray", site.getName());
        forEachSite(tray->m_sites, [&](SiteParameter& dieSite) { checkDie(dieSite.getName()); });
    });
    return missing;
}

}  // namespace

Bonder* Bonder::backupBonder() const
{
    return m_restoreRoot && restoreInProgress() ? dynamic_cast<Bonder*>(m_restoreRoot->m_bonder) : nullptr;
}

bool Bonder::restoreAllApplications(const PtString& location)
{
    try {
        closeRestoreDB();
        // The backup is opened as a copy below the data folder: a database opens only
        // there, and opening may recover or re-index it, which the backup must not see.
        std::string why;
        const auto folder = engine::backupFolderOf(location, why);
        if (!folder) {
            logLine("restoreAllApplications: \"" + engine::printablePath(location.str()) + "\": " + why, kCommonError);
            return false;
        }
        std::error_code ec;
        if (fs::symlink_status(*folder / "objects.dat", ec).type() != fs::file_type::regular) {
            logLine("restoreAllApplications: \"" + engine::printablePath(location.str()) + "\": no database in the folder",
                    kCommonError);
            return false;
        }
        const fs::path staging = engine::restoreStagingFolder();
        fs::remove_all(staging, ec);
        if (!fs::create_directories(staging, ec) || ec ||
            engine::copyFilesByPattern("*.*", *folder, staging) != 1) {
            logLine("restoreAllApplications: \"" + engine::printablePath(location.str()) + "\": the backup cannot be copied",
                    kCommonError);
            fs::remove_all(staging, ec);
            return false;
        }
        PtBase* other = engine::openDatabase(PtString(staging.string()));
        if (!other) {
            fs::remove_all(staging, ec);
            return false;
        }
        setRestoreDatabase(other);  // before anything is read: activations keep what is stored
        Equipment* root = nullptr;
        {
            EquipmentAllSet extent(other);
            if (extent.GetNum() == 0 || extent.Get(root, 0) != 0)
                root = nullptr;
        }
        if (!root || !dynamic_cast<Bonder*>(root->m_bonder)) {
            if (root)
                root->Forget();
            closeRestoreDB();
            return false;
        }
        m_restoreRoot = root;  // the extent's hold
        Bonder* backup = backupBonder();
        std::string list;
        for (int32_t i = 0; i < backup->getApplicationsNumber(); ++i) {
            Application* app = backup->getApplicationByIndex(i);
            if (!app)
                continue;
            list += app->m_appName.str() + "|";
            app->Forget();
        }
        m_restoreList = PtString(list);
        return true;
    } catch (const std::exception& e) {
        logLine(std::string("restoreAllApplications: ") + e.what(), kCommonError);
        closeRestoreDB();
        return false;
    }
}

bool Bonder::closeRestoreDB()
{
    m_restoreList = PtString();
    m_restoredDice.clear();
    m_restoredSingleCells.clear();
    m_restoredMultiCells.clear();
    m_restoredTrays.clear();
    if (Equipment* root = std::exchange(m_restoreRoot, nullptr))
        root->Forget();
    PtBase* other = restoreDatabase();
    setRestoreDatabase(nullptr);
    if (other) {
        const fs::path opened(other->GetPhysicalName().str());
        PtRoot::UngetBase(other);
        // The working copy goes with it.
        const fs::path staging = engine::restoreStagingFolder();
        std::error_code ec;
        if (!staging.empty() && fs::equivalent(opened, staging, ec))
            fs::remove_all(staging, ec);
    }
    return true;
}

bool Bonder::addRestoreSelectedApp(const PtString& source, PtString& destination)
{
    destination = source;
    const bool restored = restoreApplication(source, destination);
    closeRestoreDB();
    return restored;
}

bool Bonder::addRestoreAllApp()
{
    Bonder* backup = backupBonder();
    if (!backup) {
        closeRestoreDB();
        return false;
    }
    std::vector<PtString> names;
    for (int32_t i = 0; i < backup->getApplicationsNumber(); ++i) {
        if (Application* app = backup->getApplicationByIndex(i)) {
            names.push_back(app->m_appName);
            app->Forget();
        }
    }
    bool all = true;
    for (const PtString& name : names) {
        PtString destination = name;
        all &= restoreApplication(name, destination);
    }
    Store(1);
    return closeRestoreDB() && all;
}

bool Bonder::restoreApplication(const PtString& source, PtString& destination)
{
    try {
        Bonder* backup = backupBonder();
        if (!backup || !m_applicationList)
            return false;
        Application* app = backup->getApplicationByName(source);
        if (!app)
            return false;  // checked before anything is copied
        if (const std::string missing = missingInBackup(*backup, *app); !missing.empty()) {
            logLine("restoreApplication: " + source.str() + " is not restored: the backup holds no " + missing,
                    kCommonError);
            app->Forget();
            return false;
        }
        destination = freeName(destination.empty() ? source : destination,
                               [this](const PtString& n) { return heldExists(getApplicationByName(n)); });
        // The bond sites name multi cells; the pick-up sites name trays or, without "Tray" in
        // their device type, dice.
        renameSites(app->m_bondSites, [this](SiteParameter& s) { return restoreMultiCell(s.getName()); });
        renameSites(app->m_puSites, [this](SiteParameter& s) {
            const bool tray = s.getDevType().str().find("Tray") != std::string::npos;
            return tray ? restoreTray(s.getName()) : restoreDie(s.getName());
        });
        auto* copy = new Application(destination, *app);
        app->Forget();
        if (!appendToMain(m_applicationList, copy))
            return false;
        return Store(1) == 0;
    } catch (const std::exception& e) {
        logLine(std::string("restoreApplication: ") + e.what(), kCommonError);
        return false;
    }
}

PtString Bonder::restoreMultiCell(const PtString& source)
{
    if (auto it = m_restoredMultiCells.find(source.str()); it != m_restoredMultiCells.end())
        return PtString(it->second);
    Bonder* backup = backupBonder();
    MC* cell = backup ? backup->getMultiCellByName(source) : nullptr;
    if (!cell) {
        logLine("restoreApplication: the backup holds no multi cell " + source.str() + "; the site keeps the name",
                kWarning);
        return source;
    }
    const PtString name = freeName(source, [this](const PtString& n) { return heldExists(getMultiCellByName(n)); });
    renameSites(cell->m_sites, [this](SiteParameter& s) { return restoreSingleCell(s.getName()); });
    const bool copied = appendToMain(m_mcList, new MC(name, *cell));
    cell->Forget();
    if (!copied)
        return source;
    m_restoredMultiCells[source.str()] = name.str();
    return name;
}

PtString Bonder::restoreSingleCell(const PtString& source)
{
    if (auto it = m_restoredSingleCells.find(source.str()); it != m_restoredSingleCells.end())
        return PtString(it->second);
    Bonder* backup = backupBonder();
    SC* cell = backup ? backup->getSingleCellByName(source) : nullptr;
    if (!cell) {
        logLine("restoreApplication: the backup holds no single cell " + source.str() + "; the site keeps the name",
                kWarning);
        return source;
    }
    const PtString name = freeName(source, [this](const PtString& n) { return heldExists(getSingleCellByName(n)); });
    renameSites(cell->m_sites, [this](SiteParameter& s) { return restoreDie(s.getName()); });
    const bool copied = appendToMain(m_scList, new SC(name, *cell));
    cell->Forget();
    if (!copied)
        return source;
    m_restoredSingleCells[source.str()] = name.str();
    return name;
}

PtString Bonder::restoreTray(const PtString& source)
{
    if (auto it = m_restoredTrays.find(source.str()); it != m_restoredTrays.end())
        return PtString(it->second);
    Bonder* backup = backupBonder();
    Tray* tray = backup ? backup->getTrayByName(source) : nullptr;
    if (!tray) {
        logLine("restoreApplication: the backup holds no tray " + source.str() + "; the site keeps the name",
                kWarning);
        return source;
    }
    const PtString name = freeName(source, [this](const PtString& n) { return getTrayByName(n) != nullptr; });
    auto* copy = new Tray(name, *tray);
    // The tray's sites name dice; each site carries the carrier the main database holds
    // for its die (a carrier of the backup cannot be named from here).
    for (int32_t i = 0; i < copy->m_sites.Count(); ++i) {
        SiteParameter* site = copy->m_sites.Item(i);
        if (!site)
            continue;
        const PtString die = restoreDie(site->getName());
        site->putName(die);
        if (auto* carrierSite = dynamic_cast<CarrierSite*>(site))
            carrierSite->m_carrier = getDieCarrierByName(die);
        site->Forget();
    }
    if (!appendToMain(m_trayList, copy))
        return source;
    m_restoredTrays[source.str()] = name.str();
    return name;
}

PtString Bonder::restoreDie(const PtString& source)
{
    if (auto it = m_restoredDice.find(source.str()); it != m_restoredDice.end())
        return PtString(it->second);
    Bonder* backup = backupBonder();
    Die* die = backup ? backup->getDieByName(source) : nullptr;
    if (!die) {
        logLine("restoreApplication: the backup holds no die " + source.str() + "; the site keeps the name", kWarning);
        return source;
    }
    const PtString name = freeName(source, [this](const PtString& n) { return getDieByName(n) != nullptr; });
    auto* copy = new Die(name, *die);
    // The copy's dispense sets take the tips and pastes of the same names here.
    for (uint32_t i = 0; i < copy->m_dispenseSets.GetNum(); ++i) {
        DispenseSet* set = nullptr;
        if (copy->m_dispenseSets.Get(set, i) != 0 || !set)
            continue;
        Tip* tip = set->getTip();
        Paste* paste = set->getPaste();
        Tip* ownTip = tip ? getTipByName(tip->getName()) : nullptr;
        Paste* ownPaste = paste ? getPasteByName(paste->getName()) : nullptr;
        set->putrefTip(ownTip);
        set->putrefPaste(ownPaste);
        for (PtObject* held : {static_cast<PtObject*>(tip), static_cast<PtObject*>(paste),
                               static_cast<PtObject*>(ownTip), static_cast<PtObject*>(ownPaste)})
            if (held)
                held->Forget();
        set->Forget();
    }
    if (!(name == source))
        restoreDieCarrier(source, name);
    if (!appendToMain(m_dieList, copy))
        return source;
    m_restoredDice[source.str()] = name.str();
    return name;
}

bool Bonder::restoreDieCarrier(const PtString& sourceDie, const PtString& destination)
{
    Bonder* backup = backupBonder();
    DieCarrier* carrier = backup ? backup->findDieCarrierByName(sourceDie) : nullptr;
    if (!carrier)
        return false;
    DieCarrier* copy = copyDieCarrier(*carrier, destination.empty() ? sourceDie : destination);
    carrier->Forget();
    return copy && appendToMain(m_dieCarrierList, copy);
}
