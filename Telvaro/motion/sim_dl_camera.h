#pragma once
// CSimDLCamera: the down-looking camera's stand-in on a simulated machine. It shows in the
// video picture a window of a fixed bitmap (the work holder and pick-up table, or a wafer)
// that follows the axis positions, so jogging visibly scrolls the picture.
//
//   CSimDLCamera camera;
//   camera.Init(&hidden, &video, 400.0, 300.0, false);   // head's view
//   camera.setCameraEnabled(true);
//   camera.AxesPositions(x, y, whY, puY, false);          // from the movement class
//
// Both picture boxes are scaled in millimetres: the bitmap is placed at its own physical
// size (its resolution), so one millimetre of travel moves the window one millimetre.

#include "motion/movement.h"

#include <QImage>
#include <QString>

#include <cstdint>

namespace telvaro {

// A picture box scaled in millimetres: its inner size and its picture.
class SimPictureBox {
public:
    virtual double scaleWidth() const = 0;
    virtual double scaleHeight() const = 0;
    // The picture shown (a null image: cleared).
    virtual void setPicture(const QImage& picture) = 0;
    virtual QImage picture() const = 0;

protected:
    ~SimPictureBox() = default;
};

// A hidden picture box that only holds its picture (pctSimAppHandler): sized as the
// picture it holds.
class HeldPicture final : public SimPictureBox {
public:
    double scaleWidth() const override;
    double scaleHeight() const override;
    void setPicture(const QImage& picture) override { m_picture = picture; }
    QImage picture() const override { return m_picture; }

private:
    QImage m_picture;
};

// The bitmaps under the program's folder.
inline constexpr const char* kSimHeadPicture = "Images/Application1_7.bmp";
inline constexpr const char* kSimWaferPicture = "Images/wafer.bmp";
// The table under the camera: its Y is taken from the axis positions so the work holder's
// top edge sits this far (mm) below the head's Y zero in the bitmap.
inline constexpr double kSimTableOffset = 100.0;

class CSimDLCamera final : public SimCameraPositions {
public:
    CSimDLCamera() = default;
    CSimDLCamera(const CSimDLCamera&) = delete;
    CSimDLCamera& operator=(const CSimDLCamera&) = delete;

    // Keeps both boxes, loads the view's bitmap into the source, redraws and keeps the X
    // travel. A bitmap that cannot be loaded goes to the error box; the pictures stay.
    void Init(SimPictureBox* pctSource, SimPictureBox* pctDest, double xTrajectory, double yTrajectory, bool isWafer);
    void setCameraEnabled(bool status);
    bool CameraEnabled() const { return m_cameraOn; }
    void AxesPositions(double nAxX, double nAxY, double nAxYwh, double nAxYpu, bool isWafer) override;
    void Refresh();
    void MagnificationLo() { Refresh(); }
    void MagnificationHi() { Refresh(); }

    double ViewLeft() const { return m_viewLeft; }
    double ViewTop() const { return m_viewTop; }
    double XTravel() const { return m_xTravel; }
    // Pictures painted into the destination so far.
    uint64_t draws() const { return m_draws; }

private:
    void Draw(double x, double y);

    SimPictureBox* m_source = nullptr;
    SimPictureBox* m_dest = nullptr;
    bool m_cameraOn = false;
    double m_viewLeft = 0.0;
    double m_viewTop = 0.0;
    double m_xTravel = 0.0;
    uint64_t m_draws = 0;
};

// The bitmap's physical size in millimetres (its resolution; 96 dots per inch when it
// names none).
double pictureWidthMm(const QImage& image);
double pictureHeightMm(const QImage& image);

}  // namespace telvaro
