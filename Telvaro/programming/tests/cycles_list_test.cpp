// The bonding cycle list over a sequence the real controller builds on the simulated
// machine: the states of the rows, the run range marks, the start cycle written to the
// server's application, the run followed cycle by cycle, GoTo, and the search form.

#include "programming_aids_support.h"

#include "programming/aid_server.h"
#include "programming/ctl_cycles_list.h"
#include "programming/cycles_list.h"
#include "programming/frm_search.h"

#include "grids/flex_grid_view.h"
#include "shell/forms.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <memory>

namespace {

using aidstest::Bstr;
using aidstest::ComPtr;
using telvarotest::Preset;

int32_t countOf(ISetEnumeration* set)
{
    int32_t n = -1;
    EXPECT_EQ(set->get_Count(&n), S_OK);
    return n;
}

class CyclesFixture : public aidstest::AidsServerTest, protected aidstest::RecipeHelpers {
protected:
    void TearDown() override
    {
        m_control.reset();
        AidsServerTest::TearDown();
    }

    // Application "C": bond sites "B1".. on multi cell "MC" (site "S1") of single cell "SC"
    // with dice "D1".."D<dice>" (sites "A1".."A<dice>"), each dispensed then picked and
    // bonded: the controller builds 2 x dice cycles per bond site, the dispensing ones first.
    ComPtr<IApplication> recipe(int dice, int bondSites = 1)
    {
        std::vector<std::string> names;
        for (int i = 1; i <= dice; ++i) {
            const std::string name = "D" + std::to_string(i);
            ComPtr<IDie> d = die(name.c_str());
            put(list(d.get(), &IDie::get_CycleParList).get(), "Dispensing", "Enable");
            names.push_back(name);
        }
        ComPtr<ISC> sc = singleCell("SC", names);
        ComPtr<IMC> mc = multiCell("MC", {"SC"});
        editSite(sites(mc.get(), &IMC::get_SitesList).get(), 0,
                 [&](ISiteParameter& s) { ASSERT_EQ(s.put_alias(Bstr("S1").get()), S_OK); });
        ComPtr<ISiteParams> scSites = sites(sc.get(), &ISC::get_SitesList);
        for (int32_t i = 0; i < dice; ++i)
            editSite(scSites.get(), i, [&](ISiteParameter& s) {
                ASSERT_EQ(s.put_alias(Bstr("A" + std::to_string(i + 1)).get()), S_OK);
                ASSERT_EQ(s.put_X(0.5 * (i + 1)), S_OK);
                ASSERT_EQ(s.put_Y(0.25 * (i + 1)), S_OK);
            });
        ComPtr<IApplication> app = application("C");
        for (int b = 0; b < bondSites; ++b)
            EXPECT_EQ(app->addBondSite(Bstr("MC").get()), S_OK);
        EXPECT_EQ(app->Save(), S_OK);
        for (int b = 0; b < bondSites; ++b)
            editSite(sites(app.get(), &IApplication::get_BondSites).get(), b, [&](ISiteParameter& s) {
                ASSERT_EQ(s.put_alias(Bstr("B" + std::to_string(b + 1)).get()), S_OK);
                ASSERT_EQ(s.put_X(10 * (b + 1)), S_OK);
                ASSERT_EQ(s.put_Y(20), S_OK);
            });
        ComPtr<IParams> general = list(app.get(), &IApplication::get_GeneralParList);
        put(general.get(), "Dispense Cycle", "Dispense Segment, then Pick & Bond");
        put(general.get(), "Dispense Segment Size", std::to_string(dice));
        EXPECT_EQ(g_AppController->setCurrentApplication(Bstr("C").get()), S_OK);
        build();
        return app;
    }
    void build()
    {
        VARIANT_BOOL built = VARIANT_FALSE;
        ASSERT_EQ(g_AppController->BuildCycleSequence(&built), S_OK);
        ASSERT_NE(built, VARIANT_FALSE);
    }
    // Used bond material: the substrate's load stores the sequence, and a run started at
    // cycle done removes the cycles before it (the run then waits for its material).
    void usedMaterial(int32_t done)
    {
        ASSERT_EQ(g_AppController->loadSubstrate(), S_OK);
        ASSERT_EQ(g_AppController->Wt(60000), S_OK);
        ASSERT_EQ(current()->put_UseNewBondMaterial(VARIANT_FALSE), S_OK);
        ASSERT_EQ(current()->put_FirstBondingCycleIdx(done), S_OK);
        ASSERT_EQ(g_AppController->run(), S_OK);
        ASSERT_EQ(g_AppController->Wt(60000), S_OK);
        telvarotest::runFor(std::chrono::milliseconds(300));  // the run's events go by
        ASSERT_EQ(current()->put_UseNewBondMaterial(VARIANT_FALSE), S_OK);
        ASSERT_EQ(current()->put_LastBondingCycleIdx(0), S_OK);
    }
    ComPtr<ICycle> fullCycle(int32_t i)
    {
        ComPtr<ICCyclesList> full;
        EXPECT_EQ(g_AppController->getCyclesFullList(full.put()), S_OK);
        comrt::Variant v;
        EXPECT_EQ(full->Item(*comrt::Variant::i4(i), v.put()), S_OK);
        return comrt::queryInterface<ICycle>(v->pdispVal);
    }
    ComPtr<ICycle> bondingCycle(int32_t i)
    {
        comrt::Variant v;
        EXPECT_EQ(bonding()->Item(*comrt::Variant::i4(i), v.put()), S_OK);
        return comrt::queryInterface<ICycle>(v->pdispVal);
    }
    static bool enabled(ICycle* c)
    {
        VARIANT_BOOL on = VARIANT_FALSE;
        EXPECT_EQ(c->get_Enable(&on), S_OK);
        return on != VARIANT_FALSE;
    }
    int32_t appValue(HRESULT (IApplication::*get)(int32_t*))
    {
        int32_t v = -99;
        EXPECT_EQ((current().get()->*get)(&v), S_OK);
        return v;
    }
    ComPtr<IApplication> current()
    {
        ComPtr<IApplication> app;
        EXPECT_EQ(g_AppController->get_Application(app.put()), S_OK);
        return app;
    }
    ComPtr<ISetEnumeration> bonding()
    {
        ComPtr<ISetEnumeration> set;
        EXPECT_EQ(current()->get_BondingCycles(set.put()), S_OK);
        return set;
    }

    telvaro::ctlCyclesList& control()
    {
        if (!m_control) m_control = std::make_unique<telvaro::ctlCyclesList>();
        return *m_control;
    }
    telvaro::CyclesList& cycles() { return control().list(); }
    grids::FlexGridModel& grid() { return control().grid(); }
    uint32_t data(int32_t row) { return uint32_t(grid().RowData(row)); }

    // The row states as letters: c completed, u uncompleted, w unused (or never coloured).
    std::string states()
    {
        std::string out;
        for (int32_t row = 1; row < grid().Rows(); ++row) {
            const uint32_t d = data(row);
            out += d == telvaro::kCycleCompleted ? 'c' : d == telvaro::kCycleUncompleted ? 'u' : 'w';
        }
        return out;
    }
    // A mouse press on a data cell of the grid with the keys held.
    void press(int32_t row, bool shift = false, bool ctrl = false)
    {
        grid().setRowCol(row, 1);
        grid().setMouseCell(row, 1);
        cycles().press(row, shift, ctrl);
    }
    void clickButton(const char* name) { control().findChild<QPushButton*>(name)->click(); }
    std::unique_ptr<telvaro::ctlCyclesList> m_control;
};

using ProgrammingAidsAcceptanceCycleList = CyclesFixture;

TEST_F(ProgrammingAidsAcceptanceCycleList, RowStatesOfUsedAndNewMaterial)
{
    // Catches completed rows counted from the wrong cycle, the arrow elsewhere than the
    // first cycle to bond, new material showing completed rows, a disabled cycle painted
    // on its neighbour, a second Init that rebuilds, and a cut list left coloured.
    start(Preset::Standard);
    recipe(5);
    usedMaterial(3);
    ASSERT_EQ(countOf(bonding().get()), 7);

    control().Init(g_AppController.get(), false);
    ASSERT_EQ(grid().Rows(), 11);
    EXPECT_EQ(grid().TextMatrix(0, 1), "Cycle");
    EXPECT_EQ(grid().TextMatrix(1, 1), "1");
    EXPECT_EQ(grid().TextMatrix(1, 2), "B1 : MC");
    EXPECT_EQ(grid().TextMatrix(1, 3), "S1 : SC");
    EXPECT_EQ(grid().TextMatrix(1, 4), "A1 : D1");
    EXPECT_EQ(grid().TextMatrix(1, 5), "Dispensing");
    EXPECT_EQ(grid().TextMatrix(10, 5), "Pick&Bond");
    EXPECT_EQ(states(), "cccuuuuuuu");
    EXPECT_EQ(grid().cellBackColor(2, 3), telvaro::kCycleCompleted);
    EXPECT_EQ(cycles().arrowRow(), 4);
    cycles().mouseOver(2);
    EXPECT_EQ(cycles().toolTip().toStdString(), "completed site");
    cycles().mouseOver(4);
    EXPECT_EQ(cycles().toolTip().toStdString(), "uncompleted site");

    // A second Init without Reinit changes no row, whatever the material.
    control().Init(g_AppController.get(), true);
    EXPECT_EQ(states(), "cccuuuuuuu");
    EXPECT_EQ(cycles().arrowRow(), 4);

    control().Reinit();
    control().Init(g_AppController.get(), true);
    EXPECT_EQ(states(), "uuuuuuuuuu");
    EXPECT_EQ(cycles().arrowRow(), 1);

    // Bonding cycle 2 (full-list row 6) disabled: its own row is white.
    ASSERT_EQ(bondingCycle(2)->put_Enable(VARIANT_FALSE), S_OK);
    control().Reinit();
    control().Init(g_AppController.get(), false);
    EXPECT_EQ(states(), "cccuuwuuuu");

    // A cycle whose bond site index is beyond the bond sites cuts the list there.
    ComPtr<IApplication> app = current();
    ASSERT_EQ(app->addBondSite(Bstr("MC").get()), S_OK);
    ASSERT_EQ(app->Save(), S_OK);
    build();
    ComPtr<ISiteParams> bondSites = sites(app.get(), &IApplication::get_BondSites);
    ASSERT_EQ(bondSites->Remove(1), S_OK);
    ASSERT_EQ(bondSites->Save(), S_OK);
    control().Reinit();
    control().Init(g_AppController.get(), false);
    EXPECT_GT(grid().Rows(), 1);
    EXPECT_LT(grid().Rows(), 21);
    EXPECT_EQ(states(), std::string(size_t(grid().Rows() - 1), 'w'));
    EXPECT_EQ(cycles().arrowRow(), -1);
}

using ProgrammingAidsAcceptanceRunRange = CyclesFixture;

TEST_F(ProgrammingAidsAcceptanceRunRange, MarksStartCycleNextAndGoTo)
{
    // Catches marks that leave other rows marked, Shift that skips the gap, start and end
    // indexes counted off by one, the enable flags not reaching the cycles, Next past the
    // last row, and a GoTo to another site or with another theta.
    start(Preset::Standard);
    recipe(5);
    control().Init(g_AppController.get(), true);
    ASSERT_EQ(states(), "uuuuuuuuuu");

    clickButton("cmdLast");
    EXPECT_EQ(states(), "wwwwwwwwww");
    press(5);
    EXPECT_EQ(states(), "wwwwuwwwww");
    EXPECT_TRUE(enabled(fullCycle(4).get()));
    EXPECT_FALSE(enabled(fullCycle(3).get()));
    press(5);
    EXPECT_EQ(states(), "wwwwwwwwww");
    EXPECT_FALSE(enabled(fullCycle(4).get()));

    press(5);
    press(9, true);
    EXPECT_EQ(states(), "wwwwuuuuuw");
    press(2, false, true);
    EXPECT_EQ(states(), "wuwwuuuuuw") << "Ctrl adds a row";

    clickButton("cmdStart");
    EXPECT_EQ(states(), "uuuuuuuuuu");

    // Rows 4 to 7 of 10 with new material: the run ends 3 rows early and starts at index 3.
    clickButton("cmdLast");
    press(4);
    press(7, true);
    ASSERT_EQ(states(), "wwwuuuuwww");
    control().GetBondMaterialUsedFlag = [] { return true; };
    control().SetStartCycle();
    EXPECT_EQ(appValue(&IApplication::get_LastBondingCycleIdx), 3);
    EXPECT_EQ(appValue(&IApplication::get_FirstBondingCycleIdx), 3);

    // Next on the last row does nothing; GoTo moves to the row's site keeping theta.
    std::vector<telvaro::aids::HeadMove> moves;
    telvaro::aids::headMoveWatch() = [&](const telvaro::aids::HeadMove& m) { moves.push_back(m); };
    cycles().SelectRow(10);
    clickButton("cmdNext");
    EXPECT_EQ(cycles().arrowRow(), 10);
    EXPECT_TRUE(moves.empty());
    cycles().SelectRow(3);
    ComPtr<IAxis> theta;
    ASSERT_EQ(g_BHead->get_CurrentTAxis(theta.put()), S_OK);
    double t = -1;
    ASSERT_EQ(theta->get_curPos(&t), S_OK);
    clickButton("cmdGoTo");
    telvaro::aids::headMoveWatch() = {};
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_NEAR(moves[0].x, 10 + 0 + 1.5, 1e-9) << "bond site + multi-cell site + site A3";
    EXPECT_NEAR(moves[0].y, 20 + 0 + 0.75, 1e-9);
    EXPECT_NEAR(moves[0].t, t, 1e-9);
    EXPECT_EQ(moves[0].type, MVT_BOND_SITE);
    EXPECT_EQ(moves[0].hint, JMH_Y_HEAD_CENTER);
}

TEST_F(ProgrammingAidsAcceptanceRunRange, RunFollowingAndApplicationStopped)
{
    // Catches completed rows counted with the disabled cycles, the arrow on the first
    // bonding cycle instead of the first enabled one, and a stop that switches material
    // whatever is left.
    start(Preset::Standard);
    recipe(5);
    usedMaterial(4);
    ASSERT_EQ(countOf(bonding().get()), 6);
    control().Init(g_AppController.get(), false);
    ASSERT_EQ(bondingCycle(0)->put_Enable(VARIANT_FALSE), S_OK);
    ASSERT_EQ(bondingCycle(1)->put_Enable(VARIANT_FALSE), S_OK);
    control().StartNewSycle();
    EXPECT_EQ(states().substr(0, 6), "cccccc");
    EXPECT_EQ(cycles().arrowRow(), 7) << "bonding cycle 2 is full-list cycle 6";

    // A stop with another number of cycles left than the trail only enables the controls.
    ASSERT_EQ(g_AppController->_fireEvent(6), S_OK);  // ApplicationStarted
    ASSERT_TRUE(telvarotest::waitUntil([&] { return !telvaro::controlEnabled(control().findChild<QPushButton*>("cmdGoTo")); }));
    const std::string before = states();
    ASSERT_EQ(g_AppController->_fireEvent(7), S_OK);  // ApplicationStopped
    ASSERT_TRUE(telvarotest::waitUntil([&] { return telvaro::controlEnabled(control().findChild<QPushButton*>("cmdGoTo")); }));
    EXPECT_EQ(states(), before);
    EXPECT_FALSE(cycles().newMaterial());

    // As many cycles left as the trail: the material is used up.
    ASSERT_EQ(current()->put_LastBondingCycleIdx(6), S_OK);
    control().Init(g_AppController.get(), false);
    ASSERT_EQ(cycles().trailCount(), 6);
    ASSERT_EQ(g_AppController->_fireEvent(7), S_OK);
    ASSERT_TRUE(telvarotest::waitUntil([&] { return cycles().newMaterial(); }));
    VARIANT_BOOL useNew = VARIANT_FALSE;
    ASSERT_EQ(current()->get_UseNewBondMaterial(&useNew), S_OK);
    EXPECT_NE(useNew, VARIANT_FALSE);
    EXPECT_EQ(states(), "uuuuuuuuuu");
    EXPECT_EQ(cycles().arrowRow(), 1);
}

using ProgrammingAidsAcceptanceSearch = CyclesFixture;

TEST_F(ProgrammingAidsAcceptanceSearch, FindNextUpDownAliasNameAndTypeAhead)
{
    // Catches a pattern compared as a number, both halves of a site text compared, Down
    // that does not step on, Up that wraps round, and typing that keeps a text no entry
    // continues.
    start(Preset::Standard);
    recipe(5);
    control().Init(g_AppController.get(), true);
    telvaro::frmSearch form;
    form.Init(&grid());
    QObject::connect(&form, &telvaro::frmSearch::SelectItem, &form, [&](int32_t& row) { cycles().SelectRow(row); });
    auto* object = form.findChild<QComboBox*>("cmbObject");
    auto* pattern = form.findChild<QComboBox*>("cmbSearch");
    const auto choose = [&](int kind) {
        object->setCurrentIndex(kind);
        emit object->activated(kind);
    };
    const auto find = [&](const char* text) {
        pattern->setEditText(QString::fromUtf8(text));
        form.findChild<QPushButton*>("cmdFind")->click();
        return cycles().arrowRow();
    };

    choose(0);
    EXPECT_EQ(find("3"), 3);
    EXPECT_EQ(find("03"), 3) << "nothing found: the arrow stays";

    choose(1);
    EXPECT_EQ(pattern->count(), 1);
    EXPECT_EQ(pattern->itemText(0).toStdString(), "B1");
    form.Init(&grid());
    cycles().SelectRow(1);
    EXPECT_EQ(find("MC"), 1) << "by alias the name does not match";
    form.findChild<QRadioButton*>("optSearch1")->click();
    EXPECT_EQ(pattern->itemText(0).toStdString(), "MC");

    form.findChild<QRadioButton*>("optSearch0")->click();
    choose(3);
    form.Init(&grid());
    EXPECT_EQ(find("A2"), 2);
    EXPECT_EQ(find("A2"), 7) << "Down steps to the next match";
    EXPECT_EQ(find("A2"), 7) << "after the last match nothing happens";

    form.findChild<QRadioButton*>("optDirection0")->click();
    cycles().SelectRow(1);
    EXPECT_EQ(find("A1"), 1) << "Up from row 1 finds nothing";
    cycles().SelectRow(9);
    EXPECT_EQ(find("A2"), 7);

    // Type-ahead: "a" completes to the first entry; "z" continues none and beeps.
    QLineEdit* edit = pattern->lineEdit();
    edit->clear();
    const auto type = [&](Qt::Key key, const QString& text) {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(edit, &down);
    };
    type(Qt::Key_A, QStringLiteral("a"));
    EXPECT_EQ(edit->text().toStdString(), "A1");
    EXPECT_EQ(edit->selectedText().toStdString(), "1");
    const int beeps = form.beeps();
    type(Qt::Key_Z, QStringLiteral("z"));
    EXPECT_EQ(form.beeps(), beeps + 1);
    EXPECT_EQ(edit->text().toStdString(), "A1");
}

TEST_F(ProgrammingAidsAcceptanceSearch, SearchButtonOpensTheFormOverTheList)
{
    // Catches a search form that is not modal over the list or reports to nobody.
    start(Preset::Standard);
    recipe(5);
    control().Init(g_AppController.get(), true);
    script().expectDialog("frmSearch", [](QDialog& dialog) {
        auto* object = dialog.findChild<QComboBox*>("cmbObject");
        object->setCurrentIndex(0);
        emit object->activated(0);
        dialog.findChild<QComboBox*>("cmbSearch")->setEditText("6");
        dialog.findChild<QPushButton*>("cmdFind")->click();
        dialog.findChild<QPushButton*>("cmdCancel")->click();
        return int(QDialog::Rejected);
    });
    clickButton("cmdSearch");
    EXPECT_EQ(cycles().arrowRow(), 6);
}

}  // namespace
