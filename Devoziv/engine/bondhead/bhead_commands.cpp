// The bond head's worker: command codes 1-22 (0 ends it).

#include "engine/bondhead/bhead_runtime.h"

#include "engine/db/unknown_command.h"

sysObj::CommandOutcome BHead::runCommand(int32_t code)
{
    switch (code) {
    case MOVETO: return ran("MOVETO", privateMoveToPoint());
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
