// PUpTool: the client's face of the head's pick-up tool: the mounted tool's name and its
// calibration; its pump delivers ToolNameChanged to the client's sinks on the client's
// thread.

#include "com/devoziv_lib_classes.h"
#include "com/wrappers/device_access.h"
#include "comrt/connection_point.h"
#include "comrt/dispatch.h"
#include "comrt/object.h"
#include "engine/db/pup_tool.h"

namespace {

class CPUpTool final : public comrt::Object<comrt::DualImpl<IPUpTool>, comrt::ConnectionPointContainerImpl<_IPUpToolEvents>,
                                            comrt::EngineBoundImpl<PUpTool>> {
public:
    CPUpTool() { m_binding.refuseRebind(); }

    HRESULT _setPointer(int32_t* pointer) override
    {
        auto* tool = reinterpret_cast<PUpTool*>(pointer);
        if (HRESULT hr = m_binding.bind(tool); FAILED(hr)) return hr;
        devoziv::startDevicePump(m_pump, tool->events(), events(), identity(), [this](int32_t id) { _fireEvent(id); });
        return S_OK;
    }
    HRESULT _fireEvent(int32_t eventID) override
    {
        if (eventID == engine::PUPTOOL_TOOL_NAME_CHANGED)
            comrt::fireDispatchEvent(events(), _IPUpToolEvents::dispidToolNameChanged, nullptr, 0);
        return S_OK;
    }

    HRESULT get_MissDieSensDelta(double* pVal) override
    {
        return at().readOrKeep(pVal, [](PUpTool& t) { return t.getMissDieSensDelta(); });
    }
    HRESULT put_MissDieSensDelta(double newVal) override
    {
        return at().run([newVal](PUpTool& t) { t.setMissDieSensDelta(newVal); });
    }
    HRESULT get_XCorrection(double T, double* pVal) override
    {
        return at().readOrKeep(pVal, [T](PUpTool& t) { return t.getXCorrection(T); });
    }
    HRESULT get_YCorrection(double T, double* pVal) override
    {
        return at().readOrKeep(pVal, [T](PUpTool& t) { return t.getYCorrection(T); });
    }
    HRESULT get_ToolName(BSTR* pVal) override
    {
        return at().readOrKeep(pVal, [](PUpTool& t) { return devoziv::strToBSTR(t.getToolName()); });
    }
    HRESULT put_ToolName(BSTR newVal) override
    {
        return at().run([newVal](PUpTool& t) { t.putToolName(devoziv::bstrToPtString(newVal)); });
    }

protected:
    void onDetach() override { m_pump.stop(); }

private:
    devoziv::DeviceAccess<PUpTool> at() const { return devoziv::DeviceAccess<PUpTool>(m_binding); }

    comrt::EventPump<int32_t> m_pump;
};

}  // namespace

DEVOZIV_COCLASS(PUpTool, CPUpTool)
