/*
 * Implements the drop-down used to pick a cell's value, and the ordering of its items. The caller
 * fills the box first; openOverCell then sorts the items, selects the cell's text and shows the
 * box over the cell.
 */
#include "flex_grid_list_editor.h"

#include "shell/shell_helpers.h"

#include <QAbstractItemView>
#include <QStringList>

#include <algorithm>

namespace grids {

bool naturalLess(const QString& a, const QString& b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype i2 = i, j2 = j;
            while (i2 < a.size() && a[i2].isDigit()) ++i2;
            while (j2 < b.size() && b[j2].isDigit()) ++j2;
            // Compare the digit runs by value: without leading zeros, the longer is larger.
            QStringView x = QStringView(a).mid(i, i2 - i), y = QStringView(b).mid(j, j2 - j);
            while (x.size() > 1 && x.front() == u'0') x = x.mid(1);
            while (y.size() > 1 && y.front() == u'0') y = y.mid(1);
            // The digits are not converted to a number, so a run of any length compares without
            // overflow.
            if (x.size() != y.size()) return x.size() < y.size();
            // With equal lengths, text order is number order: "12" comes before "19".
            if (const int c = x.compare(y); c != 0) return c < 0;
            // Runs of equal value are skipped whole, and the two positions may drift apart: "007"
            // and "7" move i by 3 and j by 1.
            i = i2;
            j = j2;
            continue;
        }
        if (a[i] != b[j]) return a[i] < b[j];
        ++i;
        ++j;
    }
    // One text has ended, and the one with less left comes first: "A1" before "A1B". Equal
    // remainders give false, as a sort's ordering requires.
    return a.size() - i < b.size() - j;
}

FlexGridListEditor::FlexGridListEditor(QAbstractItemView* view, QWidget* parent) : QComboBox(parent), m_view(view)
{
    setObjectName("cmbFGData");
    setEditable(false);
    QFont font("Arial");
    font.setPointSizeF(8.25);
    setFont(font);
    hide();
}

void FlexGridListEditor::openOverCell(const QString& text)
{
    // Sorted as the operator reads names: numbers in them by value ("ReelFeeder2" before
    // "ReelFeeder10").
    QStringList items;
    for (int i = 0; i < count(); ++i)
        items << itemText(i);
    // Names that tie, such as "A1" and "A01", keep the order the caller gave them.
    std::stable_sort(items.begin(), items.end(), [](const QString& a, const QString& b) { return naturalLess(a, b); });
    clear();
    addItems(items);
    // Done after addItems, since filling an empty box selects its first item. findText gives -1
    // for an unknown text, which selects nothing.
    setCurrentIndex(findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
    telvaro::PlaceOverCell(m_view, this);
    show();
    raise();
    setFocus(Qt::OtherFocusReason);
}

}  // namespace grids
