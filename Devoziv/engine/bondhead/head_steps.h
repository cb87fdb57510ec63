#pragma once
// What the head's process steps share: the waits they give their devices, the named
// points they use, the failure record of a step and the traces of the production segments.
// Only the head's own sources include this.

#include "engine/bondhead/bhead_runtime.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/db/trace_log.h"
#include "engine/devices/core/engine_error.h"
#include "engine/devices/core/trace.h"
#include "engine/devices/realtime/effector_pulse.h"

#include <cstdint>
#include <memory>
#include <string>

namespace engine::headstep {

// Waits of a step: axes, outputs, the pick-up tool and the dispenser; the force object.
inline constexpr int32_t kWaitMs = 100000;
inline constexpr int32_t kForceWaitMs = 30000;

// Activates a pulse once its previous one has ended (a pulse still running refuses a new
// activation); 0 without a pulse object or when it refuses.
inline int activatePulse(engine::EffectorPulse* pulse, int32_t firstDelay, int32_t secondDelay,
                         engine::ErrorOut error)
{
    if (!pulse)
        return 0;
    (void)pulse->wt(kWaitMs);
    return pulse->activate(firstDelay, secondDelay, error);
}

// Named points: detect and dispense, pickup site, bond site, the Z axis's reset height.
inline constexpr int32_t kPointDetect = 1;
inline constexpr int32_t kPointPickup = 2;
inline constexpr int32_t kPointBond = 3;
inline constexpr int32_t kPointResetHeight = 4;

// The trace segments (enLogSegments).
inline constexpr int32_t kSegCycle = 0;
inline constexpr int32_t kSegPickup = 1;
inline constexpr int32_t kSegBond = 2;
inline constexpr int32_t kSegDispense = 4;

// Lines of the pick-up and the dispense segments' traces.
inline void pickupTrace(const std::string& text, int32_t level = 2) { engine::segmentTrace(kSegPickup, text, level); }
inline void dispenseTrace(const std::string& text, int32_t level) { engine::segmentTrace(kSegDispense, text, level); }

// The machine's kind.
inline bool dispenserMachine() { return engine::rootDispenserMachine(); }
inline bool pelsiraMachine() { return engine::rootPelsiraMachine(); }

// Demo mode: the surface is taken this far above the programmed height.
inline constexpr double kDemoClearance = 3.0;
// How far below the current Z a search starts when Z is already past its start.
inline constexpr double kSearchStartStep = 0.25;
// Z stands at its reset height within this distance.
inline constexpr double kResetTolerance = 0.1;

// The tool exchanges: the pick-up tool's commands and outputs; the name of no tool.
inline constexpr int32_t kToolWaitMs = 10000;
inline constexpr const char* kEmptyTool = "Empty Tool";

// A failed step: the record (no source object) is logged when built and handed to error
// when one is given. 0.
inline int fail(const char* operation, int32_t code, const std::string& text, ErrorOut error)
{
    auto record = std::make_unique<EngineError>(nullptr, code, operation, text, 0);
    if (error) *error = std::move(record);
    return 0;
}

// A device's wait; a missing device counts as failed.
template <class Device>
bool waited(Device* device, int32_t ms, ErrorOut error = nullptr)
{
    return device && device->wt(ms, error) == 1;
}

std::string num4(double value);

// The force-controlled contact search of the press steps: build the search force, Z to the
// search start (0.25 mm below Z when Z stands at or below it already), apply the force, run
// the head's search process to its end and read the detected Z. Every failure is reported
// with the step's operation and returns 0; 1 with detected set.
struct ContactSearch {
    const char* operation;
    const char* label;       // traced before Z goes to the start (level 2)
    const char* forceText;   // a refused force build
    const char* applyTrace;  // traced before the force is applied (level 3)
    int32_t segment;
};
int forceContactSearch(const ContactSearch& how, linAx* z, rtProc* search, Force* force, double searchForce,
                       double& detected, ErrorOut error);

// The set-up of a step's surface search: the head's search process loaded to search down
// to maxDistance from searchHeight above it, with the bonder's overtravel and debounce, and
// Z's reset-height point. The failure texts differ between the steps.
struct SearchSetupTexts {
    const char* velocity;
    const char* height;
    const char* maxDistance;
    const char* overtravel;
    const char* debounce;
    const char* resetHeight;
};
struct SearchSetup {
    double velocity;
    double searchHeight;
    double maxDistance;
    double overtravel;
    double debounce;
    double resetHeight;
};
int loadSurfaceSearch(const char* operation, const SearchSetupTexts& texts, const SearchSetup& setup, rtProc* search,
                      linAx* z, ErrorOut error);

}  // namespace engine::headstep
