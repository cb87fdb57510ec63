// Tray: the client's face of a tray (ITray) and its carrier sites. The carrier arguments
// are resolved to this server's die carriers: a null one is E_POINTER, an object of
// another origin E_INVALIDARG; either leaves the tray unchanged.

#include "com/devoziv_lib_classes.h"
#include "com/wrappers/substrate_face.h"
#include "comrt/binding.h"
#include "comrt/object.h"
#include "engine/db/die_carrier.h"
#include "engine/db/tray.h"

namespace {

using devoziv::bstrToPtString;

class CTray final : public comrt::Object<devoziv::SubstrateFace<ITray, Tray>, comrt::EngineBoundImpl<Tray>> {
public:
    HRESULT _setPointer(int32_t* pointer) override { return m_binding.bind(reinterpret_cast<Tray*>(pointer)); }
    HRESULT _getPointer(int32_t** pointer) override
    {
        return get(pointer, [](Tray& t) { return reinterpret_cast<int32_t*>(&t); });
    }
    HRESULT addSite(BSTR Name, IDieCarrier* pDieCarrier) override
    {
        return withCarrier(pDieCarrier, [&](Tray& t, DieCarrier* c) { t.addSite(bstrToPtString(Name), c); });
    }
    HRESULT editSite(BSTR alias, IDieCarrier* pIDieCarrier) override
    {
        return withCarrier(pIDieCarrier, [&](Tray& t, DieCarrier* c) { t.editSite(bstrToPtString(alias), c); });
    }
    HRESULT insertSite(BSTR Name, IDieCarrier* pDieCarrier, int32_t Offset) override
    {
        return withCarrier(pDieCarrier,
                           [&](Tray& t, DieCarrier* c) { t.insertSite(bstrToPtString(Name), c, Offset); });
    }

protected:
    Tray* object() override { return m_binding.get(); }
    const char* faceName() const override { return "CTray"; }

private:
    template <class Fn>
    HRESULT withCarrier(IDieCarrier* argument, Fn&& fn, const char* call = __builtin_FUNCTION())
    {
        DieCarrier* carrier = nullptr;
        if (HRESULT hr = comrt::resolveEngineObject<DieCarrier>(argument, &carrier); FAILED(hr))
            return hr;
        return run([&](Tray& t) { fn(t, carrier); }, call);
    }
};

}  // namespace

DEVOZIV_COCLASS(Tray, CTray)
