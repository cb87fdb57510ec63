#pragma once
// The log pane's page: the list view `lvLog` (one column "messages", small icons of the image
// list `imlLog`) showing the rows of a LogPane. It widens its column for a wider text, keeps
// the last row in view and puts the "red" image on the first tab of the tab control it sits
// in (the main window's `ssTabLog`).

#include <QByteArray>
#include <QIcon>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <string>

class QTreeView;

namespace telvaro {

class LogPane;

class LogPaneForm : public QWidget {
public:
    // Shows pane's rows; pane must outlive the form.
    explicit LogPaneForm(LogPane& pane, QWidget* parent = nullptr);
    ~LogPaneForm() override;

    QTreeView* list() const { return m_list; }
    int columnWidth() const;
    // imlLog by key: "info", "warning", "error", "fatal", "assist", "green", "red", "lt".
    const std::map<std::string, QIcon>& images() const { return m_images; }

    // The right button on the list: the owner pops its menu up at the pointer; the copy
    // entry is usable when a row is selected.
    std::function<void(const QPoint& globalPos, bool hasSelection)> popupRequested;

    // The pop-up menu's commands. The selected rows' texts, each followed by CR LF, in list
    // order (empty without a selection).
    QString selectedText() const;
    // Every row's text followed by CR LF, in list order, as 8-bit text.
    QByteArray allText() const;
    // Switches the list to multiple selection and selects every row.
    void selectAll();

protected:
    // The list's keys: Home and Page Up select the first row, End and Page Down the last,
    // the arrows move as usual, Tab moves the focus on, every other key and every character
    // is ignored.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void onRowAdded(const QString& text);
    void markTab();

    LogPane& m_pane;
    QTreeView* m_list;
    std::map<std::string, QIcon> m_images;
};

}  // namespace telvaro
