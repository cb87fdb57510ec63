/*
 * Builds and runs the machine set-up screen: a tab strip, one frame per tab, the parameter grids
 * and their buttons. The constructor creates the widgets and lends the grids to the grid modules;
 * Init then reads the machine's options, lays the screen out and settles the system choice. Edits
 * come in through gridChanged and enable a tab's Save and Undo, which the button handlers disable
 * again. Selecting an option from code fires the same signals as a click, so m_bSettingSystem
 * marks such changes and the handlers ignore them. Positions are computed in twips and redone at
 * every resize.
 */
#include "service/machine_setup_form.h"

#include "service/diagnostics.h"
#include "service/machine_options.h"
#include "service/machine_setup.h"

#include "config/device_listener_steps.h"
#include "config/param_grid_binding.h"
#include "config/setup_grid_modules.h"
#include "config/setup_unit_grids.h"
#include "config/tool_station_grids.h"
#include "dispense/tip_paste_form.h"
#include "grids/ctl_flex_grid.h"
#include "shell/custom_msgbox_form.h"
#include "shell/error_box.h"
#include "shell/forms.h"
#include "shell/globals.h"
#include "shell/shell_helpers.h"
#include "shell/slot_guard.h"
#include "shell/user_manager.h"
#include "widgets/ctl_digital_sensor.h"

#include "com/devoziv_lib.h"
#include "comrt/variant.h"

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>

#include <algorithm>
#include <memory>

namespace telvaro {

namespace {

// Places and sizes, twips.
constexpr double kButtonWidth = 1215, kButtonHeight = 375;
// The gap between neighbouring controls; many sums in ArrangeControls contain it, such as 495 for
// a button's height of 375 plus one gap.
constexpr double kStep = 120;
// The top is a lower limit: ArrangeControls moves the frames further down when the tab strip is
// taller than it allows for.
constexpr double kFrameLeft = 120, kFrameTop = 640;
// The controls whose size the layout keeps.
constexpr double kSwitchWidth = 3615, kSwitchHeight = 615;
// The column count is a double because it enters the width sums; where buttons are assigned to
// cells it is cast to an integer for the remainder and the division.
constexpr double kTeachColumns = 4, kTeachButtonWidth = 1695;
// These three grids keep their height, and the layout gives the remaining space to the grids and
// frames above them.
constexpr double kStampersHeight = 1455, kUltrasonicHeight = 1215, kOffsetsHeight = 1095;

// Indexed by tab. A null name means that no buttons are created, so the null entries must be the
// same tabs for which tabHasSaveUndo answers false; setPairEnabled relies on it.
constexpr const char* kSaveNames[kSetupTabCount] = {"cmdSaveBonder", "cmdSavePUpTool", "cmdSaveDispenser",
                                                    "cmdSaveDLC",    "cmdSaveULC",     nullptr,
                                                    "cmdSaveFlip",   "cmdStationSave", "cmdSaveFailures",
                                                    "cmdSaveFluxer", "cmdSaveMTS",     "cmdSaveWCH"};
constexpr const char* kUndoNames[kSetupTabCount] = {"cmdUndoBonder", "cmdUndoPUpTool", "cmdUndoDispenser",
                                                    "cmdUndoDLC",    "cmdUndoULC",     nullptr,
                                                    "cmdUndoFlip",   "cmdStationUndo", "cmdUndoFailures",
                                                    "cmdUndoFluxer", "cmdUndoMTS",     "cmdUndoWCH"};

QFrame* borderless(QWidget* parent, const QString& name)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(name);
    frame->setFrameShape(QFrame::NoFrame);
    return frame;
}

// A button as wide as the design gives it, or as its caption needs.
QPushButton* button(QWidget* parent, const char* name, const char* caption, double width = kButtonWidth)
{
    auto* b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setObjectName(QString::fromUtf8(name));
    // The text is measured in pixels with 16 to spare and compared in twips. A caption that needs
    // 2000 twips widens a 1215 button to 2000, while a short one leaves it at 1215.
    const double needed = pixelsToTwipsX(b->fontMetrics().horizontalAdvance(b->text()) + 16);
    b->resize(twipsToPixelsX(std::max(width, needed)), twipsToPixelsY(kButtonHeight));
    return b;
}

// Takes the getter as a member pointer, so one routine serves all the yes/no properties of the
// equipment. A missing g_Equipment throws and is therefore not mistaken for a property that is
// off.
bool equipmentFlag(HRESULT (IEquipment::*get)(VARIANT_BOOL*), const char* call)
{
    if (!g_Equipment) throw objectNotSet("g_Equipment");
    VARIANT_BOOL value = VARIANT_FALSE;
    check((g_Equipment.get()->*get)(&value), call);
    // Compared with VARIANT_FALSE because the COM true value is -1, not 1.
    return value != VARIANT_FALSE;
}

bool ultrasonicEnabled()
{
    if (!g_Bonder) throw objectNotSet("g_Bonder");
    VARIANT_BOOL value = VARIANT_FALSE;
    check(g_Bonder->get_UltrasonicEnable(&value), "IBonder.UltrasonicEnable");
    return value != VARIANT_FALSE;
}

// The buttons that start wizards, in the order a lock walks them; "Ultrasonic Angle" and
// "Preciser" follow with the machine's options.
constexpr const char* kSetupWizardButtons[] = {
    "cmdCalibrateDLC", "cmdCalibrateULC", "cmdCalibrateOffset", "cmdCalibrateOffset2", "cmdTeach",     "cmdDisposeStation",
    "cmdLoad",         "cmdPurge",        "cmdTeachFlux",       "cmdTeachStamp",       "cmdDipHeight", "cmdWaferLU"};

// The station teaching buttons of the "Stations" tab.
constexpr std::pair<const char*, TeachingBonderStationType> kStationTeachButtons[] = {
    {"cmdPurge", TEACH_PURGE_STATION},           {"cmdLoad", TEACH_LOAD_STATION},
    {"cmdDisposeStation", TEACH_DISPOSE_STATION}, {"cmdTeachStamp", TEACH_STAMP_STATION},
    {"cmdTeachFlux", TEACH_FLUX_STATION},         {"cmdWaferLU", TEACH_WAFER_LOAD_STATION},
    {"cmdAngle", TEACH_ULTRASONIC_ANGLE},         {"cmdPreciser", TEACH_PRECISER_STATION},
};

// A null camera gives a null result without an error, which swapCameraNumbers takes as nothing to
// swap. A camera that refuses the interface fails the check instead.
comrt::ComPtr<IBasicCamera> setupCamera(IUnknown* camera)
{
    comrt::ComPtr<IBasicCamera> basic;
    if (camera) check(camera->QueryInterface(IBasicCamera::iid, basic.putVoid()), "IBasicCamera");
    return basic;
}

// The sensor must not be null; both callers test m_pSwitch first.
bool switchReadsOn(ISen* sensor)
{
    VARIANT_BOOL on = VARIANT_FALSE;
    check(sensor->isOn(&on), "ISen.isOn");
    return on != VARIANT_FALSE;
}

std::shared_ptr<grids::DataTypes> columnTypes(std::initializer_list<int32_t> types)
{
    return std::make_shared<grids::DataTypes>(types);
}

}  // namespace

// Creation order matters: the frames exist before the grids and buttons that take them as parents,
// and the tab signal is connected last. Until Init has run, ArrangeControls does nothing, so the
// sizes and places set here are provisional apart from the fixed heights and widths.
ctlMachine::ctlMachine(QWidget* parent) : QWidget(parent)
{
    markUserControl(this);
    m_frSetup = borderless(this, QStringLiteral("frSetup"));
    m_lblMain = new QLabel(QStringLiteral("Setup"), m_frSetup);
    m_lblMain->setObjectName(QStringLiteral("lblMain"));
    QFont titleFont(QStringLiteral("Arial"), 12);
    titleFont.setBold(true);
    m_lblMain->setFont(titleFont);
    m_lblMain->setAlignment(Qt::AlignCenter);
    m_lblMain->adjustSize();

    // Created before the tab strip and the frames: siblings made later are stacked above it, so it
    // stays in the background.
    m_tabBody = new QFrame(m_frSetup);
    m_tabBody->setFrameShape(QFrame::StyledPanel);
    m_tabs = new QTabBar(m_frSetup);
    m_tabs->setObjectName(QStringLiteral("SetupTab"));
    m_tabs->setExpanding(false);
    m_tabs->setDrawBase(false);
    for (const char* caption : kSetupTabCaptions)
        m_tabs->addTab(QString::fromUtf8(caption));
    for (int k = 0; k < kSetupTabCount; ++k) {
        m_frTab[k] = borderless(m_frSetup, QStringLiteral("frTab%1").arg(k));
        m_frTab[k]->setVisible(k == 0);
    }
    for (int16_t i = 0; i < kSetupGridCount; ++i) {
        // Grid 13 lies on the "Dispenser" tab below its frame.
        QWidget* owner = i == kDispenserOffsetsGrid ? static_cast<QWidget*>(m_frSetup) : m_frTab[kSetupGridTab[i]];
        m_grids[i] = new grids::ctlFlexGrid(owner);
        m_grids[i]->setObjectName(QStringLiteral("SetupFGCtl%1").arg(i));
        // The index is captured by value, so each grid reports its own number after the loop has
        // ended.
        connect(m_grids[i], &grids::ctlFlexGrid::DataChanged, this,
                [this, i] { guardSlot(this, "SetupFGCtl_DataChanged", [&] { gridChanged(i); }); });
    }
    // ArrangeControls reads these heights back from the widgets, so they must be set before the
    // first layout.
    m_grids[kStampersGrid]->resize(m_grids[kStampersGrid]->width(), twipsToPixelsY(kStampersHeight));
    m_grids[kUltrasonicGrid]->resize(m_grids[kUltrasonicGrid]->width(), twipsToPixelsY(kUltrasonicHeight));
    m_grids[kDispenserOffsetsGrid]->resize(m_grids[kDispenserOffsetsGrid]->width(), twipsToPixelsY(kOffsetsHeight));
    // This grid is not a child of the "Dispenser" frame and does not hide with it; selectTab shows
    // and hides it.
    m_grids[kDispenserOffsetsGrid]->setVisible(false);

    for (int tab = 0; tab < kSetupTabCount; ++tab)
        if (kSaveNames[tab]) addSaveUndo(tab, kSaveNames[tab], kUndoNames[tab]);
    buildBonderTab();
    buildDispenserTab();
    buildCameraTabs();
    buildToolStationTab();
    buildStationsTab();
    buildWCHTab();

    // Connected after the tabs were added and the panels built: adding the first tab already
    // changes the current index, and selectTab uses the tips and pastes panel, which does not
    // exist at that point.
    connect(m_tabs, &QTabBar::currentChanged, this,
            [this](int index) { guardSlot(this, "SetupTab_Click", [&] { selectTab(index); }); });
    // From here on the grid modules reach the grids by index through this object; the destructor
    // has to withdraw the function because it captures this.
    setSetupGridSource([this](int16_t index) { return FlexGridControl(index); });
    setVisible(false);
}

ctlMachine::~ctlMachine()
{
    // The source goes first, so no module can ask a form that is being destroyed for a grid. The
    // modules are then released while the grids still exist, since Qt deletes the child widgets
    // after this body.
    setSetupGridSource({});
    releaseSetupGridModules();
    releaseSetupUnitGrids();
    releaseToolStationGrids();
}

// Both handlers run the tab's procedure from the table and then disable the pair, which marks the
// tab as having no unsaved edits. The next committed edit enables it again through gridChanged.
void ctlMachine::addSaveUndo(int tab, const char* save, const char* undo)
{
    m_save[tab] = button(m_frTab[tab], save, "Save");
    m_undo[tab] = button(m_frTab[tab], undo, "Undo");
    connect(m_save[tab], &QPushButton::clicked, this, [this, tab] {
        guardSlot(this, "cmdSave_Click", [&] {
            // Has to come before the save, which would otherwise run without the text still open
            // in the cell.
            if (tab == kTabDispenser) m_grids[2]->ChangeData();  // a cell still being edited
            runTabSave(tab);
            setPairEnabled(tab, false);
            // Runs after the save because it reads the bonder's parameters back and applies them.
            if (tab == kTabBonder) bonderSaved();
        });
    });
    connect(m_undo[tab], &QPushButton::clicked, this, [this, tab] {
        guardSlot(this, "cmdUndo_Click", [&] {
            runTabUndo(tab);
            setPairEnabled(tab, false);
        });
    });
}

void ctlMachine::buildBonderTab()
{
    QFrame* tab = m_frTab[kTabBonder];
    m_frSwitch = new QGroupBox(tab);
    m_frSwitch->setObjectName(QStringLiteral("frSwitch"));
    m_frSwitch->resize(twipsToPixelsX(kSwitchWidth), twipsToPixelsY(kSwitchHeight));
    const char* captions[3] = {"Wafer", "Waffle", "Both"};
    for (int i = 0; i < 3; ++i) {
        m_optSystem[i] = new QRadioButton(QString::fromUtf8(captions[i]), m_frSwitch);
        m_optSystem[i]->setObjectName(QStringLiteral("optSystem%1").arg(i));
        m_optSystem[i]->setLayoutDirection(Qt::RightToLeft);  // the text on the left
        m_optSystem[i]->adjustSize();
        // The options start at 120, 1215 and 2310 twips and are centred in the height of the box.
        moveTo(m_optSystem[i], 120 + 1095 * i, (kSwitchHeight - heightOf(m_optSystem[i])) / 2);
        // A selection from code runs the same handling as a click; the handler decides.
        connect(m_optSystem[i], &QRadioButton::toggled, this, [this](bool checked) {
            // A change of option toggles two buttons, the old one off and the new one on; reacting
            // to the checked one runs the handling once.
            if (checked) guardSlot(this, "optSystem_Click", [&] { optSystem_Click(); });
        });
    }
    m_switchLamp = new ctlDigitalSensor(QStringLiteral("Switch"), tab);
    m_switchLamp->Caption(QStringLiteral("Switch"));
    m_chkVision = new QCheckBox(QStringLiteral("Vision Enabled"), tab);
    m_chkVision->setObjectName(QStringLiteral("chkVision"));
    m_chkVision->adjustSize();
    // This signal also fires when ReconcileSystemChoice sets the box from code, which is why the
    // handler looks at m_bSettingSystem.
    connect(m_chkVision, &QCheckBox::toggled, this, [this] { guardSlot(this, "chkVision_Click", [&] { chkVision_Click(); }); });
    m_cmdDebug = button(tab, "cmdDebug", "Debug");
    m_cmdDebug->setCheckable(true);
    connect(m_cmdDebug, &QPushButton::clicked, this, [this] {
        // For a checkable button the state has already changed when clicked arrives, so the signal
        // carries the new state.
        guardSlot(this, "cmdDebug_Click", [&] { emit DebugChanged(m_cmdDebug->isChecked()); });
    });
    m_cmdSim = button(tab, "cmdSim", "Set All H\\W Simulated", 2055);
    connect(m_cmdSim, &QPushButton::clicked, this, [this] { guardSlot(this, "cmdSim_Click", [&] { cmdSim_Click(); }); });
    m_cmdTeach = button(tab, "cmdTeach", "Teach Reset Height", 1815);
    // The two stand one above the other, as wide as the wider caption needs.
    const int width = std::max(m_cmdSim->width(), m_cmdTeach->width());
    m_cmdSim->resize(width, m_cmdSim->height());
    m_cmdTeach->resize(width, m_cmdTeach->height());
}

void ctlMachine::buildDispenserTab()
{
    QFrame* tab = m_frTab[kTabDispenser];
    m_cmdCalibrateOffset = button(tab, "cmdCalibrateOffset", "Offsets 1");
    m_cmdCalibrateOffset2 = button(tab, "cmdCalibrateOffset2", "Offsets 2");
    // The left edges set here last: ArrangeControls reads them back and changes only the height at
    // which the two buttons stand.
    moveTo(m_cmdCalibrateOffset, kStep, 0);
    moveTo(m_cmdCalibrateOffset2, kStep + kButtonWidth + kStep, 0);
    // The tips and pastes panel lies below the offsets grid, outside the tab's frame.
    m_tipPaste = new ctlTipPaste(m_frSetup);
    m_tipPaste->setObjectName(QStringLiteral("ctlTipPaste"));
    m_tipPaste->setVisible(false);
}

void ctlMachine::buildCameraTabs()
{
    m_cmdRefreshCam = button(m_frTab[kTabDLC], "cmdRefreshCam", "Swap Cameras", 1455);
    connect(m_cmdRefreshCam, &QPushButton::clicked, this,
            [this] { guardSlot(this, "cmdRefreshCam_Click", [&] { cmdRefreshCam_Click(); }); });
    m_cmdCalibrateDLC = button(m_frTab[kTabDLC], "cmdCalibrateDLC", "Calibrate");
    m_cmdCalibrateULC = button(m_frTab[kTabULC], "cmdCalibrateULC", "Calibrate");
}

void ctlMachine::buildToolStationTab()
{
    m_cmdDipHeight = button(m_frTab[kTabToolStation], "cmdDipHeight", "Calibrate Stamper Dipping Height", 2895);
}

// Creates all buttons first to find the widest caption, then places them in a grid with that
// common width. A second table links the button names to the stations they teach.
void ctlMachine::buildStationsTab()
{
    m_frTeach = new QGroupBox(QStringLiteral("Teach Station"), m_frTab[kTabStations]);
    m_frTeach->setObjectName(QStringLiteral("frTeach"));
    const std::pair<const char*, const char*> buttons[] = {
        {"cmdPurge", "Purge"},       {"cmdTeachStamp", "Stamp"},         {"cmdTeachFlux", "Flux"},
        {"cmdLoad", "Load/Unload"},  {"cmdDisposeStation", "Dispose"},   {"cmdWaferLU", "Wafer Load/Unload"},
        {"cmdAngle", "Ultrasonic Angle"}, {"cmdPreciser", "Preciser"}};
    double width = kTeachButtonWidth;
    std::vector<QPushButton*> made;
    for (const auto& [name, caption] : buttons) {
        made.push_back(button(m_frTeach, name, caption, kTeachButtonWidth));
        width = std::max(width, widthOf(made.back()));
    }
    const double top = 300;
    for (size_t i = 0; i < made.size(); ++i) {
        // With four columns, button 5 stands in column 1 of row 1, so its top is 300 + 495 = 795
        // twips.
        const double column = double(i % size_t(kTeachColumns));
        const double row = double(i / size_t(kTeachColumns));
        place(made[i], kStep + column * (width + kStep), top + row * (kButtonHeight + kStep), width, kButtonHeight);
    }
    // The height is that of two rows, 300 + 2 * 495 + 120 = 1410 twips, which fits the eight
    // buttons; a ninth would need a third row and a taller box.
    place(m_frTeach, 0, 0, kStep + kTeachColumns * (width + kStep), top + 2 * (kButtonHeight + kStep) + kStep);
    // Each starts the server's teaching of its station; the wizard reports through the
    // wizard panel and the controller's events.
    for (const auto& [name, station] : kStationTeachButtons) {
        // Found by object name, so each name in kStationTeachButtons must also be in the list of
        // buttons above; an unknown name would give a null sender.
        QPushButton* b = m_frTeach->findChild<QPushButton*>(QString::fromUtf8(name));
        // The station is copied into the handler, because the loop variable is gone when the click
        // comes.
        connect(b, &QPushButton::clicked, this, [this, station = station] {
            guardSlot(this, "cmdTeachStation_Click", [&] {
                if (!g_AppController) throw objectNotSet("g_AppController");
                check(g_AppController->teachBonderStation(station), "IAppController.teachBonderStation");
            });
        });
    }
}

void ctlMachine::buildWCHTab()
{
    m_cmdTestBarcode = button(m_frTab[kTabWCH], "cmdTestBarcode", "Test Barcode", 1455);
    connect(m_cmdTestBarcode, &QPushButton::clicked, this, [this] {
        guardSlot(this, "cmdTestBarcode_Click", [&] {
            if (!g_AppController) throw objectNotSet("g_AppController");
            check(g_AppController->TeachBarcodeReader(TEST_BARCODE_READER), "IAppController.TeachBarcodeReader");
        });
    });
}

void ctlMachine::setPairEnabled(int tab, bool enabled)
{
    // Protects the setters below from the tool-station tab, for which no buttons were created.
    if (!tabHasSaveUndo(tab)) return;
    setControlEnabled(m_save[tab], enabled);
    setControlEnabled(m_undo[tab], enabled);
}

// An edit of grid 14 enables the pair of tab 11, while an edit of grid 5 or 12 refills
// tool-station grids at once. The tab comes from kSetupGridTab because from grid 11 on the grid
// and tab numbers differ.
void ctlMachine::gridChanged(int16_t grid)
{
    const GridChange reaction = gridChangeReaction(grid);
    if (reaction == GridChange::EnableTabButtons)
        setPairEnabled(kSetupGridTab[grid], true);
    else if (reaction != GridChange::Nothing)
        refreshToolStationGrids(reaction);
}

// Hides the frame shown before and shows the new one; with the same index twice the frame ends up
// visible. An index of -1 hides the old frame and shows none.
void ctlMachine::selectTab(int index)
{
    if (m_shownTab >= 0 && m_shownTab < kSetupTabCount) m_frTab[m_shownTab]->setVisible(false);
    if (index >= 0 && index < kSetupTabCount) m_frTab[index]->setVisible(true);
    // The grid and the panel are siblings of the frames, so they have to follow the "Dispenser"
    // tab here.
    m_grids[kDispenserOffsetsGrid]->setVisible(index == kTabDispenser);
    m_tipPaste->setVisible(index == kTabDispenser);
    m_shownTab = index;
}

// Tries the tabs from the given one onwards and wraps round at the end: from 11 with twelve tabs
// it looks at 11, 0, 1 and so on. If no tab is both visible and enabled, nothing changes.
void ctlMachine::selectShowableTabFrom(int index)
{
    const int count = m_tabs->count();
    for (int step = 0; step < count; ++step) {
        const int tab = (index + step) % count;
        if (!m_tabs->isTabVisible(tab) || !m_tabs->isTabEnabled(tab)) continue;
        if (m_tabs->currentIndex() != tab) m_tabs->setCurrentIndex(tab);
        // Called directly as well, because the tab strip sends no signal when the tab was already
        // current; a second call for the same tab does no harm.
        selectTab(tab);
        return;
    }
}

// Needs g_Equipment, g_BHead and g_Bonder to be set, since the reads of the machine's options
// throw without them.
void ctlMachine::Init()
{
    // Set before the other steps because ArrangeControls returns at once while it is false.
    m_initialized = true;
    // Must come before selectShowableTabFrom, which skips disabled tabs.
    m_tabs->setTabEnabled(kTabULC, equipmentFlag(&IEquipment::get_ULCexists, "IEquipment.ULCexists"));
    m_tabs->setTabEnabled(kTabToolStation, equipmentFlag(&IEquipment::get_TRSexists, "IEquipment.TRSexists"));
    // The pick-up tool tab is selected and hidden: the screen opens on the first tab that
    // can be shown ("Bonder"), never on the hidden tab's page or the next one's, which is
    // empty on a machine without dispenser calibrations.
    m_tabs->setCurrentIndex(kTabPickUpTool);
    m_tabs->setTabVisible(kTabPickUpTool, false);
    selectShowableTabFrom(0);
    // The screen starts without unsaved edits, and the enabled state of these buttons is what
    // records them.
    for (int tab = 0; tab < kSetupTabCount; ++tab)
        setPairEnabled(tab, false);
    setControlEnabled(m_cmdTestBarcode, true);
    ShowMachinePage();
    m_tipPaste->Init();
    ArrangeControls();
    // May do more than select an option: in automatic mode it can stop axes, store new device
    // types and show a message.
    ReconcileSystemChoice();
    ToolNameChanged();
    const bool ultrasonic = ultrasonicEnabled();
    // Without ultrasonic neither its grid nor its teaching button can be used; bonderSaved repeats
    // this after the bonder's parameters were saved.
    m_grids[kUltrasonicGrid]->Enabled(ultrasonic);
    SetControlEnabled(findChild<QPushButton*>(QStringLiteral("cmdAngle")), ultrasonic);
    SetControlEnabled(findChild<QPushButton*>(QStringLiteral("cmdPreciser")),
                      equipmentFlag(&IEquipment::get_PreciserEnabled, "IEquipment.PreciserEnabled"));
}

void ctlMachine::RefreshControl()
{
    refreshSetupGrids();
    // The same reconciliation as in Init, so a plain refresh can also switch the system when the
    // switch and the stored types disagree.
    ReconcileSystemChoice();
}

void ctlMachine::CompletedTeach()
{
    mdlSetupBonder::RefreshBonder();
}

grids::ctlFlexGrid* ctlMachine::FlexGridControl(int16_t index) const
{
    // Answers null outside the range, so a caller with a wrong index gets no grid rather than
    // memory beyond the array.
    return index >= 0 && index < kSetupGridCount ? m_grids[index] : nullptr;
}

// Answers the caption of the checked option, such as "Waffle", or an empty text when none is
// checked. It tells what the screen shows and does not ask the devices.
QString ctlMachine::getWPS() const
{
    for (QRadioButton* option : m_optSystem)
        if (option->isChecked()) return option->text();
    return {};
}

void ctlMachine::BarcodeTestUpdate(bool enabled)
{
    setControlEnabled(m_cmdTestBarcode, enabled);
}

// After the general change the tab strip, the set-up frame and the form itself are enabled again
// in both cases. In Qt a disabled parent disables all its children, so without this a later
// unlocking of single controls inside would have no effect.
void ctlMachine::Enabled(bool enabled)
{
    EnableAllControls(this, enabled);
    for (QWidget* w : {static_cast<QWidget*>(m_tabs), static_cast<QWidget*>(m_frSetup), static_cast<QWidget*>(this)})
        setControlEnabled(w, true);
}

// Locks the whole screen first and then names the controls that may be unlocked. A user category
// below 0 gets the empty list and the screen stays locked. For the others the "Dispenser" tab
// alone can be selected. Errors are shown here and not passed on; the caller then gets the list as
// far as it was built.
ControlList ctlMachine::GetAllowedControls()
{
    ControlList list;
    try {
        Enabled(false);
        if (g_UserManager.UserCategory() < 0) return list;
        // The frame and the panel are named along with the controls because a child cannot work
        // inside a disabled parent.
        list = ControlList::array({m_tipPaste, m_frTab[kTabDispenser], m_grids[2], m_cmdCalibrateOffset, m_save[kTabDispenser],
                                   m_undo[kTabDispenser]});
        for (int tab = 0; tab < m_tabs->count(); ++tab)
            m_tabs->setTabEnabled(tab, false);
        // Enabled before it is made current, since the loop above has just disabled it with the
        // rest.
        m_tabs->setTabEnabled(kTabDispenser, true);
        m_tabs->setCurrentIndex(kTabDispenser);
    } catch (const RuntimeError& e) {
        ShowError(e);
    } catch (const std::exception& e) {
        ShowError(5, e.what(), "ctlMachine.IAuthorization_GetAllowedControls");
    }
    return list;
}

// The counterpart to GetAllowedControls: unlocks the controls and enables the tabs, then answers
// that no control is to be denied.
ControlList ctlMachine::GetDeniedControls()
{
    try {
        Enabled(true);
        for (int tab = 0; tab < m_tabs->count(); ++tab)
            m_tabs->setTabEnabled(tab, true);
    } catch (const RuntimeError& e) {
        ShowError(e);
    } catch (const std::exception& e) {
        ShowError(5, e.what(), "ctlMachine.IAuthorization_GetDeniedControls");
    }
    return ControlList::none();
}

void ctlMachine::resizeEvent(QResizeEvent*)
{
    ArrangeControls();
}

// Works from the outside in: the form's size gives the set-up frame, that gives the tab area, and
// that gives the tab frames, in which buttons and grids are placed. The order of the steps matters
// because later ones read back places and sizes that earlier ones have set.
void ctlMachine::ArrangeControls()
{
    if (!m_initialized) return;
    // Each step on its own: one that cannot be carried out leaves the others.
    const auto step = [](auto&& body) { ignoringFailure(body); };
    // Must come first, as the width and height read below are those of this frame.
    step([&] { m_frSetup->setGeometry(rect()); });
    const double setupWidth = widthOf(m_frSetup);
    const double setupHeight = heightOf(m_frSetup);
    step([&] { moveTo(m_lblMain, (setupWidth - widthOf(m_lblMain)) / 2, 50); });
    const double tabLeft = 30;
    const double tabTop = topOf(m_lblMain) + heightOf(m_lblMain) + 50;
    const double tabHeight = setupHeight - tabTop - 50;
    const double tabWidth = setupWidth - 100;
    // The frames start below the tab strip, wherever its font puts it.
    double frameTop = kFrameTop;
    step([&] {
        // The body starts one pixel higher than the strip ends and is one pixel taller, so the two
        // join without a gap and the lower edge stays at the same place.
        const double bar = pixelsToTwipsY(m_tabs->sizeHint().height());
        place(m_tabs, tabLeft, tabTop, tabWidth, bar);
        place(m_tabBody, tabLeft, tabTop + bar - pixelsToTwipsY(1), tabWidth, tabHeight - bar + pixelsToTwipsY(1));
        // A strip of 300 twips gives 540, so the frames stay at 640; a strip of 500 moves them to
        // 740.
        frameTop = std::max(kFrameTop, bar + 240);
    });
    const double frameHeight = tabHeight - 120 - frameTop;
    step([&] {
        // All frames are hidden during the layout, and the last step shows the current one again
        // through selectTab. Raising them puts them above the tab body.
        for (QFrame* frame : m_frTab) {
            place(frame, tabLeft + kFrameLeft, tabTop + frameTop, tabWidth - 410, frameHeight);
            frame->setVisible(false);
            frame->raise();
        }
    });
    // "Dispenser": grid 13 below the frame, the tips and pastes panel below it.
    step([&] {
        QFrame* frame = m_frTab[kTabDispenser];
        grids::ctlFlexGrid* offsets = m_grids[kDispenserOffsetsGrid];
        // The frame gives up the room for the grid and the panel below it. With a frame height of
        // 6000, a grid of 1095 and a panel of 1500 it keeps 6000 - 480 - 1095 - 1500 = 2925 twips.
        const double height = frameHeight - 480 - heightOf(offsets) - heightOf(m_tipPaste);
        place(frame, leftOf(frame), topOf(frame), widthOf(frame), height);
        place(offsets, leftOf(frame), topOf(frame) + height + kStep, widthOf(frame), heightOf(offsets));
        place(m_tipPaste, leftOf(frame), topOf(offsets) + heightOf(offsets) + kStep, widthOf(frame),
              heightOf(m_tipPaste));
        // Raised again because the frames, their siblings, were raised in the step before.
        offsets->raise();
        m_tipPaste->raise();
    });
    // Both helpers read the frames at the time of the call, so for "Dispenser" they give the
    // shortened frame of the step above.
    const auto W = [&](int k) { return widthOf(m_frTab[k]); };
    const auto H = [&](int k) { return heightOf(m_frTab[k]); };
    // Measured from the lower right corner: in a frame 8000 wide Save starts at 5330 and Undo at
    // 6665. The difference of 1335 is a button of 1215 and a gap of 120, and the same gap remains
    // at the right edge.
    const auto standardPair = [&](int k) {
        moveTo(m_save[k], W(k) - 2670, H(k) - 495);
        moveTo(m_undo[k], W(k) - 1335, H(k) - 495);
    };
    step([&] {
        standardPair(kTabPickUpTool);
        // The column types must match the columns of the grid in number and order; they are set
        // again with each layout.
        m_grids[kDispenserOffsetsGrid]->SetColumnDataTypes(
            columnTypes({PT_STRING, PT_STRING, PT_STRING, PT_DOUBLE, PT_DOUBLE, PT_DOUBLE}));
    });
    step([&] {
        for (int k : {kTabFlipper, kTabFluxer, kTabMTS, kTabWCH})
            standardPair(k);
        moveTo(m_cmdTestBarcode, leftOf(m_frTab[kTabWCH]) + kStep, H(kTabWCH) - 495);
        standardPair(kTabNumberOfTries);
    });
    step([&] {
        const int k = kTabBonder;
        // Save and Undo stand one above the other here, so Save starts two button rows, 2 * 495 =
        // 990, above the lower edge. The controls that follow are placed relative to it and to one
        // another, so the order of these moves must stay.
        moveTo(m_save[k], W(k) - kStep - widthOf(m_save[k]), H(k) - 990);
        moveTo(m_undo[k], leftOf(m_save[k]), topOf(m_save[k]) + 495);
        moveTo(m_cmdTeach, W(k) - 240 - widthOf(m_save[k]) - widthOf(m_cmdTeach), topOf(m_save[k]));
        moveTo(m_cmdSim, leftOf(m_cmdTeach), topOf(m_cmdTeach) + heightOf(m_cmdTeach) + kStep);
        moveTo(m_cmdDebug, leftOf(m_cmdSim) - widthOf(m_cmdDebug) - kStep, topOf(m_cmdSim));
        moveTo(m_chkVision, kStep, topOf(m_cmdTeach));
        moveTo(m_frSwitch, kStep, topOf(m_save[k]) - kStep - heightOf(m_frSwitch));
        moveTo(m_switchLamp, leftOf(m_frSwitch) + widthOf(m_frSwitch) + kStep,
               topOf(m_frSwitch) + (heightOf(m_frSwitch) - heightOf(m_switchLamp)) / 2);
    });
    step([&] {
        const int k = kTabToolStation;
        grids::ctlFlexGrid* stampers = m_grids[kStampersGrid];
        grids::ctlFlexGrid* ultrasonic = m_grids[kUltrasonicGrid];
        // Leaves room below for a gap, the 375 high button, a gap, the ultrasonic grid and a last
        // gap. In a frame 6000 high with grids of 1455 and 1215 the stampers start at 2595 and end
        // at 4050, the button stands at 4170, and the ultrasonic grid runs from 4665 to 5880.
        place(stampers, kStep, H(k) - 360 - heightOf(stampers) - 375 - heightOf(ultrasonic), W(k) - 240,
              heightOf(stampers));
        moveTo(m_cmdDipHeight, W(k) - widthOf(m_cmdDipHeight) - kStep, topOf(stampers) + heightOf(stampers) + kStep);
        m_grids[kSlotsGrid]->SetColumnDataTypes(columnTypes(
            {PT_STRING, PT_STRING, PT_PARLIST, PT_DOUBLE, PT_DOUBLE, PT_DOUBLE, PT_DOUBLE, PT_DOUBLE, PT_DOUBLE}));
        ultrasonic->SetColumnDataTypes(
            columnTypes({PT_STRING, PT_STRING, PT_STRING, PT_DOUBLE, PT_DOUBLE, PT_DOUBLE, PT_DOUBLE}));
        place(ultrasonic, kStep, topOf(m_cmdDipHeight) + heightOf(m_cmdDipHeight) + kStep, widthOf(stampers),
              heightOf(ultrasonic));
    });
    step([&] {
        const int k = kTabStations;
        // The 615 below the box hold the button row of 375 with a gap of 120 above and below it.
        moveTo(m_frTeach, kStep, H(k) - 615 - heightOf(m_frTeach));
        moveTo(m_undo[k], W(k) - widthOf(m_undo[k]) - kStep, H(k) - heightOf(m_undo[k]) - kStep);
        moveTo(m_save[k], leftOf(m_undo[k]) - kStep - widthOf(m_save[k]), topOf(m_undo[k]));
    });
    step([&] {
        const int k = kTabDLC;
        const double top = H(k) - 495;
        double right = W(k) - kStep;
        // Placed from right to left, each button ending one gap before the previous one begins, so
        // wider captions push the rest to the left instead of overlapping.
        for (QPushButton* b : {m_undo[k], m_save[k], m_cmdCalibrateDLC, m_cmdRefreshCam}) {
            moveTo(b, right - widthOf(b), top);
            right = leftOf(b) - kStep;
        }
    });
    step([&] {
        const int k = kTabULC;
        // The pair is placed first because the calibration button takes its position from Save.
        standardPair(k);
        moveTo(m_cmdCalibrateULC, leftOf(m_save[k]) - kStep - widthOf(m_cmdCalibrateULC), topOf(m_save[k]));
    });
    step([&] {
        const int k = kTabDispenser;
        standardPair(k);
        moveTo(m_cmdCalibrateOffset, leftOf(m_cmdCalibrateOffset), topOf(m_save[k]));
        moveTo(m_cmdCalibrateOffset2, leftOf(m_cmdCalibrateOffset2), topOf(m_save[k]));
    });
    for (int16_t i = 0; i < kSetupGridCount; ++i) {
        // These three were already placed with their fixed heights in the steps for their tabs.
        if (i == kStampersGrid || i == kUltrasonicGrid || i == kDispenserOffsetsGrid) continue;
        step([&] {
            const int k = kSetupGridTab[i];
            // 240 above the grid and 615 below it for the button row, so the grid ends one gap
            // above the standard buttons.
            double height = H(k) - 855;
            // The special cases leave out the controls that stand between the grid and the lower
            // edge. In the 6000 high tool-station frame the slots grid gets 6000 - 1095 - 1455 -
            // 1215 = 2235 twips and ends at 2475, one gap above the stampers.
            if (i == kBonderGrid) height = H(k) - 1470 - heightOf(m_frSwitch);
            else if (i == kStationsGrid) height = H(k) - 975 - heightOf(m_frTeach);
            else if (i == kSlotsGrid)
                height = H(k) - 1095 - heightOf(m_grids[kStampersGrid]) - heightOf(m_grids[kUltrasonicGrid]);
            place(m_grids[i], kStep, 240, W(k) - 240, height);
        });
    }
    // Shows the current tab again after the frames were hidden above, and with it the extra
    // controls of "Dispenser".
    step([&] { selectTab(m_tabs->currentIndex()); });
}

// Calls a member by its text name. The argument counts for the wizard buttons alone, where exactly
// "True" enables and another text, "true" included, disables. Names not listed go to the set-up
// procedures; one that is unknown there too does nothing, as the result is not looked at.
void ctlMachine::callMember(std::string_view member, std::string_view argument)
{
    if (member == "Init")
        Init();
    else if (member == "RefreshControl")
        RefreshControl();
    else if (member == "CompletedTeach")
        CompletedTeach();
    else if (member == "SetWizardsButtonsEnabled")
        SetWizardsButtonsEnabled(argument == "True");
    else if (member == "ToolNameChanged")
        ToolNameChanged();
    else
        runSetupProcedure(member);
}

bool ctlMachine::readFlag(std::string_view member)
{
    // Another name than "Initialized" answers false, not an error.
    return member == "Initialized" && m_initialized;
}

// Allows the dipping height to be taught while the mounted tool is a stamper. A missing head or
// tool throws and leaves the button as it was.
void ctlMachine::ToolNameChanged()
{
    if (!g_BHead) throw objectNotSet("g_BHead");
    comrt::ComPtr<IPUpTool> tool;
    check(g_BHead->get_PickUpTool(tool.put()), "IBHead.PickUpTool");
    if (!tool) throw objectNotSet("IBHead.PickUpTool");
    comrt::Bstr name;
    check(tool->get_ToolName(name.put()), "IPUpTool.ToolName");
    setControlEnabled(m_cmdDipHeight, stamperTool(QString::fromStdString(name.utf8())));
}

// Unlike the plain setControlEnabled, this works out the new state from the current state, the tag
// and the request. State and tag have to be written together because the next call reads both. A
// null control is ignored, so the result of findChild can be passed on directly.
void ctlMachine::SetControlEnabled(QWidget* control, bool enabled)
{
    if (!control) return;
    const FreezeState next = wizardButtonFreeze({controlEnabled(control), controlTag(control)}, enabled);
    setControlTag(control, next.tag);
    setControlEnabled(control, next.enabled);
}

// Locks or releases the buttons that start wizards, going through the tag each time. The last two
// also depend on the machine's options; when locking, the condition ends at bEnabled and the
// server is not asked.
void ctlMachine::SetWizardsButtonsEnabled(bool bEnabled)
{
    for (const char* name : kSetupWizardButtons)
        SetControlEnabled(findChild<QPushButton*>(QString::fromUtf8(name)), bEnabled);
    SetControlEnabled(findChild<QPushButton*>(QStringLiteral("cmdAngle")), bEnabled && ultrasonicEnabled());
    SetControlEnabled(findChild<QPushButton*>(QStringLiteral("cmdPreciser")),
                      bEnabled && equipmentFlag(&IEquipment::get_PreciserEnabled, "IEquipment.PreciserEnabled"));
}

void ctlMachine::selectSystem(int choice)
{
    // Checking an option that was not checked runs optSystem_Click. Callers that want to show a
    // state and not carry it out raise m_bSettingSystem first or rely on automatic mode, in which
    // the handler returns.
    if (choice >= 0 && choice < 3) m_optSystem[choice]->setChecked(true);
}

// Shows the present configuration without changing a device. By hand the options can be used and
// the lamp is off duty; in automatic mode it is the other way round.
void ctlMachine::UpdateSystemChoice(bool byHand)
{
    // Raised during the selection so that it is not taken for the user's choice. It is lowered on
    // the error path too, since a flag left up would make the form ignore later clicks.
    m_bSettingSystem = true;
    try {
        m_switchLamp->Enabled(!byHand);
        const bool pelsira = equipmentFlag(&IEquipment::get_TPelsiraMachine, "IEquipment.TPelsiraMachine");
        // On a machine with this property Waffle remains the only option that can be chosen by
        // hand.
        setControlEnabled(m_optSystem[kSystemWaffle], byHand);
        setControlEnabled(m_optSystem[kSystemWafer], byHand && !pelsira);
        setControlEnabled(m_optSystem[kSystemBoth], byHand && !pelsira);
        const comrt::ComPtr<ILLDConfigurator> config = lldConfig();
        // The option follows the switch's own reading, whatever its polarity.
        const bool switchOn = !byHand && m_pSwitch && switchReadsOn(m_pSwitch.get());
        // Reads the two axes that stand for their groups. By hand switchOn is false and does not
        // matter; in automatic mode a missing sensor counts as off, which leads to Wafer or Both.
        selectSystem(shownSystemChoice(byHand, switchOn, deviceType(config.get(), LLD_O_AXIS_WAFER_X),
                                       deviceType(config.get(), LLD_O_AXIS_PU_Y)));
    } catch (...) {
        m_bSettingSystem = false;
        throw;
    }
    m_bSettingSystem = false;
}

void ctlMachine::SwitchSystem(int choice)
{
    // The temporary configurator pointer lives until the end of this statement, which covers the
    // whole switch. The message follows once the types have been written.
    const QString message = switchSystem(lldConfig().get(), choice);
    MsgBox(message.toStdString(), 0);
}

void ctlMachine::optSystem_Click()
{
    // Acts on a user's choice in manual mode alone; in automatic mode the switch decides, and
    // selections made by ReconcileSystemChoice end here.
    if (m_bSettingSystem || !choiceMadeByHand(bonderGeneralParam(kAutoSelectionParam))) return;
    int choice = kSystemBoth;
    if (m_optSystem[kSystemWafer]->isChecked())
        choice = kSystemWafer;
    else if (m_optSystem[kSystemWaffle]->isChecked())
        choice = kSystemWaffle;
    SwitchSystem(choice);
}

// Brings the options and the lamp in line with the machine and, in automatic mode, the device
// types in line with the switch. The sensor is fetched in the first step because the second one
// reads it. The returns in the second step leave that step only, so the vision box and the
// visibility of "Both" are still handled.
void ctlMachine::ReconcileSystemChoice()
{
    // Each step on its own: one that cannot be carried out leaves the others.
    const auto step = [](auto&& body) { ignoringFailure(body); };
    step([&] {
        comrt::ComPtr<ISen> sensor;
        check(lldConfig()->getSensor(LLD_O_SEN_WPS_MOTOR_STOP, sensor.put()), "ILLDConfigurator.getSensor");
        m_pSwitch = sensor;
        m_switchLamp->Init(m_pSwitch, bonderGeneralParam(kSwitchSensorParam) == QLatin1String("Close"));
    });
    step([&] {
        const comrt::ComPtr<ILLDConfigurator> config = lldConfig();
        if (equipmentFlag(&IEquipment::get_DispensingMachine, "IEquipment.DispensingMachine")) {
            // A dispensing machine has no wafer table: its axes run simulated (not stored).
            for (enLLDObj axis : {LLD_O_AXIS_WAFER_X, LLD_O_AXIS_WAFER_Y, LLD_O_AXIS_WAFER_T})
                if (deviceType(config.get(), axis) != LLD_OT_SIMULATED)
                    check(config->put_ObjectType(axis, LLD_OT_SIMULATED), "ILLDConfigurator.ObjectType");
            // Without the flag, selecting Waffle in manual mode would run a full switch with its
            // stored types and message.
            m_bSettingSystem = true;
            selectSystem(kSystemWaffle);
            setControlEnabled(m_optSystem[kSystemWafer], false);
            m_bSettingSystem = false;
            return;
        }
        if (choiceMadeByHand(bonderGeneralParam(kAutoSelectionParam))) {
            // In manual mode the configuration is shown as it is and not changed.
            UpdateSystemChoice(true);
            return;
        }
        UpdateSystemChoice(false);
        const bool open = bonderGeneralParam(kSwitchSensorParam) == QLatin1String("Open");
        // "Open" turns the reading round: on then means the wafer side and off the waffle side.
        // With another text, on means the waffle side. Without a sensor the wafer side is assumed.
        const bool waffleSide = m_pSwitch && (switchReadsOn(m_pSwitch.get()) != open);
        const SystemReconcile r = reconcileAutomatic(waffleSide, deviceType(config.get(), LLD_O_AXIS_WAFER_X),
                                                     deviceType(config.get(), LLD_O_AXIS_PU_Y));
        // Stored, stopped and told only when the configuration differs from the choice.
        if (r.switchTo && systemSwitchNeeded(config.get(), *r.switchTo)) SwitchSystem(*r.switchTo);
        // Comes after the switch and replaces what UpdateSystemChoice had shown. When no selection
        // is given, the option shown there stays.
        if (r.select) selectSystem(*r.select);
    });
    step([&] {
        // The box takes its value from the program here; the flag keeps chkVision_Click from
        // treating it as a request to change the setting.
        m_bSettingSystem = true;
        m_chkVision->setChecked(g_VisionEnabled);
        m_bSettingSystem = false;
    });
    step([&] {
        // Hiding the option does not uncheck it, so getWPS can still answer "Both".
        m_optSystem[kSystemBoth]->setVisible(equipmentFlag(&IEquipment::get_MultisysEnabled, "IEquipment.MultisysEnabled"));
    });
}

void ctlMachine::chkVision_Click()
{
    if (m_bSettingSystem) return;
    trapErrors("ctlMachine.chkVision_Click", [&] {
        const bool wanted = m_chkVision->isChecked();
        // Compared with the stored setting, so putting the box back to that value writes nothing
        // and shows no restart message.
        if (equipmentFlag(&IEquipment::get_VisionEnabled, "IEquipment.VisionEnabled") == wanted) return;
        if (!g_Equipment) throw objectNotSet("g_Equipment");
        check(g_Equipment->put_VisionEnabled(wanted ? VARIANT_TRUE : VARIANT_FALSE), "IEquipment.VisionEnabled");
        ShowMessage(restartMessage(), 48, QString(), this);
    });
}

void ctlMachine::cmdSim_Click()
{
    // Asked before the first device is touched, because the types are saved one by one as the
    // lists are worked through.
    if (MsgBox("Are you sure you want to set all H/W simulated?", 4 | 32) != 6) return;
    trapErrors("ctlMachine.cmdSim_Click", [&] {
        setAllDevicesSimulated(lldConfig().get());
        // Reached only when the three device lists were worked through without an error; otherwise
        // the error is reported instead.
        ShowMessage(restartMessage(), 48, QString(), this);
    });
}

// Exchanges the device numbers of the two cameras, with the running cameras disconnected during
// the exchange. Without an up-looking camera there is nothing to exchange.
void ctlMachine::cmdRefreshCam_Click()
{
    if (!equipmentFlag(&IEquipment::get_ULCexists, "IEquipment.ULCexists")) return;
    // Kept in a local so that disconnecting and binding again go by the same answer even if the
    // global changes in between.
    const bool vision = g_VisionEnabled;
    if (vision && m_cameras.disconnect) m_cameras.disconnect();
    // The cameras are bound again on every way out, also when a step fails.
    try {
        swapCameraNumbers();
    } catch (...) {
        if (vision && m_cameras.init) m_cameras.init(true);
        throw;
    }
    if (vision && m_cameras.init) m_cameras.init(true);
}

// Called after equipmentFlag has confirmed g_Equipment, which is used here without a test of its
// own.
void ctlMachine::swapCameraNumbers()
{
    comrt::ComPtr<IDLC> dlcObject;
    comrt::ComPtr<IULC> ulcObject;
    check(g_Equipment->get_dlc(dlcObject.put()), "IEquipment.dlc");
    check(g_Equipment->get_ULC(ulcObject.put()), "IEquipment.ULC");
    const comrt::ComPtr<IBasicCamera> dlc = setupCamera(dlcObject.get());
    const comrt::ComPtr<IBasicCamera> ulc = setupCamera(ulcObject.get());
    // With one camera missing no number has been written yet, so both keep what they have.
    if (!dlc || !ulc) return;
    // Writing a number stores the whole camera: the stored lists are read back first, so an
    // edit of the grids that was never saved is not stored with it.
    mdlSetupDLC::RefreshDLCGrid();
    mdlSetupULC::RefreshULCGrid();
    int32_t number = 0;
    check(dlc->get_deviceNo(&number), "IBasicCamera.deviceNo");
    // Only the down-looking camera's number is read and the other is derived from it, so the two
    // differ afterwards even if they were equal before: with 0 read they become 1 and 0.
    const CameraNumbers swapped = swappedCameraNumbers(number);
    check(dlc->put_deviceNo(swapped.dlc), "IBasicCamera.deviceNo");
    check(ulc->put_deviceNo(swapped.ulc), "IBasicCamera.deviceNo");
    // The grids were last filled before the numbers changed, so each is refreshed before its Save
    // runs.
    mdlSetupDLC::RefreshDLCGrid();
    mdlSetupDLC::SaveDLCGrid();
    mdlSetupULC::RefreshULCGrid();
    mdlSetupULC::SaveULCGrid();
}

// Applies the bonder parameters that take effect without a restart. The system choice is only
// shown anew here; after a change to automatic selection the switch is acted on at the next
// RefreshControl or Init.
void ctlMachine::bonderSaved()
{
    UpdateSystemChoice(choiceMadeByHand(bonderGeneralParam(kAutoSelectionParam)));
    if (!g_Bonder) throw objectNotSet("g_Bonder");
    // Exactly "Yes" turns it on; another text, "yes" included, turns it off.
    const bool periodic = bonderGeneralParam(kPeriodicZInitParam) == QLatin1String("Yes");
    check(g_Bonder->setPeriodicZInit(periodic ? VARIANT_TRUE : VARIANT_FALSE), "IBonder.setPeriodicZInit");
    // Read again from the bonder after the save, then passed on to listeners, the grid and the
    // angle button so that they agree.
    bool ultrasonic = ultrasonicEnabled();
    emit UltrasonicChanged(ultrasonic);
    m_grids[kUltrasonicGrid]->Enabled(ultrasonic);
    SetControlEnabled(findChild<QPushButton*>(QStringLiteral("cmdAngle")), ultrasonic);
    // The parameter is a text and is turned into a number before the head is asked for its tool
    // station, which receives it under the name "Ultrasonic".
    const double angle = devicelisteners::realOf(bonderGeneralParam(kStartAngleParam).toStdString());
    if (!g_BHead) throw objectNotSet("g_BHead");
    comrt::ComPtr<IToolStation> station;
    check(g_BHead->get_ToolStation(station.put()), "IBHead.ToolStation");
    if (!station) throw objectNotSet("IBHead.ToolStation");
    check(station->put_Angle(comrt::Bstr("Ultrasonic").get(), angle), "IToolStation.Angle");
}

}  // namespace telvaro
