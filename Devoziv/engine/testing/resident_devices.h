#pragma once
// Test steps on the devices of the session's device factory. The factory keeps its devices
// resident, so a test takes no hold of its own on them.

#include "engine/devices/axes/axis.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/devices/io/effector.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace engine::test {

inline linAx& residentAxis(LLDObjFactory& factory, int32_t id)
{
    linAx* a = factory.getAxis(id);
    EXPECT_TRUE(a) << "axis " << id;
    a->Forget();
    return *a;
}

inline eff& residentOutput(LLDObjFactory& factory, int32_t id)
{
    eff* e = factory.getEffector(id);
    EXPECT_TRUE(e) << "output " << id;
    e->Forget();
    return *e;
}

// Initialises the axis when it is not yet, moves it to the target and waits; a refusal
// fails the test.
inline void moveAxisTo(linAx& a, double target)
{
    if (!a.isInit()) {
        ASSERT_EQ(a.init(nullptr), 1);
        ASSERT_EQ(a.wt(-1), 1);
    }
    ASSERT_EQ(a.absMove(target), 1) << "to " << target;
    ASSERT_EQ(a.wt(-1), 1);
}

}  // namespace engine::test
