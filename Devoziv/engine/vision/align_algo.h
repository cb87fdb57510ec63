#pragma once
// The eye-point alignment: corrects the position (x, y, machine millimetres) and the angle
// (degrees) of a site, die, cell, carrier or wafer from one or two pairs of its taught eye
// points. For each eye point it restores the taught camera environment, brings the camera
// over the expected place (head, station Y or wafer table, by the move type), has the
// vision algorithm find the point and turns the pixel displacement into millimetres.
//
// One object per alignment, on the caller's stack and thread (it blocks that thread):
//
//     AlignAlgo algo;
//     if (algo.align(x, y, theta, entry, MVT_BOND_SITE))   // 1: x, y, theta corrected
//         ...                                              // 0: they keep their values
//
// The entry's name chooses the camera ("3rd Cam Align": up-looking; "1st Cam Align",
// "1st Cam Theta Align", "1st Cam Ink dot", "Pre bond align", "Post bond align": down-
// looking), its active configuration ("1p" or "2p") the number of pairs, its orientation
// mask the quarter turns tried. Failures report EngineError 1001 (name, configuration) or
// 1021 (moves, waits, lights, focus, magnification, primary point untaught).

#include "engine/devices/core/point2d.h"

#include <atomic>
#include <cstdint>

class BasicCamera;
class DLC;
class EP;
class ULC;
class Site;
class VisionDataEntry;
class eff;
class linAx;

namespace engine {

// The point rotated by angle degrees (counter-clockwise) about centre.
Point2D transformPoint(const Point2D& point, double angle, const Point2D& centre);
// The direction of b - a in degrees; 0, 90 or -90 when the x difference is 0.
double angleDeg(const Point2D& a, const Point2D& b);
// The angle in degrees brought into (-180, 180].
double wrappedAngle(double angle);

// Set by the bond processes when the application's "Heating delay" (ms, heatingDelay) is
// greater than 1; the first eye point found afterwards waits 0.3 of the delay once more
// and clears the flag.
extern std::atomic<int32_t> heatingFlag;
extern std::atomic<double> heatingDelay;

// A search window of the camera picture (image pixels, right and bottom inclusive).
struct SearchRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const SearchRect&) const = default;
};

// The window turned by angle degrees about the image centre (corners rounded half away
// from zero) as its bounding box, before clipping.
SearchRect rotatedWindow(const SearchRect& window, double angle, double centreX, double centreY);
// The box clipped to a width x height picture; a top clipped to 0 becomes 1 and then the
// bottom is one less.
SearchRect clippedWindow(const SearchRect& box, int32_t width, int32_t height);

}  // namespace engine

class AlignAlgo {
public:
    // The equipment root's cameras and the head, station, focus and illumination devices of
    // the session's device factory, each held until the destructor.
    AlignAlgo();
    ~AlignAlgo();
    AlignAlgo(const AlignAlgo&) = delete;
    AlignAlgo& operator=(const AlignAlgo&) = delete;

    // 1 aligned: x, y, theta corrected, theta in (-180, 180]; 0 failed, the three as they
    // were. On a die on the wafer (MVT_DIE_ON_WAFER_SITE) theta is the wafer's angle, given
    // and returned negated against the head coordinates the alignment works in. Eye-point
    // offsets are in the object's own frame, tOffset the object's angle when taught.
    // scaleOut (when given, and the bonder's temperature compensation is on) receives the
    // found-to-taught distance ratio of two pairs. With a mirror site and noMirror 0 the
    // eye-point offsets are used with their y negated.
    int align(double& x, double& y, double& theta, VisionDataEntry* entry, int32_t moveType,
              double* scaleOut = nullptr, Site* mirrorSite = nullptr, int32_t noMirror = 0);
    // As align, also giving the displacement found.
    int alignPostBond(double& x, double& y, double& theta, double& dX, double& dY, VisionDataEntry* entry,
                      int32_t moveType, double* scaleOut = nullptr, Site* mirrorSite = nullptr,
                      int32_t noMirror = 0);

    // --- Steps of an alignment (also for the wizards) ------------------------------------
    // Finds a pair (first pair: eye points 0 and 1, else 2 and 3) by the magnification
    // rules; offset and angle are in-out.
    int findEPPair(EP* primary, EP* secondary, engine::Point2D& offset, double& angle, double orientationAngle,
                   double maxAngle, int32_t firstPair);
    // Finds one eye point; its found place goes to the eye-point coordinate of index.
    int findEP(EP* eyePoint, engine::Point2D& offset, double& angle, double orientationAngle, double maxAngle,
               int32_t moveFlag, int32_t index);
    // Where the eye point is expected: its offset turned by angle, less offset, plus the
    // object point. The offset is the one in the frame of the move (see epOffset).
    engine::Point2D getAbsEPCoordinate(EP* eyePoint, const engine::Point2D& offset, double angle);
    int moveToPoint(const engine::Point2D& point, int32_t moveType, EP* eyePoint, int32_t moveFlag);
    int restoreEPEnvironment(EP* eyePoint);
    void restoreVisionParameters(EP* eyePoint);
    // The found direction of the pair less its taught direction (degrees).
    double pairRotation(EP* a, EP* b, const engine::Point2D& foundA, const engine::Point2D& foundB);
    // The found distance of the pair over its taught distance (1 for two points taught at
    // one place).
    double pairScale(EP* a, EP* b, const engine::Point2D& foundA, const engine::Point2D& foundB);
    // The object point that puts the eye point, turned by angle, at the found place.
    engine::Point2D objectPointFromEP(EP* eyePoint, double angle, const engine::Point2D& found);
    bool useSecondaryEP(EP* primary, EP* secondary);

    // The state one alignment keeps.
    const engine::Point2D& objectPoint() const { return m_objectPoint; }
    void setObjectPoint(const engine::Point2D& point) { m_objectPoint = point; }
    const engine::Point2D& eyePointCoordinate(int32_t index) const { return m_epCoord[index & 3]; }
    int32_t cameraType() const { return _curCameraType; }
    void setCameraType(int32_t type) { _curCameraType = type; }
    // The camera the alignments of this object use whatever the entry's name says
    // (CAMERA_DLC, CAMERA_ULC), or -1 (the default) for the one the name gives. The
    // up-looking camera's own reference entry carries a down-looking task's name.
    void forceCamera(int32_t type) { m_forcedCamera = type; }
    int32_t getMoveType() const { return moveType; }
    void setMoveType(int32_t type) { moveType = type; }

private:
    BasicCamera* currentCamera() const;
    // The eye point's offset in the object's frame, in the sense of the coordinates the move
    // type works in: the wafer table's y runs against the machine's, in which the offsets of
    // wafer points are taught.
    engine::Point2D epOffset(EP* eyePoint) const;
    // The object's angle when the eye point was taught, in the sense of the working angle.
    double taughtAngle(EP* eyePoint) const;

    DLC* m_dlc = nullptr;
    ULC* m_ulc = nullptr;
    linAx* m_pXAx = nullptr;
    linAx* m_headY = nullptr;
    linAx* m_bondY = nullptr;
    linAx* m_pickY = nullptr;
    linAx* m_headZ = nullptr;
    linAx* m_focus = nullptr;
    eff* m_dlcVertical = nullptr;
    eff* m_dlcOblique = nullptr;
    eff* m_ulcVertical = nullptr;
    eff* m_ulcOblique = nullptr;
    engine::Point2D m_objectPoint;
    engine::Point2D m_epCoord[4];
    int32_t moveType = 0;        // enMoveType
    int32_t _curCameraType = 0;  // CameraType
    int32_t m_forcedCamera = -1;  // CameraType, or -1
    int32_t m_settleTime = 0;    // ms
    bool m_mirror = false;
};
