// AppPUSitePar: the client's face of an application's pick-up site. One object with two
// interfaces over one engine site: IAppPUSitePar (the carrier states) and a reduced
// ISiteParameter, whose alignment, size and vision members do nothing and leave their
// outputs as the caller passed them.

#include "com/devoziv_lib_classes.h"
#include "com/wrappers/kept_objects.h"
#include "com/wrappers/set_enumeration.h"
#include "com/wrappers/site_parameter_face.h"
#include "comrt/object.h"
#include "engine/db/carrier_state.h"

#include <memory>

namespace {

class CAppPUSitePar final : public comrt::Object<comrt::DualImpl<IAppPUSitePar>, devoziv::SiteParameterFace,
                                                 comrt::EngineBoundImpl<AppPUSitePar, SiteParameter, Site>> {
public:
    // --- IAppPUSitePar
    // The states go to the client through the carrier-state enumerator (COMCarrierStateEnum),
    // which this server does not hold yet.
    HRESULT GetComCarrierStates(ISetEnumeration** ppVal) override
    {
        if (!ppVal) return E_POINTER;
        *ppVal = nullptr;
        AppPUSitePar* site = m_binding.get();
        if (!site) return E_UNEXPECTED;
        HRESULT hr = S_OK;
        comrt::ComPtr<ISetEnumeration> states = devoziv::makeCarrierStateEnum(site->getCarrierStates(), false, &hr, m_handedOut);
        if (!states) return FAILED(hr) ? hr : E_OUTOFMEMORY;
        *ppVal = states.detach();
        return S_OK;
    }
    HRESULT _setPointer2(int32_t* pCobj) override { return m_binding.bind(reinterpret_cast<AppPUSitePar*>(pCobj)); }

    // --- ISiteParameter, reduced. The wrapper is bound through _setPointer2 only.
    HRESULT _setPointer(int32_t*) override { return E_NOTIMPL; }
    HRESULT get_CorrectX(double*) override { return S_OK; }
    HRESULT get_CorrectY(double*) override { return S_OK; }
    HRESULT get_CorrectZ(double*) override { return S_OK; }
    HRESULT get_CorrectT(double*) override { return S_OK; }
    HRESULT get_Aligned(VARIANT_BOOL*) override { return S_OK; }
    HRESULT get_PreBondAlignEnabled(VARIANT_BOOL*) override { return S_OK; }
    HRESULT put_PreBondAlignEnabled(VARIANT_BOOL) override { return S_OK; }
    HRESULT get_Vision(IVision**) override { return S_OK; }
    HRESULT put_Vision(IVision* newVal) override { return checkVisionArgument(newVal); }
    HRESULT get_AlignTaught(VARIANT_BOOL*) override { return S_OK; }
    HRESULT get_RefPointTaught(VARIANT_BOOL*) override { return S_OK; }
    HRESULT get_isDimTaught(VARIANT_BOOL*) override { return S_OK; }
    HRESULT get_Width(double*) override { return S_OK; }
    HRESULT get_Height(double*) override { return S_OK; }
    HRESULT put_Width_site(double) override { return S_OK; }
    HRESULT put_Height_site(double) override { return S_OK; }

protected:
    SiteParameter* site() override { return m_binding.get(); }
    const char* faceName() const override { return "CAppPUSitePar"; }
    void onDetach() override { m_handedOut->releaseAll(); }

private:
    // The carrier states the enumerators of this face handed out, kept as long as it.
    devoziv::Keeper m_handedOut = std::make_shared<devoziv::KeptObjects>();
};

}  // namespace

DEVOZIV_COCLASS(AppPUSitePar, CAppPUSitePar)
