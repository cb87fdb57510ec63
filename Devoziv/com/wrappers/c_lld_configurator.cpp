// LLDConfigurator: the client's face of the device factory: list the devices, read their
// names, switch each between hardware and simulation, save the choice.

#include "com/devoziv_lib_classes.h"
#include "com/wrappers/conversions.h"
#include "com/wrappers/store_result.h"
#include "comrt/binding.h"
#include "comrt/dispatch.h"
#include "comrt/object.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/core/trace.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/devices/io/effector.h"
#include "engine/devices/io/sensor.h"

#include <string>
#include <vector>

namespace {

// A VT_ARRAY | VT_I4 vector with lower bound 0.
HRESULT idArray(const std::vector<int32_t>& ids, VARIANT* out)
{
    if (!out) return E_POINTER;
    VariantInit(out);
    SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, static_cast<uint32_t>(ids.size()));
    if (!array) return E_OUTOFMEMORY;
    for (int32_t i = 0; i < static_cast<int32_t>(ids.size()); ++i)
        SafeArrayPutElement(array, &i, &ids[i]);
    out->vt = VT_ARRAY | VT_I4;
    out->parray = array;
    return S_OK;
}

class CLLDConfigurator final
    : public comrt::Object<comrt::DualImpl<ILLDConfigurator>, comrt::EngineBoundImpl<LLDObjFactory>> {
public:
    HRESULT _setPointer(int32_t* pPtr) override { return m_binding.bind(reinterpret_cast<LLDObjFactory*>(pPtr)); }

    HRESULT Save(enLLDObj id) override
    {
        LLDObjFactory* f = m_binding.get();
        if (!f) return E_UNEXPECTED;
        // An identifier without a device pair has nothing to store; a refused store fails.
        std::string why;
        if (!f->save(id, &why) && !why.empty()) return devoziv::storeRefused("ILLDConfigurator.Save", why);
        return S_OK;
    }
    HRESULT get_ObjectType(enLLDObj id, enLLDObjType* pVal) override
    {
        if (!pVal) return E_POINTER;
        LLDObjFactory* f = m_binding.get();
        if (!f) return E_UNEXPECTED;
        *pVal = static_cast<enLLDObjType>(f->getObjectType(id));
        return S_OK;
    }
    // A kind other than hardware or simulated, or a device without a hardware twin, is
    // refused with E_INVALIDARG and the reason in the log; nothing changes.
    HRESULT put_ObjectType(enLLDObj id, enLLDObjType type) override
    {
        LLDObjFactory* f = m_binding.get();
        if (!f) return E_UNEXPECTED;
        std::string why;
        if (!f->setObjectType(id, type, &why)) {
            engine::traceLog("ObjectType refused: " + why, 0);
            return E_INVALIDARG;
        }
        return S_OK;
    }
    HRESULT get_objectName(enLLDObj id, BSTR* pVal) override
    {
        if (!pVal) return E_POINTER;
        LLDObjFactory* f = m_binding.get();
        if (!f) return E_UNEXPECTED;
        *pVal = devoziv::strToBSTR(f->getObjectName(id));
        return S_OK;
    }
    HRESULT GetAllSensorsID(VARIANT* pArrID) override { return idArray(LLDObjFactory::getAllSensorsID(), pArrID); }
    HRESULT GetAllEffectorsID(VARIANT* pArrID) override { return idArray(LLDObjFactory::getAllEffectorsID(), pArrID); }
    HRESULT GetAllAxesID(VARIANT* pArrID) override { return idArray(LLDObjFactory::getAllAxesID(), pArrID); }

    // A device of another kind, or an identifier outside the tables, gives null; a device
    // whose wrapper cannot be made fails the call (E_OUTOFMEMORY).
    HRESULT getAxis(enLLDObj id, IAxis** pObj) override
    {
        return device(pObj, [id](LLDObjFactory& f) { return f.getAxis(id); });
    }
    HRESULT getSensor(enLLDObj id, ISen** pObj) override
    {
        return device(pObj, [id](LLDObjFactory& f) { return f.getSensor(id); });
    }
    HRESULT getEffector(enLLDObj id, IEff** pObj) override
    {
        return device(pObj, [id](LLDObjFactory& f) { return f.getEffector(id); });
    }

private:
    // The wrapper of the device that find returns (held for this call only).
    template <class I, class Find>
    HRESULT device(I** out, Find&& find)
    {
        if (!out) return E_POINTER;
        *out = nullptr;
        LLDObjFactory* f = m_binding.get();
        if (!f) return E_UNEXPECTED;
        if (auto* d = find(*f)) {
            *out = d->getProxy();
            d->Forget();
            if (!*out) return E_OUTOFMEMORY;
        }
        return S_OK;
    }
};

}  // namespace

DEVOZIV_COCLASS(LLDConfigurator, CLLDConfigurator)
