// Application: the client's face of a production recipe: its parameter list, its pick-up,
// bond and sinter sites, its bonding cycles and the production flags. The flag and index
// setters change the application in memory; the client calls Save to store it.

#include "com/devoziv_lib_classes.h"
#include "com/wrappers/conversions.h"
#include "com/wrappers/kept_objects.h"
#include "com/wrappers/set_enumeration.h"
#include "com/wrappers/store_result.h"
#include "com/wrappers/wrapper_guard.h"
#include "comrt/binding.h"
#include "comrt/dispatch.h"
#include "comrt/object.h"
#include "engine/db/application.h"
#include "engine/db/carrier_state.h"

#include <memory>
#include <utility>

namespace {

using devoziv::bstrToPtString;
using devoziv::fromVariantBool;
using devoziv::toVariantBool;

// Answers client calls by passing them to the bound engine Application through four private
// helpers: run for calls without a result, get for values, wrapper for sub-objects and withState
// for carrier arguments. The helpers fetch the engine pointer from m_binding at the time of the
// call, so a detached face is noticed then. Save and changeParlist go through guardedStore
// instead, because their outcome depends on a store. get_BondingCycles builds its enumerator by
// hand and gives it the keeper m_handedOut, which onDetach empties.
class CApplication final : public comrt::Object<comrt::DualImpl<IApplication>, comrt::EngineBoundImpl<Application>> {
public:
    // The interface carries engine objects as int32_t pointers. The caller must pass the address
    // of an Application, since the cast does no type check or adjustment.
    HRESULT _setPointer(int32_t* pointer) override { return m_binding.bind(reinterpret_cast<Application*>(pointer)); }

    HRESULT get_GeneralParList(IParams** pVal) override
    {
        // getProxy supplies the client's face of the list, and wrapper turns a null proxy into
        // E_OUTOFMEMORY. The three site getters below work the same way.
        return wrapper(pVal, [](Application& a) { return a.getGeneralParList().getProxy(); });
    }
    HRESULT get_PUSites(ISiteParams** pVal) override
    {
        return wrapper(pVal, [](Application& a) { return a.getPUSites().getProxy(); });
    }
    HRESULT get_BondSites(ISiteParams** pVal) override
    {
        return wrapper(pVal, [](Application& a) { return a.getBondSites().getProxy(); });
    }
    HRESULT get_SinterSites(ISiteParams** pVal) override
    {
        return wrapper(pVal, [](Application& a) { return a.getSinterSites().getProxy(); });
    }
    // The name is converted inside the lambda, so the conversion is part of the guarded call. The
    // lambda holds Name by reference and therefore has to run before this method returns.
    HRESULT addPUSite(BSTR Name) override { return run([&](Application& a) { a.addPUSite(bstrToPtString(Name)); }); }
    HRESULT addBondSite(BSTR Name) override
    {
        return run([&](Application& a) { a.addBondSite(bstrToPtString(Name)); });
    }
    HRESULT addSinterSite(BSTR Name) override
    {
        return run([&](Application& a) { a.addSinterSite(bstrToPtString(Name)); });
    }
    HRESULT InsertPUSite(BSTR Name, int32_t Offset) override
    {
        // Offset goes to the engine as the client gave it; this layer checks no range.
        return run([&](Application& a) { a.InsertPUSite(bstrToPtString(Name), Offset); });
    }
    HRESULT InsertBondSite(BSTR Name, int32_t Offset) override
    {
        return run([&](Application& a) { a.InsertBondSite(bstrToPtString(Name), Offset); });
    }
    HRESULT InsertSinterSite(BSTR Name, int32_t Offset) override
    {
        return run([&](Application& a) { a.InsertSinterSite(bstrToPtString(Name), Offset); });
    }
    HRESULT Save() override
    {
        // Store's result is returned from the lambda, so guardedStore can judge it. With run the
        // result would be lost and the client could not tell a refused store from a good one.
        return devoziv::guardedStore("CApplication", "Save", m_binding.get(),
                                     [](Application& a) { return a.Store(3); });
    }
    // Edits that should survive have to be stored with Save before this call.
    HRESULT Refresh() override { return run([](Application& a) { refreshAll(a); }); }
    // The list rebuilt at its defaults and stored; a refused store is E_FAIL with the reason.
    HRESULT changeParlist() override
    {
        return devoziv::guardedStore("CApplication", "changeParlist", m_binding.get(),
                                     [](Application& a) { return a.changeParlist(); });
    }
    HRESULT get_Name(BSTR* pVal) override
    {
        // By COM convention the returned string belongs to the client, who frees it.
        return get(pVal, [](Application& a) { return devoziv::strToBSTR(a.getName()); });
    }

    HRESULT hasBondingCycles(VARIANT_BOOL* pVal) override
    {
        // VARIANT_TRUE is -1, not 1, so engine flags pass through toVariantBool before they reach
        // the client. The other flag getters follow the same pattern.
        return get(pVal, [](Application& a) { return toVariantBool(a.hasBondingCycles()); });
    }
    HRESULT hasPickupMaterial(VARIANT_BOOL* pVal) override
    {
        return get(pVal, [](Application& a) { return toVariantBool(a.hasPickupMaterial()); });
    }
    HRESULT get_hasSinterMaterial(VARIANT_BOOL* pVal) override
    {
        return get(pVal, [](Application& a) { return toVariantBool(a.getHasSinterMaterial()); });
    }

    // --- flags
    HRESULT get_UseNewBondMaterial(VARIANT_BOOL* pVal) override
    {
        return get(pVal, [](Application& a) { return toVariantBool(a.getUseNewBondMaterial()); });
    }
    HRESULT put_UseNewBondMaterial(VARIANT_BOOL v) override
    {
        // The client's VARIANT_BOOL is turned into the engine's own flag first, the reverse of the
        // getter's conversion.
        return run([v](Application& a) { a.putUseNewBondMaterial(fromVariantBool(v)); });
    }
    HRESULT get_UseNewPickupMaterial(VARIANT_BOOL* pVal) override
    {
        return get(pVal, [](Application& a) { return toVariantBool(a.getUseNewPickupMaterial()); });
    }
    HRESULT put_UseNewPickupMaterial(VARIANT_BOOL v) override
    {
        return run([v](Application& a) { a.putUseNewPickupMaterial(fromVariantBool(v)); });
    }
    HRESULT get_AlignSubstrate(VARIANT_BOOL* pVal) override
    {
        return get(pVal, [](Application& a) { return toVariantBool(a.getAlignSubstrate()); });
    }
    HRESULT put_AlignSubstrate(VARIANT_BOOL v) override
    {
        return run([v](Application& a) { a.putAlignSubstrate(fromVariantBool(v)); });
    }
    HRESULT get_UseNewWafferCassette(VARIANT_BOOL* pVal) override
    {
        return get(pVal, [](Application& a) { return toVariantBool(a.getUseNewWafferCassette()); });
    }
    HRESULT put_UseNewWafferCassette(VARIANT_BOOL v) override
    {
        return run([v](Application& a) { a.putUseNewWafferCassette(fromVariantBool(v)); });
    }
    HRESULT get_UsedNewSinterMaterial(VARIANT_BOOL* pVal) override
    {
        return get(pVal, [](Application& a) { return toVariantBool(a.getUsedNewSinterMaterial()); });
    }
    HRESULT put_UsedNewSinterMaterial(VARIANT_BOOL v) override
    {
        return run([v](Application& a) { a.putUsedNewSinterMaterial(fromVariantBool(v)); });
    }
    HRESULT get_CanResume(VARIANT_BOOL* pVal) override
    {
        return get(pVal, [](Application& a) { return toVariantBool(a.getCanResume()); });
    }
    HRESULT get_WasCarrierUnload(VARIANT_BOOL* pVal) override
    {
        return get(pVal, [](Application& a) { return toVariantBool(a.getWasCarrierUnload()); });
    }
    HRESULT get_WasSubstrateUnload(VARIANT_BOOL* pVal) override
    {
        return get(pVal, [](Application& a) { return toVariantBool(a.getWasSubstrateUnload()); });
    }
    HRESULT get_FirstBondingCycleIdx(int32_t* pVal) override
    {
        return get(pVal, [](Application& a) { return a.getFirstBondingCycleIdx(); });
    }
    HRESULT put_FirstBondingCycleIdx(int32_t v) override
    {
        // The index is passed on unchecked. Neither this setter nor put_LastBondingCycleIdx
        // compares the two bounds here, so a client that moves both can set them in either order
        // as far as this layer goes.
        return run([v](Application& a) { a.putFirstBondingCycleIdx(v); });
    }
    HRESULT get_LastBondingCycleIdx(int32_t* pVal) override
    {
        return get(pVal, [](Application& a) { return a.getLastBondingCycleIdx(); });
    }
    HRESULT put_LastBondingCycleIdx(int32_t v) override
    {
        return run([v](Application& a) { a.putLastBondingCycleIdx(v); });
    }
    // AutoNum works directly on the engine's field rather than through a getter and setter, so
    // writing it is a plain assignment with no further step.
    HRESULT get_AutoNum(int32_t* pVal) override { return get(pVal, [](Application& a) { return a.m_autoNum; }); }
    HRESULT put_AutoNum(int32_t v) override { return run([v](Application& a) { a.m_autoNum = v; }); }

    // --- carriers: a null argument, or a carrier state wrapper without an engine object,
    // does nothing; an object that is no carrier state of this server is refused.
    HRESULT LoadCarrier(IComCarrierState* pCarrier) override
    {
        // withState resolves pCarrier first, so the lambda receives an engine CarrierState and not
        // the client's interface.
        return withState(pCarrier, [](Application& a, CarrierState* s) { a.LoadCarrier(s); });
    }
    HRESULT UnloadCarrier(IComCarrierState* pCarrier) override
    {
        return withState(pCarrier, [](Application& a, CarrierState* s) { a.UnloadCarrier(s); });
    }

    // --- dice
    HRESULT getDice(BSTR* retVal) override
    {
        return get(retVal, [](Application& a) { return devoziv::strToBSTR(a.getDice()); });
    }
    HRESULT getDieManualAlignEnabled(BSTR DieName, VARIANT_BOOL* retVal) override
    {
        return get(retVal,
                   [&](Application& a) { return toVariantBool(a.getDieManualAlignEnabled(bstrToPtString(DieName))); });
    }
    HRESULT setDieManualAlignEnabled(BSTR DieName, VARIANT_BOOL Val) override
    {
        return run([&](Application& a) { a.setDieManualAlignEnabled(bstrToPtString(DieName), fromVariantBool(Val)); });
    }

    // --- bonding cycles
    // A new cycle enumeration reading the application's set live; a failure to create or
    // bind it is the call's result.
    HRESULT get_BondingCycles(ISetEnumeration** ppEnum) override
    {
        // The out pointer is checked and cleared by hand because this method does not go through
        // get. It is set again just before success, so on a later failure the client finds null.
        if (!ppEnum) return E_POINTER;
        *ppEnum = nullptr;
        Application* app = m_binding.get();
        // Unlike the list getters, this method handles the missing application itself, before an
        // enumerator is created for nothing.
        if (!app) return E_UNEXPECTED;
        return devoziv::guardCall("CApplication", "get_BondingCycles", [&] {
            // The ComPtr owns the new enumerator until detach hands that reference to the client.
            // The early returns in between release it without extra code.
            comrt::ComPtr<ISetEnumeration> cycles;
            HRESULT hr = comrt::createServerObject(CLSID_ComCycleEnum, ISetEnumeration::iid, cycles.putVoid());
            if (FAILED(hr)) return hr;
            // Creation can report success and still leave no interface, so the pointer is tested
            // apart from hr before it is used.
            if (!cycles) return E_NOINTERFACE;
            // The cycles handed out live as long as this face (the application's).
            devoziv::CEnumeration source{&app->getBondingCycles(), false, m_handedOut};
            // source is a local, and its address is good just for this call: _setCEnumeration has
            // to take over what it needs before it returns. The cycle set itself is passed by
            // address, not copied, which is why the enumeration follows later changes.
            hr = cycles->_setCEnumeration(reinterpret_cast<int32_t*>(&source));
            if (FAILED(hr)) return hr;
            *ppEnum = cycles.detach();
            return S_OK;
        });
    }
    // Outside the set: false.
    HRESULT get_BondCycleEnable(int32_t cycleIdx, VARIANT_BOOL* pVal) override
    {
        return get(pVal, [cycleIdx](Application& a) { return toVariantBool(a.getBondCycleEnable(cycleIdx)); });
    }
    // Outside the set: nothing changes.
    HRESULT put_BondCycleEnable(int32_t cycleIdx, VARIANT_BOOL newVal) override
    {
        // The flag is normalised to the engine's number: a client's VARIANT_TRUE, which is -1,
        // arrives as 1, and VARIANT_FALSE as 0.
        return run([&](Application& a) { a.putBondCycleEnable(cycleIdx, fromVariantBool(newVal) ? 1 : 0); });
    }

    // --- sinter
    HRESULT setSinterIdx(BSTR Name) override
    {
        return run([&](Application& a) { a.setSinterIdx(bstrToPtString(Name)); });
    }
    HRESULT setAllSinterIdx() override { return run([](Application& a) { a.setAllSinterIdx(); }); }

protected:
    // Releases the kept cycles when the face lets go of its application, since they belong to that
    // application's set. The keeper object itself stays in place.
    void onDetach() override { m_handedOut->releaseAll(); }

private:
    // The cycles the enumerators of this face handed out.
    devoziv::Keeper m_handedOut = std::make_shared<devoziv::KeptObjects>();

    // Re-reads the application, its list and every parameter, then each site list and
    // every site in it: unsaved edits are dropped.
    static void refreshAll(Application& a)
    {
        // The application comes first: the lists are fetched from it afterwards, so the loops walk
        // what it holds after the refresh.
        a.Refresh();
        ParList& params = a.getGeneralParList();
        // Count is asked again on each turn rather than saved, so the loop follows the list's
        // current length.
        for (uint32_t i = 0; i < params.Count(); ++i) {
            // Item may give null, and such an entry is skipped. The site loop does the same.
            if (Parameter* p = params.Item(i)) {
                p->Refresh();
                p->Forget();
            }
        }
        // The three site lists share one type, so a single loop over their addresses serves them.
        // A new site list has to be added here, or Refresh would leave it as it was.
        for (SiteParams* list : {&a.getPUSites(), &a.getBondSites(), &a.getSinterSites()}) {
            for (int32_t i = 0; i < list->Count(); ++i) {
                if (SiteParameter* site = list->Item(i)) {
                    site->Refresh();
                    site->Forget();
                }
            }
        }
    }

    // Resolves a carrier argument to its engine object and then goes on through run. The default
    // for call is evaluated where the helper is called, so it yields the public method's name,
    // such as LoadCarrier.
    template <class Fn>
    HRESULT withState(IComCarrierState* argument, Fn&& fn, const char* call = __builtin_FUNCTION())
    {
        if (!argument) return S_OK;
        CarrierState* state = nullptr;
        const HRESULT hr = comrt::resolveEngineObject(argument, &state);
        // This test must come before FAILED, because E_UNEXPECTED is itself a failure code and
        // would otherwise be returned to the client.
        if (hr == E_UNEXPECTED) return S_OK;  // a wrapper whose state went
        if (FAILED(hr)) return hr;
        // call is handed on explicitly. Left to its own default, run would record withState as the
        // method instead of LoadCarrier or UnloadCarrier.
        return run([&](Application& a) { fn(a, state); }, call);
    }
    // The wrapper fn gives (the caller's reference); one the server cannot make fails the
    // call.
    template <class I, class Fn>
    HRESULT wrapper(I** out, Fn&& fn, const char* call = __builtin_FUNCTION())
    {
        HRESULT hr = get(out, std::forward<Fn>(fn), call);
        // *out is read only after success, which relies on guardedGet failing when out is null. A
        // null wrapper then becomes an error, so a client that sees success has an object.
        if (SUCCEEDED(hr) && !*out) hr = E_OUTOFMEMORY;
        return hr;
    }
    // Supplies the class name, the calling method's name and the current engine pointer to
    // guardedGet. wrapper passes its own call along so that the name stays that of the public
    // method.
    template <class T, class Fn>
    HRESULT get(T* out, Fn&& fn, const char* call = __builtin_FUNCTION())
    {
        return devoziv::guardedGet("CApplication", call, m_binding.get(), out, std::forward<Fn>(fn));
    }
    // The counterpart of get for calls with no out value. The engine pointer may be null here, and
    // guardedRun is given it as it is.
    template <class Fn>
    HRESULT run(Fn&& fn, const char* call = __builtin_FUNCTION())
    {
        return devoziv::guardedRun("CApplication", call, m_binding.get(), std::forward<Fn>(fn));
    }
};

}  // namespace

// Pairs the coclass with its implementation. CApplication sits in an unnamed namespace, so this
// line has to stay in the same source file.
DEVOZIV_COCLASS(Application, CApplication)
