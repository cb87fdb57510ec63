// EP: the client's face of an eye point: its parameters, role name, model file and the
// angle it was taught at. The eye point is passed back into the server by _getPointer.

#include "com/devoziv_lib_classes.h"
#include "com/wrappers/device_access.h"
#include "comrt/dispatch.h"
#include "comrt/object.h"
#include "engine/db/vision.h"

namespace {

class CEP final : public comrt::Object<comrt::DualImpl<IEP>, comrt::EngineBoundImpl<EP>> {
public:
    HRESULT _setPointer(int32_t* pointer) override { return m_binding.bind(reinterpret_cast<EP*>(pointer)); }
    HRESULT get_Params(IParams** pVal) override
    {
        return at().wrapper(pVal, [](EP& ep) { return ep.getParams().getProxy(); });
    }
    HRESULT _getPointer(int32_t** pPtr) override
    {
        if (!pPtr) return E_POINTER;
        *pPtr = reinterpret_cast<int32_t*>(m_binding.get());
        return S_OK;
    }
    HRESULT get_Name(BSTR* pVal) override
    {
        return at().readOrKeep(pVal, [](EP& ep) { return devoziv::strToBSTR(ep.getName()); });
    }
    // The angle the point was taught at, read and written as it stands (not marked changed).
    HRESULT get_theta(double* pVal) override
    {
        return at().read(pVal, 0.0, [](EP& ep) { return ep.m_tOffset; });
    }
    HRESULT put_theta(double newVal) override
    {
        return at().run([newVal](EP& ep) { ep.m_tOffset = newVal; });
    }
    HRESULT get_FileName(BSTR* pVal) override
    {
        return at().readOrKeep(pVal, [](EP& ep) { return devoziv::strToBSTR(ep.getFileName()); });
    }

private:
    devoziv::DeviceAccess<EP> at() const { return devoziv::DeviceAccess<EP>(m_binding); }
};

}  // namespace

DEVOZIV_COCLASS(EP, CEP)
