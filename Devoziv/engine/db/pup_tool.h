#pragma once
// The pick-up tool on the head: only the name of the tool it carries is stored.

#include "engine/db/sys_obj.h"

class PUpTool : public sysObj {
    PT_CLASS(PUpTool, 159)
public:
    PUpTool() = default;
    explicit PUpTool(DbCtor t) : sysObj(t) {}

    PtString m_toolName;  // "ToolName"

protected:
    // A loaded pick-up tool starts its worker thread.
    void startWorkerThreadAfterLoad() override;
};

using PUpToolQuery = PtQueryOf<PUpTool>;
