#pragma once
// Where a simulated digitizer's frames come from. The library knows nothing of the machine:
// whoever owns the machine (the engine's vision code) registers one source per digitizer
// number, and every grab of a digitizer with that number asks its source for a frame.
// Without a registered source a digitizer delivers a mid-grey frame.

#include <opencv2/core/mat.hpp>

#include <cstdint>
#include <memory>

namespace imaging {

// What the digitizer asks for: the sensor window and the camera controls in force.
struct FrameRequest {
  int32_t digitizerNumber = 0;  // 0 or 1, as allocated
  int32_t sensorWidth = 0;      // full sensor size in pixels
  int32_t sensorHeight = 0;
  int32_t offsetX = 0;          // source window inside the sensor (pixels)
  int32_t offsetY = 0;
  int32_t width = 0;            // size of the frame wanted
  int32_t height = 0;
  double gain = 0.0;            // the digitizer's gain control as set
  double exposure = 0.0;        // the digitizer's shutter (exposure) control as set
  uint64_t frameIndex = 0;      // counts up per delivered frame of this digitizer
};

class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // Fills `out` with an 8-bit, one-band image of request.width x request.height.
  // Called from the library's grab threads: must be thread-safe. False: no frame (the
  // digitizer then delivers mid-grey).
  virtual bool render(const FrameRequest& request, cv::Mat& out) = 0;
};

// Registers (or with nullptr removes) the source of a digitizer number. A grab in
// progress keeps the source it took until its frame is done.
void setFrameSource(int32_t digitizerNumber, std::shared_ptr<FrameSource> source);
std::shared_ptr<FrameSource> frameSource(int32_t digitizerNumber);

}  // namespace imaging
