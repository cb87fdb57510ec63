// The die left on the pick-up tool after a failure: thrown away at the dispose station, or
// put back into the pocket it was taken from.

#include "engine/db/app_controller.h"

#include "com/devoziv_lib.h"
#include "engine/db/application.h"
#include "engine/db/bhead.h"
#include "engine/db/bonder.h"
#include "engine/db/carrier_state.h"
#include "engine/db/die.h"
#include "engine/db/pup_tool.h"
#include "engine/production/cycle_components.h"
#include "engine/production/pickup_steps.h"

namespace {

constexpr int32_t kHeadWaitMs = 4000000;
constexpr int32_t kDiscardDie = 1;  // "In Case of Failure"

}  // namespace

void AppController::dieThrowOrReturn(CycleComponents& components)
{
    Die* die = components.pDie.get();
    if (!die) {
        engine::pickup::trace(engine::SEG_CYCLE, "22-dieThrowOrReturn ::components.pDie==NULL", 4);
        return;
    }
    Bonder* bonder = m_pBond.load();
    BHead* head = bonder ? bonder->getHead() : nullptr;
    if (!head) return;
    const DIE_CARRIERS_TYPE kind = die->getCarrierType();
    if (die->getInCaseOfFailure() == kDiscardDie || kind == DIE_CARRIER_WAFER || kind == DIE_CARRIER_REEL_FEEDER ||
        m_precisingInProgress) {
        if (head->throwDie()) (void)head->wt(kHeadWaitMs);
        return;
    }
    CarrierState* state = components.pCarrierState.get();
    if (!state) return;
    // The index already points past the die on the tool: its pocket is the one before. At
    // index 0 there is no pocket before (no index -1): the die is thrown away instead.
    const int32_t index = state->getDieIdx();
    if (index <= 0) {
        if (head->throwDie()) (void)head->wt(kHeadWaitMs);
        return;
    }
    (void)state->setDieIdx(index - 1);
    Application* app = getCurrentApplication();
    if (app && app->isSpecialPickupOrderEnabled() && index >= 1 && index <= kSpecOrderSize &&
        getSpecOrder(index - 1) < 0)
        engine::pickup::trace(engine::SEG_CYCLE, "dieThrowOrReturn::Error reading special order file", 4);
    double x = 0.0, y = 0.0, heightDifference = 0.0, theta = 0.0;
    (void)computePickupCoordinates(components, x, y, heightDifference, theta);
    (void)state->setDieIdx(index);
    PUpTool* tool = head->getPUpTool();
    const double home = tool ? tool->getToolHomePosition() : 0.0;
    if (head->returnDie(die, x, y, heightDifference, home)) (void)head->wt(kHeadWaitMs);
}

int AppController::executeULCAlign(CycleComponents& components)
{
    (void)components;
    return 0;
}

void AppController::pickDieInExCycle(CycleComponents& components) { (void)components; }

int AppController::activateCamera(int32_t downLooking, int32_t continuousGrab)
{
    (void)downLooking;
    (void)continuousGrab;
    return 0;
}
