#pragma once
// ctlDiagnostics: the diagnostics screen. Fifteen tabs, each tab's widgets in its own frame
// (frTab0 .. frTab14); selecting a tab binds its widgets to their devices anew from the
// binding table (diagnostics.h), so that an engineer operates the machine unit by unit.
// The screen handles its own switches (dispenser rotation, bond-force direction, pressure
// regulator, flipper position, axis enables), freezes its wizard buttons while a wizard
// runs and answers the rights of each user category. The device commands behind its
// buttons live in diagnostics_commands.h, the self-test tab in diagnostics_self_test.h.
//
//   auto* diagnostics = new ctlDiagnostics(workArea);
//   diagnostics->Init(config);     // the first "Diagnostics"
//   diagnostics->Refresh();        // every showing: the selected tab bound again

#include "shell/authorization.h"
#include "shell/work_area.h"

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"

#include <QWidget>

#include <array>
#include <map>
#include <string>
#include <vector>

class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;
class QTabBar;

namespace telvaro {

class CwSlide;
class ctlAxisSW;
class ctlForceEffector;
class ctlForceSensor;
class ctlOnOff;
class DiagnosticsSelfTestForm;
class DiagnosticsCommands;
class DiagnosticsCommandsPanel;
struct DiagBinding;

class ctlDiagnostics final : public QWidget, public ScreenMembers, public IAuthorization {
    Q_OBJECT
public:
    explicit ctlDiagnostics(QWidget* parent = nullptr);
    ~ctlDiagnostics() override;

    bool Initialized() const { return m_initialized; }
    void Init(const comrt::ComPtr<ILLDConfigurator>& config);
    // Binds the widgets of the selected tab.
    void Refresh();
    void OnErrMapCompleted() { UpdateErrorMapControls(); }
    void OnErrMapCancelled() { UpdateErrorMapControls(); }
    // The pressure slider's range after a dispenser-pressure calibration started here.
    void CalibrationCompleted();
    // The device commands of the buttons, slides and switches (diagnostics_commands.h).
    DiagnosticsCommands& commands();
    // The flipper's direction on the "Flipper" slide, without running its handler.
    void SetFlipperVal(int32_t val);
    void SetUltrasonicEnable(bool bEnable);
    // Leaves the "Wafer Cassette" tab.
    void updateSelectedTab();
    void SetWizardsButtonsEnabled(bool bEnabled);
    bool Enabled() const;
    void Enabled(bool value);
    void ArrangeControls();

    ControlList GetAllowedControls() override;
    ControlList GetDeniedControls() override;

    // ScreenMembers: "Init" (the argument "LLDConfig": the equipment's configurator),
    // "Refresh", "SetFlipperVal", "SetUltrasonicEnable", "updateSelectedTab",
    // "OnErrMapCompleted", "OnErrMapCancelled", "SetWizardsButtonsEnabled"; the flag
    // "Initialized".
    void callMember(std::string_view member, std::string_view argument) override;
    bool readFlag(std::string_view member) override;

    QTabBar* tabs() const { return m_tabs; }
    QFrame* tabFrame(int tab) const { return m_frTab[size_t(tab)]; }
    // A widget of the screen by its object name (cmdLevelling(0) is "cmdLevelling0").
    QWidget* control(const QString& name) const;
    CwSlide* rotationSwitch() const { return m_swRotation; }
    CwSlide* activateSwitch() const { return m_swActivate; }
    CwSlide* erpSwitch() const { return m_swERP; }
    CwSlide* flipperSwitch() const { return m_cwFlipper; }
    ctlForceEffector* forceEffector() const { return m_forceEff; }
    ctlForceSensor* forceSensor() const { return m_forceSen; }
    // The device each bound widget was last given (its enLLDObj; -1 for the force).
    const std::map<std::string, int32_t>& boundDevices() const { return m_bound; }
    // The minimum and maximum the last "Activate" change gave the force widgets.
    std::pair<double, double> forceLimits() const { return m_forceLimits; }
    DiagnosticsSelfTestForm& selfTest() const { return *m_selfTest; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class DiagnosticsCommandsPanel;
    void build();
    // The device commands wired to their controls; a refreshed tab's events and timer.
    void connectCommands();
    void onTabRefreshed(int tab);
    QWidget* addItem(int tab, QWidget* item);
    QPushButton* addButton(int tab, const char* name, const char* caption, QWidget* parent = nullptr);
    QGroupBox* addSwitchFrame(int tab, const char* frameName, const char* caption, CwSlide*& slide, const char* name);
    void selectTab(int index);
    void bind(const DiagBinding& row);
    void refreshTab(int tab);
    void FillSlotLists();
    void UpdateErrorMapControls();
    void SetForceLimits(double minimum, double maximum);
    void onRotation(double value);
    void onActivate(double value);
    void onAxisSwitch(int32_t axis, bool state);
    void arrangeTab(int tab);
    comrt::ComPtr<IEff> effector(int32_t id);
    comrt::ComPtr<ISen> sensor(int32_t id);
    comrt::ComPtr<IAxis> axis(int32_t id);
    bool equipmentFlag(HRESULT (IEquipment::*get)(VARIANT_BOOL*), const char* call);
    bool cassetteHandlerEnabled();

    bool m_initialized = false;
    bool m_ownEnabled = true;  // the screen's own enabled state (Enabled)
    bool m_wizardsFrozen = false;  // the wizard buttons are frozen while a wizard runs
    int m_shownTab = 0;
    bool m_changeGuard = false;
    bool m_settingSwitch = false;
    comrt::ComPtr<ILLDConfigurator> m_config;
    comrt::ComPtr<IForce> m_force;
    comrt::ComPtr<IEff> m_rotationBackward, m_rotationForward;
    comrt::ComPtr<IEff> m_forceDown, m_forceUp;
    comrt::ComPtr<IEff> m_pressure;
    comrt::ComPtr<IEff> m_pGripperEff;
    std::array<comrt::ComPtr<IAxis>, 3> m_axes;  // head X, head Y, work-holder Y
    comrt::ComPtr<IAxis> m_conveyor;
    std::map<std::string, int32_t> m_bound;
    std::pair<double, double> m_forceLimits{0, 0};

    QFrame* m_frDiagnostics;
    QLabel* m_lblMain;
    QTabBar* m_tabs;
    QFrame* m_tabBody;
    std::array<QFrame*, 15> m_frTab{};
    std::array<std::vector<QWidget*>, 15> m_items;
    std::map<std::string, QWidget*> m_widgets;  // the bound widgets by control name
    std::map<QWidget*, std::vector<QWidget*>> m_groupItems;  // a unit's frame: its widgets
    std::map<int, QWidget*> m_pressureHome;                   // the pressure regulator's frame by tab
    CwSlide* m_swRotation = nullptr;
    CwSlide* m_swActivate = nullptr;
    CwSlide* m_swERP = nullptr;
    CwSlide* m_cwFlipper = nullptr;
    ctlForceEffector* m_forceEff = nullptr;
    ctlForceSensor* m_forceSen = nullptr;
    ctlOnOff* m_usSwitch = nullptr;
    ctlOnOff* m_usPower = nullptr;
    std::array<ctlAxisSW*, 3> m_axisSwitches{};
    QComboBox* m_cmbCalibAxis = nullptr;
    QLabel* m_lblCalibrate = nullptr;
    std::array<QComboBox*, 3> m_slotLists{};
    DiagnosticsSelfTestForm* m_selfTest = nullptr;
    DiagnosticsCommandsPanel* m_commandsPanel = nullptr;  // a child object
};

}  // namespace telvaro
