/*
 * Holds the restore state in two independent atomics; copyDestination reads only the database one,
 * so clearing that ends the redirection.
 */
#include "engine/db/restore_database.h"

#include "engine/db/equipment_session.h"

#include <atomic>

namespace {
std::atomic<odb::PtBase*> g_restoreDatabase{nullptr};
std::atomic<Equipment*> g_restoredRoot{nullptr};
}

odb::PtBase* restoreDatabase() { return g_restoreDatabase.load(); }
void setRestoreDatabase(odb::PtBase* base) { g_restoreDatabase.store(base); }
Equipment* restoredRoot() { return g_restoredRoot.load(); }
void setRestoredRoot(Equipment* root) { g_restoredRoot.store(root); }

odb::PtBase* copyDestination(odb::PtBase* base)
{
    odb::PtBase* restoring = restoreDatabase();
    // Without the null test, a null base outside a restore would match and go to the main
    // database.
    if (restoring && base == restoring)
        return engine::mainDatabase();
    return base;
}
