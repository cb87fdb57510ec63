#pragma once
// SceneViewer1: the 3-D machine view in the work area, painting its SceneModel.

#include "mainframe/scene_model.h"

#include <QWidget>

namespace telvaro {

class SceneViewerForm final : public QWidget {
    Q_OBJECT
public:
    explicit SceneViewerForm(QWidget* parent = nullptr);

    SceneModel& model() { return m_model; }
    // Loads a scene file; throws RuntimeError when it cannot be read.
    void loadScene(const std::string& path);
    bool sceneLoaded() const { return m_model.loaded(); }
    void setViewpoint(const float position[3], const float rotation[4]);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SceneModel m_model;
};

}  // namespace telvaro
