// Scoped connection of a sink to an event source.

#include "event_subscription.h"

namespace comrtqt {

EventSubscription::EventSubscription(IUnknown* source, REFIID eventIid, IUnknown* sink)
{
    if (!source || !sink) return;
    auto container = comrt::queryInterface<IConnectionPointContainer>(source);
    if (!container) {
        m_result = CONNECT_E_NOCONNECTION;
        return;
    }
    comrt::ComPtr<IConnectionPoint> point;
    m_result = container->FindConnectionPoint(eventIid, point.put());
    if (FAILED(m_result)) return;
    m_result = point->Advise(sink, &m_cookie);
    // The point is kept only after a successful Advise, so a failed construction leaves m_point
    // null and reset() has nothing to undo.
    if (SUCCEEDED(m_result)) m_point = std::move(point);
}

void EventSubscription::reset()
{
    if (m_point && m_cookie) m_point->Unadvise(m_cookie);
    // Clearing both members makes a second reset(), such as the destructor's after an explicit
    // one, do nothing.
    m_cookie = 0;
    m_point = nullptr;
}

}  // namespace comrtqt
