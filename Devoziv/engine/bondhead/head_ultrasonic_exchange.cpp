// The ultrasonic tool is not clamped from the tool station: the head holds still at the
// ultrasonic slot, theta at the slot's replace position, while the operator places or
// removes the tool by hand, guided by the assistant's page "Exchange Ultrasonic Tool".
// With "Closed Loop Theta" the tool turns on its own theta axis; otherwise the head's theta
// turns it, scaled by "US Theta SF". The theta IMS disable output is released (0.0) while
// the operator works and set (1.0) when the head may turn theta again.

#include "engine/bondhead/head_steps.h"

#include "com/devoziv_lib.h"
#include "engine/db/bonder.h"
#include "engine/db/parameter.h"
#include "engine/db/pup_tool.h"
#include "engine/db/tool_station.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/axes/hw_axis.h"
#include "engine/devices/core/trace.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/devices/io/effector.h"
#include "engine/devices/operator/assistant.h"

using engine::EngineError;
using engine::ErrorOut;
using namespace engine::headstep;

namespace {

constexpr int32_t kRemovedWithinMs = 3500;  // the holder sensor comes on once the tool is out
constexpr const char* kHeader = "Exchange Ultrasonic Tool";

// The theta IMS disable output, taken from the device factory for one path and given
// back at its end. Its changes are not checked: a missing or refusing output changes
// nothing of the path.
class ThetaImsDisable {
public:
    ThetaImsDisable()
    {
        if (LLDObjFactory* factory = rootLLDObjFactory())
            m_output = factory->getEffector(LLD_O_EFF_THETA_IMS_DISABLE);
    }
    ~ThetaImsDisable()
    {
        if (m_output) m_output->Forget();
    }
    ThetaImsDisable(const ThetaImsDisable&) = delete;
    ThetaImsDisable& operator=(const ThetaImsDisable&) = delete;

    void set(double value, ErrorOut error = nullptr)
    {
        if (m_output && m_output->valSet(value, error)) (void)m_output->wt(kToolWaitMs, error);
    }

private:
    eff* m_output = nullptr;
};

// The bonder's "Ultrasonic" is "Closed Loop Theta": the tool turns on its own theta axis.
bool closedLoopTheta(Bonder* bonder)
{
    Parameter* p = bonder ? bonder->m_generalParams.getPar(PtString(engine::kUltrasonicParameter)) : nullptr;
    if (!p) return false;
    const bool closed = p->getValString() == PtString("Closed Loop Theta");
    p->Forget();
    return closed;
}

// A pick-up tool command and its wait, as one step of the path.
int toolStep(const char* op, PUpTool& tool, int (PUpTool::*command)(ErrorOut), const char* what, ErrorOut error)
{
    if (!(tool.*command)(error)) return fail(op, 1025, std::string("Failed to turn ") + what, error);
    if (!waited(&tool, kToolWaitMs)) return fail(op, 1005, std::string("Timeout occurred in turn ") + what, error);
    return 1;
}

// An axis move and its wait.
int axisStep(const char* op, linAx* axis, double target, const std::string& what, ErrorOut error)
{
    if (!axis || !axis->absMove(target, error)) return fail(op, 1025, "Failed to move " + what, error);
    if (!waited(axis, kWaitMs)) return fail(op, 1005, "Timeout occurred in move " + what, error);
    return 1;
}

// X and Y to the slot, both started before either is waited for.
int toSlotXY(const char* op, linAx* x, linAx* y, const ToolSlot& slot, const char* xText, const char* yText,
             ErrorOut error)
{
    if (!x || !x->absMove(slot.m_x, error)) return fail(op, 1025, std::string("Failed to move ") + xText, error);
    if (!y || !y->absMove(slot.m_y, error)) return fail(op, 1025, std::string("Failed to move ") + yText, error);
    if (!waited(x, kWaitMs)) return fail(op, 1005, std::string("Timeout occurred in move ") + xText, error);
    if (!waited(y, kWaitMs)) return fail(op, 1005, std::string("Timeout occurred in move ") + yText, error);
    return 1;
}

// The current T axis initialised and waited for.
int initTheta(const char* op, linAx* t, ErrorOut error)
{
    if (!t || !t->init(error)) return fail(op, 1025, "Failed to init Theta", error);
    if (!waited(t, kWaitMs)) return fail(op, 1005, "Timeout occurred in init Theta", error);
    return 1;
}

// The page's end: cleared and closed, the saved page back.
int closePage(Assistant& assistant, int result)
{
    assistant.reset();
    assistant.stop();
    return result;
}

}  // namespace

int BHead::ultrasonicTake(ToolSlot& slot, ErrorOut error)
{
    constexpr const char* op = "BHead::privateTakeTool";
    engine::traceLog("m_snewTool==Ultrasonic", 1);
    ThetaImsDisable ims;
    if (!m_pickUpTool) return fail(op, 1025, "Failed to turn PUpTool holder vacuum On", error);
    PUpTool& tool = *m_pickUpTool;
    if (!toolStep(op, tool, &PUpTool::holderOn, "PUpTool holder vacuum On", error)) return 0;
    if (tool.isToolHolderPresent())
        return refuse(std::make_unique<EngineError>(this, 2, op, "There is tool holder in the head", 0), error);
    ims.set(0.0);
    if (!toolStep(op, tool, &PUpTool::USVacuumOn, "US Vacuum On", error)) return 0;

    const bool closedLoop = closedLoopTheta(m_pBonder);
    setCurrentTAxis(closedLoop ? 1 : 0);
    linAx* t = getTAxis();
    if (!closedLoop && t && m_pBonder) (void)t->SFSet(m_pBonder->getUSThetaSF());  // in memory only
    ims.set(1.0);

    engine::traceLog("privateTakeTool- init", 1);
    if (!initTheta(op, t, error)) return 0;
    engine::traceLog("privateTakeTool- slot->getHomePosition()" + num4(slot.getHomePosition()), 1);
    if (!axisStep(op, t, slot.getHomePosition(), "Theta to Home Position", error)) return 0;
    if (!toSlotXY(op, getXAxis(), getYAxis(), slot, "X to US Slot", "Y to US Slot", error)) return 0;
    if (!axisStep(op, t, slot.m_replacePosition, "Theta to Replace Position", error)) return 0;

    ims.set(0.0);
    if (!exchangeUltrasonicWizard(1, error)) return fail(op, 1025, "Failed to exchange Ultrasonic Wizard", error);
    ims.set(1.0);

    if (!initTheta(op, t, error)) return 0;
    if (!axisStep(op, t, slot.getHomePosition(), "Theta to Home Position", error)) return 0;
    tool.putToolName(m_snewTool);
    if (!tool.isToolHolderPresent()) return fail(op, 1025, "There is no tool holder on the Head", error);
    engine::traceLog("autoCalibrateMissingDieDetector", 1);
    tool.readMissDieSensor();
    return 1;
}

int BHead::ultrasonicPut(ToolSlot& slot, ErrorOut error)
{
    constexpr const char* op = "BHead::privatePutTool";
    ThetaImsDisable ims;
    PUpTool& tool = *m_pickUpTool;
    if (!toolStep(op, tool, &PUpTool::vacOff, "PUpTool vacuum Off", error)) return 0;
    if (!toolStep(op, tool, &PUpTool::holderOn, "PUpTool holder vacuum On", error)) return 0;
    if (!tool.isToolHolderPresent())
        return refuse(std::make_unique<EngineError>(this, 1002, op, "There is no tool holder on the Head", 0), error);
    if (!axisStep(op, getZAxis(), engine::bonderResetHeight(m_pBonder), "Z to Reset Height", error)) return 0;
    // A die left on the tool would fall when the operator takes the tool off.
    if (tool.checkMissingDie() && !privateThrow(error)) return fail(op, 1025, "Failed to Throw die", error);
    linAx* t = getTAxis();
    if (!toSlotXY(op, getXAxis(), getYAxis(), slot, "X to US slot X", "Y to US slot Y", error)) return 0;
    if (!axisStep(op, t, slot.m_replacePosition, "Theta to US Replace Position", error)) return 0;

    if (!exchangeUltrasonicWizard(0, error)) return fail(op, 1025, "Failed to exchange Ultrasonic", error);
    if (!toolStep(op, tool, &PUpTool::holderOn, "PUpTool holder vacuum On", error)) return 0;
    if (tool.isToolHolderPresentAfter(kRemovedWithinMs))
        return fail(op, 1025, "There is tool holder on the Head", error);
    if (tool.USVacuumOff(error)) (void)tool.wt(-1);

    setCurrentTAxis(0);
    t = getTAxis();
    if (t && m_pBonder) (void)t->SFSet(m_pBonder->getRegularThetaSF());  // in memory only
    tool.putToolName(kEmptyTool);
    ims.set(1.0);
    if (closedLoopTheta(m_pBonder) || getUltrasonicMountFlag()) return 1;

    // The head's own theta turned the tool: it is initialised again and the head goes
    // through the slot's put as for any tool (its holder already taken off by hand).
    if (!initTheta(op, t, error)) return 0;
    engine::traceLog("privatePutTool - after init T ", 1);
    return -1;
}

int BHead::exchangeUltrasonicWizard(int32_t place, ErrorOut error)
{
    constexpr const char* op = "BHead::exchangeUltrasonicWizard";
    ThetaImsDisable ims;
    ims.set(0.0, error);
    Assistant* assistant = engine::assistant();
    if (!assistant) return 0;
    Assistant& a = *assistant;

    engine::openFinishPage(a, kHeader);
    if (place) {
        a.setButtonText(AB_FINISH, "Finish");
        a.setMessage("Place Ultrasonic Tool and and press \"Finish\".");
    } else {
        a.setButtonText(AB_FINISH, "OK");
        a.setMessage("Prepare to remove Ultrasonic Tool and press \"OK\".");
    }
    if (engine::askOperator(a) != AB_FINISH) return closePage(a, 0);
    if (place) return closePage(a, 1);

    // The holder vacuum blows the tool loose for the operator.
    if (!m_pickUpTool || !m_pickUpTool->holderOn(error))
        return closePage(a, fail(op, 1025, "Failed to turn PUpTool holder vacuum On", error));
    if (!waited(m_pickUpTool, kToolWaitMs))
        return closePage(a, fail(op, 1005, "Timeout occurred in turn PUpTool holder vacuum On", error));
    if (!m_pickUpTool->holderOff(error))
        return closePage(a, fail(op, 1025, "Failed to turn PUpTool holder vacuum Off", error));
    if (!waited(m_pickUpTool, kToolWaitMs))
        return closePage(a, fail(op, 1005, "Timeout occurred in turn PUpTool holder vacuum Off", error));
    // The first page is closed before the second opens, so that each leaves the saved
    // pages as it found them.
    (void)closePage(a, 0);

    a.start();
    a.reset();
    a.showButton(AB_FINISH, 1);
    a.setHeader(kHeader);
    a.setButtonText(AB_FINISH, "Finish");
    a.setMessage("Press Finish");
    return closePage(a, engine::askOperator(a) == AB_FINISH ? 1 : 0);
}
