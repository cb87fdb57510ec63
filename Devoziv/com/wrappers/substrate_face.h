#pragma once
// The members that ISC, IMC and ITray answer alike over their engine object (a single
// cell, a multi cell or a tray), written once: the lists, the name, save and refresh, the
// shared site members and changeParlist. Each coclass names its engine object (object())
// and adds the members it answers its own way.
//
// A null out-parameter is E_POINTER; a wrapper without an engine object (never bound, or
// detached because the object went) answers E_UNEXPECTED.

#include "com/devoziv_lib.h"
#include "com/wrappers/conversions.h"
#include "com/wrappers/store_result.h"
#include "com/wrappers/wrapper_guard.h"
#include "comrt/dispatch.h"
#include "engine/db/cell.h"

#include <utility>

namespace devoziv {

template <class Iface, class Engine>
class SubstrateFace : public comrt::DualImpl<Iface> {
public:
    HRESULT get_GeneralParList(IParams** pVal) override
    {
        return get(pVal, [](Engine& e) { return e.getGeneralParList().getProxy(); });
    }
    HRESULT get_SitesList(ISiteParams** pVal) override
    {
        return get(pVal, [](Engine& e) { return e.getSitesList().getProxy(); });
    }
    HRESULT get_Name(BSTR* pVal) override { return get(pVal, [](Engine& e) { return strToBSTR(e.getName()); }); }
    HRESULT Save() override { return guardedStore(faceName(), "Save", object(), [](Engine& e) { return e.Store(3); }); }
    // The object, its list with every parameter, its site list with every site.
    HRESULT Refresh() override
    {
        return run([](Engine& e) { refreshWithLists(e, e.getGeneralParList(), e.getSitesList()); });
    }
    HRESULT get_AlignTaught(VARIANT_BOOL* pVal) override
    {
        return get(pVal, [](Engine& e) { return toVariantBool(e.getAlignTaught()); });
    }
    HRESULT get_RefPointTaught(VARIANT_BOOL* pVal) override
    {
        return get(pVal, [](Engine& e) { return toVariantBool(e.isRefPointTaught()); });
    }
    // The site's size (not a multi cell's "Height (Z Dimension)"); a put sets the taught
    // flag and does not mark the object changed.
    HRESULT get_Width(double* pVal) override { return get(pVal, [](Engine& e) { return e.Site::getWidth(); }); }
    HRESULT put_Width(double newVal) override { if (HRESULT hr = refuseNonFinite("Width", {newVal}); FAILED(hr)) return hr; return run([&](Engine& e) { e.putWidth(newVal); }); }
    HRESULT get_Height(double* pVal) override { return get(pVal, [](Engine& e) { return e.Site::getHeight(); }); }
    HRESULT put_Height(double newVal) override { if (HRESULT hr = refuseNonFinite("Height", {newVal}); FAILED(hr)) return hr; return run([&](Engine& e) { e.putHeight(newVal); }); }
    HRESULT get_FocusPos(double* pVal) override { return get(pVal, [](Engine& e) { return e.getFocusPos(); }); }
    HRESULT put_FocusPos(double newVal) override { if (HRESULT hr = refuseNonFinite("FocusPos", {newVal}); FAILED(hr)) return hr; return run([&](Engine& e) { e.putFocusPos(newVal); }); }
    HRESULT changeParlist() override { return run([](Engine& e) { e.changeParlist(); }); }

protected:
    ~SubstrateFace() = default;
    // The engine object, null while unbound.
    virtual Engine* object() = 0;
    // The coclass's name, for the boundary guard's line.
    virtual const char* faceName() const = 0;

    template <class T, class Fn>
    HRESULT get(T* out, Fn&& fn, const char* call = __builtin_FUNCTION())
    {
        return guardedGet(faceName(), call, object(), out, std::forward<Fn>(fn));
    }
    template <class Fn>
    HRESULT run(Fn&& fn, const char* call = __builtin_FUNCTION())
    {
        return guardedRun(faceName(), call, object(), std::forward<Fn>(fn));
    }
};

}  // namespace devoziv
