#pragma once
// What a simulated camera is: its sensor, model name, format table, starting gain and
// exposure and its named features. One description per digitizer number; a digitizer
// takes the description of its number when it is allocated. Without one set, a number
// has the default description below.

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace imaging {

struct CameraFormat {
  std::string name;       // as passed to MdigAlloc, e.g. "M_1024X768_Y@7.5FPS"
  int32_t width = 0;      // the sensor size in this format
  int32_t height = 0;
};

// A feature's value and, by its alternative, its type: double, text, 64-bit integer
// or boolean.
using FeatureValue = std::variant<double, std::string, int64_t, bool>;

struct CameraDescription {
  std::string modelName = "SC1280-8M";
  // The format table the digitizer reports (may be empty).
  std::vector<CameraFormat> formats = {
      {"M_1280X1024_Y@15FPS", 1280, 1024},
      {"M_1024X768_Y@7.5FPS", 1024, 768},
      {"M_640X480_Y@30FPS", 640, 480},
  };
  CameraFormat defaultFormat = {"M_DEFAULT", 1280, 1024};  // what "M_DEFAULT" allocates
  double gain = 100.0;             // camera units, see imaging.h (digitizers)
  double exposure = 1000.0;        // shutter units
  int32_t framePeriodMs = 40;      // continuous acquisition, on the process time scale
  std::map<std::string, FeatureValue> features = {
      {"GainAutoUpperLimit", 36.0},
      {"Gain", 18.82},
      {"AcquisitionFrameRateEnable", false},
      {"AcquisitionFrameRate", 15.0},
      {"ExposureAuto", std::string("Off")},
      {"ExposureTimeSelector", std::string("Common")},
      {"ExposureTimeRaw", int64_t{4160180}},
      {"GainSelector", std::string("All")},
      {"GainRaw", int64_t{100}},
      {"ExposureTimeAbs", 500000.0},
  };
};

// Sets the description of a digitizer number for digitizers allocated from now on.
void setCameraDescription(int32_t digitizerNumber, const CameraDescription& description);
CameraDescription cameraDescription(int32_t digitizerNumber);
// Every number back to the default description.
void resetCameraDescriptions();

}  // namespace imaging
