// The device parameters screen on the simulated machine, driven through its controls: the
// frames of a tab by what its grids hold, a device changed after an edit, Save and Undo, the
// bond-force pair and the head time-out switch.

#include "config_fixture.h"

#include "config/config_params_list.h"
#include "config/config_params_list_form.h"
#include "grids/ctl_flex_grid.h"
#include "grids/fg_listener_steps.h"
#include "grids/flex_grid_list_editor.h"
#include "grids/flex_grid_model.h"
#include "grids/flex_grid_text_editor.h"
#include "grids/flex_grid_view.h"
#include "shell/forms.h"
#include "shell/globals.h"

#include "comrt/com_ptr.h"
#include "comrt/variant.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using grids::ctlFlexGrid;
using telvaro::ctlConfigParamsList;
using telvaro::kConfigAxes;
using telvaro::kConfigBondForce;
using telvaro::kConfigSensors;

// The axis must not be null. A failing call is reported, and the list is returned as it came.
comrt::ComPtr<IParams> listOf(IAxis* axis)
{
    comrt::ComPtr<IParams> list;
    EXPECT_EQ(axis->get_GeneralParList(list.put()), S_OK);
    return list;
}

// Puts the whole device parameters screen in a window, over a server whose head X runs on its
// hardware twin, and works it through its child widgets, found by object name. The tests then
// compare three things: what the grids show, what the buttons allow and what the server's own
// objects hold.
class DeviceParametersAcceptanceScreen : public telvarotest::ConfigServerTest {
protected:
    void SetUp() override
    {
        ConfigServerTest::SetUp();
        // Head X on its hardware twin, which lists its controller binding in its general list
        // (the simulated twins' lists are empty).
        start(telvarotest::Preset::Standard, [](LLDObjFactory& factory) {
            // Runs before the server starts, which reads the stored pair as it comes up. Without
            // Store the change would stay in this session's objects and head X would start as a
            // simulated twin with an empty list.
            LLDObjEntry* pair = factory.findPair(LLD_O_AXIS_HEAD_X);
            ASSERT_NE(pair, nullptr);
            pair->m_type = LLD_OT_HARDWARE;
            EXPECT_EQ(pair->Store(0), 0);
        });
        // The base class sets the equipment, bonder and controller globals but not the bond head,
        // which the tests below use directly. It can only be fetched once the server runs.
        ASSERT_EQ(g_Bonder->get_Head(g_BHead.put()), S_OK);
        m_window = std::make_unique<QWidget>();
        m_window->resize(1000, 760);
        m_screen = new ctlConfigParamsList(m_window.get());
        m_screen->setGeometry(0, 0, 1000, 760);
        m_window->show();
        m_screen->show();
        QApplication::setActiveWindow(m_window.get());
        // Comes last, when the server, the bond head and the visible window are all in place.
        m_screen->Init(factory());
    }
    void TearDown() override
    {
        // The window owns the screen and deletes it with itself, before the base class takes down
        // the server the screen works on.
        m_window.reset();
        ConfigServerTest::TearDown();
    }

    template <class W>
    W* child(const char* name)
    {
        // A missing widget is reported by name, but the null pointer is still returned;
        // chooseDevice tests for it.
        W* w = m_screen->findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // The operator's choice of a device by its name on a device tab.
    void chooseDevice(const char* list, const QString& name)
    {
        auto* box = child<QComboBox>(list);
        ASSERT_TRUE(box);
        const int index = box->findText(name);
        ASSERT_GE(index, 0) << name.toStdString();
        // Setting the index from code does not raise activated, which Qt keeps for a choice made
        // by the user. The signal is therefore emitted by hand, after the index is set, so that a
        // handler finds the new device selected.
        box->setCurrentIndex(index);
        emit box->activated(index);
    }
    // Reads the name from the server, so the tests pick devices by their id and do not depend on
    // how a name is spelled.
    static QString nameOf(enLLDObj id)
    {
        comrt::Bstr name;
        EXPECT_EQ(factory()->get_objectName(id, name.put()), S_OK);
        return QString::fromStdString(name.utf8());
    }

    // Scrolls the cell into view before asking for its rectangle, because the mouse event is sent
    // to that place in the viewport.
    void click(ctlFlexGrid* grid, int32_t r, int32_t c)
    {
        auto& view = grid->view();
        const QModelIndex index = view.model()->index(r, c);
        view.scrollTo(index);
        const QRect rect = view.visualRect(index);
        ASSERT_TRUE(rect.isValid()) << "cell " << r << "," << c << " is shown";
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    }
    // Edits a value through the control: click, replace the text, commit with Return. It works
    // only for rows that open the text editor; a row with a list of choices fails at the
    // visibility check.
    void type(ctlFlexGrid* grid, int32_t r, const char* text)
    {
        ASSERT_GT(r, 0);
        click(grid, r, 2);
        auto& editor = grid->textEditor();
        ASSERT_TRUE(editor.isVisible()) << "a text editor over row " << r;
        editor.setText(text);
        QTest::keyClick(&editor, Qt::Key_Return);
        ASSERT_FALSE(editor.isVisible());
    }
    static bool editorOpen(ctlFlexGrid* grid) { return grid->textEditor().isVisible() || grid->listEditor().isVisible(); }

    std::unique_ptr<QWidget> m_window;
    ctlConfigParamsList* m_screen = nullptr;
};

// Catches a screen that saves or asks when another device is chosen, drops the unsaved list
// edit of the first device, or keeps its unsaved property edit.
TEST_F(DeviceParametersAcceptanceScreen, AnotherDeviceAfterAnEditAsksNothing)
{
    chooseDevice("cmbAxes", nameOf(LLD_O_AXIS_HEAD_X));
    ctlFlexGrid* properties = m_screen->GetAddParTable(kConfigAxes);
    ctlFlexGrid* list = m_screen->GetParTable(kConfigAxes);
    ASSERT_GT(list->FlexGrid().Rows(), 1) << "head X has a general list";
    // Opens the rows one after another until one shows the text editor, since type() cannot edit a
    // row that offers choices. Both editors are hidden after each try, so that one left open is
    // not mistaken for the next row's. If no row qualifies, listRow stays 0 and the test stops
    // below.
    int32_t listRow = 0;  // the first row edited in the text editor
    for (int32_t r = 1; r < list->FlexGrid().Rows() && listRow == 0; ++r) {
        click(list, r, 2);
        if (list->textEditor().isVisible()) listRow = r;
        list->textEditor().hide();
        list->listEditor().hide();
    }
    ASSERT_GT(listRow, 0);
    const std::string listBefore = list->FlexGrid().TextMatrix(listRow, 2);
    const int32_t acceleration = grids::findNamedRow(properties->FlexGrid(), "Acceleration");
    ASSERT_GT(acceleration, 0);
    const std::string accBefore = properties->FlexGrid().TextMatrix(acceleration, 2);

    // Must differ from the value there now, or the later checks could not tell an edit from no
    // edit: "7" becomes "8", and anything else becomes "7".
    const std::string edited = listBefore == "7" ? "8" : "7";
    // The two edits are expected to fare differently. A list edit goes into the server's list at
    // once and only waits to be saved, so it is there again when head X is chosen later; the
    // property edit lives in the grid alone and is lost when the grid is filled for another
    // device.
    type(list, listRow, edited.c_str());
    type(properties, acceleration, "12345");
    EXPECT_TRUE(child<QPushButton>("cmdSaveAx")->isEnabled());
    EXPECT_TRUE(child<QPushButton>("cmdUndoAx")->isEnabled());

    chooseDevice("cmbAxes", nameOf(LLD_O_AXIS_HEAD_Y));  // the script fails on any question
    EXPECT_TRUE(child<QPushButton>("cmdSaveAx")->isEnabled()) << "Save and Undo keep their state";
    EXPECT_TRUE(child<QPushButton>("cmdUndoAx")->isEnabled());

    chooseDevice("cmbAxes", nameOf(LLD_O_AXIS_HEAD_X));
    EXPECT_EQ(list->FlexGrid().TextMatrix(listRow, 2), edited) << "the list as edited";
    EXPECT_EQ(properties->FlexGrid().TextMatrix(acceleration, 2), accBefore) << "the properties as stored";
    comrt::ComPtr<IAxis> axis;
    ASSERT_EQ(factory()->getAxis(LLD_O_AXIS_HEAD_X, axis.put()), S_OK);
    VARIANT_BOOL changed = VARIANT_FALSE;
    ASSERT_EQ(listOf(axis.get())->IsChanged(&changed), S_OK);
    EXPECT_NE(changed, VARIANT_FALSE) << "the edit waits unsaved in the server's list";

    // Undo acts on the device now shown, head X, and must take back the edit held in the server's
    // list, not just repaint the grid.
    child<QPushButton>("cmdUndoAx")->click();
    EXPECT_EQ(list->FlexGrid().TextMatrix(listRow, 2), listBefore) << "Undo re-reads the list";
    EXPECT_FALSE(child<QPushButton>("cmdSaveAx")->isEnabled());
}

// Catches a check box that waits for a Save, and a screen that shows its own memory of the
// switch instead of the server's value when it is shown again.
TEST_F(DeviceParametersAcceptanceScreen, HeadTimeoutWritesAtOnce)
{
    auto* box = child<QCheckBox>("chkDisable");
    ASSERT_TRUE(box);
    VARIANT_BOOL flag = VARIANT_TRUE;
    ASSERT_EQ(g_BHead->get_DisableHeadTimeout(&flag), S_OK);
    ASSERT_EQ(box->isChecked(), flag != VARIANT_FALSE);
    // Puts the switch in a known state on the server and lets the screen read it again, so that
    // the single click below is sure to turn it on.
    ASSERT_EQ(g_BHead->put_DisableHeadTimeout(VARIANT_FALSE), S_OK);
    m_screen->Reinit();
    ASSERT_FALSE(box->isChecked());

    // This tab holds the check box and has no pair of grids: the grid getters return null for 4.
    child<QTabBar>("ParametersTab")->setCurrentIndex(4);
    ASSERT_TRUE(box->isVisible());
    box->click();
    ASSERT_EQ(g_BHead->get_DisableHeadTimeout(&flag), S_OK);
    EXPECT_NE(flag, VARIANT_FALSE) << "written on the click";

    // Switched off behind the screen's back while the box still shows it on. Only a screen that
    // asks the server again will clear the box.
    ASSERT_EQ(g_BHead->put_DisableHeadTimeout(VARIANT_FALSE), S_OK);
    m_screen->Reinit();
    EXPECT_FALSE(box->isChecked()) << "reopening shows the server's value";
}

// Catches a bond-force Save that leaves the calibration list unstored, limit rows that open
// an editor or enable Save, and the grids of an unknown kind.
TEST_F(DeviceParametersAcceptanceScreen, BondForcePairSavesTheCalibrationList)
{
    // Kinds outside the range, above or below it, give a null pointer rather than some other tab's
    // grid.
    EXPECT_EQ(m_screen->GetParTable(4), nullptr);
    EXPECT_EQ(m_screen->GetAddParTable(4), nullptr);
    EXPECT_EQ(m_screen->GetParTable(-1), nullptr);

    child<QTabBar>("ParametersTab")->setCurrentIndex(kConfigBondForce);
    ctlFlexGrid* limits = m_screen->GetAddParTable(kConfigBondForce);
    ctlFlexGrid* calibration = m_screen->GetParTable(kConfigBondForce);
    ASSERT_TRUE(limits->isVisible());
    // The title row and the four limits, which the loop below visits as rows 1 to 4.
    ASSERT_EQ(limits->FlexGrid().Rows(), 5) << "four limit rows";
    for (int32_t r = 1; r < 5; ++r) {
        click(limits, r, 2);
        EXPECT_FALSE(editorOpen(limits)) << "limit row " << r;
    }
    EXPECT_FALSE(child<QPushButton>("cmdSaveForce")->isEnabled());

    ASSERT_GT(calibration->FlexGrid().Rows(), 1) << "the force has a calibration list";
    ASSERT_TRUE(calibration->isVisible());
    comrt::ComPtr<IForce> force;
    ASSERT_EQ(g_BHead->get_force(force.put()), S_OK);
    comrt::ComPtr<IParams> list;
    ASSERT_EQ(force->get_CalibrationParList(list.put()), S_OK);
    const char* name = "Small force effector offset";
    // This parameter is kept and read again after the save, which shows the value in the server's
    // list itself and not the grid's text.
    auto first = grids::findParameter(list.get(), name);
    ASSERT_TRUE(first);
    const std::string before = grids::parameterValue(first.get());
    const std::string edited = before == "33" ? "34" : "33";
    type(calibration, grids::findNamedRow(calibration->FlexGrid(), name), edited.c_str());
    ASSERT_TRUE(child<QPushButton>("cmdSaveForce")->isEnabled());
    // The list must count as changed before Save is pressed; otherwise finding it unchanged
    // afterwards would not show that the button stored anything.
    VARIANT_BOOL changed = VARIANT_FALSE;
    ASSERT_EQ(list->IsChanged(&changed), S_OK);
    ASSERT_NE(changed, VARIANT_FALSE);

    child<QPushButton>("cmdSaveForce")->click();
    ASSERT_EQ(list->IsChanged(&changed), S_OK);
    EXPECT_EQ(changed, VARIANT_FALSE) << "the calibration list is stored";
    EXPECT_EQ(grids::parameterValue(first.get()), edited);
    EXPECT_FALSE(child<QPushButton>("cmdSaveForce")->isEnabled());
}

// Catches frames placed without regard to what the grids hold: each pair case with the
// frame heights, and the grids fitted inside.
TEST(DeviceParametersAcceptanceLayout, FramesFollowTheGrids)
{
    // The available height is 7000 - 480 - 315 - 375 = 5830, which one frame takes whole and two
    // share as 2915 each. With both filled, the upper frame runs from 555 to 3470, where the lower
    // one begins.
    const double width = 12000, height = 7000;
    const double available = height - 480 - 315 - 375;
    // Row counts include the title row, so 1 means an empty grid and 2 a single parameter. The
    // sizes given as 0 belong to frames expected to be hidden and are not compared. The bond-force
    // case, with noList set, does without the 315 above the frames: they start at 240 instead of
    // 555 and share 7000 - 855 = 6145, or 3072.5 each, with the lower one at 3312.5.
    struct Case {
        const char* name;
        int32_t propertyRows, listRows;
        bool noList;
        bool upper, lower;
        double upperHeight, lowerTop, lowerHeight;
    } cases[] = {
        {"both empty", 1, 1, false, false, false, 0, 0, 0},
        {"both filled", 12, 9, false, true, true, available / 2, 555 + available / 2, available / 2},
        {"empty list", 2, 1, false, true, false, available, 0, 0},
        {"empty properties", 1, 4, false, false, true, 0, 555, available},
        {"bond force", 5, 6, true, true, true, (height - 855) / 2, 240 + (height - 855) / 2, (height - 855) / 2},
    };
    for (const Case& c : cases) {
        // A new place for each case, so that a value left unset cannot pass on the result of the
        // case before.
        telvaro::GridPairPlace place;
        telvaro::ArrangeGridPair(place, width, height, c.propertyRows, c.listRows, c.noList);
        EXPECT_EQ(place.propertyVisible, c.upper) << c.name;
        EXPECT_EQ(place.listVisible, c.lower) << c.name;
        EXPECT_EQ(place.propertyFrame.top, c.noList ? 240 : 555) << c.name;
        EXPECT_EQ(place.propertyFrame.width, width - 240) << c.name;
        // The grid sits inside its frame, 360 less in height and 240 less in width: with both
        // filled, a frame of 11760 by 2915 holds a grid of 11520 by 2555.
        if (c.upper) {
            EXPECT_DOUBLE_EQ(place.propertyFrame.height, c.upperHeight) << c.name;
            EXPECT_DOUBLE_EQ(place.propertyGrid.height, c.upperHeight - 360) << c.name;
            EXPECT_DOUBLE_EQ(place.propertyGrid.width, width - 480) << c.name;
        }
        if (c.lower) {
            EXPECT_DOUBLE_EQ(place.listFrame.top, c.lowerTop) << c.name;
            EXPECT_DOUBLE_EQ(place.listFrame.height, c.lowerHeight) << c.name;
        }
    }
}

}  // namespace
