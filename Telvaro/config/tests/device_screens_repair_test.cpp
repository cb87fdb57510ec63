// The device parameters screen driven through its controls on the simulated machine: the
// axis properties in inch display, and a device's "Type" list opened and left without a
// choice. What is stored is read by the server started again on the same data root, or by
// a second process.

#include "config_fixture.h"
#include "stored_reader.h"

#include "config/config_params_list.h"
#include "config/config_params_list_form.h"
#include "grids/ctl_flex_grid.h"
#include "grids/fg_listener_steps.h"
#include "grids/flex_grid_list_editor.h"
#include "grids/flex_grid_model.h"
#include "grids/flex_grid_text_editor.h"
#include "grids/flex_grid_view.h"
#include "shell/globals.h"

#include "comrt/com_ptr.h"
#include "comrt/variant.h"

#include <QComboBox>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using grids::ctlFlexGrid;

class DeviceScreensRepairAcceptance : public telvarotest::ConfigServerTest {
protected:
    void TearDown() override
    {
        closeScreen();
        ConfigServerTest::TearDown();
    }
    void openScreen()
    {
        ASSERT_EQ(g_Bonder->get_Head(g_BHead.put()), S_OK);
        m_window = std::make_unique<QWidget>();
        m_window->resize(1000, 760);
        m_screen = new telvaro::ctlConfigParamsList(m_window.get());
        m_screen->setGeometry(0, 0, 1000, 760);
        m_window->show();
        m_screen->show();
        QApplication::setActiveWindow(m_window.get());
        m_screen->Init(factory());
    }
    void closeScreen() { m_window.reset(); }
    static void inches() { ASSERT_EQ(telvaro::unitConverter().setScaleFactor(PAR_LEN_UNIT, 25.4), S_OK); }

    template <class W>
    W* child(const char* name)
    {
        W* w = m_screen->findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // The operator picks the device by its name in the tab's list.
    void chooseDevice(const char* list, enLLDObj id)
    {
        comrt::Bstr name;
        ASSERT_EQ(factory()->get_objectName(id, name.put()), S_OK);
        auto* box = child<QComboBox>(list);
        ASSERT_TRUE(box);
        const int index = box->findText(QString::fromStdString(name.utf8()));
        ASSERT_GE(index, 0) << name.utf8();
        // Arrow keys on the closed list, as the operator steps to the name.
        box->setFocus();
        for (int step = 0; step < box->count() && box->currentIndex() != index; ++step)
            QTest::keyClick(box, box->currentIndex() < index ? Qt::Key_Down : Qt::Key_Up);
        ASSERT_EQ(box->currentIndex(), index);
    }
    QRect cellRect(ctlFlexGrid* grid, int32_t r, int32_t c)
    {
        auto& view = grid->view();
        const QModelIndex index = view.model()->index(r, c);
        view.scrollTo(index);
        return view.visualRect(index);
    }
    void click(ctlFlexGrid* grid, int32_t r, int32_t c)
    {
        const QRect rect = cellRect(grid, r, c);
        ASSERT_TRUE(rect.isValid()) << "cell " << r << "," << c << " is shown";
        QTest::mouseClick(grid->view().viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    }
    // Types the text into the row's value cell with the keys and commits it with Enter.
    void type(ctlFlexGrid* grid, const char* row, const char* text)
    {
        const int32_t r = grids::findNamedRow(grid->FlexGrid(), row);
        ASSERT_GT(r, 0) << row;
        click(grid, r, 2);
        auto& editor = grid->textEditor();
        ASSERT_TRUE(editor.isVisible()) << "a text editor over " << row;
        editor.selectAll();
        QTest::keyClicks(&editor, QString::fromUtf8(text));
        QTest::keyClick(&editor, Qt::Key_Return);
        ASSERT_FALSE(editor.isVisible());
    }
    static std::string shown(ctlFlexGrid* grid, const char* row, int32_t col = 2)
    {
        const int32_t r = grids::findNamedRow(grid->FlexGrid(), row);
        return r > 0 ? grid->FlexGrid().TextMatrix(r, col) : "<no row>";
    }
    static double number(enLLDObj id, HRESULT (IAxis::*get)(double*))
    {
        comrt::ComPtr<IAxis> axis;
        EXPECT_EQ(factory()->getAxis(id, axis.put()), S_OK);
        double v = -12345;
        EXPECT_EQ((axis.get()->*get)(&v), S_OK);
        return v;
    }
    static IOType sensorType(enLLDObj id)
    {
        comrt::ComPtr<ISen> sensor;
        EXPECT_EQ(factory()->getSensor(id, sensor.put()), S_OK);
        IOType type = IO_TYPE_ANALOG;
        EXPECT_EQ(sensor->get_Type(&type), S_OK);
        return type;
    }

    std::unique_ptr<QWidget> m_window;
    telvaro::ctlConfigParamsList* m_screen = nullptr;
};

// Catches the theta axes' travel shown and written through the length factor (360 degrees
// shown as 14.1732, 360 typed stored as 9144), and velocities and backlash labelled in
// inches but shown and written in millimetres.
TEST_F(DeviceScreensRepairAcceptance, InchDisplayShowsAndWritesEachAxisRowInItsOwnUnit)
{
    start();
    comrt::ComPtr<IAxis> theta, x;
    ASSERT_EQ(factory()->getAxis(LLD_O_AXIS_HEAD_T, theta.put()), S_OK);
    ASSERT_EQ(factory()->getAxis(LLD_O_AXIS_HEAD_X, x.put()), S_OK);
    ASSERT_EQ(theta->put_travel(360), S_OK);
    ASSERT_EQ(x->put_maxVel(254), S_OK);
    ASSERT_EQ(x->put_BackLashDistance(2.54), S_OK);
    ASSERT_EQ(x->put_acc(1250), S_OK);
    theta = nullptr;
    x = nullptr;
    ASSERT_NO_FATAL_FAILURE(inches());
    ASSERT_NO_FATAL_FAILURE(openScreen());
    ctlFlexGrid* properties = m_screen->GetAddParTable(telvaro::kConfigAxes);

    chooseDevice("cmbAxes", LLD_O_AXIS_HEAD_T);
    EXPECT_EQ(shown(properties, "Travel"), "360");
    EXPECT_EQ(shown(properties, "Travel", 3), "degrees");
    type(properties, "Travel", "180");
    ASSERT_TRUE(child<QPushButton>("cmdSaveAx")->isEnabled());
    QTest::mouseClick(child<QPushButton>("cmdSaveAx"), Qt::LeftButton);

    chooseDevice("cmbAxes", LLD_O_AXIS_HEAD_X);
    EXPECT_EQ(shown(properties, "Max Velocity"), "10");
    EXPECT_EQ(shown(properties, "Max Velocity", 3), "inch/sec");
    EXPECT_EQ(shown(properties, "Backlash Distance"), "0.1");
    EXPECT_EQ(shown(properties, "Acceleration"), "1250") << "accelerations keep millimetres";
    EXPECT_EQ(shown(properties, "Acceleration", 3), "mm/sec2");
    type(properties, "Max Velocity", "20");
    type(properties, "Backlash Distance", "0.2");
    QTest::mouseClick(child<QPushButton>("cmdSaveAx"), Qt::LeftButton);

    closeScreen();
    restartServer();
    EXPECT_EQ(number(LLD_O_AXIS_HEAD_T, &IAxis::get_travel), 180.0) << "stored in degrees";
    EXPECT_DOUBLE_EQ(number(LLD_O_AXIS_HEAD_X, &IAxis::get_maxVel), 508.0);
    EXPECT_DOUBLE_EQ(number(LLD_O_AXIS_HEAD_X, &IAxis::get_BackLashDistance), 5.08);
    EXPECT_DOUBLE_EQ(number(LLD_O_AXIS_HEAD_X, &IAxis::get_acc), 1250.0);
}

// Catches the "Type" list committing its first item when it loses the focus: a digital
// device turns analog, and Save stores it.
TEST_F(DeviceScreensRepairAcceptance, ATypeListOpenedAndLeftWithoutAChoiceChangesNothing)
{
    start();
    ASSERT_EQ(sensorType(LLD_O_SEN_WH_VACUUM), IO_TYPE_DIGITAL);
    ASSERT_NO_FATAL_FAILURE(openScreen());
    child<QTabBar>("ParametersTab")->setCurrentIndex(telvaro::kConfigSensors);
    chooseDevice("cmbSensors", LLD_O_SEN_WH_VACUUM);
    ctlFlexGrid* properties = m_screen->GetAddParTable(telvaro::kConfigSensors);
    ASSERT_TRUE(properties->isVisible());
    const std::string before = shown(properties, "Type");
    const int32_t typeRow = grids::findNamedRow(properties->FlexGrid(), "Type");
    ASSERT_GT(typeRow, 0);
    click(properties, typeRow, 2);
    ASSERT_TRUE(properties->listEditor().isVisible()) << "the list opens over the cell";
    // A click elsewhere on the screen (the device's general grid), without a choice.
    QWidget* elsewhere = m_screen->GetParTable(telvaro::kConfigSensors)->view().viewport();
    QTest::mouseClick(elsewhere, Qt::LeftButton, Qt::NoModifier, QPoint(elsewhere->width() - 4, elsewhere->height() - 4));
    EXPECT_FALSE(properties->listEditor().isVisible());
    EXPECT_EQ(shown(properties, "Type"), before);
    EXPECT_EQ(sensorType(LLD_O_SEN_WH_VACUUM), IO_TYPE_DIGITAL);
    auto* save = child<QPushButton>("cmdSaveSen");
    if (save->isEnabled()) QTest::mouseClick(save, Qt::LeftButton);

    closeScreen();
    telvaro::releaseServerObjects();
    telvarotest::StoredValues read = telvarotest::readInSecondProcess("DeviceScreensRepairAcceptanceStored.*", dataRoot());
    EXPECT_EQ(read["wh vacuum type"], std::to_string(IO_TYPE_DIGITAL)) << "stored digital";
}

// The second process of the row above: the stored type of the work holder's vacuum sensor.
class DeviceScreensRepairAcceptanceStored : public telvarotest::StoredReader {};

TEST_F(DeviceScreensRepairAcceptanceStored, ReadsTheSensorType)
{
    comrt::ComPtr<ILLDConfigurator> config;
    ASSERT_EQ(g_Equipment->get_LLDConfig(config.put()), S_OK);
    comrt::ComPtr<ISen> sensor;
    ASSERT_EQ(config->getSensor(LLD_O_SEN_WH_VACUUM, sensor.put()), S_OK);
    IOType type = IO_TYPE_ANALOG;
    ASSERT_EQ(sensor->get_Type(&type), S_OK);
    record("wh vacuum type", std::to_string(type));
}

}  // namespace
