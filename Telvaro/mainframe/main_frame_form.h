/*
 * Joins the start-up logic, held by value as a MainFrame, to the Qt widgets it drives. The window
 * implements four interfaces, so the logic can address buttons, screens, slides and axis widgets
 * by string key, index or enum value without holding the widgets. Calls run both ways: slide
 * signals are forwarded to MainFrame's handlers, and the logic answers through the overridden
 * interface methods. For the picture's overlay the window keeps places in millimetres and colours
 * as packed numbers beside the widgets, so a resize can place them again and a getter can return
 * the value that was set.
 */
#pragma once
// frmMainFrame: the operator program's main window. Builds the menu bar, the toolbar strip
// with its four toolbars, the work area, the video pane, the jog panel and the log area,
// and gives the start-up logic (MainFrame) its controls by object name.

#include "mainframe/machine_controls.h"
#include "mainframe/main_frame.h"
#include "mainframe/main_frame_controls.h"
#include "mainframe/video_controls.h"
#include "motion/sim_dl_camera.h"
#include "shell/work_area.h"

#include <QMainWindow>
#include <QMarginsF>

#include <array>

#include <functional>
#include <map>
#include <memory>
#include <string>

class QAction;
class QColorDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QTabWidget;
class QToolBar;
class QToolButton;
class QWidget;

namespace telvaro {

class ctlDiagnostics;

class ctlAxis;
class ctlCircularAxis;
class ctlDigitalSensor;
class ctlOnOff;
class ctlSensor;
class CwSlide;
class HelpWindow;
class LogPane;
class LogPaneForm;
class SceneViewerForm;
class VideoPaneForm;
class WizardPanelForm;

// QMainWindow has to stay first in the base list, because Qt's moc expects the QObject base there.
// The interfaces after it add virtual methods and no second QObject.
class MainFrameForm final : public QMainWindow,
                            public MainFrameControls,
                            public WorkAreaHost,
                            public MachineControls,
                            public VideoControls {
    Q_OBJECT
public:
    explicit MainFrameForm(QWidget* parent = nullptr);
    // Declared here and defined in a source file, where LogPane can be a complete type: the
    // unique_ptr member must delete it, and this header just forward-declares the class.
    ~MainFrameForm() override;

    // A reference to a member, so it is valid as long as the window lives. MainWindowLink reaches
    // the start-up logic through it.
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
    WizardPanelForm* wizardPanelForm() const { return m_wizardPanel; }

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
    // Without the two using-declarations above, this overload and the next would hide QWidget's
    // setEnabled(bool) and setToolTip(QString), and calls to those on a MainFrameForm would no
    // longer compile.
    void setEnabled(std::string_view control, bool enabled) override;
    void setToolTip(std::string_view control, std::string_view text) override;
    // The names cover menu bar entries as well as widgets: tmrDataTime_Timer writes its clock text
    // to "mnuDate" through this method.
    void setCaption(std::string_view control, std::string_view caption) override;
    IAuthorization* authorization(std::string_view screen) override;
    QObject* controlObject(std::string_view control) override;
    QObject* buttonObject(std::string_view toolbar, std::string_view key) override;
    bool screenFlag(std::string_view screen, std::string_view member) override;
    // tmrLoad3D_Timer calls this first, then disarms its timer and sets the viewpoint. It catches
    // RuntimeError alone, so a failure has to be thrown as that type to disarm the timer and reach
    // the error box.
    void loadScene(const std::string& path) override;
    // Array parameters are plain pointers to the compiler, so the sizes 3 and 4 are not checked.
    // The caller must pass at least that many floats.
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
    // The argument is in twips while m_videoTop holds pixels, so one cannot be assigned to the
    // other unconverted. A twip is 1/1440 inch: at 96 dpi 1500 twips are 100 pixels.
    void setVideoTop(int twips) override;
    void finishingTouches() override;
    void addLogMessage(std::string_view text, int level) override;
    // Handlers such as cmdMove_MouseUp catch their errors and pass number, description and source
    // here, so a failed machine call ends in a message instead of leaving the handler.
    void showError(int32_t number, std::string_view description, std::string_view source) override;

    // MachineControls
    QString buttonText(std::string_view button) override;
    // A caption can carry state: cmdToggleMoveAxes_Click reads its button's text and takes another
    // path when it is "Wafer". Rewording or translating such a text changes what the click does.
    void setButtonText(std::string_view button, const QString& text) override;
    void setButtonMenuEntryEnabled(std::string_view toolbar, std::string_view key, std::string_view entry,
                                   bool enabled) override;
    void setBusyPointer(bool busy) override;
    void showProgramOverlay(bool shown) override;
    int32_t videoHandle() override;
    void axisWidgetInit(std::string_view widget, const comrt::ComPtr<IAxis>& axis, const QString& caption) override;
    SceneNodeViewer* sceneNodes() override;
    void showHelp(const QString& file, int topic) override;
    bool screenVisible(std::string_view screen) override;
    void setPositionLabel(int index, const QString& text) override;
    void setPositionLabelVisible(int index, bool visible) override;
    void axisWidgetUpdate(std::string_view widget, const std::shared_ptr<CAxisInfo>& slot) override;

    void setAxisWidgetCaption(std::string_view widget, const QString& caption) override;
    void axisWidgetReinit(std::string_view widget) override;
    void setButtonChecked(std::string_view toolbar, std::string_view key, bool checked) override;
    bool buttonChecked(std::string_view toolbar, std::string_view key) override;
    void unloadToolLists() override;
    void setToolListCaption(int index, const QString& caption) override;
    void popupToolMenu() override;

    // VideoControls
    double slidePointer(VisionSlide slide, int pointer) override;
    void setSlidePointer(VisionSlide slide, int pointer, double value) override;
    void setSlideRange(VisionSlide slide, double minimum, double maximum) override;
    QString boxText(VisionSlide slide) override;
    void setBoxText(VisionSlide slide, const QString& text) override;
    double pictureScaleWidth() override;
    double pictureScaleHeight() override;
    QRectF videoScrRect(int index) override;
    void setVideoScrRect(int index, const QRectF& rect) override;
    uint32_t videoScrRectColor(int index) override;
    void setVideoScrRectColor(int index, uint32_t color) override;
    uint32_t videoScrLineColor(int index) override;
    void setVideoScrLineColor(int index, uint32_t color) override;
    uint32_t labelColor(int index) override;
    void setLabelColor(int index, uint32_t color) override;
    void setPicturePointer(PicturePointer pointer) override;
    void resetWindowPointer() override;
    std::optional<uint32_t> chooseColor() override;
    // Points at a member of the window, so the caller must neither delete it nor keep it longer
    // than the window lives.
    SimPictureBox* simSourcePicture() override { return &m_pctSimAppHandler; }
    SimPictureBox* simVideoPicture() override;
    void closeCustomMessageBoxes() override;

    VideoPaneForm* videoPane() const { return m_pctVideo; }
    // The enum value is used as the index with no range check, so it must lie below
    // kVisionSlideCount. The result is null until buildVideoControls has run.
    CwSlide* slide(VisionSlide which) const { return m_slides[static_cast<int>(which)]; }
    // Null for the Contrast slide even after building, because that slide gets no text box. Test
    // the result before using it.
    QLineEdit* box(VisionSlide which) const { return m_boxes[static_cast<int>(which)]; }
    // The Z and focus widgets by name; null for another name.
    ctlAxis* linearAxisWidget(std::string_view name) const;
    ctlCircularAxis* thetaWidget() const { return m_thetaWidget; }
    ctlSensor* pressureGauge() const { return m_pressure; }
    ctlOnOff* coverOverride() const { return m_coverOverride; }
    void sensorWidgetInit(std::string_view widget, const comrt::ComPtr<ISen>& sensor, bool isPositive) override;
    void onOffWidgetInit(std::string_view widget, const comrt::ComPtr<IEff>& effector, bool isPositive,
                         const QString& upCaption, const QString& downCaption) override;
    void ledWidgetInit(std::string_view widget) override;
    void ledWidgetRefresh(std::string_view widget) override;
    HelpWindow* helpWindow() const { return m_help; }

    // WorkAreaHost
    void setScreenVisible(std::string_view screen, bool visible) override;
    void moveScreen(std::string_view screen, double left, double top, double width, double height) override;
    double workAreaWidth() override;
    double workAreaHeight() override;
    void setWorkAreaWidth(double width) override;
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
    QWidget* buildProduction();
    void connectDiagnosticsStarters(ctlDiagnostics& diagnostics);
    QWidget* buildProgramming();
    void placeScreens();
    void layoutAreas();
    void buildJogPanel();
    void layoutVideo();
    void buildVideoControls();
    void placeOverlay();
    void rechainToolbars();
    QObject* control(std::string_view name) const;

    // As the first data member it is destroyed last among them, after the maps and the log pane.
    // Child widgets left for the base class to delete go later still, so their destructors must
    // not reach into it.
    MainFrame m_frame;
    QWidget* m_strip = nullptr;  // Toolbar1
    QFrame* m_workArea = nullptr;
    QFrame* m_video = nullptr;
    QFrame* m_jog = nullptr;
    QFrame* m_logArea = nullptr;
    QTabWidget* m_logTabs = nullptr;
    int m_videoTop = 0;  // pixels
    // std::less<> lets find take a string_view directly, without building a std::string for each
    // lookup. The maps of widgets hold plain pointers and delete nothing when they are cleared or
    // destroyed.
    std::map<std::string, QToolBar*, std::less<>> m_toolbars;
    std::map<std::string, bool, std::less<>> m_pendingEnabled;  // controls of later screens
    std::map<std::string, QWidget*, std::less<>> m_screens;
    // The map does not own the faces, so an object registered here has to live as long as its
    // entry may be used.
    std::map<std::string, IAuthorization*, std::less<>> m_authorization;
    std::map<std::string, QMarginsF, std::less<>> m_screenMargins;  // twips
    SceneViewerForm* m_sceneViewer = nullptr;
    VideoPaneForm* m_pctVideo = nullptr;
    // Nine slots let a label's own number serve as its index. placeOverlay and the colour methods
    // use 3 to 8 and pass over 0 to 2.
    std::array<QWidget*, 9> m_lblVideo{};        // position labels 3 to 8
    // Index 0 is the horizontal line at half the picture's height, index 1 the vertical one at
    // half its width.
    std::array<QFrame*, 2> m_videoScrLine{};
    std::array<QFrame*, 3> m_videoScrRect{};     // 1 and 2
    // These are the lasting values, and the widgets' pixel geometry is worked out from them at
    // each placeOverlay. Rounding to whole pixels therefore does not add up over repeated resizes.
    std::array<QRectF, 3> m_scrRectMm{};         // their places in the picture's millimetres
    // Packed with red in the lowest byte, then green, then blue: pure red is 0x0000ff and pure
    // blue 0xff0000. The same packing holds for the line and label colours below.
    std::array<uint32_t, 3> m_scrRectColor{};
    std::array<uint32_t, 2> m_scrLineColor{};
    std::array<uint32_t, 9> m_labelColor{};
    // The slides, boxes and labels share the VisionSlide value as index. A new slide therefore
    // needs its caption and its ControlPlace at the same position in the tables of the video
    // source.
    std::array<CwSlide*, kVisionSlideCount> m_slides{};
    std::array<QLineEdit*, kVisionSlideCount> m_boxes{};
    std::array<QLabel*, kVisionSlideCount> m_slideLabels{};
    HeldPicture m_pctSimAppHandler;
    // Null until chooseColor first needs it. The window is its Qt parent and deletes it.
    QColorDialog* m_colorDialog = nullptr;
    bool m_pictureCursor = false;
    bool m_toolbarsChained = false;
    ctlAxis* m_zWidget = nullptr;
    ctlCircularAxis* m_thetaWidget = nullptr;
    ctlAxis* m_focusWidget = nullptr;
    ctlOnOff* m_coverOverride = nullptr;
    ctlSensor* m_pressure = nullptr;
    ctlDigitalSensor* m_interLock = nullptr;
    ctlDigitalSensor* m_clientConnection = nullptr;
    HelpWindow* m_help = nullptr;
    bool m_busyPointer = false;
    std::unique_ptr<LogPane> m_logPane;
    LogPaneForm* m_logPage = nullptr;
    WizardPanelForm* m_wizardPanel = nullptr;
};

}  // namespace telvaro
