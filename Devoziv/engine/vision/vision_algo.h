#pragma once
// The vision algorithms: free functions over an eye point and the current camera picture.
// Pattern matching teaches and finds kinds 1 and 2 ("Fiducial Align", "Edge Align"); blob
// analysis kinds 3 to 5 (bumps, SMD parts, ink dots). The calibration image measures a pixel
// size from the calibration cross.

#include <cstdint>
#include <string>

#include "engine/db/camera.h"

class EP;

class VisionAlgo {
public:
    // What the caller gives a finder: the search rectangle in image pixels (right and bottom
    // inclusive), the expected turn of the feature against its model as the picture shows it
    // (degrees), and the angle tolerance. The eye point's tOffset, the object's angle when it
    // was taught, is the caller's to account for: only the caller knows the object's frame.
    struct FindInput {
        int32_t left = 0, top = 0, right = 0, bottom = 0;
        double angleOffset = 0.0;
        double tolerance = 0.0;
    };
    // What a finder reports, in pixels of the search rectangle: the found position and angle
    // (the picture's turn against the taught model) and where the feature lies when nothing
    // moved.
    struct FindResult {
        double x = 0.0, y = 0.0, angle = 0.0, refX = 0.0, refY = 0.0;
    };

    // By the eye point's alignment kind: 1, 2 teachModel; 3 teachBumpGroup; 4 teachSMD;
    // 5 teachInkDots; any other kind false.
    static bool TeachEP(EP* eyePoint, BasicCamera* camera);
    // By the alignment kind, the matching finder; flag is passed on and not used.
    static bool FindEP(EP* eyePoint, BasicCamera* camera, const FindInput& input, FindResult& result,
                       int32_t flag);

    static bool teachModel(EP* eyePoint, BasicCamera* camera);
    static bool findModel(EP* eyePoint, BasicCamera* camera, const FindInput& input, FindResult& result);
    // Writes the picture of the eye point's stored model as "Model.bmp" beside the model file
    // and returns that path.
    static std::string saveModelImage(EP* eyePoint, BasicCamera* camera);
    // Marks a found position (image pixels) in the overlay: two arms of a third of the
    // rectangle's size, turned by the angle (degrees).
    static void drawCross(BasicCamera* camera, double x, double y, double width, double height, double angle);

    static bool teachBumpGroup(EP* eyePoint, BasicCamera* camera);
    static bool findBumps(EP* eyePoint, BasicCamera* camera, const FindInput& input, FindResult& result);
    static bool teachSMD(EP* eyePoint, BasicCamera* camera);
    static bool findSMD(EP* eyePoint, BasicCamera* camera, const FindInput& input, FindResult& result);
    static bool teachInkDots(EP* eyePoint, BasicCamera* camera);
    // True when an ink dot is there; the result is left as it was.
    static bool findInkDots(EP* eyePoint, BasicCamera* camera, const FindInput& input, FindResult& result);

    // The two measuring bands, in image pixels, for a teach window of tw x th and the
    // cross coefficients: band A across the vertical bar (tw x 2qy), band B across the
    // horizontal one (2qx x th).
    struct Bands {
        int32_t aWidth = 0, aHeight = 0, bWidth = 0, bHeight = 0;
    };
    static Bands bandsFor(int32_t tw, int32_t th, double xCoefficient, double yCoefficient);

    // True when a pixel size was measured and the camera's pixel-size check accepts it;
    // with store set the camera's current pixel size becomes it. out: the cross centre's
    // offset from the image centre, in pixels. False, before anything is grabbed, without
    // the camera's system and digitizer or the live-video window.
    static bool calibrateImage(PixelSize& out, BasicCamera* camera, double xGauge, double xCoefficient,
                               double yGauge, double yCoefficient, bool store);
};
