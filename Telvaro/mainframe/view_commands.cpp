// The menu commands that bring a work-area view to the front: the programming pages keep
// the programming screen's width, every other view narrows it first; a screen is
// initialised and placed on its first use and then only shown (the machine set-up screen refreshes
// its grids on every later use).

#include "mainframe/main_frame.h"

#include "mainframe/main_frame_controls.h"
#include "shell/work_area.h"

#include <string>

namespace telvaro {

namespace {

struct ViewCommand {
    const char* menu;
    int32_t view;
    std::string_view screen;  // the screen initialised on first use; empty: none
};

constexpr ViewCommand kViews[] = {
    {"mnuAuto", kViewRun, {}},
    {"mnuManLoad", kViewLoadUnload, {}},
    {"mnuParams", kViewRunParams, {}},
    {"mnuWndMntnDiag", kViewDiagnostics, kDiagnostics},
    {"mnuMachine", kViewMachine, "ctlMachine"},
    {"mnuConfigParams", kViewDeviceParameters, kConfigParams},
    {"mnuDevices", kViewDevices, kConfigurator},
    {"mnuLogger", kViewLogger, kConfigurator},
};

constexpr struct {
    const char* menu;
    int page;
} kPages[] = {{"mnuDie", 0}, {"mnuSC", 1}, {"mnuMC", 2}, {"mnuTray", 3}, {"mnuApp", 4}};

}  // namespace

bool MainFrame::ViewMenu_Click(std::string_view menu)
{
    WorkAreaHost* host = workAreaHost();
    for (const auto& entry : kPages) {
        if (menu != entry.menu) continue;
        if (host && !m_controls.screenFlag(kProgramming, "Initialized")) host->callScreen(kProgramming, "Init", "");
        ShowView(kViewProgramming);
        if (host) host->callScreen(kProgramming, "SetActiveTab", std::to_string(entry.page));
        return true;
    }
    if (menu == "mnuWnd3Dview") {
        Load3DView();
        ShowView(kView3D);
        return true;
    }
    for (const ViewCommand& entry : kViews) {
        if (menu != entry.menu) continue;
        if (host) {
            host->callScreen(kProgramming, "MinimizeTab", "");
            if (menu == "mnuManLoad") host->callScreen(kProduction, "ManualLoad", "");
            if (!entry.screen.empty()) {
                const bool initialized = m_controls.screenFlag(entry.screen, "Initialized");
                if (menu == "mnuMachine")
                    host->callScreen(entry.screen, initialized ? "RefreshControl" : "Init", "");
                else if (!initialized && entry.screen == kConfigurator) {
                    // The configurator is placed before it builds its pages.
                    placeScreen(entry.screen);
                    host->callScreen(entry.screen, "Init", "LLDConfig");
                } else if (!initialized) {
                    host->callScreen(entry.screen, "Init", "LLDConfig");
                    placeScreen(entry.screen);
                }
            }
        }
        ShowView(entry.view);
        return true;
    }
    return false;
}

void MainFrame::openRunApp()
{
    ViewMenu_Click("mnuAuto");
}

}  // namespace telvaro
