// The bond head's worker: command codes 1-22 (0 ends it).

#include "engine/bondhead/bhead_runtime.h"

#include "engine/db/camera.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/db/unknown_command.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/devices/io/effector.h"
#include "engine/vision/camera_autofocus.h"

#include <vector>

// Turns a numeric command code into one private step and reports the step's result through ran()
// together with the command's name. A caller such as performAutoFocus() leaves its argument in a
// member and posts a code; the step behind that code reads the member back under the lock.
// Autofocus borrows an axis and a camera for the length of one run and lets both go afterwards.
// setLight() stands apart from the codes: it drives the three alert lamps directly, so that at
// most one of them is left commanded on.
sysObj::CommandOutcome BHead::runCommand(int32_t code)
{
    switch (code) {
    case BOND: return ran("BOND", privateBond());
    case PICK: {
        // The pick step logs its own failure; the head's record of it stays silent.
        if (privatepick()) return ran("PICK", 1);
        // A failed pick leaves through unknownCommand() after recording its error, so ran() sees
        // PICK with the result 1 and no other.
        errSet(std::make_unique<engine::EngineError>(this, 2, "BHead::PICK", 1));
        return unknownCommand();
    }
    case DISPENSE: return ran("DISPENSE", privateDispense());
    case DISPENSE_LINE: return ran("DISPENSE_LINE", privateDispenseLine());
    case STAMP: return ran("STAMP", privateStamp());
    case DETECT: return ran("DETECT", privateDetect());
    case TOUCH_SURFACE: return ran("TOUCH_SURFACE", privateTouchSurface());
    case MOVETO: return ran("MOVETO", privateMoveToPoint());
    case THROW_DIE: return ran("THROW_DIE", privateThrow());
    case PURGE_DISPENSER: return ran("PURGE_DISPENSER", privatePurgeDispenser());
    case PURGE_DISPENSER_OFF: return ran("PURGE_DISPENSER_OFF", privatePurgeDispenserOff());
    case RETURN_DIE_FROM_ULC: return ran("RETURN_DIE_FROM_ULC", privateReturnDie());
    case VERIFY_ULC: return ran("VERIFY_ULC", privateVerifyULC());
    case INIT_AXES: return ran("INIT_AXES", privateInitAxes());
    case AUTOFOCUS: return ran("AUTOFOCUS", privateAutoFocus());
    case SINTERING: return ran("SINTERING", privateSintering());
    case PRECISING: return ran("PRECISING", privatePrecising());
    case FLUX: return ran("FLUX", privateFlux());
    case TAKETOOL: return ran("TAKETOOL", runToolCommand(&BHead::privateTakeTool));
    case PUTTOOL: return ran("PUTTOOL", runToolCommand(&BHead::privatePutTool));
    case EXCHANGETOOL: return ran("EXCHANGETOOL", runToolCommand(&BHead::privateExchangeTool));
    case QUIT:
    case 2:
        return unknownCommand();
    }
    // Codes outside 1-22 run nothing.
    return unknownCommand();
}

// ---------------------------------------------------------------------------------------
// Autofocus and signal lamps

int BHead::performAutoFocus(int dlc, engine::ErrorOut error)
{
    return postCommand(AUTOFOCUS, "Bhead::performAutoFocus", "head is busy", error, [&] { m_autoFocusDlc = dlc; });
}

int BHead::privateAutoFocus()
{
    // One locked read fixes the choice for the whole run, so the axis and the camera belong
    // together: nonzero takes the focus axis with m_dlc, zero takes the head's Z axis with m_ulc.
    const bool dlc = lockedGet(m_autoFocusDlc) != 0;
    LLDObjFactory* factory = rootLLDObjFactory();
    Equipment* root = engine::equipmentRoot();
    linAx* axis = factory ? factory->getAxis(dlc ? LLD_O_AXIS_HEAD_FOCUS : LLD_O_AXIS_HEAD_Z) : nullptr;
    auto* camera = root ? dynamic_cast<BasicCamera*>(dlc ? root->m_dlc : root->m_ulc) : nullptr;
    // The camera pointer is borrowed from the equipment root, so a hold is taken for the run. The
    // axis needs no Remember() here, yet it must still be given back by the Forget() below.
    if (camera) camera->Remember();
    AutoFocus(axis, camera).run();  // its result is not used: the command is done either way
    if (camera) camera->Forget();
    if (axis) axis->Forget();
    return 1;
}

void BHead::setLight(int32_t idEff, int32_t light)
{
    LLDObjFactory* factory = rootLLDObjFactory();
    if (!factory) return;
    // Nothing is written when all three lamps are simulated; a single lamp of another type is
    // enough to go on.
    if (factory->getObjectType(LLD_O_EFF_ALERT_RED) == LLD_OT_SIMULATED &&
        factory->getObjectType(LLD_O_EFF_ALERT_YELLOW) == LLD_OT_SIMULATED &&
        factory->getObjectType(LLD_O_EFF_ALERT_GREEN) == LLD_OT_SIMULATED)
        return;
    const double on = light ? 1.0 : 0.0;
    struct Write {
        int32_t id;
        double value;
    };
    std::vector<Write> writes;
    switch (idEff) {
    case LLD_O_EFF_ALERT_RED:
        // Each case writes all three lamps. Red with light 0 gives 0, 0, 0 and so clears the whole
        // set; red with light 5 gives green 0, yellow 0, red 1.
        writes = {{LLD_O_EFF_ALERT_GREEN, 0.0}, {LLD_O_EFF_ALERT_YELLOW, 0.0}, {LLD_O_EFF_ALERT_RED, on}};
        break;
    case LLD_O_EFF_ALERT_GREEN:
        writes = {{LLD_O_EFF_ALERT_GREEN, on}, {LLD_O_EFF_ALERT_YELLOW, 0.0}, {LLD_O_EFF_ALERT_RED, 0.0}};
        break;
    case LLD_O_EFF_ALERT_YELLOW:
        writes = {{LLD_O_EFF_ALERT_RED, 0.0}, {LLD_O_EFF_ALERT_GREEN, 0.0}, {LLD_O_EFF_ALERT_YELLOW, on}};
        break;
    default: return;
    }
    for (const Write& w : writes) {
        eff* output = factory->getEffector(w.id);
        // A lamp without an output is skipped and the others are still written.
        if (!output) continue;
        output->valSet(w.value);
        output->wt(100000);
        output->Forget();
    }
}
