#pragma once
// The editable grid control of the program: one grid model drawn by a table view, with a
// text and a list editor kept hidden until a listener opens one over a clicked cell. The
// control owns the mechanics (editor keys and commits, a key filter by each row's value
// type, normalisation of committed numbers, the yellow highlight of the current row,
// Ctrl/Shift selection of several rows, a memory of column widths); the listener
// (IFlexGridListener) decides what may be edited and what an edit means.
//
//   ctlFlexGrid grid(parent);
//   grid.InitListener(&listener);             // editing on
//   grid.SelectionEnabled(true) ...           // site tables
//   connect(&grid, &grids::ctlFlexGrid::DataChanged, host, [&] { saveUndo.enable(); });
//
// Row value types are ParameterType values (0 integer, 1 long, 2 double, 3 text, 4 list),
// one per data row; without them the column types apply, without those text.

#include "flex_grid_model.h"

#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

class QLineEdit;

namespace telvaro {
class NumericEditFilter;
}

namespace grids {

class FlexGridListEditor;
class FlexGridTextEditor;
class FlexGridView;
class IFlexGridListener;

using DataTypes = std::vector<int32_t>;

// A committed cell text brought into shape for its value type: on a number row an
// unfinished exponent ("1E-", "12E") loses its tail and an empty text becomes "0"; a text
// that is then no number becomes "0". Other types keep the text.
std::string normaliseCommittedText(const std::string& text, int32_t type);

// Ctrl/Shift selection marks (index = grid row, 1 selected) after a Shift click on row
// from the anchor row: the range is selected, and selected rows joining it without a gap
// stay selected while those beyond a gap are unselected.
void selectRowRange(std::vector<int16_t>& marks, int32_t anchor, int32_t row, int32_t firstDataRow);

class ctlFlexGrid final : public QWidget, private FlexGridObserver {
    Q_OBJECT
public:
    explicit ctlFlexGrid(QWidget* parent = nullptr);
    ~ctlFlexGrid() override;

    void SetPreselectedRow(int32_t row);
    void SetRowDataTypes(std::shared_ptr<DataTypes> types);
    // Off: a committed text on a number row reaches the listener as typed, an empty or
    // unfinished number included, so that the listener can refuse it and keep the value
    // (instead of the text turning into "0"). On by default.
    void setNormaliseNumbers(bool normalise) { m_normaliseNumbers = normalise; }
    void SetColumnDataTypes(std::shared_ptr<DataTypes> types);
    void AddRowDataType(int32_t type);
    void InitRowDataTypeCol();
    std::shared_ptr<DataTypes> RowDataTypes() const { return m_rowTypes; }
    void InitListener(IFlexGridListener* listener);
    void SelectFirst(int32_t row);
    void FindRowByText(int16_t col, const QString& text);
    void SetFocusToGrid();
    void TopRow(int32_t row);
    QString GetSelectedSites() const;
    FlexGridModel& FlexGrid() { return m_grid; }
    void ChangeData();
    bool Visible() const;
    void Visible(bool visible);
    bool SelectionEnabled() const { return m_selectionEnabled; }
    void SelectionEnabled(bool enabled) { m_selectionEnabled = enabled; }
    bool MultiSelectEnabled() const { return m_multiSelectEnabled; }
    void MultiSelectEnabled(bool enabled) { m_multiSelectEnabled = enabled; }
    int16_t SelectedRow() const;
    bool Enabled() const;
    void Enabled(bool enabled);
    QList<QWidget*> Controls() const;
    std::vector<double> GetColumnsWidth() const { return m_widths; }
    void SetColumnsWidth(const std::vector<double>& widths);
    void ResizeColumns();

    // The constituent controls.
    FlexGridView& view() { return *m_view; }
    FlexGridTextEditor& textEditor() { return *m_text; }
    FlexGridListEditor& listEditor() { return *m_list; }
    // The value type of the current cell (row type, else column type, else text).
    int32_t currentValueType() const;

signals:
    void ChangedComboBoxData(int16_t row, const QString& text);
    void DataChanged();
    void RowSelectionChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Grid notifications.
    void leaveCell() override;
    void selChange() override;
    void scrolled() override;

    void onClick(Qt::KeyboardModifiers modifiers);
    void onGridGotFocus();
    void onGridLostFocus();
    bool handleEditorKey(QWidget* editor, int key, bool keyDown);
    void onListLostFocus();
    void commitCellValue();
    void refreshHighlight();
    void updateMultiSelection(int32_t row, int32_t col, Qt::KeyboardModifiers modifiers);
    void selectSingleRow(int32_t row);
    void selectAllRows();
    void markRow(int32_t row, bool selected);
    void focusGrid();

    FlexGridModel m_grid;
    FlexGridView* m_view;
    FlexGridTextEditor* m_text;
    FlexGridListEditor* m_list;
    telvaro::NumericEditFilter* m_keyFilter;
    IFlexGridListener* m_listener = nullptr;
    bool m_editingEnabled = false;
    bool m_normaliseNumbers = true;
    bool m_selectionEnabled = false;
    bool m_multiSelectEnabled = false;
    int16_t m_highlightedRow = -1;
    std::vector<Colour> m_savedBack;
    std::vector<Colour> m_savedFore;
    std::shared_ptr<DataTypes> m_rowTypes;
    std::shared_ptr<DataTypes> m_colTypes;
    std::vector<double> m_widths;
    bool m_widthsStored = false;
    std::vector<int16_t> m_marks;
    bool m_marksDimensioned = false;
    int16_t m_anchorRow = 0;
    bool m_painting = false;   // the control itself moves cells: no handlers run
    bool m_committing = false;
};

}  // namespace grids
