// The dispenser offset calibration.

#include "engine/wizards/dispenser_offset_wizard.h"

#include "com/devoziv_lib.h"
#include "engine/db/app_controller.h"
#include "engine/db/bhead.h"
#include "engine/db/bonder.h"
#include "engine/db/dispenser.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/db/force.h"
#include "engine/db/parameter.h"
#include "engine/db/pup_tool.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/core/engine_error.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/devices/operator/assistant.h"
#include "engine/devices/realtime/rt_proc.h"
#include "engine/production/command_objects.h"
#include "engine/wizards/wizard_common.h"
#include "win/clock.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {
// Timeouts handed to wt() through the waited helper in measureAndDispense. kDeviceWait covers Z
// moves, surface searches and catching, releasing or switching off the dispenser; force has its
// own longer limit.
constexpr int32_t kDeviceWait = 100000;
constexpr int32_t kForceWait = 400000;
constexpr int32_t kPressureWait = 30000;
constexpr int32_t kSelectWait = 10000;
// Numbers of two points stored in the Z axis. measureAndDispense fills both with pntSet before its
// first moveToPoint, so a move to either depends on that setup having succeeded.
constexpr int32_t kSafePoint = 4;
constexpr int32_t kReleasePoint = 5;
using engine::wizard::kSearchClearance;
constexpr const char* kWaitError = "Error while waiting";
constexpr const char* kForceError = "Error while building force";
constexpr const char* kDispenserError = "Dispenser error";
constexpr const char* kZError = "Error while moving Z axis";

// The wizard's own pauses follow the process's time scale.
void sleepMs(int32_t ms)
{
    // Zero and negative times return at once. Without the test a -1 would become 4294967295 when
    // cast to DWORD, a pause of weeks.
    if (ms > 0)
        Sleep(static_cast<DWORD>(ms));
}

// The dispenser's calibration values, each read by name with its own type.
struct DispenseSettings {
    // The zeros are only placeholders: measureAndDispense stops unless readSettings fills all ten
    // values. dispenseTime and dwellTime are in milliseconds, since they go to sleepMs.
    double searchVelocity = 0, dispenseHeight = 0, detectForce = 0, releaseHeight = 0, searchHeight = 0;
    int32_t dispenseTime = 0, dispensePressure = 0, reverseTime = 0, dwellTime = 0, releaseTime = 0;
};

// Empty on success, else the failure text of the first value missing or of another type.
std::string readSettings(ParList& list, DispenseSettings& s)
{
    // The tables pair each parameter name with the field it fills, so a new setting needs a field
    // and one row here. The names are lookup keys and also appear in the error text.
    struct Double {
        const char* name;
        double* value;
    } doubles[] = {{"Search Velocity", &s.searchVelocity},
                   {"Dispense Height", &s.dispenseHeight},
                   {"Detect Force", &s.detectForce},
                   {"Release Height", &s.releaseHeight},
                   {"Search Height", &s.searchHeight}};
    struct Long {
        const char* name;
        int32_t* value;
    } longs[] = {{"Dispense Time", &s.dispenseTime},
                 {"Dispense Pressure", &s.dispensePressure},
                 {"Reverse Time", &s.reverseTime},
                 {"Dwell Time", &s.dwellTime},
                 {"Release Time", &s.releaseTime}};
    for (const Double& d : doubles) {
        // A missing parameter and one that refuses the type give the same text. The doubles are
        // read before the longs, so with both "Search Height" and "Dwell Time" missing only
        // "Search Height" is reported. Fields read up to then stay filled.
        engine::Held<Parameter> p(list.getPar(PtString(d.name)));
        if (!p || !p->getDoubleVal(*d.value))
            return std::string("Get value ") + d.name + " Error";
    }
    for (const Long& l : longs) {
        engine::Held<Parameter> p(list.getPar(PtString(l.name)));
        if (!p || !p->getLongVal(*l.value))
            return std::string("Get value ") + l.name + " Error";
    }
    return {};
}

}  // namespace

// Loads the offsets of the chosen dispenser, fills the state table and fires the first event, so
// the caller gets a wizard already showing its first page. A missing bonder, head or dispenser
// does not stop construction; measureAndDispense turns it into an error page.
CCalibDispenserOffset::CCalibDispenserOffset(Assistant* assistant, AppController* controller, int32_t locationMode,
                                             int32_t dispenserNumber)
    : ITeachMachine(assistant, controller, 6, kTeachEvents, locationMode)
{
    m_bonder = engine::holdOwn(controller ? controller->getBonder() : nullptr);
    if (BHead* head = bondHead()) {
        m_dispenser = engine::holdOwn(head->getDispenser());
        m_tool = engine::holdOwn(head->getPUpTool());
    }
    Equipment* root = engine::equipmentRoot();
    m_dispensing = root && root->isDispenserMachine();
    // The work holder's Y axis is fetched only on a dispenser machine; elsewhere m_whY stays empty
    // and stationY reads the head's Y.
    if (m_dispensing)
        m_whY.reset(getYAxisByMode(engine::LOCATION_WORK_HOLDER));
    if (Assistant* a = this->assistant()) {
        a->setHeader("Dispenser " + std::to_string(dispenserNumber) + " Calibration");
        a->showButton(AB_CANCEL, 1);
        a->showButton(AB_NEXT, 1);
        a->showButton(AB_BACK, 0);
        a->showButton(AB_FINISH, 0);
    }
    if (m_dispenser) {
        // The number is also set in the dispenser because measureAndDispense and saveOffsets ask
        // the dispenser for it when choosing between the two sets. Any number other than 2 works
        // on the first set.
        m_dispenser->setDispenserNumber(dispenserNumber);
        const bool second = dispenserNumber == 2;
        m_xOffset = second ? m_dispenser->getXOffset2() : m_dispenser->getXOffset();
        m_yOffset = second ? m_dispenser->getYOffset2() : m_dispenser->getYOffset();
        m_zOffset = second ? m_dispenser->getZOffset2() : m_dispenser->getZOffset();
    }
    if (m_bonder)
        m_measuringForce = m_bonder->getDefaultForceForHeightMeasurement();

    using W = CCalibDispenserOffset;
    // A state is named after what Next does from it, not after the page on show: in ST_FORCE the
    // offsets are displayed and Next asks for the force. The path is START, FORCE, DISPENSE, DOT,
    // DONE, END.
    setCell(ST_START, EV_NEXT, this, ST_FORCE, &W::showOffsets, nullptr);
    setCell(ST_FORCE, EV_NEXT, this, ST_DISPENSE, &W::askForce, nullptr);
    setCell(ST_FORCE, EV_CANCEL, this, ST_END, &W::cancel, nullptr);
    setCell(ST_DISPENSE, EV_NEXT, this, ST_DOT, &W::dispenseDot, nullptr);
    setCell(ST_DISPENSE, EV_CANCEL, this, ST_END, &W::cancel, nullptr);
    setCell(ST_DOT, EV_NEXT, this, ST_DONE, &W::correctOffsets, nullptr);
    setCell(ST_DOT, EV_CANCEL, this, ST_END, &W::cancel, nullptr);
    // Reached from the error page. dispenseDot moves on to ST_DOT even when it fails, and
    // showError leaves Finish as the way out, while the normal page of this state offers Next and
    // Cancel.
    setCell(ST_DOT, EV_FINISH, this, ST_END, &W::finishAfterError, nullptr);
    setCell(ST_DONE, EV_CANCEL, this, ST_END, &W::cancel, nullptr);
    setCell(ST_DONE, EV_FINISH, this, ST_END, &W::saveOffsets, nullptr);
    // Must stay last: it runs showOffsets, which prints the offsets read above and needs the table
    // filled.
    fire(EV_NEXT);
}

CCalibDispenserOffset::~CCalibDispenserOffset() = default;

void CCalibDispenserOffset::setMessage(const std::string& text)
{
    if (Assistant* a = assistant())
        a->setMessage(text);
}

// Hides Cancel and Next and offers Finish, so a failed run cannot go on to correctOffsets with
// positions that were never measured.
void CCalibDispenserOffset::showError(const std::string& text)
{
    Assistant* a = assistant();
    if (!a)
        return;
    a->showButton(AB_CANCEL, 0);
    a->showButton(AB_NEXT, 0);
    a->showButton(AB_FINISH, 1);
    a->showError(text);
}

// The Y position used for both the camera spot and the correction. Both readings must come from
// the same axis, or their difference in correctOffsets means nothing. Without an axis it is 0.
double CCalibDispenserOffset::stationY() const
{
    linAx* y = m_dispensing ? m_whY.get() : headY();
    return y ? y->curPosGet() : 0.0;
}

int CCalibDispenserOffset::showOffsets()
{
    setMessage("Current Offset.\nX Offset = " + engine::wizard::fixed4(m_xOffset) + "\nY Offset = " + engine::wizard::fixed4(m_yOffset) +
               "\nZ Offset = " + engine::wizard::fixed4(m_zOffset) +
               "\nPlace the camera above the test surface  and press \"Next\" to dispence an adhesive drop.");
    return 1;
}

int CCalibDispenserOffset::askForce()
{
    setMessage("Enter the force value,\nPress \"Next\" to continue.");
    // The default is shown cut to a whole number, 150.7 as 150. The answer is fetched later, by
    // takeInput in measureAndDispense.
    if (Assistant* a = assistant())
        a->askInput("Force : ", PT_INTEGER, std::to_string(static_cast<int32_t>(m_measuringForce)));
    return 1;
}

int CCalibDispenserOffset::dispenseDot()
{
    Assistant* a = assistant();
    // The camera position is kept before anything moves. It is the base for placing the dispenser,
    // the place to return to, and the reference for correctOffsets.
    m_cameraX = headX() ? headX()->curPosGet() : 0.0;
    m_cameraY = stationY();
    if (a) {
        a->enableButtons(0);
        a->show();
    }
    // The error page is already up at this point. Returning 1 keeps the wizard running so that the
    // operator can read it and press Finish.
    if (!measureAndDispense())
        return 1;
    if (a) {
        a->enableButtons(1);
        a->show();
    }
    // Back to the starting spot. With exact offsets the dot would now lie under the camera;
    // whatever distance the operator still has to move is the error of the offsets.
    moveTo(m_cameraX, m_cameraY, MVT_UNDEFINED, 0, 0, 0);
    setMessage("Place the head over the center of the dot and press \"Next\".");
    return 1;
}

int CCalibDispenserOffset::correctOffsets()
{
    // The operator's move is subtracted from the offset. With the camera at 100.0 and an offset of
    // 30.0 the dot was placed with the head at 130.0; if the dot is then centred at 99.8, the
    // offset becomes 30.0 + 0.2 = 30.2.
    m_xOffset += m_cameraX - (headX() ? headX()->curPosGet() : 0.0);
    m_yOffset += m_cameraY - stationY();
    setMessage("The dispenser was calibrated.\nX Offset = " + engine::wizard::fixed4(m_xOffset) + " Y Offset = " + engine::wizard::fixed4(m_yOffset) +
               " Z Offset = " + engine::wizard::fixed4(m_zOffset) + "\nPress \"OK\" to complete.");
    if (Assistant* a = assistant()) {
        a->showButton(AB_CANCEL, 1);
        a->showButton(AB_NEXT, 0);
        a->showButton(AB_FINISH, 1);
        a->setButtonText(AB_FINISH, "OK");
    }
    return 1;
}

// The only place where the new offsets reach the dispenser. Until OK is pressed they live in the
// wizard's members, so a cancel on the result page leaves the stored offsets as they were.
int CCalibDispenserOffset::saveOffsets()
{
    if (m_dispenser) {
        if (m_dispenser->getDispenserNumber() == 2) {
            m_dispenser->setXOffset2(m_xOffset);
            m_dispenser->setYOffset2(m_yOffset);
            m_dispenser->setZOffset2(m_zOffset);
        } else {
            m_dispenser->setXOffset(m_xOffset);
            m_dispenser->setYOffset(m_yOffset);
            m_dispenser->setZOffset(m_zOffset);
        }
        m_dispenser->Store(3);
    }
    if (AppController* c = controller())
        c->queueEvent(engine::ACE_CALIBRATION_COMPLETED);
    return 0;
}

// Queues the same event as finishAfterError; the two differ in the mark they leave on the wizard,
// cancelled here and stopped there.
int CCalibDispenserOffset::cancel()
{
    if (AppController* c = controller())
        c->queueEvent(engine::ACE_CALIBRATION_CANCELLED);
    markCancelled();
    return 0;
}

int CCalibDispenserOffset::finishAfterError()
{
    if (AppController* c = controller())
        c->queueEvent(engine::ACE_CALIBRATION_CANCELLED);
    markStopped();
    return 0;
}

// Finds the contact height of the pickup tool and then of the dispenser on the same spot, takes
// the Z offset from the difference, and places one dot. Every failed step puts up its error page
// and returns false at once, without undoing earlier steps. On success Z is at the safe point and
// the dispenser is caught again.
bool CCalibDispenserOffset::measureAndDispense()
{
    // Each step: refused -> its own text; a wait that fails -> kWaitError.
    auto fail = [this](const std::string& text) {
        showError(text);
        return false;
    };
    // A null object counts as a failed wait, and only a result of 1 as success.
    auto waited = [](sysObj* object, int32_t timeOut) { return object && object->wt(timeOut) == 1; };

    BHead* head = bondHead();
    linAx* x = headX();
    linAx* z = headZ();
    rtProc* process = head ? head->surfaceDetectProcess() : nullptr;
    Force* force = head ? head->getForce() : nullptr;
    Dispenser* dispenser = m_dispenser.get();
    if (!m_tool || !m_tool->isToolHolderPresent())
        return fail("No tool holder attached");
    if (!m_bonder || !head || !x || !z || !process || !force || !dispenser)
        return fail("Error Setting Calibration Parameter");

    const double overtravel = m_bonder->getOvertravel();
    const int32_t debounce = m_bonder->getDebounceTime();
    const double storedZ = dispenser->getDispenserNumber() == 2 ? dispenser->getZOffset2() : dispenser->getZOffset();
    // Above the reset height by the dispenser's reach, as the head's own moves take it: a
    // Z offset greater than the reset height stops at 0, not below the axis's travel.
    const double safeZ = std::max(0.0, m_bonder->getResetHeight() - storedZ);

    DispenseSettings s;
    const std::string missing = readSettings(dispenser->getCalibrationParList(), s);
    if (!missing.empty())
        return fail(missing);

    // The first refused setting ends the chain, and all of them share one error text. This runs
    // before any force is built or axis moved.
    if (!process->ParSet(engine::RT_SEARCH_VEL, s.searchVelocity) || !process->ParSet(engine::RT_SEARCH_HEIGHT, 0.0) ||
        !process->ParSet(engine::RT_MAX_DIST, z->travelGet()) || !process->ParSet(engine::RT_OVERTRAVEL, overtravel) ||
        !process->ParSet(engine::RT_ANTIBOUNCE, debounce) || !z->pntSet(kReleasePoint, s.releaseHeight) ||
        !z->pntSet(kSafePoint, safeZ))
        return fail("Error Setting Calibration Parameter");

    if (Assistant* a = assistant()) {
        const std::string typed = a->takeInput();
        char* end = nullptr;
        const double value = std::strtod(typed.c_str(), &end);
        // The whole text must be a finite number: "120" is taken, while "12a", "inf" or an empty
        // field keep the bonder's default.
        if (!typed.empty() && end && *end == '\0' && std::isfinite(value))
            m_measuringForce = value;
    }

    if (!force->build(m_measuringForce))
        return fail(kForceError);
    if (!waited(force, kForceWait))
        return fail(kWaitError);
    if (!force->apply(m_measuringForce))
        return fail(kForceError);
    if (!waited(force, kForceWait))
        return fail(kWaitError);
    // Caught for the tool's search, so that the tool makes the contact; it is released further
    // down for the dispenser's own search.
    if (!dispenser->catchDispenser())
        return fail(kDispenserError);
    if (!waited(dispenser, kDeviceWait))
        return fail(kWaitError);
    // Z goes to the safe point before each sideways move in this method, and again at the end
    // because dispenseDot then moves back to the camera position.
    if (!z->moveToPoint(kSafePoint))
        return fail(kZError);
    if (!waited(z, kDeviceWait))
        return fail(kWaitError);

    const std::string toolName = m_tool->getToolName().str();
    if (toolName.empty() || toolName == "Empty Tool")
        return fail("Couldn't measure Height with Empty PickUp Tool");

    // Shifts by the tool's offset so that the tool, not the camera, stands over the chosen spot.
    moveTo(x->curPosGet() + m_tool->getToolOffsetX(), stationY() + ySign() * m_tool->getToolOffsetY(), MVT_UNDEFINED,
           0, 0, 0);

    // Z above where the search begins.
    auto toSearchStart = [&]() {
        double start = 0.0;
        process->parGetLocked(engine::RT_SEARCH_HEIGHT, start);
        const double now = z->curPosGet();
        // If Z is already at or past the search height, the start is taken from the present
        // position instead of going back. With a search height of 0.0 and Z at 5.0 it becomes 5.0
        // + kSearchClearance.
        if (!(now < start))
            start = now + kSearchClearance;
        if (!z->absMove(start))
            return fail(kZError);
        if (!waited(z, kDeviceWait))
            return fail(kWaitError);
        return true;
    };
    // The process's end of search is given for each run (a simulated controller keeps it
    // for one run only).
    auto search = [&]() {
        if (!process->ParSet(engine::RT_MAX_DIST, z->travelGet()))
            return fail("Error Setting Calibration Parameter");
        if (!process->execute())
            return fail("Error while executing RT Process");
        if (!waited(process, kDeviceWait))
            return fail(kWaitError);
        return true;
    };

    if (!toSearchStart() || !search())
        return false;
    if (!z->moveToPoint(kSafePoint))
        return fail(kZError);
    if (!waited(z, kDeviceWait))
        return fail(kWaitError);
    // Kept now because the dispenser's search runs the same process and its result is read from
    // the same place.
    const double toolHeight = process->detectedPos();
    if (toolHeight < 0.0)
        return fail("Pickup tool height is negative");

    // Counted from the saved camera position, since the head now stands displaced by the tool
    // offset. The X and Y offsets are still the old ones; their error shows up as the dot's
    // distance from the camera.
    moveTo(m_cameraX + m_xOffset, m_cameraY + ySign() * m_yOffset, MVT_UNDEFINED, 0, 0, 0);
    if (!dispenser->releaseDispenser())
        return fail(kDispenserError);
    if (!waited(dispenser, kDeviceWait))
        return fail(kWaitError);

    if (!force->build(s.detectForce))
        return fail(kForceError);
    if (!waited(force, kForceWait))
        return fail(kWaitError);
    if (!toSearchStart())
        return false;
    if (!force->apply(s.detectForce))
        return fail(kForceError);
    if (!waited(force, kForceWait))
        return fail(kWaitError);
    if (!search())
        return false;

    // A contact above zero is checked on every machine: the dispense move goes below it.
    const double dispenserHeight = process->detectedPos();
    if (dispenserHeight < 0.0)
        return fail("Dispenser Height is negative");
    // The longer part touches at the smaller Z: tool contact at 52.0 and dispenser contact at 48.5
    // give an offset of 3.5. A negative result means the tool touches first, which is accepted
    // only on a dispenser machine.
    m_zOffset = toolHeight - dispenserHeight;
    if (m_zOffset < 0.0 && !m_dispensing)
        return fail("Z Offset is negative");

    // Stops short of the contact by the dispense height, for example 48.5 - 0.2 = 48.3. The
    // dispensing pressure is built while Z is still moving, and both are waited for before it is
    // applied.
    if (!z->absMove(dispenserHeight - s.dispenseHeight))
        return fail(kZError);
    if (!force->buildForDispenser(s.dispensePressure))
        return fail(kForceError);
    if (!waited(z, kDeviceWait) || !waited(force, kPressureWait))
        return fail(kWaitError);
    if (!force->applyToDispenser())
        return fail(kForceError);
    if (!waited(force, kPressureWait))
        return fail(kWaitError);

    const bool second = dispenser->getDispenserNumber() == 2;
    // The outlet is selected and waited for before dispOn, so the adhesive comes from the
    // dispenser being calibrated.
    if (!(second ? dispenser->dispSelect2() : dispenser->dispSelect1()))
        return fail(kDispenserError);
    if (!waited(dispenser, kSelectWait))
        return fail(kWaitError);
    if (!dispenser->dispOn())
        return fail(kDispenserError);
    if (!waited(dispenser, kSelectWait))
        return fail(kWaitError);
    sleepMs(s.dispenseTime);
    // The pressure released with the dispense: the force object idle again.
    if (!waited(force, kPressureWait))
        return fail(kWaitError);
    if (!dispenser->dispOff(s.reverseTime))
        return fail(kDispenserError);
    if (!waited(dispenser, kDeviceWait))
        return fail(kWaitError);
    // The needle stays at dispensing height for the dwell time, then rises to the release height
    // and pauses there before going up to the safe point.
    sleepMs(s.dwellTime);

    if (!z->moveToPoint(kReleasePoint))
        return fail(kZError);
    if (!waited(z, kDeviceWait))
        return fail(kWaitError);
    if (!dispenser->objSleep(s.releaseTime))
        return fail("Error while sleeping");
    if (!z->moveToPoint(kSafePoint))
        return fail(kZError);
    if (!waited(z, kDeviceWait))
        return fail(kWaitError);
    if (!dispenser->catchDispenser())
        return fail(kDispenserError);
    if (!waited(dispenser, kDeviceWait))
        return fail(kWaitError);
    return true;
}
