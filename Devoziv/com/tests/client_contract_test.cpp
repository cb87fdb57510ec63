// The contract as a client sees it: only the contract header and the sink bases, calls with
// their optional arguments left out, and event sinks of both kinds.

#include "com/devoziv_lib.h"
#include "com/devoziv_lib_sinks.h"
#include "comrt/com_ptr.h"

#include <gtest/gtest.h>

namespace {

// How the operator program calls: optional arguments left out where the library allows it.
[[maybe_unused]] void clientCalls(IEquipment* equipment, BSTR name)
{
    IAppController* controller = nullptr;
    equipment->get_AppController(&controller);
    controller->teach(name, DIE_CARRIER_TYPE, 0);                  // bAutoTeach: true
    controller->calibrateAxisError(nullptr);                       // bInspection: false
    controller->partialByVideo(name);                              // sTrayName: empty
    IAxis* axis = nullptr;
    equipment->get_testAxis(&axis);
    VARIANT_BOOL moved = VARIANT_FALSE;
    axis->absVelMove(10.0, 5.0, &moved);                           // motAcc: -1.0
    IBonder* bonder = nullptr;
    equipment->get_Bonder(&bonder);
    IWaferDevice* table = nullptr;
    bonder->get_WaferDevice(&table);
    table->absVelMoveT(1.0, 2.0, &moved);
    IUser* user = nullptr;
    user->VerifyPassword(name, &moved);
    float inches = 1.0f * MILLIMETERS_IN_INCH;
    (void)inches;
}

class ControllerEvents final : public _IAppControllerEventsSink {
public:
    int32_t die = -1;
    int32_t nextDie = -1;
    HRESULT AdvanceDieIndex(int32_t nDieIndex, int32_t nNextDieIndex) override
    {
        die = nDieIndex;
        nextDie = nNextDieIndex;
        return S_OK;
    }
};

class VisionEvents final : public _IVisionEventsSink {
public:
    int cancelled = 0;
    HRESULT EPTeachingCancelled() override
    {
        ++cancelled;
        return S_OK;
    }
};

}  // namespace

TEST(TypeLibraryAcceptance, VtableSinkAnswersItsEventInterfaceAndIgnoresUnhandledEvents)
{
    // Catches a sink base that a connection point cannot ask for its event interface, or
    // whose unhandled events fail.
    auto sink = comrt::make<ControllerEvents>();
    comrt::ComPtr<_IAppControllerEvents> events;
    ASSERT_EQ(sink->QueryInterface(_IAppControllerEvents::iid, events.putVoid()), S_OK);
    EXPECT_EQ(events->AdvanceDieIndex(4, 5), S_OK);
    EXPECT_EQ(sink->die, 4);
    EXPECT_EQ(sink->nextDie, 5);
    EXPECT_EQ(events->TeachingFinished(), S_OK);
    EXPECT_EQ(events->RunDataSC(VARIANT_TRUE, VARIANT_FALSE, VARIANT_TRUE, nullptr, VARIANT_TRUE), S_OK);
    void* other = nullptr;
    EXPECT_EQ(sink->QueryInterface(_IAxisEvents::iid, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
}

TEST(TypeLibraryAcceptance, DispinterfaceSinkDispatchesEventsByTheirIdentifiers)
{
    // Catches the source's DISPIDs reaching the wrong handler, or an unknown one reaching any.
    auto sink = comrt::make<VisionEvents>();
    comrt::ComPtr<IDispatch> d;
    ASSERT_EQ(sink->QueryInterface(_IVisionEvents::iid, d.putVoid()), S_OK);
    static_assert(_IVisionEvents::dispidEPTeachingCancelled == 2);
    struct Case {
        const char* name;
        DISPID dispid;
        HRESULT result;
        int cancelled;
    } cases[] = {
        {"teaching finished", _IVisionEvents::dispidEPTeachingFinished, S_OK, 0},
        {"teaching cancelled", _IVisionEvents::dispidEPTeachingCancelled, S_OK, 1},
        {"no such event", 3, DISP_E_MEMBERNOTFOUND, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        EXPECT_EQ(d->Invoke(c.dispid, GUID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr), c.result);
        EXPECT_EQ(sink->cancelled, c.cancelled);
    }
    const OLECHAR* names[] = {u"eptEACHINGfinished"};
    DISPID id = 0;
    ASSERT_EQ(d->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), S_OK);
    EXPECT_EQ(id, 1);
}
