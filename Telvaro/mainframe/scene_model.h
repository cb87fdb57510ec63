#pragma once
// The 3-D machine view's scene: named boxes read from the program's model file, seen from
// a viewpoint, painted onto any painter (a widget, an image).
//
// Model file (text, UTF-8; one item per line, "#" starts a comment line):
//
//   box <name> <x> <y> <z> <size x> <size y> <size z> <#rrggbb>
//
// in metres, x to the right, y up, z towards the viewer; (x, y, z) is the box's corner of
// the smallest coordinates. Names are unique; the machine's moving parts are "BHEAD01"
// (bond head), "CAMERAANDY01" (camera carriage), "CAMERA01" (down-looking camera),
// "VIFS16" (wafer table) and "VIFS17" (work holder).
//
// Viewpoint: the eye's position and its orientation as a rotation (axis x, y, z, angle in
// radians) of the resting view, which looks along -z with y up. The picture has a
// vertical field of view of 45 degrees.

#include <QColor>
#include <QVector3D>

#include <filesystem>
#include <string>
#include <vector>

class QPainter;
class QSize;

namespace telvaro {

struct SceneBox {
    std::string name;
    QVector3D corner;
    QVector3D offset;  // the node's placement
    QVector3D size;
    QColor colour;
};

class SceneModel {
public:
    // Reads the model file; an error text naming the file and line, or empty. A failed load
    // leaves the scene as it was.
    std::string load(const std::filesystem::path& file);
    bool loaded() const { return m_loaded; }
    const std::vector<SceneBox>& boxes() const { return m_boxes; }
    const SceneBox* box(const std::string& name) const;
    // Places a node (a box by name) at a position relative to where the file put it; false
    // for an unknown name. nodePosition: the position last given (0 when none).
    bool moveNode(const std::string& name, const QVector3D& position);
    QVector3D nodePosition(const std::string& name) const;

    void setViewpoint(const QVector3D& position, const QVector3D& axis, float angle);
    // The point's place on a picture of that size; false behind the eye.
    bool project(const QVector3D& point, const QSize& picture, QPointF& at) const;
    // Paints the boxes, far faces first, over a background.
    void paint(QPainter& painter, const QSize& picture) const;

private:
    std::vector<SceneBox> m_boxes;
    bool m_loaded = false;
    QVector3D m_eye{0, 0, 5};
    QVector3D m_forward{0, 0, -1};
    QVector3D m_up{0, 1, 0};
    QVector3D m_right{1, 0, 0};
};

}  // namespace telvaro
