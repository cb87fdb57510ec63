// The wafer map control's logic: binding, the map image and the single-cell drawing, the
// summary, the window (zoom, panning, selection by mouse) and the die advance. Navigation,
// the manual toggle, the start die and the bin list are in wafer_map_navigation.cpp.

#include "production/wafer_map_view.h"

#include "shell/dialog_service.h"
#include "shell/globals.h"

#include "comrt/variant.h"

#include <QPainter>

#include <cmath>

namespace telvaro {

WaferMapView::WaferMapView()
{
    // m_target is still null here, so setTargetSize gets past its same-size check and allocates
    // the first window image although the size does not change.
    setTargetSize(m_targetSize);
}

IAppController* WaferMapView::controller()
{
    // The global controller wins when it is set. Otherwise the one from the equipment is kept in
    // m_controller, and while that is empty the next call asks again. The result may be null and
    // is not owned by the caller.
    if (g_AppController) return g_AppController.get();
    if (!m_controller && g_Equipment) g_Equipment->get_AppController(m_controller.put());
    return m_controller.get();
}

void WaferMapView::box(const std::string& description, const char* procedure, int number, const char* control)
{
    m_data.LastError = mapErrorText(number, description, procedure, control);
    dialogs().message(QString::fromStdString(m_data.LastError), MsgButtons::OkOnly);
}

// ---- Binding and building

bool WaferMapView::SetDieCarrier(const std::string& sAppName, IDieCarrier* carrier, int32_t puIdx, int32_t trayIdx)
{
    // The view state is reset before the data side checks the carrier, so a refused carrier still
    // leaves zoom 1 and the view at 0. Nothing is drawn here; Repaint must follow.
    StartFromEnabled = true;
    MoveMode = false;
    Dragging = false;
    AppName = sAppName;
    Zoom = 1;
    PuIdx = puIdx;
    TrayIdx = trayIdx;
    MapControlsEnabled = true;
    ViewX = ViewY = 0;
    PadX = PadY = 0;
    if (!m_data.SetDieCarrier(carrier)) return false;
    if (m_data.Rows <= 1 && m_data.Cols <= 1) MapControlsEnabled = false;
    return true;
}

void WaferMapView::Repaint()
{
    // DrawSource comes first because it builds the cells and the image that DrawMap copies from.
    DrawSource();
    DrawMap();
    RefreshSummary();
}

QColor WaferMapView::CodeColor(int32_t code)
{
    switch (code) {
    case BIN_CODE_DEFECTIVE_DIE: return QColor(255, 0, 0);
    case BIN_CODE_GOOD_DIE: return QColor(0, 0, 255);
    default: return QColor(255, 255, 255);
    }
}

// A missing controller or wafer, an unknown index or a failed call all answer false, which leaves
// a good die blue instead of green.
bool WaferMapView::isInside(int32_t index)
{
    IAppController* appController = controller();
    if (!appController || !m_data.CarrierWafer) return false;
    comrt::ComPtr<IWaferElement> element;
    if (m_data.CarrierWafer->GetElementByIndex(index, element.put()) != S_OK || !element) return false;
    comrt::ComPtr<IDieCarrier> carrier = m_data.CarrierWafer.as<IDieCarrier>();
    VARIANT_BOOL inside = VARIANT_FALSE;
    if (appController->IsDieInside(carrier.get(), element.get(), comrt::Bstr(AppName).get(), PuIdx, &inside) != S_OK)
        return false;
    return inside != VARIANT_FALSE;
}

void WaferMapView::paintCell(const CMapElement& e, const QColor& fill, const QColor& outline)
{
    if (m_source.isNull()) return;
    QPainter painter(&m_source);
    // The 3 pixel pen is centred on the cell's edge, so a frame also covers the border of the
    // neighbouring cells. Where frames meet, the cell painted last shows on top.
    painter.setPen(QPen(outline, 3));
    painter.setBrush(QBrush(fill, Qt::DiagCrossPattern));
    painter.drawRect(QRectF(e.X1, e.Y1, e.X2 - e.X1, e.Y2 - e.Y1));
}

void WaferMapView::DrawSource()
{
    m_data.BuildElements();
    // Rounding up keeps a fractional last column or row inside the image, and the minimum of 1
    // below avoids a null QImage when there are no cells.
    const int width = int(std::ceil(m_data.ImageWidth()));
    const int height = int(std::ceil(m_data.ImageHeight()));
    m_source = QImage(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32);
    m_source.fill(Qt::white);
    for (const CMapElement& e : m_data.Elements) {
        QColor fill = CodeColor(e.Code);
        if (m_data.IsWafer && e.Code == BIN_CODE_GOOD_DIE && isInside(e.Ind)) fill = kMapGreen;
        paintCell(e, fill, kMapYellow);
    }
    // Placing the start die may move it and may also change the start-from mode. The old index is
    // kept so that both cells are redrawn: the former loses its black fill and the new one gets
    // it.
    const std::optional<int32_t> oldStart = m_data.StartElement;
    StartFromEnabled = m_data.PlaceStartAndSelection(controller(), PuIdx, TrayIdx, StartFromEnabled);
    if (StartFromEnabled) {
        DrawDie(oldStart, false);
        DrawDie(m_data.StartElement, false);
    }
    // The selection is drawn last so that no neighbour's yellow frame covers its magenta one.
    if (m_data.SelectedElement) DrawDie(m_data.SelectedElement, true);
}

void WaferMapView::DrawDie(std::optional<int32_t> index, bool selected)
{
    // An absent, negative or too large index draws nothing, so callers can pass an old selection
    // or start die unchecked.
    if (!index || *index < 0 || size_t(*index) >= m_data.Elements.size()) return;
    const CMapElement& e = m_data.Elements[size_t(*index)];
    QColor fill = CodeColor(e.Code);
    if (StartFromEnabled) {
        // Drawing has a side effect here: in start-from mode without a start die, cell 0 becomes
        // the start die.
        if (!m_data.StartElement && !m_data.Elements.empty()) m_data.StartElement = 0;
        if (m_data.StartElement == e.Ind) fill = Qt::black;
    }
    if (m_data.IsWafer && m_data.CarrierWafer && e.Code == BIN_CODE_GOOD_DIE) {
        VARIANT_BOOL current = VARIANT_FALSE;
        if (m_data.CarrierWafer->get_CurrentWaferMap(&current) == S_OK && current != VARIANT_FALSE &&
            isInside(e.Ind))
            fill = kMapGreen;
    }
    paintCell(e, fill, selected ? kMapMagenta : kMapYellow);
}

void WaferMapView::RefreshSummary()
{
    Summary = QString::number(m_data.GoodDice()) + QStringLiteral(" GoodDice");
}

void WaferMapView::UnloadWaferMap()
{
    // Only the two marks and the pictures are cleared. The cells and the bound carrier stay, so a
    // later DrawSource brings the map back.
    m_data.SelectedElement.reset();
    m_data.StartElement.reset();
    if (!m_source.isNull()) m_source.fill(Qt::white);
    if (!m_target.isNull()) m_target.fill(Qt::white);
}

void WaferMapView::ResetToFirstDie()
{
    if (StartFromEnabled) {
        const std::optional<int32_t> oldStart = m_data.StartElement;
        const int32_t first = m_data.GetFirstDie();
        // The index must be valid for the map and also lie within the built cells. When it is not,
        // the start die stays where it was, and the selection below follows the same rule.
        if (m_data.ValidIndex(first) && size_t(first) < m_data.Elements.size()) m_data.StartElement = first;
        DrawDie(oldStart, false);
        DrawDie(m_data.StartElement, false);
    }
    // The old cell loses its frame before the selection changes. If the first die was already
    // selected, the later call simply puts the magenta frame back.
    DrawDie(m_data.SelectedElement, false);
    const int32_t first = m_data.GetFirstDie();
    if (m_data.ValidIndex(first) && size_t(first) < m_data.Elements.size()) m_data.SelectedElement = first;
    DrawDie(m_data.SelectedElement, true);
    DrawMap();
}

// ---- The window

void WaferMapView::setTargetSize(QSize size)
{
    size = size.expandedTo(QSize(1, 1));
    // An unchanged size keeps the current picture; a new size leaves a white window until DrawMap
    // runs.
    if (size == m_targetSize && !m_target.isNull()) return;
    m_targetSize = size;
    m_target = QImage(size, QImage::Format_RGB32);
    m_target.fill(Qt::white);
}

QRectF WaferMapView::windowRect(const CMapElement& e) const
{
    // Turns image pixels into window pixels. With Zoom 2, ViewX 100 and PadX 0, an image x of 300
    // lands at (300 - 100) / 2 = 100. DrawMap places the image by the same formula, so hit tests
    // match what is shown; change both together.
    return QRectF(QPointF((e.X1 - ViewX) / Zoom + PadX, (e.Y1 - ViewY) / Zoom + PadY),
                  QPointF((e.X2 - ViewX) / Zoom + PadX, (e.Y2 - ViewY) / Zoom + PadY));
}

void WaferMapView::DrawMap()
{
    const double imageWidth = m_source.isNull() ? 0 : m_source.width();
    const double imageHeight = m_source.isNull() ? 0 : m_source.height();
    // W and H are the part of the image the window covers, in image pixels: a window 313 wide at
    // Zoom 2 covers 626.
    const double W = m_targetSize.width() * Zoom;
    const double H = m_targetSize.height() * Zoom;
    // The window may not run past the image's right or bottom edge; a smaller image is centred.
    if (imageWidth - ViewX < W) ViewX = imageWidth - W;
    if (imageHeight - ViewY < H) ViewY = imageHeight - H;
    // For an image smaller than the window, the limit above has just made ViewY negative; it is
    // set to 0 here and the offset does the centring. With a window 200 high, Zoom 2 and an image
    // 100 high, H is 400 and PadY is 300 / 2 / 2 = 75, and the image takes the 50 pixels between
    // the two margins.
    if (H > imageHeight) {
        PadY = (H - imageHeight) / 2 / Zoom;
        ViewY = 0;
    } else {
        PadY = 0;
    }
    if (W > imageWidth) {
        PadX = (W - imageWidth) / 2 / Zoom;
        ViewX = 0;
    } else {
        PadX = 0;
    }

    m_target.fill(Qt::white);
    if (!m_source.isNull()) {
        const QRectF shown = QRectF(ViewX, ViewY, W, H).intersected(QRectF(m_source.rect()));
        if (!shown.isEmpty()) {
            const QRectF place((shown.x() - ViewX) / Zoom + PadX, (shown.y() - ViewY) / Zoom + PadY,
                               shown.width() / Zoom, shown.height() / Zoom);
            QPainter painter(&m_target);
            painter.drawImage(place, m_source, shown);
        }
    }
    // The check avoids a division by zero. Each axis has its own scale: with an overview 97 wide
    // and an image 970 wide, ViewX 200 gives a left edge of 20.
    if (imageWidth > 0 && imageHeight > 0) {
        const double rX = m_overviewSize.width() / imageWidth;
        const double rY = m_overviewSize.height() / imageHeight;
        m_shp = QRectF(ViewX * rX, ViewY * rY, W * rX, H * rY);
    }
    ++m_mapPaints;
}

QString WaferMapView::Zoom2Text() const
{
    // Zoom 2 reads "2:1" and Zoom 0.125 reads "1:8".
    if (Zoom >= 1) return QString::number(Zoom) + QStringLiteral(":1");
    return QStringLiteral("1:") + QString::number(1 / Zoom);
}

bool WaferMapView::ZoomOut()
{
    const bool changed = CanZoomOut();
    // Zoom counts image pixels per window pixel, so doubling it shows more of the map. Starting
    // from 1, doubling and halving hit the limits 4 and 0.125 exactly. The view corner is kept,
    // and DrawMap pulls it back if it now runs past the image.
    if (changed) Zoom *= 2;
    m_target.fill(Qt::white);
    DrawMap();
    return changed;
}

bool WaferMapView::ZoomIn()
{
    const bool changed = CanZoomIn();
    if (changed) Zoom /= 2;
    m_target.fill(Qt::white);
    DrawMap();
    return changed;
}

void WaferMapView::SelectElementAt(double x, double y)
{
    for (const CMapElement& e : m_data.Elements) {
        const QRectF r = windowRect(e);
        // The comparisons are strict, so a point exactly on a cell's edge does not hit that cell.
        // A miss leaves the selection as it was.
        if (r.left() < x && x < r.right() && r.top() < y && y < r.bottom()) {
            m_data.SelectedElement = e.Ind;
            return;
        }
    }
}

void WaferMapView::MouseDown(MapButton, double x, double y)
{
    if (MoveMode) {
        Dragging = true;
        DragX = x;
        DragY = y;
        return;
    }
    // The old frame is removed while the old index is still known. The frame of the new selection,
    // or of the same one after a miss, is drawn in MouseUp.
    DrawDie(m_data.SelectedElement, false);
    SelectElementAt(x, y);
    DrawMap();
    RefreshSummary();
}

void WaferMapView::MouseMove(double x, double y)
{
    if (!Dragging) return;
    // The view moves against the pointer so that the map follows it: dragging from 50 to 30 adds
    // 20 to ViewX. The drag point is then renewed, so the next move adds only its own distance.
    ViewX = DragX + ViewX - x;
    ViewY = ViewY + DragY - y;
    DragX = x;
    DragY = y;
    bool clamped = false;
    if (ViewX < 0) {
        ViewX = 0;
        clamped = true;
    }
    if (ViewY < 0) {
        ViewY = 0;
        clamped = true;
    }
    if (!clamped) DrawMap();
}

void WaferMapView::MouseUp(MapButton button, double, double)
{
    Dragging = false;
    if (!m_data.SelectedElement) return;
    // The toggle comes before the redraw, so the selected frame is painted after any change it
    // makes.
    if (m_data.IsWafer && button == MapButton::Right) ToggleSelected();
    DrawDie(m_data.SelectedElement, true);
    DrawMap();
    RefreshSummary();
    showSelected();
}

void WaferMapView::showSelected()
{
    if (!m_data.SelectedElement || m_data.Cols <= 0) return;
    const int32_t index = *m_data.SelectedElement;
    // Cells are numbered row by row from 0, while the boxes count from 1. With 10 columns, index
    // 23 gives column 4 and row 3. The check on Cols above prevents a division by zero.
    ColText = QString::number(index % m_data.Cols + 1);
    RowText = QString::number(index / m_data.Cols + 1);
}

// ---- Die advance

bool WaferMapView::AdvanceDieIdx(int32_t nIdx, int32_t nNextIdx)
{
    // Read before the data side moves the selection, because the old cell must be redrawn without
    // its frame. A refused advance returns before anything is painted.
    const std::optional<int32_t> old = m_data.SelectedElement;
    if (!m_data.AdvanceDieIdx(nIdx, nNextIdx, IsSpecialPickupOrder(controller()))) return false;
    DrawDie(old, false);
    // The taken die shows empty even when the selection moves on past it.
    DrawDie(nIdx, false);
    // Drawn last, so the frame survives when the selection is still the old or the taken die.
    DrawDie(m_data.SelectedElement, true);
    DrawMap();
    RefreshSummary();
    return true;
}

// ---- Foreign text maps

bool WaferMapView::ReadAsciiFile(const std::filesystem::path& path)
{
    // A failed read returns before Repaint, so the picture on screen stays as it was.
    if (!m_data.ReadAsciiFile(path)) return false;
    Repaint();
    return true;
}

bool WaferMapView::ReadAsciiFileZarn(const std::filesystem::path& path)
{
    if (!m_data.ReadAsciiFileZarn(path)) return false;
    Repaint();
    return true;
}

}  // namespace telvaro
