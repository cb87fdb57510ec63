// The die page in the main window: a tab save that fails keeps its Save and Undo for
// another try; a new stamping shape stores the shape alone, which a second process reads
// once the program has ended.

#include "dispensing_test_support.h"
#include "main_window_fixture.h"
#include "stored_reader.h"

#include "pages/current_dispense_set.h"
#include "pages/fg_die.h"
#include "grids/ctl_flex_grid.h"
#include "grids/flex_grid_list_editor.h"
#include "grids/flex_grid_text_editor.h"
#include "grids/flex_grid_view.h"
#include "dispense/shape_control.h"
#include "dispense/shape_props_form.h"
#include "programming/programming_form.h"
#include "shell/die_shape_change.h"
#include "shell/globals.h"
#include "shell/save_undo.h"

#include <QComboBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <string>

namespace {

using telvarotest::Preset;

class DeviceScreensRepairAcceptance : public telvarotest::TelvaroShellAcceptanceMainWindow {
protected:
    void TearDown() override
    {
        telvaro::resetDieShapChange();
        telvaro::AskShapeUpdate = false;
        TelvaroShellAcceptanceMainWindow::TearDown();
    }
    telvaro::ctlProgramming* screen() const { return m_form->findChild<telvaro::ctlProgramming*>("Programming"); }
    // Clicks the value cell of the first row of a die page grid that takes text; its row.
    int32_t openTextCell(int grid)
    {
        grids::ctlFlexGrid* g = screen()->GetDieFlexGrid(grid);
        auto& view = g->view();
        for (int32_t r = 1; r < g->FlexGrid().Rows(); ++r) {
            const QModelIndex index = view.model()->index(r, 2);
            view.scrollTo(index);
            QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, view.visualRect(index).center());
            if (g->textEditor().isVisible()) return r;
            g->listEditor().hide();
        }
        return 0;
    }
};

// Catches a failed save of a die page tab disabling Save and Undo as after a success, so
// that the edit can neither be saved again nor undone.
TEST_F(DeviceScreensRepairAcceptance, AFailedTabSaveKeepsSaveAndUndo)
{
    start(Preset::Standard);
    menuItem("mnuDie")->trigger();
    ASSERT_NE(screen(), nullptr);
    die::CreateDie("D1");
    comrt::ComPtr<IDie> d1;
    ASSERT_EQ(g_Bonder->getDieByName(comrt::Bstr("D1").get(), d1.put()), S_OK);
    comrt::ComPtr<ITip> tip;
    comrt::ComPtr<IPaste> paste;
    ASSERT_EQ(g_Bonder->createTip(comrt::Bstr("T1").get(), tip.put()), S_OK);
    ASSERT_EQ(g_Bonder->createPaste(comrt::Bstr("P1").get(), paste.put()), S_OK);
    comrt::ComPtr<IDispenseSet> set;
    ASSERT_EQ(d1->createDispenseSet(tip.get(), paste.get(), set.put()), S_OK);
    die::LoadDie("D1");
    screen()->SelCreateObj_ObjectSelected(0);
    ASSERT_TRUE(telvaro::CurrentDispenseSet());
    screen()->innerTabs(0)->setCurrentIndex(2);

    // An edit of the set's parameters enables the tab's Save and Undo.
    grids::ctlFlexGrid* grid = screen()->GetDieFlexGrid(2);
    auto& view = grid->view();
    int32_t row = 0;
    for (int32_t r = 1; r < grid->FlexGrid().Rows() && row == 0; ++r) {
        const QModelIndex index = view.model()->index(r, 2);
        view.scrollTo(index);
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, view.visualRect(index).center());
        if (grid->textEditor().isVisible()) row = r;
        grid->listEditor().hide();
    }
    ASSERT_GT(row, 0) << "a parameter of the set takes text";
    const std::string edited = grid->FlexGrid().TextMatrix(row, 2) == "3" ? "4" : "3";
    grid->textEditor().selectAll();
    QTest::keyClicks(&grid->textEditor(), QString::fromStdString(edited));
    QTest::keyClick(&grid->textEditor(), Qt::Key_Return);
    auto* pair = screen()->findChild<telvaro::SaveUndoControl*>("SaveUndo0");
    ASSERT_NE(pair, nullptr);
    ASSERT_TRUE(pair->saveButton()->isEnabled());

    // The set goes away on the server behind the page (with its tip): its save is refused.
    VARIANT_BOOL deleted = VARIANT_FALSE;
    ASSERT_EQ(g_Bonder->deleteTip(tip.get(), &deleted), S_OK);
    ASSERT_NE(deleted, VARIANT_FALSE);
    script().expectMessage("the database refused the store", telvaro::MsgAnswer::Ok);
    QTest::mouseClick(pair->saveButton(), Qt::LeftButton);
    EXPECT_TRUE(script().finished()) << "the failure is shown";
    EXPECT_TRUE(pair->saveButton()->isEnabled()) << "Save kept";
    EXPECT_TRUE(pair->undoButton()->isEnabled()) << "Undo kept";
}

// Catches a new stamping shape that stores the die whole, with the unsaved edit of its
// "PU Parameters" tab.
TEST_F(DeviceScreensRepairAcceptance, ANewStampingShapeStoresNoUnsavedEditOfAnotherTab)
{
    start(Preset::Standard);
    menuItem("mnuDie")->trigger();
    ASSERT_NE(screen(), nullptr);
    die::CreateDie("D1");
    die::LoadDie("D1");
    screen()->SelCreateObj_ObjectSelected(0);

    // "PU Parameters": a value typed, not saved.
    screen()->innerTabs(0)->setCurrentIndex(5);
    grids::ctlFlexGrid* pickUp = screen()->GetDieFlexGrid(5);
    const int32_t row = openTextCell(5);
    ASSERT_GT(row, 0) << "a pick-up parameter takes text";
    const std::string name = pickUp->FlexGrid().TextMatrix(row, 1);
    const std::string before = pickUp->FlexGrid().TextMatrix(row, 2);
    const std::string edited = before == "3" ? "4" : "3";
    pickUp->textEditor().selectAll();
    QTest::keyClicks(&pickUp->textEditor(), QString::fromStdString(edited));
    QTest::keyClick(&pickUp->textEditor(), Qt::Key_Return);
    ASSERT_EQ(pickUp->FlexGrid().TextMatrix(row, 2), edited);

    // "Stamping": "New Shape", a matrix, "OK".
    screen()->innerTabs(0)->setCurrentIndex(3);
    QTest::mouseClick(screen()->shapeControl(1)->button(0), Qt::LeftButton);
    dispense::ctlShapeProps* props = screen()->shapeProps(1);
    ASSERT_FALSE(props->isHidden());
    auto* kinds = props->findChild<QComboBox*>("cmbShapes");
    const int matrix = kinds->findText("Matrix");
    ASSERT_GE(matrix, 0);
    kinds->setFocus();
    while (kinds->currentIndex() != matrix)
        QTest::keyClick(kinds, kinds->currentIndex() < matrix ? Qt::Key_Down : Qt::Key_Up);
    QTest::mouseClick(props->findChild<QPushButton*>("cmdOK"), Qt::LeftButton);
    ASSERT_TRUE(props->isHidden());

    telvaro::setMainFrameLink(nullptr);
    m_form.reset();
    m_link.reset();
    telvaro::releaseServerObjects();
    telvarotest::StoredValues read = telvarotest::readInSecondProcess("DeviceScreensRepairAcceptanceStored.*", dataRoot());
    EXPECT_EQ(read["pick-up/" + name], before) << "the unsaved edit was stored";
    EXPECT_NE(read["stamping elements"], "0") << "the shape is stored";
    EXPECT_NE(read["stamping elements"], "") << "the shape is stored";
}

// The second process of the row above: die D1's pick-up list and stamping shape as stored.
class DeviceScreensRepairAcceptanceStored : public telvarotest::StoredReader {};

TEST_F(DeviceScreensRepairAcceptanceStored, ReadsTheDie)
{
    comrt::ComPtr<IDie> d1;
    ASSERT_EQ(g_Bonder->getDieByName(comrt::Bstr("D1").get(), d1.put()), S_OK);
    ASSERT_TRUE(d1);
    comrt::ComPtr<IParams> pickUp;
    ASSERT_EQ(d1->get_PUParList(pickUp.put()), S_OK);
    recordList("pick-up", pickUp.get());
    comrt::ComPtr<IDispenseShape> shape;
    ASSERT_EQ(d1->get_StampingShape(shape.put()), S_OK);
    if (shape) record("stamping elements", std::to_string(dispensetest::elementsOf(shape).size()));
}

}  // namespace
