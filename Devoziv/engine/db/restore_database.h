#pragma once
// The database that a restore copies from, while one is open. Activations that would
// complete or rebuild an object skip that work while it is set, so the copies keep what
// the backup holds.

namespace odb { class PtBase; }

odb::PtBase* restoreDatabase();
void setRestoreDatabase(odb::PtBase* base);
inline bool restoreInProgress() { return restoreDatabase() != nullptr; }
