/*
 * Drives a CFlexGridCommander on a live grid control and reads the result back from the grid model
 * and the view. After the first test, which checks only Init, rows are built through the chain of
 * commander, group and parameter, and then texts, row numbers, merging, colours or fixed columns
 * are checked. The fixture binds the commander before a test body runs, so it starts with a title
 * row and no groups. A value's column depends on the depth of its group: value 1 lands in column 1
 * under a top-level group and in column 2 under a child group.
 */
#include "grid_test_support.h"

#include "grids/flex_grid_commander.h"
#include "grids/flex_grid_group.h"
#include "grids/flex_grid_parameter.h"

#include <gtest/gtest.h>

using grids::CFlexGridCommander;

class ParameterGridAcceptanceCommander : public gridtest::GridTest {
protected:
    void SetUp() override
    {
        // Must come first: the base creates the window and m_grid, which Init needs.
        GridTest::SetUp();
        // Widths are in characters. The width 0 hides the group column, but its cells still hold
        // text that TextMatrix returns.
        m_commander.Init(*m_grid, {"Parameter Group", "Parameter Name", "Value", "Units"}, {0, 27, 8, 8}, 1, 0);
    }
    // A site-table row: one top-level group per row.
    std::shared_ptr<grids::CFlexGridParameter> site(const QString& name, int32_t place)
    {
        auto row = m_commander.AddGroup(name)->AddParameter(place);
        row->SetValue(1, name + "-value");
        return row;
    }
    // Outlives the grid: TearDown deletes the window, and the grid with it, before the fixture's
    // members are destroyed.
    CFlexGridCommander m_commander;
};

// Catches widths not turned into twips (114 per character) or a hidden column shown.
TEST_F(ParameterGridAcceptanceCommander, InitWritesTitlesAndWidthsInTwips)
{
    ASSERT_EQ(grid().Cols(), 4);
    EXPECT_EQ(grid().Rows(), 1);
    // 27 characters give 27 * 114 = 3078 twips, and 8 give 912.
    const double widths[] = {0, 3078, 912, 912};
    for (int32_t c = 0; c < 4; ++c) EXPECT_EQ(grid().ColWidth(c), widths[c]) << c;
    EXPECT_EQ(grid().TextMatrix(0, 1), "Parameter Name");
    EXPECT_TRUE(m_grid->view().isColumnHidden(0));
    EXPECT_FALSE(m_grid->view().isColumnHidden(1));
    EXPECT_TRUE(m_grid->RowDataTypes() && m_grid->RowDataTypes()->empty());
}

// Catches placements 1 and 2 inserting at the wrong row, and the first row of an empty grid.
TEST_F(ParameterGridAcceptanceCommander, PlacementsInsertAtAndAfterTheSelectedRow)
{
    auto first = site("S1", grids::kSiteInsertAfter);
    EXPECT_EQ(first->GetParameterRow(), 1) << "a grid with only its title row";
    for (const char* name : {"S2", "S3", "S4", "S5"}) site(name, grids::kSiteAppend);
    // S1 to S5 fill rows 1 to 5, so this selects S4; inserting after it takes row 5 and pushes S5
    // to row 6.
    grid().setRowCol(4, 2);
    auto after = site("after", grids::kSiteInsertAfter);
    EXPECT_EQ(after->GetParameterRow(), 5);
    EXPECT_EQ(grid().TextMatrix(5, 0), "after");
    EXPECT_EQ(grid().TextMatrix(4, 0), "S4");
    // site() also sets a value, which makes that cell current, so row 4 has to be selected again.
    grid().setRowCol(4, 2);
    auto at = site("at", grids::kSiteInsertAt);
    EXPECT_EQ(at->GetParameterRow(), 4);
    EXPECT_EQ(grid().TextMatrix(4, 0), "at");
    EXPECT_EQ(grid().TextMatrix(5, 0), "S4") << "the former row 4 moved down";
    EXPECT_EQ(grid().TextMatrix(4, 1), "at-value");
}

// Catches numbers shown with too many decimals, texts changed, or a format ignored.
TEST_F(ParameterGridAcceptanceCommander, SetValueShowsFourSignificantDecimals)
{
    auto row = m_commander.AddGroup("General")->AddGroup("Speed")->AddParameter(grids::kSiteAppend);
    // Without a format, zeros right after the point do not use up the four places: 0.000123456
    // keeps 1235, while 3.14159 becomes 3.1416. Trailing zeros go, and text that is no number
    // stays as it is. In 0.0# the second decimal is optional, so 2 shows as 2.0.
    const struct {
        const char* value;
        const char* format;
        const char* shown;
    } cases[] = {
        {"0.5", "", "0.5"}, {"3.14159", "", "3.1416"}, {"12", "", "12"}, {"abc", "", "abc"},
        {"0.000123456", "", "0.0001235"}, {"2.50", "", "2.5"}, {"1.23456", "", "1.2346"},
        {"3.14159", "0.00", "3.14"}, {"2", "0.0#", "2.0"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(row->SetValue(1, c.value, c.format)) << c.value;
        EXPECT_EQ(row->GetValue(1).toStdString(), c.shown) << c.value << " " << c.format;
        EXPECT_EQ(grid().Row(), row->GetParameterRow());
        EXPECT_EQ(grid().Col(), 2) << "the value cell is current";
    }
    // Columns run from 0 to 3 and value 1 sits in column 2, so value 3 has no cell; the setters
    // answer false and GetValue gives an empty text.
    EXPECT_FALSE(row->SetValue(3, "1")) << "column 4 is beyond the last column";
    EXPECT_EQ(row->GetValue(3), "");
    EXPECT_FALSE(row->SetBackColorValue(3, grids::kYellow));
    EXPECT_TRUE(row->SetBackColorValue(1, grids::kLightGrey));
    EXPECT_EQ(grid().cellBackColor(row->GetParameterRow(), 2), grids::kLightGrey);
}

// Catches a name lookup that ignores case or matches a prefix, and categories that do not
// merge over their rows.
TEST_F(ParameterGridAcceptanceCommander, GroupsAreFoundByExactNameAndMergeOverTheirRows)
{
    auto general = m_commander.AddGroup("General");
    general->AddGroup("Speed")->AddParameter(grids::kSiteAppend)->SetValue(1, "1");
    general->AddGroup("Accel")->AddParameter(grids::kSiteAppend)->SetValue(1, "2");
    EXPECT_EQ(m_commander.GetGroupByName("General"), general);
    EXPECT_EQ(m_commander.GetGroupByName("general"), nullptr);
    EXPECT_EQ(m_commander.GetGroupByName("Gen"), nullptr);
    EXPECT_EQ(m_commander.GetGroupByName("General "), nullptr);
    // Group numbers start at 1, and a number past the last group gives null.
    EXPECT_EQ(m_commander.GetGroupByIndex(1), general);
    EXPECT_EQ(m_commander.GetGroupByIndex(2), nullptr);
    EXPECT_EQ(general->GetGroupByName("Accel")->GetParameter(1)->GetParameterRow(), 2);
    EXPECT_EQ(general->GetGroupByName("Accel")->GetParameter(2), nullptr);

    EXPECT_EQ(grid().TextMatrix(1, 0), "General");
    EXPECT_EQ(grid().TextMatrix(2, 0), "General");
    EXPECT_EQ(grid().TextMatrix(1, 1), "Speed");
    EXPECT_EQ(grid().TextMatrix(2, 1), "Accel");
    EXPECT_EQ(grid().mergeSpanDown(1, 0), 2);

    // ClearData empties the values but keeps the rows and their names, while ClearAll below
    // removes the rows and groups down to the title row.
    m_commander.ClearData();
    EXPECT_EQ(grid().TextMatrix(1, 2), "");
    EXPECT_EQ(grid().TextMatrix(1, 1), "Speed");
    m_commander.ClearAll();
    EXPECT_EQ(grid().Rows(), 1);
    EXPECT_EQ(m_commander.GroupsCount(), 0);
    EXPECT_EQ(grid().TextMatrix(0, 2), "Value");
    EXPECT_EQ(general->name(), "General") << "a group a caller holds stays whole";
}

// Catches the fixed-columns switch reaching only some groups, or not the groups made later.
TEST_F(ParameterGridAcceptanceCommander, FixedColumnsSwitchReachesEveryGroupAndLaterOnes)
{
    auto general = m_commander.AddGroup("General");
    general->AddGroup("Speed")->AddParameter(grids::kSiteAppend);
    EXPECT_EQ(grid().FixedCols(), 2) << "the name column is fixed once a child group exists";
    m_commander.FixedCollsEnable(false);
    EXPECT_EQ(grid().FixedCols(), 0);
    EXPECT_FALSE(grid().MergeCol(0));
    EXPECT_FALSE(grid().MergeCol(1));
    // Made while the switch is off, so its child group must not fix or merge the columns again.
    auto motion = m_commander.AddGroup("Motion");
    motion->AddGroup("Accel")->AddParameter(grids::kSiteAppend);
    EXPECT_EQ(grid().FixedCols(), 0) << "a later group takes the switch";
    EXPECT_FALSE(grid().MergeCol(1));
    m_commander.FixedCollsEnable(true);
    EXPECT_EQ(grid().FixedCols(), 2);
    EXPECT_TRUE(grid().MergeCol(0));
    EXPECT_TRUE(grid().MergeCol(1));

    grids::CFlexGridCommander unbound;
    unbound.FixedCollsEnable(true);  // no grid yet: nothing happens
    EXPECT_EQ(unbound.GetFlexGrid(), nullptr);
}
