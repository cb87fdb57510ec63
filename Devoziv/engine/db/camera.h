#pragma once
// The cameras' persistent settings: the camera base, the down-looking and up-looking
// cameras, and the pixel-size record they hold per magnification.

#include "engine/db/par_list.h"
#include "engine/db/sys_obj.h"

class Vision;

class PixelSize : public PtObject {
    PT_CLASS(PixelSize, 193)
public:
    PixelSize() = default;
    explicit PixelSize(DbCtor t) : PtObject(t) {}

    double m_x = 0;
    double m_y = 0;
};

class BasicCamera : public sysObj {
    PT_CLASS(BasicCamera, 194)
public:
    BasicCamera() = default;

    ParList m_params;            // embedded: "GeneralParList"
    int32_t m_shutter = 2500;
    int32_t m_gain = 250;
    int32_t m_contrastLow = 0;
    int32_t m_contrastHigh = 255;
    int32_t m_xOrientation = 0;
    int32_t m_yOrientation = 0;
    int32_t m_deviceNumber = 0;  // copied from "Device Number" when the camera connects
    int32_t m_grabbing = 0;      // set while a continuous grab runs

protected:
    // Abstract: only the cameras below are made by the database.
    explicit BasicCamera(DbCtor t) : sysObj(t), m_params(t) {}
};

// The down-looking camera.
class DLC : public BasicCamera {
    PT_CLASS(DLC, 195)
public:
    DLC() = default;
    explicit DLC(DbCtor t)
        : BasicCamera(t), m_highMagPixSizeApprox(t), m_highMagPixSizeDeviation(t),
          m_lowMagPixSizeApprox(t), m_lowMagPixSizeDeviation(t)
    {
    }

    double m_value0 = 0;
    int32_t m_magnification = 0;  // CameraMagnification
    double m_lowFocusPos = 0;
    double m_highFocusPos = 0;
    PixelSize m_highMagPixSizeApprox;
    PixelSize m_highMagPixSizeDeviation;
    PixelSize m_lowMagPixSizeApprox;
    PixelSize m_lowMagPixSizeDeviation;
};

// The up-looking camera.
class ULC : public BasicCamera {
    PT_CLASS(ULC, 196)
public:
    ULC() = default;
    explicit ULC(DbCtor t) : BasicCamera(t), m_pixSizeApprox(t), m_pixSizeDeviation(t) {}

    PixelSize m_pixSizeApprox;
    PixelSize m_pixSizeDeviation;
    double m_value2 = 0;
    Vision* m_vision = nullptr;
};

using PixelSizeQuery = PtQueryOf<PixelSize>;
using BasicCameraQuery = PtQueryOf<BasicCamera>;
using DLCQuery = PtQueryOf<DLC>;
using ULCQuery = PtQueryOf<ULC>;
