#pragma once
// The main window's log area: the frame `frmLogArea` with the tab control `ssTabLog`, whose
// page holds the list view `lvLog` (one column "messages", small icons of `imlLog`). It
// shows the rows of a LogPane, widens its column for a wider text and keeps the last row in
// view.

#include <QFrame>

class QTabWidget;
class QTreeView;

namespace telvaro {

class LogPane;

class LogPaneForm : public QFrame {
    Q_OBJECT
public:
    // Shows pane's rows; pane must outlive the form.
    explicit LogPaneForm(LogPane& pane, QWidget* parent = nullptr);

    QTreeView* list() const { return m_list; }
    QTabWidget* tabs() const { return m_tabs; }
    int columnWidth() const;

private:
    void onRowAdded(const QString& text);
    void markTab();

    LogPane& m_pane;
    QTabWidget* m_tabs;
    QTreeView* m_list;
};

}  // namespace telvaro
