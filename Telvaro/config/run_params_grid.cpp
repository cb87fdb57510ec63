/*
 * Keeps the application controller's general parameter list and one grid binding for the whole
 * program. The grid source must be set before InitRunParams, which is the only place that asks it
 * for the grid. SaveRunParams and RefreshRunParams take a non-null g_list as the sign that the
 * list was obtained.
 */
#include "config/run_params_grid.h"

#include "config/param_grid_binding.h"
#include "shell/error_box.h"
#include "shell/globals.h"

#include "comrt/com_ptr.h"

namespace telvaro {

namespace {

RunParamsGridSource g_source;
comrt::ComPtr<IParams> g_list;
ParamGridBinding g_binding;

}  // namespace

void setRunParamsGridSource(RunParamsGridSource source)
{
    g_source = std::move(source);
}

void releaseRunParamsGrid()
{
    // g_source is kept, so InitRunParams can run again without a new source.
    g_list.reset();
    g_binding.release();
}

namespace mdlFGRunParams {

void InitRunParams()
{
    trapErrors("mdlFGRunParams.InitRunParams", [] {
        if (!g_AppController) throw objectNotSet("g_AppController");
        comrt::ComPtr<IParams> list;
        check(g_AppController->get_GeneralParList(list.put()), "IAppController.GeneralParList");
        // Assigned only after the call succeeded, so a failure leaves the earlier list in place.
        g_list = list;
        // The list is bound before the grid is.
        g_binding.bind(g_list.get());
        grids::ctlFlexGrid* grid = g_source ? g_source() : nullptr;
        if (!grid) throw objectNotSet("ctlProduction.FlexGridControl");
        g_binding.attach(*grid, {0, 30, 12, 0}, 2);
        g_binding.fill(g_list.get());
    });
}

bool SaveRunParams()
{
    bool stored = false;
    trapErrors("mdlFGRunParams.SaveRunParams", [&] {
        if (!g_list) return;
        check(g_list->Save(), "IParams.Save");
        // Skipped when Save fails, so the caller gets false then as well as without a list.
        stored = true;
    });
    return stored;
}

void RefreshRunParams()
{
    trapErrors("mdlFGRunParams.RefreshRunParams", [] {
        if (!g_list) return;
        check(g_list->Refresh(), "IParams.Refresh");
        g_binding.fill(g_list.get());
    });
}

}  // namespace mdlFGRunParams

}  // namespace telvaro
