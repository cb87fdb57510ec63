#pragma once
// The data side of the wafer map control: the cells of one die carrier's map, the copy of
// the wafer map text file's die characters, the pickup-order walks over a wafer's server
// map, the perimeter queries over the cells and the die advance of the production run.
// No drawing here: the control draws what this class holds.
//
//   telvaro::WaferMapData map;
//   if (map.SetDieCarrier(carrier.get())) {
//       map.BuildElements();
//       const int32_t first = map.GetFirstDie();
//   }
//
// Indices taken from a file or from the server (the die advance) are checked against the
// grid; an index outside it is refused and changes nothing. Every refusal and failure leaves
// its text in LastError and shows it in the control's error box through the program's
// dialog service, as the control's own operations do.

#include "production/map_file_path.h"

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace telvaro {

// One cell of the grid.
struct CMapElement {
    double X = 0, Y = 0, dx = 0, dy = 0;  // declared, unused
    int32_t Index = 0;                    // declared, unused
    int32_t Ind = 0;                      // row * Cols + col: place in Elements and in the server map
    double X1 = 0, X2 = 0;                // left and right edge in the map image, pixels
    int32_t row = 0, col = 0;             // row 0 at the top, column 0 at the left
    double Y1 = 0, Y2 = 0;                // top and bottom edge in the map image, pixels
    int32_t Code = 0;                     // the code shown (WaferElementCode)
};

// One bin: one distinct character of the wafer map text file.
struct CBinElement {
    std::string BinCode;
    bool IsPass = false;
};

// The bins of converted maps: one collection, held by the conversion and the map view alike,
// so a bin ticked in the view's list is the bin the next conversion reads.
using BinList = std::vector<CBinElement>;
using SharedBinList = std::shared_ptr<BinList>;

// The four pickup orders, by their parameter texts (compared exactly).
inline constexpr const char* kHorizontalLines = "Horizontal Lines";
inline constexpr const char* kHorizontalSnake = "Horizontal Snake";
inline constexpr const char* kVerticalLines = "Vertical Lines";
inline constexpr const char* kVerticalSnake = "Vertical Snake";

// True when the controller's current application has "Special Pickup Order" "Enable"; false
// without a controller or a current application.
bool IsSpecialPickupOrder(IAppController* controller);

// The walk of a pickup order over rows x cols cells; empty for an unknown order.
std::vector<int32_t> pickupWalk(const std::string& order, int32_t rows, int32_t cols);

// Byte offset of cell index in a wafer map text file of cols columns (every line ends CR LF).
int64_t mapFileOffset(int32_t index, int32_t cols);

class WaferMapData {
public:
    // Binds to a carrier: the grid size, the cell size and the carrier references. A wafer
    // without a map shows "The wafer map is not exist. Please create wafer map" and is
    // refused; a carrier of another kind than waffle pack, wafer, gel pack or reel feeder,
    // and a carrier other than a wafer whose die or die size is unknown, is refused. The map
    // file bytes of the previous carrier are dropped: they never reach this carrier's file.
    bool SetDieCarrier(IDieCarrier* carrier);

    // Builds Elements for the bound carrier: codes from the wafer's server map, else 2 for
    // every cell; cell edges from the cell size. Keeps the selection and start die by index.
    void BuildElements();

    // The start die and the preselected die of a freshly built map: with the special pickup
    // order start-from mode goes off; in start-from mode the start die is the first die of
    // the pickup order on a wafer, else the controller's start index of the pickup site and
    // tray (-1 read as 0; one outside the grid is refused and leaves no start die). With no
    // selection and a current application without the special order, the first die is
    // selected. Returns start-from mode as it stands afterwards.
    bool PlaceStartAndSelection(IAppController* controller, int32_t puIdx, int32_t trayIdx, bool startFromEnabled);

    // ---- The wafer map text file
    // Loads MapBytes from the wafer's map file once (true when loaded). A file longer than
    // the grid is refused with a box, MapBytesLoaded unchanged.
    bool WriteToFileStartIdx();
    // The file's character of cell index (0 on failure or outside the grid).
    uint8_t GetMapDataFromFile(int32_t index);
    // Writes every cell's code into the server map, then MapBytes at the cells' places in
    // the file; clears MapBytesLoaded. Refused with a box while MapBytes is not loaded; a
    // refused code leaves the file as it was and the bytes loaded.
    bool SaveDataToFile();
    // Every cell's code into the server map, then the wafer is stored. A store the server
    // refuses is said in a box; false then.
    bool SaveMap();

    // ---- Foreign text maps (path as chosen by the operator). Each known character sets the
    // next cell's code in Elements and in the server map; other characters skip their cell.
    // A file whose known characters run beyond the grid is refused with a box before any
    // cell changes. True when read: the control then redraws the whole map.
    // Four header lines, then data lines up to the first empty line: "." 0, "A"/"B" 2, "X" 1.
    bool ReadAsciiFile(const std::filesystem::path& path);
    // Data lines from the first beginning with "01" up to the first empty line or the end,
    // each read from its 4th character: "#"/"X" 0, "1" 2, "0" 1.
    bool ReadAsciiFileZarn(const std::filesystem::path& path);

    // ---- Pickup order
    int32_t GetFirstDie();
    // Each marks the dice picked in the server map and the view; a refused store is said
    // in a box and ends the walk (false).
    bool SignDiesAsPicked(int32_t index);
    bool MarkDieAsPicked(int32_t index);
    // The wafer's "Pickup Order" text (empty when unknown).
    std::string PickupOrder();

    // ---- Perimeter queries over Elements, relative to the selected cell
    int32_t PlaceInRow() const;
    int32_t PlaceInCol() const;
    int32_t IsExtremeRow() const;
    std::optional<int32_t> GetFirstElementInRow(int32_t row) const;
    std::optional<int32_t> GetLastElementInRow(int32_t row) const;
    std::optional<int32_t> GetFirstElementInCol(int32_t col) const;
    std::optional<int32_t> GetLastElementInCol(int32_t col) const;
    std::optional<int32_t> GetDie(int32_t col, int32_t row) const;
    std::optional<int32_t> GetNextOnPerimeter() const;
    std::optional<int32_t> GetPrevOnPerimeter() const;

    // The production run's die advance: cell nIdx becomes empty in the view (server map and
    // MapBytes untouched) and the selection moves to nIdx, or to nNextIdx with the special
    // pickup order. An index outside the grid is refused with a box and changes nothing.
    // True when applied.
    bool AdvanceDieIdx(int32_t nIdx, int32_t nNextIdx, bool specialPickupOrder);

    // The map image's size in pixels (the cells and a margin of 6).
    double ImageWidth() const { return Cols * CellWidth + 6; }
    double ImageHeight() const { return Rows * CellHeight + 6; }

    // Number of cells with code 2.
    int32_t GoodDice() const;
    bool ValidIndex(int64_t index) const { return index >= 0 && index < int64_t(Rows) * Cols; }

    // State (read by the control and the tests).
    int32_t Rows = 0;
    int32_t Cols = 0;
    bool IsWafer = false;
    int32_t CarrierType = -1;
    comrt::ComPtr<IWafer> CarrierWafer;
    comrt::ComPtr<IDieCarrier> Carrier;
    std::vector<CMapElement> Elements;
    std::optional<int32_t> SelectedElement;  // index into Elements
    std::optional<int32_t> StartElement;     // index into Elements
    std::vector<uint8_t> MapBytes;           // Rows * Cols + 1 entries when loaded
    bool MapBytesLoaded = false;
    bool SaveEnabled = false;  // "Save Manual Changes"
    std::string LastError;     // the text of the last refusal or failure
    bool ShowSave = false;     // the tool bar's "Save": the bound wafer is the current wafer map
    double CellWidth = 20;     // pixels: 20 x the carrier's width-to-height ratio
    double CellHeight = 20;

    // True when the server call succeeded; otherwise its error is said in a box naming the
    // call and procedure.
    bool stored(HRESULT hr, const char* call, const char* procedure);

private:
    void fail(int number, const std::string& description, const char* procedure);
    // Every cell's code into the server map; stops at the first refused store.
    bool putCodes(const char* procedure);
    // The server map's element at index (null when it has none).
    comrt::ComPtr<IWaferElement> serverElement(int32_t index) const;
    int32_t serverCode(int32_t index) const;
    int32_t serverCount() const;
    // The local path of the wafer's map file (empty, with a box naming procedure, when none).
    std::filesystem::path mapFile(const char* procedure);
    const CMapElement* selectedDie() const;
    int32_t classify(bool byRow, bool byCol) const;
    // Applies (index, code) pairs of an import after checking every index; procedure names
    // the box of a refusal.
    bool applyImport(const std::vector<std::pair<int32_t, int32_t>>& cells, const char* procedure);
};

// The control's error text "Error <number> (<description>) in procedure <procedure> of User
// Control <control>".
std::string mapErrorText(int number, const std::string& description, const char* procedure,
                         const char* control = "ctlWaferMap");

}  // namespace telvaro
