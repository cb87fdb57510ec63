#include "engine/db/die.h"

#include "engine/db/carriers.h"
#include "engine/db/vision.h"

PT_REGISTER_CLASS(Die, Site, 145, 24)
    .QueryOffset(99)
    .Ref(&Die::m_unused)
    .Embedded(&Die::m_generalParams)
    .Embedded(&Die::m_cycleParams)
    .Embedded(&Die::m_puParams)
    .Embedded(&Die::m_bondParams)
    .Embedded(&Die::m_stampingParams)
    .Embedded(&Die::m_fluxingParams)
    .Embedded(&Die::m_flipperParams)
    .Embedded(&Die::m_precisingParams)
    .Ref(&Die::m_sinterHolder)
    .Ref(&Die::m_vision)
    .String(&Die::m_text11)
    .Set(&Die::m_dispenseSets)
    .Ref(&Die::m_stampingShape);

int Die::PreDelete(int, odb::PtLockArg, odb::PtWatchArg) { return deleteVisionModelFiles(m_vision); }
