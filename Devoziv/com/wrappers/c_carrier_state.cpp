// ComCarrierState: the client's face of the production state of one carrier on a pick-up
// site.

#include "com/devoziv_lib_classes.h"
#include "com/wrappers/conversions.h"
#include "com/wrappers/idle_change.h"
#include "com/wrappers/wrapper_guard.h"
#include "comrt/binding.h"
#include "comrt/dispatch.h"
#include "comrt/object.h"
#include "engine/db/carrier_state.h"
#include "engine/db/die_carrier.h"

#include <utility>

namespace {

// Lets a COM client read one engine CarrierState and change its die index and auto number.
// _setPointer puts the engine address into m_binding, and later calls start from what the binding
// then holds. Getters go through get() and put_AutoNumber through run(), which hand the bound
// pointer and a small lambda to the shared guards. put_DieIdx takes its own path, because it also
// depends on the controller and on the outcome of a store.
class CComCarrierState final : public comrt::Object<comrt::DualImpl<IComCarrierState>,
                                                    comrt::EngineBoundImpl<CarrierState>> {
public:
    HRESULT get_Empty(VARIANT_BOOL* pVal) override
    {
        return get(pVal, [](CarrierState& s) { return devoziv::toVariantBool(s.isEmpty()); });
    }
    HRESULT get_Name(BSTR* pVal) override
    {
        return get(pVal, [](CarrierState& s) { return devoziv::strToBSTR(s.getName()); });
    }
    // int32_t* is just the type that carries the address across the interface. It has to be the
    // address of a CarrierState, in the form _getPointer gives out, since reinterpret_cast adjusts
    // and checks nothing.
    HRESULT _setPointer(int32_t* pObj) override { return m_binding.bind(reinterpret_cast<CarrierState*>(pObj)); }
    HRESULT _getPointer(int32_t** ppObj) override
    {
        return get(ppObj, [](CarrierState& s) { return reinterpret_cast<int32_t*>(&s); });
    }
    // The carrier's wrapper, or null without a carrier.
    HRESULT get_DieCarrier(IDieCarrier** pVal) override
    {
        return get(pVal, [](CarrierState& s) -> IDieCarrier* {
            DieCarrier* carrier = s.getDieCarrier();
            return carrier ? carrier->getProxy() : nullptr;
        });
    }
    HRESULT get_LeftDice(int32_t* pVal) override { return get(pVal, [](CarrierState& s) { return s.getLeftDice(); }); }
    HRESULT get_DieIdx(int32_t* pVal) override { return get(pVal, [](CarrierState& s) { return s.getDieIdx(); }); }
    // Stores the state at once; refused while the controller runs a command (the run
    // advances the index itself), and a store the database refuses is answered.
    HRESULT put_DieIdx(int32_t newVal) override
    {
        CarrierState* state = m_binding.get();
        // This path does not use get() or run(), so the unbound case is answered here, before the
        // lambda dereferences state.
        if (!state) return E_UNEXPECTED;
        return devoziv::whileControllerIdle("CComCarrierState", "DieIdx", [&] {
            // setDieIdx runs first, as an argument; saveResult then turns its outcome into the
            // HRESULT that the client sees.
            return devoziv::saveResult("CComCarrierState.DieIdx", *state, state->setDieIdx(newVal));
        });
    }
    HRESULT get_AutoNumber(int32_t* pVal) override { return get(pVal, [](CarrierState& s) { return s.getAutoNumber(); }); }
    // Unlike DieIdx, this passes through no idle check and its lambda returns nothing, so the
    // HRESULT says nothing about a store.
    HRESULT put_AutoNumber(int32_t newVal) override { return run([&](CarrierState& s) { s.putAutoNumber(newVal); }); }

private:
    // A default argument is evaluated where the call is written, so call becomes "get_Empty" or
    // "get_Name" without being passed. A helper put between would have to pass its own caller's
    // name on.
    template <class T, class Fn>
    HRESULT get(T* out, Fn&& fn, const char* call = __builtin_FUNCTION())
    {
        return devoziv::guardedGet("CComCarrierState", call, m_binding.get(), out, std::forward<Fn>(fn));
    }
    template <class Fn>
    HRESULT run(Fn&& fn, const char* call = __builtin_FUNCTION())
    {
        return devoziv::guardedRun("CComCarrierState", call, m_binding.get(), std::forward<Fn>(fn));
    }
};

}  // namespace

DEVOZIV_COCLASS(ComCarrierState, CComCarrierState)
