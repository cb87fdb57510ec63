#pragma once
// The conveyor (MTS) and the wafer cassette handler (WCH): their parameter lists.

#include "engine/db/par_list.h"
#include "engine/db/sys_obj.h"
#include "engine/devices/core/controller_queue.h"

class MTS : public sysObj {
    PT_CLASS(MTS, 214)
public:
    MTS() { m_name = "MTS"; }
    explicit MTS(DbCtor t) : sysObj(t), m_params(t) {}

    // A loaded conveyor is named "MTS" whatever name it was stored with.
    void Activate() override;

    ParList m_params;  // embedded: "ParList"
    engine::ControllerQueue m_events;  // transient: the event channel, empty after a load

private:
    void* m_transient = nullptr;
};

class WCH : public sysObj {
    PT_CLASS(WCH, 218)
public:
    WCH() { m_name = "WCH"; }
    explicit WCH(DbCtor t) : sysObj(t), m_params(t) {}

    // A loaded cassette handler is named "WCH" whatever name it was stored with.
    void Activate() override;

    ParList m_params;  // embedded: "ParList"
    engine::ControllerQueue m_events;  // transient: the event channel, empty after a load

private:
    int32_t m_transient = 0;
};

using MTSQuery = PtQueryOf<MTS>;
using WCHQuery = PtQueryOf<WCH>;
