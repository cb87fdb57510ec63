/*
 * Shows a filled parameter grid in a real window, clicks a value cell and checks where the editor
 * opens. The click reaches the listener, which opens the text or the list editor over the current
 * cell, and the test compares cell and editor in screen coordinates. After that it takes a
 * screenshot and checks that the category cell spans its rows.
 */
#include "grids/ctl_flex_grid.h"
#include "grids/flex_grid_commander.h"
#include "grids/flex_grid_group.h"
#include "grids/flex_grid_item_model.h"
#include "grids/flex_grid_list_editor.h"
#include "grids/flex_grid_listener.h"
#include "grids/flex_grid_parameter.h"
#include "grids/flex_grid_text_editor.h"
#include "grids/flex_grid_view.h"
#include "test_kit.h"

#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

namespace {

struct ValueColumnListener : grids::IFlexGridListener {
    void OnDataChangeRequest(grids::FlexGridModel& grid, grids::FlexGridTextEditor& text,
                             grids::FlexGridListEditor& list) override
    {
        if (grid.Col() != grids::kParamValueCol) return;
        if (grid.Row() == 2) {
            // Cleared first, or the choices would pile up each time the list opens.
            list.clear();
            list.addItems({"Normal", "Sequential"});
            list.openOverCell(QString::fromStdString(grid.Text()));
        } else {
            text.openOverCell(QString::fromStdString(grid.Text()));
        }
    }
    void OnDataChanged(grids::FlexGridModel&) override {}
    void OnRawSelectionChanged(grids::FlexGridModel&) override {}
};


}  // namespace

class ParameterGridAcceptanceScreenshot : public telvarotest::TelvaroScreenTest {};

// Catches a grid that draws no cells, merged categories drawn per row, and an editor placed
// beside its cell.
TEST_F(ParameterGridAcceptanceScreenshot, CellsAreDrawnAndTheEditorSitsOnItsCell)
{
    QWidget window;
    window.resize(520, 260);
    auto* grid = new grids::ctlFlexGrid(&window);
    grid->setGeometry(10, 10, 500, 240);
    ValueColumnListener listener;
    grids::CFlexGridCommander commander;
    // The first column has a width of 12 here, so the categories are visible in the picture.
    commander.Init(*grid, {"Parameter Group", "Parameter Name", "Value", "Units"}, {12, 20, 8, 8}, 1, 0);
    grid->InitListener(&listener);
    grid->SelectionEnabled(true);
    auto general = commander.AddGroup("General");
    const char* rows[][3] = {{"Speed", "12.5", "mm/sec"}, {"Flipping Method", "Normal", ""}, {"Force", "0.125", "gr"}};
    for (const auto& r : rows) {
        // A child group per row under General puts the name in column 1, value 1 in column 2 and
        // value 2 in column 3.
        auto row = general->AddGroup(r[0])->AddParameter(grids::kSiteAppend);
        row->SetValue(1, r[1]);
        row->SetValue(2, r[2]);
        grid->AddRowDataType(2);
    }
    window.show();
    // The click and the screenshot need the window on the screen, so the test stops here without
    // it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();

    auto& view = grid->view();
    const QRect cell = view.visualRect(view.itemModel()->index(3, grids::kParamValueCol));
    // Row 3 is Force, so the listener takes the text branch and not the list kept for row 2.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, cell.center());
    auto& editor = grid->textEditor();
    ASSERT_TRUE(telvarotest::waitUntil([&] { return editor.isVisible(); }));
    // Keeps the event loop running so that pending moves and paints are handled before positions
    // are read.
    QTest::qWait(100);
    // visualRect answers in viewport coordinates, so the cell is mapped to the screen to be
    // comparable with the editor.
    const QRect cellOnScreen(view.viewport()->mapToGlobal(cell.topLeft()), cell.size());
    const QRect editorOnScreen = telvarotest::globalRect(&editor);
    EXPECT_EQ(editorOnScreen.left(), cellOnScreen.left());
    EXPECT_EQ(editorOnScreen.top(), cellOnScreen.top());
    // The editor may be narrower than its cell, but not wider.
    EXPECT_LE(editorOnScreen.width(), cellOnScreen.width());
    EXPECT_TRUE(cellOnScreen.contains(editorOnScreen.center()));

    const QString png = telvarotest::saveScreenshot("parameter-grid");
    ASSERT_FALSE(png.isEmpty());
    QImage image;
    ASSERT_TRUE(image.load(png));
    const QRect names(view.viewport()->mapToGlobal(view.visualRect(view.itemModel()->index(1, 1)).topLeft()),
                      view.visualRect(view.itemModel()->index(3, 1)).bottomRight() -
                          view.visualRect(view.itemModel()->index(1, 1)).topLeft());
    EXPECT_GT(telvarotest::regionColours(image, names), 2) << "the parameter names are drawn";
    EXPECT_EQ(view.rowSpan(1, 0), 3) << "the category merges over its rows";
}
