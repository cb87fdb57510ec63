/*
 * Registers a video surface for the object's lifetime, copies out what the display of its window
 * composes, and passes mouse messages to the surface.
 */
#include "motion/video_pane.h"

#include "imaging/display_view.h"
#include "imaging/video_surface.h"

#include <opencv2/core/mat.hpp>

namespace telvaro {

VideoPane::VideoPane(int32_t width, int32_t height) : m_handle(imaging::registerVideoSurface(width, height)) {}

VideoPane::~VideoPane()
{
    if (m_handle) imaging::unregisterVideoSurface(m_handle);
}

bool VideoPane::takePicture(QImage& picture)
{
    if (!m_handle) return false;
    const MId display = imaging::displayOfWindow(imaging::surfaceWindow(m_handle));
    if (!display) return false;
    const uint64_t version = imaging::displayVersion(display);
    // Both values are compared, since another display may carry the same version number.
    if (display == m_display && version == m_version) return false;
    cv::Mat composed;
    if (!imaging::renderDisplay(display, composed) || composed.empty() || composed.type() != CV_8UC3) return false;
    // Recorded only after a successful render, so a failed one is tried again at the next call.
    m_display = display;
    m_version = version;
    // The QImage constructor only wraps the Mat's memory; the copy gives the picture its own
    // pixels before composed is destroyed.
    picture = QImage(composed.data, composed.cols, composed.rows, static_cast<qsizetype>(composed.step),
                     QImage::Format_RGB888)
                  .copy();
    ++m_taken;
    return true;
}

void VideoPane::mouse(uint32_t message, uint32_t keys, int32_t x, int32_t y) const
{
    if (m_handle) imaging::deliverSurfaceMouse(m_handle, message, keys, x, y);
}

}  // namespace telvaro
