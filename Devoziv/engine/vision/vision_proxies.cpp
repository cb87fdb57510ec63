// The COM wrappers of the vision data: eye points, configurations, entries and the
// configuration set of an entry, each made once and bound to its engine object.

#include "engine/db/vision.h"

#include "com/devoziv_lib.h"
#include "comrt/binding.h"

IEP* EP::getProxy() { return m_proxy.holder<comrt::WrapperHolder<IEP>>(CLSID_EP).getProxy(this); }

IVFuncConfig* VFuncConfig::getProxy()
{
    return m_proxy.holder<comrt::WrapperHolder<IVFuncConfig>>(CLSID_VFuncConfig).getProxy(this);
}

IVisionDataEntry* VisionDataEntry::getProxy()
{
    return m_proxy.holder<comrt::WrapperHolder<IVisionDataEntry>>(CLSID_VisionDataEntry).getProxy(this);
}

IVFuncConfigurations* VisionDataEntry::getConfigurationsProxy()
{
    return m_configurationsProxy.holder<comrt::WrapperHolder<IVFuncConfigurations>>(CLSID_VFuncConfigurations)
        .getProxy(&m_configurations);
}

IEP* VisionDataEntry::getEyePointProxy(int32_t index)
{
    EP* ep = getEyePoint(index);
    if (!ep)
        return nullptr;
    IEP* wrapper = ep->getProxy();
    ep->Forget();  // the entry keeps its points
    return wrapper;
}
