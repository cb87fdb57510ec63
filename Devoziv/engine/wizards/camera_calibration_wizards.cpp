// The down- and up-looking camera calibrations.

#include "engine/wizards/camera_calibration_wizards.h"

#include "com/devoziv_lib.h"
#include "engine/db/app_controller.h"
#include "engine/db/bhead.h"
#include "engine/db/bonder.h"
#include "engine/db/camera.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/db/vision.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/core/engine_error.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/devices/io/effector.h"
#include "engine/devices/operator/assistant.h"
#include "engine/production/command_objects.h"
#include "engine/vision/vision_algo.h"
#include "engine/wizards/wizard_common.h"

namespace {

using engine::wizard::kAxisWait;

bool withinTravel(linAx* axis, double target) { return axis && target >= 0.0 && target <= axis->travelGet(); }

}  // namespace

// ---------------------------------------------------------------------------------------
// CameraCalibration

CameraCalibration::CameraCalibration(int32_t states, Assistant* assistant, AppController* controller,
                                     const char* header)
    : StateMachine(states, 3), m_assistant(assistant)
{
    m_controller = engine::holdOwn(controller);
    if (!m_assistant)
        return;
    m_assistant->start();
    m_assistant->reset();
    m_assistant->setHeader(header);
}

CameraCalibration::~CameraCalibration()
{
    engine::wizard::stopAssistant(m_assistant);
}

int CameraCalibration::onButton(int32_t button)
{
    const int32_t event =
        engine::wizard::eventOfButton(button, {.cancel = EV_CANCEL, .next = EV_NEXT, .finish = EV_FINISH});
    return engine::answerButton(*this, m_assistant, event);
}

void CameraCalibration::setMessage(const std::string& text)
{
    if (m_assistant)
        m_assistant->setMessage(text);
}

void CameraCalibration::showButton(int32_t button, bool on)
{
    if (m_assistant)
        m_assistant->showButton(button, on ? 1 : 0);
}

void CameraCalibration::showError(const std::string& text)
{
    showButton(AB_CANCEL, false);
    showButton(AB_BACK, false);
    showButton(AB_NEXT, false);
    showButton(AB_FINISH, true);
    if (m_assistant)
        m_assistant->showError(text);
}

void CameraCalibration::offerOk()
{
    showButton(AB_CANCEL, false);
    showButton(AB_NEXT, false);
    showButton(AB_FINISH, true);
    if (m_assistant)
        m_assistant->setButtonText(AB_FINISH, "OK");
}

bool CameraCalibration::startMove(linAx* axis, double target) { return axis && axis->absMove(target) == 1; }

bool CameraCalibration::waitFor(linAx* axis) { return axis && axis->wt(kAxisWait) == 1; }

int CameraCalibration::finish()
{
    if (m_controller)
        m_controller->queueEvent(engine::ACE_CALIBRATION_COMPLETED);
    return 0;
}

int CameraCalibration::cancel()
{
    if (m_controller)
        m_controller->queueEvent(engine::ACE_CALIBRATION_CANCELLED);
    markCancelled();
    return 0;
}

int CameraCalibration::finishAfterError()
{
    if (m_controller)
        m_controller->queueEvent(engine::ACE_CALIBRATION_CANCELLED);
    markStopped();
    return 0;
}

// ---------------------------------------------------------------------------------------
// CCalibDLCamera

CCalibDLCamera::CCalibDLCamera(Assistant* assistant, AppController* controller)
    : CameraCalibration(5, assistant, controller, "Down Looking Camera Calibration")
{
    showButton(AB_CANCEL, true);
    showButton(AB_NEXT, true);
    if (LLDObjFactory* factory = rootLLDObjFactory()) {
        m_x.reset(factory->getAxis(LLD_O_AXIS_HEAD_X));
        m_y.reset(factory->getAxis(LLD_O_AXIS_HEAD_Y));
        m_focus.reset(factory->getAxis(LLD_O_AXIS_HEAD_FOCUS));
    }
    Equipment* root = engine::equipmentRoot();
    m_dlc = engine::holdOwn(root ? dynamic_cast<DLC*>(root->m_dlc) : nullptr);

    using W = CCalibDLCamera;
    setCell(ST_START, EV_NEXT, this, ST_MOVE_TO_GAUGE, &W::showStartPage, nullptr);
    setCell(ST_MOVE_TO_GAUGE, EV_NEXT, this, ST_LOW_MAGNIFICATION, &W::moveToGauge, nullptr);
    setCell(ST_MOVE_TO_GAUGE, EV_CANCEL, this, ST_START, &W::cancel, nullptr);
    setCell(ST_LOW_MAGNIFICATION, EV_FINISH, this, ST_START, &W::finishAfterError, nullptr);
    setCell(ST_LOW_MAGNIFICATION, EV_NEXT, this, ST_HIGH_MAGNIFICATION, &W::calibrateLowMagnification, nullptr);
    setCell(ST_LOW_MAGNIFICATION, EV_CANCEL, this, ST_START, &W::cancel, nullptr);
    setCell(ST_HIGH_MAGNIFICATION, EV_FINISH, this, ST_START, &W::finishAfterError, nullptr);
    setCell(ST_HIGH_MAGNIFICATION, EV_NEXT, this, ST_DONE, &W::calibrateHighMagnification, nullptr);
    setCell(ST_HIGH_MAGNIFICATION, EV_CANCEL, this, ST_START, &W::cancel, nullptr);
    setCell(ST_DONE, EV_FINISH, this, ST_START, &W::finish, nullptr);
    fire(EV_NEXT);
}

CCalibDLCamera::~CCalibDLCamera() = default;

int CCalibDLCamera::showStartPage()
{
    setMessage("Press \"Next\" to set magnification to low and proceed further with the calibration.");
    return 1;
}

int CCalibDLCamera::moveToGauge()
{
    setMessage("Moving to gauge's location and setting camera magnification ...");
    if (!m_dlc) {
        showError("Can't set magnification to low.");
        return 1;
    }
    double x = 0.0, y = 0.0;
    m_dlc->getLocation(x, y);
    if (!m_dlc->setMagnification(CMAG_LOW) || m_dlc->wt(kAxisWait) != 1) {
        showError("Can't set magnification to low.");
        return 1;
    }
    const double focus = m_dlc->getFocusPosition();
    if (withinTravel(m_x.get(), x) && withinTravel(m_y.get(), y)) {
        const bool xStarted = startMove(m_x.get(), x);
        const bool yStarted = xStarted && startMove(m_y.get(), y);
        const bool focusStarted = yStarted && startMove(m_focus.get(), focus);
        if (!xStarted || !waitFor(m_x.get())) {
            showError("Failed to move X axis to gauge location.");
            return 1;
        }
        if (!yStarted || !waitFor(m_y.get())) {
            showError("Failed to move Y axis to gauge location.");
            return 1;
        }
        if (!focusStarted || !waitFor(m_focus.get())) {
            showError("Failed to move Focus axis to focus position.");
            return 1;
        }
    }
    setMessage("Place downlooking camera over the center of the gauge, enclose the cross on the gauge within teach "
               "window and set the camera's focus.\nPress \"Next\" to set magnification to high and proceed with the "
               "calibration.");
    return 1;
}

bool CCalibDLCamera::calibrateImage(const char* magnification)
{
    const std::string m = magnification;
    const double xGauge = m_dlc->getParam((m + " Magnification X Gauge Size").c_str());
    const double xCoefficient = m_dlc->getParam((m + " Magnification X Cross Coefficient").c_str());
    const double yGauge = m_dlc->getParam((m + " Magnification Y Gauge Size").c_str());
    const double yCoefficient = m_dlc->getParam((m + " Magnification Y Cross Coefficient").c_str());
    PixelSize cross(m_crossX, m_crossY);
    const bool ok = VisionAlgo::calibrateImage(cross, m_dlc.get(), xGauge, xCoefficient, yGauge, yCoefficient, true);
    m_crossX = cross.m_x;
    m_crossY = cross.m_y;
    return ok;
}

int CCalibDLCamera::calibrateLowMagnification()
{
    if (!m_dlc || !m_x || !m_y || !m_focus) {
        showError("Calibration for low magnification failed");
        return 1;
    }
    // A failed calibration keeps the gauge location and the focus stored before it.
    double oldX = 0.0, oldY = 0.0;
    m_dlc->getLocation(oldX, oldY);
    const double oldFocus = m_dlc->getFocusPosition();
    m_dlc->setLocation(m_x->curPosGet(), m_y->curPosGet());
    m_dlc->setFocusPosition(m_focus->curPosGet());
    if (!calibrateImage("Low")) {
        m_dlc->setLocation(oldX, oldY);
        m_dlc->setFocusPosition(oldFocus);
        showError("Calibration for low magnification failed");
        return 1;
    }
    const PixelSize size = m_dlc->getCurrentPixelSize();
    if (!m_dlc->setMagnification(CMAG_HIGH) || m_dlc->wt(kAxisWait) != 1) {
        showError("Can't set magnification to high.");
        return 1;
    }
    if (!startMove(m_focus.get(), m_dlc->getFocusPosition()) || !waitFor(m_focus.get())) {
        showError("Failed to move Focus axis to focus position.");
        return 1;
    }
    setMessage("The calibration for low magnification is completed.\n X Pixel size = " + engine::wizard::fixed4(size.m_x) +
               ", Y Pixel Size = " + engine::wizard::fixed4(size.m_y) +
               "\nTo proceed with high magnification, \n place downlooking camera over the center of the gauge, "
               "enclose the cross on the gauge within teach window and set the camera's focus.\nPress \"Next\" to "
               "continue.");
    return 1;
}

int CCalibDLCamera::calibrateHighMagnification()
{
    if (!m_dlc || !m_focus) {
        showError("Calibration for high magnification failed");
        jumpTo(ST_HIGH_MAGNIFICATION);
        return 1;
    }
    // A failed calibration keeps the focus stored before it and ends as a failure.
    const double oldFocus = m_dlc->getFocusPosition();
    m_dlc->setFocusPosition(m_focus->curPosGet());
    if (!calibrateImage("High")) {
        m_dlc->setFocusPosition(oldFocus);
        showError("Calibration for high magnification failed");
        jumpTo(ST_HIGH_MAGNIFICATION);  // its Finish ends the wizard stopped
        return 1;
    }
    const PixelSize size = m_dlc->getCurrentPixelSize();
    setMessage("The calibration for high magnification is completed.\n X Pixel size = " + engine::wizard::fixed4(size.m_x) +
               ", Y Pixel Size = " + engine::wizard::fixed4(size.m_y) + "The camera was calibrated.\nPress \"OK\" to quit wizard.");
    offerOk();
    return 1;
}

// ---------------------------------------------------------------------------------------
// CCalibULCamera

CCalibULCamera::CCalibULCamera(Assistant* assistant, AppController* controller)
    : CameraCalibration(7, assistant, controller, "Up Looking Camera Calibration")
{
    Equipment* root = engine::equipmentRoot();
    m_ulc = engine::holdOwn(root ? dynamic_cast<ULC*>(root->m_ulc) : nullptr);
    Bonder* bonder = controller ? controller->getBonder() : nullptr;
    if (BHead* head = bonder ? bonder->getHead() : nullptr) {
        m_x = engine::holdOwn(head->getXAxis());
        m_y = engine::holdOwn(head->getYAxis());
        m_focus = engine::holdOwn(head->getFocusAxis());
    }
    using W = CCalibULCamera;
    setCell(ST_START, EV_NEXT, this, ST_VERIFICATION_EYEPOINT, &W::moveToVerificationEyepoint, nullptr);
    setCell(ST_VERIFICATION_EYEPOINT, EV_FINISH, this, ST_START, &W::finishAfterError, nullptr);
    setCell(ST_VERIFICATION_EYEPOINT, EV_NEXT, this, ST_DONE, &W::teachVerificationEyepoint, nullptr);
    setCell(ST_VERIFICATION_EYEPOINT, EV_CANCEL, this, ST_END, &W::cancel, nullptr);
    setCell(ST_DONE, EV_FINISH, this, ST_END, &W::finish, nullptr);
    fire(EV_NEXT);
}

CCalibULCamera::~CCalibULCamera() = default;

int CCalibULCamera::moveToVerificationEyepoint()
{
    double lx = 0.0, ly = 0.0;
    if (m_ulc)
        m_ulc->getLocation(lx, ly);
    setMessage("Moving to verification eyepoint...");
    {
        engine::Held<EP> point(m_ulc ? m_ulc->getFirstEyePoint() : nullptr);
        if (point) {
            const double x = lx + point->m_xOffset, y = ly + point->m_yOffset;
            if (withinTravel(m_x.get(), x) && withinTravel(m_y.get(), y)) {
                if (!startMove(m_focus.get(), point->m_focus)) {
                    showError("Failed to move Focus axis to ULC verification point.");
                    return 1;
                }
                if (!startMove(m_x.get(), x)) {
                    showError("Failed to move X axis to ULC verification point.");
                    return 1;
                }
                if (!startMove(m_y.get(), y)) {
                    showError("Failed to move Y axis to ULC verification point.");
                    return 1;
                }
                if (!waitFor(m_x.get())) {
                    showError("Failed to move X axis to verification eyepoint");
                    return 1;
                }
                if (!waitFor(m_y.get())) {
                    showError("Failed to move Y axis to verification eyepoint");
                    return 1;
                }
                if (!waitFor(m_focus.get())) {
                    showError("Failed to move Focus axis to ULC verification point.");
                    return 1;
                }
            }
        }
    }
    setMessage("Place downlooking camera over the center of uplooking camera verification point and adjust the size "
               "of search/teach windows.\nPress \"Next\" to continue.");
    showButton(AB_FINISH, false);
    showButton(AB_CANCEL, true);
    showButton(AB_NEXT, true);
    return 1;
}

int CCalibULCamera::teachVerificationEyepoint()
{
    engine::Held<eff> vertical, oblique;
    if (LLDObjFactory* factory = rootLLDObjFactory()) {
        vertical.reset(factory->getEffector(LLD_O_EFF_DLC_VERTICAL_ILLUMINATION));
        oblique.reset(factory->getEffector(LLD_O_EFF_DLC_OBLIQUE_ILLUMINATION));
    }
    Equipment* root = engine::equipmentRoot();
    engine::Held<DLC> dlc = engine::holdOwn(root ? dynamic_cast<DLC*>(root->m_dlc) : nullptr);

    bool taught = false;
    double lx = 0.0, ly = 0.0;
    if (m_ulc)
        m_ulc->getLocation(lx, ly);
    engine::Held<EP> point(m_ulc ? m_ulc->getFirstEyePoint() : nullptr);
    if (point) {
        point->m_xOffset = (m_x ? m_x->curPosGet() : 0.0) - lx;
        point->m_yOffset = (m_y ? m_y->curPosGet() : 0.0) - ly;
        point->m_tOffset = 0.0;
        taught = VisionAlgo::TeachEP(point.get(), dlc.get());
        if (taught) {
            if (vertical)
                point->m_verticalIllumination = vertical->valGet();
            if (oblique)
                point->m_obliqueIllumination = oblique->valGet();
            if (m_focus)
                point->m_focus = m_focus->curPosGet();
            if (dlc) {
                point->m_magnification = dlc->getMagnification();
                point->m_shutter = dlc->getControlParameter(engine::camera::kShutter);
                point->m_gain = dlc->getControlParameter(engine::camera::kGain);
                int32_t low = 0, high = 255;
                dlc->getContrast(low, high);
                point->m_contrastLow = low;
                point->m_contrastHigh = high;
            }
        }
        if (taught) {
            point->setTaught(true);
            point->setIgnoreRotation(true);
            point->Store(3);
        } else if (point->GetBase()) {
            point->Refresh();  // the eye point stays as it was taught before
        }
    }
    if (!taught) {
        // A failed teaching ends as a failure; its Finish ends the wizard stopped.
        showError("Teach verification eyepoint failed.\n Calibration finished.\n Press \"OK\" to quit wizard.");
        if (m_assistant)
            m_assistant->setButtonText(AB_FINISH, "OK");
        jumpTo(ST_VERIFICATION_EYEPOINT);
        return 1;
    }
    setMessage("Calibration finished successfully.\n Press \"OK\" to quit wizard.");
    offerOk();
    return 1;
}
