#pragma once
// The tool-change station and its slots.

#include "engine/db/sys_obj.h"

class ToolSlot : public PtObject {
    PT_CLASS(ToolSlot, 156)
public:
    ToolSlot() = default;
    // A slot for index i: named "Tool " and i + 1, type 0, missing-die sensor delta 2.0.
    explicit ToolSlot(int32_t index);
    explicit ToolSlot(DbCtor t) : PtObject(t) {}

    double m_x = 0;
    double m_y = 0;
    double m_t = 0;
    double m_z = 0;
    double m_offsetX = 0;
    double m_offsetY = 0;
    double m_offsetZ = 0;
    double m_homePosition = 0;
    double m_replacePosition = 0;
    double m_angle = 0;
    double m_dipHeight = 0;
    double m_headXOffset = 0;
    double m_headYOffset = 0;
    double m_runoutTheta = 0;
    double m_runoutRadius = 0;
    double m_missDieSensDelta = 2.0;
    PtString m_name;       // also the name of the tool in the slot
    int32_t m_type = 0;    // the slot type
    int32_t m_index = 0;   // a number, kept in a flag member
};

using ToolSlotSet = PtTypedSet<ToolSlot, 169>;
using ToolSlotQuery = PtQueryOf<ToolSlot>;

class ToolStation : public sysObj {
    PT_CLASS(ToolStation, 157)
public:
    ToolStation() = default;
    explicit ToolStation(DbCtor t) : sysObj(t) {}

    // A focus position below 0.0, above 25.0 or not a number reads back as 0.0.
    void Activate() override;

    ToolSlotSet m_slots;   // "ToolSlots"
    double m_focusPos = 0;
};

using ToolStationQuery = PtQueryOf<ToolStation>;
