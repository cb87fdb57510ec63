/*
 * Binds a cycle's members to its stored record, leaving out m_holdsDie and m_proxy.
 */
#include "engine/db/cycle.h"

#include "engine/db/die.h"

// 164 matches PT_CLASS in the header; fields follow the members' declaration order.
PT_REGISTER_CLASS(Cycle, PtObject, 164, 8)
    .Ref(&Cycle::m_die)
    .String(&Cycle::m_text1)
    .Int(&Cycle::m_mcIdx)
    .Int(&Cycle::m_scIdx)
    .Int(&Cycle::m_dieIdx)
    .Int(&Cycle::m_operation)
    .Int(&Cycle::m_value6)
    .Double(&Cycle::m_value7)
    .Double(&Cycle::m_value8)
    .Double(&Cycle::m_value9)
    .Double(&Cycle::m_value10)
    .Flag(&Cycle::m_detectSurface)
    .Flag(&Cycle::m_enable)
    .Flag(&Cycle::m_flag13);
