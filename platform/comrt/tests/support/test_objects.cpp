// The test server's classes: Counter (client-created, dual interface) and TestSource
// (an event source bound to its engine object).

#include "test_objects.h"

#include "comrt/apartment.h"
#include "comrt/connection_point.h"
#include "comrt/object.h"
#include "comrt/variant.h"

#include <memory>
#include <stdexcept>

namespace testsrv {

// ---------------------------------------------------------------------------
// Engine side

void TestQueue::push(int32_t id)
{
    {
        std::lock_guard lock(m_mutex);
        m_items.push_back(id);
    }
    // Notified after the lock is released, so the woken thread does not run straight into a held
    // mutex. One identifier serves one waiter, hence notify_one.
    m_cv.notify_one();
}

// Blocks until an identifier or a stop arrives. Identifiers go first: after push(5), push(7) and
// signalStop(), three calls give 5, 7 and then false, so events queued before a stop are still
// delivered. On false, id is left unchanged.
bool TestQueue::waitAndTake(int32_t& id)
{
    std::unique_lock lock(m_mutex);
    // The predicate is checked before sleeping and after each wakeup, so an item or stop that came
    // before the call is not missed and a spurious wakeup does no harm.
    m_cv.wait(lock, [&] { return !m_items.empty() || m_stop; });
    if (!m_items.empty()) {
        id = m_items.front();
        m_items.pop_front();
        return true;
    }
    m_stop = false;  // the stop resets as it is seen
    return false;
}

// Never waits and leaves m_stop alone, so a pending stop remains for waitAndTake(). On an empty
// queue id keeps its old value.
bool TestQueue::tryTake(int32_t& id)
{
    std::lock_guard lock(m_mutex);
    if (m_items.empty())
        return false;
    id = m_items.front();
    m_items.pop_front();
    return true;
}

// Sets a flag rather than counting: two signals before a waiter sees the first one end a single
// wait. The flag also persists when nobody is waiting, so the next waitAndTake() that finds the
// queue empty returns false at once.
void TestQueue::signalStop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_cv.notify_all();
}

size_t TestQueue::size() const
{
    std::lock_guard lock(m_mutex);
    return m_items.size();
}

SourceEngine::SourceEngine() = default;

// The order matters: the stop first wakes a pump blocked in waitAndTake(), then the wrapper is let
// go. Both happen in the destructor body, while m_queue still exists, because members are
// destroyed only after the body ends.
SourceEngine::~SourceEngine()
{
    m_queue.signalStop();
    m_wrapper.release();
}

ITestSource* SourceEngine::getProxy()
{
    return m_wrapper.getProxy(this);
}

// ---------------------------------------------------------------------------
// Counter

namespace {

// A wrapper that creates and owns its engine object, in contrast to CTestSource, which is given
// one. Methods that need the state fetch the engine through m_binding on each call and answer
// E_UNEXPECTED when there is none. Null result pointers are refused with E_POINTER before anything
// is changed.
class CCounter final : public comrt::Object<comrt::DualImpl<ICounter>, comrt::EngineBoundImpl<CounterEngine>> {
public:
    // The engine is made in the initializer list, so it exists by the time the body binds it;
    // m_binding comes from a base class and is constructed earlier still.
    CCounter() : m_engine(std::make_unique<CounterEngine>()) { (void)m_binding.bind(m_engine.get()); }

    // The default step of 1 lives in kAddParams and applies to dispatch calls only; a direct C++
    // caller has to pass it. With Value 10, Add(5, 2) stores and returns 20.
    HRESULT Add(int32_t value, int32_t step, int32_t* result) override
    {
        if (!result) return E_POINTER;
        CounterEngine* e = m_binding.get();
        if (!e) return E_UNEXPECTED;
        e->value += value * step;
        *result = e->value;
        return S_OK;
    }
    HRESULT get_Value(int32_t* value) override
    {
        if (!value) return E_POINTER;
        CounterEngine* e = m_binding.get();
        if (!e) return E_UNEXPECTED;
        *value = e->value;
        return S_OK;
    }
    HRESULT put_Value(int32_t value) override
    {
        CounterEngine* e = m_binding.get();
        if (!e) return E_UNEXPECTED;
        e->value = value;
        return S_OK;
    }
    HRESULT get_Name(BSTR* name) override
    {
        if (!name) return E_POINTER;
        CounterEngine* e = m_binding.get();
        if (!e) return E_UNEXPECTED;
        *name = comrt::bstrFromUtf8(e->name);
        // A null string here means the allocation failed. On success the caller owns the string
        // and frees it.
        return *name ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT put_Name(BSTR name) override
    {
        CounterEngine* e = m_binding.get();
        if (!e) return E_UNEXPECTED;
        e->name = comrt::utf8FromBstr(name);
        return S_OK;
    }
    HRESULT Item(VARIANT index, int32_t* result) override
    {
        if (!result) return E_POINTER;
        int32_t i = 0;
        // The index is converted before the engine is looked up, so a bad index reports its own
        // error and leaves *result untouched.
        if (HRESULT hr = comrt::indexFromVariant(index, &i); FAILED(hr)) return hr;
        CounterEngine* e = m_binding.get();
        if (!e) return E_UNEXPECTED;
        *result = e->value + i;
        return S_OK;
    }
    // Works from its arguments alone and needs no engine object. The suffix is appended after the
    // number has been trimmed, so zeros at its end are kept.
    HRESULT Scale(double value, double factor, BSTR suffix, BSTR* result) override
    {
        if (!result) return E_POINTER;
        std::string text = std::to_string(value * factor);
        // std::to_string writes six decimals, so 1.5 * 2.5 gives "3.750000" and is cut to "3.75".
        // The decimal point stops the search, which protects zeros of the whole part: "10.000000"
        // becomes "10." here and "10" on the next line.
        text.erase(text.find_last_not_of('0') + 1);
        if (!text.empty() && text.back() == '.') text.pop_back();
        *result = comrt::bstrFromUtf8(text + comrt::utf8FromBstr(suffix));
        return S_OK;
    }
    // Division truncates toward zero and the remainder takes the sign of a: 17 and 5 give 3 and 2,
    // while -17 and 5 give -3 and -2.
    HRESULT Divide(int32_t a, int32_t b, int32_t* quotient, int32_t* remainder) override
    {
        if (!quotient || !remainder) return E_POINTER;
        if (b == 0) throw std::runtime_error("division by zero");  // reaches the dispatch guard
        *quotient = a / b;
        *remainder = a % b;
        return S_OK;
    }
    HRESULT get_Enabled(VARIANT_BOOL* on) override
    {
        if (!on) return E_POINTER;
        CounterEngine* e = m_binding.get();
        if (!e) return E_UNEXPECTED;
        *on = e->enabled ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT put_Enabled(VARIANT_BOOL on) override
    {
        CounterEngine* e = m_binding.get();
        if (!e) return E_UNEXPECTED;
        e->enabled = on == VARIANT_TRUE;  // true only for -1
        return S_OK;
    }
    // Compares engine objects, not interface pointers. Each Counter owns its own engine, so two
    // separately created counters differ even when their values are equal. The result is preset to
    // false so that it is defined when other cannot be resolved.
    HRESULT IsSame(ICounter* other, VARIANT_BOOL* same) override
    {
        if (!same) return E_POINTER;
        *same = VARIANT_FALSE;
        CounterEngine* theirs = nullptr;
        HRESULT hr = comrt::resolveEngineObject(other, &theirs);
        if (FAILED(hr)) return hr;
        *same = theirs == m_binding.get() ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

    HRESULT Peer(ICounter** peer) override { return get_Self(peer); }
    HRESULT get_Self(ICounter** self) override
    {
        if (!self) return E_POINTER;
        // The caller receives a reference of its own and must release it; Peer() hands out its
        // result by the same rule.
        AddRef();
        *self = this;
        return S_OK;
    }

    // The temporary ComPtr takes its own reference and detach() passes that one to the caller, so
    // m_buddy keeps the reference it holds. With no buddy set the result is null and the call
    // still succeeds.
    HRESULT get_Buddy(ICounter** buddy) override
    {
        if (!buddy) return E_POINTER;
        *buddy = comrt::ComPtr<ICounter>(m_buddy).detach();
        return S_OK;
    }
    HRESULT putref_Buddy(ICounter* buddy) override
    {
        m_buddy = buddy;
        return S_OK;
    }

private:
    comrt::ComPtr<ICounter> m_buddy;
    std::unique_ptr<CounterEngine> m_engine;  // a client-created wrapper owns its engine object
};

// ---------------------------------------------------------------------------
// TestSource

class CTestSource final : public comrt::Object<comrt::DualImpl<ITestSource>,
                                               comrt::ConnectionPointContainerImpl<_ITestEvents>,
                                               comrt::EngineBoundImpl<SourceEngine>> {
public:
    CTestSource() { m_binding.refuseRebind(); }
    // The pump's handler captures this, so the pump has to end before any part of the object is
    // destroyed. After a detach this is a second stop() on the same pump.
    ~CTestSource() override { m_pump.stop(); }

    HRESULT _setPointer(intptr_t engine) override
    {
        auto* e = reinterpret_cast<SourceEngine*>(engine);
        HRESULT hr = m_binding.bind(e);
        if (FAILED(hr)) return hr;
        // Started only after a successful bind, because _fireEvent() drops every identifier while
        // no engine is bound.
        comrt::startEventPump<int32_t>(m_pump, e->queue(), events(), [this](const int32_t& id) { _fireEvent(id); },
                                       identity());
        return S_OK;
    }

    HRESULT _fireEvent(int32_t id) override
    {
        SourceEngine* e = m_binding.get();
        // An event without an engine is dropped and still counts as success, unlike the Counter
        // methods, which report E_UNEXPECTED.
        if (!e) return S_OK;
        if (id == kPing) {
            events().fire<_ITestEvents>([](_ITestEvents* s) { s->Ping(); });
        } else if (id == kChanged) {
            // Loaded once per event, so all sinks called for it get the same number. Two changes
            // queued close together may both report the later value: storing 1, pushing, storing 2
            // and pushing can yield Changed(2) twice.
            int32_t value = e->value.load();  // read as the event fires
            events().fire<_ITestEvents>([&](_ITestEvents* s) { s->Changed(value); });
        } else if (id >= kTickBase) {
            events().fire<_ITestEvents>([&](_ITestEvents* s) { s->Tick(id); });
        }
        return S_OK;
    }

    HRESULT get_Bound(VARIANT_BOOL* bound) override
    {
        if (!bound) return E_POINTER;
        *bound = m_binding.get() ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

protected:
    // The queue belongs to the engine object, so the pump must stop reading it before that object
    // goes away.
    void onDetach() override { m_pump.stop(); }

private:
    comrt::EventPump<int32_t> m_pump;
};

// ---------------------------------------------------------------------------
// Dispatch tables

using comrt::DispMember;
using comrt::DispParam;
using comrt::MemberKind;
using comrt::ParamIn;
using comrt::ParamOptional;
using comrt::ParamOut;
using comrt::ParamRetval;

// self must have been stored as an ICounter pointer: a cast from void* adjusts no address, and the
// class has several bases.
ICounter* counter(void* self)
{
    return static_cast<ICounter*>(self);
}

// The result is listed as a parameter too, so the count given in kCounterMembers is 3. Add(5)
// through dispatch runs with step 1.
const DispParam kAddParams[] = {
    {"value", VT_I4},
    {"step", VT_I4, ParamIn | ParamOptional, nullptr, comrt::defaultI4(1)},
    {"result", VT_I4, ParamOut | ParamRetval},
};
const DispParam kI4Ret[] = {{"value", VT_I4, ParamOut | ParamRetval}};
const DispParam kI4In[] = {{"value", VT_I4}};
const DispParam kBstrRet[] = {{"name", VT_BSTR, ParamOut | ParamRetval}};
const DispParam kBstrIn[] = {{"name", VT_BSTR}};
const DispParam kItemParams[] = {{"Index", VT_VARIANT}, {"result", VT_I4, ParamOut | ParamRetval}};
const DispParam kScaleParams[] = {
    {"value", VT_R8},
    {"factor", VT_R8, ParamIn | ParamOptional, nullptr, comrt::defaultR8(2.5)},
    {"suffix", VT_BSTR, ParamIn | ParamOptional},
    {"result", VT_BSTR, ParamOut | ParamRetval},
};
const DispParam kDivideParams[] = {
    {"a", VT_I4},
    {"b", VT_I4},
    {"quotient", VT_I4, ParamOut},
    {"remainder", VT_I4, ParamOut | ParamRetval},
};
const DispParam kBoolRet[] = {{"on", VT_BOOL, ParamOut | ParamRetval}};
const DispParam kBoolIn[] = {{"on", VT_BOOL}};
const DispParam kIsSameParams[] = {
    {"other", VT_DISPATCH, ParamIn, &ICounter::iid},
    {"same", VT_BOOL, ParamOut | ParamRetval},
};

// Out but not the return value, so the member reads it with outIface(0), where Self uses
// retIface().
const DispParam kPeerParams[] = {{"peer", VT_DISPATCH, ParamOut, &ICounter::iid}};
const DispParam kSelfParams[] = {{"self", VT_DISPATCH, ParamOut | ParamRetval, &ICounter::iid}};
const DispParam kBuddyParams[] = {{"buddy", VT_DISPATCH, ParamIn, &ICounter::iid}};

// Each thunk unpacks a dispatch call into one typed method. Argument indexes follow the parameter
// array, out parameters included, which is why Divide's quotient is outI4(2). The count must match
// the array's length. Getter and setter of a property share a name and an identifier and differ in
// kind; identifier 0 makes Value the default member by COM convention.
const DispMember kCounterMembers[] = {
    {"Add", 1, MemberKind::Method, 3, kAddParams,
     [](void* s, comrt::DispatchCall& c) { return counter(s)->Add(c.argI4(0), c.argI4(1), c.retI4()); }},
    {"Value", 0, MemberKind::PropGet, 1, kI4Ret,
     [](void* s, comrt::DispatchCall& c) { return counter(s)->get_Value(c.retI4()); }},
    {"Value", 0, MemberKind::PropPut, 1, kI4In,
     [](void* s, comrt::DispatchCall& c) { return counter(s)->put_Value(c.argI4(0)); }},
    {"Name", 2, MemberKind::PropGet, 1, kBstrRet,
     [](void* s, comrt::DispatchCall& c) { return counter(s)->get_Name(c.retBstr()); }},
    {"Name", 2, MemberKind::PropPut, 1, kBstrIn,
     [](void* s, comrt::DispatchCall& c) { return counter(s)->put_Name(c.argBstr(0)); }},
    {"Item", 3, MemberKind::Method, 2, kItemParams,
     [](void* s, comrt::DispatchCall& c) { return counter(s)->Item(c.argVariant(0), c.retI4()); }},
    {"Scale", 4, MemberKind::Method, 4, kScaleParams,
     [](void* s, comrt::DispatchCall& c) {
         return counter(s)->Scale(c.argR8(0), c.argR8(1), c.argBstr(2), c.retBstr());
     }},
    {"Divide", 5, MemberKind::Method, 4, kDivideParams,
     [](void* s, comrt::DispatchCall& c) {
         return counter(s)->Divide(c.argI4(0), c.argI4(1), c.outI4(2), c.retI4());
     }},
    {"Enabled", 6, MemberKind::PropGet, 1, kBoolRet,
     [](void* s, comrt::DispatchCall& c) { return counter(s)->get_Enabled(c.retBool()); }},
    {"Enabled", 6, MemberKind::PropPut, 1, kBoolIn,
     [](void* s, comrt::DispatchCall& c) { return counter(s)->put_Enabled(c.argBool(0)); }},
    {"IsSame", 7, MemberKind::Method, 2, kIsSameParams,
     [](void* s, comrt::DispatchCall& c) {
         return counter(s)->IsSame(c.argIface<ICounter>(0), c.retBool());
     }},
    {"Peer", 8, MemberKind::Method, 1, kPeerParams,
     [](void* s, comrt::DispatchCall& c) { return counter(s)->Peer(c.outIface<ICounter>(0)); }},
    {"Self", 9, MemberKind::PropGet, 1, kSelfParams,
     [](void* s, comrt::DispatchCall& c) { return counter(s)->get_Self(c.retIface<ICounter>()); }},
    {"Buddy", 10, MemberKind::PropGet, 1, kSelfParams,
     [](void* s, comrt::DispatchCall& c) { return counter(s)->get_Buddy(c.retIface<ICounter>()); }},
    {"Buddy", 10, MemberKind::PropPutRef, 1, kBuddyParams,
     [](void* s, comrt::DispatchCall& c) { return counter(s)->putref_Buddy(c.argIface<ICounter>(0)); }},
};

ITestSource* source(void* self)
{
    return static_cast<ITestSource*>(self);
}

// The engine's address travels as a 64-bit integer and is turned back into a pointer in
// _setPointer().
const DispParam kSetPointerParams[] = {{"pointer", VT_I8}};
const DispParam kFireParams[] = {{"eventID", VT_I4}};

const DispMember kSourceMembers[] = {
    {"_setPointer", 1, MemberKind::Method, 1, kSetPointerParams,
     [](void* s, comrt::DispatchCall& c) { return source(s)->_setPointer(static_cast<intptr_t>(c.argI8(0))); },
     comrt::MemberHidden},
    {"_fireEvent", 2, MemberKind::Method, 1, kFireParams,
     [](void* s, comrt::DispatchCall& c) { return source(s)->_fireEvent(c.argI4(0)); }, comrt::MemberHidden},
    {"Bound", 3, MemberKind::PropGet, 1, kBoolRet,
     [](void* s, comrt::DispatchCall& c) { return source(s)->get_Bound(c.retBool()); }},
};

const comrt::DispInterface kCounterTable{"ICounter", &ICounter::iid, kCounterMembers, std::size(kCounterMembers)};
const comrt::DispInterface kSourceTable{"ITestSource", &ITestSource::iid, kSourceMembers,
                                        std::size(kSourceMembers)};

// The last entry has no create function and is marked as not creatable, so InProcessClasses passes
// over it.
const comrt::ClassEntry kClasses[] = {
    {&CLSID_Counter, "TestServer.Counter.1", "TestServer.Counter", "Counter Class",
     comrt::ThreadingModel::Apartment, true, &createCounter},
    {&CLSID_TestSource, "TestServer.TestSource.1", "TestServer.TestSource", "TestSource Class",
     comrt::ThreadingModel::Both, true, &createTestSource},
    {&CLSID_Hidden, "TestServer.Hidden.1", "TestServer.Hidden", "Hidden Class", comrt::ThreadingModel::Apartment,
     false, nullptr},
};

const comrt::ServerModule kModule{kClasses, std::size(kClasses), &LIBID_TestServer, "1.0",
                                  "TestServer 1.0 Type Library"};
// Has to follow kModule, since objects in one source file are initialized in the order of their
// definition.
const comrt::OwnClassTable kOwnClassTable{kModule};

}  // namespace

// Lies outside the unnamed namespace so that other files can link to it while CCounter stays
// private to this one.
HRESULT createCounter(REFIID riid, void** object)
{
    return comrt::createInstance<CCounter>(riid, object);
}

HRESULT createTestSource(REFIID riid, void** object)
{
    return comrt::createInstance<CTestSource>(riid, object);
}

const comrt::ServerModule& testModule()
{
    return kModule;
}

// Registration is best effort: a class whose factory or registration fails is skipped without a
// report, and only cookies of successful registrations are kept for the destructor to revoke.
InProcessClasses::InProcessClasses()
{
    for (const comrt::ClassEntry& e : kClasses) {
        if (!e.creatable) continue;
        comrt::ComPtr<IUnknown> factory;
        if (FAILED(comrt::createInstance<comrt::ClassFactory>(IUnknown::iid, factory.putVoid(), e))) continue;
        uint32_t cookie = 0;
        if (SUCCEEDED(CoRegisterClassObject(*e.clsid, factory.get(), CLSCTX_INPROC_SERVER, 0, &cookie)))
            m_cookies.push_back(cookie);
    }
}

InProcessClasses::~InProcessClasses()
{
    for (uint32_t c : m_cookies) CoRevokeClassObject(c);
}

}  // namespace testsrv

// Declared in test_contract.h because a specialization must be declared before its first use, here
// by DualImpl<ICounter> or a user of it.
template <>
const comrt::DispInterface& comrt::dispatchTableOf<testsrv::ICounter>()
{
    return testsrv::kCounterTable;
}

template <>
const comrt::DispInterface& comrt::dispatchTableOf<testsrv::ITestSource>()
{
    return testsrv::kSourceTable;
}
