// The wafer rotation centre calibration wizard.

#include "engine/wizards/rotation_center_wizard.h"

#include "com/devoziv_lib.h"
#include "engine/db/app_controller.h"
#include "engine/db/bonder.h"
#include "engine/db/wafer_device.h"
#include "engine/devices/core/engine_error.h"
#include "engine/devices/operator/assistant.h"
#include "engine/devices/axes/axis.h"
#include "engine/wizards/failure_page.h"
#include "engine/wizards/wizard_common.h"

#include <string>
#include <utility>

namespace {

// Finds the wafer table's rotation centre from two sightings of one spot, half a turn apart. The
// operator brings the spot under the camera, the wizard reads the wafer position and turns the
// table by 180 degrees, and the operator finds the spot again. A half turn carries a point to the
// opposite side of the centre, so the midpoint of both readings is the centre. It is shown first
// and stored only on a further Next. Axes that are not homed or a failed turn lead to an error
// page that can only be cancelled.
constexpr int32_t kRotationCentreWait = 20000;
constexpr int32_t kTurnWait = 100000;
constexpr int32_t kResultWait = 10000;

using engine::wizard::number;

// Must match the state number given to the error page's EV_FINISH cell in the constructor.
constexpr int32_t kRotationFailedState = 4;  // its Finish cancels
constexpr const char* kAxesNotHomed = "The axes are not homed: their positions cannot be taken. Calibration aborted.";
constexpr const char* kTableDidNotTurn = "The wafer table did not turn. Calibration aborted.";

}  // namespace

// True means the error page is already up and the caller must return at once. A missing table
// counts as not homed.
bool CCalibWaferRotationCenter::failUnlessHomed()
{
    if (m_table && homed({m_table->device(WaferDevice::DEV_X), m_table->device(WaferDevice::DEV_Y),
                          m_table->device(WaferDevice::DEV_T), headX(), headY()}))
        return false;
    fail(kAxesNotHomed);
    return true;
}

void CCalibWaferRotationCenter::fail(const char* text)
{
    engine::showFailurePage(assistant(), text, {.finishCaption = "OK"});
    // Overrides the next state of the cell being run, so a failed step cannot go on to the
    // following page.
    jumpTo(kRotationFailedState);
}

CCalibWaferRotationCenter::CCalibWaferRotationCenter(Assistant* assistant, AppController* controller)
    : CCalibrationTeach(assistant, controller, kStates)
{
    // Bonder and table are each held for the wizard's life and released in reverse order by the
    // destructor. Either may be null.
    if ((m_bonder = controller ? controller->getBonder() : nullptr)) {
        m_bonder->Remember();
        if ((m_table = m_bonder->getWaferDevice()))
            m_table->Remember();
    }
    openPages("Calibrate WaferDevice Rotation Center  ");
    setCell(ST_START, EV_NEXT, this, ST_FIRST_POSITION, &CCalibWaferRotationCenter::showFirstPosition, nullptr);
    setCell(ST_FIRST_POSITION, EV_NEXT, this, ST_SECOND_POSITION, &CCalibWaferRotationCenter::takeFirstPosition,
            nullptr);
    setCell(ST_SECOND_POSITION, EV_NEXT, this, ST_CENTRE_FOUND, &CCalibWaferRotationCenter::takeSecondPosition,
            nullptr);
    setCell(ST_CENTRE_FOUND, EV_NEXT, this, ST_DONE, &CCalibWaferRotationCenter::storeCenter, nullptr);
    for (int32_t state : {ST_FIRST_POSITION, ST_SECOND_POSITION, ST_CENTRE_FOUND})
        setCell(state, EV_CANCEL, this, ST_START, &CCalibWaferRotationCenter::cancel, nullptr);
    setCell(4, EV_FINISH, this, ST_START, &CCalibWaferRotationCenter::cancel, nullptr);
    setCell(ST_DONE, EV_FINISH, this, ST_START, &CCalibWaferRotationCenter::finish, nullptr);
    fire(EV_NEXT);
}

CCalibWaferRotationCenter::~CCalibWaferRotationCenter()
{
    if (m_table)
        std::exchange(m_table, nullptr)->Forget();
    if (m_bonder)
        std::exchange(m_bonder, nullptr)->Forget();
}

void CCalibWaferRotationCenter::bringUnderCamera(double x, double y, int32_t timeOut)
{
    if (!m_table || !m_bonder)
        return;
    // Takes a position in the wafer coordinates that getWaferX and getWaferY give; the bonder
    // converts it for the table's axes.
    m_table->absMoveXY(m_bonder->toWaferTableX(x), m_bonder->toWaferTableY(y));
    m_table->wt(timeOut);
}

int CCalibWaferRotationCenter::showFirstPosition()
{
    showNextAndCancel();
    if (m_table)
        m_table->postDeviceOn();
    if (controller())
        controller()->moveWaferToEjector();
    if (m_table) {
        double x = 0.0, y = 0.0;
        // The centre stored so far serves as the starting place.
        m_table->getCenter(x, y);
        bringUnderCamera(x, y, kRotationCentreWait);
    }
    if (Assistant* a = assistant()) {
        a->setMessage("Move camera to the first position");
        a->show();
    }
    return 1;
}

int CCalibWaferRotationCenter::takeFirstPosition()
{
    if (failUnlessHomed())
        return 1;
    showNextAndCancel();
    if (m_bonder) {
        m_first[0] = m_bonder->getWaferX();
        m_first[1] = m_bonder->getWaferY();
    }
    Assistant* a = assistant();
    if (a)
        a->setMessage("Camera moved to next  position ");
    if (m_table) {
        // Relative to the present angle: from 30 degrees the table goes to 210. The wait runs even
        // when the move was refused, and both must succeed, since a partial turn would give a
        // wrong midpoint.
        const bool turned = m_table->absMoveT(m_table->getCurPosT() + 180.0) == 1;
        if (m_table->wt(kTurnWait) != 1 || !turned) {
            fail(kTableDidNotTurn);
            return 1;
        }
    }
    if (a) {
        a->setMessage("Move camera to the second position");
        a->show();
    }
    return 1;
}

int CCalibWaferRotationCenter::takeSecondPosition()
{
    if (failUnlessHomed())
        return 1;
    if (m_bonder) {
        m_second[0] = m_bonder->getWaferX();
        m_second[1] = m_bonder->getWaferY();
    }
    // Readings of (102, 48) and (98, 52) give the centre (100, 50).
    m_center[0] = (m_first[0] + m_second[0]) * 0.5;
    m_center[1] = (m_first[1] + m_second[1]) * 0.5;
    bringUnderCamera(m_center[0], m_center[1], kResultWait);
    if (Assistant* a = assistant()) {
        a->setMessage("Calibration is finished successfully\r\nCurrent X rotation center =  " + number(m_center[0]) +
                      "\r\nCurrent Y rotation center = " + number(m_center[1]));
        a->show();
    }
    return 1;
}

int CCalibWaferRotationCenter::storeCenter()
{
    // Reached only by Next on the result page; Cancel there leaves the table's centre as it was.
    if (m_table) {
        m_table->setCenter(m_center[0], m_center[1]);
        m_table->Store(3);
    }
    showFinished("Calibration is finished successfully\r\nPress \"OK\" to finish");
    return 1;
}
