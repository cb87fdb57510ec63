// The head on the default simulated machine as a client drives it: the tool exchange
// through IBHead (the simulated holder seated by the station), and single-segment
// dispense lines along one axis and of no length.

#include "bhead_fixture.h"

#include "comrt/variant.h"
#include "engine/db/die.h"
#include "engine/db/dispense.h"
#include "engine/db/dispenser.h"
#include "engine/db/pup_tool.h"
#include "engine/db/tool_station.h"
#include "engine/devices/io/effector.h"

#include <string>

using comrt::ComPtr;

namespace bondheadtest {
namespace {

class FirstHalfRepairAcceptanceHead : public BondHeadTest {
protected:
    void SetUp() override
    {
        BondHeadTest::SetUp();
        m_classes.add({&CLSID_PUpTool, &CLSID_ToolStation, &CLSID_Tool, &CLSID_Die, &CLSID_MC, &CLSID_Dispenser});
        ASSERT_TRUE(clientHead());
        ASSERT_EQ(clientHead()->initAxes(), S_OK);
        ASSERT_EQ(clientHead()->Wt(-1), S_OK);
        ASSERT_EQ(head().isOk(), 1) << errorText();
    }
    std::string errorText()
    {
        auto error = head().errCopy();
        return error ? error->reportText() : "";
    }
    // The mounted tool as the client reads it.
    std::string clientToolName()
    {
        ComPtr<IPUpTool> tool;
        EXPECT_EQ(clientHead()->get_PickUpTool(tool.put()), S_OK);
        comrt::Bstr name;
        if (tool) {
            EXPECT_EQ(tool->get_ToolName(name.put()), S_OK);
        }
        return name.utf8();
    }
};

TEST_F(FirstHalfRepairAcceptanceHead, ExchangeToolTakesExchangesAndPutsATool)
{
    // Catches a take refused because the released holder vacuum of an empty head reads as
    // a holder, a holder never confirmed in simulation, or a put that leaves one behind.
    struct Row {
        const char* wanted;
        const char* mounted;  // afterwards
    } rows[] = {{"Tool 5", "Tool 5"}, {"Tool 6", "Tool 6"}, {"Empty Tool", "Empty Tool"}, {"Tool 2", "Tool 2"},
                {"Empty Tool", "Empty Tool"}};
    ASSERT_EQ(clientToolName(), "Empty Tool");
    ASSERT_EQ(head().getPUpTool()->isToolHolderPresent(), 0);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.wanted);
        ASSERT_EQ(clientHead()->exchangeTool(comrt::Bstr(r.wanted).get()), S_OK);
        ASSERT_EQ(clientHead()->Wt(-1), S_OK);
        ASSERT_EQ(head().isOk(), 1) << errorText();
        EXPECT_EQ(clientToolName(), r.mounted);
        EXPECT_EQ(head().getPUpTool()->isToolHolderPresent(), std::string(r.mounted) != "Empty Tool");
        EXPECT_FALSE(head().getToolStation()->isLifted()) << "the station is down again";
    }
}

TEST_F(FirstHalfRepairAcceptanceHead, DispenseLinesAlongOneAxisOrOfNoLengthEndAtTheirEndPoints)
{
    // Catches a joint motion that asks a still axis for velocity 0 (refused: "Timeout
    // occurred in move join motion"), one that divides by a zero length, and a simulated
    // line whose Y runs on another axis than the machine's.
    ASSERT_EQ(root().isPelsiraMachine(), 1) << "the default machine: the head's Y axis carries the line";
    ASSERT_EQ(bonder().addNewDie("Line Die"), 1);
    Die* die = bonder().getDieByName("Line Die");
    ASSERT_NE(die, nullptr);
    auto* set = new DispenseSet(nullptr, nullptr);
    set->Remember();
    {
        ComPtr<IDispenser> paste;  // a syringe of paste, loaded as the operator does
        ASSERT_EQ(clientHead()->get_Dispenser(paste.put()), S_OK);
        ASSERT_EQ(paste->put_totalPasteTime(100000), S_OK);
        ASSERT_EQ(paste->loadNewPaste(), S_OK);
    }
    Dispenser* dispenser = head().getDispenser();
    ASSERT_EQ(dispenser->getDispenserNumber(), 1);
    const double xOffset = dispenser->getXOffset();
    const double yOffset = dispenser->getYOffset();
    struct Row {
        const char* name;
        double fromX, fromY, toX, toY;
    } rows[] = {
        {"along X", 10.0, -20.0, 14.0, -20.0},
        {"along Y", 14.0, -20.0, 14.0, -24.0},
        {"of no length", 14.0, -24.0, 14.0, -24.0},
        {"slanted", 14.0, -24.0, 17.0, -28.0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::unique_ptr<engine::EngineError> refusal;
        ASSERT_EQ(head().dispenseLine(r.fromX, r.fromY, r.toX, r.toY, 5.0, 10.0, 1, 1, die, set, 0, 0, &refusal), 1)
            << (refusal ? refusal->reportText() : errorText());
        ASSERT_EQ(clientHead()->Wt(-1), S_OK);
        ASSERT_EQ(head().isOk(), 1) << errorText();
        // The needle over its end point: the dispenser's offsets taken off, Y the head's
        // part of the relative Y.
        EXPECT_NEAR(head().getXAxis()->curPosGet(), r.toX + xOffset, 1e-6);
        EXPECT_NEAR(head().getYAxis()->curPosGet(), -(r.toY - yOffset), 1e-6);
        EXPECT_EQ(dispenser->getForwardEff()->valGet(), 0.0) << "the pump is off";
    }
    set->Forget();
}

}  // namespace
}  // namespace bondheadtest
