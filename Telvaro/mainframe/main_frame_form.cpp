/*
 * Builds the main window and carries calls both ways between its Qt widgets and m_frame, which
 * holds the program's behaviour. Signals and filtered key and mouse events are translated into the
 * codes, keys and indices that m_frame's handlers take. In the other direction m_frame reaches
 * menus, buttons, screens and gauges by name, and the lookups here find the widget, usually
 * ignoring a name that is not there. Construction makes menus, areas, screens and toolbars in that
 * order, since later parts are placed in earlier ones. Sizes from m_frame come in twips and are
 * converted to pixels here, and layoutAreas divides the window anew on each resize.
 */
#include "mainframe/main_frame_form.h"
#include "mainframe/wizard_panel_form.h"

#include "mainframe/help_window.h"
#include "mainframe/menu_bar.h"
#include "mainframe/menu_commands.h"
#include "mainframe/print_trace_form.h"
#include "mainframe/scene_viewer_form.h"
#include "mainframe/toolbars.h"
#include "config/config_params_list_form.h"
#include "config/lld_configurator_form.h"
#include "service/diagnostics_commands.h"
#include "service/diagnostics_form.h"
#include "service/diagnostics_self_test_form.h"
#include "service/machine_setup_form.h"
#include "pages/page_editors.h"
#include "exchange/file_commands.h"
#include "programming/programming_form.h"
#include "production/production_host.h"
#include "production/production_places.h"
#include "config/listener_hooks.h"
#include "shell/custom_msgbox.h"
#include "shell/dialog_service.h"
#include "shell/error_box.h"
#include "shell/forms.h"
#include "shell/globals.h"
#include "shell/log_pane.h"
#include "shell/log_pane_form.h"
#include "shell/slot_guard.h"
#include "motion/movement.h"
#include "widgets/ctl_axis.h"
#include "widgets/ctl_circular_axis.h"
#include "widgets/ctl_digital_sensor.h"
#include "widgets/ctl_on_off.h"
#include "widgets/ctl_sensor.h"
#include "motion/video_pane_form.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QCursor>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace telvaro {

namespace {

// Built from pointer and length, since a string_view need not end in a null character.
QString qs(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The dynamic property under which toolbar actions and their menu entries carry their key.
// buildToolbars and addButtonMenuEntry write it, and the lookups and click handlers read it, so a
// caption can change without breaking either.
constexpr const char* kKeyProperty = "key";

QFrame* area(QWidget* parent, const char* name)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(name);
    frame->setFrameShape(QFrame::StyledPanel);
    return frame;
}

}  // namespace

// The order of the build steps matters: buildScreens puts its widgets into m_workArea and
// buildToolbars into m_strip, both made by buildAreas, and the menu connections further down look
// up actions that buildMenus has named. Whatever is registered globally here has its counterpart
// in the destructor.
MainFrameForm::MainFrameForm(QWidget* parent) : QMainWindow(parent), m_frame(*this)
{
    // m_frame keeps using the window through these links, so the destructor sets both back to null
    // before the widgets go.
    m_frame.setMachineControls(this);
    m_frame.setVideoControls(this);
    setObjectName("frmMainFrame");
    // A fixed single border without control box, minimise or maximise button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    buildMenus();
    buildAreas();
    buildScreens();
    buildToolbars();
    // A new work area shows nothing yet.
    setWorkAreaHost(this);
    g_CurrentView = kViewNone;
    g_PreviousView = kViewNone;
    // The handler captures this and is held outside the window, so the destructor replaces it with
    // an empty one.
    setAgreeErrorHandler([this] { m_frame.AgreeError(); });
    if (auto* print = findChild<QAction*>("mnuPrintTrace"))
        connect(print, &QAction::triggered, this, [this] {
            // The dialog lives on the stack and is gone when execDialog returns, so each opening
            // starts with a fresh form.
            PrintTraceForm dialog(this);
            dialogs().execDialog(dialog);
        });
    // Runs just before the menu opens, so Copy reflects the selection of that moment. The point
    // goes straight to QMenu::popup, which takes global screen coordinates, so the log page has to
    // supply it in those.
    m_logPage->popupRequested = [this](const QPoint& at, bool hasSelection) {
        if (auto* copy = findChild<QAction*>("mnuPUCopy")) setControlEnabled(copy, hasSelection);
        if (auto* menu = findChild<QMenu*>("mnuPUMenu")) menu->popup(at);
    };
    // One text serves as the action's object name, the guard's label and the argument that tells
    // SystemInitMenu_Click which axis was chosen. Capturing the pointer by value is enough,
    // because string literals live as long as the program.
    for (const char* menu : {"mnuWHAxis", "mnuPUTableAxis", "mnuHeadXAxis", "mnuHeadYAxis", "mnuHeadZAxis",
                             "mnuHeadTAxis", "mnuHeadFocusAxis", "mnuWaferAxes", "mnuWaferCassetteAxes"})
        if (auto* action = findChild<QAction*>(menu))
            connect(action, &QAction::triggered, this,
                    [this, menu] { guardSlot(this, menu, [&] { m_frame.SystemInitMenu_Click(menu); }); });
    for (const char* menu : {"mnuSearchColor", "mnuTeachColor", "mnuLabelColor", "mnuLineColor"})
        if (auto* action = findChild<QAction*>(menu))
            connect(action, &QAction::triggered, this,
                    [this, menu] { guardSlot(this, menu, [&] { m_frame.mnuColor_Click(menu); }); });
    if (auto* release = findChild<QAction*>("mnuCloseMsg"))
        connect(release, &QAction::triggered, this, [this] { m_frame.AgreeError(); });
    connectMenuCommands(*this);
    // The window previews keys before its controls (Shift+Delete releases the red light).
    qApp->installEventFilter(this);
}

// Takes the window apart in an order that keeps callbacks away from objects already deleted: first
// the sources of calls, then the links from m_frame, then the widgets that draw or write, and last
// the server objects and the global log pane.
MainFrameForm::~MainFrameForm()
{
    // Comes first, because the deletions below produce events of their own and the filter reads
    // labels and boxes that are about to disappear.
    qApp->removeEventFilter(this);
    // The override pointer belongs to the application and would otherwise stay an hourglass after
    // the window has gone.
    setBusyPointer(false);
    m_frame.wizardPanel().setControls(nullptr);
    m_frame.setMachineControls(nullptr);
    m_frame.setVideoControls(nullptr);
    // The video surface goes first: no camera draws for this window any more, nor the
    // simulated one.
    g_Movement().setSimulator(nullptr);
    delete m_pctVideo;
    // The overlay frames and the position labels were children of the video pane and went with it,
    // so nothing further down may touch them. With the pointer null, videoHandle answers 0.
    m_pctVideo = nullptr;
    // Cleared only if it is still this window, so a host registered later by another one is left
    // in place. The log pane below is treated the same way.
    if (workAreaHost() == this) setWorkAreaHost(nullptr);
    setAgreeErrorHandler({});
    // The log page writes into the log model as it goes: it goes first.
    delete m_logPage;
    m_logPage = nullptr;
    m_frame.releaseServerObjects();
    if (telvaro::logPane() == m_logPane.get()) telvaro::setLogPane(nullptr);
}

// Makes the menu bar from a flat table. An item that others name as their parent becomes a
// sub-menu, one with the separator caption a separator, and the rest plain actions. The table has
// to list a parent before its children, because menus.at throws for a name not yet made.
void MainFrameForm::buildMenus()
{
    std::map<std::string, QMenu*, std::less<>> menus;
    const auto items = menuBarItems();
    auto hasItems = [&](std::string_view name) {
        for (const MenuItemDef& item : items)
            if (item.parent == name) return true;
        return false;
    };
    for (const MenuItemDef& item : items) {
        QAction* action = nullptr;
        if (hasItems(item.name)) {
            auto* menu = new QMenu(qs(item.caption), this);
            // The menu and, further down, its action get the same object name. That lets
            // findChild<QMenu*> and findChild<QAction*> both find the entry, and control() return
            // the action.
            menu->setObjectName(qs(item.name));
            menus.emplace(std::string(item.name), menu);
            if (item.parent.empty())
                menuBar()->addMenu(menu);
            else
                menus.at(std::string(item.parent))->addMenu(menu);
            action = menu->menuAction();
        } else if (item.caption == kSeparator) {
            // A separator has to name a parent menu; there is no branch for one directly on the
            // menu bar.
            action = menus.at(std::string(item.parent))->addSeparator();
        } else {
            action = new QAction(qs(item.caption), this);
            if (item.parent.empty())
                menuBar()->addAction(action);
            else
                menus.at(std::string(item.parent))->addAction(action);
        }
        action->setObjectName(qs(item.name));
        action->setVisible(item.visible);
        action->setEnabled(item.enabled);
    }
}

// Creates the window's fixed areas and what they hold, without giving the areas a position;
// layoutAreas does that later. The overlay parts start hidden and wait for showProgramOverlay.
void MainFrameForm::buildAreas()
{
    auto* central = new QWidget(this);
    central->setObjectName("frmMainFrameClient");
    setCentralWidget(central);

    m_strip = new QWidget(central);
    m_strip->setObjectName("Toolbar1");
    m_workArea = area(central, "frmWorkArea");
    m_video = area(central, "fraVideo");
    m_jog = area(central, "frameAxesCntrl");
    m_logArea = area(central, "frmLogArea");

    // The video pane's picture with the program's overlay and position labels over it.
    m_pctVideo = new VideoPaneForm(m_video);
    for (int i = 0; i < 2; ++i) {
        m_videoScrLine[i] = new QFrame(m_pctVideo);
        m_videoScrLine[i]->setObjectName(QStringLiteral("videoScrLine%1").arg(i));
        // Clicks pass through the lines and rectangles to the picture below them. The position
        // labels do not get this attribute, because eventFilter has to see the clicks on them.
        m_videoScrLine[i]->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_videoScrLine[i]->hide();
        setVideoScrLineColor(i, kColorGreen);
    }
    for (int i = 1; i <= 2; ++i) {
        m_videoScrRect[i] = new QFrame(m_pctVideo);
        m_videoScrRect[i]->setObjectName(QStringLiteral("videoScrRect%1").arg(i));
        m_videoScrRect[i]->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_videoScrRect[i]->hide();
    }
    setVideoScrRectColor(1, kColorYellow);
    setVideoScrRectColor(2, kColorRed);
    static const char* const kLabelTexts[] = {"X = 000.0000",     "Y = 000.0000",   "Z = 000.0000",
                                              "Theta = 000.0000", "Ywh = 000.0000", "Ypu = 000.0000"};
    // The labels keep the numbers 3 to 8 everywhere, so the text index is i - 3: label 3 starts as
    // "X = 000.0000" and label 8 as "Ypu = 000.0000".
    for (int i = 3; i <= 8; ++i) {
        auto* label = new QLabel(QString::fromLatin1(kLabelTexts[i - 3]), m_pctVideo);
        label->setObjectName(QStringLiteral("lblVideo%1").arg(i));
        label->hide();
        m_lblVideo[i] = label;
        setLabelColor(i, kColorGreen);
    }
    buildVideoControls();
    buildJogPanel();

    m_logTabs = new QTabWidget(m_logArea);
    m_logTabs->setObjectName("ssTabLog");
    // The log pane: the program's AddLogMessage reaches it from now on.
    m_logPane = std::make_unique<LogPane>([] {
        // Asked on each call instead of being stored, so the pane follows g_Equipment as it comes
        // and goes. The result is ignored on purpose of the null case: without equipment, or when
        // the call yields no logger, the pointer returned is empty.
        comrt::ComPtr<ILog> log;
        if (g_Equipment) (void)g_Equipment->get_Logger(log.put());
        return log;
    });
    telvaro::setLogPane(m_logPane.get());
    m_logPage = new LogPaneForm(*m_logPane);
    // The order of the addTab calls fixes the numbers the tab methods take: Log 0, Wizard 1,
    // Eyepoint 2, Checklist 3. A tab put in between would shift the later ones.
    m_logTabs->addTab(m_logPage, "Log");
    auto* wizardPage = new QWidget;
    m_wizardPanel = new WizardPanelForm(m_frame.wizardPanel(), m_logArea, wizardPage);
    m_logTabs->addTab(wizardPage, "Wizard");
    auto* eyepoint = new QLabel;
    eyepoint->setObjectName("imgMMO");
    m_logTabs->addTab(eyepoint, "Eyepoint");
    m_logTabs->addTab(m_wizardPanel->checkListPage(), "Checklist");
    // Held in pixels from here on. A twip is 1/1440 inch, so at 96 pixels per inch 350 twips are
    // about 23 pixels.
    m_videoTop = twipsToPixelsY(350);
}

// Builds the jog panel with its widgets still unbound. The arrows and the toggle are connected
// here, while the axis, sensor and switch widgets wait for the axisWidgetInit, sensorWidgetInit,
// onOffWidgetInit and ledWidgetInit calls that hand them their server objects.
void MainFrameForm::buildJogPanel()
{
    // Four arrows round the Y-axis toggle, the axis read-outs and the panel's other controls.
    auto* jogLayout = new QVBoxLayout(m_jog);
    auto* arrows = new QGridLayout;
    // The position in this array is the arrow's number in the object name and in the handlers: 0
    // up, 1 down, 2 left, 3 right. Row and column place each one round the toggle in cell (1, 1).
    const struct {
        const char* text;
        int row, column;
    } kArrows[] = {{"\u25B2", 0, 1}, {"\u25BC", 2, 1}, {"\u25C0", 1, 0}, {"\u25B6", 1, 2}};
    for (int i = 0; i < 4; ++i) {
        auto* arrow = new QPushButton(QString::fromUtf8(kArrows[i].text), m_jog);
        arrow->setObjectName(QStringLiteral("cmdMove%1").arg(i));
        arrow->setMinimumSize(40, 32);
        arrows->addWidget(arrow, kArrows[i].row, kArrows[i].column);
        // Press and release are connected separately, so the handler sees both ends of a held
        // arrow; a single clicked signal would come only after the release.
        connect(arrow, &QPushButton::pressed, this, [this, i] {
            guardSlot(this, "cmdMove_MouseDown", [&] { m_frame.cmdMove_MouseDown(i); });
        });
        connect(arrow, &QPushButton::released, this, [this, i] {
            guardSlot(this, "cmdMove_MouseUp", [&] { m_frame.cmdMove_MouseUp(i); });
        });
    }
    auto* toggle = new QPushButton("Head", m_jog);
    // buttonText and setButtonText find the toggle under this name, so its caption can change
    // after the start.
    toggle->setObjectName("cmdToggleMoveAxes");
    QFont bold("Arial", 9);
    bold.setBold(true);
    toggle->setFont(bold);
    toggle->setMinimumSize(40, 40);
    arrows->addWidget(toggle, 1, 1);
    connect(toggle, &QPushButton::clicked, this,
            [this] { guardSlot(this, "cmdToggleMoveAxes_Click", [&] { m_frame.cmdToggleMoveAxes_Click(); }); });
    // Three columns: the arrows over the focus, the switches and the gauge; the theta knob;
    // the vertical Z.
    auto* columns = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->addLayout(arrows);
    // The names given to these widgets are the ones the binding methods near the end compare
    // against. A changed name here has to be changed there too, or the widget is never bound.
    m_focusWidget = new ctlAxis(QStringLiteral("ctlFocus"), m_jog);
    m_focusWidget->setBorderStyle(0);
    m_focusWidget->setOrientation(0);
    m_focusWidget->setMinimumSize(140, 64);
    left->addWidget(m_focusWidget);
    auto* switches = new QHBoxLayout;
    m_coverOverride = new ctlOnOff(QStringLiteral("btnCoverProtectionOverwrite"), m_jog);
    m_coverOverride->Caption(QStringLiteral("Override"));
    switches->addWidget(m_coverOverride);
    auto* leds = new QVBoxLayout;
    m_interLock = new ctlDigitalSensor(QStringLiteral("ctlInterLock"), m_jog);
    m_interLock->Caption(QStringLiteral("Interlock"));
    leds->addWidget(m_interLock);
    m_clientConnection = new ctlDigitalSensor(QStringLiteral("ctlClientConnection"), m_jog);
    m_clientConnection->Caption(QStringLiteral("SC Connected"));
    leds->addWidget(m_clientConnection);
    switches->addLayout(leds);
    switches->addStretch(1);
    left->addLayout(switches);
    auto* pressureFrame = new QGroupBox(QStringLiteral("Main Pressure (psi)"), m_jog);
    pressureFrame->setObjectName(QStringLiteral("fraPressure"));
    auto* pressureLayout = new QVBoxLayout(pressureFrame);
    pressureLayout->setContentsMargins(4, 2, 4, 2);
    m_pressure = new ctlSensor(QStringLiteral("ctlPressure"), pressureFrame);
    m_pressure->setMinimumSize(130, 54);
    pressureLayout->addWidget(m_pressure);
    left->addWidget(pressureFrame);
    left->addStretch(1);
    // The stretch factors 3, 3 and 1 share the spare width, so the Z column gets one seventh of
    // it, within the minimum sizes.
    columns->addLayout(left, 3);
    m_thetaWidget = new ctlCircularAxis(QStringLiteral("ctlThetaAxis"), m_jog);
    m_thetaWidget->setMinimumSize(150, 150);
    m_thetaWidget->setMaximumHeight(220);
    columns->addWidget(m_thetaWidget, 3, Qt::AlignTop);
    m_zWidget = new ctlAxis(QStringLiteral("ctlZ"), m_jog);
    m_zWidget->setBorderStyle(0);
    m_zWidget->setOrientation(1);
    m_zWidget->setMinimumSize(70, 160);
    columns->addWidget(m_zWidget, 1);
    jogLayout->addLayout(columns, 1);
}


// Creates all screens of the work area at the start, hidden, and enters each in m_screens under
// the name that the screen methods use. The two hardware screens also register themselves for
// authorization and have their buttons connected to m_frame.
void MainFrameForm::buildScreens()
{
    // The work area's screens, each under its name.
    m_sceneViewer = new SceneViewerForm(m_workArea);
    m_sceneViewer->hide();
    m_screens.emplace(std::string(kSceneViewer), m_sceneViewer);
    for (std::string_view name : {kProduction, kProgramming, kDiagnostics, kMachine, kConfigurator, kConfigParams}) {
        QWidget* panel = nullptr;
        if (name == kConfigurator) {
            panel = new ctlLLDConfigurator(m_workArea);
        } else if (name == kConfigParams) {
            panel = new ctlConfigParamsList(m_workArea);
        } else if (name == kMachine) {
            auto* machine = new ctlMachine(m_workArea);
            // The face is registered while the type is still known; m_screens keeps only a plain
            // QWidget pointer.
            setScreenAuthorization(name, machine);
            // "Calibrate Stamper Dipping Height" starts the server's teaching of the dipping height.
            if (auto* dip = machine->findChild<QPushButton*>(QStringLiteral("cmdDipHeight")))
                connect(dip, &QPushButton::clicked, this, [this] {
                    guardSlot(this, "ctlMachine.cmdDipHeight_Click", [&] { m_frame.teach().StartStamperDipHeightTeach(); });
                });
            // The calibration buttons of the unit tabs and the bonder's "Teach Reset Height".
            const std::pair<const char*, CalibrationType> calibrations[] = {
                {"cmdCalibrateDLC", CT_DL_CAMERA},
                {"cmdCalibrateULC", CT_UL_CAMERA},
                {"cmdCalibrateOffset", CT_DISPENSER},
                {"cmdCalibrateOffset2", CT_DISPENSER2},
            };
            for (const auto& [button, type] : calibrations) {
                // Buttons are found by object name, and a missing one simply stays unconnected. In
                // the capture, type = type makes a copy, as a structured binding is only a name
                // for part of the table entry and the table is gone when the button is clicked.
                if (auto* b = machine->findChild<QPushButton*>(QString::fromUtf8(button)))
                    connect(b, &QPushButton::clicked, this, [this, type = type] {
                        guardSlot(this, "ctlMachine.cmdCalibrate_Click", [&] { m_frame.starters().StartCalibration(type); });
                    });
            }
            if (auto* teach = machine->findChild<QPushButton*>(QStringLiteral("cmdTeach")))
                connect(teach, &QPushButton::clicked, this, [this] {
                    guardSlot(this, "ctlMachine.cmdTeach_Click", [&] { m_frame.starters().TeachResetHeight(BONDER_TYPE); });
                });
            // "Debug", the bonder's Save and "Swap Cameras" reach the window.
            connect(machine, &ctlMachine::DebugChanged, this, [this](bool debug) {
                guardSlot(this, "ctlMachine_DebugChanged", [&] { m_frame.ctlMachine_DebugChanged(debug); });
            });
            // The signal carries a reference, so the connection has to stay a direct one within
            // the same thread; a queued call could not work on the sender's variable.
            connect(machine, &ctlMachine::UltrasonicChanged, this, [this](bool& enable) {
                guardSlot(this, "ctlMachine_UltrasonicChanged", [&] { m_frame.ctlMachine_BonderSaved(enable); });
            });
            // Two callbacks in a fixed order: the first lets go of the cameras, the second takes
            // them up again, with grab passed on to InitCameras.
            machine->setCameraLink({[this] { m_frame.DisconnectCameras(); }, [this](bool grab) { m_frame.InitCameras(grab); }});
            panel = machine;
        } else if (name == kDiagnostics) {
            auto* diagnostics = new ctlDiagnostics(m_workArea);
            setScreenAuthorization(name, diagnostics);
            connectDiagnosticsStarters(*diagnostics);
            diagnostics->selfTest().setCameras({[this] { return m_frame.GetActiveCamera(); },
                                                [this](CameraType camera, bool force) { m_frame.SetActiveCamera(camera, force); }});
            panel = diagnostics;
        } else if (name == kProgramming) {
            panel = buildProgramming();
        } else {
            // Production is what remains after the other names are tested, so a name added to the
            // list above needs its own branch, or a second production screen would be made under
            // it.
            panel = buildProduction();
        }
        panel->setObjectName(qs(name));
        panel->hide();
        m_screens.emplace(std::string(name), panel);
    }
}

// Connects the buttons of the diagnostics screen by object name, each with the type its wizard
// needs. The first three callbacks go in by position: wafer device off, cassette end, cassette
// axes.
void MainFrameForm::connectDiagnosticsStarters(ctlDiagnostics& diagnostics)
{
    // The cassette commands and the ejector teaching reach the window's own handlers.
    diagnostics.commands().setWindow({[this] { m_frame.WaferDeviceOff(); }, [this] { m_frame.wchEnd(); },
                                      [this] { m_frame.mnuWaferCassetteAxes_Click(); }});
    // The calibration and inspection buttons of the diagnostics screen start their wizards.
    const std::pair<const char*, CalibrationType> calibrations[] = {
        {"cmdCalibration", CT_MISSING_DIE_SENSOR}, {"cmdLoadCell", CT_LOAD_CELL_SENSOR},
        {"cmdBondForce", CT_BOND_FORCE},           {"cmdDispPressure", CT_DISPENSER_PRESSURE},
        {"cmdCalibrateMainPressure", CT_MAIN_AIR_PRESSURE},
    };
    for (const auto& [button, type] : calibrations) {
        if (auto* b = diagnostics.findChild<QPushButton*>(QString::fromUtf8(button)))
            connect(b, &QPushButton::clicked, this, [this, type = type] {
                guardSlot(this, "ctlDiagnostics.cmdCalibrate_Click", [&] { m_frame.starters().StartCalibration(type); });
            });
    }
    // "Offsets": the dispenser the dispenser-number switch names.
    if (auto* b = diagnostics.findChild<QPushButton*>(QStringLiteral("cmdDispCalibrate")))
        connect(b, &QPushButton::clicked, this, [this, &diagnostics] {
            guardSlot(this, "ctlDiagnostics.cmdDispCalibrate_Click", [&] {
                // The switch is read at the click, not when the connection is made, so its present
                // position counts. If it is off or not found, the first dispenser is calibrated.
                auto* number = diagnostics.findChild<ctlOnOff*>(QStringLiteral("btnDispNum"));
                m_frame.starters().StartCalibration(number && number->GetBtnOn() ? CT_DISPENSER2 : CT_DISPENSER);
            });
        });
    // "Calibrate Tool Offset": with the up-looking or the down-looking camera.
    for (const auto& [entry, type] : {std::pair{"mnuULC", CT_PUP_OFFSET}, std::pair{"mnuDLC", CT_PUP_OFFSET_DLC}}) {
        if (auto* action = diagnostics.findChild<QAction*>(QString::fromUtf8(entry)))
            connect(action, &QAction::triggered, this, [this, type = type] {
                guardSlot(this, "ctlDiagnostics.mnuCalibrate_Click", [&] { m_frame.starters().StartCalibration(type); });
            });
    }
    const std::pair<const char*, InspectionType> inspections[] = {
        {"cmdInspect", IT_LOAD_CELL},       {"cmdWeight", IT_HEAD_WEIGHT},
        {"cmdInspectForce", IT_BOND_FORCE}, {"cmdTestOffset", IT_TEST_TOOL},
        {"cmdWaferTestCenter", IT_WAFER_ROTATION_CENTER},
    };
    // Same pattern as the calibrations, but with InspectionType values and StartInspection, so a
    // button has to be in the table of the wizard it starts.
    for (const auto& [button, type] : inspections) {
        if (auto* b = diagnostics.findChild<QPushButton*>(QString::fromUtf8(button)))
            connect(b, &QPushButton::clicked, this, [this, type = type] {
                guardSlot(this, "ctlDiagnostics.cmdInspect_Click", [&] { m_frame.starters().StartInspection(type); });
            });
    }
}

namespace {

// The main window's menu items as the programming screen reaches them.
class ProgrammingMenus final : public QObject, public ProgrammingHost {
public:
    // The screen is passed as owner and so becomes the QObject parent, which deletes this object
    // together with it. Both references are only borrowed from the window.
    ProgrammingMenus(MainFrameControls& controls, MainFrame& frame, QObject* owner)
        : QObject(owner), m_controls(controls), m_frame(frame)
    {
    }
    // Goes through setEnabled, which also remembers the state for an item that does not exist yet.
    void setMenuItemEnabled(std::string_view item, bool enabled) override { m_controls.setEnabled(item, enabled); }
    void StartSiteTeach(int16_t siteIndex, int32_t objectType) override
    {
        // The screen sends the object type as a plain number, and the cast here and in the methods
        // below checks nothing, so the number has to be one of ObjectType's values.
        m_frame.teach().StartSiteTeach(siteIndex, static_cast<ObjectType>(objectType));
    }
    void StartAlign(int32_t objectType, int32_t alignType, const std::string& siteName) override
    {
        m_frame.teach().StartAlign(static_cast<ObjectType>(objectType), alignType, siteName);
    }
    void StartRefPoint2Pt(int32_t objectType, int32_t alignType, const std::string& siteName) override
    {
        m_frame.teach().StartRefPoint2Pt(static_cast<ObjectType>(objectType), alignType, siteName);
    }
    void StartRefPointBox(int32_t objectType, int32_t alignType, const std::string& siteName) override
    {
        m_frame.teach().StartRefPointBox(static_cast<ObjectType>(objectType), alignType, siteName);
    }
    void MoveToRefPoint(int32_t objectType, bool useEyePoint, const std::string& siteName) override
    {
        m_frame.teach().MoveToRefPoint(static_cast<ObjectType>(objectType), useEyePoint, siteName);
    }
    void StartTeach(int32_t objectType, bool autoTeach) override
    {
        m_frame.teach().StartTeach(static_cast<ObjectType>(objectType), autoTeach);
    }
    void StartTeachWaferCenter(int32_t teachType) override { m_frame.teach().StartTeachWaferCenter(teachType); }
    void StartTeachWaferIndexes(int32_t teachType) override { m_frame.teach().StartTeachWaferIndexes(teachType); }
    void StartOriginalZeroPositionTeach() override { m_frame.teach().StartOriginalZeroPositionTeach(); }
    void StartPUOffsetPointTeach() override { m_frame.teach().StartPUOffsetPointTeach(); }
    // The two height teachings go to starters(), unlike the site, alignment and wafer teachings,
    // which go to teach().
    void TeachZHeight(int32_t siteList, int32_t siteIndex) override { m_frame.starters().TeachZHeight(siteList, siteIndex); }
    void TeachResetHeight(int32_t objectType) override
    {
        m_frame.starters().TeachResetHeight(static_cast<ObjectType>(objectType));
    }
    // Read from m_frame on each call, so the screen sees a mode change at once.
    int32_t AxesMode() const override { return m_frame.AxesMode; }
    void SetAlignType(int32_t alignType) override { m_frame.teach().SetAlignType(alignType); }
    void RefreshVisionControls() override { m_frame.RefreshVisionControls(); }
    void LiveVideoWinEnabled(bool enabled) override { m_frame.LiveVideoWinEnabled(enabled); }

private:
    MainFrameControls& m_controls;
    MainFrame& m_frame;
};

}  // namespace

namespace {

// The main window's members as the production screens reach them, and their calls to later
// screens in the window's place recorder; for the life of the production screen.
class ProductionCalls final : public QObject, public production::ProductionWindow {
public:
    ProductionCalls(MainFrame& frame, QObject* owner) : QObject(owner), m_frame(frame)
    {
        // Creating the object is enough to make it the production window that other code asks for,
        // so the caller has no need to keep the pointer.
        production::setProductionWindow(this);
    }
    ~ProductionCalls() override
    {
        // The test matters when a screen is replaced: the new one has registered itself before the
        // old one is deleted, and the old one must not wipe out that entry. The destructor leaves
        // m_frame alone, because a screen deleted as a child of the window goes after the window's
        // own members.
        if (production::productionWindow() == this) production::setProductionWindow(nullptr);
    }
    void SetDebug(bool debug) override { m_frame.SetDebug(debug); }
    void wchEnd() override { m_frame.wchEnd(); }
    void stopVisionControlsTimer() override { m_frame.TimerVisionControls.setEnabled(false); }
    void waferCassetteAxes() override { m_frame.mnuWaferCassetteAxes_Click(); }

private:
    MainFrame& m_frame;
};

}  // namespace

QWidget* MainFrameForm::buildProduction()
{
    auto* screen = new ctlProduction(m_workArea);
    // Not stored anywhere on purpose of ownership: the screen is its parent and deletes it.
    new ProductionCalls(m_frame, screen);
    return screen;
}

// Creates the programming screen with its host object and connects its requests to m_frame. The
// page editors and file commands are installed before the screen is made.
QWidget* MainFrameForm::buildProgramming()
{
    // The programming screen and the window's answers to its events.
    installPageEditors();
    installFileCommands();
    auto* screen = new ctlProgramming(m_workArea);
    screen->setHost(new ProgrammingMenus(*this, m_frame, screen));
    connect(screen, &ctlProgramming::AddMatrixRequest, this, [this] {
        guardSlot(this, "Programming_AddMatrixRequest", [&] { m_frame.Programming_AddMatrixRequest(); });
    });
    connect(screen, &ctlProgramming::AddMatrixCancel, this, [this] {
        guardSlot(this, "Programming_AddMatrixCancel", [&] { m_frame.Programming_AddMatrixCancel(); });
    });
    // The width comes by reference, so ResizeProgramming works on the sender's own variable; this
    // holds only for a direct connection. The site request below passes its two numbers the same
    // way.
    connect(screen, &ctlProgramming::ResizeProgramming, this, [this](double& width) {
        guardSlot(this, "Programming_ResizeProgramming", [&] { m_frame.ResizeProgramming(width); });
    });
    connect(screen, &ctlProgramming::TeachSiteRequest, this, [this](int16_t& siteID, int32_t& objType) {
        // The edited application is fetched when the request comes, not when the connection is
        // made. The object returned by GetEditedApp lives until the call ends, so the bare pointer
        // taken from it should not be kept by that route alone.
        guardSlot(this, "Programming_TeachSiteRequest",
                  [&] { m_frame.TeachSiteRequest(siteID, objType, listenerHooks().GetEditedApp().get()); });
    });
    return screen;
}

// Gives null for a name that is not registered. The callers rely on this and then do nothing, and
// the dynamic_cast in callScreen and screenFlag also passes a null through.
QWidget* MainFrameForm::workScreen(std::string_view name) const
{
    auto it = m_screens.find(name);
    return it == m_screens.end() ? nullptr : it->second;
}

// Puts a screen under a name and takes ownership through the parent. A screen already there hands
// over its geometry and visibility and is deleted, so the new one must be a different widget. With
// no predecessor the new screen stays hidden, because setParent hides a widget.
void MainFrameForm::installScreen(std::string_view name, QWidget* screen)
{
    QWidget* old = workScreen(name);
    screen->setParent(m_workArea);
    screen->setObjectName(qs(name));
    if (old) {
        screen->setGeometry(old->geometry());
        // isVisibleTo asks whether the old screen would show if the work area did, so the state
        // carries over even while the window itself is not on screen; isVisible would say false
        // then.
        screen->setVisible(old->isVisibleTo(m_workArea));
        delete old;
    }
    m_screens[std::string(name)] = screen;
}

// Only the pointer is stored, so the screen behind it has to live as long as the entry is used. A
// second call for the same name replaces the first.
void MainFrameForm::setScreenAuthorization(std::string_view name, IAuthorization* face)
{
    m_authorization[std::string(name)] = face;
}

IAuthorization* MainFrameForm::authorization(std::string_view name)
{
    auto it = m_authorization.find(name);
    return it == m_authorization.end() ? nullptr : it->second;
}

void MainFrameForm::setScreenVisible(std::string_view name, bool visible)
{
    if (QWidget* widget = workScreen(name)) widget->setVisible(visible);
}

// Takes a position in twips but stores margins. In a work area 9000 wide, left 100 and width 8000
// leave a right margin of 900; if the area grows to 10000, the screen becomes 10000 - 100 - 900 =
// 9000 wide.
void MainFrameForm::moveScreen(std::string_view name, double left, double top, double width, double height)
{
    // The screen keeps its margins inside the work area when the work area changes size.
    m_screenMargins[std::string(name)] = QMarginsF(left, top, workAreaWidth() - left - width,
                                                  workAreaHeight() - top - height);
    placeScreens();
}

// Applies the stored margins again after the work area has changed. A name without a screen is
// passed over but keeps its margins for a screen installed later. The sizes stop at zero, since
// the margins together can exceed a shrunken area.
void MainFrameForm::placeScreens()
{
    const double w = workAreaWidth();
    const double h = workAreaHeight();
    for (const auto& [name, margins] : m_screenMargins) {
        if (QWidget* widget = workScreen(name))
            widget->setGeometry(twipsToPixelsX(margins.left()), twipsToPixelsY(margins.top()),
                                std::max(0, twipsToPixelsX(w - margins.left() - margins.right())),
                                std::max(0, twipsToPixelsY(h - margins.top() - margins.bottom())));
    }
}

double MainFrameForm::workAreaWidth()
{
    return pixelsToTwipsX(m_workArea->width());
}

double MainFrameForm::workAreaHeight()
{
    return pixelsToTwipsY(m_workArea->height());
}

// Changes the width only until the next layoutAreas, which gives the work area its normal share of
// the window back. Screens with stored margins follow the new width at once.
void MainFrameForm::setWorkAreaWidth(double width)
{
    m_workArea->resize(std::max(0, twipsToPixelsX(width)), m_workArea->height());
    m_workArea->raise();  // a widened screen lies over the video pane
    placeScreens();
}

// Records the call as text and then delivers it if the screen implements ScreenMembers. Member
// "Show" with argument "2" on screen "S" is recorded as "S.Show(2)", and without an argument as
// "S.Show". For a screen that is absent or lacks the interface, the record is all that happens.
void MainFrameForm::callScreen(std::string_view name, std::string_view member, std::string_view argument)
{
    std::string call = std::string(name) + "." + std::string(member);
    if (!argument.empty()) call += "(" + std::string(argument) + ")";
    m_frame.place(call);
    if (auto* screen = dynamic_cast<ScreenMembers*>(workScreen(name))) screen->callMember(member, argument);
}

bool MainFrameForm::sceneLoaded()
{
    return m_sceneViewer->sceneLoaded();
}

void MainFrameForm::armLoad3D()
{
    // The interval is set before the timer is enabled, so the first run already uses it.
    m_frame.tmrLoad3D.setInterval(1);
    m_frame.tmrLoad3D.setEnabled(true);
}

void MainFrameForm::setWizardText(std::string_view text)
{
    if (auto* box = findChild<QWidget*>("WizardTxtBox")) box->setProperty("Caption", qs(text));
}

void MainFrameForm::loadScene(const std::string& path)
{
    m_sceneViewer->loadScene(path);
}

void MainFrameForm::setViewpoint(const float position[3], const float rotation[4])
{
    m_sceneViewer->setViewpoint(position, rotation);
}

void MainFrameForm::setCaption(std::string_view name, std::string_view caption)
{
    if (QObject* object = control(name)) {
        if (auto* action = qobject_cast<QAction*>(object))
            action->setText(qs(caption));
        else if (auto* widget = qobject_cast<QWidget*>(object))
            widget->setWindowTitle(qs(caption));
    }
}

// Installed on the application, so it sees the events of each object in it, and the comparisons
// with watched are what limit it to this window. Only a mouse press on a position label is
// swallowed; everything else goes on to its receiver after the handler has run.
bool MainFrameForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        for (int i = 3; i <= 8; ++i) {
            if (watched != m_lblVideo[i]) continue;
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // Button numbers as the handler expects them: 1 left, 2 right, 4 for any other button.
            const int32_t button = mouse->button() == Qt::LeftButton ? 1 : mouse->button() == Qt::RightButton ? 2 : 4;
            guardSlot(this, "lblVideo_MouseDown", [&] { m_frame.lblVideo_MouseDown(i, button); });
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress) {
        for (int i = 0; i < kVisionSlideCount; ++i) {
            // A box that has not been set is skipped, so the array may be partly filled.
            if (!m_boxes[i] || watched != m_boxes[i]) continue;
            const auto* key = static_cast<QKeyEvent*>(event);
            constexpr int32_t kVbReturn = 13;
            // Return and the keypad's Enter both become 13. Other keys keep Qt's code, which for
            // letters and digits is the plain character code, such as 65 for A.
            const int32_t code = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ? kVbReturn : key->key();
            // The key goes into the box first, as the platform's KeyDown comes after the edit.
            guardSlot(this, "txt_KeyDown", [&] { m_frame.txt_KeyDown(static_cast<VisionSlide>(i), code); });
        }
    }
    // The first receiver of a key is the focus widget (the window without one); later
    // receivers are the same key going up to the parents.
    const auto firstReceiver = [&] {
        QWidget* focus = QApplication::focusWidget();
        if (focus && focus->window() != this) focus = nullptr;
        // Qt offers a key to the native window object before the widget. That object is no
        // QWidget, so the cast gives null and the key is not counted twice. Focus in another
        // window counts as no focus here, and then only the window itself qualifies.
        auto* widget = qobject_cast<QWidget*>(watched);
        return widget && widget->window() == this && (focus ? widget == focus : widget == this);
    };
    if (event->type() == QEvent::KeyRelease && firstReceiver()) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // While a key is held, Qt sends repeated releases marked as auto-repeat; only the real
        // release at the end reaches the handler.
        if (!key->isAutoRepeat()) {
            // The modifiers are added up as bits, Shift 1, Control 2 and Alt 4, so Control with
            // Shift gives 3.
            int32_t shift = 0;
            if (key->modifiers() & Qt::ShiftModifier) shift |= 1;
            if (key->modifiers() & Qt::ControlModifier) shift |= 2;
            if (key->modifiers() & Qt::AltModifier) shift |= 4;
            constexpr int32_t kVbF1 = 112;
            // Of the function keys only F1 is translated; the others arrive with Qt's own, much
            // larger codes. A handler that needs one more key has to have it mapped here.
            const int32_t code = key->key() == Qt::Key_F1 ? kVbF1 : key->key();
            guardSlot(this, "Form_KeyUp", [&] { m_frame.Form_KeyUp(code, shift); });
        }
    }
    if (event->type() == QEvent::KeyPress) {
        // The first receiver of a key is the focus widget (the window without one); later
        // receivers are the same key going up to the parents.
        QWidget* focus = QApplication::focusWidget();
        if (focus && focus->window() != this) focus = nullptr;
        auto* widget = qobject_cast<QWidget*>(watched);
        // Unlike the release above, repeated presses are let through, so a held key calls
        // Form_KeyDown again and again.
        if (widget && widget->window() == this && (focus ? widget == focus : widget == this)) {
            const auto* key = static_cast<QKeyEvent*>(event);
            int32_t shift = 0;
            if (key->modifiers() & Qt::ShiftModifier) shift |= 1;
            if (key->modifiers() & Qt::ControlModifier) shift |= 2;
            if (key->modifiers() & Qt::AltModifier) shift |= 4;
            constexpr int32_t kVbDelete = 46;
            // Shift+Delete therefore reaches the handler as code 46 with shift 1.
            const int32_t code = key->key() == Qt::Key_Delete ? kVbDelete : key->key();
            m_frame.Form_KeyDown(code, shift);
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// Builds the toolbars from their table, connects them and sets them side by side. Handlers get the
// key stored on the action, never the caption, and the toolbar's name decides which handler runs.
void MainFrameForm::buildToolbars()
{
    for (const ToolbarDef& def : mainToolbars()) {
        auto* bar = new QToolBar(m_strip);
        bar->setObjectName(qs(def.name));
        bar->setMovable(false);
        QFont font = bar->font();
        font.setPointSizeF(font.pointSizeF() > 8 ? 8 : font.pointSizeF());  // captions fit the narrow buttons
        bar->setFont(font);
        bar->setFloatable(false);
        for (const ToolButtonDef& b : def.buttons) {
            auto* action = bar->addAction(qs(b.caption));
            // Object names are "toolbar.key", and the drop-down menu adds ".menu", so the same key
            // may occur on several toolbars.
            action->setObjectName(qs(def.name) + "." + qs(b.key));
            action->setProperty(kKeyProperty, qs(b.key));
            action->setToolTip(qs(b.toolTip));
            action->setCheckable(b.style == ButtonStyle::Check);
            if (b.style == ButtonStyle::DropDown) {
                auto* menu = new QMenu(bar);
                menu->setObjectName(qs(def.name) + "." + qs(b.key) + ".menu");
                for (const ButtonMenuEntry& entry : b.entries) {
                    QAction* item = menu->addAction(qs(entry.text));
                    item->setProperty(kKeyProperty, qs(entry.key));
                }
                action->setMenu(menu);
                // With this mode the button keeps its own click, and only the arrow beside it
                // opens the menu.
                if (auto* widget = qobject_cast<QToolButton*>(bar->widgetForAction(action)))
                    widget->setPopupMode(QToolButton::MenuButtonPopup);
            }
        }
        bar->adjustSize();
        m_toolbars.emplace(std::string(def.name), bar);
        // A copy of its own, because the lambdas below outlive this loop.
        const std::string name(def.name);
        connect(bar, &QToolBar::actionTriggered, this, [this, name](QAction* action) {
            const std::string key = action->property(kKeyProperty).toString().toStdString();
            if (name == kCamToolbar)
                guardSlot(this, "tbrCamCntr_ButtonClick", [&] { m_frame.tbrCamCntr_ButtonClick(key); });
            else if (name == kMachToolbar)
                guardSlot(this, "tbrMachCntr_ButtonClick", [&] { m_frame.tbrMachCntr_ButtonClick(key); });
            else if (name == kToolbar2)
                guardSlot(this, "Toolbar2_ButtonClick", [&] { m_frame.Toolbar2_ButtonClick(key); });
            else if (name == kToolbar3)
                guardSlot(this, "Toolbar3_ButtonClick", [&] { m_frame.Toolbar3_ButtonClick(key); });
        });
        for (QAction* action : bar->actions()) {
            QMenu* menu = action->menu();
            if (!menu) continue;
            // Connected to the menu and not to its entries, so entries added later by
            // addButtonMenuEntry reach the same handlers.
            connect(menu, &QMenu::triggered, this, [this, name, menu](QAction* entry) {
                const std::string key = entry->property(kKeyProperty).toString().toStdString();
                const std::string text = entry->text().toStdString();
                if (name == kCamToolbar) {
                    guardSlot(this, "tbrCamCntr_ButtonMenuClick", [&] { m_frame.tbrCamCntr_ButtonMenuClick(key, text); });
                } else if (name == kMachToolbar) {
                    // This handler takes a position instead of a key, counted from 1: the first
                    // entry gives 1. The order of the entries in the menu therefore matters.
                    const int index = int(menu->actions().indexOf(entry)) + 1;
                    guardSlot(this, "tbrMachCntr_ButtonMenuClick",
                              [&] { m_frame.tbrMachCntr_ButtonMenuClick("Head", index); });
                } else if (name == kToolbar2) {
                    guardSlot(this, "Toolbar2_ButtonMenuClick", [&] { m_frame.Toolbar2_ButtonMenuClick(key); });
                }
            });
        }
    }
    // Side by side before the start-up lays them out again.
    int x = 0;
    for (const ToolbarDef& def : mainToolbars()) {
        QToolBar* bar = toolbar(def.name);
        bar->move(x, 0);
        x += bar->width();
    }
}

QToolBar* MainFrameForm::toolbar(std::string_view name) const
{
    auto it = m_toolbars.find(name);
    return it == m_toolbars.end() ? nullptr : it->second;
}

// Finds an action by its stored key; if a key occurs twice on one toolbar, the first one wins. An
// unknown toolbar or key gives null, which the button methods below all test for.
QAction* MainFrameForm::button(std::string_view toolbarName, std::string_view key) const
{
    QToolBar* bar = toolbar(toolbarName);
    if (!bar) return nullptr;
    const QString k = qs(key);
    for (QAction* action : bar->actions())
        if (action->property(kKeyProperty).toString() == k) return action;
    return nullptr;
}

QToolButton* MainFrameForm::buttonWidget(std::string_view toolbarName, std::string_view key) const
{
    QToolBar* bar = toolbar(toolbarName);
    QAction* action = button(toolbarName, key);
    return bar && action ? qobject_cast<QToolButton*>(bar->widgetForAction(action)) : nullptr;
}

// Looks for an action first, then for a widget outside the work area, and only then for one inside
// a screen. For the name of a sub-menu this gives its action, as both share the name. It also
// works before the work area exists, when any widget found will do.
QObject* MainFrameForm::control(std::string_view name) const
{
    const QString n = qs(name);
    if (auto* action = findChild<QAction*>(n)) return action;
    // The window's own controls first: a screen of the work area may hold a control of the
    // same name (the diagnostics screen's "ctlZ" and "ctlFocus" limit lamps).
    const QList<QWidget*> found = findChildren<QWidget*>(n);
    for (QWidget* widget : found)
        if (!m_workArea || widget == m_workArea || !m_workArea->isAncestorOf(widget)) return widget;
    return found.isEmpty() ? nullptr : found.front();
}

QObject* MainFrameForm::controlObject(std::string_view name)
{
    return control(name);
}

QObject* MainFrameForm::buttonObject(std::string_view toolbarName, std::string_view key)
{
    return button(toolbarName, key);
}

bool MainFrameForm::screenFlag(std::string_view screen, std::string_view member)
{
    // A screen that has landed answers itself; the places of later screens read false.
    m_frame.place(std::string(screen) + "." + std::string(member));
    if (auto* answering = dynamic_cast<ScreenMembers*>(workScreen(screen))) return answering->readFlag(member);
    return false;
}

void MainFrameForm::setEnabled(std::string_view name, bool enabled)
{
    if (QObject* object = control(name)) {
        setControlEnabled(object, enabled);
        return;
    }
    // The control does not exist yet, so the wish is kept under its name; a later one for the same
    // name overwrites it.
    m_pendingEnabled[std::string(name)] = enabled;
}

// The gauge is tested before the general widget case, because it is a widget too and would
// otherwise never get its text through its own ToolTip method.
void MainFrameForm::setToolTip(std::string_view name, std::string_view text)
{
    if (QObject* object = control(name)) {
        if (auto* action = qobject_cast<QAction*>(object))
            action->setToolTip(qs(text));
        else if (auto* gauge = qobject_cast<ctlSensor*>(object))
            gauge->ToolTip(qs(text));
        else if (auto* widget = qobject_cast<QWidget*>(object))
            widget->setToolTip(qs(text));
    }
}

void MainFrameForm::setLogTabVisible(int tab, bool visible)
{
    m_logTabs->setTabVisible(tab, visible);
}

void MainFrameForm::setLogTabEnabled(int tab, bool enabled)
{
    m_logTabs->setTabEnabled(tab, enabled);
}

void MainFrameForm::setCurrentLogTab(int tab)
{
    m_logTabs->setCurrentIndex(tab);
}

std::string MainFrameForm::buttonCaption(std::string_view toolbarName, std::string_view key)
{
    QAction* action = button(toolbarName, key);
    return action ? action->text().toStdString() : std::string();
}

// An unchanged caption returns early, which spares the toolbars a new layout. They are set side by
// side again only once chainToolbar has run, so captions set before that do not disturb the first
// arrangement.
void MainFrameForm::setButtonCaption(std::string_view toolbarName, std::string_view key, std::string_view caption)
{
    QAction* action = button(toolbarName, key);
    if (!action || action->text() == qs(caption)) return;
    action->setText(qs(caption));
    // A longer caption widens its button: the toolbars stand side by side again.
    if (m_toolbarsChained) rechainToolbars();
}

// setChecked raises toggled but not triggered, so setting the state from the program does not run
// the click handler.
void MainFrameForm::setButtonChecked(std::string_view toolbarName, std::string_view key, bool checked)
{
    if (QAction* action = button(toolbarName, key)) action->setChecked(checked);
}

bool MainFrameForm::buttonChecked(std::string_view toolbarName, std::string_view key)
{
    QAction* action = button(toolbarName, key);
    return action && action->isChecked();
}

namespace {

// The two tool lists: the sub-menu holding each and the object name of its elements.
constexpr std::pair<const char*, const char*> kToolLists[] = {{"mnuUpdateOnly", "mnuToolList1"},
                                                              {"mnuUpdateExchange", "mnuToolList2"}};

}  // namespace

// Empties both lists down to their first entry, which stays as the start for setToolListCaption.
// The loop runs over a copy of the list, because deleting an action also takes it out of the menu.
void MainFrameForm::unloadToolLists()
{
    for (const auto& [menuName, list] : kToolLists) {
        auto* menu = findChild<QMenu*>(menuName);
        if (!menu) continue;
        const QList<QAction*> entries = menu->actions();
        for (qsizetype i = 1; i < entries.size(); ++i)
            delete entries[i];
    }
}

// Writes the caption at a position in both lists and lengthens them as needed: index 2 on a list
// with one entry adds two, and the one between stays blank until its own caption comes. A negative
// index is ignored.
void MainFrameForm::setToolListCaption(int index, const QString& caption)
{
    for (const auto& [menuName, list] : kToolLists) {
        auto* menu = findChild<QMenu*>(menuName);
        if (!menu || index < 0) continue;
        QList<QAction*> entries = menu->actions();
        while (entries.size() <= index) {
            QAction* entry = menu->addAction(QString());
            // Added entries of a list all share one object name, so they can be told apart only by
            // their position.
            entry->setObjectName(list);
            entries.append(entry);
        }
        entries[index]->setText(caption);
    }
}

void MainFrameForm::popupToolMenu()
{
    if (auto* menu = findChild<QMenu*>("mnuToolMenu")) menu->popup(QCursor::pos());
}

// Has to run from left to right, because each step places the next toolbar from the final position
// of the one before. The last has no follower and only gets its width. The table must not be
// empty, as back() is called on it.
void MainFrameForm::rechainToolbars()
{
    const auto bars = mainToolbars();
    for (size_t i = 0; i + 1 < bars.size(); ++i)
        chainToolbar(bars[i].name, bars[i + 1].name);
    if (QToolBar* last = toolbar(bars.back().name)) last->resize(last->sizeHint().width(), last->height());
}

void MainFrameForm::setButtonToolTip(std::string_view toolbarName, std::string_view key, std::string_view text)
{
    if (QAction* action = button(toolbarName, key)) action->setToolTip(qs(text));
}

void MainFrameForm::setButtonEnabled(std::string_view toolbarName, std::string_view key, bool enabled)
{
    if (QAction* action = button(toolbarName, key)) action->setEnabled(enabled);
}

// Adds at the end of the menu and does nothing for a button without one. On the machine toolbar
// the handler counts positions, so the order of these calls decides the entry's number.
void MainFrameForm::addButtonMenuEntry(std::string_view toolbarName, std::string_view key,
                                       std::string_view entryKey, std::string_view text)
{
    QAction* action = button(toolbarName, key);
    if (!action || !action->menu()) return;
    QAction* entry = action->menu()->addAction(qs(text));
    entry->setProperty(kKeyProperty, qs(entryKey));
}

void MainFrameForm::setFirstButtonEnabled(std::string_view toolbarName, bool enabled)
{
    if (QToolBar* bar = toolbar(toolbarName); bar && !bar->actions().isEmpty())
        bar->actions().first()->setEnabled(enabled);
}

void MainFrameForm::makeTextOnly(std::string_view toolbarName, int maxWidth, bool centredAutoSize)
{
    QToolBar* bar = toolbar(toolbarName);
    if (!bar) return;
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->setIconSize(QSize(0, 0));
    bar->setFixedHeight(m_strip->height() > 0 ? m_strip->height() : bar->sizeHint().height());
    for (QAction* action : bar->actions()) {
        // The limit stays on the button, so later width calculations in chainToolbar respect it as
        // well, and a longer caption cannot widen the button past it.
        if (QWidget* widget = bar->widgetForAction(action)) widget->setMaximumWidth(maxWidth);
    }
    if (centredAutoSize) bar->adjustSize();
    bar->update();
}

// Gives a toolbar the width its buttons need and puts the next one at its right edge. A toolbar at
// x 0 needing 120 pixels puts the next at 120; if that one needs 80, the third goes to 200.
void MainFrameForm::chainToolbar(std::string_view toolbarName, std::string_view next)
{
    QToolBar* bar = toolbar(toolbarName);
    QToolBar* following = toolbar(next);
    if (!bar || !following) return;
    // The buttons' widths as laid out (each within its maximum), with the toolbar's margins.
    for (QAction* action : bar->actions())
        if (QWidget* widget = bar->widgetForAction(action)) widget->adjustSize();
    const int sum = bar->sizeHint().width();
    bar->resize(sum, bar->height());
    following->move(bar->x() + sum, bar->y());
    m_toolbarsChained = true;
}

void MainFrameForm::placeOnScreen()
{
    QScreen* screen = this->screen() ? this->screen() : QApplication::primaryScreen();
    if (screen) setGeometry(screen->availableGeometry());
    // Called directly, because Qt holds back the resize event of a window that is not shown yet.
    layoutAreas();
}

// Also raises the toolbar strip, as layoutAreas takes the larger of this value and 350 twips for
// it. A value below 350 therefore changes nothing in the layout.
void MainFrameForm::setVideoTop(int twips)
{
    m_videoTop = twipsToPixelsY(twips);
    layoutAreas();
}

void MainFrameForm::finishingTouches()
{
    // Covers the buttons that exist at this moment, those of the screens included; one created
    // later keeps its default pointer.
    for (QPushButton* button : findChildren<QPushButton*>())
        button->setCursor(Qt::PointingHandCursor);
    // The "red" image of the log pane's image list.
    const auto& images = m_logPage->images();
    if (auto red = images.find("red"); red != images.end()) m_logTabs->setTabIcon(0, red->second);
}

void MainFrameForm::addLogMessage(std::string_view text, int level)
{
    telvaro::AddLogMessage(std::string(text), level);
}

void MainFrameForm::showError(int32_t number, std::string_view description, std::string_view source)
{
    ShowError(number, std::string(description), std::string(source));
}

void MainFrameForm::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    layoutAreas();
}

// Divides the client area in whole pixels. With 1000 by 800 and a strip of 40, the right side gets
// 400 and the left 600; of the 760 below the strip, the video takes 418 and the jog panel 342, the
// work area 494 and the log 266. The second of each pair takes the remainder, so rounding leaves
// no gap.
void MainFrameForm::layoutAreas()
{
    QWidget* client = centralWidget();
    // A resize can arrive before buildAreas has set the central widget, and then there is nothing
    // to lay out.
    if (!client) return;
    const int width = client->width();
    const int height = client->height();
    const int strip = std::max(twipsToPixelsY(350), m_videoTop);
    m_strip->setGeometry(0, 0, width, strip);
    // The height is fixed again on each pass, so the bars follow a strip that setVideoTop has
    // changed.
    for (auto& [name, bar] : m_toolbars)
        bar->setFixedHeight(strip);
    const int right = width * 2 / 5;  // video pane and jog panel
    const int left = width - right;
    const int videoTop = std::max(m_videoTop, strip);
    const int below = std::max(0, height - videoTop);
    const int videoHeight = below * 11 / 20;
    m_video->setGeometry(left, videoTop, right, videoHeight);
    m_jog->setGeometry(left, videoTop + videoHeight, right, below - videoHeight);
    const int workHeight = (height - strip) * 13 / 20;
    m_workArea->setGeometry(0, strip, left, workHeight);
    m_logArea->setGeometry(0, strip + workHeight, left, height - strip - workHeight);
    m_logTabs->setGeometry(0, 0, m_logArea->width(), m_logArea->height());
    layoutVideo();
    placeScreens();
}

QString MainFrameForm::buttonText(std::string_view name)
{
    auto* button = findChild<QPushButton*>(qs(name));
    return button ? button->text() : QString();
}

void MainFrameForm::setButtonText(std::string_view name, const QString& text)
{
    if (auto* button = findChild<QPushButton*>(qs(name))) button->setText(text);
}

void MainFrameForm::setButtonMenuEntryEnabled(std::string_view toolbarName, std::string_view key,
                                              std::string_view entry, bool enabled)
{
    QAction* action = button(toolbarName, key);
    if (!action || !action->menu()) return;
    for (QAction* item : action->menu()->actions())
        if (item->property(kKeyProperty).toString() == qs(entry)) item->setEnabled(enabled);
}

void MainFrameForm::setBusyPointer(bool busy)
{
    // One application-wide pointer: the hourglass once, and the default clears it whoever
    // set it.
    if (busy) {
        // Qt keeps override pointers on a stack, so the flag makes sure that repeated busy calls
        // push only one.
        if (!m_busyPointer) QApplication::setOverrideCursor(Qt::WaitCursor);
        m_busyPointer = true;
        return;
    }
    m_busyPointer = false;
    // Pops until the stack is empty, which also removes pointers that other code has pushed.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

// Computes both rectangles afresh on each call, also when hiding, so an earlier change to them is
// lost. In a picture of 640 by 480 units, the first is 213 by 160 at (213.5, 160) and the second
// 80 by 60 at (280, 210). They are laid out before they are shown, so they appear in the right
// place.
void MainFrameForm::showProgramOverlay(bool shown)
{
    // The two windows centred in the picture, the search window round the teach window.
    const double w = pictureScaleWidth(), h = pictureScaleHeight();
    const QSizeF sizes[3] = {{}, {std::round(w / 3), std::round(h / 3)}, {std::round(w / 8), std::round(h / 8)}};
    for (int i = 1; i <= 2; ++i)
        m_scrRectMm[i] = QRectF((w - sizes[i].width()) / 2, (h - sizes[i].height()) / 2, sizes[i].width(),
                                sizes[i].height());
    layoutVideo();
    for (QFrame* line : m_videoScrLine)
        line->setVisible(shown);
    for (int i = 1; i <= 2; ++i)
        m_videoScrRect[i]->setVisible(shown);
    for (int i = 3; i <= 8; ++i)
        m_lblVideo[i]->setVisible(shown);
}

int32_t MainFrameForm::videoHandle()
{
    return m_pctVideo ? m_pctVideo->handle() : 0;
}

// Knows only the two straight axes. The theta knob is of another class, so the callers handle it
// before they ask here.
ctlAxis* MainFrameForm::linearAxisWidget(std::string_view name) const
{
    if (name == "ctlZ") return m_zWidget;
    if (name == "ctlFocus") return m_focusWidget;
    return nullptr;
}

// Binds an axis to its widget; an unknown name is ignored. In wafer mode the theta knob gets
// "Wafer Theta" after Init, in place of the caption passed in. The mode is read at this call, so
// the caption follows a change only when the axis is bound again.
void MainFrameForm::axisWidgetInit(std::string_view name, const comrt::ComPtr<IAxis>& axis, const QString& caption)
{
    if (name == "ctlThetaAxis") {
        if (!m_thetaWidget) return;
        const bool wafer = g_Movement().waferMode();
        m_thetaWidget->Init(axis, caption, false, wafer);
        if (wafer) m_thetaWidget->Caption(QStringLiteral("Wafer Theta"));
        return;
    }
    if (ctlAxis* widget = linearAxisWidget(name)) widget->Init(axis, caption, name == "ctlFocus");
}

// An empty slot is dropped before it is dereferenced, so a caller may pass one for an axis that
// has no data.
void MainFrameForm::axisWidgetUpdate(std::string_view name, const std::shared_ptr<CAxisInfo>& slot)
{
    if (!slot) return;
    if (name == "ctlThetaAxis") {
        if (m_thetaWidget) m_thetaWidget->AxisInfoUpdate(*slot);
        return;
    }
    if (ctlAxis* widget = linearAxisWidget(name)) widget->AxisInfoUpdate(*slot);
}

// isPositive matters to the interlock only; the pressure gauge is always started with 1.
void MainFrameForm::sensorWidgetInit(std::string_view name, const comrt::ComPtr<ISen>& sensor, bool isPositive)
{
    if (name == "ctlPressure" && m_pressure) m_pressure->Init(sensor, 1);
    if (name == "ctlInterLock" && m_interLock) m_interLock->Init(sensor, isPositive);
}

void MainFrameForm::onOffWidgetInit(std::string_view name, const comrt::ComPtr<IEff>& effector, bool isPositive,
                                    const QString& upCaption, const QString& downCaption)
{
    if (name == "btnCoverProtectionOverwrite" && m_coverOverride)
        m_coverOverride->Init(effector, isPositive, upCaption, downCaption);
}

void MainFrameForm::ledWidgetInit(std::string_view name)
{
    if (name == "ctlClientConnection" && m_clientConnection) {
        // The lamp is set up first and then refreshed at once, so it does not wait for the next
        // ledWidgetRefresh to show its state.
        m_clientConnection->InitLed();
        m_clientConnection->RefreshValue();
    }
}

void MainFrameForm::ledWidgetRefresh(std::string_view name)
{
    if (name == "ctlClientConnection" && m_clientConnection) m_clientConnection->RefreshValue();
}

SceneNodeViewer* MainFrameForm::sceneNodes()
{
    return m_sceneViewer;
}

void MainFrameForm::showHelp(const QString& file, int topic)
{
    // Made on first use and then kept, with the main window as parent, so later topics open in the
    // same help window.
    if (!m_help) m_help = new HelpWindow(this);
    if (!m_help->display(file, topic))
        ShowError(53, "File not found: " + htmlHelpFile(file).toStdString(), "frmMainFrame.HtmlHelp");
}

// Also false while the work area or the window itself is hidden, since isVisible takes the parents
// into account.
bool MainFrameForm::screenVisible(std::string_view name)
{
    QWidget* screen = workScreen(name);
    return screen && screen->isVisible();
}

// Ignores an index outside 3 to 8, the only positions that buildAreas fills.
void MainFrameForm::setPositionLabel(int index, const QString& text)
{
    if (index < 3 || index > 8) return;
    QWidget* label = m_lblVideo[index];
    label->setProperty("text", text);
    // The backing follows the text's width.
    label->ensurePolished();
    // Only the width is fitted to the text; the height stays as it was laid out.
    label->resize(label->sizeHint().width(), label->height());
}

void MainFrameForm::setPositionLabelVisible(int index, bool visible)
{
    if (index >= 3 && index <= 8) m_lblVideo[index]->setVisible(visible);
}

}  // namespace telvaro
