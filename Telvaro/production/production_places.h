#pragma once
// What the production screens need from outside the production library: the calls of the
// main window they make (freezing the machine controls, the cassette's end, the vision
// timer, the cassette elevator's initialisation) and the recorder of calls whose target is
// a screen or pane that has not been built yet (the manual load screen, the cycle list and
// the integrity pane). Such a call goes through waiting(), which only records it; the main
// window's table of waiting places lists every one of them.
//
//   telvaro::production::setProductionWindow(&window);
//   telvaro::production::waiting("ManLoad.LoadAll");

#include <functional>
#include <string>

namespace telvaro::production {

class ProductionWindow {
public:
    // Machine controls frozen (True) or free again, polling timers off or on.
    virtual void SetDebug(bool debug) = 0;
    // The end of the wafer cassette handler's work, after a stop.
    virtual void wchEnd() = 0;
    // Stops the timer that refreshes the vision controls.
    virtual void stopVisionControlsTimer() = 0;
    // The menu command that initialises the wafer cassette elevator axis.
    virtual void waferCassetteAxes() = 0;

protected:
    ~ProductionWindow() = default;
};

void setProductionWindow(ProductionWindow* window);
ProductionWindow* productionWindow();

using PlaceRecorder = std::function<void(const std::string& call)>;
// Every call of the production screens to a later screen reaches the recorder (none: the
// calls are dropped).
void setPlaceRecorder(PlaceRecorder recorder);
void waiting(const std::string& call);

}  // namespace telvaro::production
