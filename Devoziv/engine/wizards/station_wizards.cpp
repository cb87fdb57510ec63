// The station teaching wizards: preciser, flipper input and output, flux, stamp, purge,
// dispose, wafer injector, wafer load/unload, the load/unload positions and the ultrasonic
// tool's closed angle.

#include "engine/wizards/station_wizards.h"

#include "com/devoziv_lib.h"
#include "engine/db/app_controller.h"
#include "engine/db/bhead.h"
#include "engine/db/bonder.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/db/par_list.h"
#include "engine/db/pup_tool.h"
#include "engine/db/tool_station.h"
#include "engine/db/wafer_device.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/core/engine_error.h"
#include "engine/devices/operator/assistant.h"
#include "engine/wizards/failure_page.h"
#include "engine/wizards/wizard_common.h"

#include <utility>

namespace {

using engine::wizard::kAxisWait;
using engine::wizard::kTouchWait;
// Handed to moveToPoint on head Z when the preciser or the flux wizard finishes with OK; it
// selects a point of the axis and is not a height to move to.
constexpr int32_t kPointResetHeight = 4;
constexpr const char* kSaved = "The coordinates were saved in the database, press \"OK\" to quit wizard.";
constexpr const char* kMeasurePrompt = "Press \"Next\" to measure Z coordinate";
constexpr const char* kTouchFailed = "An error occured during measuring Z coordinate";
constexpr const char* kMoveFailed = "The move to the station failed. Teach aborted.";
constexpr const char* kNotHomed = "The axes are not homed: their positions cannot be taken. Teach aborted.";

using engine::positionOf;

using engine::wizard::number;

// Starts an absolute move of one axis and waits up to timeOut for it. A null axis is passed over,
// so callers can hand in whatever axis pointer they hold without a check of their own.
void moveAndWait(linAx* axis, double target, int32_t timeOut)
{
    if (!axis)
        return;
    axis->absMove(target);
    axis->wt(timeOut);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// CStationTeach

CStationTeach::CStationTeach(Assistant* assistant, AppController* controller, int32_t states, const char* header,
                             int32_t locationMode)
    : ITeachMachine(assistant, controller, states, kTeachEvents, locationMode)
{
    // The constructor parameter hides the method of the same name, hence this->. The pointer may
    // be null, and then no page is prepared.
    Assistant* a = this->assistant();
    if (a && header) {
        a->setHeader(header);
        a->showButton(AB_CANCEL, 1);
        a->showButton(AB_NEXT, 1);
        a->showButton(AB_BACK, 0);
        a->showButton(AB_FINISH, 0);
    }
}

// Null without a controller as well as without a bonder, which is why the wizards test the result
// each time before they read or store a station.
Bonder* CStationTeach::bonder() const { return controller() ? controller()->getBonder() : nullptr; }

void CStationTeach::setMessage(const std::string& text)
{
    if (Assistant* a = assistant())
        a->setMessage(text);
}

// Callers put their new values on the bonder first and call this once afterwards, so the
// coordinates of one station go out in the same store.
void CStationTeach::storeStations()
{
    if (Bonder* b = bonder())
        b->bonderStationsParList()->Store(3);
}

// The flipper positions live in a parameter list of their own. A wizard that changed them through
// setFlipValue has to call this method, as storeStations writes a different list.
void CStationTeach::storeFlipStations()
{
    if (Bonder* b = bonder())
        b->flipStationParList()->Store(3);
}

// Only a result of exactly 1 from the move counts as arrival; any other value becomes false, which
// callers pass to abortOnMove or test together with the touch.
bool CStationTeach::moveToStation(double x, double y, int32_t hint)
{
    return moveWithButtonsDisabled(x, y, MVT_UNDEFINED, hint) == 1;
}

// Hands its argument back, so a page can write "if (!abortOnMove(...)) return 1;". The early
// return matters: going on would replace the error text with the normal prompt.
bool CStationTeach::abortOnMove(bool moved)
{
    if (!moved)
        showAbort(kMoveFailed);
    return moved;
}

// Has to run before positionOf is used on these axes for storing. It only puts up the page; the
// caller must also leave the machine in a state whose Finish cancels, usually with jumpTo.
bool CStationTeach::abortUnlessHomed(std::initializer_list<sysObj*> axes)
{
    if (homed(axes))
        return true;
    showAbort(kNotHomed);
    return false;
}

// Finish is the one button left, so the state in which the wizard stands afterwards needs an
// EV_FINISH cell that leads to cancel. Without such a cell the operator could not leave the page,
// and with the normal finish there the abort would be reported as a success.
void CStationTeach::showAbort(const std::string& text)
{
    if (Assistant* a = assistant()) {
        a->showButton(AB_CANCEL, 0);
        a->showButton(AB_BACK, 0);
        a->showButton(AB_NEXT, 0);
        a->showButton(AB_FINISH, 1);
        a->showError(text);
    }
}

// The counterpart of showAbort: the same Finish button, here captioned "OK", but used when the
// state reached answers EV_FINISH with the finishing action.
void CStationTeach::showSaved()
{
    setMessage(kSaved);
    if (Assistant* a = assistant()) {
        a->showButton(AB_CANCEL, 0);
        a->showButton(AB_NEXT, 0);
        a->setButtonText(AB_FINISH, "OK");
        a->showButton(AB_FINISH, 1);
    }
}

bool CStationTeach::toolReady(const char* noTool, const char* noHolder)
{
    PUpTool* tool = bondHead() ? bondHead()->getPUpTool() : nullptr;
    // A missing bond head or a missing tool object gives an empty name and so takes the same exit
    // as "Empty Tool". Past that test tool is not null, which the holder check below relies on.
    const std::string name = tool ? tool->getToolName().str() : std::string();
    if (name.empty() || name == "Empty Tool") {
        showAbort(noTool);
        return false;
    }
    if (!tool->isToolHolderPresent()) {
        showAbort(noHolder);
        return false;
    }
    return true;
}

// Starts the touch, waits for it to end and only then reads the height, since an earlier read
// would not belong to this touch. On failure z keeps the caller's value, so the result must be
// checked before z is used.
bool CStationTeach::touch(double& z)
{
    BHead* head = bondHead();
    if (!head || !head->touchSurface(0.0) || !head->wt(kTouchWait))
        return false;
    z = head->getTouchedHeight();
    return true;
}

// The offsets depend on how far the head is turned, so they are asked for at the T angle read now
// and must be fetched again after T has moved. Without a tool both are zero, and the corrected
// point equals the camera point.
void CStationTeach::toolCorrection(double& dx, double& dy)
{
    PUpTool* tool = bondHead() ? bondHead()->getPUpTool() : nullptr;
    const double t = positionOf(headT());
    dx = tool ? tool->getXCorrection(t) : 0.0;
    dy = tool ? tool->getYCorrection(t) : 0.0;
}

void CStationTeach::showMeasured(bool cancel)
{
    if (Assistant* a = assistant()) {
        // Undoes the enableButtons(0) with which the measuring steps lock the page during the move
        // and the touch.
        a->enableButtons(1);
        a->show();
        a->showButton(AB_FINISH, 1);
        a->showButton(AB_NEXT, 0);
        // The flipper wizard passes false because its values are already stored by then and its
        // measured state has no Cancel cell; the preciser and flux wizards pass true and have one.
        a->showButton(AB_CANCEL, cancel ? 1 : 0);
        a->setButtonText(AB_FINISH, "OK");
    }
}

// The event only tells the application about the end; it is the returned 0 that ends the wizard,
// where the page actions return 1 to go on.
int CStationTeach::finish()
{
    if (controller())
        controller()->queueEvent(engine::ACE_BONDER_STATION_TEACHING_FINISHED);
    return 0;
}

// Marks the run as cancelled before the event is queued, so that it counts as cancelled and not as
// finished. Abort pages come here too, through their Finish button.
int CStationTeach::cancel()
{
    markCancelled();
    if (controller())
        controller()->queueEvent(engine::ACE_BONDER_STATION_TEACHING_CANCELLED);
    return 0;
}

// ---------------------------------------------------------------------------------------
// The four-state wizards

CStationSimple::CStationSimple(Assistant* assistant, AppController* controller, const char* header)
    : CStationTeach(assistant, controller, kStates, header)
{
}

// Must be called from the constructor of the concrete class, as its last step. The first fire runs
// arrive, which is pure virtual here: while the CStationSimple constructor runs, the override does
// not exist yet. Members that arrive uses have to be set before the call.
void CStationSimple::begin()
{
    setCell(ST_START, EV_NEXT, this, ST_AT_STATION, [this] { return arrive(); }, {});
    setCell(ST_AT_STATION, EV_NEXT, this, ST_SAVED, [this] { return takePosition(); }, {});
    setCell(ST_AT_STATION, EV_CANCEL, this, ST_END, [this] { return cancel(); }, {});
    setCell(ST_AT_STATION, EV_FINISH, this, ST_END, [this] { return cancel(); }, {});  // the abort page
    setCell(ST_SAVED, EV_FINISH, this, ST_END, [this] { return finish(); }, {});
    // Runs arrive at once, so the head or table moves while the wizard is being constructed, and
    // the machine stands in ST_AT_STATION when the object is ready.
    fire(EV_NEXT);
}

CTeachStampStation::CTeachStampStation(Assistant* assistant, AppController* controller)
    : CStationSimple(assistant, controller, "Teaching Stamp Station Location")
{
    begin();
}

int CTeachStampStation::arrive()
{
    Bonder* b = bonder();
    setMessage("Moving to the expected location of stamp station...");
    // Without a bonder there is no stored target: the move is left out and the operator still gets
    // the prompt. After a failed move the return value 1 lets the machine enter ST_AT_STATION,
    // whose Finish cancels.
    if (b && !abortOnMove(moveToStation(b->getHeadStampingStationX(), b->getHeadStampingStationY(),
                                        JMH_Y_HEAD_CENTER)))
        return 1;
    setMessage("Move the camera to stamp station and press \"Next\".");
    return 1;
}

int CTeachStampStation::takePosition()
{
    if (!abortUnlessHomed({headX(), headY()})) {
        // The cell would otherwise lead to ST_SAVED, where Finish means finish() and would report
        // success although nothing was stored. Staying in ST_AT_STATION makes the OK of the abort
        // page a cancel.
        jumpTo(ST_AT_STATION);
        return 1;
    }
    // The hourglass brackets the store. The early return for axes that are not homed lies before
    // it, so the cursor is not switched on without being switched off again.
    if (controller())
        controller()->queueEvent(engine::ACE_HOURGLASS_CURSOR_ON);
    if (Bonder* b = bonder()) {
        b->setHeadStampingStationX(positionOf(headX()));
        b->setHeadStampingStationY(positionOf(headY()));
        storeStations();
    }
    if (controller())
        controller()->queueEvent(engine::ACE_HOURGLASS_CURSOR_OFF);
    showSaved();
    return 1;
}

CTeachPurgeStation::CTeachPurgeStation(Assistant* assistant, AppController* controller)
    : CStationSimple(assistant, controller, "Teaching Purge Station Location")
{
    begin();
}

int CTeachPurgeStation::arrive()
{
    Bonder* b = bonder();
    setMessage("Moving to the expected location of the purge station...");
    // Goes to the stored point without a tool offset, because this station is taught with the
    // camera. takePosition reads the head axes back in the same way, so both directions agree.
    if (b && !abortOnMove(moveToStation(b->getPurgeStationX(), b->getPurgeStationY(), JMH_Y_HEAD_CENTER)))
        return 1;
    setMessage("Place the camera above the purge station and press \"Next\".");
    return 1;
}

int CTeachPurgeStation::takePosition()
{
    if (!abortUnlessHomed({headX(), headY()})) {
        jumpTo(ST_AT_STATION);
        return 1;
    }
    // X and Y are set together and then stored once; there is no later step, so after this Next
    // the new position is in effect whether or not the operator has pressed OK.
    if (Bonder* b = bonder()) {
        b->setPurgeStationX(positionOf(headX()));
        b->setPurgeStationY(positionOf(headY()));
        storeStations();
    }
    showSaved();
    return 1;
}

CTeachDisposeStation::CTeachDisposeStation(Assistant* assistant, AppController* controller)
    : CStationSimple(assistant, controller, "Teaching Dispose Station Location")
{
    begin();
}

int CTeachDisposeStation::arrive()
{
    // Comes before the move because the target is computed from the offsets of the tool and the
    // operator judges the height by it. A failed check leaves its abort page up, and the machine
    // enters ST_AT_STATION, where Finish cancels.
    if (!toolReady("Empty tool. Teach aborted.", "Pickup tool holder sensor is off. Teach aborted."))
        return 1;
    Bonder* b = bonder();
    PUpTool* tool = bondHead() ? bondHead()->getPUpTool() : nullptr;
    setMessage("Moving to the expected location above the dispose station...");
    if (b && tool) {
        // The stored point is free of the tool offset, so the offset is added to bring the tool
        // there. With a stored X of 100 and an offset of 2.5 the head goes to 102.5.
        if (!abortOnMove(moveToStation(b->getDisposeStationX() + tool->getToolOffsetX(),
                                       b->getDisposeStationY() + tool->getToolOffsetY(), JMH_Y_HEAD_CURRENT)))
            return 1;
        // Z follows only after X and Y have arrived, and it is not started at all when that move
        // failed.
        moveAndWait(headZ(), b->getDisposeStationZ(), kAxisWait);
    }
    setMessage("Place the Pickup tool on the desired height above the dispose station and press \"Next\".");
    return 1;
}

int CTeachDisposeStation::takePosition()
{
    if (!abortUnlessHomed({headX(), headY(), headZ()})) {
        jumpTo(ST_AT_STATION);
        return 1;
    }
    Bonder* b = bonder();
    PUpTool* tool = bondHead() ? bondHead()->getPUpTool() : nullptr;
    if (b && tool) {
        // The reverse of the sum in arrive: a head standing at 102.5 with an offset of 2.5 stores
        // 100. Both places must keep opposite signs, or the station would shift by twice the
        // offset on each teach. Z is stored as read, as arrive applies no offset to it either.
        b->setDisposeStationX(positionOf(headX()) - tool->getToolOffsetX());
        b->setDisposeStationY(positionOf(headY()) - tool->getToolOffsetY());
        b->setDisposeStationZ(positionOf(headZ()));
        storeStations();
    }
    showSaved();
    return 1;
}

CTeachWaferInjectorStation::CTeachWaferInjectorStation(Assistant* assistant, AppController* controller)
    : CStationSimple(assistant, controller, "Teaching Wafer Injector Station Location")
{
    begin();
}

int CTeachWaferInjectorStation::arrive()
{
    Bonder* b = bonder();
    setMessage("Moving to the expected location of the wafer ejector station...");
    if (b) {
        // This station is kept in the bonder's wafer ejector fields. The focus axis is moved after
        // the head has arrived, so that the operator sees the station with the stored focus.
        if (!abortOnMove(moveToStation(b->getWaferEjectorX(), b->getWaferEjectorY(), JMH_Y_HEAD_CENTER)))
            return 1;
        moveAndWait(focus(), b->getWaferEjectorFocus(), kAxisWait);
    }
    setMessage("Place the camera above the wafer ejector station and press \"Next\".");
    return 1;
}

int CTeachWaferInjectorStation::takePosition()
{
    // The focus axis is checked along with X and Y because its position is stored as the third
    // coordinate of this station.
    if (!abortUnlessHomed({headX(), headY(), focus()})) {
        jumpTo(ST_AT_STATION);
        return 1;
    }
    if (Bonder* b = bonder()) {
        b->setWaferEjectorX(positionOf(headX()));
        b->setWaferEjectorY(positionOf(headY()));
        b->setWaferEjectorFocus(positionOf(focus()));
        storeStations();
    }
    showSaved();
    return 1;
}

CTeachWaferLoadStation::CTeachWaferLoadStation(Assistant* assistant, AppController* controller)
    : CStationSimple(assistant, controller, "Teaching Wafer Load/Unload Station Location")
{
    // The table is held for the life of the wizard, since both pages use it. This has to happen
    // before begin(), which runs arrive at once: with m_table still null the move would be left
    // out.
    if (Bonder* b = bonder())
        if ((m_table = b->getWaferDevice()))
            m_table->Remember();
    begin();
}

// Gives back the reference taken with Remember in the constructor; the member is cleared before
// Forget runs. If no wafer device was found there is nothing to release.
CTeachWaferLoadStation::~CTeachWaferLoadStation()
{
    if (m_table)
        std::exchange(m_table, nullptr)->Forget();
}

int CTeachWaferLoadStation::arrive()
{
    Bonder* b = bonder();
    setMessage("Moving to the expected location of wafer load/unload station...");
    // The table is moved directly and not through moveToStation, so the buttons have to be locked
    // here by hand and released after the wait.
    if (Assistant* a = assistant()) {
        a->enableButtons(0);
        a->show();
    }
    // Starts as true so that a missing bonder or table does not count as a failed move; the page
    // then simply asks the operator to position the table.
    bool moved = true;
    if (b && m_table) {
        moved = m_table->absMoveXYT(b->getWaferLoadUnloadStationX(), b->getWaferLoadUnloadStationY(),
                                    b->getWaferLoadUnloadStationT()) == 1;
        // The wait stands left of && on purpose: it runs even if the move call did not return 1,
        // and moved stays true only when both calls returned 1.
        moved = m_table->wt(-1) == 1 && moved;
    }
    // Buttons come back before the result is judged, because the abort page needs a Finish button
    // that can be pressed.
    if (Assistant* a = assistant()) {
        a->enableButtons(1);
        a->show();
    }
    if (!abortOnMove(moved))
        return 1;
    setMessage("Move Wafer X, Y, Theta to Load/Unload station and press \"Next\".");
    return 1;
}

int CTeachWaferLoadStation::takePosition()
{
    Bonder* b = bonder();
    if (m_table && !abortUnlessHomed({m_table->device(WaferDevice::DEV_X), m_table->device(WaferDevice::DEV_Y),
                                      m_table->device(WaferDevice::DEV_T)})) {
        jumpTo(ST_AT_STATION);
        return 1;
    }
    if (b && m_table) {
        // The coordinates come from the wafer table itself and not from the head axes, matching
        // the three axes checked above and the absMoveXYT call in arrive.
        b->setWaferLoadUnloadStationX(m_table->getCurPosX());
        b->setWaferLoadUnloadStationY(m_table->getCurPosY());
        b->setWaferLoadUnloadStationT(m_table->getCurPosT());
        storeStations();
    }
    showSaved();
    return 1;
}

// ---------------------------------------------------------------------------------------
// CTeachPreciserStation

CTeachPreciserStation::CTeachPreciserStation(Assistant* assistant, AppController* controller)
    : CStationTeach(assistant, controller, kStates, "Teaching Preciser Station Location")
{
    // Starts from the stored height, so m_z holds the bonder's value until a touch replaces it.
    if (Bonder* b = bonder())
        m_z = b->getPreciserStationZ();
    setCell(ST_START, EV_NEXT, this, ST_AT_STATION, &CTeachPreciserStation::arrive, nullptr);
    setCell(ST_AT_STATION, EV_NEXT, this, ST_POSITION_TAKEN, &CTeachPreciserStation::takePosition, nullptr);
    setCell(ST_AT_STATION, EV_CANCEL, this, ST_END, &CTeachPreciserStation::cancel, nullptr);
    setCell(ST_AT_STATION, EV_FINISH, this, ST_END, &CTeachPreciserStation::cancel, nullptr);  // the abort page
    setCell(ST_POSITION_TAKEN, EV_NEXT, this, ST_MEASURED, &CTeachPreciserStation::measureZ, nullptr);
    setCell(ST_POSITION_TAKEN, EV_CANCEL, this, ST_END, &CTeachPreciserStation::cancel, nullptr);
    setCell(ST_MEASURED, EV_CANCEL, this, ST_END, &CTeachPreciserStation::cancel, nullptr);
    setCell(ST_MEASURED, EV_FINISH, this, ST_END, &CTeachPreciserStation::done, nullptr);
    // The table must be complete before this call, which runs arrive and takes the wizard to its
    // first page.
    fire(EV_NEXT);
}

int CTeachPreciserStation::arrive()
{
    // The tool is needed two steps later, when measureZ touches the surface with it; checking now
    // spares the operator teaching X and Y in vain.
    if (!toolReady("Empty tool couldn't be used.", "Pickup tool holder sensor is off. Measurement aborted."))
        return 1;
    Bonder* b = bonder();
    setMessage("Moving to the expected location of Preciser station...");
    if (b && !abortOnMove(moveToStation(b->getPreciserStationX(), b->getPreciserStationY(), JMH_Y_HEAD_CURRENT)))
        return 1;
    setMessage("Move the camera to the Preciser station and press \"Next\".");
    return 1;
}

int CTeachPreciserStation::takePosition()
{
    if (!abortUnlessHomed({headX(), headY()})) {
        jumpTo(ST_AT_STATION);
        return 1;
    }
    // X and Y are only kept in the wizard here. The bonder is not changed before done(), so a
    // Cancel on this page or the next leaves the stored preciser station as it was.
    m_x = positionOf(headX());
    m_y = positionOf(headY());
    setMessage(kMeasurePrompt);
    return 1;
}

int CTeachPreciserStation::measureZ()
{
    if (Assistant* a = assistant()) {
        a->enableButtons(0);
        a->show();
    }
    double dx = 0.0, dy = 0.0;
    toolCorrection(dx, dy);
    // The operator aimed with the camera, so the head is shifted to bring the tool over the same
    // point: with m_x at 50 and dx at 1.2 it goes to 51.2. m_x and m_y themselves stay the camera
    // point, and that is what gets stored.
    const bool moved = moveToStation(m_x + dx, m_y + dy, JMH_Y_HEAD_CURRENT);
    double z = 0.0;
    // The order matters: when the move failed, touch is not called, so the tool is not lowered at
    // a wrong place.
    if (!moved || !touch(z)) {
        // No height of this station: the failure page, whose OK cancels; nothing stored.
        if (Assistant* a = assistant())
            a->enableButtons(1);
        showAbort("An error occurred during measuring Z coordinate");
        // ST_MEASURED would answer Finish with done(), which writes to the bonder; in
        // ST_AT_STATION the same button cancels.
        jumpTo(ST_AT_STATION);
        return 1;
    }
    m_z = z;
    m_zMeasured = true;
    setMessage("Teaching Preciser Station is successful\r\nX coordinate = " + number(m_x) +
               "\r\nY coordinate = " + number(m_y) + "\r\nZ coordinate = " + number(m_z));
    showMeasured(true);
    return 1;
}

int CTeachPreciserStation::done()
{
    // Without a measured Z the one stored before stays: an unmeasured height is never
    // written.
    if (Bonder* b = bonder()) {
        b->setPreciserStationX(m_x);
        b->setPreciserStationY(m_y);
        if (m_zMeasured)
            b->setPreciserStationZ(m_z);
        storeStations();
    }
    if (linAx* z = headZ())
        z->moveToPoint(kPointResetHeight);
    return finish();
}

// ---------------------------------------------------------------------------------------
// The flipper stations

namespace {

// The three station strings are the keys given to getFlipValue and setFlipValue, so changing one
// addresses another value; the other texts are only shown. The object is static because the wizard
// keeps a reference to it and not a copy.
const CTeachFlipperStation::Kind kFlipperInput{
    "Teaching Flipper Input Station Location",
    "Flipper Input Station X",
    "Flipper Input Station Y",
    "Flipper Input Station Z",
    "Moving to the expected location of Flippper Input station...",
    "Move the camera to Flippper Input station and press \"Next\".",
    "Teaching Flipper Input Station is successful",
    false,
};

// Besides its own keys and texts this kind sets the lock flag: once X and Y are taken,
// takePosition hides Cancel.
const CTeachFlipperStation::Kind kFlipperOutput{
    "Teaching Flipper Output Station Location",
    "Flipper Output Station X",
    "Flipper Output Station Y",
    "Flipper Output Station Z",
    "Moving to the expected location of FlipOut station...",
    "Move the camera to Flipper Output station and press \"Next\".",
    "Teaching Flipper Output Station is successful",
    true,
};

}  // namespace

CTeachFlipperStation::CTeachFlipperStation(Assistant* assistant, AppController* controller, const Kind& kind)
    : CStationTeach(assistant, controller, kStates, kind.header), m_kind(kind)
{
    setCell(ST_START, EV_NEXT, this, ST_AT_STATION, &CTeachFlipperStation::arrive, nullptr);
    setCell(ST_AT_STATION, EV_NEXT, this, ST_POSITION_TAKEN, &CTeachFlipperStation::takePosition, nullptr);
    // The ending cells name ST_START as their target because this wizard has no end state; cancel
    // and finish return 0, and that ends the run.
    setCell(ST_AT_STATION, EV_CANCEL, this, ST_START, &CTeachFlipperStation::cancel, nullptr);
    setCell(ST_POSITION_TAKEN, EV_NEXT, this, ST_MEASURED, &CTeachFlipperStation::measureZ, nullptr);
    setCell(ST_POSITION_TAKEN, EV_CANCEL, this, ST_START, &CTeachFlipperStation::cancel, nullptr);
    // The failure page's OK (a move or a measurement that failed).
    setCell(ST_AT_STATION, EV_FINISH, this, ST_START, &CTeachFlipperStation::cancel, nullptr);
    // State 3 has no name in the enum. measureZ jumps to it after a failure, and Finish is the
    // only event it answers, matching the single button showAbort leaves.
    setCell(3, EV_FINISH, this, ST_START, &CTeachFlipperStation::cancel, nullptr);
    setCell(ST_MEASURED, EV_FINISH, this, ST_START, &CTeachFlipperStation::finish, nullptr);
    fire(EV_NEXT);
}

int CTeachFlipperStation::arrive()
{
    Bonder* b = bonder();
    setMessage(m_kind.moving);
    // The same code serves input and output; only the keys in m_kind decide which of the two
    // stations is read.
    if (b && !abortOnMove(moveToStation(b->getFlipValue(m_kind.x), b->getFlipValue(m_kind.y), JMH_Y_HEAD_CURRENT)))
        return 1;
    setMessage(m_kind.prompt);
    return 1;
}

int CTeachFlipperStation::takePosition()
{
    if (!abortUnlessHomed({headX(), headY()})) {
        jumpTo(ST_AT_STATION);
        return 1;
    }
    // Stored with the measured Z: a station whose height belongs to another place is
    // never written.
    m_x = positionOf(headX());
    m_y = positionOf(headY());
    setMessage(kMeasurePrompt);
    if (m_kind.lockAfterTaking)
        if (Assistant* a = assistant())
            a->showButton(AB_CANCEL, 0);
    return 1;
}

int CTeachFlipperStation::measureZ()
{
    Bonder* b = bonder();
    double dx = 0.0, dy = 0.0;
    toolCorrection(dx, dy);
    if (Assistant* a = assistant()) {
        a->enableButtons(0);
        a->show();
    }
    const double x = m_x, y = m_y;
    const bool moved = moveToStation(x + dx, y + dy, JMH_Y_HEAD_CURRENT);
    double z = 0.0;
    // A missing bonder counts as a failure here, since a measured height would have nowhere to go.
    // Testing it first also means that no touch is started in that case.
    if (!b || !moved || !touch(z)) {
        if (Assistant* a = assistant())
            a->enableButtons(1);
        showAbort(kTouchFailed);
        jumpTo(3);  // its Finish cancels
        return 1;
    }
    // Reached only after a successful touch, so the three values always change together and are
    // stored once. A failure before this point leaves the old station complete.
    b->setFlipValue(m_kind.x, x);
    b->setFlipValue(m_kind.y, y);
    b->setFlipValue(m_kind.z, z);
    storeFlipStations();
    setMessage(std::string(m_kind.success) + "\r\nZ coordinate = " + number(z) + "\r\nX coordinate = " +
               number(x) + "\r\nY coordinate = " + number(y));
    showMeasured(false);
    return 1;
}

CTeachFlipperInputStation::CTeachFlipperInputStation(Assistant* assistant, AppController* controller)
    : CTeachFlipperStation(assistant, controller, kFlipperInput)
{
}

CTeachFlipperOutputStation::CTeachFlipperOutputStation(Assistant* assistant, AppController* controller)
    : CTeachFlipperStation(assistant, controller, kFlipperOutput)
{
}

// ---------------------------------------------------------------------------------------
// CTeachFluxStation

CTeachFluxStation::CTeachFluxStation(Assistant* assistant, AppController* controller)
    : CStationTeach(assistant, controller, kStates, "Teaching Flux Station Location")
{
    setCell(ST_START, EV_NEXT, this, ST_AT_STATION, &CTeachFluxStation::arrive, nullptr);
    setCell(ST_AT_STATION, EV_NEXT, this, ST_POSITION_TAKEN, &CTeachFluxStation::takePosition, nullptr);
    setCell(ST_AT_STATION, EV_CANCEL, this, ST_END, &CTeachFluxStation::cancel, nullptr);
    setCell(ST_AT_STATION, EV_FINISH, this, ST_END, &CTeachFluxStation::cancel, nullptr);  // the failure page
    setCell(ST_POSITION_TAKEN, EV_NEXT, this, ST_MEASURED, &CTeachFluxStation::measureZ, nullptr);
    setCell(ST_POSITION_TAKEN, EV_CANCEL, this, ST_END, &CTeachFluxStation::cancel, nullptr);
    setCell(ST_MEASURED, EV_CANCEL, this, ST_END, &CTeachFluxStation::cancel, nullptr);
    setCell(ST_MEASURED, EV_FINISH, this, ST_END, &CTeachFluxStation::done, nullptr);
    fire(EV_NEXT);
}

int CTeachFluxStation::arrive()
{
    Bonder* b = bonder();
    double dx = 0.0, dy = 0.0;
    toolCorrection(dx, dy);
    setMessage("Moving to the expected location of Flux station...");
    // Here the tool and not the camera is brought over the station. With a stored point of 80, 40
    // and corrections of 1.5 and 0.5 the head goes to 81.5, 39.5.
    if (b && !abortOnMove(moveToStation(b->getHeadFluxingStationX() + dx, b->getHeadFluxingStationY() - dy,
                                        JMH_Y_HEAD_CURRENT)))
        return 1;
    setMessage("Move the PU tool above the Flux station and press \"Next\".");
    return 1;
}

int CTeachFluxStation::takePosition()
{
    if (!abortUnlessHomed({headX(), headY()})) {
        jumpTo(ST_AT_STATION);
        return 1;
    }
    // The corrections are fetched anew because T may have been turned since arrive. At an
    // unchanged angle the lines below undo its shift: 81.5, 39.5 is stored as 80, 40.
    double dx = 0.0, dy = 0.0;
    toolCorrection(dx, dy);
    if (Bonder* b = bonder()) {
        // The camera-equivalent point of where the tool stands.
        b->setHeadFluxingStationX(positionOf(headX()) - dx);
        b->setHeadFluxingStationY(positionOf(headY()) + dy);
        // X and Y are stored at this step, before the height is known, so a later Cancel or a
        // failed touch does not bring the previous ones back.
        storeStations();
    }
    setMessage(kMeasurePrompt);
    return 1;
}

int CTeachFluxStation::measureZ()
{
    if (Assistant* a = assistant()) {
        a->enableButtons(0);
        a->show();
    }
    Bonder* b = bonder();
    double z = 0.0;
    // No move comes before the touch: takePosition was confirmed with the tool itself above the
    // station, so it already stands where the height is wanted.
    if (!b || !touch(z)) {
        if (Assistant* a = assistant())
            a->enableButtons(1);
        showAbort(kTouchFailed);
        jumpTo(ST_AT_STATION);
        return 1;
    }
    b->setHeadFluxingStationZ(z);
    storeStations();
    // X and Y are read back from the bonder because this wizard keeps no copy of them; they are
    // the stored camera point and not the present head position.
    setMessage("Teaching Fluxer Station is successful\r\nX coordinate = " + number(b->getHeadFluxingStationX()) +
               "\r\nY coordinate = " + number(b->getHeadFluxingStationY()) + "\r\nZ coordinate = " + number(z));
    showMeasured(true);
    return 1;
}

// X, Y and Z have been stored by the earlier steps, so OK only sends head Z to its point and ends
// the wizard.
int CTeachFluxStation::done()
{
    if (linAx* z = headZ())
        z->moveToPoint(kPointResetHeight);
    return finish();
}

// ---------------------------------------------------------------------------------------
// CTeachLoadStation

CTeachLoadStation::CTeachLoadStation(Assistant* assistant, AppController* controller)
    : CStationTeach(assistant, controller, kStates, "Teaching Load/Unload Station Location")
{
    if (Bonder* b = bonder()) {
        m_puAxis = b->getPUAxis();
        m_whAxis = b->getWHAxis();
    }
    setCell(ST_START, EV_NEXT, this, ST_PU_AXIS, &CTeachLoadStation::movePickUpAxis, nullptr);
    setCell(ST_PU_AXIS, EV_NEXT, this, ST_WH_AXIS, &CTeachLoadStation::moveWorkHolderAxis, nullptr);
    setCell(ST_WH_AXIS, EV_NEXT, this, ST_HEAD, &CTeachLoadStation::moveHead, nullptr);
    setCell(ST_HEAD, EV_NEXT, this, ST_SAVED, &CTeachLoadStation::takePosition, nullptr);
    // These pages get no Finish cell. A failure page, which offers nothing but Finish, therefore
    // has to be shown in ST_SAVED with m_failed set.
    for (int32_t state : {ST_PU_AXIS, ST_WH_AXIS, ST_HEAD})
        setCell(state, EV_CANCEL, this, ST_END, &CTeachLoadStation::cancel, nullptr);
    setCell(ST_SAVED, EV_FINISH, this, ST_END, &CTeachLoadStation::close, nullptr);
    fire(EV_NEXT);
}

void CTeachLoadStation::moveStationAxis(linAx* axis, double target)
{
    if (Assistant* a = assistant()) {
        a->enableButtons(0);
        a->show();
    }
    Equipment* root = engine::equipmentRoot();
    // On one machine type the axis is not driven and the operator brings it to the station alone.
    // If the equipment root is not available, the axis is moved as usual.
    if (!(root && root->isPelsiraMachine()))
        moveAndWait(axis, target, kAxisWait);
    if (Assistant* a = assistant()) {
        a->enableButtons(1);
        a->show();
    }
}

int CTeachLoadStation::movePickUpAxis()
{
    Bonder* b = bonder();
    setMessage("Moving to the expected location of pick up axis load/unload station...");
    // The 0.0 is no real target: without a bonder the constructor found no axis either, and
    // moveAndWait passes over a null axis.
    moveStationAxis(m_puAxis, b ? b->getPickUpAxisLoadUnloadStation() : 0.0);
    setMessage("Move pick up axis to its load/unload station and press \"Next\".");
    return 1;
}

int CTeachLoadStation::moveWorkHolderAxis()
{
    Bonder* b = bonder();
    // Each Next first takes the position of the page just left, so the pick-up axis is read here,
    // after the operator has adjusted it and before the next axis moves.
    m_pu = positionOf(m_puAxis);
    setMessage("Moving to the expected location of work holder axis load/unload station...");
    moveStationAxis(m_whAxis, b ? b->getWorkHolderAxisLoadUnloadStation() : 0.0);
    setMessage("Move work holder axis to its load/unload station and press \"Next\".");
    return 1;
}

int CTeachLoadStation::moveHead()
{
    Bonder* b = bonder();
    // Reads the work-holder axis as the operator left it. Whether it was homed is checked in
    // takePosition, before the value is stored.
    m_wh = positionOf(m_whAxis);
    setMessage("Moving to the expected location of head load/unload station...");
    if (b && !abortOnMove(moveToStation(b->getHeadLoadUnloadStationX(), b->getHeadLoadUnloadStationY(),
                                        JMH_Y_HEAD_CENTER))) {
        m_failed = true;  // the failure page's OK cancels
        // Without this the wizard would stand in ST_HEAD, which has no answer to Finish, the only
        // button on the failure page. In ST_SAVED that button runs close, which cancels because of
        // m_failed.
        jumpTo(ST_SAVED);
        return 1;
    }
    setMessage("Move the head to its load/unload station and press \"Next\".");
    return 1;
}

int CTeachLoadStation::close() { return m_failed ? cancel() : finish(); }

int CTeachLoadStation::takePosition()
{
    if (!abortUnlessHomed({m_puAxis, m_whAxis, headX(), headY()})) {
        // No jumpTo is needed, as the cell already leads to ST_SAVED; the flag alone turns the OK
        // there into a cancel.
        m_failed = true;
        return 1;
    }
    if (Bonder* b = bonder()) {
        // The two station axes use the values taken on earlier pages, while the head is read now.
        // All four are set before the single store, so a Cancel on an earlier page changes
        // nothing.
        b->setPickUpAxisLoadUnloadStation(m_pu);
        b->setWorkHolderAxisLoadUnloadStation(m_wh);
        b->setHeadLoadUnloadStationX(positionOf(headX()));
        b->setHeadLoadUnloadStationY(positionOf(headY()));
        storeStations();
    }
    showSaved();
    return 1;
}

// ---------------------------------------------------------------------------------------
// CCalibrationTeach

CCalibrationTeach::CCalibrationTeach(Assistant* assistant, AppController* controller, int32_t states)
    : ITeachMachine(assistant, controller, states, kTeachEvents, engine::LOCATION_NONE)
{
}

// Ends what openPages started with start(). A derived destructor runs before this one, so its axis
// and slot are released while the assistant is still open.
CCalibrationTeach::~CCalibrationTeach()
{
    engine::wizard::stopAssistant(assistant());
}

void CCalibrationTeach::openPages(const char* header)
{
    if (Assistant* a = assistant()) {
        a->start();
        a->reset();
        a->setButtonVisible(AB_CANCEL, 1);
        a->setButtonVisible(AB_NEXT, 1);
        a->setButtonVisible(AB_FINISH, 0);
        a->setButtonVisible(AB_BACK, 0);
        a->setHeader(header);
    }
}

void CCalibrationTeach::showNextAndCancel()
{
    if (Assistant* a = assistant()) {
        a->setButtonText(AB_NEXT, "Next");
        a->setButtonText(AB_CANCEL, "Cancel");
        a->setButtonVisible(AB_NEXT, 1);
        a->setButtonVisible(AB_CANCEL, 1);
    }
}

void CCalibrationTeach::showFinished(const std::string& text)
{
    if (Assistant* a = assistant()) {
        a->setButtonText(AB_FINISH, "OK");
        a->setButtonVisible(AB_FINISH, 1);
        a->setButtonVisible(AB_NEXT, 0);
        a->setButtonVisible(AB_CANCEL, 0);
        a->setMessage(text);
        // Publishes last, so that caption, buttons and text appear together.
        a->show();
    }
}

int CCalibrationTeach::finish()
{
    if (controller())
        controller()->queueEvent(engine::ACE_TEACHING_FINISHED);
    return 0;
}

// The same order as in CStationTeach::cancel, but with the events of the calibrations, which
// listeners can tell apart from station teaching.
int CCalibrationTeach::cancel()
{
    markCancelled();
    if (controller())
        controller()->queueEvent(engine::ACE_TEACHING_CANCELLED);
    return 0;
}

// ---------------------------------------------------------------------------------------
// CTeachUltrasonicAngle

CTeachUltrasonicAngle::CTeachUltrasonicAngle(Assistant* assistant, AppController* controller)
    : CCalibrationTeach(assistant, controller, kStates)
{
    if (Assistant* a = this->assistant())
        a->setMessage("");
    if (BHead* head = bondHead()) {
        if (ToolStation* station = head->getToolStation())
            m_slot = station->getSlot(PtString("Ultrasonic"));
        if ((m_theta = head->getTAxis()))
            m_theta->Remember();
    }
    // The pages must be open before the first fire at the end, because homeTheta writes its prompt
    // on them.
    openPages("Teaching Ultrasonic Angle");
    setCell(ST_START, EV_NEXT, this, ST_CLOSING, &CTeachUltrasonicAngle::homeTheta, nullptr);
    setCell(ST_CLOSING, EV_NEXT, this, ST_DONE, &CTeachUltrasonicAngle::takeAngle, nullptr);
    setCell(ST_CLOSING, EV_CANCEL, this, ST_START, &CTeachUltrasonicAngle::cancel, nullptr);
    // State 2 is the unnamed failure state that takeAngle jumps to; its Finish cancels, while the
    // Finish of ST_DONE reports success.
    setCell(2, EV_FINISH, this, ST_START, &CTeachUltrasonicAngle::cancel, nullptr);
    setCell(ST_DONE, EV_FINISH, this, ST_START, &CTeachUltrasonicAngle::finish, nullptr);
    fire(EV_NEXT);
}

CTeachUltrasonicAngle::~CTeachUltrasonicAngle()
{
    if (m_theta)
        std::exchange(m_theta, nullptr)->Forget();
    if (m_slot)
        std::exchange(m_slot, nullptr)->Forget();
}

int CTeachUltrasonicAngle::homeTheta()
{
    showNextAndCancel();
    if (m_theta) {
        // Theta is homed and waited for before the prompt appears, so the operator starts turning
        // only when the axis has its reference and is no longer moving by itself.
        m_theta->init(nullptr);
        m_theta->wt(-1);
    }
    if (Assistant* a = assistant()) {
        a->setMessage("Please rotate Theta to move Ultrasonic Tool to closed position");
        a->show();
    }
    return 1;
}

int CTeachUltrasonicAngle::takeAngle()
{
    if (!homed({m_theta})) {  // a theta not homed reads no angle
        engine::showFailurePage(assistant(), "The axes are not homed: their positions cannot be taken. Teach aborted.",
                                {.finishCaption = "OK"});
        jumpTo(2);  // its Finish cancels
        return 1;
    }
    // Read once, so that the angle stored in the slot and the one shown to the operator are the
    // same number.
    const double angle = positionOf(m_theta);
    if (m_slot)
        m_slot->setField(&ToolSlot::m_angle, angle);  // stored at once
    showFinished("Calibration is finished successfully\r\nCurrent Ultrasonic Angle =  " + number(angle) +
                 "\r\nPress \"OK\" to finish");
    return 1;
}
