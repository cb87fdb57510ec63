#pragma once
// Steps the device property listeners share: a property row built under the top group,
// the row value types handed to the grid control, numbers to and from cell texts.

#include "grids/ctl_flex_grid.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace grids {
class CFlexGridCommander;
class CFlexGridGroup;
}  // namespace grids

namespace telvaro::devicelisteners {

// The property grid's columns, and the row value type of a real number.
constexpr int32_t kNameCol = 1;
constexpr int32_t kValueCol = 2;
constexpr int32_t kUnitsCol = 3;
constexpr int32_t kDoubleType = 2;

// The runtime's text of a number: up to 15 significant digits, the locale's separator.
QString numberText(double value);
// A cell text as a real, in the user's locale or with a point; a text that is no number
// raises RuntimeError 13 "Type mismatch".
double realOf(const std::string& text);

// A child group named caption under top with one appended parameter row: value 1 := value
// (formatted by format, or the default number formatting), value 2 := units.
void addPropertyRow(grids::CFlexGridGroup& top, const QString& caption, const QString& value,
                    const QString& units, const QString& format = {});

// The save walk of the property listeners: each data row from 1 up to lastRow (and below
// the grid's Rows) marked edited (RowData 1) is handed to write with its value text; a row
// whose write answers true is marked written (RowData -1). A write that throws ends the walk.
void saveMarkedRows(grids::FlexGridModel& grid, int32_t lastRow,
                    const std::function<bool(int32_t row, const std::string& text)>& write);

// Hands the collected row value types to the commander's grid control.
void setRowTypes(grids::CFlexGridCommander& commander, const grids::DataTypes& types);

}  // namespace telvaro::devicelisteners
