#pragma once
// What a production run and the controller's thread ask of the layers above production:
// the substrate's alignment before bonding, the operator-guided alignment, the barcode
// teaching, and the operations of the machine command codes. The commands install them
// when the session starts (engine::installCommands); until then every step fails (0) and
// every machine code is unknown.
//
//     if (!engine::productionSteps().alignAppSubstrate(*this, m_bondingCycle)) ...

#include "engine/devices/core/engine_error.h"

#include <cstdint>
#include <deque>
#include <string>

class AppController;
class Cycle;
class Site;

namespace engine {

class ProductionSteps {
public:
    virtual ~ProductionSteps() = default;
    // The substrate (and wafer) alignment before the single-cell and multi-cell bond
    // process: 1 to go on, 0 to stop.
    virtual int alignAppSubstrate(AppController& controller, std::deque<Cycle>& cycles) = 0;
    virtual int alignAppSubstrateMC(AppController& controller, std::deque<Cycle>& cycles) = 0;
    // The operator-guided alignment (AppController::privateManualAlignment): 1 when it finished.
    virtual int manualAlignment(AppController& controller, double& x, double& y, double& theta,
                                const std::string& title, int32_t moveType, Site* object, int32_t ulcFlag,
                                int32_t dieFlag, int32_t waferFrameFlag, double* expansionOut,
                                int32_t copyBackFlag, int32_t keepYFlag) = 0;
    // The barcode teaching wizard (AppController::privateTeachBarcodeReader).
    virtual int teachBarcodeReader(AppController& controller, ErrorOut error) = 0;
};

// Runs the operation of a machine command code (every code but the production run's);
// false for a code without one.
using MachineDispatch = bool (*)(AppController& controller, int32_t code, int& result);

// Installs the steps and the dispatch (both live as long as the process).
void setProductionSteps(ProductionSteps* steps, MachineDispatch dispatch);
// The installed steps, or steps that all fail when none are installed.
ProductionSteps& productionSteps();
// The installed dispatch, or null.
MachineDispatch machineDispatch();

}  // namespace engine
