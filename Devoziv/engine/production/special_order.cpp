// The special pick order: the order file of an application, read and checked against its
// cells and its pick-up carrier.

#include "engine/db/app_controller.h"

int AppController::ReadSpecialOrderFromFile(const PtString&) { return 0; }

int32_t AppController::getSpecOrder(int32_t position) const
{
    if (position < 0 || position >= kSpecOrderSize)
        return -1;
    return m_aSpecOrder[position].load();
}

PtString AppController::getSpecOrderFileStem() { return lockedGet(m_sSpecOrderFileStem); }
