// Station: the client's face of a station (several axes going to their station points);
// Trajection: the face of a path object, which nothing of the machine hands out.

#include "com/devoziv_lib_classes.h"
#include "com/wrappers/device_access.h"
#include "comrt/dispatch.h"
#include "comrt/object.h"
#include "com/wrappers/conversions.h"
#include "com/wrappers/wrapper_guard.h"
#include "engine/devices/axes/station.h"
#include "engine/devices/core/trajection.h"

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

// No engine object hands out a trajectory; bound to one, the face runs its move, and
// unbound it answers false.
class CTrajection final
    : public comrt::Object<comrt::DualImpl<ITrajection>, comrt::EngineBoundImpl<Trajection>> {
public:
    HRESULT move(VARIANT_BOOL* pVal) override
    {
        if (!pVal) return E_POINTER;
        *pVal = VARIANT_FALSE;
        Trajection* path = m_binding.get();
        if (!path) return S_OK;
        return devoziv::guardCall("CTrajection", "move", [&] {
            *pVal = devoziv::toVariantBool(path->move());
            return S_OK;
        });
    }
    HRESULT _setPointer(int32_t* pointer) override { return m_binding.bind(reinterpret_cast<Trajection*>(pointer)); }
};

}  // namespace

DEVOZIV_COCLASS(Station, CStation)
DEVOZIV_COCLASS(Trajection, CTrajection)
