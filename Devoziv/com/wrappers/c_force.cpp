// force: the client's face of the bond force. buildForce and applyForce post commands to
// the force's worker and return at once; busy tells whether one runs.

#include "com/devoziv_lib_classes.h"
#include "com/wrappers/device_access.h"
#include "comrt/dispatch.h"
#include "comrt/object.h"
#include "engine/db/force.h"
#include "engine/devices/io/effector.h"
#include "engine/devices/io/sensor.h"

namespace {

// Turns each client call into one call on the bound engine Force. Values, actions and the store go
// through at(), which wraps the binding in a DeviceAccess for that one call; the effector and
// sensor getters go through device(), which reads the binding itself and hands out the device's
// own wrapper. The class adds no fields: what the calls share is the inherited binding, so
// _setPointer has to come first.
class CForce final : public comrt::Object<comrt::DualImpl<IForce>, comrt::EngineBoundImpl<Force>> {
public:
    CForce() { m_binding.refuseRebind(); }

    // The interface carries the engine address as an int32_t pointer. The cast neither checks nor
    // adjusts it, so it must be the address of the Force object itself.
    HRESULT _setPointer(int32_t* pointer) override { return m_binding.bind(reinterpret_cast<Force*>(pointer)); }
    HRESULT Save() override { return at().store([](Force& f) { return f.Store(3); }); }
    HRESULT Refresh() override { return at().run([](Force& f) { f.Refresh(); }); }
    HRESULT get_TrackingForce(double* pVal) override
    {
        return at().readOrKeep(pVal, [](Force& f) { return f.getTrackingForce(); });
    }
    HRESULT put_TrackingForce(double newVal) override
    {
        return at().run([newVal](Force& f) { f.setTrackingForce(newVal); });
    }
    HRESULT get_ForceEff(IEff** pVal) override { return device(pVal, [](Force& f) { return f.getForceEff(); }); }
    HRESULT get_ForceUpEff(IEff** pVal) override { return device(pVal, [](Force& f) { return f.getForceUpEff(); }); }
    HRESULT get_ForceDownEff(IEff** pVal) override
    {
        return device(pVal, [](Force& f) { return f.getForceDownEff(); });
    }
    HRESULT get_DispenserActivationEff(IEff** pVal) override
    {
        return device(pVal, [](Force& f) { return f.getDispenserActivationEff(); });
    }
    HRESULT get_ForceSensor(ISen** pVal) override
    {
        return device(pVal, [](Force& f) { return f.getForceSensor(); });
    }
    HRESULT get_CalibrationParList(IParams** pVal) override
    {
        return at().wrapper(pVal, [](Force& f) { return f.getCalibrationParList().getProxy(); });
    }
    HRESULT buildForce(double force) override
    {
        // What build returns is dropped here, so the HRESULT does not carry it to the client.
        return at().run([force](Force& f) { (void)f.build(force); });
    }
    HRESULT applyForce(double force) override
    {
        return at().run([force](Force& f) { (void)f.apply(force); });
    }
    HRESULT get_forceFeedback(double* pVal) override
    {
        return at().readOrKeep(pVal, [](Force& f) { return f.getForceFeedback(); });
    }
    HRESULT get_minForce(VARIANT_BOOL up, double* pVal) override
    {
        // VARIANT_TRUE is -1 and not 1, so the direction is converted to a bool before the engine
        // sees it.
        return at().readOrKeep(pVal, [up](Force& f) { return f.getMinForce(devoziv::fromVariantBool(up)); });
    }
    HRESULT get_maxForce(VARIANT_BOOL up, double* pVal) override
    {
        return at().readOrKeep(pVal, [up](Force& f) { return f.getMaxForce(devoziv::fromVariantBool(up)); });
    }
    HRESULT get_busy(VARIANT_BOOL* pVal) override { return at().flag(pVal, [](Force& f) { return f.isBusy(); }); }
    HRESULT get_forceVal(double* pVal) override
    {
        return at().readOrKeep(pVal, [](Force& f) { return f.getForceVal(); });
    }

private:
    devoziv::DeviceAccess<Force> at() const { return devoziv::DeviceAccess<Force>(m_binding); }

    // The device's wrapper; null while the force or the device is not there.
    template <class I, class Get>
    HRESULT device(I** pVal, Get get)
    {
        // Tested first because the next line writes through pVal. Clearing the variable before the
        // lookup leaves null on every later path that finds no device.
        if (!pVal) return E_POINTER;
        *pVal = nullptr;
        Force* f = m_binding.get();
        auto* d = f ? get(*f) : nullptr;
        // A missing force or device is an answer, not an error: get_ForceSensor on an unbound
        // wrapper gives S_OK and null, so the caller must test the pointer too.
        if (!d) return S_OK;
        *pVal = d->getProxy();
        // The device exists at this point, so a null wrapper can only mean that it could not be
        // made.
        return *pVal ? S_OK : E_OUTOFMEMORY;
    }
};

}  // namespace

DEVOZIV_COCLASS(force, CForce)
