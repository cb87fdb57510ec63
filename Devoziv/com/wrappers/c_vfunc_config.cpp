// VFuncConfig: the client's face of one configuration of a vision data entry.

#include "com/devoziv_lib_classes.h"
#include "com/wrappers/device_access.h"
#include "comrt/dispatch.h"
#include "comrt/object.h"
#include "engine/db/vision.h"

namespace {

// Exposes the name and eye point count of one engine configuration, read-only to the client.
// _setPointer must bind the object first; each getter then goes through at(), which wraps the
// current binding.
class CVFuncConfig final : public comrt::Object<comrt::DualImpl<IVFuncConfig>, comrt::EngineBoundImpl<VFuncConfig>> {
public:
    HRESULT get_Name(BSTR* pVal) override
    {
        return at().readOrKeep(pVal, [](VFuncConfig& c) { return devoziv::strToBSTR(c.getName()); });
    }
    HRESULT _setPointer(int32_t* pointer) override { return m_binding.bind(reinterpret_cast<VFuncConfig*>(pointer)); }
    HRESULT get_EPCount(int32_t* pVal) override
    {
        // The zero is the fallback count handed to read along with the getter.
        return at().read(pVal, int32_t{0}, [](VFuncConfig& c) { return c.getEpCount(); });
    }

private:
    devoziv::DeviceAccess<VFuncConfig> at() const { return devoziv::DeviceAccess<VFuncConfig>(m_binding); }
};

}  // namespace

DEVOZIV_COCLASS(VFuncConfig, CVFuncConfig)
