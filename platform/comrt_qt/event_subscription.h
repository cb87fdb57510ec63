#pragma once
// A connection of a sink to an event source for the life of the object: Advise in
// the constructor, Unadvise in the destructor.
//
//   comrtqt::EventSubscription m_headEvents{head.get(), _IHeadEvents::iid, sink.get()};

#include "comrt/com_ptr.h"
#include "comrt/types.h"

#include <utility>

namespace comrtqt {

class EventSubscription {
public:
    EventSubscription() = default;
    EventSubscription(IUnknown* source, REFIID eventIid, IUnknown* sink);
    ~EventSubscription() { reset(); }
    EventSubscription(EventSubscription&& other) noexcept
        : m_point(std::move(other.m_point)), m_cookie(std::exchange(other.m_cookie, 0)), m_result(other.m_result)
    {
    }
    EventSubscription& operator=(EventSubscription&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_point = std::move(other.m_point);
            m_cookie = std::exchange(other.m_cookie, 0);
            m_result = other.m_result;
        }
        return *this;
    }
    EventSubscription(const EventSubscription&) = delete;
    EventSubscription& operator=(const EventSubscription&) = delete;

    // The result of the Advise (E_POINTER for a null source or sink).
    HRESULT result() const { return m_result; }
    bool connected() const { return m_cookie != 0; }
    // Disconnects now.
    void reset();

private:
    comrt::ComPtr<IConnectionPoint> m_point;
    uint32_t m_cookie = 0;
    HRESULT m_result = E_POINTER;
};

}  // namespace comrtqt
