#pragma once
// "Camera Format": its choices are the formats the camera supports.

#include "engine/db/name_choice_parameter.h"
#include "engine/db/sys_obj.h"

class CameraFormatParameter : public NameChoiceParameter {
    PT_CLASS(CameraFormatParameter, 204)
public:
    static constexpr uint16_t kCameraClassNo = 194;  // the camera base class

    CameraFormatParameter() = default;
    // "Camera Format" of the camera; no choice is taken (the formats come from the camera).
    explicit CameraFormatParameter(sysObj* camera);
    // The copy keeps the camera.
    CameraFormatParameter(const CameraFormatParameter& other) = default;
    explicit CameraFormatParameter(DbCtor t) : NameChoiceParameter(t) {}
    [[nodiscard]] Parameter* clone() const override { return new CameraFormatParameter(*this); }
    // The formats of the camera, joined by "|"; empty without a live camera.
    PtString getChoices() const override;

protected:
    // One of the camera's formats; any text without a live camera, whose formats are not
    // known here.
    bool isChoice(const PtString& text) const override;

public:
    // The camera, given when the parameter is built and copied with it; typed as the machine
    // object base until the camera classes exist, and checked against the camera class on load.
    sysObj* m_camera = nullptr;
};
