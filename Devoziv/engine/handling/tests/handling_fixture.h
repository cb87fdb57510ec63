#pragma once
// The flipper and the preciser on the simulated machine: a session on a temporary data
// root (from the client fixture, with the Qt GUI thread as the client's apartment), the
// stations of the root's bonder, and the bonder's face made in this process. Every write
// of a simulated output is recorded with its time.

#include "client_fixture.h"
#include "com/devoziv_lib_classes.h"
#include "comrt/com_ptr.h"
#include "engine/db/bonder.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/db/station_devices.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/devices/io/effector.h"
#include "engine/devices/io/output_log.h"
#include "engine/devices/io/sensor.h"
#include "in_process_server.h"
#include "win/clock.h"
#include "win/timescale.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace handlingtest {

constexpr const char* kSpeedOutput = "Flipper Speed Rotation Effector";
constexpr const char* kDirectionOutput = "Flipper Direct Rotation Effector";

class HandlingTest : public equipmenttest::GuiClientTest {
protected:
    void SetUp() override
    {
        GuiClientTest::SetUp();
        m_classes.add({&CLSID_Bonder});
        m_session = std::make_unique<EquipmentSession>();
        ASSERT_NE(m_session->root(), nullptr);
        ASSERT_NE(bonder().m_flipper, nullptr);
        ASSERT_NE(bonder().m_preciser, nullptr);
        // The machine's own configuration: the flipper's binding makes its rotation
        // outputs settle at once, so a train's edges follow each other without a refusal.
        for (int32_t id : {LLD_O_EFF_FLIPPER_SPEED_ROTATION, LLD_O_EFF_FLIPPER_DIRECT_ROTATION}) {
            eff* output = held(factory().getEffector(id));
            ASSERT_NE(output, nullptr);
            ASSERT_TRUE(output->isPulseOutput());
            ASSERT_EQ(output->wt(10000), 1);
        }
    }
    void TearDown() override
    {
        for (sysObj* device : std::exchange(m_held, {})) device->Forget();
        if (m_session) m_session->destroy();
        m_session.reset();
    }

    // Closes the session and opens the stored machine again (devices read back from the
    // database, as at a restart). The held devices are given back first.
    void reopenSession()
    {
        for (sysObj* device : std::exchange(m_held, {})) device->Forget();
        m_session->destroy();
        m_session.reset();
        m_session = std::make_unique<EquipmentSession>();
        ASSERT_NE(m_session->root(), nullptr);
    }

    Equipment& root() { return *m_session->root(); }
    LLDObjFactory& factory() { return *dynamic_cast<LLDObjFactory*>(root().getLLDObjFactory()); }
    Bonder& bonder() { return *dynamic_cast<Bonder*>(root().m_bonder); }
    Flipper& flipper() { return *bonder().m_flipper; }
    Preciser& preciser() { return *bonder().m_preciser; }

    // A device of the factory, given back at the end of the test.
    template <class Device>
    Device* held(Device* device)
    {
        if (device) m_held.push_back(device);
        return device;
    }
    eff* effector(int32_t id) { return held(factory().getEffector(id)); }
    sensor* input(int32_t id) { return held(factory().getSensor(id)); }

    // The values written to an output since the log was cleared, in order.
    std::vector<double> valuesOf(const std::string& name) const
    {
        std::vector<double> out;
        for (const auto& w : m_outputs.writesOf(name)) out.push_back(w.value);
        return out;
    }

    // Runs the GUI thread's events until done holds (bounded).
    static bool eventually(const std::function<bool()>& done) { return runUntil(done); }

    win::ScopedTimeScale m_scale{0.2};
    equipmenttest::InProcessClasses m_classes;
    std::unique_ptr<EquipmentSession> m_session;
    engine::OutputLogRecorder m_outputs;

private:
    std::vector<sysObj*> m_held;
};

}  // namespace handlingtest
