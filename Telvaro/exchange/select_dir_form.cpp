/*
 * Shows a SelectDir as a modal dialog and keeps the two in step. The SelectDir member holds the
 * entries, the selection and the chosen names, while the list widget is only a view of it. Clicks
 * in the widget are copied into the member, and every change made there is drawn back by refill().
 * Init must run before the dialog is shown, or the list is empty; the names are read after it
 * closes.
 */
#include "exchange/select_dir_form.h"

#include "shell/forms.h"
#include "shell/slot_guard.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>

namespace telvaro {

namespace {

QRect twipsRect(double left, double top, double width, double height)
{
    return QRect(twipsToPixelsX(left), twipsToPixelsY(top), twipsToPixelsX(width), twipsToPixelsY(height));
}

QPushButton* button(QWidget* parent, const char* name, const char* caption, double left, double top)
{
    auto* b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setObjectName(QString::fromUtf8(name));
    b->setGeometry(twipsRect(left, top, 1335, 375));
    // A caption wider than the designed button widens it.
    if (b->sizeHint().width() > b->width()) b->resize(b->sizeHint().width(), b->height());
    return b;
}

}  // namespace

SelectDirForm::SelectDirForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmSelectDir"));
    setWindowTitle(QStringLiteral("Import"));
    setModal(true);

    m_lblSelObj = new QLabel(this);
    m_lblSelObj->setObjectName(QStringLiteral("lblSelObj"));
    m_lblSelObj->setGeometry(twipsRect(120, 120, 2175, 255));

    m_lstObj = new QListWidget(this);
    m_lstObj->setObjectName(QStringLiteral("lstObj"));
    m_lstObj->setSelectionMode(QAbstractItemView::MultiSelection);
    m_lstObj->setGeometry(twipsRect(120, 480, 2175, 2790));

    m_cmdSelectAll = button(this, "cmdSelectAll", "Select All", 2400, 480);
    m_cmdUnselectAll = button(this, "cmdUnselectAll", "Clear Selection", 2400, 960);
    m_cmdOk = button(this, "cmdOk", "OK", 2400, 2400);
    m_cmdCancel = button(this, "cmdCancel", "Cancel", 2400, 2880);

    // The designed 3840 x 3495 twips, widened when a caption widened its button.
    int right = 0;
    for (QPushButton* b : {m_cmdSelectAll, m_cmdUnselectAll, m_cmdOk, m_cmdCancel})
        right = std::max(right, b->geometry().right());
    // At 15 twips per pixel an unwidened button ends at 160 + 89 - 1 = 248, and the margin of 8
    // gives 256, the same as 3840 / 15, so only a widened button enlarges the dialog.
    setFixedSize(std::max(twipsToPixelsX(3840), right + twipsToPixelsX(120)), twipsToPixelsY(3495));

    // Copies the whole selection, not just the clicked row, since the signal does not say which
    // items changed.
    connect(m_lstObj, &QListWidget::itemSelectionChanged, this, [this] {
        for (int i = 0; i < m_lstObj->count(); ++i) m_list.setSelected(i, m_lstObj->item(i)->isSelected());
    });
    connect(m_cmdSelectAll, &QPushButton::clicked, this, [this] {
        guardSlot(this, "cmdSelectAll_Click", [&] {
            m_list.selectAll();
            refill();
        });
    });
    connect(m_cmdUnselectAll, &QPushButton::clicked, this, [this] {
        guardSlot(this, "cmdUnselectAll_Click", [&] {
            m_list.unselectAll();
            refill();
        });
    });
    connect(m_cmdOk, &QPushButton::clicked, this, [this] { guardSlot(this, "cmdOk_Click", [&] { cmdOk_Click(); }); });
    connect(m_cmdCancel, &QPushButton::clicked, this,
            [this] { guardSlot(this, "cmdCancel_Click", [&] { cmdCancel_Click(); }); });
}

void SelectDirForm::Init(int32_t& nObjType, QString& sPath, int32_t& nOperation)
{
    try {
        m_list.Init(nObjType, sPath, nOperation);
    } catch (...) {
        // A failed Init leaves the list empty, so the widget is redrawn to drop rows of an earlier
        // call before the error goes on to the caller.
        refill();
        throw;
    }
    refill();
}

void SelectDirForm::refill()
{
    // Without the block, selecting the first of two chosen rows would run the selection handler,
    // which would store the second as unselected before the loop reached it.
    const QSignalBlocker block(m_lstObj);
    m_lblSelObj->setText(m_list.label());
    m_lstObj->clear();
    m_lstObj->addItems(m_list.entries());
    for (int i = 0; i < m_lstObj->count(); ++i) m_lstObj->item(i)->setSelected(m_list.isSelected(i));
}

void SelectDirForm::cmdOk_Click()
{
    if (!m_list.ok()) return;  // nothing chosen: the dialog stays open
    accept();
}

void SelectDirForm::cmdCancel_Click()
{
    // Clears the chosen names before closing, so GetObjName returns none.
    m_list.cancel();
    reject();
}

}  // namespace telvaro
