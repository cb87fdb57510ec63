/*
 * Keeps one process-wide record of what the simulated tool holds and applies each vacuum switch to
 * the camera scene. A switch reads the machine positions, decides whether the tool is lowered,
 * then finds the die under it and moves that die's features to the head frame, or moves them back
 * to the surface below. The public functions take the same mutex, which is not recursive, so
 * nothing called while it is held may call back into them.
 */
#include "engine/vision/sim_tool_load.h"

#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/vision/sim_cameras.h"
#include "engine/vision/sim_machine_state.h"
#include "imaging/sim_scene.h"

#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

namespace engine::vision {

namespace {

namespace sim = imaging::sim;

// The feature ids are non-empty only while held is true. The reverse does not hold: a tool can
// hold material that has no features in the scene.
struct ToolLoad {
    std::mutex lock;
    bool held = false;
    std::vector<uint32_t> features;      // the die's features riding on the head
    // Frame the die was taken from, used at release when no plate lies under the tool.
    sim::FrameKind origin = sim::FrameKind::PickUp;
    // The session's devices, bound once for the switches made while no camera binds them.
    std::unique_ptr<SimMachineState> state;
};

ToolLoad& load()
{
    static ToolLoad l;
    return l;
}

// Under l.lock.
std::optional<sim::MachineState> machineState(ToolLoad& l, sim::Scene& scene)
{
    sim::MachineState state;
    // The scene's own provider comes first; the cached devices are used only when it is absent or
    // cannot sample.
    if (auto provider = scene.provider(); provider && provider->sample(state))
        return state;
    if (!l.state || !l.state->current()) {
        // Dropped before the factory is asked for, so an outdated binding does not survive when
        // there is no factory.
        l.state.reset();
        LLDObjFactory* factory = rootLLDObjFactory();
        if (!factory)
            return std::nullopt;
        l.state = std::make_unique<SimMachineState>(*factory);
    }
    if (!l.state->sample(state))
        return std::nullopt;
    return state;
}

// The frames a die can lie in, and the surfaces (plates) that say which one is under a point.
constexpr sim::FrameKind kSurfaceFrames[] = {sim::FrameKind::WorkHolder, sim::FrameKind::PickUp,
                                             sim::FrameKind::WaferTable};

bool near(double a, double b) { return std::fabs(a - b) < 1e-6; }

// The die under the tool and the features stacked on it (bumps, ink dot): their ids, or
// none.
std::vector<uint32_t> dieUnderTool(const sim::Scene& scene, const sim::MachineState& state,
                                   const std::vector<std::pair<uint32_t, sim::Feature>>& features,
                                   sim::FrameKind& frame)
{
    const cv::Point2d tool(state.headX, state.headY);
    const std::pair<uint32_t, sim::Feature>* best = nullptr;
    double bestDistance = 0.0;
    for (const auto& entry : features) {
        const sim::Placement& at = entry.second.at;
        const auto* die = std::get_if<sim::DieRect>(&entry.second.shape);
        if (!die || at.frame == sim::FrameKind::Head)
            continue;
        const cv::Point2d m = scene.toMachine(state, at.frame, {at.x, at.y});
        const double distance = std::hypot(m.x - tool.x, m.y - tool.y);
        // The reach is a circle of half the shorter side: a 4 by 2 die is taken up to 1.0 from its
        // centre. Among several in reach the nearest wins, and on a tie the first listed.
        if (distance <= std::min(die->width, die->height) / 2.0 && (!best || distance < bestDistance)) {
            best = &entry;
            bestDistance = distance;
        }
    }
    if (!best)
        return {};
    // Written only when a die was found; otherwise the caller's value stays.
    frame = best->second.at.frame;
    std::vector<uint32_t> ids;
    for (const auto& entry : features) {
        const sim::Placement& at = entry.second.at;
        // Stacked features are recognised by sharing the die's frame and centre, so the die itself
        // matches too. Plates are left out, or a surface centred on the same spot would be lifted
        // with it.
        if (at.frame == frame && near(at.x, best->second.at.x) && near(at.y, best->second.at.y) &&
            !std::holds_alternative<sim::Plate>(entry.second.shape))
            ids.push_back(entry.first);
    }
    return ids;
}

// The frame whose surface lies under the machine point; fallback when none does.
sim::FrameKind surfaceUnder(const sim::Scene& scene, const sim::MachineState& state, cv::Point2d point,
                            const std::vector<std::pair<uint32_t, sim::Feature>>& features, sim::FrameKind fallback)
{
    // Where plates of different frames overlap, the order of kSurfaceFrames decides.
    for (sim::FrameKind frame : kSurfaceFrames)
        for (const auto& entry : features) {
            const auto* plate = std::get_if<sim::Plate>(&entry.second.shape);
            const sim::Placement& at = entry.second.at;
            if (!plate || at.frame != frame)
                continue;
            const cv::Point2d p = scene.toLocal(state, frame, point);
            const double dx = p.x - at.x, dy = p.y - at.y;
            // A disc's width is its diameter, and points on the edge count as inside.
            const bool inside = plate->shape == sim::PlateShape::Disc
                                    ? std::hypot(dx, dy) <= plate->width / 2.0
                                    : std::fabs(dx) <= plate->width / 2.0 && std::fabs(dy) <= plate->height / 2.0;
            if (inside)
                return frame;
        }
    return fallback;
}

}  // namespace

bool simToolHoldsDie()
{
    ToolLoad& l = load();
    std::lock_guard guard(l.lock);
    return l.held;
}

void simToolBound()
{
    ToolLoad& l = load();
    std::lock_guard guard(l.lock);
    l.held = false;
    // Only the ids are forgotten here; features already drawn on the head stay in the scene until
    // a later pick of a die clears the tip.
    l.features.clear();
}

bool simToolVacuum(bool on, double resetHeight)
{
    ToolLoad& l = load();
    std::lock_guard guard(l.lock);
    auto scene = simulatedScene();
    const std::optional<sim::MachineState> state = machineState(l, *scene);
    // Without positions no die can be located, so held simply follows the switch and the scene is
    // left alone.
    if (!state) {
        l.held = on;
        l.features.clear();
        return on;
    }
    // With a reset height of 10, a head Z of 10.5 is still raised and 10.6 is lowered.
    const bool lowered = state->headZ > resetHeight + kLoweredBy;
    const auto features = scene->features();

    if (!on) {
        if (!l.features.empty()) {
            if (lowered) {
                const cv::Point2d at(state->headX, state->headY);
                (void)scene->moveToFrame(l.features, surfaceUnder(*scene, *state, at, features, l.origin), *state);
            } else {
                for (uint32_t id : l.features)
                    (void)scene->remove(id);
            }
        }
        l.features.clear();
        l.held = false;
        return false;
    }

    // Switching on again while holding keeps the first load, and a raised empty tool answers
    // false.
    if (l.held || !lowered)
        return l.held;
    sim::FrameKind origin = sim::FrameKind::PickUp;
    std::vector<uint32_t> die = dieUnderTool(*scene, *state, features, origin);
    if (!die.empty()) {
        // A tool holds one die: whatever the scene drew on its tip before goes.
        for (const auto& entry : features)
            if (entry.second.at.frame == sim::FrameKind::Head && std::hypot(entry.second.at.x, entry.second.at.y) < 0.5 &&
                !std::holds_alternative<sim::CalibrationGauge>(entry.second.shape))
                (void)scene->remove(entry.first);
        // If the move fails the ids stay empty, so the tool still counts as holding but its
        // release changes nothing in the scene.
        if (scene->moveToFrame(die, sim::FrameKind::Head, *state)) {
            l.features = std::move(die);
            l.origin = origin;
        }
    }
    l.held = true;
    return true;
}

}  // namespace engine::vision
