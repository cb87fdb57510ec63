// COMCarrierStateEnum, COMDispenseElementEnum, COMDispenseSetEnum, WaferElementEnum,
// ComCycleEnum and the bonder's set enumerators: enumerators of a set of carrier states, of
// a shape's dispense elements, of a die's dispense sets, of a wafer map's elements, of an
// application's stored cycles and of the bonder's tips, pastes, tools, reel feeders and
// users, alike but for the element kind.

#include "com/wrappers/set_enumeration.h"

#include "com/devoziv_lib_classes.h"
#include "com/wrappers/kept_objects.h"
#include "comrt/dispatch.h"
#include "comrt/enum_variant.h"
#include "comrt/object.h"
#include "comrt/variant.h"
#include "engine/db/carrier_state.h"
#include "engine/db/cycle.h"
#include "engine/db/dispense.h"
#include "engine/db/wafer.h"
#include "engine/db/reel_feeder_device.h"
#include "engine/db/tool.h"
#include "engine/db/user.h"

#include <memory>
#include <utility>
#include <vector>

namespace {

// The element's wrapper with one reference for the caller; null when the element kind has
// no wrapper in this build.
template <class Element>
IDispatch* wrapperOf(Element* element)
{
    if constexpr (requires { element->getProxy(); })
        return element->getProxy();
    else
        return nullptr;
}

template <class Set>
class CSetEnumeration final : public comrt::Object<comrt::DualImpl<ISetEnumeration>> {
public:
    using Element = typename Set::Element;

    HRESULT Item(VARIANT Index, VARIANT* pItem) override
    {
        if (!pItem) return E_POINTER;
        odb::PtObjectSet* set = bound();
        if (!set) {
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
        if (index < 0 || static_cast<uint32_t>(index) >= set->GetNum()) return S_OK;  // untouched
        PtObject* obj = nullptr;
        if (set->Get(obj, static_cast<uint32_t>(index)) != 0 || !obj) return S_OK;
        IDispatch* wrapper = wrapperOf(static_cast<Element*>(obj));
        keep(obj, wrapper);
        VariantClear(pItem);
        pItem->vt = VT_DISPATCH;
        pItem->pdispVal = wrapper;  // the caller's reference
        return S_OK;
    }
    HRESULT get_Count(int32_t* pVal) override
    {
        if (!pVal) return E_POINTER;
        odb::PtObjectSet* set = bound();
        *pVal = set ? static_cast<int32_t>(set->GetNum()) : -1;
        return S_OK;
    }
    // Binds to the engine enumeration at the address (server-side only).
    HRESULT _setCEnumeration(int32_t* pEnumeration) override
    {
        auto* source = reinterpret_cast<devoziv::CEnumeration*>(pEnumeration);
        if (!source || !source->set) return E_POINTER;
        bind(*source->set, source->owns, source->keeper);
        return S_OK;
    }
    HRESULT get__NewEnum(IUnknown** pVal) override
    {
        if (!pVal) return E_POINTER;
        odb::PtObjectSet* set = bound();
        if (!set) return S_OK;
        std::vector<comrt::Variant> items;
        std::vector<PtObject*> handedOut;  // held until the keeper takes them
        for (uint32_t i = 0; i < set->GetNum(); ++i) {
            PtObject* obj = nullptr;
            if (set->Get(obj, i) != 0 || !obj) break;
            IDispatch* wrapper = wrapperOf(static_cast<Element*>(obj));
            if (wrapper)
                handedOut.push_back(obj);
            else
                obj->Forget();
            items.push_back(comrt::Variant::dispatch(wrapper));
            if (wrapper) wrapper->Release();  // the variant holds its own reference
        }
        m_keeper->keepAll(handedOut);
        comrt::ComPtr<IEnumVARIANT> e = comrt::makeSnapshotEnum(std::move(items));
        if (!e) return E_OUTOFMEMORY;
        return e->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(pVal));
    }

    // An owned source is copied element by element, in order, until one cannot be fetched
    // or appended; a shared one is read live.
    void bind(odb::PtObjectSet& source, bool owned, devoziv::Keeper keeper)
    {
        if (keeper)
            m_keeper = std::move(keeper);
        if (!owned) {
            m_own.reset();
            m_shared = &source;
            return;
        }
        auto copy = std::make_unique<Set>(source.GetBase());
        for (uint32_t i = 0; i < source.GetNum(); ++i) {
            PtObject* obj = nullptr;
            if (source.Get(obj, i) != 0 || !obj) break;
            const int rc = copy->Append(obj);
            source.Unget(obj);
            if (rc != 0) break;
        }
        m_shared = nullptr;
        m_own = std::move(copy);
    }

private:
    odb::PtObjectSet* bound() const { return m_own ? m_own.get() : m_shared; }
    // The hold of an element handed out goes to the keeper; one without a wrapper is given
    // back.
    void keep(PtObject* element, IDispatch* wrapper)
    {
        if (wrapper)
            m_keeper->keep(element);
        else
            element->Forget();
    }

    devoziv::Keeper m_keeper = std::make_shared<devoziv::KeptObjects>();

    std::unique_ptr<Set> m_own;             // the snapshot, whose elements it holds
    odb::PtObjectSet* m_shared = nullptr;  // a set the engine keeps
};

using CCarrierStateEnum = CSetEnumeration<CarrierStateSet>;
using CDispenseElementEnum = CSetEnumeration<DispenseElementSet>;
using CDispenseSetEnum = CSetEnumeration<DispenseSetSet>;
using CWaferElementEnum = CSetEnumeration<WaferElementSet>;
using CCycleEnum = CSetEnumeration<CycleSet>;

template <class Enum>
comrt::ComPtr<ISetEnumeration> makeEnum(odb::PtObjectSet& set, bool owned, HRESULT* hr, devoziv::Keeper keeper)
{
    comrt::ComPtr<Enum> e;
    try {
        e = comrt::make<Enum>();
        e->bind(set, owned, std::move(keeper));
    } catch (...) {
        if (hr) *hr = E_OUTOFMEMORY;
        return {};
    }
    if (hr) *hr = S_OK;
    return comrt::ComPtr<ISetEnumeration>(e.get());
}

}  // namespace

namespace devoziv {

comrt::ComPtr<ISetEnumeration> makeCarrierStateEnum(odb::PtObjectSet& set, bool owned, HRESULT* hr, Keeper keeper)
{
    return makeEnum<CCarrierStateEnum>(set, owned, hr, std::move(keeper));
}

comrt::ComPtr<ISetEnumeration> makeDispenseElementEnum(odb::PtObjectSet& set, bool owned, HRESULT* hr, Keeper keeper)
{
    return makeEnum<CDispenseElementEnum>(set, owned, hr, std::move(keeper));
}

comrt::ComPtr<ISetEnumeration> makeDispenseSetEnum(odb::PtObjectSet& set, bool owned, HRESULT* hr, Keeper keeper)
{
    return makeEnum<CDispenseSetEnum>(set, owned, hr, std::move(keeper));
}

comrt::ComPtr<ISetEnumeration> makeWaferElementEnum(odb::PtObjectSet& set, bool owned, HRESULT* hr, Keeper keeper)
{
    return makeEnum<CWaferElementEnum>(set, owned, hr, std::move(keeper));
}

}  // namespace devoziv

DEVOZIV_COCLASS(COMCarrierStateEnum, CCarrierStateEnum)
DEVOZIV_COCLASS(COMDispenseElementEnum, CDispenseElementEnum)
DEVOZIV_COCLASS(COMDispenseSetEnum, CDispenseSetEnum)
DEVOZIV_COCLASS(WaferElementEnum, CWaferElementEnum)

// The bonder's sets.
namespace {

using CTipEnum = CSetEnumeration<TipSet>;
using CPasteEnum = CSetEnumeration<PasteSet>;
using CToolEnum = CSetEnumeration<ToolSet>;
using CRFDeviceEnum = CSetEnumeration<ReelFeederDeviceSet>;
using CUserEnum = CSetEnumeration<UserSet>;

}  // namespace

namespace devoziv {

comrt::ComPtr<ISetEnumeration> makeTipEnum(odb::PtObjectSet& set, bool owned, HRESULT* hr, Keeper keeper)
{
    return makeEnum<CTipEnum>(set, owned, hr, std::move(keeper));
}

comrt::ComPtr<ISetEnumeration> makePasteEnum(odb::PtObjectSet& set, bool owned, HRESULT* hr, Keeper keeper)
{
    return makeEnum<CPasteEnum>(set, owned, hr, std::move(keeper));
}

comrt::ComPtr<ISetEnumeration> makeToolEnum(odb::PtObjectSet& set, bool owned, HRESULT* hr, Keeper keeper)
{
    return makeEnum<CToolEnum>(set, owned, hr, std::move(keeper));
}

comrt::ComPtr<ISetEnumeration> makeRFDeviceEnum(odb::PtObjectSet& set, bool owned, HRESULT* hr, Keeper keeper)
{
    return makeEnum<CRFDeviceEnum>(set, owned, hr, std::move(keeper));
}

comrt::ComPtr<ISetEnumeration> makeUserEnum(odb::PtObjectSet& set, bool owned, HRESULT* hr, Keeper keeper)
{
    return makeEnum<CUserEnum>(set, owned, hr, std::move(keeper));
}

}  // namespace devoziv

DEVOZIV_COCLASS(COMTipEnum, CTipEnum)
DEVOZIV_COCLASS(COMPasteEnum, CPasteEnum)
DEVOZIV_COCLASS(COMToolEnum, CToolEnum)
DEVOZIV_COCLASS(RFDeviceEnum, CRFDeviceEnum)
DEVOZIV_COCLASS(UserEnum, CUserEnum)
DEVOZIV_COCLASS(ComCycleEnum, CCycleEnum)
