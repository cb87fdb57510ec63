// The seam to the controller's operations built with later commands: a default whose
// operation is not built yet records 1015 "not built yet" and answers 0; the others run
// the controller's operation.

#include "engine/production/later_operations.h"

#include "engine/db/app_controller.h"
#include "engine/devices/core/engine_error.h"

#include <mutex>
#include <utility>

namespace engine {

int LaterOperations::notBuiltYet(AppController& controller, const char* operation)
{
    // Reported when built, then dropped.
    EngineError error(&controller, 1015, operation, "not built yet", 0);
    return 0;
}

int LaterOperations::checkLoadMaterial(AppController& c, int32_t& loaded) { return c.checkLoadMaterial(loaded); }
int LaterOperations::loadAppFromChain(AppController& c, int32_t) { return c.privateLoadAppFromChain(); }
int LaterOperations::loadSubstrate(AppController& c) { return c.privateLoadSubstrate(); }
int LaterOperations::unloadSubstrate(AppController& c) { return c.privateUnloadSubstrate(); }
// Production takes a used-up wafer off without the table move of the client's command.
int LaterOperations::unloadWafer(AppController& c) { return c.privateUnloadWafer(0); }
int LaterOperations::loadTray(AppController& c) { return c.privateLoadTray(); }
int LaterOperations::unloadTray(AppController& c) { return c.privateUnloadTray(); }
int LaterOperations::reloadTray(AppController& c)
{
    c.reloadTray();
    return 1;
}
int LaterOperations::requestToChangeSubstrateMan(AppController& c) { return c.requestToChangeSubstrateMan(); }
int LaterOperations::loadMTS(AppController& c, int32_t) { return c.privateLoadMTS(); }
int LaterOperations::moveMTS(AppController& c) { return notBuiltYet(c, "AppController::privateMoveMTS"); }
int LaterOperations::unloadMTS(AppController& c) { return notBuiltYet(c, "AppController::privateUnloadMTS"); }
int LaterOperations::alignAppSubstrate(AppController& c, std::deque<Cycle>& cycles)
{
    return c.alignAppSubstrate(cycles);
}
int LaterOperations::alignAppSubstrateMC(AppController& c, std::deque<Cycle>& cycles)
{
    return c.alignAppSubstrateMC(cycles);
}
// The corrected place and angle are copied back to the caller.
int LaterOperations::manualAlignment(AppController& c, double& x, double& y, double& theta, const std::string& message,
                                     int32_t kind, Site* object)
{
    return c.privateManualAlignment(x, y, theta, message, kind, object, 0, 0, 0, nullptr, 1, 0);
}

namespace {
std::mutex g_operationsLock;
// Never destroyed: a controller thread may still ask while the process ends.
std::shared_ptr<LaterOperations>& g_operations = *new std::shared_ptr<LaterOperations>;
}  // namespace

std::shared_ptr<LaterOperations> laterOperations()
{
    std::lock_guard guard(g_operationsLock);
    if (!g_operations)
        g_operations = std::make_shared<LaterOperations>();
    return g_operations;
}

void setLaterOperations(std::shared_ptr<LaterOperations> operations)
{
    std::lock_guard guard(g_operationsLock);
    g_operations = std::move(operations);
}

}  // namespace engine
