#pragma once
// ctlMap: the wafer map control. Shows one die carrier's map (a wafer, a waffle pack, a gel
// pack or a reel feeder) as coloured cells in a zoomable, pannable window with an overview,
// and offers the navigation below it: arrows, "Go To", the perimeter steps, the machine move
// to the selected die, "Start From", the manual toggle of dice with "Save Manual Changes",
// and the bin list of the wafer map text file. The logic is WaferMapView; this form builds
// the controls, keeps their object names and forwards to it.
//
// A host binds and shows the map:
//
//   if (map->SetDieCarrier(appName, carrier.get(), puIdx, trayIdx)) {
//       map->SetStartFrom(true);
//       map->EditLayout();
//       map->show();
//       map->SetMapVisible(true);
//   }
//   // while MapIsVisible(): the controller's AdvanceDieIndex event -> map->AdvanceDieIdx(n, next)
//   // (as the main window passes it, "n,next": ForwardAdvanceDieIdx(*map, argument))
//   // ShowParameters: hide the control and call UnloadWaferMap
//
// The production screen writes a wafer's map file with CreateNewFile (wafer_map_file.h)
// before it binds the map to the wafer.

#include "production/wafer_map_view.h"

#include <QWidget>

#include <filesystem>
#include <string_view>
#include <vector>

class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace telvaro {

class MapTargetWidget;
class MapPreviewWidget;

class ctlMap : public QWidget {
    Q_OBJECT
public:
    explicit ctlMap(QWidget* parent = nullptr);
    ~ctlMap() override;

    // ---- The public members hosts call by name
    BinList& BinListCol() { return *m_view.BinListCol; }
    // The view takes the host's bin collection itself, not a copy.
    void SetBinList(const SharedBinList& lst);
    bool MapIsVisible() const { return m_view.MapVisible; }
    void SetMapVisible(bool bIsVisible) { m_view.MapVisible = bIsVisible; }
    void UnloadWaferMap();
    void CreateLayout(bool UseRadius = false);
    void SetStartFrom(bool Visible);
    void EditLayout(bool UseRadius = false);
    void RefreshSummary();
    void BinListButtonEnable(bool bVisible);
    bool SetDieCarrier(const std::string& sAppName, IDieCarrier* pDieCarrier, int32_t puIdx, int32_t trayIdx);
    QString Zoom2Text() const { return m_view.Zoom2Text(); }
    // The production run's die advance; false (with the control's box) for an index outside
    // the map.
    bool AdvanceDieIdx(int32_t nIdx, int32_t nNextIdx);

    // ---- Foreign text maps (no screen offers them)
    void ImportMapFile();
    bool ReadAsciiFile(const std::filesystem::path& path);
    bool ReadAsciiFileZarn(const std::filesystem::path& path);

    WaferMapView& view() { return m_view; }
    // The map window's widget (mouse and keys).
    QWidget* mapWindow() const;

signals:
    // The operator pressed "Close": the host hides the control and calls UnloadWaferMap.
    void ShowParameters();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend class MapTargetWidget;
    friend class MapPreviewWidget;
    void buildControls();
    void arrange();
    // Brings every control up to the logic's state.
    void sync();
    void EnableMapControls(bool enabled);
    void zoomStep(bool out);
    void toolbarClick(const QString& key, bool down);
    void cmdGoTo_Click();
    void cmdBinList_ValueChanged(bool shown);
    void fillBinRows();
    void lstBinList_ItemCheck(QTreeWidgetItem* item, int column);
    template <class Body>
    void handle(const char* procedure, Body&& body);

    WaferMapView m_view;
    MapTargetWidget* m_target = nullptr;
    MapPreviewWidget* m_preview = nullptr;
    QLabel* m_summary = nullptr;
    QWidget* m_buttons = nullptr;
    QToolBar* m_toolbar = nullptr;
    QToolButton* m_zoom = nullptr;
    QAction* m_close = nullptr;
    QAction* m_zoomOut = nullptr;
    QAction* m_zoomIn = nullptr;
    QAction* m_move = nullptr;
    QAction* m_loc = nullptr;
    QAction* m_save = nullptr;
    QFrame* m_frame = nullptr;
    QLineEdit* m_row = nullptr;
    QLineEdit* m_col = nullptr;
    QPushButton* m_cmdSave = nullptr;
    QPushButton* m_cmdSelected = nullptr;
    QPushButton* m_cmdStartFrom = nullptr;
    QPushButton* m_cmdBinList = nullptr;
    QTreeWidget* m_bins = nullptr;
    bool m_fillingBins = false;
};

// The die advance as the main window passes the controller's AdvanceDieIndex event to the
// production screen ("<nDieIndex>,<nNextDieIndex>"): the host calls this while the map is
// visible. False, with the control's box, for a malformed argument or an index outside the
// map; nothing changes then.
bool ForwardAdvanceDieIdx(ctlMap& map, std::string_view argument);

}  // namespace telvaro
