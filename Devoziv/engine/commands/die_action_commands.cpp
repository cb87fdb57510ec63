// The die actions: one process step run by hand on a die through the process step wizard,
// and the return of a die held over the up-looking camera to its pocket.

#include "com/devoziv_lib.h"
#include "engine/db/app_controller.h"
#include "engine/db/bhead.h"
#include "engine/db/bonder.h"
#include "engine/db/camera.h"
#include "engine/db/die.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/db/pup_tool.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/operator/assistant.h"
#include "engine/production/command_objects.h"
#include "engine/wizards/process_step_wizard.h"

namespace {

// Checks that the parts a command needs exist before anything moves, then drives the head or hands
// control to the wizard. A DA_PU_ULC or DA_PU action that yields a die location leaves its centre
// and theta in m_dieActionPick, and the return command reads them back, so a return relies on such
// a pick having come first. Both commands end by queueing the same finished event; a refusal or a
// failed move leaves early without it.
constexpr int32_t kThetaWaitMs = 100000;
constexpr int32_t kReturnWaitMs = 4000000;
constexpr const char* kDieActionOp = "AppController::dieAction";

// The actions that take the die from its carrier onto the tool.
bool picksFromCarrier(int32_t action)
{
    return action == DA_PU_ULC || action == DA_PU || action == DA_ALIGN_PICK || action == DA_PU_FLUX ||
           action == DA_PU_FLIP;
}

// The wizard's station for an action: the pick-up table for the picks, the work holder for
// bonding, dispensing and stamping, none for sintering.
int32_t locationModeOf(int32_t action)
{
    switch (action) {
    case DA_BOND:
    case DA_DISP_SINGLE:
    case DA_DISP_SHAPE:
    case DA_STAMP: return engine::LOCATION_WORK_HOLDER;
    case DA_SINTER: return engine::LOCATION_NONE;
    default: return engine::LOCATION_PICK_UP;
    }
}

BasicCamera* upLookingCamera()
{
    Equipment* root = engine::equipmentRoot();
    // The cast gives null for an empty m_ulc as well as for a camera of another class, so callers
    // need one null test.
    return root ? dynamic_cast<BasicCamera*>(root->m_ulc) : nullptr;
}

}  // namespace

int AppController::privateDieAction(engine::ErrorOut)
{
    Die* die = m_pActionDie.get();
    if (!die)
        return engine::refuseUnsourced(1019, kDieActionOp, "No die to pick");
    const int32_t action = m_nDieAction;
    Bonder* bonder = getBonder();
    BHead* head = bonder ? bonder->getHead() : nullptr;
    PUpTool* tool = head ? head->getPUpTool() : nullptr;
    linAx* theta = head ? head->getTAxis() : nullptr;
    if (!tool || !theta)
        return engine::refuseUnsourced(1022, kDieActionOp, "Head object is missing");
    // The bonder needs no test of its own here: a non-null tool was reached through it.
    if (picksFromCarrier(action) && !bonder->getDieCarrierByName(die->getName()))
        return engine::refuseUnsourced(1022, kDieActionOp, "Carrier is missing");
    BasicCamera* ulc = upLookingCamera();
    if (action == DA_PU_ULC && !ulc)
        return engine::refuseUnsourced(1022, kDieActionOp, "Up-looking camera is missing");

    // For DA_PU_ULC the height lies one die thickness below the focus position: focus 20.0 and
    // thickness 0.5 give 19.5. The range test on the other actions depends on the numeric order of
    // the DA_ values; an action outside it keeps 0.
    double height = 0.0;
    if (action == DA_PU_ULC)
        height = ulc->getFocusPosition() - die->getThickness();
    else if (action >= DA_PU && action <= DA_SINTER)
        height = bonder->getResetHeight();

    if (!theta->absMove(tool->getToolHomePosition()) || theta->wt(kThetaWaitMs) != 1)
        return 0;

    CTeachProcess wizard(engine::assistant(), this, die, height, action, locationModeOf(action), m_sAuxName.str());
    // The wizard's result is not read. The two plain pick-ups are judged by whether a die location
    // exists, and other actions return 1 however the wizard ended.
    runWizard(wizard);

    int result = 1;
    if (action == DA_PU_ULC || action == DA_PU) {
        if (wizard.hasDieLocation()) {
            // Theta is read after the wizard, so it includes any turn made there.
            m_dieActionPick = DieActionPick{wizard.getDieCenterX(), wizard.getDieCenterY(), theta->curPosGet()};
        } else {
            // Without a location the die is let go, so m_pActionDie no longer names it.
            m_pActionDie.hold(nullptr);
            result = 0;
        }
    }
    queueEvent(engine::ACE_DIE_PICKUP_RETURN_FINISHED);
    return result;
}

int AppController::privateReturnDieFromULC(engine::ErrorOut)
{
    Bonder* bonder = getBonder();
    BHead* head = bonder ? bonder->getHead() : nullptr;
    PUpTool* tool = head ? head->getPUpTool() : nullptr;
    if (!tool)
        return engine::refuseUnsourced(1022, "AppController::returnDieFromULC", "Head object is missing");
    const DieActionPick& pick = m_dieActionPick;
    if (!head->returnDie(m_pActionDie.get(), pick.x, pick.y, pick.theta, tool->getToolHomePosition()))
        return 0;
    if (head->wt(kReturnWaitMs) != 1)
        return 0;
    queueEvent(engine::ACE_DIE_PICKUP_RETURN_FINISHED);
    activateCamera(1, 0);
    return 1;
}
