#pragma once
// The work area of the main window: one screen at a time, chosen by a view code. The
// global module remembers the current and the previous view (g_CurrentView,
// g_PreviousView), switches the yellow alert light on while a service or configuration
// screen is shown, lays the screens out once, and holds the entry points that place the
// programming and machine set-up screens.
//
//   telvaro::ShowView(telvaro::kViewProgramming);
//   ...
//   telvaro::ShowView(telvaro::kViewHidden);   // cover protection: hide, keep the current
//   telvaro::ShowPreviousView();               // and back
//
// The main window installs the host that holds the screens (setWorkAreaHost); the screens
// are reached by their control names.

#include <cstdint>
#include <string_view>

namespace telvaro {

// View codes.
inline constexpr int32_t kViewNone = -1;
inline constexpr int32_t kView3D = 0;
inline constexpr int32_t kViewRunParams = 1;
inline constexpr int32_t kViewLoadUnload = 2;
inline constexpr int32_t kViewProgramming = 3;
inline constexpr int32_t kViewDiagnostics = 4;
inline constexpr int32_t kViewMachine = 5;
inline constexpr int32_t kViewRemembered = 6;
inline constexpr int32_t kViewDevices = 7;
inline constexpr int32_t kViewLogger = 8;
inline constexpr int32_t kViewDeviceParameters = 9;
inline constexpr int32_t kViewRun = 10;
inline constexpr int32_t kViewHidden = 11;

// Control names of the work area's screens.
inline constexpr std::string_view kSceneViewer = "SceneViewer1";
inline constexpr std::string_view kProduction = "Production";
inline constexpr std::string_view kProgramming = "Programming";
inline constexpr std::string_view kDiagnostics = "ctlDiagnostics";
inline constexpr std::string_view kMachine = "ctlMachine";
inline constexpr std::string_view kConfigurator = "ctlLLDConfigurator1";
inline constexpr std::string_view kConfigParams = "ctlConfigParams";

// What the views need of the main window.
class WorkAreaHost {
public:
    virtual void setScreenVisible(std::string_view screen, bool visible) = 0;
    // Moves a screen inside the work area; twips.
    virtual void moveScreen(std::string_view screen, double left, double top, double width, double height) = 0;
    // The work area's size in twips.
    virtual double workAreaWidth() = 0;
    virtual double workAreaHeight() = 0;
    // Sets the work area's width (twips) until the window's next layout; the screens in it
    // follow.
    virtual void setWorkAreaWidth(double width) = 0;
    // A public member of a screen, by name, with its argument as text ("" for none):
    // View, Unview, Refresh, SetLoggerVisible, Reinit, Init, and the page set-ups.
    virtual void callScreen(std::string_view screen, std::string_view member, std::string_view argument) = 0;
    // The scene viewer reports a loaded scene.
    virtual bool sceneLoaded() = 0;
    // Arms the main window's one-shot model load (tmrLoad3D, 1 ms).
    virtual void armLoad3D() = 0;
    // The wizard panel's text box.
    virtual void setWizardText(std::string_view text) = 0;

protected:
    ~WorkAreaHost() = default;
};

// A screen of the work area that answers the host's calls itself: a public member by
// name with its argument as text, and a Boolean member read by name.
class ScreenMembers {
public:
    virtual void callMember(std::string_view member, std::string_view argument) = 0;
    virtual bool readFlag(std::string_view member) = 0;

protected:
    ~ScreenMembers() = default;
};

void setWorkAreaHost(WorkAreaHost* host);
WorkAreaHost* workAreaHost();

// The view switches. Errors of a screen or of the light reach the caller (RuntimeError).
void ShowView(int32_t code);
void HideView(int32_t code);
void ShowPreviousView();
void HideAllViews();
// Sizes the production screen and the 3-D view to the work area and starts the model
// load; errors go to the error box.
void LayoutWorkArea();
// Arms the model load when the viewer has no scene.
void Load3DView();
// Places a screen where the work area's screens stand: left 10, top 200, width W - 50,
// height H - 200 twips of the work area.
void placeScreen(std::string_view screen);
void ShowProgrammingPage();
void ShowMachinePage();
void SetWizardText(std::string_view text);

}  // namespace telvaro
