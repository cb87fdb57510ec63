#pragma once
// The controller's operations that production calls but that are built with the loading,
// material-handling and alignment commands: loads and unloads, the manual substrate
// change, the tray reload, the chain loader, the conveyor, the material check, and the
// substrate and manual alignments. Production reaches every one of them through this one
// seam. An operation not built yet records 1015 "not built yet" with its operation text
// and answers 0 (nothing moves, nothing is loaded).
//
// Tests may install stand-ins (setLaterOperations) before they start a command; the
// production code never does.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

class AppController;
class Cycle;
class Site;

namespace engine {

class LaterOperations {
public:
    virtual ~LaterOperations() = default;

    // --- Material on the machine
    // Asks for and checks the current application's substrate and pick-up material;
    // loaded is 1 when the material is ready.
    virtual int checkLoadMaterial(AppController& controller, int32_t& loaded);
    // The next application of the chain with its substrate.
    virtual int loadAppFromChain(AppController& controller, int32_t flag);
    virtual int loadSubstrate(AppController& controller);
    virtual int unloadSubstrate(AppController& controller);
    // The used-up wafer off the table.
    virtual int unloadWafer(AppController& controller);
    virtual int loadTray(AppController& controller);
    virtual int unloadTray(AppController& controller);
    // The current application's tray state reset and the tray loaded again.
    virtual int reloadTray(AppController& controller);
    // The manual substrate change: unload, ask for the next substrate, wait.
    virtual int requestToChangeSubstrateMan(AppController& controller);

    // --- Conveyor
    virtual int loadMTS(AppController& controller, int32_t flag);
    virtual int moveMTS(AppController& controller);
    virtual int unloadMTS(AppController& controller);

    // --- Alignment
    // Aligns the loaded substrate's sites for the sequence; 1 when aligned.
    virtual int alignAppSubstrate(AppController& controller, std::deque<Cycle>& cycles);
    // The same before the multi-cell bond process.
    virtual int alignAppSubstrateMC(AppController& controller, std::deque<Cycle>& cycles);
    // The operator aligns the site or die by hand; x, y and theta are corrected when
    // confirmed (1), left as they were otherwise (0).
    virtual int manualAlignment(AppController& controller, double& x, double& y, double& theta,
                                const std::string& message, int32_t kind, Site* object);

protected:
    // The record of an operation not built yet: 1015 "not built yet", answer 0.
    static int notBuiltYet(AppController& controller, const char* operation);
};

// The operations in force (the defaults unless a test installed others). Any thread; the
// object stays valid while the caller keeps the pointer.
std::shared_ptr<LaterOperations> laterOperations();
// Installs stand-ins; null puts the defaults back. For tests only.
void setLaterOperations(std::shared_ptr<LaterOperations> operations);

}  // namespace engine
