// VisDataEntries and VFuncConfigurations: the client's faces of a vision controller's entry
// set and of an entry's configuration set, walked by index or through _NewEnum.

#include "com/devoziv_lib_classes.h"
#include "com/wrappers/live_enum.h"
#include "comrt/binding.h"
#include "comrt/dispatch.h"
#include "comrt/object.h"
#include "engine/db/vision.h"

namespace {

// A collection over a persistent set of Element, whose getProxy gives its wrapper.
template <class Iface, class Set>
class CVisionSet : public comrt::Object<comrt::DualImpl<Iface>, comrt::EngineBoundImpl<Set>> {
public:
    HRESULT _setPointer(int32_t* pPtr) override { return this->m_binding.bind(reinterpret_cast<Set*>(pPtr)); }
    HRESULT _NewEnum(IUnknown** ppUnk) override { return devoziv::newLiveEnum<Iface>(this, ppUnk); }
    // The element's wrapper; an empty variant out of range. The owner of the set keeps
    // its elements, so the hold taken here is given back at once.
    HRESULT Item(int32_t Index, VARIANT* pVal) override
    {
        if (!pVal) return E_POINTER;
        Set* set = this->m_binding.get();
        if (!set) return E_UNEXPECTED;
        VariantClear(pVal);
        if (Index < 0 || static_cast<uint32_t>(Index) >= set->GetNum()) return S_OK;
        typename Set::Element* element = nullptr;
        if (set->Get(element, static_cast<uint32_t>(Index)) != 0 || !element) return S_OK;
        IDispatch* wrapper = element->getProxy();
        element->Forget();
        if (!wrapper) return E_OUTOFMEMORY;
        pVal->vt = VT_DISPATCH;
        pVal->pdispVal = wrapper;  // the reference getProxy added is the caller's
        return S_OK;
    }
    HRESULT Count(int32_t* pVal) override
    {
        if (!pVal) return E_POINTER;
        Set* set = this->m_binding.get();
        if (!set) return E_UNEXPECTED;
        *pVal = static_cast<int32_t>(set->GetNum());
        return S_OK;
    }
};

class CVisDataEntries final : public CVisionSet<IVisDataEntries, VisionDataEntrySet> {};
class CVFuncConfigurations final : public CVisionSet<IVFuncConfigurations, VFuncConfigSet> {};

}  // namespace

DEVOZIV_COCLASS(VisDataEntries, CVisDataEntries)
DEVOZIV_COCLASS(VFuncConfigurations, CVFuncConfigurations)
