/*
 * Keeps a plain pointer to the production screen and runs the two load requests on it,
 * LoadSubstrate under trapErrors and LoadAll under its own catch blocks.
 */
#include "production/man_load_module.h"

#include "production/production_host.h"

#include "shell/error_box.h"
#include "shell/work_area.h"

#include "win/notify.h"

#include <string>

namespace telvaro {

namespace {
// Not owned: the setter must pass null before the screen is destroyed.
ctlProduction* g_screen = nullptr;
}

ctlProduction* productionScreen()
{
    return g_screen;
}

void setProductionScreen(ctlProduction* screen)
{
    g_screen = screen;
}

namespace mdlManLoad {

void OnLoadSubstrate()
{
    trapErrors("mdlManLoad.OnLoadSubstrate", [] {
        if (ctlProduction* host = productionScreen()) host->LoadSubstrate();
        ShowView(kViewLoadUnload);
    });
}

void OnLoadAll()
{
    const auto box = [](int32_t number, const std::string& description) {
        MsgBox("Error " + std::to_string(number) + " (" + description + ") in procedure OnLoadAll of Module mdlManLoad",
               MB_OK);
    };
    try {
        // Without a screen the view is still shown; when LoadAll throws, it is not.
        if (ctlProduction* host = productionScreen()) host->LoadAll();
        ShowView(kViewLoadUnload);
    } catch (const RuntimeError& e) {
        box(e.number, e.description.toStdString());
    } catch (const std::exception& e) {
        box(5, e.what());
    }
}

}  // namespace mdlManLoad

}  // namespace telvaro
