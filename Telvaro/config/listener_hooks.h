#pragma once
// What the parameter-list listener's rules reach of other screens: the recipe editor
// pages' grids, the machine set-up screen's grids and buttons, the diagnostics screen, the
// main window's wafer cassette menu, the host client's state and the run-parameter grid.
// The main window installs one object for the whole process (setListenerHooks); each
// screen answers once it exists. Until then, and while none is installed, every hook
// answers "none": no grid, no edited application, an empty text, false, nothing done.
//
//   class MainWindowHooks : public telvaro::ListenerHooks { ... overrides ... };
//   telvaro::setListenerHooks(&hooks);      // once, at start-up; nullptr at the end

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"

#include <QString>

#include <cstdint>

namespace grids {
class ctlFlexGrid;
}

namespace telvaro {

class ListenerHooks {
public:
    virtual ~ListenerHooks() = default;

    // Programming screen (frmMainFrame.Programming): the grids of its pages by index, and
    // its wafer cassette move buttons.
    virtual grids::ctlFlexGrid* GetDieFlexGrid(int16_t /*index*/) { return nullptr; }
    virtual grids::ctlFlexGrid* GetAppFlexGrid(int16_t /*index*/) { return nullptr; }
    virtual grids::ctlFlexGrid* GetSCellFlexGrid(int16_t /*index*/) { return nullptr; }
    virtual grids::ctlFlexGrid* GetMCellFlexGrid(int16_t /*index*/) { return nullptr; }
    virtual grids::ctlFlexGrid* GetTrayFlexGrid(int16_t /*index*/) { return nullptr; }
    virtual void SetMoveSlotsButtonsEnable(bool /*enabled*/) {}
    // The application on the application page (mdlFGApp.GetEditedApp).
    virtual comrt::ComPtr<IApplication> GetEditedApp() { return {}; }

    // Machine set-up screen (frmMainFrame.ctlMachine).
    virtual grids::ctlFlexGrid* FlexGridControl(int16_t /*index*/) { return nullptr; }
    virtual QString getWPS() { return {}; }
    virtual void BarcodeTestUpdate(bool /*enabled*/) {}

    // Diagnostics screen (frmMainFrame.ctlDiagnostics).
    virtual void updateSelectedTab() {}

    // Main window.
    virtual void UpdateInitWCmnu(bool /*enabled*/) {}
    // g_ClientConnected: a host client is connected.
    virtual bool ClientConnected() { return false; }

    // Run-parameter grid (mdlFGRunParams.RefreshRunParams): re-read and refill.
    virtual void RefreshRunParams() {}
};

// The process-wide hooks; nullptr removes them. The caller keeps the object alive while
// it is installed.
void setListenerHooks(ListenerHooks* hooks);
// The installed hooks, or an object whose hooks all answer "none".
ListenerHooks& listenerHooks();

}  // namespace telvaro
