/*
 * Builds one shared set of marks on first use; a reset stores each field separately.
 */
#include "engine/db/process_marks.h"

namespace engine {

ProcessMarks& processMarks()
{
    static ProcessMarks marks;
    return marks;
}

void resetProcessMarks()
{
    ProcessMarks& marks = processMarks();
    marks.ultrasonicUpgraded = false;
    marks.lastTSelection = 0;
}

}  // namespace engine
