#pragma once
// Inside the imaging library: a simulated digitizer, its settings and the threads that
// grab for it.

#include "imaging/camera_description.h"
#include "imaging/frame_source.h"
#include "imaging/library_core.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace imaging::detail {

// The settings of a digitizer; read by its grab threads for every picture.
class DigitizerSettings {
 public:
  DigitizerSettings(int32_t number, const CameraDescription& camera, const CameraFormat& format);

  // The request of the next picture (counts the picture).
  FrameRequest nextRequest();
  // Renders one picture of the current request: from the number's frame source, or
  // mid-grey when there is none or it fails.
  cv::Mat renderPicture();

  int32_t number() const { return m_number; }
  const CameraDescription& camera() const { return m_camera; }

  // Controls and features; false for an unknown code, name, type or a value out of range.
  bool control(MInt type, double value, std::string& error);
  bool inquireDouble(MInt type, double& value) const;
  bool inquireInt(MInt type, MInt& value) const;
  bool setFeature(const std::string& name, const FeatureValue& value, std::string& error);
  bool feature(const std::string& name, FeatureValue& value) const;
  int32_t framePeriodMs() const { return m_camera.framePeriodMs; }

 private:
  const int32_t m_number;
  const CameraDescription m_camera;
  mutable std::mutex m_lock;
  int32_t m_sensorWidth;
  int32_t m_sensorHeight;
  int32_t m_offsetX = 0;
  int32_t m_offsetY = 0;
  int32_t m_width;
  int32_t m_height;
  double m_gain;
  double m_exposure;
  double m_grabTimeout = M_INFINITE;
  double m_exposureMode = M_DISABLE;
  std::map<std::string, FeatureValue> m_features;
  uint64_t m_frames = 0;
};

// One acquisition thread: fills buffers in turn (with a hook) or one image, until
// stopped. Stopping from another thread takes one last picture after the request, runs
// the hook for it and joins.
class GrabLoop {
 public:
  struct Target {
    MId id;
    std::shared_ptr<Buffer> buffer;
  };
  GrabLoop(std::shared_ptr<DigitizerSettings> settings, MId digitizer, std::vector<Target> targets,
           MDigHookFn hook, void* userData);
  ~GrabLoop();
  GrabLoop(const GrabLoop&) = delete;
  GrabLoop& operator=(const GrabLoop&) = delete;

  void start();
  // From another thread: last picture, then join. From the loop's own thread: only
  // marks the loop to end after the running hook.
  void stop();
  bool ownThread() const;

 private:
  void run();

  std::shared_ptr<DigitizerSettings> m_settings;
  const MId m_digitizer;
  std::vector<Target> m_targets;
  MDigHookFn m_hook;
  void* m_userData;
  std::mutex m_lock;
  std::condition_variable m_wake;
  bool m_stopRequested = false;
  bool m_endNow = false;
  std::thread m_thread;
};

struct Digitizer : Object {
  Digitizer() : Object(Kind::Digitizer) {}
  ~Digitizer() override;
  void shutdown() override;

  std::shared_ptr<DigitizerSettings> settings;
  MInt systemType = M_SYSTEM_HOST_TYPE;

  // Serialises starting and stopping (held while a loop is joined). Never taken on the
  // digitizer's own loop threads.
  std::mutex control;
  // Guards the loop pointers below (held briefly, never while joining).
  std::mutex loops;
  std::unique_ptr<GrabLoop> process;     // MdigProcess
  std::unique_ptr<GrabLoop> continuous;  // MdigGrabContinuous
  std::vector<std::unique_ptr<GrabLoop>> ended;  // stopped from their own hook, to be joined
  bool freed = false;                    // under control

  // Takes the loops out (under `loops`) for the caller to stop and join.
  std::unique_ptr<GrabLoop> takeProcess();
  std::unique_ptr<GrabLoop> takeContinuous();
  void joinEnded();

  // Whether the calling thread is one of this digitizer's loops.
  bool onOwnLoop();
};

// Writes a picture into a buffer (overlapping part; a three-band buffer gets it in
// every band).
void deliver(const cv::Mat& picture, Buffer& buffer);

}  // namespace imaging::detail
