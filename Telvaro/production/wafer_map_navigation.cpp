// The wafer map control's navigation: the moves of the selection, "Go To", the machine
// moves to the selected die, the keys, the manual toggle of dice, "Start From", the overview
// click and the bin list of the map file.

#include "production/wafer_map_view.h"

#include "shell/dialog_service.h"

#include "comrt/variant.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cmath>
#include <fstream>
#include <utility>
#include <vector>
#include <iterator>

namespace telvaro {

namespace {

constexpr int kSubscriptOutOfRange = 9;
constexpr int kFileNotFound = 53;

// A box's number as the operator typed it; text that is no number counts as 0.
double boxNumber(const QString& text)
{
    const std::string s = text.trimmed().toStdString();
    double value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // The whole text must be a number: "12x" gives 0 rather than 12, and so do "inf" and "nan",
    // which from_chars would accept.
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) return 0;
    return value;
}

comrt::ComPtr<IWaferElement> elementOf(IWafer* wafer, int32_t index)
{
    // The call's result is not looked at. A null pointer stands for both no wafer and no element
    // handed out, so callers that use the element test it first.
    comrt::ComPtr<IWaferElement> element;
    if (wafer) wafer->GetElementByIndex(index, element.put());
    return element;
}

std::string hresultText(HRESULT hr)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

}  // namespace

// ---- Moves

std::optional<int32_t> WaferMapView::arrowTarget(int32_t code, int32_t index) const
{
    const int32_t cols = m_data.Cols, rows = m_data.Rows;
    // Cells are numbered row by row, so cols must not be 0 here; MoveTo makes sure of that. With 4
    // columns, index 5 is row 1, column 1, and the move left and down gives 5 + 4 - 1 = 8, row 2,
    // column 0.
    const int32_t row = index / cols, col = index % cols;
    const bool firstRow = row == 0, lastRow = row == rows - 1;
    const bool firstCol = col == 0, lastCol = col == cols - 1;
    switch (code) {
    // The column tests keep a move from wrapping into the neighbouring row: with 4 columns, index
    // 7 ends row 1, and 7 + 1 would be the first cell of row 2.
    case kMoveRight: return lastCol ? std::nullopt : std::optional(index + 1);
    case kMoveLeft: return firstCol ? std::nullopt : std::optional(index - 1);
    case kMoveUp: return firstRow ? std::nullopt : std::optional(index - cols);
    case kMoveDown: return lastRow ? std::nullopt : std::optional(index + cols);
    case kMoveLeftDown: return firstCol || lastRow ? std::nullopt : std::optional(index + cols - 1);
    case kMoveRightDown: return lastCol || lastRow ? std::nullopt : std::optional(index + cols + 1);
    case kMoveLeftUpper: return firstRow || firstCol ? std::nullopt : std::optional(index - cols - 1);
    case kMoveRightUpper: return firstRow || lastCol ? std::nullopt : std::optional(index - cols + 1);
    default: return std::nullopt;
    }
}

std::optional<int32_t> WaferMapView::perimeterTarget(int32_t code, int32_t index) const
{
    const bool next = code == kMoveNextOnPerimeter;
    if (m_data.IsWafer) {
        // The place queries work from the selection, not from index, so the two must be the same
        // cell, as they are when MoveTo calls. When both give -1, the move goes along the cell's
        // own row to its last or first element instead of following the perimeter.
        if (m_data.PlaceInRow() == -1 && m_data.PlaceInCol() == -1) {
            const int32_t row = m_data.Elements[size_t(index)].row;
            return next ? m_data.GetLastElementInRow(row) : m_data.GetFirstElementInRow(row);
        }
        return next ? m_data.GetNextOnPerimeter() : m_data.GetPrevOnPerimeter();
    }
    // A rectangular grid: every cell counts; "next" runs down the left edge first.
    const int32_t cols = m_data.Cols, rows = m_data.Rows, n = rows * cols;
    const int32_t row = index / cols, col = index % cols;
    // The order of these tests settles the corners. In a grid of 3 rows and 4 columns "next" runs
    // 0, 4, 8, 9, 10, 11, 7, 3, 2, 1 and back to 0, and "previous" runs the same ring backwards.
    // Cell 3 lies in both the top row and the last column; the row test has to catch it first,
    // because going up from it would give 3 - 4 = -1.
    if (col == 0 && row != rows - 1) return next ? index + cols : (index == 0 ? 1 : index - cols);
    if (col == 0) return next ? index + 1 : index - cols;
    if (row == 0) return next ? index - 1 : (col == cols - 1 ? index + cols : index + 1);
    if (col == cols - 1) return next ? index - cols : (index == n - 1 ? index - 1 : index + cols);
    if (row == rows - 1) return next ? index + 1 : index - 1;
    // Reached only by a cell inside the grid, off all four edges: either direction takes it to
    // cell 0.
    return 0;
}

void WaferMapView::MoveTo(int32_t code)
{
    // The moves divide by Cols and start from the selected cell, so without either there is
    // nothing to compute.
    if (!m_data.SelectedElement || m_data.Cols <= 0 || m_data.Elements.empty()) return;
    const int32_t old = *m_data.SelectedElement;
    std::optional<int32_t> target;
    switch (code) {
    case kMoveGoTo: {
        // Numbers beyond the grid are pulled to its edge and written back, so the boxes show the
        // cell really used. With 10 rows and 20 columns, row 12 and column 5 become row 10, column
        // 5, and the target is 9 * 20 + 5 - 1 = 184.
        double row = boxNumber(RowText), col = boxNumber(ColText);
        if (row > m_data.Rows) RowText = QString::number(row = m_data.Rows);
        if (col > m_data.Cols) ColText = QString::number(col = m_data.Cols);
        if (row < 1) RowText = QString::number(row = 1);
        if (col < 1) ColText = QString::number(col = 1);
        // Rounded to the nearest whole number, halves to even.
        target = int32_t(std::nearbyint((row - 1) * m_data.Cols + col - 1));
        break;
    }
    case kMoveNextOnPerimeter:
    case kMovePrevOnPerimeter:
        target = perimeterTarget(code, old);
        if (!target) {
            showSelected();
            return;
        }
        break;
    case kMoveFirstDie: target = m_data.GetFirstDie(); break;
    case kMoveToSelected: target = old; break;
    default:
        target = arrowTarget(code, old);
        if (!target) return;  // refused: the selection is at that edge
        break;
    }
    // One check for every kind of move, made before the selection changes. Elements is tested as
    // well as the grid, because its length is separate from Rows and Cols and the drawing below
    // needs a cell that exists.
    if (!m_data.ValidIndex(*target) || size_t(*target) >= m_data.Elements.size()) {
        box("Subscript out of range: cell " + std::to_string(*target) + " outside the map of " +
                std::to_string(m_data.Elements.size()) + " cells",
            "MoveTo", kSubscriptOutOfRange);
        return;
    }
    m_data.SelectedElement = *target;
    // The old cell is drawn first: with kMoveToSelected both are the same cell, and the second
    // call must leave it drawn as selected.
    DrawDie(old, false);
    DrawDie(*target, true);
    DrawMap();
    showSelected();
    // Only these three jumps drive the machine. Arrow and perimeter moves change the selection on
    // the screen and leave the hardware where it is.
    if (code == kMoveGoTo || code == kMoveFirstDie || code == kMoveToSelected) moveMachine();
}

void WaferMapView::moveMachine()
{
    IAppController* appController = controller();
    if (!appController || !m_data.SelectedElement) {
        box("Object required", "MoveTo", 424);
        return;
    }
    const int32_t index = *m_data.SelectedElement;
    HRESULT hr = S_OK;
    // Holds the name of the call under way, so that the one box at the end names the call that
    // failed.
    const char* call = "";
    if (m_data.IsWafer) {
        call = "IAppController.moveToWaferInjector";
        hr = appController->moveToWaferInjector();
        // The move to the element is tried only after the injector move has succeeded; otherwise
        // hr keeps the first error for the box.
        if (SUCCEEDED(hr)) {
            call = "IAppController.moveToWaferElement";
            comrt::ComPtr<IWaferElement> element = elementOf(m_data.CarrierWafer.get(), index);
            comrt::ComPtr<IDieCarrier> carrier = m_data.CarrierWafer.as<IDieCarrier>();
            hr = appController->moveToWaferElement(carrier.get(), element.get(), comrt::Bstr(AppName).get(), PuIdx);
        }
    } else {
        call = "IAppController.moveToDie";
        hr = appController->moveToDie(index, PuIdx, TrayIdx, comrt::Bstr(AppName).get());
    }
    if (FAILED(hr)) box(std::string(call) + " failed (" + hresultText(hr) + ")", "MoveTo", int(hr));
}

WaferMapView::GoToResult WaferMapView::GoTo()
{
    const double row = boxNumber(RowText), col = boxNumber(ColText);
    // Checked here so that a wrong number is cleared and reported, where MoveTo would silently
    // pull it into the grid. Text that is no number arrives as 0 and counts as bad. A value such
    // as 0.5 passes and is raised to 1 by MoveTo.
    if (row <= 0 || row > m_data.Rows) {
        RowText.clear();
        return GoToResult::BadRow;
    }
    if (col <= 0 || col > m_data.Cols) {
        ColText.clear();
        return GoToResult::BadCol;
    }
    MoveTo(kMoveGoTo);
    return GoToResult::Moved;
}

void WaferMapView::KeyDown(int key)
{
    switch (key) {
    case Qt::Key_Left: MoveTo(kMoveLeft); break;
    case Qt::Key_Right: MoveTo(kMoveRight); break;
    case Qt::Key_Down: MoveTo(kMoveDown); break;
    case Qt::Key_Up: MoveTo(kMoveUp); break;
    case Qt::Key_Space:
        if (!m_data.SelectedElement) return;
        // Only a wafer's dice can be toggled; for other carriers the space key just redraws the
        // selected cell and the summary.
        if (m_data.IsWafer) ToggleSelected();
        DrawDie(m_data.SelectedElement, true);
        DrawMap();
        RefreshSummary();
        showSelected();
        break;
    default: break;
    }
}

// ---- Manual toggle and start die

void WaferMapView::ToggleSelected()
{
    if (!m_data.IsWafer || !m_data.CarrierWafer || !m_data.SelectedElement) return;
    const int32_t index = *m_data.SelectedElement;
    if (size_t(index) >= m_data.Elements.size()) return;
    CMapElement& e = m_data.Elements[size_t(index)];
    VARIANT_BOOL current = VARIANT_FALSE;
    // The flag decides which codes swap: good and no die on the current map, good and defective on
    // others. A cell with any other code stays as it is. A failed call that leaves the variable
    // alone counts as not current.
    m_data.CarrierWafer->get_CurrentWaferMap(&current);
    if (current != VARIANT_FALSE) {
        // The current map: only the view changes until the tool bar's "Save".
        if (e.Code == BIN_CODE_GOOD_DIE) e.Code = BIN_CODE_NO_DIE;
        else if (e.Code == BIN_CODE_NO_DIE) e.Code = BIN_CODE_GOOD_DIE;
        return;
    }
    // The bytes must be loaded before anything is stored, because the branches below write
    // MapBytes at the cell's index. Loading also turns on "Save Manual Changes", as the edit stays
    // in memory until then.
    if (!m_data.MapBytesLoaded) {
        if (!m_data.WriteToFileStartIdx()) return;  // its box is shown; nothing changes
        m_data.SaveEnabled = true;
    }
    comrt::ComPtr<IWaferElement> element = elementOf(m_data.CarrierWafer.get(), index);
    // The server takes the code first: a refused store changes neither the view nor the file.
    const auto put = [&](WaferElementCode code) {
        // Without a server element there is nothing to refuse, so the toggle goes on in the view
        // and the bytes alone.
        return !element || m_data.stored(element->put_Code(code), "IWaferElement.Code", "ToggleSelected");
    };
    if (e.Code == BIN_CODE_DEFECTIVE_DIE) {
        if (!put(BIN_CODE_GOOD_DIE)) return;
        e.Code = BIN_CODE_GOOD_DIE;
        // The bin character is read back from the file, which does not change until the edits are
        // saved. A cell with "A" in the file becomes "X" in MapBytes on the first toggle and "A"
        // again on the second.
        m_data.MapBytes[size_t(index)] = m_data.GetMapDataFromFile(index);
    } else if (e.Code == BIN_CODE_GOOD_DIE) {
        if (!put(BIN_CODE_DEFECTIVE_DIE)) return;
        e.Code = BIN_CODE_DEFECTIVE_DIE;
        m_data.MapBytes[size_t(index)] = 'X';
    }
}

void WaferMapView::SaveManualChanges()
{
    m_data.SaveDataToFile();
}

void WaferMapView::SaveMap()
{
    m_data.SaveMap();
}

void WaferMapView::StartFrom()
{
    // Without a selected cell there is no die to start from: said, nothing changes.
    if (!m_data.SelectedElement || size_t(*m_data.SelectedElement) >= m_data.Elements.size()) {
        box("Object variable or With block variable not set: no die is selected", "cmdStartFrom_Click", 91);
        return;
    }
    const int32_t index = *m_data.SelectedElement;
    // Only a good die can be the start; on any other code the click does nothing and shows no box.
    if (m_data.Elements[size_t(index)].Code != BIN_CODE_GOOD_DIE) return;
    const std::optional<int32_t> oldStart = m_data.StartElement;
    if (m_data.IsWafer) {
        // Without the file's bytes the picked dice could not be signed in the file: stop.
        if (!m_data.WriteToFileStartIdx()) return;
        // A refused store is said and the start stays where it was; what was signed before
        // it waits in the view for "Save Manual Changes".
        if (!m_data.SignDiesAsPicked(index) ||
            !m_data.stored(m_data.CarrierWafer->Save(), "IWafer.Save", "cmdStartFrom_Click")) {
            m_data.SaveEnabled = true;
            DrawMap();
            RefreshSummary();
            return;
        }
        m_data.StartElement = index;
        // The file's own refusal is said by SaveDataToFile; its Save stays offered.
        if (!m_data.SaveDataToFile()) m_data.SaveEnabled = true;
    } else {
        IAppController* appController = controller();
        if (!appController) {
            box("Object required", "cmdStartFrom_Click", 424);
            return;
        }
        // For other carriers the controller keeps the start index per pickup site and tray. It is
        // told first, so a refusal leaves the old start in the view.
        const HRESULT hr = appController->put_DieStartIdx(PuIdx, TrayIdx, index);
        if (FAILED(hr)) {
            box("IAppController.DieStartIdx failed (" + hresultText(hr) + ")", "cmdStartFrom_Click", int(hr));
            return;
        }
        m_data.StartElement = index;
    }
    // The old start, if there was one, is drawn before the new one, so choosing the same die again
    // still ends with it drawn as selected.
    DrawDie(oldStart, false);
    DrawDie(index, true);
    Repaint();
}

// ---- Overview

void WaferMapView::OverviewClick(double x, double y)
{
    if (m_source.isNull() || m_source.width() <= 0 || m_source.height() <= 0) return;
    const double w = m_shp.width(), h = m_shp.height();
    // The frame is centred on the click and kept inside the overview. With an overview 200 wide
    // and a frame of 50, a click at 10 gives -15 and so 0, and a click at 190 gives 165 and so
    // 150. Should the frame be the larger of the two, the outer max settles on 0.
    double left = std::max(0.0, std::min(x - w / 2, m_overviewSize.width() - w));
    double top = std::max(0.0, std::min(y - h / 2, m_overviewSize.height() - h));
    m_shp.moveTo(left, top);
    // Divides by the overview's scale to get back to source pixels: an overview of 200 for a
    // source of 1000 is a scale of 0.2, so left 150 becomes ViewX 750.
    ViewX = left / (m_overviewSize.width() / double(m_source.width()));
    ViewY = top / (m_overviewSize.height() / double(m_source.height()));
    DrawMap();
    RefreshSummary();
}

// ---- Bin list

namespace {

// The map file's characters without line ends, in file order.
std::optional<std::string> fileCharacters(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // An empty path and a file that cannot be opened are both failures; an empty file is not, and
    // gives an empty string.
    if (path.empty() || !in) return std::nullopt;
    std::string text(std::istreambuf_iterator<char>(in), {});
    std::string characters;
    for (char c : text)
        if (c != '\r' && c != '\n') characters += c;
    return characters;
}

}  // namespace

bool WaferMapView::FillBinList()
{
    // Emptied before anything can fail, so a refusal never leaves the rows of an earlier file in
    // the list.
    BinRows.clear();
    comrt::Bstr name;
    if (!m_data.CarrierWafer || m_data.CarrierWafer->get_MapFileName(name.put()) != S_OK) {
        box("Object required", "FillBinList", 424);
        return false;
    }
    const auto characters = fileCharacters(mapFileLocalPath(name.utf8()));
    if (!characters) {
        box("File not found", "FillBinList", kFileNotFound);
        return false;
    }
    // Rows appear in the order their characters first occur: "AAB1A" gives A with 3, B with 1 and
    // 1 with 1.
    for (char c : *characters) {
        const std::string code(1, c);
        auto row = std::find_if(BinRows.begin(), BinRows.end(), [&](const BinRow& r) { return r.BinCode == code; });
        if (row != BinRows.end()) {
            ++row->Count;
            continue;
        }
        // The shared collection keeps the ticks. A character it already knows brings its tick
        // along, and a new one is added unticked, so the next conversion finds it too.
        BinList& bins = *BinListCol;
        auto bin = std::find_if(bins.begin(), bins.end(), [&](const CBinElement& b) { return b.BinCode == code; });
        if (bin == bins.end()) bin = bins.insert(bins.end(), CBinElement{code, false});
        BinRows.push_back(BinRow{code, bin->IsPass, 1});
    }
    return true;
}

bool WaferMapView::TickBin(size_t rowIndex)
{
    if (rowIndex >= BinRows.size() || !m_data.CarrierWafer) return false;
    BinRow& row = BinRows[rowIndex];
    BinList& bins = *BinListCol;
    auto bin = std::find_if(bins.begin(), bins.end(), [&](const CBinElement& b) { return b.BinCode == row.BinCode; });
    // Insertion can move the vector's storage, so bin is taken from the result of insert. Nothing
    // is inserted after this, and the iterator stays valid for undoing the tick below.
    if (bin == bins.end()) bin = bins.insert(bins.end(), CBinElement{row.BinCode, row.IsPass});
    // Stored before the tick is flipped: if the server refuses, the bin and its row keep the state
    // they had.
    if (!m_data.stored(m_data.CarrierWafer->put_CurrentWaferMap(VARIANT_FALSE), "IWafer.CurrentWaferMap",
                       "lstBinList_ItemCheck"))
        return false;
    bin->IsPass = !bin->IsPass;
    // The row copies the bin rather than flipping itself, so the two agree afterwards even if they
    // differed before.
    row.IsPass = bin->IsPass;

    // The file's characters afresh, read beside MapBytes so unsaved manual edits stay.
    comrt::Bstr name;
    m_data.CarrierWafer->get_MapFileName(name.put());
    const auto path = mapFileLocalPath(name.utf8());
    std::ifstream in(path, std::ios::binary);
    if (path.empty() || !in) {
        box("File not found", "lstBinList_ItemCheck", kFileNotFound);
        return false;
    }
    const std::string text(std::istreambuf_iterator<char>(in), {});
    const int32_t n = m_data.Rows * m_data.Cols;
    // The offset just past the last cell is the length of a full file: 3 rows of 4 cells give 12 +
    // 3 * 2 = 18 bytes. A shorter file is accepted, and the loop skips the cells it does not
    // reach.
    if (int64_t(text.size()) > mapFileOffset(n, m_data.Cols)) {
        box("Subscript out of range: the map file is longer than the map", "lstBinList_ItemCheck",
            kSubscriptOutOfRange);
        return false;
    }
    const WaferElementCode code = row.IsPass ? BIN_CODE_GOOD_DIE : BIN_CODE_DEFECTIVE_DIE;
    bool all = true;
    // The cells the tick changed, with their codes before it.
    std::vector<std::pair<int32_t, WaferElementCode>> changed;
    // The flag all is part of the condition, so the first refused store ends the loop and the
    // cells after it are never touched.
    for (int32_t i = 0; i < n && size_t(i) < m_data.Elements.size() && all; ++i) {
        // Line ends shift the place in the file: with 4 columns, cell 5 is at byte 7, after the CR
        // LF of row 0.
        const int64_t at = mapFileOffset(i, m_data.Cols);
        if (at >= int64_t(text.size()) || std::string(1, text[size_t(at)]) != row.BinCode) continue;
        if (comrt::ComPtr<IWaferElement> element = elementOf(m_data.CarrierWafer.get(), i)) {
            WaferElementCode before = code;
            element->get_Code(&before);
            // Noted before the store is tried; that is how the refused cell gets into the list the
            // undo below works through.
            changed.emplace_back(i, before);
            // A refused store is said, and the bin's tick goes back.
            all = m_data.stored(element->put_Code(code), "IWaferElement.Code", "lstBinList_ItemCheck");
        }
    }
    if (!all) {
        // The cells the tick reached go back as they were, the refused one included (the
        // server keeps its code in memory).
        for (const auto& [i, before] : changed)
            if (comrt::ComPtr<IWaferElement> element = elementOf(m_data.CarrierWafer.get(), i))
                element->put_Code(before);
        bin->IsPass = !bin->IsPass;
        row.IsPass = bin->IsPass;
    }
    // The cells show what the server holds.
    for (const auto& [i, before] : changed) {
        // The code is read back from the server instead of assumed, so this one loop serves both a
        // finished tick and an undone one. If the read fails, the cell keeps the code it shows.
        WaferElementCode now = before;
        if (comrt::ComPtr<IWaferElement> element = elementOf(m_data.CarrierWafer.get(), i))
            if (element->get_Code(&now) == S_OK) m_data.Elements[size_t(i)].Code = now;
        DrawDie(i, false);
    }
    DrawMap();
    RefreshSummary();
    return all;
}

}  // namespace telvaro
