// One automatic alignment for the production and the material check.

#include "engine/db/app_controller.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/vision/align_algo.h"

// Runs one alignment through a fresh AlignAlgo and passes its result back, provided an equipment
// root exists and its vision is enabled.
int AppController::privateAutoAlignment(double& x, double& y, double& theta, VisionDataEntry* entry,
                                        int32_t moveType, double* scaleOut, Site* mirrorSite, int32_t noMirror)
{
    Equipment* root = engine::equipmentRoot();
    if (!root || root->getVisionEnabled() == 0)
        return 0;  // nothing moves
    try {
        AlignAlgo algo;
        return algo.align(x, y, theta, entry, moveType, scaleOut, mirrorSite, noMirror);
    } catch (...) {
        // Any exception ends here as the same 0 that disabled vision gives, so callers need no
        // handler.
        return 0;
    }
}
