#pragma once
// The main window's answers to the parameter-list listener's hooks: its own wafer cassette
// menu and the host client's state. Hooks without an answer of the window keep the "none"
// answer; those that do something report their call to the window's place recorder.

#include "config/listener_hooks.h"

namespace telvaro {

class MainFrame;

class MainFrameListenerHooks : public ListenerHooks {
public:
    explicit MainFrameListenerHooks(MainFrame& frame) : m_frame(frame) {}

    // The programming screen's grids (none while it is not there).
    grids::ctlFlexGrid* GetDieFlexGrid(int16_t index) override;
    grids::ctlFlexGrid* GetAppFlexGrid(int16_t index) override;
    grids::ctlFlexGrid* GetSCellFlexGrid(int16_t index) override;
    grids::ctlFlexGrid* GetMCellFlexGrid(int16_t index) override;
    grids::ctlFlexGrid* GetTrayFlexGrid(int16_t index) override;
    void SetMoveSlotsButtonsEnable(bool enabled) override;
    // The application page's edited application (none while the page has none).
    comrt::ComPtr<IApplication> GetEditedApp() override;
    void updateSelectedTab() override;
    void UpdateInitWCmnu(bool enabled) override;
    bool ClientConnected() override;

protected:
    MainFrame& m_frame;
};

}  // namespace telvaro
