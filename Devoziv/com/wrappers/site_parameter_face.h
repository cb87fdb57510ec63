#pragma once
// The members of ISiteParameter that the site's own coclass (SiteParameter) and the
// pick-up site's (AppPUSitePar) answer alike, written once. Each coclass names its engine
// site (site()) and adds the members it answers its own way.
//
// A null out-parameter is E_POINTER; a wrapper without a site (never bound, or detached
// because the site went) answers E_UNEXPECTED.

#include "com/devoziv_lib.h"
#include "com/wrappers/conversions.h"
#include "com/wrappers/idle_change.h"
#include "com/wrappers/store_result.h"
#include "com/wrappers/wrapper_guard.h"
#include "comrt/binding.h"
#include "comrt/dispatch.h"
#include "engine/db/site_parameter.h"
#include "engine/db/vision.h"

#include <string>
#include <utility>

namespace devoziv {

class SiteParameterFace : public comrt::DualImpl<ISiteParameter> {
public:
    HRESULT get_Name(BSTR* pVal) override { return get(pVal, [](SiteParameter& s) { return strToBSTR(s.getName()); }); }
    HRESULT put_Name(BSTR newVal) override
    {
        return run([&](SiteParameter& s) { s.putName(bstrToPtString(newVal)); });
    }
    HRESULT get_X(double* pVal) override { return get(pVal, [](SiteParameter& s) { return s.getX(); }); }
    HRESULT put_X(double newVal) override { return place("X", newVal, &SiteParameter::putX); }
    HRESULT get_Y(double* pVal) override { return get(pVal, [](SiteParameter& s) { return s.getY(); }); }
    HRESULT put_Y(double newVal) override { return place("Y", newVal, &SiteParameter::putY); }
    HRESULT get_Z(double* pVal) override { return get(pVal, [](SiteParameter& s) { return s.getZ(); }); }
    HRESULT put_Z(double newVal) override { return place("Z", newVal, &SiteParameter::putZ); }
    HRESULT get_T(double* pVal) override { return get(pVal, [](SiteParameter& s) { return s.getT(); }); }
    HRESULT put_T(double newVal) override { return place("T", newVal, &SiteParameter::putT); }
    HRESULT get_Enabled(VARIANT_BOOL* pVal) override
    {
        return get(pVal, [](SiteParameter& s) { return toVariantBool(s.getEnabled()); });
    }
    HRESULT put_Enabled(VARIANT_BOOL newVal) override
    {
        return run([&](SiteParameter& s) { s.putEnabled(fromVariantBool(newVal) ? 1 : 0); });
    }
    HRESULT get_alias(BSTR* pVal) override { return get(pVal, [](SiteParameter& s) { return strToBSTR(s.getAlias()); }); }
    HRESULT put_alias(BSTR newVal) override
    {
        return run([&](SiteParameter& s) { s.putAlias(bstrToPtString(newVal)); });
    }
    HRESULT get_devType(BSTR* pVal) override
    {
        return get(pVal, [](SiteParameter& s) { return strToBSTR(s.getDevType()); });
    }
    HRESULT put_devType(BSTR newVal) override
    {
        return run([&](SiteParameter& s) { s.putDevType(bstrToPtString(newVal)); });
    }
    HRESULT GetFocus(double* pVal) override { return get(pVal, [](SiteParameter& s) { return s.GetFocus(); }); }
    HRESULT GetFirstRefPoint(double* dX, double* dY) override
    {
        if (!dX || !dY) return E_POINTER;
        return run([&](SiteParameter& s) { s.GetFirstRefPoint(*dX, *dY); });
    }
    HRESULT GetSecondRefPoint(double* dX, double* dY) override
    {
        if (!dX || !dY) return E_POINTER;
        return run([&](SiteParameter& s) { s.GetSecondRefPoint(*dX, *dY); });
    }
    HRESULT SetFirstRefPoint(double dX, double dY) override
    {
        if (HRESULT hr = refuseNonFinite("ISiteParameter.SetFirstRefPoint", {dX, dY}); FAILED(hr)) return hr;
        return run([&](SiteParameter& s) { s.SetFirstRefPoint(dX, dY); });
    }
    HRESULT SetSecondRefPoint(double dX, double dY) override
    {
        if (HRESULT hr = refuseNonFinite("ISiteParameter.SetSecondRefPoint", {dX, dY}); FAILED(hr)) return hr;
        return run([&](SiteParameter& s) { s.SetSecondRefPoint(dX, dY); });
    }
    HRESULT get_currentSiteName(BSTR* pVal) override
    {
        return get(pVal, [](SiteParameter& s) { return strToBSTR(s.getCurrentSiteName()); });
    }
    // Stores the site at once.
    HRESULT put_currentSiteName(BSTR newVal) override
    {
        return guardedStore(faceName(), "put_currentSiteName", site(),
                            [&](SiteParameter& s) { return s.putCurrentSiteName(bstrToPtString(newVal)); });
    }

protected:
    ~SiteParameterFace() = default;
    // The engine site, null while unbound.
    virtual SiteParameter* site() = 0;

    // The coclass's name, for the boundary guard's line.
    virtual const char* faceName() const = 0;

    template <class T, class Fn>
    HRESULT get(T* out, Fn&& fn, const char* call = __builtin_FUNCTION())
    {
        return guardedGet(faceName(), call, site(), out, std::forward<Fn>(fn));
    }
    template <class Fn>
    HRESULT run(Fn&& fn, const char* call = __builtin_FUNCTION())
    {
        return guardedRun(faceName(), call, site(), std::forward<Fn>(fn));
    }
    // A coordinate of the site: refused when it is not finite, and while the controller
    // runs a command, which reads the site's place.
    HRESULT place(const char* call, double value, void (SiteParameter::*put)(double))
    {
        std::string source("ISiteParameter.");
        source.append(call);
        if (HRESULT hr = refuseNonFinite(source.c_str(), {value}); FAILED(hr)) return hr;
        SiteParameter* s = site();
        if (!s) return E_UNEXPECTED;
        return whileControllerIdle(faceName(), call, [&] {
            (s->*put)(value);
            return S_OK;
        });
    }
    // put_Vision takes the value and keeps the site's own controller: a null argument is
    // E_POINTER, an object that is not this server's vision controller E_INVALIDARG.
    static HRESULT checkVisionArgument(IVision* vision)
    {
        ::Vision* engine = nullptr;
        return comrt::resolveEngineObject<::Vision>(vision, &engine);
    }
};

}  // namespace devoziv
