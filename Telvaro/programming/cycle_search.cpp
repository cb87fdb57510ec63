/*
 * Searches a cycle grid laid out as CyclesList fills it, reading the values straight from the cell
 * texts. Choosing a kind, or alias or name, collects the distinct values as the pattern list;
 * keyPress completes typed text from that list, while FindNext compares rows with the pattern and
 * reports a hit through SelectItem. The grid is borrowed and must outlive its use here, and a
 * later change of its rows does not refresh the list.
 */
#include "programming/cycle_search.h"

#include "shell/error_box.h"

#include <exception>

namespace telvaro {

void CycleSearch::Init(grids::FlexGridModel* grid)
{
    m_Grid = grid;
    m_nLastRow = grid ? grid->Row() : 0;
}

void CycleSearch::setKind(int kind)
{
    m_kind = kind;
    FillSearchCombo(kind);
}

void CycleSearch::setByName(bool byName)
{
    m_byName = byName;
    FillSearchCombo(m_kind);
}

QString CycleSearch::valueOf(int32_t row, int kind) const
{
    // Column 0 carries no search value, so kind n is read from column n + 1: MC (1) comes from
    // column 2.
    if (!m_Grid || kind < Cycle || kind > Operation) return {};
    const QString cell = QString::fromStdString(m_Grid->TextMatrix(row, kind + 1));
    if (kind == Cycle || kind == Operation) return cell;
    const QStringList parts = cell.split(QStringLiteral(" : "));
    if (!m_byName) return parts.value(0);
    // value() answers an empty string when the cell has no second part.
    return parts.value(1);
}

void CycleSearch::FillSearchCombo(int kind)
{
    if (kind == None) return;
    m_entries.clear();
    try {
        for (int32_t row = 1; m_Grid && row < m_Grid->Rows(); ++row) {
            const QString value = valueOf(row, kind);
            if (!m_entries.contains(value, Qt::CaseSensitive)) m_entries << value;
        }
    } catch (const std::exception& e) {
        MsgBox("Error 5 (" + std::string(e.what()) + ") in procedure FillSearchCombo of Form frmSearch", 0);
    }
}

void CycleSearch::FindNext()
{
    // Without an object kind there is nothing to compare.
    if (!m_Grid || m_kind == None) return;
    const auto found = [&](int32_t row) {
        if (valueOf(row, m_kind) != pattern) return false;
        int32_t r = row;
        // Only a hit moves the last row, so a failed search down starts from the same place next
        // time.
        m_nLastRow = row;
        if (SelectItem) SelectItem(r);
        return true;
    };
    if (!m_up) {
        for (int32_t row = std::max(1, m_nLastRow + 1); row < m_Grid->Rows(); ++row)
            if (found(row)) return;
    } else {
        // Upwards the search starts from the grid's current row, not from the last hit.
        for (int32_t row = m_Grid->Row() - 1; row >= 1; --row)
            if (found(row)) return;
    }
}

bool CycleSearch::search(const QString& prefix, SearchBox& box)
{
    const QString lowered = prefix.toLower();
    for (int i = 0; i < m_entries.size(); ++i) {
        if (!m_entries[i].toLower().startsWith(lowered)) continue;
        box.listIndex = i;
        box.text = m_entries[i];
        // The caret stays behind the typed part and the completion is highlighted: "mc" finding
        // "MC12" gives caret 2 and a selection of 2.
        box.caret = int(prefix.size());
        box.selStart = box.caret;
        box.selLength = int(box.text.size()) - box.caret;
        return true;
    }
    if (beep) beep();
    return false;
}

bool CycleSearch::keyPress(int code, SearchBox& box)
{
    try {
        const QString head = box.text.left(box.caret);
        QString prefix;
        switch (code) {
        case 13:
            if (box.listIndex >= 0) {
                box.selStart = 0;
                box.selLength = int(box.text.size());
                return true;
            }
            search(QString(), box);
            return false;
        case 27:
        case 46:
            box = SearchBox{};
            return false;
        case 8:
            if (head.size() < 2) {
                box = SearchBox{};
                return false;
            }
            // Drops the character before the caret together with the highlighted completion: caret
            // 3 in "MC12" searches for "MC".
            prefix = head.left(head.size() - 1);
            break;
        default:
            prefix = head + QChar(code);
            break;
        }
        search(prefix, box);
    } catch (...) {
        if (beep) beep();
    }
    return false;
}

}  // namespace telvaro
