#pragma once
// Surface detection on the motion controller: the contact-search program is loaded into
// buffer 0, its variables written, and it is run; the program's interrupt marks the
// searching phase and the Z position at contact is read back from the buffer.
//
// The Z axis's general parameters "Board Number" and "Axis Number" and the contact
// sensor's "Port Number" and "Bit Number" are read at construction. The devices are
// handed in by whoever builds the process and must outlive it.

#include "engine/devices/core/event_handle.h"
#include "engine/devices/realtime/rt_proc.h"
#include "motion/acsc.h"

class linAx;
class sensor;

namespace engine {
// The process-wide event that the program's interrupt sets (manual reset, created set).
EventHandle& programInterrupt();
}  // namespace engine

class hwRTMoveZdiscontact : public rtProcThr {
public:
    hwRTMoveZdiscontact(linAx* zAxis, sensor* contact);
    // Stops the program and the worker before anything goes.
    ~hwRTMoveZdiscontact() override;

    // Stops program buffer 0; 0 and a code-2 record when the controller refuses.
    int kill(engine::ErrorOut error = nullptr) override;
    int waitFor(int32_t type, int32_t timeOut, engine::ErrorOut error = nullptr) override;
    int parGet(int32_t type, double& value) override;
    int parSet(int32_t type, double value) override;
    double detectedPos() override;
    int32_t searchError() override;

    // The run on the worker: 1 when the program or the motion ended, 0 on any failure.
    int sendCmd2Controller();

protected:
    int start(engine::ErrorOut error = nullptr) override;
    int run(int32_t) override { return sendCmd2Controller(); }
    std::string commandClassName() const override { return "hwRTMoveZdiscontact"; }

private:
    linAx* m_z;
    int32_t m_board = 0;
    ACSC_HANDLE m_handle = nullptr;
    int32_t m_axis = 0;
    int32_t m_senPort = 0;
    int32_t m_senBit = 0;
    // Under the object lock.
    int32_t m_searchVel = 0;
    int32_t m_searchHeight = 0;
    int32_t m_overtravel = 0;
    int32_t m_maxDist = 0;
    int32_t m_antibounce = 0;
    double m_detected = 0.0;
    int32_t m_searchError = 0;
    engine::EventHandle m_startedEvent{TRUE, TRUE};
};
