// DispenseSet: the client's face of a dispense set (tip, paste, parameters and shape).

#include "com/devoziv_lib_classes.h"
#include "com/wrappers/device_access.h"
#include "comrt/dispatch.h"
#include "comrt/object.h"
#include "engine/db/dispense.h"

namespace {

using devoziv::DeviceAccess;

// The wrapper of a held engine object (given back here), or null.
template <class T>
auto wrapperOfHeld(T* held) -> decltype(held->getProxy())
{
    if (!held) return nullptr;
    auto* wrapper = held->getProxy();
    held->Forget();
    return wrapper;
}

class CDispenseSet final : public comrt::Object<comrt::DualImpl<IDispenseSet>, comrt::EngineBoundImpl<DispenseSet>> {
public:
    HRESULT _setPointer(int32_t* pointer) override { return m_binding.bind(reinterpret_cast<DispenseSet*>(pointer)); }
    HRESULT _getPointer(int32_t** pointer) override
    {
        if (!pointer) return E_POINTER;
        *pointer = reinterpret_cast<int32_t*>(m_binding.get());
        return S_OK;
    }
    HRESULT get_Name(BSTR* pVal) override
    {
        return at().readOrKeep(pVal, [](DispenseSet& s) { return devoziv::strToBSTR(s.getName()); });
    }
    HRESULT put_Name(BSTR newVal) override
    {
        return at().run([&](DispenseSet& s) { s.putName(devoziv::bstrToPtString(newVal)); });
    }
    HRESULT get_Tip(ITip** pVal) override
    {
        return at().readOrKeep(pVal, [](DispenseSet& s) { return wrapperOfHeld(s.getTip()); });
    }
    // A null tip changes nothing; an object of another origin is refused.
    HRESULT putref_Tip(ITip* newVal) override
    {
        if (!newVal) return S_OK;
        Tip* tip = nullptr;
        if (HRESULT hr = comrt::resolveEngineObject(newVal, &tip); FAILED(hr)) return hr;
        return at().run([tip](DispenseSet& s) { s.putrefTip(tip); });
    }
    HRESULT get_Paste(IPaste** pVal) override
    {
        return at().readOrKeep(pVal, [](DispenseSet& s) { return wrapperOfHeld(s.getPaste()); });
    }
    HRESULT putref_Paste(IPaste* newVal) override
    {
        if (!newVal) return S_OK;
        Paste* paste = nullptr;
        if (HRESULT hr = comrt::resolveEngineObject(newVal, &paste); FAILED(hr)) return hr;
        return at().run([paste](DispenseSet& s) { s.putrefPaste(paste); });
    }
    HRESULT get_DispenseParameters(IParams** pVal) override
    {
        return at().readOrKeep(pVal, [](DispenseSet& s) { return s.getDispenseParameters().getProxy(); });
    }
    HRESULT get_DispenseShape(IDispenseShape** pVal) override
    {
        return at().readOrKeep(pVal, [](DispenseSet& s) { return wrapperOfHeld(s.getDispenseShape()); });
    }
    // A shape replaces the set's (which is deleted) and the set is stored; null takes the
    // shape away.
    HRESULT putref_DispenseShape(IDispenseShape* newVal) override
    {
        DispenseShape* shape = nullptr;
        if (newVal) {
            if (HRESULT hr = comrt::resolveEngineObject(newVal, &shape); FAILED(hr)) return hr;
        }
        return at().run([shape](DispenseSet& s) { s.putrefDispenseShape(shape); });
    }
    HRESULT Save() override { return at().store([](DispenseSet& s) { return s.Store(3); }); }
    HRESULT IsChanged(VARIANT_BOOL* pRes) override
    {
        return at().readOrKeep(pRes, [](DispenseSet& s) { return devoziv::toVariantBool(s.IsChanged()); });
    }
    HRESULT Refresh() override
    {
        return at().run([](DispenseSet& s) {
            s.Refresh();
            ParList& list = s.getDispenseParameters();
            list.Refresh();
            for (uint32_t i = 0; i < list.Count(); ++i) {
                if (Parameter* p = list.Item(i)) {
                    p->Refresh();
                    p->Forget();
                }
            }
        });
    }

private:
    DeviceAccess<DispenseSet> at() const { return DeviceAccess<DispenseSet>(m_binding); }
};

}  // namespace

DEVOZIV_COCLASS(DispenseSet, CDispenseSet)
