// The camera parameter-list grids on the simulated machine's cameras: rows filled from the
// general list, editors chosen by column and row, marked rows written back (the up-looking
// camera's location in display units), and a camera that has no list.

#include "config_fixture.h"

#include "config/camera_fg_listeners.h"
#include "grids/ctl_flex_grid.h"
#include "grids/fg_listener_steps.h"
#include "grids/flex_grid_commander.h"
#include "grids/flex_grid_list_editor.h"
#include "grids/flex_grid_model.h"
#include "grids/flex_grid_text_editor.h"
#include "grids/flex_grid_view.h"
#include "grids/param_grid_fill.h"
#include "shell/globals.h"

#include "comrt/com_ptr.h"
#include "comrt/variant.h"

#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using grids::ctlFlexGrid;
using grids::FlexGridModel;

// A null result is a valid answer: it is how a camera without a general list shows itself. Only a
// camera that lacks IBasicCamera, or a failing call, is reported as a test failure.
comrt::ComPtr<IParams> generalList(IUnknown* camera)
{
    auto basic = comrt::queryInterface<IBasicCamera>(camera);
    EXPECT_TRUE(basic);
    comrt::ComPtr<IParams> list;
    if (basic) {
        EXPECT_EQ(basic->get_GeneralParList(list.put()), S_OK);
    }
    return list;
}

// A parameter that is not in the list gives a text no test expects, so the comparison fails with a
// readable message instead of a null pointer being used.
std::string camValueOf(IParams* list, const char* name)
{
    auto p = grids::findParameter(list, name);
    return p ? grids::parameterValue(p.get()) : std::string("<missing>");
}

// Writes to the server's list directly, past the grid, which goes on showing what it was filled
// with. The tests use that difference to tell whether a save wrote a row. The value is read back,
// so one that the list rounds or refuses stops the helper here; a failed ASSERT leaves only the
// helper, not the test that called it.
void camPut(IParams* list, const char* name, const char* value)
{
    auto p = grids::findParameter(list, name);
    ASSERT_TRUE(p) << name;
    grids::setParameterValue(p.get(), value);
    ASSERT_EQ(grids::parameterValue(p.get()), value);
}

// Runs a camera listener on a real grid control against the simulated machine. Each test makes its
// own listener, hands it to the control with InitListener and then fills the grid through
// m_commander; after that, clicks and keys reach the listener by way of the control, as they would
// from an operator.
class DeviceParametersAcceptanceCameraListeners : public telvarotest::ConfigServerTest {
protected:
    void SetUp() override
    {
        ConfigServerTest::SetUp();
        start();
        m_window = std::make_unique<QWidget>();
        m_window->resize(700, 600);
        m_control = new ctlFlexGrid(m_window.get());
        m_control->setGeometry(0, 0, 700, 600);
        m_commander.Init(*m_control, {"Parameter Group", "Parameter Name", "Value", "Units"}, {0, 27, 8, 8}, 1, 1);
        // The window has to be shown and active, because the tests send mouse and key events to
        // the cells and look at the editors' visibility.
        m_window->show();
        QApplication::setActiveWindow(m_window.get());
    }
    void TearDown() override
    {
        // The converter is reached through a global and one test sets its scale to 25.4. Restoring
        // it here also covers a test that stops at a failed ASSERT before its own reset.
        if (g_UnitConverter) g_UnitConverter->setScaleFactor(PAR_LEN_UNIT, 1.0);
        // Deletes the control as the window's child, before the base class takes the server down.
        m_window.reset();
        ConfigServerTest::TearDown();
    }

    comrt::ComPtr<IUnknown> dlc()
    {
        comrt::ComPtr<IDLC> camera;
        EXPECT_EQ(g_Equipment->get_dlc(camera.put()), S_OK);
        return comrt::queryInterface<IUnknown>(camera.get());
    }
    comrt::ComPtr<IUnknown> ulc()
    {
        comrt::ComPtr<IULC> camera;
        EXPECT_EQ(g_Equipment->get_ULC(camera.put()), S_OK);
        return comrt::queryInterface<IUnknown>(camera.get());
    }

    FlexGridModel& model() { return m_control->FlexGrid(); }
    // Row 0 holds the titles, so the tests take a result above 0 as found.
    int32_t row(const char* name) { return grids::findNamedRow(model(), name); }
    // Column 2, the default, is the value column; 0 is the group, 1 the name and 3 the unit.
    std::string cell(int32_t r, int32_t c = 2) { return model().TextMatrix(r, c); }

    // Scrolls first, since a cell outside the visible part of the grid could not be hit by the
    // mouse event, which goes to the viewport at the middle of the cell's rectangle.
    void click(int32_t r, int32_t c)
    {
        auto& view = m_control->view();
        const QModelIndex index = view.model()->index(r, c);
        view.scrollTo(index);
        const QRect rect = view.visualRect(index);
        ASSERT_TRUE(rect.isValid()) << "cell " << r << "," << c << " is shown";
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    }
    bool editorOpen() { return m_control->textEditor().isVisible() || m_control->listEditor().isVisible(); }
    void closeEditors()
    {
        m_control->textEditor().hide();
        m_control->listEditor().hide();
    }
    // Makes an edit the way an operator does: a click opens the text editor over the value, the
    // text replaces what was there and Return commits it. The editor must be closed afterwards; a
    // row of 0 or less, from a name that was not found, stops it at the start.
    void type(int32_t r, const char* text)
    {
        ASSERT_GT(r, 0);
        click(r, 2);
        auto& editor = m_control->textEditor();
        ASSERT_TRUE(editor.isVisible()) << "a text editor over row " << r;
        editor.setText(text);
        QTest::keyClick(&editor, Qt::Key_Return);
        ASSERT_FALSE(editor.isVisible());
    }

    std::unique_ptr<QWidget> m_window;
    ctlFlexGrid* m_control = nullptr;
    grids::CFlexGridCommander m_commander;
};

// Catches a fill that fails or leaves the rows of the camera shown before when a camera has
// no general list (a camera object the server never bound).
TEST_F(DeviceParametersAcceptanceCameraListeners, CameraWithoutListShowsTitleRowOnly)
{
    telvaro::CDlcFGListener listener;
    m_control->InitListener(&listener);
    listener.FillGridBody(m_commander, dlc().get());
    // Rows must be there before the second fill, or the single row expected after it would prove
    // nothing.
    ASSERT_GT(model().Rows(), 1) << "the simulated camera has a list";

    comrt::ComPtr<IDLC> unbound;
    ASSERT_EQ(CoCreateInstance(CLSID_dlc, nullptr, CLSCTX_ALL, IDLC::iid, unbound.putVoid()), S_OK);
    ASSERT_FALSE(generalList(unbound.get())) << "a camera without a list";
    listener.FillGridBody(m_commander, unbound.get());
    EXPECT_EQ(model().Rows(), 1);
    EXPECT_EQ(cell(0, 1), "Parameter Name");
    EXPECT_EQ(cell(0, 2), "Value");
}

// Catches rows that differ from the list, the wrong editor (or an editor on the name or
// unit column) and a list editor opened on a preset choice.
TEST_F(DeviceParametersAcceptanceCameraListeners, RowsAndEditorsFollowTheList)
{
    const auto camera = dlc();
    const auto list = generalList(camera.get());
    ASSERT_TRUE(list);
    telvaro::CDlcFGListener listener;
    m_control->InitListener(&listener);
    listener.FillGridBody(m_commander, camera.get());

    int32_t count = 0;
    ASSERT_EQ(list->Count(&count), S_OK);
    // One row for each parameter, and the title row.
    ASSERT_EQ(model().Rows(), count + 1);
    EXPECT_EQ(cell(1, 0), "DLC Parameters");
    const int32_t format = row("Camera Format");
    ASSERT_GT(format, 0);
    auto formatPar = grids::findParameter(list.get(), "Camera Format");
    ASSERT_TRUE(grids::parameterSelectable(formatPar.get()));
    // RowInfo is indexed by grid row, title row included, so the row found by name is used as it
    // is.
    EXPECT_TRUE(listener.RowInfo()[size_t(format)].HasList);
    const int32_t shutter = row("Shutter Max");
    ASSERT_GT(shutter, 0);
    EXPECT_EQ(cell(shutter), camValueOf(list.get(), "Shutter Max"));
    EXPECT_FALSE(listener.RowInfo()[size_t(shutter)].HasList);

    click(format, 2);
    auto& listEditor = m_control->listEditor();
    ASSERT_TRUE(listEditor.isVisible()) << "the list editor over a selectable parameter";
    // Index -1 is the combo box's state with nothing chosen, so the operator has to pick a value
    // even though the parameter already has one.
    EXPECT_EQ(listEditor.currentIndex(), -1) << "no choice preset";
    comrt::Bstr choices;
    ASSERT_EQ(formatPar->get_SelectValues(choices.put()), S_OK);
    EXPECT_EQ(listEditor.count(), grids::SplitText(QString::fromStdString(choices.utf8()), "|").size());
    closeEditors();

    for (int32_t col : {1, 3}) {
        click(shutter, col);
        EXPECT_FALSE(editorOpen()) << "column " << col << " opens no editor";
        closeEditors();
    }
    click(shutter, 2);
    EXPECT_TRUE(m_control->textEditor().isVisible());
    EXPECT_EQ(m_control->textEditor().text().toStdString(), cell(shutter));
    closeEditors();
}

// Catches a save that writes before any edit, clears its marks (the second save must write
// the edited parameter again) or leaves the list unsaved.
TEST_F(DeviceParametersAcceptanceCameraListeners, TwoSavesAfterOneEditWriteTwice)
{
    const auto camera = dlc();
    const auto list = generalList(camera.get());
    telvaro::CDlcFGListener listener;
    m_control->InitListener(&listener);
    listener.FillGridBody(m_commander, camera.get());
    const int32_t shutter = row("Shutter Max");
    ASSERT_GT(shutter, 0);

    // The server now holds 1700 while the grid still shows the value it was filled with. With no
    // row marked, a save must leave the 1700 alone; one that wrote every row would put the grid's
    // older value back.
    camPut(list.get(), "Shutter Max", "1700");
    listener.SaveAddParams(m_commander, camera.get());
    EXPECT_EQ(camValueOf(list.get(), "Shutter Max"), "1700") << "nothing written before an edit";

    type(shutter, "1500");
    EXPECT_TRUE(listener.Edited());
    // Row data 1 is the mark that a save goes by. It is checked again after the second save, since
    // saving must not clear it.
    EXPECT_EQ(model().RowData(shutter), 1);
    listener.SaveAddParams(m_commander, camera.get());
    EXPECT_EQ(camValueOf(list.get(), "Shutter Max"), "1500");
    VARIANT_BOOL changed = VARIANT_TRUE;
    ASSERT_EQ(list->IsChanged(&changed), S_OK);
    EXPECT_EQ(changed, VARIANT_FALSE) << "the list was saved";

    // The same trick once more: the grid shows 1500 and the server 1000, so finding 1500
    // afterwards proves that the second save wrote the row although nothing was edited in between.
    camPut(list.get(), "Shutter Max", "1000");
    listener.SaveAddParams(m_commander, camera.get());
    EXPECT_EQ(camValueOf(list.get(), "Shutter Max"), "1500") << "the second save writes the row again";
    EXPECT_EQ(model().RowData(shutter), 1);
}

// Catches the up-looking camera's location shown or written in the wrong units (the server's
// values are already in display units: a second conversion divides them twice), and a save
// that writes an unmarked row.
TEST_F(DeviceParametersAcceptanceCameraListeners, UpLookingLocationInDisplayUnits)
{
    const auto camera = ulc();
    ASSERT_TRUE(camera);
    const auto list = generalList(camera.get());
    ASSERT_TRUE(list);
    camPut(list.get(), "Camera Location X", "50.8");  // system units while the scale is 1
    camPut(list.get(), "Camera Location Y", "-12.7");
    // Changed after the values are put and before the fill: the stored 50.8 and -12.7 are then
    // shown divided by 25.4, as 2 and -0.5. A second division would show about 0.079 for X.
    ASSERT_EQ(telvaro::unitConverter().setScaleFactor(PAR_LEN_UNIT, 25.4), S_OK);

    telvaro::CUlcFGListener listener;
    m_control->InitListener(&listener);
    listener.FillGridBody(m_commander, camera.get());
    const int32_t last = model().Rows() - 1;
    ASSERT_EQ(cell(last - 1, 1), "Camera Location X") << "the location is the list's end";
    ASSERT_EQ(cell(last, 1), "Camera Location Y");
    EXPECT_EQ(cell(1, 0), "ULC Parameters");
    EXPECT_EQ(cell(last - 1), "2") << "divided by the display scale once";
    EXPECT_EQ(cell(last), "-0.5");

    type(last - 1, "3");
    listener.SaveAddParams(m_commander, camera.get());
    // Back to scale 1, so that the list is read in system units: the typed 3 must have been stored
    // as 3 * 25.4 = 76.2. Y was never edited and keeps -12.7.
    ASSERT_EQ(telvaro::unitConverter().setScaleFactor(PAR_LEN_UNIT, 1.0), S_OK);
    EXPECT_DOUBLE_EQ(std::stod(camValueOf(list.get(), "Camera Location X")), 76.2) << "written multiplied";
    EXPECT_DOUBLE_EQ(std::stod(camValueOf(list.get(), "Camera Location Y")), -12.7) << "an unmarked row is not written";

    click(last, 1);
    EXPECT_FALSE(editorOpen()) << "the name column opens no editor";
}

}  // namespace
