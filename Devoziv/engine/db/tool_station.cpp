/*
 * Lists the ToolSlot fields that the database stores and builds a slot from its index.
 */
#include "engine/db/tool_station.h"

#include <string>

PT_REGISTER_CLASS(ToolSlot, PtObject, 156, 5)
    .Double(&ToolSlot::m_x)
    .Double(&ToolSlot::m_y)
    .Double(&ToolSlot::m_t)
    .Double(&ToolSlot::m_z)
    .Double(&ToolSlot::m_offsetX)
    .Double(&ToolSlot::m_offsetY)
    .Double(&ToolSlot::m_offsetZ)
    .Double(&ToolSlot::m_homePosition)
    .Double(&ToolSlot::m_replacePosition)
    .Double(&ToolSlot::m_angle)
    .Double(&ToolSlot::m_dipHeight)
    .Double(&ToolSlot::m_headXOffset)
    .Double(&ToolSlot::m_headYOffset)
    .Double(&ToolSlot::m_runoutTheta)
    .Double(&ToolSlot::m_runoutRadius)
    .Double(&ToolSlot::m_missDieSensDelta)
    .String(&ToolSlot::m_name)
    .Enum(&ToolSlot::m_type)
    .Flag(&ToolSlot::m_index);

// Names count from one and indexes from zero, so index 0 gives "Tool 1"; the other fields keep
// their header defaults.
ToolSlot::ToolSlot(int32_t index) : m_name("Tool " + std::to_string(index + 1)), m_index(index) {}
