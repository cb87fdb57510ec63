/*
 * Writes and reads the value cells of one table row, shortening number texts on the way in. Init
 * binds the object to a grid, row and base column; until then the setters return false and
 * GetValue gives an empty text. Cell access goes through hasColumn, so an index outside the grid
 * is refused before the model can throw.
 */
#include "flex_grid_parameter.h"

#include "flex_grid_group.h"

#include "com/devoziv_lib.h"
#include "comrt/variant.h"

#include <QLocale>

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace grids {

namespace {

std::optional<double> plainNumber(const QString& text)
{
    const std::string s = text.trimmed().toStdString();
    double value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // The whole trimmed text must be the number: "12 mm" stops before the end and gives nothing.
    // The finite test is needed because from_chars also accepts "inf" and "nan".
    if (s.empty() || ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

QString withoutTrailingZeros(QString text, int keepDecimals)
{
    const auto point = text.indexOf('.');
    if (point < 0) return text;
    while (text.size() - point - 1 > keepDecimals && text.endsWith('0')) text.chop(1);
    if (text.endsWith('.')) text.chop(1);
    return text;
}

}  // namespace

QString FormatNumber(const QString& text)
{
    const auto plain = plainNumber(text);
    bool ok = false;
    const double local = QLocale().toDouble(text, &ok);
    // The locale must read the same value: where '.' groups thousands, "1.234" means 1234 and is
    // left alone.
    if (!plain || !ok || local != *plain) return text;
    const double value = *plain;
    if (value == std::trunc(value)) return text;
    if (std::fabs(value) > double(std::numeric_limits<int32_t>::max())) return text;
    const auto point = text.indexOf('.');
    if (point < 0) return text;
    int zeros = 0;
    while (point + 1 + zeros < text.size() && text[point + 1 + zeros] == '0') ++zeros;
    // Zeros after the point add decimals: 12.00345678 has two, so six decimals give 12.003457.
    // 1.99999 rounds to 2.0000 and ends as "2".
    return withoutTrailingZeros(QString::number(value, 'f', 4 + zeros), 0);
}

QString FormatWithPattern(const QString& value, const QString& pattern)
{
    const auto number = plainNumber(value);
    if (!number) return value;
    const auto point = pattern.indexOf('.');
    int decimals = 0;
    int required = 0;
    if (point >= 0)
        for (auto i = point + 1; i < pattern.size() && (pattern[i] == '0' || pattern[i] == '#'); ++i) {
            ++decimals;
            if (pattern[i] == '0') required = decimals;
        }
    // With "0.0#", decimals is 2 and required is 1, so 2 becomes "2.0" and 2.25 stays "2.25". A
    // pattern without a point rounds to a whole number.
    return withoutTrailingZeros(QString::number(*number, 'f', decimals), required);
}

void CFlexGridParameter::Init(FlexGridModel& grid, int32_t row, int32_t column, CFlexGridGroup& group,
                              int32_t placeState)
{
    m_grid = &grid;
    m_row = row;
    m_column = column;
    group.AddRow(placeState, row);
}

bool CFlexGridParameter::hasColumn(int32_t valIndex) const
{
    const int32_t col = m_column + valIndex;
    return m_grid && col >= 0 && col < m_grid->Cols() && m_row >= 0 && m_row < m_grid->Rows();
}

bool CFlexGridParameter::SetValue(int32_t valIndex, const QString& value, const QString& format)
{
    if (!hasColumn(valIndex)) return false;
    const int32_t col = m_column + valIndex;
    const QString text = format.isEmpty() ? FormatNumber(value) : FormatWithPattern(value, format);
    m_grid->setTextMatrix(m_row, col, text.toStdString());
    // setCellAlignment acts on the current cell, so the cell is made current first; observers hear
    // that move.
    m_grid->setRowCol(m_row, col);
    m_grid->setCellAlignment(1);
    return true;
}

QString CFlexGridParameter::GetValue(int32_t valIndex) const
{
    if (!hasColumn(valIndex)) return {};
    return QString::fromStdString(m_grid->TextMatrix(m_row, m_column + valIndex));
}

bool CFlexGridParameter::SetBackColorValue(int32_t valIndex, Colour colour)
{
    if (!hasColumn(valIndex)) return false;
    m_grid->setRowCol(m_row, m_column + valIndex);
    m_grid->setCellBackColor(colour);
    return true;
}

bool CFlexGridParameter::SetForeColorValue(int32_t valIndex, Colour colour)
{
    if (!hasColumn(valIndex)) return false;
    m_grid->setRowCol(m_row, m_column + valIndex);
    m_grid->setCellForeColor(colour);
    return true;
}

void CFlexGridParameter::ClearData()
{
    if (m_grid->Rows() > 1 && hasColumn(1)) m_grid->setTextMatrix(m_row, m_column + 1, "");
}

void CFlexGridParameter::RemoveRow()
{
    m_grid->RemoveItem(m_row);
}

bool IsParameterEnabled(IParameter* parameter)
{
    if (!parameter) return false;
    comrt::Bstr value;
    // A failed read counts as not enabled.
    if (FAILED(parameter->get_Val(value.put()))) return false;
    return value.utf8() == "Enable";
}

}  // namespace grids
