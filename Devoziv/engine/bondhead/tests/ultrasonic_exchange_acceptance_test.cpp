// The ultrasonic tool changed by hand: a client asks for it through IBHead::exchangeTool
// (or puts it by slot index) and answers the head's page "Exchange Ultrasonic Tool"
// through IAssistant, playing the operator who places and removes the tool; and the
// release of the equipment while the head waits on that page.
//
// The holder sensor is a hardware input on the simulated controller (card 0, port 0, bit
// 0; on while the head carries no holder), which the test drives as the operator's hands.

#include "bhead_fixture.h"

#include "comrt/variant.h"
#include "engine/db/app_controller.h"
#include "engine/db/pup_tool.h"
#include "engine/db/tool_station.h"
#include "engine/devices/axes/hw_axis.h"
#include "engine/devices/core/tests/log_capture.h"
#include "engine/devices/io/effector.h"
#include "engine/devices/io/sensor.h"
#include "engine/devices/operator/assistant.h"
#include "motion/test_hooks.h"
#include "win/test_hooks.h"

#include <atomic>
#include <cmath>
#include <thread>

using comrt::ComPtr;

namespace bondheadtest {
namespace {

constexpr double kExchangeReset = 5.0;
constexpr int32_t kUltrasonicSlot = 24;  // the station's slot named "Ultrasonic"
constexpr double kSlotX = 60.0, kSlotY = 40.0, kHome = 3.0, kReplace = 12.0;
constexpr const char* kHeader = "Exchange Ultrasonic Tool";
constexpr const char* kPlacePrompt = "Place Ultrasonic Tool and and press \"Finish\".";
constexpr const char* kRemovePrompt = "Prepare to remove Ultrasonic Tool and press \"OK\".";

// The log line that contains every part, or -1; searched from line `from`.
int lineWith(const engine::test::LogCapture& log, std::initializer_list<const char*> parts, int from = 0)
{
    const auto lines = log.lines();
    for (int i = from; i < static_cast<int>(lines.size()); ++i) {
        bool all = true;
        for (const char* p : parts) all = all && lines[static_cast<size_t>(i)].text.find(p) != std::string::npos;
        if (all) return i;
    }
    return -1;
}
double turned(double t) { return std::fmod(std::fmod(t, 360.0) + 360.0, 360.0); }

// The client fixture's bounded wait for a condition, for the helpers below.
struct ClientWait : equipmenttest::GuiClientTest {
    using GuiClientTest::runUntil;
};

// The operator's page is up: shown since the last answer, and the head waits on it.
bool pageUp()
{
    Assistant* a = engine::assistant();
    return a && ClientWait::runUntil([&] {
               return a->isBusy() != 0 && win::testing::waiterCount(a->readyEvent()->handle()) > 0;
           });
}

class UltrasonicTest : public BondHeadTest {
protected:
    void SetUp() override
    {
        BondHeadTest::SetUp();
        m_classes.add({&CLSID_Die, &CLSID_PUpTool, &CLSID_ToolStation, &CLSID_Tool, &CLSID_Assistant,
                       &CLSID_WizardState});
        holder(false);
        startSession([](Equipment&, LLDObjFactory& f) {
            ASSERT_EQ(f.setObjectType(LLD_O_SEN_PUTOOL_TOOL_HOLDER, kLLDHardware), 1);
        });
        initialisedAxes();
        bonder().setResetHeight(kExchangeReset);
        ASSERT_EQ(head().getYAxis()->travelSet(100.0), 1);
        head().getPUpTool()->bindDevices();
        ToolSlot* slot = head().getToolStation()->getSlotByIndex(kUltrasonicSlot);
        ASSERT_NE(slot, nullptr);
        ASSERT_EQ(slot->getName().str(), "Ultrasonic");
        slot->setField(&ToolSlot::m_x, kSlotX);
        slot->setField(&ToolSlot::m_y, kSlotY);
        slot->setField(&ToolSlot::m_homePosition, kHome);
        slot->setField(&ToolSlot::m_replacePosition, kReplace);
        slot->Forget();
        ASSERT_EQ(tool().holderOn(), 1);
        ASSERT_EQ(tool().wt(100000), 1);
        ASSERT_EQ(tool().getToolName().str(), "Empty Tool");
    }
    void TearDown() override
    {
        // A test that failed half-way leaves the head on a page.
        while (head().isBusy()) {
            if (engine::assistant()) engine::assistant()->pressButton(AB_CANCEL);
            runFor(std::chrono::milliseconds(5));
        }
        m_assistant.reset();
        BondHeadTest::TearDown();
    }

    PUpTool& tool() { return *head().getPUpTool(); }
    // The operator's hands: a holder in the head, or none.
    static void holder(bool inTheHead) { motion::hooks::controller(0).setInput(0, 0, !inTheHead); }
    void ultrasonic(const char* choice)
    {
        Parameter* p = bonder().m_generalParams.getPar(PtString("Ultrasonic"));
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->setValString(PtString(choice)), 1);
        p->Forget();
    }
    eff& imsDisable()
    {
        eff* e = factory().getEffector(LLD_O_EFF_THETA_IMS_DISABLE);
        e->Forget();  // the factory keeps it
        return *e;
    }
    // The operator answers through IAssistant.
    void press(int32_t button)
    {
        if (!m_assistant) m_assistant = ComPtr<IAssistant>::adopt(engine::assistant()->getProxy());
        ASSERT_TRUE(m_assistant);
        ASSERT_EQ(m_assistant->buttonPressed(button), S_OK);
    }
    engine::AssistantPage page() { return engine::assistant()->page(); }
    void exchange(const char* name) { ASSERT_EQ(clientHead()->exchangeTool(comrt::Bstr(name).get()), S_OK); }
    // The head's command ended: 1 without a failure record.
    int headEnd()
    {
        EXPECT_TRUE(runUntil([&] { return head().isBusy() == 0; }));
        return head().wt(-1);
    }
    // Places the ultrasonic tool: the page answered with Finish once the holder is in.
    void place()
    {
        exchange("Ultrasonic");
        ASSERT_TRUE(pageUp());
        holder(true);
        press(AB_FINISH);
        ASSERT_EQ(headEnd(), 1) << head().errCopy()->reportText();
        ASSERT_EQ(tool().getToolName().str(), "Ultrasonic");
    }

    ComPtr<IAssistant> m_assistant;
};

using DieActionAcceptanceUltrasonicTake = UltrasonicTest;

TEST_F(DieActionAcceptanceUltrasonicTake, APickupHolderInTheHeadFailsAtOnceWithoutAPage)
{
    // Catches a take that asks the operator to place the tool over a holder still in the
    // head, or that fails without its record.
    holder(true);
    ASSERT_EQ(tool().isToolHolderPresent(), 1);
    engine::test::LogCapture log;
    exchange("Ultrasonic");
    EXPECT_EQ(headEnd(), 0);
    EXPECT_NE(head().errCopy()->reportText().find("BHead::TAKETOOL"), std::string::npos);
    EXPECT_GE(lineWith(log, {"ERROR 2 ", "BHead::privateTakeTool", "There is tool holder in the head"}), 0)
        << log.dump();
    EXPECT_EQ(engine::assistant()->savedPages(), 0u);
    int32_t id = 0;
    bool shown = false;
    while (engine::assistant()->events().tryTake(id)) shown |= id == engine::AE_SHOW_GUI;
    EXPECT_FALSE(shown) << "no page";
    EXPECT_EQ(tool().getToolName().str(), "Empty Tool");
}

TEST_F(DieActionAcceptanceUltrasonicTake, CancelOnThePlacingPageEndsTheTakeAndFreesTheHead)
{
    // Catches a placing page with other texts or buttons, a head not held at the slot's
    // replace position while the operator works, a Cancel taken as Finish, and a head left
    // busy or a page left open after the Cancel.
    engine::test::LogCapture log;
    exchange("Ultrasonic");
    ASSERT_TRUE(pageUp());
    const engine::AssistantPage p = page();
    EXPECT_EQ(p.header, kHeader);
    EXPECT_EQ(p.message, kPlacePrompt);
    EXPECT_EQ(p.captions[AB_FINISH], "Finish");
    EXPECT_TRUE(p.visible[AB_FINISH] && p.visible[AB_CANCEL]);
    EXPECT_TRUE(p.enabled[AB_FINISH] && p.enabled[AB_CANCEL]);
    EXPECT_NEAR(head().getXAxis()->curPosGet(), kSlotX, 1e-6);
    EXPECT_NEAR(head().getYAxis()->curPosGet(), kSlotY, 1e-6);
    EXPECT_NEAR(turned(head().getTAxis()->curPosGet()), kReplace, 1e-3);
    EXPECT_EQ(imsDisable().valGet(), 0.0) << "theta released for the operator";

    press(AB_CANCEL);
    EXPECT_EQ(headEnd(), 0);
    EXPECT_EQ(head().isBusy(), 0);
    EXPECT_GE(lineWith(log, {"ERROR 1025 ", "BHead::privateTakeTool", "Failed to exchange Ultrasonic Wizard"}), 0)
        << log.dump();
    EXPECT_EQ(tool().getToolName().str(), "Empty Tool");
    EXPECT_EQ(engine::assistant()->savedPages(), 0u) << "the page is closed";
}

using DieActionAcceptanceUltrasonicPut = UltrasonicTest;

TEST_F(DieActionAcceptanceUltrasonicPut, TheRemovalEndsByTheThetaKindAndTheMountFlag)
{
    // Catches the removal's two pages with other captions or texts, a theta axis or scale
    // left with the ultrasonic tool, a put that goes on into the slot after a closed-loop
    // tool or a tool mounted through the exchange, and an open-loop tool's put that ends
    // without the ordinary put.
    struct Row {
        const char* name;
        const char* theta;
        bool byIndex;    // put by the slot's index: the exchange's mount flag stays set
        bool goesOn;     // the ordinary put follows
    } rows[] = {
        {"closed loop", "Closed Loop Theta", false, false},
        {"open loop, mount flag set", "Open Loop Theta", true, false},
        {"open loop, mount flag clear", "Open Loop Theta", false, true},
    };
    ASSERT_NE(bonder().getUSThetaSF(), bonder().getRegularThetaSF());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ultrasonic(row.theta);
        holder(false);
        const bool closed = std::string(row.theta) == "Closed Loop Theta";
        {
            engine::test::LogCapture log;
            place();
            EXPECT_EQ(head().getTAxis(), closed ? head().getUSTAxis() : head().getHeadTAxis());
            if (!closed) {
                EXPECT_DOUBLE_EQ(head().getTAxis()->SFGet(), bonder().getUSThetaSF());
            }
            EXPECT_NEAR(turned(head().getTAxis()->curPosGet()), kHome, 1e-3);
            EXPECT_EQ(imsDisable().valGet(), 1.0);
            EXPECT_EQ(head().getUltrasonicMountFlag(), 1);
            EXPECT_GE(lineWith(log, {"autoCalibrateMissingDieDetector"}), 0);
        }

        engine::test::LogCapture log;
        if (row.byIndex)
            ASSERT_EQ(clientHead()->putTool(kUltrasonicSlot), S_OK);
        else
            exchange("Empty Tool");
        ASSERT_TRUE(pageUp());
        engine::AssistantPage p = page();
        EXPECT_EQ(p.header, kHeader);
        EXPECT_EQ(p.message, kRemovePrompt);
        EXPECT_EQ(p.captions[AB_FINISH], "OK");
        press(AB_FINISH);
        ASSERT_TRUE(pageUp());
        p = page();
        EXPECT_EQ(p.header, kHeader);
        EXPECT_EQ(p.message, "Press Finish");
        EXPECT_EQ(p.captions[AB_FINISH], "Finish");
        EXPECT_FALSE(p.visible[AB_CANCEL]);
        holder(false);  // the operator takes the tool off
        press(AB_FINISH);
        const int ok = headEnd();
        EXPECT_EQ(tool().getToolName().str(), "Empty Tool");
        EXPECT_EQ(head().getTAxis(), head().getHeadTAxis()) << "the ultrasonic theta is no longer current";
        EXPECT_DOUBLE_EQ(head().getHeadTAxis()->SFGet(), bonder().getRegularThetaSF());
        EXPECT_EQ(engine::assistant()->savedPages(), 0u);
        const int after = lineWith(log, {"privatePutTool - after init T "});
        EXPECT_EQ(ok, 1) << head().errCopy()->reportText() << log.dump();
        if (row.goesOn) {
            // The ordinary put into the same slot follows, and the operator's removal of
            // the holder by hand does not refuse it.
            ASSERT_GE(after, 0) << log.dump();
            EXPECT_EQ(lineWith(log, {"There is no tool holder on the Head"}, after), -1) << log.dump();
            EXPECT_NEAR(head().getZAxis()->curPosGet(), kExchangeReset, 1e-6);
            EXPECT_FALSE(head().getToolStation()->isLifted()) << "lowered after the put";
        } else {
            EXPECT_EQ(after, -1) << log.dump();
        }
        head().errClear();
    }
}

TEST_F(DieActionAcceptanceUltrasonicPut, ADieOnTheToolIsThrownBeforeTheHeadGoesToTheSlot)
{
    // Catches a die carried to the slot on the tool that the operator takes off.
    ultrasonic("Closed Loop Theta");
    place();
    bonder().setStationValue("Dispose Station X", 15.0);
    sensor* detector = factory().getSensor(LLD_O_SEN_PUTOOL_DIE_DETECTOR);
    ASSERT_NE(detector, nullptr);
    detector->Forget();  // the factory keeps it
    detector->setThreshold(-1.0);  // a die on the nozzle
    ASSERT_EQ(tool().checkMissingDie(), 1);

    std::vector<double> targets;  // the head's X targets in order
    std::atomic<bool> stop{false};
    std::thread watch([&] {
        while (!stop) {
            const double x = head().getXAxis()->tarPosGet();
            if (targets.empty() || targets.back() != x) targets.push_back(x);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    exchange("Empty Tool");
    const bool up = pageUp();
    stop = true;
    watch.join();
    ASSERT_TRUE(up);
    const auto dispose = std::find(targets.begin(), targets.end(), 15.0);
    const auto slot = std::find(dispose, targets.end(), kSlotX);
    std::string seen;
    for (double x : targets) seen += std::to_string(x) + " ";
    EXPECT_TRUE(dispose != targets.end() && slot != targets.end()) << "thrown at the dispose station first: " << seen;
    press(AB_CANCEL);
    EXPECT_EQ(headEnd(), 0);
}

// ----- the head theta's search while the bonder's head carries the ultrasonic tool

class DieActionAcceptanceUltrasonicSearch : public BondHeadTest {
protected:
    void SetUp() override
    {
        BondHeadTest::SetUp();
        m_classes.add({&CLSID_PUpTool, &CLSID_ToolStation, &CLSID_Tool, &CLSID_Assistant, &CLSID_WizardState});
        startSession([](Equipment& root, LLDObjFactory& f) {
            root.setPelsiraMachine(0);
            ASSERT_EQ(f.setObjectType(LLD_O_AXIS_HEAD_T, kLLDHardware), 1);
        });
        head();
        Parameter* p = bonder().m_generalParams.getPar(PtString("Ultrasonic"));
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->setValString(PtString("Closed Loop Theta")), 1);
        p->Forget();
    }
};

TEST_F(DieActionAcceptanceUltrasonicSearch, TheMountFlagOfTheBondersHeadPutsTheThetaSearchOnTheUltrasonicAxis)
{
    // Catches a search that reads the mount flag of some other head than the bonder's own,
    // or that takes the ultrasonic theta's search settings for the flag alone (they come
    // with the ultrasonic vacuum only).
    motion::hooks::ScopedCallLog recordedCalls;
    auto* theta = dynamic_cast<hwAx*>(factory().getAxis(LLD_O_AXIS_HEAD_T));
    ASSERT_NE(theta, nullptr);
    theta->Forget();  // the factory keeps it
    eff* vacuum = factory().getEffector(LLD_O_EFF_US_VACUUM);
    ASSERT_NE(vacuum, nullptr);
    vacuum->Forget();
    ASSERT_EQ(vacuum->valGet(), 0.0);
    const int32_t own = theta->axisNumberGet();
    const bool pelsira = engine::hwAxisMachine().pelsiraMachine;
    const int32_t ultrasonicAxis = pelsira ? 5 : 3;
    const std::string switched =
        std::string("moveToLimit::The machine is ") + (pelsira ? "Pelsira" : "Telvaro") + " and new ultrasonic";
    ASSERT_NE(own, ultrasonicAxis);
    const int32_t card = motion::hooks::cardOf(theta->connectionGet());
    ASSERT_GE(card, 0);
    struct Row {
        const char* name;
        bool mounted;
        int32_t axisNumber;
    } rows[] = {{"flag clear", false, own}, {"flag set", true, ultrasonicAxis}};  // the switch stays once made
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (int32_t ax : {own, ultrasonicAxis}) motion::hooks::controller(card).setLimits(ax, -2000, 2000);
        head().setUltrasonicMountFlag(row.mounted ? 1 : 0);
        engine::test::LogCapture log;
        motion::hooks::clearCallLog();
        EXPECT_EQ(theta->moveToLimit(), 1);
        EXPECT_EQ(theta->axisNumberGet(), row.axisNumber);
        EXPECT_EQ(lineWith(log, {switched.c_str()}) >= 0, row.mounted) << log.dump();
        EXPECT_EQ(lineWith(log, {"moveToLimit::highVel"}), -1) << "its own search settings";
        int jogs = 0;
        for (const auto& c : motion::hooks::callLog())
            if (c.name == "acsc_Jog") {
                ++jogs;
                EXPECT_NE(c.args.find("," + std::to_string(row.axisNumber) + ","), std::string::npos) << c.args;
            }
        EXPECT_EQ(jogs, 1);
    }
    head().setUltrasonicMountFlag(0);
}

// ----- the equipment released while the head waits on its page

class DieActionAcceptanceUltrasonicRelease : public equipmenttest::GuiClientTest {
protected:
    void SetUp() override
    {
        GuiClientTest::SetUp();
        engine::resetProcessMarks();
        m_classes.add({&CLSID_Equipment, &CLSID_AppController, &CLSID_Assistant, &CLSID_CheckList,
                       &CLSID_WizardState, &CLSID_Bonder, &CLSID_BHead, &CLSID_force, &CLSID_axis, &CLSID_Sen,
                       &CLSID_Eff, &CLSID_Params, &CLSID_Parameter, &CLSID_LLDConfigurator, &CLSID_Cycle,
                       &CLSID_PUpTool, &CLSID_ToolStation, &CLSID_Tool, &CLSID_Die});
    }

    win::ScopedTimeScale m_scale{0.2};
    equipmenttest::InProcessClasses m_classes;
};

TEST_F(DieActionAcceptanceUltrasonicRelease, ReleasingTheEquipmentWhileThePlacingPageWaitsCancelsIt)
{
    // Catches an assistant freed under the head's thread that waits on its page (a use
    // after free under AddressSanitizer), and a release that hangs on a page nobody
    // answers.
    ComPtr<IEquipment> equipment;
    ASSERT_EQ(CoCreateInstance(CLSID_Equipment, nullptr, CLSCTX_ALL, IEquipment::iid, equipment.putVoid()), S_OK);
    ASSERT_EQ(equipment->Start(), S_OK);
    ComPtr<IBonder> bonder;
    ASSERT_EQ(equipment->get_Bonder(bonder.put()), S_OK);
    ComPtr<IBHead> head;
    ASSERT_EQ(bonder->get_Head(head.put()), S_OK);
    ASSERT_TRUE(head);
    BHead* engineHead = engine::runningBonder()->getHead();
    ASSERT_EQ(engineHead->initAxes(), 1);
    ASSERT_EQ(engineHead->wt(-1), 1);
    ASSERT_EQ(engineHead->getPUpTool()->isToolHolderPresent(), 0);

    engine::test::LogCapture log;
    ASSERT_EQ(head->exchangeTool(comrt::Bstr("Ultrasonic").get()), S_OK);
    ASSERT_TRUE(pageUp());
    ASSERT_EQ(engine::assistant()->page().header, kHeader);
    head.reset();
    bonder.reset();
    equipment.reset();  // the session closes here
    EXPECT_EQ(engine::assistant(), nullptr);
    EXPECT_GE(lineWith(log, {"Failed to exchange Ultrasonic Wizard"}), 0) << "the page's wait ended by Cancel\n"
                                                                          << log.dump();
}

}  // namespace
}  // namespace bondheadtest
