/*
 * Builds the diagnostics screen, a tab bar with one frame per tab, and ties its gauges, lamps and
 * switches to the machine's devices. The constructor creates the widgets from tables and files
 * them in m_items and m_groupItems, the lists that arrangeTab lays out. Init stores the
 * configurator and selects the main tab; until it has run, Refresh and ArrangeControls return at
 * once. Each tab change goes through selectTab to Refresh, which binds only the current tab's
 * widgets to freshly fetched devices. The switch handlers then write to the device pointers that
 * this refresh left in members.
 */
#include "service/diagnostics_form.h"

#include "service/diagnostics.h"
#include "service/diagnostics_self_test_form.h"

#include "config/param_grid_binding.h"
#include "grids/fg_listener_steps.h"
#include "mainframe/server_calls.h"
#include "shell/device_ids.h"
#include "shell/error_box.h"
#include "shell/forms.h"
#include "shell/globals.h"
#include "shell/log_pane.h"
#include "shell/shell_helpers.h"
#include "shell/slot_guard.h"
#include "shell/user_manager.h"
#include "widgets/ctl_axis_sw.h"
#include "widgets/ctl_digital_sensor.h"
#include "widgets/ctl_effector.h"
#include "widgets/ctl_force.h"
#include "widgets/ctl_on_off.h"
#include "widgets/ctl_ryg_effector.h"
#include "widgets/ctl_sensor.h"
#include "widgets/cw_slide.h"

#include "comrt/variant.h"

#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>

#include <algorithm>

namespace telvaro {

namespace {

// Sizes of the widgets that do not size themselves, pixels.
constexpr int kGaugeWidth = 200, kGaugeHeight = 56;
constexpr int kLightSize = 64;
constexpr int kSwitchFrameWidth = 200, kSwitchFrameHeight = 84;
constexpr int kGap = 10;
// Entered in m_bound for the two force widgets, which are initialised from m_force and so have no
// device number of their own to record.
constexpr int32_t kForceDevice = -1;
constexpr int kLogImportant = 1;

// Buttons of each tab whose commands come with the device commands: name, caption.
struct TabButton {
    // Used directly as the index into m_frTab and m_items, so it has to be a valid tab number.
    int tab;
    const char* name;
    const char* caption;
};
constexpr TabButton kButtons[] = {
    {0, "cmdCalibrateMainPressure", "Calibrate Main Pressure"},
    {2, "cmdTeachSlot", "Teach"},
    {2, "cmdReturnTool", "Return Tool"},
    {2, "cmdPTSlot", "Pickup Tool"},
    {2, "cmdInterpolate", "Interpolate"},
    {3, "cmdDispCalibrate", "Offsets"},
    {3, "cmdDispPressure", "Pressure"},
    {4, "cmdWeight", "Measure Head Weight"},
    {4, "cmdInspectForce", "Inspect"},
    {4, "cmdBondForce", "Calibrate"},
    {4, "cmdInspect", "Inspect"},
    {4, "cmdLoadCell", "Calibrate"},
    {6, "Command1", "Run"},
    {6, "Command2", "Stop"},
    {6, "cmdFlipInputSt", "Calibrate Input Location"},
    {6, "cmdFlipOutputSt", "Calibrate Output Location"},
    {8, "cmdCalibration", "Calibrate"},
    {8, "cmdTestOffset", "Test Tool Offset"},
    {8, "cmdToolOffset", "Calibrate Tool Offset"},
    {9, "cmdLevelling1", "Leveling"},
    {10, "cmdLevelling0", "Leveling"},
    {11, "cmdWaferTestCenter", "Test Rotation Center"},
    {11, "cmdCalibrateRotationCenter", "Calibrate Rotation Center"},
    {11, "cmdEjector", "Calibrate Wafer Ejector Station"},
    {13, "cmdLoadMTS", "Load MTS"},
    {14, "cmdLoadWC", "Load From WC"},
    {14, "cmdUnloadWC", "Unload To WC"},
    {14, "cmdstopWCH", "Stop WCH"},
    {14, "ResetCommand", "Reset"},
    {14, "cmdReadBarcode", "Read Barcode "},
};

// Frames that gather a unit's widgets under its caption: tab, name, caption, members in order.
struct GroupDef {
    int tab;
    const char* name;
    const char* caption;
    // Each name must belong to a direct child of the tab's frame when build forms the groups; a
    // name that is not found is skipped. A member may itself be a frame, as frActivate and frERP
    // are inside frForce.
    std::vector<const char*> members;
};
// The order of the entries matters within a tab, because each frame is inserted into the list that
// the earlier frames have already changed.
const GroupDef kGroups[] = {
    {0, "frAir", "Air", {"ctlMainVacuum", "btnMainAir", "cmdCalibrateMainPressure"}},
    {0, "frStampMotor", "Stamper Motor", {"ctlStampMotor"}},
    {0, "frStirrerMotor", "Stirrer Motor", {"ctlStirrerMotor"}},
    {2, "frTeachTool", "Teach Tool", {"cmbSlot", "cmdTeachSlot", "cmdReturnTool", "cmdPTSlot"}},
    {2, "frInterpolate", "Interpolate", {"cmbSlotBegin", "cmbSlotEnd", "cmdInterpolate"}},
    {3, "frPressure", "Pressure", {"ctlDispenserPressure"}},
    {3, "frFeedback", "Feedback", {"ctlFeedbackEff"}},
    {3, "frCalibrate", "Calibrate", {"cmdDispCalibrate", "cmdDispPressure"}},
    {4, "frBondPressure", "Pressure", {}},
    {4, "frForce", "Force", {"ctlBSForceEff", "frActivate", "frERP", "cmdWeight", "cmdInspectForce", "cmdBondForce"}},
    {4, "frForceFeedback", "Feedback", {"ctlBSForceSen"}},
    {4, "frLoadCell", "Load Cell", {"ctlBSLoadCell", "cmdInspect", "cmdLoadCell"}},
    {8, "frMissingDie", "Missing Die Detector", {"ctlDieSen", "cmdCalibration"}},
};
// The widest a frame's row of widgets grows, pixels.
constexpr int kGroupRowWidth = 440;

// A null pointer gives a null QString, so the optional texts of a binding row can be passed on
// without a test at each call.
QString text(const char* s)
{
    return s ? QString::fromUtf8(s) : QString();
}

template <class W>
W* widgetAs(const std::map<std::string, QWidget*>& widgets, const char* name)
{
    const auto it = widgets.find(name);
    return it == widgets.end() ? nullptr : qobject_cast<W*>(it->second);
}

}  // namespace

ctlDiagnostics::ctlDiagnostics(QWidget* parent) : QWidget(parent)
{
    // The widget starts hidden and unbound; no device is touched until Init supplies a
    // configurator.
    markUserControl(this);
    build();
    setVisible(false);
}

ctlDiagnostics::~ctlDiagnostics() = default;

// Creates everything once, in dependent steps: first the loose widgets, then the frames that take
// some of them over, and the tab bar's handler near the end. A widget that a frame should gather
// has to exist, and be in m_items, before the kGroups loop runs.
void ctlDiagnostics::build()
{
    m_frDiagnostics = new QFrame(this);
    m_frDiagnostics->setObjectName(QStringLiteral("frDiagnostics"));
    m_frDiagnostics->setFrameShape(QFrame::NoFrame);
    m_lblMain = new QLabel(QStringLiteral("Diagnostics"), m_frDiagnostics);
    m_lblMain->setObjectName(QStringLiteral("lblMain"));
    QFont titleFont(QStringLiteral("Arial"), 12);
    titleFont.setBold(true);
    m_lblMain->setFont(titleFont);
    m_lblMain->setAlignment(Qt::AlignCenter);
    m_lblMain->adjustSize();
    m_tabBody = new QFrame(m_frDiagnostics);
    m_tabBody->setFrameShape(QFrame::StyledPanel);
    m_tabs = new QTabBar(m_frDiagnostics);
    m_tabs->setObjectName(QStringLiteral("DiagnosticsTab"));
    m_tabs->setExpanding(false);
    m_tabs->setDrawBase(false);
    m_tabs->setUsesScrollButtons(true);
    for (const char* caption : kDiagTabCaptions)
        m_tabs->addTab(QString::fromUtf8(caption));
    // A frame's position in m_frTab equals its tab's index in the bar, which lets selectTab and
    // ArrangeControls use the bar's index unchanged.
    for (int k = 0; k < kDiagTabCount; ++k) {
        m_frTab[size_t(k)] = new QFrame(m_frDiagnostics);
        m_frTab[size_t(k)]->setObjectName(QStringLiteral("frTab%1").arg(k));
        m_frTab[size_t(k)]->setFrameShape(QFrame::NoFrame);
        m_frTab[size_t(k)]->setVisible(k == 0);
    }

    // The bound widgets, one per control name, in the table's order.
    for (const DiagBinding& b : diagBindingTable()) {
        // A control may appear in several rows, for instance once for each tab that shares it. The
        // first row decides the widget's type and first parent; bind later casts by the kind of
        // its own row, so all rows of one control must agree on the kind.
        if (m_widgets.count(b.control)) continue;
        QWidget* parent = m_frTab[size_t(b.tab)];
        const QString name = QString::fromUtf8(b.control);
        QWidget* w = nullptr;
        switch (b.kind) {
        case DiagWidget::OnOff: w = new ctlOnOff(name, parent); break;
        case DiagWidget::DigitalSensor: w = new ctlDigitalSensor(name, parent); break;
        case DiagWidget::Sensor:
            w = new ctlSensor(name, parent);
            w->resize(kGaugeWidth, kGaugeHeight);
            break;
        case DiagWidget::Effector:
            w = new ctlEffector(name, parent);
            w->resize(kGaugeWidth, kGaugeHeight);
            break;
        case DiagWidget::RYGEffector:
            w = new ctlRYGEffector(name, parent);
            w->resize(kLightSize, kLightSize);
            break;
        case DiagWidget::ForceEffector:
            // Also kept as a typed member, because Refresh, onActivate and SetForceLimits address
            // the force widgets directly and not by name. They do so without a null test, so the
            // table needs a row of this kind and one of kind ForceSensor.
            w = m_forceEff = new ctlForceEffector(name, parent);
            w->resize(kGaugeWidth, kGaugeHeight);
            break;
        case DiagWidget::ForceSensor:
            w = m_forceSen = new ctlForceSensor(name, parent);
            w->resize(kGaugeWidth, kGaugeHeight);
            break;
        }
        m_widgets.emplace(b.control, w);
        addItem(b.tab, w);
    }

    // "Tool Station": the slot lists.
    for (size_t i = 0; i < m_slotLists.size(); ++i) {
        // The names pair with m_slotLists by position, so the two must keep the same length and
        // order.
        const char* names[] = {"cmbSlot", "cmbSlotBegin", "cmbSlotEnd"};
        m_slotLists[i] = new QComboBox(m_frTab[kDiagToolStationTab]);
        m_slotLists[i]->setObjectName(QString::fromUtf8(names[i]));
        m_slotLists[i]->resize(120, m_slotLists[i]->sizeHint().height());
        addItem(kDiagToolStationTab, m_slotLists[i]);
    }

    // The switches.
    QGroupBox* rotation = addSwitchFrame(kDiagDispenserTab, "frRotation", "Dispenser Rotation", m_swRotation, "swRotation");
    // addSwitchFrame has just filled m_swRotation through its reference parameter; before that
    // call the member does not point to a slide.
    m_swRotation->setPositions(rotationPositions().names, rotationPositions().values);
    QGroupBox* activate = addSwitchFrame(kDiagBondTab, "frActivate", "Activate", m_swActivate, "swActivate");
    m_swActivate->setPositions(activatePositions().names, activatePositions().values);
    addSwitchFrame(kDiagBondTab, "frERP", "EPR", m_swERP, "swERP");
    m_swERP->setPositions(erpPositions().names, erpPositions().values);
    addSwitchFrame(kDiagFlipperTab, "frFlipper", "Flipper", m_cwFlipper, "cwFlipper");
    m_cwFlipper->setPositions(flipperPositions().names, flipperPositions().values);
    // The start positions are set before the handlers below are connected, so building the screen
    // cannot write to a device.
    m_swRotation->setPosition(2);
    m_swActivate->setPosition(2);
    m_swERP->setPosition(2);
    m_cwFlipper->setPosition(1);
    // m_settingSwitch is raised while onRotation moves the slide back itself; without the test
    // that correction could be taken for a new command.
    connect(m_swRotation, &CwSlide::operatorValueChanged, this, [this](int pointer, double value) {
        if (pointer == 1 && !m_settingSwitch) guardSlot(this, "swRotation_PointerValueChanged", [&] { onRotation(value); });
    });
    // No such flag is needed here, since onActivate never moves its own slide, only m_swERP.
    connect(m_swActivate, &CwSlide::operatorValueChanged, this, [this](int pointer, double value) {
        if (pointer == 1) guardSlot(this, "swActivate_PointerValueChanged", [&] { onActivate(value); });
    });
    Q_UNUSED(rotation);
    Q_UNUSED(activate);

    // "Motors": the axis switches and the error-map group.
    const char* axisNames[] = {"cmdX", "cmdY", "cmdYwh"};
    const char* axisCaptions[] = {"X", "Y", "Ywh"};
    // The index is captured by value and later selects the entry of m_axes, so the order X, Y, Ywh
    // must match the order in which refreshTab fills that array.
    for (size_t i = 0; i < m_axisSwitches.size(); ++i) {
        m_axisSwitches[i] = new ctlAxisSW(QString::fromUtf8(axisNames[i]), m_frTab[kDiagMotorsTab]);
        m_axisSwitches[i]->Caption(QString::fromUtf8(axisCaptions[i]));
        addItem(kDiagMotorsTab, m_axisSwitches[i]);
        connect(m_axisSwitches[i], &ctlAxisSW::SwitchChanged, this,
                [this, i](bool state) { onAxisSwitch(int32_t(i), state); });
    }
    auto* errorMap = new QGroupBox(QStringLiteral("Axis Error Calibrarion"), m_frTab[kDiagMotorsTab]);
    errorMap->setObjectName(QStringLiteral("frmAxisCalib"));
    auto* lblAxis = new QLabel(QStringLiteral("Axis"), errorMap);
    lblAxis->setObjectName(QStringLiteral("lblAxis"));
    lblAxis->move(10, 26);
    lblAxis->adjustSize();
    m_cmbCalibAxis = new QComboBox(errorMap);
    m_cmbCalibAxis->setObjectName(QStringLiteral("cmbCalibAxis"));
    m_cmbCalibAxis->setGeometry(60, 22, 200, m_cmbCalibAxis->sizeHint().height());
    m_lblCalibrate = new QLabel(QStringLiteral("The axis does not have Error Map"), errorMap);
    m_lblCalibrate->setObjectName(QStringLiteral("lblCalibrate"));
    m_lblCalibrate->move(10, 58);
    m_lblCalibrate->adjustSize();
    int x = 10;
    for (const auto& [name, caption] : {std::pair{"cmdCalibrateAxis", "Calibrate"}, std::pair{"cmdInspection", "Inspect"},
                                        std::pair{"cmdClearMap", "Clear Map"}, std::pair{"cmdExportMap", "Export"},
                                        std::pair{"cmdImportMap", "Import"}}) {
        // Passing errorMap as the parent keeps the button out of the tab's layout list, which is
        // why -1 is acceptable as the tab: it is never used as an index. The buttons are placed by
        // hand below.
        QPushButton* b = addButton(-1, name, caption, errorMap);
        b->move(x, 84);
        x += b->width() + 6;
    }
    // After the loop x already includes a gap of 6 pixels, so 4 more leave a right margin of 10.
    // The minimum of 280 leaves room for the axis list, which ends at 60 + 200 = 260.
    errorMap->resize(std::max(x + 4, 280), 124);
    addItem(kDiagMotorsTab, errorMap);
    connect(m_cmbCalibAxis, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this](int) { guardSlot(this, "cmbCalibAxis_Click", [&] { UpdateErrorMapControls(); }); });

    // "Pickup Tool": the ultrasonic buttons, bound by SetUltrasonicEnable.
    m_usSwitch = new ctlOnOff(QStringLiteral("ctlUSSwitch"), m_frTab[kDiagPickupToolTab]);
    m_usSwitch->Caption(QStringLiteral("US Switch"));
    m_usPower = new ctlOnOff(QStringLiteral("ctlUSPower"), m_frTab[kDiagPickupToolTab]);
    m_usPower->Caption(QStringLiteral("US Power"));
    addItem(kDiagPickupToolTab, m_usSwitch);
    addItem(kDiagPickupToolTab, m_usPower);

    // "Pickup Station": the preciser's frame holds its vacuum switch.
    auto* preciser = new QGroupBox(QStringLiteral("Preciser Vaccum"), m_frTab[9]);
    preciser->setObjectName(QStringLiteral("frmPreciser"));
    // The subscript adds a null entry when the table has no such control, and the frame then
    // simply stays empty.
    if (QWidget* vacuum = m_widgets["btnPreciserVaccum"]) {
        // The frame is the layout item from here on. If the switch stayed in the tab's list as
        // well, arrangeTab would move it by the tab's coordinates inside the frame.
        m_items[9].erase(std::remove(m_items[9].begin(), m_items[9].end(), vacuum), m_items[9].end());
        vacuum->setParent(preciser);
        vacuum->move(10, 24);
        // Qt hides a widget when its parent changes, so it has to be shown again explicitly.
        vacuum->show();
        preciser->resize(std::max(160, vacuum->width() + 20), vacuum->height() + 34);
    }
    addItem(9, preciser);

    // "Conveyor": the conveyor's axis switches (their commands come with the device commands).
    for (const auto& [name, caption] : {std::pair{"ctlConveyour", "Conveyor"}, std::pair{"ctlAxisMTS", "Conveyor Enable"}}) {
        // These two are not put into m_widgets, so bind does not reach them; they are found by
        // object name.
        auto* sw = new ctlAxisSW(QString::fromUtf8(name), m_frTab[13]);
        sw->Caption(QString::fromUtf8(caption));
        addItem(13, sw);
    }

    for (const TabButton& b : kButtons)
        addButton(b.tab, b.name, b.caption);
    // "Calibrate Tool Offset" drops down the camera the offset is calibrated with.
    if (auto* toolOffset = findChild<QPushButton*>(QStringLiteral("cmdToolOffset"))) {
        auto* menu = new QMenu(QStringLiteral("CalibrateToolOffset"), toolOffset);
        menu->setObjectName(QStringLiteral("mnuCalibrate"));
        menu->addAction(QStringLiteral("ULC"))->setObjectName(QStringLiteral("mnuULC"));
        menu->addAction(QStringLiteral("DLC"))->setObjectName(QStringLiteral("mnuDLC"));
        toolOffset->setMenu(menu);
        toolOffset->resize(toolOffset->width() + 20, toolOffset->height());  // room for the arrow
    }

    // The units' frames take their widgets, in the place of the first one.
    for (const GroupDef& g : kGroups) {
        QFrame* tabFrame = m_frTab[size_t(g.tab)];
        auto* box = new QGroupBox(QString::fromUtf8(g.caption), tabFrame);
        box->setObjectName(QString::fromUtf8(g.name));
        auto& items = m_items[size_t(g.tab)];
        // Ends as the lowest index at which a member was found. With items A, B, C, D and members
        // C, B: C is found at 2 and removed, B at 1 and removed, and the frame goes in at 1,
        // giving A, frame, D. If no member is found it stays at the end of the list.
        size_t place = items.size();
        for (const char* member : g.members) {
            // Searching direct children only means that a widget already moved into another frame
            // is not found, so the first frame that names it keeps it.
            QWidget* w = tabFrame->findChild<QWidget*>(QString::fromUtf8(member), Qt::FindDirectChildrenOnly);
            if (!w) continue;
            const auto at = std::find(items.begin(), items.end(), w);
            if (at == items.end()) continue;
            place = std::min(place, size_t(at - items.begin()));
            items.erase(at);
            w->setParent(box);
            // Needed after setParent, which hides the widget.
            w->show();
            m_groupItems[box].push_back(w);
        }
        // A frame that receives its widget when its tab is bound comes first.
        if (g.members.empty()) place = 0;
        items.insert(items.begin() + std::ptrdiff_t(std::min(place, items.size())), box);
        // Creates the entry even when the frame has no members yet. arrangeTab recognises a frame
        // by its key in this map, so without the entry an empty frame would not be sized.
        m_groupItems[box];
    }
    // The two frames between which bind moves the shared pressure widget. They are looked up by
    // name, so this has to follow the loop that creates them.
    m_pressureHome = {{kDiagDispenserTab, control(QStringLiteral("frPressure"))},
                      {kDiagBondTab, control(QStringLiteral("frBondPressure"))}};

    // Connected after the tabs were added, because QTabBar emits currentChanged for the first tab
    // it receives, and that would run selectTab on a half-built screen.
    connect(m_tabs, &QTabBar::currentChanged, this,
            [this](int index) { guardSlot(this, "DiagnosticsTab_Click", [&] { selectTab(index); }); });
    m_selfTest = new DiagnosticsSelfTestForm(m_frTab[kDiagSelfTestTab], m_changeGuard);
    connectCommands();
}

QWidget* ctlDiagnostics::addItem(int tab, QWidget* item)
{
    // A tab number out of range leaves the item out of the layout without an error; the item
    // itself is still returned.
    if (tab >= 0 && tab < kDiagTabCount) m_items[size_t(tab)].push_back(item);
    return item;
}

// Without a parent the button goes on the tab's frame and into its layout list; with one, the
// caller has to position it and the tab number is ignored.
QPushButton* ctlDiagnostics::addButton(int tab, const char* name, const char* caption, QWidget* parent)
{
    auto* b = new QPushButton(QString::fromUtf8(caption), parent ? parent : m_frTab[size_t(tab)]);
    b->setObjectName(QString::fromUtf8(name));
    // The caption's width plus 16 pixels of padding is compared in twips with the minimum of 1215.
    // At 15 twips a pixel the button is at least 81 by 25 pixels, and a caption 90 pixels wide
    // gives a width of 106.
    const double needed = pixelsToTwipsX(b->fontMetrics().horizontalAdvance(b->text()) + 16);
    b->resize(twipsToPixelsX(std::max(1215.0, needed)), twipsToPixelsY(375));
    if (!parent) addItem(tab, b);
    return b;
}

// Only the frame enters the layout list; the slide has a fixed place inside it and moves along.
// The slide is handed back through the reference, and the caller still has to give it its
// positions.
QGroupBox* ctlDiagnostics::addSwitchFrame(int tab, const char* frameName, const char* caption, CwSlide*& slide,
                                          const char* name)
{
    auto* frame = new QGroupBox(QString::fromUtf8(caption), m_frTab[size_t(tab)]);
    frame->setObjectName(QString::fromUtf8(frameName));
    frame->resize(kSwitchFrameWidth, kSwitchFrameHeight);
    slide = new CwSlide(Qt::Horizontal, frame);
    slide->setObjectName(QString::fromUtf8(name));
    slide->setGeometry(8, 22, kSwitchFrameWidth - 16, kSwitchFrameHeight - 28);
    // Matches the values that onActivate handles: -1, 0 and 1.
    slide->setAxisRange(-1, 1);
    slide->setSinglePointer(true);
    addItem(tab, frame);
    return frame;
}

// Searches at every depth, so a control is still found after build or bind has moved it into
// another frame. Gives null when no child has the name.
QWidget* ctlDiagnostics::control(const QString& name) const
{
    return findChild<QWidget*>(name);
}

// ---- Devices

comrt::ComPtr<IEff> ctlDiagnostics::effector(int32_t id)
{
    // Fetched anew at each call and not cached here; callers that need the pointer later keep it
    // in a member.
    return fetchEffector(m_config.get(), id);
}

comrt::ComPtr<ISen> ctlDiagnostics::sensor(int32_t id)
{
    return fetchSensor(m_config.get(), id);
}

comrt::ComPtr<IAxis> ctlDiagnostics::axis(int32_t id)
{
    return fetchAxis(m_config.get(), id);
}

// The getter is passed as a member pointer so that one helper serves all boolean equipment
// options; the text names the call for error reports.
bool ctlDiagnostics::equipmentFlag(HRESULT (IEquipment::*get)(VARIANT_BOOL*), const char* call)
{
    return flag(g_Equipment.get(), get, call);
}

bool ctlDiagnostics::cassetteHandlerEnabled()
{
    required(g_Equipment, "g_Equipment");
    comrt::ComPtr<IWCH> wch;
    check(g_Equipment->get_WCH(wch.put()), "IEquipment.WCH");
    // A machine that returns no handler object counts as having the handler disabled, which is not
    // an error.
    if (!wch) return false;
    return flag(wch.get(), &IWCH::get_WCHEnabled, "IWCH.WCHEnabled");
}

// ---- Init and Refresh

void ctlDiagnostics::Init(const comrt::ComPtr<ILLDConfigurator>& config)
{
    trapErrors("ctlDiagnostics.Init", [&] {
        // Set before the test of the configurator, so a null one still marks the screen as
        // initialised but leaves the axis list and the tabs as they are.
        m_initialized = true;
        m_config = config;
        if (!m_config) return;
        // Adding the first entry to an empty combo box selects it and would run
        // UpdateErrorMapControls in the middle of filling. The signals stay blocked until the
        // selection has been cleared again.
        m_cmbCalibAxis->blockSignals(true);
        m_cmbCalibAxis->clear();
        comrt::Variant ids;
        check(m_config->GetAllAxesID(ids.put()), "ILLDConfigurator.GetAllAxesID");
        for (const int32_t axisId : deviceIds(*ids.get())) {
            comrt::Bstr name;
            check(m_config->get_objectName(static_cast<enLLDObj>(axisId), name.put()), "ILLDConfigurator.objectName");
            // The axis number travels as the entry's data, and UpdateErrorMapControls reads it
            // back from there, so the position in the list carries no meaning.
            m_cmbCalibAxis->addItem(QString::fromStdString(name.utf8()), axisId);
        }
        m_cmbCalibAxis->setCurrentIndex(-1);
        m_cmbCalibAxis->blockSignals(false);
        // Called by hand because the blocked signals did not report that no axis is selected now.
        UpdateErrorMapControls();
        ArrangeControls();
        // The tab bar signals only a real change. If the main tab is already current, selectTab
        // has to be called directly or the first refresh would not happen.
        if (m_tabs->currentIndex() != kDiagMainTab)
            m_tabs->setCurrentIndex(kDiagMainTab);
        else
            selectTab(kDiagMainTab);
        // Done after the main tab was selected, because QTabBar moves to another tab when its
        // current one is disabled.
        m_tabs->setTabEnabled(kDiagCassetteTab, cassetteHandlerEnabled());
        m_tabs->setTabEnabled(kDiagToolStationTab, equipmentFlag(&IEquipment::get_TRSexists, "IEquipment.TRSexists"));
        const bool preciser = equipmentFlag(&IEquipment::get_PreciserEnabled, "IEquipment.PreciserEnabled");
        setControlEnabled(control(QStringLiteral("frmPreciser")), preciser);
        setControlEnabled(control(QStringLiteral("btnPreciserVaccum")), preciser);
    });
}

// Fetches the force object first, since bind hands m_force to the force widgets, then binds the
// current tab, resets the force controls and lays the tab out again.
void ctlDiagnostics::Refresh()
{
    trapErrors("ctlDiagnostics.Refresh", [&] {
        // The main window initialises the screen before it first shows it.
        if (!m_initialized || !g_BHead) return;
        m_force = nullptr;
        check(g_BHead->get_force(m_force.put()), "IBHead.force");
        m_tabs->setTabEnabled(kDiagCassetteTab, cassetteHandlerEnabled());
        refreshTab(m_tabs->currentIndex());
        onTabRefreshed(m_tabs->currentIndex());
        // A refresh puts the force widgets back to disabled and the ERP switch to enabled, the
        // state onActivate sets for value 0. They become usable again when the operator moves the
        // activate switch.
        m_forceEff->Enabled(false);
        m_forceSen->Enabled(false);
        setControlEnabled(m_swERP, true);
        // Comes last because binding can set captions and move the pressure widget to another
        // frame, both of which may change the space needed.
        arrangeTab(m_tabs->currentIndex());
    });
}

// Fetches what the tab's handlers will need and binds its table rows. Device pointers such as
// m_axes or m_forceDown are set only here, so a handler relies on its tab having been refreshed
// before.
void ctlDiagnostics::refreshTab(int tab)
{
    // This tab has no use for the rows below; its form builds its own grids from the configurator.
    if (tab == kDiagSelfTestTab) return m_selfTest->BuildSelfTestGrids(m_config);
    if (tab == kDiagPickupToolTab)
        SetUltrasonicEnable(flag(g_Bonder.get(), &IBonder::get_UltrasonicEnable, "IBonder.UltrasonicEnable"));
    if (tab == kDiagMotorsTab) {
        // The positions must follow the order of the axis switches made in build: X, Y, Ywh.
        m_axes[0] = axis(LLD_O_AXIS_HEAD_X);
        m_axes[1] = axis(LLD_O_AXIS_HEAD_Y);
        m_axes[2] = axis(LLD_O_AXIS_WH_Y);
    }
    if (tab == 13) m_conveyor = axis(LLD_O_AXIS_CONVEYOR);
    for (const DiagBinding& b : diagBindings(tab)) {
        if (tab == kDiagDispenserTab && std::string_view(b.control) == "btnDispNum") {
            const comrt::ComPtr<IEff> selector = effector(LLD_O_EFF_DISPENSER_SELECTOR);
            const bool twoDispensers =
                flag(g_Bonder.get(), &IBonder::get_DoubleDispenserEnable, "IBonder.DoubleDispenserEnable");
            // With a single dispenser the selector is set to 0 before its button is bound and
            // disabled, as the operator then has no means to change it here.
            if (!twoDispensers && selector) check(selector->put_Val(0.0), "IEff.Val");
            bind(b);
            setControlEnabled(m_widgets["btnDispNum"], twoDispensers);
            continue;
        }
        bind(b);
        if (tab == kDiagDispenserTab && std::string_view(b.control) == "ctlDispenserPressure") {
            // onRotation needs both effectors and refuses to work without them.
            m_rotationBackward = effector(LLD_O_EFF_DISPENSER_ROTATION_BACKWARD);
            m_rotationForward = effector(LLD_O_EFF_DISPENSER_ROTATION_FORWARD);
        }
    }
    switch (tab) {
    case kDiagToolStationTab: FillSlotLists(); break;
    case kDiagBondTab:
        m_forceDown = effector(LLD_O_EFF_BOND_FORCE_DOWN);
        m_forceUp = effector(LLD_O_EFF_BOND_FORCE_UP);
        break;
    case kDiagFlipperTab: {
        MoveDirection direction = MD_FORWARD;
        required(g_Bonder, "g_Bonder");
        // The slide is set from the machine's reported position at each refresh, not from where it
        // was last left.
        check(g_Bonder->get_FlipperPos(&direction), "IBonder.FlipperPos");
        SetFlipperVal(direction);
        break;
    }
    default: break;
    }
}

// Connects one row's widget with its device and records the device number in m_bound. It runs
// again at every refresh, so each step has to bear repetition.
void ctlDiagnostics::bind(const DiagBinding& b)
{
    QWidget* w = m_widgets[b.control];
    if (!w) return;
    // The pressure regulator's widget serves the dispenser and the bond tabs.
    if (const auto home = m_pressureHome.find(b.tab);
        std::string_view(b.control) == "ctlDispenserPressure" && home != m_pressureHome.end() && home->second &&
        w->parentWidget() != home->second) {
        for (auto& [box, members] : m_groupItems)
            members.erase(std::remove(members.begin(), members.end(), w), members.end());
        w->setParent(home->second);
        m_groupItems[home->second].insert(m_groupItems[home->second].begin(), w);
        w->show();
    }
    switch (b.kind) {
    case DiagWidget::OnOff: {
        // The cast is unchecked and relies on build having made the widget from a row of the same
        // kind.
        auto* onOff = static_cast<ctlOnOff*>(w);
        comrt::ComPtr<IEff> eff = effector(b.device);
        if (std::string_view(b.control) == "btnGripper") m_pGripperEff = eff;
        // A row without a caption leaves the present one untouched, so a text set earlier is not
        // blanked.
        if (b.caption) onOff->Caption(text(b.caption));
        onOff->Init(eff, b.isPositive, text(b.up), text(b.down), text(b.bName));
        break;
    }
    case DiagWidget::DigitalSensor: {
        auto* lamp = static_cast<ctlDigitalSensor*>(w);
        if (b.caption) lamp->Caption(text(b.caption));
        lamp->Init(sensor(b.device), b.isPositive);
        break;
    }
    case DiagWidget::Sensor: {
        auto* gauge = static_cast<ctlSensor*>(w);
        gauge->Init(sensor(b.device), b.valType);
        if (std::string_view(b.control) == "ctlMainVacuum") gauge->ToolTip(QStringLiteral("Main Pressure"));
        break;
    }
    case DiagWidget::Effector: {
        comrt::ComPtr<IEff> eff = effector(b.device);
        // Remembered by device number, not by widget name, so whichever row uses this device
        // supplies m_pressure.
        if (b.device == LLD_O_EFF_BOND_FORCE_VAL) m_pressure = eff;
        static_cast<ctlEffector*>(w)->Init(eff, b.valType, b.percentView);
        break;
    }
    case DiagWidget::RYGEffector: static_cast<ctlRYGEffector*>(w)->Init(effector(b.device), b.valType); break;
    case DiagWidget::ForceEffector: m_forceEff->Init(m_force); break;
    case DiagWidget::ForceSensor: m_forceSen->Init(m_force); break;
    }
    m_bound[b.control] = b.kind == DiagWidget::ForceEffector || b.kind == DiagWidget::ForceSensor ? kForceDevice
                                                                                                   : b.device;
}

// Hides the frame shown before, which m_shownTab remembers because the bar already reports the new
// index when this runs. Range checks allow for the -1 of a bar without a current tab.
void ctlDiagnostics::selectTab(int index)
{
    if (m_shownTab >= 0 && m_shownTab < kDiagTabCount) m_frTab[size_t(m_shownTab)]->setVisible(false);
    if (index >= 0 && index < kDiagTabCount) m_frTab[size_t(index)]->setVisible(true);
    m_shownTab = index;
    // Refresh reads the index from the tab bar and not from the argument, so the two must agree,
    // as they do in both calls made here.
    Refresh();
}

void ctlDiagnostics::FillSlotLists()
{
    for (QComboBox* list : m_slotLists) {
        // The lists are refilled at each refresh of the tab, which also resets the operator's
        // choice to the first entry.
        list->clear();
        list->addItems(slotListEntries());
        list->setCurrentIndex(0);
    }
}

void ctlDiagnostics::UpdateErrorMapControls()
{
    const auto enable = [this](const char* name, bool value) { setControlEnabled(control(QString::fromUtf8(name)), value); };
    // Without a chosen axis there is no map to ask about, so the status text is hidden and the
    // buttons that act on an axis are disabled.
    if (m_cmbCalibAxis->currentIndex() < 0) {
        m_lblCalibrate->setVisible(false);
        for (const char* name : {"cmdCalibrateAxis", "cmdClearMap", "cmdExportMap", "cmdImportMap"})
            enable(name, false);
        return;
    }
    enable("cmdCalibrateAxis", true);
    enable("cmdImportMap", true);
    m_lblCalibrate->setVisible(true);
    const comrt::ComPtr<IAxis> chosen = axis(m_cmbCalibAxis->currentData().toInt());
    // Asked from the axis each time, so the method can be called again after a map was made,
    // imported or cleared to bring the text and buttons up to date.
    const bool hasMap = flag(chosen.get(), &IAxis::get_isErrorMapExists, "IAxis.isErrorMapExists");
    m_lblCalibrate->setText(hasMap ? QStringLiteral("The axis has Error Map")
                                   : QStringLiteral("The axis does not have Error Map"));
    // The two texts differ in length, and the label does not follow its text by itself.
    m_lblCalibrate->adjustSize();
    enable("cmdClearMap", hasMap);
    enable("cmdExportMap", hasMap);
}

// ---- Public members

void ctlDiagnostics::SetFlipperVal(int32_t val)
{
    // Raised around the move so that code testing the flag can tell this change from one made by
    // the operator.
    m_changeGuard = true;
    m_cwFlipper->setPosition(flipperPosition(val));
    m_changeGuard = false;
}

void ctlDiagnostics::SetUltrasonicEnable(bool bEnable)
{
    if (!m_config) return;
    m_usSwitch->Init(effector(LLD_O_EFF_US_VACUUM), true, QStringLiteral("On"), QStringLiteral("Off"));
    m_usSwitch->SetIMSDisable();
    m_usSwitch->Enabled(bEnable);
    m_usSwitch->CheckUltrasonic();
    // Only the exact setting "Auto" selects the automatic power device; any other text selects the
    // manual one.
    const int32_t power = grids::bonderGeneralValue("Ultrasonic Power") == "Auto" ? LLD_O_EFF_US_POWER : LLD_O_EFF_US_POWER_MANUAL;
    m_usPower->Init(effector(power), true, QStringLiteral("On"), QStringLiteral("Off"));
    // The power button stays usable whatever bEnable says; the argument governs only the switch
    // above.
    m_usPower->Enabled(true);
    // These two buttons are not bound through the table, so their m_bound entries have to be
    // written here, with the power device actually chosen.
    m_bound["ctlUSSwitch"] = LLD_O_EFF_US_VACUUM;
    m_bound["ctlUSPower"] = power;
}

void ctlDiagnostics::updateSelectedTab()
{
    // Leaves only the cassette tab and keeps any other. The change of index goes through
    // selectTab, so the main tab is refreshed too.
    if (m_tabs->currentIndex() == kDiagCassetteTab) m_tabs->setCurrentIndex(kDiagMainTab);
}

void ctlDiagnostics::SetWizardsButtonsEnabled(bool bEnabled)
{
    m_wizardsFrozen = !bEnabled;
    for (const char* name : diagWizardButtons()) {
        QWidget* button = control(QString::fromUtf8(name));
        if (!button) continue;
        // Works from the button's present state and tag and yields both anew, so whatever has to
        // be remembered per button between two calls is kept in its tag. The tag and the enabled
        // state must therefore be written back together.
        const FreezeState next = wizardButtonFreeze({controlEnabled(button), controlTag(button)}, bEnabled);
        setControlTag(button, next.tag);
        setControlEnabled(button, next.enabled);
    }
}

bool ctlDiagnostics::Enabled() const
{
    // The screen's own flag, not the state of the Qt widget, which stays enabled.
    return m_ownEnabled;
}

// Applies the state to all controls, then switches the main frame and the tab bar back on, so the
// operator can still look through the tabs while the screen is disabled.
void ctlDiagnostics::Enabled(bool value)
{
    EnableAllControls(this, value);
    for (const char* name : {"cmdTeachSlot", "cmdReturnTool", "cmdPTSlot"})
        setControlEnabled(control(QString::fromUtf8(name)), value);
    setControlEnabled(m_frDiagnostics, true);
    setControlEnabled(m_tabs, true);
    // The screen's own state is a flag: disabling the widget itself would disable every
    // control in it, also those a user's rights enable again afterwards.
    m_ownEnabled = value;
    setControlEnabled(this, true);
    if (!value) return;
    // The machine's options and the devices' states disable some controls whatever the
    // screen's state: the dispenser selector without a second dispenser, the preciser
    // without a preciser, the error-map buttons without an axis or a map.
    ignoringFailure([&] {
        // Each of these corrections has its own guard, so a failing call to one device does not
        // keep the others from being applied.
        if (g_Bonder)
            setControlEnabled(m_widgets["btnDispNum"],
                              flag(g_Bonder.get(), &IBonder::get_DoubleDispenserEnable, "IBonder.DoubleDispenserEnable"));
    });
    ignoringFailure([&] {
        if (!g_Equipment) return;
        const bool preciser = equipmentFlag(&IEquipment::get_PreciserEnabled, "IEquipment.PreciserEnabled");
        setControlEnabled(control(QStringLiteral("frmPreciser")), preciser);
        setControlEnabled(control(QStringLiteral("btnPreciserVaccum")), preciser);
    });
    // Enabling everything has also enabled the map buttons, so their state is worked out again
    // from the chosen axis.
    ignoringFailure([&] { UpdateErrorMapControls(); });
}

// ---- Switches

void ctlDiagnostics::onRotation(double value)
{
    // Sends the slide's position to the two rotation outputs, unless one of them is still busy. In
    // that case nothing is written and the slide goes back to the position matching the outputs'
    // present values.
    required(m_rotationBackward, "LLD_O_EFF_DISPENSER_ROTATION_BACKWARD");
    required(m_rotationForward, "LLD_O_EFF_DISPENSER_ROTATION_FORWARD");
    VARIANT_BOOL backBusy = VARIANT_FALSE, foreBusy = VARIANT_FALSE;
    check(m_rotationBackward->isBusy(&backBusy), "IEff.isBusy");
    check(m_rotationForward->isBusy(&foreBusy), "IEff.isBusy");
    if (backBusy != VARIANT_FALSE || foreBusy != VARIANT_FALSE) {
        double backward = 0, forward = 0;
        check(m_rotationBackward->get_Val(&backward), "IEff.Val");
        check(m_rotationForward->get_Val(&forward), "IEff.Val");
        // If the two values match no position, the slide stays where the operator put it.
        if (const auto position = rotationPosition(backward, forward)) {
            m_settingSwitch = true;
            m_swRotation->setPosition(*position);
            m_settingSwitch = false;
        }
        return;
    }
    const auto outputs = rotationOutputs(value);
    // A slide value that stands for no position leaves both outputs unchanged.
    if (!outputs) return;
    check(m_rotationBackward->put_Val(outputs->first), "IEff.Val");
    check(m_rotationForward->put_Val(outputs->second), "IEff.Val");
}

void ctlDiagnostics::onActivate(double value)
{
    trapErrors("ctlDiagnostics.swActivate_PointerValueChanged", [&] {
        // Values between the positions are ignored, so 0.5 for example changes nothing.
        if (value != -1 && value != 0 && value != 1) return;
        required(m_forceDown, "LLD_O_EFF_BOND_FORCE_DOWN");
        required(m_forceUp, "LLD_O_EFF_BOND_FORCE_UP");
        // The value -1 gives down = 1 and up = 0, the value 1 gives down = 0 and up = 1, and 0
        // clears both, so the two outputs are never both commanded to 1 by one call.
        check(m_forceDown->put_Val(value == -1 ? 1.0 : 0.0), "IEff.Val");
        check(m_forceUp->put_Val(value == 1 ? 1.0 : 0.0), "IEff.Val");
        const bool on = value != 0;
        m_forceEff->Enabled(on);
        m_forceSen->Enabled(on);
        if (!on) {
            setControlEnabled(m_swERP, true);
            return;
        }
        // While force is active the ERP switch is held at this position and locked; value 0 or the
        // next refresh unlocks it.
        m_swERP->setPosition(2);
        setControlEnabled(m_swERP, false);
        required(m_force, "IBHead.force");
        // The permitted range depends on the direction, so the limits are read again at each
        // activation.
        const VARIANT_BOOL up = value == 1 ? VARIANT_TRUE : VARIANT_FALSE;
        double minimum = 0, maximum = 0;
        check(m_force->get_minForce(up, &minimum), "IForce.minForce");
        check(m_force->get_maxForce(up, &maximum), "IForce.maxForce");
        SetForceLimits(minimum, maximum);
    });
}

void ctlDiagnostics::SetForceLimits(double minimum, double maximum)
{
    const auto [low, high] = telvaro::forceLimits(minimum, maximum);
    AddLogMessage("Set force control", kLogImportant);
    // The setting and the measuring widget get the same limits, which keeps their scales
    // comparable. The pair is also kept in m_forceLimits.
    m_forceEff->min(low);
    m_forceEff->max(high);
    m_forceSen->min(low);
    m_forceSen->max(high);
    m_forceLimits = std::pair<double, double>(low, high);
}

void ctlDiagnostics::onAxisSwitch(int32_t index, bool state)
{
    trapErrors("ctlDiagnostics.cmdAxis_SwitchChanged", [&] {
        // The entry is filled when the motors tab is refreshed; the check below covers an axis
        // that could not be fetched.
        const comrt::ComPtr<IAxis>& a = m_axes[size_t(index)];
        required(a, "IAxis");
        if (state)
            check(a->enableAxis(), "IAxis.enableAxis");
        else
            check(a->disableAxis(), "IAxis.disableAxis");
    });
}

// ---- Rights

ControlList ctlDiagnostics::GetAllowedControls()
{
    ControlList list;
    trapErrors("ctlDiagnostics.IAuthorization_GetAllowedControls", [&] {
        // Starts from a fully disabled screen, so whatever the returned list does not name stays
        // disabled. With a user category below 0 the list is empty.
        Enabled(false);
        if (g_UserManager.UserCategory() < 0) return;
        std::vector<QObject*> controls = {control(QStringLiteral("cmdTestOffset")), control(QStringLiteral("cmdToolOffset")),
                                          control(QStringLiteral("ctlToolContact")), control(QStringLiteral("ctlToolHolder"))};
        // Listing a tab's frame covers the tab as a whole; the tabs from 12 on are not in the
        // list.
        for (int k = 0; k <= 11; ++k)
            controls.push_back(m_frTab[size_t(k)]);
        list = ControlList::array(std::move(controls));
    });
    return list;
}

ControlList ctlDiagnostics::GetDeniedControls()
{
    ControlList list;
    trapErrors("ctlDiagnostics.IAuthorization_GetDeniedControls", [&] {
        // The reverse of the allowed list: everything is enabled first and the result names the
        // exceptions. For a category above 2 there are none; for 2 and below they are the controls
        // of the axis error map.
        Enabled(true);
        if (g_UserManager.UserCategory() > 2) return;
        std::vector<QObject*> controls;
        for (const char* name : {"frmAxisCalib", "lblCalibrate", "lblAxis", "cmbCalibAxis", "cmdCalibrateAxis", "cmdClearMap"})
            controls.push_back(control(QString::fromUtf8(name)));
        list = ControlList::array(std::move(controls));
    });
    return list;
}

// ---- Layout

void ctlDiagnostics::resizeEvent(QResizeEvent*)
{
    if (m_initialized) m_selfTest->clearBuilt();  // the self-test grids are rebuilt at their next refresh
    ArrangeControls();
}

// Places the title, the tab bar, its body and all tab frames from the present size. Each step
// ignores its own failure, so one that fails does not stop the rest.
void ctlDiagnostics::ArrangeControls()
{
    if (!m_initialized) return;
    const auto step = [](auto&& body) { ignoringFailure(body); };
    step([&] { m_frDiagnostics->setGeometry(rect()); });
    step([&] { m_lblMain->move((m_frDiagnostics->width() - m_lblMain->width()) / 2, twipsToPixelsY(50)); });
    const int tabLeft = twipsToPixelsX(30);
    const int tabTop = m_lblMain->y() + m_lblMain->height() + twipsToPixelsY(50);
    const int tabWidth = m_frDiagnostics->width() - twipsToPixelsX(100);
    const int tabHeight = m_frDiagnostics->height() - tabTop - twipsToPixelsY(50);
    int bar = 0;
    step([&] {
        bar = m_tabs->sizeHint().height();
        m_tabs->setGeometry(tabLeft, tabTop, tabWidth, bar);
        // The body begins one pixel higher, under the bar's lower edge, and is one pixel taller in
        // return. With a bar of 24 and a tab height of 500 it starts at tabTop + 23, is 477 high
        // and still ends at tabTop + 500.
        m_tabBody->setGeometry(tabLeft, tabTop + bar - 1, tabWidth, tabHeight - bar + 1);
    });
    step([&] {
        const int left = tabLeft + twipsToPixelsX(120);
        const int top = tabTop + bar + twipsToPixelsY(120);
        for (QFrame* frame : m_frTab) {
            frame->setGeometry(left, top, tabWidth - twipsToPixelsX(240), tabHeight - bar - twipsToPixelsY(240));
            frame->setVisible(false);
            // The frames are siblings of m_tabBody, not its children, so they must be raised or
            // the body could cover them.
            frame->raise();
        }
        const int shown = m_tabs->currentIndex();
        if (shown >= 0 && shown < kDiagTabCount) m_frTab[size_t(shown)]->setVisible(true);
    });
    // Hidden tabs are arranged as well, since their frames have just received a new size.
    for (int tab = 0; tab < kDiagTabCount; ++tab)
        step([&] { arrangeTab(tab); });
}

namespace {

// Widgets in rows from (left, top), each row as high as its highest widget, no row wider
// than width; the bottom right corner reached.
QSize flow(const std::vector<QWidget*>& items, int left, int top, int width)
{
    int x = left, y = top, rowHeight = 0, right = left;
    for (QWidget* item : items) {
        // The limit is compared with x itself, so it is a right edge in the parent's coordinates.
        // With left 10 and limit 440, items 200 wide go to 10 and 230; a third at 450 would end at
        // 650 and starts a new row. The test x > left keeps an item wider than the row from
        // leaving an empty row before it.
        if (x > left && x + item->width() > width) {
            x = left;
            y += rowHeight + kGap;
            rowHeight = 0;
        }
        item->move(x, y);
        x += item->width() + 2 * kGap;
        right = std::max(right, item->x() + item->width());
        rowHeight = std::max(rowHeight, item->height());
    }
    return QSize(right, y + rowHeight);
}

}  // namespace

// The tab's widgets and frames in rows, in the order they were made; each frame sized to
// its own widgets; the "Leveling" buttons in the bottom right corner of their frames.
void ctlDiagnostics::arrangeTab(int tab)
{
    // Works in two passes: the frames get their final size first, because the second pass needs
    // that size to break the rows.
    QFrame* frame = m_frTab[size_t(tab)];
    for (QWidget* item : m_items[size_t(tab)]) {
        const auto group = m_groupItems.find(item);
        if (group == m_groupItems.end()) continue;
        // The top offset of 24 pixels keeps the first row clear of the frame's title.
        const QSize used = flow(group->second, kGap, 2 * kGap + 4, kGroupRowWidth);
        // An empty frame still gets 160 by 48 pixels, so its title remains visible.
        item->resize(std::max(used.width() + kGap, 160), std::max(used.height() + kGap, 48));
    }
    std::vector<QWidget*> rows;
    for (QWidget* item : m_items[size_t(tab)]) {
        const QString name = item->objectName();
        if (name == QLatin1String("cmdLevelling0") || name == QLatin1String("cmdLevelling1")) {
            // Placed from the frame's size and left out of the rows, so that they take up no room
            // in the flow.
            item->move(frame->width() - twipsToPixelsX(120) - item->width(),
                       frame->height() - twipsToPixelsY(120) - item->height());
            continue;
        }
        rows.push_back(item);
    }
    // A frame narrower than 400 pixels is laid out as if it were 400 wide, so its rows may run
    // past the edge but do not collapse into a single column.
    flow(rows, kGap, kGap, std::max(frame->width(), 400) - kGap);
}

// ---- Screen members

void ctlDiagnostics::callMember(std::string_view member, std::string_view argument)
{
    // Calls a member by name with its argument as text; an unknown name does nothing. For Init, an
    // argument other than "LLDConfig", or no equipment object, passes on a null configurator.
    if (member == "Init") {
        comrt::ComPtr<ILLDConfigurator> config;
        if (argument == "LLDConfig" && g_Equipment) check(g_Equipment->get_LLDConfig(config.put()), "IEquipment.LLDConfig");
        Init(config);
    } else if (member == "Refresh") {
        Refresh();
    } else if (member == "SetFlipperVal") {
        // The view need not end in a zero byte, hence the copy into a string. Text that is not a
        // number counts as 0.
        SetFlipperVal(std::atoi(std::string(argument).c_str()));
    } else if (member == "SetUltrasonicEnable") {
        // Only the exact text "True" counts as true; "true" or "1" gives false.
        SetUltrasonicEnable(argument == "True");
    } else if (member == "updateSelectedTab") {
        updateSelectedTab();
    } else if (member == "OnErrMapCompleted") {
        OnErrMapCompleted();
    } else if (member == "OnErrMapCancelled") {
        OnErrMapCancelled();
    } else if (member == "CalibrationCompleted") {
        CalibrationCompleted();
    } else if (member == "SetWizardsButtonsEnabled") {
        SetWizardsButtonsEnabled(argument == "True");
    }
}

bool ctlDiagnostics::readFlag(std::string_view member)
{
    // Only "Initialized" is known here; every other name reads as false.
    return member == "Initialized" && m_initialized;
}

}  // namespace telvaro
