// The device property listeners on the simulated machine: the sensor and effector rows with
// their type switch and range check, the axis rows with their units and display scale, the
// pick-up tool, bond force and stamper grids. Writes are seen through recording devices
// that forward to the server's own objects.

#include "config_fixture.h"
#include "recording_devices.h"

#include "config/axes_fg_listener.h"
#include "config/bond_force_fg_listener.h"
#include "config/pup_tool_fg_listener.h"
#include "config/sensor_fg_listener.h"
#include "config/stampers_listener.h"
#include "grids/ctl_flex_grid.h"
#include "grids/flex_grid_commander.h"
#include "grids/flex_grid_list_editor.h"
#include "grids/flex_grid_model.h"
#include "grids/flex_grid_text_editor.h"
#include "grids/flex_grid_view.h"
#include "shell/globals.h"

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"
#include "comrt/variant.h"

#include <QAbstractItemView>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using grids::ctlFlexGrid;
using grids::FlexGridModel;
using telvarotest::Calls;

class DeviceListenerTest : public telvarotest::ConfigServerTest {
protected:
    void SetUp() override
    {
        ConfigServerTest::SetUp();
        start();
        ASSERT_EQ(g_Bonder->get_Head(g_BHead.put()), S_OK);
        m_window = std::make_unique<QWidget>();
        m_window->resize(700, 500);
        m_control = new ctlFlexGrid(m_window.get());
        m_control->setGeometry(0, 0, 700, 500);
        m_window->show();
        QApplication::setActiveWindow(m_window.get());
    }
    void TearDown() override
    {
        m_window.reset();
        ConfigServerTest::TearDown();
    }

    // The property grid's layout, bound to the listener.
    void bind(grids::IFlexGridListener& listener)
    {
        m_control->InitListener(&listener);
        m_commander.Init(*m_control, {"Parameter Group", "Parameter Name", "Value", "Units"}, {0, 27, 8, 8}, 1, 0);
    }
    FlexGridModel& model() { return m_control->FlexGrid(); }
    std::string cell(int32_t r, int32_t c = 2) { return model().TextMatrix(r, c); }
    std::vector<std::string> column(int32_t c)
    {
        std::vector<std::string> texts;
        for (int32_t r = 1; r < model().Rows(); ++r) texts.push_back(cell(r, c));
        return texts;
    }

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
        if (m_control->textEditor().isVisible()) QTest::keyClick(&m_control->textEditor(), Qt::Key_Escape);
        if (m_control->listEditor().isVisible()) QTest::keyClick(&m_control->listEditor(), Qt::Key_Escape);
    }
    void type(int32_t r, const char* text)
    {
        click(r, 2);
        auto& editor = m_control->textEditor();
        ASSERT_TRUE(editor.isVisible()) << "a text editor over row " << r;
        editor.setText(text);
        QTest::keyClick(&editor, Qt::Key_Return);
        ASSERT_FALSE(editor.isVisible());
    }
    void choose(int32_t r, const char* item)
    {
        click(r, 2);
        auto& editor = m_control->listEditor();
        ASSERT_TRUE(editor.isVisible()) << "a list editor over row " << r;
        const int index = editor.findText(item);
        ASSERT_GE(index, 0) << item << " is offered";
        editor.setCurrentIndex(index);
        emit editor.activated(index);
        ASSERT_FALSE(editor.isVisible());
    }

    static comrt::ComPtr<ISen> sensor(enLLDObj id)
    {
        comrt::ComPtr<ISen> s;
        EXPECT_EQ(factory()->getSensor(id, s.put()), S_OK);
        EXPECT_TRUE(s);
        return s;
    }
    static comrt::ComPtr<IEff> effector(enLLDObj id)
    {
        comrt::ComPtr<IEff> e;
        EXPECT_EQ(factory()->getEffector(id, e.put()), S_OK);
        EXPECT_TRUE(e);
        return e;
    }
    static comrt::ComPtr<IAxis> axis(enLLDObj id)
    {
        comrt::ComPtr<IAxis> a;
        EXPECT_EQ(factory()->getAxis(id, a.put()), S_OK);
        EXPECT_TRUE(a);
        return a;
    }
    template <class Device>
    static double number(Device* device, HRESULT (Device::*get)(double*))
    {
        double v = 0;
        EXPECT_EQ((device->*get)(&v), S_OK);
        return v;
    }

    std::unique_ptr<QWidget> m_window;
    ctlFlexGrid* m_control = nullptr;
    grids::CFlexGridCommander m_commander;
};

// ---- Sensors and effectors

class DeviceParametersAcceptanceSensorTable : public DeviceListenerTest {
protected:
    // The screen's type switch: the listener calls back with the device shown.
    void showSensor(ISen* shown)
    {
        bind(m_sensorListener);
        m_sensorListener.SetTypeSwitchHandler([this, shown](bool analog) {
            if (analog)
                m_sensorListener.AddParam(*m_commander.GetFlexGrid(), shown);
            else
                m_sensorListener.RemoveParam(m_commander);
        });
        m_sensorListener.FillGridBody(m_commander, shown);
    }
    void showEffector(IEff* shown)
    {
        bind(m_effectorListener);
        m_effectorListener.SetTypeSwitchHandler([this, shown](bool analog) {
            if (analog)
                m_effectorListener.AddParam(*m_commander.GetFlexGrid(), shown);
            else
                m_effectorListener.RemoveParam(m_commander);
        });
        m_effectorListener.FillGridBody(m_commander, shown);
    }
    // A sensor of the simulated machine set to a type and known values.
    comrt::ComPtr<ISen> preparedSensor(IOType type)
    {
        auto s = sensor(LLD_O_SEN_BOND_LOAD_CELL);
        EXPECT_EQ(s->put_Type(type), S_OK);
        EXPECT_EQ(s->put_averagingTime(40), S_OK);
        EXPECT_EQ(s->put_threshold(1.5), S_OK);
        EXPECT_EQ(s->put_minVal(-2), S_OK);
        EXPECT_EQ(s->put_maxVal(9.25), S_OK);
        return s;
    }
    comrt::ComPtr<IEff> preparedEffector(IOType type, double minimum = 0, double maximum = 10)
    {
        auto e = effector(LLD_O_EFF_BOND_FORCE_VAL);
        EXPECT_EQ(e->put_Type(type), S_OK);
        EXPECT_EQ(e->put_settlingTime(25), S_OK);
        EXPECT_EQ(e->put_defaultValue(0.5), S_OK);
        EXPECT_EQ(e->put_minVal(minimum), S_OK);
        EXPECT_EQ(e->put_maxVal(maximum), S_OK);
        return e;
    }

    telvaro::CSensorFGListener m_sensorListener;
    telvaro::CEffectorFGListener m_effectorListener;
};

// Catches rows shown for the wrong type, misplaced captions, values or units, and an
// unknown effector type taken for analog.
TEST_F(DeviceParametersAcceptanceSensorTable, RowsFollowTheDeviceType)
{
    using Texts = std::vector<std::string>;
    auto analogSensor = preparedSensor(IO_TYPE_ANALOG);
    showSensor(analogSensor.get());
    EXPECT_EQ(column(1), (Texts{"Type", "Averaging Time", "Treshold", "Min Value", "Max Value"}));
    EXPECT_EQ(column(2), (Texts{"Analog", "40", "1.5", "-2", "9.25"}));
    EXPECT_EQ(column(3), (Texts{"", "msec", "", "", ""}));
    EXPECT_EQ(cell(1, 0), "Sensor Parameters");

    ASSERT_EQ(analogSensor->put_Type(IO_TYPE_DIGITAL), S_OK);
    m_sensorListener.FillGridBody(m_commander, analogSensor.get());
    EXPECT_EQ(column(2), (Texts{"Digital"}));

    struct Case {
        IOType stored;
        Texts values;
    };
    for (const Case& c : {Case{IO_TYPE_ANALOG, {"Analog", "25", "0.5", "1", "4"}},
                          Case{IO_TYPE_DIGITAL, {"Digital", "25", "0.5"}}, Case{IOType(2), {"Digital", "25", "0.5"}}}) {
        auto e = preparedEffector(c.stored, 1, 4);
        showEffector(e.get());
        EXPECT_EQ(column(2), c.values) << "stored type " << int(c.stored);
        EXPECT_EQ(column(1).front(), "Type");
        EXPECT_EQ(cell(2, 3), "msec");
    }
}

// Catches the type list opened on a selected item or on the text editor, edits in rows that
// a switch to "Digital" dropped still written, and stored values not brought back by
// "Analog".
TEST_F(DeviceParametersAcceptanceSensorTable, TypeSwitchShowsAndDropsTheAnalogRows)
{
    auto s = preparedSensor(IO_TYPE_ANALOG);
    showSensor(s.get());
    type(3, "7.5");
    EXPECT_EQ(model().RowData(3), telvaro::kRowEdited);

    click(1, 2);
    auto& list = m_control->listEditor();
    ASSERT_TRUE(list.isVisible());
    EXPECT_EQ(list.count(), 2);
    EXPECT_EQ(list.currentIndex(), -1) << "no item selected";
    closeEditors();

    choose(1, "Digital");
    EXPECT_EQ(model().Rows(), 2);
    Calls calls;
    auto recorded = comrt::make<telvarotest::RecordingSen>(s, calls);
    m_sensorListener.SaveAddParams(m_commander, recorded.get());
    EXPECT_EQ(calls, (Calls{"Type"}));
    EXPECT_EQ(number(s.get(), &ISen::get_threshold), 1.5);
    VARIANT_BOOL analog = VARIANT_TRUE;
    ASSERT_EQ(s->isAnalog(&analog), S_OK);
    EXPECT_EQ(analog, VARIANT_FALSE);

    // Back to analog: the four rows come with the stored values, unmarked, units empty.
    choose(1, "Analog");
    ASSERT_EQ(model().Rows(), 6);
    EXPECT_EQ(column(1), (std::vector<std::string>{"Type", "Averaging Time", "Treshold", "Min Value", "Max Value"}));
    EXPECT_EQ(column(2), (std::vector<std::string>{"Analog", "40", "1.5", "-2", "9.25"}));
    for (int32_t r = 2; r <= 5; ++r) {
        EXPECT_EQ(model().RowData(r), telvaro::kRowNotEdited) << r;
        EXPECT_EQ(cell(r, 3), "") << r;
    }
    calls.clear();
    m_sensorListener.SaveAddParams(m_commander, recorded.get());
    EXPECT_EQ(calls, (Calls{"Type"}));
    EXPECT_EQ(model().RowData(1), telvaro::kRowWritten);
}

// Catches a save that touches the device before any edit, and a type text other than
// "Analog" written as analog.
TEST_F(DeviceParametersAcceptanceSensorTable, SaveWritesOnlyAfterAnEdit)
{
    auto s = preparedSensor(IO_TYPE_ANALOG);
    showSensor(s.get());
    Calls calls;
    auto recorded = comrt::make<telvarotest::RecordingSen>(s, calls);
    m_sensorListener.SaveAddParams(m_commander, recorded.get());
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(m_sensorListener.Edited());

    // The type cell edited to a text that is not "Analog".
    model().setRowCol(1, 2);
    model().setText("analog");
    m_sensorListener.OnDataChanged(model());
    EXPECT_EQ(model().Rows(), 6) << "only the exact texts switch";
    m_sensorListener.SaveAddParams(m_commander, recorded.get());
    EXPECT_EQ(calls, (Calls{"Type"}));
    IOType stored = IO_TYPE_ANALOG;
    ASSERT_EQ(s->get_Type(&stored), S_OK);
    EXPECT_EQ(stored, IO_TYPE_DIGITAL);

    // Whole numbers round halves to even, an empty real is 0; the written rows are marked.
    calls.clear();
    ASSERT_EQ(s->put_Type(IO_TYPE_ANALOG), S_OK);
    m_sensorListener.FillGridBody(m_commander, s.get());
    const auto commit = [&](int32_t r, const char* text) {
        model().setRowCol(r, 2);
        model().setText(text);
        m_sensorListener.OnDataChanged(model());
    };
    commit(2, "12.5");
    commit(3, "");
    type(5, "20");
    m_sensorListener.SaveAddParams(m_commander, recorded.get());
    EXPECT_EQ(calls, (Calls{"averagingTime", "threshold", "maxVal"}));
    int32_t averaging = 0;
    ASSERT_EQ(s->get_averagingTime(&averaging), S_OK);
    EXPECT_EQ(averaging, 12);
    EXPECT_EQ(number(s.get(), &ISen::get_threshold), 0);
    EXPECT_EQ(number(s.get(), &ISen::get_maxVal), 20);
    EXPECT_EQ(model().RowData(2), telvaro::kRowWritten);
    EXPECT_EQ(model().RowData(4), telvaro::kRowNotEdited);
}

// Catches the range rows compared with stored instead of shown values, a refused row
// written or unmarked, and equal limits refused.
TEST_F(DeviceParametersAcceptanceSensorTable, EffectorRangeCheck)
{
    struct Case {
        const char* name;
        double storedMin, storedMax;
        const char* newMin;
        const char* newMax;
        int messages;
        Calls writes;
        double min, max;           // stored after the save
        const char* shownMin;      // row 4 after the save
    };
    const Case cases[] = {
        {"equal limits", 0, 10, "5", "5", 0, {"minVal", "maxVal"}, 5, 5, "5"},
        {"new max below new min, above stored min", 0, 10, "8", "3", 1, {"maxVal"}, 0, 3, "0"},
        {"new max below stored min too", 2, 10, "8", "1", 2, {}, 2, 10, "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = preparedEffector(IO_TYPE_ANALOG, c.storedMin, c.storedMax);
        showEffector(e.get());
        type(4, c.newMin);
        type(5, c.newMax);
        for (int i = 0; i < c.messages; ++i) script().expectMessage(telvaro::kMinMaxMessage, telvaro::MsgAnswer::Ok);
        Calls calls;
        auto recorded = comrt::make<telvarotest::RecordingEff>(e, calls);
        m_effectorListener.SaveAddParams(m_commander, recorded.get());
        EXPECT_TRUE(script().finished());
        EXPECT_EQ(calls, c.writes);
        EXPECT_EQ(number(e.get(), &IEff::get_minVal), c.min);
        EXPECT_EQ(number(e.get(), &IEff::get_maxVal), c.max);
        EXPECT_EQ(cell(4), c.shownMin);
        EXPECT_EQ(model().RowData(4), c.writes.empty() || c.writes.front() != "minVal" ? telvaro::kRowEdited
                                                                                         : telvaro::kRowWritten);
    }
}

// ---- Axes

class DeviceParametersAcceptanceAxisTable : public DeviceListenerTest {
protected:
    telvaro::CAxesFGListener m_listener;
};

// Catches theta axes given length units, units in the wrong rows, the scale factor shown
// with the default formatting, and an unset axis id filling the grid.
TEST_F(DeviceParametersAcceptanceAxisTable, RowsAndUnitsByAxis)
{
    bind(m_listener);
    using Texts = std::vector<std::string>;
    const Texts linear{"mm/pulse", "mm", "mm/sec2", "mm/sec2", "mm/sec2", "mm/sec", "mm/sec",
                       "mm/sec", "mm/sec2", "mm/sec2", "mm"};
    const Texts angular{"mm/pulse", "degrees", "deg/sec2", "deg/sec2", "deg/sec2", "deg/sec", "deg/sec",
                        "deg/sec", "deg/sec2", "deg/sec2", "degrees"};
    for (auto [id, units] : {std::pair{LLD_O_AXIS_HEAD_T, angular}, std::pair{LLD_O_AXIS_WAFER_T, angular},
                             std::pair{LLD_O_AXIS_HEAD_X, linear}}) {
        m_listener.FillGridBody(m_commander, id);
        EXPECT_EQ(column(3), units) << "axis " << int(id);
    }
    EXPECT_EQ(column(1), (Texts{"Scale Factor", "Travel", "Acceleration", "Deceleration", "Kill Deceleration",
                                "Fast Velocity", "Max Velocity", "Slow Velocity", "Slow Acceleration",
                                "Fast Acceleration", "Backlash Distance"}));

    auto x = axis(LLD_O_AXIS_HEAD_X);
    ASSERT_EQ(x->put_SF(0.001), S_OK);
    m_listener.FillGridBody(m_commander, LLD_O_AXIS_HEAD_X);
    EXPECT_EQ(cell(1), "0.00100");

    m_listener.FillGridBody(m_commander, -1);
    EXPECT_EQ(model().Rows(), 12) << "the grid keeps what it shows";
    EXPECT_EQ(cell(1), "0.00100");

    // Only the value column opens an editor.
    for (int32_t c : {1, 3}) {
        click(2, c);
        EXPECT_FALSE(editorOpen()) << "column " << c;
    }
    click(2, 2);
    EXPECT_TRUE(m_control->textEditor().isVisible());
    closeEditors();
}

// Catches the display scale applied to rows that are no lengths or velocities (the
// accelerations), missed on a length or velocity row, or applied the wrong way round on the
// way back.
TEST_F(DeviceParametersAcceptanceAxisTable, DisplayScaleOnLengthsAndVelocities)
{
    auto x = axis(LLD_O_AXIS_HEAD_X);
    ASSERT_EQ(x->put_travel(254), S_OK);
    ASSERT_EQ(x->put_acc(1250), S_OK);
    ASSERT_EQ(x->put_BackLashDistance(1.27), S_OK);
    ASSERT_EQ(telvaro::unitConverter().setScaleFactor(PAR_LEN_UNIT, 25.4), S_OK);
    bind(m_listener);
    m_listener.FillGridBody(m_commander, LLD_O_AXIS_HEAD_X);
    EXPECT_EQ(cell(2), "10");
    EXPECT_EQ(cell(3), "1250");
    EXPECT_EQ(cell(11), "0.05");

    type(2, "20");
    type(11, "0.75");
    m_listener.SaveAddParams(m_commander, x.get());
    EXPECT_DOUBLE_EQ(number(x.get(), &IAxis::get_travel), 508);
    EXPECT_DOUBLE_EQ(number(x.get(), &IAxis::get_BackLashDistance), 19.05);
    ASSERT_EQ(telvaro::unitConverter().setScaleFactor(PAR_LEN_UNIT, 1.0), S_OK);
}

// Catches unmarked rows written, rows written out of order, a second save writing again,
// and values not stored by the server.
TEST_F(DeviceParametersAcceptanceAxisTable, SaveWritesTheEditedRowsAndTheyLast)
{
    bind(m_listener);
    auto x = axis(LLD_O_AXIS_HEAD_X);
    m_listener.FillGridBody(m_commander, LLD_O_AXIS_HEAD_X);
    const double acc = number(x.get(), &IAxis::get_acc) + 11;
    const double maxVel = number(x.get(), &IAxis::get_maxVel) + 7;
    type(7, std::to_string(int(maxVel)).c_str());
    type(3, std::to_string(int(acc)).c_str());

    Calls calls;
    auto recorded = comrt::make<telvarotest::RecordingAxis>(x, calls);
    m_listener.SaveAddParams(m_commander, recorded.get());
    EXPECT_EQ(calls, (Calls{"acc", "maxVel"}));
    EXPECT_EQ(model().RowData(3), telvaro::kRowWritten);
    EXPECT_EQ(model().RowData(7), telvaro::kRowWritten);
    m_listener.SaveAddParams(m_commander, recorded.get());
    EXPECT_EQ(calls.size(), 2u) << "written rows are not written again";

    recorded = nullptr;
    x = nullptr;
    restartServer();
    auto again = axis(LLD_O_AXIS_HEAD_X);
    EXPECT_EQ(number(again.get(), &IAxis::get_acc), double(int(acc)));
    EXPECT_EQ(number(again.get(), &IAxis::get_maxVel), double(int(maxVel)));
}

// ---- Pick-up tool, bond force, stampers

class DeviceParametersAcceptanceToolListeners : public DeviceListenerTest {
protected:
    comrt::ComPtr<IToolStation> station()
    {
        comrt::ComPtr<IToolStation> s;
        EXPECT_EQ(g_BHead->get_ToolStation(s.put()), S_OK);
        return s;
    }
    std::string toolName(int32_t slot)
    {
        comrt::Bstr name;
        EXPECT_EQ(station()->getToolName(slot, name.put()), S_OK);
        return name.utf8();
    }
    // The slots of the station that hold a tool.
    std::vector<int32_t> heldSlots()
    {
        std::vector<int32_t> found;
        for (int32_t slot = 1; slot <= telvaro::kToolStationSlots; ++slot)
            if (!toolName(slot).empty()) found.push_back(slot);
        return found;
    }
    void name(int32_t slot, const std::string& text)
    {
        ASSERT_EQ(station()->setToolName(slot, comrt::Bstr(text.c_str()).get()), S_OK);
    }
    double dipHeight(int32_t slot)
    {
        double v = 0;
        EXPECT_EQ(station()->get_StamperDipHeight(slot, &v), S_OK);
        return v;
    }
};

// Catches an Undo that keeps the edit or writes it, a save writing twice, and a save
// writing an unedited delta.
TEST_F(DeviceParametersAcceptanceToolListeners, PickUpToolUndoAndSave)
{
    // The delta lives in the slot of the tool the head holds.
    comrt::ComPtr<IPUpTool> tool;
    ASSERT_EQ(g_BHead->get_PickUpTool(tool.put()), S_OK);
    const auto held = heldSlots();
    ASSERT_FALSE(held.empty());
    ASSERT_EQ(tool->put_ToolName(comrt::Bstr(toolName(held.front()).c_str()).get()), S_OK);
    ASSERT_EQ(tool->put_MissDieSensDelta(0.25), S_OK);
    Calls calls;
    auto recorded = comrt::make<telvarotest::RecordingPUpTool>(tool, calls);
    telvaro::CPUpToolFGListener listener;
    bind(listener);
    listener.FillGridBody(m_commander, recorded.get());
    EXPECT_EQ(model().Rows(), 2);
    EXPECT_EQ(cell(1, 1), "Die Sensor Delta");
    EXPECT_EQ(cell(1), "0.25");

    type(1, "0.75");
    listener.FillGridBody(m_commander, recorded.get());  // Undo
    EXPECT_EQ(cell(1), "0.25");
    EXPECT_EQ(model().RowData(1), telvaro::kRowNotEdited);
    listener.SaveAddParams(m_commander, recorded.get());
    EXPECT_TRUE(calls.empty());

    type(1, "0.75");
    listener.SaveAddParams(m_commander, recorded.get());
    listener.SaveAddParams(m_commander, recorded.get());
    EXPECT_EQ(calls, (Calls{"MissDieSensDelta"}));
    EXPECT_EQ(number(tool.get(), &IPUpTool::get_MissDieSensDelta), 0.75);
}

// Catches the force limits opening an editor or reporting a change, and feedback rows
// showing other values than the force rows.
TEST_F(DeviceParametersAcceptanceToolListeners, BondForceLimitsAreReadOnly)
{
    comrt::ComPtr<IForce> force;
    ASSERT_EQ(g_BHead->get_force(force.put()), S_OK);
    telvaro::CBondForceFGListener listener;
    bind(listener);
    listener.FillGridBody(m_commander, force.get());
    ASSERT_EQ(model().Rows(), 5);
    EXPECT_EQ(column(1), (std::vector<std::string>{"Force Min", "Force Max", "FeedBack Min", "FeedBack Max"}));
    EXPECT_EQ(cell(1, 0), "BondForce Parameters");
    EXPECT_EQ(cell(3), cell(1));
    EXPECT_EQ(cell(4), cell(2));

    QSignalSpy changed(m_control, &ctlFlexGrid::DataChanged);
    for (int32_t r = 1; r <= 4; ++r) {
        click(r, 2);
        EXPECT_FALSE(editorOpen()) << "row " << r;
    }
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(listener.Edited());
}

// Catches stamper rows taken from names that only contain the word, slots of one name
// written past the first, and a grid not emptied when no stamper is left.
TEST_F(DeviceParametersAcceptanceToolListeners, StampersBySlot)
{
    const auto held = heldSlots();
    ASSERT_GE(held.size(), 4u) << "the simulated station has slots";
    const int32_t a = held[0], b = held[1], c = held[2], d = held[3];  // in slot order
    for (int32_t slot : held) name(slot, "Tool " + std::to_string(slot));
    telvaro::CStampersListener listener;
    m_control->InitListener(&listener);
    m_commander.Init(*m_control, {"Parameter Group", "Stamper Name", "Dipping Height (mm)"}, {0, 23, 20}, 1, 1);
    listener.FillStampersList(m_commander);
    EXPECT_EQ(model().Rows(), 1) << "title row only";

    name(a, "Stamper 1");
    name(b, "my stamper");
    name(c, "stamper 2");
    name(d, "Stamper 1");
    ASSERT_EQ(station()->put_StamperDipHeight(a, 1.5), S_OK);
    ASSERT_EQ(station()->put_StamperDipHeight(d, 2.5), S_OK);
    listener.FillStampersList(m_commander);
    EXPECT_EQ(column(1), (std::vector<std::string>{"Stamper 1", "stamper 2", "Stamper 1"}));
    EXPECT_EQ(cell(1), "1.5");
    EXPECT_EQ(cell(3), "2.5");

    type(3, "4.25");
    EXPECT_EQ(dipHeight(a), 4.25) << "the lower-numbered slot of the name";
    EXPECT_EQ(dipHeight(d), 2.5);
}

}  // namespace
