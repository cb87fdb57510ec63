#pragma once
// An effector's or a sensor's events for a widget, on the GUI thread, for as long as the
// binding lives: a new binding ends the previous one, and the sink is cut off before the
// widget lets go of it, so an event in flight reaches nobody.

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"
#include "comrt_qt/event_subscription.h"

#include <functional>

namespace telvaro {

// on true: EffectorOn / SensorOn; false: EffectorOff / SensorOff; SensorChanged comes as a
// call with changed true.
using DeviceEventHandler = std::function<void(bool on, bool changed)>;

class DeviceEventBinding {
public:
    DeviceEventBinding() = default;
    ~DeviceEventBinding() { reset(); }
    DeviceEventBinding(const DeviceEventBinding&) = delete;
    DeviceEventBinding& operator=(const DeviceEventBinding&) = delete;

    void bind(IEff* effector, DeviceEventHandler handler);
    void bind(ISen* sensor, DeviceEventHandler handler);
    void reset();

private:
    comrt::ComPtr<IUnknown> m_sink;
    void (*m_detach)(IUnknown*) = nullptr;
    comrtqt::EventSubscription m_subscription;
};

}  // namespace telvaro
