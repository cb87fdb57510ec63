#include "engine/devices/axes/hw_axis.h"
#include "engine/devices/factory/lld_factory.h"

// The hardware twin of every new axis pair: a controller axis with its constructor
// defaults.
linAx* makeHardwareAxis()
{
    return new hwAx;
}
