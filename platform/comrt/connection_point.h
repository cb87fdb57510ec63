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
//
// A sink lives in the apartment of the client that connected it (its thread's
// apartment, else the process's GUI apartment; see clientApartment): it is called only
// on that apartment's thread, whichever thread fires. A firing on another thread hands
// each call to the sink's apartment and waits for it; a sink whose apartment has closed
// is passed over. Advise from a client that has no apartment to be called in is refused
// with CO_E_NOTINITIALIZED: such a sink could never be called.

#include "comrt/apartment.h"
#include "comrt/object.h"
#include "comrt/types.h"

#include <functional>
#include <memory>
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

    // Calls fn on every connected sink (as its event interface) in slot order, each in
    // its apartment. When a sink throws, the firing ends there: false, and the exception
    // goes no further. A cancelled call (see CallCanceller) ends the firing too.
    template <class Sink, class Fn>
    bool fire(Fn&& fn)
    {
        return forEachSink([&](IUnknown* sink) { fn(static_cast<Sink*>(static_cast<void*>(sink))); });
    }
    bool forEachSink(const std::function<void(IUnknown*)>& fn);

    size_t connectedCount() const;
    // Drops every sink (the source is going away).
    void disconnectAll();

    // Called after each successful Advise with the new sink's apartment (the event pump
    // of the source learns from it where to deliver). Set before clients can connect.
    void onAdvise(std::function<void(const std::shared_ptr<Apartment>&)> fn);

private:
    struct Slot {
        IUnknown* sink = nullptr;  // an added reference of the event interface, or null
        std::shared_ptr<Apartment> apartment;
    };

    IConnectionPointContainer& m_owner;
    IID m_iid;
    mutable std::mutex m_mutex;
    std::vector<Slot> m_slots;
    std::function<void(const std::shared_ptr<Apartment>&)> m_onAdvise;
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
