// MC: the client's face of a multi cell (IMC), with the site face (ISite) whose theta is
// the multi cell's own.

#include "com/devoziv_lib_classes.h"
#include "com/wrappers/substrate_face.h"
#include "com/wrappers/vision_proxy.h"
#include "comrt/binding.h"
#include "comrt/object.h"

namespace {

using devoziv::toVariantBool;

class CMC final
    : public comrt::Object<devoziv::SubstrateFace<IMC, MC>, comrt::DualImpl<ISite>, comrt::EngineBoundImpl<MC, Site>> {
public:
    HRESULT _setPointer(int32_t* pointer) override { return m_binding.bind(reinterpret_cast<MC*>(pointer)); }
    HRESULT addSite(BSTR Name) override { return run([&](MC& c) { c.addSite(devoziv::bstrToPtString(Name)); }); }
    HRESULT get_Vision(IVision** pVal) override
    {
        return get(pVal, [](MC& c) { return devoziv::visionProxyOf(c.getVision()); });
    }
    HRESULT get_referenceX(double* pVal) override { return get(pVal, [](MC& c) { return c.getAlignOffsetX(); }); }
    HRESULT get_referenceY(double* pVal) override { return get(pVal, [](MC& c) { return c.getAlignOffsetY(); }); }
    // The multi cell's stored surface height, "Height (Z Dimension)".
    HRESULT get_referenceZ(double* pVal) override { return get(pVal, [](MC& c) { return c.getHeight(); }); }
    HRESULT hasMatrixSites(BSTR prefix, int32_t rows, int32_t columns, VARIANT_BOOL* pVal) override
    {
        return get(pVal, [&](MC& c) {
            return toVariantBool(c.hasMatrixSites(devoziv::bstrToPtString(prefix), rows, columns));
        });
    }

    // --- IMC and ISite alike: the engine address and the multi cell's theta; writing
    // theta marks the alignment taught.
    HRESULT _getPointer(int32_t** pointer) override
    {
        return get(pointer, [](MC& c) { return reinterpret_cast<int32_t*>(static_cast<Site*>(&c)); });
    }
    HRESULT get_theta(double* pVal) override { return get(pVal, [](MC& c) { return c.getTheta(); }); }
    HRESULT put_theta(double newVal) override { if (HRESULT hr = devoziv::refuseNonFinite("IMC.theta", {newVal}); FAILED(hr)) return hr; return run([&](MC& c) { c.putTheta(newVal); }); }
    HRESULT get_TeachingULC(VARIANT_BOOL* pVal) override { return get(pVal, [](MC&) { return VARIANT_FALSE; }); }
    HRESULT put_TeachingULC(VARIANT_BOOL) override { return run([](MC&) {}); }

protected:
    MC* object() override { return m_binding.get(); }
    const char* faceName() const override { return "CMC"; }
};

}  // namespace

DEVOZIV_COCLASS(MC, CMC)
