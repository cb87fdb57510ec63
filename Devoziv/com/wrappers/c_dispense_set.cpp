// DispenseSet: the client's face of a dispense set (tip, paste, parameters and shape).

#include "com/devoziv_lib_classes.h"
#include "com/wrappers/device_access.h"
#include "com/wrappers/kept_objects.h"
#include "comrt/dispatch.h"
#include "comrt/error_info.h"
#include "comrt/object.h"
#include "engine/db/dispense.h"

namespace {

using devoziv::DeviceAccess;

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
    // A name another set of the same die has is refused (E_INVALIDARG, the name kept): that
    // set could no longer be found by its name.
    HRESULT put_Name(BSTR newVal) override
    {
        DispenseSet* set = m_binding.get();
        if (!set) return S_OK;
        return devoziv::guardCall("CDispenseSet", "put_Name", [&]() -> HRESULT {
            const PtString name = devoziv::bstrToPtString(newVal);
            if (set->nameTakenInItsDie(name))
                return comrt::failWith(E_INVALIDARG, "IDispenseSet.Name",
                                       "another dispense set of the die is named \"" + name.str() + "\"");
            set->putName(name);
            return S_OK;
        });
    }
    HRESULT get_Tip(ITip** pVal) override
    {
        return at().readOrKeep(pVal, [this](DispenseSet& s) { return m_kept.faceOf(s.getTip()); });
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
        return at().readOrKeep(pVal, [this](DispenseSet& s) { return m_kept.faceOf(s.getPaste()); });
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
        return at().readOrKeep(pVal, [this](DispenseSet& s) { return m_kept.faceOf(s.getDispenseShape()); });
    }
    // A shape replaces the set's (which is deleted) and the set is stored; null takes the
    // shape away.
    HRESULT putref_DispenseShape(IDispenseShape* newVal) override
    {
        DispenseShape* shape = nullptr;
        if (newVal) {
            if (HRESULT hr = comrt::resolveEngineObject(newVal, &shape); FAILED(hr)) return hr;
        }
        return at().store([shape](DispenseSet& s) { return s.putrefDispenseShape(shape); });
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

protected:
    void onDetach() override { m_kept.releaseAll(); }

private:
    DeviceAccess<DispenseSet> at() const { return DeviceAccess<DispenseSet>(m_binding); }

    // The tip, paste and shape handed out (the set's getters give them held).
    devoziv::KeptObjects m_kept;
};

}  // namespace

DEVOZIV_COCLASS(DispenseSet, CDispenseSet)
