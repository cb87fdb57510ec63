// The calibration image's processing: smoothing and binarization of the teach window, two
// bands across the cross's bars, morphology, the fills, and two stripe measurements.

#include "engine/vision/camera_calibration.h"

#include "engine/db/live_video_win.h"
#include "engine/devices/core/log_file.h"
#include "engine/devices/core/trace.h"
#include "engine/vision/vision_algo_common.h"
#include "imaging/imaging.h"

#include <algorithm>
#include <string>

VisionAlgo::Bands VisionAlgo::bandsFor(int32_t tw, int32_t th, double xCoefficient, double yCoefficient)
{
    const auto x1 = static_cast<int32_t>(tw * xCoefficient);
    const auto y1 = static_cast<int32_t>(th * yCoefficient);
    const auto qx = static_cast<int32_t>(x1 * 0.25);
    const auto qy = static_cast<int32_t>(y1 * 0.25);
    return {tw, 2 * qy, 2 * qx, th};
}

bool VisionAlgo::calibrateImage(PixelSize& out, BasicCamera* camera, double xGauge, double xCoefficient,
                                double yGauge, double yCoefficient, bool store)
{
    if (!camera || !camera->getMilId(BasicCamera::MIL_SYSTEM) || !camera->getMilId(BasicCamera::MIL_DIGITIZER))
        return false;
    LiveVideoWin* window = LiveVideoWin::getInstance(0);
    if (!window) return false;

    // A fresh frame: a grab before (the other magnification's step) left the acquisition
    // stopped, and the processed image would otherwise show that step's last frame.
    camera->StartContinuous();
    camera->grabSingle();
    const MId img = camera->getMilId(BasicCamera::MIL_PROCESSED);
    MbufSave("Original.tiff", img);
    // The bars' widths are measured on this grey copy of the frame: the binarized picture
    // has its edges on whole pixels, which would round the pixel size to the bar's whole
    // pixel count (0.0201 read as 0.0200, 0.05 mm off at the picture's edge).
    const MId grey = engine::vision::algo::copyOf(camera->getMilId(BasicCamera::MIL_SYSTEM), img);
    const LiveVideoWin::Rect t = window->teachWindowInImage();
    const int32_t tw = t.right - t.left + 1, th = t.bottom - t.top + 1;
    double cx = 0, cy = 0;
    camera->getImageCentre(cx, cy);
    const auto fx = static_cast<int32_t>(cx + 0.5), fy = static_cast<int32_t>(cy + 0.5);
    engine::traceLog("Calibrate params: ", 0);
    engine::traceLog("SearchWindOrigin: " + std::to_string(t.left) + " " + std::to_string(t.top), 0);
    engine::traceLog("SearchWindSize: " + std::to_string(tw) + " " + std::to_string(th), 0);
    engine::traceLog("Cross: " + std::to_string(fx) + " " + std::to_string(fy), 0);

    MId teach = M_NULL;
    MbufChild2d(img, t.left, t.top, tw, th, &teach);
    MimConvolve(teach, teach, M_SMOOTH);
    MimBinarize(teach, teach, M_GREATER_OR_EQUAL, M_DEFAULT, M_DEFAULT);

    const auto x1 = static_cast<int32_t>(tw * xCoefficient);
    const auto y1 = static_cast<int32_t>(th * yCoefficient);
    const auto qx = static_cast<int32_t>(x1 * 0.25), tx = static_cast<int32_t>(x1 * 0.75);
    const auto qy = static_cast<int32_t>(y1 * 0.25), ty = static_cast<int32_t>(y1 * 0.75);
    // A band through the crossing lies inside the other bar (its height is half the
    // expected bar width), where no edge of the measured bar shows. Each band therefore
    // crosses its bar beside the crossing, ty (tx) from the centre, beyond the other
    // bar's expected half width; kept inside the teach window.
    const int32_t aTop = std::max(t.top, fy - ty - 2 * qy);
    const int32_t bLeft = std::max(t.left, fx - tx - 2 * qx);
    MId bandA = M_NULL, bandB = M_NULL;
    MbufChild2d(img, t.left, aTop, tw, 2 * qy, &bandA);
    MbufSave("VertStripe.tiff", bandA);
    MbufChild2d(img, bLeft, t.top, 2 * qx, th, &bandB);
    MbufSave("HorStripe.tiff", bandB);

    uint8_t probe = 0;
    MbufGet2d(bandA, tw / 2, qy, 1, 1, &probe);
    engine::traceLog("Probe coordinates: " + std::to_string(tw / 2) + "," + std::to_string(qy), 0);

    MimOpen(bandA, bandA, 2, M_BINARY);
    MimOpen(bandB, bandB, 2, M_BINARY);
    MimClose(bandA, bandA, 2, M_BINARY);
    MimClose(bandB, bandB, 2, M_BINARY);
    MbufSave("VertStripe1.tiff", bandA);

    // The fills clear each band outside the expected bar (tx, ty about the centre) with the
    // background colour, so nothing but the bar's two edges is left to measure.
    MgraColor(M_DEFAULT, probe == 255 ? 0.0 : 255.0);
    const int32_t aFrom = fx - tx - t.left, aTo = fx + tx - t.left;
    if (aFrom > 0) MgraRectFill(M_DEFAULT, bandA, 0, 0, aFrom - 1, 2 * qy);
    if (aTo < tw - 1) MgraRectFill(M_DEFAULT, bandA, aTo + 1, 0, tw - 1, 2 * qy);
    MbufSave("VertFill.tiff", bandA);
    const int32_t bFrom = fy - ty - t.top, bTo = fy + ty - t.top;
    if (bFrom > 0) MgraRectFill(M_DEFAULT, bandB, 0, 0, 2 * qx, bFrom - 1);
    if (bTo < th - 1) MgraRectFill(M_DEFAULT, bandB, 0, bTo + 1, 2 * qx, th - 1);
    MbufSave("HorFill.tiff", bandB);
    MbufSave("Final.tiff", img);

    const MId system = camera->getMilId(BasicCamera::MIL_SYSTEM);
    MId markerA = M_NULL, markerB = M_NULL;
    MmeasAllocMarker(system, M_STRIPE, M_DEFAULT, &markerA);
    MmeasAllocMarker(system, M_STRIPE, M_DEFAULT, &markerB);
    if (grey) {
        // On the grey copy the boxes keep to the expected bar (tx, ty about the centre),
        // which is what the fills leave of the binarized bands.
        const int32_t aLeft = std::max(t.left, fx - tx), aRight = std::min(t.right, fx + tx);
        const int32_t bTop = std::max(t.top, fy - ty), bBottom = std::min(t.bottom, fy + ty);
        MmeasSetMarker(markerA, M_BOX_ORIGIN, aLeft, aTop);
        MmeasSetMarker(markerA, M_BOX_SIZE, std::max(aRight - aLeft + 1, 1), 2 * qy);
        MmeasSetMarker(markerB, M_BOX_ORIGIN, bLeft, bTop);
        MmeasSetMarker(markerB, M_BOX_SIZE, 2 * qx, std::max(bBottom - bTop + 1, 1));
    } else {
        MmeasSetMarker(markerA, M_BOX_ORIGIN, t.left, aTop);
        MmeasSetMarker(markerA, M_BOX_SIZE, tw, 2 * qy);
        MmeasSetMarker(markerB, M_BOX_ORIGIN, bLeft, t.top);
        MmeasSetMarker(markerB, M_BOX_SIZE, 2 * qx, th);
    }
    MmeasSetMarker(markerA, M_ORIENTATION, 1.0, M_DEFAULT);
    MmeasSetMarker(markerB, M_ORIENTATION, 2.0, M_DEFAULT);
    const MId measured = grey ? grey : img;
    MmeasFindMarker(M_DEFAULT, measured, markerA, M_DEFAULT);
    MmeasFindMarker(M_DEFAULT, measured, markerB, M_DEFAULT);

    double wA = 0, wB = 0, unused = 0;
    MmeasGetResult(markerA, M_STRIPE_WIDTH, &wA, &unused);
    MmeasGetResult(markerB, M_STRIPE_WIDTH, &wB, &unused);
    double b1x = 0, b1y = 0, b2x = 0, b2y = 0, a1x = 0, a1y = 0, a2x = 0, a2y = 0;
    MmeasGetResult(markerB, M_POSITION + M_EDGE_FIRST, &b1x, &b1y);
    MmeasGetResult(markerB, M_POSITION + M_EDGE_SECOND, &b2x, &b2y);
    MmeasGetResult(markerA, M_POSITION + M_EDGE_FIRST, &a1x, &a1y);
    MmeasGetResult(markerA, M_POSITION + M_EDGE_SECOND, &a2x, &a2y);
    out = PixelSize((a1x + a2x) / 2 - fx, (b1y + b2y) / 2 - fy);
    const double pixelX = wA > 0 ? xGauge / wA : 0.0;
    const double pixelY = wB > 0 ? yGauge / wB : 0.0;

    MmeasFree(markerA);
    MmeasFree(markerB);
    MbufFree(bandA);
    MbufFree(bandB);
    MbufFree(teach);
    if (grey) MbufFree(grey);
    bool accepted = false;
    if (camera->checkPixelSize(pixelX, pixelY)) {
        if (store) camera->setCurrentPixelSize(PixelSize(pixelX, pixelY));
        accepted = true;
    }
    camera->startContinuosGrab();
    window->Forget();
    return accepted;
}
