// The persistent layout of the sensor and effector classes, and what a stored device
// is when it is read back.

#include "engine/devices/io/hw_binding.h"
#include "engine/devices/io/hw_effector.h"
#include "engine/devices/io/hw_sensor.h"
#include "engine/devices/io/sim_effector.h"
#include "engine/devices/io/sim_sensor.h"
#include "engine/root/schema.h"
#include "engine/testing/engine_db_fixture.h"
#include "io_fixture.h"

#include <map>

namespace engine::test {
namespace {

class IoSchema : public BasicEngineDbTest<IoTest> {
protected:
    IoSchema() : BasicEngineDbTest("quivra-devices", kCaptureNone) {}

    // Stores obj deeply, drops it and gives its identifier.
    template <class T>
    int64_t store(T* obj)
    {
        make(obj);
        EXPECT_EQ(obj->Store(3), 0);
        const int64_t id = obj->GetID();
        release(obj);
        return id;
    }
};

TEST_F(IoSchema, CatalogueOfTheSensorAndEffectorClasses)
{
    // Catches a class declared with the wrong number, base, version or member kinds, which
    // would read every stored device wrongly.
    struct Row {
        uint16_t no;
        const char* name;
        uint16_t base, version;
        const char* kinds;
        int firstQueryNo;
        bool creator;
    };
    const Row rows[] = {
        {123, "sensor", 100, 1, "diddddeEe", 1, false},
        {124, "eff", 100, 2, "idddddEsife", 0, false},
        {125, "simSen", 123, 1, "", -1, true},
        {126, "hwSen", 123, 1, "", -1, true},
        {127, "simEff", 124, 2, "", -1, true},
        {128, "hwEff", 124, 2, "", -1, true},
    };
    const std::map<odb::Kind, char> letter = {
        {odb::Kind::Double, 'd'}, {odb::Kind::String, 's'}, {odb::Kind::Int, 'i'},
        {odb::Kind::Flag, 'f'}, {odb::Kind::Enum, 'e'}, {odb::Kind::Embedded, 'E'}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const odb::ClassInfo* ci = odb::Registry::instance().find(row.no);
        ASSERT_NE(ci, nullptr);
        EXPECT_EQ(ci->name, row.name);
        EXPECT_EQ(ci->baseNo, row.base);
        EXPECT_EQ(ci->version, row.version);
        EXPECT_EQ(ci->create != nullptr, row.creator);
        std::string kinds;
        for (size_t i = 0; i < ci->members.size(); ++i) {
            kinds += letter.at(ci->members[i].kind);
            EXPECT_EQ(ci->members[i].queryNo, row.firstQueryNo + static_cast<int>(i));
        }
        EXPECT_EQ(kinds, row.kinds);
    }
}

TEST_F(IoSchema, StoredHardwareSensorReadsBackWithItsBindingAndStartsFromActivate)
{
    // Catches a lost member, a lost hardware binding, or a loaded sensor that does not
    // watch the input it is bound to.
    int64_t id = 0;
    {
        auto* s = new hwSen;
        s->setName("Bond Head Contact");
        s->setThreshold(2.5);
        s->setAveragingTime(7);
        s->setCalibrationSlope(3.0);
        s->setCalibrationOffset(-1.0);
        s->m_minVal = -5.0;
        s->m_maxVal = 5.0;
        findParameter(s->generalParList(), kPortNumber)->m_value = 2;
        findParameter(s->generalParList(), kBitNumber)->m_value = 5;
        id = store(s);
    }
    reopen();
    hwSen* s = load<hwSen>(id);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getName().str(), "Bond Head Contact");
    EXPECT_EQ(s->threshold(), 2.5);
    EXPECT_EQ(s->averagingTime(), 7);
    EXPECT_EQ(s->calibrationSlope(), 3.0);
    EXPECT_EQ(s->calibrationOffset(), -1.0);
    EXPECT_EQ(s->minVal(), -5.0);
    EXPECT_EQ(s->maxVal(), 5.0);
    EXPECT_EQ(s->mode(), 1);
    EXPECT_EQ(s->type(), IO_TYPE_DIGITAL);
    const HwBinding b = readBinding(s->generalParList());
    EXPECT_EQ(b.port, 2);
    EXPECT_EQ(b.bit, 5);
    EXPECT_EQ(b.vendor, "ACSC");
    EXPECT_TRUE(s->hasThread());
    EXPECT_EQ(takeEvents(s->events(), 2), (std::vector<int32_t>{0, 2}));
    motion::hooks::controller(0).setInput(0, 0, true);
    motion::hooks::controller(0).setInput(2, 5, true);
    EXPECT_EQ(takeEvents(s->events(), 2), (std::vector<int32_t>{1, 2})) << "it watches port 2 bit 5";
    release(s);
}

TEST_F(IoSchema, AStoredHardwareSensorReadBackWhileItsInputIsOnWaitsAsOn)
{
    // Catches a sensor read back with its input already on whose wtOff answers at once
    // (a wafer limit monitor then lifts and restores the limit faults without end), or one
    // that answers before its watch has read the input.
    int64_t id = 0;
    {
        auto* s = new hwSen;
        s->setName("Wafer XY Limit");
        findParameter(s->generalParList(), kPortNumber)->m_value = 2;
        findParameter(s->generalParList(), kBitNumber)->m_value = 5;
        id = store(s);
    }
    reopen();
    motion::hooks::controller(0).setInput(2, 5, true);
    hwSen* s = load<hwSen>(id);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->wtOn(5000), 1);
    EXPECT_EQ(s->wtOff(0), 0) << "on: a test of offEvent times out";
    motion::hooks::controller(0).setInput(2, 5, false);
    EXPECT_EQ(takeEvents(s->events(), 2), (std::vector<int32_t>{0, 2})) << "the fall is reported";
    EXPECT_EQ(s->wtOff(5000), 1);
    EXPECT_EQ(s->wtOn(0), 0);
    release(s);
}

TEST_F(IoSchema, SensorsReadOnDemandStartNoThreadWhenLoaded)
{
    // Catches the list of on-demand sensors ignored, or its spelling loosened.
    const std::pair<const char*, bool> names[] = {
        {"Emergency Stop Sensor", false}, {"Pickup Station Vacuum Sensor", false},
        {"PickUp Station Vacuum Sensor", true}, {"Main Air Vacuum", false}};
    for (auto [name, thread] : names) {
        SCOPED_TRACE(name);
        auto* s = new hwSen;
        s->setName(name);
        const int64_t id = store(s);
        reopen();
        hwSen* loaded = load<hwSen>(id);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->hasThread(), thread);
        release(loaded);
    }
}

TEST_F(IoSchema, StoredEffectorKeepsItsSettingsAndWritesAgainAfterLoading)
{
    // Catches lost effector settings, or a loaded effector that skips its first write.
    int64_t id = 0;
    {
        auto* e = new hwEff;
        e->setName("Vacuum Valve");
        e->setSettlingTime(0);
        e->m_defaultValue = 1.0;
        e->m_ScriptName = "valve1";
        e->m_switchDelay = 30;
        e->m_switchStop = 1;
        ASSERT_EQ(e->valSet(1.0), 1);
        id = store(e);
    }
    reopen();
    hwEff* e = load<hwEff>(id);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->settlingTime(), 0);
    EXPECT_EQ(e->m_defaultValue, 1.0);
    EXPECT_EQ(e->m_ScriptName.str(), "valve1");
    EXPECT_EQ(e->switchDelay(), 30);
    EXPECT_EQ(e->switchStop(), 1);
    EXPECT_TRUE(e->hasDriver());
    motion::hooks::clearCallLog();
    ASSERT_EQ(e->valSet(0.0), 1) << "value 0.0 after loading, but the first write goes out";
    EXPECT_EQ(motion::hooks::callCount("acsc_SetOutput"), 1);
    release(e);

    auto* sim = new simEff;
    sim->setName("Simulated Valve");
    const int64_t simId = store(sim);
    reopen();
    simEff* loaded = load<simEff>(simId);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->getName().str(), "Simulated Valve");
    EXPECT_EQ(loaded->reactionSource(), nullptr);
    release(loaded);
}

}  // namespace
}  // namespace engine::test
