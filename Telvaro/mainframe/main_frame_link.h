#pragma once
// The main window as the login reaches it: the splash starts the server through it, the
// first login loads it, and every login names the model, initialises the machine, applies
// the rights and shows it.
//
//   telvaro::MainFrameForm window;
//   telvaro::MainWindowLink link(window);
//   telvaro::setMainFrameLink(&link);   // before Main
//   telvaro::Main();

#include "shell/splash.h"

namespace telvaro {

class MainFrameForm;

class MainWindowLink final : public MainFrameLink {
public:
    explicit MainWindowLink(MainFrameForm& window) : m_window(window) {}

    void StartEquipment() override;
    void Load() override;
    void setCaption(const std::string& caption) override;
    void initMachine(bool InitAxis, bool InitWafer) override;
    void UpdateACMLevel(int32_t cat) override;
    void Show() override;
    void UpdateUIControlsStatusforCategories() override;
    void ReleaseServer() override;

private:
    MainFrameForm& m_window;
};

}  // namespace telvaro
