#pragma once
// The die-coordinate file: a wafer's dice listed by column and row (UTF-16 text). Lines 1
// to 4 and 6 to 9 are passed over, line 5 holds "Total no. of die: n", die lines follow
// from line 10 up to the end of the file or the first empty line, each "number column row
// flag" (flag 0: a defective die). The file is read and checked as a whole first; only a
// complete grid is sent to the server, so a bad file never touches the wafer's map.
//
//   const DieCoordinates dice = readDieCoordinates(path);          // throws RuntimeError
//   const WaferGrid grid = waferGridOf(dice, bindX, bindY, xIndex, yIndex);
//   fillWaferMap(wafer, grid);                                     // re-reads on a refusal

#include "com/devoziv_lib.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace telvaro {

inline constexpr const char* kDieTotalPrefix = "Total no. of die: ";

// The line trimmed of blanks at both ends, every double quote removed, less as many leading
// characters as the prefix has.
QString ValueAfterPrefix(const QString& line, const QString& prefix);

struct DieRecord {
    int32_t number = 0;
    int32_t column = 0;
    int32_t row = 0;
    int32_t flag = 0;
};

// The die records in file order (as many as the total; missing lines stay 0, 0, 0, 0) and
// the largest column and row, each at least 1.
struct DieCoordinates {
    std::vector<DieRecord> dice;
    int32_t maxColumn = 1;
    int32_t maxRow = 1;
};

// Reads and checks the whole file. Refused (RuntimeError): a file that cannot be read or
// ends before line 5, a total that is no number or not above 0, more die lines than the
// total, a die line with fewer than four fields, a column or row below 0.
DieCoordinates readDieCoordinates(const QString& path);
// The same from text already decoded (the lines as the file holds them).
DieCoordinates parseDieCoordinates(const QString& text);

struct WaferCell {
    double x = 0;
    double y = 0;
    int32_t code = BIN_CODE_NO_DIE;  // WaferElementCode
};

// The wafer's grid: (maxColumn + 1) x (maxRow + 1) cells, row by row, the cell of column c
// and row r at r x cols + c. A cell lies at bind + (index + 1 - first die's index) x pitch.
struct WaferGrid {
    int32_t cols = 0;
    int32_t rows = 0;
    std::vector<WaferCell> cells;
};
WaferGrid waferGridOf(const DieCoordinates& dice, double bindX, double bindY, double xIndex, double yIndex);

// What the fill asks of the server, one call each; the default is the wafer's own face. A
// test may refuse a call here to see the fill's recovery.
struct WaferMapCalls {
    std::function<HRESULT()> clearMap;
    std::function<HRESULT(double x, double y, int32_t code)> addElement;
};

// Replaces the wafer's current map by the grid's cells, sets its columns and rows and marks
// it taught by file. A refused call re-reads the carrier (its stored map comes back) and
// throws the refusal as ComError.
void fillWaferMap(IWafer* wafer, const WaferGrid& grid, const WaferMapCalls& calls = {});

}  // namespace telvaro
