#pragma once
// pctVideo: the video pane's picture. Paints the latest picture the server's display
// composed for the pane's surface, polled on the GUI thread, and hands its mouse messages
// to the surface.

#include "motion/video_pane.h"

#include <QImage>
#include <QTimer>
#include <QWidget>

namespace telvaro {

class VideoPaneForm final : public QWidget {
    Q_OBJECT
public:
    explicit VideoPaneForm(QWidget* parent = nullptr);
    ~VideoPaneForm() override;

    int32_t handle() const { return m_pane.handle(); }
    const VideoPane& pane() const { return m_pane; }
    // Pictures painted so far.
    uint64_t paints() const { return m_paints; }

    static constexpr int kSurfaceWidth = 640;
    static constexpr int kSurfaceHeight = 480;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void poll();
    void forward(QMouseEvent* event, uint32_t message);

    VideoPane m_pane;
    QTimer m_poll;
    QImage m_picture;
    uint64_t m_paints = 0;
};

}  // namespace telvaro
