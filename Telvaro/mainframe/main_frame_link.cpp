/*
 * Passes the login's calls on to the window or to the MainFrame inside it. The link keeps a
 * reference and no state of its own, so the window has to outlive it.
 */
#include "main_frame_link.h"

#include "main_frame_form.h"
#include "shell/globals.h"

namespace telvaro {

void MainWindowLink::StartEquipment()
{
    m_window.frame().StartEquipment();
}

void MainWindowLink::Load()
{
    // The window is loaded once per process; later logins find it loaded.
    if (!m_window.frame().loaded()) m_window.frame().Form_Load();
}

void MainWindowLink::setCaption(const std::string& caption)
{
    m_window.setWindowTitle(QString::fromStdString(caption));
}

void MainWindowLink::initMachine(bool InitAxis, bool InitWafer)
{
    m_window.frame().initMachine(InitAxis, InitWafer);
}

void MainWindowLink::UpdateACMLevel(int32_t cat)
{
    m_window.frame().UpdateACMLevel(cat);
}

void MainWindowLink::Show()
{
    m_window.show();
}

void MainWindowLink::UpdateUIControlsStatusforCategories()
{
    m_window.frame().UpdateUIControlsStatusforCategories();
}

void MainWindowLink::ReleaseServer()
{
    // Two functions share this name: MainFrame's member runs first, then the one found outside it.
    m_window.frame().releaseServerObjects();
    releaseServerObjects();
}

}  // namespace telvaro
