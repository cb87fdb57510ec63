#pragma once
// The device parameters screen without widgets: the device lists of the Axes, Sensors and
// Effectors tabs (display name and enLLDObj identifier, in the server's order), the chosen
// device, each tab's Save and Undo, the places of each tab's two grid frames, and the bond
// head's time-out switch. Showing, saving and undoing a device go through mdlFGConfig; the
// eight grids are the form's (setGrids).
//
//   ConfigParamsList screen;
//   screen.setGrids(propertyGrids, listGrids);
//   screen.Init(config);                   // grids bound, the configurator kept
//   screen.arrangePairs(width, height);    // the tab frames' size
//   screen.Reinit();                       // lists filled, frames hidden
//   screen.choose(kConfigAxes, 2);         // head X: both grids filled, frames placed
//   ... edits (gridChanged) ...
//   screen.save(kConfigAxes);
//
// Places and sizes are in twips. Init and Reinit trap nothing: a failure reaches the caller
// (RuntimeError). A device list that fails to fill shows the error box and keeps the items
// added so far.

#include "config/fg_config.h"

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

namespace telvaro {

inline constexpr int kConfigTabs = 5;   // Axes, Sensors, Effectors, Bond Force, Special functions
inline constexpr int kGridPairs = 4;

struct TwipsRect {
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
};

// The two frames of a tab and the grids inside them.
struct GridPairPlace {
    bool propertyVisible = false;
    bool listVisible = false;
    TwipsRect propertyFrame;
    TwipsRect listFrame;
    TwipsRect propertyGrid;  // inside its frame
    TwipsRect listGrid;
};

// The grid's top inside its frame (below the caption).
inline constexpr double kGridTopInFrame = 240;

// Places the frames of one tab inside a tab frame of the given size; an empty grid has the
// title row only (rows 1). noList: the Bond Force tab, which has no device list above.
// Places of hidden frames are kept from before.
void ArrangeGridPair(GridPairPlace& place, double tabFrameWidth, double tabFrameHeight, int32_t propertyRows,
                     int32_t listRows, bool noList);

struct DeviceItem {
    QString name;
    int32_t id = 0;
};

struct DeviceTabState {
    std::vector<DeviceItem> items;
    int selected = -1;             // no item
    bool buttonsEnabled = false;   // Save and Undo
    GridPairPlace place;
};

class ConfigParamsList final : public ConfigParamsTables {
public:
    ConfigParamsList();
    ~ConfigParamsList();
    ConfigParamsList(const ConfigParamsList&) = delete;
    ConfigParamsList& operator=(const ConfigParamsList&) = delete;

    // The form's grids, by ConfigTableType.
    void setGrids(const std::array<grids::ctlFlexGrid*, kGridPairs>& property,
                  const std::array<grids::ctlFlexGrid*, kGridPairs>& list);

    bool Initialized() const { return m_initialized; }
    // The property grid of a kind; none outside 0-3.
    grids::ctlFlexGrid* GetAddParTable(int32_t type) override;
    // The parameter-list grid of a kind; none outside 0-3.
    grids::ctlFlexGrid* GetParTable(int32_t type) override;
    // First use: Initialized, the grids bound (mdlFGConfig), the configurator kept. The
    // form lays itself out and runs Reinit next.
    void Init(comrt::ComPtr<ILLDConfigurator> config);
    // Lists refilled (nothing chosen, Save and Undo off), every grid cut to its title row,
    // the bond force shown again, the time-out box read from the server.
    void Reinit();
    // Drops the configurator (the end of the control).
    void release();

    // A click on a device list: the device's grids filled and the pair placed again.
    void choose(int32_t tab, int index);
    // A DataChanged of either grid of the tab: its Save and Undo on.
    void gridChanged(int32_t tab);
    // Save and Undo of a tab (nothing on a device tab without a chosen device); both
    // buttons off afterwards.
    void save(int32_t tab);
    void undo(int32_t tab);
    // The time-out box clicked: written to the bond head at once.
    void setHeadTimeoutDisabled(bool disabled);
    bool headTimeoutDisabled() const { return m_headTimeoutDisabled; }

    // The tab shown (0-4).
    int currentTab() const { return m_currentTab; }
    void selectTab(int tab);

    // Places every tab's pair inside tab frames of this size (also kept for choose).
    void arrangePairs(double tabFrameWidth, double tabFrameHeight);
    void arrangePair(int32_t tab);

    const DeviceTabState& tab(int32_t tab) const { return m_tabs.at(size_t(tab)); }

private:
    void fillList(int32_t tab);
    void cutToTitle(int32_t tab);

    bool m_initialized = false;
    comrt::ComPtr<ILLDConfigurator> m_config;
    std::array<grids::ctlFlexGrid*, kGridPairs> m_property{};
    std::array<grids::ctlFlexGrid*, kGridPairs> m_list{};
    std::array<DeviceTabState, kGridPairs> m_tabs;
    bool m_headTimeoutDisabled = false;
    int m_currentTab = 0;
    double m_frameWidth = 0;
    double m_frameHeight = 0;
};

}  // namespace telvaro
