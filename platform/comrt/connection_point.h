#pragma once
// Connection points of an event source.
//
//   class CAxis final : public comrt::Object<comrt::DualImpl<IAxis>,
//                                            comrt::ConnectionPointContainerImpl<_IAxisEvents>> {
//       ... events().fire<_IAxisEvents>([](_IAxisEvents* sink) { sink->Moving(); });
//   };
//
// Sinks sit in slots in the order they connected; the cookie is the slot number + 1.
// Unadvise empties a slot, which stays in the array, so the remaining sinks keep
// their order and a stale cookie never reaches a newer sink. Firing walks the slots
// from the first: takes the slot (skipping empty ones), adds a reference, calls the
// sink without holding any lock, releases it. A sink that connects or disconnects
// during a firing is seen or missed from its slot on.

#include "comrt/object.h"
#include "comrt/types.h"

#include <functional>
#include <mutex>
#include <vector>

namespace comrt {

class ConnectionPoint final : public IConnectionPoint {
public:
    // owner: the container whose reference count this point shares.
    ConnectionPoint(IConnectionPointContainer& owner, const IID& eventIid);
    ~ConnectionPoint();
    ConnectionPoint(const ConnectionPoint&) = delete;
    ConnectionPoint& operator=(const ConnectionPoint&) = delete;

    HRESULT QueryInterface(REFIID riid, void** object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    HRESULT GetConnectionInterface(IID* iid) override;
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) override;
    HRESULT Advise(IUnknown* sink, uint32_t* cookie) override;
    HRESULT Unadvise(uint32_t cookie) override;
    HRESULT EnumConnections(IEnumConnections** connections) override;

    const IID& eventIid() const { return m_iid; }

    // Calls fn on every connected sink (as its event interface) in slot order. When a
    // sink throws, the firing ends there: false, and the exception goes no further.
    template <class Sink, class Fn>
    bool fire(Fn&& fn)
    {
        return forEachSink([&](IUnknown* sink) { fn(static_cast<Sink*>(static_cast<void*>(sink))); });
    }
    bool forEachSink(const std::function<void(IUnknown*)>& fn);

    size_t connectedCount() const;
    // Drops every sink (the source is going away).
    void disconnectAll();

private:
    IConnectionPointContainer& m_owner;
    IID m_iid;
    mutable std::mutex m_mutex;
    std::vector<IUnknown*> m_slots;  // each an added reference of the event interface, or null
};

// An enumerator over one connection point.
HRESULT enumConnectionPoints(ConnectionPoint& point, IEnumConnectionPoints** points);

// IConnectionPointContainer with one connection point for the event interface Events.
template <class Events>
class ConnectionPointContainerImpl : public IConnectionPointContainer {
public:
    ConnectionPointContainerImpl() : m_events(*this, Events::iid) {}

    HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) override
    {
        return enumConnectionPoints(m_events, points);
    }
    HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** point) override
    {
        if (!point) return E_POINTER;
        *point = nullptr;
        if (riid != Events::iid) return CONNECT_E_NOCONNECTION;
        m_events.AddRef();
        *point = &m_events;
        return S_OK;
    }

    ConnectionPoint& events() { return m_events; }

protected:
    ~ConnectionPointContainerImpl() = default;

private:
    ConnectionPoint m_events;
};

// Fires a member of a dispatch event interface on every sink through IDispatch::Invoke
// (arguments in declaration order, owned by the caller); a sink's result is ignored.
// False when a sink threw (the firing ended there).
bool fireDispatchEvent(ConnectionPoint& point, DISPID member, const VARIANT* args, size_t argCount);

// Connects sink to the source's connection point for iid; the cookie for disconnect.
HRESULT advise(IUnknown* source, REFIID iid, IUnknown* sink, uint32_t* cookie);
HRESULT unadvise(IUnknown* source, REFIID iid, uint32_t cookie);

}  // namespace comrt
