#pragma once
// The calibration image: one frame of the calibration cross, enclosed by the operator in
// the live-video teach window, turned into a pixel size (the known bar sizes over the bar
// widths measured in pixels) and the cross centre's offset from the image centre. The
// intermediate pictures are written for diagnosis ("Original.tiff", "VertStripe.tiff",
// "HorStripe.tiff", "VertStripe1.tiff", "VertFill.tiff", "HorFill.tiff", "Final.tiff").

#include "engine/db/camera.h"

class VisionAlgo {
public:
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
