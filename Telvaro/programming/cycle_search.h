#pragma once
// The search of the cycle grid behind frmSearch, without widgets: the value of a row for
// an object kind ("Cycle", "MC", "SC", "Bond", "Operation"), the pattern list of a kind,
// "Find Next" up and down, and the type-ahead of the pattern box.
//
//   telvaro::CycleSearch search;
//   search.Init(&grid);                       // the last row: the grid's current row
//   search.SelectItem = [&](int32_t& row) { list.SelectRow(row); };
//   search.setKind(1); search.setByName(false);
//   search.pattern = "MC1";
//   search.FindNext();

#include "grids/flex_grid_model.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace telvaro {

// The pattern box as the type-ahead sees it: text, caret, highlighted part and the list
// entry chosen (-1 none).
struct SearchBox {
    QString text;
    int caret = 0;
    int selStart = 0;
    int selLength = 0;
    int listIndex = -1;
};

class CycleSearch {
public:
    enum Kind : int { None = -1, Cycle = 0, MC = 1, SC = 2, Bond = 3, Operation = 4 };

    std::function<void(int32_t& row)> SelectItem;  // the row found
    std::function<void()> beep;

    void Init(grids::FlexGridModel* grid);
    // The object kind chosen and "Alias"/"Name": each refills the pattern list.
    void setKind(int kind);
    void setByName(bool byName);
    void setUp(bool up) { m_up = up; }
    int kind() const { return m_kind; }
    bool byName() const { return m_byName; }
    bool up() const { return m_up; }

    // The value of a row for a kind (empty for no kind).
    QString valueOf(int32_t row, int kind) const;
    void FillSearchCombo(int kind);
    const QStringList& entries() const { return m_entries; }

    // Looks for the next row whose value equals the pattern exactly; nothing happens
    // without a match or without a kind.
    void FindNext();
    QString pattern;
    int32_t lastRow() const { return m_nLastRow; }

    // A key typed into the pattern box (character code): updates the box and answers
    // whether the key passes on to the box.
    bool keyPress(int code, SearchBox& box);

private:
    bool search(const QString& prefix, SearchBox& box);

    grids::FlexGridModel* m_Grid = nullptr;
    int32_t m_nLastRow = 0;
    int m_kind = None;
    bool m_byName = false;
    bool m_up = false;
    QStringList m_entries;
};

}  // namespace telvaro
