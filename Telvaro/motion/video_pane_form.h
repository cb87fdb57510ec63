#pragma once
// pctVideo: the video pane's picture. Paints the latest picture the server's display
// composed for the pane's surface, polled on the GUI thread, or without one the simulated
// camera's picture, and hands its mouse messages to the surface. Its scale is millimetres:
// the surface's pixels at the screen's 96 dots per inch.

#include "motion/sim_dl_camera.h"
#include "motion/video_pane.h"

#include <QImage>
#include <QTimer>
#include <QWidget>

namespace telvaro {

class VideoPaneForm final : public QWidget, public SimPictureBox {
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
    static constexpr double kMmPerPixel = 25.4 / 96.0;

    // SimPictureBox: the simulated camera's picture.
    double scaleWidth() const override { return kSurfaceWidth * kMmPerPixel; }
    double scaleHeight() const override { return kSurfaceHeight * kMmPerPixel; }
    void setPicture(const QImage& picture) override;
    QImage picture() const override { return m_simPicture; }
    // Millimetres of the picture and pixels of the widget.
    QPointF toWidget(const QPointF& mm) const;
    QPointF toMm(const QPointF& pixels) const;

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
    QImage m_simPicture;
    uint64_t m_paints = 0;
};

}  // namespace telvaro
