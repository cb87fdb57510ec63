#pragma once
// The property grids of a sensor and of an effector on the device parameters screen. The
// grid shows one row per property of the device (name, value, units) under one group; an
// edit only marks its row (RowData 1) and sets Edited, and the screen's Save writes the
// marked rows to the device (marking them -1). Switching the type cell between "Analog" and
// "Digital" shows or hides the analog-only rows through the screen's type-switch handler,
// which calls back AddParam (with the device it shows) or RemoveParam.
//
//   CSensorFGListener listener;            // one per program run
//   control.InitListener(&listener);
//   commander.Init(control, {"Parameter Group", "Parameter Name", "Value", "Units"}, {0, 27, 8, 8}, 1, 0);
//   listener.SetTypeSwitchHandler([&](bool analog) { analog ? SensorAnalog() : SensorDigital(); });
//   listener.FillGridBody(commander, sensor);
//   ... edits ...
//   listener.SaveAddParams(commander, sensor);
//
// Fill, commit, AddParam and Save trap failures into the error box and end there.

#include "grids/flex_grid_listener.h"

#include "com/devoziv_lib.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace grids {
class CFlexGridCommander;
class FlexGridModel;
}  // namespace grids

namespace telvaro {

// Edit marks kept in a data row's RowData.
inline constexpr int32_t kRowNotEdited = 0;
inline constexpr int32_t kRowEdited = 1;
inline constexpr int32_t kRowWritten = -1;

inline constexpr const char* kAnalogText = "Analog";
inline constexpr const char* kDigitalText = "Digital";
inline constexpr const char* kMinMaxMessage = "Maximum value must be lager than the minimum value.";

// What an editor request needs to know of one data row.
struct GridRowInfo {
    std::string Name;
    bool HasList = false;
    int32_t DataType = 0;  // ParameterType
    std::string ListValues;  // choices separated by "|"
};

// The screen's answer to a type cell switched to "Analog" (true) or "Digital" (false): it
// calls back AddParam with the device it shows, or RemoveParam.
using TypeSwitchHandler = std::function<void(bool analog)>;

class CSensorFGListener final : public grids::IFlexGridListener {
public:
    CSensorFGListener() = default;
    CSensorFGListener(const CSensorFGListener&) = delete;
    CSensorFGListener& operator=(const CSensorFGListener&) = delete;

    void OnDataChangeRequest(grids::FlexGridModel& grid, grids::FlexGridTextEditor& textEditor,
                             grids::FlexGridListEditor& listEditor) override;
    void OnDataChanged(grids::FlexGridModel& grid) override;
    void OnRawSelectionChanged(grids::FlexGridModel& grid) override;

    // Writes the rows marked edited; nothing before the first edit.
    void SaveAddParams(grids::CFlexGridCommander& commander, ISen* sensor);
    // Shows rows 2 to 5 with the sensor's stored values (marks unchanged).
    void AddParam(grids::FlexGridModel& grid, ISen* sensor);
    // Hides rows 2 to 5.
    void RemoveParam(grids::CFlexGridCommander& commander);
    // Rebuilds every row from the sensor (marks 0).
    void FillGridBody(grids::CFlexGridCommander& commander, ISen* sensor);

    bool Edited() const { return m_edited; }
    const GridRowInfo& RowInfo(int32_t row) const { return m_rowInfo.at(size_t(row)); }
    void SetTypeSwitchHandler(TypeSwitchHandler handler) { m_typeSwitch = std::move(handler); }

private:
    bool m_edited = false;
    std::array<GridRowInfo, 6> m_rowInfo{};  // index = data row (0 unused)
    TypeSwitchHandler m_typeSwitch;
};

class CEffectorFGListener final : public grids::IFlexGridListener {
public:
    CEffectorFGListener() = default;
    CEffectorFGListener(const CEffectorFGListener&) = delete;
    CEffectorFGListener& operator=(const CEffectorFGListener&) = delete;

    void OnDataChangeRequest(grids::FlexGridModel& grid, grids::FlexGridTextEditor& textEditor,
                             grids::FlexGridListEditor& listEditor) override;
    void OnDataChanged(grids::FlexGridModel& grid) override;
    void OnRawSelectionChanged(grids::FlexGridModel& grid) override;

    // Writes the rows marked edited, rows 4 and 5 after the range check; nothing before
    // the first edit.
    void SaveAddParams(grids::CFlexGridCommander& commander, IEff* effector);
    // Rebuilds every row from the effector (marks 0).
    void FillGridBody(grids::CFlexGridCommander& commander, IEff* effector);
    // Shows rows 4 and 5 with the effector's stored values (marks unchanged).
    void AddParam(grids::FlexGridModel& grid, IEff* effector);
    // Hides rows 4 and 5.
    void RemoveParam(grids::CFlexGridCommander& commander);

    bool Edited() const { return m_edited; }
    const GridRowInfo& RowInfo(int32_t row) const { return m_rowInfo.at(size_t(row)); }
    void SetTypeSwitchHandler(TypeSwitchHandler handler) { m_typeSwitch = std::move(handler); }

private:
    bool m_edited = false;
    std::array<GridRowInfo, 6> m_rowInfo{};
    TypeSwitchHandler m_typeSwitch;
};

}  // namespace telvaro
