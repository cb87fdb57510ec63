// axis: the client's face of one motion axis (simulated or hardware twin). Members call
// the axis on the caller's thread; moves are only started here and end on the axis's
// worker, which queues AxisMoving / AxisStopped for the pump.

#include "com/devoziv_lib_classes.h"
#include "com/wrappers/device_access.h"
#include "comrt/connection_point.h"
#include "comrt/dispatch.h"
#include "comrt/object.h"
#include "engine/devices/axes/axis.h"

namespace {

using devoziv::DeviceAccess;

// Gives clients one engine linAx, with at() wrapping the binding anew for a call. The DeviceAccess
// method chosen sets the manner of the call: read for values with a fallback, putAndStore for
// parameters, flag for yes or no answers, run for plain commands and required for members that
// have no answer without an axis. Events travel the other way, from the axis through m_pump to
// _fireEvent and on to the sinks. The pump starts once the bind has succeeded and stops in
// onDetach.
class CAxis final : public comrt::Object<comrt::DualImpl<IAxis>, comrt::ConnectionPointContainerImpl<_IAxisEvents>,
                                         comrt::EngineBoundImpl<linAx, axis, sysObj>> {
public:
    // One face serves one axis, since the pump is started on that axis's events.
    CAxis() { m_binding.refuseRebind(); }

    // The engine hands its axis (every axis is a linAx); anything else is refused.
    HRESULT _setPointer(int32_t* pointer) override
    {
        // The address was handed over as an axis pointer, so it is first cast back to axis.
        // dynamic_cast then finds the linAx and adjusts the address if needed, which a direct
        // reinterpret_cast to linAx would not do.
        linAx* ax = dynamic_cast<linAx*>(reinterpret_cast<axis*>(pointer));
        // This refuses an object that is an axis but not a linAx. A null pointer passes the test,
        // as dynamic_cast leaves null as null, and is left for bind to judge.
        if (pointer && !ax) return E_INVALIDARG;
        if (HRESULT hr = m_binding.bind(ax); FAILED(hr)) return hr;
        // ax is used only after the bind has succeeded. The callback holds this, which is why
        // onDetach must stop the pump.
        devoziv::startDevicePump(m_pump, ax->events(), events(), identity(), [this](int32_t id) { _fireEvent(id); });
        return S_OK;
    }
    // Hands the pointer out as an axis, the same type _setPointer reads, so the value can be
    // passed from one face to another. An unbound face answers S_OK with a null pointer, so a
    // caller has to test both.
    HRESULT _getPointer(int32_t** pointer) override
    {
        if (!pointer) return E_POINTER;
        *pointer = reinterpret_cast<int32_t*>(static_cast<axis*>(m_binding.get()));
        return S_OK;
    }
    // Serves both the pump and a client that raises an event by hand. Unknown identifiers are
    // ignored with success.
    HRESULT _fireEvent(int32_t eventID) override
    {
        switch (eventID) {
        case engine::AXIS_MOVING:
            events().fire<_IAxisEvents>([](_IAxisEvents* sink) { sink->AxisMoving(); });
            break;
        case engine::AXIS_STOPPED:
            events().fire<_IAxisEvents>([](_IAxisEvents* sink) { sink->AxisStopped(); });
            break;
        default:
            break;
        }
        return S_OK;
    }

    // --- Parameters: a value the axis refuses is E_FAIL with its reason, nothing stored ---
    HRESULT get_curPos(double* pVal) override { return at().read(pVal, -1.0, [](linAx& a) { return a.curPosGet(); }); }
    // -1.0 is the fallback handed to read in this group of getters, apart from slowAcc and
    // fastAcc, which use 0.0.
    HRESULT get_travel(double* pVal) override { return at().read(pVal, -1.0, [](linAx& a) { return a.travelGet(); }); }
    // travelSet reports no refusal, so this lambda takes only the axis. maxVel, slowVel, fastVel
    // and BackLashDistance are set in the same way.
    HRESULT put_travel(double v) override { return at().putAndStore([v](linAx& a) { a.travelSet(v); }); }
    HRESULT get_curVel(double* pVal) override { return at().read(pVal, -1.0, [](linAx& a) { return a.curVelGet(); }); }
    HRESULT get_acc(double* pVal) override { return at().read(pVal, -1.0, [](linAx& a) { return a.accGet(); }); }
    // accSet can refuse: it returns its verdict and writes the reason to e, and both have to reach
    // putAndStore for the client to learn of it. A setter of this kind must keep its return in the
    // lambda.
    HRESULT put_acc(double v) override { return at().putAndStore([v](linAx& a, engine::ErrorOut e) { return a.accSet(v, e); }); }
    HRESULT get_decel(double* pVal) override { return at().read(pVal, -1.0, [](linAx& a) { return a.decelGet(); }); }
    HRESULT put_decel(double v) override { return at().putAndStore([v](linAx& a, engine::ErrorOut e) { return a.decelSet(v, e); }); }
    HRESULT get_killDec(double* pVal) override
    {
        return at().read(pVal, -1.0, [](linAx& a) { return a.killDecGet(); });
    }
    HRESULT put_killDec(double v) override { return at().putAndStore([v](linAx& a, engine::ErrorOut e) { return a.killDecSet(v, e); }); }
    HRESULT get_maxVel(double* pVal) override { return at().read(pVal, -1.0, [](linAx& a) { return a.maxVelGet(); }); }
    HRESULT put_maxVel(double v) override { return at().putAndStore([v](linAx& a) { a.maxVelSet(v); }); }
    HRESULT get_vel(double* pVal) override { return at().read(pVal, -1.0, [](linAx& a) { return a.velGet(); }); }
    HRESULT put_vel(double v) override { return at().putAndStore([v](linAx& a, engine::ErrorOut e) { return a.velSet(v, e); }); }
    HRESULT get_tarpos(double* pVal) override { return at().read(pVal, -1.0, [](linAx& a) { return a.tarPosGet(); }); }
    HRESULT get_slowVel(double* pVal) override
    {
        return at().read(pVal, -1.0, [](linAx& a) { return a.slowVelGet(); });
    }
    HRESULT put_slowVel(double v) override { return at().putAndStore([v](linAx& a) { a.slowVelSet(v); }); }
    HRESULT get_fastVel(double* pVal) override
    {
        return at().read(pVal, -1.0, [](linAx& a) { return a.fastVelGet(); });
    }
    HRESULT put_fastVel(double v) override { return at().putAndStore([v](linAx& a) { a.fastVelSet(v); }); }
    HRESULT get_SF(double* pVal) override { return at().read(pVal, -1.0, [](linAx& a) { return a.SFGet(); }); }
    HRESULT put_SF(double v) override { return at().putAndStore([v](linAx& a, engine::ErrorOut e) { return a.SFSet(v, e); }); }
    HRESULT get_slowAcc(double* pVal) override
    {
        // The fallback is 0.0 here, as in get_fastAcc, so a client cannot test these two for -1 as
        // it may the other readings.
        return at().read(pVal, 0.0, [](linAx& a) { return a.slowAccGet(); });
    }
    HRESULT put_slowAcc(double v) override { return at().putAndStore([v](linAx& a, engine::ErrorOut e) { return a.slowAccSet(v, e); }); }
    HRESULT get_fastAcc(double* pVal) override
    {
        return at().read(pVal, 0.0, [](linAx& a) { return a.fastAccGet(); });
    }
    HRESULT put_fastAcc(double v) override { return at().putAndStore([v](linAx& a, engine::ErrorOut e) { return a.fastAccSet(v, e); }); }
    HRESULT get_BackLashDistance(double* pVal) override
    {
        return at().read(pVal, -1.0, [](linAx& a) { return a.backLashDistanceGet(); });
    }
    HRESULT put_BackLashDistance(double v) override
    {
        return at().putAndStore([v](linAx& a) { a.backLashDistanceSet(v); });
    }
    HRESULT get_GeneralParList(IParams** pVal) override
    {
        // The list reaches the client through its proxy, as a wrapper and not as a copy of the
        // values.
        return at().wrapper(pVal, [](linAx& a) { return a.generalParList().getProxy(); });
    }

    // --- Moves and state -----------------------------------------------------------------
    HRESULT infMove(int16_t dir, VARIANT_BOOL* r) override { return at().flag(r, [dir](linAx& a) { return a.infMove(dir); }); }
    // The flag is the axis's answer to the request, not news of the move's end. A client learns of
    // that from isMoving or from the AxisStopped event.
    HRESULT infFastMove(int16_t dir, VARIANT_BOOL* r) override
    {
        return at().flag(r, [dir](linAx& a) { return a.infFastMove(dir); });
    }
    HRESULT infSlowMove(int16_t dir, VARIANT_BOOL* r) override
    {
        return at().flag(r, [dir](linAx& a) { return a.infSlowMove(dir); });
    }
    HRESULT infVelMove(int16_t dir, double vel, VARIANT_BOOL* r) override
    {
        return at().flag(r, [dir, vel](linAx& a) { return a.infVelMove(dir, vel); });
    }
    HRESULT motKill(VARIANT_BOOL* r) override { return at().flag(r, [](linAx& a) { return a.motKill(); }); }
    // The answer comes from isBusy, so what the engine counts as busy is reported as moving.
    HRESULT isMoving(VARIANT_BOOL* r) override { return at().flag(r, [](linAx& a) { return a.isBusy(); }); }
    HRESULT absMove(double target, VARIANT_BOOL* r) override
    {
        return at().flag(r, [target](linAx& a) { return a.absMove(target); });
    }
    HRESULT absVelMove(double target, double vel, double acc, VARIANT_BOOL* r) override
    {
        // The three values are doubles, so the compiler would not notice a swapped order: target,
        // then velocity, then acceleration.
        return at().flag(r, [=](linAx& a) { return a.absVelMove(target, vel, acc); });
    }
    // A default ErrorOut is passed, so this call gives the client the yes or no but no reason for
    // a failure.
    HRESULT init(VARIANT_BOOL* r) override { return at().flag(r, [](linAx& a) { return a.init(engine::ErrorOut{}); }); }
    HRESULT MTSInit(VARIANT_BOOL* r) override { return at().flag(r, [](linAx& a) { return a.MTSInit(); }); }
    HRESULT isOK(VARIANT_BOOL* r) override { return at().flag(r, [](linAx& a) { return a.isOk(); }); }
    HRESULT isInit(VARIANT_BOOL* r) override { return at().flag(r, [](linAx& a) { return a.isInit(); }); }
    HRESULT isBlocked(VARIANT_BOOL* r) override { return at().flag(r, [](linAx& a) { return a.isBlocked(); }); }
    // The wait's own result is not reported; its time-out leaves the axis in error.
    HRESULT Wt(int32_t timeout) override { return at().run([timeout](linAx& a) { a.wt(timeout); }); }
    // enableAxis and disableAxis are the same engine call with 1 or 0.
    HRESULT enableAxis() override { return at().run([](linAx& a) { a.enable(1); }); }
    HRESULT disableAxis() override { return at().run([](linAx& a) { a.enable(0); }); }

    // --- Named points --------------------------------------------------------------------
    HRESULT pntIDGet(int32_t index, int32_t* r) override
    {
        // Turns an index into a point's id. If index 2 holds the point with id 7, this returns 7,
        // and pntCrdIdIndGet is the member that accepts that 7.
        return at().read(r, int32_t{-1}, [index](linAx& a) { return a.pntIDGet(index); });
    }
    HRESULT pntCrdGet(int32_t index, double* r) override
    {
        return at().read(r, -1.0, [index](linAx& a) { return a.pntCrdGet(index); });
    }
    HRESULT pntCrdSet(int32_t index, double crd, VARIANT_BOOL* r) override
    {
        // The point is addressed by index, as in pntCrdGet, and not by id. The flag carries the
        // axis's answer.
        return at().flag(r, [index, crd](linAx& a) { return a.pntCrdSet(index, crd); });
    }
    HRESULT pntCrdIdIndGet(int32_t id, double* r) override
    {
        // Takes the id where pntCrdGet takes the index. Both are int32_t, so a mix-up compiles
        // without complaint.
        return at().read(r, -1.0, [id](linAx& a) { return a.pntCrdIdIndGet(id); });
    }

    // --- Error map and test moves: no value of their own without an axis --------------------
    HRESULT get_isErrorMapExists(VARIANT_BOOL* pVal) override
    {
        // required knows nothing of pVal, which the lambda writes through itself, so the null
        // check has to be made here.
        if (!pVal) return E_POINTER;
        return at().required([pVal](linAx& a) { *pVal = devoziv::toVariantBool(a.isErrMapExists()); });
    }
    HRESULT clearErrorMap() override
    {
        // The two clearing steps share one required call, so they are both passed on to the same
        // axis, the map first and the correction after it.
        return at().required([](linAx& a) {
            a.clearCorrectionMap();
            a.clearCorrection();
        });
    }
    // Any non-zero value marks the axis initialised.
    HRESULT setInit(VARIANT_BOOL val) override
    {
        return at().required([val](linAx& a) { a.initFlagSet(val != 0); });
    }
    HRESULT StartRepetitiveMove(double lo, double hi, double vel) override
    {
        // The order is low end, high end, velocity, and the values are not compared or limited
        // here.
        return at().required([=](linAx& a) { a.startRepitativeMove(lo, hi, vel); });
    }
    HRESULT StopRepetitiveMove() override { return at().required([](linAx& a) { a.stopRepetitiveMove(); }); }
    HRESULT StartInfiniteMove(double vel) override
    {
        return at().required([vel](linAx& a) { a.startInfiniteMove(vel); });
    }
    HRESULT StopInfiniteMove() override { return at().required([](linAx& a) { a.stopInfiniteMove(); }); }
    HRESULT ExportErrMapToXML(BSTR path) override
    {
        // The lambda copies the BSTR pointer, not its text, and converts it when it runs. That is
        // enough because the client's string lives until this method returns.
        return at().required([path](linAx& a) { a.exportErrMapToXML(devoziv::bstrToPtString(path).str()); });
    }
    HRESULT ImportErrMapFromXML(BSTR path) override
    {
        return at().required([path](linAx& a) { a.importErrMapFromXML(devoziv::bstrToPtString(path).str()); });
    }
    HRESULT moveToLimit() override { return at().required([](linAx& a) { a.moveToLimit(); }); }

protected:
    // The pump's callback uses this object, so delivery has to end when the face lets go of its
    // axis.
    void onDetach() override { m_pump.stop(); }

private:
    // Built for the single call and not stored, so calls work from the state of m_binding at that
    // moment.
    DeviceAccess<linAx> at() const { return DeviceAccess<linAx>(m_binding); }

    comrt::EventPump<int32_t> m_pump;
};

}  // namespace

DEVOZIV_COCLASS(axis, CAxis)
