/*
 * Turns numbers into cell texts and back, and builds, types and saves property grid rows for the
 * device listeners. The steps hold no state of their own: what still has to be saved is kept in
 * each row's RowData mark.
 */
#include "device_listener_steps.h"

#include "config/sensor_fg_listener.h"
#include "grids/flex_grid_commander.h"
#include "grids/flex_grid_model.h"
#include "grids/flex_grid_group.h"
#include "grids/flex_grid_parameter.h"
#include "shell/forms.h"
#include "shell/numeric_input.h"

#include <QLocale>

#include <cmath>

namespace telvaro::devicelisteners {

namespace {
constexpr int32_t kValueColumn = 2;
}  // namespace

QString numberText(double value)
{
    QString text = QString::number(value, 'g', 15);
    // An exponent is written with a capital letter: 1e20 becomes "1E+20".
    if (text.contains(QLatin1Char('e'))) text = text.toUpper();
    return text.replace(QLatin1Char('.'), decimalSeparator());
}

double realOf(const std::string& text)
{
    const QString trimmed = QString::fromStdString(text).trimmed();
    bool ok = false;
    double value = QLocale().toDouble(trimmed, &ok);
    // The second try takes a point where the locale wants a comma, such as "2.5" under a French
    // locale.
    if (!ok) value = QLocale::c().toDouble(trimmed, &ok);
    if (!ok || !std::isfinite(value)) throw RuntimeError(13, "Type mismatch", "CDbl");
    return value;
}

void addPropertyRow(grids::CFlexGridGroup& top, const QString& caption, const QString& value,
                    const QString& units, const QString& format)
{
    auto row = top.AddGroup(caption)->AddParameter(grids::kSiteAppend);
    row->SetValue(1, value, format);
    row->SetValue(2, units);
}

void saveMarkedRows(grids::FlexGridModel& grid, int32_t lastRow,
                    const std::function<bool(int32_t row, const std::string& text)>& write)
{
    for (int32_t r = 1; r < grid.Rows() && r <= lastRow; ++r) {
        if (grid.RowData(r) != kRowEdited) continue;
        // A refused row keeps its edited mark, so the next save offers it again.
        if (write(r, grid.TextMatrix(r, kValueColumn))) grid.setRowData(r, kRowWritten);
    }
}

void setRowTypes(grids::CFlexGridCommander& commander, const grids::DataTypes& types)
{
    // The control gets its own copy of the types; without a control nothing happens.
    if (auto* control = commander.GetFlexGridCtr())
        control->SetRowDataTypes(std::make_shared<grids::DataTypes>(types));
}

}  // namespace telvaro::devicelisteners
