#pragma once
// The wafer map control's logic: one die carrier's map drawn once into an off-screen map
// image, a window into it (zoom, panning, the overview rectangle), the selection and its
// moves, machine moves to the selected die, the manual toggle of dice, the start die, the
// bin list of the map file and the die advance of the production run. The form (ctlMap)
// shows what this class draws and forwards the operator's clicks and keys here.
//
//   telvaro::WaferMapView view;
//   view.setTargetSize({480, 200});
//   if (view.SetDieCarrier("App", carrier.get(), 0, 0)) {
//       view.SetStartFrom(true);
//       view.Repaint();             // builds the cells, draws the image and the window
//       const QImage& shown = view.target();
//   }
//
// Sizes and places are in pixels throughout: the map image's cells, the window's view
// corner (ViewX, ViewY) and the offsets (PadX, PadY) at which a smaller image is centred.
// The window shows Zoom times its own size of the image; Zoom is one of 0.125 to 4.
// Refusals and failures show the control's error box through the dialog service, as the
// data side does.

#include "production/wafer_map_data.h"

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace telvaro {

// Move codes of MoveTo.
enum MapMove : int32_t {
    kMoveGoTo = 0,
    kMoveNextOnPerimeter = 1,
    kMovePrevOnPerimeter = 2,
    kMoveRight = 3,
    kMoveLeft = 4,
    kMoveUp = 5,
    kMoveDown = 6,
    kMoveLeftDown = 7,
    kMoveRightDown = 8,
    kMoveLeftUpper = 9,
    kMoveRightUpper = 10,
    kMoveFirstDie = 11,
    kMoveToSelected = 12,
};

// Mouse buttons as the control sees them.
enum class MapButton { Left, Right, Other };

// One row of the bin list.
struct BinRow {
    std::string BinCode;  // the character
    bool IsPass = false;  // "Pass" or "Fail"
    int32_t Count = 0;    // cells of the map file with the character
};

class WaferMapView {
public:
    WaferMapView();

    // ---- Binding and building
    // Binds the control to a carrier (the data side's checks); zoom 1, view at 0, start-from
    // mode on, move mode off; the navigation is disabled for a carrier of one cell.
    bool SetDieCarrier(const std::string& sAppName, IDieCarrier* carrier, int32_t puIdx, int32_t trayIdx);
    void SetStartFrom(bool visible) { StartFromEnabled = visible; }
    // Builds the cells, draws the map image, paints the window and counts the good dice.
    void Repaint();
    // Builds the cells and draws the whole map image.
    void DrawSource();
    // Draws one cell into the map image (magenta frame when selected, black fill for the
    // start die in start-from mode).
    void DrawDie(std::optional<int32_t> index, bool selected);
    static QColor CodeColor(int32_t code);
    // Counts the cells of code 2 into the summary ("<n> GoodDice").
    void RefreshSummary();
    void UnloadWaferMap();
    void ResetToFirstDie();

    // ---- The window
    // The window's size in pixels (the form's map window).
    void setTargetSize(QSize size);
    void setOverviewSize(QSize size) { m_overviewSize = size; }
    // Fits the view to the image and paints the window and the overview rectangle.
    void DrawMap();
    QString Zoom2Text() const;
    // The zoom menu: true when the zoom changed.
    bool ZoomOut();
    bool ZoomIn();
    bool CanZoomOut() const { return Zoom < 4; }
    bool CanZoomIn() const { return Zoom > 0.125; }
    // The die under the window point, when there is one, becomes the selection.
    void SelectElementAt(double x, double y);
    void MouseDown(MapButton button, double x, double y);
    void MouseMove(double x, double y);
    void MouseUp(MapButton button, double x, double y);

    // ---- Navigation
    // One move of the selection; codes 0, 11 and 12 drive the machine to the selected die.
    void MoveTo(int32_t code);
    enum class GoToResult { Moved, BadRow, BadCol };
    // "Go To" with the row and column boxes' texts (RowText, ColText).
    GoToResult GoTo();
    // Keys on the map window (Qt key codes of the arrows and the space bar).
    void KeyDown(int key);
    // The manual toggle of the selected die (a wafer only).
    void ToggleSelected();
    // "Start From": the selected good die becomes the start die.
    void StartFrom();
    // "Save Manual Changes".
    void SaveManualChanges();
    // The tool bar's "Save": the cells' codes into the server map, the wafer stored.
    void SaveMap();
    // A click on the overview at (x, y), its pixels: the rectangle centres there.
    void OverviewClick(double x, double y);
    // The production run's die advance; false (with a box) for an index outside the map.
    bool AdvanceDieIdx(int32_t nIdx, int32_t nNextIdx);

    // ---- Bin list
    // Reads the map file's characters into BinRows (new bins into BinListCol, failing).
    bool FillBinList();
    void ClearBinList() { BinRows.clear(); }
    // Ticking row k: the bin turns pass or fail, every cell of its character takes code 2
    // or 1 in the server map and the view, and the wafer is no longer the current map.
    bool TickBin(size_t row);

    // ---- Foreign text maps: read, then the whole map redrawn.
    bool ReadAsciiFile(const std::filesystem::path& path);
    bool ReadAsciiFileZarn(const std::filesystem::path& path);

    // ---- State
    WaferMapData& data() { return m_data; }
    const WaferMapData& data() const { return m_data; }
    const QImage& source() const { return m_source; }  // the map image (picSource)
    const QImage& target() const { return m_target; }  // the window (picTarget)
    QRectF overviewRect() const { return m_shp; }      // the window in the overview
    QSize overviewSize() const { return m_overviewSize; }
    QSize targetSize() const { return m_targetSize; }
    // How many times DrawMap painted the window (a drag clamped at the corner paints not).
    int32_t mapPaints() const { return m_mapPaints; }
    // The rectangle of a cell in window pixels.
    QRectF windowRect(const CMapElement& e) const;

    std::string AppName;
    int32_t PuIdx = 0;
    int32_t TrayIdx = 0;
    double ViewX = 0, ViewY = 0;
    double PadX = 0, PadY = 0;
    double Zoom = 1;
    bool Dragging = false;
    double DragX = 0, DragY = 0;
    bool MoveMode = false;
    bool StartFromEnabled = true;
    bool MapVisible = false;
    bool MapControlsEnabled = true;  // the navigation (EnableMapControls)
    QString Summary;                 // "<n> GoodDice"
    QString RowText = QStringLiteral("0"), ColText = QStringLiteral("0");
    SharedBinList BinListCol = std::make_shared<BinList>();
    std::vector<BinRow> BinRows;

private:
    IAppController* controller();
    void box(const std::string& description, const char* procedure, int number = 5,
             const char* control = "ctlWaferMap");
    void showSelected();
    void moveMachine();
    void paintCell(const CMapElement& e, const QColor& fill, const QColor& outline);
    bool isInside(int32_t index);
    std::optional<int32_t> arrowTarget(int32_t code, int32_t index) const;
    std::optional<int32_t> perimeterTarget(int32_t code, int32_t index) const;

    WaferMapData m_data;
    comrt::ComPtr<IAppController> m_controller;
    QImage m_source;
    QImage m_target;
    QSize m_targetSize{313, 177};
    QSize m_overviewSize{97, 97};
    QRectF m_shp;
    int32_t m_mapPaints = 0;
};

// The colours the map draws with.
inline const QColor kMapYellow{255, 255, 0};
inline const QColor kMapMagenta{255, 0, 255};
inline const QColor kMapGreen{0, 255, 0};

}  // namespace telvaro
