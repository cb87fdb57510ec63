// The cycle's flipping step: the die turned over at the flipper, either in one station run
// or with the pick of the next die while the flipper turns.

#include "engine/db/app_controller.h"

#include "engine/db/bonder.h"
#include "engine/db/die.h"
#include "engine/db/station_devices.h"
#include "engine/production/cycle_components.h"
#include "engine/production/pickup_steps.h"

namespace {

constexpr int32_t kNoLimit = -1;
constexpr int32_t kFlipBackward = 1;

}  // namespace

int AppController::performFlipping(CycleComponents& components)
{
    Die* die = components.pDie.get();
    if (!die) {
        engine::pickup::trace(engine::SEG_CYCLE, "10-executeCycle::components.pDie==NULL", 4);
        return 0;
    }
    Bonder* bonder = m_pBond.load();
    Flipper* flipper = bonder ? bonder->m_flipper : nullptr;
    if (!flipper)
        return 0;
    const int32_t demo = isDemoMode();
    if (die->getFlipMode() == PtString("Sequential")) {
        engine::pickup::trace(engine::SEG_CYCLE, "performFlipping*0", 2);
        return bonder->executeFlipper(die, demo);
    }
    engine::pickup::trace(engine::SEG_CYCLE, "performFlipping*1", 2);
    if (!flipper->wt(kNoLimit))
        return 0;
    // The arm must stand at the input side before a die is placed.
    if (flipper->lastDirection() != kFlipBackward) {
        engine::pickup::trace(engine::SEG_CYCLE, "performFlipping*2", 2);
        if (!bonder->Flip(kFlipBackward) || !flipper->wt(kNoLimit))
            return 0;
    }
    if (!bonder->moveToFlipperStation(die, demo))
        return 0;
    if (!demo && !flipper->isOutputVacuumOn()) {
        // Turn this die over and pick the next one meanwhile.
        if (!flipper->flipperRotation(die->getFlipAirPuffTime()))
            return 0;
        m_bCycleFailed = 0;
        if (!executePickup(components))
            return 0;
        m_bCycleFailed = 1;
        if (!flipper->wt(kNoLimit) || !bonder->moveToFlipperStation(die, demo) ||
            !bonder->executeFlipperPickup(die, demo) || !flipper->wt(kNoLimit))
            return 0;
    } else {
        engine::pickup::trace(engine::SEG_CYCLE, "performFlipping*3", 2);
        if (!bonder->executeFlipperPickup(die, demo) || !flipper->wt(kNoLimit))
            return 0;
    }
    return flipper->flipperRotation(die->getFlipAirPuffTime()) ? 1 : 0;
}

