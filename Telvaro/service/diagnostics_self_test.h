#pragma once
// The diagnostics screen's self-test without widgets: the axes grid and the effectors grid
// (one row per axis, one per digital effector, each with its check cell and test values),
// the rules that check and uncheck rows, the cell being edited, the start and stop of the
// endless test moves and switchings on the server, and the camera test's loop.
//
//   DiagnosticsSelfTest test;
//   test.fill(config, axesWidth, effectorsWidth);   // the grids as built
//   test.toggle(kSelfTestAxes, 1);                  // the first axis chosen
//   test.start(config);                             // "Stop Test"
//   test.stop(config, [] { DoEvents(); });          // "Start Test" once the axes stand
//
// While a test runs the check cells are locked: the rows stopped are then always the rows
// started, and the stop's wait ends.

#include "grids/flex_grid_model.h"

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace telvaro {

inline constexpr int kSelfTestAxes = 0;
inline constexpr int kSelfTestEffectors = 1;
inline constexpr int32_t kTestCol = 1;

// The check cell's texts: characters 254 (a checked box) and 168 (an empty box) of the
// symbol font the cell is drawn in, as UTF-8 of the same code points.
inline constexpr const char* kCheckedCell = "\xC3\xBE";
inline constexpr const char* kUncheckedCell = "\xC2\xA8";

inline constexpr const char* kStartTestCaption = "Start Test";
inline constexpr const char* kStopTestCaption = "Stop Test";
inline constexpr const char* kCamTestCaption = "Cam Test";
inline constexpr const char* kSelfTestSafetyQuestion =
    "Verify safety of axes path and effectors activation to avoid collision. To continue press OK";
inline constexpr const char* kSelfTestDelay = "1000";

// The main window's live camera as the camera test reaches it.
struct SelfTestCameras {
    std::function<CameraType()> active;
    std::function<void(CameraType camera, bool force)> request;
};

// Column widths in twips from the grid's width in twips (halves rounded to even).
std::array<double, 5> axesColumnWidths(double gridWidth);
std::array<double, 3> effectorsColumnWidths(double gridWidth);

bool isCheckedRow(const grids::FlexGridModel& grid, int32_t row);
// True when a device row (row 1 to the last) is checked; the current cell stays.
bool HasCheckedTestRow(const grids::FlexGridModel& grid);
// Back colour of the row's cells from column 1 on, when the row exists.
void PaintTestRow(grids::FlexGridModel& grid, int32_t row, grids::Colour colour);

class DiagnosticsSelfTest {
public:
    // What an operator's action on a grid asks of the form.
    enum class GridAction { None, Toggled, OpenEditor, OpenEditorAndType };

    DiagnosticsSelfTest();
    DiagnosticsSelfTest(const DiagnosticsSelfTest&) = delete;
    DiagnosticsSelfTest& operator=(const DiagnosticsSelfTest&) = delete;

    grids::FlexGridModel& grid(int index) { return m_grids[size_t(index)]; }
    const grids::FlexGridModel& grid(int index) const { return m_grids[size_t(index)]; }

    // The grids are built once; the diagnostics screen's resize asks for a new build.
    bool built() const { return m_built; }
    void clearBuilt() { m_built = false; }
    // Builds both grids from the configurator (every axis; every digital effector) with
    // their column widths from the grids' widths in twips, and disables the start. While a
    // test runs only the widths are set again: its checks stay as they are.
    void fill(ILLDConfigurator* config, double axesWidth, double effectorsWidth);

    const std::string& startCaption() const { return m_startCaption; }
    bool startEnabled() const { return m_startEnabled; }
    bool running() const { return m_startCaption == kStopTestCaption; }
    const std::string& camCaption() const { return m_camCaption; }
    bool camTestRunning() const { return m_camCaption != kCamTestCaption; }

    // Swaps the check of a device row; refused (false) while a test runs or off a device row.
    bool toggle(int index, int32_t row);
    // The grid's current cell double-clicked, or a key (its character code) pressed in it.
    GridAction dblClick(int index);
    GridAction keyPress(int index, int key);
    // A mouse press in the grid: the former highlight white, the current row yellow; a second
    // press on the check cell of the highlighted row toggles it.
    GridAction mouseDown(int index);
    // "Select All" (check) and "Clear All" on the grid of the visible tab.
    void setAllChecks(int index, bool check);
    // The inner tab of that grid chosen.
    void tabChanged(int index);
    int32_t highlightedRow(int index) const { return m_highlighted[size_t(index)]; }

    // The cell editor: opened on the grid's current cell (its row and column kept), and its
    // text committed to that cell unless it is a check cell.
    void beginEdit(int index);
    void commitEdit(int index, const std::string& text);
    int32_t editRow() const { return m_editRow; }
    int32_t editCol() const { return m_editCol; }

    // Starts every checked row, axes first, in row order: the axis moves between columns 2
    // and 3 at the velocity of column 4, the effector switches with the delay of column 2.
    // A cell that is no number raises RuntimeError 13 at its row; what this start had
    // started by then is stopped again and the caption stays "Start Test".
    void start(ILLDConfigurator* config);
    // Stops every device the running test started, then calls yield until none of its axes
    // moves; "Start Test" after that.
    void stop(const std::function<void()>& yield);
    // Axes and effectors of the last start, in start order.
    const std::vector<comrt::ComPtr<IAxis>>& startedAxes() const { return m_startedAxes; }
    const std::vector<comrt::ComPtr<IEff>>& startedEffectors() const { return m_startedEffectors; }

    // "Cam Test": the first click requests the other camera each time the main window has
    // shown the one requested before, calling yield in between, until a second click (run
    // from within yield) ends it; a request the window has not shown yet is then withdrawn.
    void camTestClick(const SelfTestCameras& cameras, const std::function<void()>& yield);

private:
    bool isDeviceRow(int index, int32_t row) const;
    void updateStart(int index) { m_startEnabled = HasCheckedTestRow(grid(index)); }
    void fillAxes(ILLDConfigurator* config);
    void fillEffectors(ILLDConfigurator* config);
    void stopStarted();

    std::array<grids::FlexGridModel, 2> m_grids;
    bool m_built = false;
    std::array<int32_t, 2> m_highlighted{-1, -1};
    int32_t m_editRow = -1;
    int32_t m_editCol = -1;
    std::string m_startCaption = kStartTestCaption;
    bool m_startEnabled = false;
    std::string m_camCaption = kCamTestCaption;
    bool m_camStop = true;
    std::vector<comrt::ComPtr<IAxis>> m_startedAxes;
    std::vector<comrt::ComPtr<IEff>> m_startedEffectors;
};

}  // namespace telvaro
