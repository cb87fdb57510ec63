#pragma once
// The assistant: the engine's model of the one wizard page the operator program shows
// (header, message, button captions and flags, an input request) and the answer that
// comes back (pressed button, typed text). One per engine, never stored.
//
// A dialogue runs in this order:
//
//     Assistant* a = engine::assistant();
//     a->start();                      // saves the page showing; queues Start
//     a->reset();                      // queues resetGUI
//     a->setHeader("Title");           // published with the next show
//     a->setButtonText(AB_NEXT, "Next");
//     a->showButton(AB_NEXT, 1);
//     a->setMessage("Move the head"); // queues message at once
//     a->show();                       // resets the button event; queues showGUI
//     a->wt(-1);                       // until the operator presses a button
//     int32_t b = a->takePress();
//     a->stop();                       // restores the saved page; queues stop
//
// Page fields are written by the dialogue's thread and read by the wrapper's pump when it
// raises an event; both go through the object lock, and the pump takes a copy (page())
// and raises its event with no lock held. The pressed button and the typed text come from
// the operator program's thread. The ready event of the machine object is the button
// event: show and requestInput reset it, a press sets it.

#include "engine/db/sys_obj.h"
#include "engine/devices/core/controller_queue.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

struct IAssistant;

namespace engine {

// The buttons are the values of enAssistButtons, AB_CANCEL 0 to AB_REFRESH 6.
inline constexpr int32_t kAssistButtons = 7;

// The assistant's event identifiers (the wrapper raises the _IAssistantEvents member).
enum AssistantEvent : int32_t {
    AE_SHOW_GUI = 0,
    AE_RESET_GUI = 1,
    AE_START = 2,
    AE_STOP = 3,
    AE_CAPTION_CANCEL = 4,  // 4 + button, for buttons 0 to 3
    AE_MESSAGE = 8,
    AE_SHOW_USER_INPUT = 9,
    AE_ERROR = 10,
};

// The page as it stands at one moment.
struct AssistantPage {
    std::string header;
    std::string message;
    std::string input;
    std::string prompt;
    int32_t inputType = 0;  // ParameterType, PT_INTEGER first
    std::string defaultValue;
    std::array<std::string, kAssistButtons> captions;
    int32_t category = 0;
    std::array<int32_t, kAssistButtons> visible{};
    std::array<int32_t, kAssistButtons> enabled{};
};

}  // namespace engine

class Assistant : public sysObj {
public:
    // Empty page, every button hidden and enabled, nothing queued, button event set.
    Assistant();
    // Wakes a waiting dialogue with Cancel, ends the wrapper's pump and releases it.
    ~Assistant() override;

    // --- Page -----------------------------------------------------------------------------
    // Published with the next show.
    void setHeader(const std::string& text);
    // Queues message.
    void setMessage(const std::string& text);
    // Queues error, then message.
    void showError(const std::string& text);
    // Caption of AB_CANCEL to AB_FINISH; queues its buttonCaption. Other buttons: nothing.
    void setButtonText(int32_t button, const std::string& caption);
    // Sets both flags of one button (0 to 6; others ignored). Queues nothing.
    void showButton(int32_t button, int32_t on);
    void setButtonVisible(int32_t button, int32_t on);
    void setButtonEnabled(int32_t button, int32_t on);
    // Every button's enabled flag; visible flags stay. Queues nothing.
    void enableButtons(int32_t on);
    void setPrompt(const std::string& text);
    // Stores the request, then requestInput.
    void askInput(const std::string& prompt, int32_t inputType, const std::string& defaultValue);
    // Resets the button event, then queues showUserInput. The request (prompt, input type,
    // default value) is taken as it stands now, and the default value is emptied, so a
    // later request without a default publishes an empty one.
    void requestInput();
    // The typed text; the stored text is emptied.
    std::string takeInput();
    // The typed text arrives (wakes nobody).
    void setInput(const std::string& text);
    // Publishes the page (queues showGUI). The button event is reset first unless the
    // operator already answered the page as it stands: a press not yet taken and made
    // after the last event that published a change of the page (a message the operator
    // read while the step was still finishing) answers it and is kept, and so does one
    // made after the dialogue's start on its first page (a Cancel pressed as soon as the
    // wizard appeared); an older press is wiped. Flags, header and prompt reach the
    // operator only with the next event.
    void show();
    // show() in two halves for a page built while the operator may already press on it
    // (a worker's page): the button event is reset before the page changes, showGUI is
    // queued after, so a press on the new page is never wiped.
    void beginPage();
    void publishPage();
    // Category 0, buttons hidden and enabled, header, input and prompt empty, input type
    // PT_INTEGER; queues resetGUI. Message, captions and default value stay.
    void reset();
    // Saves header, input, prompt, input type, category and flags; queues Start.
    void start();
    // Restores the page saved first and takes it out (nothing when none is saved);
    // queues stop.
    void stop();

    // --- Answer -----------------------------------------------------------------------------
    // The operator's press: stores the button (any value), then sets the button event.
    void pressButton(int32_t button);
    int32_t pressedButton() const { return m_pressed.load(); }
    // The pressed button, marked as taken: the next show() wipes it even when the page
    // did not change meanwhile.
    int32_t takePress();

    // --- Wrapper side -------------------------------------------------------------------------
    // A copy of the page, taken under the object lock.
    engine::AssistantPage page();
    // The input request of the oldest queued showUserInput, taken out; false when none
    // is queued (an event raised by hand reads the page instead).
    struct InputRequest {
        std::string prompt;
        int32_t inputType = 0;
        std::string defaultValue;
    };
    bool takeInputRequest(InputRequest& request);
    // Empties the default value (after an input request raised by hand).
    void clearDefaultValue();
    engine::ControllerQueue& events() { return m_events; }
    // The COM wrapper with one added reference, made once (its pump starts then).
    IAssistant* getProxy();

    // How many pages are saved.
    size_t savedPages();

    // Waits, at most timeoutMs, until the wrapper's pump has taken every queued event, so
    // that an event another object queues next reaches the client after them (a command's
    // end after its wizard's last page). At once when no client was handed the wrapper.
    void waitEventsTaken(int32_t timeoutMs);

private:
    struct SavedPage {
        std::string header;
        std::string input;
        std::string prompt;
        int32_t inputType = 0;
        int32_t category = 0;
        std::array<int32_t, engine::kAssistButtons> visible{};
        std::array<int32_t, engine::kAssistButtons> enabled{};
    };
    struct Wrapper;

    // A queued event publishes the page's changes: a press made after it was made on the
    // page as the operator saw it. A new caption renames a button the page already shows
    // (Finish becomes OK beside the result's message), so it does not count as a change.
    void queue(int32_t id)
    {
        const bool caption = id >= engine::AE_CAPTION_CANCEL && id < engine::AE_MESSAGE;
        if (!caption)
            m_lastChange.store(++m_order);
        m_events.push(id);
    }

    engine::AssistantPage m_page;    // under lock()
    std::deque<SavedPage> m_saved;   // under lock()
    // One per showUserInput queued or taken and not yet fired; a dropped one's goes too.
    std::mutex m_requestsLock;
    std::deque<InputRequest> m_requests;  // under m_requestsLock
    std::atomic<int32_t> m_pressed{0};
    // The order of the queued events and the operator's presses: a press later than the
    // last event was made on the page as shown. m_lastPress and m_taken change together
    // with m_pressed under m_pressLock.
    std::atomic<uint64_t> m_order{0};
    std::atomic<uint64_t> m_lastChange{0};
    std::atomic<uint64_t> m_lastPress{0};
    std::atomic<uint64_t> m_taken{0};
    std::atomic<uint64_t> m_lastStart{0};  // the last Start event
    std::atomic<uint64_t> m_lastShow{0};   // the last showGUI event
    std::mutex m_pressLock;
    engine::ControllerQueue m_events;
    std::unique_ptr<Wrapper> m_wrapper;  // released before the queue goes
    std::atomic<bool> m_proxyGiven{false};  // a client has the wrapper: its pump takes the events
};

namespace engine {

// The engine's assistant, or null outside a session.
Assistant* assistant();
// Made when the session starts and deleted when it closes (root_members.cpp).
void setAssistant(Assistant* a);

// The operator page of a command that talks to the operator without a wizard: shows the
// prepared page, waits for the operator without a time limit and returns the pressed
// button (an enAssistButtons value, whatever its caption). A wait ended by the stop of the
// calling thread answers AB_CANCEL.
int32_t askOperator(Assistant& assistant);
// Starts a fresh operator page with Cancel and Finish shown under the given header.
void openFinishPage(Assistant& assistant, const std::string& header);
// The confirmation of an operator page after a successful Finish: the result message,
// Cancel hidden, Finish captioned "OK", asked once more; whichever button answers.
void confirmOperator(Assistant& assistant, const std::string& message);

}  // namespace engine
