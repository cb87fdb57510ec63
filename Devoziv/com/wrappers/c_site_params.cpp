// SiteParams: the client's face of a list of sites, walked by index or through _NewEnum.
// Each site comes as its own coclass (a pick-up site as AppPUSitePar).

#include "com/devoziv_lib_classes.h"
#include "com/wrappers/conversions.h"
#include "com/wrappers/kept_objects.h"
#include "com/wrappers/store_result.h"
#include "com/wrappers/live_enum.h"
#include "com/wrappers/wrapper_guard.h"
#include "comrt/binding.h"
#include "comrt/com_ptr.h"
#include "comrt/dispatch.h"
#include "comrt/enum_variant.h"
#include "comrt/object.h"
#include "engine/db/site_parameter.h"

#include <memory>
#include <mutex>
#include <set>
#include <utility>

namespace {

using devoziv::bstrToPtString;

class CSiteParams final : public comrt::Object<comrt::DualImpl<ISiteParams>, comrt::EngineBoundImpl<SiteParams>> {
public:
    // A live walk over Count and Item; the enumerator keeps this object alive.
    HRESULT _NewEnum(IUnknown** ppUnk) override { return devoziv::newLiveEnum<ISiteParams>(this, ppUnk); }
    // The site's wrapper; an empty variant out of range.
    HRESULT Item(int32_t Index, VARIANT* pVal) override
    {
        if (!pVal) return E_POINTER;
        SiteParams* list = m_binding.get();
        if (!list) return E_UNEXPECTED;
        VariantClear(pVal);
        return devoziv::guardCall("CSiteParams", "Item", [&]() -> HRESULT {
            SiteParameter* site = list->Item(Index);
            if (!site) return S_OK;
            m_kept.keep(site);
            ISiteParameter* wrapper = site->getProxy();
            if (!wrapper) return E_OUTOFMEMORY;
            pVal->vt = VT_DISPATCH;
            pVal->pdispVal = wrapper;  // the reference getProxy added is the caller's
            return S_OK;
        });
    }
    HRESULT Count(int32_t* pVal) override
    {
        return get(pVal, [](SiteParams& l) { return l.Count(); });
    }
    HRESULT _setPointer(int32_t* pointer) override { return m_binding.bind(reinterpret_cast<SiteParams*>(pointer)); }
    HRESULT Remove(int32_t Index) override { return run([&](SiteParams& l) { l.Remove(Index); }); }
    HRESULT RemoveByName(BSTR Name) override { return run([&](SiteParams& l) { l.RemoveByName(bstrToPtString(Name)); }); }
    HRESULT Save() override
    {
        return devoziv::guardedStore("CSiteParams", "Save", m_binding.get(), [](SiteParams& l) { return l.Store(3); });
    }
    HRESULT Refresh() override
    {
        return run([](SiteParams& l) {
            l.Refresh();
            for (int32_t i = 0; i < l.Count(); ++i) {
                if (SiteParameter* site = l.Item(i)) {
                    site->Refresh();
                    site->Forget();
                }
            }
        });
    }
    HRESULT IsChanged(VARIANT_BOOL* pChanged) override
    {
        return get(pChanged, [](SiteParams& l) { return devoziv::toVariantBool(l.IsChanged()); });
    }
    HRESULT RemoveByAlias(BSTR alias) override
    {
        return run([&](SiteParams& l) { l.RemoveByAlias(bstrToPtString(alias)); });
    }
    // The site's wrapper, or null when no site has the alias.
    HRESULT GetSiteParByAlias(BSTR alias, ISiteParameter** pVal) override
    {
        if (!pVal) return E_POINTER;
        SiteParams* list = m_binding.get();
        if (!list) return E_UNEXPECTED;
        *pVal = nullptr;
        return devoziv::guardCall("CSiteParams", "GetSiteParByAlias", [&]() -> HRESULT {
            SiteParameter* site = list->GetSiteParByAlias(bstrToPtString(alias));
            if (!site) return S_OK;
            m_kept.keep(site);
            *pVal = site->getProxy();
            return *pVal ? S_OK : E_OUTOFMEMORY;
        });
    }
    // A new site of that name before the one at Offset; a position the list cannot reach
    // leaves the list as it was.
    HRESULT InsertPar(BSTR Name, int32_t Offset) override
    {
        return run([&](SiteParams& l) {
            auto* site = new SiteParameter(bstrToPtString(Name));
            site->Remember();
            l.InsertPar(site, Offset);  // the list holds an accepted site
            site->Forget();             // a refused one goes again
        });
    }
    HRESULT Clear() override { return run([](SiteParams& l) { l.Clear(); }); }

protected:
    void onDetach() override { m_kept.releaseAll(); }

private:
    template <class T, class Fn>
    HRESULT get(T* out, Fn&& fn, const char* call = __builtin_FUNCTION())
    {
        return devoziv::guardedGet("CSiteParams", call, m_binding.get(), out, std::forward<Fn>(fn));
    }
    template <class Fn>
    HRESULT run(Fn&& fn, const char* call = __builtin_FUNCTION())
    {
        return devoziv::guardedRun("CSiteParams", call, m_binding.get(), std::forward<Fn>(fn));
    }

    // What Item and the lookups handed out (given held).
    devoziv::KeptObjects m_kept;
};

}  // namespace

DEVOZIV_COCLASS(SiteParams, CSiteParams)
