#pragma once
// The grid model seen by a Qt view: every row and column of the grid (fixed ones included)
// with its text, colours and alignment. Structure changes reset the view's model; cell
// changes are reported as data changes.

#include "flex_grid_model.h"

#include <QAbstractTableModel>
#include <QColor>

namespace grids {

// A colour value of the grid (blue in the high byte) as a Qt colour, and back.
QColor toQColor(Colour colour);
Colour fromQColor(const QColor& colour);

class FlexGridItemModel final : public QAbstractTableModel, private FlexGridObserver {
public:
    explicit FlexGridItemModel(FlexGridModel& grid, QObject* parent = nullptr);
    ~FlexGridItemModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    FlexGridModel& grid() { return m_grid; }

private:
    void structureAboutToChange() override;
    void structureChanged() override;
    void cellsChanged(int32_t r0, int32_t c0, int32_t r1, int32_t c1) override;

    FlexGridModel& m_grid;
    int m_resetDepth = 0;
};

}  // namespace grids
