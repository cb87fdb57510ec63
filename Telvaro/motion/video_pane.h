#pragma once
// The live video pane's logic: a video surface of the platform's registry, whose handle is
// the window handle the server's live video window and cameras receive, and the picture
// the server's display composes for it. The pane takes a new picture only when the
// display's version changed (the latest picture wins; pictures in between are dropped).
// Its surface goes first when the pane goes, so no camera finds it afterwards.

#include <QImage>

#include <cstdint>

namespace telvaro {

class VideoPane {
public:
    // A surface of that client size (pixels).
    VideoPane(int32_t width, int32_t height);
    ~VideoPane();
    VideoPane(const VideoPane&) = delete;
    VideoPane& operator=(const VideoPane&) = delete;

    // The surface's handle (0 when it could not be registered).
    int32_t handle() const { return m_handle; }
    // Takes the display's picture when it changed since the last one taken: true, with
    // picture set; false when there is no display, no picture or nothing new.
    bool takePicture(QImage& picture);
    // Pictures taken so far.
    uint64_t picturesTaken() const { return m_taken; }
    // A mouse message of the pane for the surface's procedure (client pixels).
    void mouse(uint32_t message, uint32_t keys, int32_t x, int32_t y) const;

private:
    int32_t m_handle = 0;
    int64_t m_display = 0;
    uint64_t m_version = 0;
    uint64_t m_taken = 0;
};

}  // namespace telvaro
