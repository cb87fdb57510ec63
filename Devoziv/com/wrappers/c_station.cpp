// Station: the client's face of a station (several axes going to their station points);
// Trajection: declared by the interface, bound to nothing.

#include "com/devoziv_lib_classes.h"
#include "com/wrappers/device_access.h"
#include "comrt/dispatch.h"
#include "comrt/object.h"
#include "engine/devices/axes/station.h"

namespace {

using devoziv::DeviceAccess;

class CStation final : public comrt::Object<comrt::DualImpl<IStation>, comrt::EngineBoundImpl<station, sysObj>> {
public:
    CStation() { m_binding.refuseRebind(); }

    HRESULT _setPointer(int32_t* pointer) override { return m_binding.bind(reinterpret_cast<station*>(pointer)); }
    // Started only; the caller waits for the station with its axes.
    HRESULT move(VARIANT_BOOL* r) override { return at().flag(r, [](station& s) { return s.move(); }); }
    // The point of the station's axis at that index; -1.0 for an index outside the station.
    HRESULT pntCrdGet(int32_t index, double* r) override
    {
        return at().read(r, -1.0, [index](station& s) { return s.pntCrdGet(s.getAxis(index)); });
    }
    HRESULT pntCrdSet(int32_t index, double crd, VARIANT_BOOL* r) override
    {
        return at().flag(r, [index, crd](station& s) { return s.pntCrdSet(s.getAxis(index), crd); });
    }
    HRESULT isBusy(VARIANT_BOOL* r) override { return at().flag(r, [](station& s) { return s.isBusy(); }); }

private:
    DeviceAccess<station> at() const { return DeviceAccess<station>(m_binding); }
};

// No engine object hands out a trajectory: the wrapper stays unbound and its binding is
// refused.
class CTrajection final : public comrt::Object<comrt::DualImpl<ITrajection>> {
public:
    HRESULT move(VARIANT_BOOL* pVal) override
    {
        if (!pVal) return E_POINTER;
        *pVal = VARIANT_FALSE;
        return S_OK;
    }
    HRESULT _setPointer(int32_t*) override { return E_NOTIMPL; }
};

}  // namespace

DEVOZIV_COCLASS(Station, CStation)
DEVOZIV_COCLASS(Trajection, CTrajection)
