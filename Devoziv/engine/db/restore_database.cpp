#include "engine/db/restore_database.h"

#include <atomic>

namespace {
std::atomic<odb::PtBase*> g_restoreDatabase{nullptr};
}

odb::PtBase* restoreDatabase() { return g_restoreDatabase.load(); }
void setRestoreDatabase(odb::PtBase* base) { g_restoreDatabase.store(base); }
