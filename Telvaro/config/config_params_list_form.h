#pragma once
// ctlConfigParamsList: the device parameters screen ("Parameters"). Tabs "Axes", "Sensors"
// and "Effectors" choose a device from a list and show its properties (upper frame) and
// its general parameter list (lower frame); "Bond Force" shows the force limits and the
// calibration list; "Special functions" holds the bond head's time-out switch. The widgets
// follow ConfigParamsList, which does the work with mdlFGConfig.
//
//   auto* screen = new ctlConfigParamsList(workArea);   // the main window's ctlConfigParams
//   screen->Init(config);                                // once
//   screen->Reinit();                                    // every showing

#include "config/config_params_list.h"
#include "shell/work_area.h"

#include <QWidget>

#include <array>

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;
class QTabBar;

namespace grids {
class ctlFlexGrid;
}

namespace telvaro {

class ctlConfigParamsList final : public QWidget, public ScreenMembers {
    Q_OBJECT
public:
    explicit ctlConfigParamsList(QWidget* parent = nullptr);
    ~ctlConfigParamsList() override;

    bool Initialized() const { return m_logic.Initialized(); }
    grids::ctlFlexGrid* GetAddParTable(int32_t type) { return m_logic.GetAddParTable(type); }
    grids::ctlFlexGrid* GetParTable(int32_t type) { return m_logic.GetParTable(type); }
    // Refills the screen from the server; failures reach the caller (RuntimeError).
    // Nothing before Init.
    void Reinit();
    // First initialisation; failures reach the caller.
    void Init(comrt::ComPtr<ILLDConfigurator> config);
    void Enabled(bool enabled);
    QWidget* Controls() { return this; }
    // Places everything by the control's size; nothing before Init.
    void ArrangeControls();

    const ConfigParamsList& logic() const { return m_logic; }

    // ScreenMembers: "Init" (argument "LLDConfig": the server's configurator), "Reinit";
    // the flag "Initialized".
    void callMember(std::string_view member, std::string_view argument) override;
    bool readFlag(std::string_view member) override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct PairWidgets {
        QWidget* page = nullptr;
        QLabel* name = nullptr;        // none on Bond Force
        QComboBox* list = nullptr;     // none on Bond Force
        QGroupBox* upper = nullptr;    // the property grid's frame
        QGroupBox* lower = nullptr;    // the parameter-list grid's frame
        grids::ctlFlexGrid* propertyGrid = nullptr;
        grids::ctlFlexGrid* listGrid = nullptr;
        QPushButton* save = nullptr;
        QPushButton* undo = nullptr;
    };

    void buildPair(int32_t tab);
    void selectTab(int index);
    // The tab's widgets as its state stands; withItems: the list's items too.
    void showPair(int32_t tab, bool withItems);
    void showAll(bool withItems);

    ConfigParamsList m_logic;
    bool m_showing = false;  // the program sets the widgets: their reactions wait

    QFrame* m_frameConfig;
    QLabel* m_title;
    QFrame* m_tabBody;
    QTabBar* m_tabs;
    std::array<QGroupBox*, kConfigTabs> m_frames{};
    std::array<PairWidgets, kGridPairs> m_pairs;
    QCheckBox* m_disable = nullptr;
};

}  // namespace telvaro
