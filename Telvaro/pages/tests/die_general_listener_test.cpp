// The die page's general grid bound to its listener: "Angle Calculation" never editable and
// forced to "Manual" off waffle packs, the computed maximum angle of a waffle die, and the
// die-size change state a size edit leaves for the shape update.

#include "die_listeners_fixture.h"

#include "pages/die_general_fg_listener.h"
#include "programming/select_dlg_form.h"

#include <cstdio>

namespace {

using namespace dielistenerstest;
using telvaro::kAngleCalculationRow;
using telvaro::kDieHeightRow;
using telvaro::kDieWidthRow;
using telvaro::kMaximumAngleRow;

class DiePageAcceptanceGeneral : public DieListenersTest {
protected:
    void TearDown() override
    {
        telvaro::resetDieShapChange();
        telvaro::AskShapeUpdate = false;
        DieListenersTest::TearDown();
    }
    // The die's general list in the general grid, the die as the page's edited die.
    void bindDie(IDie* die)
    {
        m_die = comrt::ComPtr<IDie>(die);
        m_list = general(die);
        m_listener.setEditedDieHook([this] { return m_die; });
        bind(kGeneralGrid, m_listener, m_list.get(), [this](IParams* list) { m_listener.SetParamList(list); });
    }
    std::string maxDieAngle()
    {
        double angle = -100.0;
        EXPECT_EQ(m_die->maxDieAngle(&angle), S_OK);
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", angle);
        return text;
    }
    // A waffle die whose pack's cavity is just larger than the die, so the die may turn by a
    // few degrees only.
    comrt::ComPtr<IDie> waffleDie(const char* name)
    {
        auto die = newDie(name, "Waffle", true);
        comrt::ComPtr<IDieCarrier> carrier;
        EXPECT_EQ(g_Bonder->getDieCarrierByName(comrt::Bstr(name).get(), carrier.put()), S_OK);
        if (carrier) {
            EXPECT_EQ(carrier->put_CavityLength(5.5), S_OK);
            EXPECT_EQ(carrier->put_CavityWidth(3.5), S_OK);
        }
        return die;
    }
    static bool noChangeRecorded()
    {
        return telvaro::DieWidthScale == 1.0 && telvaro::DieHeightScale == 1.0 && !telvaro::DispenseShapesResize &&
               !telvaro::StampingShapeResize && !telvaro::AskShapeUpdate;
    }
    static bool flagsSet()
    {
        return telvaro::DispenseShapesResize && telvaro::StampingShapeResize && telvaro::AskShapeUpdate;
    }

    telvaro::CDieGeneralFGListener m_listener;
    comrt::ComPtr<IDie> m_die;
    comrt::ComPtr<IParams> m_list;
};

// Catches an "Auto" angle kept on a die that no waffle pack holds, an editable
// "Angle Calculation" row, and a maximum angle locked while the operator must give it.
TEST_F(DiePageAcceptanceGeneral, OffWaffleAutoReadsManualAndMaximumAngleIsEditable)
{
    open(Preset::Standard);
    auto die = newDie("OnWafer", "Wafer");
    ASSERT_TRUE(die);
    put(general(die.get()).get(), kAngleCalculationRow, "Auto");
    bindDie(die.get());

    EXPECT_EQ(cell(kAngleCalculationRow), "Manual");
    EXPECT_EQ(valueOf(m_list.get(), kAngleCalculationRow), "Manual");
    EXPECT_TRUE(grey(kAngleCalculationRow));
    EXPECT_FALSE(opensEditor(kAngleCalculationRow));

    EXPECT_TRUE(white(kMaximumAngleRow));
    EXPECT_EQ(cell(kMaximumAngleRow), valueOf(m_list.get(), kMaximumAngleRow));
    type(kMaximumAngleRow, "12");
    EXPECT_EQ(std::stod(valueOf(m_list.get(), kMaximumAngleRow)), 12.0);
}

// Catches the computed angle not shown, shown unrounded, or left editable, and an editable
// "Angle Calculation" row on a waffle pack; and a "Manual" waffle die whose maximum angle
// cannot be given.
TEST_F(DiePageAcceptanceGeneral, WaffleDieShowsComputedAngleLockedWhileAuto)
{
    open(Preset::Standard);
    auto die = waffleDie("InWaffle");
    ASSERT_TRUE(die);
    put(general(die.get()).get(), kAngleCalculationRow, "Auto");
    bindDie(die.get());
    const std::string angle = maxDieAngle();
    ASSERT_GT(std::stod(angle), 0.0) << "the cavity lets the die turn a little";
    ASSERT_LT(std::stod(angle), 90.0);

    EXPECT_EQ(cell(kAngleCalculationRow), "Auto");
    EXPECT_EQ(cell(kMaximumAngleRow), angle);
    EXPECT_NE(cell(kMaximumAngleRow), valueOf(m_list.get(), kMaximumAngleRow)) << "the computed angle, not the set one";
    EXPECT_TRUE(grey(kMaximumAngleRow));
    EXPECT_FALSE(opensEditor(kMaximumAngleRow));
    EXPECT_FALSE(opensEditor(kAngleCalculationRow));

    // A size edit moves the computed angle with the die.
    type(kDieWidthRow, "5.2");
    const std::string moved = maxDieAngle();
    EXPECT_NE(moved, angle);
    EXPECT_EQ(cell(kMaximumAngleRow), moved);

    // "Manual" on the same pack: the set angle, editable.
    put(m_list.get(), kAngleCalculationRow, "Manual");
    refill(m_list.get(), [this](IParams* list) { m_listener.SetParamList(list); });
    EXPECT_EQ(cell(kAngleCalculationRow), "Manual");
    EXPECT_FALSE(opensEditor(kAngleCalculationRow));
    EXPECT_EQ(cell(kMaximumAngleRow), valueOf(m_list.get(), kMaximumAngleRow));
    EXPECT_TRUE(white(kMaximumAngleRow));
    EXPECT_TRUE(opensEditor(kMaximumAngleRow));

    // The grid never opens "Angle Calculation"; a value committed there all the same moves
    // the maximum angle row with it.
    for (const char* value : {"Auto", "Manual"}) {
        SCOPED_TRACE(value);
        model().setRowCol(row(kAngleCalculationRow), 2);
        model().setText(value);
        m_listener.OnDataChanged(model());
        EXPECT_EQ(valueOf(m_list.get(), kAngleCalculationRow), value);
        const bool calculated = std::string(value) == "Auto";
        EXPECT_EQ(cell(kMaximumAngleRow), calculated ? maxDieAngle() : valueOf(m_list.get(), kMaximumAngleRow));
        EXPECT_EQ(grey(kMaximumAngleRow), calculated);
        EXPECT_EQ(opensEditor(kMaximumAngleRow), !calculated);
    }
}

// Catches a scale taken from the wrong row, inverted, or taken from an old size below 1,
// and flags not set on a size edit of an existing die.
TEST_F(DiePageAcceptanceGeneral, SizeEditOfExistingDieRecordsScaleAndAsksForShapeUpdate)
{
    open(Preset::Standard);
    auto die = newDie("Sized", "Wafer");
    ASSERT_TRUE(die);
    bindDie(die.get());
    ASSERT_FALSE(m_screen->GetSelCreateDialog(0)->GetNewDie());

    struct Case {
        const char* name;
        const char* row;
        const char* from;
        const char* to;
        double width;   // expected scales afterwards
        double height;
    };
    const Case cases[] = {
        {"width 10 to 12", kDieWidthRow, "10", "12", 1.2, 1.0},
        {"height 4 to 2", kDieHeightRow, "4", "2", 1.0, 0.5},
        {"old width below 1: no scale", kDieWidthRow, "0.5", "2", 1.0, 1.0},
        {"old height 1.5 keeps its fraction", kDieHeightRow, "1.5", "3", 1.0, 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        type(c.row, c.from);
        telvaro::resetDieShapChange();
        telvaro::AskShapeUpdate = false;
        ASSERT_TRUE(noChangeRecorded());
        ASSERT_EQ(std::stod(cell(c.row)), std::stod(c.from));

        type(c.row, c.to);
        EXPECT_EQ(std::stod(cell(c.row)), std::stod(c.to));
        EXPECT_DOUBLE_EQ(telvaro::DieWidthScale, c.width);
        EXPECT_DOUBLE_EQ(telvaro::DieHeightScale, c.height);
        EXPECT_TRUE(flagsSet());
    }

    // A second width edit before the shapes are rescaled: the shapes are still sized for 10.
    type(kDieWidthRow, "10");
    telvaro::resetDieShapChange();
    type(kDieWidthRow, "12");
    type(kDieWidthRow, "15");
    EXPECT_DOUBLE_EQ(telvaro::DieWidthScale, 1.5);

    // Another row's edit records nothing.
    telvaro::resetDieShapChange();
    telvaro::AskShapeUpdate = false;
    type("Thickness", "0.7");
    EXPECT_TRUE(noChangeRecorded());
}

// Catches flags set by the first size edit of a die being created (its shapes are not made
// yet), and a creation mark that is never cleared, so later edits would record nothing.
TEST_F(DiePageAcceptanceGeneral, FirstSizeEditOfNewDieEndsCreationWithoutFlags)
{
    open(Preset::Standard);
    auto die = newDie("Created", "Wafer");
    ASSERT_TRUE(die);
    bindDie(die.get());
    auto* panel = m_screen->GetSelCreateDialog(0);
    panel->SetNewDie(true);

    type(kDieHeightRow, "4");
    EXPECT_FALSE(telvaro::DispenseShapesResize);
    EXPECT_FALSE(telvaro::StampingShapeResize);
    EXPECT_FALSE(telvaro::AskShapeUpdate);
    EXPECT_FALSE(panel->GetNewDie());

    type(kDieHeightRow, "6");
    EXPECT_TRUE(flagsSet());
    EXPECT_DOUBLE_EQ(telvaro::DieHeightScale, 1.5);
}

}  // namespace
