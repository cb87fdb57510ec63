#pragma once
// The Vision getter of every site-like wrapper: the wrapper of the object's own vision
// controller (one added reference for the caller), or null when it has none.

#include "engine/db/vision.h"

namespace devoziv {

inline IVision* visionProxyOf(Vision* vision) { return vision ? vision->getVisionObject() : nullptr; }

}  // namespace devoziv
