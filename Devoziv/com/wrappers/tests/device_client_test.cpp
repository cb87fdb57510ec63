// The machine's axes, sensors and effectors as the operator program meets them: listed by
// the device configuration, driven through their wrappers in the real server library, and
// their events delivered on the Qt GUI thread.

#include "client_fixture.h"
#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"
#include "comrt/variant.h"
#include "device_sinks.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

using comrt::ComPtr;
using equipmenttest::AxisSink;
using equipmenttest::Connected;
using equipmenttest::EffSink;
using equipmenttest::SenSink;
using Names = std::vector<std::string>;

namespace {

using equipmenttest::kEmergencyStopSensor;
using equipmenttest::kHeadYAxis;
using equipmenttest::kMainAirEffector;
using equipmenttest::kMainAirPressure;

class DeviceFactoryAcceptanceDevices : public equipmenttest::ServerLibraryTest {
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

    static std::vector<int32_t> ids(HRESULT (ILLDConfigurator::*all)(VARIANT*), ILLDConfigurator* config)
    {
        comrt::Variant v;
        EXPECT_EQ((config->*all)(v.put()), S_OK);
        std::vector<int32_t> out;
        if (v.get()->vt != (VT_ARRAY | VT_I4)) return out;
        int32_t hi = -1;
        SafeArrayGetUBound(v.get()->parray, 1, &hi);
        for (int32_t i = 0; i <= hi; ++i) {
            int32_t x = 0;
            SafeArrayGetElement(v.get()->parray, &i, &x);
            out.push_back(x);
        }
        return out;
    }
    ComPtr<IAxis> axis(int32_t id)
    {
        ComPtr<IAxis> p;
        EXPECT_EQ(m_config->getAxis(static_cast<enLLDObj>(id), p.put()), S_OK);
        return p;
    }
    ComPtr<ISen> sensor(int32_t id)
    {
        ComPtr<ISen> p;
        EXPECT_EQ(m_config->getSensor(static_cast<enLLDObj>(id), p.put()), S_OK);
        return p;
    }
    ComPtr<IEff> effector(int32_t id)
    {
        ComPtr<IEff> p;
        EXPECT_EQ(m_config->getEffector(static_cast<enLLDObj>(id), p.put()), S_OK);
        return p;
    }
    std::string objectName(int32_t id)
    {
        comrt::Bstr name;
        EXPECT_EQ(m_config->get_objectName(static_cast<enLLDObj>(id), name.put()), S_OK);
        return name.utf8();
    }
    template <class I, class T>
    static T get(I* object, HRESULT (I::*member)(T*))
    {
        T value{};
        EXPECT_EQ((object->*member)(&value), S_OK);
        return value;
    }

    ComPtr<IEquipment> m_equipment;
    ComPtr<ILLDConfigurator> m_config;
};

TEST_F(DeviceFactoryAcceptanceDevices, EveryListedDeviceComesOnceAsAWrapperOfItsOwnKindOnly)
{
    // Catches a device missing from its getter, one handed out by another kind's getter, a
    // new wrapper per request, and a sensor or effector that is not the one listed.
    const auto axes = ids(&ILLDConfigurator::GetAllAxesID, m_config.get());
    const auto sensors = ids(&ILLDConfigurator::GetAllSensorsID, m_config.get());
    const auto effectors = ids(&ILLDConfigurator::GetAllEffectorsID, m_config.get());
    ASSERT_EQ(axes.size(), 13u);
    ASSERT_EQ(sensors.size(), 54u);
    ASSERT_EQ(effectors.size(), 66u);

    std::set<IUnknown*> seen;
    for (int32_t id : axes) {
        ComPtr<IAxis> a = axis(id);
        ASSERT_TRUE(a) << "axis " << id;
        EXPECT_EQ(axis(id).get(), a.get()) << "axis " << id << " got a second wrapper";
        EXPECT_FALSE(sensor(id)) << id;
        EXPECT_FALSE(effector(id)) << id;
        seen.insert(a.get());
    }
    for (int32_t id : sensors) {
        ComPtr<ISen> s = sensor(id);
        ASSERT_TRUE(s) << "sensor " << id;
        EXPECT_EQ(sensor(id).get(), s.get()) << "sensor " << id << " got a second wrapper";
        comrt::Bstr name;
        ASSERT_EQ(s->get_Name(name.put()), S_OK);
        EXPECT_EQ(name.utf8(), objectName(id));
        EXPECT_FALSE(axis(id)) << id;
        EXPECT_FALSE(effector(id)) << id;
        seen.insert(s.get());
    }
    for (int32_t id : effectors) {
        ComPtr<IEff> e = effector(id);
        ASSERT_TRUE(e) << "effector " << id;
        EXPECT_EQ(effector(id).get(), e.get()) << "effector " << id << " got a second wrapper";
        EXPECT_FALSE(axis(id)) << id;
        EXPECT_FALSE(sensor(id)) << id;
        seen.insert(e.get());
    }
    EXPECT_EQ(seen.size(), axes.size() + sensors.size() + effectors.size()) << "two devices share a wrapper";

    for (int32_t bad : {-1, 39, 138, 100000}) {
        IAxis* a = reinterpret_cast<IAxis*>(0x10);
        ISen* s = reinterpret_cast<ISen*>(0x10);
        IEff* e = reinterpret_cast<IEff*>(0x10);
        EXPECT_EQ(m_config->getAxis(static_cast<enLLDObj>(bad), &a), S_OK);
        EXPECT_EQ(m_config->getSensor(static_cast<enLLDObj>(bad), &s), S_OK);
        EXPECT_EQ(m_config->getEffector(static_cast<enLLDObj>(bad), &e), S_OK);
        EXPECT_EQ(a, nullptr) << bad;
        EXPECT_EQ(s, nullptr) << bad;
        EXPECT_EQ(e, nullptr) << bad;
    }
}

TEST_F(DeviceFactoryAcceptanceDevices, AnAxisMoveReportsItsEventsOnTheGuiThreadOnlyWhileItRunsEvents)
{
    // Catches events fired on the pump's thread, out of order, lost, or delivered while the
    // GUI thread is blocked in a call; a refused move that still moves or reports.
    ComPtr<IAxis> y = axis(kHeadYAxis);
    ASSERT_TRUE(y);
    Connected<AxisSink, _IAxisEvents> sink(y.get());
    // Quick simulated moves: the time a move takes comes from the axis's own parameters.
    ASSERT_EQ(y->put_acc(20000.0), S_OK);
    ASSERT_EQ(y->put_decel(20000.0), S_OK);
    EXPECT_EQ(get(y.get(), &IAxis::get_acc), 20000.0);
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(y->init(&ok), S_OK);
    ASSERT_EQ(ok, VARIANT_TRUE);
    ASSERT_EQ(y->Wt(10000), S_OK);
    ASSERT_EQ(get(y.get(), &IAxis::isInit), VARIANT_TRUE);
    runFor(std::chrono::milliseconds(100));
    sink.log().names.clear();

    const double start = get(y.get(), &IAxis::get_curPos);
    const double target = start + 2.0;
    ASSERT_EQ(y->absMove(target, &ok), S_OK);
    ASSERT_EQ(ok, VARIANT_TRUE);
    ASSERT_EQ(y->Wt(10000), S_OK);
    EXPECT_EQ(get(y.get(), &IAxis::isMoving), VARIANT_FALSE);
    EXPECT_TRUE(sink.log().names.empty()) << "an event reached the client while it waited in Wt";
    ASSERT_TRUE(runUntil([&] { return sink.log().names.size() >= 2; }));
    EXPECT_EQ(sink.log().names, (Names{"AxisMoving", "AxisStopped"}));
    EXPECT_EQ(sink.log().offGui, 0);
    EXPECT_NEAR(get(y.get(), &IAxis::get_curPos), target, 1e-6);
    EXPECT_EQ(get(y.get(), &IAxis::get_tarpos), target);

    // Beyond the travel: refused, nothing moves, nothing is reported.
    sink.log().names.clear();
    const double travel = get(y.get(), &IAxis::get_travel);
    ASSERT_EQ(y->absMove(travel + 10.0, &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_FALSE);
    runFor(std::chrono::milliseconds(200));
    EXPECT_TRUE(sink.log().names.empty());
    EXPECT_NEAR(get(y.get(), &IAxis::get_curPos), target, 1e-6);

    // A refused parameter leaves the old value and the call answers with the refusal.
    const double before = get(y.get(), &IAxis::get_vel);
    EXPECT_EQ(y->put_vel(0.0), E_FAIL);
    EXPECT_EQ(get(y.get(), &IAxis::get_vel), before);
    EXPECT_GT(before, 0.0);
}

TEST_F(DeviceFactoryAcceptanceDevices, AnEffectorSwitchesOnAndOffAndRefusesASwitchWhileSettling)
{
    // Catches a switch that does not reach the output, events lost or reordered, and a
    // write during the settling time that is taken instead of refused.
    ComPtr<IEff> air = effector(kMainAirEffector);
    ASSERT_TRUE(air);
    Connected<EffSink, _IEffEvents> sink(air.get());
    ASSERT_EQ(air->put_settlingTime(1000), S_OK);  // long beside the next two calls
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(air->on(&ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    EXPECT_EQ(get(air.get(), &IEff::get_Val), 1.0);
    ASSERT_EQ(get(air.get(), &IEff::isBusy), VARIANT_TRUE) << "settling";
    ASSERT_EQ(air->off(&ok), S_OK);
    EXPECT_EQ(ok, VARIANT_FALSE) << "a switch while settling was taken";
    EXPECT_EQ(get(air.get(), &IEff::get_Val), 1.0);

    ASSERT_EQ(air->Wt(5000), S_OK);
    ASSERT_EQ(air->off(&ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    EXPECT_EQ(get(air.get(), &IEff::get_Val), 0.0);
    ASSERT_TRUE(runUntil([&] { return sink.log().names.size() >= 2; }));
    runFor(std::chrono::milliseconds(100));
    EXPECT_EQ(sink.log().names, (Names{"EffectorOn", "EffectorOff"}));
    EXPECT_EQ(sink.log().offGui, 0);
}

TEST_F(DeviceFactoryAcceptanceDevices, ASensorReadsItsCalibratedValueAndKeepsItsStoredSettings)
{
    // Catches a value read without the calibration, a slope put that loses the offset, a
    // threshold compared the wrong way, and puts that are not stored.
    ComPtr<ISen> pressure = sensor(kMainAirPressure);
    ComPtr<ISen> estop = sensor(kEmergencyStopSensor);
    ASSERT_TRUE(pressure && estop);
    EXPECT_EQ(get(pressure.get(), &ISen::isAnalog), VARIANT_TRUE);
    EXPECT_EQ(get(estop.get(), &ISen::isAnalog), VARIANT_FALSE);
    EXPECT_EQ(get(estop.get(), &ISen::get_Val), 0.0);
    EXPECT_EQ(get(estop.get(), &ISen::isOn), VARIANT_FALSE);

    ASSERT_EQ(pressure->put_calibrationOffset(2.5), S_OK);
    ASSERT_EQ(pressure->put_calibrationSlope(3.0), S_OK);
    EXPECT_EQ(get(pressure.get(), &ISen::get_calibrationOffset), 2.5) << "the slope put lost the offset";
    EXPECT_EQ(get(pressure.get(), &ISen::get_Val), 2.5) << "raw 0 x slope + offset";
    struct Row {
        double threshold;
        VARIANT_BOOL on;
    };
    for (const Row& row : {Row{2.0, VARIANT_TRUE}, Row{2.5, VARIANT_FALSE}, Row{3.0, VARIANT_FALSE}}) {
        ASSERT_EQ(pressure->put_threshold(row.threshold), S_OK);
        EXPECT_EQ(get(pressure.get(), &ISen::isOn), row.on) << "threshold " << row.threshold;
    }
    ASSERT_EQ(pressure->put_averagingTime(25), S_OK);

    // A new session reads what the puts stored.
    pressure = nullptr;
    estop = nullptr;
    m_config = nullptr;
    m_equipment = nullptr;  // one session at a time
    m_equipment = startedEquipment();
    ASSERT_EQ(m_equipment->get_LLDConfig(m_config.put()), S_OK);
    pressure = sensor(kMainAirPressure);
    ASSERT_TRUE(pressure);
    EXPECT_EQ(get(pressure.get(), &ISen::get_calibrationSlope), 3.0);
    EXPECT_EQ(get(pressure.get(), &ISen::get_calibrationOffset), 2.5);
    EXPECT_EQ(get(pressure.get(), &ISen::get_threshold), 3.0);
    EXPECT_EQ(get(pressure.get(), &ISen::get_averagingTime), 25);
}

TEST_F(DeviceFactoryAcceptanceDevices, DevicesHeldPastTheSessionAnswerTheirDetachedValuesAndNeverReachIt)
{
    // Catches wrappers that still reach devices of a closed session (a crash or a move on
    // a freed object), failures where the interface gives fixed values, and pumps left
    // running after the session went.
    ComPtr<IAxis> y = axis(kHeadYAxis);
    ComPtr<ISen> pressure = sensor(kMainAirPressure);
    ComPtr<IEff> air = effector(kMainAirEffector);
    ASSERT_TRUE(y && pressure && air);
    Connected<AxisSink, _IAxisEvents> axisSink(y.get());
    std::vector<ComPtr<IParams>> lists(3);
    ASSERT_EQ(y->get_GeneralParList(lists[0].put()), S_OK);
    ASSERT_EQ(pressure->get_GeneralParList(lists[1].put()), S_OK);
    ASSERT_EQ(air->get_GeneralParList(lists[2].put()), S_OK);
    for (const auto& list : lists) {
        int32_t count = -1;
        ASSERT_TRUE(list);
        EXPECT_EQ(list->Count(&count), S_OK);
        EXPECT_GE(count, 0);
    }
    m_config = nullptr;
    m_equipment = nullptr;  // the session and its devices go

    for (const auto& list : lists) {
        int32_t count = -1;
        EXPECT_EQ(list->Count(&count), E_UNEXPECTED) << "a device's list outlived it";
    }

    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_EQ(y->absMove(1.0, &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_FALSE);
    EXPECT_EQ(get(y.get(), &IAxis::get_curPos), -1.0);
    EXPECT_EQ(get(y.get(), &IAxis::get_slowAcc), 0.0);
    EXPECT_EQ(y->put_acc(5.0), S_OK);
    EXPECT_EQ(y->Wt(1000), S_OK);
    EXPECT_EQ(y->setInit(VARIANT_TRUE), E_UNEXPECTED);
    EXPECT_EQ(get(pressure.get(), &ISen::get_Val), -1.0);
    EXPECT_EQ(get(pressure.get(), &ISen::get_Type), static_cast<IOType>(-1));
    BSTR name = reinterpret_cast<BSTR>(0x10);
    EXPECT_EQ(pressure->get_Name(&name), S_OK);
    EXPECT_EQ(name, reinterpret_cast<BSTR>(0x10)) << "the name of a detached sensor was written";
    EXPECT_EQ(air->on(&ok), S_OK);
    EXPECT_EQ(ok, VARIANT_FALSE);
    EXPECT_EQ(get(air.get(), &IEff::get_Val), -1.0);
    double minVal = 7.0;
    EXPECT_EQ(air->get_minVal(&minVal), E_UNEXPECTED);
    EXPECT_EQ(minVal, 7.0);
    runFor(std::chrono::milliseconds(100));
    EXPECT_TRUE(axisSink.log().names.empty());
}

TEST_F(DeviceFactoryAcceptanceDevices, TheServerCanUnloadOnceTheClientReleasedItsDevices)
{
    // Catches device wrappers or pumps that keep the server alive after the last release.
    {
        ComPtr<IAxis> y = axis(kHeadYAxis);
        ComPtr<ISen> s = sensor(kEmergencyStopSensor);
        ComPtr<IEff> e = effector(kMainAirEffector);
        ASSERT_TRUE(y && s && e);
        Connected<EffSink, _IEffEvents> sink(e.get());
        VARIANT_BOOL ok = VARIANT_FALSE;
        ASSERT_EQ(e->on(&ok), S_OK);
        ASSERT_TRUE(runUntil([&] { return !sink.log().names.empty(); }));
    }
    m_config = nullptr;
    m_equipment = nullptr;
    auto canUnload = reinterpret_cast<HRESULT (*)()>(dlsym(m_server, "DllCanUnloadNow"));
    ASSERT_NE(canUnload, nullptr);
    EXPECT_EQ(canUnload(), S_OK);
}

}  // namespace
