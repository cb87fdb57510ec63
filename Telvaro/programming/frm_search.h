#pragma once
// frmSearch, "Search": the modal dialog of the cycle list that finds a row of the cycle
// grid by one of its columns and reports it through SelectItem; "Find Next" leaves it
// open, "Cancel" closes it. Every key typed into the pattern box goes through the
// type-ahead of CycleSearch.

#include "programming/cycle_search.h"

#include <QDialog>

class QComboBox;
class QRadioButton;

namespace telvaro {

class frmSearch final : public QDialog {
    Q_OBJECT
public:
    explicit frmSearch(QWidget* parent = nullptr);

    void Init(grids::FlexGridModel* grid) { m_search.Init(grid); }
    CycleSearch& search() { return m_search; }
    int beeps() const { return m_beeps; }

signals:
    void SelectItem(int32_t& row);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refillPatterns();
    void applyBox(const SearchBox& box);

    CycleSearch m_search;
    QComboBox* m_object;
    QComboBox* m_pattern;
    QRadioButton* m_alias;
    QRadioButton* m_name;
    QRadioButton* m_up;
    QRadioButton* m_down;
    int m_beeps = 0;
};

}  // namespace telvaro
