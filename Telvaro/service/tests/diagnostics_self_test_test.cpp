// The diagnostics screen's self-test in the main window on the simulated machine: the grids
// as built, checking rows by double click, key and second press, the cell editor, the
// start with its safety question, the lock of the checks while a test runs, the stop that
// waits for the axes, a start that fails at a row, the camera test, and the tab as drawn.

#include "diagnostics_fixture.h"

#include "config/device_listener_steps.h"
#include "grids/flex_grid_view.h"
#include "mainframe/main_frame.h"
#include "service/diagnostics.h"
#include "service/diagnostics_form.h"
#include "service/diagnostics_self_test.h"
#include "service/diagnostics_self_test_form.h"
#include "shell/device_ids.h"
#include "shell/forms.h"
#include "shell/work_area.h"

#include "comrt/variant.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

using telvaro::DiagnosticsSelfTest;
using telvaro::kSelfTestAxes;
using telvaro::kSelfTestEffectors;
using telvarotest::Preset;
using telvarotest::runFor;
using telvarotest::waitUntil;

constexpr const char* kSelfTestStartError = "in procedure cmdStartTest_Click of User Control ctlDiagnostics";

comrt::ComPtr<ILLDConfigurator> selfTestConfig()
{
    comrt::ComPtr<ILLDConfigurator> config;
    EXPECT_EQ(g_Equipment->get_LLDConfig(config.put()), S_OK);
    return config;
}

comrt::ComPtr<IAxis> selfTestAxis(enLLDObj id)
{
    comrt::ComPtr<IAxis> a;
    EXPECT_EQ(selfTestConfig()->getAxis(id, a.put()), S_OK);
    return a;
}

double axisValue(IAxis* a, HRESULT (IAxis::*get)(double*))
{
    double v = -1;
    EXPECT_EQ((a->*get)(&v), S_OK);
    return v;
}

bool axisMoving(IAxis* a)
{
    VARIANT_BOOL m = VARIANT_TRUE;
    EXPECT_EQ(a->isMoving(&m), S_OK);
    return m != VARIANT_FALSE;
}

class ServiceCommandsAcceptanceSelfTest : public telvarotest::DiagnosticsScreenTest {
protected:
    telvaro::DiagnosticsSelfTestForm& page() const { return screen()->selfTest(); }
    DiagnosticsSelfTest& logic() const { return page().logic(); }
    grids::FlexGridModel& grid(int index) const { return logic().grid(index); }
    grids::FlexGridView* view(int index) const { return page().grid(index); }
    QPushButton* button(const char* name) const { return widget<QPushButton>(name); }
    std::string startCaption() const { return page().startButton()->text().toStdString(); }
    bool startEnabled() const { return telvaro::controlEnabled(page().startButton()); }

    // Starts the machine and shows the "Self Test" tab.
    ::testing::AssertionResult openSelfTest(Preset preset)
    {
        start(preset);
        menuItem("mnuWndMntnDiag")->trigger();
        if (!screen() || !screen()->isVisible()) return ::testing::AssertionFailure() << "the screen is hidden";
        screen()->tabs()->setCurrentIndex(telvaro::kDiagSelfTestTab);
        if (!logic().built()) return ::testing::AssertionFailure() << "the grids were not built";
        return ::testing::AssertionSuccess();
    }

    // The device row of an identifier, or -1.
    int32_t rowOf(int index, int32_t id) const
    {
        for (int32_t row = 1; row < grid(index).Rows(); ++row)
            if (grid(index).RowData(row) == id) return row;
        return -1;
    }
    bool checked(int index, int32_t row) const { return telvaro::isCheckedRow(grid(index), row); }

    void showTab(int index) { page().tabs()->setCurrentIndex(index); }
    QPoint cellCentre(int index, int32_t row, int32_t col)
    {
        const QModelIndex at = view(index)->model()->index(row, col);
        view(index)->scrollTo(at);
        return view(index)->visualRect(at).center();
    }
    void press(int index, int32_t row, int32_t col)
    {
        QTest::mouseClick(view(index)->viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre(index, row, col));
    }
    // A double click as the window system delivers it: a press, then the double click.
    void doubleClick(int index, int32_t row, int32_t col)
    {
        const QPoint at = cellCentre(index, row, col);
        QWidget* viewport = view(index)->viewport();
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, at);
        QMouseEvent dbl(QEvent::MouseButtonDblClick, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                        Qt::NoModifier);
        QApplication::sendEvent(viewport, &dbl);
    }
    void key(int index, int32_t row, int32_t col, Qt::Key k)
    {
        grid(index).setRowCol(row, col);
        QTest::keyClick(view(index), k);
    }

    // The operator's three ways of toggling a check cell; each leaves the row highlighted.
    enum class Way { DoubleClick, Key, SecondPress };
    void toggleBy(Way way, int index, int32_t row)
    {
        switch (way) {
        case Way::DoubleClick:
            press(index, row == 1 ? 2 : 1, 2);  // another row highlighted: the press does not toggle
            doubleClick(index, row, telvaro::kTestCol);
            break;
        case Way::Key: key(index, row, telvaro::kTestCol, Qt::Key_Space); break;
        case Way::SecondPress:
            press(index, row == 1 ? 2 : 1, 2);
            press(index, row, telvaro::kTestCol);
            if (logic().highlightedRow(index) != row) ADD_FAILURE() << "the first press highlights";
            press(index, row, telvaro::kTestCol);
            break;
        }
    }
    void checkRow(int index, int32_t row)
    {
        if (!checked(index, row)) toggleBy(Way::Key, index, row);
        EXPECT_TRUE(checked(index, row)) << "row " << row;
    }
};

// ---- The grids as built

// Catches an analog effector offered, a device missing or listed twice, a row whose data is
// not its device, test values other than 10 % and 90 % of the travel and the maximal
// velocity, and a start button enabled with nothing checked.
TEST_F(ServiceCommandsAcceptanceSelfTest, TheGridsListEveryAxisAndEveryDigitalEffector)
{
    ASSERT_TRUE(openSelfTest(Preset::Standard));
    const auto config = selfTestConfig();
    comrt::Variant axisIds, effectorIds;
    ASSERT_EQ(config->GetAllAxesID(axisIds.put()), S_OK);
    ASSERT_EQ(config->GetAllEffectorsID(effectorIds.put()), S_OK);
    const std::vector<int32_t> axes = telvaro::deviceIds(*axisIds.get());
    ASSERT_FALSE(axes.empty());

    const grids::FlexGridModel& ax = grid(kSelfTestAxes);
    ASSERT_EQ(ax.Cols(), 5);
    ASSERT_EQ(ax.Rows(), int32_t(axes.size()) + 1);
    const char* axisHeaders[] = {"Axis Name", "Test", "Min Pos.,mm", "Max Pos.,mm", "Vel.,mm/sec2"};
    for (int32_t c = 0; c < 5; ++c)
        EXPECT_EQ(ax.TextMatrix(0, c), axisHeaders[c]);
    for (size_t i = 0; i < axes.size(); ++i) {
        const int32_t row = int32_t(i) + 1;
        SCOPED_TRACE("axis row " + std::to_string(row));
        comrt::Bstr name;
        ASSERT_EQ(config->get_objectName(static_cast<enLLDObj>(axes[i]), name.put()), S_OK);
        EXPECT_EQ(ax.TextMatrix(row, 0), name.utf8());
        EXPECT_EQ(ax.RowData(row), axes[i]);
        EXPECT_EQ(ax.TextMatrix(row, 1), telvaro::kUncheckedCell);
        const auto a = selfTestAxis(static_cast<enLLDObj>(axes[i]));
        const double travel = axisValue(a.get(), &IAxis::get_travel);
        EXPECT_EQ(ax.TextMatrix(row, 2), telvaro::devicelisteners::numberText(travel * 0.1).toStdString());
        EXPECT_EQ(ax.TextMatrix(row, 3), telvaro::devicelisteners::numberText(travel * 0.9).toStdString());
        EXPECT_EQ(ax.TextMatrix(row, 4), telvaro::devicelisteners::numberText(axisValue(a.get(), &IAxis::get_maxVel)).toStdString());
    }

    std::vector<int32_t> digital;
    int analog = 0;
    for (const int32_t id : telvaro::deviceIds(*effectorIds.get())) {
        comrt::ComPtr<IEff> eff;
        ASSERT_EQ(config->getEffector(static_cast<enLLDObj>(id), eff.put()), S_OK);
        IOType type = IO_TYPE_DIGITAL;
        ASSERT_EQ(eff->get_Type(&type), S_OK);
        if (type == IO_TYPE_DIGITAL)
            digital.push_back(id);
        else
            ++analog;
    }
    ASSERT_GT(analog, 0) << "the machine has analog effectors to leave out";
    const grids::FlexGridModel& eff = grid(kSelfTestEffectors);
    ASSERT_EQ(eff.Cols(), 3);
    EXPECT_EQ(eff.TextMatrix(0, 0), "Eff Name");
    EXPECT_EQ(eff.TextMatrix(0, 1), "Test");
    EXPECT_EQ(eff.TextMatrix(0, 2), "Delay,msec");
    ASSERT_EQ(eff.Rows(), int32_t(digital.size()) + 1);
    for (size_t i = 0; i < digital.size(); ++i) {
        const int32_t row = int32_t(i) + 1;
        EXPECT_EQ(eff.RowData(row), digital[i]) << "row " << row;
        EXPECT_EQ(eff.TextMatrix(row, 1), telvaro::kUncheckedCell);
        EXPECT_EQ(eff.TextMatrix(row, 2), "1000");
    }
    EXPECT_FALSE(startEnabled());
    EXPECT_EQ(startCaption(), "Start Test");
}

// Catches widths other than the layout's fifths and thirds, and halves not rounded to even.
TEST(ServiceCommandsAcceptanceSelfTestRules, ColumnWidthsFollowTheGridWidth)
{
    // t = 6000 / 5 - 35 = 1165: 1747.5 -> 1748, 582.5 -> 582.
    EXPECT_EQ(telvaro::axesColumnWidths(6000), (std::array<double, 5>{1748, 582, 1165, 1165, 1165}));
    // c = 3000 / 3 - 85 = 915: 1780, 305, 557.5 -> 558.
    EXPECT_EQ(telvaro::effectorsColumnWidths(3000), (std::array<double, 3>{1780, 305, 558}));
}

// ---- Choosing rows and editing

// Catches a way of toggling that misses the last row or a grid, a first press that toggles,
// "Select All" and "Clear All" on the hidden grid, and a start button that does not follow
// the checks of the grid shown.
TEST_F(ServiceCommandsAcceptanceSelfTest, EachWayTogglesEveryRowAndTheStartFollowsTheShownGrid)
{
    ASSERT_TRUE(openSelfTest(Preset::Standard));
    for (int index : {kSelfTestAxes, kSelfTestEffectors}) {
        showTab(index);
        ASSERT_TRUE(view(index)->isVisible());
        const int32_t last = grid(index).Rows() - 1;
        ASSERT_GE(last, 2);
        for (Way way : {Way::DoubleClick, Way::Key, Way::SecondPress})
            for (int32_t row : {1, last}) {
                SCOPED_TRACE("grid " + std::to_string(index) + " way " + std::to_string(int(way)) + " row " +
                             std::to_string(row));
                const bool before = checked(index, row);
                toggleBy(way, index, row);
                EXPECT_NE(checked(index, row), before);
                EXPECT_EQ(startEnabled(), telvaro::HasCheckedTestRow(grid(index)));
            }
        // A single press on a new row only highlights it.
        press(index, 2, telvaro::kTestCol);
        const bool second = checked(index, 3);
        press(index, 3, telvaro::kTestCol);
        EXPECT_EQ(checked(index, 3), second);
        EXPECT_EQ(grid(index).cellBackColor(3, 1), grids::kYellow);
        EXPECT_EQ(grid(index).cellBackColor(2, 1), grids::kWhite) << "the former highlight";
    }

    button("cmdClear")->click();  // the effectors grid is shown
    EXPECT_FALSE(telvaro::HasCheckedTestRow(grid(kSelfTestEffectors)));
    EXPECT_FALSE(startEnabled()) << "nothing checked";
    showTab(kSelfTestAxes);
    button("cmdSelect")->click();
    for (int32_t row = 1; row < grid(kSelfTestAxes).Rows(); ++row)
        EXPECT_TRUE(checked(kSelfTestAxes, row));
    EXPECT_TRUE(startEnabled());
    showTab(kSelfTestEffectors);
    EXPECT_FALSE(startEnabled()) << "the effectors grid has nothing checked";
    showTab(kSelfTestAxes);
    EXPECT_TRUE(startEnabled());
    button("cmdClear")->click();
    EXPECT_FALSE(startEnabled());

    // A resize has the next showing of the tab build the grids again, unchecked.
    checkRow(kSelfTestAxes, 1);
    grid(kSelfTestAxes).setTextMatrix(1, 2, "9");
    screen()->resize(screen()->width() - 20, screen()->height());
    EXPECT_TRUE(checked(kSelfTestAxes, 1)) << "not before the tab is shown again";
    screen()->tabs()->setCurrentIndex(telvaro::kDiagMainTab);
    screen()->tabs()->setCurrentIndex(telvaro::kDiagSelfTestTab);
    EXPECT_FALSE(checked(kSelfTestAxes, 1));
    EXPECT_NE(grid(kSelfTestAxes).TextMatrix(1, 2), "9");
    EXPECT_FALSE(startEnabled());
    EXPECT_EQ(script().asked().size(), 0u);
}

// Catches a typed value not written, the Test column written from the editor, and a key
// typed in a value cell lost instead of starting the edit.
TEST_F(ServiceCommandsAcceptanceSelfTest, TheEditorWritesWhatIsTypedIntoItsCell)
{
    ASSERT_TRUE(openSelfTest(Preset::Standard));
    const int32_t last = grid(kSelfTestAxes).Rows() - 1;
    doubleClick(kSelfTestAxes, last, 4);
    QLineEdit* editor = page().editor(kSelfTestAxes);
    ASSERT_TRUE(editor->isVisible()) << "opened by the double click";
    EXPECT_EQ(editor->text().toStdString(), grid(kSelfTestAxes).TextMatrix(last, 4));
    QTest::keyClicks(editor, "123.5");
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(grid(kSelfTestAxes).TextMatrix(last, 4), "123.5");

    // A key typed on a value cell opens the editor with it; Enter alone only opens it.
    key(kSelfTestAxes, 1, 2, Qt::Key_7);
    ASSERT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->text(), "7");
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(grid(kSelfTestAxes).TextMatrix(1, 2), "7");
    const std::string before = grid(kSelfTestAxes).TextMatrix(1, 3);
    key(kSelfTestAxes, 1, 3, Qt::Key_Return);
    ASSERT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->text().toStdString(), before);
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(grid(kSelfTestAxes).TextMatrix(1, 3), before);

    // Scrolling the grid commits the edit as Enter would.
    doubleClick(kSelfTestAxes, 1, 4);
    ASSERT_TRUE(editor->isVisible());
    QTest::keyClicks(editor, "55");
    emit view(kSelfTestAxes)->gridScrolled();
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(grid(kSelfTestAxes).TextMatrix(1, 4), "55");

    // An edit that ends on the Test column is never written back.
    logic().grid(kSelfTestAxes).setRowCol(1, telvaro::kTestCol);
    logic().beginEdit(kSelfTestAxes);
    logic().commitEdit(kSelfTestAxes, "x");
    EXPECT_EQ(grid(kSelfTestAxes).TextMatrix(1, telvaro::kTestCol), telvaro::kUncheckedCell);
}

// ---- Start and stop

// Catches a start without the safety question or after Cancel, other positions or another
// velocity than the grid's, an effector not switching or faster than its delay, check cells
// that change while the test runs (an axis unchecked then kept moving and the stop's wait
// never ended), a rebuild that clears the checks of a running test, and "Start Test" shown
// while an axis still moves.
TEST_F(ServiceCommandsAcceptanceSelfTest, StartRunsTheCheckedDevicesAndStopWaitsForTheAxes)
{
    ASSERT_TRUE(openSelfTest(Preset::Standard));
    const auto headY = selfTestAxis(LLD_O_AXIS_HEAD_Y);
    const int32_t axisRow = rowOf(kSelfTestAxes, LLD_O_AXIS_HEAD_Y);
    const int32_t effRow = rowOf(kSelfTestEffectors, LLD_O_EFF_WH_VACUUM);
    ASSERT_GT(axisRow, 0);
    ASSERT_GT(effRow, 0);
    const double travel = axisValue(headY.get(), &IAxis::get_travel);
    const double maxVel = axisValue(headY.get(), &IAxis::get_maxVel);
    ASSERT_GT(travel, 0);
    ASSERT_EQ(headY->put_vel(maxVel / 2), S_OK);
    ASSERT_EQ(axisValue(headY.get(), &IAxis::get_vel), maxVel / 2);
    comrt::ComPtr<ISen> vacuum;
    ASSERT_EQ(selfTestConfig()->getSensor(LLD_O_SEN_WH_VACUUM, vacuum.put()), S_OK);
    comrt::ComPtr<IEff> valve;
    ASSERT_EQ(selfTestConfig()->getEffector(LLD_O_EFF_WH_VACUUM, valve.put()), S_OK);
    const auto vacuumOn = [&] {
        VARIANT_BOOL on = VARIANT_FALSE;
        EXPECT_EQ(vacuum->isOn(&on), S_OK);
        return on != VARIANT_FALSE;
    };

    checkRow(kSelfTestAxes, axisRow);
    showTab(kSelfTestEffectors);
    checkRow(kSelfTestEffectors, effRow);
    ASSERT_TRUE(startEnabled());

    // Cancel starts nothing.
    script().expectMessage(telvaro::kSelfTestSafetyQuestion, telvaro::MsgAnswer::Cancel);
    page().startButton()->click();
    ASSERT_TRUE(script().finished());
    EXPECT_EQ(script().asked().back().icon, telvaro::MsgIcon::Information);
    EXPECT_EQ(script().asked().back().buttons, telvaro::MsgButtons::OkCancel);
    EXPECT_EQ(startCaption(), "Start Test");
    runFor(std::chrono::milliseconds(300));
    EXPECT_FALSE(axisMoving(headY.get()));
    EXPECT_EQ(axisValue(headY.get(), &IAxis::get_vel), maxVel / 2) << "no test move";
    EXPECT_TRUE(logic().startedAxes().empty());

    script().expectMessage(telvaro::kSelfTestSafetyQuestion, telvaro::MsgAnswer::Ok);
    page().startButton()->click();
    ASSERT_TRUE(script().finished());
    EXPECT_EQ(startCaption(), "Stop Test");
    ASSERT_TRUE(waitUntil([&] { return axisValue(headY.get(), &IAxis::get_vel) == maxVel; })) << "at maximal velocity";

    // Between 10 % and 90 % of the travel: once inside that span (it starts wherever the
    // axis stood), the axis never leaves it and comes to its ends in turn, three times. It
    // stands at an end for one simulation step only, which a reader on a loaded machine may
    // miss: near an end is within 5 % of the span.
    const double low = travel * 0.1, high = travel * 0.9, tolerance = travel * 1e-6 + 1e-3;
    const double nearEnd = (high - low) * 0.05;
    bool inside = false, lastAtTop = false;
    int ends = 0;  // ends reached in turn
    std::optional<double> beyond;
    ASSERT_TRUE(waitUntil([&] {
        const double at = axisValue(headY.get(), &IAxis::get_curPos);
        if (!inside) {
            inside = at > low + nearEnd && at < high - nearEnd;
            return false;
        }
        if (at < low - tolerance || at > high + tolerance) beyond = at;
        const bool top = at >= high - nearEnd, bottom = at <= low + nearEnd;
        if ((top || bottom) && (ends == 0 || top != lastAtTop)) {
            ++ends;
            lastAtTop = top;
        }
        return beyond || ends == 3;
    }, std::chrono::seconds(120))) << "ends reached " << ends;
    EXPECT_FALSE(beyond) << "the axis stood at " << *beyond << " outside " << low << " to " << high;

    // The valve switches, its sensor following; never sooner than the delay of 1000 ms.
    std::vector<std::chrono::steady_clock::time_point> flips;
    bool last = vacuumOn();
    ASSERT_TRUE(waitUntil([&] {
        const bool now = vacuumOn();
        if (now != last) flips.push_back(std::chrono::steady_clock::now());
        last = now;
        return flips.size() >= 3;
    }, std::chrono::seconds(120))) << "the valve switches";
    for (size_t i = 1; i < flips.size(); ++i)
        EXPECT_GE(flips[i] - flips[i - 1], std::chrono::milliseconds(950)) << "flip " << i;

    // The check cells are locked while the test runs, also against a rebuild after a resize.
    for (Way way : {Way::DoubleClick, Way::Key, Way::SecondPress})
        toggleBy(way, kSelfTestEffectors, effRow);
    button("cmdClear")->click();
    EXPECT_TRUE(checked(kSelfTestEffectors, effRow));
    showTab(kSelfTestAxes);
    toggleBy(Way::Key, kSelfTestAxes, axisRow);
    button("cmdClear")->click();
    EXPECT_TRUE(checked(kSelfTestAxes, axisRow));
    screen()->resize(screen()->width() - 20, screen()->height());
    screen()->Refresh();
    EXPECT_TRUE(checked(kSelfTestAxes, axisRow)) << "kept by the rebuild";
    EXPECT_TRUE(startEnabled());

    // "Start Test" only once the axis stands.
    std::vector<std::pair<std::string, bool>> seen;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, &sampler, [&] { seen.push_back({startCaption(), axisMoving(headY.get())}); });
    sampler.start(5);
    page().startButton()->click();
    sampler.stop();
    EXPECT_EQ(startCaption(), "Start Test");
    EXPECT_FALSE(axisMoving(headY.get()));
    for (const auto& [caption, axisMoving] : seen)
        EXPECT_FALSE(caption == "Start Test" && axisMoving) << "Start Test shown while the axis moved";
    ASSERT_TRUE(waitUntil([&] {
        VARIANT_BOOL busy = VARIANT_TRUE;
        return valve->isBusy(&busy) == S_OK && busy == VARIANT_FALSE;
    }, std::chrono::seconds(60))) << "the valve's switching ended";
    const double rested = axisValue(headY.get(), &IAxis::get_curPos);
    const bool sensor = vacuumOn();
    runFor(std::chrono::milliseconds(1500));
    EXPECT_EQ(axisValue(headY.get(), &IAxis::get_curPos), rested);
    EXPECT_EQ(vacuumOn(), sensor);
    EXPECT_TRUE(script().unexpected().isEmpty());
}

// Catches a start that validates nothing, stops at a row with a number, or leaves the rows
// it had started moving with "Start Test" shown.
TEST_F(ServiceCommandsAcceptanceSelfTest, ACellThatIsNoNumberFailsTheStartAtItsRow)
{
    ASSERT_TRUE(openSelfTest(Preset::Standard));
    const int32_t rowY = rowOf(kSelfTestAxes, LLD_O_AXIS_HEAD_Y);
    const int32_t rowWH = rowOf(kSelfTestAxes, LLD_O_AXIS_WH_Y);
    ASSERT_GT(rowY, 0);
    ASSERT_GT(rowWH, 0);
    const int32_t earlier = std::min(rowY, rowWH), later = std::max(rowY, rowWH);
    const auto first = selfTestAxis(static_cast<enLLDObj>(grid(kSelfTestAxes).RowData(earlier)));
    const auto second = selfTestAxis(static_cast<enLLDObj>(grid(kSelfTestAxes).RowData(later)));
    for (IAxis* a : {first.get(), second.get()})
        ASSERT_EQ(a->put_vel(axisValue(a, &IAxis::get_maxVel) / 2), S_OK);
    checkRow(kSelfTestAxes, earlier);
    checkRow(kSelfTestAxes, later);
    doubleClick(kSelfTestAxes, later, 2);
    QTest::keyClicks(page().editor(kSelfTestAxes), "abc");
    QTest::keyClick(page().editor(kSelfTestAxes), Qt::Key_Return);
    ASSERT_EQ(grid(kSelfTestAxes).TextMatrix(later, 2), "abc");

    script().expectMessage(telvaro::kSelfTestSafetyQuestion, telvaro::MsgAnswer::Ok);
    script().expectMessage(kSelfTestStartError, telvaro::MsgAnswer::Ok);
    page().startButton()->click();
    ASSERT_TRUE(script().finished());
    EXPECT_EQ(script().asked().back().text.toStdString(),
              std::string("Error 13 (Type mismatch) ") + kSelfTestStartError);
    EXPECT_EQ(startCaption(), "Start Test");
    ASSERT_EQ(logic().startedAxes().size(), 1u) << "the earlier row started";
    EXPECT_TRUE(waitUntil([&] { return axisValue(first.get(), &IAxis::get_vel) == axisValue(first.get(), &IAxis::get_maxVel); }))
        << "the earlier axis got its test move";
    EXPECT_EQ(axisValue(second.get(), &IAxis::get_vel), axisValue(second.get(), &IAxis::get_maxVel) / 2) << "the later did not";
    EXPECT_TRUE(waitUntil([&] { return !axisMoving(first.get()); })) << "stopped again";
    EXPECT_TRUE(telvaro::controlEnabled(page().startButton()));
}

// ---- The camera test

// Catches a camera test that never lets the main window apply its request (each new request
// restarted the window's camera timer), and one that goes on after the second click.
TEST_F(ServiceCommandsAcceptanceSelfTest, TheCameraTestAlternatesUntilClickedAgain)
{
    ASSERT_TRUE(openSelfTest(Preset::Standard));
    telvaro::MainFrame& frame = m_form->frame();
    std::vector<CameraType> shown{frame.GetActiveCamera()};
    std::string captionWhileRunning;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, &watcher, [&] {
        if (frame.GetActiveCamera() != shown.back()) shown.push_back(frame.GetActiveCamera());
        captionWhileRunning = page().camButton()->text().toStdString();
        if (shown.size() >= 5) {
            watcher.stop();
            page().camButton()->click();  // the second click, inside the test's loop
        }
    });
    watcher.start(10);
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &bound, [&] {
        ADD_FAILURE() << "the camera did not alternate";
        page().camButton()->click();
    });
    bound.start(60000);
    page().camButton()->click();
    bound.stop();
    ASSERT_GE(shown.size(), 5u);
    for (size_t i = 1; i < shown.size(); ++i)
        EXPECT_NE(shown[i], shown[i - 1]);
    EXPECT_EQ(captionWhileRunning, "Stop Test");
    EXPECT_EQ(page().camButton()->text(), "Cam Test");
    const CameraType after = frame.GetActiveCamera();
    runFor(std::chrono::milliseconds(500));
    EXPECT_EQ(frame.GetActiveCamera(), after) << "no request after the second click";
}

// ---- The tab as drawn

class ServiceCommandsAcceptanceSelfTestScreenshot : public telvarotest::TelvaroScreenTest {};

// Catches a grid drawn blank, a check cell not drawn as a box, and controls lying over one
// another or outside the tab.
TEST_F(ServiceCommandsAcceptanceSelfTestScreenshot, TheSelfTestTabIsDrawnWithoutOverlaps)
{
    usePreset(Preset::Standard);
    telvaro::MainFrameForm form;
    telvaro::MainWindowLink link(form);
    telvaro::setMainFrameLink(&link);
    ASSERT_TRUE(telvarotest::logInThroughSplash(form));
    form.findChild<QAction*>("mnuWndMntnDiag")->trigger();
    auto* diagnostics = dynamic_cast<telvaro::ctlDiagnostics*>(form.workScreen(telvaro::kDiagnostics));
    ASSERT_NE(diagnostics, nullptr);
    diagnostics->tabs()->setCurrentIndex(telvaro::kDiagSelfTestTab);
    telvaro::DiagnosticsSelfTestForm& page = diagnostics->selfTest();
    QWidget* frame = diagnostics->tabFrame(telvaro::kDiagSelfTestTab);
    for (int index : {kSelfTestAxes, kSelfTestEffectors}) {
        SCOPED_TRACE("grid " + std::to_string(index));
        page.tabs()->setCurrentIndex(index);
        grids::FlexGridView* grid = page.grid(index);
        ASSERT_TRUE(grid->isVisible());
        page.logic().grid(index).setRowCol(1, telvaro::kTestCol);
        QTest::keyClick(grid, Qt::Key_Space);
        ASSERT_TRUE(telvaro::controlEnabled(page.startButton())) << "a row checked";
        runFor(std::chrono::milliseconds(400));
        const QString name = QStringLiteral("diagnostics-self-test%1").arg(index);
        const QString png = telvarotest::saveScreenshot(name);
        ASSERT_FALSE(png.isEmpty());
        const QImage image = diagnostics->grab().toImage();
        const QString grabbed = QFileInfo(png).dir().filePath(name + QStringLiteral("-grab.png"));
        ASSERT_TRUE(image.save(grabbed));
        std::cout << "grab: " << grabbed.toStdString() << std::endl;

        const QRect gridRect(grid->mapTo(diagnostics, QPoint(0, 0)), grid->size());
        EXPECT_GT(telvarotest::regionColours(image, gridRect), 4) << "drawn";
        // The checked and the empty box differ.
        const auto cellRect = [&](int32_t row) {
            const QRect cell = grid->visualRect(grid->model()->index(row, telvaro::kTestCol));
            return QRect(grid->viewport()->mapTo(diagnostics, cell.topLeft()), cell.size()).adjusted(2, 2, -2, -2);
        };
        EXPECT_NE(image.copy(cellRect(1)), image.copy(cellRect(2)));
        std::vector<QWidget*> shown;
        for (QWidget* child : frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (child->isVisible() && !child->objectName().isEmpty()) shown.push_back(child);
        EXPECT_EQ(shown.size(), 6u) << "tabST, the shown grid and four buttons";
        for (QWidget* w : shown)
            EXPECT_TRUE(frame->rect().contains(w->geometry())) << w->objectName().toStdString() << " inside";
        for (size_t i = 0; i < shown.size(); ++i)
            for (size_t j = i + 1; j < shown.size(); ++j)
                EXPECT_FALSE(shown[i]->geometry().intersects(shown[j]->geometry()))
                    << shown[i]->objectName().toStdString() << " over " << shown[j]->objectName().toStdString();
    }
    for (const char* name : {"cmdStartTest", "cmdSelect", "cmdClear", "cmdCamTest"}) {
        auto* b = frame->findChild<QPushButton*>(name);
        ASSERT_NE(b, nullptr);
        EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text()) + 8) << name << " caption fits";
    }
    telvaro::setMainFrameLink(nullptr);
}

}  // namespace
