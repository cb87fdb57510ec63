// Sen: the client's face of one input (simulated or hardware twin); its pump delivers
// SensorOff / SensorOn / SensorChanged as the sensor queues them.

#include "com/devoziv_lib_classes.h"
#include "com/wrappers/device_access.h"
#include "comrt/connection_point.h"
#include "comrt/dispatch.h"
#include "comrt/object.h"
#include "engine/devices/io/sensor.h"

namespace {

using devoziv::DeviceAccess;

// Presents one engine sensor to COM clients, with property calls going in and events coming out.
// _setPointer must come first: it binds the sensor and then starts the pump, which takes event ids
// from the sensor's queue and passes them to _fireEvent for the client's sinks. The property
// methods build a DeviceAccess over the same binding on each call, and setters go through
// putAndStore instead of the plain read path. onDetach ends the event path by stopping the pump.
class CSen final : public comrt::Object<comrt::DualImpl<ISen>, comrt::ConnectionPointContainerImpl<_ISenEvents>,
                                        comrt::EngineBoundImpl<sensor, sysObj>> {
public:
    // Set in the constructor, so it is in force before _setPointer can bind anything.
    CSen() { m_binding.refuseRebind(); }

    HRESULT _setPointer(int32_t* pointer) override
    {
        // The cast adjusts nothing, so the caller must pass the address of the sensor object
        // itself, not that of a base such as sysObj.
        auto* sen = reinterpret_cast<sensor*>(pointer);
        // Binding comes before the pump: when bind fails, its code is returned and no pump is
        // started for this object.
        if (HRESULT hr = m_binding.bind(sen); FAILED(hr)) return hr;
        devoziv::startDevicePump(m_pump, sen->events(), events(), identity(), [this](int32_t id) { _fireEvent(id); });
        return S_OK;
    }
    HRESULT _fireEvent(int32_t eventID) override
    {
        // An id outside these three reaches no sink and still returns S_OK.
        switch (eventID) {
        case sensor::SensorOff:
            events().fire<_ISenEvents>([](_ISenEvents* sink) { sink->SensorOff(); });
            break;
        case sensor::SensorOn:
            events().fire<_ISenEvents>([](_ISenEvents* sink) { sink->SensorOn(); });
            break;
        case sensor::SensorChanged:
            events().fire<_ISenEvents>([](_ISenEvents* sink) { sink->SensorChanged(); });
            break;
        default:
            break;
        }
        return S_OK;
    }

    // The value passed to read beside the getter differs by property: -1.0 here and for threshold,
    // 0 or 0.0 for averaging time, calibration and limits, -1 for the type.
    HRESULT get_Val(double* pVal) override { return at().read(pVal, -1.0, [](sensor& s) { return s.valGet(); }); }
    HRESULT isAnalog(VARIANT_BOOL* r) override
    {
        // Only IO_TYPE_ANALOG answers true; every other type value gives false.
        return at().flag(r, [](sensor& s) { return s.type() == IO_TYPE_ANALOG; });
    }
    HRESULT isOn(VARIANT_BOOL* r) override { return at().flag(r, [](sensor& s) { return s.isOn(); }); }
    HRESULT get_threshold(double* pVal) override
    {
        return at().read(pVal, -1.0, [](sensor& s) { return s.threshold(); });
    }
    HRESULT put_threshold(double v) override { return at().putAndStore([v](sensor& s) { s.setThreshold(v); }); }
    HRESULT get_GeneralParList(IParams** pVal) override
    {
        return at().wrapper(pVal, [](sensor& s) { return s.generalParList().getProxy(); });
    }
    HRESULT get_averagingTime(int32_t* pVal) override
    {
        return at().read(pVal, int32_t{0}, [](sensor& s) { return s.averagingTime(); });
    }
    HRESULT put_averagingTime(int32_t v) override
    {
        return at().putAndStore([v](sensor& s) { s.setAveragingTime(v); });
    }
    HRESULT get_calibrationSlope(double* pVal) override
    {
        return at().read(pVal, 0.0, [](sensor& s) { return s.calibrationSlope(); });
    }
    HRESULT put_calibrationSlope(double v) override
    {
        return at().putAndStore([v](sensor& s) { s.setCalibrationSlope(v); });
    }
    HRESULT get_calibrationOffset(double* pVal) override
    {
        return at().read(pVal, 0.0, [](sensor& s) { return s.calibrationOffset(); });
    }
    HRESULT put_calibrationOffset(double v) override
    {
        return at().putAndStore([v](sensor& s) { s.setCalibrationOffset(v); });
    }
    HRESULT get_Type(IOType* pVal) override
    {
        return at().read(pVal, static_cast<IOType>(-1), [](sensor& s) { return s.type(); });
    }
    HRESULT put_Type(IOType v) override { return at().putAndStore([v](sensor& s) { s.setType(v); }); }
    HRESULT get_minVal(double* pVal) override { return at().read(pVal, 0.0, [](sensor& s) { return s.minVal(); }); }
    HRESULT put_minVal(double v) override { return at().putAndStore([v](sensor& s) { s.setMinVal(v); }); }
    HRESULT get_maxVal(double* pVal) override { return at().read(pVal, 0.0, [](sensor& s) { return s.maxVal(); }); }
    HRESULT put_maxVal(double v) override { return at().putAndStore([v](sensor& s) { s.setMaxVal(v); }); }
    HRESULT get_Name(BSTR* pVal) override
    {
        return at().readOrKeep(pVal, [](sensor& s) { return devoziv::strToBSTR(s.getName()); });
    }

protected:
    // The pump's callback holds a raw this, so the pump must not go on calling once the object is
    // detached.
    void onDetach() override { m_pump.stop(); }

private:
    DeviceAccess<sensor> at() const { return DeviceAccess<sensor>(m_binding); }

    // Carries bare event ids, started in _setPointer and stopped in onDetach.
    comrt::EventPump<int32_t> m_pump;
};

}  // namespace

DEVOZIV_COCLASS(Sen, CSen)
