#pragma once
// ctlMachine: the machine set-up screen. One tab per machine unit, each tab's controls in
// its own frame (frTab0 .. frTab11), the fifteen parameter grids (SetupFGCtl0 ..
// SetupFGCtl14) filled by the set-up modules, and a Save and Undo pair per tab. A pair is
// enabled by the first committed edit of its tab's grid and disabled by either button; the
// buttons' state is the screen's only record of unsaved edits. The rules behind the
// widgets are in machine_setup.h; the machine options of the "Bonder" and "DLC" tabs (the
// wafer or waffle system, vision, all simulated, the camera swap) in machine_options.h.
//
//   auto* machine = new ctlMachine(workArea);   // one instance, hidden, in the work area
//   machine->Init();                            // the first "Machine" command
//   machine->RefreshControl();                  // every later one

#include "shell/authorization.h"
#include "shell/work_area.h"

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"

#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTabBar;

namespace grids {
class ctlFlexGrid;
}

namespace telvaro {

class ctlDigitalSensor;
class ctlTipPaste;

class ctlMachine final : public QWidget, public ScreenMembers, public IAuthorization {
    Q_OBJECT
public:
    // The main window's cameras, which "Swap Cameras" lets go and binds again.
    struct CameraLink {
        std::function<void()> disconnect;
        std::function<void(bool ultimateGrab)> init;
    };

    explicit ctlMachine(QWidget* parent = nullptr);
    ~ctlMachine() override;

    bool Initialized() const { return m_initialized; }
    // The first initialisation: tab availability, buttons off, the page set-up (which places
    // the screen and sets up its grids), the layout, the ultrasonic grid by the bonder.
    // Traps nothing: a failing step ends it there (RuntimeError).
    void Init();
    // Re-reads the unit grids; no button changes.
    void RefreshControl();
    // A teaching ended: the bonder's grids show its lists again.
    void CompletedTeach();
    // The grid of that index, none outside 0 to 14.
    grids::ctlFlexGrid* FlexGridControl(int16_t index) const;
    // The caption of the selected system option ("Wafer", "Waffle" or "Both"); empty before
    // the screen has selected one.
    QString getWPS() const;
    void BarcodeTestUpdate(bool enabled);
    // "Calibrate Stamper Dipping Height" enabled exactly for a stamper on the head.
    void ToolNameChanged();
    // Locks (false) or releases (true) the buttons that start wizards; each button keeps
    // its former state in its Tag, so a release enables only what a lock disabled.
    void SetWizardsButtonsEnabled(bool bEnabled);
    // Binds the switch lamp and brings the system choice in line with the options and the
    // switch. Run by Init and by an explicit refresh, never by a layout pass: it may stop
    // axes, store device types and show a box, and does so only when a change is needed.
    void ReconcileSystemChoice();
    void setCameraLink(CameraLink link) { m_cameras = std::move(link); }
    // Enabled of every control, then the tab strip, the frame and the screen itself on, so
    // that the tabs can still be browsed.
    void Enabled(bool enabled);
    void ArrangeControls();

    ControlList GetAllowedControls() override;
    ControlList GetDeniedControls() override;

    // ScreenMembers: "Init", "RefreshControl", "CompletedTeach" and the grids' set-up
    // procedures; the flag "Initialized".
    void callMember(std::string_view member, std::string_view argument) override;
    bool readFlag(std::string_view member) override;

    QTabBar* tabs() const { return m_tabs; }
    QPushButton* saveButton(int tab) const { return m_save[tab]; }
    QPushButton* undoButton(int tab) const { return m_undo[tab]; }
    ctlTipPaste* tipPaste() const { return m_tipPaste; }

signals:
    // "Debug" clicked: true when the toggle is down.
    void DebugChanged(bool bDebug);
    // The bonder saved, with its ultrasonic switch; a handler may change the value, which
    // the screen then goes on with.
    void UltrasonicChanged(bool& bEnable);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildBonderTab();
    void buildDispenserTab();
    void buildCameraTabs();
    void buildToolStationTab();
    void buildStationsTab();
    void buildWCHTab();
    void addSaveUndo(int tab, const char* save, const char* undo);
    void selectTab(int index);
    // Selects the first tab from index on (wrapping round) that is visible and enabled.
    void selectShowableTabFrom(int index);
    void gridChanged(int16_t grid);
    void setPairEnabled(int tab, bool enabled);
    // The system choice shown and whether it can be changed (byHand: chosen by hand).
    void UpdateSystemChoice(bool byHand);
    void SwitchSystem(int choice);
    void selectSystem(int choice);
    void optSystem_Click();
    void chkVision_Click();
    void cmdSim_Click();
    void cmdRefreshCam_Click();
    void swapCameraNumbers();
    // What the bonder's Save does after storing its list.
    void bonderSaved();
    // Freezes (false) or releases (true) one control, its former state kept in its Tag.
    void SetControlEnabled(QWidget* control, bool enabled);

    bool m_initialized = false;
    int m_shownTab = 0;
    QFrame* m_frSetup;
    QLabel* m_lblMain;
    QTabBar* m_tabs;
    QFrame* m_tabBody;
    std::array<QFrame*, 12> m_frTab{};
    std::array<grids::ctlFlexGrid*, 15> m_grids{};
    std::array<QPushButton*, 12> m_save{};
    std::array<QPushButton*, 12> m_undo{};
    // "Bonder"
    QGroupBox* m_frSwitch = nullptr;
    std::array<QRadioButton*, 3> m_optSystem{};
    ctlDigitalSensor* m_switchLamp = nullptr;
    comrt::ComPtr<ISen> m_pSwitch;
    // The screen itself sets the options or the vision box: their click handling waits.
    bool m_bSettingSystem = false;
    CameraLink m_cameras;
    QCheckBox* m_chkVision = nullptr;
    QPushButton* m_cmdDebug = nullptr;
    QPushButton* m_cmdSim = nullptr;
    QPushButton* m_cmdTeach = nullptr;
    // "Dispenser"
    QPushButton* m_cmdCalibrateOffset = nullptr;
    QPushButton* m_cmdCalibrateOffset2 = nullptr;
    ctlTipPaste* m_tipPaste = nullptr;
    // "DLC", "ULC"
    QPushButton* m_cmdRefreshCam = nullptr;
    QPushButton* m_cmdCalibrateDLC = nullptr;
    QPushButton* m_cmdCalibrateULC = nullptr;
    // "Tool Station"
    QPushButton* m_cmdDipHeight = nullptr;
    // "Stations"
    QGroupBox* m_frTeach = nullptr;
    // "WCH"
    QPushButton* m_cmdTestBarcode = nullptr;
};

}  // namespace telvaro
