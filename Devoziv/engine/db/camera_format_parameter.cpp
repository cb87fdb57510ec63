/*
 * Registers the camera format parameter on top of its name-choice base, adding the camera
 * reference as its one field.
 */
#include "engine/db/camera_format_parameter.h"

PT_REGISTER_CLASS(CameraFormatParameter, NameChoiceParameter, 204, 1)
    .Ref(&CameraFormatParameter::m_camera, CameraFormatParameter::kCameraClassNo);
