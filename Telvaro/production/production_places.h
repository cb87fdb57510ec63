#pragma once
// What the production screens need from outside the production library: the calls of the
// main window they make (freezing the machine controls, the cassette's end, the vision
// timer, the cassette elevator's initialisation).
//
//   telvaro::production::setProductionWindow(&window);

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

}  // namespace telvaro::production
