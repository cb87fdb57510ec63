#pragma once
// Test helpers: a parameter of a list, set or read by its name.

#include "engine/db/par_list.h"
#include "engine/db/parameter.h"

#include <gtest/gtest.h>

#include <string>

namespace engine::test {

// Sets the parameter's text; a missing parameter or a refused value fails the test.
inline void setPar(ParList& list, const char* name, const char* value)
{
    Parameter* p = list.getPar(PtString(name));
    ASSERT_NE(p, nullptr) << name;
    EXPECT_EQ(p->setValString(PtString(value)), 1) << name << " = " << value;
    p->Forget();
}

// The parameter's text, or "(missing)".
inline std::string parText(ParList& list, const char* name)
{
    Parameter* p = list.getPar(PtString(name));
    if (!p)
        return "(missing)";
    std::string value = p->getValString().str();
    p->Forget();
    return value;
}

}  // namespace engine::test
