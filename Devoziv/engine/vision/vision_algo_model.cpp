// Eye points taught and found by grey-level pattern matching (kinds 1 and 2), the two
// dispatchers over every kind, the picture of a stored model and the cross that marks a find.

#include "engine/db/camera.h"
#include "engine/db/live_video_win.h"
#include "engine/db/vision.h"
#include "engine/devices/core/trace.h"
#include "engine/vision/vision_algo.h"
#include "engine/vision/vision_algo_common.h"
#include "engine/vision/vision_algo_rules.h"
#include "imaging/imaging.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace algo = engine::vision::algo;

namespace {

// Normalized grey-level correlation with circular overscan.
constexpr MInt kModelType = M_NORMALIZED + M_CIRCULAR_OVERSCAN;
// Set by findModel alone; the teach trial runs without it.
constexpr double kAngleAccuracy = 1.0;
constexpr double kAngleTolerance = 0.1;

using algo::trace;

using algo::toolSystem;

// Both edges belong to the rectangle: left 100 and right 149 make 50 pixels.
int32_t widthOf(const LiveVideoWin::Rect& r) { return r.right - r.left + 1; }
int32_t heightOf(const LiveVideoWin::Rect& r) { return r.bottom - r.top + 1; }

// The common settings of the teach trial and of the find.
void applySearchSettings(MId model)
{
    // Shared so that the trial in teachModel scores a model under the same basic settings that
    // findModel will use. The angle and its range are set by each caller.
    MpatSetSpeed(model, M_HIGH);
    MpatSetAccuracy(model, M_HIGH);
    // Without this mode the search would not turn the model, and the ranges set by the callers
    // would have no effect.
    MpatSetAngle(model, M_SEARCH_ANGLE_MODE, M_ENABLE);
    MpatSetAngle(model, M_SEARCH_ANGLE_TOLERANCE, kAngleTolerance);
    MpatSetAngle(model, M_SEARCH_ANGLE_INTERPOLATION_MODE, M_BILINEAR);
}

struct Match {
    MInt count = 0;
    double x = 0.0, y = 0.0, angle = 0.0, score = 0.0;
};

// With no occurrence the values stay 0, and modelMatchAccepted refuses the match by its count,
// even when the minimum confidence is 0.
Match firstMatch(MId result)
{
    Match m;
    MpatGetNumber(result, &m.count);
    if (m.count > 0) {
        MpatGetResult(result, M_POSITION_X, &m.x);
        MpatGetResult(result, M_POSITION_Y, &m.y);
        MpatGetResult(result, M_ANGLE, &m.angle);
        MpatGetResult(result, M_SCORE, &m.score);
    }
    return m;
}

using algo::visionWindow;

// findModel can run without the live-video window, so the window may be null here; the overlay is
// cleared all the same.
void redrawOverlay(BasicCamera* camera, LiveVideoWin* window)
{
    camera->clearOverlay();
    if (window) window->redraw();
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Decisions

namespace engine::vision::algo {

std::string fixed(double value, int decimals) { return engine::formatFixed(value, decimals); }

// A score equal to the minimum passes. The count must be exactly 1, so an ambiguous result is
// refused however well it scores.
bool modelMatchAccepted(double score, int64_t count, double minConfidence)
{
    return score >= minConfidence && count == 1;
}

// Brings the sum back into 0 to 360 with at most one turn: 350 + 20 gives 10, and 5 - 15 gives
// 350. Exactly 360 stays as it is. The sum must therefore lie between -360 and 720.
double nominalSearchAngle(double modelAngle, double angleOffset)
{
    double nominal = modelAngle + angleOffset;
    if (nominal < 0.0) nominal += 360.0;
    if (nominal > 360.0) nominal -= 360.0;
    return nominal;
}

// Gives the short way round: 350 becomes -10 and -200 becomes 160, while 180 and -180 stay. One
// turn is corrected, so the input must lie within -540 to 540.
double signedAngle(double angle)
{
    if (angle > 180.0) angle -= 360.0;
    if (angle < -180.0) angle += 360.0;
    return angle;
}

// Checks that the model's window, w x h around the found centre, lies in the W x H search area,
// give or take kBorderMargin pixels. With w 40 and x 15 the left edge is at -5, which passes if
// the margin is at least 5. The turn of the model is not considered. All four sides are tested, so
// the trace names each border that was crossed.
bool withinBorders(double x, double y, int32_t w, int32_t h, int32_t W, int32_t H)
{
    // Dividing by 2.0 keeps the half pixel of odd sizes: 41 gives 20.5.
    const double hw = w / 2.0, hh = h / 2.0;
    bool ok = true;
    if (x + kBorderMargin - hw < 0) {
        trace("1 The Model verification error!");
        trace("Out of left border");
        ok = false;
    }
    if (x - kBorderMargin + hw > W) {
        trace("2 The Model verification error!");
        trace("Out of right border");
        ok = false;
    }
    if (y + kBorderMargin - hh < 0) {
        trace("3 The Model verification error!");
        trace("Out of top border");
        ok = false;
    }
    if (y - kBorderMargin + hh > H) {
        trace("4 The Model verification error!");
        trace("Out of bottom border");
        ok = false;
    }
    return ok;
}

}  // namespace engine::vision::algo

// ---------------------------------------------------------------------------------------
// Dispatchers

bool VisionAlgo::TeachEP(EP* eyePoint, BasicCamera* camera)
{
    if (!eyePoint || !camera) return false;
    // FindEP must map the kinds in the same way, because each finder reads what its own teach
    // stored in the eye point.
    switch (eyePoint->getAlgorithm()) {
    case 1:
    case 2: return teachModel(eyePoint, camera);
    case 3: return teachBumpGroup(eyePoint, camera);
    case 4: return teachSMD(eyePoint, camera);
    case 5: return teachInkDots(eyePoint, camera);
    default: return false;
    }
}

bool VisionAlgo::FindEP(EP* eyePoint, BasicCamera* camera, const FindInput& input, FindResult& result, int32_t)
{
    if (!eyePoint || !camera) return false;
    switch (eyePoint->getAlgorithm()) {
    case 1:
    case 2: return findModel(eyePoint, camera, input, result);
    case 3: return findBumps(eyePoint, camera, input, result);
    case 4: return findSMD(eyePoint, camera, input, result);
    case 5: return findInkDots(eyePoint, camera, input, result);
    default: return false;
    }
}

// ---------------------------------------------------------------------------------------
// Teaching

bool VisionAlgo::teachModel(EP* eyePoint, BasicCamera* camera)
{
    // Cuts a model from one grab, then tries it on a second one. The model file and the eye
    // point's windows are written if that trial finds it exactly once and well enough, so a
    // refused teach leaves the earlier ones in place.
    if (!eyePoint || !camera) return false;
    const double minConf = eyePoint->getMinimumConfidence();
    LiveVideoWin* window = LiveVideoWin::getInstance(0);
    if (!window) return false;
    const LiveVideoWin::Rect teach = window->teachWindowInImage();
    const LiveVideoWin::Rect search = window->searchWindowInImage();

    camera->grabSingle();
    const MId image = camera->getMilId(BasicCamera::MIL_PROCESSED);
    if (!image) {
        window->Forget();
        return false;
    }
    const MId system = toolSystem(camera);
    const int32_t tw = widthOf(teach), th = heightOf(teach);
    MId child = M_NULL, model = M_NULL, result = M_NULL;
    MbufChild2d(image, search.left, search.top, widthOf(search), heightOf(search), &child);
    // The model is allocated from the search region, so its corner is given relative to that
    // region: teach.left 200 and search.left 150 give 50. The teach window has to lie inside the
    // search window.
    MpatAllocModel(system, child, teach.left - search.left, teach.top - search.top, tw, th, kModelType, &model);
    MpatAllocResult(system, 1, &result);

    if (window->isPainted()) {
        // The operator's white marks in the teach window are pixels the match ignores.
        const MId overlay = camera->snapshotOverlay();
        // Cut at exactly the teach window, so mark pixels and model pixels coincide and the
        // offsets passed to MpatSetDontCare are 0.
        MId marks = M_NULL;
        if (overlay) MbufChild2d(overlay, teach.left, teach.top, tw, th, &marks);
        if (marks) MpatSetDontCare(model, marks, 0, 0, 255);
        // The marks were saved in the snapshot above and can now be wiped. Clearing any earlier
        // would lose the operator's mask.
        camera->StartContinuous();
        camera->hideOverlay();
        camera->clearOverlay();
        window->redraw();
        camera->showOverlay();
        // The child goes before the overlay image it was cut from.
        if (marks) MbufFree(marks);
        if (overlay) MbufFree(overlay);
    }

    // Preprocessing must follow the don't-care marks, which it takes into account, and precede the
    // search.
    MpatPreprocModel(M_NULL, model, M_DEFAULT);
    camera->StartContinuous();
    // The trial needs a new picture: on the one it was cut from, the model would match itself and
    // prove nothing. The region is therefore released and cut again after this grab.
    camera->grabSingle();
    MbufFree(child);
    child = M_NULL;
    MbufChild2d(image, search.left, search.top, widthOf(search), heightOf(search), &child);

    applySearchSettings(model);
    // The nominal angle 0 is saved with the model. findModel reads it back as the angle that found
    // turns are measured from.
    MpatSetAngle(model, M_SEARCH_ANGLE, 0.0);
    MpatSetAngle(model, M_SEARCH_ANGLE_DELTA_NEG, algo::kTeachAngleRange);
    MpatSetAngle(model, M_SEARCH_ANGLE_DELTA_POS, algo::kTeachAngleRange);
    MpatFindModel(child, model, result);
    const Match m = firstMatch(result);
    trace("Model find results: score = " + algo::fixed(m.score, 2) + " model count = " + std::to_string(m.count));

    bool ok = false;
    if (algo::modelMatchAccepted(m.score, m.count, minConf)) {
        const std::string file = eyePoint->getFileName().str();
        MpatSave(file.c_str(), model);
        trace("For the accepted Model match score in percent is:  " + algo::fixed(m.score, 1));
        trace("The  Model orientation angle  is:  " + algo::fixed(m.angle, 2));
        // Match positions count from the search region's corner, so the corner is added to get
        // image pixels.
        drawCross(camera, search.left + m.x, search.top + m.y, tw, th, m.angle);
        eyePoint->setSearchWindow(visionWindow(search));
        eyePoint->setTeachWindow(visionWindow(teach));
        MpatSave(file.c_str(), model);
        ok = true;
    } else {
        trace("The Model verification error!");
    }

    camera->StartContinuous();
    MpatFree(model);
    MpatFree(result);
    MbufFree(child);
    redrawOverlay(camera, window);
    window->Forget();
    return ok;
}

// ---------------------------------------------------------------------------------------
// Finding

bool VisionAlgo::findModel(EP* eyePoint, BasicCamera* camera, const FindInput& input, FindResult& result)
{
    // Grabs a picture, restores the model from its file and searches the input rectangle around
    // the expected angle. A match must pass the confidence and count test and then the border
    // test.
    if (!eyePoint || !camera) return false;
    LiveVideoWin* window = LiveVideoWin::getInstance(0);
    // The window is marked not ready during the search. Each way out from here on has to set it
    // ready again and call Forget, as the return for a missing image does.
    if (window) window->setReady(false);

    const double minConf = eyePoint->getMinimumConfidence();
    camera->grabSingle();
    const MId image = camera->getMilId(BasicCamera::MIL_PROCESSED);
    if (!image) {
        if (window) {
            window->setReady(true);
            window->Forget();
        }
        return false;
    }
    const MId system = toolSystem(camera);
    const int32_t W = input.right - input.left + 1, H = input.bottom - input.top + 1;
    MId child = M_NULL, found = M_NULL;
    MbufChild2d(image, input.left, input.top, W, H, &child);
    MpatAllocResult(system, M_DEFAULT, &found);
    const std::string file = eyePoint->getFileName().str();
    // Read from the file on each find, so the latest accepted teach is the one in use. This copy
    // belongs to the method and is freed at its end.
    const MId model = MpatRestore(system, file.c_str(), nullptr);

    VisionWindow teach;
    eyePoint->getTeachWindow(teach);
    const int32_t w = teach.m_right - teach.m_left + 1, h = teach.m_bottom - teach.m_top + 1;
    // Where the window's centre lies in the search window when nothing moved: the found
    // position is the centre of the model window.
    const double refX = (teach.m_right - teach.m_left) / 2.0 + (teach.m_left - input.left);
    // For a teach window from 120 to 159 and input.top 100 this gives 19.5 + 20 = 39.5.
    const double refY = (teach.m_bottom - teach.m_top) / 2.0 + (teach.m_top - input.top);

    // Has to be read before M_SEARCH_ANGLE is overwritten with the expected angle below; the
    // result is measured against this stored value.
    double storedNominal = 0.0;
    MpatInquire(model, M_SEARCH_ANGLE, &storedNominal);
    applySearchSettings(model);
    MpatSetAngle(model, M_SEARCH_ANGLE_ACCURACY, kAngleAccuracy);
    // Angles here are the picture's, against the model as taught: the caller, who knows the
    // object's frame and how the picture turns with it, accounts for the eye point's tOffset.
    MpatSetAngle(model, M_SEARCH_ANGLE, algo::nominalSearchAngle(storedNominal, input.angleOffset));
    // The tolerance applies to both sides: around an expected 10 degrees, a tolerance of 5
    // searches from 5 to 15.
    MpatSetAngle(model, M_SEARCH_ANGLE_DELTA_NEG, input.tolerance);
    MpatSetAngle(model, M_SEARCH_ANGLE_DELTA_POS, input.tolerance);
    MpatFindModel(child, model, found);
    const Match m = firstMatch(found);

    bool ok = false;
    if (!algo::modelMatchAccepted(m.score, m.count, minConf)) {
        trace("The Model verification error!");
    } else {
        trace("Model verification is successful!");
        trace("EP score is:  " + algo::fixed(m.score, 2));
        // The result is filled before the border test, so a false from that test leaves new values
        // in it, with the angle not yet brought into the signed range. Callers should use it on
        // true alone.
        result.x = m.x;
        result.y = m.y;
        result.angle = m.angle - storedNominal;
        result.refX = refX;
        result.refY = refY;
        ok = algo::withinBorders(m.x, m.y, w, h, W, H);
        if (!ok) {
            redrawOverlay(camera, window);
        } else {
            // A model stored at 0 and found at 355 is reported as turned by -5.
            result.angle = algo::signedAngle(result.angle);
            drawCross(camera, input.left + m.x, input.top + m.y, w, h, result.angle);
        }
    }

    camera->StartContinuous();
    MpatFree(found);
    if (model) MpatFree(model);
    MbufFree(child);
    if (ok) redrawOverlay(camera, window);
    if (window) {
        window->setReady(true);
        window->Forget();
    }
    return ok;
}

// ---------------------------------------------------------------------------------------
// The picture of a model, the cross

std::string VisionAlgo::saveModelImage(EP* eyePoint, BasicCamera* camera)
{
    // Draws the stored model into a new image of the taught window's size, which is the size
    // teachModel gave the model, and exports it. An empty path is returned without an eye point or
    // camera.
    if (!eyePoint || !camera) return {};
    const std::string path = eyePoint->getFileName().str();
    // The model's folder with its separator; the data root's paths use '/', the system's
    // own '\\', and the file calls take both.
    const size_t cut = path.find_last_of("\\/");
    // "models/a" gives "models/Model.bmp"; a path without a separator gives plain "Model.bmp".
    // Models in the same folder share this file, so each call replaces the previous picture.
    const std::string file = (cut == std::string::npos ? std::string() : path.substr(0, cut + 1)) + "Model.bmp";

    const MId system = toolSystem(camera);
    const MId model = MpatRestore(system, path.c_str(), nullptr);
    VisionWindow teach;
    eyePoint->getTeachWindow(teach);
    MId picture = M_NULL;
    MbufAlloc2d(system, teach.m_right - teach.m_left + 1, teach.m_bottom - teach.m_top + 1, 8 + M_UNSIGNED,
                M_IMAGE + M_PROC, &picture);
    // A new buffer's content is undefined, so it is blanked before drawing.
    MbufClear(picture, 0);
    MpatDraw(M_DEFAULT, model, picture, M_DRAW_IMAGE, M_DEFAULT, M_DEFAULT);
    // Drawn second, so that the ignored pixels show on top of the model's picture.
    MpatDraw(M_DEFAULT, model, picture, M_DRAW_DONT_CARE, M_DEFAULT, M_DEFAULT);
    MbufExport(file.c_str(), M_BMP, picture);
    if (picture) MbufFree(picture);
    if (model) MpatFree(model);
    camera->StartContinuous();
    return file;
}

void VisionAlgo::drawCross(BasicCamera* camera, double x, double y, double width, double height, double angle)
{
    if (!camera) return;
    // The scale turns image pixels into overlay pixels, separately for each axis: with sx 2, x 400
    // becomes 200 and width 60 becomes 30. If either scale isn't positive, the values are used
    // unscaled.
    double sx = 0.0, sy = 0.0;
    camera->getImageScale(sx, sy);
    if (sx > 0 && sy > 0) {
        x /= sx;
        width /= sx;
        y /= sy;
        height /= sy;
    }
    const double a = angle * M_PI / 180.0;
    // Adds a half and cuts off the fraction, so 12.4 becomes 12 and 12.5 becomes 13.
    const auto round = [](double v) { return static_cast<double>(static_cast<int64_t>(v + 0.5)); };
    // Hidden until both arms are drawn, so a half-finished cross isn't shown.
    camera->hideOverlay();
    camera->setDrawColor(255, 255, 255);
    // Half an arm is a sixth of the size: height 60 gives 10 pixels each way, an arm of 20.
    const double dv = height / 6.0, dh = width / 6.0;
    // At angle 0 this arm is vertical and the next one horizontal. As y grows downwards, the signs
    // of the sine terms turn both arms anticlockwise on the screen for a positive angle and keep
    // them at right angles; change them together.
    camera->drawLine(round(x - dv * std::sin(a)), round(y - dv * std::cos(a)), round(x + dv * std::sin(a)),
                     round(y + dv * std::cos(a)));
    camera->drawLine(round(x - dh * std::cos(a)), round(y + dh * std::sin(a)), round(x + dh * std::cos(a)),
                     round(y - dh * std::sin(a)));
    camera->showOverlay();
}
