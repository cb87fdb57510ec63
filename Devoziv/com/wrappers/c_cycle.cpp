// Cycle: the client's face of one bonding cycle; CCyclesList: the live view of the
// application controller's full cycle list. A listed cycle is read and its Enable edited
// under the cycle list's lock, which the controller also takes to replace the list: a
// wrapper whose cycle went meanwhile is detached and answers as unbound.

#include "com/devoziv_lib_classes.h"
#include "com/wrappers/conversions.h"
#include "com/wrappers/cycles_list.h"
#include "comrt/binding.h"
#include "comrt/dispatch.h"
#include "comrt/enum_variant.h"
#include "comrt/object.h"
#include "comrt/variant.h"
#include "engine/db/app_controller.h"
#include "engine/db/cycle.h"

#include <mutex>
#include <vector>

namespace {

class CCycle final : public comrt::Object<comrt::DualImpl<ICycle>, comrt::EngineBoundImpl<Cycle>> {
public:
    HRESULT _setPointer(int32_t* pointer) override { return m_binding.bind(reinterpret_cast<Cycle*>(pointer)); }
    HRESULT _getPointer(int32_t** pointer) override
    {
        if (!pointer) return E_POINTER;
        *pointer = reinterpret_cast<int32_t*>(m_binding.get());
        return S_OK;
    }
    HRESULT getMCIdx(int32_t* pVal) override { return read(pVal, [](Cycle& c) { return c.getMCIdx(); }); }
    HRESULT getSCIdx(int32_t* pVal) override { return read(pVal, [](Cycle& c) { return c.getSCIdx(); }); }
    HRESULT getDieIdx(int32_t* pVal) override { return read(pVal, [](Cycle& c) { return c.getDieIdx(); }); }
    HRESULT getToolIdx(int32_t* pVal) override { return read(pVal, [](Cycle& c) { return c.getToolIdx(); }); }
    HRESULT getCycleOperation(BondingCycleOperation* pVal) override
    {
        return read(pVal, [](Cycle& c) { return static_cast<BondingCycleOperation>(c.getCycleOperation()); });
    }
    // The flag as the record holds it, not converted to -1.
    HRESULT IsDetectSurface(VARIANT_BOOL* retVal) override
    {
        return read(retVal, [](Cycle& c) { return static_cast<VARIANT_BOOL>(c.IsDetectSurface()); });
    }
    HRESULT get_Enable(VARIANT_BOOL* pVal) override
    {
        return read(pVal, [](Cycle& c) { return devoziv::toVariantBool(c.getEnable()); });
    }
    // Not stored: the controller's list is what the next run and rebuild read.
    HRESULT put_Enable(VARIANT_BOOL newVal) override
    {
        std::lock_guard guard(Cycle::listLock());
        Cycle* c = m_binding.get();
        if (!c) return E_UNEXPECTED;
        c->putEnable(devoziv::fromVariantBool(newVal) ? 1 : 0);
        return S_OK;
    }

private:
    template <class T, class Fn>
    HRESULT read(T* out, Fn&& fn)
    {
        if (!out) return E_POINTER;
        std::lock_guard guard(Cycle::listLock());
        Cycle* c = m_binding.get();
        if (!c) return E_UNEXPECTED;
        *out = fn(*c);
        return S_OK;
    }
};

class CCyclesList final : public comrt::Object<comrt::DualImpl<ICCyclesList>> {
public:
    void bindOwner(IAppController* owner) { m_owner = comrt::ComPtr<IAppController>(owner); }

    HRESULT Item(VARIANT Index, VARIANT* pItem) override
    {
        if (!pItem) return E_POINTER;
        std::lock_guard guard(Cycle::listLock());
        std::deque<Cycle>* list = bound();
        if (!list) {
            VariantClear(pItem);
            pItem->vt = VT_DISPATCH;
            pItem->pdispVal = nullptr;
            return S_OK;
        }
        int32_t index = 0;
        if (Index.vt == VT_I2)
            index = Index.iVal;
        else if (Index.vt == VT_I4)
            index = Index.lVal;
        else
            return E_INVALIDARG;
        if (index < 0 || static_cast<size_t>(index) >= list->size()) return S_OK;  // untouched
        ICycle* wrapper = (*list)[static_cast<size_t>(index)].getProxy();
        if (!wrapper) return E_OUTOFMEMORY;
        VariantClear(pItem);
        pItem->vt = VT_DISPATCH;
        pItem->pdispVal = wrapper;  // the caller's reference
        return S_OK;
    }
    HRESULT Count(int32_t* pVal) override
    {
        if (!pVal) return E_POINTER;
        std::lock_guard guard(Cycle::listLock());
        std::deque<Cycle>* list = bound();
        *pVal = list ? static_cast<int32_t>(list->size()) : -1;
        return S_OK;
    }
    HRESULT _SetCyclesList(int32_t* pList) override
    {
        std::lock_guard guard(Cycle::listLock());
        m_list = reinterpret_cast<std::deque<Cycle>*>(pList);
        return S_OK;
    }
    // A snapshot of the cycles' wrappers at this moment.
    HRESULT _NewEnum(IUnknown** pVal) override
    {
        if (!pVal) return E_POINTER;
        std::vector<comrt::Variant> items;
        {
            std::lock_guard guard(Cycle::listLock());
            std::deque<Cycle>* list = bound();
            if (!list) return S_OK;
            for (Cycle& c : *list) {
                ICycle* wrapper = c.getProxy();
                if (!wrapper) return E_OUTOFMEMORY;
                items.push_back(comrt::Variant::dispatch(wrapper));
                wrapper->Release();  // the variant holds its own reference
            }
        }
        comrt::ComPtr<IEnumVARIANT> e = comrt::makeSnapshotEnum(std::move(items));
        if (!e) return E_OUTOFMEMORY;
        return e->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(pVal));
    }

private:
    // The list while its controller is there; under the list lock.
    std::deque<Cycle>* bound() const
    {
        if (!m_list) return nullptr;
        if (m_owner) {
            AppController* controller = nullptr;
            if (FAILED(comrt::resolveEngineObject(m_owner.get(), &controller))) return nullptr;
        }
        return m_list;
    }

    std::deque<Cycle>* m_list = nullptr;
    comrt::ComPtr<IAppController> m_owner;
};

}  // namespace

namespace devoziv {

comrt::ComPtr<ICCyclesList> makeCyclesList(IAppController* owner, std::deque<Cycle>* list, HRESULT* hr)
{
    comrt::ComPtr<CCyclesList> made;
    try {
        made = comrt::make<CCyclesList>();
    } catch (...) {
        if (hr) *hr = E_OUTOFMEMORY;
        return {};
    }
    made->bindOwner(owner);
    made->_SetCyclesList(reinterpret_cast<int32_t*>(list));
    if (hr) *hr = S_OK;
    return comrt::ComPtr<ICCyclesList>(made.get());
}

}  // namespace devoziv

DEVOZIV_COCLASS(Cycle, CCycle)
