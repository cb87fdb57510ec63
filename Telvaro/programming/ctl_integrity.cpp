/*
 * Shows the result of an integrity check as a tree with a button to go to the selected finding.
 * The check object owns the nodes and the logic; the panel rebuilds its tree when told the nodes
 * changed and enables the button when told that state changed. A click on an item is turned back
 * into a node index and handed to the check.
 */
#include "programming/ctl_integrity.h"

#include "shell/forms.h"
#include "shell/slot_guard.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>

namespace telvaro {

namespace integrity_form {

// Each tree item carries its node's index under this role, which is how a click finds its node
// again.
constexpr int kNodeIndexRole = Qt::UserRole + 1;

}  // namespace integrity_form

using namespace integrity_form;

ctlIntegrity::ctlIntegrity(QWidget* parent) : QWidget(parent)
{
    markUserControl(this);
    // The panel stands over the page's parameter table: nothing of it shows through.
    setAutoFillBackground(true);
    QFont plain = font();
    plain.setBold(false);
    // Marks the size as explicit, so the tree and the button don't inherit the frame's 9.75
    // points.
    plain.setPointSizeF(plain.pointSizeF());
    m_frame = new QGroupBox(QStringLiteral("Data Integrity Check"), this);
    m_frame->setObjectName(QStringLiteral("frIntegrity"));
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(9.75);
    font.setBold(true);
    m_frame->setFont(font);
    m_tree = new QTreeWidget(m_frame);
    m_tree->setObjectName(QStringLiteral("tvIntegrity"));
    m_tree->setHeaderHidden(true);
    m_tree->setColumnCount(1);
    m_tree->setFont(plain);
    m_tree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_tree->header()->setStretchLastSection(false);
    m_goTo = new QPushButton(QStringLiteral("Go To"), m_frame);
    m_goTo->setObjectName(QStringLiteral("cmdGoTo"));
    m_goTo->setFont(plain);
    m_goTo->resize(twipsToPixelsX(1215), twipsToPixelsY(375));
    setControlEnabled(m_goTo, false);

    // Both hooks are in place before Init can run the check, so its first result already reaches
    // the widgets.
    m_check.treeChanged = [this] { rebuild(); };
    m_check.goToChanged = [this] { setControlEnabled(m_goTo, m_check.goToEnabled()); };
    connect(m_tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        guardSlot(this, "tvIntegrity_NodeClick", [&] { tvIntegrity_NodeClick(item); });
    });
    connect(m_goTo, &QPushButton::clicked, this,
            [this] { guardSlot(this, "cmdGoTo_Click", [&] { m_check.cmdGoTo_Click(); }); });
    resize(twipsToPixelsX(4500), twipsToPixelsY(3000));
    ArrangeControls();
}

void ctlIntegrity::Init(const QString& appName)
{
    m_check.Init(appName);
}

QTreeWidgetItem* ctlIntegrity::itemOf(int index) const
{
    return index >= 0 && size_t(index) < m_items.size() ? m_items[size_t(index)] : nullptr;
}

void ctlIntegrity::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    ArrangeControls();
}

void ctlIntegrity::ArrangeControls()
{
    ignoringFailure([&] {
        m_frame->setGeometry(0, 0, width(), height());
        const double fw = widthOf(m_frame), fh = heightOf(m_frame);
        const double bw = widthOf(m_goTo), bh = heightOf(m_goTo);
        place(m_tree, 120, 240, fw - 240, fh - 480 - bh);
        // At the default 4500 by 3000 the tree is 4260 by 2145 and the button sits at 3165, 2505,
        // 120 from the right and bottom edges.
        moveTo(m_goTo, fw - bw - 120, 240 + (fh - 480 - bh) + 120);
    });
}

void ctlIntegrity::rebuild()
{
    m_tree->clear();
    // clear() has just deleted the items, so the stored pointers must go too.
    m_items.clear();
    const std::vector<IntegrityNode>& nodes = m_check.tree().nodes();
    for (size_t i = 0; i < nodes.size(); ++i) {
        const IntegrityNode& node = nodes[i];
        // A parent has to come before its children in the node list, because its item is looked up
        // among those already created. A negative parent makes a top-level item.
        QTreeWidgetItem* item = node.parent < 0 ? new QTreeWidgetItem(m_tree) : new QTreeWidgetItem(m_items[size_t(node.parent)]);
        item->setText(0, node.text);
        item->setData(0, kNodeIndexRole, int(i));
        if (node.colour == kIntegrityRed) item->setForeground(0, QBrush(Qt::red));
        m_items.push_back(item);
    }
}

void ctlIntegrity::tvIntegrity_NodeClick(QTreeWidgetItem* item)
{
    if (!item) return;
    // A click reads the node; a failure of a step is passed over.
    ignoringFailure([&] { m_check.NodeClick(item->data(0, kNodeIndexRole).toInt()); });
}

}  // namespace telvaro
