// Connection points: cookies, slot order, Unadvise during firing, throwing sinks.

#include "comrt/connection_point.h"
#include "comrt/dispatch.h"
#include "comrt/variant.h"
#include "comrt/object.h"
#include "recording_sink.h"
#include "test_contract.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using testsrv::_ITestEvents;
using testsrv::RecordingSink;

class Source final : public comrt::Object<comrt::ConnectionPointContainerImpl<_ITestEvents>> {
public:
    void tick(int32_t id)
    {
        // The lambda runs for each sink that is called and holds id by reference, so it relies on
        // fire finishing its calls before tick returns. The tests rely on the same when they check
        // the results right after tick.
        events().fire<_ITestEvents>([&](_ITestEvents* s) { s->Tick(id); });
    }
};

// A valid COM object that lacks the event interface. Its methods can all answer E_NOTIMPL because
// Advise has to turn it down before calling any of them.
struct NotASink final : comrt::Object<IDispatch> {
    HRESULT GetTypeInfoCount(uint32_t*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, const OLECHAR**, uint32_t, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*, uint32_t*) override
    {
        return E_NOTIMPL;
    }
};

// The test thread as the clients' apartment: a sink is called in the apartment it
// connected from.
class ComrtConnectionPoint : public ::testing::Test {
protected:
    // S_OK is required exactly: S_FALSE would mean that an earlier test left this thread
    // initialised. Objects local to a test body are gone before TearDown ends the apartment.
    void SetUp() override { ASSERT_EQ(CoInitialize(nullptr), S_OK); }
    void TearDown() override { CoUninitialize(); }
};

// Returns the recorded values in order of arrival and leaves out the event names, so it suits
// tests that fire a single kind of event.
std::vector<int32_t> ticks(const RecordingSink& s)
{
    std::vector<int32_t> r;
    for (const auto& e : s.events()) r.push_back(e.value);
    return r;
}

TEST_F(ComrtConnectionPoint, SinksAreCalledInSlotOrderAndUnadviseKeepsTheOthersInOrder)
{
    // Catches sinks called out of connection order, or a reused slot letting a stale cookie cut a newer sink.
    auto src = comrt::make<Source>();
    std::vector<int> order;
    comrt::ComPtr<RecordingSink> sinks[3];
    uint32_t cookies[3];
    for (int i = 0; i < 3; ++i) {
        sinks[i] = testsrv::makeRecordingSink();
        // The index is captured by value, as the loop variable changes, while order is shared by
        // all handlers and shows the sequence across sinks.
        sinks[i]->onEvent([&order, i](const RecordingSink::Event&) { order.push_back(i); });
        ASSERT_EQ(comrt::advise(src->identity(), _ITestEvents::iid, sinks[i]->identity(), &cookies[i]), S_OK);
    }
    // Cookies start at 1, which leaves 0 free to mean no connection; another test checks that
    // Unadvise(0) is refused.
    EXPECT_EQ(cookies[0], 1u);
    EXPECT_EQ(cookies[1], 2u);
    src->tick(1);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));

    ASSERT_EQ(comrt::unadvise(src->identity(), _ITestEvents::iid, cookies[1]), S_OK);
    EXPECT_EQ(comrt::unadvise(src->identity(), _ITestEvents::iid, cookies[1]), CONNECT_E_NOCONNECTION);
    auto late = testsrv::makeRecordingSink();
    late->onEvent([&order](const RecordingSink::Event&) { order.push_back(3); });
    uint32_t lateCookie = 0;
    ASSERT_EQ(comrt::advise(src->identity(), _ITestEvents::iid, late->identity(), &lateCookie), S_OK);
    EXPECT_NE(lateCookie, cookies[1]) << "an emptied slot is not reused";
    // Repeated now that a newer sink is connected: if the emptied slot had been reused, the old
    // cookie would cut off that sink.
    EXPECT_EQ(comrt::unadvise(src->identity(), _ITestEvents::iid, cookies[1]), CONNECT_E_NOCONNECTION);

    order.clear();
    src->tick(2);
    // Sink 1 is gone and the late sink comes last. Had it taken over the emptied slot, the order
    // would be 0, 3, 2.
    EXPECT_EQ(order, (std::vector<int>{0, 2, 3}));
    EXPECT_EQ(ticks(*sinks[1]), (std::vector<int32_t>{1})) << "a disconnected sink gets nothing more";
    EXPECT_EQ(ticks(*late), (std::vector<int32_t>{2})) << "a late sink gets only later events";
}

TEST_F(ComrtConnectionPoint, AdviseRefusesWhatCannotBeASink)
{
    // Catches a sink accepted without the event interface (called through the wrong vtable).
    auto src = comrt::make<Source>();
    comrt::ComPtr<IConnectionPoint> cp;
    ASSERT_EQ(src->FindConnectionPoint(_ITestEvents::iid, cp.put()), S_OK);
    IID iid{};
    ASSERT_EQ(cp->GetConnectionInterface(&iid), S_OK);
    EXPECT_EQ(iid, _ITestEvents::iid);
    // Starts at a value other than zero so that the check below proves a refused Advise clears it.
    uint32_t cookie = 77;
    auto wrong = comrt::make<NotASink>();
    EXPECT_EQ(cp->Advise(wrong->identity(), &cookie), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(cookie, 0u);
    EXPECT_EQ(cp->Advise(nullptr, &cookie), E_POINTER);
    EXPECT_EQ(cp->Unadvise(0), CONNECT_E_NOCONNECTION);
    comrt::ComPtr<IConnectionPoint> none;
    EXPECT_EQ(src->FindConnectionPoint(IID_IDispatch, none.put()), CONNECT_E_NOCONNECTION);
    // None of the refused attempts may leave a slot behind.
    EXPECT_EQ(src->events().connectedCount(), 0u);
}

TEST_F(ComrtConnectionPoint, ThrowingSinkEndsTheFiringAndNothingEscapes)
{
    // Catches an exception from a client's sink escaping into the server, or later sinks still called.
    auto src = comrt::make<Source>();
    auto first = testsrv::makeRecordingSink();
    auto thrower = testsrv::makeRecordingSink();
    auto last = testsrv::makeRecordingSink();
    thrower->onEvent([](const RecordingSink::Event&) { throw std::runtime_error("sink failed"); });
    // Overwritten by each connection, which is fine because this test never disconnects a sink.
    uint32_t c;
    for (auto* s : {first.get(), thrower.get(), last.get()})
        ASSERT_EQ(comrt::advise(src->identity(), _ITestEvents::iid, s->identity(), &c), S_OK);
    // Fires directly instead of through tick because the result matters here: false reports that a
    // sink ended the firing. The thrower still counts one event, since it is recorded before its
    // handler throws.
    EXPECT_FALSE(src->events().fire<_ITestEvents>([](_ITestEvents* s) { s->Tick(5); }));
    EXPECT_EQ(first->count(), 1u);
    EXPECT_EQ(thrower->count(), 1u);
    EXPECT_EQ(last->count(), 0u);
    // One reference is held by the variable and one by the connection.
    EXPECT_EQ(first->refCount(), 2u) << "the reference taken around the call is released";
}

TEST_F(ComrtConnectionPoint, SinkThatDisconnectsAnotherDuringFiringIsRespected)
{
    // Catches firing over a stale copy: a sink removed by an earlier sink's handler must not be called.
    auto src = comrt::make<Source>();
    auto a = testsrv::makeRecordingSink();
    auto b = testsrv::makeRecordingSink();
    uint32_t ca = 0, cb = 0;
    ASSERT_EQ(comrt::advise(src->identity(), _ITestEvents::iid, a->identity(), &ca), S_OK);
    ASSERT_EQ(comrt::advise(src->identity(), _ITestEvents::iid, b->identity(), &cb), S_OK);
    // The handler calls back into the connection point while fire is still going through the
    // slots. Sink a connected first, so b's slot is already empty when the firing reaches it. A
    // firing that held a non-recursive lock needed by Unadvise would hang here.
    a->onEvent([&](const RecordingSink::Event&) { comrt::unadvise(src->identity(), _ITestEvents::iid, cb); });
    src->tick(1);
    EXPECT_EQ(a->count(), 1u);
    EXPECT_EQ(b->count(), 0u);
}

TEST_F(ComrtConnectionPoint, EnumeratorsListTheConnectedSinks)
{
    // Catches enumerators that list emptied slots or lose references.
    auto src = comrt::make<Source>();
    auto a = testsrv::makeRecordingSink();
    auto b = testsrv::makeRecordingSink();
    uint32_t ca = 0, cb = 0;
    comrt::advise(src->identity(), _ITestEvents::iid, a->identity(), &ca);
    comrt::advise(src->identity(), _ITestEvents::iid, b->identity(), &cb);
    comrt::unadvise(src->identity(), _ITestEvents::iid, ca);
    comrt::ComPtr<IConnectionPoint> cp;
    ASSERT_EQ(src->FindConnectionPoint(_ITestEvents::iid, cp.put()), S_OK);
    comrt::ComPtr<IEnumConnections> e;
    ASSERT_EQ(cp->EnumConnections(e.put()), S_OK);
    CONNECTDATA d[2];
    uint32_t n = 0;
    // Two entries are requested and one is left, so Next fills one, sets n to 1 and answers
    // S_FALSE. That result is not an error, and the entry delivered is valid.
    EXPECT_EQ(e->Next(2, d, &n), S_FALSE);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(d[0].dwCookie, cb);
    EXPECT_TRUE(comrt::sameObject(d[0].pUnk, b->identity()));
    // Next hands out the sink with a reference that the caller owns, so it has to be released by
    // hand.
    d[0].pUnk->Release();

    comrt::ComPtr<IEnumConnectionPoints> points;
    ASSERT_EQ(src->EnumConnectionPoints(points.put()), S_OK);
    IConnectionPoint* p = nullptr;
    ASSERT_EQ(points->Next(1, &p, nullptr), S_OK);
    EXPECT_EQ(p, cp.get());
    p->Release();
    // The source is built on a single event interface, so the list ends after one entry. Nothing
    // is handed out this time, and p must not be released again.
    EXPECT_EQ(points->Next(1, &p, nullptr), S_FALSE);
}

// A dispatch-only event interface and a sink served from its table.
struct _ITestDispEvents : IDispatch {
    static constexpr IID iid = comrt::guid("{3B0A8E51-7C2D-4F8E-9B6A-1D2C3E4F5B10}");
    virtual HRESULT NameChanged(BSTR name, int32_t count) = 0;

protected:
    // Protected, so nobody can delete an object through the interface pointer; its lifetime is
    // governed by Release alone.
    ~_ITestDispEvents() = default;
};

}  // namespace

// The specialization has to be declared before DualImpl below can use the template for this
// interface, and it cannot be written inside the unnamed namespace, which does not enclose comrt.
// Its body comes last because it needs the table.
template <>
const comrt::DispInterface& comrt::dispatchTableOf<_ITestDispEvents>();

namespace {

class DispSink final : public comrt::Object<comrt::DualImpl<_ITestDispEvents>> {
public:
    HRESULT NameChanged(BSTR name, int32_t count) override
    {
        // Joins both arguments into one text, so swapped or badly converted arguments show up in a
        // single comparison.
        received.push_back(comrt::utf8FromBstr(name) + "/" + std::to_string(count));
        return S_OK;
    }
    std::vector<std::string> received;
};

class DispSource final : public comrt::Object<comrt::ConnectionPointContainerImpl<_ITestDispEvents>> {};

const comrt::DispParam kNameChangedParams[] = {{"name", VT_BSTR}, {"count", VT_I4}};
// The cast from void* adjusts nothing, so the caller must pass a pointer that was an
// _ITestDispEvents* to begin with. The argument indexes follow the declared order, name at 0 and
// count at 1, although DISPPARAMS stores arguments in reverse.
const comrt::DispMember kDispSinkMembers[] = {
    {"NameChanged", 1, comrt::MemberKind::Method, 2, kNameChangedParams,
     [](void* s, comrt::DispatchCall& c) {
         return static_cast<_ITestDispEvents*>(s)->NameChanged(c.argBstr(0), c.argI4(1));
     }},
};
const comrt::DispInterface kDispSinkTable{"_ITestDispEvents", &_ITestDispEvents::iid, kDispSinkMembers, 1};

TEST_F(ComrtConnectionPoint, DispatchEventInterfacesReachTheirSinksThroughInvoke)
{
    // Catches dispatch-only event interfaces called through the wrong path or with arguments reversed.
    auto src = comrt::make<DispSource>();
    auto sink = comrt::make<DispSink>();
    uint32_t cookie = 0;
    ASSERT_EQ(comrt::advise(src->identity(), _ITestDispEvents::iid, sink->identity(), &cookie), S_OK);
    // The count is passed as a 16-bit integer although the table declares VT_I4, so the call also
    // has to convert it.
    comrt::Variant args[] = {comrt::Variant::text("tool A"), comrt::Variant::i2(3)};
    // Plain struct copies that share the string with args, which keeps ownership and must outlive
    // them. They are listed in declared order, name first.
    VARIANT raw[] = {*args[0], *args[1]};
    EXPECT_TRUE(comrt::fireDispatchEvent(src->events(), 1, raw, 2));
    // The table has only member 1, so 99 reaches no method; the firing still reports success and
    // received keeps its single entry.
    EXPECT_TRUE(comrt::fireDispatchEvent(src->events(), 99, raw, 2)) << "a member the sink lacks is ignored";
    EXPECT_EQ(sink->received, (std::vector<std::string>{"tool A/3"}));
}

}  // namespace

template <>
const comrt::DispInterface& comrt::dispatchTableOf<_ITestDispEvents>()
{
    // The table has static storage, so the returned reference stays valid after the call.
    return kDispSinkTable;
}
