#pragma once
// A process tool (stamper, pick-up or ultrasonic) by name and type.

#include "odb/schema.h"

class Tool : public PtObject {
    PT_CLASS(Tool, 158)
public:
    Tool() = default;
    Tool(const PtString& name, int32_t type) : m_name(name), m_type(type) {}
    explicit Tool(DbCtor t) : PtObject(t) {}

    void Activate() override;

    PtString m_name;
    int32_t m_type = 0;  // ToolType

private:
    void* m_proxy = nullptr;  // transient: the COM wrapper
};

using ToolSet = PtTypedSet<Tool, 170>;
using ToolAllSet = PtAllSetOf<Tool>;
using ToolQuery = PtQueryOf<Tool>;
