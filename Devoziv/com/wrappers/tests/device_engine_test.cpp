// The device wrappers with the engine in this process, for what a client cannot drive: a
// sensor's input, identifiers queued by engine threads, stations, devices that go while
// their pump still has work, and wrappers that hold no device.

#include "client_fixture.h"
#include "com/devoziv_lib_classes.h"
#include "comrt/com_ptr.h"
#include "device_sinks.h"
#include "engine/db/camera.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/devices/axes/sim_axis.h"
#include "engine/devices/axes/station.h"
#include "engine/devices/core/trajection.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/devices/io/sim_effector.h"
#include "engine/devices/io/sim_sensor.h"
#include "in_process_server.h"
#include "odb/odb.h"
#include "win/timescale.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using comrt::ComPtr;
using equipmenttest::AxisSink;
using equipmenttest::Connected;
using equipmenttest::EffSink;
using equipmenttest::SenSink;
using Names = std::vector<std::string>;

namespace {

class DeviceWrappers : public equipmenttest::GuiClientTest {
protected:
    DeviceWrappers() : GuiClientTest("devices") {}
    void SetUp() override
    {
        GuiClientTest::SetUp();
        if (HasFatalFailure()) return;
        m_classes.add({&CLSID_axis, &CLSID_Sen, &CLSID_Eff, &CLSID_Station, &CLSID_Trajection, &CLSID_Params});
    }

    template <class T>
    static ComPtr<T> created(const CLSID& clsid)
    {
        ComPtr<T> p;
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, T::iid, p.putVoid()), S_OK);
        return p;
    }
    static void drain(engine::ControllerQueue& queue)
    {
        int32_t id = 0;
        while (queue.tryTake(id)) {
        }
    }

    static bool drainedNothing(engine::ControllerQueue& queue)
    {
        int32_t id = 0;
        return !queue.tryTake(id);
    }

    equipmenttest::InProcessClasses m_classes;
};

using CalibrationAcceptanceClose = DeviceWrappers;

TEST_F(CalibrationAcceptanceClose, ASessionOnANewDatabaseLeavesNoObjectInMemoryAtItsClose)
{
    // Catches the cameras and their parameters left in memory by the back reference of a
    // new camera's format parameter, on a new database and on the one read back.
    std::vector<std::string> lines;
    std::mutex lock;
    odb::LogSink old = odb::setLogSink([&](const std::string& text) {
        std::lock_guard guard(lock);
        lines.push_back(text);
    });
    for (const char* start : {"new database", "read back"}) {
        SCOPED_TRACE(start);
        EquipmentSession session;
        ASSERT_NE(dynamic_cast<DLC*>(session.root()->m_dlc), nullptr);
        ASSERT_NE(dynamic_cast<ULC*>(session.root()->m_ulc), nullptr);
    }
    odb::setLogSink(std::move(old));
    std::lock_guard guard(lock);
    for (const std::string& line : lines) EXPECT_EQ(line.find("still in memory"), std::string::npos) << line;
}

TEST_F(DeviceWrappers, SensorEventsArriveInQueueOrderOnTheGuiThreadAndUnknownIdentifiersAreSkipped)
{
    // Catches identifiers queued before the wrapper was made being lost, a wrong event per
    // identifier, an unknown identifier that stops the pump, and firing off the GUI thread.
    EquipmentSession session;
    auto* factory = dynamic_cast<LLDObjFactory*>(session.root()->getLLDObjFactory());
    ASSERT_NE(factory, nullptr);
    sensor* estop = factory->getSensor(9);
    ASSERT_NE(estop, nullptr);
    auto* sim = dynamic_cast<simSen*>(estop);
    ASSERT_NE(sim, nullptr) << "the session's sensors are simulated";
    drain(estop->events());
    for (int32_t id : {2, 1, 7, -1, 0})
        estop->events().push(id);

    ComPtr<ISen> wrapper = ComPtr<ISen>::adopt(estop->getProxy());
    ASSERT_TRUE(wrapper);
    Connected<SenSink, _ISenEvents> sink(wrapper.get());
    ASSERT_TRUE(runUntil([&] { return sink.log().names.size() >= 3; }));
    EXPECT_EQ(sink.log().names, (Names{"SensorChanged", "SensorOn", "SensorOff"}));

    // The input rises on an engine thread.
    sink.log().names.clear();
    std::thread([sim] { sim->simValSet(1.0); }).join();
    ASSERT_TRUE(runUntil([&] { return sink.log().names.size() >= 2; }));
    EXPECT_EQ(sink.log().names, (Names{"SensorOn", "SensorChanged"}));
    VARIANT_BOOL on = VARIANT_FALSE;
    ASSERT_EQ(wrapper->isOn(&on), S_OK);
    EXPECT_EQ(on, VARIANT_TRUE);
    EXPECT_EQ(sink.log().offGui, 0);
    estop->Forget();
}

TEST_F(DeviceWrappers, AStationReadsAndSetsThePointsOfItsAxesByIndexAndMovesThem)
{
    // Catches an index taken as a point identifier, an index past the station reaching an
    // axis, and a move that does not bring the axes to their points.
    win::ScopedTimeScale fast(0.01);
    auto makeAxis = [](const char* name, double point) {
        auto a = std::make_unique<simAx>();
        a->setName(name);
        EXPECT_EQ(a->addPoint(0, 0.0), 1);
        EXPECT_EQ(a->addPoint(7, point), 1);
        return a;
    };
    auto x = makeAxis("Head X Axis", 5.0);
    auto y = makeAxis("Head Y Axis", 12.0);
    for (simAx* a : {x.get(), y.get()}) {
        ASSERT_EQ(a->init(), 1);
        ASSERT_EQ(a->wt(-1), 1);
    }
    station st;
    st.axes().add(x.get(), 7);
    st.axes().add(y.get(), 7);
    ComPtr<IStation> wrapper = ComPtr<IStation>::adopt(st.getProxy());
    ASSERT_TRUE(wrapper);

    struct Row {
        int32_t index;
        double expected;
    };
    for (const Row& row : {Row{0, 5.0}, Row{1, 12.0}, Row{2, -1.0}, Row{-1, -1.0}}) {
        double crd = 0.0;
        ASSERT_EQ(wrapper->pntCrdGet(row.index, &crd), S_OK);
        EXPECT_EQ(crd, row.expected) << "index " << row.index;
    }
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(wrapper->pntCrdSet(1, 20.0, &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    EXPECT_EQ(y->pntCrdIdIndGet(7), 20.0);
    ASSERT_EQ(wrapper->pntCrdSet(2, 30.0, &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_FALSE);

    ASSERT_EQ(wrapper->move(&ok), S_OK);
    ASSERT_EQ(ok, VARIANT_TRUE);
    ASSERT_EQ(st.wt(-1), 1);
    VARIANT_BOOL busy = VARIANT_TRUE;
    ASSERT_EQ(wrapper->isBusy(&busy), S_OK);
    EXPECT_EQ(busy, VARIANT_FALSE);
    EXPECT_EQ(x->curPosGet(), 5.0);
    EXPECT_EQ(y->curPosGet(), 20.0);
}

TEST_F(DeviceWrappers, SetInitTakesAnyNonZeroValueAsInitialisedAndTouchesNothingElse)
{
    // Catches setInit read as a VARIANT_BOOL (1 would count as false) or running the
    // device's initialisation (which moves the simulated axis to its start).
    simAx axis;
    axis.setName("Head Z Axis");
    ComPtr<IAxis> wrapper = ComPtr<IAxis>::adopt(axis.getProxy());
    ASSERT_TRUE(wrapper);
    ASSERT_EQ(axis.isInit(), 0);
    struct Row {
        VARIANT_BOOL value;
        int init;
    };
    for (const Row& row : {Row{1, 1}, Row{0, 0}, Row{VARIANT_TRUE, 1}, Row{2, 1}, Row{0, 0}}) {
        ASSERT_EQ(wrapper->setInit(row.value), S_OK);
        EXPECT_EQ(axis.isInit(), row.init) << "setInit(" << row.value << ")";
    }
    EXPECT_TRUE(drainedNothing(axis.events())) << "setInit moved the axis";
}

TEST_F(DeviceWrappers, ADeviceThatGoesWithEventsQueuedEndsItsPumpAndLeavesItsWrapperDetached)
{
    // Catches a pump that reads a freed queue or fires into a freed device, and a wrapper
    // that still reaches its device after the device went.
    auto* output = new simEff;
    output->setName("Test Effector");
    output->Remember();
    ComPtr<IEff> wrapper = ComPtr<IEff>::adopt(output->getProxy());
    ASSERT_TRUE(wrapper);
    Connected<EffSink, _IEffEvents> sink(wrapper.get());
    std::thread producer([output] {
        for (int i = 0; i < 20000; ++i)
            output->events().push(i % 3);
    });
    producer.join();
    ASSERT_TRUE(runUntil([&] { return !sink.log().names.empty(); }));
    ASSERT_GT(output->events().count(), 0u) << "nothing left queued: the case is not the one meant";
    output->Forget();  // the last hold: the effector goes with identifiers still queued

    const size_t fired = sink.log().names.size();
    runFor(std::chrono::milliseconds(100));
    EXPECT_EQ(sink.log().names.size(), fired) << "events fired after the device went";
    double value = 0.0;
    ASSERT_EQ(wrapper->get_Val(&value), S_OK);
    EXPECT_EQ(value, -1.0);
    VARIANT_BOOL ok = VARIANT_TRUE;
    ASSERT_EQ(wrapper->on(&ok), S_OK);
    EXPECT_EQ(ok, VARIANT_FALSE);
}

TEST_F(DeviceWrappers, WrappersWithoutADeviceAnswerFixedValuesAndCannotBeBoundByAnotherCaller)
{
    // Catches a wrapper without a device that fails or crashes where the interface has a
    // fixed answer, and a bound wrapper that a second _setPointer points elsewhere.
    ComPtr<IAxis> axis = created<IAxis>(CLSID_axis);
    ComPtr<ISen> sen = created<ISen>(CLSID_Sen);
    ComPtr<IEff> eff = created<IEff>(CLSID_Eff);
    ComPtr<IStation> st = created<IStation>(CLSID_Station);
    ComPtr<ITrajection> trajection = created<ITrajection>(CLSID_Trajection);
    ASSERT_TRUE(axis && sen && eff && st && trajection);

    struct Row {
        const char* name;
        std::function<HRESULT(double*)> get;
        double expected;
    };
    const Row rows[] = {
        {"IAxis::curPos", [&](double* v) { return axis->get_curPos(v); }, -1.0},
        {"IAxis::travel", [&](double* v) { return axis->get_travel(v); }, -1.0},
        {"IAxis::vel", [&](double* v) { return axis->get_vel(v); }, -1.0},
        {"IAxis::slowAcc", [&](double* v) { return axis->get_slowAcc(v); }, 0.0},
        {"IAxis::fastAcc", [&](double* v) { return axis->get_fastAcc(v); }, 0.0},
        {"IAxis::BackLashDistance", [&](double* v) { return axis->get_BackLashDistance(v); }, -1.0},
        {"IAxis::pntCrdGet", [&](double* v) { return axis->pntCrdGet(0, v); }, -1.0},
        {"ISen::Val", [&](double* v) { return sen->get_Val(v); }, -1.0},
        {"ISen::threshold", [&](double* v) { return sen->get_threshold(v); }, -1.0},
        {"ISen::calibrationSlope", [&](double* v) { return sen->get_calibrationSlope(v); }, 0.0},
        {"ISen::maxVal", [&](double* v) { return sen->get_maxVal(v); }, 0.0},
        {"IEff::Val", [&](double* v) { return eff->get_Val(v); }, -1.0},
        {"IEff::defaultValue", [&](double* v) { return eff->get_defaultValue(v); }, 0.0},
        {"IStation::pntCrdGet", [&](double* v) { return st->pntCrdGet(0, v); }, -1.0},
    };
    for (const Row& row : rows) {
        double value = 123.0;
        EXPECT_EQ(row.get(&value), S_OK) << row.name;
        EXPECT_EQ(value, row.expected) << row.name;
    }
    IOType type = IO_TYPE_DIGITAL;
    EXPECT_EQ(sen->get_Type(&type), S_OK);
    EXPECT_EQ(type, static_cast<IOType>(-1));
    int32_t id = 0;
    EXPECT_EQ(axis->pntIDGet(0, &id), S_OK);
    EXPECT_EQ(id, -1);
    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_EQ(axis->absMove(1.0, &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_FALSE);
    ok = VARIANT_TRUE;
    EXPECT_EQ(trajection->move(&ok), S_OK);
    EXPECT_EQ(ok, VARIANT_FALSE);
    EXPECT_EQ(axis->clearErrorMap(), E_UNEXPECTED);
    EXPECT_EQ(eff->Wt(10), E_UNEXPECTED);

    // Bound once by the engine; a second binding is refused and changes nothing.
    auto first = std::make_unique<simSen>();
    auto second = std::make_unique<simSen>();
    first->setThreshold(0.25);
    second->setThreshold(0.75);
    ComPtr<ISen> bound = ComPtr<ISen>::adopt(first->getProxy());
    ASSERT_TRUE(bound);
    EXPECT_EQ(bound->_setPointer(reinterpret_cast<int32_t*>(second.get())), E_UNEXPECTED);
    double threshold = 0.0;
    ASSERT_EQ(bound->get_threshold(&threshold), S_OK);
    EXPECT_EQ(threshold, 0.25);

    // A path object binds to the trajectory's face, whose move is the path's own.
    struct Path : Trajection {
        int result = 1;
        int moves = 0;
        int move() override { return ++moves, result; }
    } path;
    ASSERT_EQ(trajection->_setPointer(reinterpret_cast<int32_t*>(&path)), S_OK);
    ok = VARIANT_FALSE;
    EXPECT_EQ(trajection->move(&ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    path.result = 0;
    EXPECT_EQ(trajection->move(&ok), S_OK);
    EXPECT_EQ(ok, VARIANT_FALSE);
    EXPECT_EQ(path.moves, 2);
    trajection = nullptr;  // before the path goes
}

}  // namespace
