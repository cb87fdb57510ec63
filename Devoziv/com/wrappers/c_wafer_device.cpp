// WaferDevice: the client's face of the wafer table. Moves are posted to the table's
// worker and answer whether they were accepted; its pump delivers the table's events as
// _IWaferDeviceEvents on the client's thread. An unbound wrapper answers false and
// -999999.0.

#include "com/devoziv_lib_classes.h"
#include "com/wrappers/device_access.h"
#include "comrt/connection_point.h"
#include "comrt/dispatch.h"
#include "comrt/object.h"
#include "engine/db/wafer_device.h"

namespace {

// Comes back with S_OK, so a client recognises a missing table by the value and not by the result
// code.
constexpr double kUnboundPosition = -999999.0;

// Calls go down through at(), which looks up the bound table and turns its integer answer into a
// VARIANT_BOOL. Events come up the other way: the pump takes an identifier from the table's queue,
// _fireEvent picks the sink member for it, and the connection point calls it. _setPointer must
// succeed before either path does anything, and onDetach ends the event path.
class CWaferDevice final
    : public comrt::Object<comrt::DualImpl<IWaferDevice>, comrt::ConnectionPointContainerImpl<_IWaferDeviceEvents>,
                           comrt::EngineBoundImpl<WaferDevice>> {
public:
    // _setPointer starts the pump without stopping an earlier one, so the binding has to turn down
    // a second table.
    CWaferDevice() { m_binding.refuseRebind(); }

    HRESULT _setPointer(int32_t* pointer) override
    {
        // The cast checks nothing and adjusts nothing: the caller must pass the address of the
        // WaferDevice itself, as _getPointer gives it, and not that of a base part.
        auto* table = reinterpret_cast<WaferDevice*>(pointer);
        // Binding comes first, so a refused pointer returns before the table is used or the pump
        // started.
        if (HRESULT hr = m_binding.bind(table); FAILED(hr)) return hr;
        devoziv::startDevicePump(m_pump, table->events(), events(), identity(), [this](int32_t id) { _fireEvent(id); });
        return S_OK;
    }
    HRESULT _getPointer(int32_t** retVal) override
    {
        // Reads the binding directly: an unbound wrapper gives a null pointer with S_OK.
        if (!retVal) return E_POINTER;
        *retVal = reinterpret_cast<int32_t*>(m_binding.get());
        return S_OK;
    }
    // 6 is the interface's last member and 7 the one before it.
    HRESULT _fireEvent(int32_t eventID) override
    {
        using Sink = _IWaferDeviceEvents;
        // The sink members share one signature without arguments, so the switch can choose one as
        // a pointer and a single fire call below serves them all.
        HRESULT (Sink::*member)() = nullptr;
        switch (eventID) {
        case engine::WAFER_X_MOVING: member = &Sink::XAxisMoving; break;
        case engine::WAFER_X_STOPPED: member = &Sink::XAxisStopped; break;
        case engine::WAFER_Y_MOVING: member = &Sink::YAxisMoving; break;
        case engine::WAFER_Y_STOPPED: member = &Sink::YAxisStopped; break;
        case engine::WAFER_T_MOVING: member = &Sink::TAxisMoving; break;
        case engine::WAFER_T_STOPPED: member = &Sink::TAxisStopped; break;
        case engine::WAFER_DEVICE_ON: member = &Sink::WaferDeviceOn; break;
        case engine::WAFER_DEVICE_OFF: member = &Sink::WaferDeviceOff; break;
        // An identifier without a sink member is dropped as a success; member would still be null
        // at the fire call.
        default: return S_OK;
        }
        // What a sink returns is ignored, so a failing client handler does not change the S_OK
        // below.
        events().fire<Sink>([member](Sink* sink) { (sink->*member)(); });
        return S_OK;
    }

    HRESULT absMoveX(double tarpos, VARIANT_BOOL* retVal) override
    {
        // Any non-zero engine answer becomes VARIANT_TRUE: 1 is returned as -1, 0 as 0. A null
        // retVal is E_POINTER before the table is called, so no move is posted.
        return at().flag(retVal, [&](WaferDevice& t) { return t.absMoveX(tarpos); });
    }
    HRESULT absMoveY(double tarpos, VARIANT_BOOL* retVal) override
    {
        return at().flag(retVal, [&](WaferDevice& t) { return t.absMoveY(tarpos); });
    }
    HRESULT absMoveT(double tarpos, VARIANT_BOOL* retVal) override
    {
        return at().flag(retVal, [&](WaferDevice& t) { return t.absMoveT(tarpos); });
    }
    HRESULT init(VARIANT_BOOL* retVal) override
    {
        // The cast makes the lookup of init start in sysObj, so an init declared in WaferDevice
        // cannot hide it; if it is virtual, the override still runs.
        return at().flag(retVal, [](WaferDevice& t) { return static_cast<sysObj&>(t).init(0); });
    }
    HRESULT absMoveXY(double x, double y, VARIANT_BOOL* retVal) override
    {
        return at().flag(retVal, [&](WaferDevice& t) { return t.absMoveXY(x, y); });
    }
    HRESULT absMoveXYT(double x, double y, double theta, VARIANT_BOOL* retVal) override
    {
        return at().flag(retVal, [&](WaferDevice& t) { return t.absMoveXYT(x, y, theta); });
    }
    HRESULT Wt(int32_t timeout) override
    {
        // Whatever wt answers is discarded: the client gets S_OK, at once when no table is bound.
        return at().run([timeout](WaferDevice& t) { t.wt(timeout); });
    }
    HRESULT get_curPosX(double* pVal) override { return at().read(pVal, kUnboundPosition, [](WaferDevice& t) { return t.getCurPosX(); }); }
    HRESULT get_curPosY(double* pVal) override { return at().read(pVal, kUnboundPosition, [](WaferDevice& t) { return t.getCurPosY(); }); }
    HRESULT get_curPosT(double* pVal) override { return at().read(pVal, kUnboundPosition, [](WaferDevice& t) { return t.getCurPosT(); }); }
    HRESULT get_isMoving(VARIANT_BOOL* pVal) override
    {
        // Asks the table at each call and does not track the moving and stopped events; a client
        // polling it sees false once the table has gone.
        return at().flag(pVal, [](WaferDevice& t) { return t.isBusy(); });
    }
    // X, then Y, then theta; the first failure ends it.
    HRESULT kill(VARIANT_BOOL* retVal) override
    {
        return at().flag(retVal, [](WaferDevice& t) { return t.killX() && t.killY() && t.killT() ? 1 : 0; });
    }
    HRESULT absVelMoveX(double tarpos, double vel, double motAcc, VARIANT_BOOL* retVal) override
    {
        return at().flag(retVal, [&](WaferDevice& t) { return t.absVelMoveX(tarpos, vel, motAcc); });
    }
    HRESULT absVelMoveY(double tarpos, double vel, double motAcc, VARIANT_BOOL* retVal) override
    {
        return at().flag(retVal, [&](WaferDevice& t) { return t.absVelMoveY(tarpos, vel, motAcc); });
    }
    HRESULT absVelMoveT(double tarpos, double vel, double motAcc, VARIANT_BOOL* retVal) override
    {
        return at().flag(retVal, [&](WaferDevice& t) { return t.absVelMoveT(tarpos, vel, motAcc); });
    }

protected:
    // The pump reads a queue obtained from the table and its callback holds a plain this, so it
    // must stop when the table is let go.
    void onDetach() override { m_pump.stop(); }

private:
    // Moves and states answer false, positions kUnboundPosition, while unbound.
    devoziv::DeviceAccess<WaferDevice> at() const { return devoziv::DeviceAccess<WaferDevice>(m_binding); }

    // A member of the derived class, so it is destroyed before the base classes its callback uses.
    comrt::EventPump<int32_t> m_pump;
};

}  // namespace

// The class sits in an unnamed namespace, so this line has to stay in the same source file.
DEVOZIV_COCLASS(WaferDevice, CWaferDevice)
