#pragma once
// The table behind every editable grid of the program, without Qt: rows and columns (row 0
// and column 0 up to FixedRows / FixedCols are fixed), a text per cell, a back and a text
// colour per cell read back exactly as set, a RowData value per row, column widths in
// twips (0 hides a column), merging of equal neighbouring cells, the first visible row and
// a current cell that code may set.
//
//   grids::FlexGridModel grid;
//   grid.setCols(4);
//   grid.AddItem("General\tSpeed\t12\tmm/sec");   // a row appended, cells split at tabs
//   grid.setRow(1); grid.setCol(2);                // observers: leaveCell, then selChange
//   grid.setCellBackColor(0xFFFF);                 // the current cell's back colour
//
// Observers hear, in this order, leaveCell() before the current cell changes and
// selChange() after it changed; structure and cell changes are reported for views.
// Colour 0 stands for the grid's default colour of the cell (grey in fixed cells, white
// elsewhere; black text). Invalid rows, columns or counts throw std::out_of_range and
// change nothing.

#include <cstdint>
#include <string>
#include <vector>

namespace grids {

using Colour = uint32_t;  // blue, green and red from the high byte down (0xFFFF is yellow)

inline constexpr Colour kDefaultColour = 0;
inline constexpr Colour kYellow = 0xFFFF;
inline constexpr Colour kBlue = 0xFF0000;
inline constexpr Colour kWhite = 0xFFFFFF;
inline constexpr Colour kLightGrey = 0xD0D0D0;
inline constexpr double kDefaultColWidth = 960;  // twips

// MergeCells settings: never, free, restricted to rows, to columns, to both.
enum MergeSetting : int32_t { flexMergeNever = 0, flexMergeFree = 1, flexMergeRestrictRows = 2,
                              flexMergeRestrictColumns = 3, flexMergeRestrictAll = 4 };

class FlexGridObserver {
public:
    virtual ~FlexGridObserver() = default;
    virtual void leaveCell() {}                                   // the current cell is about to change
    virtual void selChange() {}                                   // current cell or selection changed
    virtual void structureAboutToChange() {}                      // rows, columns or layout about to change
    virtual void structureChanged() {}                            // ... changed
    virtual void cellsChanged(int32_t, int32_t, int32_t, int32_t) {}  // rows r0..r1, columns c0..c1
    virtual void scrolled() {}                                    // TopRow changed
    virtual void repaint() {}                                     // Refresh asked for

    // False once the model has gone: an observer that outlives it (a view whose parent is
    // deleted after the model's owner) must not reach it any more.
    bool gridAlive() const { return m_gridAlive; }

private:
    friend class FlexGridModel;
    bool m_gridAlive = true;
};

class FlexGridModel {
public:
    FlexGridModel();
    ~FlexGridModel();
    FlexGridModel(const FlexGridModel&) = delete;
    FlexGridModel& operator=(const FlexGridModel&) = delete;

    void addObserver(FlexGridObserver* observer);
    void removeObserver(FlexGridObserver* observer);

    // Size. Growing adds empty rows (RowData 0) or columns; shrinking drops the rows past
    // the new end with their RowData. The current cell stays inside the grid.
    int32_t Rows() const { return int32_t(m_rows.size()); }
    void setRows(int32_t rows);
    int32_t Cols() const { return m_cols; }
    void setCols(int32_t cols);
    int32_t FixedRows() const { return m_fixedRows; }
    void setFixedRows(int32_t rows);
    int32_t FixedCols() const { return m_fixedCols; }
    void setFixedCols(int32_t cols);

    // Rows by text: the cells of item split at tabs from column 0; index -1 appends,
    // otherwise the row is inserted there and the rows below shift down with their data.
    void AddItem(const std::string& item, int32_t index = -1);
    void RemoveItem(int32_t index);
    // Empties every cell's text and formatting; rows and columns stay.
    void Clear();

    // Texts.
    const std::string& TextMatrix(int32_t row, int32_t col) const;
    void setTextMatrix(int32_t row, int32_t col, const std::string& text);
    const std::string& Text() const { return TextMatrix(m_row, m_col); }
    void setText(const std::string& text) { setTextMatrix(m_row, m_col, text); }

    // Colours and alignment: of the current cell, or of any cell.
    Colour CellBackColor() const { return cellBackColor(m_row, m_col); }
    void setCellBackColor(Colour colour) { setCellBackColor(m_row, m_col, colour); }
    Colour CellForeColor() const { return cellForeColor(m_row, m_col); }
    void setCellForeColor(Colour colour) { setCellForeColor(m_row, m_col, colour); }
    int32_t CellAlignment() const { return cell(m_row, m_col).alignment; }
    void setCellAlignment(int32_t alignment);
    Colour cellBackColor(int32_t row, int32_t col) const { return cell(row, col).back; }
    void setCellBackColor(int32_t row, int32_t col, Colour colour);
    Colour cellForeColor(int32_t row, int32_t col) const { return cell(row, col).fore; }
    void setCellForeColor(int32_t row, int32_t col, Colour colour);

    int32_t RowData(int32_t row) const;
    void setRowData(int32_t row, int32_t value);

    // Column widths in twips; 0 hides the column.
    double ColWidth(int32_t col) const;
    void setColWidth(int32_t col, double twips);

    // Merging: equal neighbouring cells merge in a column whose MergeCol is set (down) or a
    // row whose MergeRow is set (across). Restricted merging joins two cells only where the
    // cells before them (left, or above) join too.
    int32_t MergeCells() const { return m_mergeCells; }
    void setMergeCells(int32_t setting) { m_mergeCells = setting; notifyStructure(); }
    bool MergeCol(int32_t col) const;
    void setMergeCol(int32_t col, bool merge);
    bool MergeRow(int32_t row) const;
    void setMergeRow(int32_t row, bool merge);
    // The number of rows (down) or columns (across) the cell at row, col spans as the top
    // or left cell of a merged block; 1 when it merges with nothing after it, 0 when it is
    // covered by a cell before it.
    int32_t mergeSpanDown(int32_t row, int32_t col) const;
    int32_t mergeSpanRight(int32_t row, int32_t col) const;

    // The current cell and the selection's far corner. Setting Row or Col sets RowSel or
    // ColSel to it.
    int32_t Row() const { return m_row; }
    void setRow(int32_t row) { setRowCol(row, m_col); }
    int32_t Col() const { return m_col; }
    void setCol(int32_t col) { setRowCol(m_row, col); }
    void setRowCol(int32_t row, int32_t col);
    int32_t RowSel() const { return m_rowSel; }
    void setRowSel(int32_t row);
    int32_t ColSel() const { return m_colSel; }
    void setColSel(int32_t col);

    // The cell under the mouse at the last click.
    int32_t MouseRow() const { return m_mouseRow; }
    int32_t MouseCol() const { return m_mouseCol; }
    void setMouseCell(int32_t row, int32_t col) { m_mouseRow = row; m_mouseCol = col; }

    // The first data row shown below the fixed rows.
    int32_t TopRow() const { return m_topRow; }
    void setTopRow(int32_t row);

    bool Redraw() const { return m_redraw; }
    void setRedraw(bool redraw);
    void Refresh();

    bool Enabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    bool Visible() const { return m_visible; }
    void setVisible(bool visible);
    int32_t AllowUserResizing() const { return m_allowUserResizing; }
    void setAllowUserResizing(int32_t value) { m_allowUserResizing = value; }

    bool isFixedCell(int32_t row, int32_t col) const { return row < m_fixedRows || col < m_fixedCols; }

private:
    struct Cell {
        std::string text;
        Colour back = kDefaultColour;
        Colour fore = kDefaultColour;
        int32_t alignment = 0;
    };
    struct RowRec {
        std::vector<Cell> cells;
        int32_t data = 0;
        bool merge = false;
    };

    const Cell& cell(int32_t row, int32_t col) const;
    Cell& cell(int32_t row, int32_t col);
    void checkRow(int32_t row) const;
    void checkCol(int32_t col) const;
    bool joinsDown(int32_t row, int32_t col) const;   // row and row + 1 merge in col
    bool joinsRight(int32_t row, int32_t col) const;  // col and col + 1 merge in row
    void keepCurrentInside();
    void notifyStructure();
    void beginStructure();
    void endStructure();
    void notifyCells(int32_t r0, int32_t c0, int32_t r1, int32_t c1);

    std::vector<RowRec> m_rows;
    int32_t m_cols = 2;
    int32_t m_fixedRows = 1;
    int32_t m_fixedCols = 1;
    std::vector<double> m_widths;
    std::vector<bool> m_mergeCol;
    int32_t m_mergeCells = flexMergeNever;
    int32_t m_row = 1;
    int32_t m_col = 1;
    int32_t m_rowSel = 1;
    int32_t m_colSel = 1;
    int32_t m_mouseRow = 0;
    int32_t m_mouseCol = 0;
    int32_t m_topRow = 1;
    bool m_redraw = true;
    bool m_enabled = true;
    bool m_visible = true;
    int32_t m_allowUserResizing = 0;
    std::vector<FlexGridObserver*> m_observers;
};

}  // namespace grids
