// The diagnostics screen's device commands on their controls: each button, slide and
// switch calls its command (diagnostics_commands.h) and shows what the command answers;
// the die-on-tool lamp's timer, the gripper's interlock with the bond solenoid and the
// conveyor's interlock with "Load MTS" follow their devices' events.

#include "service/diagnostics_commands.h"
#include "service/diagnostics_form.h"

#include "mainframe/server_calls.h"
#include "shell/dialog_service.h"
#include "shell/error_box.h"
#include "shell/forms.h"
#include "shell/globals.h"
#include "shell/slot_guard.h"
#include "widgets/ctl_axis_sw.h"
#include "widgets/ctl_digital_sensor.h"
#include "widgets/ctl_effector.h"
#include "widgets/ctl_on_off.h"
#include "widgets/cw_slide.h"
#include "widgets/device_events.h"

#include "win/paths.h"
#include "win/timescale.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>

namespace telvaro {

namespace {

// Period of the lamp's timer before win::scaledMs is applied to it in the constructor.
constexpr int kPickupToolTimerMs = 1000;
constexpr int kCancelledDialog = 32755;
constexpr int32_t kOkButton = 0;

// An empty optional raises no box, so a command's answer can be passed straight in without a test
// at each button.
void showBox(const std::optional<DiagMessage>& message)
{
    if (message) MsgBox(message->text.toStdString(), uint32_t(message->style));
}

// The trap of the error-map file commands: their own box, a cancelled dialog silent.
template <class Body>
void trapFileCommand(const char* procedure, Body&& body)
{
    // RuntimeError is caught first because only it carries a number to compare with the cancel
    // code. An exception that is neither RuntimeError nor std::exception passes through to the
    // guardSlot that onClick puts around the body.
    try {
        body();
    } catch (const RuntimeError& e) {
        if (e.number == kCancelledDialog) return;
        MsgBox("Error " + std::to_string(e.number) + " (" + e.description.toStdString() + ") in procedure " +
                   procedure + " of User Control ctlDiagnostics",
               kOkButton);
    } catch (const std::exception& e) {
        // A plain std::exception has no error number, so the box always gives 5 and takes what()
        // as the description.
        MsgBox(std::string("Error 5 (") + e.what() + ") in procedure " + procedure + " of User Control ctlDiagnostics",
               kOkButton);
    }
}

}  // namespace

// The commands and the controls the screen gets from them, for the life of the screen.
class DiagnosticsCommandsPanel final : public QObject {
public:
    explicit DiagnosticsCommandsPanel(ctlDiagnostics& screen);
    // The binding's callback captures this, so it is dropped before any other member goes away.
    ~DiagnosticsCommandsPanel() override { m_gripperEvents.reset(); }

    // The configurator is handed over again on every call, so a command works with the one the
    // screen holds at that moment, not the one it held when the panel was built. Code that uses
    // m_commands directly skips this step, which suits calls that only store a value.
    DiagnosticsCommands& commands()
    {
        m_commands.setConfigurator(m_screen.m_config);
        return m_commands;
    }
    void tabRefreshed(int tab);
    void CalibrationCompleted();

private:
    // Wires a button by its object name; a screen without that button is left unwired without an
    // error. The body is copied into the connection and runs long after the constructor has
    // returned, so it must not capture the constructor's own locals by reference. The call name is
    // what guardSlot receives for the click.
    template <class Body>
    void onClick(const char* button, const char* call, Body body)
    {
        if (auto* b = m_screen.findChild<QPushButton*>(QString::fromUtf8(button)))
            connect(b, &QPushButton::clicked, this, [this, call, body] { guardSlot(&m_screen, call, body); });
    }
    // Null when no axis is chosen.
    comrt::ComPtr<IAxis> chosenAxis();
    QString proposedErrMapFile();
    // List 0 is the slot to teach, pick up or return; lists 1 and 2 are the begin and end of the
    // interpolation. With nothing selected the combo box gives -1, the value the commands take as
    // "none".
    int32_t slotIndex(int list) const { return m_screen.m_slotLists[size_t(list)]->currentIndex(); }
    void teachStation(TeachingBonderStationType station);
    void showDieOnTool();
    void setLoadMtsEnabled(bool enabled);
    void readBarcode();
    void barcodeTick();

    ctlDiagnostics& m_screen;
    DiagnosticsCommands m_commands;
    QTimer* m_tmrPickupTool = nullptr;
    // Its active state also marks that a read is waiting for its message, which readBarcode tests.
    QTimer* m_tmrBarcode = nullptr;
    // Keeps the text between the read and the tick that finally shows it.
    std::string m_barcodeRead;
    QLabel* m_lblDieOnTool = nullptr;
    QLabel* m_imgSensor = nullptr;
    DeviceEventBinding m_gripperEvents;
};

// Controls are looked up once, here, so they must already exist on the screen; one created later
// would get no connection. The screen is also the QObject parent and so deletes the panel.
DiagnosticsCommandsPanel::DiagnosticsCommandsPanel(ctlDiagnostics& screen) : QObject(&screen), m_screen(screen)
{
    setObjectName(QStringLiteral("DiagnosticsCommands"));
    // Refers to the member, not to a local, so the handlers that capture it by reference stay
    // valid after the constructor ends.
    DiagnosticsCommands& cmd = m_commands;

    // "Axis Error Calibrarion" (tab 5).
    onClick("cmdCalibrateAxis", "cmdCalibrateAxis_Click", [this] { commands().calibrateAxisError(chosenAxis().get(), false); });
    onClick("cmdInspection", "cmdInspection_Click", [this] { commands().calibrateAxisError(chosenAxis().get(), true); });
    onClick("cmdClearMap", "cmdClearMap_Click", [this] {
        // The temporary ComPtr lives until the end of the full statement, which keeps the raw
        // pointer valid for the whole command. The same holds for the other chosenAxis().get()
        // calls.
        commands().clearErrorMap(chosenAxis().get());
        m_screen.UpdateErrorMapControls();
    });
    onClick("cmdExportMap", "cmdExportMap_Click", [this] {
        trapFileCommand("cmdExportMap_Click", [&] {
            const QString file = dialogs().saveFileName(QString(), proposedErrMapFile(), QString::fromUtf8(kErrMapFilter),
                                                        &m_screen, false);
            commands().exportErrorMap(chosenAxis().get(), file);
        });
    });
    onClick("cmdImportMap", "cmdImportMap_Click", [this] {
        trapFileCommand("cmdImportMap_Click", [&] {
            const QString file =
                dialogs().openFileName(QString(), proposedErrMapFile(), QString::fromUtf8(kErrMapFilter), &m_screen);
            // No file chosen: neither the axis's map nor the controls are touched.
            if (file.isEmpty()) return;
            commands().importErrorMap(chosenAxis().get(), file);
            // Reached only when the import did not throw, so a failed import shows its box and
            // leaves the controls as they were.
            m_screen.UpdateErrorMapControls();
        });
    });

    // "Tool Station" (tab 2).
    connect(m_screen.m_slotLists[0], qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int index) {
        guardSlot(&m_screen, "cmbSlot_Click", [&] {
            // The choice is judged by the item's text, so the wording here must stay the same as
            // the entry put into the list.
            const bool slotChosen = m_screen.m_slotLists[0]->itemText(index) != QLatin1String("Empty Slot");
            for (const char* name : {"cmdReturnTool", "cmdPTSlot"})
                setControlEnabled(m_screen.control(QString::fromUtf8(name)), slotChosen);
            // "Teach" starts a wizard: while the wizard buttons are frozen it stays disabled
            // and the choice only decides whether the unfreeze enables it.
            QWidget* teach = m_screen.control(QStringLiteral("cmdTeachSlot"));
            if (m_screen.m_wizardsFrozen)
                setControlTag(teach, slotChosen ? QStringLiteral("true") : QStringLiteral("false"));
            else
                setControlEnabled(teach, slotChosen);
        });
    });
    onClick("cmdTeachSlot", "cmdTeachSlot_Click",
            [this] { trapErrors("ctlDiagnostics.cmdTeachSlot_Click", [&] { commands().teachSlot(slotIndex(0)); }); });
    onClick("cmdPTSlot", "cmdPTSlot_Click",
            [this] { trapErrors("ctlDiagnostics.cmdPTSlot_Click", [&] { commands().pickupTool(slotIndex(0)); }); });
    onClick("cmdReturnTool", "cmdReturnTool_Click",
            [this] { trapErrors("ctlDiagnostics.cmdReturnTool_Click", [&] { commands().returnTool(slotIndex(0)); }); });
    onClick("cmdInterpolate", "cmdInterpolate_Click", [this] { showBox(commands().interpolate(slotIndex(1), slotIndex(2))); });

    // Calibrations started on this screen: the last one's type (the starters are the main
    // window's).
    const std::pair<const char*, CalibrationType> calibrations[] = {
        {"cmdCalibrateMainPressure", CT_MAIN_AIR_PRESSURE}, {"cmdDispPressure", CT_DISPENSER_PRESSURE},
        {"cmdBondForce", CT_BOND_FORCE},                    {"cmdLoadCell", CT_LOAD_CELL_SENSOR},
        {"cmdCalibration", CT_MISSING_DIE_SENSOR},
    };
    // The init capture copies the type into each handler, since the loop's variables are gone by
    // the time a button is clicked. The handler only records the type;
    // pressureRangeAfterCalibration depends on that record later.
    for (const auto& [button, type] : calibrations)
        onClick(button, "cmdCalibrate_Click", [&cmd, type = type] { cmd.calibrationStarted(type); });
    // The dispenser is decided at the click, not at wiring time: btnDispNum on records
    // CT_DISPENSER2, while off or a missing switch records CT_DISPENSER.
    onClick("cmdDispCalibrate", "cmdDispCalibrate_Click", [this, &cmd] {
        auto* number = m_screen.findChild<ctlOnOff*>(QStringLiteral("btnDispNum"));
        cmd.calibrationStarted(number && number->GetBtnOn() ? CT_DISPENSER2 : CT_DISPENSER);
    });
    // These are menu actions, not push buttons, so onClick cannot find them and they are connected
    // by hand.
    for (const auto& [entry, type] : {std::pair{"mnuULC", CT_PUP_OFFSET}, std::pair{"mnuDLC", CT_PUP_OFFSET_DLC}})
        if (auto* action = m_screen.findChild<QAction*>(QString::fromUtf8(entry)))
            connect(action, &QAction::triggered, this, [&cmd, type = type] { cmd.calibrationStarted(type); });
    // "Calibrate Tool Offset": "ULC" only with an up-looking camera.
    if (auto* menu = m_screen.findChild<QMenu*>(QStringLiteral("mnuCalibrate")))
        connect(menu, &QMenu::aboutToShow, this, [this] {
            // Asked each time the menu is about to open, so the entry follows the equipment's
            // current answer.
            guardSlot(&m_screen, "cmdToolOffset_Click", [&] {
                if (auto* ulc = m_screen.findChild<QAction*>(QStringLiteral("mnuULC")))
                    ulc->setEnabled(flag(g_Equipment.get(), &IEquipment::get_ULCexists, "IEquipment.ULCexists"));
            });
        });

    // Station teaching.
    const std::pair<const char*, TeachingBonderStationType> stations[] = {
        {"cmdFlipInputSt", TEACH_FLIP_INPUT_STATION}, {"cmdFlipOutputSt", TEACH_FLIP_OUTPUT_STATION},
        {"cmdLevelling1", TEACH_PU_LEVELLING},         {"cmdLevelling0", TEACH_WH_LEVELLING},
        {"cmdCalibrateRotationCenter", TEACH_WAFER_ROTATE_CENTER},
    };
    for (const auto& [button, station] : stations)
        onClick(button, "cmdTeachStation_Click", [this, station = station] { teachStation(station); });
    onClick("cmdEjector", "cmdEjector_Click", [this] {
        // The hook runs before teaching starts, and if it throws the teaching is not reached. It
        // is tested first because calling an empty std::function throws.
        if (commands().window().waferDeviceOff) commands().window().waferDeviceOff();
        teachStation(TEACH_WAFER_INJECTOR_STATION);
    });

    // "EPR" (tab 4).
    connect(m_screen.m_swERP, &CwSlide::operatorValueChanged, this, [this](int pointer, double value) {
        // Only pointer 1 drives the output; moves of any other pointer are ignored.
        if (pointer != 1) return;
        guardSlot(&m_screen, "swERP_PointerValueChanged", [&] {
            // Every position is passed on and the command sorts them: 1 asks for "MAX", -1 for
            // "MIN", and a value such as 0 does nothing.
            trapErrors("ctlDiagnostics.swERP_PointerValueChanged",
                       [&] { showBox(commands().setEpr(value, m_screen.m_force.get(), m_screen.m_pressure.get())); });
        });
    });

    // "Flipper" (tab 6): the slide flips unless the screen itself moved it; "Run" ends a
    // flip cycle, "Stop" has no action.
    connect(m_screen.m_cwFlipper, &CwSlide::operatorValueChanged, this, [this](int pointer, double value) {
        if (pointer != 1 || m_screen.m_changeGuard) return;
        guardSlot(&m_screen, "cwFlipper_PointerValueChanged", [&] { commands().flip(value); });
    });
    // The click can arrive during a running CycleFlipper because that command's pauses yield to
    // the event loop; clearing the flag is what lets its loop end.
    onClick("Command1", "Command1_Click", [&cmd] { cmd.runFlipper(); });

    // "Pickup Tool" (tab 8): the die-on-tool lamp.
    QFrame* toolTab = m_screen.m_frTab[kDiagPickupToolTab];
    m_lblDieOnTool = new QLabel(QStringLiteral("Die On Tool"), toolTab);
    m_lblDieOnTool->setObjectName(QStringLiteral("lblDieOnTool"));
    m_lblDieOnTool->adjustSize();
    m_imgSensor = new QLabel(toolTab);
    m_imgSensor->setObjectName(QStringLiteral("imgSensor"));
    // The size must be fixed before the picture is made, because ledPicture is given the label's
    // width.
    m_imgSensor->setFixedSize(twipsToPixelsX(195), twipsToPixelsY(195));
    // The property holds the picture's name beside the pixmap, and showDieOnTool updates the two
    // together. The lamp reads "off" until the first tick.
    m_imgSensor->setProperty("picture", QStringLiteral("off"));
    m_imgSensor->setPixmap(ledPicture(QStringLiteral("off"), m_imgSensor->width()));
    m_screen.addItem(kDiagPickupToolTab, m_lblDieOnTool);
    m_screen.addItem(kDiagPickupToolTab, m_imgSensor);
    m_tmrPickupTool = new QTimer(this);
    m_tmrPickupTool->setObjectName(QStringLiteral("tmrPickupTool"));
    // Only the interval is set here; tabRefreshed starts and stops the timer.
    m_tmrPickupTool->setInterval(int(win::scaledMs(kPickupToolTimerMs)));
    connect(m_tmrPickupTool, &QTimer::timeout, this, [this] { guardSlot(&m_screen, "tmrPickupTool_Timer", [&] { showDieOnTool(); }); });

    // "MTS" (tab 13).
    m_commands.setLoadMtsEnabledHandler([this](bool enabled) { setLoadMtsEnabled(enabled); });
    onClick("cmdLoadMTS", "cmdLoadMTS_Click", [this] { commands().loadMTS(); });
    if (auto* sw = m_screen.findChild<ctlAxisSW*>(QStringLiteral("ctlConveyour")))
        connect(sw, &ctlAxisSW::SwitchChanged, this, [this](bool on) {
            guardSlot(&m_screen, "ctlConveyour_SwitchChanged", [&] { commands().conveyorSwitch(on); });
        });
    if (auto* sw = m_screen.findChild<ctlAxisSW*>(QStringLiteral("ctlAxisMTS")))
        connect(sw, &ctlAxisSW::SwitchChanged, this, [this](bool on) {
            trapErrors("ctlDiagnostics.ctlAxisMTS_SwitchChanged",
                       [&] { commands().conveyorEnable(m_screen.m_conveyor.get(), on); });
        });

    // "Wafer Cassette" (tab 14).
    onClick("cmdLoadWC", "cmdLoadWC_Click", [this] { showBox(commands().loadFromWC()); });
    onClick("cmdUnloadWC", "cmdUnloadWC_Click", [this] { showBox(commands().unloadToWC()); });
    onClick("cmdstopWCH", "cmdstopWCH_Click", [this] { commands().stopWCH(); });
    onClick("ResetCommand", "ResetCommand_Click", [this] { commands().reset(); });
    onClick("cmdReadBarcode", "cmdReadBarcode_Click", [this] { readBarcode(); });
    m_tmrBarcode = new QTimer(this);
    m_tmrBarcode->setObjectName(QStringLiteral("tmrBarcode"));
    // The timer repeats until barcodeTick stops it, about 18 polls a second at 55 ms.
    m_tmrBarcode->setInterval(DiagnosticsCommands::kBarcodePollMs);
    connect(m_tmrBarcode, &QTimer::timeout, this, [this] { guardSlot(&m_screen, "tmrBarcode_Timer", [&] { barcodeTick(); }); });
}

// The text read is shown once the controller is free again; the screen keeps running
// meanwhile (a wizard holding the controller is answered from its panel), and a second
// click while one read waits does nothing.
void DiagnosticsCommandsPanel::readBarcode()
{
    if (m_tmrBarcode->isActive()) return;
    m_barcodeRead = commands().readBarcode();
    // With the controller already free the message is shown at once and the timer is never
    // started.
    if (!commands().barcodeBusy()) {
        showBox(DiagnosticsCommands::barcodeMessage(m_barcodeRead));
        return;
    }
    m_tmrBarcode->start();
}

void DiagnosticsCommandsPanel::barcodeTick()
{
    // If the poll fails, the timer is stopped before the error goes on to guardSlot; otherwise the
    // same error could come back with every tick. The waiting text is then not shown.
    try {
        if (commands().barcodeBusy()) return;
    } catch (...) {
        m_tmrBarcode->stop();
        throw;
    }
    // Stopped before the box is raised, so that ticks delivered while the box is open cannot raise
    // it a second time.
    m_tmrBarcode->stop();
    showBox(DiagnosticsCommands::barcodeMessage(m_barcodeRead));
}

comrt::ComPtr<IAxis> DiagnosticsCommandsPanel::chosenAxis()
{
    if (m_screen.m_cmbCalibAxis->currentIndex() < 0) return {};
    // The item's data carries the axis id, so the list's order and its visible names do not matter
    // here.
    return m_screen.axis(m_screen.m_cmbCalibAxis->currentData().toInt());
}

// The chosen axis's name with ".err", in the data root (where the server keeps its files).
QString DiagnosticsCommandsPanel::proposedErrMapFile()
{
    const QString name = errMapFileName(m_screen.m_cmbCalibAxis->currentText());
    // safeJoin may give no path for the name; the bare file name is then proposed without a
    // folder.
    const auto path = win::safeJoin(win::dataRoot(), name.toStdString());
    return path ? QString::fromStdString(path->string()) : name;
}

void DiagnosticsCommandsPanel::teachStation(TeachingBonderStationType station)
{
    required(g_AppController, "g_AppController");
    check(g_AppController->teachBonderStation(station), "IAppController.teachBonderStation");
}

void DiagnosticsCommandsPanel::showDieOnTool()
{
    bool picked = false;
    const bool enabled = m_screen.Enabled();
    // The head is asked only while the screen is enabled. When it is disabled, picked stays false
    // and has no effect, since the picture is "disabled" either way.
    if (enabled) picked = flag(g_BHead.get(), &IBHead::get_isDiePicked, "IBHead.isDiePicked");
    const QString picture = dieOnToolPicture(enabled, picked);
    m_imgSensor->setProperty("picture", picture);
    m_imgSensor->setPixmap(ledPicture(picture, m_imgSensor->width()));
}

// Gets false when the conveyor reports its start and true when it finishes, so a second load
// cannot be clicked in between.
void DiagnosticsCommandsPanel::setLoadMtsEnabled(bool enabled)
{
    setControlEnabled(m_screen.control(QStringLiteral("cmdLoadMTS")), enabled);
}

void DiagnosticsCommandsPanel::tabRefreshed(int tab)
{
    // The lamp's timer runs only while its tab is shown.
    if (tab == kDiagPickupToolTab)
        m_tmrPickupTool->start();
    else
        m_tmrPickupTool->stop();
    // The gripper is bound again on each visit to this tab, which picks up the effector the screen
    // holds now. Leaving the tab does not release the binding, so the interlock goes on working on
    // other tabs.
    if (tab != kDiagPickupToolTab) return;
    // The gripper and the bond solenoid never work together.
    m_gripperEvents.bind(m_screen.m_pGripperEff.get(), [this](bool on, bool) {
        // Gripper on disables the solenoid's button and gripper off enables it again; the
        // callback's second value is not used.
        guardSlot(&m_screen, on ? "m_pGripperEff_EffectorOn" : "m_pGripperEff_EffectorOff", [&] {
            if (auto* solenoid = m_screen.findChild<ctlOnOff*>(QStringLiteral("btnBondSolenoid"))) solenoid->Enabled(!on);
        });
    });
}

void DiagnosticsCommandsPanel::CalibrationCompleted()
{
    const std::optional<double> maximum =
        commands().pressureRangeAfterCalibration(m_screen.m_force.get(), m_screen.m_pressure.get());
    // No value means the last recorded calibration was not the dispenser pressure one, and the
    // slider keeps its range.
    if (!maximum) return;
    if (auto* slider = m_screen.findChild<ctlEffector*>(QStringLiteral("ctlDispenserPressure")))
        slider->SetMinMax(0, *maximum);
}

// ---- The screen's side

void ctlDiagnostics::connectCommands()
{
    // Owned by the screen as its QObject child, hence the raw pointer. This must run before
    // onTabRefreshed, commands or CalibrationCompleted, which use the pointer without testing it.
    m_commandsPanel = new DiagnosticsCommandsPanel(*this);
}

void ctlDiagnostics::onTabRefreshed(int tab)
{
    m_commandsPanel->tabRefreshed(tab);
}

DiagnosticsCommands& ctlDiagnostics::commands()
{
    return m_commandsPanel->commands();
}

void ctlDiagnostics::CalibrationCompleted()
{
    trapErrors("ctlDiagnostics.CalibrationCompleted", [&] { m_commandsPanel->CalibrationCompleted(); });
}

}  // namespace telvaro
