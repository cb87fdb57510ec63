/*
 * Registers the stored members of the dispense classes; changed flags, proxies and holds are left
 * out because they live only in memory.
 */
#include "engine/db/dispense.h"

PT_REGISTER_CLASS(Tip, PtObject, 134, 0)
    .Extent()
    .String(&Tip::m_name);

PT_REGISTER_CLASS(Paste, PtObject, 135, 0)
    .Extent()
    .String(&Paste::m_name);

PT_REGISTER_CLASS(Point, PtObject, 136, 0)
    .Double(&Point::m_x)
    .Double(&Point::m_y);

PT_REGISTER_CLASS(DispenseElement, PtObject, 137, 1)
    .Embedded(&DispenseElement::m_point)
    .Double(&DispenseElement::m_velocity)
    .Flag(&DispenseElement::m_isLine);

PT_REGISTER_CLASS(DispenseShape, PtObject, 138, 0)
    .Set(&DispenseShape::m_elements)
    .Ref(&DispenseShape::m_size);

// Tip, paste and shape are references to separate objects, while the parameter list is embedded in
// the set.
PT_REGISTER_CLASS(DispenseSet, PtObject, 139, 1)
    .QueryOffset(15)
    .String(&DispenseSet::m_name)
    .Ref(&DispenseSet::m_tip)
    .Ref(&DispenseSet::m_paste)
    .Embedded(&DispenseSet::m_params)
    .Ref(&DispenseSet::m_shape);
