/*
 * Registers a tray's stored members with the database, parameters before sites.
 */
#include "engine/db/tray.h"

PT_REGISTER_CLASS(Tray, Site, 146, 1)
    .QueryOffset(3)
    .Embedded(&Tray::m_params)
    .Embedded(&Tray::m_sites);
