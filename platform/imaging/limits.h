#pragma once
// Limits of the imaging library that its callers check against as well.

#include <cstdint>

namespace imaging {

// The largest width or height of a buffer, and so of an image file the library reads.
inline constexpr int64_t kMaxImageSide = 16384;

}  // namespace imaging
