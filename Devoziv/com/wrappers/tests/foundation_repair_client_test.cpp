// Faults of the wrappers found by running the operator program's side against the real
// server library: wrappers that depended on the registry file after start-up, and events
// that reached nobody or ran the client's sinks off the GUI thread.

#include "client_fixture.h"
#include "com/devoziv_lib.h"
#include "com/devoziv_lib_sinks.h"
#include "comrt/com_ptr.h"
#include "comrt/registry.h"
#include "comrt/variant.h"
#include "device_sinks.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using comrt::ComPtr;
using equipmenttest::AxisSink;
using equipmenttest::Connected;

namespace {

using equipmenttest::kEmergencyStopSensor;
using equipmenttest::kHeadYAxis;
using equipmenttest::kMainAirEffector;

class FoundationRepairAcceptanceCom : public equipmenttest::ServerLibraryTest {
protected:
    HRESULT serverCall(const char* name)
    {
        auto fn = reinterpret_cast<HRESULT (*)()>(dlsym(m_server, name));
        return fn ? fn() : E_FAIL;
    }
};

TEST_F(FoundationRepairAcceptanceCom, WrappersNotMadeYetComeAfterTheRegistryFileIsRemovedOrChanged)
{
    // Catches the running server making its wrappers through the registry file: once it
    // was removed, unregistered or changed, every wrapper not made yet came back as S_OK
    // with a null pointer.
    struct Row {
        const char* name;
        std::function<void()> change;
    };
    const std::string elsewhere = "/nowhere/libDevoziv.so";
    const Row rows[] = {
        {"Removed", [&] { std::filesystem::remove(m_root.registryFile()); }},
        {"Unregistered", [&] { EXPECT_EQ(serverCall("DllUnregisterServer"), S_OK); }},
        {"PointedElsewhere",
         [&] {
             ASSERT_TRUE(comrt::updateRegistry([&](comrt::Registry& r) {
                 for (const CLSID* c : {&CLSID_Log, &CLSID_LLDConfigurator, &CLSID_axis, &CLSID_Sen, &CLSID_Eff,
                                        &CLSID_Params})
                     r.setValue("CLSID\\" + comrt::toString(*c) + "\\InprocServer32", "", elsewhere);
             }));
         }},
        {"Damaged", [&] { equipmenttest::writeFile(m_root.registryFile(), "[CLSID\n"); }},
    };
    for (const Row& r : rows) {
        ASSERT_EQ(serverCall("DllRegisterServer"), S_OK) << r.name;
        ComPtr<IEquipment> equipment = startedEquipment();
        ASSERT_TRUE(equipment) << r.name;
        r.change();

        ComPtr<ILog> log;
        EXPECT_EQ(equipment->get_Logger(log.put()), S_OK) << r.name;
        EXPECT_TRUE(log) << r.name;
        ComPtr<ILLDConfigurator> config;
        ASSERT_EQ(equipment->get_LLDConfig(config.put()), S_OK) << r.name;
        ASSERT_TRUE(config) << r.name;
        ComPtr<IAxis> axis;
        EXPECT_EQ(config->getAxis(static_cast<enLLDObj>(kHeadYAxis), axis.put()), S_OK) << r.name;
        ASSERT_TRUE(axis) << r.name;
        ComPtr<ISen> sensor;
        EXPECT_EQ(config->getSensor(static_cast<enLLDObj>(kEmergencyStopSensor), sensor.put()), S_OK) << r.name;
        EXPECT_TRUE(sensor) << r.name;
        ComPtr<IEff> effector;
        EXPECT_EQ(config->getEffector(static_cast<enLLDObj>(kMainAirEffector), effector.put()), S_OK) << r.name;
        EXPECT_TRUE(effector) << r.name;
        ComPtr<IParams> list;
        EXPECT_EQ(axis->get_GeneralParList(list.put()), S_OK) << r.name;
        EXPECT_TRUE(list) << r.name;
        double travel = 0;
        EXPECT_EQ(axis->get_travel(&travel), S_OK) << r.name;
        EXPECT_GT(travel, 0.0) << r.name << ": the wrapper reaches its axis";
    }
}

TEST_F(FoundationRepairAcceptanceCom, AxisWrapperFirstMadeOnAThreadWithoutApartmentReportsOnTheGuiThread)
{
    // Catches a wrapper whose pump was bound to the apartment of the thread that first
    // made it: made on a thread without one, it delivered nothing for the whole session
    // while Advise answered S_OK.
    ComPtr<IEquipment> equipment = startedEquipment();
    ASSERT_TRUE(equipment);
    ComPtr<ILLDConfigurator> config;
    ASSERT_EQ(equipment->get_LLDConfig(config.put()), S_OK);
    ASSERT_TRUE(config);
    ComPtr<IAxis> y;
    std::thread([&] {
        EXPECT_EQ(comrt::currentApartment(), nullptr);
        EXPECT_EQ(config->getAxis(static_cast<enLLDObj>(kHeadYAxis), y.put()), S_OK);
    }).join();
    ASSERT_TRUE(y);

    Connected<AxisSink, _IAxisEvents> sink(y.get());
    ASSERT_EQ(y->put_acc(20000.0), S_OK);
    ASSERT_EQ(y->put_decel(20000.0), S_OK);
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(y->init(&ok), S_OK);
    ASSERT_EQ(ok, VARIANT_TRUE);
    ASSERT_EQ(y->Wt(10000), S_OK);
    double pos = 0;
    ASSERT_EQ(y->get_curPos(&pos), S_OK);
    ASSERT_EQ(y->absMove(pos + 1.0, &ok), S_OK);
    ASSERT_EQ(ok, VARIANT_TRUE);
    ASSERT_EQ(y->Wt(10000), S_OK);
    ASSERT_TRUE(runUntil([&] {
        const auto& n = sink.log().names;
        return !n.empty() && n.back() == "AxisStopped";
    })) << "no event reached the client";
    EXPECT_EQ(sink.log().offGui, 0);
}

class LogSink final : public _ILogEventsSink {
public:
    HRESULT logMessage(BSTR message) override
    {
        lines.push_back(comrt::utf8FromBstr(message));
        offGui += std::this_thread::get_id() != gui;
        return S_OK;
    }
    std::vector<std::string> lines;  // touched on the GUI thread only, unless the fault is back
    std::thread::id gui = std::this_thread::get_id();
    std::atomic<int> offGui{0};
};

TEST_F(FoundationRepairAcceptanceCom, LogFireEventCalledOffTheGuiThreadRunsTheSinksOnTheGuiThread)
{
    // Catches ILog::_fireEvent running the client's sinks on the thread that calls it.
    ComPtr<IEquipment> equipment = startedEquipment();
    ASSERT_TRUE(equipment);
    ComPtr<ILog> log;
    ASSERT_EQ(equipment->get_Logger(log.put()), S_OK);
    ASSERT_TRUE(log);
    auto sink = comrt::make<LogSink>();
    uint32_t cookie = 0;
    ASSERT_EQ(comrt::advise(log.get(), _ILogEvents::iid, sink->identity(), &cookie), S_OK);

    std::atomic<bool> returned{false};
    std::thread caller([&] {
        comrt::Bstr text("12:00:00,000 - from another thread|0");
        EXPECT_EQ(log->_fireEvent(text.get()), S_OK);
        returned = true;
    });
    const bool done = runUntil([&] { return returned.load(); });
    caller.join();
    ASSERT_TRUE(done);
    EXPECT_EQ(sink->offGui.load(), 0) << "a sink ran off the GUI thread";
    bool seen = false;
    for (const auto& l : sink->lines) seen = seen || l == "12:00:00,000 - from another thread|0";
    EXPECT_TRUE(seen) << "the call returned before its sink ran";
    comrt::unadvise(log.get(), _ILogEvents::iid, cookie);
}

}  // namespace
