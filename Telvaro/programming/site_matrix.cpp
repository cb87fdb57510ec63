/*
 * Parses the matrix panel's texts into typed values and decides, per matrix kind, which captions
 * and checks apply. takeMatrix gets the kind's rules from matrixKindLayout, reads the boxes
 * through number and wholeNumber, and fills the caller's values field by field, leaving MatrixType
 * to the caller. The prefix check comes after rows and columns because it needs both.
 */
#include "programming/site_matrix.h"

#include "shell/forms.h"

#include <cmath>
#include <limits>
#include <optional>

namespace telvaro {

namespace {

// A box's whole text as a finite number; none for anything else.
std::optional<double> number(const QString& text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<int32_t> wholeNumber(const QString& text)
{
    const std::optional<double> value = number(text);
    if (!value) return std::nullopt;
    const double rounded = roundHalfEven(*value);
    // Tested before the cast, since converting an out-of-range double to int32_t is undefined:
    // 3000000000 gives none.
    if (rounded < std::numeric_limits<int32_t>::min() || rounded > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return int32_t(rounded);
}

}  // namespace

MatrixKindLayout matrixKindLayout(int32_t kind)
{
    // Every kind but the circle, even an unknown one, gets the rectangle captions and the prefix
    // check.
    if (kind == kMatrixCircle) return {"Y Index:", "X Index:", false, false};
    return {"Matrix Rows:", "Matrix Columns:", kind == kMatrixRectangleManual, true};
}

MatrixTaken takeMatrix(int32_t kind, const MatrixBoxes& boxes, const PrefixUsedCheck& prefixUsed, MatrixValues& values)
{
    const MatrixKindLayout layout = matrixKindLayout(kind);
    const auto bad = [](const char* caption) { return MatrixTaken{MatrixOutcome::NotANumber, QString::fromUtf8(caption)}; };
    values.SCName = boxes.scName;
    values.DeltaZ = val(boxes.deltaZ);
    if (!layout.prefixCheck) {
        // A circle reuses the two boxes: rows 2 and cols 5 give YIndex 2 and XIndex 5.
        const std::optional<double> x = number(boxes.cols), y = number(boxes.rows);
        if (!y) return bad(layout.rowsCaption);
        if (!x) return bad(layout.colsCaption);
        values.XIndex = *x;
        values.YIndex = *y;
        values.SiteNamePrefix = boxes.prefix;
        return {};
    }
    const std::optional<int32_t> rows = wholeNumber(boxes.rows), cols = wholeNumber(boxes.cols);
    if (!rows) return bad(layout.rowsCaption);
    if (!cols) return bad(layout.colsCaption);
    values.Rows = *rows;
    values.Cols = *cols;
    // Without a callback the prefix counts as free; calling an empty std::function would throw.
    if (prefixUsed && prefixUsed(boxes.prefix, *rows, *cols)) return {MatrixOutcome::PrefixUsed, {}};
    values.SiteNamePrefix = boxes.prefix;
    if (layout.indexBoxes) {
        const std::optional<double> x = number(boxes.xIndex), y = number(boxes.yIndex);
        if (!x) return bad("X Index:");
        if (!y) return bad("Y Index");
        values.XIndex = *x;
        values.YIndex = *y;
    }
    return {};
}

}  // namespace telvaro
