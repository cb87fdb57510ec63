#pragma once
// The bond head: its dispenser, pick-up tool, force and tool station, version text and
// parameters.

#include "engine/db/par_list.h"
#include "engine/db/sys_obj.h"
#include "engine/devices/core/controller_queue.h"

class Dispenser;
class Force;
class PUpTool;
class ToolStation;

class BHead : public sysObj {
    PT_CLASS(BHead, 160)
public:
    // A new object starts its worker at once; a loaded one when it is activated.
    BHead();
    ~BHead() override;
    explicit BHead(DbCtor t) : sysObj(t), m_params(t) {}

    Dispenser* m_dispenser = nullptr;
    PUpTool* m_pickUpTool = nullptr;
    Force* m_force = nullptr;
    ToolStation* m_toolStation = nullptr;
    PtString m_version = "1.0.0.1";  // for a head made new
    ParList m_params;                // embedded: "GeneralParList"
    int32_t m_disableHeadTimeout = 0;

    engine::ControllerQueue m_events;  // transient: the event channel, empty after a load

protected:
    // A loaded head starts its worker thread.
    void startWorkerThreadAfterLoad() override;
    std::string commandClassName() const override { return "BHead"; }
    // No command has a case yet: every code but the quit code is refused with an error.
    CommandOutcome runCommand(int32_t code) override;
};

using BHeadQuery = PtQueryOf<BHead>;
