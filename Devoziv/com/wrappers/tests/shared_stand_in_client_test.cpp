// The stand-in I/O boards and motion controller are one per process: a client that loads
// the real server library and calls the stand-ins directly (as the diagnostics and service
// screens do) sees the state the server makes, and the server sees the state it makes.

#include "client_fixture.h"
#include "com/devoziv_lib.h"
#include "comrt/variant.h"
#include "comrt/com_ptr.h"
#include "device_sinks.h"
#include "dio/test_hooks.h"
#include "motion/acsc.h"
#include "motion/test_hooks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using comrt::ComPtr;

namespace {

using equipmenttest::kEmergencyStopSensor;
using equipmenttest::kHeadYAxis;
using equipmenttest::kMainAirEffector;

// The controller on Ethernet that the server's card 0 is (address and port of the machine).
constexpr const char* kControllerAddress = "10.0.0.100";
constexpr int32_t kLldHardware = 0;

class SecondHalfRepairAcceptanceStandIns : public equipmenttest::ServerLibraryTest {
protected:
    void SetUp() override
    {
        ServerLibraryTest::SetUp();
        if (HasFatalFailure()) return;
        m_equipment = startedEquipment();
        ASSERT_TRUE(m_equipment);
        ASSERT_EQ(m_equipment->get_LLDConfig(m_config.put()), S_OK);
        ASSERT_TRUE(m_config);
    }
    void TearDown() override
    {
        m_config = nullptr;
        m_equipment = nullptr;
        ServerLibraryTest::TearDown();
    }

    // Every port image of every board, as the direct calls see them.
    static std::vector<uint32_t> portImages()
    {
        std::vector<uint32_t> images;
        for (int32_t b = 0; b < dio::hooks::kBoardCount; ++b)
            for (int32_t p = 0; p < dio::hooks::kPortCount; ++p) images.push_back(dio::hooks::port(b, p));
        return images;
    }
    static void setAllPorts(uint32_t pattern)
    {
        for (int32_t b = 0; b < dio::hooks::kBoardCount; ++b)
            for (int32_t p = 0; p < dio::hooks::kPortCount; ++p) dio::hooks::setPort(b, p, pattern);
    }

    ComPtr<IEquipment> m_equipment;
    ComPtr<ILLDConfigurator> m_config;
};

TEST_F(SecondHalfRepairAcceptanceStandIns, TheServerAndADirectCallSeeOneIoBoardState)
{
    // Catches a second copy of the I/O boards in the process: the server's output never
    // reaches the port the client reads, or the client's input never reaches the server.
    // The main air and the emergency stop on the I/O boards' task calls, stored; the
    // equipment started again takes them.
    auto onBoards = [&](int32_t id, auto getter, auto device) {
        ASSERT_EQ(m_config->put_ObjectType(static_cast<enLLDObj>(id), static_cast<enLLDObjType>(kLldHardware)), S_OK);
        ASSERT_EQ((m_config.get()->*getter)(static_cast<enLLDObj>(id), device.put()), S_OK);
        ASSERT_TRUE(device);
        ComPtr<IParams> params;
        ASSERT_EQ(device->get_GeneralParList(params.put()), S_OK);
        ComPtr<IParameter> vendor;
        ASSERT_EQ(params->Find(comrt::Bstr("Board Vendor").get(), vendor.put()), S_OK);
        ASSERT_TRUE(vendor);
        ASSERT_EQ(vendor->put_Val(comrt::Bstr("National Instruments MX").get()), S_OK);
        ASSERT_EQ(params->Save(), S_OK);
        ASSERT_EQ(m_config->Save(static_cast<enLLDObj>(id)), S_OK);
    };
    ASSERT_NO_FATAL_FAILURE(onBoards(kMainAirEffector, &ILLDConfigurator::getEffector, ComPtr<IEff>()));
    ASSERT_NO_FATAL_FAILURE(onBoards(kEmergencyStopSensor, &ILLDConfigurator::getSensor, ComPtr<ISen>()));
    m_config = nullptr;
    m_equipment = nullptr;
    m_equipment = startedEquipment();
    ASSERT_TRUE(m_equipment);
    ASSERT_EQ(m_equipment->get_LLDConfig(m_config.put()), S_OK);

    ComPtr<IEff> air;
    ASSERT_EQ(m_config->getEffector(static_cast<enLLDObj>(kMainAirEffector), air.put()), S_OK);
    ASSERT_TRUE(air);
    ASSERT_EQ(air->put_settlingTime(0), S_OK);
    VARIANT_BOOL ok = VARIANT_FALSE;

    // The server switches the output: the client's read of the boards changes with it.
    ASSERT_EQ(air->off(&ok), S_OK);
    ASSERT_EQ(air->Wt(10000), S_OK);
    const std::vector<uint32_t> offImages = portImages();
    const int64_t writes = dio::hooks::callCount("DAQmxWriteDigitalLines");
    ASSERT_EQ(air->on(&ok), S_OK);
    ASSERT_EQ(ok, VARIANT_TRUE);
    ASSERT_EQ(air->Wt(10000), S_OK);
    EXPECT_GT(dio::hooks::callCount("DAQmxWriteDigitalLines"), writes) << "the server's write is not in this copy";
    EXPECT_NE(portImages(), offImages);
    ASSERT_EQ(air->off(&ok), S_OK);
    ASSERT_EQ(air->Wt(10000), S_OK);
    EXPECT_EQ(portImages(), offImages);

    // The client drives the inputs: the server's sensor reads them.
    ComPtr<ISen> stop;
    ASSERT_EQ(m_config->getSensor(static_cast<enLLDObj>(kEmergencyStopSensor), stop.put()), S_OK);
    ASSERT_TRUE(stop);
    VARIANT_BOOL low = VARIANT_FALSE;
    VARIANT_BOOL high = VARIANT_FALSE;
    setAllPorts(0);
    ASSERT_EQ(stop->isOn(&low), S_OK);
    setAllPorts(0xFFFFFFFFu);
    ASSERT_EQ(stop->isOn(&high), S_OK);
    EXPECT_NE(low, high) << "the server's sensor does not read the lines the client set";
    setAllPorts(0);
}

TEST_F(SecondHalfRepairAcceptanceStandIns, TheServerAndADirectCallSeeOneMotionControllerState)
{
    // Catches a second copy of the motion controller in the process: the client's handle
    // reads another axis position than the server moved to, or the server does not see
    // the client's move.
    motion::hooks::ScopedCallLog recordedCalls;
    ASSERT_EQ(m_config->put_ObjectType(static_cast<enLLDObj>(kHeadYAxis), static_cast<enLLDObjType>(kLldHardware)),
              S_OK);
    ComPtr<IAxis> y;
    ASSERT_EQ(m_config->getAxis(static_cast<enLLDObj>(kHeadYAxis), y.put()), S_OK);
    ASSERT_TRUE(y);
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(y->init(&ok), S_OK);
    ASSERT_EQ(y->Wt(30000), S_OK);

    motion::hooks::clearCallLog();
    double start = 0;
    ASSERT_EQ(y->get_curPos(&start), S_OK);
    const double target = start + 2.0;
    ASSERT_EQ(y->absMove(target, &ok), S_OK);
    ASSERT_EQ(ok, VARIANT_TRUE);
    ASSERT_EQ(y->Wt(30000), S_OK);
    // The server's move is in this copy's call log, with the controller's axis number.
    int32_t axis = -1;
    for (const auto& call : motion::hooks::callLog())
        if (call.name == "acsc_ToPoint" && call.card == 0) axis = std::stoi(call.args.substr(call.args.find(',') + 1));
    ASSERT_GE(axis, 0) << "the server's move is not in this copy";

    // The client's own handle on the same controller reads the server's position.
    ACSC_HANDLE handle = acsc_OpenCommEthernet(kControllerAddress, ACSC_SOCKET_STREAM_PORT);
    ASSERT_NE(handle, ACSC_INVALID);
    double feedback = 0;
    ASSERT_NE(acsc_GetFPosition(handle, axis, &feedback, nullptr), 0);
    double serverPosition = 0;
    ASSERT_EQ(y->get_curPos(&serverPosition), S_OK);
    EXPECT_NEAR(feedback, serverPosition, 1e-6);
    EXPECT_NE(feedback, 0.0);

    // The client moves the axis: the server reads the new position.
    const double moved = feedback - 1.0;
    ASSERT_NE(acsc_ToPoint(handle, 0, axis, moved, nullptr), 0);
    ASSERT_TRUE(runUntil([&] {
        double now = 0;
        return acsc_GetFPosition(handle, axis, &now, nullptr) != 0 && std::abs(now - moved) < 1e-6;
    }));
    ASSERT_EQ(y->get_curPos(&serverPosition), S_OK);
    EXPECT_NEAR(serverPosition, moved, 1e-6);
    acsc_CloseComm(handle);
}

}  // namespace
