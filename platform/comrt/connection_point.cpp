// Connection points and their enumerators.

#include "comrt/connection_point.h"

#include "comrt/com_ptr.h"
#include "comrt/dispatch.h"

#include <cstdio>

namespace comrt {

namespace {

// Keeps a table of event sinks and calls them, each in the apartment that was the client apartment
// when it was advised. Advise stores a sink with its apartment in a slot, whose index plus one is
// the cookie that Unadvise takes, and firing walks the slots in order. One mutex guards the table,
// but sinks are called and released outside it, so a sink may advise or unadvise from inside an
// event. The enumerators work on their own snapshot and position, and the free functions at the
// end reach a point through its container.
class EnumConnections final : public Object<IEnumConnections> {
public:
    explicit EnumConnections(std::vector<CONNECTDATA> items, size_t pos = 0) : m_items(std::move(items)), m_pos(pos)
    {
        // The items arrive with borrowed pointers, so they must stay alive until this loop has
        // taken the enumerator's own references; the destructor gives them back.
        for (auto& c : m_items) c.pUnk->AddRef();
    }
    ~EnumConnections() override
    {
        for (auto& c : m_items) c.pUnk->Release();
    }

    HRESULT Next(uint32_t count, CONNECTDATA* items, uint32_t* fetched) override
    {
        // The caller may leave out fetched only when asking for at most one item, because the
        // return code then already tells whether it came.
        if (!items || (count > 1 && !fetched)) return E_POINTER;
        uint32_t n = 0;
        while (n < count && m_pos < m_items.size()) {
            items[n] = m_items[m_pos++];
            // Each returned pointer carries its own reference, which the caller releases.
            items[n].pUnk->AddRef();
            ++n;
        }
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(uint32_t count) override
    {
        size_t left = m_items.size() - m_pos;
        // Stops at the end instead of running past it: with 3 items at position 1, Skip(5) moves
        // by 2 to position 3 and returns S_FALSE.
        m_pos += std::min<size_t>(left, count);
        return count <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override
    {
        m_pos = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumConnections** copy) override
    {
        return createInstance<EnumConnections>(IEnumConnections::iid, reinterpret_cast<void**>(copy), m_items,
                                               m_pos);
    }

private:
    std::vector<CONNECTDATA> m_items;
    size_t m_pos;
};

// Enumerates exactly one connection point, so m_pos is 0 while the point is still to come and 1
// once it has been returned or skipped.
class EnumConnectionPoints final : public Object<IEnumConnectionPoints> {
public:
    EnumConnectionPoints(IConnectionPoint* point, size_t pos) : m_point(point), m_pos(pos) {}

    HRESULT Next(uint32_t count, IConnectionPoint** items, uint32_t* fetched) override
    {
        if (!items || (count > 1 && !fetched)) return E_POINTER;
        uint32_t n = 0;
        if (count > 0 && m_pos == 0) {
            m_point->AddRef();
            items[n++] = m_point.get();
            m_pos = 1;
        }
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(uint32_t count) override
    {
        if (count == 0) return S_OK;
        // Only Skip(1) from the start succeeds; Skip(2) from there also moves to the end but
        // returns S_FALSE.
        bool had = m_pos == 0;
        m_pos = 1;
        return (had && count == 1) ? S_OK : S_FALSE;
    }
    HRESULT Reset() override
    {
        m_pos = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumConnectionPoints** copy) override
    {
        return createInstance<EnumConnectionPoints>(IEnumConnectionPoints::iid, reinterpret_cast<void**>(copy),
                                                    m_point.get(), m_pos);
    }

private:
    ComPtr<IConnectionPoint> m_point;
    size_t m_pos;
};

}  // namespace

ConnectionPoint::ConnectionPoint(IConnectionPointContainer& owner, const IID& eventIid)
    : m_owner(owner), m_iid(eventIid)
{
}

ConnectionPoint::~ConnectionPoint()
{
    disconnectAll();
}

HRESULT ConnectionPoint::QueryInterface(REFIID riid, void** object)
{
    if (!object) return E_POINTER;
    *object = nullptr;
    // The point answers for itself only and does not forward to its container, so a client gets
    // back to the container through GetConnectionPointContainer.
    if (riid != IUnknown::iid && riid != IConnectionPoint::iid) return E_NOINTERFACE;
    AddRef();
    *object = static_cast<IConnectionPoint*>(this);
    return S_OK;
}

// The point has no count of its own: a reference to it is a reference to the owner, so a client
// holding only the point keeps the container alive.
uint32_t ConnectionPoint::AddRef()
{
    return m_owner.AddRef();
}

uint32_t ConnectionPoint::Release()
{
    return m_owner.Release();
}

HRESULT ConnectionPoint::GetConnectionInterface(IID* iid)
{
    if (!iid) return E_POINTER;
    *iid = m_iid;
    return S_OK;
}

HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** container)
{
    if (!container) return E_POINTER;
    m_owner.AddRef();
    *container = &m_owner;
    return S_OK;
}

HRESULT ConnectionPoint::Advise(IUnknown* sink, uint32_t* cookie)
{
    if (!cookie) return E_POINTER;
    *cookie = 0;
    if (!sink) return E_POINTER;
    // The sink is tied to the advising thread's client apartment here; without one there is
    // nowhere to deliver its calls, so the advise is refused.
    std::shared_ptr<Apartment> apartment = clientApartment();
    if (!apartment) return CO_E_NOTINITIALIZED;
    void* events = nullptr;
    // Runs before the lock is taken because it enters the sink's code. The reference it returns
    // becomes the slot's.
    if (FAILED(sink->QueryInterface(m_iid, &events)) || !events) return CONNECT_E_CANNOTCONNECT;
    std::function<void(const std::shared_ptr<Apartment>&)> onAdvise;
    {
        std::lock_guard lock(m_mutex);
        // Keeps every cookie within uint32_t, with 0 left to mean no connection.
        if (m_slots.size() >= UINT32_MAX - 1) {
            static_cast<IUnknown*>(events)->Release();
            return CONNECT_E_ADVISELIMIT;
        }
        m_slots.push_back({static_cast<IUnknown*>(events), apartment});
        *cookie = static_cast<uint32_t>(m_slots.size());
        onAdvise = m_onAdvise;
    }
    // Called on a copy and after the lock is left, so the callback may use this connection point.
    if (onAdvise) onAdvise(apartment);
    return S_OK;
}

HRESULT ConnectionPoint::Unadvise(uint32_t cookie)
{
    Slot slot;
    {
        std::lock_guard lock(m_mutex);
        if (cookie == 0 || cookie > m_slots.size() || !m_slots[cookie - 1].sink) return CONNECT_E_NOCONNECTION;
        // The slot is emptied, not erased, so later cookies stay valid: after Unadvise(2) of
        // three, cookie 3 still finds index 2.
        slot = std::exchange(m_slots[cookie - 1], Slot{});
    }
    slot.sink->Release();  // outside the lock: the sink's destructor may call back
    return S_OK;
}

HRESULT ConnectionPoint::EnumConnections(IEnumConnections** connections)
{
    if (!connections) return E_POINTER;
    *connections = nullptr;
    std::vector<CONNECTDATA> items;
    {
        std::lock_guard lock(m_mutex);
        for (size_t i = 0; i < m_slots.size(); ++i)
            if (m_slots[i].sink) items.push_back({m_slots[i].sink, static_cast<uint32_t>(i + 1)});
        // The enumerator adds its references before the lock is left.
        return createInstance<comrt::EnumConnections>(IEnumConnections::iid, reinterpret_cast<void**>(connections),
                                                      std::move(items));
    }
}

// Returns false only when a sink threw. The size is read again on each turn, so a sink advised
// during firing is reached too, and one unadvised before its turn is passed over.
bool ConnectionPoint::forEachSink(const std::function<void(IUnknown*)>& fn)
{
    for (size_t i = 0;; ++i) {
        IUnknown* sink = nullptr;
        std::shared_ptr<Apartment> apartment;
        {
            std::lock_guard lock(m_mutex);
            if (i >= m_slots.size()) break;
            sink = m_slots[i].sink;
            if (!sink) continue;
            // Keeps the sink alive through its call even if it is unadvised meanwhile.
            sink->AddRef();
            apartment = m_slots[i].apartment;
        }
        bool threw = false;
        // Catches inside the lambda, on the thread that runs the sink, so that an exception sets
        // threw instead of being reduced to the apartment's error code. Capturing by reference
        // works because the call is waited for.
        auto call = [&] {
            try {
                fn(sink);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "comrt: event sink %zu threw: %s; firing ended\n", i + 1, e.what());
                threw = true;
            } catch (...) {
                std::fprintf(stderr, "comrt: event sink %zu threw; firing ended\n", i + 1);
                threw = true;
            }
        };
        bool cancelled = false;
        if (!apartment || apartment->isCurrentThread())
            call();
        else
            cancelled = apartment->call(call) == RPC_E_CALL_CANCELED;  // a closed apartment: passed over
        sink->Release();
        if (threw) return false;
        // Cancelling leaves the remaining sinks uncalled but still counts as a normal end, so the
        // result is true.
        if (cancelled) break;
    }
    return true;
}

size_t ConnectionPoint::connectedCount() const
{
    std::lock_guard lock(m_mutex);
    size_t n = 0;
    // Emptied slots stay in the table, so its size would count too many.
    for (const Slot& s : m_slots) n += s.sink != nullptr;
    return n;
}

void ConnectionPoint::disconnectAll()
{
    // Swapping the table out first lets the sinks be released without the lock, as in Unadvise.
    std::vector<Slot> slots;
    {
        std::lock_guard lock(m_mutex);
        slots.swap(m_slots);
    }
    for (Slot& s : slots)
        if (s.sink) s.sink->Release();
}

void ConnectionPoint::onAdvise(std::function<void(const std::shared_ptr<Apartment>&)> fn)
{
    std::lock_guard lock(m_mutex);
    m_onAdvise = std::move(fn);
}

HRESULT enumConnectionPoints(ConnectionPoint& point, IEnumConnectionPoints** points)
{
    if (!points) return E_POINTER;
    return createInstance<EnumConnectionPoints>(IEnumConnectionPoints::iid, reinterpret_cast<void**>(points), &point,
                                                size_t(0));
}

// A failure code from a sink is ignored and the next sink is still called; only an exception ends
// the firing.
bool fireDispatchEvent(ConnectionPoint& point, DISPID member, const VARIANT* args, size_t argCount)
{
    return point.forEachSink([&](IUnknown* sink) {
        // The slot holds the sink as the event interface, which derives from IDispatch.
        auto* d = static_cast<IDispatch*>(static_cast<void*>(sink));
        (void)invokeByDispid(d, member, DISPATCH_METHOD, args, argCount, nullptr);
    });
}

HRESULT advise(IUnknown* source, REFIID iid, IUnknown* sink, uint32_t* cookie)
{
    if (!source) return E_POINTER;
    ComPtr<IConnectionPointContainer> container = queryInterface<IConnectionPointContainer>(source);
    if (!container) return CONNECT_E_NOCONNECTION;
    ComPtr<IConnectionPoint> point;
    HRESULT hr = container->FindConnectionPoint(iid, point.put());
    if (FAILED(hr)) return hr;
    return point->Advise(sink, cookie);
}

// The cookie has meaning only at the point that issued it, so iid must be the one given to advise.
HRESULT unadvise(IUnknown* source, REFIID iid, uint32_t cookie)
{
    if (!source) return E_POINTER;
    ComPtr<IConnectionPointContainer> container = queryInterface<IConnectionPointContainer>(source);
    if (!container) return CONNECT_E_NOCONNECTION;
    ComPtr<IConnectionPoint> point;
    HRESULT hr = container->FindConnectionPoint(iid, point.put());
    if (FAILED(hr)) return hr;
    return point->Unadvise(cookie);
}

}  // namespace comrt
