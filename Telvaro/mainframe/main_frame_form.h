#pragma once
// frmMainFrame: the operator program's main window. Builds the menu bar, the toolbar strip
// with its four toolbars, the work area, the video pane, the jog panel and the log area,
// and gives the start-up logic (MainFrame) its controls by object name.

#include "mainframe/main_frame.h"
#include "mainframe/main_frame_controls.h"
#include "shell/work_area.h"

#include <QMainWindow>
#include <QMarginsF>

#include <functional>
#include <map>
#include <memory>
#include <string>

class QAction;
class QFrame;
class QMenu;
class QTabWidget;
class QToolBar;
class QToolButton;
class QWidget;

namespace telvaro {

class LogPane;
class LogPaneForm;
class SceneViewerForm;

class MainFrameForm final : public QMainWindow, public MainFrameControls, public WorkAreaHost {
    Q_OBJECT
public:
    explicit MainFrameForm(QWidget* parent = nullptr);
    ~MainFrameForm() override;

    MainFrame& frame() { return m_frame; }

    // Toolbar buttons by key (null when the toolbar has no such key).
    QAction* button(std::string_view toolbar, std::string_view key) const;
    QToolBar* toolbar(std::string_view name) const;
    // The widget showing a toolbar button.
    QToolButton* buttonWidget(std::string_view toolbar, std::string_view key) const;
    // The log tab control and the log area's first page.
    QTabWidget* logTabs() const { return m_logTabs; }
    // The log pane (the process's, while this window lives) and its page on tab 0.
    LogPane& logPane() { return *m_logPane; }
    LogPaneForm* logPage() const { return m_logPage; }

    // The screens of the work area by control name; a later screen takes its place with
    // installScreen (the form owns it from then on) and, with rights of its own, registers
    // its IAuthorization face.
    QWidget* workScreen(std::string_view name) const;
    void installScreen(std::string_view name, QWidget* screen);
    void setScreenAuthorization(std::string_view name, IAuthorization* face);
    SceneViewerForm* sceneViewer() const { return m_sceneViewer; }

    // MainFrameControls
    using QMainWindow::setEnabled;
    using QMainWindow::setToolTip;
    void setEnabled(std::string_view control, bool enabled) override;
    void setToolTip(std::string_view control, std::string_view text) override;
    void setCaption(std::string_view control, std::string_view caption) override;
    IAuthorization* authorization(std::string_view screen) override;
    void loadScene(const std::string& path) override;
    void setViewpoint(const float position[3], const float rotation[4]) override;
    void setLogTabVisible(int tab, bool visible) override;
    void setLogTabEnabled(int tab, bool enabled) override;
    void setCurrentLogTab(int tab) override;
    std::string buttonCaption(std::string_view toolbar, std::string_view key) override;
    void setButtonCaption(std::string_view toolbar, std::string_view key, std::string_view caption) override;
    void setButtonToolTip(std::string_view toolbar, std::string_view key, std::string_view text) override;
    void setButtonEnabled(std::string_view toolbar, std::string_view key, bool enabled) override;
    void addButtonMenuEntry(std::string_view toolbar, std::string_view key, std::string_view entryKey,
                            std::string_view text) override;
    void setFirstButtonEnabled(std::string_view toolbar, bool enabled) override;
    void makeTextOnly(std::string_view toolbar, int maxWidth, bool centredAutoSize) override;
    void chainToolbar(std::string_view toolbar, std::string_view next) override;
    void placeOnScreen() override;
    void setVideoTop(int twips) override;
    void finishingTouches() override;
    void addLogMessage(std::string_view text, int level) override;
    void showError(int32_t number, std::string_view description, std::string_view source) override;

    // WorkAreaHost
    void setScreenVisible(std::string_view screen, bool visible) override;
    void moveScreen(std::string_view screen, double left, double top, double width, double height) override;
    double workAreaWidth() override;
    double workAreaHeight() override;
    void callScreen(std::string_view screen, std::string_view member, std::string_view argument) override;
    bool sceneLoaded() override;
    void armLoad3D() override;
    void setWizardText(std::string_view text) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus();
    void buildToolbars();
    void buildAreas();
    void buildScreens();
    void placeScreens();
    void layoutAreas();
    QObject* control(std::string_view name) const;

    MainFrame m_frame;
    QWidget* m_strip = nullptr;  // Toolbar1
    QFrame* m_workArea = nullptr;
    QFrame* m_video = nullptr;
    QFrame* m_jog = nullptr;
    QFrame* m_logArea = nullptr;
    QTabWidget* m_logTabs = nullptr;
    int m_videoTop = 0;  // pixels
    std::map<std::string, QToolBar*, std::less<>> m_toolbars;
    std::map<std::string, bool, std::less<>> m_pendingEnabled;  // controls of later screens
    std::map<std::string, QWidget*, std::less<>> m_screens;
    std::map<std::string, IAuthorization*, std::less<>> m_authorization;
    std::map<std::string, QMarginsF, std::less<>> m_screenMargins;  // twips
    SceneViewerForm* m_sceneViewer = nullptr;
    std::unique_ptr<LogPane> m_logPane;
    LogPaneForm* m_logPage = nullptr;
};

}  // namespace telvaro
