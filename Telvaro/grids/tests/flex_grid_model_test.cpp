#include "grids/flex_grid_model.h"
#include <gtest/gtest.h>
