#pragma once
// The rules of the matrix panel (ctlMatrix) without widgets: what each matrix kind shows
// and what "Teach Matrix" takes from the boxes. A rectangle's prefix is checked against
// the multi cell's sites (the names prefix_1 to prefix_(rows x columns)); a circle's is not.
//
//   MatrixBoxes boxes{...};                      // the texts as typed
//   MatrixTaken taken = takeMatrix(MATRIX_RECTANGLE_AUTO, boxes, prefixUsed);
//   if (taken.outcome == MatrixOutcome::Accepted) send(taken.values);

#include <QString>

#include <cstdint>
#include <functional>

namespace telvaro {

// MATRIX_TYPE.
inline constexpr int32_t kMatrixRectangleAuto = 0;
inline constexpr int32_t kMatrixRectangleManual = 1;
inline constexpr int32_t kMatrixCircle = 2;

inline constexpr const char* kPrefixUsed = "Sites with this prefix already exist. Please, choose another prefix.";

// The captions and boxes a kind shows.
struct MatrixKindLayout {
    const char* rowsCaption;  // Label4
    const char* colsCaption;  // Label5
    bool indexBoxes;          // Label6, Label7, txtYind, txtXind
    bool prefixCheck;
};
MatrixKindLayout matrixKindLayout(int32_t kind);

// The boxes' texts and the chosen single cell.
struct MatrixBoxes {
    QString scName, prefix, deltaZ, rows, cols, xIndex, yIndex;
};

// The panel's public values, read by the screen.
struct MatrixValues {
    QString SCName;
    QString SiteNamePrefix;
    double DeltaZ = 0;
    int32_t Rows = 0;
    int32_t Cols = 0;
    double XIndex = 0;
    double YIndex = 0;
    int32_t MatrixType = kMatrixRectangleAuto;
};

enum class MatrixOutcome {
    Accepted,
    PrefixUsed,   // the message, the prefix box emptied, nothing raised
    NotANumber,   // a box of rows, columns or an index holds no number; badBox names its caption
};

struct MatrixTaken {
    MatrixOutcome outcome = MatrixOutcome::Accepted;
    QString badBox;
};

// Whether the multi cell already has a site of the generated names (IMC.hasMatrixSites).
using PrefixUsedCheck = std::function<bool(const QString& prefix, int32_t rows, int32_t cols)>;

// Takes the boxes into values for the kind. Delta Z is the number at the start of its text
// (0 without one); rows, columns and indexes must be numbers (rows and columns rounded to
// whole numbers). Values that were taken before a refusal stay in values.
MatrixTaken takeMatrix(int32_t kind, const MatrixBoxes& boxes, const PrefixUsedCheck& prefixUsed, MatrixValues& values);

}  // namespace telvaro
