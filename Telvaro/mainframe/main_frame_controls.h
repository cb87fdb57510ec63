#pragma once
// What the main window's start-up logic does to the window's controls, by object name.
// The form implements it over its widgets; controls of later screens that do not exist
// yet are remembered by name, so their start state is kept for them.

#include <cstdint>
#include <string>
#include <string_view>

class QObject;

namespace telvaro {

class IAuthorization;

class MainFrameControls {
public:
    // Any control or menu item by its object name ("mnuTray", "cmdToggleMoveAxes", ...).
    virtual void setEnabled(std::string_view control, bool enabled) = 0;
    virtual void setToolTip(std::string_view control, std::string_view text) = 0;
    // A menu item's or control's caption.
    virtual void setCaption(std::string_view control, std::string_view caption) = 0;
    // A control, or a toolbar button by toolbar and key, as the object FreezeControl keeps
    // its state on; null when there is none.
    virtual QObject* controlObject(std::string_view control) = 0;
    virtual QObject* buttonObject(std::string_view toolbar, std::string_view key) = 0;
    // A Boolean member of a screen of the work area ("Production", "MapIsVisible"); false
    // while the screen does not answer it.
    virtual bool screenFlag(std::string_view screen, std::string_view member) = 0;
    // The rights face of a screen of the work area ("ctlMachine", "ctlDiagnostics"); null
    // while the screen is not there.
    virtual IAuthorization* authorization(std::string_view screen) = 0;

    // The log tab control ssTabLog.
    virtual void setLogTabVisible(int tab, bool visible) = 0;
    virtual void setLogTabEnabled(int tab, bool enabled) = 0;
    virtual void setCurrentLogTab(int tab) = 0;

    // Toolbar buttons by toolbar and key.
    virtual std::string buttonCaption(std::string_view toolbar, std::string_view key) = 0;
    virtual void setButtonCaption(std::string_view toolbar, std::string_view key, std::string_view caption) = 0;
    virtual void setButtonToolTip(std::string_view toolbar, std::string_view key, std::string_view text) = 0;
    virtual void setButtonEnabled(std::string_view toolbar, std::string_view key, bool enabled) = 0;
    virtual void addButtonMenuEntry(std::string_view toolbar, std::string_view key, std::string_view entryKey,
                                    std::string_view text) = 0;
    // The first button of a toolbar (the camera chooser).
    virtual void setFirstButtonEnabled(std::string_view toolbar, bool enabled) = 0;
    // Text only, buttons at most maxWidth pixels wide; centred text and auto size when asked.
    virtual void makeTextOnly(std::string_view toolbar, int maxWidth, bool centredAutoSize) = 0;
    // The toolbar gets the sum of its buttons' widths; the next one stands right of it.
    virtual void chainToolbar(std::string_view toolbar, std::string_view next) = 0;

    // The window over the whole screen, ssTabLog over the whole log area.
    virtual void placeOnScreen() = 0;
    // The top of the video pane fraVideo, in twips.
    virtual void setVideoTop(int twips) = 0;
    // Every command button gets the program's cursor; tab 0 of ssTabLog the "red" image.
    virtual void finishingTouches() = 0;

    // The scene viewer SceneViewer1: loads a scene file (a failure throws RuntimeError) and
    // sets the viewpoint from a position and a rotation (axis and angle).
    virtual void loadScene(const std::string& path) = 0;
    virtual void setViewpoint(const float position[3], const float rotation[4]) = 0;

    // A line of the log pane at a level (AddLogMessage).
    virtual void addLogMessage(std::string_view text, int level) = 0;
    // The program's error box (number, description, source).
    virtual void showError(int32_t number, std::string_view description, std::string_view source) = 0;

protected:
    ~MainFrameControls() = default;
};

}  // namespace telvaro
