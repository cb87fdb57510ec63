#pragma once
// The calibration image: one frame of the calibration cross, enclosed by the operator in
// the live-video teach window, turned into a pixel size (the known bar sizes over the bar
// widths measured in pixels) and the cross centre's offset from the image centre. The
// intermediate pictures are written for diagnosis ("Original.tiff", "VertStripe.tiff",
// "HorStripe.tiff", "VertStripe1.tiff", "VertFill.tiff", "HorFill.tiff", "Final.tiff").

#include "engine/vision/vision_algo.h"
