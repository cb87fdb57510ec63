/*
 * Delete hooks of both cell classes; each returns the model-file cleanup's result unchanged.
 */
#include "engine/db/cell.h"

#include "engine/db/vision.h"

int SC::PreDelete(int, odb::PtLockArg, odb::PtWatchArg) { return deleteVisionModelFiles(m_vision); }
int MC::PreDelete(int, odb::PtLockArg, odb::PtWatchArg) { return deleteVisionModelFiles(m_vision); }
