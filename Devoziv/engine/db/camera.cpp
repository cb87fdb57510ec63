#include "engine/db/camera.h"

#include "engine/db/vision.h"

PT_REGISTER_CLASS(PixelSize, PtObject, 193, 0)
    .Double(&PixelSize::m_x)
    .Double(&PixelSize::m_y);

PT_REGISTER_CLASS(BasicCamera, sysObj, 194, 8)
    .Abstract()
    .Embedded(&BasicCamera::m_params, 1)
    .Int(&BasicCamera::m_shutter, 14)
    .Int(&BasicCamera::m_gain, 15)
    .Int(&BasicCamera::m_contrastLow, 16)
    .Int(&BasicCamera::m_contrastHigh, 17)
    .Flag(&BasicCamera::m_xOrientation, 18)
    .Flag(&BasicCamera::m_yOrientation, 19)
    .Int(&BasicCamera::m_deviceNumber, 20)
    .Flag(&BasicCamera::m_grabbing, 21);

PT_REGISTER_CLASS(DLC, BasicCamera, 195, 10)
    .QueryOffset(23)
    .Double(&DLC::m_value0)
    .Flag(&DLC::m_magnification)
    .Double(&DLC::m_lowFocusPos)
    .Double(&DLC::m_highFocusPos)
    .Embedded(&DLC::m_highMagPixSizeApprox)
    .Embedded(&DLC::m_highMagPixSizeDeviation)
    .Embedded(&DLC::m_lowMagPixSizeApprox)
    .Embedded(&DLC::m_lowMagPixSizeDeviation);

PT_REGISTER_CLASS(ULC, BasicCamera, 196, 9)
    .QueryOffset(10)
    .Embedded(&ULC::m_pixSizeApprox)
    .Embedded(&ULC::m_pixSizeDeviation)
    .Double(&ULC::m_value2)
    .Ref(&ULC::m_vision);
