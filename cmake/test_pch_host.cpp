// Holds the precompiled GoogleTest headers that the test programs reuse; runs no test.
#include <gtest/gtest.h>
