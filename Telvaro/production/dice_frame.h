#pragma once
// The manual load tab's "Dice" frame (frameTray): the carrier list lvCarriers (check column
// and name column, tool tips, tags) and the buttons "Load", "Unload", "Select All",
// "Deselect All", "Partial By Video" and "Map" over a CarrierLoading, each at its place in
// the 5295 x 2775 twips frame. The tab places the frame, its map and the lamps beside the
// list:
//
//   auto* map = new telvaro::ctlMap(tab);                       // the tab's map view "Map"
//   auto* dice = new telvaro::DiceFrame(map, host, tab);        // host: the tab's DiceHost
//   dice->logic().Init(lldConfigurator);
//   dice->InitCarriers();
//
// The frame sets "Map" and "Partial By Video" only where the logic decides them (the list's
// fill); the tab's freezing and the wizard's disable keep theirs until then.
//
// CtlMapView lets the logic drive a ctlMap.

#include "production/carrier_loading.h"

#include <QGroupBox>

#include <memory>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace telvaro {

class ctlMap;

class CtlMapView : public DiceMapView {
public:
    explicit CtlMapView(ctlMap* map) : m_map(map) {}
    void SetMapVisible(bool visible) override;
    void BinListButtonEnable(bool enabled) override;
    void SetBinList(const SharedBinList& bins) override;
    bool SetDieCarrier(const std::string& app, IDieCarrier* carrier, int32_t puIdx, int32_t trayIdx) override;
    void ShowMap(bool startFrom) override;
    bool AdvanceDieIdx(int32_t nIdx, int32_t nNextIdx) override;

private:
    ctlMap* m_map;
};

class DiceFrame : public QGroupBox {
    Q_OBJECT
public:
    DiceFrame(ctlMap* map, DiceHost host, QWidget* parent = nullptr);
    ~DiceFrame() override;

    CarrierLoading& logic() { return *m_logic; }
    // Refills the list from the logic.
    void InitCarriers();
    // Brings the list's entries, checks and selection up to the logic's state.
    void sync();
    // The frame's size in twips.
    static constexpr double kWidth = 5295;
    static constexpr double kHeight = 2775;

private:
    void fill();
    void itemChanged(QTreeWidgetItem* item, int column);
    template <class Body>
    void click(const char* procedure, Body&& body);

    std::unique_ptr<CtlMapView> m_view;
    std::unique_ptr<CarrierLoading> m_logic;
    QTreeWidget* m_list = nullptr;
    QPushButton* m_load = nullptr;
    QPushButton* m_unload = nullptr;
    QPushButton* m_selectAll = nullptr;
    QPushButton* m_deselectAll = nullptr;
    QPushButton* m_partial = nullptr;
    QPushButton* m_map = nullptr;
    bool m_filling = false;
};

}  // namespace telvaro
