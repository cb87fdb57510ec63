// MTS: the client's face of the conveyor. Start runs one transfer on the caller's thread;
// the pump delivers MTSStarted and MTSFinished as _IMTSEvents on the client's thread.

#include "com/devoziv_lib_classes.h"
#include "com/wrappers/device_access.h"
#include "comrt/connection_point.h"
#include "comrt/dispatch.h"
#include "comrt/object.h"
#include "engine/db/handling_devices.h"

namespace {

// Lets the client run the conveyor and hear its events. _setPointer binds the MTS and starts the
// pump on its m_events; the pump passes each event number to _fireEvent, which picks the matching
// sink method and fires it. Detaching stops the pump.
class CMTS final : public comrt::Object<comrt::DualImpl<IMTS>, comrt::ConnectionPointContainerImpl<_IMTSEvents>,
                                        comrt::EngineBoundImpl<MTS>> {
public:
    CMTS() { m_binding.refuseRebind(); }

    HRESULT _setPointer(int32_t* pointer) override
    {
        auto* conveyor = reinterpret_cast<MTS*>(pointer);
        // The bind must succeed first, because the next step reads m_events through the pointer.
        if (HRESULT hr = m_binding.bind(conveyor); FAILED(hr)) return hr;
        devoziv::startDevicePump(m_pump, conveyor->m_events, events(), identity(),
                                 [this](int32_t id) { _fireEvent(id); });
        return S_OK;
    }
    HRESULT _getPointer(int32_t** pointer) override
    {
        if (!pointer) return E_POINTER;
        *pointer = reinterpret_cast<int32_t*>(m_binding.get());
        // An unbound wrapper answers S_OK with a null address.
        return S_OK;
    }
    HRESULT get_ParList(IParams** pVal) override
    {
        return at().wrapper(pVal, [](MTS& m) { return m.getParList().getProxy(); });
    }
    // One transfer with the work-holder vacuum.
    HRESULT Start(VARIANT_BOOL* retVal) override
    {
        return at().flag(retVal, [](MTS& m) { return m.startMTS(1); });
    }
    HRESULT _fireEvent(int32_t eventID) override
    {
        using Sink = _IMTSEvents;
        // Holds the sink method to call: MTSFinished selects &Sink::MTSFinished, and the firing
        // below calls it on the sinks.
        HRESULT (Sink::*member)() = nullptr;
        switch (eventID) {
        case MTS::MTSStarted: member = &Sink::MTSStarted; break;
        case MTS::MTSFinished: member = &Sink::MTSFinished; break;
        // An unknown number is ignored with S_OK. Returning here also keeps the null member
        // pointer from reaching the firing.
        default: return S_OK;
        }
        events().fire<Sink>([member](Sink* sink) { (sink->*member)(); });
        return S_OK;
    }

protected:
    void onDetach() override { m_pump.stop(); }

private:
    devoziv::DeviceAccess<MTS> at() const { return devoziv::DeviceAccess<MTS>(m_binding); }

    comrt::EventPump<int32_t> m_pump;
};

}  // namespace

DEVOZIV_COCLASS(MTS, CMTS)
