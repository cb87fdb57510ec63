#pragma once
// What the dot and line dispense steps share: the chosen dispenser's offsets, the texts of
// their public halves and the surface search they run before the pump starts. Only the
// head's own sources include this.

#include "engine/bondhead/head_steps.h"
#include "engine/db/bhead.h"

class Dispenser;

// The failure texts of a public half (they differ between the dot and the line).
struct BHead::DispenseTexts {
    const char* operation;
    const char* resetHeight;
    const char* searchVelocity;
    const char* searchHeight;
    const char* searchMaxDistance;
    const char* searchOvertravel;
    const char* searchDebounce;
    const char* releaseHeight;
    const char* dispenseY;
    const char* dispenseX;
    const char* whY;
    const char* resetPoint;
};

namespace engine::headstep {

// Points of the Z axis the dispense steps load: dispensing height (no search) and release.
inline constexpr int32_t kPointDispenseHeight = 2;
inline constexpr int32_t kPointRelease = 5;
// The selector, release and pump waits of the dispenser.
inline constexpr int32_t kDispenserSwitchWaitMs = 500000;
// The search force's build and apply waits.
inline constexpr int32_t kSearchForceWaitMs = 400000;

struct DispenserOffsets {
    double x = 0.0, y = 0.0, z = 0.0;
};
// The offsets of the chosen dispenser (dispenser 2 when its number is 2, else dispenser 1).
DispenserOffsets chosenDispenserOffsets(Dispenser* dispenser);

// The surface search of the dispense steps: build the force, Z to the start at the fast
// velocity, start the search, apply the force once it searches, wait for its end.
struct DispenseSearchTexts {
    const char* operation;
    bool line;  // the line step's traces and end-wait text
};
int dispenseSurfaceSearch(Force* force, linAx* z, rtProc* search, double searchForce,
                          const DispenseSearchTexts& texts, double& detected, ErrorOut error);

// Switches to the chosen dispenser (2 when its number is 2, else 1) and releases it, each
// waited for; a failure is reported under operation.
int selectAndReleaseDispenser(Dispenser* dispenser, const char* operation, ErrorOut error);

}  // namespace engine::headstep
