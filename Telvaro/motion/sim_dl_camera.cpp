/*
 * Crops a window measured in millimetres out of a loaded bitmap and paints it into a destination
 * picture box. Init loads the bitmap into the source box, AxesPositions turns axis values into the
 * window's top left corner, and Draw does the cropping for AxesPositions and Refresh alike. The
 * last corner is kept, so Refresh can repaint without new positions. While the camera is off,
 * corners are still recorded but nothing is painted.
 */
#include "motion/sim_dl_camera.h"

#include "shell/error_box.h"
#include "shell/program.h"

#include <QPainter>

#include <algorithm>

namespace telvaro {

namespace {

constexpr double kDefaultDotsPerMm = 96.0 / 25.4;
constexpr int32_t kFileNotFound = 53;

double dotsPerMmX(const QImage& image)
{
    // Qt reports dots per metre, so 3780 becomes 3.78 dots per mm and an image 378 pixels wide
    // counts as 100 mm.
    return image.dotsPerMeterX() > 0 ? image.dotsPerMeterX() / 1000.0 : kDefaultDotsPerMm;
}

double dotsPerMmY(const QImage& image)
{
    return image.dotsPerMeterY() > 0 ? image.dotsPerMeterY() / 1000.0 : kDefaultDotsPerMm;
}

}  // namespace

double pictureWidthMm(const QImage& image)
{
    return image.width() / dotsPerMmX(image);
}

double pictureHeightMm(const QImage& image)
{
    return image.height() / dotsPerMmY(image);
}

double HeldPicture::scaleWidth() const
{
    return pictureWidthMm(m_picture);
}

double HeldPicture::scaleHeight() const
{
    return pictureHeightMm(m_picture);
}

void CSimDLCamera::Init(SimPictureBox* pctSource, SimPictureBox* pctDest, double xTrajectory, double, bool isWafer)
{
    m_source = pctSource;
    m_dest = pctDest;
    const QString path = programFolder() + QLatin1Char('/') + QLatin1String(isWafer ? kSimWaferPicture : kSimHeadPicture);
    QImage bitmap(path);
    if (bitmap.isNull()) {
        ShowError(kFileNotFound, "File not found: " + path.toStdString(), "CSimDLCamera.Init");
        return;
    }
    if (m_source) m_source->setPicture(bitmap);
    Refresh();
    // Draw uses only the stored corner, so the travel can be set after the redraw; it first
    // matters in the next AxesPositions for the head's view.
    m_xTravel = xTrajectory;
}

void CSimDLCamera::setCameraEnabled(bool status)
{
    m_cameraOn = status;
    if (status)
        Refresh();
    else if (m_dest)
        m_dest->setPicture(QImage());
}

void CSimDLCamera::AxesPositions(double nAxX, double nAxY, double nAxYwh, double nAxYpu, bool isWafer)
{
    const double w = m_dest ? m_dest->scaleWidth() : 0.0;
    const double h = m_dest ? m_dest->scaleHeight() : 0.0;
    double left = 0.0;
    double top = 0.0;
    if (isWafer) {
        left = w / 2 + nAxX;
        top = h / 2 - nAxY;
    } else {
        // With w = 160, h = 120, a travel of 400, X = 100, Y = 50 and nAxYwh = 30, X is below 200,
        // so the corner is left = 100 - 80 = 20 and top = 50 + 100 - 30 - 60 = 60.
        left = nAxX - w / 2;
        // The work holder lies under the camera in the first half of X's travel.
        const double tableY = nAxX < m_xTravel / 2 ? nAxYwh : nAxYpu;
        top = nAxY + kSimTableOffset - tableY - h / 2;
    }
    if (left == m_viewLeft && top == m_viewTop) return;
    // Stored before drawing, and even while the camera is off, so that enabling it shows the
    // current place.
    m_viewLeft = left;
    m_viewTop = top;
    Draw(left, top);
}

void CSimDLCamera::Refresh()
{
    Draw(m_viewLeft, m_viewTop);
}

void CSimDLCamera::Draw(double x, double y)
{
    if (!m_cameraOn || !m_dest) return;
    // Clearing first leaves an empty box, not the previous view, when the source has no picture or
    // the size is zero.
    m_dest->setPicture(QImage());
    const QImage source = m_source ? m_source->picture() : QImage();
    const double w = m_dest->scaleWidth();
    const double h = m_dest->scaleHeight();
    if (source.isNull() || w <= 0 || h <= 0) return;
    // The destination at the screen's resolution; the bitmap's part from (x, y) on at its
    // own size, cut at the picture's edges.
    const QSize size(std::max(1, int(w * kDefaultDotsPerMm + 0.5)), std::max(1, int(h * kDefaultDotsPerMm + 0.5)));
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(Qt::black);
    const double sx = dotsPerMmX(source), sy = dotsPerMmY(source);
    const QRectF wanted(x * sx, y * sy, w * sx, h * sy);
    const QRectF part = wanted.intersected(QRectF(source.rect()));
    if (!part.isEmpty()) {
        // Scales bitmap pixels to destination pixels. If the window starts 50 bitmap pixels left
        // of the picture and kx is 2, the target starts at 100 and the strip before it stays
        // black.
        const double kx = size.width() / wanted.width(), ky = size.height() / wanted.height();
        const QRectF target((part.left() - wanted.left()) * kx, (part.top() - wanted.top()) * ky, part.width() * kx,
                            part.height() * ky);
        QPainter painter(&picture);
        painter.drawImage(target, source, part);
    }
    m_dest->setPicture(picture);
    ++m_draws;
}

}  // namespace telvaro
