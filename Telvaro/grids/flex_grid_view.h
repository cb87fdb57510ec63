#pragma once
// The table view that draws a grid model: headers hidden (the grid's fixed rows and columns
// are its own cells), column widths from the model's twips, merged cells as spans, the
// model's current cell as the view's current index. Clicks, keys, focus and scrolling move
// the model's current cell and TopRow and are reported by the signals below; the view
// never edits a cell itself.

#include "flex_grid_model.h"

#include <QTableView>

namespace grids {

class FlexGridItemModel;

class FlexGridView final : public QTableView, private FlexGridObserver {
    Q_OBJECT
public:
    explicit FlexGridView(FlexGridModel& grid, QWidget* parent = nullptr);
    ~FlexGridView() override;

    FlexGridItemModel* itemModel() const { return m_model; }
    FlexGridModel& grid() { return m_grid; }
    // Scrolls so that the model's TopRow is the first data row shown.
    void showTopRow();
    // Widens the columns whose texts do not fit, within the view's width: first into the
    // room the columns leave free, then into the slack of columns wider than their texts.
    // Columns keep at least the model's width where there is room.
    void fitColumns();

signals:
    void gridClicked(Qt::KeyboardModifiers modifiers);
    void gridKeyDown(int key);
    void gridGotFocus();
    void gridLostFocus();
    void gridScrolled();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void structureChanged() override;
    void selChange() override;
    void scrolled() override;
    void repaint() override;
    void cellsChanged(int32_t r0, int32_t c0, int32_t r1, int32_t c1) override;
    void scheduleFit();
    void applyLayout();
    void syncCurrent();
    void onScrollValue(int value);

    FlexGridModel& m_grid;
    FlexGridItemModel* m_model;
    bool m_syncing = false;
    bool m_fitPending = false;
};

}  // namespace grids
