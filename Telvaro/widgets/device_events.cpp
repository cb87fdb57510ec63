/*
 * Turns the COM event calls of an effector or a sensor into calls of one handler. bind ends the
 * old binding, wraps the handler in a sink and subscribes it; reset undoes this. The sink is kept
 * only as IUnknown, so m_detach holds the matching cast back to its real class.
 */
#include "widgets/device_events.h"

#include "com/devoziv_lib_sinks.h"

#include <memory>

namespace telvaro {

namespace {

class EffSink final : public _IEffEventsSink {
public:
    explicit EffSink(DeviceEventHandler h) : m_handler(std::make_shared<DeviceEventHandler>(std::move(h))) {}
    HRESULT EffectorOn() override { return fire(true); }
    HRESULT EffectorOff() override { return fire(false); }
    void detach() { m_handler.reset(); }

private:
    HRESULT fire(bool on)
    {
        // The local copy keeps the handler alive while it runs, even if it calls reset on its own
        // binding and detach drops m_handler.
        if (auto h = m_handler) (*h)(on, false);
        return S_OK;
    }
    std::shared_ptr<DeviceEventHandler> m_handler;
};

class SenSink final : public _ISenEventsSink {
public:
    explicit SenSink(DeviceEventHandler h) : m_handler(std::make_shared<DeviceEventHandler>(std::move(h))) {}
    HRESULT SensorOn() override { return fire(true, false); }
    HRESULT SensorOff() override { return fire(false, false); }
    // The on argument is false here as well, so a handler must test changed before it reads on.
    HRESULT SensorChanged() override { return fire(false, true); }
    void detach() { m_handler.reset(); }

private:
    HRESULT fire(bool on, bool changed)
    {
        if (auto h = m_handler) (*h)(on, changed);
        return S_OK;
    }
    std::shared_ptr<DeviceEventHandler> m_handler;
};

}  // namespace

void DeviceEventBinding::reset()
{
    // The subscription ends first; detach then silences a sink that something else may still
    // reference, and it needs m_sink, so the pointers are cleared last.
    m_subscription.reset();
    if (m_sink && m_detach) m_detach(m_sink.get());
    m_sink = nullptr;
    m_detach = nullptr;
}

void DeviceEventBinding::bind(IEff* effector, DeviceEventHandler handler)
{
    // Runs before the null test, so binding a null pointer just ends the previous binding.
    reset();
    if (!effector) return;
    comrt::ComPtr<EffSink> sink = comrt::make<EffSink>(std::move(handler));
    m_sink = comrt::ComPtr<IUnknown>(static_cast<_IEffEvents*>(sink.get()));
    m_detach = [](IUnknown* s) { static_cast<EffSink*>(static_cast<_IEffEvents*>(s))->detach(); };
    m_subscription = comrtqt::EventSubscription(effector, _IEffEvents::iid, m_sink.get());
}

void DeviceEventBinding::bind(ISen* sensor, DeviceEventHandler handler)
{
    reset();
    if (!sensor) return;
    comrt::ComPtr<SenSink> sink = comrt::make<SenSink>(std::move(handler));
    m_sink = comrt::ComPtr<IUnknown>(static_cast<_ISenEvents*>(sink.get()));
    m_detach = [](IUnknown* s) { static_cast<SenSink*>(static_cast<_ISenEvents*>(s))->detach(); };
    m_subscription = comrtqt::EventSubscription(sensor, _ISenEvents::iid, m_sink.get());
}

}  // namespace telvaro
