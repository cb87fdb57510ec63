// Eff: the client's face of one output (simulated or hardware twin); its pump delivers
// EffectorOff / EffectorOn / EffectorValueChanged as the effector queues them.

#include "com/devoziv_lib_classes.h"
#include "com/wrappers/device_access.h"
#include "comrt/connection_point.h"
#include "comrt/dispatch.h"
#include "comrt/object.h"
#include "engine/devices/io/effector.h"

namespace {

using devoziv::DeviceAccess;

// Writes take three routes, and a new property must pick one: change passes the effector's reason
// for a refusal back, putAndStore sets a value and stores it at once, and run just assigns in
// memory. Reads differ in what they do without an effector: read is given a fallback value,
// required is given none.
class CEff final : public comrt::Object<comrt::DualImpl<IEff>, comrt::ConnectionPointContainerImpl<_IEffEvents>,
                                        comrt::EngineBoundImpl<eff, sysObj>> {
public:
    CEff() { m_binding.refuseRebind(); }

    HRESULT _setPointer(int32_t* pointer) override
    {
        auto* e = reinterpret_cast<eff*>(pointer);
        // A refused pointer leaves here, before e is dereferenced for its event queue and before
        // the pump starts.
        if (HRESULT hr = m_binding.bind(e); FAILED(hr)) return hr;
        // The pump hands each queued id to _fireEvent through a bare this, which is why onDetach
        // has to stop it.
        devoziv::startDevicePump(m_pump, e->events(), events(), identity(), [this](int32_t id) { _fireEvent(id); });
        return S_OK;
    }
    HRESULT _fireEvent(int32_t eventID) override
    {
        // The ids are the effector's own constants. One without a case here is ignored and still
        // answers S_OK, so a new effector event stays silent until it gets a case and a sink
        // method.
        switch (eventID) {
        case eff::EffectorOff:
            events().fire<_IEffEvents>([](_IEffEvents* sink) { sink->EffectorOff(); });
            break;
        case eff::EffectorOn:
            events().fire<_IEffEvents>([](_IEffEvents* sink) { sink->EffectorOn(); });
            break;
        case eff::EffectorValueChanged:
            events().fire<_IEffEvents>([](_IEffEvents* sink) { sink->EffectorValueChanged(); });
            break;
        default:
            break;
        }
        return S_OK;
    }

    // A write refused by the effector (busy settling, blocked) answers false.
    HRESULT on(VARIANT_BOOL* r) override { return at().flag(r, [](eff& e) { return e.valSet(1.0); }); }
    // Switching is an ordinary value write, 0.0 here and 1.0 in on, so both pass through the same
    // valSet as put_Val. The difference is the answer: a flag here, an error with its reason
    // there.
    HRESULT off(VARIANT_BOOL* r) override { return at().flag(r, [](eff& e) { return e.valSet(0.0); }); }
    // The fallback is -1.0 and not 0.0, because 0.0 is what off writes and could not be told from
    // a real reading.
    HRESULT get_Val(double* pVal) override { return at().read(pVal, -1.0, [](eff& e) { return e.valGet(); }); }
    // A write the effector refuses (blocked, busy) is E_FAIL with its reason.
    HRESULT put_Val(double v) override
    {
        return at().change([v](eff& e, engine::ErrorOut error) { return e.valSet(v, error); });
    }
    HRESULT put_rawVal(double v) override
    {
        // Refusals are reported as in put_Val, but the number goes to rawValSet instead of valSet.
        return at().change([v](eff& e, engine::ErrorOut error) { return e.rawValSet(v, error); });
    }
    HRESULT get_GeneralParList(IParams** pVal) override
    {
        return at().wrapper(pVal, [](eff& e) { return e.generalParList().getProxy(); });
    }
    HRESULT get_settlingTime(int32_t* pVal) override
    {
        return at().read(pVal, int32_t{0}, [](eff& e) { return e.settlingTime(); });
    }
    // Set and stored in one call, as with the other putAndStore properties below, so changing five
    // of them stores five times.
    HRESULT put_settlingTime(int32_t v) override { return at().putAndStore([v](eff& e) { e.setSettlingTime(v); }); }
    HRESULT get_Type(IOType* pVal) override
    {
        // The fallback is -1 cast to the enumeration, so a caller that switches on the type must
        // allow for a value outside its named cases.
        return at().read(pVal, static_cast<IOType>(-1), [](eff& e) { return e.type(); });
    }
    HRESULT put_Type(IOType v) override { return at().putAndStore([v](eff& e) { e.setType(v); }); }
    HRESULT get_minVal(double* pVal) override
    {
        // The lambda writes through pVal itself, so null must be turned away first. No fallback is
        // passed here, whereas get_maxVal passes 0.0.
        if (!pVal) return E_POINTER;
        return at().required([pVal](eff& e) { *pVal = e.minVal(); });
    }
    HRESULT put_minVal(double v) override { return at().putAndStore([v](eff& e) { e.setMinVal(v); }); }
    HRESULT get_maxVal(double* pVal) override { return at().read(pVal, 0.0, [](eff& e) { return e.maxVal(); }); }
    HRESULT put_maxVal(double v) override { return at().putAndStore([v](eff& e) { e.setMaxVal(v); }); }
    HRESULT get_calibrationOffset(double* pVal) override
    {
        return at().read(pVal, 0.0, [](eff& e) { return e.calibrationOffset(); });
    }
    HRESULT put_calibrationOffset(double v) override
    {
        return at().putAndStore([v](eff& e) { e.setCalibrationOffset(v); });
    }
    HRESULT get_calibrationSlope(double* pVal) override
    {
        return at().read(pVal, 0.0, [](eff& e) { return e.calibrationSlope(); });
    }
    HRESULT put_calibrationSlope(double v) override
    {
        return at().putAndStore([v](eff& e) { e.setCalibrationSlope(v); });
    }
    HRESULT get_defaultValue(double* pVal) override
    {
        return at().read(pVal, 0.0, [](eff& e) { return e.defaultValue(); });
    }
    HRESULT put_defaultValue(double v) override { return at().putAndStore([v](eff& e) { e.setDefaultValue(v); }); }
    // Assigned only: kept in memory until the effector is stored.
    HRESULT get_ScriptName(BSTR* pVal) override
    {
        return at().readOrKeep(pVal, [](eff& e) { return devoziv::strToBSTR(e.scriptName()); });
    }
    HRESULT put_ScriptName(BSTR v) override
    {
        // The caller owns the BSTR, so its text is converted to a PtString for the effector and
        // the pointer itself is not handed on.
        return at().run([v](eff& e) { e.setScriptName(devoziv::bstrToPtString(v)); });
    }

    // No value of their own without an effector.
    HRESULT isBusy(VARIANT_BOOL* pVal) override
    {
        // Tested before required is called, because the lambda dereferences pVal without a check
        // of its own.
        if (!pVal) return E_POINTER;
        return at().required([pVal](eff& e) { *pVal = devoziv::toVariantBool(e.isBusy()); });
    }
    HRESULT Wt(int32_t timeout) override { return at().required([timeout](eff& e) { e.wt(timeout); }); }
    HRESULT StartRepetitiveSwitch(int32_t delay) override
    {
        // The delay is passed on as given, with no range check here. StopRepetitiveSwitch is the
        // matching call that ends the switching.
        return at().required([delay](eff& e) { e.startRepetitiveSwitch(delay); });
    }
    HRESULT StopRepetitiveSwitch() override { return at().required([](eff& e) { e.stopRepetitiveSwitch(); }); }

protected:
    // Ends event delivery when the object is detached, since the pump's callback would otherwise
    // go on calling into it.
    void onDetach() override { m_pump.stop(); }

private:
    DeviceAccess<eff> at() const { return DeviceAccess<eff>(m_binding); }

    // Started by _setPointer after a successful bind, not by the constructor, because it needs the
    // effector's queue.
    comrt::EventPump<int32_t> m_pump;
};

}  // namespace

DEVOZIV_COCLASS(Eff, CEff)
