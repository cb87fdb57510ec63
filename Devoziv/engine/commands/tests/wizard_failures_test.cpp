// Wizards that cannot finish end as failures: the tool replace station teaching that fails
// at any of its steps, and the levelling without a tool, each answered from a client
// through IAssistant on the simulated machine.

#include "calibration_client.h"

#include "data_root.h"
#include "engine/db/pup_tool.h"
#include "engine/db/tool_station.h"
#include "engine/devices/io/effector.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace carriertest {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSlotChildEnv = "WIZARD_FAILURE_SLOT_FILE";
constexpr const char* kCannotLower = "Error: Can not lower Tool Station";
constexpr const char* kCannotRaise = "Error: Can not raise Tool Station";
constexpr const char* kNoHolder = "Error: Tool Holder is not on the Head";
constexpr const char* kHolderOnHead = "Error: There is Tool Holder on the head";

// What a slot holds, as the wizard would store it.
std::string slotText(const ToolSlot& s)
{
    auto n = [](double v) { return engine::formatNumber(v, 4); };
    return n(s.m_x) + ' ' + n(s.m_y) + ' ' + n(s.m_z) + ' ' + n(s.m_t) + ' ' + n(s.m_offsetX) + ' ' + n(s.m_offsetY) +
           ' ' + n(s.m_offsetZ) + ' ' + n(s.m_homePosition) + ' ' + std::to_string(s.m_type);
}

class SecondHalfRepairAcceptanceWizardFailures : public CalibrationClientTest {
protected:
    PUpTool& tool() { return *m_head->getPUpTool(); }
    ToolStation& station() { return *m_head->getToolStation(); }
    ToolSlot& slot(int32_t index)
    {
        ToolSlot* s = station().getSlotByIndex(index);
        if (!s) {
            EXPECT_EQ(station().addSlot(new ToolSlot(index)), 1);
            s = station().getSlotByIndex(index);
        }
        EXPECT_NE(s, nullptr);
        s->Forget();  // the station keeps its slots resident
        return *s;
    }
    eff& stationOutput()
    {
        eff* e = m_factory->getEffector(LLD_O_EFF_TOOL_UPPER_LIMIT);
        EXPECT_NE(e, nullptr);
        e->Forget();  // the factory keeps its devices resident
        return *e;
    }
    // The station stays where it stands: its output refuses every write.
    void jamStation(bool lifted)
    {
        ASSERT_EQ(lifted ? station().liftStation() : station().lowerStation(), 1);
        ASSERT_EQ(stationOutput().wtSettled(), 1);
        ASSERT_EQ(stationOutput().Blocking(), 1);
    }
    void seatHolder()
    {
        ASSERT_EQ(station().liftStation(), 1);
        ASSERT_EQ(tool().holderOn(), 1);
        ASSERT_EQ(tool().wt(-1), 1);
        ASSERT_EQ(station().lowerStation(), 1);
        ASSERT_EQ(tool().isToolHolderPresent(), 1);
    }
    void dropHolder()
    {
        ASSERT_EQ(tool().holderOff(), 1);
        ASSERT_EQ(tool().wt(-1), 1);
        ASSERT_EQ(tool().isToolHolderPresent(), 0);
    }
};

TEST_F(SecondHalfRepairAcceptanceWizardFailures, ToolReplaceTeachingFailingAtEachStepEndsAsAFailureAndStoresNothing)
{
    // Catches a teaching that fails part-way and still ends as a success, a failure whose
    // reason is not on the page, or values taught before the failure left stored.
    ToolSlot& s = slot(1);
    s.setField(&ToolSlot::m_x, 100.0);
    s.setField(&ToolSlot::m_y, 30.0);
    s.setField(&ToolSlot::m_z, 2.0);
    s.setField(&ToolSlot::m_t, 10.0);
    s.setField(&ToolSlot::m_offsetX, 8.0);
    s.setField(&ToolSlot::m_offsetY, 9.0);
    s.setField(&ToolSlot::m_offsetZ, 1.0);
    s.setField(&ToolSlot::m_homePosition, 5.0);
    s.m_type = 1;
    s.storeNow();
    station().m_focusPos = 3.0;
    station().MarkModified();
    station().Store(1);
    const std::string before = slotText(s);

    // The head stands elsewhere at every page, so that any value taken differs.
    auto elsewhere = [&] {
        moveAxis(LLD_O_AXIS_HEAD_X, 41.5);
        moveAxis(LLD_O_AXIS_HEAD_Y, 29.5);
        moveAxis(LLD_O_AXIS_HEAD_Z, 3.0);
        moveAxis(LLD_O_AXIS_HEAD_T, 12.0);
        moveAxis(LLD_O_AXIS_HEAD_FOCUS, 1.5);
    };
    struct Row {
        const char* name;
        std::vector<int32_t> before;     // pressed from the first page on, each answered
        std::function<void()> prepare;   // then the fault
        int32_t failing;                 // -1: the start itself fails
        const char* reason;
    };
    const Row rows[] = {
        {"at the slot the station stays up", {}, [&] { jamStation(true); }, -1, kCannotLower},
        {"at the slot a holder is on the head", {}, [&] { seatHolder(); }, -1, kHolderOnHead},
        {"raising the station, it stays down", {AB_NEXT}, [&] { jamStation(false); }, AB_NEXT, kCannotRaise},
        {"the turning point, the station stays up", {AB_NEXT, AB_NEXT, AB_NEXT}, [&] { jamStation(true); }, AB_NEXT,
         kCannotLower},
        {"the turning point without the holder", {AB_NEXT, AB_NEXT, AB_NEXT}, [&] { dropHolder(); }, AB_NEXT,
         kNoHolder},
        {"continue without the holder", {AB_NEXT, AB_NEXT, AB_NEXT}, [&] { dropHolder(); }, AB_FINISH, kNoHolder},
        {"the home position, the station stays up", {AB_NEXT, AB_NEXT, AB_NEXT, AB_NEXT},
         [&] { jamStation(true); }, AB_NEXT, kCannotLower},
        {"the last Ok, the station stays up", {AB_NEXT, AB_NEXT, AB_NEXT, AB_NEXT, AB_NEXT},
         [&] { jamStation(true); }, AB_FINISH, kCannotLower},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(station().lowerStation(), 1);
        if (tool().isToolHolderPresent()) dropHolder();
        elsewhere();
        if (r.failing < 0) r.prepare();
        ASSERT_EQ(m_controller->teachToolReplaceStation(1), S_OK);
        ASSERT_TRUE(firstPage());
        for (int32_t b : r.before) {
            elsewhere();
            ASSERT_TRUE(press(b));
            ASSERT_NE(page().message.rfind("Error", 0), 0u) << "no failure before the fault";
        }
        if (r.failing >= 0) {
            elsewhere();
            r.prepare();
            ASSERT_TRUE(press(r.failing));
        }
        EXPECT_EQ(page().message, r.reason);
        EXPECT_TRUE(finishOnly());
        EXPECT_EQ(slotText(s), before) << "the slot as it was";
        EXPECT_EQ(station().m_focusPos, 3.0);
        ASSERT_EQ(stationOutput().unblock(), 1);
        EXPECT_EQ(pressLast(AB_FINISH), 0) << "a failure";
    }

    const fs::path file = m_root.path() / "slot.txt";
    std::ofstream(file) << s.GetID() << "\n";
    releaseClient();
    ASSERT_TRUE(runChild("SecondHalfRepairAcceptanceWizardFailuresChild.*",
                         std::string(kSlotChildEnv) + "=" + file.string()));
    EXPECT_EQ(equipmenttest::readFile(fs::path(file.string() + ".read")), before) << "nothing stored";
}

// The reading half, run only as the child of the test above.
TEST(SecondHalfRepairAcceptanceWizardFailuresChild, ReadsTheSlotNamedByTheParent)
{
    readBackInChild<ToolSlot>(kSlotChildEnv, "ToolReplaceTeachingFailingAtEachStepEndsAsAFailureAndStoresNothing",
                              [](ToolSlot& s) { return slotText(s); });
}

TEST_F(SecondHalfRepairAcceptanceWizardFailures, LevellingWithoutAToolEndsAsAFailure)
{
    // Catches a levelling that could not start (no tool, or its holder off) ending as a
    // success, or its reason missing from the page.
    struct Row {
        const char* name;
        TeachingBonderStationType type;
        const char* toolName;
        const char* reason;
    } rows[] = {
        {"work holder, empty tool", TEACH_WH_LEVELLING, "Empty Tool", "Empty tool. Levelling aborted."},
        {"pick-up table, no holder", TEACH_PU_LEVELLING, "Tool 1",
         "Pickup tool holder sensor is off. Levelling aborted."},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        tool().putToolName(r.toolName);
        if (tool().isToolHolderPresent()) dropHolder();
        m_sink->events.clear();
        ASSERT_EQ(m_controller->teachBonderStation(r.type), S_OK);
        ASSERT_TRUE(firstPage());
        EXPECT_EQ(page().message, r.reason);
        EXPECT_TRUE(visible(AB_FINISH));
        EXPECT_FALSE(visible(AB_NEXT));
        EXPECT_EQ(pressLast(AB_FINISH), 0) << "a failure";
        EXPECT_EQ(failureCode(), 2);
        EXPECT_EQ(m_sink->count("BonderStationTeachingFinished"), 0);
    }
}

}  // namespace
}  // namespace carriertest
