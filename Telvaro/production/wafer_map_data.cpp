/*
 * Keeps a die carrier's grid of cells and, for wafers, keeps three copies of it in step: the
 * view's Elements, the codes held by the server's wafer elements, and MapBytes, an image of the
 * map text file. SetDieCarrier must bind a carrier before BuildElements can lay out the cells, and
 * PlaceStartAndSelection then picks the marked ones. Cells are addressed by one row-major index,
 * row * Cols + col. Picking dice follows the walk given by the carrier's pickup order. File edits
 * go through WriteToFileStartIdx, which loads the bytes, then MarkDieAsPicked, then
 * SaveDataToFile. Errors from file, range and server-write checks go through fail(), which shows a
 * box, and the caller then returns a plain value.
 */
#include "production/wafer_map_data.h"

#include "shell/dialog_service.h"
#include "shell/error_box.h"
#include "shell/globals.h"

#include "comrt/variant.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

namespace fs = std::filesystem;

namespace telvaro {

namespace {

// Error numbers of the control's boxes.
constexpr int kSubscriptOutOfRange = 9;
constexpr int kFileNotFound = 53;
constexpr int kPathFileAccess = 75;
constexpr int kObjectRequired = 424;

// Binary mode keeps every '\r' and '\n', so positions in the string match the offsets from
// mapFileOffset. An empty file gives an empty string, while nullopt means it could not be opened.
std::optional<std::string> readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the file through a temporary beside it, so a failed write leaves the old file.
bool replaceFile(const fs::path& path, const std::string& bytes)
{
    const fs::path tmp = path.string() + ".tmp";
    {
        // The inner block closes the stream before the rename below, since Windows normally
        // refuses to rename a file that is still open.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Pushes the buffered bytes out now, so that a full disk shows in the test below. Left to
        // the destructor, the error would be lost and a cut-off file would replace the good one.
        out.flush();
        if (!out) {
            std::error_code ec;
            fs::remove(tmp, ec);
            return false;
        }
    }
    std::error_code ec;
    fs::rename(tmp, path, ec);
    if (ec) fs::remove(tmp, ec);
    return !ec;
}

// An empty result can mean no carrier, no such parameter, a failed read or a value that really is
// empty. Callers cannot tell these apart.
std::string parameterText(IDieCarrier* carrier, const char* name)
{
    if (!carrier) return {};
    comrt::ComPtr<IParams> params;
    if (carrier->get_GeneralParList(params.put()) != S_OK || !params) return {};
    comrt::ComPtr<IParameter> parameter;
    if (params->Find(comrt::Bstr(name).get(), parameter.put()) != S_OK || !parameter) return {};
    comrt::Bstr value;
    if (parameter->get_Val(value.put()) != S_OK) return {};
    return value.utf8();
}

// A template because carriers, dies and the application each offer get_GeneralParList without
// sharing a base type here. A null object gives a null pointer, so callers need only test the
// result.
template <class T>
comrt::ComPtr<IParameter> findParameter(T* object, const char* name)
{
    comrt::ComPtr<IParams> params;
    if (!object || object->get_GeneralParList(params.put()) != S_OK || !params) return {};
    comrt::ComPtr<IParameter> parameter;
    if (params->Find(comrt::Bstr(name).get(), parameter.put()) != S_OK) return {};
    return parameter;
}

// A missing parameter gives nullopt rather than 0, which lets SetDieCarrier refuse a carrier whose
// row or column count cannot be read.
std::optional<int32_t> parameterLong(IDieCarrier* carrier, const char* name)
{
    comrt::ComPtr<IParameter> parameter = findParameter(carrier, name);
    int32_t value = 0;
    if (!parameter || parameter->get_LongVal(&value) != S_OK) return std::nullopt;
    return value;
}

// The die's width over its height; nullopt when the die or its size is unknown.
std::optional<double> dieRatio(IDieCarrier* carrier)
{
    // Die sizes are looked up by name through the global bonder, so without it no ratio can be had
    // and SetDieCarrier refuses reel, waffle and gel pack carriers.
    if (!g_Bonder) return std::nullopt;
    comrt::Bstr dieName;
    if (carrier->get_DieName(dieName.put()) != S_OK) return std::nullopt;
    comrt::ComPtr<IDie> die;
    if (g_Bonder->getDieByName(dieName.get(), die.put()) != S_OK || !die) return std::nullopt;
    comrt::ComPtr<IParameter> width = findParameter(die.get(), "Width (X Dimension)");
    comrt::ComPtr<IParameter> height = findParameter(die.get(), "Height (Y Dimension)");
    double w = 0, h = 0;
    // Both sizes must be read and the height must be above zero, because it is the divisor. A die
    // 3 wide and 2 high gives 1.5.
    if (!width || !height || width->get_DoubleVal(&w) != S_OK || height->get_DoubleVal(&h) != S_OK || h <= 0)
        return std::nullopt;
    return w / h;
}

}  // namespace

// Error 53 raised in SaveDataToFile, for example, starts "Error 53 (File not found) in procedure
// SaveDataToFile of User Control", followed by the control's name.
std::string mapErrorText(int number, const std::string& description, const char* procedure, const char* control)
{
    return "Error " + std::to_string(number) + " (" + description + ") in procedure " + procedure +
           " of User Control " + control;
}

// Keeps the text in LastError and shows it in a box. It neither throws nor stops the operation, so
// the caller must return by itself after calling it.
void WaferMapData::fail(int number, const std::string& description, const char* procedure)
{
    LastError = mapErrorText(number, description, procedure);
    dialogs().message(QString::fromStdString(LastError), MsgButtons::OkOnly);
}

// Turns a server result into true or false. On failure check() throws a RuntimeError, and its
// number and description are caught here and reported under the caller's procedure name, so the
// exception does not travel further. Success codes other than S_OK also count as stored.
bool WaferMapData::stored(HRESULT hr, const char* call, const char* procedure)
{
    if (SUCCEEDED(hr)) return true;
    try {
        check(hr, call);
    } catch (const RuntimeError& e) {
        fail(e.number, std::string(call) + ": " + e.description.toStdString(), procedure);
    }
    return false;
}

// Copies the view's codes to the server, stopping at the first refusal. Codes written before that
// point stay changed on the server, so a repeat call simply writes them again.
bool WaferMapData::putCodes(const char* procedure)
{
    // The server's map and the view may differ in size; taking the smaller count keeps both
    // lookups in range.
    const int32_t count = std::min(serverCount(), int32_t(Elements.size()));
    for (int32_t i = 0; i < count; ++i) {
        comrt::ComPtr<IWaferElement> element = serverElement(i);
        if (!element) continue;
        const auto code = static_cast<WaferElementCode>(Elements[static_cast<size_t>(i)].Code);
        if (!stored(element->put_Code(code), "IWaferElement.Code", procedure)) return false;
    }
    return true;
}

// The parameter's text must equal "Enable" exactly, including case. A null controller or a failed
// lookup counts as the normal order.
bool IsSpecialPickupOrder(IAppController* controller)
{
    if (!controller) return false;
    comrt::ComPtr<IApplication> application;
    if (controller->get_Application(application.put()) != S_OK || !application) return false;
    comrt::ComPtr<IParameter> parameter = findParameter(application.get(), "Special Pickup Order");
    comrt::Bstr value;
    return parameter && parameter->get_Val(value.put()) == S_OK && value.utf8() == "Enable";
}

// Lists every cell index in the order dice are taken. An order text that matches none of the four
// constants, or a grid without rows or columns, gives an empty walk, so callers then visit
// nothing.
std::vector<int32_t> pickupWalk(const std::string& order, int32_t rows, int32_t cols)
{
    std::vector<int32_t> walk;
    if (rows <= 0 || cols <= 0) return walk;
    const int32_t n = rows * cols;
    walk.reserve(static_cast<size_t>(n));
    if (order == kHorizontalLines) {
        for (int32_t i = 0; i < n; ++i) walk.push_back(i);
    } else if (order == kHorizontalSnake) {
        // Changes direction at each row end by stepping down one row and negating the step. With 2
        // rows and 3 columns the walk is 0, 1, 2, 5, 4, 3.
        int32_t index = 0, step = 1, run = 0;
        for (int32_t k = 0; k < n; ++k) {
            walk.push_back(index);
            if (run + 1 == cols) {
                index += cols;
                step = -step;
                run = 0;
            } else {
                index += step;
                ++run;
            }
        }
    } else if (order == kVerticalLines) {
        // Goes down a column, then jumps back to the top of the next one. With 2 rows and 3
        // columns, index 3 is followed by 3 - 3 * 1 + 1 = 1, so the walk is 0, 3, 1, 4, 2, 5.
        int32_t index = 0, run = 0;
        for (int32_t k = 0; k < n; ++k) {
            walk.push_back(index);
            ++run;
            if (run == rows) {
                index = index - cols * (rows - 1) + 1;
                run = 0;
            } else {
                index += cols;
            }
        }
    } else if (order == kVerticalSnake) {
        // Moves by whole rows, and at a column's end goes one cell right and reverses. With 2 rows
        // and 3 columns the walk is 0, 3, 4, 1, 2, 5.
        int32_t index = 0, step = cols, run = 0;
        for (int32_t k = 0; k < n; ++k) {
            walk.push_back(index);
            if (run + 1 == rows) {
                index += 1;
                step = -step;
                run = 0;
            } else {
                index += step;
                ++run;
            }
        }
    }
    return walk;
}

// Each row in the file is followed by two line-end bytes, so an index moves on by two for every
// full row before it. With 10 columns, index 25 lies at 25 + 2 * 2 = 29. Passing rows * cols gives
// the length of a complete file, last line end included. cols must not be zero.
int64_t mapFileOffset(int32_t index, int32_t cols)
{
    return int64_t(index) + 2 * (int64_t(index) / cols);
}

// ---- Binding and cells

bool WaferMapData::SetDieCarrier(IDieCarrier* carrier)
{
    // The bytes belong to the map they were read from; a refused carrier leaves nothing
    // bound, so no later operation reaches the previous carrier's file by mistake.
    MapBytes.clear();
    MapBytesLoaded = false;
    SaveEnabled = false;
    SelectedElement.reset();
    StartElement.reset();
    ShowSave = false;
    CarrierWafer = {};
    Carrier = {};
    IsWafer = false;
    CarrierType = -1;
    Rows = Cols = 0;
    Elements.clear();
    if (!carrier) return false;
    DIE_CARRIERS_TYPE type = DIE_CARRIER_UNKNOWN_TYPE;
    if (carrier->get_Type(&type) != S_OK) return false;
    double ratio = 0;
    switch (type) {
    case DIE_CARRIER_WAFER: {
        comrt::ComPtr<IWafer> wafer = comrt::ComPtr<IDieCarrier>(carrier).as<IWafer>();
        if (!wafer) return false;
        comrt::ComPtr<ISetEnumeration> map;
        if (wafer->get_map(map.put()) != S_OK || !map) {
            // This refusal is the one SetDieCarrier explains to the user; its other refusals just
            // return false.
            dialogs().message(QStringLiteral("The wafer map is not exist. Please create wafer map"),
                              MsgButtons::OkOnly, {}, MsgIcon::Exclamation);
            return false;
        }
        int32_t rows = 0, cols = 0;
        double xPitch = 0, yPitch = 0;
        VARIANT_BOOL current = VARIANT_FALSE;
        // Everything is read into locals first and the members are set only when all five calls
        // succeed, so a failure here leaves the carrier unbound rather than half set.
        if (wafer->get_rows(&rows) != S_OK || wafer->get_cols(&cols) != S_OK || wafer->get_XIndex(&xPitch) != S_OK ||
            wafer->get_YIndex(&yPitch) != S_OK || wafer->get_CurrentWaferMap(&current) != S_OK)
            return false;
        ShowSave = current != VARIANT_FALSE;
        // A wafer takes its cell shape from the pitch between dice, unlike the other carriers,
        // which use the size of the die itself. The test avoids dividing by a zero pitch.
        ratio = yPitch != 0 ? xPitch / yPitch : 0;
        CarrierWafer = wafer;
        Carrier = carrier;
        Rows = rows;
        Cols = cols;
        IsWafer = true;
        break;
    }
    // A reel offers one die at a time, so it is shown as a grid of a single cell.
    case DIE_CARRIER_REEL_FEEDER: {
        const auto dieShape = dieRatio(carrier);
        if (!dieShape) return false;
        ratio = *dieShape;
        CarrierWafer = {};
        Carrier = carrier;
        Rows = Cols = 1;
        IsWafer = false;
        break;
    }
    case DIE_CARRIER_WAFFLE:
    case DIE_CARRIER_GEL_PACK: {
        const auto rows = parameterLong(carrier, "Number of Rows");
        const auto cols = parameterLong(carrier, "Number of Columns");
        const auto dieShape = dieRatio(carrier);
        // Only the presence of the counts is checked here; BuildElements turns a zero or negative
        // count into an empty grid.
        if (!rows || !cols || !dieShape) return false;
        ratio = *dieShape;
        CarrierWafer = {};
        Carrier = carrier;
        Rows = *rows;
        Cols = *cols;
        IsWafer = false;
        break;
    }
    default:
        return false;
    }
    CarrierType = type;
    // The height is fixed and the width follows the ratio, so a ratio of 1.5 gives cells 30 wide
    // and 20 high.
    CellHeight = 20;
    CellWidth = ratio * CellHeight;
    return true;
}

// Discards the old cells and lays out new ones from Rows, Cols and the cell size, so SetDieCarrier
// must have run first. With 10 columns and cells of 30 by 20, index 25 becomes row 2, column 5,
// with X from 150 to 180 and Y from 40 to 60.
void WaferMapData::BuildElements()
{
    const double cellWidth = CellWidth, cellHeight = CellHeight;
    const int32_t n = Rows > 0 && Cols > 0 ? Rows * Cols : 0;
    Elements.assign(static_cast<size_t>(n), CMapElement{});
    for (int32_t i = 0; i < n; ++i) {
        CMapElement& e = Elements[static_cast<size_t>(i)];
        // Ind always equals the cell's position in Elements. The row and column searches further
        // down rely on this when they use Ind as a subscript.
        e.Ind = i;
        e.row = i / Cols;
        e.col = i % Cols;
        e.X1 = e.col * cellWidth;
        e.X2 = e.X1 + cellWidth;
        e.Y1 = e.row * cellHeight;
        e.Y2 = e.Y1 + cellHeight;
        // Only wafers have codes on the server. On other carriers each cell starts as a good die.
        e.Code = IsWafer ? serverCode(i) : BIN_CODE_GOOD_DIE;
    }
    if (SelectedElement && !ValidIndex(*SelectedElement)) SelectedElement.reset();
    if (StartElement && !ValidIndex(*StartElement)) StartElement.reset();
}

// Marks the start die and, if nothing is selected yet, selects the first die. The returned flag is
// startFromEnabled as it ended up: a special pickup order switches it off, and StartElement is
// then left alone. The start must be settled before the selection, because GetFirstDie answers
// with StartElement on carriers that are not wafers.
bool WaferMapData::PlaceStartAndSelection(IAppController* controller, int32_t puIdx, int32_t trayIdx,
                                          bool startFromEnabled)
{
    const bool special = IsSpecialPickupOrder(controller);
    if (special) startFromEnabled = false;
    if (startFromEnabled) {
        // Zero remains the start when there is no controller, its call fails, or it answers -1.
        int32_t start = 0;
        if (IsWafer) {
            start = GetFirstDie();
        } else if (controller) {
            int32_t index = -1;
            if (controller->get_DieStartIdx(puIdx, trayIdx, &index) == S_OK && index != -1) start = index;
        }
        StartElement.reset();
        // There are three outcomes. With 25 cells, a start of 7 is marked, a start of 25 marks
        // nothing and raises no error, and a start of -3 is reported. Any start is also reported
        // when the grid has no cells.
        if (ValidIndex(start) && size_t(start) < Elements.size())
            StartElement = start;
        else if (start >= 0 && size_t(start) >= Elements.size() && !Elements.empty())
            ;  // the carrier is used up: its start lies past its last die, and none is marked
        else
            fail(kSubscriptOutOfRange,
                 "Subscript out of range: start die " + std::to_string(start) + " outside the map of " +
                     std::to_string(Elements.size()) + " cells",
                 "DrawSource");
    }
    if (!SelectedElement) {
        comrt::ComPtr<IApplication> application;
        if (controller && controller->get_Application(application.put()) == S_OK && application && !special) {
            const int32_t first = GetFirstDie();
            // GetFirstDie can answer 0 even for an empty grid, so the index is checked before it
            // becomes the selection.
            if (size_t(first) < Elements.size()) SelectedElement = first;
        }
    } else if (size_t(*SelectedElement) >= Elements.size()) {
        SelectedElement.reset();
    }
    return startFromEnabled;
}

// Counts the view's cells and does not ask the server, so the result is only as fresh as Elements.
int32_t WaferMapData::GoodDice() const
{
    int32_t good = 0;
    for (const CMapElement& e : Elements)
        if (e.Code == BIN_CODE_GOOD_DIE) ++good;
    return good;
}

// The call's result is not looked at because the pointer tells enough: it stays null when no wafer
// is bound, and callers test it before use.
comrt::ComPtr<IWaferElement> WaferMapData::serverElement(int32_t index) const
{
    comrt::ComPtr<IWaferElement> element;
    if (CarrierWafer) CarrierWafer->GetElementByIndex(index, element.put());
    return element;
}

// A cell whose element cannot be had reads as holding no die, so searches for a good die pass over
// it.
int32_t WaferMapData::serverCode(int32_t index) const
{
    comrt::ComPtr<IWaferElement> element = serverElement(index);
    WaferElementCode code = BIN_CODE_NO_DIE;
    if (element) element->get_Code(&code);
    return code;
}

int32_t WaferMapData::serverCount() const
{
    if (!CarrierWafer) return 0;
    comrt::ComPtr<ISetEnumeration> map;
    if (CarrierWafer->get_map(map.put()) != S_OK || !map) return 0;
    int32_t count = 0;
    map->get_Count(&count);
    return count;
}

// ---- The wafer map text file

fs::path WaferMapData::mapFile(const char* procedure)
{
    // An empty path means the error has already been shown, so callers return without reporting
    // again. Whether a file exists at the path is not tested here, which lets WriteToFileStartIdx
    // treat a missing file as a map with no cells yet.
    if (!CarrierWafer) {
        fail(kObjectRequired, "Object required", procedure);
        return {};
    }
    comrt::Bstr name;
    CarrierWafer->get_MapFileName(name.put());
    fs::path path = mapFileLocalPath(name.utf8());
    if (path.empty()) fail(kFileNotFound, "File not found", procedure);
    return path;
}

// Reads the map file into MapBytes, dropping the line ends so that byte i belongs to cell i.
bool WaferMapData::WriteToFileStartIdx()
{
    // Bytes already in memory may hold picks that are not saved yet; reading again would throw
    // them away.
    if (MapBytesLoaded) return true;
    const fs::path path = mapFile("WriteToFileStartIdx");
    if (path.empty() || Cols <= 0 || Rows <= 0) return false;
    const int32_t n = Rows * Cols;
    // One byte more than the grid has cells. Cells the file does not reach keep the value 0.
    std::vector<uint8_t> bytes(static_cast<size_t>(n) + 1, 0);
    // A missing file holds no cell yet: nothing is read.
    if (fs::exists(path)) {
        const auto text = readFile(path);
        if (!text) {
            fail(kPathFileAccess, "Path/File access error", "WriteToFileStartIdx");
            return false;
        }
        // A file longer than the grid does not fit this carrier and is refused, while a shorter
        // one is accepted. For 3 rows of 10 columns the limit is 3 * 12 = 36 bytes.
        if (int64_t(text->size()) > mapFileOffset(n, Cols)) {
            fail(kSubscriptOutOfRange, "Subscript out of range", "WriteToFileStartIdx");
            return false;
        }
        for (int32_t i = 0; i < n; ++i) {
            const int64_t at = mapFileOffset(i, Cols);
            // Offsets grow with i, so once one lies past the end all later ones do too.
            if (at >= int64_t(text->size())) break;
            bytes[static_cast<size_t>(i)] = static_cast<uint8_t>((*text)[static_cast<size_t>(at)]);
        }
    }
    MapBytes = std::move(bytes);
    MapBytesLoaded = true;
    return true;
}

// Reads a single cell straight from the disk, so changes still waiting in MapBytes are not seen. A
// result of 0 can mean a reported error or a file that ends before the cell.
uint8_t WaferMapData::GetMapDataFromFile(int32_t index)
{
    const fs::path path = mapFile("GetMapDataFromFile");
    if (path.empty()) return 0;
    if (!ValidIndex(index)) {
        fail(kSubscriptOutOfRange, "Subscript out of range", "GetMapDataFromFile");
        return 0;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        fail(kFileNotFound, "File not found", "GetMapDataFromFile");
        return 0;
    }
    in.seekg(mapFileOffset(index, Cols));
    char c = 0;
    if (!in.get(c)) return 0;
    return static_cast<uint8_t>(c);
}

// Merges MapBytes into the file's text, sends the view's codes to the server, and replaces the
// file last. WriteToFileStartIdx must have loaded the bytes beforehand.
bool WaferMapData::SaveDataToFile()
{
    if (!MapBytesLoaded || MapBytes.size() < size_t(Rows) * size_t(Cols)) {
        fail(kSubscriptOutOfRange, "Subscript out of range", "SaveDataToFile");
        return false;
    }
    const fs::path path = mapFile("SaveDataToFile");
    if (path.empty()) return false;
    const int32_t n = Rows * Cols;
    std::string text = readFile(path).value_or(std::string());
    // A file shorter than the grid (or none) gets the missing lines with their line ends.
    const auto full = static_cast<size_t>(mapFileOffset(n, Cols));
    if (text.size() < full) {
        const size_t had = text.size();
        text.resize(full, '\0');
        for (int32_t r = 0; r < Rows; ++r) {
            // Finds where row r's line end begins. With 10 columns, row 0 ends at 10 and 11, and
            // row 1 at 22 and 23. If the file had 15 bytes, the first pair is kept as it was and
            // the pairs from 22 on are filled in.
            const auto end = static_cast<size_t>(mapFileOffset((r + 1) * Cols, Cols)) - 2;
            if (end >= had) text[end] = '\r';
            if (end + 1 >= had) text[end + 1] = '\n';
        }
    }
    // Touches only the cell positions, so line ends already in the file survive unchanged.
    for (int32_t i = 0; i < n; ++i)
        text[static_cast<size_t>(mapFileOffset(i, Cols))] = static_cast<char>(MapBytes[static_cast<size_t>(i)]);
    // The server first: a refused code leaves the file as it was, and the bytes and "Save
    // Manual Changes" stay for another try.
    if (!putCodes("SaveDataToFile")) return false;
    if (!replaceFile(path, text)) {
        fail(kPathFileAccess, "Path/File access error", "SaveDataToFile");
        return false;
    }
    // The next edit has to load the file again, since WriteToFileStartIdx skips reading while this
    // flag is set.
    MapBytesLoaded = false;
    SaveEnabled = false;
    return true;
}

// The codes go first, and Save is called only when the server accepted them all, so a partly
// updated map is not saved from here. The text file is not written.
bool WaferMapData::SaveMap()
{
    if (!CarrierWafer) {
        fail(kObjectRequired, "Object required", "SaveMap");
        return false;
    }
    return putCodes("SaveMap") && stored(CarrierWafer->Save(), "IWafer.Save", "SaveMap");
}

// ---- Foreign text maps

namespace {

// The file's lines without their line ends; nullopt when it cannot be opened.
std::optional<std::vector<std::string>> readLines(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (path.empty() || !in) return std::nullopt;
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        // Binary reading leaves the '\r' in place. Without removing it, a blank line would hold
        // one character and the two map readers would not see it as the end of the map.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

bool WaferMapData::applyImport(const std::vector<std::pair<int32_t, int32_t>>& cells, const char* procedure)
{
    // Checks every index before changing anything, so a map that does not fit leaves the view and
    // the server untouched.
    for (const auto& [index, code] : cells) {
        if (!ValidIndex(index) || size_t(index) >= Elements.size()) {
            fail(kSubscriptOutOfRange,
                         "Subscript out of range: cell " + std::to_string(index) + " outside the map of " +
                             std::to_string(Elements.size()) + " cells",
                         procedure);
            return false;
        }
    }
    for (const auto& [index, code] : cells) {
        Elements[size_t(index)].Code = code;
        if (IsWafer) {
            if (comrt::ComPtr<IWaferElement> element = serverElement(index))
                element->put_Code(static_cast<WaferElementCode>(code));
        }
    }
    return true;
}

// Skips four heading lines and reads up to the first blank line. The index runs on from line to
// line without padding, so each line must be as long as the grid is wide for the rows to line up.
bool WaferMapData::ReadAsciiFile(const fs::path& path)
{
    const auto lines = readLines(path);
    if (!lines) {
        fail(kFileNotFound, "File not found", "ReadAsciiFile");
        return false;
    }
    std::vector<std::pair<int32_t, int32_t>> cells;
    int32_t index = 0;
    for (size_t l = 4; l < lines->size() && !(*lines)[l].empty(); ++l) {
        for (char c : (*lines)[l]) {
            if (c == '.') cells.emplace_back(index, BIN_CODE_NO_DIE);
            else if (c == 'A' || c == 'B') cells.emplace_back(index, BIN_CODE_GOOD_DIE);
            else if (c == 'X') cells.emplace_back(index, BIN_CODE_DEFECTIVE_DIE);
            // Characters without a meaning still use up a cell, which keeps its present code. A
            // first line "A?X" makes cell 0 good, leaves cell 1 alone and makes cell 2 defective.
            ++index;
        }
    }
    return applyImport(cells, "ReadAsciiFile");
}

// The map begins at the first line starting with "01" and ends at a blank line. If no such line
// exists, nothing is changed and the result is still true.
bool WaferMapData::ReadAsciiFileZarn(const fs::path& path)
{
    const auto lines = readLines(path);
    if (!lines) {
        fail(kFileNotFound, "File not found", "ReadAsciiFileZarn");
        return false;
    }
    std::vector<std::pair<int32_t, int32_t>> cells;
    int32_t index = 0;
    size_t l = 0;
    while (l < lines->size() && (*lines)[l].rfind("01", 0) != 0) ++l;
    for (; l < lines->size() && !(*lines)[l].empty(); ++l) {
        const std::string& line = (*lines)[l];
        // Skips the three characters in front of each row, so "01 #10" gives no die, good,
        // defective. Note that 'X' means no die here but a defective die in ReadAsciiFile.
        for (size_t k = 3; k < line.size(); ++k) {
            const char c = line[k];
            if (c == '#' || c == 'X') cells.emplace_back(index, BIN_CODE_NO_DIE);
            else if (c == '1') cells.emplace_back(index, BIN_CODE_GOOD_DIE);
            else if (c == '0') cells.emplace_back(index, BIN_CODE_DEFECTIVE_DIE);
            ++index;
        }
    }
    return applyImport(cells, "ReadAsciiFileZarn");
}

// ---- Pickup order

std::string WaferMapData::PickupOrder()
{
    // Only wafers have a pickup order here; other carriers give an empty text.
    if (!CarrierWafer) return {};
    Carrier = CarrierWafer.as<IDieCarrier>();
    return parameterText(Carrier.get(), "Pickup Order");
}

// Wafers are searched along the pickup walk using the server's codes, not the view's. The result 0
// can also mean that no good die was found, so it does not prove that cell 0 holds one.
int32_t WaferMapData::GetFirstDie()
{
    if (!IsWafer) return StartElement.value_or(0);
    for (int32_t index : pickupWalk(PickupOrder(), Rows, Cols))
        if (serverCode(index) == BIN_CODE_GOOD_DIE) return index;
    return 0;
}

// Marks the good dice that come before index in the pickup walk; the die at index itself stays. An
// index the walk does not contain never stops the loop, so all good dice are then marked. On a
// refusal, dice marked earlier stay marked.
bool WaferMapData::SignDiesAsPicked(int32_t index)
{
    if (!IsWafer) return true;
    for (int32_t position : pickupWalk(PickupOrder(), Rows, Cols)) {
        if (position == index) break;
        if (!MarkDieAsPicked(position)) return false;
    }
    return true;
}

// Returns false only when the server refuses the new code. An invalid index, a missing element or
// a die that is not good means there is nothing to do and gives true, so SignDiesAsPicked can
// carry on.
bool WaferMapData::MarkDieAsPicked(int32_t index)
{
    if (!ValidIndex(index)) return true;
    comrt::ComPtr<IWaferElement> element = serverElement(index);
    if (!element) return true;
    WaferElementCode code = BIN_CODE_NO_DIE;
    if (element->get_Code(&code) != S_OK || code != BIN_CODE_GOOD_DIE) return true;
    // A die the server still holds as good stays good in the view and the file too.
    if (!stored(element->put_Code(BIN_CODE_NO_DIE), "IWaferElement.Code", "MarkDieAsPicked")) return false;
    // MapBytes is empty until the file has been loaded, and the size test then skips it. The
    // change reaches the disk only through SaveDataToFile.
    if (size_t(index) < MapBytes.size()) MapBytes[static_cast<size_t>(index)] = '.';
    if (size_t(index) < Elements.size()) Elements[static_cast<size_t>(index)].Code = BIN_CODE_NO_DIE;
    return true;
}

// ---- Perimeter

const CMapElement* WaferMapData::selectedDie() const
{
    // A selected cell that holds no die counts as no selection, so the perimeter methods have no
    // die to start from.
    if (!SelectedElement || size_t(*SelectedElement) >= Elements.size()) return nullptr;
    const CMapElement& e = Elements[static_cast<size_t>(*SelectedElement)];
    return e.Code != BIN_CODE_NO_DIE ? &e : nullptr;
}

// byRow: among the dice of the selected row by column; byCol: the selected column by row;
// neither: all dice by row.
int32_t WaferMapData::classify(bool byRow, bool byCol) const
{
    const CMapElement* s = selectedDie();
    // Each other die can only disprove one of the two flags. The result is 0 for first, 1 for
    // last, 2 when both hold and -1 when dice lie on both sides. With nothing selected both flags
    // stay true, which also gives 2. In a full 3 by 3 grid, die 3 gives 0 within its row and -1
    // among the rows.
    bool first = true, last = true;
    if (s) {
        for (const CMapElement& e : Elements) {
            if (e.Code == BIN_CODE_NO_DIE) continue;
            if (byRow) {
                if (e.row != s->row) continue;
                if (e.col < s->col) first = false;
                if (e.col > s->col) last = false;
            } else if (byCol) {
                if (e.col != s->col) continue;
                if (e.row < s->row) first = false;
                if (e.row > s->row) last = false;
            } else {
                if (e.row < s->row) first = false;
                if (e.row > s->row) last = false;
            }
        }
    }
    if (first && last) return 2;
    if (first) return 0;
    if (last) return 1;
    return -1;
}

int32_t WaferMapData::PlaceInRow() const { return classify(true, false); }
int32_t WaferMapData::PlaceInCol() const { return classify(false, true); }
int32_t WaferMapData::IsExtremeRow() const { return classify(false, false); }

// A row outside the grid matches no cell and gives nullopt. The perimeter methods depend on this,
// since they ask for the neighbouring row or column without checking the grid's bounds.
std::optional<int32_t> WaferMapData::GetFirstElementInRow(int32_t row) const
{
    std::optional<int32_t> best;
    for (const CMapElement& e : Elements)
        if (e.Code != BIN_CODE_NO_DIE && e.row == row && (!best || e.col < Elements[size_t(*best)].col)) best = e.Ind;
    return best;
}

std::optional<int32_t> WaferMapData::GetLastElementInRow(int32_t row) const
{
    std::optional<int32_t> best;
    for (const CMapElement& e : Elements)
        if (e.Code != BIN_CODE_NO_DIE && e.row == row && (!best || e.col > Elements[size_t(*best)].col)) best = e.Ind;
    return best;
}

std::optional<int32_t> WaferMapData::GetFirstElementInCol(int32_t col) const
{
    std::optional<int32_t> best;
    for (const CMapElement& e : Elements)
        if (e.Code != BIN_CODE_NO_DIE && e.col == col && (!best || e.row < Elements[size_t(*best)].row)) best = e.Ind;
    return best;
}

std::optional<int32_t> WaferMapData::GetLastElementInCol(int32_t col) const
{
    std::optional<int32_t> best;
    for (const CMapElement& e : Elements)
        if (e.Code != BIN_CODE_NO_DIE && e.col == col && (!best || e.row > Elements[size_t(*best)].row)) best = e.Ind;
    return best;
}

std::optional<int32_t> WaferMapData::GetDie(int32_t col, int32_t row) const
{
    // Both coordinates are checked separately, because with 10 columns, column 10 of row 0 would
    // otherwise turn into index 10, the first cell of row 1.
    if (row < 0 || col < 0 || row >= Rows || col >= Cols) return std::nullopt;
    const int32_t index = row * Cols + col;
    if (size_t(index) >= Elements.size() || Elements[size_t(index)].Code == BIN_CODE_NO_DIE) return std::nullopt;
    return index;
}

// Steps along the outer dice: up the row starts towards row 0, along the top to higher columns,
// down the row ends and back along the bottom. In a full 3 by 3 grid the round is 0, 1, 2, 5, 8,
// 7, 6, 3 and 0 again. A die inside the map, or a missing neighbour, gives nullopt.
std::optional<int32_t> WaferMapData::GetNextOnPerimeter() const
{
    if (!SelectedElement || size_t(*SelectedElement) >= Elements.size()) return std::nullopt;
    const CMapElement& s = Elements[size_t(*SelectedElement)];
    const int32_t r = PlaceInRow(), t = IsExtremeRow();
    switch (r) {
    case 0:
        return t == 0 ? GetFirstElementInCol(s.col + 1) : GetFirstElementInRow(s.row - 1);
    case 1:
        return t == 1 ? GetLastElementInCol(s.col - 1) : GetLastElementInRow(s.row + 1);
    case 2:
        // A die alone in its row is both its start and its end, so the rows above and below
        // decide: from the top row the way leads down the right side, from the bottom row up the
        // left.
        if (t == 0) return GetLastElementInRow(s.row + 1);
        if (t == 1) return GetFirstElementInRow(s.row - 1);
        return std::nullopt;
    default:
        if (t == 0) return GetFirstElementInCol(s.col + 1);
        if (t == 1) return GetLastElementInCol(s.col - 1);
        return std::nullopt;
    }
}

// Goes round the other way from GetNextOnPerimeter. In a full 3 by 3 grid, die 0 leads to 3, then
// 6, 7, 8, 5, 2, 1 and back to 0.
std::optional<int32_t> WaferMapData::GetPrevOnPerimeter() const
{
    if (!SelectedElement || size_t(*SelectedElement) >= Elements.size()) return std::nullopt;
    const CMapElement& s = Elements[size_t(*SelectedElement)];
    const int32_t r = PlaceInRow(), t = IsExtremeRow();
    switch (r) {
    case 0:
        return t == 1 ? GetLastElementInCol(s.col + 1) : GetFirstElementInRow(s.row + 1);
    case 1:
        return t == 0 ? GetFirstElementInCol(s.col - 1) : GetLastElementInRow(s.row - 1);
    case 2:
        if (t == 0) return GetFirstElementInRow(s.row + 1);
        if (t == 1) return GetLastElementInRow(s.row - 1);
        return std::nullopt;
    default:
        if (t == 0) return GetFirstElementInCol(s.col - 1);
        if (t == 1) return GetLastElementInCol(s.col + 1);
        return std::nullopt;
    }
}

// ---- Die advance

bool WaferMapData::AdvanceDieIdx(int32_t nIdx, int32_t nNextIdx, bool specialPickupOrder)
{
    const int32_t cells = int32_t(Elements.size());
    const bool nextNeeded = specialPickupOrder;
    // The next index matters only with the special pickup order, so it is checked only then. When
    // nIdx itself is in range, the message names the next index instead.
    if (nIdx < 0 || nIdx >= cells || (nextNeeded && (nNextIdx < 0 || nNextIdx >= cells))) {
        fail(kSubscriptOutOfRange,
                     "Subscript out of range: die index " + std::to_string(nextNeeded && nIdx >= 0 && nIdx < cells
                                                                               ? nNextIdx
                                                                               : nIdx) +
                         " outside the map of " + std::to_string(cells) + " cells",
                     "AdvanceDieIdx");
        return false;
    }
    // Clears the die in the view alone; neither the server's code nor MapBytes is changed here.
    Elements[size_t(nIdx)].Code = BIN_CODE_NO_DIE;
    SelectedElement = specialPickupOrder ? nNextIdx : nIdx;
    return true;
}

}  // namespace telvaro
