#pragma once
// Whether a shown grid's texts fit their columns, as the operator sees them.

#include "grids/ctl_flex_grid.h"
#include "grids/flex_grid_model.h"

#include <QStyle>
#include <QTableView>

#include <string>

namespace gridtest {

// The cells whose text is wider than its column (merged cells spanning columns aside).
inline std::string cutCells(grids::ctlFlexGrid& control)
{
    auto* view = control.findChild<QTableView*>();
    if (!view) return "no view";
    const grids::FlexGridModel& model = control.FlexGrid();
    const int margins = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
    std::string cut;
    for (int32_t r = 0; r < model.Rows(); ++r)
        for (int32_t c = 0; c < model.Cols(); ++c) {
            if (view->isColumnHidden(c)) continue;
            if (model.MergeCells() != grids::flexMergeNever && model.mergeSpanRight(r, c) != 1) continue;
            const QString text = QString::fromStdString(model.TextMatrix(r, c));
            if (view->columnWidth(c) < view->fontMetrics().horizontalAdvance(text) + margins)
                cut += " [" + std::to_string(r) + "," + std::to_string(c) + "] " + text.toStdString();
        }
    return cut;
}

}  // namespace gridtest
