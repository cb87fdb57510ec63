/*
 * Keeps the state of an endless hardware test: which axes and effectors are chosen, with what
 * values, and which of them are running. fill writes a row per device with its id in the row data,
 * the grid actions change checks and cells, and start reads the checked rows back and remembers
 * the devices it started; stop works from those lists, not from the grids. The captions double as
 * state, since running() and camTestRunning() compare them. The waits in stop and camTestClick
 * call the caller's yield, so further clicks can arrive while either is still on the stack.
 */
#include "service/diagnostics_self_test.h"

#include "config/device_listener_steps.h"
#include "mainframe/server_calls.h"
#include "shell/device_ids.h"
#include "shell/error_box.h"
#include "shell/forms.h"

#include "comrt/variant.h"

namespace telvaro {

namespace {

constexpr int32_t kMinCol = 2, kMaxCol = 3, kVelCol = 4;  // axes grid
constexpr int32_t kDelayCol = 2;                           // effectors grid
constexpr double kMinShare = 0.1, kMaxShare = 0.9;         // of the axis's travel

std::string deviceName(ILLDConfigurator* config, int32_t id)
{
    comrt::Bstr name;
    check(config->get_objectName(static_cast<enLLDObj>(id), name.put()), "ILLDConfigurator.objectName");
    return name.utf8();
}

comrt::ComPtr<IAxis> testAxis(ILLDConfigurator* config, int32_t id)
{
    comrt::ComPtr<IAxis> axis = fetchAxis(config, id);
    required(axis, "IAxis");
    return axis;
}

comrt::ComPtr<IEff> testEffector(ILLDConfigurator* config, int32_t id)
{
    comrt::ComPtr<IEff> eff = fetchEffector(config, id);
    required(eff, "IEff");
    return eff;
}

// Cells hold text: numbers are written with numberText here and read back by start with realOf, so
// the two have to agree on the format.
std::string cellNumber(double value)
{
    return devicelisteners::numberText(value).toStdString();
}

}  // namespace

// Before rounding the five widths add up to gridWidth - 175. A grid of 5675 twips gives t = 1100
// and the widths 1650, 550, 1100, 1100 and 1100.
std::array<double, 5> axesColumnWidths(double gridWidth)
{
    const double t = gridWidth / 5 - 35;
    return {roundHalfEven(t + t / 2), roundHalfEven(t / 2), roundHalfEven(t), roundHalfEven(t), roundHalfEven(t)};
}

// A grid of 5655 twips gives c = 1800 and the widths 3550, 600 and 1000, which leaves 505 twips
// unused.
std::array<double, 3> effectorsColumnWidths(double gridWidth)
{
    const double c = gridWidth / 3 - 85;
    return {roundHalfEven(2 * c - 50), roundHalfEven(c / 3), roundHalfEven(c / 2 + 100)};
}

// Row and column are tested before the cell is read, so a row of -1 or a grid that has no check
// column yet counts as unchecked.
bool isCheckedRow(const grids::FlexGridModel& grid, int32_t row)
{
    return row >= 0 && row < grid.Rows() && grid.Cols() > kTestCol && grid.TextMatrix(row, kTestCol) == kCheckedCell;
}

bool HasCheckedTestRow(const grids::FlexGridModel& grid)
{
    for (int32_t row = 1; row < grid.Rows(); ++row)
        if (isCheckedRow(grid, row)) return true;
    return false;
}

void PaintTestRow(grids::FlexGridModel& grid, int32_t row, grids::Colour colour)
{
    if (row < 0 || row >= grid.Rows()) return;
    for (int32_t col = 1; col < grid.Cols(); ++col)
        grid.setCellBackColor(row, col, colour);
}

DiagnosticsSelfTest::DiagnosticsSelfTest() = default;

// ---- Building

void DiagnosticsSelfTest::fill(ILLDConfigurator* config, double axesWidth, double effectorsWidth)
{
    if (!running()) {
        for (grids::FlexGridModel& g : m_grids) {
            g.Clear();
            // Both grids shrink to the bare header row. fillEffectors appends from the current row
            // count, so device rows left here would stay above the new ones.
            g.setFixedRows(0);
            g.setRows(1);
            g.setFixedRows(1);
        }
        // The rows may stand for other devices after the build, so no remembered position may
        // survive it. With -1, commitEdit drops the text of an edit begun before.
        m_highlighted = {-1, -1};
        m_editRow = m_editCol = -1;
        if (config) {
            fillAxes(config);
            fillEffectors(config);
        }
        m_startEnabled = false;
    }
    const auto axes = axesColumnWidths(axesWidth);
    // The column count is tested too, because a build without a configurator does not set the
    // columns up.
    for (size_t c = 0; c < axes.size() && int32_t(c) < grid(kSelfTestAxes).Cols(); ++c)
        grid(kSelfTestAxes).setColWidth(int32_t(c), axes[c]);
    const auto effectors = effectorsColumnWidths(effectorsWidth);
    for (size_t c = 0; c < effectors.size() && int32_t(c) < grid(kSelfTestEffectors).Cols(); ++c)
        grid(kSelfTestEffectors).setColWidth(int32_t(c), effectors[c]);
    // Set last: if reading the devices throws, the flag is not raised and the next showing builds
    // the grids again.
    m_built = true;
}

void DiagnosticsSelfTest::fillAxes(ILLDConfigurator* config)
{
    grids::FlexGridModel& g = grid(kSelfTestAxes);
    g.setCols(5);
    g.setFixedCols(1);
    const char* headers[] = {"Axis Name", "Test", "Min Pos.,mm", "Max Pos.,mm", "Vel.,mm/sec2"};
    for (int32_t c = 0; c < 5; ++c)
        g.setTextMatrix(0, c, headers[c]);
    comrt::Variant ids;
    check(config->GetAllAxesID(ids.put()), "ILLDConfigurator.GetAllAxesID");
    const std::vector<int32_t> axes = deviceIds(*ids.get());
    g.setRows(int32_t(axes.size()) + 1);
    for (size_t i = 0; i < axes.size(); ++i) {
        const int32_t row = int32_t(i) + 1;
        g.setTextMatrix(row, 0, deviceName(config, axes[i]));
        // start finds the device by this id; the name in column 0 is for display.
        g.setRowData(row, axes[i]);
        g.setTextMatrix(row, kTestCol, kUncheckedCell);
        const comrt::ComPtr<IAxis> axis = testAxis(config, axes[i]);
        double travel = 0, maxVel = 0;
        check(axis->get_travel(&travel), "IAxis.travel");
        check(axis->get_maxVel(&maxVel), "IAxis.maxVel");
        // An axis with a travel of 500 gets 50 and 450 as its default range, which the operator
        // can overwrite in the cells.
        g.setTextMatrix(row, kMinCol, cellNumber(travel * kMinShare));
        g.setTextMatrix(row, kMaxCol, cellNumber(travel * kMaxShare));
        g.setTextMatrix(row, kVelCol, cellNumber(maxVel));
    }
}

void DiagnosticsSelfTest::fillEffectors(ILLDConfigurator* config)
{
    grids::FlexGridModel& g = grid(kSelfTestEffectors);
    g.setCols(3);
    g.setFixedCols(1);
    const char* headers[] = {"Eff Name", "Test", "Delay,msec"};
    for (int32_t c = 0; c < 3; ++c)
        g.setTextMatrix(0, c, headers[c]);
    comrt::Variant ids;
    check(config->GetAllEffectorsID(ids.put()), "ILLDConfigurator.GetAllEffectorsID");
    for (const int32_t id : deviceIds(*ids.get())) {
        IOType type = IO_TYPE_DIGITAL;
        check(testEffector(config, id)->get_Type(&type), "IEff.Type");
        // Skipped effectors leave no gap, so row numbers do not follow the id list: with ids 5, 6
        // and 7, where 6 is not digital, row 1 holds 5 and row 2 holds 7.
        if (type != IO_TYPE_DIGITAL) continue;
        const int32_t row = g.Rows();
        g.setRows(row + 1);
        g.setTextMatrix(row, 0, deviceName(config, id));
        g.setRowData(row, id);
        g.setTextMatrix(row, kTestCol, kUncheckedCell);
        g.setTextMatrix(row, kDelayCol, kSelfTestDelay);
    }
}

// ---- Choosing rows

bool DiagnosticsSelfTest::isDeviceRow(int index, int32_t row) const
{
    return row >= grid(index).FixedRows() && row < grid(index).Rows();
}

bool DiagnosticsSelfTest::toggle(int index, int32_t row)
{
    if (running() || !isDeviceRow(index, row)) return false;
    grids::FlexGridModel& g = grid(index);
    g.setTextMatrix(row, kTestCol, isCheckedRow(g, row) ? kUncheckedCell : kCheckedCell);
    // The start button follows the checks of the grid just changed, while start goes through both
    // grids: rows checked on the other tab run as well.
    updateStart(index);
    return true;
}

DiagnosticsSelfTest::GridAction DiagnosticsSelfTest::dblClick(int index)
{
    const grids::FlexGridModel& g = grid(index);
    if (!isDeviceRow(index, g.Row())) return GridAction::None;
    if (g.Col() == kTestCol) return toggle(index, g.Row()) ? GridAction::Toggled : GridAction::None;
    return GridAction::OpenEditor;
}

// In the check column any key toggles, Enter included. Elsewhere 13, the carriage return of the
// Enter key, opens the editor on the present text, and another character is to be typed into it as
// well.
DiagnosticsSelfTest::GridAction DiagnosticsSelfTest::keyPress(int index, int key)
{
    const grids::FlexGridModel& g = grid(index);
    if (!isDeviceRow(index, g.Row())) return GridAction::None;
    if (g.Col() == kTestCol) return toggle(index, g.Row()) ? GridAction::Toggled : GridAction::None;
    return key == 13 ? GridAction::OpenEditor : GridAction::OpenEditorAndType;
}

DiagnosticsSelfTest::GridAction DiagnosticsSelfTest::mouseDown(int index)
{
    grids::FlexGridModel& g = grid(index);
    // A reference, so the assignment below updates the stored row; the comparison with the pressed
    // row has to come before it. Starting from -1, a press on the check cell of row 2 just
    // highlights the row, and the next press there toggles it.
    int32_t& highlighted = m_highlighted[size_t(index)];
    if (highlighted >= 0 && highlighted < g.Rows()) PaintTestRow(g, highlighted, grids::kWhite);
    const int32_t row = g.Row();
    if (!isDeviceRow(index, row)) return GridAction::None;
    PaintTestRow(g, row, grids::kYellow);
    GridAction action = GridAction::None;
    if (g.Col() == kTestCol && highlighted == row && toggle(index, row)) action = GridAction::Toggled;
    highlighted = row;
    return action;
}

void DiagnosticsSelfTest::setAllChecks(int index, bool checkRows)
{
    if (running()) return;
    grids::FlexGridModel& g = grid(index);
    const char* from = checkRows ? kUncheckedCell : kCheckedCell;
    const char* to = checkRows ? kCheckedCell : kUncheckedCell;
    for (int32_t row = 1; row < g.Rows(); ++row)
        if (g.Cols() > kTestCol && g.TextMatrix(row, kTestCol) == from) g.setTextMatrix(row, kTestCol, to);
    updateStart(index);
}

void DiagnosticsSelfTest::tabChanged(int index)
{
    updateStart(index);
}

// ---- Editing

void DiagnosticsSelfTest::beginEdit(int index)
{
    // The position is copied because the grid's current cell can move on, for example to a newly
    // clicked cell, before the text is committed.
    m_editRow = grid(index).Row();
    m_editCol = grid(index).Col();
}

void DiagnosticsSelfTest::commitEdit(int index, const std::string& text)
{
    grids::FlexGridModel& g = grid(index);
    // The range test also catches the -1 that fill leaves behind. The text itself is not examined:
    // start converts it, so an edit made during a test counts from the next start.
    if (m_editCol == kTestCol || m_editRow < 0 || m_editRow >= g.Rows() || m_editCol < 0 || m_editCol >= g.Cols())
        return;
    g.setTextMatrix(m_editRow, m_editCol, text);
}

// ---- The test

void DiagnosticsSelfTest::start(ILLDConfigurator* config)
{
    if (!config) throw RuntimeError(kObjectNotSet, QStringLiteral("Object variable not set"), QStringLiteral("ILLDConfigurator"));
    // Call this with no test running: clearing the lists forgets the devices that stop would have
    // to halt.
    m_startedAxes.clear();
    m_startedEffectors.clear();
    try {
        const grids::FlexGridModel& axes = grid(kSelfTestAxes);
        for (int32_t row = 1; row < axes.Rows(); ++row) {
            if (!isCheckedRow(axes, row)) continue;
            comrt::ComPtr<IAxis> axis = testAxis(config, axes.RowData(row));
            const double low = devicelisteners::realOf(axes.TextMatrix(row, kMinCol));
            const double high = devicelisteners::realOf(axes.TextMatrix(row, kMaxCol));
            const double velocity = devicelisteners::realOf(axes.TextMatrix(row, kVelCol));
            check(axis->StartRepetitiveMove(low, high, velocity), "IAxis.StartRepetitiveMove");
            // Added after the call has succeeded, so the list holds just the axes that were really
            // started, and those are what stopStarted halts if a later row fails.
            m_startedAxes.push_back(std::move(axis));
        }
        const grids::FlexGridModel& effectors = grid(kSelfTestEffectors);
        for (int32_t row = 1; row < effectors.Rows(); ++row) {
            if (!isCheckedRow(effectors, row)) continue;
            comrt::ComPtr<IEff> eff = testEffector(config, effectors.RowData(row));
            const int32_t delay = toLong(devicelisteners::realOf(effectors.TextMatrix(row, kDelayCol)));
            check(eff->StartRepetitiveSwitch(delay), "IEff.StartRepetitiveSwitch");
            m_startedEffectors.push_back(std::move(eff));
        }
    } catch (...) {
        // No device keeps moving or switching while the screen offers "Start Test".
        stopStarted();
        throw;
    }
    // The last step, since this caption makes running() true: it locks the checks and turns the
    // next click into a stop.
    m_startCaption = kStopTestCaption;
}

// Results are ignored here: one failing stop must not keep the remaining devices from being
// stopped, nor replace the error that start is about to rethrow.
void DiagnosticsSelfTest::stopStarted()
{
    for (const comrt::ComPtr<IAxis>& axis : m_startedAxes)
        (void)axis->StopRepetitiveMove();
    for (const comrt::ComPtr<IEff>& eff : m_startedEffectors)
        (void)eff->StopRepetitiveSwitch();
}

// The stops go out to all devices before the wait begins, so the axes slow down side by side. An
// exception leaves the caption and the lists as they are, so another click addresses the same
// devices again.
void DiagnosticsSelfTest::stop(const std::function<void()>& yield)
{
    for (const comrt::ComPtr<IAxis>& axis : m_startedAxes)
        check(axis->StopRepetitiveMove(), "IAxis.StopRepetitiveMove");
    for (const comrt::ComPtr<IEff>& eff : m_startedEffectors)
        check(eff->StopRepetitiveSwitch(), "IEff.StopRepetitiveSwitch");
    for (;;) {
        // One moving axis is enough for another pass, and the axes after it are not asked in that
        // pass. Effectors are not waited for.
        bool moving = false;
        for (const comrt::ComPtr<IAxis>& axis : m_startedAxes)
            moving = moving || flag(axis.get(), &IAxis::isMoving, "IAxis.isMoving");
        if (!moving) break;
        yield();
    }
    m_startCaption = kStartTestCaption;
}

void DiagnosticsSelfTest::camTestClick(const SelfTestCameras& cameras, const std::function<void()>& yield)
{
    // The second click arrives here from inside yield, while the first call is still in the loop
    // below. It sets the flag and returns; the loop sees it once yield comes back.
    if (camTestRunning()) {
        m_camCaption = kCamTestCaption;
        m_camStop = true;
        return;
    }
    if (!cameras.active || !cameras.request) return;
    m_camCaption = kStopTestCaption;
    m_camStop = false;
    try {
        while (!m_camStop) {
            // The target is worked out from the camera shown now: CAMERA_DLC leads to CAMERA_ULC,
            // and any other value leads to CAMERA_DLC.
            const CameraType wanted = cameras.active() == CAMERA_DLC ? CAMERA_ULC : CAMERA_DLC;
            cameras.request(wanted, false);
            // The main window applies a request on its camera timer, which a new request
            // starts afresh: the next one waits until this one has been applied.
            do
                yield();
            while (!m_camStop && cameras.active() != wanted);
            // Ended before the window showed the request: the camera shown stays.
            if (cameras.active() != wanted) cameras.request(cameras.active(), false);
        }
    } catch (...) {
        // Without this reset camTestRunning() would stay true, and the next click would end a loop
        // that is already gone instead of starting one.
        m_camCaption = kCamTestCaption;
        m_camStop = true;
        throw;
    }
}

}  // namespace telvaro
