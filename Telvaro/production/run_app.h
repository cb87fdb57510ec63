#pragma once
// ctlRunApp: the run screen, the "Auto Run" tab of the production screen. The operator
// chooses the application, says for each material whether it is new or used (every choice
// is stored in the application at once), checks the application's data, looks at its
// bonding cycles and starts, stops, inspects and resumes the run. The screen follows the
// controller's run events through its own subscription, bound the first time it is shown.
// The integrity pane and the cycle list (the programming aids' controls) lie over the cycle
// description when shown.
//
//   auto* run = new ctlRunApp(host, parent);
//   run->ShowMe();                 // binds the controller and fills the list
//   run->cmdRun()->click();

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"
#include "comrt_qt/event_subscription.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <cstdint>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QPlainTextEdit;
class QLabel;
class QPushButton;
class QRadioButton;

namespace telvaro {

class ctlCyclesList;
class ctlIntegrity;
class ctlProduction;

class ctlRunApp final : public QWidget {
    Q_OBJECT
public:
    ctlRunApp(ctlProduction* host, QWidget* parent = nullptr);
    ~ctlRunApp() override;

    // Public members (the host and the panes call them by name).
    void ShowMe();
    void SetNewBondMaterial();
    void SetNewPickupMaterial();
    void SetNewWC();
    void SetUsedCarrier();
    void SetUsedWC();
    void NewPickUp();
    bool GetBondMaterialUsedFlag() const;
    bool ShowNewChainButton();
    void CreateWaferMap();
    void setScreenEnabled(bool enabled);
    void RefreshIntegrity() {}
    void SinterFinished(const QString& name) { m_finishedSinter = name; }
    void RunSCData(bool sub1, bool pickup, bool wc);
    void StartNewCycle(const QString& description);
    bool AppStarted() const { return m_appStarted; }

    // The controller's events, as the subscription delivers them.
    void ApplicationStarted();
    void ApplicationStopped();
    void ApplicationCompleted();
    void AdvanceDieIndex(int32_t dieIndex, int32_t nextDieIndex);

    // The buttons' and list's handlers (also reached by tests through the controls).
    void cmbApplication_Click();
    void cmdRefresh_Click();
    void cmdRun_Click();
    void cmdStop_Click();
    void cmdInspection_Click();
    void cmdIntegrity_Click();
    void cmdGo_Click();
    void CmdNewChain_Click();
    void UpdateControls();

    // The program-wide chain-stopped flag.
    static bool chainStopped();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Builds the controller's cycle sequence; false, with the operator told, when it cannot.
    bool buildCycleSequence();
    class Events;
    void build();
    void fillList();
    bool specialOrderOn() const;
    QString chainApplications() const;
    QString selectedText() const;
    void autoLoadFrame(bool setAgainAlways);
    void prepareCycles();
    void copyWaferMaps(IApplication* app, bool stopAtUntaughtMap);
    void setBusyPointer(bool busy);
    // Selects option 0 (New/Align) or 1 (Used/Skip) of a pair; its handler runs when the
    // selection changes.
    static void select(const std::array<QRadioButton*, 2>& pair, bool first);
    void bondMaterialChanged();
    void pickupMaterialChanged();
    void waferCassetteChanged();
    void sinterChanged(bool newFilm);
    void substrateAlignChanged();
    // The reason a run ended on an error, told on the screen: the error lines of the log
    // from the run's start are kept and shown once the run has ended without the operator's
    // Stop; the next start clears them.
    void watchRunErrors();
    void logRowsAdded(int first, int last);
    void showRunStatus(const QString& text);

    ctlProduction* m_host;
    comrt::ComPtr<IAppController> m_AppController;
    comrt::ComPtr<IUnknown> m_sink;
    comrtqt::EventSubscription m_subscription;
    comrt::ComPtr<IEff> m_Stretcher;

    QComboBox* m_cmbApplication = nullptr;
    QPushButton* m_cmdRefresh = nullptr;
    QPushButton* m_cmdSelectApp = nullptr;
    QGroupBox* m_frmBondMaterial = nullptr;
    QGroupBox* m_frmSubstrateAlign = nullptr;
    QGroupBox* m_frmPickupMaterial = nullptr;
    QGroupBox* m_frmAutoLoad = nullptr;
    QGroupBox* m_frmWafferCassette = nullptr;
    QGroupBox* m_frmSinterNewUsed = nullptr;
    std::array<QRadioButton*, 2> m_optBondMaterial{};
    std::array<QRadioButton*, 2> m_optSubstrateAlign{};
    std::array<QRadioButton*, 2> m_optPickupMaterial{};
    std::array<QRadioButton*, 2> m_optWafferCassette{};
    std::array<QRadioButton*, 2> m_optSinter{};
    QPushButton* m_cmdNewChain = nullptr;
    QCheckBox* m_chkStopAutoLoad = nullptr;
    QPushButton* m_cmdRun = nullptr;
    QPushButton* m_cmdStop = nullptr;
    QPushButton* m_cmdInspection = nullptr;
    QPushButton* m_cmdIntegrity = nullptr;
    QPushButton* m_cmdGo = nullptr;
    QGroupBox* m_frmCurCycle = nullptr;
    QPlainTextEdit* m_txtCurCycle = nullptr;
    QLabel* m_lblRunStatus = nullptr;
    ctlIntegrity* m_Integrity = nullptr;
    ctlCyclesList* m_CyclesList = nullptr;

    QStringList m_chainList;
    bool m_chainListFilled = false;
    bool m_cyclesListReady = false;
    bool m_updating = false;
    QString m_lastCycleDescription;
    bool m_inspectRequest = false;
    bool m_appStarted = false;
    bool m_completed = false;
    bool m_stopRequested = false;
    QString m_finishedSinter;
    QStringList m_runErrors;
    bool m_watchErrors = false;
    QMetaObject::Connection m_logWatch;
};

}  // namespace telvaro
