/*
 * Fills a scene with the default parts, optics and frame heights. buildDefaultLayout clears the
 * scene, sets the optics and then adds the parts frame by frame, each placed in its own frame's
 * coordinates. Supports are added before what lies on them, such as a plate before its dice. Only
 * the head's die and bumps have their identifiers returned.
 */
#include "engine/vision/sim_scene_layout.h"

#include "imaging/sim_scene.h"

#include <cmath>

namespace engine::vision::layout {

namespace sim = imaging::sim;
namespace materials = imaging::sim::materials;

namespace {

constexpr sim::Material kGold{0.90, 0.40};

// Drops the identifier that the scene returns, so use it only for features that nobody needs to
// find again.
void add(sim::Scene& scene, sim::FrameKind frame, double x, double y, sim::Shape shape, double angle = 0.0)
{
    scene.add({{frame, x, y, angle}, std::move(shape)});
}

void setOptics(sim::Scene& scene)
{
    // Starts from the scene's present settings, so fields not assigned here keep their values.
    sim::CameraSettings down = scene.camera(sim::CameraKind::DownLooking);
    down.optics[0] = {kDlcLowPixelX, kDlcLowPixelY, kDlcLowFocus, 1.5};
    down.optics[1] = {kDlcHighPixelX, kDlcHighPixelY, kDlcHighFocus, 6.0};
    down.mountX = down.mountY = 0.0;
    scene.setCamera(sim::CameraKind::DownLooking, down);

    sim::CameraSettings up = scene.camera(sim::CameraKind::UpLooking);
    // Both entries are equal, so the magnification choice makes no difference to this camera's
    // optics.
    up.optics[0] = up.optics[1] = {kUlcPixelX, kUlcPixelY, kUlcFocus, 5.0};
    up.mountX = kUlcX;
    up.mountY = kUlcY;
    scene.setCamera(sim::CameraKind::UpLooking, up);

    scene.setFrameHeight(sim::FrameKind::Machine, 0.0);
    scene.setFrameHeight(sim::FrameKind::WorkHolder, kWorkHolderHeight);
    scene.setFrameHeight(sim::FrameKind::PickUp, kPickUpHeight);
    scene.setFrameHeight(sim::FrameKind::WaferTable, kWaferHeight);
    scene.setFrameHeight(sim::FrameKind::Head, 0.0);
    scene.setWaferTable({kWaferX, kWaferY});
    scene.setBackground(materials::kBase);
}

void fixedParts(sim::Scene& scene)
{
    constexpr auto frame = sim::FrameKind::Machine;
    add(scene, frame, kDlcGaugeX, kDlcGaugeY, sim::CalibrationGauge{1.2, 1.2, 8.0, 12.0});
    add(scene, frame, kUlcX, kUlcY, sim::Plate{sim::PlateShape::Disc, 8.0, 8.0, materials::kGlass});
    add(scene, frame, kUlcX, kUlcY, sim::Fiducial{sim::FiducialShape::Disc, 1.0, 0.2, materials::kDarkChrome});
}

void workHolder(sim::Scene& scene)
{
    constexpr auto frame = sim::FrameKind::WorkHolder;
    // Centred on its position, it spans X 220 to 280 and Y 20 to 60, which puts both fiducials 5
    // mm inside the edges at opposite corners.
    add(scene, frame, kSubstrateX, kSubstrateY, sim::Plate{sim::PlateShape::Rectangle, 60.0, 40.0});
    for (auto [x, y] : {std::pair{kFiducial1X, kFiducial1Y}, std::pair{kFiducial2X, kFiducial2Y}})
        add(scene, frame, x, y, sim::Fiducial{sim::FiducialShape::Cross, 1.0, 0.15, materials::kMetal});
    // Pads stand at X 240, 250 and 260 in rows at Y 35 and 45; the bonded die below repeats the
    // position of i = 1, j = 0.
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 3; ++i)
            add(scene, frame, kSubstrateX - 10.0 + 10.0 * i, kSubstrateY - 5.0 + 10.0 * j,
                sim::Plate{sim::PlateShape::Rectangle, 4.0, 4.0, kGold});
    // A die already bonded on the middle pad of the first row.
    add(scene, frame, kSubstrateX, kSubstrateY - 5.0, sim::DieRect{3.0, 3.0});
    add(scene, frame, kSubstrateX - 12.0, kSubstrateY + 12.0, sim::SmdBody{1.6, 0.8, 0.3});
    add(scene, frame, kSubstrateX + 12.0, kSubstrateY + 12.0, sim::SmdBody{1.6, 0.8, 0.3}, 90.0);
}

void pickUp(sim::Scene& scene)
{
    constexpr auto frame = sim::FrameKind::PickUp;
    add(scene, frame, kGelPackX, kGelPackY, sim::Plate{sim::PlateShape::Rectangle, 40.0, 40.0});
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            // Gives X 111, 117, 123, 129 and Y 31, 37, 43, 49, centred on the gel pack at 120, 40.
            // The first die has its own constants, so moving the pack means changing both.
            const double x = kGelPackFirstDieX + kGelPackPitch * i, y = kGelPackFirstDieY + kGelPackPitch * j;
            add(scene, frame, x, y, sim::DieRect{3.0, 3.0});
            add(scene, frame, x, y, sim::BumpArray{5, 5, 0.5, 0.5, 0.2});
        }
}

void wafer(sim::Scene& scene)
{
    constexpr auto frame = sim::FrameKind::WaferTable;
    add(scene, frame, kWaferX, kWaferY,
        sim::Plate{sim::PlateShape::Disc, kWaferDiameter, kWaferDiameter, materials::kWaferTape});
    // Leaves a 2 mm rim free: 50 - 2 = 48.
    const double reach = kWaferDiameter / 2.0 - 2.0;
    // 100 / 5 / 2 gives 10, so the grid runs from -10 to 10 and spans the whole diameter; the
    // corner test then drops what lies outside.
    const int n = static_cast<int>(kWaferDiameter / kWaferPitch / 2.0);
    for (int j = -n; j <= n; ++j)
        for (int i = -n; i <= n; ++i) {
            const double x = kWaferPitch * i, y = kWaferPitch * j;
            // Half the pitch, not half the die, so the gap around a die counts too. At i = 9, j =
            // 0 the far corner is at 47.6 and the die stays; at j = 1 it is at 48.1 and the die is
            // dropped.
            const double h = kWaferPitch / 2.0;
            // Only whole dice: every corner on the wafer.
            if (std::hypot(std::abs(x) + h, std::abs(y) + h) > reach)
                continue;
            add(scene, frame, kWaferX + x, kWaferY + y, sim::DieRect{kWaferDie, kWaferDie});
            // Each row shifts the pattern by three: row 0 inks i = -7 and 7, row 1 inks -3 and 4.
            // The centre die would match as well and is left out explicitly.
            if ((i + 3 * j) % 7 == 0 && (i != 0 || j != 0))
                add(scene, frame, kWaferX + x, kWaferY + y, sim::InkDot{1.0});
        }
}

DefaultLayout head(sim::Scene& scene)
{
    constexpr auto frame = sim::FrameKind::Head;
    DefaultLayout ids;
    // Calls the scene directly to keep the identifiers. Die and bumps are separate features at the
    // tool's origin, so taking the die away completely needs both.
    ids.toolDie = scene.add({{frame, 0.0, 0.0, 0.0}, sim::DieRect{3.0, 3.0}});
    ids.toolDieBumps = scene.add({{frame, 0.0, 0.0, 0.0}, sim::BumpArray{5, 5, 0.5, 0.5, 0.2}});
    add(scene, frame, kUlcGaugeX, kUlcGaugeY, sim::CalibrationGauge{1.2, 1.2, 4.0, 5.0});
    return ids;
}

}  // namespace

DefaultLayout buildDefaultLayout(sim::Scene& scene)
{
    // Without this, a second call would add every part again.
    scene.clear();
    setOptics(scene);
    fixedParts(scene);
    workHolder(scene);
    pickUp(scene);
    wafer(scene);
    return head(scene);
}

}  // namespace engine::vision::layout
