// Buffers, look-up tables, graphics, displays and the call recorder.

#include "imaging_fixture.h"

#include "imaging/display_view.h"

namespace imaging::testing {
namespace {

// Exercises buffers, tables, drawing, a display and the call hooks through the library's own
// calls, then checks the pixels, ids and counts read back. Pixels written through a child are
// looked for in its parent, and tables are judged by mapping a picture through them. The display
// test follows one image through table, zoom and overlay to the rendered picture, changing one
// setting at a time on the same display, so its steps depend on their order. Drawing takes its
// colour from the default graphics context, where the last colour set stays in force. The recorder
// test empties the log before the calls it inspects and arranges failures ahead of the calls they
// hit.
class ImagingBuffers : public ImagingTest {};

TEST_F(ImagingBuffers, ChildrenShareTheirParentsPixels) {
  // Catches a child that copies its parent, or one that reaches outside its rectangle.
  MId parent = 0;
  MbufAlloc2d(M_DEFAULT_HOST, 40, 30, 8 + M_UNSIGNED, M_IMAGE + M_PROC, &parent);
  MbufClear(parent, 10);
  MId child = 0;
  ASSERT_NE(MbufChild2d(parent, 5, 6, 10, 8, &child), 0);
  MId grandchild = 0;
  // Offsets count from the direct parent: (2, 3) inside a child at (5, 6) is (7, 9) in the
  // outermost buffer.
  ASSERT_NE(MbufChild2d(child, 2, 3, 4, 4, &grandchild), 0);
  // Columns 8 to 11 do not fit a child 10 wide, and the call must return 0 rather than trim the
  // rectangle.
  EXPECT_EQ(MbufChild2d(child, 8, 0, 4, 4, nullptr), 0) << "a child must lie inside its parent";
  MbufClear(grandchild, 200);
  const cv::Mat p = get(parent);
  EXPECT_EQ(cv::countNonZero(p == 200), 16);
  // Together with the total of 16 above, this shows that the write landed on the expected square
  // and nowhere else.
  EXPECT_EQ(cv::countNonZero(p(cv::Rect(7, 9, 4, 4)) == 200), 16);
  // The offset is the one within the direct parent, 2, not the 7 it adds up to in the outermost
  // buffer.
  EXPECT_EQ(MbufInquire(grandchild, M_OFFSET_X, nullptr), 2);
  EXPECT_EQ(MbufInquire(grandchild, M_PARENT_ID, nullptr), child);
  // Copying a parent region into its own child works through the overlap.
  MbufCopy(parent, child);
  EXPECT_EQ(get(child).at<uint8_t>(0, 0), 10);
}

TEST_F(ImagingBuffers, LookUpTablesRampAndMap) {
  // Catches ramps off by one entry and maps that ignore a three-band table.
  MId lut = 0;
  MbufAlloc1d(M_DEFAULT_HOST, 256, 8 + M_UNSIGNED, M_LUT, &lut);
  MgenLutRamp(lut, 0, 0, 255, 255);
  // Arguments are first index, its value, last index, its value, both ends included. This ramp and
  // the two below cover 0 to 100, 200 to 255 and 101 to 199, so they replace the whole identity
  // ramp.
  MgenLutRamp(lut, 0, 0, 100, 0);        // contrast low
  MgenLutRamp(lut, 200, 255, 255, 255);  // contrast high
  MgenLutRamp(lut, 101, 0, 199, 255);    // a ramp in between
  cv::Mat table = get(lut);
  EXPECT_EQ(table.at<uint8_t>(0, 100), 0);
  EXPECT_EQ(table.at<uint8_t>(0, 101), 0);
  EXPECT_EQ(table.at<uint8_t>(0, 150), 128);  // 255 * 49 / 98, rounded
  EXPECT_EQ(table.at<uint8_t>(0, 199), 255);
  EXPECT_EQ(MgenLutRamp(lut, 10, 0, 256, 0), 0) << "indexes beyond the table are refused";

  cv::Mat grey(1, 256, CV_8U);
  // Column i holds the value i, so mapping this row must reproduce the table itself, entry by
  // entry.
  for (int i = 0; i < 256; ++i) grey.at<uint8_t>(0, i) = static_cast<uint8_t>(i);
  const MId source = put(grey);
  MId mapped = 0;
  MbufAlloc2d(M_DEFAULT_HOST, 256, 1, 8 + M_UNSIGNED, M_IMAGE + M_PROC, &mapped);
  ASSERT_EQ(MimLutMap(source, mapped, lut), 1);
  EXPECT_EQ(cv::norm(get(mapped), table, cv::NORM_INF), 0.0);

  MId colourLut = 0;
  MbufAllocColor(M_DEFAULT_HOST, 3, 256, 1, 8 + M_UNSIGNED, M_LUT, &colourLut);
  // One ramp call fills all three bands, which is why grey 77 must come out as (77, 77, 77)
  // further down.
  MgenLutRamp(colourLut, 0, 0, 255, 255);
  const uint8_t red[3] = {255, 0, 0};
  // Overwrites entry 3 alone with red. Only a map that looks up each band separately turns grey 3
  // into (255, 0, 0).
  MbufPutColor2d(colourLut, M_PACKED_RGB24, M_ALL_BANDS, 3, 0, 1, 1, red);
  MId colour = 0;
  MbufAllocColor(M_DEFAULT_HOST, 3, 256, 1, 8 + M_UNSIGNED, M_IMAGE + M_PROC, &colour);
  ASSERT_EQ(MimLutMap(source, colour, colourLut), 1);
  const cv::Mat c = get(colour);
  EXPECT_EQ(c.at<cv::Vec3b>(0, 3), cv::Vec3b(255, 0, 0));
  EXPECT_EQ(c.at<cv::Vec3b>(0, 77), cv::Vec3b(77, 77, 77));
}

TEST_F(ImagingBuffers, GraphicsDrawInTheContextsColourAndPackedColoursBecomeLuminanceInGrey) {
  // Catches packed colours written as raw numbers into grey buffers, rectangles that miss
  // a corner, and text backgrounds that ignore the transparent mode.
  MId grey = 0;
  MbufAlloc2d(M_DEFAULT_HOST, 60, 40, 8 + M_UNSIGNED, M_IMAGE + M_PROC, &grey);
  MId colour = 0;
  MbufAllocColor(M_DEFAULT_HOST, 3, 60, 40, 8 + M_UNSIGNED, M_IMAGE + M_PROC, &colour);
  MbufClear(grey, 0);
  MbufClear(colour, M_COLOR_BLACK);
  MgraColor(M_DEFAULT, M_RGB888(255, 255, 0));
  MgraRect(M_DEFAULT, grey, 5, 5, 20, 15);
  MgraRect(M_DEFAULT, colour, 5, 5, 20, 15);
  const cv::Mat g = get(grey);
  EXPECT_EQ(g.at<uint8_t>(5, 5), 226);  // 0.299 * 255 + 0.587 * 255
  // The corner opposite the start, at column 20 and row 15, belongs to the outline; the pixel at
  // (10, 10) checks that the inside stays empty.
  EXPECT_EQ(g.at<uint8_t>(15, 20), 226);
  EXPECT_EQ(g.at<uint8_t>(10, 10), 0);
  EXPECT_EQ(get(colour).at<cv::Vec3b>(15, 20), cv::Vec3b(255, 255, 0));
  MgraColor(M_DEFAULT, 99);
  // Coordinates are rounded to the nearest pixel: 30.4 gives column 30 and 30.6 gives row 31.
  MgraDot(M_DEFAULT, grey, 30.4, 30.6);
  MgraDot(M_DEFAULT, grey, -3, 2);  // outside: nothing
  EXPECT_EQ(get(grey).at<uint8_t>(31, 30), 99);
  MgraLine(M_DEFAULT, grey, 40, 2, 50, 2);
  // Both ends are drawn, so columns 40 to 50 make 11 pixels. The dot outside the picture was aimed
  // at this same row; had it been moved to the edge, the count would be 12.
  EXPECT_EQ(cv::countNonZero(get(grey).row(2) == 99), 11);

  // 50 differs from the text colour 255 and the background colour 0, so each can be counted on its
  // own.
  MbufClear(grey, 50);
  MgraColor(M_DEFAULT, 255);
  MgraBackColor(M_DEFAULT, 0);
  MgraText(M_DEFAULT, grey, 2, 2, "AB");
  EXPECT_GT(cv::countNonZero(get(grey) == 0), 0) << "opaque by default: the background is drawn";
  // Cleared again, because the opaque text above left background pixels of 0 behind.
  MbufClear(grey, 50);
  MgraControl(M_DEFAULT, M_BACKGROUND_MODE, M_TRANSPARENT);
  MgraText(M_DEFAULT, grey, 2, 2, "AB");
  const cv::Mat t = get(grey);
  EXPECT_EQ(cv::countNonZero(t == 0), 0);
  EXPECT_GT(cv::countNonZero(t == 255), 10);
}

class ImagingDisplay : public ImagingTest {};

TEST_F(ImagingDisplay, ShowsTheImageThroughItsTableWithTheOverlayOnTopExceptTheKeyColour) {
  // Catches an overlay that covers everything, one that stays visible when hidden, a
  // table or zoom that is not applied, and a picture that changes while updates are off.
  MId image = 0;
  MbufAlloc2d(M_DEFAULT_HOST, 40, 30, 8 + M_UNSIGNED, M_IMAGE + M_DISP + M_PROC, &image);
  MbufClear(image, 100);
  MId display = 0;
  ASSERT_NE(MdispAlloc(M_DEFAULT_HOST, M_DEFAULT, M_DISPLAY_FORMAT_DEFAULT, M_WINDOWED, &display), 0);
  // The address of this local serves as the window handle; the test needs no real window, only a
  // unique value to look up.
  int window = 0;
  MdispSelectWindow(display, image, &window);
  EXPECT_EQ(displayOfWindow(&window), display);

  MdispControl(display, M_UPDATE, M_DISABLE);
  MdispControl(display, M_OVERLAY, M_ENABLE);
  MId overlay = 0;
  MdispInquire(display, M_OVERLAY_ID, &overlay);
  ASSERT_NE(overlay, 0);
  EXPECT_EQ(MdispInquire(display, M_TRANSPARENT_COLOR, nullptr), M_OVERLAY_KEY_COLOR);
  EXPECT_EQ(MbufFree(overlay), 0) << "the overlay belongs to its display";
  MdispControl(display, M_UPDATE, M_ENABLE);
  MdispControl(display, M_TRANSPARENT_KEY, M_ENABLE);
  MgraColor(M_DEFAULT, M_COLOR_RED);
  // Both corners are included, so columns and rows 0 to 9 turn red. The rest of the overlay is not
  // drawn on and must let the image through, as the pixel at (20, 20) shows.
  MgraRectFill(M_DEFAULT, overlay, 0, 0, 9, 9);

  cv::Mat shown;
  // Taken before the overlay is hidden, to show that a change of setting alone, with no pixel
  // written, moves the version on.
  const uint64_t before = displayVersion(display);
  ASSERT_TRUE(renderDisplay(display, shown));
  EXPECT_EQ(shown.size(), cv::Size(40, 30));
  EXPECT_EQ(shown.at<cv::Vec3b>(5, 5), cv::Vec3b(255, 0, 0));
  EXPECT_EQ(shown.at<cv::Vec3b>(20, 20), cv::Vec3b(100, 100, 100));

  MdispControl(display, M_OVERLAY_SHOW, M_DISABLE);
  EXPECT_NE(displayVersion(display), before);
  renderDisplay(display, shown);
  EXPECT_EQ(shown.at<cv::Vec3b>(5, 5), cv::Vec3b(100, 100, 100));
  MdispControl(display, M_OVERLAY_SHOW, M_ENABLE);

  MId lut = 0;
  MbufAlloc1d(M_DEFAULT_HOST, 256, 8 + M_UNSIGNED, M_LUT, &lut);
  // Value v becomes 255 - v, so the image's 100 must be shown as 155.
  MgenLutRamp(lut, 0, 255, 255, 0);  // inverting
  MdispLut(display, lut);
  MbufFree(lut);  // the display keeps its own copy
  MdispZoom(display, 2, 2);
  renderDisplay(display, shown);
  EXPECT_EQ(shown.size(), cv::Size(80, 60));
  EXPECT_EQ(shown.at<cv::Vec3b>(40, 40), cv::Vec3b(155, 155, 155));
  // At zoom 2 this is overlay pixel (9, 9), the last red one. It is still pure red, so the table
  // applies to the image and not to the overlay.
  EXPECT_EQ(shown.at<cv::Vec3b>(19, 19), cv::Vec3b(255, 0, 0));

  MdispControl(display, M_UPDATE, M_DISABLE);
  MbufClear(image, 0);
  cv::Mat frozen;
  renderDisplay(display, frozen);
  // The image is already 0, but with updates off the earlier picture must be rendered; once they
  // are on again, the inverting table shows 0 as 255.
  EXPECT_EQ(cv::norm(frozen, shown, cv::NORM_INF), 0.0);
  MdispControl(display, M_UPDATE, M_ENABLE);
  renderDisplay(display, shown);
  EXPECT_EQ(shown.at<cv::Vec3b>(40, 40), cv::Vec3b(255, 255, 255));

  MdispSelect(display, M_NULL);
  // With no image selected there is nothing to render, and the call reports that by returning
  // false.
  EXPECT_FALSE(renderDisplay(display, shown));
  MdispFree(display);
  EXPECT_EQ(displayOfWindow(&window), 0);
  EXPECT_EQ(MbufInquire(overlay, M_SIZE_X, nullptr), 0) << "the overlay goes with its display";
}

class ImagingCallRecorder : public ImagingTest {};

TEST_F(ImagingCallRecorder, RecordsTheCodesPassedAndFailsCallsOnRequest) {
  // Catches a log that loses arguments or their order, and injected failures that still
  // act.
  hooks::clearCallLog();
  MId system = 0;
  MsysAlloc(M_SYSTEM_DEFAULT, 1, 0, &system);
  MId digitizer = 0;
  MdigAlloc(system, 1, M_FORMAT_DEFAULT, M_DEFAULT, &digitizer);
  MdigControl(digitizer, M_SOURCE_SIZE_X, 640);
  MdigControl(digitizer, M_GRAB_TIMEOUT, M_INFINITE);
  const auto controls = hooks::calls("MdigControl");
  ASSERT_EQ(controls.size(), 2u);
  EXPECT_EQ(controls[0].text(), "MdigControl(" + std::to_string(digitizer) + ", 4022, 640)");
  // Arguments count from 0, so 1 is the control code and 2 the value; the pointer arguments of the
  // allocation calls do not appear in the logged text.
  EXPECT_EQ(controls[0].integer(1), 4022);
  EXPECT_EQ(controls[1].real(2), -1.0);
  EXPECT_EQ(controls[1].result, 1);
  const auto log = hooks::callLog();
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(log[0].text(), "MsysAlloc(\"M_DEFAULT\", 1, 0)");
  EXPECT_EQ(log[0].result, system);

  // Makes just the next MdigAlloc fail; the one after it must succeed again.
  hooks::failCall("MdigAlloc", 1);
  EXPECT_EQ(MdigAlloc(system, 0, M_FORMAT_DEFAULT, M_DEFAULT, nullptr), 0);
  EXPECT_EQ(lastError(), M_INJECTED_ERROR);
  EXPECT_NE(MdigAlloc(system, 0, M_FORMAT_DEFAULT, M_DEFAULT, nullptr), 0) << "only once";
  const size_t live = hooks::liveObjects();
  // Counting starts here: of the three allocations below the second fails, so the number of live
  // objects grows by two, not three.
  hooks::failNthCall("MbufAlloc2d", 2);
  EXPECT_NE(MbufAlloc2d(M_DEFAULT_HOST, 4, 4, 8, M_IMAGE, nullptr), 0);
  EXPECT_EQ(MbufAlloc2d(M_DEFAULT_HOST, 4, 4, 8, M_IMAGE, nullptr), 0);
  EXPECT_NE(MbufAlloc2d(M_DEFAULT_HOST, 4, 4, 8, M_IMAGE, nullptr), 0);
  EXPECT_EQ(hooks::liveObjects(), live + 2);
  char text[M_ERROR_MESSAGE_SIZE] = {};
  // An id that was never handed out. The error is read back as a code and as a text that has to
  // name the failing call.
  MsysInquire(123456, M_SYSTEM_TYPE, nullptr);
  EXPECT_EQ(MappGetError(M_CURRENT, text, sizeof text), M_INVALID_ID);
  EXPECT_NE(std::string(text).find("MsysInquire"), std::string::npos);
}

}  // namespace
}  // namespace imaging::testing
