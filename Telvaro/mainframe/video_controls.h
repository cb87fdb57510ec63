#pragma once
// The video pane's controls that the live video logic reaches: the five slides below the
// picture with their four text boxes, the program's own overlay of the simulated picture
// (two rectangles, two cross lines, the position labels), the picture's pointer, the
// colour dialog, the hidden source picture and the picture itself for the simulated camera.
// Places on the picture are in its millimetres; colours are RGB values with red in the
// lowest byte.

#include <QRectF>
#include <QString>

#include <cstdint>
#include <optional>

namespace telvaro {

class SimPictureBox;

// The slides, left to right: scrollVert, scrollOblique, scrollBright, scrollGain,
// scrollContrast; the first four have a text box (txtVert, txtOblique, txtBright, txtGain).
enum class VisionSlide : int { Vert, Oblique, Bright, Gain, Contrast };
inline constexpr int kVisionSlideCount = 5;
const char* slideName(VisionSlide slide);
const char* boxName(VisionSlide slide);

// Pointers of scrollContrast.
inline constexpr int kPntrLow = 1;
inline constexpr int kPntrHigh = 2;

// Colours the simulated picture's overlay takes.
inline constexpr uint32_t kColorYellow = 65535;
inline constexpr uint32_t kColorRed = 255;
inline constexpr uint32_t kColorGreen = 65280;
inline constexpr uint32_t kColorDragSearch = 49152;
inline constexpr uint32_t kColorDragTeach = 12582912;

// The application-wide pointers over the simulated picture.
enum class PicturePointer { Default, SizeNWSE, SizeNESW, SizeWE, SizeNS };

class VideoControls {
public:
    // A slide's pointer (1 or 2); setting it runs the slide's pointer-changed handling, as
    // the operator's drag does.
    virtual double slidePointer(VisionSlide slide, int pointer) = 0;
    virtual void setSlidePointer(VisionSlide slide, int pointer, double value) = 0;
    virtual void setSlideRange(VisionSlide slide, double minimum, double maximum) = 0;
    virtual QString boxText(VisionSlide slide) = 0;
    virtual void setBoxText(VisionSlide slide, const QString& text) = 0;

    // The picture's inner size in its millimetres.
    virtual double pictureScaleWidth() = 0;
    virtual double pictureScaleHeight() = 0;
    // videoScrRect(1) the search window, (2) the teach window.
    virtual QRectF videoScrRect(int index) = 0;
    virtual void setVideoScrRect(int index, const QRectF& rect) = 0;
    virtual uint32_t videoScrRectColor(int index) = 0;
    virtual void setVideoScrRectColor(int index, uint32_t color) = 0;
    virtual uint32_t videoScrLineColor(int index) = 0;
    virtual void setVideoScrLineColor(int index, uint32_t color) = 0;
    // lblVideo(3) to lblVideo(8).
    virtual uint32_t labelColor(int index) = 0;
    virtual void setLabelColor(int index, uint32_t color) = 0;
    virtual void setPicturePointer(PicturePointer pointer) = 0;
    // The window's own pointer back to the default.
    virtual void resetWindowPointer() = 0;

    // ColorDialog: the colour chosen, none when cancelled.
    virtual std::optional<uint32_t> chooseColor() = 0;
    // pctSimAppHandler and pctVideo for the simulated camera.
    virtual SimPictureBox* simSourcePicture() = 0;
    virtual SimPictureBox* simVideoPicture() = 0;
    // Unloads every open custom message box (frmMessage).
    virtual void closeCustomMessageBoxes() = 0;

protected:
    ~VideoControls() = default;
};

}  // namespace telvaro
