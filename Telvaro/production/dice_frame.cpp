/*
 * Puts the carrier list and its buttons over a CarrierLoading and keeps the widgets in step with
 * it. Clicks and check marks go to m_logic through guardSlot; after a click, sync copies the
 * logic's checks and selection back, refilling the list when the number of entries differs. The
 * logic reaches outward through CtlMapView, which forwards to the ctlMap, and through the DiceHost
 * callbacks, which the constructor wraps so that the frame's own controls follow. While the list
 * is written from the logic, m_filling mutes its handlers, so a program change is not taken for
 * the operator's.
 */
#include "production/dice_frame.h"

#include "production/ctl_map.h"
#include "shell/forms.h"
#include "shell/slot_guard.h"

#include <QPushButton>
#include <QTreeWidget>

namespace telvaro {

// ---- CtlMapView

void CtlMapView::SetMapVisible(bool visible) { m_map->SetMapVisible(visible); }
void CtlMapView::BinListButtonEnable(bool enabled) { m_map->BinListButtonEnable(enabled); }
void CtlMapView::SetBinList(const SharedBinList& bins) { m_map->SetBinList(bins); }
bool CtlMapView::SetDieCarrier(const std::string& app, IDieCarrier* carrier, int32_t puIdx, int32_t trayIdx)
{
    return m_map->SetDieCarrier(app, carrier, puIdx, trayIdx);
}
void CtlMapView::ShowMap(bool startFrom)
{
    // The mode is set and layout editing ended before the map is shown, so it comes up already in
    // the wanted state.
    m_map->SetStartFrom(startFrom);
    m_map->EditLayout(false);
    m_map->SetMapVisible(true);
    m_map->show();
}
bool CtlMapView::AdvanceDieIdx(int32_t nIdx, int32_t nNextIdx) { return m_map->AdvanceDieIdx(nIdx, nNextIdx); }

// ---- DiceFrame

DiceFrame::DiceFrame(ctlMap* map, DiceHost host, QWidget* parent)
    : QGroupBox(QStringLiteral("Dice"), parent), m_view(std::make_unique<CtlMapView>(map))
{
    setObjectName(QStringLiteral("frameTray"));
    place(this, 0, 0, kWidth, kHeight);
    // The places are laid out for an 8 point face, as on the manual load tab.
    QFont face = font();
    face.setPointSizeF(8);
    setFont(face);
    // The capture copies the tab's callback before the wrapper takes its place, so the wrapper
    // calls the old one and not itself. An empty callback is skipped.
    host.refreshLoadUnloadButtons = [this, next = host.refreshLoadUnloadButtons] {
        if (next) next();
        sync();
    };
    host.enablePartial = [this, next = host.enablePartial](bool enabled) {
        setControlEnabled(m_partial, enabled);
        if (next) next(enabled);
    };
    host.enableMap = [this, next = host.enableMap](bool enabled) {
        setControlEnabled(m_map, enabled);
        if (next) next(enabled);
    };
    // The wrappers must be in place before host is moved in here. m_view is declared before
    // m_logic and so is destroyed after it, which keeps the logic's view pointer valid.
    m_logic = std::make_unique<CarrierLoading>(m_view.get(), std::move(host));

    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("lvCarriers"));
    m_list->setColumnCount(2);
    m_list->setHeaderHidden(true);
    m_list->setRootIsDecorated(false);
    place(m_list, 120, 480, 3015, 1695);
    // A check column 400 twips wide and the name column as wide as the list but 500 twips.
    m_list->setColumnWidth(0, twipsToPixelsX(400));
    m_list->setColumnWidth(1, twipsToPixelsX(3015 - 500));
    connect(m_list, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        guardSlot(this, "lvCarriers_ItemCheck", [&] { itemChanged(item, column); });
    });
    connect(m_list, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // Clearing the list in fill also changes the current item; without this test that would
        // reset Selected, and sync could not bring the selection back.
        if (m_filling) return;
        const int index = item ? m_list->indexOfTopLevelItem(item) : -1;
        if (index >= 0)
            m_logic->Selected = size_t(index);
        else
            m_logic->Selected.reset();
    });

    const auto button = [this](const char* name, const char* caption, double left, double top, double width) {
        auto* b = new QPushButton(QString::fromUtf8(caption), this);
        b->setObjectName(QString::fromUtf8(name));
        place(b, left, top, width, 375);
        return b;
    };
    m_map = button("cmdMap", "Map", 3720, 1320, 1455);
    m_partial = button("cmdPartial", "Partial By Video", 3720, 1800, 1455);
    m_selectAll = button("cmdSelectAll", "Select All", 120, 2280, 1150);
    m_deselectAll = button("cmdDeselectAll", "Deselect All", 1410, 2280, 1150);
    m_load = button("cmdLoadCarriers", "Load", 2720, 2280, 1150);
    m_unload = button("cmdUnloadCarriers", "Unload", 4020, 2280, 1150);

    connect(m_load, &QPushButton::clicked, this, [this] { click("cmdLoadCarriers_Click", [&] { m_logic->cmdLoadCarriers_Click(); }); });
    connect(m_unload, &QPushButton::clicked, this, [this] { click("cmdUnloadCarriers_Click", [&] { m_logic->cmdUnloadCarriers_Click(); }); });
    connect(m_selectAll, &QPushButton::clicked, this, [this] { click("cmdSelectAll_Click", [&] { m_logic->cmdSelectAll_Click(); }); });
    connect(m_deselectAll, &QPushButton::clicked, this, [this] { click("cmdDeselectAll_Click", [&] { m_logic->cmdDeselectAll_Click(); }); });
    connect(m_partial, &QPushButton::clicked, this, [this] { click("cmdPartial_Click", [&] { m_logic->cmdPartial_Click(); }); });
    connect(m_map, &QPushButton::clicked, this, [this] { click("cmdMap_Click", [&] { m_logic->cmdMap_Click(); }); });

    // The buttons are made after the logic, so its starting flags are copied here.
    setControlEnabled(m_partial, m_logic->PartialEnabled);
    setControlEnabled(m_map, m_logic->MapEnabled);
    sync();
}

DiceFrame::~DiceFrame() = default;

template <class Body>
void DiceFrame::click(const char* procedure, Body&& body)
{
    // The sync stands inside the guarded body: it follows a handler that returns and is skipped
    // when the handler throws.
    guardSlot(this, procedure, [&] {
        body();
        sync();
    });
}

void DiceFrame::InitCarriers()
{
    // fill and not sync follows, since sync compares only the number of entries and would leave
    // old names and tags standing when the count stays the same.
    m_logic->InitCarriers();
    fill();
}

void DiceFrame::fill()
{
    m_filling = true;
    m_list->clear();
    for (const CarrierEntry& e : m_logic->Entries) {
        auto* item = new QTreeWidgetItem(m_list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, e.Checked ? Qt::Checked : Qt::Unchecked);
        item->setText(1, QString::fromStdString(e.Text));
        item->setToolTip(1, QString::fromStdString(e.ToolTip));
        item->setData(0, Qt::UserRole, QString::fromStdString(e.Tag));
    }
    m_filling = false;
    // The counts agree by now, so sync does not call fill again; it only sets checks and
    // selection.
    sync();
}

void DiceFrame::sync()
{
    if (m_list->topLevelItemCount() != int(m_logic->Entries.size())) {
        fill();
        return;
    }
    m_filling = true;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i)
        m_list->topLevelItem(i)->setCheckState(0, m_logic->Entries[size_t(i)].Checked ? Qt::Checked : Qt::Unchecked);
    // Selected may still point past the end after the list got shorter, so it is tested against
    // the rows.
    if (m_logic->Selected && *m_logic->Selected < size_t(m_list->topLevelItemCount()))
        m_list->setCurrentItem(m_list->topLevelItem(int(*m_logic->Selected)));
    m_filling = false;
}

void DiceFrame::itemChanged(QTreeWidgetItem* item, int column)
{
    if (m_filling || column != 0) return;
    // fill adds the rows in the order of Entries, so the row number is also the entry's index.
    const int index = m_list->indexOfTopLevelItem(item);
    if (index < 0) return;
    m_logic->lvCarriers_ItemCheck(size_t(index), item->checkState(0) == Qt::Checked);
}

}  // namespace telvaro
