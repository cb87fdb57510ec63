// The assistant page model: page fields under the object lock, identifiers queued for the
// wrapper's pump, the saved pages of the start / stop brackets and the button event.

#include "engine/devices/operator/assistant.h"

#include "com/devoziv_lib.h"
#include "comrt/binding.h"
#include "engine/devices/core/engine_error.h"
#include "engine/devices/core/event_handle.h"

#include <atomic>
#include <chrono>
#include <thread>

// Holds the operator's page and turns changes to it into event identifiers, while the texts of
// input requests travel in a queue of their own beside them. A dialogue shows the page, waits on
// the ready event and takes the press that set it. Presses, page changes, starts and shows are
// compared by order numbers, which lets show() decide whether a press already made still answers
// the page. Page fields, input requests and presses each have their own lock.
struct Assistant::Wrapper {
    comrt::WrapperHolder<IAssistant> holder{CLSID_Assistant};
};

namespace {

std::atomic<Assistant*> g_assistant{nullptr};

// Guards the array indexes: a negative number must be refused before it is cast to size_t.
bool isButton(int32_t button) { return button >= 0 && button < engine::kAssistButtons; }

}  // namespace

namespace engine {

Assistant* assistant() { return g_assistant.load(); }
// Only the pointer is exchanged; the assistant set before is not deleted.
void setAssistant(Assistant* a) { g_assistant.store(a); }

// Waits without limit. A failed wait counts as Cancel and leaves the last press untaken.
int32_t askOperator(Assistant& assistant)
{
    assistant.show();
    std::unique_ptr<EngineError> failed;
    if (!assistant.wt(-1, &failed))
        return AB_CANCEL;
    return assistant.takePress();
}

void openFinishPage(Assistant& assistant, const std::string& header)
{
    // start() must come before reset(), which clears the fields it saves. Buttons and header
    // follow, since reset() hides every button and empties the header. The bracket is still open
    // on return, so the caller has to call stop().
    assistant.start();
    assistant.reset();
    assistant.showButton(AB_CANCEL, 1);
    assistant.showButton(AB_FINISH, 1);
    assistant.setHeader(header);
}

void confirmOperator(Assistant& assistant, const std::string& message)
{
    assistant.setMessage(message);
    assistant.setButtonVisible(AB_CANCEL, 0);
    assistant.setButtonText(AB_FINISH, "OK");
    // The answer is dropped: with Cancel hidden, the call serves only to wait for the operator.
    askOperator(assistant);
}

}  // namespace engine

Assistant::Assistant() : m_wrapper(std::make_unique<Wrapper>())
{
    m_events.setDropObserver([this](const int32_t& id, size_t stillQueued) {
        if (id != engine::AE_SHOW_USER_INPUT) return;
        // The requests of the events taken and not fired come first, those of the ones
        // still queued last: the dropped one's stands just before those.
        std::lock_guard guard(m_requestsLock);
        // Keeps requests paired with their events. With four requests and two events still queued,
        // the second request is erased: the first belongs to an event already taken, the last two
        // to the queued ones. The size test keeps the iterator inside the deque.
        if (m_requests.size() > stillQueued)
            m_requests.erase(m_requests.end() - static_cast<std::ptrdiff_t>(stillQueued) - 1);
    });
    m_page.inputType = PT_INTEGER;
    m_page.enabled.fill(1);
    setName("Assistant");
}

Assistant::~Assistant()
{
    // A dialogue still waiting reads Cancel and ends through its cancel path.
    pressButton(AB_CANCEL);
    {
        engine::CritSecLock guard(lock());
        m_saved.clear();
    }
    // Comes before the wrapper goes, because that step waits for the pump to end.
    m_events.signalStop();
    // The pump has ended and been joined once this returns: nothing reads the page after.
    m_wrapper.reset();
}

// Unlike setMessage, this queues no event; the header is seen when the page is next read.
void Assistant::setHeader(const std::string& text) { lockedSet(m_page.header, text); }

void Assistant::setMessage(const std::string& text)
{
    lockedSet(m_page.message, text);
    queue(engine::AE_MESSAGE);
}

void Assistant::showError(const std::string& text)
{
    queue(engine::AE_ERROR);
    setMessage(text);
}

void Assistant::setButtonText(int32_t button, const std::string& caption)
{
    if (button < AB_CANCEL || button > AB_FINISH)
        return;
    lockedSet(m_page.captions[static_cast<size_t>(button)], caption);
    // The button number is added to the first identifier, so the caption events must be numbered
    // in button order.
    queue(engine::AE_CAPTION_CANCEL + button);
}

void Assistant::showButton(int32_t button, int32_t on)
{
    if (!isButton(button))
        return;
    // Both flags change under one lock, so a copy from page() cannot show a button visible but not
    // yet enabled. setButtonVisible leaves the enabled flag alone.
    engine::CritSecLock guard(lock());
    m_page.visible[static_cast<size_t>(button)] = on ? 1 : 0;
    m_page.enabled[static_cast<size_t>(button)] = on ? 1 : 0;
}

void Assistant::setButtonVisible(int32_t button, int32_t on)
{
    if (isButton(button))
        lockedSet(m_page.visible[static_cast<size_t>(button)], on ? 1 : 0);
}

void Assistant::setButtonEnabled(int32_t button, int32_t on)
{
    if (isButton(button))
        lockedSet(m_page.enabled[static_cast<size_t>(button)], on ? 1 : 0);
}

void Assistant::enableButtons(int32_t on)
{
    engine::CritSecLock guard(lock());
    m_page.enabled.fill(on ? 1 : 0);
}

void Assistant::setPrompt(const std::string& text) { lockedSet(m_page.prompt, text); }

void Assistant::askInput(const std::string& prompt, int32_t inputType, const std::string& defaultValue)
{
    {
        engine::CritSecLock guard(lock());
        m_page.prompt = prompt;
        m_page.inputType = inputType;
        m_page.defaultValue = defaultValue;
    }
    requestInput();
}

void Assistant::requestInput()
{
    // Taken now: the pump may raise the event after the next page changed the request.
    InputRequest request;
    {
        engine::CritSecLock guard(lock());
        // The default value is moved out, so it serves one request and does not turn up in the
        // next.
        request = InputRequest{m_page.prompt, m_page.inputType, std::exchange(m_page.defaultValue, {})};
    }
    {
        std::lock_guard guard(m_requestsLock);
        // Stored before the event is queued, so whoever handles the event, or its drop, finds the
        // request in place.
        m_requests.push_back(std::move(request));
    }
    // Forgets earlier presses. Done after queueing, it could wipe out a quick answer to this very
    // request.
    readyEvent()->reset();
    queue(engine::AE_SHOW_USER_INPUT);
}

// Hands out requests oldest first; when there is none, the caller's request is left untouched.
bool Assistant::takeInputRequest(InputRequest& request)
{
    std::lock_guard guard(m_requestsLock);
    if (m_requests.empty())
        return false;
    request = std::move(m_requests.front());
    m_requests.pop_front();
    return true;
}

std::string Assistant::takeInput()
{
    engine::CritSecLock guard(lock());
    return std::exchange(m_page.input, std::string());
}

void Assistant::setInput(const std::string& text) { lockedSet(m_page.input, text); }

// Keeps the ready event only if the last press belongs to this page and has not been taken;
// otherwise the next wait needs a new press.
void Assistant::show()
{
    const uint64_t press = m_lastPress.load();
    const uint64_t start = m_lastStart.load();
    const bool firstPage = m_lastShow.load() < start;
    // A press normally counts only if it is later than the last change. The first page after
    // start() is more lenient: with start 10, last show 7, press 12 and last change 14, the press
    // still counts because 12 is above 10. Had the last show been 13, it would not.
    const bool onThePage = press > m_lastChange.load() || (firstPage && press > start);
    if (!onThePage || press <= m_taken.load()) {
        readyEvent()->reset();
        // pressButton stores its number before setting the event, so a press wiped by the reset
        // above shows up as a changed number.
        if (m_lastPress.load() != press)
            readyEvent()->set();  // a press that came meanwhile answers the page as it stands
    }
    publishPage();
}

// Drops an earlier press unconditionally, where show() may keep one.
void Assistant::beginPage()
{
    readyEvent()->reset();
}

void Assistant::publishPage()
{
    queue(engine::AE_SHOW_GUI);
    // Once this mark has reached that of the last start, show() no longer treats the page as the
    // first of its bracket.
    m_lastShow.store(m_lastChange.load());
}

// Message, captions, default value and saved pages are left as they are.
void Assistant::reset()
{
    {
        engine::CritSecLock guard(lock());
        m_page.category = 0;
        m_page.visible.fill(0);
        m_page.enabled.fill(1);
        m_page.header.clear();
        m_page.input.clear();
        m_page.prompt.clear();
        m_page.inputType = PT_INTEGER;
    }
    queue(engine::AE_RESET_GUI);
}

void Assistant::start()
{
    {
        engine::CritSecLock guard(lock());
        // A copy: the current page stays in place. Message, captions and default value are not
        // part of it.
        m_saved.push_back(SavedPage{m_page.header, m_page.input, m_page.prompt, m_page.inputType, m_page.category,
                                    m_page.visible, m_page.enabled});
    }
    queue(engine::AE_START);
    m_lastStart.store(m_lastChange.load());
}

void Assistant::stop()
{
    {
        engine::CritSecLock guard(lock());
        // With nothing saved the fields keep their values, yet AE_STOP is still queued.
        if (!m_saved.empty()) {
            SavedPage saved = std::move(m_saved.front());
            m_saved.pop_front();
            m_page.header = std::move(saved.header);
            m_page.input = std::move(saved.input);
            m_page.prompt = std::move(saved.prompt);
            m_page.inputType = saved.inputType;
            m_page.category = saved.category;
            m_page.visible = saved.visible;
            m_page.enabled = saved.enabled;
        }
    }
    queue(engine::AE_STOP);
}

void Assistant::pressButton(int32_t button)
{
    {
        // Button and number change together, so takePress cannot pair one press with the number of
        // another. The event is set afterwards, so a woken waiter finds both stored.
        std::lock_guard guard(m_pressLock);
        m_pressed.store(button);
        m_lastPress.store(++m_order);
    }
    readyEvent()->set();
}

int32_t Assistant::takePress()
{
    std::lock_guard guard(m_pressLock);
    // Marks the press as used: after press 12 is taken, show() finds 12 <= 12 and resets the
    // event. Calling again without a new press returns the same button.
    m_taken.store(m_lastPress.load());
    return m_pressed.load();
}

engine::AssistantPage Assistant::page()
{
    engine::CritSecLock guard(lock());
    return m_page;
}

void Assistant::clearDefaultValue() { lockedSet(m_page.defaultValue, std::string()); }

IAssistant* Assistant::getProxy()
{
    IAssistant* proxy = m_wrapper ? m_wrapper->holder.getProxy(this) : nullptr;
    // Set only when a proxy was really handed out; waitEventsTaken relies on it.
    if (proxy)
        m_proxyGiven = true;
    return proxy;
}

void Assistant::waitEventsTaken(int32_t timeoutMs)
{
    // Without a proxy given out no one is expected to take the events, and the wait would just run
    // to its limit.
    if (!m_proxyGiven.load())
        return;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Ends when the queue is empty or the time is up, without telling which. Empty means the
    // events were taken, not that their handling has finished.
    while (m_events.count() > 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

size_t Assistant::savedPages()
{
    engine::CritSecLock guard(lock());
    return m_saved.size();
}
