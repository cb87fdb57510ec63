#pragma once
// The database that a restore copies from, while one is open. Activations that would
// complete or rebuild an object skip that work while it is set, so the copies keep what
// the backup holds. During an equipment restore the root read from that database (the
// restored root) is process-wide too: the members copy their own objects from it.

namespace odb { class PtBase; }
class Equipment;

odb::PtBase* restoreDatabase();
void setRestoreDatabase(odb::PtBase* base);
inline bool restoreInProgress() { return restoreDatabase() != nullptr; }

// The other database's root while an equipment restore runs, null otherwise. Not held:
// the restore holds it from the moment it is set until it is cleared.
Equipment* restoredRoot();
void setRestoredRoot(Equipment* root);

// The database a copy of an object of base goes to: a copy of an object read from the
// restore database belongs to the main database (the backup is only read); any other copy
// stays with its source's database.
odb::PtBase* copyDestination(odb::PtBase* base);
