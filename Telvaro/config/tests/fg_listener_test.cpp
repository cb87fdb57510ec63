// The parameter-list listener and its shared steps on the real server's lists: rows mapped
// onto parameters (nested lists of alternatives included), editors opened and edits
// written, the binding rules and the change rules, with the other screens' grids held by a
// hooks object of the test.

#include "config_fixture.h"

#include "config/fg_listener.h"
#include "config/listener_hooks.h"
#include "grids/ctl_flex_grid.h"
#include "grids/fg_listener_steps.h"
#include "grids/flex_grid_commander.h"
#include "grids/flex_grid_list_editor.h"
#include "grids/flex_grid_model.h"
#include "grids/flex_grid_text_editor.h"
#include "grids/flex_grid_view.h"
#include "grids/param_grid_fill.h"
#include "shell/globals.h"

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"
#include "comrt/variant.h"

#include <QAbstractItemView>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using grids::ctlFlexGrid;
using grids::FlexGridModel;

// The checks are EXPECTs because an ASSERT needs a function that returns void. A name the list
// lacks is therefore recorded as a failure and comes back as a null pointer, and a caller that
// goes on to use the result has to test it first, as put and valueOf do.
comrt::ComPtr<IParameter> par(IParams* list, const char* name)
{
    comrt::ComPtr<IParameter> p;
    EXPECT_EQ(list->Find(comrt::Bstr(name).get(), p.put()), S_OK) << name;
    EXPECT_TRUE(p) << name;
    return p;
}

std::string valueOf(IParameter* p)
{
    comrt::Bstr v;
    EXPECT_EQ(p->get_Val(v.put()), S_OK);
    return v.utf8();
}

// A missing parameter yields a marker text instead of a null dereference, so the comparison in the
// test fails with something readable beside the failure already recorded by par.
std::string valueOf(IParams* list, const char* name)
{
    auto p = par(list, name);
    return p ? valueOf(p.get()) : std::string("<missing>");
}

// The value is read back and compared as text, so a value the server refuses or respells stops
// here and not in a later check that rests on it. An ASSERT leaves only this function: the calling
// test carries on with the failure recorded.
void put(IParams* list, const char* name, const char* value)
{
    auto p = par(list, name);
    ASSERT_TRUE(p);
    ASSERT_EQ(p->put_Val(comrt::Bstr(value).get()), S_OK);
    ASSERT_EQ(valueOf(p.get()), value) << name << " takes " << value;
}

// A failed lookup reads as "not disabled" because the flag starts at VARIANT_FALSE, but the EXPECT
// has marked the test as failed by then. The flag is compared with VARIANT_FALSE since the COM
// true value is -1, not 1.
bool disabled(IParams* list, const char* name)
{
    auto p = par(list, name);
    VARIANT_BOOL flag = VARIANT_FALSE;
    EXPECT_TRUE(p && p->get_Disable(&flag) == S_OK);
    return flag != VARIANT_FALSE;
}

void setDisabled(IParams* list, const char* name, bool value)
{
    auto p = par(list, name);
    ASSERT_TRUE(p);
    ASSERT_EQ(p->put_Disable(value ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
}

// The list hands its items out as variants holding a plain IUnknown, so the parameter interface
// has to be queried for. The index counts from 0, while grid rows count from 1 below the header:
// in a plain list, item 0 stands in row 1.
comrt::ComPtr<IParameter> itemOf(IParams* list, int32_t index)
{
    comrt::Variant item;
    EXPECT_EQ(list->Item(index, item.put()), S_OK);
    return comrt::queryInterface<IParameter>(item.get()->punkVal);
}

// The same call serves both levels of a nested list. On the outer parameter it gives the list of
// alternatives, and on one alternative it gives that alternative's own parameters.
comrt::ComPtr<IParams> subListOf(IParameter* p)
{
    comrt::ComPtr<IParams> list;
    EXPECT_EQ(p->get_ParListVal(list.put()), S_OK);
    return list;
}

// The count starts at 0, so after a failed call the loops that run up to it do nothing.
int32_t countOf(IParams* list)
{
    int32_t n = 0;
    EXPECT_EQ(list->Count(&n), S_OK);
    return n;
}

// Finds the first item whose name matches exactly, letter case included, and gives its 0-based
// position in the list, not its grid row. A name that is not there gives -1, which callers rule
// out before they do arithmetic with the result.
int32_t indexOf(IParams* list, const char* name)
{
    for (int32_t i = 0; i < countOf(list); ++i)
        if (grids::parameterName(itemOf(list, i).get()) == name) return i;
    return -1;
}

// The other screens' grids as the test holds them, and what reached the other hooks.
struct TestHooks : telvaro::ListenerHooks {
    // Keyed by the grid index the listener asks for. The pointers are borrowed: the controls are
    // children of the test window, which deletes them.
    std::map<int, ctlFlexGrid*> die, machine, app;
    // Null until a test sets it, which stands for no application being open on its page.
    comrt::ComPtr<IApplication> editedApp;
    ctlFlexGrid* singleCell = nullptr;
    QString wps;
    bool client = false;
    // Runs inside RefreshRunParams, so a test can re-read and rebind the list while the listener
    // is still handling the edit that led to the call.
    std::function<void()> refresh;
    // Holds the calls in order with their arguments written out. Tests compare the whole vector,
    // so a missing, extra or reordered call fails, not just a wrong argument.
    std::vector<std::string> calls;

    // The count test comes before the subscript because operator[] on a map would insert a null
    // entry for an unknown index. An unregistered grid is reported as null, and the maps keep just
    // what the test put in.
    ctlFlexGrid* GetDieFlexGrid(int16_t index) override { return die.count(index) ? die[index] : nullptr; }
    ctlFlexGrid* GetAppFlexGrid(int16_t index) override { return app.count(index) ? app[index] : nullptr; }
    comrt::ComPtr<IApplication> GetEditedApp() override { return editedApp; }
    ctlFlexGrid* GetSCellFlexGrid(int16_t index) override { return index == 0 ? singleCell : nullptr; }
    ctlFlexGrid* FlexGridControl(int16_t index) override { return machine.count(index) ? machine[index] : nullptr; }
    QString getWPS() override { return wps; }
    bool ClientConnected() override { return client; }
    // The call is recorded before the test's callback runs, so it is counted even if the callback
    // fails an assertion.
    void RefreshRunParams() override
    {
        calls.push_back("RefreshRunParams");
        if (refresh) refresh();
    }
    void BarcodeTestUpdate(bool enabled) override { calls.push_back(std::string("BarcodeTestUpdate ") + (enabled ? "1" : "0")); }
    void UpdateInitWCmnu(bool enabled) override { calls.push_back(std::string("UpdateInitWCmnu ") + (enabled ? "1" : "0")); }
    void updateSelectedTab() override { calls.push_back("updateSelectedTab"); }
    void SetMoveSlotsButtonsEnable(bool enabled) override
    {
        calls.push_back(std::string("SetMoveSlotsButtonsEnable ") + (enabled ? "1" : "0"));
    }
};


// Each test calls start() first and then fetches its lists from the server. Most bind a list to
// the main grid, act on the cells with click, type or choose, and compare the server's values and
// flags with the texts and colours of the grid. Binding scans that look at other screens find
// those grids through m_hooks, so a test must register a grid there before it calls SetParamList.
class MachineSetupAcceptanceListener : public telvarotest::ConfigServerTest {
protected:
    // The control is a raw pointer because its Qt parent owns it, while the commander belongs to
    // the host.
    struct Host {
        ctlFlexGrid* control = nullptr;
        std::unique_ptr<grids::CFlexGridCommander> commander = std::make_unique<grids::CFlexGridCommander>();
    };

    // The window must exist before grid() can parent a control to it, and it must be shown because
    // Qt reports a child as visible only when its ancestors are. The editor checks rest on
    // isVisible().
    void SetUp() override
    {
        ConfigServerTest::SetUp();
        m_window = std::make_unique<QWidget>();
        m_window->resize(900, 1000);
        // Keeping the address is sound although more grids may be added later: the vector holds
        // pointers to the hosts, so its growth does not move them. The size is generous so that
        // many rows are on screen at once.
        m_main = &grid(0, 0, 900, 1000);
        m_window->show();
        QApplication::setActiveWindow(m_window.get());
        telvaro::setListenerHooks(&m_hooks);
    }
    // Undone from the outside in. The hooks are detached first, so that no later step reaches the
    // test's object. The commanders go next, while the controls they were initialised on still
    // exist, and then the window deletes those controls.
    void TearDown() override
    {
        telvaro::setListenerHooks(nullptr);
        m_hosts.clear();
        m_window.reset();
        ConfigServerTest::TearDown();
    }

    // A parameter grid of the window with its commander.
    Host& grid(int x = 0, int y = 0, int w = 300, int h = 200)
    {
        // The reference stays good when further grids are added, because growing the vector moves
        // the unique_ptrs and not the hosts they point to.
        auto& host = m_hosts.emplace_back(std::make_unique<Host>());
        host->control = new ctlFlexGrid(m_window.get());
        host->control->setGeometry(x, y, w, h);
        // The order of the headings fixes the column numbers used throughout the tests: 0 group, 1
        // name, 2 value, 3 units.
        host->commander->Init(*host->control, {"Parameter Group", "Parameter Name", "Value", "Units"}, {0, 27, 8, 8}, 1, 0);
        return *host;
    }
    FlexGridModel& model() { return m_main->control->FlexGrid(); }

    // Fills the main grid from the list and binds the listener to it.
    void bind(IParams* list)
    {
        // The order matters. Binding applies rules that look at rows by name and colour them, so
        // the grid must be filled before SetParamList. Calling bind again in the same test refills
        // the grid and runs the binding rules anew, which the table-driven tests do for each case.
        m_main->control->InitListener(&m_listener);
        grids::FillParamGrid(list, *m_main->commander, "", false, -1);
        m_listener.SetParamList(list);
    }

    // Row 0 is the header, so a result above 0 means a parameter row was found. Tests assert that
    // before they use the row.
    int32_t row(const char* name) { return grids::findNamedRow(model(), name); }
    std::string cell(int32_t r, int32_t c = 2) { return model().TextMatrix(r, c); }

    // Works with a real mouse event on the viewport, so the path from the view to the listener is
    // tested too. The scroll comes first because visualRect is relative to the viewport, and a row
    // scrolled out of it would not receive the click. Row and column are the flex grid's own
    // numbers, header included.
    void click(int32_t r, int32_t c)
    {
        auto& view = m_main->control->view();
        const QModelIndex index = view.model()->index(r, c);
        view.scrollTo(index);
        const QRect rect = view.visualRect(index);
        ASSERT_TRUE(rect.isValid()) << "cell " << r << "," << c << " is shown";
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    }
    bool editorOpen() { return m_main->control->textEditor().isVisible() || m_main->control->listEditor().isVisible(); }

    // Types text into the value cell's text editor and commits it.
    void type(int32_t r, const char* text)
    {
        // If the click fails its assertion, only click returns. The visibility check below then
        // stops this function before it types into a hidden editor.
        click(r, 2);
        auto& editor = m_main->control->textEditor();
        ASSERT_TRUE(editor.isVisible()) << "a text editor over row " << r;
        editor.setText(text);
        // Return commits the text. Checking afterwards that the editor has closed shows that the
        // key reached it before the test looks at the stored value.
        QTest::keyClick(&editor, Qt::Key_Return);
        ASSERT_FALSE(editor.isVisible());
    }
    // Chooses an item of the value cell's list editor.
    void choose(int32_t r, const char* item)
    {
        click(r, 2);
        auto& editor = m_main->control->listEditor();
        ASSERT_TRUE(editor.isVisible()) << "a list editor over row " << r;
        // findText matches the whole text with letter case by default, so looking for "No" does
        // not stop at "None". The index is one in the sorted list the editor shows, not in the
        // server's order of choices.
        const int index = editor.findText(item);
        ASSERT_GE(index, 0) << item << " is offered";
        editor.setCurrentIndex(index);
        // QComboBox emits activated for a user's choice but not when the index is set in code, so
        // the signal is sent by hand. Without it the new selection would be shown and never
        // committed.
        emit editor.activated(index);
        ASSERT_FALSE(editor.isVisible());
    }

    comrt::ComPtr<IParams> bonderList()
    {
        comrt::ComPtr<IParams> list;
        EXPECT_EQ(g_Bonder->get_GeneralParList(list.put()), S_OK);
        return list;
    }
    comrt::ComPtr<IParams> runParams()
    {
        comrt::ComPtr<IParams> list;
        EXPECT_EQ(g_AppController->get_GeneralParList(list.put()), S_OK);
        return list;
    }
    // Returns null when the equipment reports no handler, so tests assert the list before they
    // read from it.
    comrt::ComPtr<IParams> handlerList()
    {
        comrt::ComPtr<IWCH> wch;
        EXPECT_EQ(g_Equipment->get_WCH(wch.put()), S_OK);
        comrt::ComPtr<IParams> list;
        if (wch) {
            EXPECT_EQ(wch->get_ParList(list.put()), S_OK);
        }
        return list;
    }
    // Without a source the new die keeps the one the server gives it. With one, "Get Die From" is
    // written at once, before a carrier is made for the die.
    comrt::ComPtr<IDie> newDie(const char* name, const char* from = nullptr)
    {
        EXPECT_EQ(g_Bonder->addNewDie(comrt::Bstr(name).get()), S_OK);
        comrt::ComPtr<IDie> die;
        EXPECT_EQ(g_Bonder->getDieByName(comrt::Bstr(name).get(), die.put()), S_OK);
        if (die && from) {
            comrt::ComPtr<IParams> general;
            EXPECT_EQ(die->get_GeneralParList(general.put()), S_OK);
            put(general.get(), "Get Die From", from);
        }
        return die;
    }
    // The die has to exist and have its source set before the carrier is added under the same
    // name, because the source decides which parameters the carrier has: with "Wafer" the tests
    // find "Wafer Type" in its list, with no source they do not.
    comrt::ComPtr<IParams> carrierList(const char* dieName, const char* from)
    {
        newDie(dieName, from);
        EXPECT_EQ(g_Bonder->addNewDieCarrier(comrt::Bstr(dieName).get()), S_OK);
        comrt::ComPtr<IDieCarrier> carrier;
        EXPECT_EQ(g_Bonder->getDieCarrierByName(comrt::Bstr(dieName).get(), carrier.put()), S_OK);
        comrt::ComPtr<IParams> list;
        if (carrier) {
            EXPECT_EQ(carrier->get_GeneralParList(list.put()), S_OK);
        }
        return list;
    }

    std::unique_ptr<QWidget> m_window;
    std::vector<std::unique_ptr<Host>> m_hosts;
    Host* m_main = nullptr;
    telvaro::CFGListener m_listener;
    TestHooks m_hooks;
};

// Catches rows mapped off by one, a list without nested lists given a map entry, editors
// opened outside the value column or on a locked row, and a choice list not offered
// sorted and preset to the cell.
TEST_F(MachineSetupAcceptanceListener, PlainListRowsMapToTheirParametersAndOnlyValueCellsEdit)
{
    start();
    auto list = bonderList();
    ASSERT_TRUE(list);
    bind(list.get());
    // A map of the test's own, built from the same list the listener was given, so that the
    // mapping steps can be checked directly and apart from clicks.
    grids::RowMap map;
    grids::BuildRowMap(map, list.get());
    ASSERT_EQ(map.size(), 1u) << "no nested list: the spare element alone";
    // The header is taken off the row count. With 30 parameters the grid has 31 rows, and row 1
    // holds item 0.
    ASSERT_EQ(model().Rows() - 1, countOf(list.get())) << "one row per parameter";
    for (int32_t r = 1; r < model().Rows(); ++r) {
        auto p = grids::GetRowParameter(list.get(), map, r);
        ASSERT_TRUE(p) << "row " << r;
        EXPECT_EQ(grids::parameterName(p.get()), grids::parameterName(itemOf(list.get(), r - 1).get())) << "row " << r;
        EXPECT_EQ(grids::parameterName(p.get()), cell(r, 1)) << "row " << r;
    }
    EXPECT_FALSE(grids::GetRowParameter(list.get(), map, model().Rows())) << "a row past the list holds none";
    EXPECT_FALSE(grids::GetRowParameter(nullptr, map, 1));

    // A text row: only its value cell opens an editor.
    int32_t text = 0, yesNo = 0;
    // 0 serves as "not found yet", since row 0 is the header. Locked rows are passed over because
    // they open no editor, and the search ends as soon as both kinds of row are known.
    for (int32_t r = 1; r < model().Rows() && (!text || !yesNo); ++r) {
        auto p = grids::GetRowParameter(list.get(), map, r);
        if (grids::parameterDisabled(p.get())) continue;
        comrt::Bstr choices;
        ASSERT_EQ(p->get_SelectValues(choices.put()), S_OK);
        if (!text && !grids::parameterSelectable(p.get())) text = r;
        if (!yesNo && grids::parameterSelectable(p.get()) && choices.utf8() == "Yes|No") yesNo = r;
    }
    ASSERT_GT(text, 0);
    ASSERT_GT(yesNo, 0) << "the bonder has a Yes|No parameter";
    for (int32_t c : {1, 3}) {
        click(text, c);
        EXPECT_FALSE(editorOpen()) << "column " << c;
        click(yesNo, c);
        EXPECT_FALSE(editorOpen()) << "column " << c;
    }
    // Opens with the cell's own text. Escape then closes the editor without a commit, so the next
    // click starts with no editor open and the value unchanged.
    click(text, 2);
    ASSERT_TRUE(m_main->control->textEditor().isVisible());
    EXPECT_EQ(m_main->control->textEditor().text().toStdString(), cell(text));
    QTest::keyClick(&m_main->control->textEditor(), Qt::Key_Escape);

    click(yesNo, 2);
    auto& combo = m_main->control->listEditor();
    ASSERT_TRUE(combo.isVisible());
    // The server lists the choices as "Yes|No", but the editor sorts them, so "No" comes first.
    // The selection must follow the cell's text and not the first entry.
    ASSERT_EQ(combo.count(), 2);
    EXPECT_EQ(combo.itemText(0), "No");
    EXPECT_EQ(combo.itemText(1), "Yes");
    EXPECT_EQ(combo.currentText().toStdString(), cell(yesNo));
    QTest::keyClick(&combo, Qt::Key_Escape);

    // A locked row opens nothing in its value cell.
    auto textPar = grids::GetRowParameter(list.get(), map, text);
    // One call has to do two things: set the disabled flag on the server's parameter and colour
    // the row. The checks below look at both, then at the effect on the editor.
    telvaro::SetRowEnabled(false, textPar.get(), model(), text);
    ASSERT_TRUE(grids::parameterDisabled(textPar.get()));
    EXPECT_EQ(model().cellBackColor(text, 2), grids::buttonFaceColour());
    EXPECT_EQ(model().cellForeColor(text, 1), grids::greyTextColour());
    click(text, 2);
    EXPECT_FALSE(editorOpen());
}

// Catches rows of a nested list mapped to the wrong alternative or the wrong position, a
// choice written to the server, a choice that does not move later edits to the chosen
// alternative, and the parameter after the nested list shifted.
TEST_F(MachineSetupAcceptanceListener, NestedListRowsEditTheShownAlternative)
{
    start();
    auto die = newDie("NestedDie");
    ASSERT_TRUE(die);
    comrt::ComPtr<IParams> list;
    ASSERT_EQ(die->get_BondParList(list.put()), S_OK);
    // There must be a parameter on either side of the nested list, since the test checks the row
    // before it and the row after it for a shift. That is why 0 is refused here as well as -1.
    const int32_t p = indexOf(list.get(), "Bond Offsets");
    ASSERT_GT(p, 0);
    ASSERT_LT(p + 1, countOf(list.get())) << "a parameter follows the nested list";
    auto alternatives = subListOf(itemOf(list.get(), p).get());
    const int32_t count = countOf(alternatives.get());
    ASSERT_GE(count, 2);
    std::vector<comrt::ComPtr<IParams>> alt;
    std::vector<std::string> names;
    // Item 0 of each alternative carries its name, which the grid offers as the choice. X is set
    // to a different number in each, 1 in the first and 2 in the second, so the number in the cell
    // tells which alternative is shown.
    for (int32_t j = 0; j < count; ++j) {
        alt.push_back(subListOf(itemOf(alternatives.get(), j).get()));
        names.push_back(valueOf(itemOf(alt.back().get(), 0).get()));
        put(alt.back().get(), "X", std::to_string(j + 1).c_str());
    }
    const int32_t rows = countOf(alt[0].get());
    ASSERT_GE(rows, 3);

    bind(list.get());
    grids::RowMap map;
    grids::BuildRowMap(map, list.get());
    // One entry for the nested list and the spare one that ends the map.
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map[0].ParIndex, p);
    EXPECT_EQ(map[0].RowCount, rows);
    EXPECT_EQ(map[0].Choice, 0);

    // The nested list takes as many rows as one alternative has parameters. With p = 4 and 3 rows
    // per alternative, item 3 is in row 4, the choice in row 5, X in row 6, the last nested
    // parameter in row 7, and item 5, the one after the list, in row 8.
    const int32_t before = p, choice = p + 1, x = p + 2, after = p + 1 + rows;
    ASSERT_EQ(cell(before, 1), grids::parameterName(itemOf(list.get(), p - 1).get()));
    ASSERT_EQ(cell(choice), names[0]);
    ASSERT_EQ(cell(x, 1), "X");
    ASSERT_EQ(cell(after, 1), grids::parameterName(itemOf(list.get(), p + 1).get()));
    grids::RowPlace place;
    auto shownX = grids::GetRowParameter(list.get(), map, x, &place);
    EXPECT_TRUE(place.nested);
    // The position counts from 0 within the alternative. The name is at 0, so X is at 1.
    EXPECT_EQ(place.indexInAlternative, 1);
    EXPECT_EQ(grids::parameterName(shownX.get()), "X");

    // Edits of the shown alternative and of the parameter after the list.
    type(x, "7");
    // Compared as numbers, so the test does not depend on how the server spells a stored 7. The
    // second alternative must still have its 2, which shows that the edit went to the shown one
    // alone.
    EXPECT_EQ(std::stod(valueOf(alt[0].get(), "X")), 7.0);
    EXPECT_EQ(std::stod(valueOf(alt[1].get(), "X")), 2.0);
    const std::string afterName = cell(after, 1);
    auto afterPar = par(list.get(), afterName.c_str());
    const std::string old = valueOf(afterPar.get());
    comrt::Bstr choices;
    ASSERT_EQ(afterPar->get_SelectValues(choices.put()), S_OK);
    const QStringList offered = QString::fromStdString(choices.utf8()).split('|');
    // Picks a choice that differs from the stored one, so that the edit is a real change. With
    // "Yes|No" and "Yes" stored, the index is 0 and entry 1, "No", is taken; with "No" stored,
    // entry 0 is taken.
    const QString other = offered.value(offered.indexOf(QString::fromStdString(old)) == 0 ? 1 : 0);
    choose(after, other.toUtf8().constData());
    EXPECT_EQ(valueOf(afterPar.get()), other.toStdString());

    // The choice row offers the alternatives' names, sorted (numbers by value), none selected.
    click(choice, 2);
    auto& combo = m_main->control->listEditor();
    ASSERT_TRUE(combo.isVisible());
    ASSERT_EQ(combo.count(), count);
    // Each neighbour must be strictly less than the next, so two equal names would fail as well as
    // a wrong order.
    for (int i = 1; i < combo.count(); ++i)
        EXPECT_TRUE(grids::naturalLess(combo.itemText(i - 1), combo.itemText(i)))
            << combo.itemText(i - 1).toStdString() << " before " << combo.itemText(i).toStdString();
    // Unlike an ordinary choice list, which is preset to the cell's text, the list of alternatives
    // opens with nothing selected.
    EXPECT_EQ(combo.currentIndex(), -1);
    QTest::keyClick(&combo, Qt::Key_Escape);

    // From here the rows of the nested list stand for the second alternative. Its X shows 2, the
    // number given to it above, while the 7 typed earlier stays with the first.
    choose(choice, names[1].c_str());
    EXPECT_EQ(cell(choice), names[1]);
    EXPECT_EQ(std::stod(cell(x)), 2.0) << "the second alternative's X shown";
    EXPECT_EQ(cell(x, 1), "X") << "names stay";
    for (int32_t j = 0; j < count; ++j)
        EXPECT_EQ(valueOf(itemOf(alt[size_t(j)].get(), 0).get()), names[size_t(j)]) << "a choice writes nothing";
    // The last step proves that the choice redirects edits as well as the display: 9 goes to the
    // second alternative and the first keeps 7.
    type(x, "9");
    EXPECT_EQ(std::stod(valueOf(alt[1].get(), "X")), 9.0);
    EXPECT_EQ(std::stod(valueOf(alt[0].get(), "X")), 7.0);
}

// Catches a refused value left in the cell: the server takes no text that is not a number
// for a number and keeps its value, and the cell must show what it had.
TEST_F(MachineSetupAcceptanceListener, RefusedValuePutsTheOldTextBack)
{
    start();
    auto die = newDie("RefusingDie");
    comrt::ComPtr<IParams> list;
    ASSERT_EQ(die->get_BondParList(list.put()), S_OK);
    bind(list.get());
    const int32_t r = row("Contact Time");
    ASSERT_GT(r, 0);
    const std::string stored = valueOf(list.get(), "Contact Time");
    grids::RowMap map;
    grids::BuildRowMap(map, list.get());
    std::string old;
    // The shared steps work on the grid's current cell, so it is set first. PrepareEditor leaves
    // the cell's text in old, and that is the text ApplyEdit puts back when the server refuses the
    // new one.
    model().setRowCol(r, 2);
    grids::PrepareEditor(list.get(), map, old, model(), m_main->control->textEditor(), m_main->control->listEditor());
    ASSERT_EQ(old, cell(r));
    m_main->control->textEditor().hide();
    // Stands in for what a committed editor leaves in the cell. ApplyEdit reads the new value from
    // the model, so the text editor can be hidden and plays no further part.
    model().setText("abc");
    grids::ApplyEdit(list.get(), map, old, model());
    EXPECT_EQ(valueOf(list.get(), "Contact Time"), stored) << "the server refused the text";
    EXPECT_EQ(cell(r), old);
}

// Catches the wafer type read the wrong way round, and rows locked without their flag on
// the server (or the flag without the colours).
TEST_F(MachineSetupAcceptanceListener, WaferTypeLocksDiameterOrRowsAndColumnsAtBinding)
{
    start();
    auto wafer = carrierList("WaferDie", "Wafer");
    ASSERT_TRUE(wafer);
    // The binding rule finds the wafer's rows through the hooks and not through the bound grid, so
    // the main grid is also registered as die grid 1.
    m_hooks.die[1] = m_main->control;
    struct Case {
        const char* name;
        const char* type;
        bool diameter;
    } cases[] = {{"Round", "Round", true}, {"Rectangular", "Rectangular", false}, {"RoundAgain", "Round", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put(wafer.get(), "Wafer Type", c.type);
        for (const char* name : {"Diameter", "Number of Rows", "Number of Columns"})
            setDisabled(wafer.get(), name, c.diameter == (std::string(name) != "Diameter"));
        bind(wafer.get());
        EXPECT_EQ(disabled(wafer.get(), "Diameter"), !c.diameter);
        EXPECT_EQ(disabled(wafer.get(), "Number of Rows"), c.diameter);
        EXPECT_EQ(disabled(wafer.get(), "Number of Columns"), c.diameter);
        EXPECT_EQ(model().cellBackColor(row("Diameter"), 2), c.diameter ? grids::kWhite : grids::buttonFaceColour());
        EXPECT_EQ(model().cellForeColor(row("Number of Rows"), 1),
                  c.diameter ? grids::greyTextColour() : grids::kDefaultColour);
    }

    // Without a wafer type (a waffle pack): rows and columns open.
    auto waffle = carrierList("WaffleDie", nullptr);
    ASSERT_TRUE(waffle);
    ASSERT_FALSE(grids::findParameter(waffle.get(), "Wafer Type"));
    // Both rows are locked beforehand, so finding them open after the binding shows that the rule
    // opened them.
    setDisabled(waffle.get(), "Number of Rows", true);
    setDisabled(waffle.get(), "Number of Columns", true);
    bind(waffle.get());
    EXPECT_FALSE(disabled(waffle.get(), "Number of Rows"));
    EXPECT_FALSE(disabled(waffle.get(), "Number of Columns"));

    // Changing the type in the grid moves the locks with it.
    bind(wafer.get());
    choose(row("Wafer Type"), "Rectangular");
    EXPECT_TRUE(disabled(wafer.get(), "Diameter"));
    EXPECT_FALSE(disabled(wafer.get(), "Number of Rows"));
    EXPECT_FALSE(disabled(wafer.get(), "Number of Columns"));
    // Colouring the dependent rows must not leave the current cell in another column; it ends in
    // the value column.
    EXPECT_EQ(model().Col(), 2);
}

// Catches a forced value not stored, not locked, or spelt unlike its choice (the server
// refuses a text outside the choices) on a dispensing machine.
TEST_F(MachineSetupAcceptanceListener, DispensingMachineForcesDispenseOnly)
{
    start(telvarotest::Preset::Dispensing);
    ASSERT_EQ(g_Bonder->addNewApplication(comrt::Bstr("DispApp").get()), S_OK);
    comrt::ComPtr<IApplication> app;
    ASSERT_EQ(g_Bonder->getApplicationByName(comrt::Bstr("DispApp").get(), app.put()), S_OK);
    comrt::ComPtr<IParams> list;
    ASSERT_EQ(app->get_GeneralParList(list.put()), S_OK);
    // The starting state is checked first. If the value were already forced or the row already
    // locked, the checks after the binding would prove nothing.
    ASSERT_NE(valueOf(list.get(), "Dispense Cycle"), "Dispense only");
    ASSERT_FALSE(disabled(list.get(), "Dispense Cycle"));
    bind(list.get());
    EXPECT_EQ(valueOf(list.get(), "Dispense Cycle"), "Dispense only");
    EXPECT_TRUE(disabled(list.get(), "Dispense Cycle"));
    // Re-reads the list from the server, so the last check sees the stored value and not one held
    // just in this list.
    ASSERT_EQ(list->Refresh(), S_OK);
    EXPECT_EQ(valueOf(list.get(), "Dispense Cycle"), "Dispense only") << "stored";
}

// Catches the solenoid's rows unlocked by a "Bond Solenoid" row below them.
TEST_F(MachineSetupAcceptanceListener, SolenoidRowAboveItsSwitchStaysLocked)
{
    start();
    auto die = newDie("SinterDie");
    comrt::ComPtr<IParams> sinter;
    ASSERT_EQ(die->get_SinterParList(sinter.put()), S_OK);
    put(sinter.get(), "Bond Solenoid", "Yes");
    for (const char* name : {"Solenoid delay", "Solenoid time"}) setDisabled(sinter.get(), name, false);
    // Filled by hand to control the order of the rows, with the switch in row 2 between the two
    // rows it governs. The leading tab in each item leaves the group column empty.
    Host& page = grid(0, 0, 300, 200);
    FlexGridModel& rows = page.control->FlexGrid();
    rows.AddItem("\tSolenoid delay\t1000\tms");
    rows.AddItem("\tBond Solenoid\tYes\t");
    rows.AddItem("\tSolenoid time\t500\tms");
    m_hooks.die[11] = page.control;
    // The scan goes down the rows and opens them from the switch onwards. Row 1, the delay, is met
    // before the "Yes" of row 2 and is locked although the solenoid is on; row 3, the time, is met
    // after it and stays open.
    m_listener.SetParamList(sinter.get());
    EXPECT_TRUE(disabled(sinter.get(), "Solenoid delay"));
    EXPECT_FALSE(disabled(sinter.get(), "Solenoid time"));
    EXPECT_EQ(rows.cellBackColor(1, 2), grids::buttonFaceColour());
    EXPECT_EQ(rows.cellBackColor(3, 2), grids::kWhite);
}

// Catches the solenoid's rows matched without regard to letter case, and rows left open
// when the solenoid is switched off.
TEST_F(MachineSetupAcceptanceListener, BondSolenoidOffLocksOnlyItsOwnRows)
{
    start();
    auto die = newDie("SolenoidDie");
    comrt::ComPtr<IParams> sinter;
    ASSERT_EQ(die->get_SinterParList(sinter.put()), S_OK);
    for (const char* name : {"Bond Solenoid", "Solenoid delay", "Solenoid time"}) setDisabled(sinter.get(), name, false);
    put(sinter.get(), "Bond Solenoid", "Yes");
    bind(sinter.get());
    // The other solenoid's rows right below the switch, above the rows it governs.
    const int32_t capital = row("Bond Solenoid") + 1;
    ASSERT_LE(capital, row("Solenoid delay"));
    model().AddItem("\tSolenoid Delay\t100\tms", capital);
    model().AddItem("\tSolenoid Time\t500\tms", capital + 1);
    choose(row("Bond Solenoid"), "No");
    EXPECT_EQ(valueOf(sinter.get(), "Bond Solenoid"), "No");
    EXPECT_TRUE(disabled(sinter.get(), "Solenoid delay"));
    EXPECT_TRUE(disabled(sinter.get(), "Solenoid time"));
    EXPECT_EQ(model().cellBackColor(row("Solenoid delay"), 2), grids::buttonFaceColour());
    // The default colour is expected and not white, because white is what a row gets when a rule
    // opens it. Default in both columns means that no rule touched these rows.
    for (int32_t r : {capital, capital + 1}) {
        EXPECT_EQ(model().cellBackColor(r, 2), grids::kDefaultColour) << cell(r, 1) << " untouched";
        EXPECT_EQ(model().cellForeColor(r, 1), grids::kDefaultColour) << cell(r, 1) << " untouched";
    }
}

// Catches a negative delay kept, in the server or in the cell, and the pickup solenoid's
// rows not following "Activate Solenoid".
TEST_F(MachineSetupAcceptanceListener, NegativeSolenoidDelayCommitsZero)
{
    start();
    auto die = newDie("DelayDie");
    comrt::ComPtr<IParams> bond;
    ASSERT_EQ(die->get_BondParList(bond.put()), S_OK);
    // Starts switched off, so that choosing "Yes" is a change. These names have a capital "Delay"
    // and "Time" and belong to the bond list; the sinter list spells its own with small letters.
    put(bond.get(), "Activate Solenoid", "No");
    bind(bond.get());
    choose(row("Activate Solenoid"), "Yes");
    ASSERT_FALSE(disabled(bond.get(), "Solenoid Delay")) << "the delay opens with the solenoid";
    ASSERT_FALSE(disabled(bond.get(), "Solenoid Time"));
    // The correction has to reach both sides: the cell must read exactly "0", and the server must
    // hold zero and not -5.
    type(row("Solenoid Delay"), "-5");
    EXPECT_EQ(cell(row("Solenoid Delay")), "0");
    EXPECT_EQ(std::stod(valueOf(bond.get(), "Solenoid Delay")), 0.0);
    choose(row("Activate Solenoid"), "No");
    EXPECT_TRUE(disabled(bond.get(), "Solenoid Delay"));
    click(row("Solenoid Delay"), 2);
    EXPECT_FALSE(editorOpen()) << "a locked row opens no editor";
}

// Catches the ultrasonic choice taken without the question, kept after Cancel, or put back
// as a text the server refuses (the server's choices are the theta loops and "None").
TEST_F(MachineSetupAcceptanceListener, UltrasonicAsksBeforeItIsSwitchedOn)
{
    start();
    auto list = bonderList();
    put(list.get(), "Ultrasonic", "None");
    bind(list.get());
    const int32_t r = row("Ultrasonic");
    ASSERT_GT(r, 0);
    // A pick of the value that raises the question. It is used twice from the same starting value,
    // once for each answer.
    const auto chooseOn = [&] {
        click(r, 2);
        auto& editor = m_main->control->listEditor();
        ASSERT_TRUE(editor.isVisible());
        const int index = editor.findText("Closed Loop Theta");
        ASSERT_GE(index, 0) << "the server's choice is offered";
        editor.setCurrentIndex(index);
        emit editor.activated(index);
        ASSERT_FALSE(editor.isVisible());
    };
    // The answer is scripted before the choice is made because the question comes up while the
    // choice is being committed, inside chooseOn.
    script().expectMessage(telvaro::kUltrasonicQuestion, telvaro::MsgAnswer::Cancel);
    chooseOn();
    EXPECT_TRUE(script().finished());
    EXPECT_EQ(valueOf(list.get(), "Ultrasonic"), "None");
    EXPECT_EQ(cell(r), "None");
    script().expectMessage(telvaro::kUltrasonicQuestion, telvaro::MsgAnswer::Ok);
    chooseOn();
    EXPECT_TRUE(script().finished());
    EXPECT_EQ(valueOf(list.get(), "Ultrasonic"), "Closed Loop Theta");
    EXPECT_EQ(cell(r), "Closed Loop Theta");
    ASSERT_FALSE(script().asked().empty());
    // The question must offer a way back, so its buttons are checked along with its text.
    EXPECT_EQ(script().asked().back().buttons, telvaro::MsgButtons::OkCancel);
    EXPECT_EQ(script().asked().back().icon, telvaro::MsgIcon::None);
}

// Catches a missing prerequisite not named, the run parameters not re-read after a
// refusal, the database's refusal not replacing the message, and a re-read when only the
// database refuses.
TEST_F(MachineSetupAcceptanceListener, HostControlNeedsItsPrerequisites)
{
    start();
    comrt::ComPtr<IParams> runParams;
    ASSERT_EQ(g_AppController->get_GeneralParList(runParams.put()), S_OK);
    comrt::ComPtr<IWCH> wch;
    ASSERT_EQ(g_Equipment->get_WCH(wch.put()), S_OK);
    ASSERT_TRUE(wch);
    comrt::ComPtr<IParams> wchList;
    ASSERT_EQ(wch->get_ParList(wchList.put()), S_OK);
    // The handler and the wafer source are set up in advance, so the refusal message has just the
    // two things left to name that the first case takes away: traceability and the client.
    put(wchList.get(), "WCH Enabled", "Yes");
    m_hooks.wps = "Wafer";
    // Plays the screen's part in a re-read: the stored values are fetched again and the grid is
    // filled from them. The list is captured by reference and lives until the end of the test.
    m_hooks.refresh = [&] {
        ASSERT_EQ(runParams->Refresh(), S_OK);
        bind(runParams.get());
    };
    struct Case {
        const char* name;
        bool traceability, client, databaseAllows;
        const char* message;
        // Tells whether the refusal makes the listener ask for the run parameters again, which
        // also decides what the cell shows in the end.
        bool reread;
    } cases[] = {
        {"NoTraceabilityNoClient", false, false, true,
         "Please Enable the following first: traceability | \r\n\r\n* Please Connect to Client ", true},
        {"DatabaseRefusesAlone", true, true, false, "SC Disabled in DB - Please Enable it first! ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put(bonderList().get(), "Traceability", c.traceability ? "Enable" : "Disable");
        m_hooks.client = c.client;
        ASSERT_EQ(g_Equipment->put_SCEnabled(c.databaseAllows ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
        // "Disabled" is saved as well as set, because the re-read goes back to the saved state.
        // The binding comes after that, and the calls are cleared last so that just those made by
        // the edit are counted.
        put(runParams.get(), "Controlled by SC", "Disabled");
        ASSERT_EQ(runParams->Save(), S_OK);
        bind(runParams.get());
        m_hooks.calls.clear();
        script().expectMessage(c.message, telvaro::MsgAnswer::Ok);
        choose(row("Controlled by SC"), "Enabled");
        ASSERT_TRUE(script().finished());
        EXPECT_EQ(script().asked().back().text.toStdString(), c.message);
        EXPECT_EQ(m_hooks.calls.size(), c.reread ? 1u : 0u);
        // After a re-read the cell shows the saved "Disabled" again. When the database alone
        // refuses, there is a message but no re-read, so the chosen "Enabled" stays in the cell.
        EXPECT_EQ(cell(row("Controlled by SC")), c.reread ? "Disabled" : "Enabled");
    }
}

// Catches editors placed outside the value and units cells, and the list editor's
// selection lost on the way.
TEST_F(MachineSetupAcceptanceListener, CellEditorOpensOverValueAndUnitsCellsOnly)
{
    start();
    // A fifth column gives the test a cell to the right of the units, so that both sides of the
    // allowed range, columns 1 and 4, can be tried. No list is bound: the function is called
    // directly on the model's current cell.
    model().setCols(5);
    model().AddItem("\tSpeed\t12\tmm/sec\tx");
    auto& text = m_main->control->textEditor();
    auto& combo = m_main->control->listEditor();
    for (int32_t c : {1, 4}) {
        model().setRowCol(1, c);
        telvaro::ShowCellEditor(model(), text, combo, false);
        EXPECT_FALSE(text.isVisible()) << "column " << c;
    }
    model().setRowCol(1, 3);
    telvaro::ShowCellEditor(model(), text, combo, false);
    ASSERT_TRUE(text.isVisible());
    EXPECT_EQ(text.text(), "mm/sec");
    const QRect units = m_main->control->view().visualRect(m_main->control->view().model()->index(1, 3));
    // The editor and the viewport can have different parents, so both corners are mapped to the
    // window before they are compared.
    EXPECT_EQ(text.mapTo(m_window.get(), QPoint(0, 0)), m_main->control->view().viewport()->mapTo(m_window.get(), units.topLeft()));
    text.hide();
    model().setRowCol(1, 2);
    // The list holds neither the cell's "12" nor a sorted order, and "b" is selected. An editor
    // that cleared, sorted or preset its list while opening would be likely to lose that
    // selection.
    combo.clear();
    combo.addItems({"b", "a"});
    combo.setCurrentIndex(0);
    telvaro::ShowCellEditor(model(), text, combo, true);
    ASSERT_TRUE(combo.isVisible());
    EXPECT_EQ(combo.currentText(), "b");
}

// Catches a change rule keyed to the wrong name or value, a dependent row missed, rows
// locked the wrong way round, and the other screens not told.
TEST_F(MachineSetupAcceptanceListener, ChangeRulesMoveTheirDependentRows)
{
    start();
    auto die = newDie("RulesDie");
    comrt::ComPtr<IParams> bond;
    ASSERT_EQ(die->get_BondParList(bond.put()), S_OK);
    auto wafer = carrierList("RulesWafer", "Wafer");
    auto handler = handlerList();
    ASSERT_TRUE(wafer && handler);
    auto bonder = bonderList();
    auto run = runParams();
    ASSERT_TRUE(bonder && run);

    // Each case names a switch, the text that turns it on, the text that turns it off, and the
    // rows of the same list that open and lock with it. The two call lists are what the hooks must
    // see for each direction, and an empty one means that no hook may be called.
    struct Case {
        const char* name;
        IParams* list;
        const char* parameter;
        const char* on;
        const char* off;
        std::vector<const char*> rows;
        std::vector<std::string> callsOn, callsOff;
    } cases[] = {
        {"Traceability", bonder.get(), "Traceability", "Enable", "Disable", {"Trace - autonames(Wafers only)"}, {}, {}},
        {"PeriodicZInit", bonder.get(), "Periodic Z Init", "Yes", "No", {"Number of Cycles"}, {}, {}},
        {"TemperatureCompensation", bonder.get(), "Temperature Compensation", "Enable", "Disable",
         {"Maximum temperature factor", "Minimum temperature factor"}, {}, {}},
        {"ChainApplications", run.get(), "Chain Applications", "Yes", "No", {"Continues Run"}, {}, {}},
        {"MultiReticuleWafer", wafer.get(), "Multi Reticule Wafer", "Yes", "No",
         {"Increase map size by", "Use Wafer Limit Sensor"}, {}, {}},
        {"WaferCassette", wafer.get(), "WCH enabled", "Yes", "No",
         {"Number of Wafers per Cassete", "Index", "First Slot Location", "Barcode Reader enabled"},
         {"SetMoveSlotsButtonsEnable 1"}, {"SetMoveSlotsButtonsEnable 0"}},
        {"CassetteHandler", handler.get(), "WCH Enabled", "Yes", "No",
         {"Index Delay", "Gripper Small Delay", "Conveyor Cylinder Delay", "Gripper Large Delay", "Barcode Reader Enabled"},
         {"BarcodeTestUpdate 1", "UpdateInitWCmnu 1"},
         {"BarcodeTestUpdate 0", "UpdateInitWCmnu 0", "updateSelectedTab"}},
        {"BarcodeReader", handler.get(), "Barcode Reader Enabled", "Yes", "No", {}, {"BarcodeTestUpdate 1"},
         {"BarcodeTestUpdate 0"}},
        {"ActivateUltrasonic", bond.get(), "Activate Ultrasonic", "Yes", "No", {"Ultrasonic Delay", "Ultrasonic Time"}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.list);
        // The handler is set first, because the wafer's barcode row opens only while the handler's
        // reader is on. The case's own parameter comes after it, since in two cases that parameter
        // is one of these two and its "off" must win.
        put(handler.get(), "WCH Enabled", "Yes");
        put(handler.get(), "Barcode Reader Enabled", "Yes");
        put(c.list, c.parameter, c.off);
        // The switch must be unlocked or no editor would open over it. Its dependent rows start
        // locked, so that the first choice has something to undo.
        setDisabled(c.list, c.parameter, false);
        for (const char* name : c.rows) setDisabled(c.list, name, true);
        bind(c.list);
        for (const char* name : c.rows) ASSERT_GT(row(name), 0) << name;
        // On comes first because the switch was put to "off" above, so both choices are changes
        // and the second starts from the state the first one left.
        for (bool on : {true, false}) {
            // Cleared before each choice, so that calls made during the binding or the previous
            // choice are not counted.
            m_hooks.calls.clear();
            choose(row(c.parameter), on ? c.on : c.off);
            ASSERT_EQ(valueOf(c.list, c.parameter), on ? c.on : c.off);
            for (const char* name : c.rows) {
                EXPECT_EQ(disabled(c.list, name), !on) << name;
                EXPECT_EQ(model().cellForeColor(row(name), 1), on ? grids::kDefaultColour : grids::greyTextColour()) << name;
            }
            EXPECT_EQ(m_hooks.calls, on ? c.callsOn : c.callsOff);
            EXPECT_EQ(model().Col(), 2);
        }
    }
}

// Catches a binding scan on the wrong grid or row name, a machine option read the wrong
// way round, a scan that goes on past the first "Shape", and rules acting on rows whose
// parameter the bound list lacks.
TEST_F(MachineSetupAcceptanceListener, BindingScansLockRowsOfOtherScreens)
{
    start();
    ASSERT_EQ(g_Equipment->put_PreciserEnabled(VARIANT_FALSE), S_OK);
    auto bonder = bonderList();
    comrt::ComPtr<IParams> stations;
    ASSERT_EQ(g_Bonder->get_BonderStationsParList(stations.put()), S_OK);
    put(bonder.get(), "Traceability", "Disable");
    // Each row starts in the state opposite to the one expected after the binding: the test on 'R'
    // locks "Reset Height", which must be opened, and leaves the trace row open, which must be
    // locked.
    for (const char* name : {"Trace - autonames(Wafers only)", "Reset Height"}) setDisabled(bonder.get(), name, name[0] == 'R');
    setDisabled(stations.get(), "Preciser Station X", false);

    // Two set-up grids are filled from different lists and registered under the indexes the scans
    // ask for. The main grid is not used here; SetParamList is called on its own.
    Host& setup0 = grid(0, 0, 300, 300);
    Host& setup7 = grid(0, 300, 300, 300);
    grids::FillParamGrid(bonder.get(), *setup0.commander, "", false, -1);
    grids::FillParamGrid(stations.get(), *setup7.commander, "", false, -1);
    m_hooks.machine[0] = setup0.control;
    m_hooks.machine[7] = setup7.control;

    // The bonder's list: its own rows in set-up grid 0; the stations' rows stay.
    m_listener.SetParamList(bonder.get());
    EXPECT_TRUE(disabled(bonder.get(), "Trace - autonames(Wafers only)")) << "no traceability";
    EXPECT_FALSE(disabled(bonder.get(), "Reset Height")) << "always open";
    EXPECT_FALSE(disabled(stations.get(), "Preciser Station X")) << "not the bound list";
    const int32_t trace = grids::findNamedRow(setup0.control->FlexGrid(), "Trace - autonames(Wafers only)");
    EXPECT_EQ(setup0.control->FlexGrid().cellBackColor(trace, 2), grids::buttonFaceColour());

    m_listener.SetParamList(stations.get());
    EXPECT_TRUE(disabled(stations.get(), "Preciser Station X")) << "no preciser";
    // Both machine options are turned round before either list is bound again, so each of the next
    // two bindings has one lock to take back.
    ASSERT_EQ(g_Equipment->put_PreciserEnabled(VARIANT_TRUE), S_OK);
    put(bonder.get(), "Traceability", "Enable");
    m_listener.SetParamList(stations.get());
    EXPECT_FALSE(disabled(stations.get(), "Preciser Station X"));
    m_listener.SetParamList(bonder.get());
    EXPECT_FALSE(disabled(bonder.get(), "Trace - autonames(Wafers only)"));

    // The single-cell page: the first "Shape" row only, and both dimensions.
    ASSERT_EQ(g_Bonder->addNewSingleCell(comrt::Bstr("ScanCell").get()), S_OK);
    comrt::ComPtr<ISC> sc;
    ASSERT_EQ(g_Bonder->getSingleCellByName(comrt::Bstr("ScanCell").get(), sc.put()), S_OK);
    comrt::ComPtr<IParams> cell;
    ASSERT_EQ(sc->get_GeneralParList(cell.put()), S_OK);
    // Opened first, so the locks checked below come from the binding.
    for (const char* name : {"Shape", "Width (X Dimension)", "Height (Y Dimension)"}) setDisabled(cell.get(), name, false);
    Host& page = grid(300, 0, 300, 300);
    grids::FillParamGrid(cell.get(), *page.commander, "", false, -1);
    FlexGridModel& rows = page.control->FlexGrid();
    // A second "Shape" row is added at the very bottom. It belongs to no parameter of its own, and
    // its colour shows whether the scan went on after the first.
    rows.AddItem("\tShape\tx\t");
    m_hooks.singleCell = page.control;
    m_listener.SetParamList(cell.get());
    for (const char* name : {"Shape", "Width (X Dimension)", "Height (Y Dimension)"})
        EXPECT_TRUE(disabled(cell.get(), name)) << name;
    EXPECT_EQ(rows.cellBackColor(grids::findNamedRow(rows, "Shape"), 2), grids::buttonFaceColour());
    EXPECT_EQ(rows.cellBackColor(rows.Rows() - 1, 2), grids::kDefaultColour) << "the scan ended at the first Shape";
}

// Catches the cassette rows of a wafer unlocked without the machine's handler, the barcode
// row unlocked without the handler's reader, and the carrier's own choice ignored.
TEST_F(MachineSetupAcceptanceListener, WaferCassetteRowsFollowTheHandlerAtBinding)
{
    start();
    auto wafer = carrierList("CassetteWafer", "Wafer");
    auto handler = handlerList();
    ASSERT_TRUE(wafer && handler);
    m_hooks.die[1] = m_main->control;
    const std::vector<const char*> cassetteRows = {"Number of Wafers per Cassete", "First Slot Location", "Index"};
    struct Case {
        const char* name;
        const char* machine;
        const char* reader;
        const char* carrier;
        // The cassette rows need both the machine's handler and the carrier's own choice, the
        // barcode row needs the handler's reader as well, and the carrier's switch needs the
        // handler alone. With handler "Yes", reader "No" and carrier "Yes", the slots and the
        // switch are open and the barcode row is locked.
        bool slotsOpen, readerOpen, switchOpen;
    } cases[] = {
        {"HandlerAndReader", "Yes", "Yes", "Yes", true, true, true},
        {"HandlerWithoutReader", "Yes", "No", "Yes", true, false, true},
        {"CarrierWithoutCassette", "Yes", "Yes", "No", false, false, true},
        {"NoHandler", "No", "Yes", "Yes", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put(handler.get(), "WCH Enabled", c.machine);
        put(handler.get(), "Barcode Reader Enabled", c.reader);
        // "WCH enabled" with a small e is the carrier's parameter, and "WCH Enabled" is the
        // handler's. The names must keep their case or the lookup fails.
        put(wafer.get(), "WCH enabled", c.carrier);
        bind(wafer.get());
        for (const char* name : cassetteRows) EXPECT_EQ(disabled(wafer.get(), name), !c.slotsOpen) << name;
        EXPECT_EQ(disabled(wafer.get(), "Barcode Reader enabled"), !c.readerOpen);
        EXPECT_EQ(disabled(wafer.get(), "WCH enabled"), !c.switchOpen);
    }
}

// Catches, on a machine with the cassette handler and its reader, a wafer whose "WCH
// enabled" leaves the cassette rows as they were, or unlocks the barcode row while the
// handler's reader is off.
TEST_F(MachineSetupAcceptanceListener, OnTheCassetteMachineTheWafersSwitchUnlocksItsCassetteRows)
{
    start(telvarotest::Preset::Cassette);
    auto wafer = carrierList("CassetteMachineWafer", "Wafer");
    auto handler = handlerList();
    ASSERT_TRUE(wafer && handler);
    // The expected rows hold only with the handler on, so the preset is checked before the cases
    // rely on it.
    ASSERT_EQ(valueOf(handler.get(), "WCH Enabled"), "Yes") << "the preset's handler";
    m_hooks.die[1] = m_main->control;
    const std::vector<const char*> cassetteRows = {"Number of Wafers per Cassete", "First Slot Location", "Index"};
    struct Row {
        const char* name;
        const char* reader;  // the handler's barcode reader
        const char* choice;  // the wafer's "WCH enabled"
        bool cassetteOpen, readerOpen;
    } rows[] = {
        {"YesWithReader", "Yes", "Yes", true, true},
        {"YesWithoutReader", "No", "Yes", true, false},
        {"No", "Yes", "No", false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        put(handler.get(), "Barcode Reader Enabled", r.reader);
        // The opposite choice is stored first, so that the pick in the grid is a real change and
        // the change rule, not the binding, decides the final state.
        put(wafer.get(), "WCH enabled", r.choice[0] == 'Y' ? "No" : "Yes");
        bind(wafer.get());
        choose(row("WCH enabled"), r.choice);
        ASSERT_EQ(valueOf(wafer.get(), "WCH enabled"), r.choice);
        for (const char* name : cassetteRows) {
            EXPECT_EQ(disabled(wafer.get(), name), !r.cassetteOpen) << name;
            EXPECT_EQ(model().cellForeColor(row(name), 1),
                      r.cassetteOpen ? grids::kDefaultColour : grids::greyTextColour())
                << name;
        }
        EXPECT_EQ(disabled(wafer.get(), "Barcode Reader enabled"), !r.readerOpen);
    }
}

// Catches the dispenser selector left on when the second dispenser is switched off, the
// application's rows not following, and a "Special Pickup Order" kept on an application
// that cannot run.
TEST_F(MachineSetupAcceptanceListener, ApplicationRulesReachTheApplicationPage)
{
    start();
    auto bonder = bonderList();
    // Asks the factory again at each call, so the reading does not depend on the pointer used for
    // writing. The value starts at -1, which a failed read leaves in place and which matches
    // neither position the test expects.
    auto selector = [] {
        comrt::ComPtr<IEff> eff;
        EXPECT_EQ(factory()->getEffector(LLD_O_EFF_DISPENSER_SELECTOR, eff.put()), S_OK);
        double value = -1;
        EXPECT_TRUE(eff && eff->get_Val(&value) == S_OK);
        return value;
    };
    comrt::ComPtr<IEff> eff;
    ASSERT_EQ(factory()->getEffector(LLD_O_EFF_DISPENSER_SELECTOR, eff.put()), S_OK);
    ASSERT_TRUE(eff);

    // No application on its page: only the selector.
    put(bonder.get(), "Double Dispenser", "Enable");
    bind(bonder.get());
    // The selector is moved by hand to the second dispenser, so that going back to 0 must be the
    // work of the rule.
    ASSERT_EQ(eff->put_Val(1), S_OK);
    ASSERT_EQ(selector(), 1.0);
    // The effector takes its next command once it has settled.
    ASSERT_TRUE(telvarotest::waitUntil([&] {
        VARIANT_BOOL busy = VARIANT_TRUE;
        return eff->isBusy(&busy) == S_OK && busy == VARIANT_FALSE;
    }));
    choose(row("Double Dispenser"), "Disable");
    EXPECT_EQ(selector(), 0.0);

    // With one: its page's second-dispenser rows follow.
    ASSERT_EQ(g_Bonder->addNewApplication(comrt::Bstr("PageApp").get()), S_OK);
    // From here on the hooks report an application, so the same switch has rows to open and lock
    // on another page besides moving the selector.
    ASSERT_EQ(g_Bonder->getApplicationByName(comrt::Bstr("PageApp").get(), m_hooks.editedApp.put()), S_OK);
    comrt::ComPtr<IParams> general;
    ASSERT_EQ(m_hooks.editedApp->get_GeneralParList(general.put()), S_OK);
    Host& page = grid(300, 0, 300, 600);
    grids::FillParamGrid(general.get(), *page.commander, "", false, -1);
    m_hooks.app[0] = page.control;
    // Locked first, so the "Enable" below has to open them. The main grid is still bound to the
    // bonder's list, while these rows stand in a grid of their own.
    for (const char* name : {"Tip Disp2", "Paste Disp2"}) setDisabled(general.get(), name, true);
    choose(row("Double Dispenser"), "Enable");
    for (const char* name : {"Tip Disp2", "Paste Disp2"}) {
        EXPECT_FALSE(disabled(general.get(), name)) << name;
        EXPECT_EQ(page.control->FlexGrid().cellForeColor(grids::findNamedRow(page.control->FlexGrid(), name), 1),
                  grids::kDefaultColour);
    }
    EXPECT_EQ(page.control->FlexGrid().Col(), 2);
    choose(row("Double Dispenser"), "Disable");
    for (const char* name : {"Tip Disp2", "Paste Disp2"}) EXPECT_TRUE(disabled(general.get(), name)) << name;

    // The new application cannot run: its special order goes back to "Disable".
    put(general.get(), "Special Pickup Order", "Disable");
    setDisabled(general.get(), "Special Pickup Order", false);
    // The main grid now shows the application's list, so the next choice goes through the
    // application's own rule and not the bonder's.
    bind(general.get());
    script().expectMessage("One MC per application supported", telvaro::MsgAnswer::Ok);
    choose(row("Special Pickup Order"), "Enable");
    EXPECT_TRUE(script().finished());
    // The refusal has to undo both sides: the server's value and the text in the cell go back to
    // "Disable".
    EXPECT_EQ(valueOf(general.get(), "Special Pickup Order"), "Disable");
    EXPECT_EQ(cell(row("Special Pickup Order")), "Disable");
}

// Catches an unbound listener opening editors or failing: before a list is bound (and
// after an empty one) nothing is edited and nothing is reported.
TEST_F(MachineSetupAcceptanceListener, UnboundListenerEditsNothing)
{
    start();
    auto list = bonderList();
    // The first two steps of bind without the last one: the grid is filled and sends its events to
    // the listener, but the listener has no list to map the rows onto.
    m_main->control->InitListener(&m_listener);
    grids::FillParamGrid(list.get(), *m_main->commander, "", false, -1);
    const int32_t r = row("Traceability");
    ASSERT_GT(r, 0);
    const std::string before = valueOf(list.get(), "Traceability");
    // The first pass runs with a listener that was never given a list, and the second after a null
    // one has been set.
    for (bool bindEmpty : {false, true}) {
        SCOPED_TRACE(bindEmpty ? "empty list bound" : "never bound");
        if (bindEmpty) m_listener.SetParamList(nullptr);
        click(r, 2);
        EXPECT_FALSE(editorOpen());
        // Goes past the editor, which does not open here, and reports a changed cell directly. The
        // text differs from the stored value, so a write to the server would show in the check
        // below.
        model().setRowCol(r, 2);
        model().setText(before == "Enable" ? "Disable" : "Enable");
        EXPECT_NO_THROW(m_listener.OnDataChanged(model()));
        EXPECT_EQ(valueOf(list.get(), "Traceability"), before);
    }
    EXPECT_TRUE(script().asked().empty());
}

}  // namespace
