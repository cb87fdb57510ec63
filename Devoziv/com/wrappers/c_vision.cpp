// Vision: the client's face of a recipe object's vision controller (IVision); its pump
// delivers EPTeachingFinished and EPTeachingCancelled to the client's dispatch sinks on the
// client's thread.

#include "com/devoziv_lib_classes.h"
#include "com/wrappers/conversions.h"
#include "com/wrappers/device_access.h"
#include "com/wrappers/vision_xml_face.h"
#include "com/wrappers/wrapper_guard.h"
#include "comrt/binding.h"
#include "comrt/connection_point.h"
#include "comrt/dispatch.h"
#include "comrt/object.h"
#include "engine/db/site.h"
#include "engine/db/vision.h"

namespace {

class CVision final : public comrt::Object<comrt::DualImpl<IVision>, comrt::ConnectionPointContainerImpl<_IVisionEvents>,
                                           comrt::EngineBoundImpl<Vision>> {
public:
    CVision() { m_binding.refuseRebind(); }

    HRESULT _setPointer(int32_t* pomter) override
    {
        auto* vision = reinterpret_cast<Vision*>(pomter);
        if (HRESULT hr = m_binding.bind(vision); FAILED(hr)) return hr;
        devoziv::startDevicePump(m_pump, vision->events(), events(), identity(), [this](int32_t id) { _fireEvent(id); });
        return S_OK;
    }
    // Sinks are dispatch interfaces: each event is an Invoke without arguments.
    HRESULT _fireEvent(int32_t eventID) override
    {
        switch (eventID) {
        case Vision::EP_TEACHING_FINISHED:
            comrt::fireDispatchEvent(events(), _IVisionEvents::dispidEPTeachingFinished, nullptr, 0);
            break;
        case Vision::EP_TEACHING_CANCELLED:
            comrt::fireDispatchEvent(events(), _IVisionEvents::dispidEPTeachingCancelled, nullptr, 0);
            break;
        default: break;
        }
        return S_OK;
    }

    HRESULT get_SubAlgorithms(BSTR Algorithm, BSTR* pVal) override
    {
        return getText(pVal, "SubAlgorithms",
                       [&](Vision&) { return Vision::getSubAlgorithms(devoziv::bstrToPtString(Algorithm).str()); });
    }

    // The teaching runs on the controller's thread and ends with an event; a refusal (busy)
    // is the engine's record, not a result.
    HRESULT TeachEyepoint(IEP* pEP, ISite* pSite, ObjectType siteType, CameraType cameraType, BSTR newVal) override
    {
        EP* ep = nullptr;
        if (HRESULT hr = comrt::resolveEngineObject<EP>(pEP, &ep); FAILED(hr)) return hr;
        Site* site = nullptr;
        if (HRESULT hr = comrt::resolveEngineObject<Site>(pSite, &site); FAILED(hr)) return hr;
        return call("TeachEyepoint", [&](Vision& v) {
            (void)v.TeachEyepoint(ep, site, siteType, cameraType, devoziv::bstrToPtString(newVal));
        });
    }
    HRESULT FindEyepoint(IEP* pEP, double Tolerance) override
    {
        return withEyePoint(pEP, "FindEyepoint", [&](Vision& v, EP* ep) { (void)v.FindEyepoint(ep, Tolerance); });
    }
    HRESULT get_DataEntries(IVisDataEntries** pVal) override
    {
        if (!pVal) return E_POINTER;
        *pVal = nullptr;
        return call("DataEntries", [&](Vision& v) { *pVal = v.getDataEntriesProxy(); });
    }
    HRESULT Save() override
    {
        return call("Save", [](Vision& v) { (void)v.save(); });
    }
    HRESULT Refresh() override
    {
        return call("Refresh", [](Vision& v) { (void)v.refresh(); });
    }
    HRESULT get_ULC_ALIGN_FUNCTION(BSTR* pVal) override { return constant(vision_data::kUlcAlign, pVal); }
    HRESULT get_PRE_BOND_ALIGN_FUNCTION(BSTR* pVal) override { return constant(vision_data::kPreBondAlign, pVal); }
    HRESULT get_POST_BOND_ALIGN_FUNCTION(BSTR* pVal) override { return constant(vision_data::kPostBondAlign, pVal); }
    HRESULT UpdateEyepoint(IEP* pIEP, CameraType cameraType) override
    {
        return withEyePoint(pIEP, "UpdateEyepoint", [&](Vision& v, EP* ep) { v.updateEyepoint(ep, cameraType); });
    }
    // Returns once the controller's thread is idle.
    HRESULT RestoreEnvironment(IEP* pIEP, CameraType cameraType) override
    {
        return withEyePoint(pIEP, "RestoreEnvironment", [&](Vision& v, EP* ep) {
            (void)v.RestoreEnv(ep, cameraType);
            (void)v.wt(-1);
        });
    }

    // The vision data into and out of the client's document, the model files in newVal.
    HRESULT ExportToXML(IDispatch* pDoc, IDispatch* pNode, BSTR newVal) override
    {
        Vision* vision = m_binding.get();
        if (!vision) return E_UNEXPECTED;
        return devoziv::guardCall("Vision", "ExportToXML",
                                  [&] { return devoziv::visionXmlExport(vision, pDoc, pNode, newVal); });
    }
    HRESULT ImportFromXML(IDispatch* pDoc, IDispatch* pNode, BSTR newVal) override
    {
        Vision* vision = m_binding.get();
        if (!vision) return E_UNEXPECTED;
        return devoziv::guardCall("Vision", "ImportFromXML",
                                  [&] { return devoziv::visionXmlImport(vision, pDoc, pNode, newVal); });
    }

    HRESULT ConvertMMOtoImage(IEP* pIEP, BSTR* pVal) override
    {
        if (!pVal) return E_POINTER;
        *pVal = nullptr;
        return withEyePoint(pIEP, "ConvertMMOtoImage",
                            [&](Vision& v, EP* ep) { *pVal = devoziv::strToBSTR(v.convertModelToImage(ep)); });
    }
    // Returns once the controller's thread is idle.
    HRESULT ULCinitIllumination() override
    {
        return call("ULCinitIllumination", [](Vision& v) {
            (void)v.ulcInitIllumination();
            (void)v.wt(-1);
        });
    }

protected:
    void onDetach() override { m_pump.stop(); }

private:
    // fn(engine) under the boundary guard; E_UNEXPECTED without an engine object.
    template <class Fn>
    HRESULT call(const char* name, Fn&& fn)
    {
        Vision* vision = m_binding.get();
        if (!vision) return E_UNEXPECTED;
        return devoziv::guardCall("Vision", name, [&] {
            fn(*vision);
            return S_OK;
        });
    }
    // The eye point argument resolved to its engine object first: a null argument is
    // E_POINTER, an object that is not this server's eye point E_INVALIDARG.
    template <class Fn>
    HRESULT withEyePoint(IEP* argument, const char* name, Fn&& fn)
    {
        EP* ep = nullptr;
        if (HRESULT hr = comrt::resolveEngineObject<EP>(argument, &ep); FAILED(hr)) return hr;
        return call(name, [&](Vision& v) { fn(v, ep); });
    }
    template <class Fn>
    HRESULT getText(BSTR* out, const char* name, Fn&& fn)
    {
        if (!out) return E_POINTER;
        *out = nullptr;
        return call(name, [&](Vision& v) { *out = devoziv::strToBSTR(fn(v)); });
    }
    static HRESULT constant(const char* text, BSTR* out)
    {
        if (!out) return E_POINTER;
        *out = devoziv::strToBSTR(std::string(text));
        return S_OK;
    }

    comrt::EventPump<int32_t> m_pump;
};

}  // namespace

DEVOZIV_COCLASS(Vision, CVision)
