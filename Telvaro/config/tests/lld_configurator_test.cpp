// The device configurator's rows, scrolling, Save and Undo against the simulated machine's
// device factory.

#include "config_fixture.h"

#include "config/lld_configurator.h"

namespace {

using telvaro::DeviceKind;
using telvaro::LLDConfigurator;
using telvaro::MsgAnswer;
using telvarotest::Preset;

class ParameterGridAcceptanceConfigurator : public telvarotest::ConfigServerTest {
protected:
    void TearDown() override
    {
        m_config.release();
        ConfigServerTest::TearDown();
    }
    void fillAll()
    {
        m_config.setFactory(factory());
        for (DeviceKind kind : telvaro::kDeviceKinds)
            m_config.fill(kind);
    }
    // Which rows are shown, in the order of their places.
    std::vector<int> shownRows(DeviceKind kind) const
    {
        std::vector<int> shown(telvaro::kShownRows, -1);
        const auto& rows = m_config.state(kind).rows;
        for (size_t k = 0; k < rows.size(); ++k) {
            if (!rows[k].visible) continue;
            EXPECT_GE(rows[k].slot, 0);
            EXPECT_LT(rows[k].slot, telvaro::kShownRows);
            if (rows[k].slot >= 0 && rows[k].slot < telvaro::kShownRows) {
                EXPECT_EQ(shown[static_cast<size_t>(rows[k].slot)], -1) << "two rows at one place";
                shown[static_cast<size_t>(rows[k].slot)] = static_cast<int>(k);
            }
        }
        return shown;
    }
    LLDConfigurator m_config;
};

// Catches a wrong row count, a wrong scroll range, rows beyond the seventh shown, names or
// choices not read from the factory, and Save and Undo left enabled by the fill.
TEST_F(ParameterGridAcceptanceConfigurator, EveryKindListsTheFactorysDevicesSevenAtATime)
{
    start();
    fillAll();
    const struct {
        DeviceKind kind;
        size_t rows;
        int scrollMax;
    } cases[] = {{DeviceKind::Axes, 13, 6}, {DeviceKind::Sensors, 54, 47}, {DeviceKind::Effectors, 66, 59}};
    for (const auto& c : cases) {
        const auto& state = m_config.state(c.kind);
        ASSERT_EQ(state.rows.size(), c.rows);
        EXPECT_TRUE(state.scrollVisible);
        EXPECT_EQ(state.scrollMin, 0);
        EXPECT_EQ(state.scrollMax, c.scrollMax);
        EXPECT_FALSE(state.buttonsEnabled);
        EXPECT_EQ(shownRows(c.kind), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
        for (const auto& row : state.rows) {
            comrt::Bstr name;
            ASSERT_EQ(factory()->get_objectName(static_cast<enLLDObj>(row.id), name.put()), S_OK);
            EXPECT_EQ(row.name, name.utf8());
            EXPECT_FALSE(row.name.empty());
            EXPECT_TRUE(row.simulated) << row.name << ": a new machine runs its simulated twins";
        }
    }
    EXPECT_EQ(m_config.state(DeviceKind::Axes).rows[2].id, LLD_O_AXIS_HEAD_X);

    m_config.scrollTo(DeviceKind::Axes, 6);
    EXPECT_EQ(shownRows(DeviceKind::Axes), (std::vector<int>{6, 7, 8, 9, 10, 11, 12}));
    m_config.scrollTo(DeviceKind::Effectors, 59);
    EXPECT_EQ(shownRows(DeviceKind::Effectors), (std::vector<int>{59, 60, 61, 62, 63, 64, 65}));
    m_config.scrollTo(DeviceKind::Axes, 0);
    EXPECT_EQ(shownRows(DeviceKind::Axes), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(script().asked().empty());
}

// Catches a click that enables another kind's buttons, a Save that writes only the changed
// device or leaves it in memory unstored, a missing restart note, a Cancel in the note that
// undoes the choice, and an Undo that does not show the stored choices.
TEST_F(ParameterGridAcceptanceConfigurator, SaveStoresEveryDeviceOfTheKindAndShowsTheRestartNote)
{
    start();
    fillAll();
    m_config.choose(DeviceKind::Axes, 2, false);
    EXPECT_TRUE(m_config.state(DeviceKind::Axes).buttonsEnabled);
    EXPECT_FALSE(m_config.state(DeviceKind::Sensors).buttonsEnabled);
    EXPECT_FALSE(m_config.state(DeviceKind::Effectors).buttonsEnabled);

    script().expectMessage(telvaro::kRestartNoteText, MsgAnswer::Cancel);
    m_config.save(DeviceKind::Axes);
    ASSERT_TRUE(script().finished());
    EXPECT_EQ(script().asked().back().title, telvaro::kRestartNoteTitle);
    EXPECT_EQ(script().asked().back().buttons, telvaro::MsgButtons::OkCancel);
    EXPECT_FALSE(m_config.state(DeviceKind::Axes).buttonsEnabled);
    EXPECT_EQ(objectType(LLD_O_AXIS_HEAD_X), LLD_OT_HARDWARE);
    EXPECT_EQ(objectType(LLD_O_AXIS_HEAD_Y), LLD_OT_SIMULATED);

    // Undo right after Save shows the choices just stored.
    m_config.choose(DeviceKind::Axes, 2, true);
    m_config.undo(DeviceKind::Axes);
    EXPECT_FALSE(m_config.state(DeviceKind::Axes).rows[2].simulated);
    EXPECT_TRUE(m_config.state(DeviceKind::Axes).rows[3].simulated);
    EXPECT_FALSE(m_config.state(DeviceKind::Axes).buttonsEnabled);

    // Stored, not only set: after a restart of the server the axis runs on its hardware
    // twin, bound to an axis of the motion controller; its neighbour stays simulated.
    m_config.release();
    restartServer();
    EXPECT_EQ(objectType(LLD_O_AXIS_HEAD_X), LLD_OT_HARDWARE);
    EXPECT_TRUE(axisOnController(LLD_O_AXIS_HEAD_X));
    EXPECT_FALSE(axisOnController(LLD_O_AXIS_HEAD_Y));
}

// Catches a type other than 0 or 1 shown as Simulated, or saved as itself.
TEST_F(ParameterGridAcceptanceConfigurator, AStoredTypeTwoShowsHardwareAndIsSavedAsZero)
{
    start(Preset::Standard, [](LLDObjFactory& factory) {
        LLDObjEntry* pair = factory.findPair(LLD_O_SEN_MAIN_AIR_PRESSURE);
        ASSERT_NE(pair, nullptr);
        pair->m_type = 2;
        EXPECT_EQ(pair->Store(0), 0);
        pair->Forget();
    });
    ASSERT_EQ(objectType(LLD_O_SEN_MAIN_AIR_PRESSURE), 2);
    fillAll();
    const auto& rows = m_config.state(DeviceKind::Sensors).rows;
    const auto row = std::find_if(rows.begin(), rows.end(),
                                  [](const telvaro::DeviceRow& r) { return r.id == LLD_O_SEN_MAIN_AIR_PRESSURE; });
    ASSERT_NE(row, rows.end());
    EXPECT_FALSE(row->simulated);
    script().expectMessage(telvaro::kRestartNoteText, MsgAnswer::Ok);
    m_config.save(DeviceKind::Sensors);
    EXPECT_EQ(objectType(LLD_O_SEN_MAIN_AIR_PRESSURE), LLD_OT_HARDWARE);
}

// Catches a failing Save that shows the restart note or re-enables its buttons.
TEST_F(ParameterGridAcceptanceConfigurator, AFailingSaveReportsTheErrorAndShowsNoNote)
{
    start();
    m_config.setFactory(factory());
    m_config.fill(DeviceKind::Axes);
    // The factory goes before Save: the kind's list cannot be read again.
    m_config.release();
    m_config.choose(DeviceKind::Axes, 0, false);
    script().expectMessage("Object variable or With block variable not set", MsgAnswer::Ok);
    m_config.save(DeviceKind::Axes);
    EXPECT_TRUE(script().finished());
    EXPECT_FALSE(m_config.state(DeviceKind::Axes).buttonsEnabled);
    for (const auto& q : script().asked())
        EXPECT_NE(q.title, telvaro::kRestartNoteTitle);
}

}  // namespace
