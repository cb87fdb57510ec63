/*
 * Lets a Qt view show the grid without a second copy of its content: each request reads the grid's
 * present text and colours. The adapter observes the grid from construction on and turns its
 * structure changes into model resets and its cell changes into dataChanged. A depth counter links
 * the two, so that no dataChanged goes out in the middle of a reset.
 */
#include "flex_grid_item_model.h"

#include <QApplication>
#include <QPalette>

namespace grids {

QColor toQColor(Colour colour)
{
    // Red sits in the low byte: 0xFF8000 gives red 0, green 128 and blue 255.
    return QColor(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF));
}

Colour fromQColor(const QColor& colour)
{
    return Colour(colour.red()) | (Colour(colour.green()) << 8) | (Colour(colour.blue()) << 16);
}

FlexGridItemModel::FlexGridItemModel(FlexGridModel& grid, QObject* parent) : QAbstractTableModel(parent), m_grid(grid)
{
    m_grid.addObserver(this);
}

FlexGridItemModel::~FlexGridItemModel()
{
    // The grid may be destroyed first. Its destructor then clears the alive flag, and m_grid must
    // not be touched any more.
    if (gridAlive()) m_grid.removeObserver(this);
}

int FlexGridItemModel::rowCount(const QModelIndex& parent) const
{
    // Qt asks for the children of a cell by passing it as parent; a table's cells have none.
    return parent.isValid() ? 0 : m_grid.Rows();
}

int FlexGridItemModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_grid.Cols();
}

QVariant FlexGridItemModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_grid.Rows() || index.column() >= m_grid.Cols()) return {};
    const int r = index.row();
    const int c = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromStdString(m_grid.TextMatrix(r, c));
    case Qt::BackgroundRole: {
        const auto colour = m_grid.cellBackColor(r, c);
        if (colour != kDefaultColour) return toQColor(colour);
        // A cell without a colour of its own looks like a button when fixed and white otherwise.
        return m_grid.isFixedCell(r, c) ? QApplication::palette().color(QPalette::Button) : QColor(Qt::white);
    }
    case Qt::ForegroundRole:
        return toQColor(m_grid.cellForeColor(r, c));
    case Qt::TextAlignmentRole:
        // 1: left and vertically centred; otherwise text left, numbers right, as typed.
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    default:
        return {};
    }
}

Qt::ItemFlags FlexGridItemModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    // Neither selectable nor editable, so the view starts no selection or editing by itself.
    return m_grid.Enabled() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

// Nested changes (an observer changing the grid while it is told) make one reset.
void FlexGridItemModel::structureAboutToChange()
{
    if (m_resetDepth++ == 0) beginResetModel();
}

void FlexGridItemModel::structureChanged()
{
    // Must pair with structureAboutToChange: a missing call would keep the depth above 0 and hold
    // back all later cell changes.
    if (--m_resetDepth == 0) endResetModel();
}

void FlexGridItemModel::cellsChanged(int32_t r0, int32_t c0, int32_t r1, int32_t c1)
{
    // The reset makes the view read everything again, so single cells need no report during it.
    if (m_resetDepth > 0 || r1 >= m_grid.Rows() || c1 >= m_grid.Cols()) return;
    emit dataChanged(index(r0, c0), index(r1, c1));
}

}  // namespace grids
