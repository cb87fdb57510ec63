// ReelFeederDevice: the client's face of one reel feeder. Index posts the feeder's INDEX
// and returns at once, S_OK also when the feeder refused it as busy.

#include "com/devoziv_lib_classes.h"
#include "com/wrappers/conversions.h"
#include "com/wrappers/wrapper_guard.h"
#include "comrt/binding.h"
#include "comrt/dispatch.h"
#include "comrt/object.h"
#include "engine/db/reel_feeder_device.h"

namespace {

class CReelFeederDevice final
    : public comrt::Object<comrt::DualImpl<IReelFeederDevice>, comrt::EngineBoundImpl<ReelFeederDevice>> {
public:
    HRESULT _setPointer(int32_t* pointer) override
    {
        return m_binding.bind(reinterpret_cast<ReelFeederDevice*>(pointer));
    }
    HRESULT _getPointer(int32_t** pointer) override
    {
        if (!pointer) return E_POINTER;
        *pointer = reinterpret_cast<int32_t*>(m_binding.get());
        return S_OK;
    }
    HRESULT get_Name(BSTR* pVal) override
    {
        return devoziv::guardedGet("ReelFeederDevice", "Name", m_binding.get(), pVal,
                                   [](ReelFeederDevice& d) { return devoziv::strToBSTR(d.getName()); });
    }
    HRESULT Index() override
    {
        return devoziv::guardedRun("ReelFeederDevice", "Index", m_binding.get(),
                                   [](ReelFeederDevice& d) { (void)d.Index(); });
    }
};

}  // namespace

DEVOZIV_COCLASS(ReelFeederDevice, CReelFeederDevice)
