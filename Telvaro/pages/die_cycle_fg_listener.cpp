#include "pages/die_cycle_fg_listener.h"

#include "grids/ctl_flex_grid.h"
#include "grids/flex_grid_model.h"
#include "programming/programming_faces.h"
#include "shell/error_box.h"
#include "shell/globals.h"

#include "win/notify.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>

namespace telvaro {

namespace {

constexpr int32_t kNameCol = 1;
constexpr int32_t kValueCol = 2;
constexpr int16_t kCycleGrid = 7;

constexpr const char* kEnable = "Enable";
constexpr const char* kDisable = "Disable";

constexpr const char* kPickPlace = "Pick & Place";
constexpr const char* kPrePickupAlign = "Pre-Pickup Align";
constexpr const char* kFlipper = "Flipper";
constexpr const char* kFluxer = "Fluxer";
constexpr const char* kFlipChip = "High Accuracy Flip Chip";
constexpr const char* kFailure = "In Case of Failure";
constexpr const char* kSintering = "Silver Sintering";
constexpr const char* kPrecising = "Precising";
constexpr const char* kUlc = "ULC";
constexpr const char* kTheta = "ULC Accurate Theta";
constexpr const char* kTolerance = "ULC Accurate Theta Tolerance";
constexpr const char* kInspection = "Post-Bond Inspection";
constexpr const char* kLatency = "Post-Bond Inspection Latency";
constexpr const char* kWriteTo = "Post-Bond Inspection Write To";
constexpr const char* kFileName = "Post-Bond Inspection File Name";
constexpr const char* kWriteToFile = "Write to File";
constexpr const char* kWriteToLog = "Write to Log";

bool isOneOf(std::string_view name, std::initializer_list<const char*> names)
{
    return std::any_of(names.begin(), names.end(), [&](const char* n) { return name == n; });
}

bool equipmentFlag(HRESULT (IEquipment::*get)(VARIANT_BOOL*), const char* call)
{
    if (!g_Equipment) throw RuntimeError(91, "Object variable not set", "g_Equipment");
    VARIANT_BOOL value = VARIANT_FALSE;
    check((g_Equipment.get()->*get)(&value), call);
    return value != VARIANT_FALSE;
}

bool dispensingMachine() { return equipmentFlag(&IEquipment::get_DispensingMachine, "IEquipment::DispensingMachine"); }
bool ulcExists() { return equipmentFlag(&IEquipment::get_ULCexists, "IEquipment::ULCexists"); }
bool preciserEnabled() { return equipmentFlag(&IEquipment::get_PreciserEnabled, "IEquipment::PreciserEnabled"); }

// The inner grid of the die page's cycle grid.
grids::FlexGridModel& cycleGrid()
{
    IProgrammingScreen* screen = programmingScreen();
    grids::ctlFlexGrid* control = screen ? screen->GetDieFlexGrid(kCycleGrid) : nullptr;
    if (!control) throw RuntimeError(91, "Object variable not set", "GetDieFlexGrid");
    return control->FlexGrid();
}

}  // namespace

std::string CDieCycleFGListener::valueOf(const char* name) const
{
    auto parameter = grids::findParameter(m_ParList.get(), name);
    if (!parameter) throw RuntimeError(91, "Object variable not set", name);
    return grids::parameterValue(parameter.get());
}

void CDieCycleFGListener::setRow(const char* name, bool enabled, grids::FlexGridModel& grid)
{
    auto parameter = grids::findParameter(m_ParList.get(), name);
    const int32_t row = grids::findNamedRow(grid, name);
    if (parameter && row > 0) grids::EnableRow(enabled, parameter.get(), grid, row);
}

void CDieCycleFGListener::SetParamList(IParams* list)
{
    trapErrors("CDieCycleFGListener.SetParamList", [&] {
        m_ParList = comrt::ComPtr<IParams>(list);
        grids::BuildRowMap(m_RowMap, m_ParList.get());
        if (!m_ParList) return;
        applyRowRules(cycleGrid());
    });
}

void CDieCycleFGListener::applyRowRules(grids::FlexGridModel& grid)
{
    IParams* list = m_ParList.get();
    const bool sintering = equipmentFlag(&IEquipment::get_SilverSinteringEnabled, "IEquipment::SilverSinteringEnabled");
    const bool bonder = !dispensingMachine();
    const bool ulc = ulcExists();
    if (grid.Cols() <= kValueCol) return;

    // The controlling rows stand above the rows they control: their state is taken as the
    // walk passes them.
    bool ulcOn = false;
    bool inspectionOn = false;
    for (int32_t r = 1; r < grid.Rows(); ++r) {
        const std::string name = grid.TextMatrix(r, kNameCol);
        auto parameter = grids::findParameter(list, name);
        if (!parameter) continue;
        const auto set = [&](bool enabled) { grids::EnableRow(enabled, parameter.get(), grid, r); };
        if (isOneOf(name, {kPickPlace, kPrePickupAlign, kFlipper, kFluxer, kFlipChip, kFailure})) {
            set(bonder);
        } else if (name == kSintering) {
            set(sintering);
        } else if (name == kPrecising) {
            set(preciserEnabled());
        } else if (name == kUlc) {
            ulcOn = grids::parameterValue(parameter.get()) == kEnable && bonder;
            set(bonder);
        } else if (name == kTheta || name == kTolerance) {
            set(ulcOn);
        } else if (name == kInspection) {
            inspectionOn = grids::parameterValue(parameter.get()) == kEnable;
        } else if (name == kLatency || name == kWriteTo) {
            set(valueOf(kInspection) == kEnable);
        } else if (name == kFileName) {
            set(valueOf(kWriteTo) == kWriteToFile && inspectionOn);
        }
    }
    if (!bonder) return;
    // The up-looking camera's own steps follow the camera.
    for (int32_t r = 1; r < grid.Rows(); ++r) {
        const std::string name = grid.TextMatrix(r, kNameCol);
        if (name != kUlc && name != kFlipChip) continue;
        if (auto parameter = grids::findParameter(list, name)) grids::EnableRow(ulc, parameter.get(), grid, r);
    }
}

bool CDieCycleFGListener::refused(const std::string& name) const
{
    if (dispensingMachine()) {
        if (isOneOf(name, {kFailure, kFlipChip, kTheta, kUlc, kFluxer, kFlipper, kPrePickupAlign, kPickPlace}))
            return true;
    } else if (!ulcExists() && isOneOf(name, {kFlipChip, kUlc})) {
        return true;
    }
    if (isOneOf(name, {kTolerance, kTheta}) && valueOf(kUlc) != kEnable) return true;
    if (isOneOf(name, {kWriteTo, kFileName, kLatency}) && valueOf(kInspection) == kDisable) return true;
    if (name == kFileName && valueOf(kWriteTo) == kWriteToLog) return true;
    return false;
}

void CDieCycleFGListener::OnDataChangeRequest(grids::FlexGridModel& grid, grids::FlexGridTextEditor& textEditor,
                                              grids::FlexGridListEditor& listEditor)
{
    trapErrors("CDieCycleFGListener.OnDataChangeRequest", [&] {
        if (auto parameter = grids::GetRowParameter(m_ParList.get(), m_RowMap, grid.Row()))
            if (refused(grids::parameterName(parameter.get()))) return;
        grids::PrepareEditor(m_ParList.get(), m_RowMap, m_OldValue, grid, textEditor, listEditor);
    });
}

void CDieCycleFGListener::OnDataChanged(grids::FlexGridModel& grid)
{
    trapErrors("CDieCycleFGListener.OnDataChanged", [&] {
        grids::ApplyEdit(m_ParList.get(), m_RowMap, m_OldValue, grid);
        auto parameter = grids::GetRowParameter(m_ParList.get(), m_RowMap, grid.Row());
        if (parameter) applyChangeRules(parameter.get(), grid);
    });
}

void CDieCycleFGListener::applyChangeRules(IParameter* parameter, grids::FlexGridModel& grid)
{
    const std::string name = grids::parameterName(parameter);
    const auto value = [&] { return grids::parameterValue(parameter); };

    if (name == kPrePickupAlign && value() != "DLC" && value() != kDisable) {
        // No second camera on this machine: the choice is taken back.
        MsgBox(kSecondCameraMessage, MB_OK | MB_ICONEXCLAMATION);
        if (const int32_t row = grids::findNamedRow(grid, name); row > 0) grid.setTextMatrix(row, kValueCol, m_OldValue);
        grids::setParameterValue(parameter, m_OldValue);
    }
    if (name == kUlc && value() != kEnable) {
        if (auto theta = grids::findParameter(m_ParList.get(), kTheta)) {
            grids::setParameterValue(theta.get(), kDisable);
            grids::CopyValueToRow(theta.get(), grid);
        }
    }
    if (name == kInspection) {
        setRow(kLatency, value() != kDisable, grid);
        setRow(kWriteTo, value() != kDisable, grid);
        setRow(kFileName, value() == kEnable && valueOf(kWriteTo) == kWriteToFile, grid);
    }
    if (name == kWriteTo) setRow(kFileName, value() == kWriteToFile && valueOf(kInspection) == kEnable, grid);
    if (name == kUlc) {
        setRow(kTheta, value() == kEnable, grid);
        setRow(kTolerance, value() == kEnable && valueOf(kTheta) == kEnable, grid);
    }
    if (name == kTheta) setRow(kTolerance, value() == kEnable, grid);
    if (isOneOf(name, {kFlipper, kFluxer, kPrecising}) && preciserEnabled()) preciserCheck(name, value());
}

// The preciser cannot run in one cycle with the flipper or the fluxer: the page's unsaved
// edits are undone.
void CDieCycleFGListener::preciserCheck(const std::string& name, const std::string& value)
{
    bool preciser = false, flipper = false, fluxer = false;
    if (name == kPrecising && value == kEnable) {
        preciser = true;
        flipper = valueOf(kFlipper) == kEnable;
        fluxer = valueOf(kFluxer) != kDisable;
    } else if (name == kFlipper && value == kEnable) {
        flipper = true;
        preciser = valueOf(kPrecising) == kEnable;
        fluxer = valueOf(kFluxer) != kDisable;
    } else if (name == kFluxer && value != kDisable) {
        fluxer = true;
        flipper = valueOf(kFlipper) == kEnable;
        preciser = valueOf(kPrecising) == kEnable;
    }
    if (preciser && (flipper || fluxer)) {
        MsgBox(kPreciserConflictMessage, MB_OK | MB_ICONEXCLAMATION);
        if (m_undoPage) m_undoPage();
    }
}

void CDieCycleFGListener::OnRawSelectionChanged(grids::FlexGridModel&) {}

}  // namespace telvaro
