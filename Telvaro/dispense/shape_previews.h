#pragma once
// The preview pictures of the shape kinds (359 x 130 pixels), drawn from the generators' own
// plans with sample parameters: dots as small red squares, joined points by dark lines.
// Keys: "matrix", "dotsperim", "perimeter", "spiral", "snake", "x", "kiss", "flag",
// "fishbone_h", "fishbone_v", "circle".

#include <QImage>

#include <string>
#include <vector>

namespace dispense {

inline constexpr int kPreviewWidth = 359;
inline constexpr int kPreviewHeight = 130;

const std::vector<std::string>& shapePreviewKeys();
// The picture of a key; a null image for a key that has none.
QImage shapePreview(const std::string& key);

}  // namespace dispense
