/*
 * Forwards the listener's calls to the machine set-up screen, which is looked up by name anew for
 * each of them, so no stale pointer is kept; without a screen the getters answer null or an empty
 * string.
 */
#include "mainframe/machine_screen_hooks.h"

#include "mainframe/main_frame.h"
#include "mainframe/main_frame_controls.h"
#include "config/run_params_grid.h"
#include "service/machine_setup_form.h"
#include "shell/work_area.h"

namespace telvaro {

ctlMachine* MachineScreenHooks::machine()
{
    return qobject_cast<ctlMachine*>(m_frame.controls().controlObject(kMachine));
}

grids::ctlFlexGrid* MachineScreenHooks::FlexGridControl(int16_t index)
{
    ctlMachine* screen = machine();
    return screen ? screen->FlexGridControl(index) : nullptr;
}

QString MachineScreenHooks::getWPS()
{
    ctlMachine* screen = machine();
    return screen ? screen->getWPS() : QString();
}

void MachineScreenHooks::BarcodeTestUpdate(bool enabled)
{
    // Traced with "1" or "0" as the argument, even when no screen is there to run the call.
    m_frame.place(std::string("ctlMachine.BarcodeTestUpdate(").append(enabled ? "1" : "0").append(")"));
    if (ctlMachine* screen = machine()) screen->BarcodeTestUpdate(enabled);
}

void MachineScreenHooks::RefreshRunParams()
{
    m_frame.place("mdlFGRunParams.RefreshRunParams");
    mdlFGRunParams::RefreshRunParams();
}

}  // namespace telvaro
