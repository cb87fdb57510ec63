/*
 * Draws small sample pictures of the dispense patterns by running the real planner and painting
 * the points it returns. A static table ties each key to a kind, a parameter vector and an
 * orientation. shapePreviewKeys lists the keys in table order; shapePreview looks one up, plans
 * it, fits the points into the image and paints it anew on each call.
 */
#include "dispense/shape_previews.h"

#include "dispense/shape_generators.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace dispense {

namespace {

// The values stand in the order in which the kind's generator reads them by index. For "matrix",
// {6, 2, 3, 6} is 6 wide, 2 high, 3 rows, 6 columns.
struct Sample {
    const char* key;
    int32_t kind;
    std::vector<double> values;
    bool fishboneHorizontal;
};

// Sample parameters on a die 6 wide and 2.2 high, in the picture's proportions.
const std::vector<Sample>& samples()
{
    static const std::vector<Sample> all = {
        {"matrix", kShapeMatrix, {6, 2, 3, 6}, true},
        {"dotsperim", kShapeDotPerimeter, {6, 2, 4, 8}, true},
        {"perimeter", kShapePerimeter, {6, 2, 0.3, 10}, true},
        {"spiral", kShapeSpiral, {6, 2, 3, 10}, true},
        {"snake", kShapeSnake, {6, 2, 4, 10}, true},
        {"x", kShapeX, {6, 2, 10}, true},
        {"kiss", kShapeKiss, {6, 2.2, 3, 1.1, 2.4, 0.88, 0.36, 2, 10, 10}, true},
        {"flag", kShapeFlag, {6, 2, 1.2, 0.5, 0.4, 0.25, 10, 10}, true},
        {"fishbone_h", kShapeFishbone, {6, 2, 3, 10, 10}, true},
        {"fishbone_v", kShapeFishbone, {6, 2, 1, 10, 10}, false},
        {"circle", kShapeCircle, {0, 0, 2, 16, 0.15, 10}, true},
    };
    return all;
}

}  // namespace

const std::vector<std::string>& shapePreviewKeys()
{
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> out;
        for (const Sample& s : samples()) out.push_back(s.key);
        return out;
    }();
    return keys;
}

QImage shapePreview(const std::string& key)
{
    const auto sample = std::find_if(samples().begin(), samples().end(), [&](const Sample& s) { return key == s.key; });
    if (sample == samples().end()) return {};
    // A copy, because planShape may write into the vector (Kiss halves its sizes there) and the
    // table is shared by later calls.
    std::vector<double> values = sample->values;
    const std::vector<ShapePoint> points = planShape(sample->kind, values, true, sample->fishboneHorizontal).points();

    QImage image(kPreviewWidth, kPreviewHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    if (points.empty()) return image;
    double minX = points[0].x, maxX = minX, minY = points[0].y, maxY = minY;
    for (const ShapePoint& p : points) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    constexpr double margin = 14;
    // The floor keeps the divisions below finite when the points share one X or one Y.
    const double spanX = std::max(maxX - minX, 1e-9);
    const double spanY = std::max(maxY - minY, 1e-9);
    // The smaller scale fits both directions and keeps the proportions. "matrix" spans 6 by 2: 331
    // / 6 = 55.2 against 102 / 2 = 51, so 51 wins and the 306 pixel width is centred with 26.5 on
    // either side.
    const double scale = std::min((kPreviewWidth - 2 * margin) / spanX, (kPreviewHeight - 2 * margin) / spanY);
    const double offX = (kPreviewWidth - scale * spanX) / 2 - scale * minX;
    const double offY = (kPreviewHeight - scale * spanY) / 2 - scale * minY;
    auto at = [&](const ShapePoint& p) { return QPointF(offX + scale * p.x, offY + scale * p.y); };

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0, 0, 128), 2));
    // The last point of a polyline has isLine false, which keeps separate strokes, such as the two
    // of X, unjoined.
    for (size_t i = 0; i + 1 < points.size(); ++i)
        if (points[i].isLine) painter.drawLine(at(points[i]), at(points[i + 1]));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(220, 0, 0));
    for (const ShapePoint& p : points) painter.drawRect(QRectF(at(p) - QPointF(3, 3), QSizeF(6, 6)));
    return image;
}

}  // namespace dispense
