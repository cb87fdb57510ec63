// Tool: the client's face of a process tool (name and type).

#include "com/devoziv_lib_classes.h"
#include "com/wrappers/device_access.h"
#include "comrt/dispatch.h"
#include "comrt/object.h"
#include "engine/db/tool.h"

namespace {

// Binds an engine tool and lets a COM client read its name and type, with both getters going
// through a DeviceAccess built on the binding for each call; there are no setters.
class CTool final : public comrt::Object<comrt::DualImpl<ITool>, comrt::EngineBoundImpl<Tool>> {
public:
    HRESULT _setPointer(int32_t* pointer) override { return m_binding.bind(reinterpret_cast<Tool*>(pointer)); }
    HRESULT _getPointer(int32_t** pointer) override
    {
        // Only a null output is an error; the bound address is then handed out as it stands.
        if (!pointer) return E_POINTER;
        *pointer = reinterpret_cast<int32_t*>(m_binding.get());
        return S_OK;
    }
    HRESULT get_Name(BSTR* pVal) override
    {
        return at().readOrKeep(pVal, [](Tool& t) { return devoziv::strToBSTR(t.getName()); });
    }
    HRESULT get_Type(ToolType* pVal) override
    {
        return at().readOrKeep(pVal, [](Tool& t) { return static_cast<ToolType>(t.getType()); });
    }

private:
    devoziv::DeviceAccess<Tool> at() const { return devoziv::DeviceAccess<Tool>(m_binding); }
};

}  // namespace

DEVOZIV_COCLASS(Tool, CTool)
