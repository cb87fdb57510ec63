// The head to the wafer's ejector, before a die is taught or picked over it.

#include "com/devoziv_lib.h"
#include "engine/db/app_controller.h"
#include "engine/db/bhead.h"
#include "engine/db/bonder.h"
#include "engine/devices/axes/axis.h"

namespace {

constexpr int32_t kEjectorWaitMs = 4000000;

}  // namespace

// The stretcher down, the head to the ejector at its present theta, then the focus; a
// refused step or a wait that runs out ends it with 0.
int AppController::moveWaferToEjector(engine::ErrorOut error)
{
    Bonder* bonder = getBonder();
    BHead* head = bonder ? bonder->getHead() : nullptr;
    if (!head || !bonder->setWaferStretcher(true))
        return 0;

    linAx* theta = head->getTAxis();
    const double t = theta ? theta->curPosGet() : 0.0;
    if (!head->moveToPoint(bonder->getWaferEjectorX(), bonder->getWaferEjectorY(), t, 0.0, MVT_UNDEFINED,
                           JMH_Y_HEAD_CENTER, 0))
        return 0;
    if (!head->wt(kEjectorWaitMs))
        return 0;

    linAx* focus = head->getFocusAxis();
    if (!focus || !focus->absMove(bonder->getWaferEjectorFocus(), error))
        return 0;
    return focus->wt(kEjectorWaitMs) ? 1 : 0;
}
