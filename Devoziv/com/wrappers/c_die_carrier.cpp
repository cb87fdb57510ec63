// DieCarrier: the client's face of a die carrier of any kind (waffle, gel pack, reel
// feeder, workholder, grid); the virtual accessors answer for the carrier's own kind.

#include "com/devoziv_lib_classes.h"
#include "com/wrappers/device_access.h"
#include "comrt/dispatch.h"
#include "comrt/object.h"
#include "engine/db/die_carrier.h"

namespace {

using devoziv::DeviceAccess;
using devoziv::strToBSTR;

// Gives a COM client access to one engine DieCarrier through m_binding. _setPointer and
// _getPointer work on the binding itself; the other calls go through at(), which picks the
// treatment: flag() for most yes/no values, readOrKeep() for other values, run() for changes and
// store() for saving. Setters report no store result, so a client that needs the outcome of a save
// calls Save.
class CDieCarrier final : public comrt::Object<comrt::DualImpl<IDieCarrier>, comrt::EngineBoundImpl<DieCarrier>> {
public:
    HRESULT _setPointer(int32_t* pointer) override { return m_binding.bind(reinterpret_cast<DieCarrier*>(pointer)); }
    HRESULT _getPointer(int32_t** pPointer) override
    {
        // Only a null out-parameter is an error. An unbound wrapper answers S_OK with a null
        // address, so callers must test the pointer as well as the HRESULT.
        if (!pPointer) return E_POINTER;
        *pPointer = reinterpret_cast<int32_t*>(m_binding.get());
        return S_OK;
    }

    // The carrier's own flags: both reference points taught; its rotation taught.
    HRESULT get_RefPointTaught(VARIANT_BOOL* pVal) override
    {
        // The lambda gives flag() the engine's value as it is, without the toVariantBool that
        // readOrKeep() callers in the other wrappers apply themselves.
        return at().flag(pVal, [](DieCarrier& c) { return c.isRefPointTaught(); });
    }
    HRESULT get_AlignTaught(VARIANT_BOOL* pVal) override
    {
        return at().flag(pVal, [](DieCarrier& c) { return c.getAlignTaught(); });
    }
    HRESULT Refresh() override { return at().run([](DieCarrier& c) { c.refreshAll(); }); }
    // Store's result is returned from the lambda, which is what lets store() answer for the
    // database.
    HRESULT Save() override { return at().store([](DieCarrier& c) { return c.Store(3); }); }
    HRESULT get_DieName(BSTR* pVal) override
    {
        // The client receives a newly made BSTR and, by the COM rule for out-parameters, frees it.
        return at().readOrKeep(pVal, [](DieCarrier& c) { return strToBSTR(c.getDieName()); });
    }
    HRESULT put_DieName(BSTR newVal) override
    {
        // The incoming BSTR stays the caller's; the carrier is given a converted string.
        return at().run([&](DieCarrier& c) { c.putDieName(devoziv::bstrToPtString(newVal)); });
    }
    HRESULT get_Name(BSTR* pVal) override
    {
        return at().readOrKeep(pVal, [](DieCarrier& c) { return strToBSTR(c.getName()); });
    }
    HRESULT get_GeneralParList(IParams** pVal) override
    {
        return at().readOrKeep(pVal, [](DieCarrier& c) { return c.getGeneralParList().getProxy(); });
    }
    HRESULT get_Type(DIE_CARRIERS_TYPE* pVal) override
    {
        return at().readOrKeep(pVal, [](DieCarrier& c) { return c.getType(); });
    }
    HRESULT get_CavityLength(double* pVal) override
    {
        return at().readOrKeep(pVal, [](DieCarrier& c) { return c.getCavityLength(); });
    }
    // The check stands before at(), so NaN or an infinity is refused whether or not a carrier is
    // bound, and setCavityLength never sees it. It tests finiteness alone: a zero or negative
    // length goes on to the carrier.
    HRESULT put_CavityLength(double v) override { if (HRESULT hr = devoziv::refuseNonFinite("IDieCarrier.CavityLength", {v}); FAILED(hr)) return hr; return at().run([v](DieCarrier& c) { c.setCavityLength(v); }); }
    HRESULT get_CavityWidth(double* pVal) override
    {
        return at().readOrKeep(pVal, [](DieCarrier& c) { return c.getCavityWidth(); });
    }
    HRESULT put_CavityWidth(double v) override { if (HRESULT hr = devoziv::refuseNonFinite("IDieCarrier.CavityWidth", {v}); FAILED(hr)) return hr; return at().run([v](DieCarrier& c) { c.setCavityWidth(v); }); }
    HRESULT get_XPitch(double* pVal) override
    {
        return at().readOrKeep(pVal, [](DieCarrier& c) { return c.getXPitch(); });
    }
    HRESULT get_YPitch(double* pVal) override
    {
        return at().readOrKeep(pVal, [](DieCarrier& c) { return c.getYPitch(); });
    }
    HRESULT get_TaughtByFile(VARIANT_BOOL* pVal) override
    {
        return at().flag(pVal, [](DieCarrier& c) { return c.getTaughtByFile(); });
    }
    HRESULT put_TaughtByFile(VARIANT_BOOL v) override
    {
        // VARIANT_TRUE is -1, so the flag is normalised first: -1 reaches the carrier as 1, and
        // VARIANT_FALSE as 0.
        return at().run([v](DieCarrier& c) { c.putTaughtByFile(devoziv::fromVariantBool(v) ? 1 : 0); });
    }

private:
    // Made anew for each call and not kept, so a call works from the binding as it stands at that
    // moment.
    DeviceAccess<DieCarrier> at() const { return DeviceAccess<DieCarrier>(m_binding); }
};

}  // namespace

DEVOZIV_COCLASS(DieCarrier, CDieCarrier)
