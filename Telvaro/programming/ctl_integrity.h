#pragma once
// ctlIntegrity, "Data Integrity Check": the integrity tree of one application in a frame,
// with "Go To" below it. A host places it, calls Init with the application's name and
// shows it; the control raises no events.
//
//   auto* integrity = new telvaro::ctlIntegrity(parent);
//   integrity->setObjectName("Integrity");
//   integrity->Init(appName);          // an unknown name leaves the tree as it was

#include "programming/integrity_check.h"

#include <QWidget>

class QGroupBox;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace telvaro {

class ctlIntegrity final : public QWidget {
    Q_OBJECT
public:
    explicit ctlIntegrity(QWidget* parent = nullptr);

    void Init(const QString& appName);
    IntegrityCheck& check() { return m_check; }
    QTreeWidget* tree() const { return m_tree; }
    // The tree item of node index of the check's tree.
    QTreeWidgetItem* itemOf(int index) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void ArrangeControls();
    void rebuild();
    void tvIntegrity_NodeClick(QTreeWidgetItem* item);

    IntegrityCheck m_check;
    QGroupBox* m_frame;
    QTreeWidget* m_tree;
    QPushButton* m_goTo;
    std::vector<QTreeWidgetItem*> m_items;
};

}  // namespace telvaro
