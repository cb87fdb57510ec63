// SiteParameter: the client's face of a taught site (ISiteParameter), with the site face
// (ISite) that vision teaching resolves to the engine site.

#include "com/devoziv_lib_classes.h"
#include "com/wrappers/site_parameter_face.h"
#include "com/wrappers/vision_proxy.h"
#include "comrt/object.h"

namespace {

using devoziv::toVariantBool;

// Gives COM clients two interfaces over one bound engine site: the taught-site properties and the
// narrower ISite. Calls run as small lambdas through the inherited get and run helpers, with
// site() supplying the bound object and faceName() the label. _setPointer has to bind a site
// before the properties have one to work on. The ISite part hands out the engine address as a
// Site, and its theta and teaching setters keep nothing.
class CSiteParameter final : public comrt::Object<devoziv::SiteParameterFace, comrt::DualImpl<ISite>,
                                                  comrt::EngineBoundImpl<SiteParameter, Site>> {
public:
    // Expects the address of a SiteParameter. What _getPointer returns is a Site address, so the
    // two are not a matching pair.
    HRESULT _setPointer(int32_t* pointer) override { return m_binding.bind(reinterpret_cast<SiteParameter*>(pointer)); }

    HRESULT get_CorrectX(double* pVal) override { return get(pVal, [](SiteParameter& s) { return s.getCorrectX(); }); }
    HRESULT get_CorrectY(double* pVal) override { return get(pVal, [](SiteParameter& s) { return s.getCorrectY(); }); }
    HRESULT get_CorrectZ(double* pVal) override { return get(pVal, [](SiteParameter& s) { return s.getCorrectZ(); }); }
    HRESULT get_CorrectT(double* pVal) override { return get(pVal, [](SiteParameter& s) { return s.getCorrectT(); }); }
    HRESULT get_Aligned(VARIANT_BOOL* pVal) override
    {
        return get(pVal, [](SiteParameter& s) { return toVariantBool(s.getAligned()); });
    }
    HRESULT get_PreBondAlignEnabled(VARIANT_BOOL* pVal) override
    {
        return get(pVal, [](SiteParameter& s) { return toVariantBool(s.getPreBondAlignEnabled()); });
    }
    HRESULT put_PreBondAlignEnabled(VARIANT_BOOL newVal) override
    {
        // VARIANT_TRUE is -1, so the flag is turned into a plain 1 or 0 first; the engine gets 1
        // for VARIANT_TRUE, not -1.
        return run([&](SiteParameter& s) { s.putPreBondAlignEnabled(devoziv::fromVariantBool(newVal) ? 1 : 0); });
    }
    HRESULT get_Vision(IVision** pVal) override
    {
        return get(pVal, [](SiteParameter& s) { return devoziv::visionProxyOf(s.getVision()); });
    }
    // Only the argument is checked; nothing is assigned to the engine site here.
    HRESULT put_Vision(IVision* newVal) override { return checkVisionArgument(newVal); }
    HRESULT get_AlignTaught(VARIANT_BOOL* pVal) override
    {
        return get(pVal, [](SiteParameter& s) { return toVariantBool(s.getAlignTaught()); });
    }
    HRESULT get_RefPointTaught(VARIANT_BOOL* pVal) override
    {
        return get(pVal, [](SiteParameter& s) { return toVariantBool(s.isRefPointTaught()); });
    }
    HRESULT get_isDimTaught(VARIANT_BOOL* pVal) override
    {
        return get(pVal, [](SiteParameter& s) { return toVariantBool(s.isDimTaught()); });
    }
    HRESULT get_Width(double* pVal) override { return get(pVal, [](SiteParameter& s) { return s.getWidth(); }); }
    HRESULT get_Height(double* pVal) override { return get(pVal, [](SiteParameter& s) { return s.getHeight(); }); }
    // The size and its taught flag; the site is not marked changed.
    HRESULT put_Width_site(double newVal) override { if (HRESULT hr = devoziv::refuseNonFinite("ISiteParameter.Width_site", {newVal}); FAILED(hr)) return hr; return run([&](SiteParameter& s) { s.putWidth(newVal); }); }
    // The check runs before the site is touched, so a NaN or infinite height returns the failure
    // and putHeight is not called.
    HRESULT put_Height_site(double newVal) override { if (HRESULT hr = devoziv::refuseNonFinite("ISiteParameter.Height_site", {newVal}); FAILED(hr)) return hr; return run([&](SiteParameter& s) { s.putHeight(newVal); }); }

    // --- ISite: a site parameter keeps no theta or teaching flag of its own here.
    HRESULT get_theta(double* pVal) override { return get(pVal, [](SiteParameter&) { return 0.0; }); }
    // The value is dropped: after put_theta(30.0), get_theta still answers 0.0. Going through run
    // keeps the handling of the bound site the same as for the other setters.
    HRESULT put_theta(double) override { return run([](SiteParameter&) {}); }
    HRESULT _getPointer(int32_t** pointer) override
    {
        // The cast to Site must come before the reinterpret_cast: it moves the address to the Site
        // part if that lies at an offset, and a reader takes the result as a Site.
        return get(pointer, [](SiteParameter& s) { return reinterpret_cast<int32_t*>(static_cast<Site*>(&s)); });
    }
    HRESULT get_TeachingULC(VARIANT_BOOL* pVal) override { return get(pVal, [](SiteParameter&) { return VARIANT_FALSE; }); }
    HRESULT put_TeachingULC(VARIANT_BOOL) override { return run([](SiteParameter&) {}); }

protected:
    // Read from the binding on each call, so no second copy of the pointer can go stale.
    SiteParameter* site() override { return m_binding.get(); }
    const char* faceName() const override { return "CSiteParameter"; }
};

}  // namespace

DEVOZIV_COCLASS(SiteParameter, CSiteParameter)
