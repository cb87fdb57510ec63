// Acquisition: the per-frame hook over grab buffers, stopping, single grabs with the
// controls in force, unknown handles and image files.

#include "imaging_fixture.h"

#include "imaging/camera_description.h"
#include "imaging/display_view.h"
#include "imaging/frame_source.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace imaging::testing {
namespace {

constexpr int32_t kCamera = 2;  // digitizer number of the tests
constexpr int kWidth = 320;
constexpr int kHeight = 240;

// A scene of one grey value that the test changes; records what the digitizer asked.
class SceneSource : public FrameSource {
 public:
  // Can run on a grab thread while the test changes value or calls last, so value is atomic and
  // the request is stored under the lock. Each call makes a new matrix, so an earlier frame's
  // pixels are not overwritten.
  bool render(const FrameRequest& request, cv::Mat& out) override {
    out = cv::Mat(request.height, request.width, CV_8U, cv::Scalar(value.load()));
    std::lock_guard<std::mutex> guard(m_lock);
    m_last = request;
    ++m_renders;
    return true;
  }
  // Returns a copy made under the lock, so a later render cannot change what the test is checking.
  FrameRequest last() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_last;
  }
  std::atomic<int> value{50};

 private:
  std::mutex m_lock;
  FrameRequest m_last;
  int m_renders = 0;
};

// What the per-frame hook shares with the test.
struct HookState {
  // Set before processing starts and read by the hook without the lock. With stopAfterThree it
  // carries the digitizer's handle instead of an image.
  MId displayImage = 0;
  // Guards count, failedCopies and stoppedItself; the two atomics are used without it.
  std::mutex lock;
  std::condition_variable frames;
  int count = 0;
  int failedCopies = 0;
  // Set by the test once the stop or free has returned, so a hook that begins after that point
  // counts itself in lateHooks.
  std::atomic<bool> stopped{false};
  std::atomic<int> lateHooks{0};
  bool stoppedItself = false;
};

// The hook the cameras install: copy the buffer just filled into the display image.
MInt copyToDisplay(MInt, MId event, void* user) {
  // The copy is made before the lock is taken and count is raised after it, so a test that has
  // seen count reach n knows that n copies were attempted and finished. A failed copy still counts
  // as a frame and is added to failedCopies, so the wait ends and the failure shows up in the
  // test's own check.
  auto* state = static_cast<HookState*>(user);
  if (state->stopped) state->lateHooks++;
  MId filled = 0;
  MdigGetHookInfo(event, M_MODIFIED_BUFFER_ID, &filled);
  const bool copied = MbufCopy(filled, state->displayImage) == 1;
  std::lock_guard<std::mutex> guard(state->lock);
  if (!copied) state->failedCopies++;
  state->count++;
  state->frames.notify_all();
  return 0;
}

class ImagingAcceptanceAcquisition : public ImagingTest {
 protected:
  // The description and the source are in place before the digitizer is allocated, so its default
  // format is 320 x 240 and its first frame can come from the scene. At a period of 5 ms, 25
  // frames take about an eighth of a second, far below the 20 second limit of the waits.
  void SetUp() override {
    ImagingTest::SetUp();
    CameraDescription camera;
    camera.defaultFormat = {"M_DEFAULT", kWidth, kHeight};
    camera.framePeriodMs = 5;
    setCameraDescription(kCamera, camera);
    m_source = std::make_shared<SceneSource>();
    setFrameSource(kCamera, m_source);
    ASSERT_NE(MsysAlloc(M_SYSTEM_DEFAULT, 0, 0, &m_system), 0);
    ASSERT_NE(MdigAlloc(m_system, kCamera, M_FORMAT_DEFAULT, M_DEFAULT, &m_digitizer), 0);
  }
  void TearDown() override {
    // The source is registered by camera number, outside the fixture, so it is detached here to
    // keep a later test from receiving this scene.
    setFrameSource(kCamera, nullptr);
    ImagingTest::TearDown();
  }

  // Waits (bounded) until the hook has run at least n times.
  static bool waitForFrames(HookState& state, int n) {
    std::unique_lock<std::mutex> lock(state.lock);
    // The predicate is checked under the lock before waiting, so frames counted earlier are not
    // missed. A timeout returns false, which the callers turn into a failed assertion instead of a
    // hang.
    return state.frames.wait_for(lock, std::chrono::seconds(20), [&] { return state.count >= n; });
  }

  // Hooks share these with the test; kept by the fixture so that a failed assertion
  // cannot end the test while a grab thread still uses them (the tear-down stops it).
  HookState m_state;
  // The second process of a test counts here, so its frames cannot be mixed up with those of the
  // first.
  HookState m_next;
  std::shared_ptr<SceneSource> m_source;
  MId m_system = 0;
  MId m_digitizer = 0;
};

// Runs more frames than there are buffers, then changes the scene and stops. Once the stop has
// returned, the display image must hold the new grey and the frame count must stay fixed, even
// after the buffers are freed.
TEST_F(ImagingAcceptanceAcquisition, HookCopiesFramesIntoTheDisplayImageAndStopDeliversTheCurrentScene) {
  // Catches a stop that returns while a hook still runs (or runs one later), and a stop
  // that ends without a frame of the scene as it is at the stop.
  std::vector<MId> grab(20);
  for (MId& b : grab) {
    ASSERT_NE(MbufAlloc2d(m_system, kWidth, kHeight, 8 + M_UNSIGNED, M_IMAGE + M_GRAB, &b), 0);
    // 255 is neither of the scene's greys, 50 and 200, so a buffer handed to the hook without
    // being filled would show in the display image.
    MbufClear(b, 255);
  }
  HookState& state = m_state;
  MbufAlloc2d(M_DEFAULT_HOST, kWidth, kHeight, 8 + M_UNSIGNED, M_IMAGE + M_DISP + M_PROC, &state.displayImage);
  MId display = 0;
  MdispAlloc(M_DEFAULT_HOST, M_DEFAULT, M_DISPLAY_FORMAT_DEFAULT, M_WINDOWED, &display);
  int window = 0;
  MdispSelectWindow(display, state.displayImage, &window);

  ASSERT_EQ(MdigProcess(m_digitizer, grab.data(), 20, M_START, M_DEFAULT, copyToDisplay, &state), 1);
  EXPECT_EQ(MdigProcess(m_digitizer, grab.data(), 20, M_START, M_DEFAULT, copyToDisplay, &state), 0)
      << "a second start while processing is refused";
  // Frames 21 to 25 need buffers that were already used once, so the wait passes only if the
  // process goes round the list.
  ASSERT_TRUE(waitForFrames(state, 25)) << "the hook must run for every frame, round the 20 buffers";
  // The hook may be copying at this moment, but every frame so far has the same grey, so the value
  // read does not depend on timing.
  EXPECT_EQ(get(state.displayImage).at<uint8_t>(0, 0), 50);
  cv::Mat shown;
  ASSERT_TRUE(renderDisplay(displayOfWindow(&window), shown));
  EXPECT_EQ(shown.at<cv::Vec3b>(10, 10), cv::Vec3b(50, 50, 50));

  m_source->value = 200;  // the scene changes just before the stop
  ASSERT_EQ(MdigProcess(m_digitizer, grab.data(), 20, M_STOP, M_DEFAULT, nullptr, nullptr), 1);
  // Must come after the stop has returned: set earlier, it would count the hooks that the stop is
  // still allowed to finish.
  state.stopped = true;
  int framesAtStop = 0;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    // Remembered before the buffers are freed and compared at the end, so a frame delivered in
    // between is noticed.
    framesAtStop = state.count;
    EXPECT_EQ(state.failedCopies, 0);
  }
  EXPECT_EQ(get(state.displayImage).at<uint8_t>(0, 0), 200) << "the last frame shows the scene at the stop";
  // Anything still running would now copy from freed buffers or count as late.
  for (MId b : grab) MbufFree(b);
  MbufFree(state.displayImage);
  // Stopping a digitizer that is already idle is expected to succeed, also without a buffer list.
  EXPECT_EQ(MdigProcess(m_digitizer, nullptr, 0, M_STOP, M_DEFAULT, nullptr, nullptr), 1);
  std::lock_guard<std::mutex> guard(state.lock);
  EXPECT_EQ(state.count, framesAtStop);
  EXPECT_EQ(state.lateHooks.load(), 0);
}

// Sets a centred 100 x 80 window, then changes gain and exposure by three routes and checks after
// each one what the frame source was asked for.
TEST_F(ImagingAcceptanceAcquisition, SingleGrabAsksForTheSourceWindowGainAndExposureInForce) {
  // Catches a request that ignores the source window or loses gain and exposure set
  // through either the controls or the camera features.
  MId image = 0;
  MbufAlloc2d(m_system, 100, 80, 8 + M_UNSIGNED, M_IMAGE + M_GRAB, &image);
  ASSERT_EQ(MdigControl(m_digitizer, M_SOURCE_SIZE_X, 100), 1);
  ASSERT_EQ(MdigControl(m_digitizer, M_SOURCE_SIZE_Y, 80), 1);
  // Centres the window on the sensor: (320 - 100) / 2 = 110 across and (240 - 80) / 2 = 80 down,
  // the offsets the rows below expect.
  ASSERT_EQ(MdigControl(m_digitizer, M_SOURCE_OFFSET_X, (kWidth - 100) / 2), 1);
  ASSERT_EQ(MdigControl(m_digitizer, M_SOURCE_OFFSET_Y, (kHeight - 80) / 2), 1);
  // The offset would be 221, and 221 + 100 = 321 is one column more than the sensor's 320. The
  // rows below still expect offset 110, so the refused call must not leave its value behind.
  EXPECT_EQ(MdigControl(m_digitizer, M_SOURCE_OFFSET_X, kWidth - 99), 0) << "a window beyond the sensor is refused";
  EXPECT_EQ(MdigInquire(m_digitizer, M_SIZE_X, nullptr), 100);
  EXPECT_EQ(MdigInquire(m_digitizer, M_SIZE_Y, nullptr), 80);

  struct Row {
    const char* name;
    std::function<void()> set;
    double gain;
    double exposure;
  };
  const int64_t raw = 120;
  // The value is 375000 and the row expects an exposure of 750, so this feature counts in steps of
  // 1/500 of the exposure in the request.
  const double abs = 750.0 * 500.0;
  // Integer division comes first: 8320359 / 2000 gives 4160, and times 300 that is 1248000.
  // Converted back this is about 299.987 and not 300, which is why the row computes its expected
  // exposure from the raw value.
  const int64_t exposureRaw = 8320359 / 2000 * 300;
  const Row rows[] = {
      {"controls", [&] { MdigControl(m_digitizer, M_GAIN, 42); MdigControl(m_digitizer, M_SHUTTER, 1500); }, 42, 1500},
      {"raw gain and absolute exposure features",
       [&] {
         MdigControlFeature(m_digitizer, M_FEATURE_VALUE, "GainRaw", M_TYPE_INT64, &raw);
         MdigControlFeature(m_digitizer, M_FEATURE_VALUE, "ExposureTimeAbs", M_TYPE_DOUBLE, &abs);
       },
       120, 750},
      {"raw exposure feature", [&] { MdigControlFeature(m_digitizer, M_FEATURE_VALUE, "ExposureTimeRaw", M_TYPE_INT64, &exposureRaw); },
       120, exposureRaw * 2000.0 / 8320359.0},
  };
  // The rows build on each other and their order matters: the last one sets just the exposure and
  // expects the gain of 120 from the row before it.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.set();
    ASSERT_EQ(MdigGrab(m_digitizer, image), 1);
    const FrameRequest r = m_source->last();
    EXPECT_EQ(r.digitizerNumber, kCamera);
    EXPECT_EQ(r.sensorWidth, kWidth);
    EXPECT_EQ(r.sensorHeight, kHeight);
    EXPECT_EQ(r.offsetX, 110);
    EXPECT_EQ(r.offsetY, 80);
    EXPECT_EQ(r.width, 100);
    EXPECT_EQ(r.height, 80);
    EXPECT_DOUBLE_EQ(r.gain, row.gain);
    EXPECT_NEAR(r.exposure, row.exposure, 1e-9);
  }
  // A feature of the wrong type changes nothing.
  const double wrong = 5.0;
  // The refused value is 5, so a gain of 120 in the next request shows that the earlier setting
  // was kept.
  EXPECT_EQ(MdigControlFeature(m_digitizer, M_FEATURE_VALUE, "GainRaw", M_TYPE_DOUBLE, &wrong), 0);
  MdigGrab(m_digitizer, image);
  EXPECT_DOUBLE_EQ(m_source->last().gain, 120);
  // Without a frame source the digitizer gives mid-grey.
  setFrameSource(kCamera, nullptr);
  ASSERT_EQ(MdigGrab(m_digitizer, image), 1);
  // The comparison marks each differing pixel, so a count of zero means the whole image is 128.
  EXPECT_EQ(cv::countNonZero(get(image) != 128), 0);
}

// Uses a camera number of its own, 5, with two named formats, and reads each text by asking for
// its size, allocating that much and then asking for the text.
TEST_F(ImagingAcceptanceAcquisition, CameraModelAndFormatTableAreReadAsSizeThenText) {
  // Catches text inquiries whose size and layout disagree (the camera reads the format
  // names table slot by slot).
  CameraDescription camera;
  camera.modelName = "PHX016S-M";
  camera.formats = {{"M_640X480_Y@30FPS", 640, 480}, {"M_1024X768_Y@7.5FPS", 1024, 768}};
  setCameraDescription(5, camera);
  MId d = 0;
  // Choosing the second format by name shows that the name is looked up: the width must be 1024,
  // not the 640 of the first entry.
  ASSERT_NE(MdigAlloc(m_system, 5, "M_1024X768_Y@7.5FPS", M_DEFAULT, &d), 0);
  EXPECT_EQ(MdigInquire(d, M_SIZE_X, nullptr), 1024);
  MInt size = 0;
  MdigInquire(d, M_CAMERA_MODEL + M_STRING_SIZE, &size);
  // The filler makes characters that were not written, or a missing terminator, show up as
  // question marks in the comparison.
  std::string model(static_cast<size_t>(size), '?');
  MdigInquire(d, M_CAMERA_MODEL, model.data());
  EXPECT_STREQ(model.c_str(), "PHX016S-M");
  const MInt count = MdigInquire(d, M_FORMAT_COUNT, nullptr);
  MInt slot = 0;
  // One slot size serves every name, so name i starts at i * slot. The longer name has 19
  // characters, so a slot needs at least 20 bytes with the terminator.
  MdigInquire(d, M_FORMAT_NAMES + M_STRING_SIZE, &slot);
  ASSERT_EQ(count, 2);
  std::vector<char> table(static_cast<size_t>(count * slot), '?');
  MdigInquire(d, M_FORMAT_NAMES, table.data());
  EXPECT_STREQ(table.data(), "M_640X480_Y@30FPS");
  EXPECT_STREQ(table.data() + slot, "M_1024X768_Y@7.5FPS");
  EXPECT_EQ(MdigAlloc(m_system, 5, "M_NOT_A_FORMAT", M_DEFAULT, nullptr), 0);
}

// Each row passes a handle that is freed, made up or of the wrong kind. The call must return 0
// with M_INVALID_ID, and neither the number of live objects nor the pixels of the reference buffer
// may change.
TEST_F(ImagingAcceptanceAcquisition, CallsOnUnknownHandlesReturnZeroAndChangeNothing) {
  // Catches a call that acts on a stale or foreign handle (a freed buffer, a buffer passed
  // as a digitizer) instead of refusing it.
  MId reference = 0;
  MbufAlloc2d(M_DEFAULT_HOST, 16, 16, 8 + M_UNSIGNED, M_IMAGE + M_PROC, &reference);
  MbufClear(reference, 77);
  MId freed = 0;
  MbufAlloc2d(M_DEFAULT_HOST, 16, 16, 8 + M_UNSIGNED, M_IMAGE, &freed);
  MbufFree(freed);
  const MId never = 987654;
  // Counted after the buffer was freed, so an object created or freed by any row changes the
  // number.
  const size_t live = hooks::liveObjects();
  double d = 1.0;
  // Start values for the out arguments; the checks after the loop find them unchanged only if the
  // refused inquiries wrote nothing.
  MInt n = 7;
  struct Row {
    const char* name;
    std::function<MInt()> call;
  };
  const Row rows[] = {
      {"copy from a freed buffer", [&] { return MbufCopy(freed, reference); }},
      {"copy into a never-made buffer", [&] { return MbufCopy(reference, never); }},
      {"clear a freed buffer", [&] { return MbufClear(freed, 0); }},
      {"child of a freed buffer", [&] { return MbufChild2d(freed, 0, 0, 2, 2, nullptr); }},
      {"a buffer taken for a digitizer", [&] { return MdigGrab(reference, reference); }},
      {"control a freed digitizer", [&] { return MdigControl(freed, M_GAIN, 3); }},
      {"process on a never-made digitizer", [&] { return MdigProcess(never, &reference, 1, M_START, M_DEFAULT, copyToDisplay, nullptr); }},
      {"inquire a never-made system", [&] { return MsysInquire(never, M_SYSTEM_TYPE, &n); }},
      {"a digitizer on a buffer", [&] { return MdigAlloc(reference, 0, M_FORMAT_DEFAULT, M_DEFAULT, nullptr); }},
      {"a buffer on a never-made system", [&] { return MbufAlloc2d(never, 4, 4, 8, M_IMAGE, nullptr); }},
      {"draw with an unknown context", [&] { return MgraLine(never, reference, 0, 0, 15, 15); }},
      {"draw into a freed buffer", [&] { return MgraRectFill(M_DEFAULT, freed, 0, 0, 15, 15); }},
      {"find with a buffer as model", [&] { return MpatFindModel(reference, reference, never); }},
      {"results of a never-made blob result", [&] { return MblobGetResult(never, M_AREA, &d); }},
      {"measure with a freed marker", [&] { return MmeasFindMarker(M_DEFAULT, reference, freed, M_DEFAULT); }},
      {"select into an unknown display", [&] { return MdispSelect(never, reference); }},
      {"look-up table map with a freed table", [&] { return MimLutMap(reference, reference, freed); }},
      {"hook information outside a hook", [&] { return MdigGetHookInfo(12345, M_MODIFIED_BUFFER_ID, &n); }},
      {"free a never-made buffer", [&] { return MbufFree(never); }},
      {"free the application by a buffer's handle", [&] { return MappFree(reference); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.call(), 0);
    EXPECT_EQ(lastError(), M_INVALID_ID);
    EXPECT_EQ(hooks::liveObjects(), live);
    EXPECT_EQ(cv::countNonZero(get(reference) != 77), 0);
  }
  EXPECT_EQ(n, 7);
  EXPECT_EQ(d, 1.0);
}

// Writes random images as TIFF and BMP and reads each file back in two ways: into a buffer the
// library allocates, and into one the test has allocated.
TEST_F(ImagingAcceptanceAcquisition, TiffAndBmpFilesReadBackEqual) {
  // Catches lossy or band-swapping files and loads that change the buffer's size.
  cv::RNG rng(17);
  // Widths of 53 and 41 are chosen against row padding: BMP rows are padded to four bytes, so 53
  // becomes 56 and 41 * 3 = 123 becomes 124. A reader that ignored this would shift the rows, and
  // unequal sides expose swapped dimensions.
  cv::Mat grey(37, 53, CV_8U);
  // The upper bound is exclusive, so the values cover 0 to 255; the fixed seed gives the same
  // pixels on each run.
  rng.fill(grey, cv::RNG::UNIFORM, 0, 256);
  cv::Mat colour(29, 41, CV_8UC3);
  rng.fill(colour, cv::RNG::UNIFORM, 0, 256);
  struct Row {
    const char* name;
    cv::Mat pixels;
    std::function<MInt(const std::string&, MId)> write;
    const char* file;
  };
  const Row rows[] = {
      {"grey TIFF", grey, [](const std::string& f, MId b) { return MbufSave(f.c_str(), b); }, "Original.tiff"},
      {"grey BMP", grey, [](const std::string& f, MId b) { return MbufExport(f.c_str(), M_BMP, b); }, "Model.bmp"},
      {"colour TIFF", colour, [](const std::string& f, MId b) { return MbufExport(f.c_str(), M_TIFF, b); }, "c.tiff"},
      {"colour BMP", colour, [](const std::string& f, MId b) { return MbufExport(f.c_str(), M_BMP, b); }, "c.bmp"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const MId written = put(row.pixels);
    ASSERT_EQ(row.write(file(row.file), written), 1);
    // Writing again over the file replaces it.
    ASSERT_EQ(row.write(file(row.file), written), 1);
    MId restored = 0;
    ASSERT_NE(MbufRestore(file(row.file).c_str(), M_DEFAULT_HOST, &restored), 0);
    EXPECT_EQ(MbufInquire(restored, M_SIZE_BAND, nullptr), row.pixels.channels());
    // The largest difference over all pixels and bands must be zero, so a single changed value or
    // swapped colour band fails the row.
    EXPECT_EQ(cv::norm(get(restored), row.pixels, cv::NORM_INF), 0.0);
    MId loaded = 0;
    // Unlike the restore above, the load fills an existing buffer, so it is made with the size and
    // band count of the written image.
    MbufAllocColor(M_DEFAULT_HOST, row.pixels.channels(), row.pixels.cols, row.pixels.rows, 8, M_IMAGE, &loaded);
    ASSERT_EQ(MbufLoad(file(row.file).c_str(), loaded), 1);
    EXPECT_EQ(cv::norm(get(loaded), row.pixels, cv::NORM_INF), 0.0);
  }
  EXPECT_EQ(MbufRestore(file("missing.tiff").c_str(), M_DEFAULT_HOST, nullptr), 0);
  EXPECT_EQ(lastError(), M_FILE_ERROR);
}

TEST_F(ImagingAcceptanceAcquisition, GrabbingAlongsideFindsDrawingAndDisplayReadsStaysConsistent) {
  // Run under the thread sanitizer: the hook's copies, a second digitizer's continuous
  // grab, finds on the processed image, overlay drawing and display reads at once.
  std::vector<MId> grab(4);
  // With just four buffers at 5 ms a frame, each one is soon reused while the other threads are
  // working.
  for (MId& b : grab) MbufAlloc2d(m_system, kWidth, kHeight, 8 + M_UNSIGNED, M_IMAGE + M_GRAB, &b);
  HookState& state = m_state;
  MbufAlloc2d(M_DEFAULT_HOST, kWidth, kHeight, 8 + M_UNSIGNED, M_IMAGE + M_DISP + M_PROC, &state.displayImage);
  MId display = 0;
  MdispAlloc(M_DEFAULT_HOST, M_DEFAULT, M_DISPLAY_FORMAT_DEFAULT, M_WINDOWED, &display);
  MdispSelect(display, state.displayImage);
  MdispControl(display, M_OVERLAY, M_ENABLE);
  MId overlay = 0;
  MdispInquire(display, M_OVERLAY_ID, &overlay);
  ASSERT_NE(overlay, 0);
  MId second = 0;
  // This digitizer uses the same camera number, so both grabs draw on the one SceneSource and can
  // call its render at the same time.
  MdigAlloc(m_system, kCamera, M_FORMAT_DEFAULT, M_DEFAULT, &second);
  MId live = 0;
  MbufAlloc2d(M_DEFAULT_HOST, kWidth, kHeight, 8 + M_UNSIGNED, M_IMAGE + M_DISP, &live);
  ASSERT_EQ(MdigGrabContinuous(second, live), 1);
  ASSERT_EQ(MdigProcess(m_digitizer, grab.data(), 4, M_START, M_DEFAULT, copyToDisplay, &state), 1);

  std::atomic<bool> done{false};
  std::thread viewer([&] {
    // The matrix belongs to this thread alone, so the shared parts are the display, its image and
    // its overlay.
    cv::Mat shown;
    while (!done) renderDisplay(display, shown);
  });
  std::thread painter([&] {
    for (int i = 0; i < 200 && !done; ++i) {
      MgraColor(M_DEFAULT, M_RGB888(255, 255, 0));
      MgraRect(M_DEFAULT, overlay, i % 50, 5, 100, 60);
      MbufClear(overlay, M_OVERLAY_KEY_COLOR);
    }
  });
  MId processed = 0;
  MbufAlloc2d(M_DEFAULT_HOST, kWidth, kHeight, 8 + M_UNSIGNED, M_IMAGE + M_PROC, &processed);
  MId lut = 0;
  MbufAlloc1d(M_DEFAULT_HOST, 256, 8 + M_UNSIGNED, M_LUT, &lut);
  // The ramp maps 0 to 0 and 255 to 255, so the table changes no value and simply copies the
  // display image into processed.
  MgenLutRamp(lut, 0, 0, 255, 255);
  cv::Mat textured(kHeight, kWidth, CV_8U);
  // Normalised correlation needs contrast within the model, which random pixels provide and a
  // scene of one grey would not.
  cv::RNG(4).fill(textured, cv::RNG::UNIFORM, 0, 256);
  MId model = 0;
  MpatAllocModel(M_DEFAULT_HOST, put(textured), 100, 80, 40, 40, M_NORMALIZED + M_CIRCULAR_OVERSCAN, &model);
  MpatSetAngle(model, M_SEARCH_ANGLE_MODE, M_ENABLE);
  MpatSetAngle(model, M_SEARCH_ANGLE_DELTA_POS, 5.0);
  MId result = 0;
  MpatAllocResult(M_DEFAULT_HOST, 1, &result);
  for (int i = 0; i < 20; ++i) {
    m_source->value = 40 + i;
    MimLutMap(state.displayImage, processed, lut);
    // Checks that the call succeeds while the frames keep changing; whether the model was found is
    // not looked at.
    EXPECT_EQ(MpatFindModel(processed, model, result), 1);
    // Works in place; the next pass overwrites the result when it maps the display image again.
    MimBinarize(processed, processed, M_GREATER_OR_EQUAL, M_DEFAULT, M_DEFAULT);
  }
  ASSERT_TRUE(waitForFrames(state, 10));
  // The viewer is still reading the display while both grabs are stopped, so the stops themselves
  // are part of what runs in parallel.
  ASSERT_EQ(MdigProcess(m_digitizer, nullptr, 0, M_STOP, M_DEFAULT, nullptr, nullptr), 1);
  ASSERT_EQ(MdigHalt(second), 1);
  done = true;
  viewer.join();
  painter.join();
  std::lock_guard<std::mutex> guard(state.lock);
  EXPECT_EQ(state.failedCopies, 0);
}

// Frees the application without stopping the process first. The free must succeed, leave no live
// object and let no hook start afterwards.
TEST_F(ImagingAcceptanceAcquisition, FreeingTheApplicationStopsProcessingAndFreesEverything) {
  // Catches a free that leaves a grab thread running on freed buffers.
  std::vector<MId> grab(3);
  for (MId& b : grab) MbufAlloc2d(m_system, kWidth, kHeight, 8 + M_UNSIGNED, M_IMAGE + M_GRAB, &b);
  HookState& state = m_state;
  MbufAlloc2d(M_DEFAULT_HOST, kWidth, kHeight, 8 + M_UNSIGNED, M_IMAGE, &state.displayImage);
  ASSERT_EQ(MdigProcess(m_digitizer, grab.data(), 3, M_START, M_DEFAULT, copyToDisplay, &state), 1);
  ASSERT_TRUE(waitForFrames(state, 3));
  ASSERT_EQ(MappFree(m_app), 1);
  // Set after the free has returned, so hooks that ran while it was stopping the process do not
  // count as late.
  state.stopped = true;
  EXPECT_EQ(hooks::liveObjects(), 0u);
  EXPECT_EQ(state.lateHooks.load(), 0);
  EXPECT_EQ(MbufAlloc2d(M_DEFAULT_HOST, 4, 4, 8, M_IMAGE, nullptr), 0) << "nothing is allocated without an application";
  EXPECT_EQ(lastError(), M_NO_APPLICATION);
}

// A hook that stops its own process after the third frame.
MInt stopAfterThree(MInt, MId, void* user) {
  // The third call stops the process from within the hook. The local count decides, so the choice
  // does not depend on reading the shared counter again after the lock is released.
  auto* state = static_cast<HookState*>(user);
  int count = 0;
  {
    std::lock_guard<std::mutex> guard(state->lock);
    count = ++state->count;
    state->frames.notify_all();
  }
  if (count == 3) {
    // Called without holding the lock, so the waiting test can still wake and check its condition.
    // stoppedItself is set only after this call returns, so a stop that blocks on its own thread
    // appears as a timeout in the test.
    MdigProcess(state->displayImage, nullptr, 0, M_STOP, M_DEFAULT, nullptr, nullptr);
    std::lock_guard<std::mutex> guard(state->lock);
    state->stoppedItself = true;
    state->frames.notify_all();
  }
  // Calls four and later mean that the process went on after its own stop.
  if (count > 3) state->lateHooks++;
  return 0;
}

// Lets the hook stop its process, then starts a second one on the same digitizer and buffers with
// a state of its own.
TEST_F(ImagingAcceptanceAcquisition, AHookMayStopItsOwnProcess) {
  // Catches a deadlock (a hook joining its own thread) and a process that goes on.
  std::vector<MId> grab(2);
  for (MId& b : grab) MbufAlloc2d(m_system, kWidth, kHeight, 8 + M_UNSIGNED, M_IMAGE + M_GRAB, &b);
  HookState& state = m_state;
  state.displayImage = m_digitizer;  // the hook's own digitizer
  ASSERT_EQ(MdigProcess(m_digitizer, grab.data(), 2, M_START, M_DEFAULT, stopAfterThree, &state), 1);
  {
    std::unique_lock<std::mutex> lock(state.lock);
    ASSERT_TRUE(state.frames.wait_for(lock, std::chrono::seconds(20), [&] { return state.stoppedItself; }));
  }
  // A new process may start at once; its start joins the old thread.
  HookState& next = m_next;
  MbufAlloc2d(M_DEFAULT_HOST, kWidth, kHeight, 8 + M_UNSIGNED, M_IMAGE, &next.displayImage);
  // Since a start is refused while processing runs, a result of 1 also shows that the first
  // process has ended.
  ASSERT_EQ(MdigProcess(m_digitizer, grab.data(), 2, M_START, M_DEFAULT, copyToDisplay, &next), 1);
  EXPECT_EQ(state.lateHooks.load(), 0);
  ASSERT_TRUE(waitForFrames(next, 2));
  ASSERT_EQ(MdigProcess(m_digitizer, nullptr, 0, M_STOP, M_DEFAULT, nullptr, nullptr), 1);
}

}  // namespace
}  // namespace imaging::testing
