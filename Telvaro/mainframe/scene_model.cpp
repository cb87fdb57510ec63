/*
 * Reads boxes from a text file, keeps them with an eye position and three view axes, and draws
 * them with plain 2-D painter calls instead of a 3-D engine. Loading replaces the boxes, moving a
 * node changes only its offset, and setting the viewpoint recomputes the axes. Painting combines
 * all of these: it builds each box's corners, drops faces that cannot be seen, projects the rest
 * and fills them from far to near. Nothing here asks for a repaint; that is left to the owner.
 */
#include "mainframe/scene_model.h"

#include <QPainter>
#include <QPolygonF>
#include <QQuaternion>
#include <QSize>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

namespace telvaro {

namespace {

constexpr float kFieldOfViewDegrees = 45.0f;
constexpr float kNear = 0.05f;

}  // namespace

std::string SceneModel::load(const std::filesystem::path& file)
{
    std::ifstream in(file);
    if (!in) return "cannot open the model file " + file.string();
    // Boxes gather in a local list, so an early return on a bad line leaves the current scene
    // untouched.
    std::vector<SceneBox> boxes;
    std::set<std::string> names;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const auto where = [&] { return file.string() + " line " + std::to_string(number) + ": "; };
        std::istringstream fields(line);
        // The classic locale keeps the decimal point a dot whatever the global locale is.
        fields.imbue(std::locale::classic());
        std::string kind;
        if (!(fields >> kind) || kind.front() == '#') continue;
        if (kind != "box") return where() + "unknown item \"" + kind + "\"";
        SceneBox box;
        float v[6];
        std::string colour;
        if (!(fields >> box.name >> v[0] >> v[1] >> v[2] >> v[3] >> v[4] >> v[5] >> colour))
            return where() + "a box needs a name, a corner, a size and a colour";
        std::string rest;
        if (fields >> rest) return where() + "unexpected text \"" + rest + "\"";
        for (float x : v)
            if (!std::isfinite(x)) return where() + "a number is not finite";
        // The fixed corner order and outward normals in paint hold only for positive sizes.
        if (v[3] <= 0 || v[4] <= 0 || v[5] <= 0) return where() + "a size is not positive";
        box.colour = QColor(QString::fromStdString(colour));
        if (!box.colour.isValid() || colour.size() != 7) return where() + "the colour is not #rrggbb";
        if (!names.insert(box.name).second) return where() + "the name " + box.name + " is given twice";
        box.corner = QVector3D(v[0], v[1], v[2]);
        box.size = QVector3D(v[3], v[4], v[5]);
        boxes.push_back(std::move(box));
    }
    if (boxes.empty()) return "the model file " + file.string() + " holds no box";
    // Replacing the list sets every node's offset back to zero and invalidates pointers that box()
    // or boxes() gave out earlier.
    m_boxes = std::move(boxes);
    m_loaded = true;
    return {};
}

const SceneBox* SceneModel::box(const std::string& name) const
{
    for (const SceneBox& b : m_boxes)
        if (b.name == name) return &b;
    return nullptr;
}

void SceneModel::setViewpoint(const QVector3D& position, const QVector3D& axis, float angle)
{
    const float degrees = angle * 180.0f / float(M_PI);
    // A zero axis cannot be normalised to a direction, so it means no rotation. Otherwise an angle
    // of pi/2 becomes 90 degrees for Qt.
    const QQuaternion rotation = axis.isNull() ? QQuaternion() : QQuaternion::fromAxisAndAngle(axis.normalized(), degrees);
    m_eye = position;
    m_forward = rotation.rotatedVector(QVector3D(0, 0, -1)).normalized();
    m_up = rotation.rotatedVector(QVector3D(0, 1, 0)).normalized();
    // The order of the product matters: forward (0,0,-1) cross up (0,1,0) gives right (1,0,0);
    // swapped, the picture would be mirrored.
    m_right = QVector3D::crossProduct(m_forward, m_up).normalized();
}

bool SceneModel::project(const QVector3D& point, const QSize& picture, QPointF& at) const
{
    const QVector3D d = point - m_eye;
    const float depth = QVector3D::dotProduct(d, m_forward);
    // Also keeps the divisions below away from zero; the output point is left unchanged on this
    // return.
    if (depth < kNear) return false;
    // Distance in pixels from the eye to the picture plane, using half the field of view. For a
    // height of 400 it is 200 / tan(22.5 degrees), about 483, so a point 1 m to the right at depth
    // 5 lands about 97 pixels right of the middle.
    const float focal = float(picture.height()) / 2.0f / std::tan(kFieldOfViewDegrees * float(M_PI) / 360.0f);
    at = QPointF(picture.width() / 2.0 + QVector3D::dotProduct(d, m_right) / depth * focal,
                 picture.height() / 2.0 - QVector3D::dotProduct(d, m_up) / depth * focal);
    return true;
}

bool SceneModel::moveNode(const std::string& name, const QVector3D& position)
{
    for (SceneBox& b : m_boxes)
        if (b.name == name) {
            b.offset = position;
            return true;
        }
    return false;
}

QVector3D SceneModel::nodePosition(const std::string& name) const
{
    const SceneBox* b = box(name);
    // An unknown name gives the same zero vector as a box that was never moved.
    return b ? b->offset : QVector3D();
}

void SceneModel::paint(QPainter& painter, const QSize& picture) const
{
    QLinearGradient sky(0, 0, 0, picture.height());
    sky.setColorAt(0, QColor(0xdd, 0xe6, 0xf0));
    sky.setColorAt(1, QColor(0x9a, 0xa8, 0xb8));
    painter.fillRect(QRect(QPoint(0, 0), picture), sky);
    if (!m_loaded) return;

    struct Face {
        QPolygonF polygon;
        float depth;
        QColor colour;
    };
    std::vector<Face> faces;
    const QVector3D light = QVector3D(-0.4f, 0.8f, 0.45f).normalized();
    for (const SceneBox& b : m_boxes) {
        const QVector3D c = b.corner + b.offset, s = b.size;
        // Corners 0 to 3 go round the side of smallest z, and 4 to 7 repeat them at the largest z;
        // the quads below index into this order.
        const QVector3D p[8] = {c,
                                c + QVector3D(s.x(), 0, 0),
                                c + QVector3D(s.x(), s.y(), 0),
                                c + QVector3D(0, s.y(), 0),
                                c + QVector3D(0, 0, s.z()),
                                c + QVector3D(s.x(), 0, s.z()),
                                c + QVector3D(s.x(), s.y(), s.z()),
                                c + QVector3D(0, s.y(), s.z())};
        struct Quad {
            int v[4];
            QVector3D normal;
        } const quads[6] = {
            {{0, 1, 2, 3}, {0, 0, -1}}, {{4, 5, 6, 7}, {0, 0, 1}},  {{0, 4, 7, 3}, {-1, 0, 0}},
            {{1, 5, 6, 2}, {1, 0, 0}},  {{3, 2, 6, 7}, {0, 1, 0}},  {{0, 1, 5, 4}, {0, -1, 0}},
        };
        for (const Quad& q : quads) {
            QVector3D centre;
            for (int i : q.v)
                centre += p[i] / 4.0f;
            if (QVector3D::dotProduct(q.normal, m_eye - centre) <= 0) continue;  // faces away
            Face face;
            bool visible = true;
            for (int i : q.v) {
                QPointF at;
                // One corner too close to the eye drops the whole face, as nothing is clipped.
                // Once a corner fails, the later ones are not projected and their default points
                // are never drawn.
                visible = visible && project(p[i], picture, at);
                face.polygon << at;
            }
            if (!visible) continue;
            face.depth = QVector3D::dotProduct(centre - m_eye, m_forward);
            // Ranges from 0.55 for faces turned away from the light to 1.0 for one facing it; a
            // top face gets about 0.91.
            const float shade = 0.55f + 0.45f * std::max(0.0f, QVector3D::dotProduct(q.normal, light));
            face.colour = QColor::fromRgbF(b.colour.redF() * shade, b.colour.greenF() * shade, b.colour.blueF() * shade);
            faces.push_back(std::move(face));
        }
    }
    // There is no depth buffer: nearer faces cover farther ones only by being drawn later, and one
    // depth, that of the face's centre, decides the order.
    std::sort(faces.begin(), faces.end(), [](const Face& a, const Face& b) { return a.depth > b.depth; });
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (const Face& face : faces) {
        painter.setPen(QPen(face.colour.darker(160), 1));
        painter.setBrush(face.colour);
        painter.drawPolygon(face.polygon);
    }
    painter.restore();
}

}  // namespace telvaro
