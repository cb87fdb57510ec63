#pragma once
// What the bond head binds at initialize and lets go when it goes: its devices (each held),
// its process objects with the holds on their outputs, and its stations. Only the head's
// own sources include this.

#include "engine/db/bhead.h"
#include "engine/devices/axes/station.h"
#include "engine/devices/realtime/effector_pulse.h"
#include "engine/devices/realtime/rt_factory.h"

#include <array>
#include <atomic>
#include <memory>

struct BHead::Runtime {
    // Axis roles, in binding order.
    enum Axis { AX_X, AX_Y, AX_Z, AX_T, AX_UST, AX_FOCUS, AX_WHY, AX_PUY, AX_COUNT };
    enum Output { OUT_STAMP_MOTOR, OUT_STIRRER_MOTOR, OUT_FLUXER_MOTOR, OUT_COVER_OVERRIDE, OUT_COUNT };
    enum Station { ST_DETECT, ST_PICKUP, ST_BOND, ST_DISPENSE, ST_DISPENSE_LINE, ST_COUNT };

    ~Runtime();

    std::array<linAx*, AX_COUNT> axes{};      // each held
    std::array<eff*, OUT_COUNT> outputs{};    // each held
    std::atomic<linAx*> currentT{nullptr};    // one of axes (head T or ultrasonic T), or copiedT
    linAx* copiedT = nullptr;                 // held: a copied head's T axis until initialize

    engine::FactoryProcess<JointMotion> joint;
    engine::FactoryProcess<rtProc> detect;
    engine::DeviceHolds pulseHolds;  // declared before the pulses: goes after them
    std::unique_ptr<BondSolenoid> pickSolenoid;
    std::unique_ptr<BondSolenoid> bondSolenoid;
    std::unique_ptr<BondSolenoid> bondGripper;
    std::unique_ptr<UltrasonicProcess> ultrasonic;
    std::unique_ptr<UltrasonicProcess> manualUltrasonic;
    std::array<std::unique_ptr<station>, ST_COUNT> stations;

    linAx* axis(Axis which) const { return axes[which]; }
    station* at(Station which) const { return stations[which].get(); }
};

namespace engine {
// The bonder's "Reset Height" of the head's bonder (its general or station parameters);
// 0.0 without a bonder or the parameter.
double bonderResetHeight(Bonder* bonder);
}  // namespace engine
