#pragma once
// What the head's process steps share: the waits they give their devices, the named
// points they use, the failure record of a step and the traces of the production segments.
// Only the head's own sources include this.

#include "engine/bondhead/bhead_runtime.h"
#include "engine/devices/core/engine_error.h"
#include "engine/devices/realtime/effector_pulse.h"

#include <cstdint>
#include <memory>
#include <string>

class Force;
class linAx;
class rtProc;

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

// The force-controlled contact search of the stamping, sintering, precising and fluxing
// steps, on the head's thread: build the search force, Z to the search start of the
// process (0.25 mm below Z when Z is already at or past it) at the fast velocity, apply
// the force, run the search process to its end. Each step names its texts. 1 with the
// detected Z; 0 when a call failed (reported with the step's operation).
struct ContactSearchTexts {
    const char* operation;
    const char* label;       // traced at level 2 once the force is built
    const char* forceText;   // a refused build
    const char* applyTrace;  // traced at level 3 before the force is applied
};
int forceContactSearch(Force* force, linAx* z, rtProc* search, double searchForce, const ContactSearchTexts& texts,
                       double& detected, ErrorOut error);

}  // namespace engine::headstep
