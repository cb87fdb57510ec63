/*
 * Turns the calls of a dual COM interface into calls on an engine object through two templates:
 * run for actions and get for single results. A method wraps its engine call in a lambda, and the
 * template hands it to the shared guards with faceName(), the method's name and the current
 * camera(). Members with two out-parameters test both pointers and then use run, because the
 * engine fills them by reference.
 */
#pragma once
// The members of IBasicCamera, answered alike by both cameras' coclasses and written once.
// Each coclass names its engine camera (camera()).
//
// A null out-parameter is E_POINTER; a wrapper without a camera (never bound, or detached
// because the camera went) answers E_UNEXPECTED, except GeneralParList, which gives null.

#include "com/devoziv_lib.h"
#include "com/wrappers/conversions.h"
#include "com/wrappers/wrapper_guard.h"
#include "comrt/dispatch.h"
#include "engine/db/camera.h"

#include <utility>

namespace devoziv {

// Stays abstract: the deriving coclass supplies camera() and faceName(). No camera pointer is
// stored here, so a camera that went away is noticed at the next call.
class BasicCameraFace : public comrt::DualImpl<IBasicCamera> {
public:
    HRESULT connect(int32_t hWnd) override { return run([&](BasicCamera& c) { c.connect(hWnd); }); }
    HRESULT disconnect(int32_t hWnd) override { return run([&](BasicCamera& c) { c.disconnect(hWnd); }); }
    HRESULT startContinuosGrab() override { return run([](BasicCamera& c) { c.startContinuosGrab(); }); }
    HRESULT stopContinuosGrab() override { return run([](BasicCamera& c) { c.stopContinuosGrab(); }); }
    HRESULT get_deviceNo(int32_t* pVal) override
    {
        return get(pVal, [](BasicCamera& c) { return c.getDeviceNumber(); });
    }
    HRESULT put_deviceNo(int32_t newVal) override
    {
        return run([&](BasicCamera& c) { c.setDeviceNumber(newVal); });
    }
    HRESULT setControlParameter(CameraControlParameter par, int32_t Val) override
    {
        return run([&](BasicCamera& c) { c.setControlParameter(par, Val); });
    }
    HRESULT getControlParameter(CameraControlParameter par, int32_t* pVal) override
    {
        return get(pVal, [&](BasicCamera& c) { return c.getControlParameter(par); });
    }
    HRESULT getControlParameterRange(CameraControlParameter par, int32_t* pMinVal, int32_t* pMaxVal) override
    {
        // Tested before the lambda dereferences them, as binding a reference to a null pointer is
        // undefined.
        if (!pMinVal || !pMaxVal) return E_POINTER;
        return run([&](BasicCamera& c) { c.getControlParameterRange(par, *pMinVal, *pMaxVal); });
    }
    HRESULT setControlParameterRange(CameraControlParameter par, int32_t minVal, int32_t maxVal) override
    {
        return run([&](BasicCamera& c) { c.setControlParameterRange(par, minVal, maxVal); });
    }
    HRESULT getLocation(double* X, double* Y) override
    {
        if (!X || !Y) return E_POINTER;
        return run([&](BasicCamera& c) { c.getLocation(*X, *Y); });
    }
    HRESULT setLocation(double X, double Y) override { return run([&](BasicCamera& c) { c.setLocation(X, Y); }); }
    HRESULT get_format(BSTR* pVal) override { return get(pVal, [](BasicCamera& c) { return strToBSTR(c.getFormat()); }); }
    HRESULT put_format(BSTR newVal) override
    {
        // The temporary string lives until setFormat returns, so its text stays valid during the
        // call.
        return run([&](BasicCamera& c) { c.setFormat(bstrToPtString(newVal).str()); });
    }
    HRESULT getContrast(int32_t* pLowVal, int32_t* pHighVal) override
    {
        if (!pLowVal || !pHighVal) return E_POINTER;
        return run([&](BasicCamera& c) { c.getContrast(*pLowVal, *pHighVal); });
    }
    HRESULT setContrast(int32_t lowVal, int32_t highVal) override
    {
        return run([&](BasicCamera& c) { c.setContrast(lowVal, highVal); });
    }
    HRESULT get_GeneralParList(IParams** pVal) override
    {
        if (!pVal) return E_POINTER;
        *pVal = nullptr;
        // Asked once, so the null test and the lambda see the same pointer.
        BasicCamera* c = camera();
        if (!c) return S_OK;
        return guardCall(faceName(), "get_GeneralParList", [&] {
            *pVal = c->generalParList().getProxy();
            // A null list from a present camera is an error, which keeps it apart from the unbound
            // case, S_OK with null.
            return *pVal ? S_OK : E_OUTOFMEMORY;
        });
    }
    HRESULT setUltimateGrab(VARIANT_BOOL newVal) override
    {
        return run([&](BasicCamera& c) { c.setUltimateGrab(fromVariantBool(newVal)); });
    }

protected:
    // Protected, so outside code can't delete an object through a pointer to this base.
    ~BasicCameraFace() = default;
    // The engine camera, null while unbound.
    virtual BasicCamera* camera() = 0;
    // The coclass's name, for the boundary guard's line.
    virtual const char* faceName() const = 0;

    // __builtin_FUNCTION() as a default argument is evaluated where get is called, so a call in
    // get_deviceNo reports that name. Call it from the method itself: inside a lambda the name
    // would be the lambda's operator.
    template <class T, class Fn>
    HRESULT get(T* out, Fn&& fn, const char* call = __builtin_FUNCTION())
    {
        return guardedGet(faceName(), call, camera(), out, std::forward<Fn>(fn));
    }
    template <class Fn>
    HRESULT run(Fn&& fn, const char* call = __builtin_FUNCTION())
    {
        return guardedRun(faceName(), call, camera(), std::forward<Fn>(fn));
    }
};

}  // namespace devoziv
