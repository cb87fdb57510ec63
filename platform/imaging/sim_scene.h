#pragma once
// The simulated camera scene: what the two simulated cameras of the machine see.
//
// Features (fiducials, die rectangles, bump arrays, SMD bodies, ink dots, calibration
// gauges, plates) sit at fixed places of a frame; each frame moves with the machine's
// axes. At every frame the scene asks its provider (filled by the engine, so that this
// library never links the engine) for the machine's live state and renders what the
// camera sees: true pixel size and focus of the camera's optics (kept apart from the
// calibrated camera parameters, which the calibrations are meant to find), brightness from
// the camera's two illumination outputs, its exposure and gain, blur growing with the
// focus error, seeded noise, cropped to the digitizer's source window.
//
// Coordinates (millimetres; angles in degrees, turning from +X towards +Y like Point2D):
//   Machine coordinates are those of the head axes: the down-looking camera's optical axis
//   is at (head X, head Y) plus its mounting offset.
//   Frame-local coordinates map to machine coordinates as follows:
//     Machine     (x, y)  ->  (x, y)                                   fixed parts
//     WorkHolder  (x, y)  ->  (x, work-holder Y - y)                   site coordinates
//     PickUp      (x, y)  ->  (x, pick-up Y - y)                       site coordinates
//     WaferTable  (x, y)  ->  w = c + R(-table theta) * ((x, y) - c),  wafer coordinates
//                             then (w.x - table X, table Y - w.y)
//     Head        (x, y)  ->  (head X, head Y) + R(-head T) * (x, y)   tool coordinates
//   Both theta axes turn their frame clockwise as their position grows, as the machine's
//   corrections take them: the wafer table turned by +a takes the wafer's points by -a
//   about its centre, and the tool's runout follows (cos(t - a), -sin(t - a)).
//   Site coordinates are "station Y minus camera Y" (the head's relative Y); wafer
//   coordinates are "table X + head X, table Y - head Y" with the table's X and Y relative
//   to the middle of their travel; c is the table's true rotation centre in wafer
//   coordinates (WaferTableSettings), not the taught one.
//   The down-looking camera sees every frame but Head; the up-looking camera sees only
//   Head, with its optical axis fixed at its mounting position in machine coordinates (the
//   head position at which the tool axis is over the lens).
//
// Image conventions (both cameras, as the alignment computation reads its finds): the
// image x axis runs along machine +X, the image y axis (downwards in the picture) along
// machine +Y, one sensor pixel being the true pixel size; the optical axis meets the
// sensor at its centre ((width - 1) / 2, (height - 1) / 2), pixel centres at whole
// numbers. A camera turned by rotationDeg sees machine directions turned by -rotationDeg.
// So moving the head +d in X moves what the down-looking camera sees by -d / pixel size X
// in the image, and moves what the up-looking camera sees on the tool by +d / pixel size X.
//
// Threads: every call may come from any thread; rendering runs concurrently on the grab
// threads and reads an immutable snapshot of the content, which the setters replace.

#include "imaging/frame_source.h"

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <variant>
#include <vector>

namespace imaging::sim {

// The camera, numbered as the type library's CameraType.
enum class CameraKind : int32_t { DownLooking = 0, UpLooking = 1 };

// What a feature is fixed to.
enum class FrameKind : int32_t { Machine = 0, WorkHolder = 1, PickUp = 2, WaferTable = 3, Head = 4 };
inline constexpr int32_t kFrameCount = 5;

// Light levels of a camera's two illumination outputs, 0 (off) to 1 (full).
struct Lighting {
  double vertical = 0.0;
  double oblique = 0.0;
};

// The machine's state at the moment of a frame, as the provider reads it.
struct MachineState {
  double headX = 0.0, headY = 0.0, headZ = 0.0;  // mm; head Z focuses the up-looking camera
  double headT = 0.0;                            // degrees, turns the tool's features
  double focus = 0.0;                            // mm, the down-looking camera's focus axis
  double workHolderY = 0.0, pickUpY = 0.0;       // mm
  double waferX = 0.0, waferY = 0.0;             // mm, relative to the middle of the travel
  double waferT = 0.0;                           // degrees
  int32_t magnification = 0;                     // down-looking camera: 0 low, 1 high
  Lighting downLight;                            // down-looking camera's illumination
  Lighting upLight;                              // up-looking camera's illumination
};

// Gives the scene the machine's state; called from the grab threads, so it must be
// thread-safe. False: no state now (the digitizer then delivers its grey frame).
class ScenePoseProvider {
 public:
  virtual ~ScenePoseProvider() = default;
  virtual bool sample(MachineState& state) = 0;
};

// How a surface reflects each of the two lights (fraction of full scale at level 1).
struct Material {
  double vertical = 0.5;
  double oblique = 0.5;
};

namespace materials {
inline constexpr Material kBase{0.10, 0.14};        // machine table
inline constexpr Material kSubstrate{0.32, 0.42};   // ceramic substrate, gel pack
inline constexpr Material kMetal{0.95, 0.30};       // pads, fiducials, chrome
inline constexpr Material kSilicon{0.55, 0.22};     // die body
inline constexpr Material kBump{0.30, 0.95};        // solder balls: bright under oblique light
inline constexpr Material kInk{0.03, 0.04};         // ink dot
inline constexpr Material kBlackBody{0.08, 0.12};   // SMD body
inline constexpr Material kWaferTape{0.18, 0.24};   // wafer on its tape
inline constexpr Material kGlass{0.85, 0.60};       // calibration glass
inline constexpr Material kDarkChrome{0.05, 0.05};  // calibration cross
}  // namespace materials

// Where a feature sits: its frame, the position of its centre and its turn (frame-local).
struct Placement {
  FrameKind frame = FrameKind::Machine;
  double x = 0.0;
  double y = 0.0;
  double angleDeg = 0.0;
};

enum class FiducialShape : int32_t { Cross = 0, Disc = 1, Square = 2 };

// A fiducial mark: a cross of two bars (size long, lineWidth wide), a disc or a square of
// side size.
struct Fiducial {
  FiducialShape shape = FiducialShape::Cross;
  double size = 1.0;
  double lineWidth = 0.2;
  Material material = materials::kMetal;
};

// A die: its body and, unless switched off, a square mark in its (-x, +y) corner, so that
// neither a turn nor a mirror maps the die onto itself.
struct DieRect {
  double width = 3.0;
  double height = 3.0;
  Material body = materials::kSilicon;
  bool orientationMark = true;
  Material mark = materials::kMetal;
};

// A grid of round bumps, centred on the placement.
struct BumpArray {
  int32_t columns = 4;
  int32_t rows = 4;
  double pitchX = 0.5;
  double pitchY = 0.5;
  double diameter = 0.2;
  Material material = materials::kBump;
};

// An SMD component: a body length x width with a terminal of terminalLength at each end
// of its length.
struct SmdBody {
  double length = 2.0;
  double width = 1.25;
  double terminalLength = 0.4;
  Material body = materials::kBlackBody;
  Material terminals = materials::kMetal;
};

struct InkDot {
  double diameter = 0.6;
  Material material = materials::kInk;
};

// The pixel-size calibration target: a cross on a square plate (plateSize); barWidthX is
// the width of the vertical bar (measured along X), barWidthY the height of the
// horizontal bar, armLength the full length of each bar.
struct CalibrationGauge {
  double barWidthX = 1.2;
  double barWidthY = 1.2;
  double armLength = 8.0;
  double plateSize = 12.0;
  Material cross = materials::kDarkChrome;
  Material plate = materials::kGlass;
};

enum class PlateShape : int32_t { Rectangle = 0, Disc = 1 };

// A surface under other features: a substrate, a gel pack, a wafer (width is the
// diameter of a disc).
struct Plate {
  PlateShape shape = PlateShape::Rectangle;
  double width = 10.0;
  double height = 10.0;
  Material material = materials::kSubstrate;
};

using Shape = std::variant<Fiducial, DieRect, BumpArray, SmdBody, InkDot, CalibrationGauge, Plate>;

struct Feature {
  Placement at;
  Shape shape;
};

// A camera's true optics at one magnification.
struct Optics {
  double pixelSizeX = 0.02;   // mm on the object per sensor pixel
  double pixelSizeY = 0.02;
  double focusPosition = 0.0; // focus axis (down-looking) or head Z (up-looking) position
                              // at which a surface of height 0 is sharp
  double blurPerMm = 1.5;     // blur (Gaussian sigma, pixels) per mm of focus error
};

struct CameraSettings {
  std::array<Optics, 2> optics;  // by magnification; the up-looking camera uses [0]
  // Down-looking: the optical axis relative to the head position. Up-looking: the optical
  // axis in machine coordinates.
  double mountX = 0.0;
  double mountY = 0.0;
  double rotationDeg = 0.0;        // the camera turned against the machine axes
  double nominalExposure = 1000.0; // the exposure control value of nominal brightness
  double gainDoubling = 255.0;     // gain control units that double the brightness
  double noiseSigma = 1.5;         // grey levels
};

struct WaferTableSettings {
  double centreX = 0.0;  // true rotation centre, wafer coordinates
  double centreY = 0.0;
};

// A snapshot of the content, compiled for rendering (defined in sim_scene.cpp).
struct SceneContent;

class Scene {
 public:
  explicit Scene(uint64_t seed = 1);
  ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  // --- Content ---------------------------------------------------------------------------
  // The feature's identifier (> 0), or 0 when refused: a size that is not finite and
  // positive (at most 1000 mm), a position or angle that is not finite, or more than
  // 1000 bumps along a side.
  uint32_t add(const Feature& feature);
  // False when there is no such feature.
  bool remove(uint32_t id);
  // Fixes the features to another frame where they lie now (machine pose at state kept:
  // position and turn), keeping their identifiers, in one change. False, nothing changed,
  // when one of them is missing or the state is not finite.
  bool moveToFrame(const std::vector<uint32_t>& ids, FrameKind frame, const MachineState& state);
  void clear();
  std::vector<std::pair<uint32_t, Feature>> features() const;

  // Refused (false, nothing changes) for values that are not finite, pixel sizes not in
  // (1e-4, 10] mm, a negative blur, noise, nominal exposure or gain scale.
  bool setCamera(CameraKind camera, const CameraSettings& settings);
  CameraSettings camera(CameraKind camera) const;
  bool setWaferTable(const WaferTableSettings& settings);
  WaferTableSettings waferTable() const;
  // Height of a frame's surface above the reference plane (mm): the sharp focus of
  // that frame is the optics' focus position plus its height.
  bool setFrameHeight(FrameKind frame, double height);
  double frameHeight(FrameKind frame) const;
  // What the down-looking camera sees where no feature is.
  void setBackground(const Material& material);

  void setSeed(uint64_t seed);
  uint64_t seed() const;

  void setProvider(std::shared_ptr<ScenePoseProvider> provider);
  std::shared_ptr<ScenePoseProvider> provider() const;

  // --- Rendering -------------------------------------------------------------------------
  // The camera's frame for the request at the provider's present state. False (out
  // untouched) without a provider, when it has no state, or for a request that is not
  // sound (window empty, larger than 16384 pixels a side, or outside the sensor).
  bool render(CameraKind camera, const FrameRequest& request, cv::Mat& out) const;
  // The same at a given state; false for a request that is not sound or a state with a
  // value that is not finite.
  bool renderAt(CameraKind camera, const FrameRequest& request, const MachineState& state,
                cv::Mat& out) const;

  // Where a frame-local point lies in machine coordinates, and where the camera sees it
  // on a sensor of that size (full-sensor pixels): the conventions of the header, in code.
  cv::Point2d toMachine(const MachineState& state, FrameKind frame, cv::Point2d local) const;
  // The inverse: where a machine point lies in the frame's coordinates.
  cv::Point2d toLocal(const MachineState& state, FrameKind frame, cv::Point2d machine) const;
  cv::Point2d toSensor(CameraKind camera, const MachineState& state, FrameKind frame, cv::Point2d local,
                       int32_t sensorWidth, int32_t sensorHeight) const;

 private:
  std::shared_ptr<const SceneContent> content() const;
  template <class Change>
  bool change(Change&& change);

  mutable std::mutex m_lock;
  std::shared_ptr<const SceneContent> m_content;
  std::shared_ptr<ScenePoseProvider> m_provider;
  struct NoiseCache;
  std::unique_ptr<NoiseCache> m_noise;
};

// One camera of a scene as a digitizer's frame source.
class SceneFrameSource : public FrameSource {
 public:
  SceneFrameSource(std::shared_ptr<const Scene> scene, CameraKind camera);
  // Never throws: a failure is no frame.
  bool render(const FrameRequest& request, cv::Mat& out) override;
  CameraKind camera() const { return m_camera; }

 private:
  std::shared_ptr<const Scene> m_scene;
  CameraKind m_camera;
};

}  // namespace imaging::sim
