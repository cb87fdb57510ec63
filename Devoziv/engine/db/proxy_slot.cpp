// The COM wrappers of parameters and parameter lists.

#include "comrt/binding.h"
#include "engine/db/par_list.h"

IParameter* Parameter::getProxy()
{
    return m_proxy.holder<comrt::WrapperHolder<IParameter>>(CLSID_Parameter).getProxy(this);
}

IParams* ParList::getProxy()
{
    return m_proxy.holder<comrt::WrapperHolder<IParams>>(CLSID_Params).getProxy(this);
}
