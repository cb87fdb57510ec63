#include "engine/devices/factory/lld_factory.h"

// The hardware axis class is not linked in yet: axis pairs get no hardware twin and a
// switch of an axis to hardware is refused.
linAx* makeHardwareAxis()
{
    return nullptr;
}
