/*
 * Fills a grid from parameter lists and sites of a running server and compares the cells with what
 * the server reports for the same objects. The expected values are read through the COM interfaces
 * at run time, so most checks follow the server's data and not a fixed table. A fill goes from an
 * IParams list through the commander into the grid, and rows are then found again by parameter
 * name. The fixture starts the server before it builds the grid and removes the grid before the
 * server goes down. Smaller tests cover the helpers for choice texts, combo boxes, read-only names
 * and enabled parameters.
 */
#include "grid_test_support.h"

#include "grids/flex_grid_commander.h"
#include "grids/flex_grid_group.h"
#include "grids/flex_grid_parameter.h"
#include "grids/param_grid_fill.h"
#include "shell/globals.h"

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"
#include "comrt/variant.h"

#include <QComboBox>

#include <gtest/gtest.h>

#include <set>

namespace {

QString text(const comrt::Bstr& value)
{
    return QString::fromStdString(value.utf8());
}

struct ParInfo {
    QString name, category, units;
    // Has a defined value even if get_Type fails, as the result of that call is not checked.
    ParameterType type = PT_STRING;
};

// The parameters of a list as the server reports them, in list order.
std::vector<ParInfo> parametersOf(IParams* params)
{
    std::vector<ParInfo> result;
    int32_t count = 0;
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one. If Count fails, count stays 0 and the result is empty.
    EXPECT_EQ(params->Count(&count), S_OK);
    for (int32_t i = 0; i < count; ++i) {
        comrt::Variant item;
        EXPECT_EQ(params->Item(i, item.put()), S_OK);
        auto p = comrt::queryInterface<IParameter>(item.get()->pdispVal);
        // Entries that do not offer IParameter are left out, so the result can be shorter than
        // Count.
        if (!p) continue;
        ParInfo info;
        // Declared inside the loop, so each parameter starts with empty strings and a failing
        // getter cannot leave the previous parameter's text behind.
        comrt::Bstr name, category, units;
        p->get_Name(name.put());
        p->get_Category(category.put());
        p->get_UnitsName(units.put());
        p->get_Type(&info.type);
        info.name = text(name);
        info.category = text(category);
        info.units = text(units);
        result.push_back(info);
    }
    return result;
}

// Finds a parameter by name. A failure is recorded but does not stop the test, so the pointer can
// be null and a caller that goes on to use it should assert it first.
comrt::ComPtr<IParameter> find(IParams* params, const char* name)
{
    comrt::ComPtr<IParameter> p;
    EXPECT_EQ(params->Find(comrt::Bstr(name).get(), p.put()), S_OK) << name;
    return p;
}

}  // namespace

class ParameterGridAcceptanceFillers : public telvarotest::TelvaroServerTest {
protected:
    void SetUp() override
    {
        // The server comes up first, as the tests reach it through g_Bonder and g_Equipment.
        TelvaroServerTest::SetUp();
        m_window = std::make_unique<QWidget>();
        m_grid = new grids::ctlFlexGrid(m_window.get());
        m_grid->setGeometry(0, 0, 640, 400);
        m_commander.Init(*m_grid, {"Parameter Group", "Parameter Name", "Value", "Units"}, {0, 27, 8, 8}, 1, 0);
    }
    void TearDown() override
    {
        // The window owns the grid, so both go while the server is still there.
        m_window.reset();
        TelvaroServerTest::TearDown();
    }
    grids::FlexGridModel& grid() { return m_grid->FlexGrid(); }
    // The grid row showing the parameter named name; 0 when there is none.
    int32_t rowOf(const QString& name)
    {
        // Starts below the title row, which keeps 0 free to mean not found. The match is exact,
        // and of two rows with the same name the upper one wins.
        for (int32_t r = 1; r < grid().Rows(); ++r)
            if (grid().TextMatrix(r, 1) == name.toStdString()) return r;
        return 0;
    }
    comrt::ComPtr<IParams> bonderList()
    {
        comrt::ComPtr<IParams> params;
        EXPECT_EQ(g_Bonder->get_GeneralParList(params.put()), S_OK);
        return params;
    }
    // The run options belong to the application controller, so they are fetched through
    // g_Equipment and not from the bonder.
    comrt::ComPtr<IParams> runOptions()
    {
        comrt::ComPtr<IAppController> controller;
        EXPECT_EQ(g_Equipment->get_AppController(controller.put()), S_OK);
        comrt::ComPtr<IParams> params;
        EXPECT_EQ(controller->get_GeneralParList(params.put()), S_OK);
        return params;
    }

    // Owns m_grid as a child widget; m_grid is a plain pointer and must not be deleted on its own.
    std::unique_ptr<QWidget> m_window;
    grids::ctlFlexGrid* m_grid = nullptr;
    grids::CFlexGridCommander m_commander;
};

// Catches rows missing, categories split or row value types out of step with the rows.
TEST_F(ParameterGridAcceptanceFillers, TheBondersGeneralListFillsTheGridByCategory)
{
    auto params = bonderList();
    ASSERT_TRUE(params);
    const auto pars = parametersOf(params.get());
    ASSERT_FALSE(pars.empty());
    // The false asks for a fill that clears the grid first, and -1 names no axis, so units stay as
    // the server gives them.
    grids::FillParamGrid(params.get(), m_commander, "", false, -1);

    std::set<QString> categories;
    int32_t rows = 0;
    for (const auto& p : pars) {
        // An entry that is itself a list has no row of its own to look up, so it is not counted
        // either.
        if (p.type == PT_PARLIST) continue;
        categories.insert(p.category);
        ++rows;
        const int32_t r = rowOf(p.name);
        ASSERT_NE(r, 0) << p.name.toStdString();
        EXPECT_EQ(grid().TextMatrix(r, 0), p.category.toStdString()) << p.name.toStdString();
        EXPECT_EQ(grid().TextMatrix(r, 3), p.units.toStdString()) << p.name.toStdString();
    }
    // Only a lower bound, because the count leaves out the PT_PARLIST entries.
    EXPECT_GE(grid().Rows() - 1, rows);
    // One top-level group per distinct category: three parameters in two categories must give two
    // groups, not three.
    EXPECT_EQ(m_commander.GroupsCount(), int32_t(categories.size()));
    for (const auto& category : categories) EXPECT_TRUE(m_commander.GetGroupByName(category)) << category.toStdString();
    ASSERT_TRUE(m_grid->RowDataTypes());
    // One value type per parameter row and none for the title row.
    EXPECT_EQ(int32_t(m_grid->RowDataTypes()->size()), grid().Rows() - 1);
}

// Catches read-only names left editable, on the grid and on the server.
TEST_F(ParameterGridAcceptanceFillers, FixedNamesAreShownReadOnly)
{
    auto params = runOptions();
    auto logToFile = find(params.get(), "Log To File");
    ASSERT_TRUE(logToFile);
    VARIANT_BOOL disabled = VARIANT_TRUE;
    // Made editable first, so that a disabled state read later can only come from the fill.
    ASSERT_EQ(logToFile->put_Disable(VARIANT_FALSE), S_OK);
    ASSERT_EQ(logToFile->get_Disable(&disabled), S_OK);
    ASSERT_EQ(disabled, VARIANT_FALSE) << "editable before the fill";

    grids::FillParamGrid(params.get(), m_commander, "", false, -1);
    // disabled still holds VARIANT_FALSE from the check above, so the next line passes only if the
    // server now reports another value.
    EXPECT_EQ(logToFile->get_Disable(&disabled), S_OK);
    EXPECT_NE(disabled, VARIANT_FALSE);
    const int32_t r = rowOf("Log To File");
    ASSERT_NE(r, 0);
    EXPECT_EQ(grid().cellForeColor(r, 1), grids::greyTextColour()) << "the name greyed";
    // A choice parameter's value cell then takes the choice colours, painted last.
    EXPECT_EQ(grid().cellBackColor(r, 2), grids::highlightColour());
    EXPECT_EQ(grid().cellForeColor(r, 2), grids::kWhite);
    EXPECT_NE(grid().cellForeColor(rowOf("MTS"), 1), grids::greyTextColour()) << "other rows stay editable";

    const struct {
        const char* name;
        bool readOnly;
    } names[] = {{"Log To File", true}, {"Log", true}, {"", true}, {"AutoIllum", true}, {"log", false}, {"MTS", false}};
    // The comparison is by case, as Log is read-only and log is not; an empty name counts as
    // read-only.
    for (const auto& n : names) EXPECT_EQ(grids::IsReadOnlyParameterName(n.name), n.readOnly) << n.name;
}

// Catches the rotary axis showing linear units, or other units kept where it shows angles.
// The head's rotary axis is bound to its hardware twin, whose list holds velocities.
TEST_F(ParameterGridAcceptanceFillers, TheRotaryHeadAxisShowsAngularUnits)
{
    {
        // The inner block releases this configurator before the server objects are released, so
        // the test holds no reference to the old equipment.
        comrt::ComPtr<ILLDConfigurator> config;
        ASSERT_EQ(g_Equipment->get_LLDConfig(config.put()), S_OK);
        ASSERT_EQ(config->put_ObjectType(LLD_O_AXIS_HEAD_T, LLD_OT_HARDWARE), S_OK);
        // Saved, because the equipment is released and created again below and the binding has to
        // outlast it.
        ASSERT_EQ(config->Save(LLD_O_AXIS_HEAD_T), S_OK);
    }
    telvaro::releaseServerObjects();
    ASSERT_EQ(CoCreateInstance(CLSID_Equipment, nullptr, CLSCTX_ALL, IEquipment::iid, g_Equipment.putVoid()), S_OK);
    ASSERT_EQ(g_Equipment->Start(), S_OK);
    // Taken from the new equipment after Start, so that g_Bonder and g_Equipment belong to the
    // same instance.
    ASSERT_EQ(g_Equipment->get_Bonder(g_Bonder.put()), S_OK);

    comrt::ComPtr<ILLDConfigurator> config;
    ASSERT_EQ(g_Equipment->get_LLDConfig(config.put()), S_OK);
    comrt::ComPtr<IAxis> axis;
    ASSERT_EQ(config->getAxis(LLD_O_AXIS_HEAD_T, axis.put()), S_OK);
    comrt::ComPtr<IParams> params;
    ASSERT_EQ(axis->get_GeneralParList(params.put()), S_OK);
    // The expected name comes from the unit converter, so the check does not depend on which
    // angular unit is in use.
    comrt::Bstr angularVelocity;
    ASSERT_EQ(telvaro::unitConverter().getUnitsName(PAR_ANGLE_VEL_UNIT, angularVelocity.put()), S_OK);

    grids::FillParamGrid(params.get(), m_commander, "", false, LLD_O_AXIS_HEAD_T);
    int velocities = 0;
    for (const auto& p : parametersOf(params.get())) {
        const int32_t r = rowOf(p.name);
        // Parameters without a row are skipped; otherwise row 0 would compare the title text Units
        // with a unit name.
        if (p.type == PT_PARLIST || r == 0) continue;
        if (p.units == "mm/sec") {
            ++velocities;
            EXPECT_EQ(grid().TextMatrix(r, 3), angularVelocity.utf8()) << p.name.toStdString();
        } else if (p.units != "mm" && p.units != "mm/sec2") {
            // A unit with no angular counterpart here, such as gr, must leave the cell blank. The
            // units mm and mm/sec2 are not checked.
            EXPECT_EQ(grid().TextMatrix(r, 3), "") << p.name.toStdString();
        }
    }
    // Without this count the loop would pass even if no parameter had a velocity unit.
    EXPECT_GT(velocities, 0) << "the axis has velocities";

    // The same list without an axis id must show mm/sec again, so the swap hangs on the last
    // argument alone and leaves the list unchanged.
    grids::FillParamGrid(params.get(), m_commander, "", false, -1);
    for (const auto& p : parametersOf(params.get()))
        if (p.units == "mm/sec" && rowOf(p.name) != 0) {
            EXPECT_EQ(grid().TextMatrix(rowOf(p.name), 3), "mm/sec");
        }
}

// Catches a refill that keeps the old rows, and nested fills that clear.
TEST_F(ParameterGridAcceptanceFillers, TwoFillsShowOnlyTheSecondListUnlessNested)
{
    // The temporary pointer lives until the end of the full statement, so the raw pointer stays
    // valid during the fill.
    grids::FillParamGrid(bonderList().get(), m_commander, "", false, -1);
    ASSERT_GT(grid().Rows(), 1);
    auto options = runOptions();
    grids::FillParamGrid(options.get(), m_commander, "", false, -1);
    const int32_t optionRows = grid().Rows() - 1;
    int32_t expected = 0;
    // The comparison adds 1 for a plain parameter and 0 for a nested list.
    for (const auto& p : parametersOf(options.get())) expected += p.type != PT_PARLIST;
    EXPECT_EQ(optionRows, expected);
    EXPECT_EQ(int32_t(m_grid->RowDataTypes()->size()), optionRows);

    // With true the fill appends instead of clearing, so a list of 10 rows would now show 20.
    grids::FillParamGrid(options.get(), m_commander, "", true, -1);
    EXPECT_EQ(grid().Rows() - 1, 2 * optionRows);
    // The last row comes from the nested fill, which paints its value cell light grey.
    EXPECT_EQ(grid().cellBackColor(grid().Rows() - 1, 2), grids::kLightGrey);

    grids::FillParamGridPlain(options.get(), m_commander, "");
    // Back from twice the rows to one set, so the plain fill clears as well; it leaves the
    // selection on the title row.
    EXPECT_EQ(grid().Rows() - 1, optionRows);
    EXPECT_EQ(grid().RowSel(), 0);
}

// Catches parts lost at the ends of a choice text, and the ultrasonic choice shown on a
// machine without it.
TEST_F(ParameterGridAcceptanceFillers, ChoiceTextsSplitAndFillBoxes)
{
    // There is always one part more than there are separators: a|| gives three parts, two of them
    // empty, and an empty text gives one empty part instead of none.
    const struct {
        const char* text;
        QStringList parts;
    } cases[] = {{"a|b|c", {"a", "b", "c"}}, {"a||", {"a", "", ""}}, {"", {""}}, {"|x", {"", "x"}}};
    for (const auto& c : cases) EXPECT_EQ(grids::SplitText(c.text, "|"), c.parts) << c.text;
    EXPECT_THROW(grids::SplitText("a", ""), std::invalid_argument);

    QComboBox box;
    // An item from before, which must be gone after the fill: kept, it would make the count 3.
    box.addItem("old");
    grids::FillComboFromList(&box, "Yes|No");
    ASSERT_EQ(box.count(), 2);
    EXPECT_EQ(box.itemText(0), "Yes");
    // Starts as true, so the check below fails if the getter does not write its result.
    VARIANT_BOOL ultrasonic = VARIANT_TRUE;
    ASSERT_EQ(g_Bonder->get_UltrasonicEnable(&ultrasonic), S_OK);
    ASSERT_EQ(ultrasonic, VARIANT_FALSE) << "the standard machine bonds without ultrasonic";
    grids::FillComboFromArray(&box, {"Epoxy", "Ultrasonic", "Eutectic"});
    // Three texts went in and one was dropped. The box held two items already, so a fill that did
    // not clear it would give 4.
    EXPECT_EQ(box.count(), 2);
    EXPECT_EQ(box.findText("Ultrasonic"), -1);
}

// Catches the enabled check accepting other spellings than "Enable".
TEST_F(ParameterGridAcceptanceFillers, OnlyTheValueEnableCountsAsEnabled)
{
    ASSERT_EQ(g_Bonder->addNewDie(comrt::Bstr("GridDie").get()), S_OK);
    comrt::ComPtr<IDie> die;
    ASSERT_EQ(g_Bonder->getDieByName(comrt::Bstr("GridDie").get(), die.put()), S_OK);
    comrt::ComPtr<IParams> cycle;
    ASSERT_EQ(die->get_CycleParList(cycle.put()), S_OK);
    // Both parameters have the state a new die gets, since the test changes neither of them.
    EXPECT_TRUE(grids::IsParameterEnabled(find(cycle.get(), "Pick & Place").get()));
    EXPECT_FALSE(grids::IsParameterEnabled(find(cycle.get(), "Dispensing").get()));
    // A null parameter counts as not enabled.
    EXPECT_FALSE(grids::IsParameterEnabled(nullptr));
}

// Catches site values in the wrong columns, lengths not in the display unit, or the
// pre-bond column written when it was not asked for.
TEST_F(ParameterGridAcceptanceFillers, SiteRowsShowTheSiteInTheirLayout)
{
    ASSERT_EQ(g_Bonder->addNewDie(comrt::Bstr("GridDie").get()), S_OK);
    ASSERT_EQ(g_Bonder->addNewSingleCell(comrt::Bstr("GridCell").get()), S_OK);
    comrt::ComPtr<ISC> cell;
    ASSERT_EQ(g_Bonder->getSingleCellByName(comrt::Bstr("GridCell").get(), cell.put()), S_OK);
    ASSERT_EQ(cell->addSite(comrt::Bstr("GridDie").get()), S_OK);
    comrt::ComPtr<ISiteParams> sites;
    ASSERT_EQ(cell->get_SitesList(sites.put()), S_OK);
    comrt::Variant item;
    ASSERT_EQ(sites->Item(0, item.put()), S_OK);
    auto site = comrt::queryInterface<ISiteParameter>(item.get()->pdispVal);
    ASSERT_TRUE(site);
    // X, Y and T get different values, one of them negative, so a swapped column or a lost sign
    // shows up.
    ASSERT_EQ(site->put_X(1.5), S_OK);
    ASSERT_EQ(site->put_Y(-2), S_OK);
    ASSERT_EQ(site->put_T(90), S_OK);
    ASSERT_EQ(site->put_Enabled(VARIANT_TRUE), S_OK);
    comrt::Bstr alias, name, devType;
    site->get_alias(alias.put());
    site->get_Name(name.put());
    site->get_devType(devType.put());
    double x = 0, y = 0, z = 0;
    telvaro::unitConverter().System2GUI(PAR_LEN_UNIT, 1.5, &x);
    telvaro::unitConverter().System2GUI(PAR_LEN_UNIT, -2, &y);
    site->get_Z(&z);
    // Z was not set above, so the site's own value is read and then converted in place like X and
    // Y. T is an angle and is expected unconverted, as 90.
    telvaro::unitConverter().System2GUI(PAR_LEN_UNIT, z, &z);
    // The expected numbers go through the grid's own formatter, so both sides are rounded alike.
    const auto number = [](double v) { return grids::FormatNumber(QString::number(v, 'g', 15)).toStdString(); };

    // Replaces the four-column layout from SetUp with the eight columns a site row needs.
    m_commander.Init(*m_grid, {"Alias", "Name", "X", "Y", "Z", "T", "Status", "Pre-Bond"}, {6, 10, 6, 6, 6, 6, 8, 6}, 0, 0);
    // The same site twice, first without and then with the pre-bond flag, so rows 1 and 2 may
    // differ only in column 7.
    grids::AddSiteRow(m_commander, site.get(), false);
    grids::AddSiteRow(m_commander, site.get(), true);
    ASSERT_EQ(grid().Rows(), 3);
    const std::vector<std::string> expected{alias.utf8(), name.utf8(), number(x), number(y), number(z), "90", "Enabled"};
    for (int32_t c = 0; c < int32_t(expected.size()); ++c) {
        EXPECT_EQ(grid().TextMatrix(1, c), expected[size_t(c)]) << c;
        EXPECT_EQ(grid().TextMatrix(2, c), expected[size_t(c)]) << c;
    }
    // Not asked for means a blank cell, which is different from the answer No in row 2.
    EXPECT_EQ(grid().TextMatrix(1, 7), "");
    EXPECT_EQ(grid().TextMatrix(2, 7), "No");

    // The checks below read row 1 again, so Init has to drop the two rows from before. The device
    // type takes column 1 here, which moves Name to 2 and X to 3.
    m_commander.Init(*m_grid, {"Alias", "Device", "Name", "X", "Y", "Z", "T", "Status"}, {6, 6, 10, 6, 6, 6, 6, 8}, 0, 0);
    grids::AddSiteRowWithDevType(m_commander, site.get());
    EXPECT_EQ(grid().TextMatrix(1, 0), alias.utf8());
    EXPECT_EQ(grid().TextMatrix(1, 1), devType.utf8());
    EXPECT_EQ(grid().TextMatrix(1, 2), name.utf8());
    EXPECT_EQ(grid().TextMatrix(1, 3), number(x));
    EXPECT_EQ(grid().TextMatrix(1, 6), "90");
    EXPECT_EQ(grid().TextMatrix(1, 7), "Enabled");
}
