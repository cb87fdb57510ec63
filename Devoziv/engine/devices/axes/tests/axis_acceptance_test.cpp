#include "engine/devices/axes/station.h"
#include "engine/devices/axes/sim_axis.h"
#include <gtest/gtest.h>
TEST(AxisAcceptance, Builds) { simAx a; }
