// The wafer cassette handler on the simulated machine: its checks, a whole unload and load
// with their stop points and busy refusals, the cylinder table, the client's face with its
// events on the GUI thread, and its parameters through the set-up file, the restore and
// the parameter reset.

#include "handling_fixture.h"

#include "device_sinks.h"

#include "com/devoziv_lib_sinks.h"
#include "comrt/connection_point.h"
#include "engine/db/handling_devices.h"
#include "engine/db/restore_database.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/core/tests/log_capture.h"
#include "engine/devices/io/sim_sensor.h"

#include <pugixml.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using comrt::ComPtr;

namespace handlingtest {
namespace {

namespace fs = std::filesystem;

class HandlingAcceptanceCassette : public HandlingTest {
protected:
    void SetUp() override
    {
        HandlingTest::SetUp();
        m_classes.add({&CLSID_WCH, &CLSID_axis, &CLSID_Params, &CLSID_Parameter});
        ASSERT_NE(handler(), nullptr);
    }

    WCH* handler() { return dynamic_cast<WCH*>(root().m_wch); }
    WCH& wch() { return *handler(); }
    simSen* simInput(int32_t id) { return dynamic_cast<simSen*>(input(id)); }

    void setParam(const char* name, const char* value)
    {
        Parameter* p = wch().m_params.getPar(name);
        ASSERT_NE(p, nullptr) << name;
        EXPECT_EQ(p->setValString(value), 1) << name;
        p->Forget();
        ASSERT_EQ(wch().Store(3), 0);
    }
    std::string param(const char* name)
    {
        Parameter* p = wch().m_params.getPar(name);
        if (!p) return "<missing>";
        std::string v = p->getValString().str();
        p->Forget();
        return v;
    }
    std::vector<std::string> params()
    {
        std::vector<std::string> out;
        for (const char* n : {"WCH Enabled", "Index Delay", "Gripper Small Delay", "Conveyor Cylinder Delay",
                              "Gripper Large Delay", "Barcode Reader Enabled"})
            out.push_back(std::string(n) + "=" + param(n));
        return out;
    }
    double output(int32_t id) { return effector(id)->valGet(); }

    static bool logged(const engine::test::LogCapture& log, const std::string& text, int32_t level)
    {
        for (const auto& line : log.lines())
            if (line.text == text && line.level == level) return true;
        return false;
    }
    static bool loggedPart(const engine::test::LogCapture& log, const std::vector<std::string>& parts)
    {
        for (const auto& line : log.lines()) {
            bool all = true;
            for (const auto& p : parts) all = all && line.text.find(p) != std::string::npos;
            if (all) return true;
        }
        return false;
    }
};

const std::vector<std::string> kDefaults = {"WCH Enabled=No",         "Index Delay=0",
                                            "Gripper Small Delay=0",  "Conveyor Cylinder Delay=0",
                                            "Gripper Large Delay=0",  "Barcode Reader Enabled=No"};

TEST_F(HandlingAcceptanceCassette, ADisabledHandlerAnswersEveryCompositeCheckWithoutTouchingASensor)
{
    // Catches a composite check that asks its sensors (a simulated one switches when
    // waited for) before the enable test, and checks whose halves are swapped.
    simSen* cassette = simInput(LLD_O_SEN_CASSETTE_EXISTS);
    ASSERT_NE(cassette, nullptr);
    ASSERT_EQ(params(), kDefaults);
    auto reportsOn = [](sensor* s) { return s->onEvent().wait(0) == 1; };
    for (auto check : {&WCH::checkBeforeLoad, &WCH::checkAfterUnload, &WCH::checkBeforeUnload, &WCH::checkAfterLoad}) {
        ASSERT_EQ(cassette->simValSet(0.0), 1);
        EXPECT_EQ((wch().*check)(), 0);
        EXPECT_FALSE(reportsOn(cassette)) << "the cassette sensor was not asked";
    }
    // Enabled, the same checks ask the sensors; the wafer sensor decides which pair passes.
    setParam("WCH Enabled", "Yes");
    simSen* wafer = simInput(LLD_O_SEN_WAFER_LOADED);
    ASSERT_NE(wafer, nullptr);
    ASSERT_EQ(cassette->simValSet(0.0), 1);
    EXPECT_EQ(wch().checkBeforeLoad(), 1);
    EXPECT_TRUE(reportsOn(cassette)) << "the enabled check asked the cassette sensor";
    EXPECT_TRUE(reportsOn(wafer)) << "the load's precondition: wafer sensor waited on";
    EXPECT_EQ(wch().checkAfterLoad(), 1);
    EXPECT_FALSE(reportsOn(wafer)) << "the unload's precondition: wafer sensor waited off";
}

TEST_F(HandlingAcceptanceCassette, ASimulatedUnloadAndLoadSucceedAndLeaveTheCylindersSafe)
{
    // Catches simulated cylinder sensors that do not follow their outputs (every sequence
    // then starts unsafe), a sequence that fails or ends in the wrong state, and a second
    // half that does not finish the load.
    engine::test::LogCapture log;
    ASSERT_EQ(wch().checkCylindersSafe(), 1) << "the machine starts with its cylinders safe";

    ASSERT_EQ(wch().performUnloadWCH(), 1);
    EXPECT_EQ(wch().wt(-1), 1) << wch().errCopy()->reportText();
    EXPECT_EQ(output(LLD_O_EFF_GRIPPER_UP_DOWN), 0.0) << "the gripper ends down";
    EXPECT_EQ(output(LLD_O_EFF_CONVEYOR_CYLINDER), 0.0);
    EXPECT_EQ(output(LLD_O_EFF_GRIPPER_LARGE), 0.0);
    EXPECT_EQ(output(LLD_O_EFF_GRIPPER_SMALL), 0.0);

    ASSERT_EQ(wch().performLoadWCH(), 1);
    EXPECT_EQ(wch().wt(-1), 1) << wch().errCopy()->reportText();
    EXPECT_EQ(output(LLD_O_EFF_CONVEYOR_CYLINDER), 1.0) << "the first half ends with the wafer at the reader";
    EXPECT_EQ(wch().contPerformLoad(0), 1);
    EXPECT_EQ(output(LLD_O_EFF_CONVEYOR_CYLINDER), 0.0) << "the second half put the wafer on the station";
    EXPECT_EQ(wch().isBusy(), 0);
    EXPECT_FALSE(loggedPart(log, {"unsafe"}));

    // Without a barcode the second half takes the wafer back and gives 0.
    ASSERT_EQ(wch().performLoadWCH(), 1);
    ASSERT_EQ(wch().wt(-1), 1);
    EXPECT_EQ(wch().contPerformLoad(1), 0);
    EXPECT_TRUE(logged(log, "No Wafer Barcode - Need to abort", 4));
    EXPECT_EQ(output(LLD_O_EFF_GRIPPER_UP_DOWN), 0.0);
    EXPECT_EQ(wch().checkCylindersSafe(), 1);
}

TEST_F(HandlingAcceptanceCassette, AStopEndsTheUnloadAtItsNextStopPointAndTheSecondHalfIsRefusedMeanwhile)
{
    // Catches a stop request not tested at the stop points, the wrong number in its line, a
    // stop that resets the outputs, a request that outlives the next command, and a second
    // half run beside a running command (both would drive the same outputs).
    engine::test::LogCapture log;
    auto face = ComPtr<IWCH>::adopt(wch().getProxy());
    ASSERT_TRUE(face);
    setParam("Gripper Large Delay", "100000");
    ASSERT_EQ(wch().performUnloadWCH(), 1);
    // Pausing after "Gripper Large" went on (before stop point 4).
    ASSERT_TRUE(eventually([&] { return wch().isSleeping() && output(LLD_O_EFF_GRIPPER_LARGE) == 1.0; }));

    const double conveyorCylinder = output(LLD_O_EFF_CONVEYOR_CYLINDER);
    m_outputs.clear();
    log.clear();
    EXPECT_EQ(face->put_contPerformLoad(VARIANT_FALSE), E_FAIL) << "refused while busy, with the reason";
    EXPECT_TRUE(loggedPart(log, {"1002", "WCH::contPerformLoad", "WCH is busy"}));
    std::unique_ptr<engine::EngineError> refusal;
    EXPECT_EQ(wch().contPerformLoad(1, &refusal), 0);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->code(), 1002);
    EXPECT_EQ(wch().performLoadWCH(), 0);
    EXPECT_TRUE(m_outputs.writes().empty()) << "the refusals drove no output";
    EXPECT_EQ(output(LLD_O_EFF_CONVEYOR_CYLINDER), conveyorCylinder);

    EXPECT_EQ(face->put_WCHStop(VARIANT_TRUE), S_OK);
    VARIANT_BOOL stop = VARIANT_FALSE;
    EXPECT_EQ(face->get_WCHStop(&stop), S_OK);
    EXPECT_EQ(stop, VARIANT_TRUE);
    wch().wakeUp();
    EXPECT_EQ(wch().wt(-1), 0);
    const auto error = wch().errCopy();
    EXPECT_EQ(error->code(), 2);
    EXPECT_EQ(error->operation(), "WCH::PERFORM_UNLOAD_WCH");
    EXPECT_TRUE(logged(log, "4 isWCHStop", 8));
    EXPECT_TRUE(logged(log, "Stoping WCH", 4));
    EXPECT_FALSE(loggedPart(log, {"5 isWCHStop"}));
    EXPECT_EQ(valuesOf("Gripper Open"), std::vector<double>{0.0}) << "the close before stop point 4 only";
    EXPECT_EQ(output(LLD_O_EFF_GRIPPER_LARGE), 1.0) << "the pneumatics stay where they were";

    // The operator brings the large cylinder back (it was left out, unsafe); the next
    // command clears the request and runs to its end.
    setParam("Gripper Large Delay", "0");
    eff* large = effector(LLD_O_EFF_GRIPPER_LARGE);
    ASSERT_EQ(large->valSet(0.0), 1);
    ASSERT_EQ(large->wt(10000), 1);
    ASSERT_TRUE(eventually([&] { return wch().checkCylindersSafe() == 1; }));
    ASSERT_EQ(wch().performUnloadWCH(), 1);
    EXPECT_EQ(wch().wt(-1), 1) << wch().errCopy()->reportText();
    EXPECT_EQ(face->get_WCHStop(&stop), S_OK);
    EXPECT_EQ(stop, VARIANT_FALSE);
}

TEST_F(HandlingAcceptanceCassette, TheCylinderTableHasOneSafeStateAndThreeTexts)
{
    // Catches a safe state other than large on with small not off, and texts swapped
    // between the unsafe positions.
    simSen* large = simInput(LLD_O_SEN_CYLINDER_LARGE_OUT);
    simSen* small = simInput(LLD_O_SEN_CYLINDER_SMALL_OUT);
    ASSERT_TRUE(large && small);
    auto face = ComPtr<IWCH>::adopt(wch().getProxy());
    ASSERT_TRUE(face);
    struct Row {
        double large, small;
        VARIANT_BOOL safe;
        const char* text;
    } rows[] = {
        {1, 1, VARIANT_TRUE, nullptr},
        {1, 0, VARIANT_FALSE, "Error: Cylinders position unsafe: Cassette side!"},
        {0, 1, VARIANT_FALSE, "Error: Cylinders position unsafe: inside WPS !"},
        {0, 0, VARIANT_FALSE, "Error: Cylinders position unsafe: WPS side!"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "large " << r.large << " small " << r.small);
        engine::test::LogCapture log;
        ASSERT_EQ(large->simValSet(r.large), 1);
        ASSERT_EQ(small->simValSet(r.small), 1);
        VARIANT_BOOL safe = VARIANT_FALSE;
        EXPECT_EQ(face->isCylindersSafe(&safe), S_OK);
        EXPECT_EQ(safe, r.safe);
        if (r.text) {
            EXPECT_TRUE(logged(log, r.text, 0));
        }
        EXPECT_FALSE(loggedPart(log, {"unsafe"}) && !r.text);
        EXPECT_EQ(large->onEvent().wait(0), r.large != 0 ? 1 : 0) << "the check waits, it does not switch";
    }
    // An unsafe start ends a command before it moves anything.
    m_outputs.clear();
    ASSERT_EQ(wch().performLoadWCH(), 1);
    EXPECT_EQ(wch().wt(-1), 0);
    EXPECT_EQ(wch().errCopy()->operation(), "WCH::PERFORM_LOAD_WCH");
    EXPECT_TRUE(m_outputs.writes().empty());
}

TEST_F(HandlingAcceptanceCassette, AClientRunsADiagnosticsLoadAndReceivesTheEventsOnItsGuiThread)
{
    // Catches a diagnostics load that stops after its first half, a flag that stays set or
    // is lost before the load reads it, events off the GUI thread or mapped to the wrong
    // member, and a face that hands out another axis.
    auto face = ComPtr<IWCH>::adopt(wch().getProxy());
    ASSERT_TRUE(face);
    auto again = ComPtr<IWCH>::adopt(wch().getProxy());
    EXPECT_EQ(again.get(), face.get()) << "one wrapper per handler";
    auto sink = comrt::make<equipmenttest::WCHSink>();
    uint32_t cookie = 0;
    ASSERT_EQ(comrt::advise(face.get(), _IWCHEvents::iid, sink->identity(), &cookie), S_OK);

    VARIANT_BOOL flag = VARIANT_FALSE;
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(face->Start(&flag), S_OK);
        EXPECT_EQ(flag, VARIANT_TRUE);
    }
    ComPtr<IAxis> elevator;
    ASSERT_EQ(face->get_AxisZEl(elevator.put()), S_OK);
    linAx* axis = held(factory().getAxis(LLD_O_AXIS_ELEVATOR));
    ASSERT_NE(axis, nullptr);
    auto expected = ComPtr<IAxis>::adopt(axis->getProxy());
    EXPECT_EQ(elevator.get(), expected.get());
    double position = 1.0;
    EXPECT_EQ(face->get_curPos(&position), S_OK);
    EXPECT_EQ(position, axis->curPosGet());

    wch().queueEvent(WCH::WCH_STARTED);
    wch().queueEvent(WCH::WCH_FINISHED);
    ASSERT_EQ(face->put_DiagnosticsLoad(VARIANT_TRUE), S_OK);
    ASSERT_EQ(face->get_DiagnosticsLoad(&flag), S_OK);
    ASSERT_EQ(flag, VARIANT_TRUE);
    EXPECT_EQ(face->performLoad(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_TRUE);
    EXPECT_EQ(face->get_DiagnosticsLoad(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE) << "the flag reads false once the load is posted";
    ASSERT_EQ(wch().wt(-1), 1) << wch().errCopy()->reportText();
    EXPECT_EQ(output(LLD_O_EFF_CONVEYOR_CYLINDER), 0.0) << "both halves ran";
    ASSERT_TRUE(eventually([&] { return sink->log.names.size() >= 3; }));
    EXPECT_EQ(sink->log.names, (std::vector<std::string>{"WCHStarted", "WCHFinished", "WCHContPerformLoad"}));
    EXPECT_EQ(sink->log.offGui, 0);

    // The next load waits for its second half again, which the client gives.
    EXPECT_EQ(face->performLoad(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_TRUE);
    ASSERT_EQ(wch().wt(-1), 1);
    EXPECT_EQ(output(LLD_O_EFF_CONVEYOR_CYLINDER), 1.0) << "waiting at the reader";
    EXPECT_EQ(face->put_contPerformLoad(VARIANT_FALSE), S_OK);
    EXPECT_EQ(output(LLD_O_EFF_CONVEYOR_CYLINDER), 0.0);
    runFor(std::chrono::milliseconds(100));
    EXPECT_EQ(sink->log.names.size(), 3u) << "no event without a diagnostics load";
    EXPECT_EQ(comrt::unadvise(face.get(), _IWCHEvents::iid, cookie), S_OK);
}

TEST_F(HandlingAcceptanceCassette, TheParametersRoundTripAreRestoredAndReset)
{
    // Catches values lost or swapped through the set-up file, an element read by position
    // whatever its attribute names, a restore that keeps the old handler's values, and a
    // parameter reset that leaves the handler out.
    const fs::path file = m_root.path() / "setup.xml";
    const PtString path(file.string().c_str());
    setParam("WCH Enabled", "Yes");
    setParam("Gripper Large Delay", "250");
    ASSERT_EQ(m_session->ExportToXML(path), 1);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(file.c_str()));
    pugi::xml_node list = doc.child("Setup").child("WCH").child("GeneralParList");
    ASSERT_EQ(std::distance(list.children("Param").begin(), list.children("Param").end()), 6);
    EXPECT_STREQ(list.find_child_by_attribute("Param", "ParName", "Gripper Large Delay").attribute("ParValue").value(),
                 "250");
    std::vector<std::string> edited = params();

    setParam("WCH Enabled", "No");
    setParam("Gripper Large Delay", "7");
    ASSERT_EQ(m_session->ImportFromXML(path), 1);
    EXPECT_EQ(params(), edited);

    // A swapped attribute is refused and nothing changes.
    pugi::xml_node first = list.child("Param");
    pugi::xml_attribute name = first.attribute("ParName");
    first.remove_attribute(name);
    first.append_attribute("ParName").set_value("WCH Enabled");
    first.attribute("ParValue").set_value("No");
    const fs::path bad = m_root.path() / "bad.xml";
    ASSERT_TRUE(doc.save_file(bad.c_str()));
    setParam("Gripper Large Delay", "9");
    edited = params();
    EXPECT_EQ(m_session->ImportFromXML(PtString(bad.string().c_str())), 0);
    EXPECT_EQ(params(), edited);

    // The restore copies the backup's values into a new handler that runs.
    setParam("Gripper Large Delay", "250");
    const std::vector<std::string> backedUp = params();
    ASSERT_EQ(root().Store(3), 0);
    const fs::path main(engine::mainDatabase()->GetPhysicalName().str());
    m_session->destroy();
    m_session.reset();
    fs::copy(main, m_root.path() / "Quivra" / "Backup", fs::copy_options::recursive);
    m_session = std::make_unique<EquipmentSession>();
    setParam("WCH Enabled", "No");
    setParam("Gripper Large Delay", "1");
    WCH* old = handler();
    ASSERT_EQ(root().RestoreEquipment("Backup"), 1);
    EXPECT_NE(handler(), old);
    EXPECT_EQ(params(), backedUp);
    ASSERT_EQ(wch().checkCylindersSafe(), 1) << "the copy is bound to the restored devices";
    setParam("Gripper Large Delay", "0");
    ASSERT_EQ(wch().performUnloadWCH(), 1);
    EXPECT_EQ(wch().wt(-1), 1);

    // The parameter reset puts the defaults back, stored.
    m_session->changeParlist();
    EXPECT_EQ(params(), kDefaults);
    m_session->destroy();
    m_session.reset();
    m_session = std::make_unique<EquipmentSession>();
    EXPECT_EQ(params(), kDefaults);
}

}  // namespace
}  // namespace handlingtest
