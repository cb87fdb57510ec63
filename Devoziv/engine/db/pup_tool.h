#pragma once
// The pick-up tool on the head: only the name of the tool it carries is stored.

#include "engine/db/sys_obj.h"
#include "engine/devices/core/controller_queue.h"

class PUpTool : public sysObj {
    PT_CLASS(PUpTool, 159)
public:
    // A new object starts its worker at once; a loaded one when it is activated.
    PUpTool();
    ~PUpTool() override;
    explicit PUpTool(DbCtor t) : sysObj(t) {}

    PtString m_toolName;  // "ToolName"

    engine::ControllerQueue m_events;  // transient: the event channel, empty after a load

protected:
    // A loaded pick-up tool starts its worker thread.
    void startWorkerThreadAfterLoad() override;
    std::string commandClassName() const override { return "PUpTool"; }
    // No command has a case yet: every code but the quit code is refused with an error.
    CommandOutcome runCommand(int32_t code) override;
};

using PUpToolQuery = PtQueryOf<PUpTool>;
