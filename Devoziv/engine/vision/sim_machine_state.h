#pragma once
// The machine's live state for the simulated camera scene: reads the positions of the
// head, station and wafer table axes and the cameras' illumination and magnification
// outputs from the session's device factory, at the moment the scene renders a frame.
//
// Use (on an engine thread, while the session runs):
//     auto state = std::make_shared<SimMachineState>(*rootLLDObjFactory());
//     scene->setProvider(state);          // the grab threads now sample it
//     ...
//     scene->setProvider(nullptr);
//     state->detach();                    // before the session's factory goes
//
// The devices are those the factory hands out (kept resident by the factory until it
// goes); the state holds no reference of its own, so detaching never touches them. A
// sample answers false once detached, or when the session it was bound in is no longer
// the running one.

#include "imaging/sim_scene.h"

#include <array>
#include <cstdint>
#include <mutex>

class Equipment;
class LLDObjFactory;
class eff;
class linAx;

namespace engine::vision {

class SimMachineState final : public imaging::sim::ScenePoseProvider {
public:
    // Binds the devices; reads the database, so call it on a thread with the database
    // context. A device the factory lacks reads as 0.
    explicit SimMachineState(LLDObjFactory& factory);
    ~SimMachineState() override;
    SimMachineState(const SimMachineState&) = delete;
    SimMachineState& operator=(const SimMachineState&) = delete;

    // Lets go of the devices; every later sample answers false. Waits for a sample in
    // progress.
    void detach();
    // Attached, and bound in the session that runs now.
    bool current() const;

    // Thread-safe; the positions are the devices' own, initialised or not (what a
    // camera would see): wafer X and Y relative to the middle of their travel.
    bool sample(imaging::sim::MachineState& state) override;

    // Light level of an illumination output: its value within its range, 0 to 1, or,
    // for an output without a range (maximum not above minimum), its value in percent.
    static double lightLevel(eff& output);

private:
    enum Axis { HEAD_X, HEAD_Y, HEAD_Z, HEAD_T, FOCUS, WH_Y, PU_Y, WAFER_X, WAFER_Y, WAFER_T, AXIS_COUNT };
    enum Output { DLC_VERTICAL, DLC_OBLIQUE, ULC_VERTICAL, ULC_OBLIQUE, DLC_MAGNIFICATION, OUTPUT_COUNT };

    bool currentLocked() const;
    double position(Axis which) const;
    double level(Output which) const;

    mutable std::mutex m_lock;
    bool m_attached = false;
    Equipment* m_root = nullptr;          // the session's root at binding
    uint64_t m_rootSerial = 0;            // and the serial of that root
    LLDObjFactory* m_factory = nullptr;   // and its factory
    std::array<linAx*, AXIS_COUNT> m_axes{};
    std::array<eff*, OUTPUT_COUNT> m_outputs{};
};

}  // namespace engine::vision
