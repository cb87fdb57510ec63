#include "main_frame_listener_hooks.h"

#include "main_frame.h"
#include "shell/globals.h"

#include <string>

namespace telvaro {

namespace {

std::string flagText(bool value)
{
    return value ? "1" : "0";
}

}  // namespace

void MainFrameListenerHooks::SetMoveSlotsButtonsEnable(bool enabled)
{
    m_frame.place("Programming.SetMoveSlotsButtonsEnable(" + flagText(enabled) + ")");
}

void MainFrameListenerHooks::BarcodeTestUpdate(bool enabled)
{
    m_frame.place("ctlMachine.BarcodeTestUpdate(" + flagText(enabled) + ")");
}

void MainFrameListenerHooks::updateSelectedTab()
{
    m_frame.place("ctlDiagnostics.updateSelectedTab");
}

void MainFrameListenerHooks::UpdateInitWCmnu(bool enabled)
{
    m_frame.UpdateInitWCmnu(enabled);
}

bool MainFrameListenerHooks::ClientConnected()
{
    return g_SCConnected;
}

void MainFrameListenerHooks::RefreshRunParams()
{
    m_frame.place("mdlFGRunParams.RefreshRunParams");
}

}  // namespace telvaro
