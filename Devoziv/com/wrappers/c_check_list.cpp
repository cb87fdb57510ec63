// CheckList: the client's face of the engine's check list; its pump raises
// showCheckListItem for each of the ten items (read when it fires) and resetCheckList.

#include "com/devoziv_lib_classes.h"
#include "com/wrappers/conversions.h"
#include "com/wrappers/device_access.h"
#include "com/wrappers/wrapper_guard.h"
#include "comrt/connection_point.h"
#include "comrt/dispatch.h"
#include "comrt/object.h"
#include "comrt/variant.h"
#include "engine/devices/operator/check_list.h"

namespace {

// Turns the engine check list's event ids into COM events for the connected sinks. _setPointer
// binds the list and then starts the pump on the list's event source; the pump hands each id to
// _fireEvent, which runs fire() under the call guard. An id carries no item data, so fire() goes
// back to the bound list for it. Detaching stops the pump.
class CCheckList final : public comrt::Object<comrt::DualImpl<ICheckList>, comrt::ConnectionPointContainerImpl<_ICheckListEvents>,
                                              comrt::EngineBoundImpl<CheckList>> {
public:
    // Set before any bind: the pump is tied to the event source of the list it was started with,
    // so the binding must not move to another list.
    CCheckList() { m_binding.refuseRebind(); }

    HRESULT _setPointer(int32_t* pointer) override
    {
        auto* list = reinterpret_cast<CheckList*>(pointer);
        // Bind comes first, so a refused address returns before a pump is started for it.
        if (HRESULT hr = m_binding.bind(list); FAILED(hr)) return hr;
        // The callback holds a plain this, so the pump must not outlive the wrapper.
        devoziv::startDevicePump(m_pump, list->events(), events(), identity(), [this](int32_t id) { _fireEvent(id); });
        return S_OK;
    }

    HRESULT _fireEvent(int32_t eventID) override
    {
        return devoziv::guardCall("CCheckList", "_fireEvent", [&] { return fire(eventID); });
    }

protected:
    void onDetach() override { m_pump.stop(); }

private:
    HRESULT fire(int32_t id)
    {
        using Sink = _ICheckListEvents;
        switch (id) {
        case engine::CLE_SHOW_ITEMS: {
            CheckList* list = m_binding.get();
            // An id can still arrive when the list has gone; there is nothing left to show, and
            // that is not an error.
            if (!list) return S_OK;
            const engine::CheckListItems items = list->items();  // copied under the list's lock
            for (int32_t i = 0; i < engine::kCheckListItems; ++i) {
                const engine::CheckListItem& item = items[static_cast<size_t>(i)];
                // The string belongs to this pass of the loop. Sinks borrow it for the call and
                // must copy what they want to keep.
                comrt::Bstr caption{std::string_view(item.caption)};
                const VARIANT_BOOL visible = devoziv::toVariantBool(item.visible);
                const VARIANT_BOOL checked = devoziv::toVariantBool(item.checked);
                // The last argument is the zero-based position, so ten items are raised in order
                // as 0 to 9.
                events().fire<Sink>([&](Sink* sink) { sink->showCheckListItem(caption.get(), visible, checked, i); });
            }
            return S_OK;
        }
        case engine::CLE_RESET:
            events().fire<Sink>([](Sink* sink) { sink->resetCheckList(); });
            return S_OK;
        default:
            return S_OK;
        }
    }

    comrt::EventPump<int32_t> m_pump;
};

}  // namespace

DEVOZIV_COCLASS(CheckList, CCheckList)
