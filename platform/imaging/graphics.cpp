// Drawing into buffers with the default graphics context.

#include "imaging/library_core.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

using namespace imaging::detail;

namespace {

// One state serves all callers, since M_DEFAULT is the only context accepted. Each access to it
// holds g_lock.
struct GraphicsState {
  double colour = M_COLOR_WHITE;
  double back = M_COLOR_BLACK;
  bool transparent = false;
};

std::mutex g_lock;
GraphicsState g_state;

// Records the failure in the call itself, so callers just return on false.
bool knownContext(Call& call, MId context) {
  if (context == M_DEFAULT) return true;
  call.fail(M_INVALID_ID, "no graphics context " + std::to_string(context));
  return false;
}

// NaN and infinities are refused along with negative values, before a colour can reach the shared
// state.
bool validColour(double colour) { return std::isfinite(colour) && colour >= 0.0 && colour < 0x41000000; }

// A coordinate as a pixel index; far-off values are clamped (drawing clips them anyway).
int pixel(double v) { return static_cast<int>(std::lround(std::clamp(v, -1.0e6, 1.0e6))); }

// Common path of the drawing calls: check the context, find the buffer, copy the state, then run
// draw on the locked pixels. Returns 0 without drawing when the context or the buffer is refused.
template <class Draw>
MInt drawOn(Call& call, MId context, MId image, Draw&& draw) {
  if (!knownContext(call, context)) return 0;
  auto b = lookupBuffer(call, image);
  if (!b) return 0;
  GraphicsState state;
  {
    // The state is copied and g_lock released before the buffer is locked. The two locks are thus
    // not held together here, and a colour change during a drawing affects only later ones.
    std::lock_guard<std::mutex> guard(g_lock);
    state = g_state;
  }
  StoreLocks locks{b.get()};
  cv::Mat view = b->view();
  draw(view, state, b->bands());
  // Called while the buffer is still locked, after the pixels have changed.
  b->touched();
  return 1;
}

}  // namespace

namespace imaging::detail {

// Puts back white on black with an opaque text background.
void resetGraphicsContext() {
  std::lock_guard<std::mutex> guard(g_lock);
  g_state = GraphicsState{};
}

// Writes colour only on success; with an unknown context the caller's value stays as it was.
bool graphicsColour(Call& call, MId context, double& colour) {
  if (!knownContext(call, context)) return false;
  std::lock_guard<std::mutex> guard(g_lock);
  colour = g_state.colour;
  return true;
}

}  // namespace imaging::detail

MInt MgraColor(MId context, double colour) {
  return guarded("MgraColor", {context, colour}, [&](Call& call) -> MInt {
    if (!knownContext(call, context)) return 0;
    // A refused colour leaves the previous one in force.
    if (!validColour(colour)) return call.fail(M_INVALID_PARAM, "not a colour");
    std::lock_guard<std::mutex> guard(g_lock);
    g_state.colour = colour;
    return 1;
  });
}

MInt MgraBackColor(MId context, double colour) {
  return guarded("MgraBackColor", {context, colour}, [&](Call& call) -> MInt {
    if (!knownContext(call, context)) return 0;
    if (!validColour(colour)) return call.fail(M_INVALID_PARAM, "not a colour");
    std::lock_guard<std::mutex> guard(g_lock);
    // Among the drawing calls here, only MgraText uses this colour, and only in opaque mode.
    g_state.back = colour;
    return 1;
  });
}

MInt MgraControl(MId context, MInt type, double value) {
  return guarded("MgraControl", {context, type, value}, [&](Call& call) -> MInt {
    if (!knownContext(call, context)) return 0;
    if (type != M_BACKGROUND_MODE) return call.fail(M_INVALID_PARAM, "unknown control");
    if (value != M_TRANSPARENT && value != M_OPAQUE) return call.fail(M_INVALID_PARAM, "unknown background mode");
    std::lock_guard<std::mutex> guard(g_lock);
    // The mode was checked above, so anything but M_TRANSPARENT here is M_OPAQUE.
    g_state.transparent = value == M_TRANSPARENT;
    return 1;
  });
}

MInt MgraLine(MId context, MId image, double x1, double y1, double x2, double y2) {
  return guarded("MgraLine", {context, image, x1, y1, x2, y2}, [&](Call& call) {
    return drawOn(call, context, image, [&](cv::Mat& view, const GraphicsState& s, int bands) {
      // Both end points belong to the line, and OpenCV clips whatever falls outside the view.
      cv::line(view, {pixel(x1), pixel(y1)}, {pixel(x2), pixel(y2)}, colourFor(s.colour, bands), 1, cv::LINE_8);
    });
  });
}

MInt MgraRect(MId context, MId image, double left, double top, double right, double bottom) {
  return guarded("MgraRect", {context, image, left, top, right, bottom}, [&](Call& call) {
    return drawOn(call, context, image, [&](cv::Mat& view, const GraphicsState& s, int bands) {
      // The right and bottom edges are drawn on the given coordinates, not one pixel before them.
      cv::rectangle(view, cv::Point(pixel(left), pixel(top)), cv::Point(pixel(right), pixel(bottom)),
                    colourFor(s.colour, bands), 1, cv::LINE_8);
    });
  });
}

MInt MgraRectFill(MId context, MId image, double left, double top, double right, double bottom) {
  return guarded("MgraRectFill", {context, image, left, top, right, bottom}, [&](Call& call) {
    return drawOn(call, context, image, [&](cv::Mat& view, const GraphicsState& s, int bands) {
      // Both corners are inclusive: left 2 and right 5 fill four columns.
      cv::rectangle(view, cv::Point(pixel(left), pixel(top)), cv::Point(pixel(right), pixel(bottom)),
                    colourFor(s.colour, bands), cv::FILLED, cv::LINE_8);
    });
  });
}

MInt MgraDot(MId context, MId image, double x, double y) {
  return guarded("MgraDot", {context, image, x, y}, [&](Call& call) {
    return drawOn(call, context, image, [&](cv::Mat& view, const GraphicsState& s, int bands) {
      const int px = pixel(x);
      const int py = pixel(y);
      // The pixel is written directly, without OpenCV's clipping, so this test keeps the write
      // inside the buffer. A dot outside is skipped and the call still succeeds.
      if (px < 0 || py < 0 || px >= view.cols || py >= view.rows) return;
      const cv::Scalar c = colourFor(s.colour, bands);
      // Bands are interleaved: with 3 bands, x = 10 starts at byte 30 of the row.
      uint8_t* p = view.ptr<uint8_t>(py) + px * bands;
      for (int i = 0; i < bands; ++i) p[i] = static_cast<uint8_t>(c[i]);
    });
  });
}

MInt MgraText(MId context, MId image, double x, double y, const char* text) {
  return guarded("MgraText", {context, image, x, y, textArg(text)}, [&](Call& call) -> MInt {
    if (!text) return call.fail(M_INVALID_PARAM, "no text");
    return drawOn(call, context, image, [&](cv::Mat& view, const GraphicsState& s, int bands) {
      constexpr int kFont = cv::FONT_HERSHEY_PLAIN;
      constexpr double kScale = 1.0;
      int baseline = 0;
      // The height returned covers the text above the baseline; the part below it comes back
      // separately in baseline.
      const cv::Size size = cv::getTextSize(text, kFont, kScale, 1, &baseline);
      const cv::Point topLeft(pixel(x), pixel(y));
      if (!s.transparent) {
        // The box is filled before the text is drawn, or it would cover the letters. Adding
        // baseline makes room for descenders such as that of "g".
        cv::rectangle(view, topLeft, topLeft + cv::Point(size.width, size.height + baseline),
                      colourFor(s.back, bands), cv::FILLED);
      }
      // putText places text by its baseline, while x and y give the top left corner, so the origin
      // moves down by the text height.
      cv::putText(view, text, topLeft + cv::Point(0, size.height), kFont, kScale, colourFor(s.colour, bands), 1,
                  cv::LINE_8);
    });
  });
}
