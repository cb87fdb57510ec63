#pragma once
// ctlProduction: the production screen the main window holds as "Production". A tab control
// with the run screen ("Auto Run"), the manual load screen ("Manual Load/Unload") and the run parameters ("Run Parameters"). It owns no production
// logic: the main window reaches the three screens only through its public members, by name
// (callMember), and it forwards each to the child that does the work, in a fixed order. It
// keeps the four material flags the children exchange, watches the pick-up tool holder
// during a run and runs the wafer cassette's reload step.
//
//   auto* production = new ctlProduction(workArea);
//   production->callMember("Init", "");
//   production->callMember("View", "0");

#include "shell/work_area.h"
#include "widgets/device_events.h"

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"

#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

class QTabWidget;

namespace grids {
class ctlFlexGrid;
}

namespace telvaro {

class ctlManLoad;
class ctlRunApp;
class ctlRunParams;

class ctlProduction final : public QWidget, public ScreenMembers {
    Q_OBJECT
public:
    explicit ctlProduction(QWidget* parent = nullptr);
    ~ctlProduction() override;

    // ScreenMembers: the members by name, arguments as text ("True,False,False,ID").
    void callMember(std::string_view member, std::string_view argument) override;
    bool readFlag(std::string_view member) override;

    void Init();
    void initRunParams();
    void View(int32_t mode);
    void Unview();
    void ManualLoad();
    void LoadAll();
    void LoadCarriers();
    void LoadSubstrate();
    void SetUsedCarrier();
    void StartNewCycle(const QString& description);
    void SinterFinished(const QString& name);
    void unfreezeProduction(bool enabled);
    void RunAsSC();
    void RunSCData(bool sub1, bool pickup, bool wc, const QString& substrateID);
    void LoadBondSC(const QString& substrateID);
    void EndOfWC();
    void AutoLoadWC1();
    void AutoLoad();
    void saveChange();
    QStringList GetChain();
    void path(const QString& traceFolder);
    grids::ctlFlexGrid* FlexGridControl();
    void set_WCClick(bool value);
    void setWCUsed(bool value);
    void SetWCWaferLoaded(bool) {}
    void CheckAppContinue();
    bool MapIsVisible();
    void AdvanceDieIdx(int32_t dieIndex, int32_t nextDieIndex);
    // SetStartDie of the manual load tab, with the map file read again first when readFile;
    // false when that read failed (said in a box, no start die changed).
    bool SetStartDie(bool readFile = false);
    void SetWizardsButtonsEnabled(bool enabled);
    void CreateNewFile(IDieCarrier* carrier);

    bool RunNewPickup = false;
    bool RunNewBond = false;
    bool RunNewWC = false;
    bool ResumeApp = false;

    ctlRunApp* runApp() const { return m_RunApp; }
    ctlRunParams* runParams() const { return m_RunParams; }
    ctlManLoad* manLoad() const { return m_ManLoad; }
    QTabWidget* tabs() const { return m_tabProduction; }
    bool cassetteAutoRun() const { return m_autoRunWC; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void initManLoad();
    void tabChanged(int previous, int current);
    void holderChanged();
    void holderTick();
    void waitIdle(bool eventsBeforeEachTest = false);

    QTabWidget* m_tabProduction = nullptr;
    ctlRunApp* m_RunApp = nullptr;
    ctlManLoad* m_ManLoad = nullptr;
    ctlRunParams* m_RunParams = nullptr;
    int m_currentTab = 0;
    QTimer m_tmrHolder;
    comrt::ComPtr<ISen> m_HolderSen;
    DeviceEventBinding m_holderEvents;
    bool m_autoRunWC = false;
};

}  // namespace telvaro
