/*
 * Registers PixelSize under number 193 with its two doubles, m_x first.
 */
#include "engine/db/camera.h"

#include "engine/db/vision.h"

PT_REGISTER_CLASS(PixelSize, PtObject, 193, 0)
    .Double(&PixelSize::m_x)
    .Double(&PixelSize::m_y);
