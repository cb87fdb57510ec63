/*
 * Keeps the state of the device parameters screen and passes the work on a device to mdlFGConfig.
 * Reinit fills the device lists from the configurator and empties the grids; choosing a device
 * fills its two grids, and the pair is then arranged by how many rows each grid has. An edit turns
 * on the tab's Save and Undo, and either of them turns both off again. The bond force has grids
 * but no device list, so it takes its own branch in Reinit, save and undo.
 */
#include "config/config_params_list.h"

#include "config/param_grid_binding.h"
#include "grids/ctl_flex_grid.h"
#include "shell/device_ids.h"
#include "shell/error_box.h"
#include "shell/forms.h"
#include "shell/globals.h"

#include "comrt/variant.h"

namespace telvaro {

namespace {

// Indexed by the tab in fillList, so the order must stay that of kConfigAxes, kConfigSensors and
// kConfigEffectors.
constexpr const char* kFillProcedures[] = {"ctlConfigParamsList.FillAxesCombo", "ctlConfigParamsList.FillSensorsCombo",
                                           "ctlConfigParamsList.FillEffectorsCombo"};

// Guards the array indexes: the fifth tab has no grids, so 4 is refused.
bool validType(int32_t type)
{
    return type >= 0 && type < kGridPairs;
}

// A grid that was not given counts as a title row only, so arranging hides its frame.
int32_t rowsOf(grids::ctlFlexGrid* grid)
{
    return grid ? grid->FlexGrid().Rows() : 1;
}

// Leaves 120 twips free at the left, right and bottom: in a frame 3000 high the grid runs from 240
// to 2880.
void fitGrid(TwipsRect& grid, const TwipsRect& frame)
{
    grid.left = 120;
    grid.top = kGridTopInFrame;
    grid.width = frame.width - 240;
    grid.height = frame.height - 360;
}

}  // namespace

void ArrangeGridPair(GridPairPlace& place, double tabFrameWidth, double tabFrameHeight, int32_t propertyRows,
                     int32_t listRows, bool noList)
{
    const double top = noList ? 240 : 555;
    // In a tab frame 6000 high, a device tab has 4830 for its frames: two filled grids get 2415
    // each, with tops at 555 and 2970. The Bond Force tab does not give up the 315 and has 5145,
    // starting at 240.
    const double available = roundHalfEven(noList ? tabFrameHeight - 480 - 375 : tabFrameHeight - 480 - 315 - 375);
    place.propertyFrame.top = top;
    place.propertyFrame.left = 120;
    place.propertyFrame.width = tabFrameWidth - 240;
    place.listFrame.left = 120;
    place.listFrame.width = tabFrameWidth - 240;
    const bool propertyFilled = propertyRows != 1;
    const bool listFilled = listRows != 1;
    if (propertyFilled) {
        place.propertyVisible = true;
        if (listFilled) {
            place.listVisible = true;
            place.propertyFrame.height = available / 2;
            place.listFrame.height = available / 2;
            place.listFrame.top = place.propertyFrame.top + place.propertyFrame.height;
        } else {
            place.listVisible = false;
            place.propertyFrame.height = available;
        }
    } else {
        place.propertyVisible = false;
        if (listFilled) {
            place.listVisible = true;
            place.listFrame.height = available;
            place.listFrame.top = top;
        } else {
            place.listVisible = false;
        }
    }
    fitGrid(place.propertyGrid, place.propertyFrame);
    fitGrid(place.listGrid, place.listFrame);
}

ConfigParamsList::ConfigParamsList() = default;

ConfigParamsList::~ConfigParamsList()
{
    release();
}

void ConfigParamsList::setGrids(const std::array<grids::ctlFlexGrid*, kGridPairs>& property,
                                const std::array<grids::ctlFlexGrid*, kGridPairs>& list)
{
    m_property = property;
    m_list = list;
}

grids::ctlFlexGrid* ConfigParamsList::GetAddParTable(int32_t type)
{
    return validType(type) ? m_property[size_t(type)] : nullptr;
}

grids::ctlFlexGrid* ConfigParamsList::GetParTable(int32_t type)
{
    return validType(type) ? m_list[size_t(type)] : nullptr;
}

// Must run before Reinit: without the configurator kept here, each device list ends in the error
// box and stays empty.
void ConfigParamsList::Init(comrt::ComPtr<ILLDConfigurator> config)
{
    m_initialized = true;
    mdlFGConfig::InitConfigGrids();
    m_config = std::move(config);
}

void ConfigParamsList::release()
{
    m_config.reset();
}

void ConfigParamsList::fillList(int32_t tab)
{
    DeviceTabState& state = m_tabs[size_t(tab)];
    // Cleared outside the trap, so a failing call cannot leave the previous devices on show. The
    // selection goes too, because it is an index into these items.
    state.items.clear();
    state.selected = -1;
    trapErrors(kFillProcedures[tab], [&] {
        if (!m_config) throw objectNotSet("ILLDConfigurator");
        comrt::Variant list;
        switch (tab) {
        case kConfigAxes: check(m_config->GetAllAxesID(list.put()), "ILLDConfigurator.GetAllAxesID"); break;
        case kConfigSensors: check(m_config->GetAllSensorsID(list.put()), "ILLDConfigurator.GetAllSensorsID"); break;
        default: check(m_config->GetAllEffectorsID(list.put()), "ILLDConfigurator.GetAllEffectorsID"); break;
        }
        for (int32_t id : deviceIds(*list.get())) {
            comrt::Bstr name;
            check(m_config->get_objectName(static_cast<enLLDObj>(id), name.put()), "ILLDConfigurator.objectName");
            state.items.push_back({QString::fromStdString(name.utf8()), id});
        }
        state.buttonsEnabled = false;
    });
}

void ConfigParamsList::cutToTitle(int32_t tab)
{
    // One row is what ArrangeGridPair takes as empty, so the next arrangePair hides both frames.
    for (grids::ctlFlexGrid* grid : {m_property[size_t(tab)], m_list[size_t(tab)]})
        if (grid) grid->FlexGrid().setRows(1);
}

void ConfigParamsList::Reinit()
{
    for (int32_t tab : {kConfigAxes, kConfigSensors, kConfigEffectors})
        fillList(tab);
    for (int32_t tab : {kConfigAxes, kConfigEffectors, kConfigSensors}) {
        cutToTitle(tab);
        arrangePair(tab);
    }
    cutToTitle(kConfigBondForce);
    // The force is shown before its pair is arranged, since arranging reads the row counts of that
    // moment.
    mdlFGConfig::ShowForce();
    arrangePair(kConfigBondForce);
    m_tabs[kConfigBondForce].buttonsEnabled = false;
    // Checked last and outside a trap: without a bond head the error reaches the caller after the
    // lists and grids have been reset.
    if (!g_BHead) throw objectNotSet("g_BHead");
    VARIANT_BOOL disabled = VARIANT_FALSE;
    check(g_BHead->get_DisableHeadTimeout(&disabled), "IBHead.DisableHeadTimeout");
    // VARIANT_TRUE is -1, so the test is against VARIANT_FALSE and not against 1.
    m_headTimeoutDisabled = disabled != VARIANT_FALSE;
}

void ConfigParamsList::choose(int32_t tab, int index)
{
    if (tab < kConfigAxes || tab > kConfigEffectors) return;
    DeviceTabState& state = m_tabs[size_t(tab)];
    if (index < 0 || index >= int(state.items.size())) return;
    state.selected = index;
    const int32_t id = state.items[size_t(index)].id;
    switch (tab) {
    case kConfigAxes: mdlFGConfig::ShowAxis(id); break;
    case kConfigSensors: mdlFGConfig::ShowSensor(id); break;
    default: mdlFGConfig::ShowEffector(id); break;
    }
    // Has to follow the Show call, because the new row counts decide which frames appear and how
    // the height is split.
    arrangePair(tab);
}

void ConfigParamsList::gridChanged(int32_t tab)
{
    if (validType(tab)) m_tabs[size_t(tab)].buttonsEnabled = true;
}

void ConfigParamsList::save(int32_t tab)
{
    if (!validType(tab)) return;
    DeviceTabState& state = m_tabs[size_t(tab)];
    // Handled before the selection test: this tab never gets a chosen device, so its selected
    // stays -1 and the save would end there.
    if (tab == kConfigBondForce) {
        if (grids::ctlFlexGrid* grid = GetParTable(tab)) grid->ChangeData();
        mdlFGConfig::SaveForce();
        state.buttonsEnabled = false;
        return;
    }
    if (state.selected < 0) return;
    if (grids::ctlFlexGrid* grid = GetParTable(tab)) grid->ChangeData();
    const int32_t id = state.items[size_t(state.selected)].id;
    switch (tab) {
    case kConfigAxes: mdlFGConfig::SaveAxis(id); break;
    case kConfigSensors: mdlFGConfig::SaveSensor(id); break;
    default: mdlFGConfig::SaveEffector(id); break;
    }
    state.buttonsEnabled = false;
}

void ConfigParamsList::undo(int32_t tab)
{
    if (!validType(tab)) return;
    DeviceTabState& state = m_tabs[size_t(tab)];
    // Before the selection test for the same reason as in save.
    if (tab == kConfigBondForce) {
        mdlFGConfig::UndoForce();
        state.buttonsEnabled = false;
        return;
    }
    if (state.selected < 0) return;
    const int32_t id = state.items[size_t(state.selected)].id;
    switch (tab) {
    case kConfigAxes: mdlFGConfig::UndoAxis(id); break;
    case kConfigSensors: mdlFGConfig::UndoSensor(id); break;
    default: mdlFGConfig::UndoEffector(id); break;
    }
    state.buttonsEnabled = false;
}

void ConfigParamsList::setHeadTimeoutDisabled(bool disabled)
{
    trapErrors("ctlConfigParamsList.chkDisable_Click", [&] {
        if (!g_BHead) throw objectNotSet("g_BHead");
        check(g_BHead->put_DisableHeadTimeout(disabled ? VARIANT_TRUE : VARIANT_FALSE), "IBHead.DisableHeadTimeout");
        // Set only after the bond head took the value, so a failed write leaves the last known
        // state in headTimeoutDisabled.
        m_headTimeoutDisabled = disabled;
    });
}

void ConfigParamsList::selectTab(int tab)
{
    // Checked against kConfigTabs and not kGridPairs, since the tab without grids can be shown
    // too. Other values keep the current tab.
    if (tab >= 0 && tab < kConfigTabs) m_currentTab = tab;
}

// The size is kept so that Reinit and choose can place frames without the form. Call it before
// them: until then the size is 0 and the height left on a device tab comes out as -1170.
void ConfigParamsList::arrangePairs(double tabFrameWidth, double tabFrameHeight)
{
    m_frameWidth = tabFrameWidth;
    m_frameHeight = tabFrameHeight;
    for (int32_t tab : {kConfigEffectors, kConfigAxes, kConfigSensors, kConfigBondForce})
        arrangePair(tab);
}

void ConfigParamsList::arrangePair(int32_t tab)
{
    if (!validType(tab)) return;
    ArrangeGridPair(m_tabs[size_t(tab)].place, m_frameWidth, m_frameHeight, rowsOf(m_property[size_t(tab)]),
                    rowsOf(m_list[size_t(tab)]), tab == kConfigBondForce);
}

}  // namespace telvaro
