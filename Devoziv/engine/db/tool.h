#pragma once
// A process tool (stamper, pick-up or ultrasonic) by name and type.

#include "engine/db/proxy_slot.h"
#include "odb/schema.h"

struct ITool;

class Tool : public PtObject {
    PT_CLASS(Tool, 158)
public:
    Tool() = default;
    Tool(const PtString& name, int32_t type) : m_name(name), m_type(type) {}
    explicit Tool(DbCtor t) : PtObject(t) {}

    void Activate() override;

    PtString getName() const { return m_name; }
    int32_t getType() const { return m_type; }
    // The wrapper with one added reference, made on first use; null when it cannot be made.
    ITool* getProxy();

    PtString m_name;
    int32_t m_type = 0;  // ToolType

private:
    engine::ProxySlot m_proxy;  // transient: the COM wrapper
};

using ToolSet = PtTypedSet<Tool, 170>;
using ToolAllSet = PtAllSetOf<Tool>;
using ToolQuery = PtQueryOf<Tool>;
