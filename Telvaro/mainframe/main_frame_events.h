#pragma once
// The main window's event sinks: one per server object it subscribes to. Every event
// reaches the window's handler place for it (EventTarget::serverEvent) on the GUI thread,
// through the apartment, only while that thread processes events. A sink outlives its
// window only as long as a pump may still hold it: detach() cuts it off first.

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace telvaro {

// The window members that hold a subscribed server object, in subscription order.
enum class EventSource : int {
    AppController,
    Head,
    WaferDevice,
    Assistant,
    CheckList,
    PickUpTool,
    DLC,
    ULC,
    PUVac,
    WHVac,
    Stretcher,
    Elevator,
    PressureActivate,
    CoverProtectionOverwrite,
    SenWPS,
    Logger,
    WCH,
    VertIllum,
    ObliqIllum,
};
inline constexpr int kEventSourceCount = 19;

// The window member's name of a source ("m_AppController", "m_pHead", ...).
std::string_view memberName(EventSource source);

// What an event carries, in the order of its arguments: its texts, its numbers (integers,
// and Booleans as 0 or 1) and the wizard page of showGUI.
struct EventArgs {
    std::vector<std::string> texts;
    std::vector<int32_t> numbers;
    comrt::ComPtr<IWizardState> state;

    std::string text(size_t i) const { return i < texts.size() ? texts[i] : std::string(); }
    int32_t number(size_t i) const { return i < numbers.size() ? numbers[i] : 0; }
};

// The receiver of the sinks' events (the main window).
class EventTarget {
public:
    // detail: what the event carries that its place needs (the log line), else empty.
    virtual void serverEvent(EventSource source, std::string_view event, std::string_view detail,
                             const EventArgs& args) = 0;

protected:
    ~EventTarget() = default;
};

// A sink object for one source, made for the source's event interface; null for a source
// with no sink. The sink holds the target until detached.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual IUnknown* identity() = 0;
    virtual void detach() = 0;
};

struct SinkHandle {
    comrt::ComPtr<IUnknown> unknown;  // keeps the sink alive
    EventSink* sink = nullptr;
};

// A new sink for the source, forwarding to target.
SinkHandle makeSink(EventSource source, EventTarget* target);
// The event interface identifier of the source's connection point.
const IID& eventInterfaceOf(EventSource source);

}  // namespace telvaro
