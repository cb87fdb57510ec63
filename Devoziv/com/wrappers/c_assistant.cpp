// Assistant: the client's face of the wizard page. Its pump raises the page's identifiers
// as _IAssistantEvents with the page read when each fires (an input request as it was
// when queued) (a copy taken under the
// assistant's lock, the event raised with no lock held); buttonPressed and inputReceived
// carry the operator's answer back.

#include "com/devoziv_lib_classes.h"
#include "com/wrappers/conversions.h"
#include "com/wrappers/device_access.h"
#include "com/wrappers/wrapper_guard.h"
#include "comrt/connection_point.h"
#include "comrt/dispatch.h"
#include "comrt/object.h"
#include "comrt/variant.h"
#include "engine/devices/operator/assistant.h"

namespace {

using devoziv::toVariantBool;

// Carries wizard events out to the client and the operator's answers back in. Binding an Assistant
// starts the pump, which hands queued identifiers to guardedFire; a client's _fireEvent takes the
// same route, marked as not queued. fire copies the page once and picks the sink method from the
// identifier, while buttonPressed and inputReceived reach the engine through at(). onDetach stops
// the pump, whose callback uses this object.
class CAssistant final : public comrt::Object<comrt::DualImpl<IAssistant>, comrt::ConnectionPointContainerImpl<_IAssistantEvents>,
                                              comrt::EngineBoundImpl<Assistant, sysObj>> {
public:
    // Set in the constructor, ahead of the first _setPointer, because the pump is tied to the
    // events of one particular assistant.
    CAssistant() { m_binding.refuseRebind(); }

    HRESULT _setPointer(int32_t* pointer) override
    {
        auto* assistant = reinterpret_cast<Assistant*>(pointer);
        // The bind has to succeed before the pump starts: the next statement dereferences
        // assistant, and a refused pointer must not get a pump.
        if (HRESULT hr = m_binding.bind(assistant); FAILED(hr)) return hr;
        // The callback keeps a plain this pointer, so the pump must be stopped before the face
        // goes. The result of guardedFire is dropped here, as a queued event has no caller to
        // receive it.
        devoziv::startDevicePump(m_pump, assistant->events(), events(), identity(),
                                 [this](int32_t id) { guardedFire(id, true); });
        return S_OK;
    }

    // Any value is stored; the wizard's own button map decides what it means.
    HRESULT buttonPressed(int32_t button) override
    {
        return at().run([button](Assistant& a) { a.pressButton(button); });
    }
    HRESULT inputReceived(BSTR input) override
    {
        // The text is copied into a std::string first, so what reaches the engine no longer
        // depends on the client's BSTR.
        const std::string text = devoziv::bstrToPtString(input).str();
        return devoziv::guardCall("CAssistant", "inputReceived", [&] {
            return at().run([&](Assistant& a) { a.setInput(text); });
        });
    }

    HRESULT _fireEvent(int32_t eventID) override
    {
        return guardedFire(eventID, false);
    }

protected:
    void onDetach() override { m_pump.stop(); }

private:
    devoziv::DeviceAccess<Assistant> at() const { return devoziv::DeviceAccess<Assistant>(m_binding); }

    HRESULT guardedFire(int32_t id, bool queued)
    {
        // Queued events also run under the name _fireEvent, so a failure recorded with that name
        // need not come from a client's call.
        return devoziv::guardCall("CAssistant", "_fireEvent", [&] { return fire(id, queued); });
    }

    // A queued showUserInput carries the request taken when it was queued; one raised by
    // hand reads the page and empties its default value after.
    HRESULT fire(int32_t id, bool queued)
    {
        using Sink = _IAssistantEvents;
        Assistant* assistant = m_binding.get();
        // An identifier outside the range is ignored with success. The check also protects the
        // default case below, which takes whatever is left for a button caption; a new identifier
        // inside the range needs its own case.
        if (!assistant || id < engine::AE_SHOW_GUI || id > engine::AE_ERROR) return S_OK;
        const engine::AssistantPage page = assistant->page();
        switch (id) {
        case engine::AE_SHOW_GUI: return fireShowGui(page);
        case engine::AE_RESET_GUI:
            events().fire<Sink>([&](Sink* sink) { sink->resetGUI(page.category); });
            return S_OK;
        case engine::AE_START: events().fire<Sink>([](Sink* sink) { sink->Start(); }); return S_OK;
        case engine::AE_STOP: events().fire<Sink>([](Sink* sink) { sink->stop(); }); return S_OK;
        case engine::AE_MESSAGE: {
            // The Bstr stays alive across the whole fire, because the sinks receive its raw
            // pointer.
            comrt::Bstr message{std::string_view(page.message)};
            events().fire<Sink>([&](Sink* sink) { sink->message(message.get()); });
            return S_OK;
        }
        case engine::AE_SHOW_USER_INPUT: {
            Assistant::InputRequest request{page.prompt, page.inputType, page.defaultValue};
            // request starts with the page's values and takeInputRequest may replace them. The &&
            // keeps an event raised by hand from using up a request that belongs to a queued one.
            const bool taken = queued && assistant->takeInputRequest(request);
            comrt::Bstr prompt{std::string_view(request.prompt)};
            comrt::Bstr defaultValue{std::string_view(request.defaultValue)};
            const auto type = static_cast<ParameterType>(request.inputType);
            events().fire<Sink>([&](Sink* sink) { sink->showUserInput(type, prompt.get(), defaultValue.get()); });
            // This runs after the sinks have been given the default value. It also applies to a
            // queued event that found no request to take.
            if (!taken) assistant->clearDefaultValue();
            return S_OK;
        }
        case engine::AE_ERROR: events().fire<Sink>([](Sink* sink) { sink->error(); }); return S_OK;
        default: {
            // 4 to 7: the caption of AB_CANCEL to AB_FINISH.
            const int32_t button = id - engine::AE_CAPTION_CANCEL;
            // With the first caption identifier at 4, an id of 6 gives button 2 and so
            // captions[2]. The same number is passed to the sinks as the button.
            comrt::Bstr caption{std::string_view(page.captions[static_cast<size_t>(button)])};
            const auto btn = static_cast<enAssistButtons>(button);
            events().fire<Sink>([&](Sink* sink) { sink->buttonCaption(btn, caption.get()); });
            return S_OK;
        }
        }
    }

    // A new WizardState per page, filled from the copy; the sinks may keep it.
    HRESULT fireShowGui(const engine::AssistantPage& page)
    {
        comrt::ComPtr<IWizardState> state;
        HRESULT hr = comrt::createServerObject(CLSID_WizardState, IWizardState::iid, state.putVoid());
        // Creation that succeeds without an object is reported as E_OUTOFMEMORY, so state can be
        // used freely below.
        if (FAILED(hr) || !state) return FAILED(hr) ? hr : E_OUTOFMEMORY;
        // The second argument chooses between the page's two arrays and is not itself the state to
        // set. The button constants serve as indexes into both.
        auto flag = [&](int32_t button, bool visible) {
            const auto i = static_cast<size_t>(button);
            return toVariantBool(visible ? page.visible[i] : page.enabled[i]);
        };
        comrt::Bstr header{std::string_view(page.header)};
        comrt::Bstr message{std::string_view(page.message)};
        state->put_Header(header.get());
        state->put_message(message.get());
        state->put_Category(page.category);
        // The state's OK fields come from the page's AB_FINISH button, and its Prev fields further
        // down from AB_BACK.
        state->put_OKVisible(flag(AB_FINISH, true));
        state->put_OKEnabled(flag(AB_FINISH, false));
        state->put_CancelVisible(flag(AB_CANCEL, true));
        state->put_CancelEnabled(flag(AB_CANCEL, false));
        state->put_SaveVisible(flag(AB_SAVE, true));
        state->put_SaveEnabled(flag(AB_SAVE, false));
        state->put_RefreshVisible(flag(AB_REFRESH, true));
        state->put_ApplyVisible(flag(AB_APPLY, true));
        state->put_PrevVisible(flag(AB_BACK, true));
        state->put_RefreshEnabled(flag(AB_REFRESH, false));
        state->put_ApplyEnabled(flag(AB_APPLY, false));
        state->put_PrevEnabled(flag(AB_BACK, false));
        state->put_NextVisible(flag(AB_NEXT, true));
        state->put_NextEnabled(flag(AB_NEXT, false));
        IWizardState* raw = state.get();
        // raw is borrowed: state holds the reference until this method returns. By COM's rules a
        // sink that keeps the object takes a reference of its own.
        events().fire<_IAssistantEvents>([&](_IAssistantEvents* sink) { sink->showGUI(&raw); });
        return S_OK;
    }

    // Delivers the queued identifiers to guardedFire, from a successful _setPointer until
    // onDetach.
    comrt::EventPump<int32_t> m_pump;
};

}  // namespace

DEVOZIV_COCLASS(Assistant, CAssistant)
