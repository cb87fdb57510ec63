// The dispense set chooser and the shape bar on the real server: the die's sets listed in
// the server's order, the current dispense set kept in step with the choice, deletions,
// and the bar's buttons.

#include "sets_test_support.h"

#include "dispense/dispense_set_form.h"
#include "dispense/shape_control.h"
#include "shell/forms.h"
#include "test_kit.h"

#include "comrt/dispatch.h"
#include "comrt/object.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

#include <vector>

namespace {

using namespace setstest;
using telvaro::ctlDispenseSet;
using telvaro::DispenseSetChooser;

// A die of three sets (S1 T1/P1, S2 T1/P2, S3 T2/P1) and an empty die; the chooser records
// every OnChangeSet.
class DispenseEditorAcceptanceChooser : public telvarotest::TelvaroServerTest {
protected:
    void SetUp() override
    {
        TelvaroServerTest::SetUp();
        makeTips({"T1", "T2"});
        makePastes({"P1", "P2"});
        m_die = makeDie("D1");
        makeSet(m_die.get(), "T1", "P1", "S1");
        makeSet(m_die.get(), "T1", "P2", "S2");
        makeSet(m_die.get(), "T2", "P1", "S3");
        m_empty = makeDie("D2");
        m_chooser.OnChangeSet = [this](const QString& name) { m_changes << name; };
    }
    void TearDown() override
    {
        m_chooser = DispenseSetChooser();
        m_die = nullptr;
        m_empty = nullptr;
        TelvaroServerTest::TearDown();
    }

    comrt::ComPtr<IDie> m_die;
    comrt::ComPtr<IDie> m_empty;
    DispenseSetChooser m_chooser;
    QStringList m_changes;
};

// Catches a fill that keeps a set of another die current, selects an entry without a
// current set, raises OnChangeSet for a set not chosen, or leaves Delete and Update on.
TEST_F(DispenseEditorAcceptanceChooser, InitListsTheSetsAndFollowsTheCurrentSet)
{
    struct Case {
        const char* name;
        QString current;  // "" none, "other" a set of another die, else a set of D1
        int selected;
        QString currentAfter;
        QStringList changes;
        QString tip, paste;
    };
    comrt::ComPtr<IDie> other = makeDie("D3");
    makeSet(other.get(), "T2", "P2", "Elsewhere");
    const std::vector<Case> cases = {
        {"NoCurrentSetMakesTheFirstCurrentUnshown", "", -1, "S1", {}, "", ""},
        {"TheCurrentSetIsChosenWithOneEvent", "S2", 1, "S2", {"S2"}, "T1", "P2"},
        {"ACurrentSetOfAnotherDieGivesWayToTheFirstWithOneEvent", "other", 0, "S1", {"S1"}, "T1", "P1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_chooser = DispenseSetChooser();
        m_changes.clear();
        m_chooser.OnChangeSet = [this](const QString& name) { m_changes << name; };
        g_CurDispenseSet = c.current.isEmpty()    ? nullptr
                           : c.current == "other" ? setOf(other.get(), "Elsewhere")
                                                  : setOf(m_die.get(), c.current);
        m_chooser.Init(m_die);
        EXPECT_EQ(joined(m_chooser.sets().items), "S1,S2,S3");
        EXPECT_EQ(m_chooser.sets().index, c.selected);
        EXPECT_EQ(s(currentSetName()), s(c.currentAfter));
        EXPECT_EQ(joined(m_changes), joined(c.changes));
        EXPECT_EQ(s(m_chooser.tipText()), s(c.tip));
        EXPECT_EQ(s(m_chooser.pasteText()), s(c.paste));
        EXPECT_TRUE(m_chooser.deleteEnabled());
        EXPECT_TRUE(m_chooser.updateEnabled());
        EXPECT_TRUE(m_chooser.newEnabled());
    }

    // A die without sets: nothing current, the boxes as they were, Delete and Update off.
    g_CurDispenseSet = setOf(m_die.get(), "S3");
    m_chooser.Init(m_die);
    ASSERT_EQ(s(m_chooser.tipText()), "T2");
    m_changes.clear();
    m_chooser.Init(m_empty);
    EXPECT_TRUE(m_chooser.sets().items.isEmpty());
    EXPECT_EQ(m_chooser.sets().index, -1);
    EXPECT_FALSE(g_CurDispenseSet);
    EXPECT_TRUE(m_changes.isEmpty());
    EXPECT_EQ(s(m_chooser.tipText()), "T2");
    EXPECT_EQ(s(m_chooser.pasteText()), "P1");
    EXPECT_FALSE(m_chooser.deleteEnabled());
    EXPECT_FALSE(m_chooser.updateEnabled());
    EXPECT_TRUE(m_chooser.newEnabled());
    EXPECT_TRUE(m_chooser.copyEnabled());
}

// Catches a deletion that chooses the neighbour instead of the last set, raises the event
// once only, leaves the deleted set on the server, or keeps the boxes of a deleted set.
TEST_F(DispenseEditorAcceptanceChooser, DeleteChoosesTheLastSetOrEmptiesTheBoxes)
{
    g_CurDispenseSet = nullptr;
    m_chooser.Init(m_die);
    m_chooser.clickEntry(1);
    ASSERT_EQ(s(currentSetName()), "S2");
    m_changes.clear();
    m_chooser.Delete();
    EXPECT_EQ(joined(m_chooser.sets().items), "S1,S3");
    EXPECT_EQ(m_chooser.sets().index, 1);
    EXPECT_EQ(joined(m_changes), "S3,S3");
    EXPECT_EQ(s(currentSetName()), "S3");
    EXPECT_EQ(s(m_chooser.tipText()), "T2");
    EXPECT_EQ(joined(setsOf(m_die.get())), "S1:T1/P1,S3:T2/P1");

    // The only set of a die.
    comrt::ComPtr<IDie> single = makeDie("D4");
    makeSet(single.get(), "T1", "P1", "Only");
    g_CurDispenseSet = setOf(single.get(), "Only");
    m_chooser.Init(single);
    ASSERT_EQ(s(m_chooser.tipText()), "T1");
    m_changes.clear();
    m_chooser.Delete();
    EXPECT_TRUE(m_chooser.sets().items.isEmpty());
    EXPECT_TRUE(m_chooser.sets().text.isEmpty());
    EXPECT_TRUE(m_chooser.tipText().isEmpty());
    EXPECT_TRUE(m_chooser.pasteText().isEmpty());
    EXPECT_FALSE(g_CurDispenseSet);
    EXPECT_EQ(m_changes, QStringList{QString()});
    EXPECT_FALSE(m_chooser.deleteEnabled());
    EXPECT_FALSE(m_chooser.updateEnabled());
    EXPECT_TRUE(setsOf(single.get()).isEmpty());

    // Text typed into the box chooses no entry: nothing is deleted, the event still comes.
    g_CurDispenseSet = nullptr;
    m_chooser.Init(m_die);
    m_chooser.typeText("S1");
    m_changes.clear();
    m_chooser.Delete();
    EXPECT_EQ(joined(setsOf(m_die.get())), "S1:T1/P1,S3:T2/P1");
    EXPECT_EQ(joined(m_changes), "S1");
}

// A die whose server refuses every deletion; everything else is the real die's.
class RefusingDie final : public comrt::Object<comrt::DualImpl<IDie>> {
public:
    explicit RefusingDie(comrt::ComPtr<IDie> real) : m_real(std::move(real)) {}
    HRESULT deleteDispenseSet(IDispenseSet*, VARIANT_BOOL* retVal) override
    {
        ++refusals;
        *retVal = VARIANT_FALSE;
        return S_OK;
    }
    HRESULT getAllDispenseSets(ISetEnumeration** ppEnum) override { return m_real->getAllDispenseSets(ppEnum); }
    HRESULT getDispenseSetByName(BSTR Name, IDispenseSet** retVal) override
    {
        return m_real->getDispenseSetByName(Name, retVal);
    }
    HRESULT _setPointer(int32_t* pointer) override { return m_real->_setPointer(pointer); }
    HRESULT get_GeneralParList(IParams** pVal) override { return m_real->get_GeneralParList(pVal); }
    HRESULT get_CycleParList(IParams** pVal) override { return m_real->get_CycleParList(pVal); }
    HRESULT get_Name(BSTR* pVal) override { return m_real->get_Name(pVal); }
    HRESULT Save() override { return m_real->Save(); }
    HRESULT get_PUParList(IParams** pVal) override { return m_real->get_PUParList(pVal); }
    HRESULT get_BondParList(IParams** pVal) override { return m_real->get_BondParList(pVal); }
    HRESULT get_Vision(IVision** pVal) override { return m_real->get_Vision(pVal); }
    HRESULT Refresh() override { return m_real->Refresh(); }
    HRESULT _getPointer(int32_t** pointer) override { return m_real->_getPointer(pointer); }
    HRESULT get_AlignTaught(VARIANT_BOOL* pVal) override { return m_real->get_AlignTaught(pVal); }
    HRESULT get_RefPointTaught(VARIANT_BOOL* pVal) override { return m_real->get_RefPointTaught(pVal); }
    HRESULT get_CarrierType(BSTR* pVal) override { return m_real->get_CarrierType(pVal); }
    HRESULT createDispenseSet(ITip* pITip, IPaste* pIPaste, IDispenseSet** retVal) override { return m_real->createDispenseSet(pITip, pIPaste, retVal); }
    HRESULT getDispenseSet(ITip* pITip, IPaste* pIPaste, IDispenseSet** retVal) override { return m_real->getDispenseSet(pITip, pIPaste, retVal); }
    HRESULT get_StampingParList(IParams** pVal) override { return m_real->get_StampingParList(pVal); }
    HRESULT get_StampingShape(IDispenseShape** pVal) override { return m_real->get_StampingShape(pVal); }
    HRESULT putref_StampingShape(IDispenseShape* newVal) override { return m_real->putref_StampingShape(newVal); }
    HRESULT get_FluxingParList(IParams** pVal) override { return m_real->get_FluxingParList(pVal); }
    HRESULT get_FlipperParList(IParams** pVal) override { return m_real->get_FlipperParList(pVal); }
    HRESULT set_AlignUnTaught() override { return m_real->set_AlignUnTaught(); }
    HRESULT set_RefPointUnTaught() override { return m_real->set_RefPointUnTaught(); }
    HRESULT maxDieAngle(double* pVal) override { return m_real->maxDieAngle(pVal); }
    HRESULT getStampingEnabled(VARIANT_BOOL* pVal) override { return m_real->getStampingEnabled(pVal); }
    HRESULT get_Width(double* pVal) override { return m_real->get_Width(pVal); }
    HRESULT put_Width(double newVal) override { return m_real->put_Width(newVal); }
    HRESULT get_Height(double* pVal) override { return m_real->get_Height(pVal); }
    HRESULT put_Height(double newVal) override { return m_real->put_Height(newVal); }
    HRESULT get_FocusPos(double* pVal) override { return m_real->get_FocusPos(pVal); }
    HRESULT put_FocusPos(double newVal) override { return m_real->put_FocusPos(newVal); }
    HRESULT get_DimentionTaught(VARIANT_BOOL* pVal) override { return m_real->get_DimentionTaught(pVal); }
    HRESULT get_SinterParList(IParams** pVal) override { return m_real->get_SinterParList(pVal); }
    HRESULT put_SinterParList(IParams* newVal) override { return m_real->put_SinterParList(newVal); }
    HRESULT get_CycleControlSinterEnabled(VARIANT_BOOL* pVal) override { return m_real->get_CycleControlSinterEnabled(pVal); }
    HRESULT get_PrecisingParList(IParams** pVal) override { return m_real->get_PrecisingParList(pVal); }
    HRESULT changeParlist() override { return m_real->changeParlist(); }
    int refusals = 0;

private:
    comrt::ComPtr<IDie> m_real;
};

// Catches a refused deletion that still takes the set off the list or leaves no event.
TEST_F(DispenseEditorAcceptanceChooser, ARefusedDeletionRemovesNothing)
{
    auto refusing = comrt::make<RefusingDie>(m_die);
    g_CurDispenseSet = setOf(m_die.get(), "S1");
    m_chooser.Init(comrt::ComPtr<IDie>(refusing.get()));
    ASSERT_EQ(m_chooser.sets().index, 0);
    m_changes.clear();
    m_chooser.Delete();
    EXPECT_EQ(refusing->refusals, 1);
    EXPECT_EQ(joined(m_chooser.sets().items), "S1,S2,S3");
    EXPECT_EQ(m_chooser.sets().index, 0);
    EXPECT_EQ(joined(m_changes), "S1");
    EXPECT_EQ(s(currentSetName()), "S1");
    EXPECT_EQ(setsOf(m_die.get()).size(), 3);
}

// Catches a write of an unknown name that keeps the old set current, raises the event or
// touches the buttons.
TEST_F(DispenseEditorAcceptanceChooser, SelDispenseSetWithAnUnknownNameLeavesNothingCurrent)
{
    g_CurDispenseSet = setOf(m_die.get(), "S2");
    m_chooser.Init(m_die);
    m_chooser.SelDispenseSet("S3");
    EXPECT_EQ(joined(m_changes), "S2,S3");
    EXPECT_EQ(s(m_chooser.SelDispenseSet()), "S3");
    m_changes.clear();
    m_chooser.SelDispenseSet("Missing");
    EXPECT_FALSE(g_CurDispenseSet);
    EXPECT_EQ(s(m_chooser.SelDispenseSet()), "Missing");
    EXPECT_TRUE(m_changes.isEmpty());
    EXPECT_TRUE(m_chooser.deleteEnabled());
    EXPECT_EQ(s(m_chooser.tipText()), "T2");
}

// Catches an error of the host's answer to "New" or "Update" that escapes the button
// instead of ending in the error box; "Copy" leaves its errors to the caller.
TEST_F(DispenseEditorAcceptanceChooser, NewAndUpdateShowTheHostsErrors)
{
    const auto refuse = [](const char* what) {
        return [what] { throw telvaro::RuntimeError(5, QString("The host refused ") + what, "ctlProgramming"); };
    };
    m_chooser.OnNewSet = refuse("New");
    m_chooser.OnEditSet = refuse("Update");
    m_chooser.OnCopySet = refuse("Copy");
    script().expectMessage("The host refused New", telvaro::MsgAnswer::Ok);
    script().expectMessage("The host refused Update", telvaro::MsgAnswer::Ok);
    EXPECT_NO_THROW(m_chooser.cmdNew());
    EXPECT_NO_THROW(m_chooser.cmdUpdate());
    EXPECT_TRUE(script().finished());
    EXPECT_THROW(m_chooser.cmdCopy(), telvaro::RuntimeError);
}

// Catches a form that shows another state than its rules, buttons that raise nothing,
// and a host that can size the control away from its frame.
TEST_F(DispenseEditorAcceptanceChooser, TheFormShowsTheChoiceAndRaisesItsEvents)
{
    ctlDispenseSet form;
    form.show();
    QStringList changes, requests;
    form.logic().OnChangeSet = [&](const QString& name) { changes << name; };
    form.logic().OnNewSet = [&] { requests << "new"; };
    form.logic().OnCopySet = [&] { requests << "copy"; };
    form.logic().OnEditSet = [&] { requests << "edit"; };
    g_CurDispenseSet = nullptr;
    form.Init(m_die);
    auto* list = form.findChild<QComboBox*>("cmbSet");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count(), 3);
    EXPECT_EQ(list->currentIndex(), -1);
    list->setCurrentIndex(2);
    emit list->activated(2);
    EXPECT_EQ(changes, QStringList{"S3"});
    EXPECT_EQ(form.findChild<QLineEdit*>("txtTip")->text(), "T2");
    EXPECT_EQ(form.findChild<QLineEdit*>("txtPaste")->text(), "P1");
    EXPECT_TRUE(form.findChild<QLineEdit*>("txtTip")->isReadOnly());
    for (const char* name : {"cmdNew", "cmdCopy", "cmdUpdate"})
        form.findChild<QPushButton*>(name)->click();
    EXPECT_EQ(requests, (QStringList{"new", "copy", "edit"}));
    form.findChild<QPushButton*>("cmdDelete")->click();
    EXPECT_EQ(list->count(), 2);
    EXPECT_EQ(list->currentText(), "S2");
    EXPECT_EQ(s(form.SelDispenseSet()), "S2");

    form.Init(m_empty);
    EXPECT_FALSE(telvaro::controlEnabled(form.findChild<QPushButton*>("cmdDelete")));
    EXPECT_FALSE(telvaro::controlEnabled(form.findChild<QPushButton*>("cmdUpdate")));
    EXPECT_TRUE(telvaro::controlEnabled(form.findChild<QPushButton*>("cmdCopy")));

    const QSize frame = form.findChild<QGroupBox*>("frSet")->size();
    EXPECT_EQ(frame, QSize(telvaro::twipsToPixelsX(5595), telvaro::twipsToPixelsY(1215)));
    form.resize(frame.width() + 40, frame.height() / 2);
    EXPECT_EQ(form.size(), frame);
    form.Enabled(false);
    EXPECT_FALSE(telvaro::controlEnabled(form.findChild<QPushButton*>("cmdNew")));
    EXPECT_TRUE(telvaro::controlEnabled(&form));
}

// Catches a button number that reaches the wrong button, a number outside 0 to 2 that
// changes one, a button that raises another event, and a bar sized away from its frame.
TEST_F(DispenseEditorAcceptanceChooser, TheShapeBarEnablesByNumberAndRaisesItsEvents)
{
    telvaro::ctlShapeControl bar;
    bar.show();
    const auto states = [&] {
        std::string bits;
        for (const char* name : {"cmdNewShape", "cmdEditShape", "cmdDeleteShape"})
            bits += telvaro::controlEnabled(bar.findChild<QPushButton*>(name)) ? '1' : '0';
        return bits;
    };
    struct Case {
        int32_t button;
        bool enabled;
        const char* after;  // New, Edit, Delete
    };
    const Case cases[] = {{1, false, "101"}, {3, false, "101"}, {-1, false, "101"},
                          {0, false, "001"}, {2, false, "000"}, {1, true, "010"}};
    for (const Case& c : cases) {
        bar.SetButtonEnable(c.button, c.enabled);
        EXPECT_EQ(states(), c.after) << c.button << " " << c.enabled;
    }
    QSignalSpy edit(&bar, &telvaro::ctlShapeControl::EditShape);
    QSignalSpy add(&bar, &telvaro::ctlShapeControl::NewShape);
    QSignalSpy remove(&bar, &telvaro::ctlShapeControl::RemoveShape);
    for (const char* name : {"cmdNewShape", "cmdEditShape", "cmdDeleteShape"}) {
        bar.findChild<QPushButton*>(name)->setEnabled(true);
        bar.findChild<QPushButton*>(name)->click();
    }
    EXPECT_EQ(edit.count(), 1);
    EXPECT_EQ(add.count(), 1);
    EXPECT_EQ(remove.count(), 1);
    EXPECT_EQ(bar.findChild<QPushButton*>("cmdEditShape")->text(), "Edit Shape");
    bar.resize(100, 100);
    EXPECT_EQ(bar.size(), QSize(telvaro::twipsToPixelsX(4275), telvaro::twipsToPixelsY(675)));
}

}  // namespace
