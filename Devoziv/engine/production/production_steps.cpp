// The steps a production run asks of the layers above it, as installed.

#include "engine/production/production_steps.h"

#include <atomic>

namespace {

// Before the commands are installed: every step fails.
class NoSteps final : public engine::ProductionSteps {
public:
    int alignAppSubstrate(AppController&, std::deque<Cycle>&) override { return 0; }
    int alignAppSubstrateMC(AppController&, std::deque<Cycle>&) override { return 0; }
    // Leaves x, y and theta as the caller passed them.
    int manualAlignment(AppController&, double&, double&, double&, const std::string&, int32_t, Site*, int32_t,
                        int32_t, int32_t, double*, int32_t, int32_t) override
    {
        return 0;
    }
    int teachBarcodeReader(AppController&, engine::ErrorOut) override { return 0; }
};

NoSteps g_noSteps;
std::atomic<engine::ProductionSteps*> g_steps{nullptr};
std::atomic<engine::MachineDispatch> g_dispatch{nullptr};

}  // namespace

// Only the pointers are kept, so the steps object must outlive its use. Passing null steps brings
// back the failing set.
void engine::setProductionSteps(ProductionSteps* steps, MachineDispatch dispatch)
{
    g_steps.store(steps);
    g_dispatch.store(dispatch);
}

engine::ProductionSteps& engine::productionSteps()
{
    // Loaded once, so the null test and the dereference see the same pointer even if another
    // thread installs steps in between.
    ProductionSteps* steps = g_steps.load();
    return steps ? *steps : g_noSteps;
}

// Null until a dispatch is installed, so callers test it before calling.
engine::MachineDispatch engine::machineDispatch() { return g_dispatch.load(); }
