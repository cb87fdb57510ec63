// The dispense set copy and update panel on the real server: New for a free pair of tip
// and paste, Update to another pair, Copy of another die's set over the current set (the
// die page's reaction driven as the page will drive it), and Cancel.

#include "sets_test_support.h"

#include "dispense/copy_set.h"
#include "dispense/copy_set_form.h"
#include "shell/forms.h"
#include "test_kit.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace setstest;
using telvaro::CopySetPanel;
using telvaro::CopySetRequest;

// The parameters of a list as "name=value;..." in order.
std::string parameters(IParams* list)
{
    std::string text;
    int32_t count = 0;
    EXPECT_EQ(list->Count(&count), S_OK);
    for (int32_t i = 0; i < count; ++i) {
        comrt::Variant item;
        EXPECT_EQ(list->Item(i, item.put()), S_OK);
        auto p = comrt::queryInterface<IParameter>(item.vt() == VT_DISPATCH ? static_cast<IUnknown*>(item->pdispVal)
                                                                              : item->punkVal);
        if (!p) continue;
        comrt::Bstr name, value;
        EXPECT_EQ(p->get_Name(name.put()), S_OK);
        EXPECT_EQ(p->get_Val(value.put()), S_OK);
        text += name.utf8() + "=" + value.utf8() + ";";
    }
    return text;
}

std::string parametersOf(IDispenseSet* set)
{
    comrt::ComPtr<IParams> list;
    EXPECT_EQ(set->get_DispenseParameters(list.put()), S_OK);
    return list ? parameters(list.get()) : "<none>";
}

// The shape as "x,y,v,line;..." in order; "<none>" without one.
std::string shapeOf(IDispenseSet* set)
{
    comrt::ComPtr<IDispenseShape> shape;
    EXPECT_EQ(set->get_DispenseShape(shape.put()), S_OK);
    if (!shape) return "<none>";
    comrt::ComPtr<ISetEnumeration> elements;
    EXPECT_EQ(shape->GetDispenseElements(elements.put()), S_OK);
    std::string text;
    telvaro::forEachItem<IDispenseElement>(elements.get(), [&](IDispenseElement* e) {
        comrt::ComPtr<IPoint> point;
        EXPECT_EQ(e->get_Point(point.put()), S_OK);
        double x = 0, y = 0, v = 0;
        VARIANT_BOOL line = VARIANT_FALSE;
        EXPECT_EQ(point->get_X(&x), S_OK);
        EXPECT_EQ(point->get_Y(&y), S_OK);
        EXPECT_EQ(e->get_Velocity(&v), S_OK);
        EXPECT_EQ(e->get_IsLine(&line), S_OK);
        text += std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(v) + "," + (line ? "1" : "0") + ";";
    });
    return text;
}

// Gives the set a shape of two joined dots and changes its first numeric parameter.
void decorate(IDispenseSet* set)
{
    comrt::ComPtr<IDispenseShape> shape;
    ASSERT_EQ(CoCreateInstance(CLSID_DispenseShape, nullptr, CLSCTX_ALL, IDispenseShape::iid, shape.putVoid()), S_OK);
    for (int i = 0; i < 2; ++i) {
        comrt::ComPtr<IDispenseElement> element;
        ASSERT_EQ(shape->AddNewElement(element.put()), S_OK);
        comrt::ComPtr<IPoint> point;
        ASSERT_EQ(element->get_Point(point.put()), S_OK);
        ASSERT_EQ(point->put_X(0.25 + i), S_OK);
        ASSERT_EQ(point->put_Y(-0.5), S_OK);
        ASSERT_EQ(element->put_Velocity(i == 0 ? 3.0 : 0.0), S_OK);
        ASSERT_EQ(element->put_IsLine(i == 0 ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
    }
    ASSERT_EQ(shape->Save(), S_OK);
    ASSERT_EQ(set->putref_DispenseShape(shape.get()), S_OK);

    comrt::ComPtr<IParams> list;
    ASSERT_EQ(set->get_DispenseParameters(list.put()), S_OK);
    int32_t count = 0;
    ASSERT_EQ(list->Count(&count), S_OK);
    for (int32_t i = 0; i < count; ++i) {
        comrt::Variant item;
        ASSERT_EQ(list->Item(i, item.put()), S_OK);
        auto p = comrt::queryInterface<IParameter>(item->pdispVal);
        VARIANT_BOOL numeric = VARIANT_FALSE, selectable = VARIANT_TRUE;
        if (!p || p->get_Numeric(&numeric) != S_OK || !numeric) continue;
        if (p->get_Selectable(&selectable) != S_OK || selectable) continue;
        comrt::Bstr value;
        ASSERT_EQ(p->get_Val(value.put()), S_OK);
        const std::string changed = value.utf8() == "2" ? "3" : "2";
        ASSERT_EQ(p->put_Val(comrt::Bstr(changed).get()), S_OK);
        break;
    }
    ASSERT_EQ(list->Save(), S_OK);
    ASSERT_EQ(set->Save(), S_OK);
}

// Tips T1 T2 T3, pastes P1 P2 P3. The edited die D1 has S1 (T1/P1, current); D2 has Same
// (T1/P1, not free in D1) and X2 (T2/P2, with a shape and a changed parameter); D3 has
// no sets. The panel records its events.
class DispenseSetAcceptanceCopy : public telvarotest::TelvaroServerTest {
protected:
    void SetUp() override
    {
        TelvaroServerTest::SetUp();
        makeTips({"T1", "T2", "T3"});
        makePastes({"P1", "P2", "P3"});
        m_d1 = makeDie("D1");
        m_d2 = makeDie("D2");
        makeDie("D3");
        makeSet(m_d1.get(), "T1", "P1", "S1");
        makeSet(m_d2.get(), "T1", "P1", "Same");
        decorate(makeSet(m_d2.get(), "T2", "P2", "X2").get());
        g_CurDispenseSet = setOf(m_d1.get(), "S1");
        m_page.emplace(m_d1);
        m_panel.OnClose = [this](bool& cancel) { m_closes.push_back(cancel); };
        m_panel.CopyShape = [this](CopySetRequest& request) { m_copies.push_back(request); };
    }
    void TearDown() override
    {
        m_page.reset();
        m_d1 = m_d2 = nullptr;
        TelvaroServerTest::TearDown();
    }

    // Everything of the server the panel might change.
    static std::string serverState()
    {
        std::string state = joined(tipNames()) + "|" + joined(pasteNames());
        for (const char* name : {"D1", "D2", "D3"})
            state += std::string("|") + name + ":" + joined(setsOf(die(name).get()));
        return state;
    }
    void choose(QString tip, QString paste)
    {
        m_panel.chooseTip(m_panel.tips().find(tip));
        m_panel.choosePaste(m_panel.pastes().find(paste));
    }
    void expectBox() { script().expectDialog("frmMessage", m_boxes.press("OK")); }
    std::string asked() const { return joined(m_boxes.shown); }

    comrt::ComPtr<IDie> m_d1, m_d2;
    std::optional<DiePage> m_page;
    CopySetPanel m_panel;
    std::vector<bool> m_closes;
    std::vector<CopySetRequest> m_copies;
    MessageBoxes m_boxes;
};

// Catches New offering another pair than the current set's, a second set for a pair the
// die has, and a refusal that does not close the panel.
TEST_F(DispenseSetAcceptanceCopy, NewWithTheCurrentPairIsRefused)
{
    const std::string before = serverState();
    m_panel.InitControls(telvaro::kCopySetNew);
    EXPECT_FALSE(m_panel.copyListsShown());
    EXPECT_EQ(joined(m_panel.tips().items), "T1,T2,T3");
    EXPECT_EQ(s(m_panel.tips().text), "T1");
    EXPECT_EQ(s(m_panel.pastes().text), "P1");
    EXPECT_TRUE(m_panel.okEnabled());
    EXPECT_FALSE(m_panel.nameLocked());
    expectBox();
    m_panel.cmdOK();
    EXPECT_EQ(asked(), "New DispenseSet: DispenseSet with selected Tip and Paste alredy exists.\n"
                       "Please select another Tip and Paste [OK]");
    EXPECT_EQ(m_closes, std::vector<bool>{false});
    EXPECT_EQ(serverState(), before);
    EXPECT_EQ(s(currentSetName()), "S1");
}

// Catches a new set that is not the server's name (tip then paste, "_" while taken), a
// typed name that is not kept, a taken name let through, and the new set left not current.
TEST_F(DispenseSetAcceptanceCopy, NewNamesTheSetAndMakesItCurrent)
{
    struct Case {
        const char* name;
        QString typed;
        QString tip, paste;
        QString expected;   // the new set's name; empty: none is made
        const char* refusal;
    };
    makeSet(m_d1.get(), "T3", "P3", "T1P2");
    const Case cases[] = {
        {"TheServersName", "", "T2", "P3", "T2P3", nullptr},
        {"TheServersNameWithAnUnderscore", "", "T1", "P2", "T1P2_", nullptr},
        {"ATypedName", "Mine", "T3", "P1", "Mine", nullptr},
        {"ATypedNameAnotherSetHas", "S1", "T2", "P1", "", "DispenseSet with typed name alredy exists."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_closes.clear();
        g_CurDispenseSet = nullptr;
        m_panel.InitControls(telvaro::kCopySetNew);
        EXPECT_EQ(m_panel.tips().index, -1);
        EXPECT_FALSE(m_panel.okEnabled());
        m_panel.chooseTip(m_panel.tips().find(c.tip));
        EXPECT_FALSE(m_panel.okEnabled()) << "a paste is still missing";
        m_panel.choosePaste(m_panel.pastes().find(c.paste));
        EXPECT_TRUE(m_panel.okEnabled());
        m_panel.typeName(c.typed);
        const QStringList before = setsOf(m_d1.get());
        m_boxes.shown.clear();
        if (c.refusal) expectBox();
        m_panel.cmdOK();
        EXPECT_EQ(asked(), c.refusal ? std::string("New DispenseSet: ") + c.refusal + "\nPlease type another Name [OK]" : "");
        EXPECT_EQ(m_closes, std::vector<bool>{false});
        if (c.expected.isEmpty()) {
            EXPECT_EQ(setsOf(m_d1.get()), before);
            EXPECT_FALSE(g_CurDispenseSet);
        } else {
            EXPECT_EQ(s(setsOf(m_d1.get()).last()), s(c.expected + ":" + c.tip + "/" + c.paste));
            EXPECT_EQ(s(currentSetName()), s(c.expected));
        }
    }
    EXPECT_TRUE(script().finished());
}

// Catches Update that keeps the old pair or name, moves the set onto a pair another set
// has, or complains when nothing changed.
TEST_F(DispenseSetAcceptanceCopy, UpdateMovesTheSetToAFreePair)
{
    makeSet(m_d1.get(), "T3", "P3", "Other");
    g_CurDispenseSet = setOf(m_d1.get(), "S1");
    m_panel.InitControls(telvaro::kCopySetUpdate);
    EXPECT_TRUE(m_panel.nameLocked());
    EXPECT_EQ(s(m_panel.newSetName()), "S1");
    EXPECT_TRUE(m_panel.okEnabled());
    // Unchanged: no message, nothing changes.
    m_panel.cmdOK();
    EXPECT_EQ(joined(setsOf(m_d1.get())), "S1:T1/P1,Other:T3/P3");
    // Onto the pair of "Other": refused.
    EXPECT_EQ(asked(), "");
    expectBox();
    choose("T3", "P3");
    m_panel.cmdOK();
    EXPECT_EQ(asked(), "Update DispenseSet: DispenseSet with selected tip and paste alredy exists.\n"
                       "Please select another tip and paste [OK]");
    EXPECT_EQ(joined(setsOf(m_d1.get())), "S1:T1/P1,Other:T3/P3");
    // A free pair: the set takes it and its name.
    choose("T2", "P3");
    m_panel.cmdOK();
    EXPECT_EQ(joined(setsOf(m_d1.get())), "T2P3:T2/P3,Other:T3/P3");
    EXPECT_EQ(s(currentSetName()), "T2P3");
    EXPECT_EQ(m_closes, (std::vector<bool>{false, false, false}));
}

// Catches the edited die offered as a source, a die without a free set offered, sets whose
// pair the edited die has offered, and a copy that does not carry the source set's tip,
// paste, parameters and shape over the current set under its own name.
TEST_F(DispenseSetAcceptanceCopy, CopyOffersOnlyFreeSetsOfOtherDiceAndKeepsTheName)
{
    m_panel.InitControls(telvaro::kCopySetCopy);
    EXPECT_TRUE(m_panel.copyListsShown());
    EXPECT_TRUE(m_panel.nameLocked());
    EXPECT_EQ(s(m_panel.newSetName()), "S1");
    EXPECT_EQ(m_panel.dice().items, (QStringList{"D2", ""}));
    EXPECT_EQ(m_panel.dice().index, -1);
    EXPECT_FALSE(m_panel.sets().enabled);
    EXPECT_FALSE(m_panel.okEnabled());

    m_panel.chooseDie(0);
    EXPECT_EQ(m_panel.sets().items, QStringList{"X2"});
    EXPECT_EQ(s(m_panel.sets().text), "X2");
    EXPECT_TRUE(m_panel.sets().enabled);
    EXPECT_TRUE(m_panel.okEnabled());
    m_panel.chooseDie(1);
    EXPECT_TRUE(m_panel.sets().items.isEmpty());
    EXPECT_FALSE(m_panel.okEnabled());
    m_panel.chooseDie(0);

    const std::string sourceParameters = parametersOf(setOf(m_d2.get(), "X2").get());
    const std::string sourceShape = shapeOf(setOf(m_d2.get(), "X2").get());
    ASSERT_NE(sourceShape, "<none>");
    ASSERT_NE(sourceParameters, parametersOf(setOf(m_d1.get(), "S1").get())) << "the copy must show";
    m_panel.cmdOK();
    ASSERT_EQ(m_copies.size(), 1u);
    EXPECT_TRUE(m_closes.empty());
    const CopySetRequest& r = m_copies.front();
    EXPECT_EQ(s(r.dieName + "," + r.SetName + "," + r.destDieName + "," + r.destSetName), "D2,X2,D1,S1");

    // The die page's reaction: the copy on the server, the set of that name current.
    VARIANT_BOOL copied = VARIANT_FALSE;
    ASSERT_EQ(g_Bonder->createDispenseSetFrom(bstr(r.dieName).get(), bstr(r.SetName).get(), bstr(r.destDieName).get(),
                                              bstr(r.destSetName).get(), &copied),
              S_OK);
    ASSERT_EQ(copied, VARIANT_TRUE);
    g_CurDispenseSet = setOf(m_d1.get(), r.destSetName);
    EXPECT_EQ(joined(setsOf(m_d1.get())), "S1:T2/P2");
    EXPECT_EQ(s(currentSetName()), "S1");
    EXPECT_EQ(parametersOf(g_CurDispenseSet.get()), sourceParameters);
    EXPECT_EQ(shapeOf(g_CurDispenseSet.get()), sourceShape);
    EXPECT_EQ(joined(setsOf(m_d2.get())), "Same:T1/P1,X2:T2/P2") << "the source stays";
}

// Catches a die list that is not only empty entries when nothing can be copied, and all
// sets of a die offered without a current set being free of the filter.
TEST_F(DispenseSetAcceptanceCopy, CopyWithNothingFreeOffersNoDie)
{
    makeSet(m_d1.get(), "T2", "P2");
    m_panel.InitControls(telvaro::kCopySetCopy);
    EXPECT_EQ(m_panel.dice().items, (QStringList{"", ""}));
    EXPECT_FALSE(m_panel.sets().enabled);
    EXPECT_FALSE(m_panel.okEnabled());

    // Without a current set, every set of a die that has a free one is offered.
    g_CurDispenseSet = nullptr;
    m_d1 = makeDie("D4");
    m_page.emplace(m_d1);
    makeSet(m_d1.get(), "T2", "P2");
    m_panel.InitControls(telvaro::kCopySetCopy);
    EXPECT_FALSE(m_panel.nameLocked());
    EXPECT_EQ(m_panel.dice().items, (QStringList{"D1", "D2", ""}));
    m_panel.chooseDie(1);
    EXPECT_EQ(m_panel.sets().items, (QStringList{"Same", "X2"}));
}

// Catches a Cancel that changes the server or closes as if confirmed, and a mode outside
// 0 to 2 that changes more than "OK".
TEST_F(DispenseSetAcceptanceCopy, CancelInAnyModeChangesNothing)
{
    const std::string before = serverState();
    for (int32_t mode : {telvaro::kCopySetNew, telvaro::kCopySetCopy, telvaro::kCopySetUpdate}) {
        m_panel.InitControls(mode);
        if (mode == telvaro::kCopySetCopy) m_panel.chooseDie(0);
        else choose("T3", "P3");
        m_panel.typeName("Typed");
        m_panel.cmdCancel();
    }
    EXPECT_EQ(m_closes, (std::vector<bool>{true, true, true}));
    EXPECT_TRUE(m_copies.empty());
    EXPECT_EQ(serverState(), before);
    EXPECT_EQ(s(currentSetName()), "S1");

    m_panel.InitControls(telvaro::kCopySetUpdate);
    choose("T2", "P2");
    ASSERT_TRUE(m_panel.okEnabled());
    m_panel.InitControls(3);
    EXPECT_FALSE(m_panel.okEnabled());
    EXPECT_FALSE(m_panel.copyListsShown());
    EXPECT_EQ(s(m_panel.tips().text), "T2");
    EXPECT_EQ(s(m_panel.newSetName()), "S1");
    m_panel.cmdOK();
    EXPECT_EQ(m_closes.size(), 3u) << "OK does nothing in that mode";
}

// Catches a server failure during "OK" that ends the program instead of the error box,
// and a panel that stays open after it.
TEST_F(DispenseSetAcceptanceCopy, AFailureDuringOkEndsInTheErrorBox)
{
    for (int32_t mode : {telvaro::kCopySetNew, telvaro::kCopySetUpdate}) {
        SCOPED_TRACE(mode);
        m_closes.clear();
        m_page.emplace(m_d1);
        m_panel.InitControls(mode);
        choose("T3", "P2");
        ASSERT_TRUE(m_panel.okEnabled());
        m_page.emplace();  // the die page lost its die
        script().expectMessage("Object variable or With block variable not set", telvaro::MsgAnswer::Ok);
        m_panel.cmdOK();
        EXPECT_TRUE(script().finished());
        EXPECT_EQ(m_closes, std::vector<bool>{false});
    }
    EXPECT_EQ(joined(setsOf(m_d1.get())), "S1:T1/P1");
}

// Catches a form that shows the other mode's lists, an "OK" that is not the panel's, and a
// panel sized away from its frame.
TEST_F(DispenseSetAcceptanceCopy, TheFormShowsTheModesListsAndAnswersItsButtons)
{
    telvaro::ctlCopySet form;
    std::vector<bool> closes;
    form.logic().OnClose = [&](bool& cancel) { closes.push_back(cancel); };
    form.show();
    form.InitControls(telvaro::kCopySetCopy);
    EXPECT_TRUE(form.findChild<QComboBox*>("cmbDie")->isVisible());
    EXPECT_FALSE(form.findChild<QComboBox*>("cmbTip")->isVisible());
    EXPECT_EQ(form.findChild<QComboBox*>("cmbDie")->count(), 2);
    EXPECT_FALSE(form.findChild<QPushButton*>("cmdCopyShape")->isEnabled());
    form.InitControls(telvaro::kCopySetNew);
    EXPECT_FALSE(form.findChild<QComboBox*>("cmbDie")->isVisible());
    auto* tips = form.findChild<QComboBox*>("cmbTip");
    ASSERT_TRUE(tips->isVisible());
    EXPECT_EQ(tips->currentText(), "T1");
    EXPECT_FALSE(form.findChild<QLineEdit*>("txtNewSet")->isReadOnly());
    tips->setCurrentIndex(1);
    emit tips->activated(1);
    form.findChild<QLineEdit*>("txtNewSet")->setText("Fresh");
    emit form.findChild<QLineEdit*>("txtNewSet")->textEdited("Fresh");
    form.findChild<QPushButton*>("cmdCopyShape")->click();
    EXPECT_EQ(joined(setsOf(m_d1.get())), "S1:T1/P1,Fresh:T2/P1");
    form.findChild<QPushButton*>("cmdCancelCopy")->click();
    EXPECT_EQ(closes, (std::vector<bool>{false, true}));
    form.resize(10, 10);
    EXPECT_EQ(form.size(), QSize(telvaro::twipsToPixelsX(5475), telvaro::twipsToPixelsY(1215)));
}

}  // namespace
