#pragma once
// A dispense shape of dots and lines for tests: each element at (x, y), joined to the next
// when it is a line, all at one velocity.

#include "engine/db/dispense.h"

#include <vector>

namespace enginetest {

struct PatternElement {
    double x, y;
    bool line;
};

// A new shape (not yet stored) holding the pattern.
inline DispenseShape* newDispenseShape(const std::vector<PatternElement>& pattern, double velocity = 5.0)
{
    auto* shape = new DispenseShape;
    for (const PatternElement& e : pattern) {
        DispenseElement* element = shape->AddNewElement();
        element->getPoint()->m_x = e.x;
        element->getPoint()->m_y = e.y;
        element->putIsLine(e.line);
        element->putVelocity(velocity);
        element->Forget();
    }
    return shape;
}

}  // namespace enginetest
