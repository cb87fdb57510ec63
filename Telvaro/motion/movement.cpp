/*
 * Keeps the axis slots current and carries out jogs, stops and jumps on them. Stop events, the
 * move timer and Update lead to readCoord, which stores a coordinate in the slot's CAxisInfo; the
 * host is then told through OnAxisInfoUpdate. m_refs holds the event-bound axes and m_slots what
 * is displayed, so SetWafer can point slots at the wafer table without touching the event
 * bindings. m_isWafer decides whether readings and moves go to an axis or to the wafer device.
 * Init has to bind the axes before the rest can work.
 */
#include "motion/movement.h"

#include "com/devoziv_lib_sinks.h"
#include "mainframe/server_calls.h"
#include "shell/error_box.h"
#include "shell/form_timer.h"
#include "shell/forms.h"
#include "shell/globals.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <string>

namespace telvaro {

namespace {

// Forwards one axis' moving and stopped events to the movement class on the GUI thread;
// cut off (detach) before the class lets go of it.
class AxisEvents final : public _IAxisEventsSink {
public:
    AxisEvents(CMovement* owner, int reference) : m_owner(owner), m_reference(reference) {}
    HRESULT AxisMoving() override { return forward(true); }
    HRESULT AxisStopped() override { return forward(false); }
    void detach() { m_owner.store(nullptr); }

private:
    HRESULT forward(bool moving)
    {
        // Loaded once, so the test and the call use the same pointer even if detach runs in
        // between.
        if (CMovement* owner = m_owner.load()) owner->axisEvent(m_reference, moving);
        return S_OK;
    }
    std::atomic<CMovement*> m_owner;
    int m_reference;
};

// The display slot of each event-bound reference (X, Y, Z, theta, work-holder Y, pick-up
// Y, focus, elevator).
constexpr int32_t kBoundSlot[] = {0, 1, 2, 3, 4, 5, 6, 2};

double axisValue(IAxis* axis, HRESULT (IAxis::*get)(double*), std::string_view call)
{
    required(comrt::ComPtr<IAxis>(axis), call);
    double value = 0.0;
    check((axis->*get)(&value), call);
    return value;
}

double waferPos(IWaferDevice* wafer, HRESULT (IWaferDevice::*get)(double*), std::string_view call)
{
    if (!wafer) throw RuntimeError(kObjectNotSet, QStringLiteral("Object variable not set"), qtext(call));
    double value = 0.0;
    check((wafer->*get)(&value), call);
    return value;
}

// The wafer table's current position on its X, Y or theta ('X', 'Y', 'T') axis.
double waferCoord(IWaferDevice* wafer, char axis)
{
    switch (axis) {
    case 'X': return waferPos(wafer, &IWaferDevice::get_curPosX, "IWaferDevice::curPosX");
    case 'Y': return waferPos(wafer, &IWaferDevice::get_curPosY, "IWaferDevice::curPosY");
    default: return waferPos(wafer, &IWaferDevice::get_curPosT, "IWaferDevice::curPosT");
    }
}

bool moving(IAxis* axis)
{
    return flag(axis, &IAxis::isMoving, "IAxis::isMoving");
}

// The error number of a table that did not stop in time (the runtime's "invalid procedure
// call").
constexpr int32_t kStillMoving = 5;

bool waferMoving(IWaferDevice* wafer)
{
    return flag(wafer, &IWaferDevice::get_isMoving, "IWaferDevice::isMoving");
}

// Runs body; a failure goes to the error box and ends the operation.
template <class Body>
void trapped(const char* procedure, Body&& body)
{
    trapErrors(std::string("CMovement.").append(procedure), std::forward<Body>(body));
}

std::unique_ptr<CMovement>& instance()
{
    static std::unique_ptr<CMovement> movement;
    return movement;
}

}  // namespace

CMovement& g_Movement()
{
    auto& movement = instance();
    if (!movement) movement = std::make_unique<CMovement>();
    return *movement;
}

// Empties the object but does not delete it, so references from g_Movement stay valid; a new Init
// is needed before it works again.
void releaseMovement()
{
    if (auto& movement = instance()) movement->release();
}

// The records are made once here and rebinding changes their contents, so a pointer from
// GetAxisInfo keeps following its slot.
CMovement::CMovement()
{
    for (auto& s : m_slots)
        s = std::make_shared<CAxisInfo>();
}

CMovement::~CMovement()
{
    release();
}

// Cuts the event path first: the subscription ends, then the sink loses its owner, and then sink
// and axis go. In the reverse order an event could still reach an object that is being taken down.
// The destructor may call this a second time; it then finds null sinks and skips them.
void CMovement::release()
{
    for (int i = 0; i < RefCount; ++i) {
        m_subscriptions[i].reset();
        // The sink was stored as IUnknown by way of _IAxisEvents, so the casts go back along the
        // same path.
        if (m_sinks[i]) static_cast<AxisEvents*>(static_cast<_IAxisEvents*>(m_sinks[i].get()))->detach();
        m_sinks[i] = nullptr;
        m_refs[i] = nullptr;
    }
    for (auto& s : m_slots)
        s->Axis = nullptr;
    m_wafer = nullptr;
    m_wchElevator = nullptr;
    m_config = nullptr;
    m_live = nullptr;
    m_timer = nullptr;
    m_viewer = nullptr;
    m_sim = nullptr;
}

// Accepts slots 0 to kSlotCount - 1 and, where the caller allows it, AX_WAFER while in wafer mode.
// AX_WAFER has no record of its own, so slot() and GetAxisInfo do not allow it.
void CMovement::requireSlot(int32_t number, bool allowWaferY) const
{
    if (number >= 0 && number < kSlotCount) return;
    if (allowWaferY && m_isWafer && number == AX_WAFER) return;
    throw RuntimeError(kSubscriptOutOfRange, QStringLiteral("Subscript out of range"), QStringLiteral("CMovement"));
}

CAxisInfo& CMovement::slot(int32_t number) const
{
    requireSlot(number, false);
    return *m_slots[static_cast<size_t>(number)];
}

std::shared_ptr<CAxisInfo> CMovement::GetAxisInfo(int32_t number) const
{
    requireSlot(number, false);
    return m_slots[static_cast<size_t>(number)];
}

bool CMovement::overlayShown() const
{
    return g_VisionEnabled && g_InterfaceUpdating && m_live;
}

comrt::ComPtr<IAxis> CMovement::configAxis(enLLDObj id)
{
    required(m_config, "IEquipment::LLDConfig");
    comrt::ComPtr<IAxis> axis;
    check(m_config->getAxis(id, axis.put()), "ILLDConfigurator::getAxis");
    return axis;
}

// Makes axis the event source for ref. The old subscription and sink are cut before the new axis
// is stored, so a replaced axis can't report under this reference. A null axis leaves the
// reference unbound, as for the elevator when the equipment has no WCH.
void CMovement::bindRef(Ref ref, comrt::ComPtr<IAxis> axis)
{
    m_subscriptions[ref].reset();
    if (m_sinks[ref]) static_cast<AxisEvents*>(static_cast<_IAxisEvents*>(m_sinks[ref].get()))->detach();
    m_sinks[ref] = nullptr;
    m_refs[ref] = std::move(axis);
    if (!m_refs[ref]) return;
    comrt::ComPtr<AxisEvents> sink = comrt::make<AxisEvents>(this, int(ref));
    m_sinks[ref] = comrt::ComPtr<IUnknown>(static_cast<_IAxisEvents*>(sink.get()));
    m_subscriptions[ref] = comrtqt::EventSubscription(m_refs[ref].get(), _IAxisEvents::iid, m_sinks[ref].get());
}

// Fetches the axes from the server, subscribes to their events, then fills slots 0 to 6 from them;
// the slots copy m_refs, so bindRef must come first. A failure ends the rest and leaves what was
// bound before it in place.
void CMovement::Init(IEquipment* equipment, FormTimer* MTimer, SceneNodeViewer* My3DViewer, int32_t hWnd)
{
    trapped("Init", [&] {
        if (!equipment) throw RuntimeError(kObjectNotSet, QStringLiteral("Object variable not set"), "CMovement.Init");
        // Taken once here: g_WaferDevice has to be set before Init, and a later change is not seen
        // until the next Init.
        m_wafer = g_WaferDevice;
        m_live = nullptr;
        check(equipment->get_LiveVideoWin(hWnd, m_live.put()), "IEquipment::LiveVideoWin");
        m_config = nullptr;
        check(equipment->get_LLDConfig(m_config.put()), "IEquipment::LLDConfig");
        comrt::ComPtr<IBonder> bonder;
        check(equipment->get_Bonder(bonder.put()), "IEquipment::Bonder");
        required(bonder, "IEquipment::Bonder");
        comrt::ComPtr<IBHead> head;
        check(bonder->get_Head(head.put()), "IBonder::Head");
        required(head, "IBonder::Head");
        auto take = [](auto* object, auto get, const char* call) {
            comrt::ComPtr<IAxis> axis;
            check((object->*get)(axis.put()), call);
            return axis;
        };
        bindRef(RefX, take(head.get(), &IBHead::get_XAxis, "IBHead::XAxis"));
        bindRef(RefY, take(head.get(), &IBHead::get_YAxis, "IBHead::YAxis"));
        bindRef(RefZ, take(head.get(), &IBHead::get_ZAxis, "IBHead::ZAxis"));
        bindRef(RefT, take(head.get(), &IBHead::get_CurrentTAxis, "IBHead::CurrentTAxis"));
        bindRef(RefFocus, take(head.get(), &IBHead::get_FocusAxis, "IBHead::FocusAxis"));
        bindRef(RefWhY, take(bonder.get(), &IBonder::get_WHAxis, "IBonder::WHAxis"));
        bindRef(RefPuY, take(bonder.get(), &IBonder::get_PUAxis, "IBonder::PUAxis"));
        comrt::ComPtr<IWCH> wch;
        check(equipment->get_WCH(wch.put()), "IEquipment::WCH");
        bindRef(RefZElevator, wch ? take(wch.get(), &IWCH::get_AxisZEl, "IWCH::AxisZEl") : nullptr);

        BindSlotAxis(6, m_refs[RefFocus]);
        BindSlotAxis(0, m_refs[RefX]);
        BindSlotAxis(1, m_refs[RefY]);
        BindSlotAxis(2, m_refs[RefZ]);
        BindSlotAxis(3, m_refs[RefT]);
        BindSlotAxis(4, m_refs[RefWhY]);
        BindSlotAxis(5, m_refs[RefPuY]);

        m_timer = MTimer;
        if (m_timer) m_timer->setEnabled(false);
        m_viewer = My3DViewer;
    });
}

// Points slots 0, 1 and 3 at the wafer table's axes or back at the head's, and slot 2 at the
// elevator in wafer mode with isWCH. Slots 4 to 6 keep their axes, and the event bindings do not
// change. An error from configAxis goes to the caller, with the mode flags already set.
void CMovement::SetWafer(bool isWafer, bool isWCH)
{
    // Set before the binding, because BindSlotAxis reads the position at once and readCoord picks
    // its source by this flag.
    m_isWafer = isWafer;
    m_isWCH = isWCH;
    if (isWafer) {
        BindSlotAxis(0, configAxis(LLD_O_AXIS_WAFER_X));
        BindSlotAxis(1, configAxis(LLD_O_AXIS_WAFER_Y));
        BindSlotAxis(3, configAxis(LLD_O_AXIS_WAFER_T));
        BindSlotAxis(2, isWCH ? m_refs[RefZElevator] : m_refs[RefZ]);
    } else {
        BindSlotAxis(0, m_refs[RefX]);
        BindSlotAxis(1, m_refs[RefY]);
        BindSlotAxis(3, m_refs[RefT]);
        BindSlotAxis(2, m_refs[RefZ]);
    }
    Update();
}

void CMovement::CurrentTAxisChanged(IEquipment* equipment)
{
    required(comrt::ComPtr<IEquipment>(equipment), "g_Equipment");
    comrt::ComPtr<IBonder> bonder;
    check(equipment->get_Bonder(bonder.put()), "IEquipment::Bonder");
    required(bonder, "IEquipment::Bonder");
    comrt::ComPtr<IBHead> head;
    check(bonder->get_Head(head.put()), "IBonder::Head");
    required(head, "IBonder::Head");
    comrt::ComPtr<IAxis> axis;
    check(head->get_CurrentTAxis(axis.put()), "IBHead::CurrentTAxis");
    bindRef(RefT, axis);
    BindSlotAxis(3, m_refs[RefT]);
}

// An axis that is not initialised yet is stored but not read, so the slot keeps its old coordinate
// and travel and the host is not told.
void CMovement::BindSlotAxis(int32_t number, const comrt::ComPtr<IAxis>& axis)
{
    trapped("BindSlotAxis", [&] {
        CAxisInfo& s = slot(number);
        s.Axis = axis;
        if (axis && flag(axis.get(), &IAxis::isInit, "IAxis::isInit")) {
            RefreshSlot(number);
            if (m_host) m_host->OnAxisInfoUpdate(number);
        }
    });
}

// In wafer mode X, Y and theta come from the wafer device, whose positions count from the table's
// middle, while slots 2 and 6 are still read from their own axis. Slots 4 and 5 then keep their
// last value.
void CMovement::readCoord(int32_t number)
{
    CAxisInfo& s = slot(number);
    if (!m_isWafer || number == 2 || number == 6) {
        s.setCoord(axisValue(s.Axis.get(), &IAxis::get_curPos, "IAxis::curPos"));
        return;
    }
    switch (number) {
    case 0:
        s.setCoord(waferCoord(m_wafer.get(), 'X'));
        break;
    case 1:
        s.setCoord(waferCoord(m_wafer.get(), 'Y'));
        break;
    case 3:
        s.setCoord(waferCoord(m_wafer.get(), 'T'));
        break;
    default:
        break;  // the tables keep their last reading in wafer mode
    }
}

void CMovement::RefreshSlot(int32_t number)
{
    trapped("RefreshSlot", [&] {
        CAxisInfo& s = slot(number);
        if (!s.Axis) return;
        s.Travel = axisValue(s.Axis.get(), &IAxis::get_travel, "IAxis::travel");
        readCoord(number);
    });
}

// The trap covers one slot, so a failed reading skips the host's notice for that slot and Update
// goes on to the next.
void CMovement::ReadSlotPosition(int32_t number)
{
    trapped("ReadSlotPosition", [&] {
        readCoord(number);
        if (m_host) m_host->OnAxisInfoUpdate(number);
    });
}

// The timer polls positions during a move. It is started here when the host says the move is a
// manual one, and OnMainMoveTimer switches it off again.
void CMovement::SlotMoving(int32_t number)
{
    trapped("SlotMoving", [&] {
        slot(number).IsInMotion = true;
        if (m_host && m_host->IsAxisMovedManual() && m_timer) m_timer->setEnabled(true);
    });
}

// Reads the coordinate once more, so the display ends on the resting position even if the timer
// was not running.
void CMovement::SlotStopped(int32_t number)
{
    trapped("SlotStopped", [&] {
        slot(number).IsInMotion = false;
        readCoord(number);
        if (m_host) m_host->OnAxisInfoUpdate(number);
    });
}

bool CMovement::IsAnyAxisMoving()
{
    for (const auto& axis : m_refs)
        if (moving(axis.get())) return true;
    return false;
}

// Scales a coordinate to scene units by its share of the travel: at 50 of 200 the result is a
// quarter of kSceneLength. Travel starts as 1.0, so a slot not yet read does not divide by zero,
// and a trapped error gives 0.
float CMovement::ScenePosition(int32_t number)
{
    float result = 0.0f;
    trapped("ScenePosition", [&] {
        const CAxisInfo& s = slot(number);
        result = static_cast<float>(kSceneLength[number] * s.Coord() / s.Travel);
    });
    return result;
}

// Maps the event's reference to its slot; Z and the elevator both end in slot 2. SlotStopped runs
// before the overlay is drawn, so RelCoord is the fresh reading. Focus has no place in the overlay
// and leaves early.
void CMovement::axisEvent(int reference, bool isMoving)
{
    if (reference < 0 || reference >= RefCount) return;
    const int32_t number = kBoundSlot[reference];
    if (isMoving) {
        SlotMoving(number);
        return;
    }
    SlotStopped(number);
    if (reference == RefFocus || !overlayShown()) return;
    trapped("AxisStopped", [&] {
        check(m_live->displayAxisCoord(static_cast<AxisName>(number), slot(number).RelCoord()),
              "ILiveVideoWin::displayAxisCoord");
        if (reference == RefZElevator) {
            // The elevator has put a wafer on the table: the jog panel turns to the wafer.
            if (m_host) m_host->tbrMachCntr_ButtonMenuClick("Head", 2);
            DoEvents();
        }
    });
}

// Jogs one axis by a step, or with isInfiniteMove towards the end of its travel, until it arrives
// or is stopped. A request while the axis or table is still moving is dropped, not queued. Outside
// wafer mode, and for slots 2 and 6, the slot's own axis is driven; otherwise the wafer device is.
void CMovement::MoveAxis(int32_t number, bool isPositiveDirection, bool isSlowMove, bool isInfiniteMove)
{
    trapped("MoveAxis", [&] {
        requireSlot(number, true);
        const double step = isSlowMove ? 0.001 : 0.05;
        if (!m_isWafer || number == 2 || number == 6) {
            IAxis* axis = slot(number).Axis.get();
            if (moving(axis)) return;
            VARIANT_BOOL accepted = VARIANT_FALSE;
            if (isInfiniteMove) {
                const double target = isPositiveDirection ? axisValue(axis, &IAxis::get_travel, "IAxis::travel") : 0.0;
                const double vel = isSlowMove ? axisValue(axis, &IAxis::get_slowVel, "IAxis::slowVel")
                                              : axisValue(axis, &IAxis::get_fastVel, "IAxis::fastVel");
                const double acc = isSlowMove ? axisValue(axis, &IAxis::get_slowAcc, "IAxis::slowAcc")
                                              : axisValue(axis, &IAxis::get_fastAcc, "IAxis::fastAcc");
                check(axis->absVelMove(target, vel, acc, &accepted), "IAxis::absVelMove");
                return;
            }
            const double pos = axisValue(axis, &IAxis::get_curPos, "IAxis::curPos");
            // A fast step back from 0.03 would give -0.02; such a step is dropped rather than
            // shortened to 0.
            const double target = isPositiveDirection ? pos + step : pos - step;
            if (target < 0.0) return;  // below the axis' zero: not commanded
            check(axis->absVelMove(target, axisValue(axis, &IAxis::get_maxVel, "IAxis::maxVel"), -1.0, &accepted),
                  "IAxis::absVelMove");
            return;
        }

        IWaferDevice* wafer = m_wafer.get();
        if (waferMoving(wafer)) return;
        using WaferMove = HRESULT (IWaferDevice::*)(double, double, double, VARIANT_BOOL*);
        WaferMove move = nullptr;
        IAxis* axis = nullptr;
        double pos = 0.0;
        switch (number) {
        case 0:
            move = &IWaferDevice::absVelMoveX;
            axis = slot(0).Axis.get();
            pos = waferCoord(wafer, 'X');
            break;
        // Pick-up Y and AX_WAFER both drive the table's Y here; slot 1 is named outright because
        // AX_WAFER has no slot of its own.
        case 1:
        case 5:
        case AX_WAFER:
            move = &IWaferDevice::absVelMoveY;
            axis = slot(1).Axis.get();
            pos = waferCoord(wafer, 'Y');
            break;
        case 3:
            move = &IWaferDevice::absVelMoveT;
            axis = slot(3).Axis.get();
            pos = waferCoord(wafer, 'T');
            break;
        default:
            return;  // the work-holder table has no wafer axis
        }
        VARIANT_BOOL accepted = VARIANT_FALSE;
        if (isInfiniteMove) {
            // Wafer positions count from the middle of the table.
            const double half = axisValue(axis, &IAxis::get_travel, "IAxis::travel") / 2.0;
            const double target = isPositiveDirection ? half : -half;
            const double vel = isSlowMove ? axisValue(axis, &IAxis::get_slowVel, "IAxis::slowVel")
                                          : axisValue(axis, &IAxis::get_fastVel, "IAxis::fastVel");
            const double acc = isSlowMove ? axisValue(axis, &IAxis::get_slowAcc, "IAxis::slowAcc")
                                          : axisValue(axis, &IAxis::get_fastAcc, "IAxis::fastAcc");
            check((wafer->*move)(target, vel, acc, &accepted), "IWaferDevice::absVelMove");
            return;
        }
        // No check against 0 as above: negative positions are ordinary on the wafer table, so a
        // step back from 0 goes to -0.05 or -0.001.
        const double target = isPositiveDirection ? pos + step : pos - step;
        check((wafer->*move)(target, axisValue(axis, &IAxis::get_maxVel, "IAxis::maxVel"), -1.0, &accepted),
              "IWaferDevice::absVelMove");
    });
}

void CMovement::StopAxis(int32_t number)
{
    trapped("StopAxis", [&] {
        requireSlot(number, true);
        VARIANT_BOOL done = VARIANT_FALSE;
        if (m_isWafer) {
            if (!m_wafer) throw RuntimeError(kObjectNotSet, QStringLiteral("Object variable not set"), "g_WaferDevice");
            check(m_wafer->kill(&done), "IWaferDevice::kill");
            return;
        }
        IAxis* axis = slot(number).Axis.get();
        required(comrt::ComPtr<IAxis>(axis), "IAxis");
        for (int i = 0; i < 3; ++i)
            check(axis->motKill(&done), "IAxis::motKill");
    });
}

// Not trapped, unlike StopAxis: a failure is thrown to the caller, who must handle it.
void CMovement::WaitAxis(int32_t number)
{
    requireSlot(number, true);
    if (m_isWafer) {
        if (!m_wafer) throw RuntimeError(kObjectNotSet, QStringLiteral("Object variable not set"), "g_WaferDevice");
        check(m_wafer->Wt(2000), "IWaferDevice::Wt");
        return;
    }
    IAxis* axis = slot(number).Axis.get();
    required(comrt::ComPtr<IAxis>(axis), "IAxis");
    check(axis->Wt(2000), "IAxis::Wt");
}

// Moves X by dx and the chosen Y axis by dy from where they stand, with targets below the lower
// limit cut to it. On the wafer table the moves run one after the other; otherwise both are
// commanded and then waited for, so they can overlap. A wafer table or X axis already in motion
// ends the call with nothing commanded.
void CMovement::JumpAxis(int32_t number, double dx, double dy)
{
    trapped("JumpAxis", [&] {
        requireSlot(number, true);
        VARIANT_BOOL accepted = VARIANT_FALSE;
        if (m_isWafer) {
            IWaferDevice* wafer = m_wafer.get();
            if (waferMoving(wafer)) return;
            comrt::ComPtr<IAxis> xAxis = configAxis(LLD_O_AXIS_WAFER_X);
            if (waferMoving(wafer)) return;
            const double xLimit = -axisValue(xAxis.get(), &IAxis::get_travel, "IAxis::travel") / 2.0;
            double x = waferCoord(wafer, 'X') + dx;
            // With a travel of 200 the limit is -100: from -95 a dx of -10 would give -105 and is
            // cut to -100.
            if (x < xLimit) x = xLimit;
            check(wafer->absMoveX(x, &accepted), "IWaferDevice::absMoveX");
            comrt::ComPtr<IAxis> yAxis = configAxis(LLD_O_AXIS_WAFER_Y);
            const double yPos = waferCoord(wafer, 'Y');
            // The X move ends before Y moves; the GUI thread sleeps between the checks.
            const auto deadline = std::chrono::steady_clock::now() + m_waferStopBound;
            while (waferMoving(wafer)) {
                // At m_waferStopBound the wait ends with an error and Y is not commanded, though X
                // has been.
                if (std::chrono::steady_clock::now() >= deadline)
                    throw RuntimeError(kStillMoving,
                                       QStringLiteral("The wafer table did not stop within %1 ms")
                                           .arg(qint64(m_waferStopBound.count())),
                                       QStringLiteral("CMovement.JumpAxis"));
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            const double yLimit = -axisValue(yAxis.get(), &IAxis::get_travel, "IAxis::travel") / 2.0;
            double y = yPos - dy;
            if (y < yLimit) y = yLimit;
            check(wafer->absMoveY(y, &accepted), "IWaferDevice::absMoveY");
            return;
        }
        IAxis* xAxis = slot(0).Axis.get();
        if (moving(xAxis)) return;
        double x = axisValue(xAxis, &IAxis::get_curPos, "IAxis::curPos") + dx;
        if (x < 0.0) x = 0.0;
        check(xAxis->absMove(x, &accepted), "IAxis::absMove");
        IAxis* yAxis = slot(number).Axis.get();
        const double yPos = axisValue(yAxis, &IAxis::get_curPos, "IAxis::curPos");
        if (moving(yAxis)) return;
        // Head Y follows the picture; the tables under the camera move the other way.
        double y = number == AX_Y ? yPos + dy : yPos - dy;
        if (y < 0.0) y = 0.0;
        check(yAxis->absMove(y, &accepted), "IAxis::absMove");
        check(xAxis->Wt(2000), "IAxis::Wt");
        check(yAxis->Wt(2000), "IAxis::Wt");
    });
}

// Update still runs on the tick that switches the timer off, so the last positions are shown. A
// failed motion query counts as standing still, which stops the timer, and exceptions from Update
// are swallowed so that they do not leave the timer handler.
void CMovement::OnMainMoveTimer()
{
    bool any = false;
    try {
        any = IsAnyAxisMoving();
    } catch (const std::exception&) {
        any = false;
    }
    if (!any && m_timer) m_timer->setEnabled(false);
    try {
        Update();
    } catch (const std::exception&) {
    }
}

// Reads the slots anew and passes the result to the simulation, the video overlay and the 3D view.
// The readings come first because the later steps use the slots' stored values. Errors from the
// simulation or overlay calls reach the caller.
void CMovement::Update()
{
    for (int32_t number : {0, 1, 3})
        ReadSlotPosition(number);
    if (!m_isWafer) {
        ReadSlotPosition(4);
        ReadSlotPosition(5);
    }
    ReadSlotPosition(6);
    ReadSlotPosition(2);
    if (m_sim) {
        if (m_isWafer)
            m_sim->AxesPositions(waferCoord(m_wafer.get(), 'X'),
                                 waferCoord(m_wafer.get(), 'Y'), 0.0,
                                 0.0, true);
        else
            m_sim->AxesPositions(slot(0).Coord(), slot(1).Coord(), slot(4).Coord(), slot(5).Coord(), false);
    }
    if (overlayShown()) ShowAllAxesPositions();
    Update3DView();
}

void CMovement::ShowAllAxesPositions()
{
    if (!overlayShown()) return;
    for (int32_t number = 0; number <= 5; ++number)
        check(m_live->displayAxisCoord(static_cast<AxisName>(number), slot(number).RelCoord()),
              "ILiveVideoWin::displayAxisCoord");
}

// Places five scene nodes from slots 0, 1, 2, 4 and 5; without a viewer or a loaded scene it does
// nothing. ScenePosition traps its own errors, so a failed value becomes 0 and the other nodes
// still move.
void CMovement::Update3DView()
{
    trapped("Update3DView", [&] {
        if (!m_viewer || !m_viewer->sceneLoaded()) return;
        const float p0 = ScenePosition(0), p1 = ScenePosition(1), p2 = ScenePosition(2);
        const float p4 = ScenePosition(4), p5 = ScenePosition(5);
        m_viewer->beginNodeMoves();
        const float head[3] = {p0, 0, 0};
        const float carriage[3] = {0, p1, 0};
        const float camera[3] = {0, 0, p2};
        // The constants are offsets in scene units: p4 = 0.5 puts this node at y = 0.2.
        const float table[3] = {1.0f, p4 - 0.3f, 0};
        const float holder[3] = {-0.5f, p5 - 0.3f, 0};
        m_viewer->moveNode("BHEAD01", head);
        m_viewer->moveNode("CAMERAANDY01", carriage);
        m_viewer->moveNode("CAMERA01", camera);
        m_viewer->moveNode("VIFS16", table);
        m_viewer->moveNode("VIFS17", holder);
        m_viewer->endNodeMoves();
    });
}

// The wafer device's events land in the same slots as the head's, here X in slot 0, so the host
// needs no second path.
void CMovement::WaferDeviceXAxisMoving()
{
    SlotMoving(0);
}

// SlotStopped traps its errors, but the overlay call after it is not trapped; a failure there goes
// to the caller.
void CMovement::WaferDeviceXAxisStopped()
{
    SlotStopped(0);
    if (overlayShown())
        check(m_live->displayAxisCoord(AX_X, waferCoord(m_wafer.get(), 'X')),
              "ILiveVideoWin::displayAxisCoord");
}

void CMovement::WaferDeviceYAxisMoving()
{
    SlotMoving(1);
}

void CMovement::WaferDeviceYAxisStopped()
{
    SlotStopped(1);
    if (overlayShown())
        check(m_live->displayAxisCoord(AX_Y, waferCoord(m_wafer.get(), 'Y')),
              "ILiveVideoWin::displayAxisCoord");
}

void CMovement::WaferDeviceTAxisMoving()
{
    SlotMoving(3);
    if (overlayShown())
        check(m_live->displayAxisCoord(AX_THETA,
                                       waferCoord(m_wafer.get(), 'T')),
              "ILiveVideoWin::displayAxisCoord");
}

void CMovement::WaferDeviceTAxisStopped()
{
    SlotStopped(3);
}

}  // namespace telvaro
