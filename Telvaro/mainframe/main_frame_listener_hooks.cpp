/*
 * Forwards each listener hook to the part of the shell that can answer it. Grid requests go to the
 * programming screen, menu and tab calls go through the MainFrame reference, and the client state
 * and edited application are read from shell-wide state. No answer is cached here, so a screen
 * that comes or goes between two calls is noticed at the next one.
 */
#include "main_frame_listener_hooks.h"

#include "main_frame.h"
#include "programming/page_hooks.h"
#include "programming/programming_faces.h"
#include "shell/globals.h"

#include <string>

namespace telvaro {

grids::ctlFlexGrid* MainFrameListenerHooks::GetDieFlexGrid(int16_t index)
{
    IProgrammingScreen* screen = programmingScreen();
    return screen ? screen->GetDieFlexGrid(index) : nullptr;
}

grids::ctlFlexGrid* MainFrameListenerHooks::GetAppFlexGrid(int16_t index)
{
    IProgrammingScreen* screen = programmingScreen();
    return screen ? screen->GetAppFlexGrid(index) : nullptr;
}

grids::ctlFlexGrid* MainFrameListenerHooks::GetSCellFlexGrid(int16_t index)
{
    IProgrammingScreen* screen = programmingScreen();
    return screen ? screen->GetSCellFlexGrid(index) : nullptr;
}

grids::ctlFlexGrid* MainFrameListenerHooks::GetMCellFlexGrid(int16_t index)
{
    IProgrammingScreen* screen = programmingScreen();
    return screen ? screen->GetMCellFlexGrid(index) : nullptr;
}

grids::ctlFlexGrid* MainFrameListenerHooks::GetTrayFlexGrid(int16_t index)
{
    IProgrammingScreen* screen = programmingScreen();
    return screen ? screen->GetTrayFlexGrid(index) : nullptr;
}

void MainFrameListenerHooks::SetMoveSlotsButtonsEnable(bool enabled)
{
    // The flag travels as the text "True" or "False", since callProgramming takes its argument as
    // a string.
    m_frame.callProgramming("SetMoveSlotsButtonsEnable", enabled ? "True" : "False");
}

void MainFrameListenerHooks::updateSelectedTab()
{
    // Recorded before the lookup, so the call is noted even while there is no diagnostics screen.
    m_frame.place("ctlDiagnostics.updateSelectedTab");
    if (ctlDiagnostics* screen = m_frame.diagnostics()) screen->updateSelectedTab();
}

void MainFrameListenerHooks::UpdateInitWCmnu(bool enabled)
{
    m_frame.UpdateInitWCmnu(enabled);
}

bool MainFrameListenerHooks::ClientConnected()
{
    return g_SCConnected;
}

comrt::ComPtr<IApplication> MainFrameListenerHooks::GetEditedApp()
{
    return editedApp();
}

}  // namespace telvaro
