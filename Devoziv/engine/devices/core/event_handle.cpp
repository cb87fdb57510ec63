/*
 * Wraps event handles so that each holder owns its own handle and closes just that one. Copying,
 * attaching and filling an array all go through win::duplicateHandle, so the event itself lives on
 * while another holder still has a handle to it. Signals set through one holder are therefore seen
 * by waits through another.
 */
#include "engine/devices/core/event_handle.h"

#include "win/notify.h"

namespace engine {

EventHandle::EventHandle() : m_handle(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}

// CreateEventA takes the manual-reset flag before the initial state, the reverse of this
// constructor. Both are BOOL, so a swap would compile unnoticed.
EventHandle::EventHandle(BOOL initialState, BOOL manualReset)
    : m_handle(CreateEventA(nullptr, manualReset, initialState, nullptr))
{
}

EventHandle::EventHandle(const EventHandle& other) : m_handle(win::duplicateHandle(other.m_handle))
{
}

EventHandle& EventHandle::operator=(const EventHandle& other)
{
    // On self-assignment close() would drop the handle before it could be duplicated.
    if (this == &other)
        return *this;
    close();
    m_handle = win::duplicateHandle(other.m_handle);
    return *this;
}

EventHandle::~EventHandle()
{
    close();
}

BOOL EventHandle::set() const
{
    return SetEvent(m_handle);
}

BOOL EventHandle::reset() const
{
    return ResetEvent(m_handle);
}

BOOL EventHandle::pulse() const
{
    return PulseEvent(m_handle);
}

void EventHandle::close()
{
    if (m_handle)
        CloseHandle(m_handle);
    // Clearing the handle makes a second close, such as the destructor's after an explicit one, do
    // nothing.
    m_handle = nullptr;
}

int EventHandle::wait(DWORD milliseconds) const
{
    // On an auto-reset event a successful wait also consumes the signal.
    return WaitForSingleObject(m_handle, milliseconds) == WAIT_OBJECT_0 ? 1 : 0;
}

int EventHandle::waitAny(const std::vector<const EventHandle*>& others, DWORD milliseconds,
                         int& index) const
{
    std::vector<HANDLE> handles;
    handles.reserve(others.size() + 1);
    for (const EventHandle* e : others)
        handles.push_back(e ? e->m_handle : nullptr);
    // With this event last, a result offset equals the position in others. With three others,
    // offset 3 means this event, fails the test below and returns 0 with index untouched. If
    // several are signalled the lowest offset is reported, so the others win over this one.
    handles.push_back(m_handle);
    const DWORD r = WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(),
                                           FALSE, milliseconds);
    if (r < WAIT_OBJECT_0 + others.size()) {
        index = static_cast<int>(r - WAIT_OBJECT_0);
        return 1;
    }
    return 0;
}

void WaitHandle::attach(const EventHandle& event)
{
    release();
    // The separate handle stays usable if the EventHandle is closed while a wait is running.
    m_handle = win::duplicateHandle(event.handle());
}

DWORD WaitHandle::wait(DWORD milliseconds) const
{
    return WaitForSingleObject(m_handle, milliseconds);
}

BOOL WaitHandle::set() const
{
    return SetEvent(m_handle);
}

void WaitHandle::release()
{
    if (m_handle)
        CloseHandle(m_handle);
    m_handle = nullptr;
}

HandleArray::HandleArray(const HANDLE* handles, DWORD count)
{
    // The count is tested first, so a zero count with a null array shows one box, not two.
    if (count == 0) {
        MessageBoxA(nullptr, "Invalid objects counter passed", "Warning", MB_OK);
        return;
    }
    if (handles == nullptr) {
        MessageBoxA(nullptr, "Invalid objects array passed", "Warning", MB_OK);
        return;
    }
    m_handles.reserve(count);
    // The caller keeps ownership of its own handles; the destructor closes just these duplicates.
    for (DWORD i = 0; i < count; ++i)
        m_handles.push_back(win::duplicateHandle(handles[i]));
}

HandleArray::~HandleArray()
{
    for (HANDLE h : m_handles)
        if (h)
            CloseHandle(h);
}

DWORD HandleArray::wait(DWORD milliseconds, BOOL waitAll) const
{
    if (m_handles.empty())
        return WAIT_FAILED;
    return WaitForMultipleObjects(count(), m_handles.data(), waitAll, milliseconds);
}

void HandleArray::setAll() const
{
    for (HANDLE h : m_handles)
        SetEvent(h);
}

}  // namespace engine
