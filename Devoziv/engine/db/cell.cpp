#include "engine/db/cell.h"

#include "engine/db/vision.h"

PT_REGISTER_CLASS(SC, Site, 147, 2)
    .QueryOffset(6)
    .Embedded(&SC::m_sites)
    .Embedded(&SC::m_params)
    .Ref(&SC::m_vision);

PT_REGISTER_CLASS(MC, Site, 148, 2)
    .QueryOffset(6)
    .Embedded(&MC::m_sites)
    .Embedded(&MC::m_params)
    .Ref(&MC::m_vision);

int SC::PreDelete(int, odb::PtLockArg, odb::PtWatchArg) { return deleteVisionModelFiles(m_vision); }
int MC::PreDelete(int, odb::PtLockArg, odb::PtWatchArg) { return deleteVisionModelFiles(m_vision); }
