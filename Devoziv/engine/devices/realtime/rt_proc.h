#pragma once
// Real-time processes: short machine sequences that the bond head starts and waits for
// while its own thread goes on. `rtProc` is the interface of the processes parameterised
// by numbered values (surface detection); `rtProcThr` runs the sequence on a worker.
//
// Use: parSet / ParSet the values, execute, then waitFor the phases (0 started,
// 1 searching, 2 the end) and read detectedPos. A failed run leaves code 14003
// "Real Time procces failed!" on the process.

#include "engine/db/sys_obj.h"

#include <cstdint>
#include <functional>
#include <string>

class ParList;

namespace engine {

// Parameter types of the surface detection.
enum RtParam : int32_t {
    RT_SEARCH_VEL = 0,
    RT_SEARCH_HEIGHT = 1,
    RT_OVERTRAVEL = 2,
    RT_ANTIBOUNCE = 3,
    RT_MAX_DIST = 4,
};
// Phases of waitFor.
enum RtPhase : int32_t { RT_STARTED = 0, RT_SEARCHING = 1, RT_ENDED = 2 };
// The maximum distance when none is given.
inline constexpr double kNoMaxDistance = -9999.9999;

// The value of a numeric parameter of the list (hardware binding: "Board Number",
// "Axis Number", "Port Number", "Bit Number"), truncated; 0 when missing or out of range.
int32_t intParameterValue(ParList& list, const std::string& name);

// Waits for the phase event or the object's ready event: 1 phase first, 2 ready first,
// 0 time-out.
int waitPhaseOrReady(const EventHandle& phase, sysObj& object, int32_t timeOut);

// A worker's wait for a device it drives: the device's wt, whose time-out becomes the
// device's error, except when stopping() is true once the wait has ended. The stop
// protocol of the waiting worker ends its waits early, and that is no time-out of the
// device (it would leave the shared axis in error for its next caller).
int waitForDevice(sysObj& device, int32_t timeOut, const std::function<bool()>& stopping);

}  // namespace engine

class rtProc : public sysObj {
public:
    rtProc() = default;

    virtual int getStartPoint(int32_t& x, int32_t& y)
    {
        x = 0;
        y = 0;
        return 1;
    }
    virtual int kill(engine::ErrorOut error = nullptr) = 0;
    // Type 0 / 1: the started / searching phase (1), or the end came first (2), 0 on
    // time-out; type 2: wt with the time-out; other types 0.
    virtual int waitFor(int32_t type, int32_t timeOut, engine::ErrorOut error = nullptr) = 0;
    virtual int aux(int32_t, int32_t, int32_t) { return 1; }
    // 1, or 0 for a type outside the table.
    virtual int parGet(int32_t type, double& value) = 0;
    virtual int parSet(int32_t type, double value) = 0;
    virtual double detectedPos() = 0;
    virtual int32_t searchError() = 0;

    // Refused with 1002 "object is busy" while a run goes on.
    int ParSet(int32_t type, double value, engine::ErrorOut error = nullptr);
    // Refused with 1002 while busy; otherwise starts a run (busy until it ends).
    int execute(engine::ErrorOut error = nullptr);
    int parGetLocked(int32_t type, double& value);
    int auxSetLocked(int32_t a, int32_t b, int32_t c);

protected:
    // Arms and posts the run (the object is already marked busy).
    virtual int start(engine::ErrorOut error = nullptr) = 0;
    // The body the worker runs; 1 on success.
    virtual int run(int32_t arg) = 0;
};

class rtProcThr : public rtProc {
public:
    enum : int32_t { RUN = 0, QUIT = 1 };
    // The worker starts here.
    rtProcThr();
    // Safety net; the most-derived class stops the worker first.
    ~rtProcThr() override;

protected:
    int32_t quitCode() const override { return QUIT; }
    std::string commandClassName() const override { return "rtProcThr"; }
    CommandOutcome runCommand(int32_t code) override;
    // Stores command 0 and wakes the worker.
    void postRun() { wakeWorker(RUN); }
};
