/*
 * Renders synthetic 8-bit camera pictures of a machine scene. Scene publishes its content as a
 * snapshot behind a lock: an edit copies it, changes the copy and swaps it in, so a render under
 * way keeps the state it began with. Edits of features recompile them into flat primitives, which
 * renderAt carries through frame, machine and sensor coordinates, rasterizes in drawing order,
 * blurs by the focus error and overlays with repeatable noise. SceneFrameSource ties one camera to
 * a scene, and its frames fail until a pose provider is set.
 */
#include "imaging/sim_scene.h"

#include "imaging/sim_scene_raster.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace imaging::sim {

// --- Compiled content ----------------------------------------------------------------------

namespace {

// One convex piece of a feature in frame-local millimetres: a quadrilateral or a disc.
struct Primitive {
  FrameKind frame = FrameKind::Machine;
  Material material;
  // Says which fields hold: quad is filled in when this is false and stays unused for a disc.
  bool disc = false;
  cv::Point2d centre;               // the disc's centre, or the quad's
  double radius = 0.0;              // the disc's radius, or the quad's bounding radius
  // Either winding will do, but the corners must follow the outline, since inside() compares the
  // turn sense from edge to edge.
  std::array<cv::Point2d, 4> quad;  // corners in order
};

constexpr double kMaxExtent = 1000.0;       // mm, largest size of a feature
// With both sides at this limit one array compiles to a million discs.
constexpr int32_t kMaxBumpsPerSide = 1000;
constexpr int32_t kMaxImageSide = 16384;
// Bounds the extra canvas of a badly defocused frame: at 40 the box passes are 79, 79 and 81 wide
// and the margin is 120 pixels a side.
constexpr double kMaxBlurSigma = 40.0;      // pixels
constexpr int32_t kNoiseSlack = 64;         // noise tiles are this much larger than a frame
// What the up-looking camera sees beyond the tool: the dark inside of the machine.
constexpr Material kUpBackground{0.02, 0.03};

bool finite(double v) { return std::isfinite(v); }
bool size(double v) { return finite(v) && v > 0.0 && v <= kMaxExtent; }
// Reflectances above 1 are accepted up to 10; a grey that comes out too bright is clamped to 255
// in renderAt.
bool sound(const Material& m) {
  return finite(m.vertical) && finite(m.oblique) && m.vertical >= 0.0 && m.oblique >= 0.0 &&
         m.vertical <= 10.0 && m.oblique <= 10.0;
}

struct Rotation {
  double c = 1.0, s = 0.0;
  // Sine and cosine are taken once here because one turn serves many points. 90 degrees takes (1,
  // 0) to (0, 1).
  explicit Rotation(double degrees) {
    const double r = degrees * std::numbers::pi / 180.0;
    c = std::cos(r);
    s = std::sin(r);
  }
  cv::Point2d operator()(cv::Point2d p) const { return {c * p.x - s * p.y, s * p.x + c * p.y}; }
};

// Builds the primitives of a feature at its placement.
class Compiler {
 public:
  Compiler(const Placement& at, std::vector<Primitive>& out)
      : m_at(at), m_turn(at.angleDeg), m_out(out) {}

  // The rectangle is laid out around (cx, cy) in the feature's own axes, and place() then turns
  // and shifts its corners, so a piece off the centre swings round with the feature.
  void rect(double cx, double cy, double w, double h, const Material& m) {
    Primitive p;
    p.frame = m_at.frame;
    p.material = m;
    const cv::Point2d half(w / 2.0, h / 2.0);
    const cv::Point2d corners[4] = {{-half.x, -half.y}, {half.x, -half.y}, {half.x, half.y}, {-half.x, half.y}};
    for (int i = 0; i < 4; ++i)
      p.quad[i] = place({cx + corners[i].x, cy + corners[i].y});
    p.centre = place({cx, cy});
    // Half the diagonal, which no turn changes: a 6 x 8 rectangle gets radius 5. renderAt uses it
    // to skip pieces outside the canvas.
    p.radius = std::hypot(half.x, half.y);
    m_out.push_back(p);
  }
  void disc(double cx, double cy, double diameter, const Material& m) {
    Primitive p;
    p.frame = m_at.frame;
    p.material = m;
    p.disc = true;
    p.centre = place({cx, cy});
    p.radius = diameter / 2.0;
    m_out.push_back(p);
  }

  void operator()(const Fiducial& f) {
    switch (f.shape) {
      case FiducialShape::Cross:
        rect(0, 0, f.size, f.lineWidth, f.material);
        rect(0, 0, f.lineWidth, f.size, f.material);
        break;
      case FiducialShape::Disc:
        disc(0, 0, f.size, f.material);
        break;
      case FiducialShape::Square:
        rect(0, 0, f.size, f.size, f.material);
        break;
    }
  }
  void operator()(const DieRect& d) {
    rect(0, 0, d.width, d.height, d.body);
    if (d.orientationMark) {
      // The mark's centre lies one mark side in from two edges, leaving half a side free. On a 10
      // x 8 die the side is 1.2, the centre (-3.8, 2.8) and the gap 0.6.
      const double s = 0.15 * std::min(d.width, d.height);
      rect(-d.width / 2.0 + s, d.height / 2.0 - s, s, s, d.mark);
    }
  }
  void operator()(const BumpArray& b) {
    // Subtracting half of the count less one centres the grid on the feature: four columns at
    // pitch 0.5 lie at -0.75, -0.25, 0.25 and 0.75.
    for (int32_t j = 0; j < b.rows; ++j)
      for (int32_t i = 0; i < b.columns; ++i)
        disc((i - (b.columns - 1) / 2.0) * b.pitchX, (j - (b.rows - 1) / 2.0) * b.pitchY, b.diameter, b.material);
  }
  void operator()(const SmdBody& s) {
    rect(0, 0, s.length - 2.0 * s.terminalLength, s.width, s.body);
    // The terminals abut the body without overlap. With length 2 and terminals of 0.4 the body
    // spans -0.6 to 0.6 and the right terminal, centred at 0.8, spans 0.6 to 1.0.
    const double end = s.length / 2.0 - s.terminalLength / 2.0;
    rect(-end, 0, s.terminalLength, s.width, s.terminals);
    rect(end, 0, s.terminalLength, s.width, s.terminals);
  }
  void operator()(const InkDot& d) { disc(0, 0, d.diameter, d.material); }
  void operator()(const CalibrationGauge& g) {
    // The plate goes first because later pieces paint over earlier ones; after the bars it would
    // hide them.
    rect(0, 0, g.plateSize, g.plateSize, g.plate);
    rect(0, 0, g.barWidthX, g.armLength, g.cross);
    rect(0, 0, g.armLength, g.barWidthY, g.cross);
  }
  // A disc takes width as its diameter and ignores height, which is why Validator leaves the
  // height of a disc unchecked.
  void operator()(const Plate& p) {
    if (p.shape == PlateShape::Disc)
      disc(0, 0, p.width, p.material);
    else
      rect(0, 0, p.width, p.height, p.material);
  }

 private:
  cv::Point2d place(cv::Point2d p) const {
    const cv::Point2d r = m_turn(p);
    return {m_at.x + r.x, m_at.y + r.y};
  }
  // Held by reference, like m_out, so both must outlive the compiler; compile() uses it as a
  // temporary within one statement.
  const Placement& m_at;
  Rotation m_turn;
  std::vector<Primitive>& m_out;
};

// Runs before a feature enters the scene, as Compiler has no checks of its own. NaN fails too,
// through finite().
struct Validator {
  bool operator()(const Fiducial& f) const {
    return size(f.size) && size(f.lineWidth) && sound(f.material) &&
           (f.shape == FiducialShape::Cross || f.shape == FiducialShape::Disc || f.shape == FiducialShape::Square);
  }
  bool operator()(const DieRect& d) const {
    return size(d.width) && size(d.height) && sound(d.body) && sound(d.mark);
  }
  bool operator()(const BumpArray& b) const {
    // The counts are bounded first, then the span between the outer bump centres: 1000 columns at
    // pitch 1 span 999 mm and pass, at pitch 1.01 they span 1008.99 mm and fail.
    return b.columns >= 1 && b.rows >= 1 && b.columns <= kMaxBumpsPerSide && b.rows <= kMaxBumpsPerSide &&
           size(b.pitchX) && size(b.pitchY) && size(b.diameter) && sound(b.material) &&
           b.pitchX * (b.columns - 1) <= kMaxExtent && b.pitchY * (b.rows - 1) <= kMaxExtent;
  }
  bool operator()(const SmdBody& s) const {
    // The terminals must leave some length between them, or the body rectangle would get a zero or
    // negative length.
    return size(s.length) && size(s.width) && size(s.terminalLength) && 2.0 * s.terminalLength < s.length &&
           sound(s.body) && sound(s.terminals);
  }
  bool operator()(const InkDot& d) const { return size(d.diameter) && sound(d.material); }
  bool operator()(const CalibrationGauge& g) const {
    return size(g.barWidthX) && size(g.barWidthY) && size(g.armLength) && size(g.plateSize) && sound(g.cross) &&
           sound(g.plate);
  }
  bool operator()(const Plate& p) const {
    return size(p.width) && (p.shape == PlateShape::Disc || size(p.height)) && sound(p.material) &&
           (p.shape == PlateShape::Rectangle || p.shape == PlateShape::Disc);
  }
};

// The frame is checked as a number because renderAt uses it as an index into arrays of kFrameCount
// entries.
bool soundFeature(const Feature& f) {
  const int32_t frame = static_cast<int32_t>(f.at.frame);
  return frame >= 0 && frame < kFrameCount && finite(f.at.x) && finite(f.at.y) && finite(f.at.angleDeg) &&
         std::abs(f.at.x) <= 1e6 && std::abs(f.at.y) <= 1e6 && std::visit(Validator{}, f.shape);
}

bool soundOptics(const Optics& o) {
  // The lower bound keeps the divisions by the pixel size in machineToSensor finite.
  auto pixel = [](double v) { return finite(v) && v > 1e-4 && v <= 10.0; };
  return pixel(o.pixelSizeX) && pixel(o.pixelSizeY) && finite(o.focusPosition) && finite(o.blurPerMm) &&
         o.blurPerMm >= 0.0;
}

// Nominal exposure and gain doubling must be above zero because renderAt divides by them. Both
// optics are checked, whichever of them the magnification selects later.
bool soundCamera(const CameraSettings& c) {
  return soundOptics(c.optics[0]) && soundOptics(c.optics[1]) && finite(c.mountX) && finite(c.mountY) &&
         finite(c.rotationDeg) && finite(c.nominalExposure) && c.nominalExposure > 0.0 &&
         finite(c.gainDoubling) && c.gainDoubling > 0.0 && finite(c.noiseSigma) && c.noiseSigma >= 0.0 &&
         c.noiseSigma <= 64.0;
}

// The down-looking camera gets two different optics, between which opticsOf chooses by
// magnification. The up-looking one holds the same optics twice, and opticsOf reads just the
// first.
CameraSettings defaultCamera(CameraKind kind) {
  CameraSettings c;
  if (kind == CameraKind::DownLooking) {
    c.optics[0] = {0.02, 0.02, 100.0, 1.5};
    c.optics[1] = {0.004, 0.004, 100.0, 6.0};
  } else {
    c.optics[0] = c.optics[1] = {0.004, 0.004, 50.0, 5.0};
  }
  return c;
}

}  // namespace

// Not changed any more once Scene has published it. The primitives derive from the features, so a
// change of features must be followed by compile(), or by emptying both as clear() does.
struct SceneContent {
  std::vector<std::pair<uint32_t, Feature>> features;
  std::vector<Primitive> primitives;  // in drawing order: by frame, then as added
  // Starts at 1 because Scene::add returns 0 for a refused feature. Clearing the scene does not
  // reset it, so old ids are not handed out again at once.
  uint32_t nextId = 1;
  std::array<CameraSettings, 2> cameras{defaultCamera(CameraKind::DownLooking), defaultCamera(CameraKind::UpLooking)};
  WaferTableSettings wafer;
  std::array<double, kFrameCount> heights{};
  Material background = materials::kBase;
  uint64_t seed = 1;
  // Counts accepted changes and enters the noise hash, so an edit also moves the noise.
  uint64_t version = 0;

  void compile() {
    primitives.clear();
    for (const auto& [id, feature] : features)
      std::visit(Compiler(feature.at, primitives), feature.shape);
    // Frames with a higher enum value end up on top. The sort must be stable: within a frame it
    // keeps a die's mark above its body and newer features above older ones.
    std::stable_sort(primitives.begin(), primitives.end(),
                     [](const Primitive& a, const Primitive& b) { return a.frame < b.frame; });
  }
};

// --- Geometry --------------------------------------------------------------------------------

namespace {

// p -> (a b; c d) p + t
struct Affine {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
  cv::Point2d operator()(cv::Point2d p) const { return {a * p.x + b * p.y + tx, c * p.x + d * p.y + ty}; }
  // this after other
  Affine after(const Affine& o) const {
    // The result r satisfies r(p) = (*this)(o(p)): o is applied first, so a chain of calls reads
    // from right to left.
    Affine r;
    r.a = a * o.a + b * o.c;
    r.b = a * o.b + b * o.d;
    r.c = c * o.a + d * o.c;
    r.d = c * o.b + d * o.d;
    r.tx = a * o.tx + b * o.ty + tx;
    r.ty = c * o.tx + d * o.ty + ty;
    return r;
  }
  Affine inverse() const {
    // The matrices used here are built from turns, mirrors and positive scales, so the determinant
    // is not zero. The new shift needs the inverted matrix, hence it is computed last.
    const double det = a * d - b * c;
    Affine r;
    r.a = d / det;
    r.b = -b / det;
    r.c = -c / det;
    r.d = a / det;
    r.tx = -(r.a * tx + r.b * ty);
    r.ty = -(r.c * tx + r.d * ty);
    return r;
  }
  // Largest length a unit vector can take.
  double maxScale() const {
    // This is the larger singular value, from the sum of squares p and the determinant q. Scales
    // of 50 and 250 give p = 65000, q = 12500 and the result 250. For equal scales rounding can
    // make the inner root's argument slightly negative, which the max catches.
    const double p = a * a + b * b + c * c + d * d;
    const double q = a * d - b * c;
    return std::sqrt((p + std::sqrt(std::max(0.0, p * p - 4.0 * q * q))) / 2.0);
  }
};

Affine rotation(double degrees) {
  const Rotation r(degrees);
  Affine m;
  m.a = r.c;
  m.b = -r.s;
  m.c = r.s;
  m.d = r.c;
  return m;
}

Affine frameToMachine(const MachineState& s, const WaferTableSettings& wafer, FrameKind frame) {
  Affine m;
  switch (frame) {
    case FrameKind::Machine:
      break;
    case FrameKind::WorkHolder:
    case FrameKind::PickUp:
      // The local y axis runs against the machine's: with the axis at 30, local (2, 5) becomes (2,
      // 25). The x coordinate passes unchanged.
      m.d = -1.0;
      m.ty = frame == FrameKind::WorkHolder ? s.workHolderY : s.pickUpY;
      break;
    case FrameKind::WaferTable: {
      // w = c + R(-table theta) (p - c); machine = (w.x - table X, table Y - w.y)
      Affine turn = rotation(-s.waferT);
      const cv::Point2d c(wafer.centreX, wafer.centreY);
      // At this point turn has no shift yet. Adding c - R c makes c the fixed point, so the table
      // turns about the wafer centre and not about the frame's origin.
      const cv::Point2d rc = turn(c);
      turn.tx = c.x - rc.x;
      turn.ty = c.y - rc.y;
      Affine flip;
      flip.d = -1.0;
      flip.tx = -s.waferX;
      flip.ty = s.waferY;
      m = flip.after(turn);
      break;
    }
    case FrameKind::Head:
      // A positive head angle turns the local axes the negative way, and the local origin lands on
      // the head's position.
      m = rotation(-s.headT);
      m.tx = s.headX;
      m.ty = s.headY;
      break;
  }
  return m;
}

// The up-looking camera sees the head's pieces and nothing else; the down-looking one sees the
// other frames and never the head.
bool sees(CameraKind camera, FrameKind frame) {
  return (camera == CameraKind::UpLooking) == (frame == FrameKind::Head);
}

const Optics& opticsOf(const CameraSettings& c, CameraKind kind, const MachineState& s) {
  // A magnification other than 1 falls back to the first optics, so the index stays within the
  // array whatever the state holds.
  return c.optics[kind == CameraKind::DownLooking && s.magnification == 1 ? 1 : 0];
}

// Machine coordinates to full-sensor pixels.
Affine machineToSensor(const CameraSettings& c, CameraKind kind, const MachineState& s, int32_t sensorWidth,
                       int32_t sensorHeight) {
  const Optics& o = opticsOf(c, kind, s);
  // The down-looking camera rides on the head, so its axis follows head X and Y; the up-looking
  // one stays at its mount.
  const cv::Point2d axis = kind == CameraKind::DownLooking ? cv::Point2d(s.headX + c.mountX, s.headY + c.mountY)
                                                           : cv::Point2d(c.mountX, c.mountY);
  Affine scale;
  scale.a = 1.0 / o.pixelSizeX;
  scale.d = 1.0 / o.pixelSizeY;
  Affine m = scale.after(rotation(-c.rotationDeg));
  // Taken while m still has no shift; the shift then puts the axis on the sensor's centre. Whole
  // numbers are pixel centres, so on 640 columns the axis lies at 319.5.
  const cv::Point2d shifted = m(axis);
  m.tx = (sensorWidth - 1) / 2.0 - shifted.x;
  m.ty = (sensorHeight - 1) / 2.0 - shifted.y;
  return m;
}

// One NaN or huge axis value would spread through the transforms to all coordinates, so such a
// state is refused as a whole.
bool finiteState(const MachineState& s) {
  for (double v : {s.headX, s.headY, s.headZ, s.headT, s.focus, s.workHolderY, s.pickUpY, s.waferX, s.waferY,
                   s.waferT, s.downLight.vertical, s.downLight.oblique, s.upLight.vertical, s.upLight.oblique})
    if (!finite(v) || std::abs(v) > 1e7)
      return false;
  return true;
}

// The window of a request on its sensor; false when it is not sound.
struct Window {
  int32_t sensorWidth = 0, sensorHeight = 0, x = 0, y = 0, width = 0, height = 0;
};
bool windowOf(const FrameRequest& r, Window& w) {
  // Each number is bounded before any are added, so the sums below reach at most 32768 and cannot
  // overflow.
  if (r.width < 1 || r.height < 1 || r.width > kMaxImageSide || r.height > kMaxImageSide || r.offsetX < 0 ||
      r.offsetY < 0 || r.offsetX > kMaxImageSide || r.offsetY > kMaxImageSide)
    return false;
  w.x = r.offsetX;
  w.y = r.offsetY;
  w.width = r.width;
  w.height = r.height;
  // Without a sensor size the smallest sensor that holds the window is assumed: offset 100 and
  // width 640 give 740. The size matters because the optical axis passes through the sensor's
  // centre.
  w.sensorWidth = r.sensorWidth > 0 ? r.sensorWidth : r.offsetX + r.width;
  w.sensorHeight = r.sensorHeight > 0 ? r.sensorHeight : r.offsetY + r.height;
  return w.sensorWidth <= kMaxImageSide && w.sensorHeight <= kMaxImageSide && w.x + w.width <= w.sensorWidth &&
         w.y + w.height <= w.sensorHeight;
}

// --- Drawing ---------------------------------------------------------------------------------

// Unit circles of 2^k vertices, k = 3..12.
const std::vector<cv::Point2d>& unitCircle(int vertices) {
  // Built once on first use, which the language makes safe across threads, and then only read.
  // Entry k holds 2^k vertices, so the count must be a power of two from 8 to 4096: 64 has six
  // trailing zeros and finds entry 6.
  static const std::array<std::vector<cv::Point2d>, 13> tables = [] {
    std::array<std::vector<cv::Point2d>, 13> t;
    for (int k = 3; k <= 12; ++k) {
      const int n = 1 << k;
      t[k].resize(n);
      for (int i = 0; i < n; ++i) {
        const double a = 2.0 * std::numbers::pi * i / n;
        t[k][i] = {std::cos(a), std::sin(a)};
      }
    }
    return t;
  }();
  return tables[std::countr_zero(static_cast<unsigned>(vertices))];
}

// Vertices for a disc of that radius in pixels: the polygon strays less than 0.1 pixel.
int discVertices(double radiusPixels) {
  // An edge of an n-gon strays about r * pi^2 / (2 n^2) from the circle, which is 0.1 at n = pi *
  // sqrt(5 r). Radius 100 asks for 70.2 and gets 128. The clamp comes before the cast so that the
  // count stays within unitCircle's tables.
  const double wanted = std::numbers::pi * std::sqrt(5.0 * std::max(radiusPixels, 0.0));
  const unsigned n = std::bit_ceil(static_cast<unsigned>(std::clamp(wanted, 8.0, 4096.0)));
  return static_cast<int>(std::clamp(n, 8u, 4096u));
}

bool inside(const Primitive& p, cv::Point2d q) {
  if (p.disc)
    return std::hypot(q.x - p.centre.x, q.y - p.centre.y) <= p.radius;
  // Holds the side of the first edge that q is not exactly on; a later edge with the other side
  // puts q outside. Zero products are passed over, so the border counts as inside.
  int sign = 0;
  for (int i = 0; i < 4; ++i) {
    const cv::Point2d& a = p.quad[i];
    const cv::Point2d& b = p.quad[(i + 1) % 4];
    const double cross = (b.x - a.x) * (q.y - a.y) - (b.y - a.y) * (q.x - a.x);
    const int s = cross > 0 ? 1 : (cross < 0 ? -1 : 0);
    if (s != 0) {
      if (sign != 0 && s != sign)
        return false;
      sign = s;
    }
  }
  return true;
}

// Three box passes of the widths that best match a Gaussian of sigma.
std::array<int, 3> boxWidths(double sigma) {
  // A box of width w has variance (w^2 - 1) / 12; three of them add up to sigma^2 when w^2 = 4
  // sigma^2 + 1. The widths must be odd to keep the picture from shifting, so the two odd numbers
  // around the ideal are mixed.
  const double ideal = std::sqrt(4.0 * sigma * sigma + 1.0);
  int low = static_cast<int>(std::floor(ideal));
  if (low % 2 == 0)
    --low;
  // The number of passes that take the smaller width. For sigma 4 the ideal is 8.06, low is 7 and
  // m is 1.5, rounded to 2, giving 7, 7 and 9.
  const double m = (12.0 * sigma * sigma - 3.0 * low * low - 12.0 * low - 9.0) / (-4.0 * low - 4.0);
  const int lowCount = static_cast<int>(std::lround(m));
  std::array<int, 3> widths{};
  for (int i = 0; i < 3; ++i)
    widths[i] = i < lowCount ? low : low + 2;
  return widths;
}

constexpr double kGaussianUpTo = 3.0;  // larger blurs use the box passes
constexpr double kNoBlurBelow = 0.3;

// Must branch like blur() and cover its reach, or the replicated canvas edge would bleed into the
// window. Sigma 1 gives 5 pixels; sigma 4 gives 2 + 3 + 3 + 4 = 12.
int blurMargin(double sigma) {
  if (sigma < kNoBlurBelow)
    return 0;
  if (sigma <= kGaussianUpTo)
    return static_cast<int>(std::ceil(3.0 * sigma)) + 2;
  int margin = 2;
  for (int w : boxWidths(sigma))
    margin += w / 2;
  return margin;
}

void blur(cv::Mat& image, double sigma) {
  if (sigma < kNoBlurBelow)
    return;
  if (sigma <= kGaussianUpTo) {
    cv::GaussianBlur(image, image, cv::Size(), sigma, sigma, cv::BORDER_REPLICATE);
    return;
  }
  // The cost of a box pass hardly depends on its width, so strong defocus is no slower than
  // moderate.
  for (int w : boxWidths(sigma))
    cv::blur(image, image, cv::Size(w, w), cv::Point(-1, -1), cv::BORDER_REPLICATE);
}

uint64_t mix(uint64_t h, uint64_t v) {
  // splitmix64 over the running value
  h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  uint64_t z = h;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}
uint64_t mix(uint64_t h, double v) { return mix(h, std::bit_cast<uint64_t>(v)); }

}  // namespace

// --- Noise -------------------------------------------------------------------------------------

// Gaussian noise tiles per seed, size and strength, split into the part that brightens and
// the part that darkens, so that adding it is two saturating 8-bit passes.
struct Scene::NoiseCache {
  struct Tile {
    uint64_t seed;
    int32_t width, height;
    double sigma;
    cv::Mat plus, minus;
  };
  std::mutex lock;
  std::vector<std::shared_ptr<const Tile>> tiles;  // most recent last

  std::shared_ptr<const Tile> tile(uint64_t seed, int32_t width, int32_t height, double sigma) {
    // Held while a tile is made as well, so two renders that need the same new tile do not both
    // compute it.
    std::lock_guard guard(lock);
    for (auto it = tiles.begin(); it != tiles.end(); ++it) {
      const Tile& t = **it;
      if (t.seed == seed && t.width == width && t.height == height && t.sigma == sigma) {
        // The pointer is copied first because erase invalidates the iterator and would leave t
        // dangling.
        auto found = *it;
        tiles.erase(it);
        tiles.push_back(found);
        return found;
      }
    }
    auto t = std::make_shared<Tile>();
    t->seed = seed;
    t->width = width;
    t->height = height;
    t->sigma = sigma;
    cv::Mat noise(height + kNoiseSlack, width + kNoiseSlack, CV_32F);
    // The generator depends on the seed alone, so a tile dropped from the cache and made again
    // comes out the same.
    cv::RNG rng(seed ^ 0x5eed5eed5eedULL);
    rng.fill(noise, cv::RNG::NORMAL, 0.0, sigma);
    // The 8-bit conversion rounds and saturates: a noise value of -2.6 becomes 0 in plus and 3 in
    // minus.
    cv::Mat positive = cv::max(noise, 0.0);
    cv::Mat negative = cv::max(-noise, 0.0);
    positive.convertTo(t->plus, CV_8U);
    negative.convertTo(t->minus, CV_8U);
    tiles.push_back(t);
    // Beyond four tiles the one unused for longest goes. A render that still works with it keeps
    // it alive through its shared pointer.
    if (tiles.size() > 4)
      tiles.erase(tiles.begin());
    return t;
  }
};

// --- Scene -------------------------------------------------------------------------------------

Scene::Scene(uint64_t seed) : m_noise(std::make_unique<NoiseCache>()) {
  auto content = std::make_shared<SceneContent>();
  content->seed = seed;
  m_content = std::move(content);
}

Scene::~Scene() = default;

// The lock covers just the copy of the pointer; readers then use the snapshot without it.
std::shared_ptr<const SceneContent> Scene::content() const {
  std::lock_guard guard(m_lock);
  return m_content;
}

template <class Change>
bool Scene::change(Change&& change) {
  // Held from the copy to the swap, so that two edits at once cannot lose one of them. The
  // callback must work on its argument alone: calling content() from it would take the same lock
  // again.
  std::lock_guard guard(m_lock);
  auto next = std::make_shared<SceneContent>(*m_content);
  // On false, or when the callback throws, the copy is dropped and the published content and its
  // version stay as they were.
  if (!change(*next))
    return false;
  ++next->version;
  m_content = std::move(next);
  return true;
}

uint32_t Scene::add(const Feature& feature) {
  if (!soundFeature(feature))
    return 0;
  uint32_t id = 0;
  change([&](SceneContent& c) {
    id = c.nextId++;
    c.features.emplace_back(id, feature);
    c.compile();
    return true;
  });
  return id;
}

bool Scene::remove(uint32_t id) {
  return change([&](SceneContent& c) {
    auto it = std::find_if(c.features.begin(), c.features.end(), [&](const auto& f) { return f.first == id; });
    if (it == c.features.end())
      return false;
    c.features.erase(it);
    c.compile();
    return true;
  });
}

bool Scene::moveToFrame(const std::vector<uint32_t>& ids, FrameKind frame, const MachineState& state) {
  if (!finiteState(state))
    return false;
  return change([&](SceneContent& c) {
    const Affine to = frameToMachine(state, c.wafer, frame).inverse();
    // Pointers into the copy's feature list, valid because nothing is added or removed until the
    // moves are done. All ids are resolved first, so an unknown one refuses the whole move.
    std::vector<std::pair<uint32_t, Feature>*> moving;
    for (uint32_t id : ids) {
      auto it = std::find_if(c.features.begin(), c.features.end(), [&](const auto& f) { return f.first == id; });
      if (it == c.features.end())
        return false;
      moving.push_back(&*it);
    }
    for (auto* entry : moving) {
      Placement& at = entry->second.at;
      const Affine from = frameToMachine(state, c.wafer, at.frame);
      // Old frame to machine, then machine to new frame, which keeps the feature where it is on
      // the machine in this state. An id listed twice does no harm: its second pass maps the new
      // frame onto itself.
      const Affine m = to.after(from);
      const cv::Point2d p = m({at.x, at.y});
      // The turn: where the feature's x direction points in the new frame.
      const double r = at.angleDeg * CV_PI / 180.0;
      // Only the linear part turns a direction. From Machine to WorkHolder, where y is mirrored,
      // an angle of 30 becomes -30.
      const double dx = m.a * std::cos(r) + m.b * std::sin(r);
      const double dy = m.c * std::cos(r) + m.d * std::sin(r);
      at = Placement{frame, p.x, p.y, std::atan2(dy, dx) * 180.0 / CV_PI};
    }
    c.compile();
    return true;
  });
}

void Scene::clear() {
  change([](SceneContent& c) {
    c.features.clear();
    c.primitives.clear();
    return true;
  });
}

std::vector<std::pair<uint32_t, Feature>> Scene::features() const { return content()->features; }

bool Scene::setCamera(CameraKind camera, const CameraSettings& settings) {
  const int32_t index = static_cast<int32_t>(camera);
  if (index < 0 || index > 1 || !soundCamera(settings))
    return false;
  return change([&](SceneContent& c) {
    c.cameras[index] = settings;
    return true;
  });
}

CameraSettings Scene::camera(CameraKind camera) const {
  const int32_t index = static_cast<int32_t>(camera);
  // A value other than the up-looking camera's index reads the first entry, so this cannot leave
  // the array.
  return content()->cameras[index == 1 ? 1 : 0];
}

bool Scene::setWaferTable(const WaferTableSettings& settings) {
  if (!finite(settings.centreX) || !finite(settings.centreY))
    return false;
  return change([&](SceneContent& c) {
    c.wafer = settings;
    return true;
  });
}

WaferTableSettings Scene::waferTable() const { return content()->wafer; }

// The height shifts the focus position for this frame's surface in renderAt; it does not move
// anything in the picture.
bool Scene::setFrameHeight(FrameKind frame, double height) {
  const int32_t index = static_cast<int32_t>(frame);
  if (index < 0 || index >= kFrameCount || !finite(height))
    return false;
  return change([&](SceneContent& c) {
    c.heights[index] = height;
    return true;
  });
}

double Scene::frameHeight(FrameKind frame) const {
  const int32_t index = static_cast<int32_t>(frame);
  return index >= 0 && index < kFrameCount ? content()->heights[index] : 0.0;
}

// An unsound material is ignored without notice, and the old background stays.
void Scene::setBackground(const Material& material) {
  if (!sound(material))
    return;
  change([&](SceneContent& c) {
    c.background = material;
    return true;
  });
}

void Scene::setSeed(uint64_t seed) {
  change([&](SceneContent& c) {
    c.seed = seed;
    return true;
  });
}

uint64_t Scene::seed() const { return content()->seed; }

void Scene::setProvider(std::shared_ptr<ScenePoseProvider> provider) {
  std::lock_guard guard(m_lock);
  m_provider = std::move(provider);
}

std::shared_ptr<ScenePoseProvider> Scene::provider() const {
  std::lock_guard guard(m_lock);
  return m_provider;
}

cv::Point2d Scene::toMachine(const MachineState& state, FrameKind frame, cv::Point2d local) const {
  return frameToMachine(state, content()->wafer, frame)(local);
}

cv::Point2d Scene::toLocal(const MachineState& state, FrameKind frame, cv::Point2d machine) const {
  return frameToMachine(state, content()->wafer, frame).inverse()(machine);
}

cv::Point2d Scene::toSensor(CameraKind camera, const MachineState& state, FrameKind frame, cv::Point2d local,
                            int32_t sensorWidth, int32_t sensorHeight) const {
  // One snapshot supplies both the camera and the wafer centre, so an edit in between cannot mix
  // old and new. The result is in full-sensor pixels; a window's offset is not subtracted.
  auto c = content();
  const CameraSettings& settings = c->cameras[camera == CameraKind::UpLooking ? 1 : 0];
  const Affine m = machineToSensor(settings, camera, state, sensorWidth, sensorHeight)
                       .after(frameToMachine(state, c->wafer, frame));
  return m(local);
}

bool Scene::render(CameraKind camera, const FrameRequest& request, cv::Mat& out) const {
  // The pointer is copied out under the lock and sampled without it, so the provider may call the
  // scene, and replacing it meanwhile does not destroy it.
  std::shared_ptr<ScenePoseProvider> source = provider();
  MachineState state;
  if (!source || !source->sample(state))
    return false;
  return renderAt(camera, request, state, out);
}

bool Scene::renderAt(CameraKind camera, const FrameRequest& request, const MachineState& state,
                     cv::Mat& out) const try {
  Window window;
  if (!windowOf(request, window) || !finiteState(state) ||
      (camera != CameraKind::DownLooking && camera != CameraKind::UpLooking))
    return false;
  // The rest of the render reads this one snapshot, so edits made meanwhile show up in the next
  // frame.
  const std::shared_ptr<const SceneContent> content = this->content();
  const SceneContent& c = *content;
  const CameraSettings& settings = c.cameras[camera == CameraKind::UpLooking ? 1 : 0];
  const Optics& optics = opticsOf(settings, camera, state);

  // Local millimetres to window pixels, per frame.
  const Affine toSensor = machineToSensor(settings, camera, state, window.sensorWidth, window.sensorHeight);
  std::array<Affine, kFrameCount> toWindow;
  for (int32_t f = 0; f < kFrameCount; ++f) {
    Affine m = toSensor.after(frameToMachine(state, c.wafer, static_cast<FrameKind>(f)));
    m.tx -= window.x;
    m.ty -= window.y;
    toWindow[f] = m;
  }
  const double scale = toWindow[0].maxScale();  // pixels per mm, the same for every frame

  // The surface in the middle of the picture decides the focus: the frame of the topmost
  // piece under it (the machine's table when there is none).
  const cv::Point2d middle((window.width - 1) / 2.0, (window.height - 1) / 2.0);
  FrameKind focusFrame = camera == CameraKind::UpLooking ? FrameKind::Head : FrameKind::Machine;
  std::array<cv::Point2d, kFrameCount> middleLocal;
  for (int32_t f = 0; f < kFrameCount; ++f)
    middleLocal[f] = toWindow[f].inverse()(middle);
  // The list is in drawing order, so the last hit is the piece on top at the middle. The point is
  // taken into each frame's own coordinates, where the primitives are kept.
  for (const Primitive& p : c.primitives)
    if (sees(camera, p.frame) && inside(p, middleLocal[static_cast<int32_t>(p.frame)]))
      focusFrame = p.frame;
  const double focusAt = camera == CameraKind::UpLooking ? state.headZ : state.focus;
  const double focusError = focusAt - (optics.focusPosition + c.heights[static_cast<int32_t>(focusFrame)]);
  // One blur serves the whole picture. With focus position 100, height 2, focus 103 and 1.5 pixels
  // per mm the error is 1 mm, sigma 1.5 and the margin 7.
  const double sigma = std::min(kMaxBlurSigma, optics.blurPerMm * std::abs(focusError));
  const int margin = blurMargin(sigma);

  // Brightness of a material under the camera's lights, exposure and gain.
  const Lighting& light = camera == CameraKind::UpLooking ? state.upLight : state.downLight;
  // A missing, negative or non-finite exposure counts as the nominal one, factor 1.
  const double exposure = request.exposure > 0.0 && finite(request.exposure)
                              ? request.exposure / settings.nominalExposure
                              : 1.0;
  // Gain acts linearly and not as a power: with a doubling of 6, gain 6 gives factor 2 and gain 12
  // factor 3. Negative gain counts as 0.
  const double gain = finite(request.gain) ? 1.0 + std::max(0.0, request.gain) / settings.gainDoubling : 1.0;
  const double level = 255.0 * exposure * gain;
  auto grey = [&](const Material& m) {
    // Each light counts from 0 to 1 with the material's response to it: response 0.5 under
    // vertical light 0.8 alone gives 255 * 0.4 = 102 at nominal exposure and no gain.
    const double v = level * (m.vertical * std::clamp(light.vertical, 0.0, 1.0) +
                              m.oblique * std::clamp(light.oblique, 0.0, 1.0));
    return cv::Scalar(std::clamp(std::round(v), 0.0, 255.0));
  };

  // Draw into the window grown by the blur's reach, or straight into out.
  thread_local cv::Mat canvasBuffer;
  thread_local std::vector<cv::Point2d> poly;
  cv::Mat canvas;
  if (margin > 0) {
    // The buffer is kept per thread and reallocated just when the size changes. canvas shares its
    // pixels; with no margin it shares those of out instead, and the picture needs no copy at the
    // end.
    canvasBuffer.create(window.height + 2 * margin, window.width + 2 * margin, CV_8UC1);
    canvas = canvasBuffer;
  } else {
    out.create(window.height, window.width, CV_8UC1);
    canvas = out;
  }
  canvas.setTo(grey(camera == CameraKind::UpLooking ? kUpBackground : c.background));
  thread_local CoverageRaster raster;
  for (const Primitive& p : c.primitives) {
    if (!sees(camera, p.frame))
      continue;
    Affine m = toWindow[static_cast<int32_t>(p.frame)];
    m.tx += margin;
    m.ty += margin;
    const cv::Point2d centre = m(p.centre);
    // The radius is scaled by the larger of the two pixel scales plus one pixel to spare, so a
    // piece that touches the canvas is not skipped when pixels are not square.
    const double reach = p.radius * scale + 1.0;
    if (centre.x + reach < 0 || centre.y + reach < 0 || centre.x - reach > canvas.cols ||
        centre.y - reach > canvas.rows)
      continue;
    poly.clear();
    if (p.disc) {
      // A polygon of the disc's area, so that it shows as bright as the disc.
      const int n = discVertices(p.radius * scale);
      const double step = 2.0 * std::numbers::pi / n;
      // An n-gon of radius r has area n r^2 sin(step) / 2, which equals the disc's for this r.
      // With 8 vertices the factor is 1.054, and it nears 1 as n grows.
      const double r = p.radius * std::sqrt(step / std::sin(step));
      for (const cv::Point2d& u : unitCircle(n))
        poly.push_back(m({p.centre.x + r * u.x, p.centre.y + r * u.y}));
    } else {
      for (const cv::Point2d& v : p.quad)
        poly.push_back(m(v));
    }
    raster.fill(canvas, poly, static_cast<uint8_t>(grey(p.material)[0]));
  }

  // Blurred before cropping, so that pieces just outside the window spill into it as they should.
  blur(canvas, sigma);
  if (margin > 0) {
    out.create(window.height, window.width, CV_8UC1);
    canvas(cv::Rect(margin, margin, window.width, window.height)).copyTo(out);
  }

  // Noise: one tile per seed and size, placed by the frame's content, so that an
  // unchanged scene gives the same frame again.
  if (settings.noiseSigma > 0.0) {
    auto tile = m_noise->tile(c.seed, window.width, window.height, settings.noiseSigma);
    // The hash takes in the content version, the request and the machine state, so a changed axis
    // or setting places the noise anew even where the picture itself looks the same.
    uint64_t h = mix(c.seed, c.version);
    h = mix(h, static_cast<uint64_t>(camera));
    for (int32_t v : {window.sensorWidth, window.sensorHeight, window.x, window.y, window.width, window.height,
                      state.magnification})
      h = mix(h, static_cast<uint64_t>(static_cast<uint32_t>(v)));
    for (double v : {request.gain, request.exposure, state.headX, state.headY, state.headZ, state.headT, state.focus,
                     state.workHolderY, state.pickUpY, state.waferX, state.waferY, state.waferT,
                     light.vertical, light.oblique})
      h = mix(h, v);
    // Two parts of the hash give offsets from 0 to 63. The tile is 64 larger than the window, so a
    // 640 wide window ends at column 703 of 704 at most.
    const cv::Rect at(static_cast<int>(h % kNoiseSlack), static_cast<int>((h >> 16) % kNoiseSlack), window.width,
                      window.height);
    // A pixel is non-zero in at most one of the two halves, so the order does not matter; 250 plus
    // 9 stops at 255.
    cv::add(out, tile->plus(at), out);
    cv::subtract(out, tile->minus(at), out);
  }
  return true;
} catch (...) {
  return false;
}

// --- Frame source ------------------------------------------------------------------------------

SceneFrameSource::SceneFrameSource(std::shared_ptr<const Scene> scene, CameraKind camera)
    : m_scene(std::move(scene)), m_camera(camera) {}

bool SceneFrameSource::render(const FrameRequest& request, cv::Mat& out) {
  // renderAt catches its own exceptions, but the provider is sampled before it is entered, so a
  // throwing provider is caught here. A null scene also gives false.
  try {
    return m_scene && m_scene->render(m_camera, request, out);
  } catch (...) {
    return false;
  }
}

}  // namespace imaging::sim
