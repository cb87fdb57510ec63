#pragma once
// The picture a display shows, for the operator program to paint: the selected image
// through the display's look-up table and zoom, with the overlay on top. Safe from any
// thread; the operator program polls it from its GUI timer.

#include "imaging/imaging.h"

#include <opencv2/core/mat.hpp>

#include <cstdint>

namespace imaging {

// Composes the display's picture into out (8-bit, 3 channels, red-green-blue order).
// False, with out left empty, for an unknown display or one with no image selected.
// While the display's M_UPDATE is disabled the picture composed last is given again.
bool renderDisplay(MId display, cv::Mat& out);

// The display whose image was selected into that window (MdispSelectWindow), or 0.
MId displayOfWindow(const void* window);

// Changes whenever the composed picture may have changed (image or overlay pixels,
// selection, look-up table, zoom, overlay state); 0 for an unknown display.
uint64_t displayVersion(MId display);

}  // namespace imaging
