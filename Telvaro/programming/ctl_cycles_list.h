#pragma once
// ctlCyclesList, "Bond Sites": the bonding cycle list of the run screen over the grid
// control's model and view, with "Select All", "Clear", "GoTo", "Search", "Next" and
// "Previous". It handles the controller's ApplicationStarted and ApplicationStopped
// events itself once Init gave it the controller.
//
// Embedding (the run screen's CyclesList):
//
//   auto* cycles = new telvaro::ctlCyclesList(runTab);
//   cycles->setObjectName("CyclesList");
//   cycles->hide();
//   // new material used by the host: a hook, or a Q_INVOKABLE bool GetBondMaterialUsedFlag()
//   // of an ancestor widget found by name
//   cycles->GetBondMaterialUsedFlag = [this] { return m_newMaterial; };
//   BuildCycleSequence ...; cycles->Reinit(); cycles->Init(g_AppController.get(), newMaterial);
//   cycles->SetStartCycle();            // right before run()
//   cycles->StartNewSycle();            // on each NewCycleStarts while shown

#include "programming/cycles_list.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>

class QGroupBox;
class QPushButton;

namespace grids {
class FlexGridView;
}

namespace telvaro {

class frmSearch;

class ctlCyclesList final : public QWidget {
    Q_OBJECT
public:
    explicit ctlCyclesList(QWidget* parent = nullptr);
    ~ctlCyclesList() override;

    // The host's public operations.
    void Init(IAppController* controller, bool bNew);
    void Reinit() { m_list.Reinit(); }
    void SetNewBondMaterial(bool bNew) { m_list.SetNewBondMaterial(bNew); }
    void SetStartCycle() { m_list.SetStartCycle(); }
    void StartNewSycle() { m_list.StartNewSycle(); }

    // New bond material used by the host; without it the control asks the nearest ancestor
    // that has an invokable GetBondMaterialUsedFlag.
    std::function<bool()> GetBondMaterialUsedFlag;

    CyclesList& list() { return m_list; }
    grids::FlexGridModel& grid() { return m_grid; }
    grids::FlexGridView* view() const { return m_view; }
    // The search form while it is open.
    frmSearch* searchForm() const { return m_search; }

    // The controller's events (also reached through the control's own sink).
    void m_AppController_ApplicationStarted() { m_list.ApplicationStarted(); }
    void m_AppController_ApplicationStopped() { m_list.ApplicationStopped(); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ArrangeControls();
    void setAllEnabled(bool enabled);
    void cmdSearch_Click();
    bool hostBondMaterialUsedFlag() const;
    void subscribe(IAppController* controller);
    void unsubscribe();

    grids::FlexGridModel m_grid;
    CyclesList m_list;
    QGroupBox* m_frame;
    grids::FlexGridView* m_view;
    std::array<QPushButton*, 6> m_buttons{};
    QPointer<frmSearch> m_search;
    comrt::ComPtr<IAppController> m_subscribed;
    comrt::ComPtr<IUnknown> m_sink;
    uint32_t m_cookie = 0;
};

}  // namespace telvaro
