#pragma once
// The main window's controls that the machine's start state, the jog panel, the axis
// displays, the cameras and the head's events reach: the form implements it over its
// widgets, by object name where the system names them.

#include "motion/axis_display.h"

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"

#include <QString>

#include <cstdint>
#include <string_view>

namespace telvaro {

class SceneNodeViewer;

class MachineControls : public AxisDisplayControls {
public:
    // A push button's caption (cmdToggleMoveAxes).
    virtual QString buttonText(std::string_view button) = 0;
    virtual void setButtonText(std::string_view button, const QString& text) = 0;
    // An entry of a toolbar button's drop-down menu, by its key.
    virtual void setButtonMenuEntryEnabled(std::string_view toolbar, std::string_view key, std::string_view entry,
                                           bool enabled) = 0;
    // The application-wide mouse pointer: the hourglass, or back to the default.
    virtual void setBusyPointer(bool busy) = 0;
    // The program's own overlay of pctVideo (cross lines, two centred rectangles) and the
    // position labels 3 to 8: placed in the picture and shown exactly when shown is true.
    virtual void showProgramOverlay(bool shown) = 0;
    // The window handle of pctVideo: its video surface.
    virtual int32_t videoHandle() = 0;
    // Binds an axis widget ("ctlZ", "ctlFocus", "ctlThetaAxis") to an axis with a caption.
    virtual void axisWidgetInit(std::string_view widget, const comrt::ComPtr<IAxis>& axis, const QString& caption) = 0;
    // An axis widget's caption, and its re-read of travel and units ("ctlZ", "ctlFocus").
    virtual void setAxisWidgetCaption(std::string_view widget, const QString& caption) = 0;
    virtual void axisWidgetReinit(std::string_view widget) = 0;
    // A toolbar button's pressed state.
    virtual void setButtonChecked(std::string_view toolbar, std::string_view key, bool checked) = 0;
    // Binds a sensor widget ("ctlPressure" in value view, "ctlInterLock" with its sense).
    virtual void sensorWidgetInit(std::string_view widget, const comrt::ComPtr<ISen>& sensor, bool isPositive) = 0;
    // Binds an on/off switch ("btnCoverProtectionOverwrite") to an effector with its captions.
    virtual void onOffWidgetInit(std::string_view widget, const comrt::ComPtr<IEff>& effector, bool isPositive,
                                 const QString& upCaption, const QString& downCaption) = 0;
    // The host link's LED ("ctlClientConnection"): LED mode, and a refresh after a change.
    virtual void ledWidgetInit(std::string_view widget) = 0;
    virtual void ledWidgetRefresh(std::string_view widget) = 0;
    virtual SceneNodeViewer* sceneNodes() = 0;
    // Opens the program's help at a topic (0: the first).
    virtual void showHelp(const QString& file, int topic) = 0;
    // Whether a screen of the work area is visible ("ctlDiagnostics").
    virtual bool screenVisible(std::string_view screen) = 0;
    // A check-style toolbar button's pressed state.
    virtual bool buttonChecked(std::string_view toolbar, std::string_view key) = 0;
    // The tool lists mnuToolList1 and mnuToolList2 of the pop-up mnuToolMenu: every element
    // above 0 unloaded; an element's caption, the element loaded into both lists when it is
    // not there; the menu popped up at the mouse.
    virtual void unloadToolLists() = 0;
    virtual void setToolListCaption(int index, const QString& caption) = 0;
    virtual void popupToolMenu() = 0;

protected:
    ~MachineControls() = default;
};

}  // namespace telvaro
