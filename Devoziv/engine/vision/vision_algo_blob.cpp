// Eye points taught and found by blob analysis: a group of bumps (kind 3), an SMD body
// (kind 4) and the presence of an ink dot (kind 5).

#include "engine/db/camera.h"
#include "engine/db/live_video_win.h"
#include "engine/db/vision.h"
#include "engine/devices/core/trace.h"
#include "engine/vision/vision_algo.h"
#include "engine/vision/vision_algo_common.h"
#include "engine/vision/vision_algo_rules.h"
#include "imaging/imaging.h"

#include <algorithm>
#include <string>
#include <vector>

namespace algo = engine::vision::algo;

namespace {

using algo::trace;

// Selects the clean-up that prepare runs after binarizing. InkDot and Smd both open and then
// close, with 3 and 1 iterations; Bumps grows the nonzero pixels, fills holes and drops what
// touches the border.
enum class Morphology { InkDot, Smd, Bumps };

using algo::toolSystem;

// Cuts a child buffer with inclusive edges, so left 10 and right 19 give 10 columns. A child
// shares its parent's pixels: whatever the caller then writes into it, prepare's result included,
// lands in the image it was cut from. The caller frees it.
MId region(MId image, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    MId child = M_NULL;
    if (image) MbufChild2d(image, left, top, right - left + 1, bottom - top + 1, &child);
    return child;
}

// "Bright on Dark" is the second sub-algorithm choice; any other index is dark on bright.
bool brightOnDark(EP* eyePoint) { return eyePoint->getSubalgorithm() == 1; }

// Smoothing, binarization at the automatic threshold, and the morphology of the kind.
void prepare(MId image, Morphology kind, bool bright)
{
    // Each step works in place, so the grey values are gone afterwards. Smoothing has to come
    // before the threshold, or single noisy pixels would turn into specks that the morphology must
    // remove.
    MimConvolve(image, image, M_SMOOTH);
    // Pixels at or above the threshold become nonzero and the darker ones zero. That is why the
    // SMD and ink dot analyses, which look for dark features, take M_ZERO as their foreground.
    MimBinarize(image, image, M_GREATER_OR_EQUAL, M_DEFAULT, M_DEFAULT);
    switch (kind) {
    case Morphology::InkDot:
        // Opening and closing act on the nonzero pixels, here the bright background. Opening
        // removes small bright specks, such as glints inside the dark dot; closing then fills
        // small dark specks around it.
        MimOpen(image, image, 3, M_BINARY);
        MimClose(image, image, 3, M_BINARY);
        break;
    case Morphology::Smd:
        MimOpen(image, image, 1, M_BINARY);
        MimClose(image, image, 1, M_BINARY);
        break;
    case Morphology::Bumps: {
        // Must agree with the foreground that measureBumpGroup uses for the same bright flag;
        // otherwise holes would be filled in the background instead of in the bumps.
        const MInt foreground = bright ? M_NONZERO : M_ZERO;
        MimDilate(image, image, 2, M_BINARY);
        MblobReconstruct(image, image, M_NULL, M_FILL_HOLES, foreground);
        // A bump cut by the edge of the region would pull the group's centre and axis towards its
        // visible part, so it is dropped whole.
        MblobReconstruct(image, image, M_NULL, M_ERASE_BORDER_BLOBS, foreground);
        break;
    }
    }
}

// The bump functions work on a copy of the picture's region (algo::copyOf).
using algo::copyOf;

// The blob objects of one analysis, freed with it.
struct BlobAnalysis {
    MId features = M_NULL;
    MId result = M_NULL;
    // The features are chosen here because a calculation delivers the ones selected beforehand: a
    // value read later through real or whole has to be covered by the wanted list. The foreground
    // says which pixel value, zero or nonzero, makes up a blob.
    BlobAnalysis(MId system, std::initializer_list<MInt> wanted, MInt foreground)
    {
        MblobAllocFeatureList(system, &features);
        MblobAllocResult(system, &result);
        for (MInt f : wanted)
            MblobSelectFeature(features, f);
        MblobControl(result, M_FOREGROUND_VALUE, static_cast<double>(foreground));
    }
    // The checks skip an object whose allocation left its id at M_NULL.
    ~BlobAnalysis()
    {
        if (result) MblobFree(result);
        if (features) MblobFree(features);
    }
    // The destructor frees the ids, so a copy would free the same objects a second time.
    BlobAnalysis(const BlobAnalysis&) = delete;
    BlobAnalysis& operator=(const BlobAnalysis&) = delete;

    // Calculates, excludes the blobs of at most minArea, and counts the others.
    MInt count(MId binary, double minArea)
    {
        // Has to run before real, whole and draw, which work on the blobs left included here. It
        // may be called again on the same object: measureBumpGroup does so after changing how
        // blobs are identified.
        MblobCalculate(binary, M_NULL, features, result);
        MblobSelect(result, M_EXCLUDE, M_AREA, M_LESS_OR_EQUAL, minArea, M_NULL);
        MInt n = 0;
        MblobGetNumber(result, &n);
        return n;
    }
    // The first included blob's value.
    double real(MInt feature)
    {
        MInt n = 0;
        MblobGetNumber(result, &n);
        // The library writes one value for each included blob, so the buffer needs room for all n
        // even though one is returned. The minimum size of 1 keeps values[0] valid when there is
        // no blob; the answer is then 0.
        std::vector<double> values(static_cast<size_t>(std::max<MInt>(n, 1)), 0.0);
        MblobGetResult(result, feature, values.data());
        return values[0];
    }
    int32_t whole(MInt feature)
    {
        MInt n = 0;
        MblobGetNumber(result, &n);
        std::vector<int32_t> values(static_cast<size_t>(std::max<MInt>(n, 1)), 0);
        // M_TYPE_LONG makes the library write 32-bit integers. It has to match the vector's
        // element type, since the default is doubles, which would run past the end of this buffer.
        MblobGetResult(result, feature + M_TYPE_LONG, values.data());
        return values[0];
    }
    void draw(MId image, double colour)
    {
        // The colour is set in the default graphics context and stays there for later drawing, so
        // each draw sets its own first.
        MgraColor(M_DEFAULT, colour);
        MblobDraw(M_DEFAULT, result, image, M_DRAW_BLOBS, M_INCLUDED_BLOBS, M_DEFAULT);
    }
};

using algo::visionWindow;

void redrawLiveVideo()
{
    // Forget gives back what getInstance handed out, so the two are kept in pairs. Without a
    // window there is nothing to redraw and nothing to give back.
    if (LiveVideoWin* window = LiveVideoWin::getInstance(0)) {
        window->redraw();
        window->Forget();
    }
}

// The part of a fresh single grab's processed picture inside the rectangle (image pixels,
// right and bottom inclusive); 0 when it cannot be cut.
MId grabRegion(BasicCamera* camera, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    // The grab comes first, so the child shows the new picture. It is a view into the camera's
    // processed image, not a copy of it.
    camera->grabSingle();
    return region(camera->getMilId(BasicCamera::MIL_PROCESSED), left, top, right, bottom);
}

// What a blob teach works on: the overlay (held until closeTeach), its teach and search
// windows in image pixels, and the teach window's part of a fresh grab (0 when it cannot
// be cut).
struct TeachGrab {
    LiveVideoWin* window = nullptr;
    LiveVideoWin::Rect teach;
    LiveVideoWin::Rect search;
    MId picture = 0;
};

// False, with nothing grabbed, without the eye point, the camera or the overlay.
bool grabForTeach(EP* eyePoint, BasicCamera* camera, TeachGrab& grab)
{
    // Both false returns come before a window is held, so a teach may leave at once on false.
    // After true it has to reach closeTeach, whatever the outcome, or the window is not given
    // back.
    if (!eyePoint || !camera) return false;
    grab.window = LiveVideoWin::getInstance(0);
    if (!grab.window) return false;
    grab.teach = grab.window->teachWindowInImage();
    grab.search = grab.window->searchWindowInImage();
    // A picture that can't be cut still gives true, because the window is held by now; the teach
    // methods test the picture themselves and then close as usual.
    grab.picture = grabRegion(camera, grab.teach.left, grab.teach.top, grab.teach.right, grab.teach.bottom);
    return true;
}

// After a teach: acquisition back on, the overlay cleared and redrawn.
void closeTeach(BasicCamera* camera, LiveVideoWin* window)
{
    // The window is used for the redraw first and given back last; it must not be touched after
    // Forget.
    camera->startContinuosGrab();
    camera->clearOverlay();
    window->redraw();
    window->Forget();
}

// After a find: the camera activated (its Activated event queued) and waited for around the
// overlay's redraw; continuous acquisition is left to the caller.
void closeFind(BasicCamera* camera, bool waitAtEnd)
{
    // The bump and SMD finders ask for the last wait, the ink dot finder does not.
    camera->activateCamera();
    camera->wt(-1);
    camera->clearOverlay();
    camera->wt(-1);
    redrawLiveVideo();
    camera->activateCamera();
    if (waitAtEnd) camera->wt(-1);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Decisions

namespace engine::vision::algo {

// Turns the taught body's size into the minimums for findSMD: blobs with an area at or below the
// first are left out of the count, and a remaining blob with a perimeter below the second is
// refused.
SmdLimits smdLimits(int32_t area, int32_t perimeter)
{
    return {area * kAreaShare, perimeter * kPerimeterShare};
}

// Measures in two passes. The first treats the bumps as separate blobs to check that there are
// between 1 and kMaxBumps; the second takes all foreground pixels as one blob, whose centre and
// principal axis describe the group. Two equal bumps centred at x 10 and 30 give cx 20. Measuring
// is done on prepared, while picture just receives the drawing. On false, out is unchanged.
bool measureBumpGroup(int64_t system, int64_t prepared, int64_t picture, bool bright, BumpGroup& out)
{
    BlobAnalysis blobs(system, {M_CENTER_OF_GRAVITY, M_AXIS_PRINCIPAL_ANGLE}, bright ? M_NONZERO : M_ZERO);
    const MInt n = blobs.count(prepared, kBumpMinArea);
    if (n > kMaxBumps) {
        trace("Error: too many Bumps!");
        return false;
    }
    if (n == 0) {
        trace("BLOB not found");
        return false;
    }
    // The bumps are painted in a shade opposite to their own, black on bright ones and nearly
    // white on dark ones. This has to happen before the second pass, which no longer knows them
    // one by one.
    blobs.draw(picture, bright ? 0.0 : 250.0);
    // Takes effect at the next calculation, hence the second count. After it there is a single
    // blob, so the first value that real returns is the group's.
    MblobControl(blobs.result, M_BLOB_IDENTIFICATION, M_WHOLE_IMAGE);
    blobs.count(prepared, kBumpMinArea);
    out.cx = blobs.real(M_CENTER_OF_GRAVITY_X);
    out.cy = blobs.real(M_CENTER_OF_GRAVITY_Y);
    out.angle = blobs.real(M_AXIS_PRINCIPAL_ANGLE);
    blobs.draw(picture, 160.0);
    return true;
}

}  // namespace engine::vision::algo

// ---------------------------------------------------------------------------------------
// Bumps

bool VisionAlgo::teachBumpGroup(EP* eyePoint, BasicCamera* camera)
{
    TeachGrab grab;
    if (!grabForTeach(eyePoint, camera, grab)) return false;
    const LiveVideoWin::Rect& teach = grab.teach;
    const LiveVideoWin::Rect& search = grab.search;
    const MId picture = grab.picture;
    const MId system = toolSystem(camera);
    const bool bright = brightOnDark(eyePoint);
    // prepare overwrites its image with a binary one, while measureBumpGroup also needs the grey
    // picture to draw on, so the two are kept apart. A missing picture gives no copy, and the
    // teach fails.
    const MId copy = copyOf(system, picture);
    bool ok = false;
    if (copy) {
        prepare(copy, Morphology::Bumps, bright);
        algo::BumpGroup g;
        if (algo::measureBumpGroup(system, copy, picture, bright, g)) {
            // The centre is measured from the teach window's corner and stored from the search
            // window's. With teach.left 200, cx 30.5 and search.left 150 the stored value is 80.5.
            // findBumps returns it as the reference position.
            eyePoint->m_originalBlobX = teach.left + g.cx - search.left;
            eyePoint->m_originalBlobY = teach.top + g.cy - search.top;
            eyePoint->m_originalBlobT = g.angle;
            trace("The  Bump Group Blob Model orientation angle  is:  " + algo::fixed(g.angle, 2));
            eyePoint->setSearchWindow(visionWindow(search));
            eyePoint->setTeachWindow(visionWindow(teach));
            ok = true;
        }
        MbufFree(copy);
    }
    if (picture) MbufFree(picture);
    closeTeach(camera, grab.window);
    return ok;
}

// Uses the rectangle from the input; the expected turn and the tolerance have no part in blob
// analysis. The result is written on success alone, but closeFind runs either way once a grab was
// made.
bool VisionAlgo::findBumps(EP* eyePoint, BasicCamera* camera, const FindInput& input, FindResult& result)
{
    if (!eyePoint || !camera) return false;
    const MId system = toolSystem(camera);
    const bool bright = brightOnDark(eyePoint);
    const MId picture = grabRegion(camera, input.left, input.top, input.right, input.bottom);
    const MId copy = copyOf(system, picture);
    bool ok = false;
    if (copy) {
        prepare(copy, Morphology::Bumps, bright);
        algo::BumpGroup g;
        if (algo::measureBumpGroup(system, copy, picture, bright, g)) {
            result.x = g.cx;
            result.y = g.cy;
            // The turn since teaching: taught at 12.0 and now at 15.5 gives 3.5. The difference is
            // not wrapped into a range here.
            result.angle = g.angle - eyePoint->m_originalBlobT;
            // Stored from the taught search window's corner, while result.x counts from
            // input.left. The two can be compared when both rectangles start at the same corner.
            result.refX = eyePoint->m_originalBlobX;
            result.refY = eyePoint->m_originalBlobY;
            ok = true;
        }
        MbufFree(copy);
    }
    if (picture) MbufFree(picture);
    closeFind(camera, true);
    return ok;
}

// ---------------------------------------------------------------------------------------
// SMD bodies

bool VisionAlgo::teachSMD(EP* eyePoint, BasicCamera* camera)
{
    TeachGrab grab;
    if (!grabForTeach(eyePoint, camera, grab)) return false;
    const LiveVideoWin::Rect& teach = grab.teach;
    const LiveVideoWin::Rect& search = grab.search;
    const MId picture = grab.picture;
    bool ok = false;
    if (picture) {
        // Works directly on the region, without a copy, since the grey values aren't needed again.
        prepare(picture, Morphology::Smd, false);
        BlobAnalysis blobs(toolSystem(camera),
                           {M_AREA, M_CENTER_OF_GRAVITY, M_PERIMETER, M_AXIS_PRINCIPAL_ANGLE}, M_ZERO);
        // Blobs up to kPartMinArea are ignored as specks. Exactly one must remain, as nothing here
        // could choose between two bodies.
        const MInt n = blobs.count(picture, algo::kPartMinArea);
        if (n >= 2) {
            trace("Error: too many SMDs!");
        } else if (n == 0) {
            trace("BLOB not found");
        } else {
            const algo::SmdLimits limits = algo::smdLimits(blobs.whole(M_AREA), blobs.whole(M_PERIMETER));
            const double cx = blobs.real(M_CENTER_OF_GRAVITY_X), cy = blobs.real(M_CENTER_OF_GRAVITY_Y);
            const double a = blobs.real(M_AXIS_PRINCIPAL_ANGLE);
            // The eye point is changed on this branch alone, so a refused teach keeps the earlier
            // limits, reference and windows.
            eyePoint->m_minSMDArea = limits.area;
            eyePoint->m_minSMDPerimeter = limits.perimeter;
            eyePoint->m_originalBlobX = teach.left + cx - search.left;
            eyePoint->m_originalBlobY = teach.top + cy - search.top;
            eyePoint->m_originalBlobT = a;
            trace("The  SMD Model orientation angle  is:  " + algo::fixed(a, 2));
            // drawCross expects image pixels, hence the added window corner. The angle is 0
            // because the taught pose is the reference.
            drawCross(camera, teach.left + cx, teach.top + cy, teach.right - teach.left + 1,
                      teach.bottom - teach.top + 1, 0.0);
            eyePoint->setSearchWindow(visionWindow(search));
            eyePoint->setTeachWindow(visionWindow(teach));
            ok = true;
        }
        MbufFree(picture);
    }
    closeTeach(camera, grab.window);
    return ok;
}

bool VisionAlgo::findSMD(EP* eyePoint, BasicCamera* camera, const FindInput& input, FindResult& result)
{
    if (!eyePoint || !camera) return false;
    VisionWindow teach;
    eyePoint->getTeachWindow(teach);
    const MId picture = grabRegion(camera, input.left, input.top, input.right, input.bottom);
    bool ok = false;
    if (picture) {
        prepare(picture, Morphology::Smd, false);
        BlobAnalysis blobs(toolSystem(camera), {M_CENTER_OF_GRAVITY, M_PERIMETER, M_AXIS_PRINCIPAL_ANGLE}, M_ZERO);
        // The taught minimum serves as the filter: a part that is too small isn't counted at all
        // and is reported as not found.
        const MInt n = blobs.count(picture, eyePoint->m_minSMDArea);
        if (n > 1) {
            trace("Error Verification!");
        } else if (n == 0) {
            trace("BLOB not found");
        } else if (blobs.whole(M_PERIMETER) < eyePoint->m_minSMDPerimeter) {
            trace("Error Verification!");
        } else {
            const double cx = blobs.real(M_CENTER_OF_GRAVITY_X), cy = blobs.real(M_CENTER_OF_GRAVITY_Y);
            const double a = blobs.real(M_AXIS_PRINCIPAL_ANGLE);
            result.x = cx;
            result.y = cy;
            result.angle = a - eyePoint->m_originalBlobT;
            result.refX = eyePoint->m_originalBlobX;
            result.refY = eyePoint->m_originalBlobY;
            // The search rectangle may be much larger than the part, so the size of the cross
            // comes from the taught window.
            drawCross(camera, input.left + cx, input.top + cy, teach.m_right - teach.m_left + 1,
                      teach.m_bottom - teach.m_top + 1, a);
            ok = true;
        }
        MbufFree(picture);
    }
    closeFind(camera, true);
    return ok;
}

// ---------------------------------------------------------------------------------------
// Ink dots

bool VisionAlgo::teachInkDots(EP* eyePoint, BasicCamera* camera)
{
    TeachGrab grab;
    if (!grabForTeach(eyePoint, camera, grab)) return false;
    const LiveVideoWin::Rect& teach = grab.teach;
    const LiveVideoWin::Rect& search = grab.search;
    const MId picture = grab.picture;
    bool ok = false;
    if (picture) {
        prepare(picture, Morphology::InkDot, false);
        BlobAnalysis blobs(toolSystem(camera), {M_AREA, M_CENTER_OF_GRAVITY}, M_ZERO);
        const MInt n = blobs.count(picture, algo::kPartMinArea);
        if (n >= 2) {
            trace("Error: too many Ink Dots!");
        } else if (n == 0) {
            trace("BLOB not found");
        } else {
            // The minimum area is the one measurement kept, because findInkDots decides on
            // presence and reports no position. The centre below just places the cross.
            eyePoint->m_minInkDotArea = blobs.whole(M_AREA) * algo::kAreaShare;
            const int32_t cx = blobs.whole(M_CENTER_OF_GRAVITY_X), cy = blobs.whole(M_CENTER_OF_GRAVITY_Y);
            drawCross(camera, teach.left + cx, teach.top + cy, teach.right - teach.left + 1,
                      teach.bottom - teach.top + 1, 0.0);
            eyePoint->setSearchWindow(visionWindow(search));
            eyePoint->setTeachWindow(visionWindow(teach));
            ok = true;
        }
        MbufFree(picture);
    }
    closeTeach(camera, grab.window);
    return ok;
}

bool VisionAlgo::findInkDots(EP* eyePoint, BasicCamera* camera, const FindInput& input, FindResult&)
{
    if (!eyePoint || !camera) return false;
    const MId picture = grabRegion(camera, input.left, input.top, input.right, input.bottom);
    bool ok = false;
    if (picture) {
        prepare(picture, Morphology::InkDot, false);
        BlobAnalysis blobs(toolSystem(camera), {M_CENTER_OF_GRAVITY}, M_ZERO);
        // One dot or several will do, unlike the SMD find, which refuses more than one. A dot must
        // be larger than the taught minimum; one of exactly that area is left out.
        if (blobs.count(picture, eyePoint->m_minInkDotArea) >= 1) {
            trace("Ink Dots Found!");
            ok = true;
        }
    }
    // The ink dot find turns acquisition back on itself; the bump and SMD finds leave that to
    // their caller.
    camera->StartContinuous();
    if (picture) MbufFree(picture);
    closeFind(camera, false);
    return ok;
}
