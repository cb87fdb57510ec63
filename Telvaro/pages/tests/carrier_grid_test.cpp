// The die carrier grid on the standard machine's server: the carriers a die may copy from,
// showing a carrier, the waffle copy that never leaves a die without its carrier, and the
// carrier the rest of the program reads.

#include "mcell_page_fixture.h"

#include "grids/ctl_flex_grid.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace pagestest;
namespace carrier = telvaro::mdlFGCarrier;

constexpr const char* kColumns = "Number of Columns";

class CarrierGridTest : public PageTest {
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        carrier::InitCarrierGrid();
    }

    grids::FlexGridModel& grid() { return screen().GetDieFlexGrid(1)->FlexGrid(); }

    // A die with its carrier; kind empty: the new die's own.
    static comrt::ComPtr<IDie> addDie(const QString& name, const QString& kind = {})
    {
        EXPECT_EQ(g_Bonder->addNewDie(bstr(name).get()), S_OK);
        comrt::ComPtr<IDie> die;
        EXPECT_EQ(g_Bonder->getDieByName(bstr(name).get(), die.put()), S_OK);
        if (!die) return die;
        if (!kind.isEmpty()) {
            comrt::ComPtr<IParams> list;
            EXPECT_EQ(die->get_GeneralParList(list.put()), S_OK);
            setParameter(list.get(), "Get Die From", kind);
        }
        EXPECT_EQ(g_Bonder->addNewDieCarrier(bstr(name).get()), S_OK);
        return die;
    }
    static comrt::ComPtr<IDieCarrier> carrierNamed(const QString& name)
    {
        comrt::ComPtr<IDieCarrier> c;
        EXPECT_EQ(g_Bonder->getDieCarrierByName(bstr(name).get(), c.put()), S_OK);
        return c;
    }
    static comrt::ComPtr<IParams> listOf(IDieCarrier* c)
    {
        comrt::ComPtr<IParams> list;
        EXPECT_EQ(c->get_GeneralParList(list.put()), S_OK);
        return list;
    }
    // The stored number of columns of a carrier, read afresh from the server.
    static QString columnsOf(const QString& name)
    {
        const auto c = carrierNamed(name);
        return c ? parameter(listOf(c.get()).get(), kColumns) : QStringLiteral("<no carrier>");
    }
    static void storeColumns(const QString& name, const char* value)
    {
        const auto c = carrierNamed(name);
        ASSERT_TRUE(c) << name.toStdString();
        setParameter(listOf(c.get()).get(), kColumns, value);
        ASSERT_EQ(c->Save(), S_OK);
    }
    // The value cell of the grid row of a parameter.
    QString shown(const char* name)
    {
        for (int32_t r = 1; r < grid().Rows(); ++r)
            if (grid().TextMatrix(r, 1) == name) return QString::fromStdString(grid().TextMatrix(r, 2));
        return QStringLiteral("<no row>");
    }
    std::vector<std::string> cells()
    {
        std::vector<std::string> out;
        for (int32_t r = 0; r < grid().Rows(); ++r)
            for (int32_t c = 0; c < grid().Cols(); ++c) out.push_back(grid().TextMatrix(r, c));
        return out;
    }
};

using DiePageAcceptanceCarrierNames = CarrierGridTest;

// Catches the die's own carrier offered as a source, another kind's carriers offered, or an
// empty list where the waffle combo needs its one empty item.
TEST_F(DiePageAcceptanceCarrierNames, OtherCarriersOfTheDiesKindInTheServersOrder)
{
    struct Case {
        const char* name;
        QString kind;
        QStringList others;  // dice (and carriers) of the kind made before the die
        QString die;
        QStringList expected;
    };
    const Case cases[] = {
        {"only carrier of its kind", "Gel Pack", {}, "Solo", {QString()}},
        {"two others of its kind", "Waffle", {"A", "B"}, "D1", {"A", "B"}},
    };
    addDie("W", "Wafer");  // another kind
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& other : c.others) addDie(other, c.kind);
        const auto die = addDie(c.die, c.kind);
        ASSERT_TRUE(die);
        int32_t ofKind = 0;
        ASSERT_EQ(g_Bonder->get_DieCarrierNumberOfType(die.get(), &ofKind), S_OK);
        ASSERT_EQ(ofKind, c.others.size() + 1) << "no other carrier of the kind in the database";
        EXPECT_EQ(carrier::GetCarrierNames(die.get()), c.expected);
    }
}

using DiePageAcceptanceCarrierShow = CarrierGridTest;

// Catches an unknown name that empties or changes the grid, or leaves the previous carrier
// as the current one; and a removal that keeps the carrier current.
TEST_F(DiePageAcceptanceCarrierShow, UnknownNameLeavesTheGridAndClearsTheCurrentCarrier)
{
    addDie("D1");
    addDie("D2");
    storeColumns("D1", "4");
    carrier::ShowCarrier("D1");
    ASSERT_TRUE(carrier::GetCurrentCarrier());
    EXPECT_EQ(nameOf(carrier::GetCurrentCarrier().get()), "D1");
    ASSERT_EQ(shown(kColumns), "4");
    const auto before = cells();

    carrier::ShowCarrier("nothing");
    EXPECT_FALSE(carrier::GetCurrentCarrier());
    EXPECT_EQ(cells(), before);

    carrier::ShowCarrier("D1");
    carrier::RemoveCarrier("");
    EXPECT_TRUE(carrier::GetCurrentCarrier());
    carrier::RemoveCarrier("D2");
    EXPECT_FALSE(carrier::GetCurrentCarrier()) << "any removal clears the current carrier";
    EXPECT_TRUE(carrierNamed("D1"));
    EXPECT_FALSE(carrierNamed("D2"));
}

// Catches an undo that keeps the unsaved edit or a save that stores nothing.
TEST_F(DiePageAcceptanceCarrierShow, SaveStoresAndUndoDropsTheEdits)
{
    addDie("D1");
    storeColumns("D1", "4");
    carrier::ShowCarrier("D1");
    setParameter(listOf(carrier::GetCurrentCarrier().get()).get(), kColumns, "6");
    carrier::UndoCarrier("D1");
    EXPECT_EQ(shown(kColumns), "4");
    EXPECT_EQ(columnsOf("D1"), "4");

    setParameter(listOf(carrier::GetCurrentCarrier().get()).get(), kColumns, "6");
    carrier::SaveCarrier("");
    carrier::UndoCarrier("D1");
    EXPECT_EQ(shown(kColumns), "6");

    // The undo re-reads the carrier shown and then shows the one it is given.
    addDie("D2");
    storeColumns("D2", "9");
    const auto d1 = carrier::GetCurrentCarrier();
    setParameter(listOf(d1.get()).get(), kColumns, "5");
    carrier::UndoCarrier("D2");
    EXPECT_EQ(parameter(listOf(d1.get()).get(), kColumns), "6") << "D1 re-read";
    ASSERT_TRUE(carrier::GetCurrentCarrier());
    EXPECT_EQ(nameOf(carrier::GetCurrentCarrier().get()), "D2");
    EXPECT_EQ(shown(kColumns), "9");
}

// Catches a carrier made for an empty name, a new carrier or copy that is not the current
// one, a grid filled by a creation, and a re-initialised grid that forgets the current
// carrier or keeps its rows.
TEST_F(DiePageAcceptanceCarrierShow, CreationsMakeTheCurrentCarrierWithoutShowingIt)
{
    addDie("D1");
    storeColumns("D1", "4");
    carrier::ShowCarrier("D1");
    const auto before = cells();

    carrier::CreateCarrier("");
    carrier::CreateCarrierFrom("", "N");
    carrier::CreateCarrierFrom("D1", "");
    EXPECT_FALSE(carrierNamed(""));
    EXPECT_FALSE(carrierNamed("N"));
    ASSERT_TRUE(carrier::GetCurrentCarrier());
    EXPECT_EQ(nameOf(carrier::GetCurrentCarrier().get()), "D1");

    for (const char* die : {"N1", "N2"})  // dice of the new carriers' names, no carriers yet
        ASSERT_EQ(g_Bonder->addNewDie(bstr(die).get()), S_OK);
    carrier::CreateCarrier("N1");
    ASSERT_TRUE(carrier::GetCurrentCarrier());
    EXPECT_EQ(nameOf(carrier::GetCurrentCarrier().get()), "N1");
    EXPECT_TRUE(carrierNamed("N1"));
    carrier::CreateCarrierFrom("D1", "N2");
    ASSERT_TRUE(carrier::GetCurrentCarrier());
    EXPECT_EQ(nameOf(carrier::GetCurrentCarrier().get()), "N2");
    EXPECT_EQ(columnsOf("N2"), "4");
    EXPECT_EQ(cells(), before) << "still the carrier shown before";

    carrier::InitCarrierGrid();
    EXPECT_EQ(grid().Rows(), 1);
    ASSERT_TRUE(carrier::GetCurrentCarrier());
    EXPECT_EQ(nameOf(carrier::GetCurrentCarrier().get()), "N2");
}

using DiePageAcceptanceCarrierCopy = CarrierGridTest;

// Catches a copy that keeps the target's own values, and a failed copy that leaves the die
// without its carrier (the target removed before the source was found or accepted).
TEST_F(DiePageAcceptanceCarrierCopy, WaffleCopyReplacesTheTargetOnlyWhenItCan)
{
    struct Case {
        const char* name;
        QString source;
        QString target;
        std::function<void(const QString& source)> before;  // on the server before the copy
        const char* error;  // part of the error box's text; empty: none
        QString columns;    // the target's number of columns afterwards
    };
    const Case cases[] = {
        {"copy of the source", "A1", "D1", [](const QString&) {}, "", "7"},
        {"source removed before the copy", "A2", "D2",
         [](const QString& source) { ASSERT_EQ(g_Bonder->removeDieCarrier(bstr(source).get()), S_OK); },
         "The die carrier A2 does not exist", "3"},
        {"source of another kind", "A3", "D3",
         [](const QString& source) {
             comrt::ComPtr<IDie> die;
             ASSERT_EQ(g_Bonder->getDieByName(bstr(source).get(), die.put()), S_OK);
             comrt::ComPtr<IParams> list;
             ASSERT_EQ(die->get_GeneralParList(list.put()), S_OK);
             setParameter(list.get(), "Get Die From", "Wafer");
             ASSERT_EQ(g_Bonder->addNewDieCarrier(bstr(source).get()), S_OK);
             DIE_CARRIERS_TYPE kind = DIE_CARRIER_WAFFLE;
             ASSERT_EQ(carrierNamed(source)->get_Type(&kind), S_OK);
             ASSERT_EQ(kind, DIE_CARRIER_WAFER);
         },
         "is not of the carrier kind of the die D3", "3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        addDie(c.source);
        addDie(c.target);
        storeColumns(c.source, "7");
        storeColumns(c.target, "3");
        carrier::ShowCarrier(c.target);
        c.before(c.source);
        if (*c.error) script().expectMessage(c.error, telvaro::MsgAnswer::Ok);

        carrier::CopyWaffle(c.source, c.target);
        EXPECT_TRUE(script().finished());
        EXPECT_EQ(columnsOf(c.target), c.columns);
        ASSERT_TRUE(carrier::GetCurrentCarrier());
        EXPECT_EQ(nameOf(carrier::GetCurrentCarrier().get()), c.target);
        EXPECT_EQ(parameter(listOf(carrier::GetCurrentCarrier().get()).get(), kColumns), c.columns);
        EXPECT_EQ(shown(kColumns), c.columns);
    }

    carrier::CopyWaffle("D1", "D1");
    EXPECT_EQ(columnsOf("D1"), "7") << "a copy onto itself keeps the carrier";
}

}  // namespace
