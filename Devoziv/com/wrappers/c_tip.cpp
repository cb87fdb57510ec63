// Tip and Paste: the client's faces of a dispensing tip and of a paste. A new name that
// another tip (paste) has is refused with E_INVALIDARG and changes nothing; an accepted
// one is stored at once.

#include "com/devoziv_lib_classes.h"
#include "com/wrappers/device_access.h"
#include "comrt/dispatch.h"
#include "comrt/object.h"
#include "engine/db/dispense.h"

namespace {

template <class Iface, class Engine>
class CNamedRecord : public comrt::Object<comrt::DualImpl<Iface>, comrt::EngineBoundImpl<Engine>> {
public:
    HRESULT _setPointer(int32_t* pointer) override { return this->m_binding.bind(reinterpret_cast<Engine*>(pointer)); }
    HRESULT _getPointer(int32_t** pointer) override
    {
        if (!pointer) return E_POINTER;
        *pointer = reinterpret_cast<int32_t*>(this->m_binding.get());
        return S_OK;
    }
    HRESULT get_Name(BSTR* pVal) override
    {
        return at().readOrKeep(pVal, [](Engine& e) { return devoziv::strToBSTR(e.getName()); });
    }
    HRESULT put_Name(BSTR newVal) override
    {
        Engine* e = this->m_binding.get();
        if (!e) return S_OK;
        return e->putName(devoziv::bstrToPtString(newVal)) ? S_OK : E_INVALIDARG;
    }

private:
    devoziv::DeviceAccess<Engine> at() const { return devoziv::DeviceAccess<Engine>(this->m_binding); }
};

class CTip final : public CNamedRecord<ITip, Tip> {};
class CPaste final : public CNamedRecord<IPaste, Paste> {};

}  // namespace

DEVOZIV_COCLASS(Tip, CTip)
DEVOZIV_COCLASS(Paste, CPaste)
