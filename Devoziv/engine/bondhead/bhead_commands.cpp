// The bond head's worker: command codes 1-22 (0 ends it).

#include "engine/bondhead/bhead_runtime.h"

#include "engine/db/unknown_command.h"

sysObj::CommandOutcome BHead::runCommand(int32_t code)
{
    switch (code) {
    case BOND: return ran("BOND", privateBond());
    case PICK: {
        // The pick step logs its own failure; the head's record of it stays silent.
        if (privatepick()) return ran("PICK", 1);
        errSet(std::make_unique<engine::EngineError>(this, 2, "BHead::PICK", 1));
        return unknownCommand();
    }
    case DETECT: return ran("DETECT", privateDetect());
    case TOUCH_SURFACE: return ran("TOUCH_SURFACE", privateTouchSurface());
    case MOVETO: return ran("MOVETO", privateMoveToPoint());
    case THROW_DIE: return ran("THROW_DIE", privateThrow());
    case PURGE_DISPENSER: return ran("PURGE_DISPENSER", privatePurgeDispenser());
    case PURGE_DISPENSER_OFF: return ran("PURGE_DISPENSER_OFF", privatePurgeDispenserOff());
    case INIT_AXES: return ran("INIT_AXES", privateInitAxes());
    case QUIT:
    case 2:
        return unknownCommand();
    }
    // Codes outside 1-22 run nothing; the steps not built yet refuse their code.
    if (code > 0 && code <= PRECISING)
        errSet(unknownCommandError(this, code));
    return unknownCommand();
}
