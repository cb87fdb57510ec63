// Params: the client's face of a parameter list, walked by index or through _NewEnum.

#include "com/devoziv_lib_classes.h"
#include "com/wrappers/conversions.h"
#include "com/wrappers/kept_objects.h"
#include "com/wrappers/live_enum.h"
#include "com/wrappers/store_result.h"
#include "comrt/binding.h"
#include "comrt/com_ptr.h"
#include "comrt/dispatch.h"
#include "comrt/enum_variant.h"
#include "comrt/object.h"
#include "engine/db/par_list.h"

#include <memory>
#include <mutex>
#include <set>

namespace {

class CParams final : public comrt::Object<comrt::DualImpl<IParams>, comrt::EngineBoundImpl<ParList>> {
public:
    HRESULT _setPointer(int32_t* pointer) override { return m_binding.bind(reinterpret_cast<ParList*>(pointer)); }

    // A live walk over Count and Item; the enumerator keeps this object alive.
    HRESULT _NewEnum(IUnknown** ppUnk) override { return devoziv::newLiveEnum<IParams>(this, ppUnk); }
    HRESULT Item(int32_t Index, VARIANT* pVal) override
    {
        if (!pVal) return E_POINTER;
        ParList* list = m_binding.get();
        if (!list) return E_UNEXPECTED;
        VariantClear(pVal);
        if (Index < 0 || static_cast<uint32_t>(Index) >= list->Count()) return S_OK;  // empty variant
        Parameter* p = list->Item(static_cast<uint32_t>(Index));
        if (!p) return S_OK;
        IParameter* wrapper = p->getProxy();
        m_kept.keep(p);
        if (!wrapper) return E_OUTOFMEMORY;
        pVal->vt = VT_DISPATCH;
        pVal->pdispVal = wrapper;  // the reference getProxy added is the caller's
        return S_OK;
    }
    HRESULT Count(int32_t* pVal) override
    {
        if (!pVal) return E_POINTER;
        ParList* list = m_binding.get();
        if (!list) return E_UNEXPECTED;
        *pVal = static_cast<int32_t>(list->Count());
        return S_OK;
    }
    HRESULT Save() override
    {
        ParList* list = m_binding.get();
        if (!list) return E_UNEXPECTED;
        // A refused store is not reported as stored: the values would be lost at the restart.
        return devoziv::storeResult("IParams.Save", *list, list->Store(3));
    }
    HRESULT Refresh() override
    {
        ParList* list = m_binding.get();
        if (!list) return E_UNEXPECTED;
        // The re-read list may hold new parameter objects: wrappers of the old ones are
        // detached (E_UNEXPECTED), and the caller fetches the items again.
        list->Refresh();
        for (uint32_t i = 0; i < list->Count(); ++i) {
            if (Parameter* p = list->Item(i)) {
                p->Refresh();
                p->Forget();
            }
        }
        return S_OK;
    }
    HRESULT Find(BSTR parName, IParameter** ppParameter) override
    {
        if (!ppParameter) return E_POINTER;
        ParList* list = m_binding.get();
        if (!list) return E_UNEXPECTED;
        Parameter* p = list->getPar(devoziv::bstrToPtString(parName));
        if (!p) return S_FALSE;  // the caller's variable keeps its value
        IParameter* wrapper = p->getProxy();
        m_kept.keep(p);
        if (!wrapper) return E_OUTOFMEMORY;
        *ppParameter = wrapper;
        return S_OK;
    }
    HRESULT IsChanged(VARIANT_BOOL* pChanged) override
    {
        if (!pChanged) return S_OK;
        ParList* list = m_binding.get();
        if (!list) return E_UNEXPECTED;
        *pChanged = devoziv::toVariantBool(list->IsChanged());
        return S_OK;
    }

protected:
    void onDetach() override { m_kept.releaseAll(); }

private:
    // What Item handed out (given held).
    devoziv::KeptObjects m_kept;
};

}  // namespace

DEVOZIV_COCLASS(Params, CParams)
