#pragma once
// The main window's answers to the parameter-list listener's hooks of the machine set-up
// screen (its grids, the wafer system's caption, "Test Barcode") and of the run-parameter
// grid, over the window's other answers.

#include "mainframe/main_frame_listener_hooks.h"

namespace telvaro {

class ctlMachine;

class MachineScreenHooks final : public MainFrameListenerHooks {
public:
    using MainFrameListenerHooks::MainFrameListenerHooks;

    grids::ctlFlexGrid* FlexGridControl(int16_t index) override;
    QString getWPS() override;
    void BarcodeTestUpdate(bool enabled) override;
    void RefreshRunParams() override;

private:
    ctlMachine* machine();
};

}  // namespace telvaro
