/*
 * Passes scene loads, viewpoints and node moves to the model and paints it whenever Qt asks.
 * Changes only schedule a repaint through update().
 */
#include "mainframe/scene_viewer_form.h"

#include "shell/forms.h"

#include <QPainter>

namespace telvaro {

SceneViewerForm::SceneViewerForm(QWidget* parent) : QWidget(parent)
{
    setObjectName("SceneViewer1");
    // Qt need not clear the widget first, because the model's background fills the whole area even
    // before a scene is loaded.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void SceneViewerForm::loadScene(const std::string& path)
{
    const std::string error = m_model.load(path);
    if (!error.empty())
        throw RuntimeError(53, QString::fromStdString(error), QStringLiteral("SceneViewer1.LoadScene"));
    update();
}

void SceneViewerForm::setViewpoint(const float position[3], const float rotation[4])
{
    m_model.setViewpoint(QVector3D(position[0], position[1], position[2]),
                         QVector3D(rotation[0], rotation[1], rotation[2]), rotation[3]);
    update();
}

void SceneViewerForm::moveNode(std::string_view name, const float position[3])
{
    // No repaint here: endNodeMoves asks for one after the batch. An unknown name is ignored.
    m_model.moveNode(std::string(name), QVector3D(position[0], position[1], position[2]));
}

void SceneViewerForm::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    m_model.paint(painter, size());
}

}  // namespace telvaro
