/*
 * A die's delete hook, which returns the model-file cleanup's result unchanged.
 */
#include "engine/db/die.h"

#include "engine/db/carriers.h"
#include "engine/db/vision.h"

int Die::PreDelete(int, odb::PtLockArg, odb::PtWatchArg) { return deleteVisionModelFiles(m_vision); }
