/*
 * Turns the session's axis and output devices into the machine state that the scene asks for with
 * each sample. The constructor looks up the device pointers once and remembers which session they
 * belong to; sample uses them only after currentLocked has confirmed that this session still runs.
 * One mutex covers sampling and detaching, so the pointers cannot be cleared halfway through a
 * sample.
 */
#include "engine/vision/sim_machine_state.h"

#include "com/devoziv_lib.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/devices/io/effector.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace engine::vision {

namespace {

// Must stay in the order of the Axis enum, which indexes m_axes; the static_assert in the
// constructor compares only the counts, so swapped entries would still compile.
constexpr int32_t kAxisIds[] = {
    LLD_O_AXIS_HEAD_X, LLD_O_AXIS_HEAD_Y, LLD_O_AXIS_HEAD_Z,  LLD_O_AXIS_HEAD_T,  LLD_O_AXIS_HEAD_FOCUS,
    LLD_O_AXIS_WH_Y,   LLD_O_AXIS_PU_Y,   LLD_O_AXIS_WAFER_X, LLD_O_AXIS_WAFER_Y, LLD_O_AXIS_WAFER_T,
};
// Same rule, with the Output enum and m_outputs.
constexpr int32_t kOutputIds[] = {
    LLD_O_EFF_DLC_VERTICAL_ILLUMINATION, LLD_O_EFF_DLC_OBLIQUE_ILLUMINATION, LLD_O_EFF_ULC_VERTICAL_ILLUMINATION,
    LLD_O_EFF_ULC_OBLIQUE_ILLUMINATION,  LLD_O_EFF_DLC_MAGNIFICATION_CHANGE,
};

// An output without a range of its own is taken as a percentage.
constexpr double kDefaultFullScale = 100.0;

// The device pointer; the factory keeps the device resident until it goes, so the
// caller's hold is given back at once.
template <class Device>
Device* unheld(Device* device)
{
    if (device)
        device->Forget();
    return device;
}

}  // namespace

SimMachineState::SimMachineState(LLDObjFactory& factory) : m_factory(&factory)
{
    static_assert(std::size(kAxisIds) == AXIS_COUNT && std::size(kOutputIds) == OUTPUT_COUNT);
    for (int i = 0; i < AXIS_COUNT; ++i)
        m_axes[i] = unheld(factory.getAxis(kAxisIds[i]));
    for (int i = 0; i < OUTPUT_COUNT; ++i)
        m_outputs[i] = unheld(factory.getEffector(kOutputIds[i]));
    m_root = engine::equipmentRoot();
    // Tells a later root apart from this one even if it is created at the same address.
    m_rootSerial = engine::equipmentRootSerial();
    m_attached = true;
}

SimMachineState::~SimMachineState() { detach(); }

void SimMachineState::detach()
{
    std::lock_guard guard(m_lock);
    m_attached = false;
    m_axes.fill(nullptr);
    m_outputs.fill(nullptr);
}

bool SimMachineState::currentLocked() const
{
    // A session that went without detaching this state took its devices with it.
    Equipment* root = engine::equipmentRoot();
    // The root is tested before it is asked for its factory, and m_factory is only compared, since
    // it may already be gone.
    return m_attached && root && root == m_root && engine::equipmentRootSerial() == m_rootSerial &&
           root->getLLDObjFactory() == m_factory;
}

bool SimMachineState::current() const
{
    std::lock_guard guard(m_lock);
    return currentLocked();
}

double SimMachineState::lightLevel(eff& output)
{
    const double value = output.valGet();
    const double low = output.minVal();
    const double high = output.maxVal();
    // With a range of 20 to 120, a value of 70 gives 0.5; with no range, 50 gives 50 / 100 = 0.5.
    const double level = high > low ? (value - low) / (high - low) : value / kDefaultFullScale;
    // The finite test comes first because clamp would let a NaN through.
    return std::isfinite(level) ? std::clamp(level, 0.0, 1.0) : 0.0;
}

double SimMachineState::position(Axis which) const
{
    linAx* axis = m_axes[which];
    return axis ? axis->privateCurPosGet() : 0.0;
}

double SimMachineState::level(Output which) const
{
    eff* output = m_outputs[which];
    return output ? lightLevel(*output) : 0.0;
}

bool SimMachineState::sample(imaging::sim::MachineState& state)
{
    std::lock_guard guard(m_lock);
    if (!currentLocked())
        return false;
    try {
        // Fields are written one by one, so after a failure the caller's state may be partly
        // filled and must be ignored.
        state.headX = position(HEAD_X);
        state.headY = position(HEAD_Y);
        state.headZ = position(HEAD_Z);
        state.headT = position(HEAD_T);
        state.focus = position(FOCUS);
        state.workHolderY = position(WH_Y);
        state.pickUpY = position(PU_Y);
        // As the wafer table reports them: relative to the middle of the travel.
        state.waferX = m_axes[WAFER_X] ? position(WAFER_X) - m_axes[WAFER_X]->travelGet() / 2.0 : 0.0;
        // With a travel of 200, a position of 130 reads as 30. A missing axis gives 0 rather than
        // minus half a travel.
        state.waferY = m_axes[WAFER_Y] ? position(WAFER_Y) - m_axes[WAFER_Y]->travelGet() / 2.0 : 0.0;
        state.waferT = position(WAFER_T);
        eff* magnification = m_outputs[DLC_MAGNIFICATION];
        state.magnification = magnification && magnification->valGet() >= 0.5 ? 1 : 0;
        state.downLight = {level(DLC_VERTICAL), level(DLC_OBLIQUE)};
        state.upLight = {level(ULC_VERTICAL), level(ULC_OBLIQUE)};
    } catch (...) {
        return false;  // a device that failed to answer: no frame
    }
    return true;
}

}  // namespace engine::vision
