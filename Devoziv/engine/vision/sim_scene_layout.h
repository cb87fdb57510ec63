#pragma once
// The default layout of the simulated camera scene: something for the teaching, aligning,
// calibrating and focusing wizards to work on at a desk. Positions are millimetres in the
// coordinates of each frame (see imaging/sim_scene.h): machine coordinates for fixed parts,
// site coordinates on the work holder and the pick-up table, wafer coordinates on the wafer
// table, tool coordinates on the head.
//
//   fixed       the down-looking camera's calibration gauge (a cross of 1.2 mm bars, like
//               the cameras' default gauge sizes) and the up-looking camera's verification
//               target, a disc over its lens
//   work holder a substrate with two cross fiducials, six gold bond pads, a bonded die and
//               two SMD components
//   pick-up     a gel pack of 4 x 4 bumped dice
//   wafer       a 100 mm wafer of 5 mm dice, every seventh one inked
//   head        a bumped die on the tool and the up-looking camera's calibration gauge
//
// The cameras' true optics differ a little from their calibrated defaults, and the up-
// looking camera and the wafer table's rotation centre stand where no calibration has put
// them yet, so the calibrations have something to find.

#include <cstdint>

namespace imaging::sim {
class Scene;
}

namespace engine::vision::layout {

// Fixed parts (machine coordinates).
inline constexpr double kDlcGaugeX = 30.0, kDlcGaugeY = 38.1;
inline constexpr double kUlcX = 80.0, kUlcY = 38.1;  // the up-looking camera's optical axis
// Work holder (site coordinates).
inline constexpr double kSubstrateX = 250.0, kSubstrateY = 40.0;
inline constexpr double kFiducial1X = 225.0, kFiducial1Y = 25.0;
inline constexpr double kFiducial2X = 275.0, kFiducial2Y = 55.0;
// Pick-up table (site coordinates): the gel pack's first die and the pitch.
inline constexpr double kGelPackX = 120.0, kGelPackY = 40.0;
inline constexpr double kGelPackFirstDieX = 111.0, kGelPackFirstDieY = 31.0, kGelPackPitch = 6.0;
// Wafer table (wafer coordinates): the wafer's centre, also the table's true rotation centre.
inline constexpr double kWaferX = 400.0, kWaferY = -38.1;
inline constexpr double kWaferDiameter = 100.0, kWaferPitch = 5.0, kWaferDie = 4.8;
// Head (tool coordinates).
inline constexpr double kUlcGaugeX = -15.0, kUlcGaugeY = 0.0;

// True optics.
inline constexpr double kDlcLowPixelX = 0.0201, kDlcLowPixelY = 0.0198;
inline constexpr double kDlcHighPixelX = 0.00403, kDlcHighPixelY = 0.00398;
inline constexpr double kUlcPixelX = 0.00405, kUlcPixelY = 0.00397;
inline constexpr double kDlcLowFocus = 100.0, kDlcHighFocus = 101.2;  // focus axis
inline constexpr double kUlcFocus = 60.0;                             // head Z
// Surface heights (mm above the machine's table), added to the sharp focus.
inline constexpr double kWorkHolderHeight = 1.0, kPickUpHeight = 0.5, kWaferHeight = 2.0;

// Identifiers of the features a later step may take away or put back.
struct DefaultLayout {
    uint32_t toolDie = 0;       // the die on the tool
    uint32_t toolDieBumps = 0;  // and its bumps
};

// Replaces the scene's content, optics, frame heights and wafer table by the layout.
DefaultLayout buildDefaultLayout(imaging::sim::Scene& scene);

}  // namespace engine::vision::layout
