#pragma once
// The grid's in-cell list editor: a drop-down list (pick only, items sorted) opened over
// the current cell.

#include <QComboBox>

class QAbstractItemView;

namespace grids {

// Whether a comes before b when numbers in them count by value ("ReelFeeder2" before
// "ReelFeeder10"); other characters compare as before, one by one.
bool naturalLess(const QString& a, const QString& b);

class FlexGridListEditor final : public QComboBox {
public:
    FlexGridListEditor(QAbstractItemView* view, QWidget* parent);

    // Sorts the items, selects text (none when it is not an item), shows the list over the
    // view's current cell and focuses it.
    void openOverCell(const QString& text);

private:
    QAbstractItemView* m_view;
};

}  // namespace grids
