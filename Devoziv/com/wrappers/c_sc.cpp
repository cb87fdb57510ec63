// SC: the client's face of a single cell (ISC), with the site face (ISite) that vision
// teaching resolves to the engine cell.

#include "com/devoziv_lib_classes.h"
#include "com/wrappers/substrate_face.h"
#include "com/wrappers/vision_proxy.h"
#include "comrt/binding.h"
#include "comrt/object.h"

namespace {

class CSC final
    : public comrt::Object<devoziv::SubstrateFace<ISC, SC>, comrt::DualImpl<ISite>, comrt::EngineBoundImpl<SC, Site>> {
public:
    HRESULT _setPointer(int32_t* pointer) override { return m_binding.bind(reinterpret_cast<SC*>(pointer)); }
    HRESULT addSite(BSTR Name) override { return run([&](SC& c) { c.addSite(devoziv::bstrToPtString(Name)); }); }
    HRESULT get_Vision(IVision** pVal) override
    {
        return get(pVal, [](SC& c) { return devoziv::visionProxyOf(c.getVision()); });
    }

    // --- ISite: a single cell answers no theta or teaching flag.
    HRESULT get_theta(double* pVal) override { return get(pVal, [](SC&) { return 0.0; }); }
    HRESULT put_theta(double) override { return run([](SC&) {}); }
    HRESULT _getPointer(int32_t** pointer) override
    {
        return get(pointer, [](SC& c) { return reinterpret_cast<int32_t*>(static_cast<Site*>(&c)); });
    }
    HRESULT get_TeachingULC(VARIANT_BOOL* pVal) override { return get(pVal, [](SC&) { return VARIANT_FALSE; }); }
    HRESULT put_TeachingULC(VARIANT_BOOL) override { return run([](SC&) {}); }

protected:
    SC* object() override { return m_binding.get(); }
    const char* faceName() const override { return "CSC"; }
};

}  // namespace

DEVOZIV_COCLASS(SC, CSC)
