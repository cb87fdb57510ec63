#pragma once
// ctlManLoad: the "Manual Load/Unload" tab of the production screen. The operator loads and
// unloads the substrate, loads a wafer from and returns it to the wafer cassette, loads new
// dispense paste and watches the vacuum and stretcher lamps. When the controller asks for
// material (LoadSubstrate, LoadCarriers, LoadAll) the screen shows what to load and, once it
// is loaded and the controller is idle, its continue timer tells the controller to go on.
//
// The dice section (carrier list, carrier Load and Unload, start die, map file, "Partial By
// Video", the "Map" button's conversion) is the dice frame (dice_frame.h) placed as frameTray;
// its logic holds the carrier flags (loaded, load pending, "Load From WC" pressed, wafer mode)
// and the trace ID that this screen reads.
//
//   auto* manLoad = new ctlManLoad(host, tabs);
//   manLoad->Init(config);
//   manLoad->LoadSubstrate();      // the operator presses Load; a tick later the run goes on

#include "production/ctl_map.h"
#include "widgets/device_events.h"

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"

#include <QTimer>
#include <QWidget>

#include <string>

class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTreeWidget;

namespace telvaro {

class CarrierLoading;
class DiceFrame;
class ctlProduction;

class ctlManLoad final : public QWidget {
    Q_OBJECT
public:
    ctlManLoad(ctlProduction* host, QWidget* parent = nullptr);
    ~ctlManLoad() override;

    void Init(ILLDConfigurator* config);
    bool Initialized() const { return m_bInitialized; }

    // The controller's material requests and the menu's "Manual Load/Unload".
    void ManualLoad();
    void LoadSubstrate();
    void LoadCarriers();
    void LoadAll();
    bool CheckAppContinue();
    void tmrAppContinueOff();

    void unfreezeMyself(bool bval);
    void SetVisible(bool value);
    void setScreenVisible(bool value);
    bool screenVisible() const;
    void HideWaferMap();
    // Lays a carrier's map over the substrate, dice and cassette sections with its title
    // (what the dice section's "Map" button shows); false when the map cannot be bound.
    bool ShowWaferMap(const QString& title, const QString& appName, IDieCarrier* carrier, int32_t puIdx, int32_t trayIdx);
    bool MapIsVisible() const;
    void setSubsID(const QString& subID) { m_sSubsID = subID; }
    void set_WCClick(bool bval);
    void setWCUsed(bool bval) { m_bWCUsed = bval; }
    void UpdateWCSection(bool bval);
    void SetWizardsButtonsEnabled(bool bEnabled);
    void RefreshLoadUnloadButtons();
    void pasteRefresh();

    void cmdLoadSubstrate_Click();
    void cmdAlignSubstrate_Click();
    void cmdUnloadSubstrate_Click();
    void cmdLoadWC_Click();
    void cmdUnloadWC_Click();
    void cmdStopWCH_Click();
    void cmdPasteLoad_Click();

    // The trace log line of the trace ID the carrier Load took last (the dice section sets
    // it); a failure is shown in a box and the carrier Load goes on.
    void PrintToTraceLog();
    // Names every bond site of the current application after its substrate's production
    // trace (automatic, host or operator name); false when a rule refuses.
    bool NameSubstrates();

    // The dice section's operations (the dice frame's).
    void InitCarriers();
    void cmdSelectAll_Click();
    void cmdDeselectAll_Click();
    void cmdLoadCarriers_Click();
    void cmdUnloadCarriers_Click();
    void SetStartDie();
    // False when the map could not be read again (said in a box; no start die changed).
    [[nodiscard]] bool ReadFile();
    void AdvanceDieIdx(int32_t dieIndex, int32_t nextDieIndex);
    bool IsTraceabilityEnable();
    int32_t GetDieIdx();
    void CheckMCMap();
    DiceFrame* dice() const { return m_Dice; }
    CarrierLoading& carriers() const;

    // Disables the control and remembers in its Tag whether it was enabled; enabling again
    // restores only a control that was enabled before.
    static void SetEnabledKeepState(QWidget* control, bool enabled);
    // The paste left in percent of the total, rounded halves to even; 0 when it cannot be
    // computed (a total of 0).
    static int32_t pastePercent(int32_t total, int32_t left);

    bool waitingForMaterial() const { return m_bWaitMaterial; }
    bool substrateLoaded() const { return m_bSubstrateLoaded; }
    bool carriersLoaded() const;
    bool wcUsed() const { return m_bWCUsed; }
    const QString& subsID() const { return m_sSubsID; }
    bool continueTimerActive() const { return m_tmrAppContinue.isActive(); }
    ctlMap* map() const { return m_Map; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ArrangeControls();
    void build();
    void setLamp(QLabel* lamp, bool green);
    void showSensor(ISen* sensor, QLabel* lamp);
    void stretcherChanged(bool on);
    void bindStretcher(IEff* stretcher);
    void mapShown(const QString& title);
    bool IsAnyCarrierChecked() const;
    void waitIdle();
    template <class Body>
    void boxErrors(const char* procedure, Body&& body);

    ctlProduction* m_host = nullptr;

    QFrame* frameManLoad = nullptr;
    QLabel* lblManLoad = nullptr;
    QGroupBox* frameSubstrate = nullptr;
    QLabel* lblLoadSubstrate = nullptr;
    QPushButton* cmdAlignSubstrate = nullptr;
    QPushButton* cmdLoadSubstrate = nullptr;
    QPushButton* cmdUnloadSubstrate = nullptr;
    QLabel* pctWHVacEff = nullptr;
    QLabel* lblWHEff = nullptr;
    QLabel* pctWHVacSens = nullptr;
    QLabel* lblWHSen = nullptr;
    DiceFrame* m_Dice = nullptr;  // frameTray
    QGroupBox* frameTray = nullptr;
    QLabel* lblLoadCarriers = nullptr;
    QTreeWidget* lvCarriers = nullptr;
    QLabel* pctPUVacEff = nullptr;
    QLabel* lblPUEff = nullptr;
    QLabel* pctPUVacSens = nullptr;
    QLabel* lblPUSen = nullptr;
    QLabel* pctStretcher = nullptr;
    QLabel* lblStretcher = nullptr;
    QPushButton* cmdMap = nullptr;
    QPushButton* cmdPartial = nullptr;
    QPushButton* cmdSelectAll = nullptr;
    QPushButton* cmdDeselectAll = nullptr;
    QPushButton* cmdLoadCarriers = nullptr;
    QPushButton* cmdUnloadCarriers = nullptr;
    QGroupBox* frmWafferCassette = nullptr;
    QPushButton* cmdLoadWC = nullptr;
    QPushButton* cmdUnloadWC = nullptr;
    QPushButton* cmdStopWCH = nullptr;
    QGroupBox* frmPaste = nullptr;
    QLabel* lblUsage = nullptr;
    QLabel* lblpercent = nullptr;
    QLabel* lblEstTime = nullptr;
    QSlider* pasteInd = nullptr;
    QLineEdit* txtPaste = nullptr;
    QPushButton* cmdPasteLoad = nullptr;
    QLabel* lblWarning = nullptr;
    ctlMap* m_Map = nullptr;

    QTimer m_tmrAppContinue;
    QTimer m_tmrPaste;

    bool m_bInitialized = false;
    comrt::ComPtr<ILLDConfigurator> m_LLDConfig;
    comrt::ComPtr<IDispenser> m_Dispenser;
    comrt::ComPtr<IEff> m_PUVacEff, m_WHVacEff, m_Stretcher;
    comrt::ComPtr<ISen> m_PUVacSen, m_WHVacSen;
    DeviceEventBinding m_puEffEvents, m_whEffEvents, m_puSenEvents, m_whSenEvents, m_stretcherEvents;
    bool m_bPasteEditing = false;
    bool m_bWaitMaterial = false;
    bool m_bSubstrateLoaded = false;
    bool m_bWCUsed = false;
    QString m_sSubsID;
};

}  // namespace telvaro
