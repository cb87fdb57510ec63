// The main window's video pane below and over the picture: the five slides with their
// labels and text boxes, the simulated picture's overlay (two windows, two cross lines, the
// position labels) placed in the picture's millimetres, its pointer and the colour dialog.

#include "mainframe/main_frame_form.h"

#include "motion/video_pane_form.h"
#include "shell/dialog_service.h"
#include "shell/forms.h"
#include "shell/slot_guard.h"
#include "widgets/ctl_axis.h"
#include "widgets/ctl_circular_axis.h"
#include "widgets/cw_slide.h"

#include <QApplication>
#include <QColorDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QToolBar>
#include <QToolButton>

#include <cmath>

namespace telvaro {

namespace {

// Unpacks red from the lowest byte, then green, then blue: 0x0080ff gives red 255, green 128 and
// blue 0. The top byte is ignored, and the colour comes out opaque.
QColor qcolor(uint32_t color)
{
    return QColor(int(color & 0xff), int((color >> 8) & 0xff), int((color >> 16) & 0xff));
}

// The reverse of qcolor: red 255, green 128, blue 0 give 255 + 128 * 256 = 33023, which is
// 0x0080ff. Alpha is dropped.
uint32_t rgbValue(const QColor& color)
{
    return uint32_t(color.red()) | uint32_t(color.green()) << 8 | uint32_t(color.blue()) << 16;
}

// Read with the VisionSlide value as index, so the order has to follow the enum.
constexpr const char* kSlideCaptions[kVisionSlideCount] = {"Vertical illumination", "Oblique illumination",
                                                          "Shutter", "Gain", "Contrast"};
constexpr int kContrastTop = 255;

// The row below the picture, in twips of the 9000-twip wide frame: labels, slides, boxes.
struct ControlPlace {
    int slideLeft, boxLeft;
};
// In the order of the captions. The slides stand 1440 twips apart and are 1380 wide, which leaves
// gaps of 60. boxLeft counts just for a slide that has a box, since layoutVideo tests m_boxes
// before reading it.
constexpr ControlPlace kPlaces[kVisionSlideCount] = {{120, 270}, {1560, 1710}, {3000, 3180}, {4440, 4590}, {5880, 0}};
constexpr double kFrameWidth = 9000;
constexpr double kSlideWidth = 1380;
constexpr double kBoxWidth = 1071;

}  // namespace

// Creates the widgets as children of m_video, which must exist already, and connects them. They
// get no position here; layoutVideo gives them one.
void MainFrameForm::buildVideoControls()
{
    QFont small("Arial");
    small.setPointSizeF(8.25);
    for (int i = 0; i < kVisionSlideCount; ++i) {
        const auto which = static_cast<VisionSlide>(i);
        auto* label = new QLabel(QString::fromLatin1(kSlideCaptions[i]), m_video);
        label->setFont(small);
        m_slideLabels[i] = label;
        auto* slide = new CwSlide(Qt::Horizontal, m_video);
        slide->setObjectName(slideName(which));
        m_slides[i] = slide;
        // The lambda copies `which`, as the loop variable is gone when the signal arrives. The
        // connection is made before the range and pointers are set below, so any change those
        // calls signal already reaches m_frame.
        connect(slide, &CwScaleControl::pointerValueChanged, this, [this, which](int pointer, double value) {
            guardSlot(this, "scroll_PointerValueChanged", [&] { m_frame.scroll_PointerValueChanged(which, pointer, value); });
        });
        connect(slide, &CwScaleControl::mouseDown, this, [this, which](int, int, double, double) {
            guardSlot(this, "scroll_MouseDown", [&] { m_frame.scroll_MouseDown(which); });
        });
        connect(slide, &CwScaleControl::mouseUp, this, [this, which](int, int, double, double) {
            guardSlot(this, "scroll_MouseUp", [&] { m_frame.scroll_MouseUp(which); });
        });
        // Contrast works with a low and a high pointer, which start at the two ends of its range,
        // 0 and 255. The continue leaves its entry in m_boxes null.
        if (which == VisionSlide::Contrast) {
            slide->setAxisRange(0, kContrastTop);
            slide->setPointerValue(kPntrHigh, kContrastTop);
            slide->setPointerValue(kPntrLow, 0);
            continue;
        }
        slide->setAxisRange(0, 100);
        auto* box = new QLineEdit(QStringLiteral("0"), m_video);
        box->setObjectName(boxName(which));
        box->setFont(small);
        box->setStyleSheet("background: palette(button)");
        m_boxes[i] = box;
    }
}

// Takes the control row's height off the bottom of the frame first and gives the picture what is
// left. The labels, slides, picture and overlay widgets must all exist, as they are used without a
// null test.
void MainFrameForm::layoutVideo()
{
    // The row of controls at the frame's bottom; the picture keeps the surface's 4:3 above it.
    const QRect frame = m_video->contentsRect();
    // kFrameWidth is a double, so the division keeps its fraction. In a frame 720 pixels wide k is
    // 0.08: a slide gets int(110.4) = 110 pixels, and the second one starts at int(124.8) = 124.
    const double k = frame.width() / kFrameWidth;  // pixels per twip of the frame's width
    const int lineHeight = QFontMetrics(m_slideLabels[0]->font()).height();
    // A caption wider than its column takes a second line.
    const int labelHeight = 2 * lineHeight + 2;
    const int slideHeight = 22;
    const int boxHeight = lineHeight + 8;
    // With a text line of 14 pixels the row takes 30 + 22 + 22 + 6 = 80 pixels. The 6 holds the
    // gap of 2 above the boxes and the margin below them.
    const int rowTop = frame.bottom() - (labelHeight + slideHeight + boxHeight + 6);
    for (int i = 0; i < kVisionSlideCount; ++i) {
        const ControlPlace& p = kPlaces[i];
        const int column = int(kSlideWidth * k);
        m_slideLabels[i]->setWordWrap(true);
        m_slideLabels[i]->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        m_slideLabels[i]->setGeometry(frame.x() + int(p.slideLeft * k), rowTop, column, labelHeight);
        m_slides[i]->setGeometry(frame.x() + int(p.slideLeft * k), rowTop + labelHeight, column, slideHeight);
        if (m_boxes[i])
            m_boxes[i]->setGeometry(frame.x() + int(p.boxLeft * k), rowTop + labelHeight + slideHeight + 2,
                                    int(kBoxWidth * k), boxHeight);
    }
    const QRect pane = QRect(frame.x(), frame.y(), frame.width(), rowTop - frame.y()).adjusted(2, 2, -2, -2);
    int w = pane.width(), h = pane.height();
    // Compares the pane's shape with 4:3 in whole numbers. A pane of 800 by 500 is too wide (2400
    // > 2000), so w becomes 666; one of 600 by 500 is too tall (1800 < 2000), so h becomes 450.
    if (w * 3 > h * 4)
        w = h * 4 / 3;
    else
        h = w * 3 / 4;
    // Centres the picture in the pane. A frame lower than the control row makes the pane's height
    // negative, so both sides are held at 1 or more.
    m_pctVideo->setGeometry(pane.x() + (pane.width() - w) / 2, pane.y() + (pane.height() - h) / 2, std::max(w, 1),
                            std::max(h, 1));
    placeOverlay();
}

// Derives the overlay's pixels from the picture's present size, so it has to run after the picture
// is resized and after a stored rectangle changes.
void MainFrameForm::placeOverlay()
{
    const int w = m_pctVideo->width(), h = m_pctVideo->height();
    m_videoScrLine[0]->setGeometry(0, h / 2, w, 1);
    m_videoScrLine[1]->setGeometry(w / 2, 0, 1, h);
    for (int i = 1; i <= 2; ++i) {
        const QRectF& mm = m_scrRectMm[i];
        // toWidget maps points, so both corners are converted and the rectangle is rebuilt from
        // them. One that was not set yet has both corners at the origin and comes out empty.
        const QPointF topLeft = m_pctVideo->toWidget(mm.topLeft());
        const QPointF bottomRight = m_pctVideo->toWidget(mm.bottomRight());
        m_videoScrRect[i]->setGeometry(QRectF(topLeft, bottomRight).toRect());
    }
    const int lineHeight = fontMetrics().height() + 2;
    for (int i = 3; i <= 8; ++i) {
        // Applies the pending style sheet before the label is measured: the padding from
        // setLabelColor is part of sizeHint, and a label not yet shown could otherwise come out
        // too narrow.
        m_lblVideo[i]->ensurePolished();
        m_lblVideo[i]->setGeometry(4, 4 + (i - 3) * lineHeight, m_lblVideo[i]->sizeHint().width(), lineHeight);
    }
}

double MainFrameForm::slidePointer(VisionSlide which, int pointer)
{
    return slide(which)->pointerValue(pointer);
}

void MainFrameForm::setSlidePointer(VisionSlide which, int pointer, double value)
{
    slide(which)->setPointerValue(pointer, value);
}

void MainFrameForm::setSlideRange(VisionSlide which, double minimum, double maximum)
{
    slide(which)->setAxisRange(minimum, maximum);
}

QString MainFrameForm::boxText(VisionSlide which)
{
    // Contrast has no box and reads as an empty string; setBoxText likewise drops a text meant for
    // it.
    return box(which) ? box(which)->text() : QString();
}

void MainFrameForm::setBoxText(VisionSlide which, const QString& text)
{
    if (box(which)) box(which)->setText(text);
}

double MainFrameForm::pictureScaleWidth()
{
    return m_pctVideo->scaleWidth();
}

double MainFrameForm::pictureScaleHeight()
{
    return m_pctVideo->scaleHeight();
}

QRectF MainFrameForm::videoScrRect(int index)
{
    // Slot 0 exists in the array but is no window, so it gives a null rectangle just like an index
    // out of range.
    return index == 1 || index == 2 ? m_scrRectMm[index] : QRectF();
}

void MainFrameForm::setVideoScrRect(int index, const QRectF& rect)
{
    if (index != 1 && index != 2) return;
    m_scrRectMm[index] = rect;
    placeOverlay();
}

uint32_t MainFrameForm::videoScrRectColor(int index)
{
    // The 0 for a wrong index is also the value of black, so the caller cannot tell the two apart.
    return index == 1 || index == 2 ? m_scrRectColor[index] : 0;
}

void MainFrameForm::setVideoScrRectColor(int index, uint32_t color)
{
    if (index != 1 && index != 2) return;
    m_scrRectColor[index] = color;
    // QColor::name() writes #rrggbb, the reverse of the packed order: 0x0000ff is stored and
    // #ff0000 goes into the style sheet.
    m_videoScrRect[index]->setStyleSheet(
        QStringLiteral("border: 1px solid %1; background: transparent").arg(qcolor(color).name()));
}

uint32_t MainFrameForm::videoScrLineColor(int index)
{
    return index == 0 || index == 1 ? m_scrLineColor[index] : 0;
}

void MainFrameForm::setVideoScrLineColor(int index, uint32_t color)
{
    if (index != 0 && index != 1) return;
    m_scrLineColor[index] = color;
    // The line is a frame one pixel thick, so its background is what shows; the rectangles draw a
    // border instead.
    m_videoScrLine[index]->setStyleSheet(QStringLiteral("background: %1").arg(qcolor(color).name()));
}

uint32_t MainFrameForm::labelColor(int index)
{
    return index >= 3 && index <= 8 ? m_labelColor[index] : 0;
}

void MainFrameForm::setLabelColor(int index, uint32_t color)
{
    if (index < 3 || index > 8) return;
    m_labelColor[index] = color;
    // On a black box as wide as the text: the bare colour cannot be read over a bright picture.
    m_lblVideo[index]->setStyleSheet(
        QStringLiteral("color: %1; background: black; padding: 0px 2px").arg(qcolor(color).name()));
}

void MainFrameForm::setPicturePointer(PicturePointer pointer)
{
    switch (pointer) {
    case PicturePointer::Default:
        // Lets the picture inherit its parent's cursor again. Setting an arrow here would hide a
        // cursor set on the window.
        m_pctVideo->unsetCursor();
        break;
    case PicturePointer::SizeNWSE:
        m_pctVideo->setCursor(Qt::SizeFDiagCursor);
        break;
    case PicturePointer::SizeNESW:
        m_pctVideo->setCursor(Qt::SizeBDiagCursor);
        break;
    case PicturePointer::SizeWE:
        m_pctVideo->setCursor(Qt::SizeHorCursor);
        break;
    case PicturePointer::SizeNS:
        m_pctVideo->setCursor(Qt::SizeVerCursor);
        break;
    }
}

void MainFrameForm::resetWindowPointer()
{
    // Clears the window's own cursor; one set on the picture by setPicturePointer stays.
    unsetCursor();
}

std::optional<uint32_t> MainFrameForm::chooseColor()
{
    if (!m_colorDialog) {
        // One dialog for the window's life: it holds the last colour chosen in it.
        m_colorDialog = new QColorDialog(Qt::black, this);
        m_colorDialog->setObjectName("ColorDialog");
    }
    // A cancelled dialog gives nullopt rather than 0, since 0 is a valid choice, black.
    if (dialogs().execDialog(*m_colorDialog) != QDialog::Accepted) return std::nullopt;
    return rgbValue(m_colorDialog->currentColor());
}

SimPictureBox* MainFrameForm::simVideoPicture()
{
    return m_pctVideo;
}

void MainFrameForm::closeCustomMessageBoxes()
{
    // The list is a copy made for this loop, so closing a box does not change what is being
    // walked.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("frmMessage") && widget->isVisible()) widget->close();
}

void MainFrameForm::setAxisWidgetCaption(std::string_view name, const QString& caption)
{
    // The theta widget takes a caption directly. The linear widgets get theirs by running Init
    // again with the axis they already hold, and the last argument is true for "ctlFocus" alone.
    if (name == "ctlThetaAxis") {
        if (m_thetaWidget) m_thetaWidget->Caption(caption);
        return;
    }
    if (ctlAxis* widget = linearAxisWidget(name)) widget->Init(widget->axis(), caption, name == "ctlFocus");
}

void MainFrameForm::axisWidgetReinit(std::string_view name)
{
    if (ctlAxis* widget = linearAxisWidget(name)) widget->Reinit();
}

}  // namespace telvaro
