// VisionDataEntry: the client's face of one vision task: its configurations, the eye
// points of the active configuration, and the choice of that configuration.

#include "com/devoziv_lib_classes.h"
#include "com/wrappers/device_access.h"
#include "com/wrappers/store_result.h"
#include "comrt/dispatch.h"
#include "comrt/object.h"
#include "engine/db/vision.h"

namespace {

class CVisionDataEntry final
    : public comrt::Object<comrt::DualImpl<IVisionDataEntry>, comrt::EngineBoundImpl<VisionDataEntry>> {
public:
    HRESULT _setPointer(int32_t* pPtr) override { return m_binding.bind(reinterpret_cast<VisionDataEntry*>(pPtr)); }
    HRESULT get_configurations(IVFuncConfigurations** pVal) override
    {
        return at().wrapper(pVal, [](VisionDataEntry& e) { return e.getConfigurationsProxy(); });
    }
    // Null when idx is not below the active configuration's number of eye points.
    HRESULT get_EyePoint(int32_t idx, IEP** pVal) override
    {
        if (!pVal) return E_POINTER;
        *pVal = nullptr;
        VisionDataEntry* entry = m_binding.get();
        if (!entry) return S_OK;
        EP* ep = entry->getEyePoint(idx);
        if (!ep) return S_OK;
        *pVal = ep->getProxy();
        ep->Forget();
        return *pVal ? S_OK : E_OUTOFMEMORY;
    }
    // Null when the entry has no configuration at its active index.
    HRESULT get_activeConfiguration(IVFuncConfig** pVal) override
    {
        if (!pVal) return E_POINTER;
        *pVal = nullptr;
        VisionDataEntry* entry = m_binding.get();
        if (!entry) return S_OK;
        VFuncConfig* config = entry->getActiveConfiguration();
        if (!config) return S_OK;
        *pVal = config->getProxy();
        config->Forget();
        return *pVal ? S_OK : E_OUTOFMEMORY;
    }
    // An unknown name changes nothing.
    HRESULT setActiveConfiguration(BSTR cnfName) override
    {
        return at().run([cnfName](VisionDataEntry& e) { e.setActiveConfiguration(devoziv::bstrToPtString(cnfName)); });
    }
    HRESULT get_Name(BSTR* pVal) override
    {
        return at().readOrKeep(pVal, [](VisionDataEntry& e) { return devoziv::strToBSTR(e.getName()); });
    }
    HRESULT get_activeConfigIdx(int32_t* pVal) override
    {
        return at().read(pVal, int32_t{0}, [](VisionDataEntry& e) { return e.getActiveConfigIdx(); });
    }
    // A refused store is not reported as stored.
    HRESULT Save() override
    {
        VisionDataEntry* entry = m_binding.get();
        if (!entry) return E_UNEXPECTED;
        return devoziv::storeResult("IVisionDataEntry.Save", *entry, entry->save());
    }

private:
    devoziv::DeviceAccess<VisionDataEntry> at() const { return devoziv::DeviceAccess<VisionDataEntry>(m_binding); }
};

}  // namespace

DEVOZIV_COCLASS(VisionDataEntry, CVisionDataEntry)
