// The run-parameter grid bound through its module in a host of the test's own (the
// production screen that will hold it has not landed): its columns, the list it shows,
// and Save and Refresh against the server.

#include "setup_grid_test_support.h"

#include "config/run_params_grid.h"
#include "test_kit.h"
#include "shell/globals.h"

#include <QWidget>

#include <memory>

namespace {

using setuptest::cellValue;
using setuptest::value;

class MachineSetupAcceptanceRunParams : public telvarotest::TelvaroServerTest {
protected:
    void SetUp() override
    {
        TelvaroServerTest::SetUp();
        ASSERT_EQ(g_Equipment->get_AppController(g_AppController.put()), S_OK);
        m_host = std::make_unique<QWidget>();
        m_host->resize(600, 500);
        m_grid = new grids::ctlFlexGrid(m_host.get());
        m_grid->setGeometry(0, 0, 600, 500);
        m_host->show();
        telvaro::setRunParamsGridSource([this] { return m_grid; });
    }
    void TearDown() override
    {
        telvaro::setRunParamsGridSource({});
        telvaro::releaseRunParamsGrid();
        m_host.reset();
        TelvaroServerTest::TearDown();
    }
    static comrt::ComPtr<IParams> runList()
    {
        comrt::ComPtr<IParams> list;
        EXPECT_EQ(g_AppController->get_GeneralParList(list.put()), S_OK);
        return list;
    }

    std::unique_ptr<QWidget> m_host;
    grids::ctlFlexGrid* m_grid = nullptr;
};

// Catches a run-parameter grid that shows its group or units column, lets the names
// scroll away, shows another list than the controller's, or refreshes without re-reading.
TEST_F(MachineSetupAcceptanceRunParams, ShowsNameAndValueWithTheFirstTwoColumnsFixed)
{
    telvaro::mdlFGRunParams::InitRunParams();
    const auto& model = m_grid->FlexGrid();
    ASSERT_GE(model.Cols(), 4);
    EXPECT_EQ(model.ColWidth(0), 0) << "group column hidden";
    EXPECT_EQ(model.ColWidth(1), 30 * 114);
    EXPECT_EQ(model.ColWidth(2), 12 * 114);
    EXPECT_EQ(model.ColWidth(3), 0) << "units column hidden";
    EXPECT_EQ(model.FixedCols(), 2);
    EXPECT_EQ(model.FixedRows(), 1);
    EXPECT_EQ(model.TextMatrix(0, 1), "Parameter Name");

    const auto list = runList();
    // Every parameter of the controller's list has its row, showing its value.
    int32_t count = 0;
    ASSERT_EQ(list->Count(&count), S_OK);
    ASSERT_GT(count, 3);
    for (int32_t i = 0; i < count; ++i) {
        comrt::Variant item;
        ASSERT_EQ(list->Item(i, item.put()), S_OK);
        auto p = comrt::queryInterface<IParameter>(item.get()->punkVal);
        ASSERT_TRUE(p);
        comrt::Bstr parName;
        ASSERT_EQ(p->get_Name(parName.put()), S_OK);
        const std::string n = setuptest::text(parName.get());
        EXPECT_EQ(cellValue(m_grid, n), value(list.get(), n)) << n;
    }
    // An unsaved change is dropped by Refresh; a saved one stays.
    const std::string name = "Chain Applications";
    const std::string stored = value(list.get(), name);
    const std::string changed = stored == "Yes" ? "No" : "Yes";
    setuptest::setValue(list.get(), name, changed);
    ASSERT_EQ(value(list.get(), name), changed);
    telvaro::mdlFGRunParams::RefreshRunParams();
    EXPECT_EQ(value(list.get(), name), stored);
    EXPECT_EQ(cellValue(m_grid, name), stored);

    setuptest::setValue(list.get(), name, changed);
    telvaro::mdlFGRunParams::SaveRunParams();
    telvaro::mdlFGRunParams::RefreshRunParams();
    EXPECT_EQ(value(list.get(), name), changed);
    EXPECT_EQ(cellValue(m_grid, name), changed);
    EXPECT_EQ(setuptest::askedTexts(script()), "");
}

}  // namespace
