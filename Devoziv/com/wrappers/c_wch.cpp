// WCH: the client's face of the wafer cassette handler. Loads and unloads are posted to
// the handler's worker and answer whether they were accepted; the second half of a load
// runs on the caller's thread. Its pump delivers the handler's events as _IWCHEvents on
// the client's thread.

#include "com/devoziv_lib_classes.h"
#include "com/wrappers/device_access.h"
#include "comrt/connection_point.h"
#include "comrt/dispatch.h"
#include "comrt/object.h"
#include "engine/db/handling_devices.h"

namespace {

using devoziv::fromVariantBool;

// Returned by get_curPos with S_OK, so the result code alone does not show that no handler is
// bound.
constexpr double kWchUnboundPosition = -999999.0;

// Each member looks up the handler through at() and passes the call on; the wrapper keeps no load
// state of its own, so flags such as DiagnosticsLoad live in the handler. In the other direction
// the pump passes event identifiers to _fireEvent, which turns them into sink calls. The order of
// checks, load and continuation is the client's business: performLoad and performUnload here do
// not consult the four check members.
class CWCH final : public comrt::Object<comrt::DualImpl<IWCH>, comrt::ConnectionPointContainerImpl<_IWCHEvents>,
                                        comrt::EngineBoundImpl<WCH>> {
public:
    // A second handler must be turned down, because _setPointer would start the pump again without
    // stopping it first.
    CWCH() { m_binding.refuseRebind(); }

    HRESULT _setPointer(int32_t* pointer) override
    {
        // An unchecked cast: the pointer must be the address of a WCH object itself, the form
        // _getPointer hands out.
        auto* handler = reinterpret_cast<WCH*>(pointer);
        // On failure the method leaves before handler is dereferenced and before the pump starts.
        if (HRESULT hr = m_binding.bind(handler); FAILED(hr)) return hr;
        devoziv::startDevicePump(m_pump, handler->events(), events(), identity(), [this](int32_t id) { _fireEvent(id); });
        return S_OK;
    }
    HRESULT _getPointer(int32_t** pointer) override
    {
        // Only a null out-pointer fails; an unbound wrapper stores null and answers S_OK.
        if (!pointer) return E_POINTER;
        *pointer = reinterpret_cast<int32_t*>(m_binding.get());
        return S_OK;
    }
    HRESULT _fireEvent(int32_t eventID) override
    {
        using Sink = _IWCHEvents;
        // Stays null unless a case below sets it, and the default case returns before it could be
        // called.
        HRESULT (Sink::*member)() = nullptr;
        switch (eventID) {
        case WCH::WCH_STARTED: member = &Sink::WCHStarted; break;
        case WCH::WCH_FINISHED: member = &Sink::WCHFinished; break;
        case WCH::WCH_CONT_PERFORM_LOAD: member = &Sink::WCHContPerformLoad; break;
        case WCH::WCH_ABORT_PERFORM_LOAD: member = &Sink::WCHAbortPerformLoad; break;
        // Other identifiers on the handler's queue have no counterpart in _IWCHEvents and are
        // passed over without an error.
        default: return S_OK;
        }
        events().fire<Sink>([member](Sink* sink) { (sink->*member)(); });
        return S_OK;
    }

    HRESULT get_ParList(IParams** pVal) override
    {
        // Null with S_OK means no handler is bound; null with E_OUTOFMEMORY means the proxy of the
        // parameter list could not be made.
        return at().wrapper(pVal, [](WCH& h) { return h.m_params.getProxy(); });
    }
    HRESULT Start(VARIANT_BOOL* retVal) override { return at().flag(retVal, [](WCH& h) { return h.Start(); }); }
    // A diagnostics flag set before the call makes this load do its second half itself;
    // the flag reads false afterwards whatever happened.
    HRESULT performLoad(VARIANT_BOOL* retVal) override
    {
        // The order matters: performLoadWCH must run while the flag is still set, and only then is
        // it cleared. The answer is kept in posted so that clearing the flag cannot replace it.
        return at().flag(retVal, [](WCH& h) {
            const int posted = h.performLoadWCH();
            h.setDiagnosticsLoad(0);
            return posted;
        });
    }
    HRESULT performUnload(VARIANT_BOOL* retVal) override
    {
        return at().flag(retVal, [](WCH& h) { return h.performUnloadWCH(); });
    }
    HRESULT checkBeforeLoad(VARIANT_BOOL* retVal) override
    {
        return at().flag(retVal, [](WCH& h) { return h.checkBeforeLoad(); });
    }
    HRESULT checkBeforeUnload(VARIANT_BOOL* retVal) override
    {
        return at().flag(retVal, [](WCH& h) { return h.checkBeforeUnload(); });
    }
    HRESULT checkAfterLoad(VARIANT_BOOL* retVal) override
    {
        return at().flag(retVal, [](WCH& h) { return h.checkAfterLoad(); });
    }
    HRESULT checkAfterUnload(VARIANT_BOOL* retVal) override
    {
        return at().flag(retVal, [](WCH& h) { return h.checkAfterUnload(); });
    }
    HRESULT get_WCHEnabled(VARIANT_BOOL* pVal) override { return at().flag(pVal, [](WCH& h) { return h.isWCHEnabled(); }); }
    HRESULT get_curPos(double* pVal) override
    {
        return at().read(pVal, kWchUnboundPosition, [](WCH& h) { return h.getConveyorPosition(); });
    }
    HRESULT isWaferLoaded(VARIANT_BOOL* pVal) override { return at().flag(pVal, [](WCH& h) { return h.isWaferLoaded(); }); }
    // False is also the answer without a handler, so it does not prove that the slot holds a
    // wafer.
    HRESULT isSlotEmpty(VARIANT_BOOL* pVal) override { return at().flag(pVal, [](WCH& h) { return h.isSlotEmpty(); }); }
    HRESULT get_AxisZEl(IAxis** pVal) override
    {
        // Written out instead of using at().wrapper, which would report a null proxy as
        // E_OUTOFMEMORY. Here null is a valid answer, and the client must test the pointer even
        // after S_OK.
        if (!pVal) return E_POINTER;
        *pVal = nullptr;
        WCH* h = m_binding.get();
        if (!h) return S_OK;
        *pVal = h->elevatorAxisProxy();
        return S_OK;  // a machine without an elevator axis hands out none
    }
    HRESULT get_BarcodeReaderEnabled(VARIANT_BOOL* pVal) override
    {
        return at().flag(pVal, [](WCH& h) { return h.isBarcodeReaderEnabled(); });
    }
    HRESULT isCylindersSafe(VARIANT_BOOL* pVal) override
    {
        return at().flag(pVal, [](WCH& h) { return h.checkCylindersSafe(); });
    }
    HRESULT get_isReadBC_inProcess(VARIANT_BOOL* pVal) override
    {
        return at().flag(pVal, [](WCH& h) { return h.isReadBCInProcess(); });
    }
    HRESULT put_isReadBC_inProcess(VARIANT_BOOL v) override
    {
        // Only VARIANT_TRUE (-1) sets the flag: a client that passes 1 clears it, although the
        // getter reports any non-zero engine value as -1.
        return at().run([v](WCH& h) { h.setReadBCInProcess(fromVariantBool(v)); });
    }
    HRESULT get_WCHStop(VARIANT_BOOL* pVal) override { return at().flag(pVal, [](WCH& h) { return h.isWCHStop(); }); }
    HRESULT put_WCHStop(VARIANT_BOOL v) override { return at().run([v](WCH& h) { h.setWCHStop(fromVariantBool(v)); }); }
    // Refused (1002 "WCH is busy", nothing driven) while a load or unload runs: E_FAIL
    // with the reason.
    HRESULT put_contPerformLoad(VARIANT_BOOL v) override
    {
        // The handler receives true or false alike, and its answer of 0 is what makes the call
        // fail. Without a handler nothing happens and the result is S_OK.
        return at().change([v](WCH& h, engine::ErrorOut error) { return h.contPerformLoad(fromVariantBool(v), error); });
    }
    HRESULT get_DiagnosticsLoad(VARIANT_BOOL* pVal) override
    {
        return at().flag(pVal, [](WCH& h) { return h.isDiagnosticsLoad(); });
    }
    HRESULT put_DiagnosticsLoad(VARIANT_BOOL v) override
    {
        // Lasts for one load: performLoad clears it, so it has to be set again before the next
        // one.
        return at().run([v](WCH& h) { h.setDiagnosticsLoad(fromVariantBool(v)); });
    }

protected:
    // Ends delivery before the handler's queue can go away under the pump.
    void onDetach() override { m_pump.stop(); }

private:
    // The returned object refers to m_binding and is meant for one expression; each call looks the
    // handler up again, so a detached one is noticed.
    devoziv::DeviceAccess<WCH> at() const { return devoziv::DeviceAccess<WCH>(m_binding); }

    // Destroyed ahead of the base classes, which hold the connection point that its callback fires
    // on.
    comrt::EventPump<int32_t> m_pump;
};

}  // namespace

// Must follow the class in this source file, as the unnamed namespace hides CWCH from others.
DEVOZIV_COCLASS(WCH, CWCH)
