#pragma once
// One data row of a parameter table: reads and writes its value cells, counted from the
// column of its group (value 0 is the group's own column).

#include "flex_grid_model.h"

#include <QString>

#include <cstdint>
#include <memory>

struct IParameter;

namespace grids {

class CFlexGridGroup;

// A number with decimals shown with four significant decimals after its leading zeros
// (1.23456 -> 1.2346, 0.000123456 -> 0.0001235, 2.50 -> 2.5); whole numbers, texts that
// are no number and numbers beyond the 32-bit range come back unchanged.
QString FormatNumber(const QString& text);
// value formatted with a pattern of "0" and "#" digits ("0.00", "#0.###"); a value that is
// no number comes back unchanged.
QString FormatWithPattern(const QString& value, const QString& pattern);

class CFlexGridParameter {
public:
    void Init(FlexGridModel& grid, int32_t row, int32_t column, CFlexGridGroup& group, int32_t placeState);
    int32_t GetParameterRow() const { return m_row; }
    // False (and nothing written) when the value's column lies beyond the last column.
    bool SetValue(int32_t valIndex, const QString& value, const QString& format = {});
    QString GetValue(int32_t valIndex) const;
    bool SetBackColorValue(int32_t valIndex, Colour colour);
    bool SetForeColorValue(int32_t valIndex, Colour colour);
    void ClearData();
    void RemoveRow();

private:
    bool hasColumn(int32_t valIndex) const;

    FlexGridModel* m_grid = nullptr;
    int32_t m_row = 0;
    int32_t m_column = 0;
};

// Whether the parameter's value reads "Enable" (case-sensitive).
bool IsParameterEnabled(IParameter* parameter);

}  // namespace grids
