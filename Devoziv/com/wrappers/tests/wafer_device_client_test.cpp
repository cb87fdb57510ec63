// The wafer table as the operator program meets it: through its IWaferDevice wrapper,
// with the events on the Qt GUI thread. The client cannot reach the table through the
// server's interfaces yet (it hangs off the bonder), so the engine and the wrappers run in
// this process: a real session on a temporary data root, the table bound to its devices,
// and the wrapper made by the table's getProxy.

#include "client_fixture.h"
#include "com/devoziv_lib_classes.h"
#include "com/devoziv_lib_sinks.h"
#include "comrt/com_ptr.h"
#include "comrt/connection_point.h"
#include "engine/db/equipment_session.h"
#include "engine/db/wafer_device.h"
#include "engine/devices/axes/axis.h"
#include "in_process_server.h"
#include "win/timescale.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using comrt::ComPtr;

namespace {

class TableSink final : public _IWaferDeviceEventsSink {
public:
    HRESULT XAxisMoving() override { return seen("XAxisMoving"); }
    HRESULT XAxisStopped() override { return seen("XAxisStopped"); }
    HRESULT YAxisMoving() override { return seen("YAxisMoving"); }
    HRESULT YAxisStopped() override { return seen("YAxisStopped"); }
    HRESULT TAxisMoving() override { return seen("TAxisMoving"); }
    HRESULT TAxisStopped() override { return seen("TAxisStopped"); }
    HRESULT WaferDeviceOff() override { return seen("WaferDeviceOff"); }
    HRESULT WaferDeviceOn() override { return seen("WaferDeviceOn"); }

    std::vector<std::string> events;
    std::thread::id gui = std::this_thread::get_id();
    int offGui = 0;

private:
    HRESULT seen(const char* name)
    {
        events.push_back(name);
        offGui += std::this_thread::get_id() != gui;
        return S_OK;
    }
};

class WaferDeviceAcceptance : public equipmenttest::GuiClientTest {
protected:
    void SetUp() override
    {
        GuiClientTest::SetUp();
        m_classes.add({&CLSID_WaferDevice});
    }

    win::ScopedTimeScale m_scale{0.5};  // the table waits 100 ms for a settling effector
    equipmenttest::InProcessClasses m_classes;
};

TEST_F(WaferDeviceAcceptance, AClientMovesTheTableAndReceivesItsEventsOnTheGuiThread)
{
    // Catches events lost, reordered, fired off the GUI thread or mapped to the wrong
    // member (6 and 7 are not in the interface's order), positions not relative to the
    // middle of the travel, or refusals reported as accepted.
    EquipmentSession session;
    auto table = std::make_unique<WaferDevice>();
    ASSERT_EQ(table->attach(), 1);
    ComPtr<IWaferDevice> client = ComPtr<IWaferDevice>::adopt(table->getProxy());
    ASSERT_TRUE(client);
    ComPtr<IWaferDevice> again = ComPtr<IWaferDevice>::adopt(table->getProxy());
    EXPECT_EQ(again.get(), client.get()) << "one wrapper per table";
    auto sink = comrt::make<TableSink>();
    uint32_t cookie = 0;
    ASSERT_EQ(comrt::advise(client.get(), _IWaferDeviceEvents::iid, sink->identity(), &cookie), S_OK);

    VARIANT_BOOL accepted = VARIANT_FALSE;
    ASSERT_EQ(client->init(&accepted), S_OK);
    EXPECT_EQ(accepted, VARIANT_TRUE);
    ASSERT_EQ(client->Wt(-1), S_OK);

    ASSERT_EQ(client->absMoveXY(10.0, -5.0, &accepted), S_OK);
    EXPECT_EQ(accepted, VARIANT_TRUE);
    VARIANT_BOOL moving = VARIANT_FALSE;
    ASSERT_EQ(client->get_isMoving(&moving), S_OK);
    ASSERT_EQ(client->absMoveX(0.0, &accepted), S_OK);
    if (moving == VARIANT_TRUE) {
        EXPECT_EQ(accepted, VARIANT_FALSE) << "refused while the table moves";
    }
    ASSERT_EQ(client->Wt(-1), S_OK);
    ASSERT_TRUE(runUntil([&] { return sink->events.size() >= 4; }));
    double x = 0.0, y = 0.0;
    ASSERT_EQ(client->get_curPosX(&x), S_OK);
    ASSERT_EQ(client->get_curPosY(&y), S_OK);
    EXPECT_NEAR(x, 10.0, 1e-6);
    EXPECT_NEAR(y, -5.0, 1e-6);

    ASSERT_EQ(client->absVelMoveT(30.0, 50.0, -1.0, &accepted), S_OK);
    ASSERT_EQ(client->Wt(-1), S_OK);
    double t = 0.0;
    ASSERT_EQ(client->get_curPosT(&t), S_OK);
    EXPECT_NEAR(t, 30.0, 1e-6);
    table->postDeviceOn();
    table->postDeviceOff();
    ASSERT_TRUE(runUntil([&] { return sink->events.size() >= 8; })) << sink->events.size();
    EXPECT_EQ(sink->events, (std::vector<std::string>{"XAxisMoving", "YAxisMoving", "XAxisStopped", "YAxisStopped",
                                                      "TAxisMoving", "TAxisStopped", "WaferDeviceOn",
                                                      "WaferDeviceOff"}));
    EXPECT_EQ(sink->offGui, 0);

    // An identifier outside the map raises nothing and the pump goes on.
    table->events().push(42);
    table->events().push(-1);
    table->postDeviceOn();
    ASSERT_TRUE(runUntil([&] { return sink->events.size() >= 9; }));
    EXPECT_EQ(sink->events.back(), "WaferDeviceOn");

    VARIANT_BOOL killed = VARIANT_FALSE;
    ASSERT_EQ(client->kill(&killed), S_OK);
    EXPECT_EQ(killed, VARIANT_TRUE);
    comrt::unadvise(client.get(), _IWaferDeviceEvents::iid, cookie);

    // The table goes first: the wrapper the client still holds is unbound from then on.
    table.reset();
    ASSERT_EQ(client->get_curPosX(&x), S_OK);
    EXPECT_EQ(x, -999999.0);
    ASSERT_EQ(client->absMoveX(1.0, &accepted), S_OK);
    EXPECT_EQ(accepted, VARIANT_FALSE);
}

TEST_F(WaferDeviceAcceptance, AnUnboundTableWrapperAnswersFalseAndTheUnboundPosition)
{
    // Catches an unbound wrapper that fails, crashes or reports a position.
    ComPtr<IWaferDevice> client;
    ASSERT_EQ(CoCreateInstance(CLSID_WaferDevice, nullptr, CLSCTX_ALL, IWaferDevice::iid, client.putVoid()), S_OK);
    double position = 0.0;
    for (auto get : {&IWaferDevice::get_curPosX, &IWaferDevice::get_curPosY, &IWaferDevice::get_curPosT}) {
        ASSERT_EQ((client.get()->*get)(&position), S_OK);
        EXPECT_EQ(position, -999999.0);
    }
    VARIANT_BOOL answer = VARIANT_TRUE;
    ASSERT_EQ(client->absMoveXY(1.0, 2.0, &answer), S_OK);
    EXPECT_EQ(answer, VARIANT_FALSE);
    answer = VARIANT_TRUE;
    ASSERT_EQ(client->get_isMoving(&answer), S_OK);
    EXPECT_EQ(answer, VARIANT_FALSE);
    EXPECT_EQ(client->Wt(-1), S_OK);
    EXPECT_EQ(client->absMoveX(0.0, nullptr), E_POINTER);
}

}  // namespace
