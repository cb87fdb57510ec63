// The sinter film's bookkeeping of the pick-and-bond segment: where the next sintering of
// a film lies, and the report of a film used up.

#include "engine/db/app_controller.h"

void AppController::queueSinterDevastated(const PtString& sinterName)
{
    setEmptySinterName(sinterName.str());
    queueEvent(engine::ACE_SINTER_DEVASTATED);
}

int AppController::sinterOffsets(int32_t index, int32_t columns, int32_t rows, double xIndex, double yIndex,
                                 double& addToX, double& addToY)
{
    if (columns == 0 || rows == 0)
        return 0;
    addToY = (index / columns) * yIndex;
    addToX = (index % columns) * xIndex;
    return 1;
}
