#pragma once
// SceneViewer1: the 3-D machine view in the work area, painting its SceneModel.

#include "mainframe/scene_model.h"
#include "motion/movement.h"

#include <QWidget>

namespace telvaro {

class SceneViewerForm final : public QWidget, public SceneNodeViewer {
    Q_OBJECT
public:
    explicit SceneViewerForm(QWidget* parent = nullptr);

    SceneModel& model() { return m_model; }
    // Loads a scene file; throws RuntimeError when it cannot be read.
    void loadScene(const std::string& path);
    bool sceneLoaded() override { return m_model.loaded(); }
    bool sceneLoaded() const { return m_model.loaded(); }
    // A batch of node moves, painted once at its end.
    void beginNodeMoves() override {}
    void moveNode(std::string_view name, const float position[3]) override;
    void endNodeMoves() override { update(); }
    void setViewpoint(const float position[3], const float rotation[4]);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SceneModel m_model;
};

}  // namespace telvaro
