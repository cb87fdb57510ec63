#include "grid_test_support.h"

#include "grids/flex_grid_model.h"

#include <gtest/gtest.h>

using gridtest::GridTest;
using grids::FlexGridModel;

namespace {

struct Recorder : grids::FlexGridObserver {
    std::vector<std::string> calls;
    void leaveCell() override { calls.push_back("leave"); }
    void selChange() override { calls.push_back("sel"); }
};

}  // namespace

using ParameterGridAcceptanceModel = GridTest;

// Catches rows that lose or keep the wrong RowData when the row count changes, and an
// adapter that tells the view a size it does not have (the tester aborts on that).
TEST_F(ParameterGridAcceptanceModel, GrowingAndShrinkingRowsKeepsAndDropsRowData)
{
    fill({"a", "b", "c", "d"});
    for (int32_t r = 1; r < grid().Rows(); ++r) grid().setRowData(r, 100 + r);
    grid().setRows(3);
    ASSERT_EQ(grid().Rows(), 3);
    EXPECT_EQ(grid().RowData(1), 101);
    EXPECT_EQ(grid().RowData(2), 102);
    EXPECT_THROW(grid().RowData(3), std::out_of_range);
    grid().setRows(5);
    EXPECT_EQ(grid().RowData(2), 102);
    EXPECT_EQ(grid().RowData(3), 0) << "a row grown back starts empty";
    EXPECT_EQ(grid().TextMatrix(3, 0), "");
    EXPECT_EQ(m_grid->view().itemModel()->rowCount(), 5);
    EXPECT_THROW(grid().setRows(0), std::out_of_range) << "fewer rows than fixed rows";
    EXPECT_EQ(grid().Rows(), 5);
}

// Catches AddItem writing over a row instead of shifting the rows below it.
TEST_F(ParameterGridAcceptanceModel, AddItemAtAnIndexShiftsTheRowsBelow)
{
    fill({"a\t1", "b\t2", "c\t3"});
    grid().setRowData(2, 42);
    grid().AddItem("new\tx", 2);
    ASSERT_EQ(grid().Rows(), 5);
    EXPECT_EQ(grid().TextMatrix(2, 0), "new");
    EXPECT_EQ(grid().TextMatrix(2, 1), "x");
    EXPECT_EQ(grid().TextMatrix(3, 0), "b");
    EXPECT_EQ(grid().RowData(3), 42) << "RowData moves with its row";
    EXPECT_EQ(grid().RowData(2), 0);
    grid().RemoveItem(2);
    EXPECT_EQ(grid().TextMatrix(2, 0), "b");
    EXPECT_THROW(grid().AddItem("x", 9), std::out_of_range);
}

// Catches colours that are converted or clipped on the way in: each reads back as set, and
// the view shows it.
TEST_F(ParameterGridAcceptanceModel, ColoursReadBackAsSet)
{
    fill({"a\tb\tc\td"});
    const struct {
        const char* name;
        grids::Colour colour;
    } cases[] = {{"yellow", 0xFFFF}, {"blue", 0xFF0000}, {"light grey", 0xD0D0D0}, {"red", 0xFF}, {"odd", 0x123456}};
    for (const auto& c : cases) {
        grid().setRowCol(1, 2);
        grid().setCellBackColor(c.colour);
        grid().setCellForeColor(c.colour ^ 0xFFFFFF);
        EXPECT_EQ(grid().CellBackColor(), c.colour) << c.name;
        EXPECT_EQ(grid().cellForeColor(1, 2), c.colour ^ 0xFFFFFF) << c.name;
        const QVariant shown = m_grid->view().itemModel()->data(m_grid->view().itemModel()->index(1, 2), Qt::BackgroundRole);
        EXPECT_EQ(grids::fromQColor(shown.value<QColor>()), c.colour) << c.name;
    }
}

// Catches the commit running after the highlight (the edit would land in the new row) or
// a cell change that is not announced before it happens.
TEST_F(ParameterGridAcceptanceModel, CurrentCellChangesAnnounceLeaveThenSelection)
{
    fill({"a\tb\tc\td", "e\tf\tg\th"});
    grid().setRowCol(1, 1);
    Recorder recorder;
    grid().addObserver(&recorder);
    grid().setRowCol(2, 2);
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"leave", "sel"}));
    recorder.calls.clear();
    grid().setRowCol(2, 2);
    grid().setCellBackColor(2, 3, grids::kYellow);
    grid().setTextMatrix(1, 1, "x");
    EXPECT_TRUE(recorder.calls.empty()) << "no move, no notification";
    grid().removeObserver(&recorder);
}

// Catches merging that joins cells whose left neighbours are apart (restricted merging).
TEST_F(ParameterGridAcceptanceModel, RestrictedMergingFollowsTheColumnsToTheLeft)
{
    fill({"General\tSpeed", "General\tSpeed", "Motion\tSpeed"}, 2);
    grid().setMergeCells(grids::flexMergeRestrictAll);
    grid().setMergeCol(0, true);
    grid().setMergeCol(1, true);
    EXPECT_EQ(grid().mergeSpanDown(1, 0), 2);
    EXPECT_EQ(grid().mergeSpanDown(2, 0), 0) << "covered by the cell above";
    EXPECT_EQ(grid().mergeSpanDown(1, 1), 2);
    EXPECT_EQ(grid().mergeSpanDown(3, 1), 1) << "same text, but the category to its left differs";
    EXPECT_EQ(m_grid->view().rowSpan(1, 0), 2);
}
