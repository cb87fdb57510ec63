#include "grid_test_support.h"

#include <QClipboard>
#include <QMenu>

#include <gtest/gtest.h>

using gridtest::GridTest;

namespace {

constexpr int32_t kInteger = 0, kDouble = 2, kString = 3;

}  // namespace

class ParameterGridAcceptanceEditing : public GridTest {
protected:
    void SetUp() override
    {
        GridTest::SetUp();
        fill({"General\tSpeed\t10\tmm/sec", "General\tName\tabc\t", "General\tCount\t3\t"});
        m_grid->InitRowDataTypeCol();
        for (int32_t type : {kDouble, kString, kInteger}) m_grid->AddRowDataType(type);
        m_grid->InitListener(&m_listener);
    }
};

// Catches the commit running after the highlight and listener (the edit would land in the
// row clicked next) and an editor opened before the selection was reported.
TEST_F(ParameterGridAcceptanceEditing, AClickCommitsTheOpenEditThenReportsTheSelectionThenAsksForAnEditor)
{
    click(1, 2);
    ASSERT_TRUE(m_grid->textEditor().isVisible());
    m_grid->textEditor().setText("7");
    m_log.clear();
    click(3, 2);
    EXPECT_EQ(m_log, (std::vector<std::string>{"changed 1 7", "DataChanged", "selection", "RowSelectionChanged", "request"}));
    EXPECT_EQ(grid().TextMatrix(1, 2), "7");
}

// Catches a click on a row's fixed name column taken as a click on its value cell: the
// whole row is selected instead, so a listener that edits only a selection in the value
// column opens nothing.
TEST_F(ParameterGridAcceptanceEditing, AClickOnAFixedColumnSelectsTheWholeRow)
{
    grid().setFixedCols(2);
    m_log.clear();
    click(2, 1);
    EXPECT_EQ(grid().Row(), 2);
    EXPECT_EQ(grid().Col(), 2);
    EXPECT_EQ(grid().RowSel(), 2);
    EXPECT_EQ(grid().ColSel(), 3);
    EXPECT_EQ(m_log.back(), "request") << "the listener is still asked";
    click(2, 3);
    EXPECT_EQ(grid().Col(), 3);
    EXPECT_EQ(grid().ColSel(), 3);
}

// Catches normalisation on the wrong rows or of the wrong tails: the table names each case.
TEST_F(ParameterGridAcceptanceEditing, CommittedNumbersAreNormalisedByTheRowType)
{
    const struct {
        const char* name;
        int32_t row;
        const char* typed;
        const char* stored;
    } cases[] = {
        {"exponent letter", 1, "12E", "12"},     {"small exponent letter", 1, "1.5e", "1.5"},
        {"unfinished exponent", 1, "3E-", "3"},  {"empty", 1, "", "0"},
        {"lone point", 1, ".", "0"},             {"whole number row", 3, "", "0"},
        {"text keeps minus", 2, "abc-", "abc-"}, {"text keeps a lone E", 2, "E", "E"},
    };
    for (const auto& c : cases) {
        grid().setTextMatrix(c.row, 2, "5");  // differs from every typed text
        m_log.clear();
        edit(c.row, c.typed);
        EXPECT_EQ(grid().TextMatrix(c.row, 2), c.stored) << c.name;
        EXPECT_NE(std::find(m_log.begin(), m_log.end(), "DataChanged"), m_log.end()) << c.name;
        EXPECT_FALSE(m_grid->textEditor().isVisible()) << c.name;
    }
    EXPECT_EQ(grids::normaliseCommittedText("-", kDouble), "0") << "a lone minus";
}

// Catches Escape committing, and an unchanged text reported as a change.
TEST_F(ParameterGridAcceptanceEditing, EscapeAndAnUnchangedTextRaiseNothing)
{
    edit(1, "99", Qt::Key_Escape);
    EXPECT_EQ(grid().TextMatrix(1, 2), "10");
    EXPECT_FALSE(m_grid->textEditor().isVisible());
    EXPECT_EQ(std::count(m_log.begin(), m_log.end(), "DataChanged"), 0);
    m_grid->ChangeData();
    EXPECT_EQ(std::count(m_log.begin(), m_log.end(), "DataChanged"), 0) << "a hidden editor is never committed";

    m_log.clear();
    edit(1, "10");
    EXPECT_FALSE(m_grid->textEditor().isVisible());
    EXPECT_EQ(std::count(m_log.begin(), m_log.end(), "DataChanged"), 0);
    EXPECT_EQ(std::count(m_log.begin(), m_log.end(), "changed 1 10"), 0);
}

// Catches Up on the first data row moving into the title row or dropping the edit, and
// Down committing into the row it moves to.
TEST_F(ParameterGridAcceptanceEditing, UpAndDownCommitIntoTheRowTheyLeave)
{
    edit(1, "4", Qt::Key_Up);
    EXPECT_EQ(grid().Row(), 1);
    EXPECT_EQ(grid().TextMatrix(1, 2), "4");
    EXPECT_FALSE(m_grid->textEditor().isVisible());
    edit(2, "xyz", Qt::Key_Down);
    EXPECT_EQ(grid().Row(), 3);
    EXPECT_EQ(grid().TextMatrix(2, 2), "xyz");
    EXPECT_EQ(grid().TextMatrix(3, 2), "3");
}

// Catches a key filter that ignores the row type: letters stay out of number rows.
TEST_F(ParameterGridAcceptanceEditing, TheTextEditorFiltersKeysByTheRowType)
{
    edit(3, "1a2", Qt::Key_Return, true);
    EXPECT_EQ(grid().TextMatrix(3, 2), "12");
    edit(2, "a1", Qt::Key_Return, true);
    EXPECT_EQ(grid().TextMatrix(2, 2), "a1");
}

// Catches a list editor left without a choice committing an item the operator never chose
// (its first), or raising no event; and names sorted by their characters only
// ("ReelFeeder10" before "ReelFeeder2").
TEST_F(ParameterGridAcceptanceEditing, AListLeftWithoutAChoiceCommitsNothing)
{
    m_listener.listItems = {"Zeta", "ReelFeeder10", "Alpha", "ReelFeeder2"};
    int16_t eventRow = -2;
    QString eventText = "unset";
    QObject::connect(m_grid, &grids::ctlFlexGrid::ChangedComboBoxData, m_grid, [&](int16_t row, const QString& text) {
        eventRow = row;
        eventText = text;
    });
    click(2, 2);
    auto& list = m_grid->listEditor();
    ASSERT_TRUE(list.isVisible());
    QStringList shown;
    for (int i = 0; i < list.count(); ++i)
        shown << list.itemText(i);
    EXPECT_EQ(shown.join(","), "Alpha,ReelFeeder2,ReelFeeder10,Zeta");
    ASSERT_EQ(list.currentIndex(), -1) << "abc is no item";
    m_log.clear();
    m_grid->view().setFocus();
    ASSERT_TRUE(telvarotest::waitUntil([&] { return !list.isVisible(); }));
    EXPECT_EQ(grid().TextMatrix(2, 2), "abc");
    EXPECT_EQ(std::count(m_log.begin(), m_log.end(), "DataChanged"), 0);
    EXPECT_EQ(eventRow, 1);
    EXPECT_EQ(eventText, "");
}

// Catches a list editor that closes as its own drop-down opens in an active window (the
// focus moving into its list read as leaving it): a click opens the list, the arrow keys
// and Enter choose an item, which is committed.
TEST_F(ParameterGridAcceptanceEditing, AListOpenedByAClickInAnActiveWindowTakesTheChoice)
{
    m_listener.listItems = {"Alpha", "Beta", "Gamma"};
    m_window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    click(2, 2);
    auto& list = m_grid->listEditor();
    ASSERT_TRUE(list.isVisible());
    ASSERT_TRUE(list.hasFocus()) << "the list editor takes the focus";
    m_log.clear();
    QTest::mouseClick(&list, Qt::LeftButton);
    QAbstractItemView* items = list.view();
    ASSERT_TRUE(telvarotest::waitUntil([&] { return items->isVisible(); }, std::chrono::seconds(10)))
        << "the drop-down did not open; the list editor is " << (list.isVisible() ? "shown" : "hidden");
    EXPECT_TRUE(list.isVisible()) << "the list editor stays while its drop-down is open";
    QTest::keyClick(items, Qt::Key_Home);
    QTest::keyClick(items, Qt::Key_Down);
    QTest::keyClick(items, Qt::Key_Return);
    ASSERT_TRUE(telvarotest::waitUntil([&] { return !items->isVisible(); }, std::chrono::seconds(10)));
    EXPECT_FALSE(list.isVisible());
    EXPECT_EQ(grid().TextMatrix(2, 2), "Beta");
    EXPECT_EQ(std::count(m_log.begin(), m_log.end(), "DataChanged"), 1);
}

// Catches commits without a listener: no InitListener, no editor and no change.
TEST_F(ParameterGridAcceptanceEditing, AGridWithoutAListenerOpensNoEditorButReportsSelections)
{
    grids::ctlFlexGrid bare(m_window.get());
    bare.setGeometry(0, 0, 300, 200);
    bare.show();
    bare.FlexGrid().setCols(3);
    bare.FlexGrid().AddItem("a\tb\tc");
    int selections = 0;
    QObject::connect(&bare, &grids::ctlFlexGrid::RowSelectionChanged, &bare, [&] { ++selections; });
    auto& view = bare.view();
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(view.itemModel()->index(2, 2)).center());
    EXPECT_FALSE(bare.textEditor().isVisible());
    EXPECT_FALSE(bare.listEditor().isVisible());
    EXPECT_GE(selections, 1);
}

class ParameterGridAcceptanceHighlight : public GridTest {
protected:
    void SetUp() override
    {
        GridTest::SetUp();
        fill({"S1\ta\t1\tx", "S2\tb\t2\tx", "S3\tc\t3\tx", "S4\td\t4\tx", "S5\te\t5\tx", "S6\tf\t6\tx"});
        m_grid->InitListener(&m_listener);
    }
};

// Catches a highlight that leaves the old row yellow or restores other colours than its own.
TEST_F(ParameterGridAcceptanceHighlight, MovingFromRowThreeToFivePaintsFiveAndRestoresThree)
{
    m_grid->SelectionEnabled(true);
    grid().setCellBackColor(3, 2, grids::kLightGrey);
    grid().setCellForeColor(3, 1, 0x808080);
    click(3, 2);
    ASSERT_EQ(grid().cellBackColor(3, 2), grids::kYellow);
    EXPECT_EQ(m_grid->SelectedRow(), 2);
    click(5, 2);
    for (int32_t c = 0; c < grid().Cols(); ++c) {
        EXPECT_EQ(grid().cellBackColor(5, c), grids::kYellow) << c;
        EXPECT_EQ(grid().cellForeColor(5, c), grids::kBlue) << c;
    }
    EXPECT_EQ(grid().cellBackColor(3, 2), grids::kLightGrey);
    EXPECT_EQ(grid().cellForeColor(3, 1), 0x808080u);
    EXPECT_EQ(grid().cellBackColor(3, 0), grids::kDefaultColour);
    EXPECT_EQ(m_grid->SelectedRow(), 4);
}

// Catches the highlight restoring the row that now stands where the highlighted row was.
TEST_F(ParameterGridAcceptanceHighlight, APreselectedRowAfterAnInsertionIsTheOneRestored)
{
    m_grid->SelectionEnabled(true);
    grid().setCellBackColor(3, 2, grids::kLightGrey);
    click(3, 2);
    grid().AddItem("new\tn\t0\tx", 2);  // the highlighted row moves to 4
    m_grid->SetPreselectedRow(4);
    click(6, 2);
    EXPECT_EQ(grid().cellBackColor(4, 2), grids::kLightGrey);
    EXPECT_EQ(grid().cellBackColor(4, 0), grids::kDefaultColour);
    EXPECT_EQ(grid().cellBackColor(3, 2), grids::kDefaultColour) << "the inserted row was never painted";
    EXPECT_EQ(grid().cellBackColor(6, 2), grids::kYellow);
}

// Catches the control's own painting re-entering its handlers: a refresh that moves the
// current cell to row 1 raises no listener call and no event.
TEST_F(ParameterGridAcceptanceHighlight, PaintingTheHighlightRaisesNoNotification)
{
    m_grid->SelectionEnabled(true);
    grid().setRowCol(0, 1);
    ASSERT_EQ(m_grid->SelectedRow(), -1) << "not yellow before the first refresh";
    m_log.clear();
    m_grid->SetFocusToGrid();
    EXPECT_TRUE(m_log.empty());
    EXPECT_EQ(grid().Row(), 1);
    EXPECT_EQ(grid().cellBackColor(1, 3), grids::kYellow);
    EXPECT_EQ(m_grid->SelectedRow(), 0);
}

// Catches multi-selection that ignores the title row, Ctrl, or lists sites wrongly.
TEST_F(ParameterGridAcceptanceHighlight, TitleClickSelectsAllCtrlClickUnselectsAndSitesAreListed)
{
    m_grid->MultiSelectEnabled(true);
    EXPECT_EQ(m_grid->GetSelectedSites(), "") << "before any selection";
    click(0, 2);
    for (int32_t r = 1; r < grid().Rows(); ++r) EXPECT_EQ(grid().cellBackColor(r, 1), grids::kYellow) << r;
    EXPECT_FALSE(m_grid->textEditor().isVisible()) << "a title click opens no editor";

    click(1, 1);  // single selection of S1
    click(3, 1, Qt::ControlModifier);
    EXPECT_EQ(m_grid->GetSelectedSites(), "S1|S3|");
    click(3, 1, Qt::ControlModifier);
    EXPECT_EQ(grid().cellBackColor(3, 0), grids::kWhite);
    EXPECT_EQ(m_grid->GetSelectedSites(), "S1|");
    click(4, 1, Qt::ShiftModifier);  // from the anchor row 3
    EXPECT_EQ(m_grid->GetSelectedSites(), "S3|S4|") << "S1 lies beyond a gap";
}

// Catches a range selection that keeps rows beyond a gap or drops rows joining the range.
TEST(ParameterGridAcceptanceRange, ShiftSelectionKeepsOnlyRowsJoiningTheRange)
{
    const struct {
        const char* name;
        std::vector<int16_t> before;
        int32_t anchor, row;
        std::vector<int16_t> after;
    } cases[] = {
        {"down from the anchor", {0, 0, 0, 0, 0, 0}, 2, 4, {0, 0, 1, 1, 1, 0}},
        {"joined row above stays", {0, 1, 0, 0, 0, 1}, 2, 3, {0, 1, 1, 1, 0, 0}},
        {"row above a gap goes", {0, 1, 0, 0, 0, 0}, 3, 4, {0, 0, 0, 1, 1, 0}},
        {"up from the anchor", {0, 0, 0, 0, 1, 0}, 4, 2, {0, 0, 1, 1, 1, 0}},
        {"up: joined below stays, gap below goes", {0, 0, 0, 1, 0, 1}, 3, 1, {0, 1, 1, 1, 0, 0}},
    };
    for (const auto& c : cases) {
        auto marks = c.before;
        grids::selectRowRange(marks, c.anchor, c.row, 1);
        EXPECT_EQ(marks, c.after) << c.name;
    }
}

// Catches a grid without data rows reacting to clicks.
TEST_F(ParameterGridAcceptanceHighlight, AGridWithOnlyItsTitleRowIgnoresClicks)
{
    m_grid->SelectionEnabled(true);
    m_grid->MultiSelectEnabled(true);
    grid().setRows(1);
    m_log.clear();
    click(0, 1);
    EXPECT_EQ(m_grid->SelectedRow(), -1);
    EXPECT_EQ(m_grid->GetSelectedSites(), "");
    EXPECT_TRUE(std::find(m_log.begin(), m_log.end(), "request") == m_log.end());
    m_grid->SelectFirst(1);
    EXPECT_EQ(m_grid->GetSelectedSites(), "");
}

// Catches stored widths lost by a refill that resets them.
TEST_F(ParameterGridAcceptanceHighlight, ColumnWidthsSurviveARefill)
{
    grid().setColWidth(1, 2000);
    m_grid->SetColumnsWidth({0, 2000, 900, 900});
    grid().setColWidth(1, 500);
    m_grid->SetFocusToGrid();
    EXPECT_EQ(grid().ColWidth(1), 2000);
    EXPECT_EQ(grid().ColWidth(0), 0);
}

using ParameterGridAcceptanceClipboard = ParameterGridAcceptanceEditing;

// Catches the paste guard emptying the system clipboard, and a number cell taking text.
TEST_F(ParameterGridAcceptanceClipboard, APasteIntoANumberCellIsRefusedInTheEditorAndTheClipboardKept)
{
    const struct {
        const char* name;
        int32_t row;
        const char* clip;
        const char* stored;
    } cases[] = {
        // Pasted twice: from the context menu and with Ctrl+V; an empty number commits as 0.
        {"text into a number cell", 1, "abc", "0"},
        {"number into a number cell", 1, "12", "1212"},
        {"text into a text cell", 2, "abc", "abcabc"},
    };
    for (const auto& c : cases) {
        QApplication::clipboard()->setText(c.clip);
        click(c.row, 2);
        auto& editor = m_grid->textEditor();
        ASSERT_TRUE(editor.isVisible()) << c.name;
        editor.clear();
        QTest::mouseClick(&editor, Qt::RightButton);
        std::unique_ptr<QMenu> menu(editor.makeContextMenu());
        QAction* paste = nullptr;
        for (QAction* action : menu->actions())
            if (action->objectName() == "edit-paste") paste = action;
        ASSERT_TRUE(paste) << c.name;
        paste->trigger();
        QTest::keyClick(&editor, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(QApplication::clipboard()->text(), c.clip) << c.name;
        QTest::keyClick(&editor, Qt::Key_Return);
        EXPECT_EQ(grid().TextMatrix(c.row, 2), c.stored) << c.name;
    }
}

// Catches column value types ignored by the key filter, or used to normalise commits.
TEST_F(ParameterGridAcceptanceEditing, ColumnTypesFilterKeysButCommitsAreNotNormalised)
{
    m_grid->InitRowDataTypeCol();
    m_grid->SetColumnDataTypes(std::make_shared<grids::DataTypes>(grids::DataTypes{kString, kString, kInteger, kString}));
    edit(2, "4x2", Qt::Key_Return, true);
    EXPECT_EQ(grid().TextMatrix(2, 2), "42");
    m_log.clear();
    edit(2, "12E");
    EXPECT_EQ(grid().TextMatrix(2, 2), "12E");
    EXPECT_NE(std::find(m_log.begin(), m_log.end(), "DataChanged"), m_log.end());
}

// Catches a row found by a prefix or in the wrong case, and a found row not selected.
TEST_F(ParameterGridAcceptanceEditing, FindRowByTextSelectsTheExactMatch)
{
    m_grid->SelectionEnabled(true);
    grid().setRowCol(1, 2);
    m_grid->FindRowByText(1, "name");
    EXPECT_EQ(grid().Row(), 1) << "no match moves nothing";
    m_grid->FindRowByText(1, "Coun");
    EXPECT_EQ(grid().Row(), 1);
    m_grid->FindRowByText(1, "Count");
    EXPECT_EQ(grid().Row(), 3);
    EXPECT_EQ(grid().Col(), 1);
    EXPECT_EQ(grid().cellBackColor(3, 2), grids::kYellow);
    EXPECT_EQ(m_grid->SelectedRow(), 2);
}

// Catches an open edit lost when the grid scrolls under it.
TEST_F(ParameterGridAcceptanceEditing, ScrollingCommitsTheOpenEdit)
{
    for (int i = 0; i < 40; ++i) {
        grid().AddItem("More\tRow " + std::to_string(i) + "\t1\t");
        m_grid->AddRowDataType(kInteger);
    }
    click(1, 2);
    m_grid->textEditor().setText("8");
    m_grid->TopRow(20);
    EXPECT_EQ(grid().TopRow(), 20);
    EXPECT_FALSE(m_grid->textEditor().isVisible());
    EXPECT_EQ(grid().TextMatrix(1, 2), "8");
    EXPECT_TRUE(m_grid->view().visualRect(m_grid->view().itemModel()->index(20, 2)).isValid());
}

namespace {

// Fault caught: a view whose parent is deleted after the grid's owner reached the freed grid
// from its destructor (every main window close, under the sanitizer a use after free).
class ParameterGridAcceptanceLifetime : public telvarotest::TelvaroTest {};

TEST_F(ParameterGridAcceptanceLifetime, AViewThatOutlivesItsGridLetsItGoWithoutReachingIt)
{
    struct Watcher : grids::FlexGridObserver {};
    auto grid = std::make_unique<grids::FlexGridModel>();
    auto view = std::make_unique<grids::FlexGridView>(*grid);
    auto other = std::make_unique<grids::FlexGridView>(*grid);
    Watcher watcher;
    grid->addObserver(&watcher);
    other.reset();  // an observer going first lets the grid go as before
    EXPECT_TRUE(watcher.gridAlive());
    grid.reset();
    EXPECT_FALSE(watcher.gridAlive()) << "the grid told the observers still watching that it went";
    view.reset();
}

}  // namespace
