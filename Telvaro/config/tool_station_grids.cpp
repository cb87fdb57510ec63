/*
 * Sets up three grids and refills them from the server. Each grid keeps a listener and a commander
 * in a file-wide StationGrid: layOut makes and connects them, the refresh functions hand the
 * commander to the listener's fill, and releaseToolStationGrids drops both. Laying out has to come
 * first, since a refresh skips a grid that has no listener or commander yet.
 */
#include "config/tool_station_grids.h"

#include "config/param_grid_binding.h"
#include "config/setup_grid_modules.h"
#include "config/slots_listener.h"
#include "config/stampers_listener.h"
#include "config/us_listener.h"
#include "grids/ctl_flex_grid.h"
#include "grids/flex_grid_commander.h"
#include "shell/error_box.h"

#include <memory>

namespace telvaro {

namespace {

// One grid of the tab: its listener and commander.
template <class Listener>
struct StationGrid {
    std::unique_ptr<Listener> listener;
    std::unique_ptr<grids::CFlexGridCommander> commander;

    // Can be called again: the existing listener and commander are reused and connected to the
    // grid found now. A missing grid throws before anything is made or changed.
    void layOut(int16_t index, const QStringList& titles, const std::vector<uint8_t>& widths)
    {
        grids::ctlFlexGrid* grid = setupGridControl(index);
        if (!grid) throw objectNotSet("ctlMachine.FlexGridControl");
        if (!listener) listener = std::make_unique<Listener>();
        if (!commander) commander = std::make_unique<grids::CFlexGridCommander>();
        // The grid gets a bare pointer, so the listener must stay in this struct while the grid
        // can still call it.
        grid->InitListener(listener.get());
        commander->Init(*grid, titles, widths, 1, 1);
    }
    // Also asks the commander for its grid, because a commander that exists need not have been
    // connected to one.
    bool laidOut() const { return listener && commander && commander->GetFlexGridCtr(); }
    void release()
    {
        commander.reset();
        listener.reset();
    }
};

StationGrid<CSlotsListener> g_slots;
StationGrid<CStampersListener> g_stampers;
StationGrid<CUSListener> g_ultrasonic;

void fillSlots()
{
    if (g_slots.laidOut()) g_slots.listener->FillGridBody(*g_slots.commander);
}

}  // namespace

namespace mdlSetupToolStation {

void InitToolStationGrids()
{
    // Titles and widths pair up by position, nine of each here, so a new column needs an entry in
    // both. If this grid is missing, the exception leaves the two later grids without layout.
    g_slots.layOut(kToolStationSlotsGrid,
                   {QStringLiteral("Parameter Group"), QStringLiteral("Slot"), QStringLiteral("Tool Name"),
                    QStringLiteral("Home Position (deg.)"), QStringLiteral("X Offset"), QStringLiteral("Y Offset"),
                    QStringLiteral("Runout Radius"), QStringLiteral("Runout Theta"), QStringLiteral("Die Sensor Delta")},
                   {0, 7, 16, 20, 20, 20, 20, 20, 20});
    fillSlots();
    g_stampers.layOut(kToolStationStampersGrid,
                      {QStringLiteral("Parameter Group"), QStringLiteral("Stamper Name"),
                       QStringLiteral("Dipping Height (mm)")},
                      {0, 23, 20});
    RefreshStampersGrid();
    g_ultrasonic.layOut(kToolStationUltrasonicGrid,
                        {QStringLiteral("Parameter Group"), QStringLiteral("Name"), QStringLiteral("X(mm)"),
                         QStringLiteral("Y(mm)"), QStringLiteral("T Home(deg.)"), QStringLiteral("T Replace(deg.)")},
                        {0, 9, 6, 6, 11, 13});
    RefreshUSGrid();
}

void RefreshToolStation()
{
    fillSlots();
    RefreshStampersGrid();
    RefreshUSGrid();
}

void RefreshUSGrid()
{
    if (g_ultrasonic.laidOut()) g_ultrasonic.listener->FillUSList(*g_ultrasonic.commander);
}

void RefreshStampersGrid()
{
    if (g_stampers.laidOut()) g_stampers.listener->FillStampersList(*g_stampers.commander);
}

}  // namespace mdlSetupToolStation

void releaseToolStationGrids()
{
    // Afterwards laidOut() is false for the three grids, so a late refresh does nothing until they
    // are laid out again.
    g_slots.release();
    g_stampers.release();
    g_ultrasonic.release();
}

}  // namespace telvaro
