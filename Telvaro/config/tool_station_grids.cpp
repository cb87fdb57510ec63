#include "config/tool_station_grids.h"

#include "config/param_grid_binding.h"
#include "config/setup_grid_modules.h"
#include "config/stampers_listener.h"
#include "grids/ctl_flex_grid.h"
#include "grids/flex_grid_commander.h"
#include "shell/error_box.h"

#include <memory>

namespace telvaro {

namespace {

struct StampersGrid {
    std::unique_ptr<CStampersListener> listener;
    std::unique_ptr<grids::CFlexGridCommander> commander;
} g_stampers;

}  // namespace

namespace mdlSetupToolStation {

void InitToolStationGrids()
{
    grids::ctlFlexGrid* grid = setupGridControl(kToolStationStampersGrid);
    if (!grid) throw objectNotSet("ctlMachine.FlexGridControl");
    if (!g_stampers.listener) g_stampers.listener = std::make_unique<CStampersListener>();
    if (!g_stampers.commander) g_stampers.commander = std::make_unique<grids::CFlexGridCommander>();
    grid->InitListener(g_stampers.listener.get());
    g_stampers.commander->Init(*grid, {QStringLiteral("Parameter Group"), QStringLiteral("Stamper Name"),
                                       QStringLiteral("Dipping Height (mm)")},
                               {0, 23, 20}, 1, 1);
    g_stampers.listener->FillStampersList(*g_stampers.commander);
}

void RefreshToolStation()
{
    RefreshStampersGrid();
}

void RefreshStampersGrid()
{
    if (!g_stampers.listener || !g_stampers.commander || !g_stampers.commander->GetFlexGridCtr()) return;
    g_stampers.listener->FillStampersList(*g_stampers.commander);
}

}  // namespace mdlSetupToolStation

void releaseToolStationGrids()
{
    g_stampers.commander.reset();
    g_stampers.listener.reset();
}

}  // namespace telvaro
