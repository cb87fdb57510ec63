// The die page's dispense set in the main window: a tab save that fails keeps its Save and
// Undo for another try.

#include "main_window_fixture.h"

#include "pages/current_dispense_set.h"
#include "pages/fg_die.h"
#include "grids/ctl_flex_grid.h"
#include "grids/flex_grid_list_editor.h"
#include "grids/flex_grid_text_editor.h"
#include "grids/flex_grid_view.h"
#include "programming/programming_form.h"
#include "shell/save_undo.h"

#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <string>

namespace {

using telvarotest::Preset;

class DeviceScreensRepairAcceptance : public telvarotest::TelvaroShellAcceptanceMainWindow {
protected:
    telvaro::ctlProgramming* screen() const { return m_form->findChild<telvaro::ctlProgramming*>("Programming"); }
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

}  // namespace
