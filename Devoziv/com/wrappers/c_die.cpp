// Die: the client's face of a die recipe (IDie), with the site face (ISite) that vision
// teaching resolves to the engine die.
//
// A null out-parameter is E_POINTER; a wrapper without a die (never bound, or detached
// because the die went) answers E_UNEXPECTED. Object arguments are resolved to this
// server's engine objects: null is E_POINTER and changes nothing, an object of another
// origin E_INVALIDARG.

#include "com/devoziv_lib_classes.h"
#include "com/wrappers/conversions.h"
#include "com/wrappers/kept_objects.h"
#include "com/wrappers/vision_proxy.h"
#include "com/wrappers/set_enumeration.h"
#include "com/wrappers/store_result.h"
#include "com/wrappers/wrapper_guard.h"
#include "comrt/binding.h"
#include "comrt/dispatch.h"
#include "comrt/object.h"
#include "engine/db/carriers.h"
#include "engine/db/die.h"

#include <utility>

namespace {

using devoziv::strToBSTR;
using devoziv::toVariantBool;

class CDie final : public comrt::Object<comrt::DualImpl<IDie>, comrt::DualImpl<ISite>, comrt::EngineBoundImpl<Die, Site>> {
public:
    HRESULT _setPointer(int32_t* pointer) override { return m_binding.bind(reinterpret_cast<Die*>(pointer)); }
    // IDie and ISite alike: the engine die.
    HRESULT _getPointer(int32_t** pointer) override
    {
        return get(pointer, [](Die& d) { return reinterpret_cast<int32_t*>(static_cast<Site*>(&d)); });
    }

    // --- the lists: one wrapper per list
    HRESULT get_GeneralParList(IParams** pVal) override { return list(pVal, &Die::getGeneralParList); }
    HRESULT get_CycleParList(IParams** pVal) override { return list(pVal, &Die::getCycleParList); }
    HRESULT get_PUParList(IParams** pVal) override { return list(pVal, &Die::getPUParList); }
    HRESULT get_BondParList(IParams** pVal) override { return list(pVal, &Die::getBondParList); }
    HRESULT get_StampingParList(IParams** pVal) override { return list(pVal, &Die::getStampingParList); }
    HRESULT get_FluxingParList(IParams** pVal) override { return list(pVal, &Die::getFluxingParList); }
    HRESULT get_FlipperParList(IParams** pVal) override { return list(pVal, &Die::getFlipperParList); }
    HRESULT get_PrecisingParList(IParams** pVal) override { return list(pVal, &Die::getPrecisingParList); }
    // Made on the first request.
    HRESULT get_SinterParList(IParams** pVal) override
    {
        return required(pVal, [](Die& d) { return d.getSinterParList()->getProxy(); });
    }
    HRESULT put_SinterParList(IParams*) override { return run([](Die&) {}); }

    HRESULT get_Name(BSTR* pVal) override { return get(pVal, [](Die& d) { return strToBSTR(d.getName()); }); }
    HRESULT Save() override
    {
        return devoziv::guardedStore("CDie", "Save", m_binding.get(), [](Die& d) { return d.Save(); });
    }
    HRESULT Refresh() override { return run([](Die& d) { d.refreshForEditing(); }); }
    HRESULT changeParlist() override
    {
        return devoziv::guardedStore("CDie", "changeParlist", m_binding.get(), [](Die& d) {
            int stored = 0;
            d.changeParlist(&stored);
            return stored;
        });
    }
    HRESULT get_Vision(IVision** pVal) override
    {
        return get(pVal, [](Die& d) { return devoziv::visionProxyOf(d.getVision()); });
    }
    HRESULT get_CarrierType(BSTR* pVal) override
    {
        return get(pVal, [](Die& d) { return strToBSTR(d.getCarrierTypeName()); });
    }
    HRESULT maxDieAngle(double* pVal) override { return get(pVal, [](Die& d) { return d.maxDieAngle(); }); }
    HRESULT getStampingEnabled(VARIANT_BOOL* pVal) override
    {
        return get(pVal, [](Die& d) { return toVariantBool(d.getStampingEnabled()); });
    }
    HRESULT get_CycleControlSinterEnabled(VARIANT_BOOL* pVal) override
    {
        return get(pVal, [](Die& d) { return toVariantBool(d.getCycleControlSinterEnabled()); });
    }

    // --- dispense sets
    // A snapshot of the die's sets: it holds them, so it stays valid whatever the die does.
    HRESULT getAllDispenseSets(ISetEnumeration** ppEnum) override
    {
        if (!ppEnum) return E_POINTER;
        *ppEnum = nullptr;
        Die* die = m_binding.get();
        if (!die) return E_UNEXPECTED;
        return devoziv::guardCall("CDie", "getAllDispenseSets", [&] {
            HRESULT hr = S_OK;
            comrt::ComPtr<ISetEnumeration> sets = devoziv::makeDispenseSetEnum(die->getAllDispenseSets(), true, &hr);
            if (!sets) return FAILED(hr) ? hr : E_OUTOFMEMORY;
            *ppEnum = sets.detach();
            return S_OK;
        });
    }
    // The new set is stored with the die at once: a store the database refuses is an
    // error (no set handed out), as for Save.
    HRESULT createDispenseSet(ITip* pITip, IPaste* pIPaste, IDispenseSet** retVal) override
    {
        int stored = odb::PT_OK;
        const HRESULT hr = pair(pITip, pIPaste, retVal,
                                [&stored](Die& d, Tip* t, Paste* p) { return d.createDispenseSet(t, p, &stored); });
        if (FAILED(hr)) return hr;
        if (const HRESULT store = devoziv::saveResult("IDie.createDispenseSet", *m_binding.get(), stored);
            FAILED(store)) {
            if (*retVal) (*retVal)->Release();
            *retVal = nullptr;
            return store;
        }
        return hr;
    }
    HRESULT getDispenseSet(ITip* pITip, IPaste* pIPaste, IDispenseSet** retVal) override
    {
        return pair(pITip, pIPaste, retVal, [](Die& d, Tip* t, Paste* p) { return d.getDispenseSet(t, p); });
    }
    HRESULT getDispenseSetByName(BSTR Name, IDispenseSet** retVal) override
    {
        return get(retVal, [&](Die& d) { return m_kept.faceOf(d.getDispenseSetByName(devoziv::bstrToPtString(Name))); });
    }
    HRESULT deleteDispenseSet(IDispenseSet* pIDispenseSet, VARIANT_BOOL* retVal) override
    {
        if (!retVal) return E_POINTER;
        DispenseSet* set = nullptr;
        if (HRESULT hr = comrt::resolveEngineObject(pIDispenseSet, &set); FAILED(hr)) return hr;
        int stored = odb::PT_OK;
        const HRESULT deleted =
            get(retVal, [set, &stored](Die& d) { return toVariantBool(d.deleteDispenseSet(set, &stored)); });
        m_kept.dropDeleted();
        if (FAILED(deleted)) return deleted;
        return devoziv::saveResult("IDie.deleteDispenseSet", *m_binding.get(), stored);
    }

    // --- stamping shape
    HRESULT get_StampingShape(IDispenseShape** pVal) override
    {
        return get(pVal, [this](Die& d) { return m_kept.faceOf(d.getStampingShape()); });
    }
    // A shape replaces the die's (the old one leaves the database); null takes it away.
    HRESULT putref_StampingShape(IDispenseShape* newVal) override
    {
        DispenseShape* shape = nullptr;
        if (newVal) {
            if (HRESULT hr = comrt::resolveEngineObject(newVal, &shape); FAILED(hr)) return hr;
        }
        return devoziv::guardedStore("CDie", "putref_StampingShape", m_binding.get(),
                                     [shape](Die& d) { return d.putrefStampingShape(shape); });
    }

    // --- the site members: no put marks the die changed
    HRESULT get_AlignTaught(VARIANT_BOOL* pVal) override
    {
        return get(pVal, [](Die& d) { return toVariantBool(d.getAlignTaught()); });
    }
    HRESULT get_RefPointTaught(VARIANT_BOOL* pVal) override
    {
        return get(pVal, [](Die& d) { return toVariantBool(d.isRefPointTaught()); });
    }
    HRESULT set_AlignUnTaught() override { return run([](Die& d) { d.setAlignUnTaught(); }); }
    HRESULT set_RefPointUnTaught() override { return run([](Die& d) { d.setRefPointUnTaught(); }); }
    HRESULT get_Width(double* pVal) override { return get(pVal, [](Die& d) { return d.Site::getWidth(); }); }
    HRESULT put_Width(double newVal) override { if (HRESULT hr = devoziv::refuseNonFinite("IDie.Width", {newVal}); FAILED(hr)) return hr; return run([newVal](Die& d) { d.putWidth(newVal); }); }
    HRESULT get_Height(double* pVal) override { return get(pVal, [](Die& d) { return d.Site::getHeight(); }); }
    HRESULT put_Height(double newVal) override { if (HRESULT hr = devoziv::refuseNonFinite("IDie.Height", {newVal}); FAILED(hr)) return hr; return run([newVal](Die& d) { d.putHeight(newVal); }); }
    HRESULT get_FocusPos(double* pVal) override { return get(pVal, [](Die& d) { return d.getFocusPos(); }); }
    HRESULT put_FocusPos(double newVal) override { if (HRESULT hr = devoziv::refuseNonFinite("IDie.FocusPos", {newVal}); FAILED(hr)) return hr; return run([newVal](Die& d) { d.putFocusPos(newVal); }); }
    HRESULT get_DimentionTaught(VARIANT_BOOL* pVal) override
    {
        return get(pVal, [](Die& d) { return toVariantBool(d.isDimTaught()); });
    }

    // --- ISite: a die has no theta of its own; the teaching flag is the die's.
    HRESULT get_theta(double* pVal) override { return get(pVal, [](Die&) { return 0.0; }); }
    HRESULT put_theta(double) override { return run([](Die&) {}); }
    HRESULT get_TeachingULC(VARIANT_BOOL* pVal) override
    {
        return get(pVal, [](Die& d) { return toVariantBool(d.getTeachingULC()); });
    }
    HRESULT put_TeachingULC(VARIANT_BOOL newVal) override
    {
        return run([newVal](Die& d) { d.putTeachingULC(devoziv::fromVariantBool(newVal) ? 1 : 0); });
    }

protected:
    void onDetach() override { m_kept.releaseAll(); }

private:
    template <class T, class Fn>
    HRESULT get(T* out, Fn&& fn, const char* call = __builtin_FUNCTION())
    {
        return devoziv::guardedGet("CDie", call, m_binding.get(), out, std::forward<Fn>(fn));
    }
    template <class Fn>
    HRESULT run(Fn&& fn, const char* call = __builtin_FUNCTION())
    {
        return devoziv::guardedRun("CDie", call, m_binding.get(), std::forward<Fn>(fn));
    }
    // A wrapper the die always has: one that cannot be made fails the call.
    template <class I, class Fn>
    HRESULT required(I** out, Fn&& fn, const char* call = __builtin_FUNCTION())
    {
        HRESULT hr = get(out, std::forward<Fn>(fn), call);
        if (SUCCEEDED(hr) && !*out) return E_OUTOFMEMORY;
        return hr;
    }
    HRESULT list(IParams** out, ParList& (Die::*member)(), const char* call = __builtin_FUNCTION())
    {
        return required(out, [member](Die& d) { return (d.*member)().getProxy(); }, call);
    }
    // A dispense set found or made for a tip and a paste: its wrapper, or null.
    template <class Fn>
    HRESULT pair(ITip* tipArg, IPaste* pasteArg, IDispenseSet** out, Fn&& fn, const char* call = __builtin_FUNCTION())
    {
        if (!out) return E_POINTER;
        Tip* tip = nullptr;
        Paste* paste = nullptr;
        if (HRESULT hr = comrt::resolveEngineObject(tipArg, &tip); FAILED(hr)) return hr;
        if (HRESULT hr = comrt::resolveEngineObject(pasteArg, &paste); FAILED(hr)) return hr;
        return get(out, [&](Die& d) { return m_kept.faceOf(fn(d, tip, paste)); }, call);
    }

    // The dispense sets and shapes handed out (the die's lookups give them held).
    devoziv::KeptObjects m_kept;
};

}  // namespace

DEVOZIV_COCLASS(Die, CDie)
