#pragma once
// A client that loads material on the simulated machine: the carrier client with a sink
// for the loading events, application "A" over a bond site or over a wafer whose cassette
// the enabled handler serves, the handler's sensors held, and a barcode reader on a
// pseudo-terminal that the registry file's serial-port map names.

#include "carrier_client.h"
#include "device_sinks.h"

#include "comrt/registry.h"
#include "engine/testing/pseudo_terminal_reader.h"
#include "engine/db/application.h"
#include "engine/db/cell.h"
#include "engine/db/handling_devices.h"
#include "engine/db/wafer.h"
#include "engine/db/wafer_device.h"
#include "engine/devices/core/tests/log_capture.h"
#include "engine/devices/io/sim_sensor.h"


#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace carriertest {

using enginetest::PseudoTerminalReader;

class LoadingSink final : public _IAppControllerEventsSink {
public:
    HRESULT SubstrateLoaded() override { return seen("SubstrateLoaded"); }
    HRESULT CarriersWereLoaded() override { return seen("CarriersWereLoaded"); }
    HRESULT EndOfWC() override { return seen("EndOfWC"); }
    HRESULT LoadAll() override { return seen("LoadAll"); }
    HRESULT LoadCarriers(BSTR) override { return seen("LoadCarriers"); }
    HRESULT LoadSubstrates() override { return seen("LoadSubstrates"); }
    HRESULT NewCycleStarts() override { return seen("marker"); }
    int count(const std::string& name) const { return static_cast<int>(std::count(events.begin(), events.end(), name)); }
    // The requests for material the operator program got, in order.
    std::vector<std::string> requests() const
    {
        std::vector<std::string> r;
        for (const auto& e : events)
            if (e == "LoadAll" || e == "LoadCarriers" || e == "LoadSubstrates") r.push_back(e);
        return r;
    }
    std::vector<std::string> events;

private:
    HRESULT seen(const char* name)
    {
        events.push_back(name);
        return S_OK;
    }
};

class LoadingClientTest : public CarrierClientTest {
protected:
    static constexpr double kSlotPitch = 10.0;
    static constexpr int32_t kFirstSlot = 5;
    // A controller event queued by the test after a command: once it has arrived, every
    // event the command queued has arrived before it.
    static constexpr int32_t kMarker = 29;  // NewCycleStarts

    void SetUp() override
    {
        CarrierClientTest::SetUp();
        if (HasFatalFailure()) return;
        m_classes.add({&CLSID_WCH, &CLSID_Params, &CLSID_Parameter});
        ASSERT_EQ(comrt::advise(m_controller.get(), _IAppControllerEvents::iid, m_loading->identity(), &m_cookie),
                  S_OK);
    }
    // The wafer table with its monitor (only a monitored table is parked), initialised, and
    // its load/unload station at (20, 30, 0).
    WaferDevice* monitoredTableWithStation()
    {
        WaferDevice* table = m_bonder->getWaferDevice();
        EXPECT_NE(table, nullptr);
        if (!table) return nullptr;
        EXPECT_EQ(m_factory->setObjectType(LLD_O_SEN_WAFER_XY_LIMIT, kLLDHardware), 1);
        EXPECT_EQ(table->bindDevices(), 1);
        EXPECT_EQ(table->init(nullptr), 1);
        EXPECT_EQ(table->wt(-1), 1);
        EXPECT_EQ(table->hasNoMonitor(), 0);
        m_bonder->setStationValue("Wafer Load/Unload Station X", 20.0);
        m_bonder->setStationValue("Wafer Load/Unload Station Y", 30.0);
        m_bonder->setStationValue("Wafer Load/Unload Station T", 0.0);
        return table;
    }
    void TearDown() override
    {
        if (WCH* h = handler()) {
            h->setWCHStop(1);
            h->wakeUp();
            h->wt(-1);
        }
        if (m_cookie) comrt::unadvise(m_controller.get(), _IAppControllerEvents::iid, std::exchange(m_cookie, 0));
        CarrierClientTest::TearDown();
    }

    WCH* handler() { return engine::equipmentRoot() ? dynamic_cast<WCH*>(engine::equipmentRoot()->m_wch) : nullptr; }
    static void setParam(ParList& list, const char* name, const std::string& value)
    {
        Parameter* p = list.getPar(PtString(name));
        ASSERT_NE(p, nullptr) << name;
        EXPECT_EQ(p->setValString(PtString(value)), 1) << name;
        p->Forget();
    }

    // Application "A": one bond site over multi cell MC1 of single cell SC1 with die D1.
    Application* recipe(bool withSites = true)
    {
        if (withSites) {
            EXPECT_NE(addDie("D1", "Waffle"), nullptr);
            EXPECT_EQ(m_bonder->addNewSingleCell(PtString("SC1")), 1);
            engine::Held<SC> sc(m_bonder->getSingleCellByName(PtString("SC1")));
            EXPECT_TRUE(sc);
            if (sc) {
                EXPECT_EQ(sc->addSite(PtString("D1")), 1);
            }
            EXPECT_EQ(m_bonder->addNewMultiCell(PtString("MC1")), 1);
            engine::Held<MC> mc(m_bonder->getMultiCellByName(PtString("MC1")));
            EXPECT_TRUE(mc);
            if (mc) {
                EXPECT_EQ(mc->addSite(PtString("SC1")), 1);
            }
        }
        EXPECT_EQ(m_bonder->addNewApplication(PtString("A")), 1);
        engine::Held<Application> app(m_bonder->getApplicationByName(PtString("A")));
        EXPECT_TRUE(app);
        if (!app) return nullptr;
        if (withSites) {
            EXPECT_EQ(app->addBondSite(PtString("MC1")), 1);
        }
        setParam(app->m_params, "WH Vacuum", "No");
        EXPECT_EQ(m_engine->setCurrentApplication(PtString("A")), 1);
        return m_engine->getCurrentApplication();
    }

    // Application "A" picking from wafer W1, whose cassette the enabled handler serves.
    Application* waferRecipe()
    {
        EXPECT_NE(addDie("W1", "Wafer"), nullptr);
        m_wafer = carrierOf<Wafer>("W1");
        EXPECT_NE(m_wafer, nullptr);
        if (!m_wafer) return nullptr;
        ParList& wp = m_wafer->getGeneralParList();
        setParam(wp, wafer_par::kWCHEnabled, "Yes");
        setParam(wp, wafer_par::kSlotIndex, std::to_string(kSlotPitch));
        setParam(wp, wafer_par::kFirstSlotLocation, std::to_string(kFirstSlot));
        setParam(wp, wafer_par::kWafersPerCassette, "25");
        EXPECT_EQ(m_bonder->addNewApplication(PtString("A")), 1);
        engine::Held<Application> app(m_bonder->getApplicationByName(PtString("A")));
        EXPECT_TRUE(app);
        if (!app) return nullptr;
        EXPECT_EQ(app->addPUSite(PtString("W1")), 1);
        EXPECT_EQ(m_engine->setCurrentApplication(PtString("A")), 1);
        WCH* h = handler();
        EXPECT_NE(h, nullptr);
        if (!h) return nullptr;
        setParam(h->m_params, "WCH Enabled", "Yes");
        linAx& elevator = axis(LLD_O_AXIS_ELEVATOR);
        if (!elevator.isInit()) {
            EXPECT_EQ(elevator.init(nullptr), 1);
            EXPECT_EQ(elevator.wt(-1), 1);
        }
        EXPECT_EQ(elevator.travelSet(1000.0), 1);
        EXPECT_EQ(m_engine->isWCHEnabled(), 1);
        return m_engine->getCurrentApplication();
    }
    simSen& handlerSensor(int32_t id)
    {
        auto* s = dynamic_cast<simSen*>(m_factory->getSensor(id));
        EXPECT_NE(s, nullptr) << id;
        s->Forget();  // the factory keeps its devices resident
        return *s;
    }
    // The sensor waits for its state as a hardware input does, at the value given.
    void holdSensor(int32_t id, double value)
    {
        simSen& s = handlerSensor(id);
        s.setDrivenByReactions(true);
        ASSERT_EQ(s.simValSet(value), 1);
    }

    // Runs the command through the client; 1 ended without a failure record.
    int run(HRESULT (IAppController::*member)())
    {
        EXPECT_EQ((m_controller.get()->*member)(), S_OK);
        return commandEnd();
    }
    // Every event queued so far has reached the client.
    void drained()
    {
        m_engine->queueEvent(kMarker);
        const int before = m_loading->count("marker");
        ASSERT_TRUE(runUntil([&] { return m_loading->count("marker") > before; }));
    }
    static bool logged(const engine::test::LogCapture& log, const std::vector<std::string>& parts)
    {
        for (const auto& line : log.lines()) {
            bool all = true;
            for (const auto& p : parts) all = all && line.text.find(p) != std::string::npos;
            if (all) return true;
        }
        return false;
    }
    int32_t curSlot()
    {
        int32_t slot = -1;
        EXPECT_EQ(m_controller->getCurSlot(&slot), S_OK);
        return slot;
    }
    double elevatorAt() { return position(LLD_O_AXIS_ELEVATOR); }
    // The wafer barcode as the client reads it.
    std::string clientBarcode()
    {
        comrt::Bstr code;
        EXPECT_EQ(m_controller->getWAFER_BARCODE(code.put()), S_OK);
        return comrt::utf8FromBstr(code.get());
    }

    comrt::ComPtr<LoadingSink> m_loading = comrt::make<LoadingSink>();
    uint32_t m_cookie = 0;
    Wafer* m_wafer = nullptr;
};

}  // namespace carriertest
