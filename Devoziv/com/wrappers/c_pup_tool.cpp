// PUpTool: the client's face of the head's pick-up tool: the mounted tool's name and its
// calibration; its pump delivers ToolNameChanged to the client's sinks on the client's
// thread.

#include "com/devoziv_lib_classes.h"
#include "com/wrappers/device_access.h"
#include "comrt/connection_point.h"
#include "comrt/dispatch.h"
#include "comrt/object.h"
#include "engine/db/pup_tool.h"
#include "engine/db/tool_station.h"

#include <string>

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
    // Stored in the mounted tool's slot and in the tool; a store the database refused is
    // E_FAIL with the reason.
    HRESULT put_MissDieSensDelta(double newVal) override
    {
        return stored("MissDieSensDelta", true, [newVal](PUpTool& t) { t.setMissDieSensDelta(newVal); });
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
        return stored("ToolName", false, [newVal](PUpTool& t) { t.putToolName(devoziv::bstrToPtString(newVal)); });
    }

protected:
    void onDetach() override { m_pump.stop(); }

private:
    devoziv::DeviceAccess<PUpTool> at() const { return devoziv::DeviceAccess<PUpTool>(m_binding); }

    // Runs a setter that stores the tool (and, with inSlot, the mounted tool's slot) itself,
    // then answers for those stores; nothing without a tool.
    template <class Fn>
    HRESULT stored(const char* property, bool inSlot, Fn&& fn)
    {
        PUpTool* tool = m_binding.get();
        if (!tool) return S_OK;
        return devoziv::guardCall("CPUpTool", property, [&] {
            fn(*tool);
            const std::string source = std::string("IPUpTool.") + property;
            HRESULT hr = S_OK;
            if (ToolSlot* slot = inSlot ? tool->getToolSlot() : nullptr) {
                hr = devoziv::storedResult(source.c_str(), *slot);
                slot->Forget();
            }
            return FAILED(hr) ? hr : devoziv::storedResult(source.c_str(), *tool);
        });
    }

    comrt::EventPump<int32_t> m_pump;
};

}  // namespace

DEVOZIV_COCLASS(PUpTool, CPUpTool)
