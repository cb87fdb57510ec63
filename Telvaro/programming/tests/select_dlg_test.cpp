// The select dialog of a programming page over names the page sets, with a die listener
// routed to the recording page places, against the real server.

#include "programming/select_dlg.h"

#include "pages/sc_dlg_listener.h"
#include "programming_test_support.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using namespace programmingtest;
using telvaro::SelCreateObjectType;

class ProgrammingFrameAcceptanceSelectDialog : public telvarotest::TelvaroServerTest {
protected:
    void SetUp() override
    {
        TelvaroServerTest::SetUp();
        makeDialog();
    }
    // A new dialog over "D2", "D1" and "Big" with a die listener; empty logs.
    void makeDialog()
    {
        freshRecordingPages();
        g_UnsavedNewObject = false;
        g_CurrentProgrammingPage = 0;
        m_dlg = std::make_unique<telvaro::SelectDlg>();
        m_dlg->setHost(&m_screen);
        auto listener = std::make_shared<telvaro::CSelCreatDlgListener>();
        int32_t die = 1;
        listener->SetObjectType(die);
        m_dlg->InitListener(listener);
        m_dlg->SetSelectOptions({"D2", "D1", "Big"});
        m_screen.deinitialized.clear();
    }
    void choose(const QString& name)
    {
        const int index = dlg().indexOf(name);
        ASSERT_GE(index, 0) << name.toStdString();
        dlg().chooseItem(index);
    }
    // The die D2 is shown; the log and the screen's calls start empty.
    void showD2()
    {
        choose("D2");
        ASSERT_EQ(pageCalls(), QStringList{"mdlFGDie.LoadDie(D2)"});
        ASSERT_EQ(dlg().comboText(), "D2");
        telvaro::pageCallLog().clear();
        m_screen.deinitialized.clear();
    }

    ScreenStandIn m_screen;
    telvaro::SelectDlg& dlg() { return *m_dlg; }
    std::unique_ptr<telvaro::SelectDlg> m_dlg;
};

// Catches a list left unsorted, a missing empty entry, or options that do not clear the
// page shown before.
TEST_F(ProgrammingFrameAcceptanceSelectDialog, OptionsAreSortedWithOneEmptyEntryAndClearThePage)
{
    EXPECT_EQ(dlg().items(), (QStringList{"", "Big", "D1", "D2"}));
    EXPECT_EQ(dlg().comboText(), "");
    dlg().SetSelectOptions({"b", "A"});
    EXPECT_EQ(dlg().items(), (QStringList{"", "A", "b"}));
    EXPECT_EQ(m_screen.deinitialized, std::vector<int32_t>{0}) << "an empty text deinitialises the current page";
    EXPECT_TRUE(pageCalls().isEmpty()) << "options select nothing";
}

// Catches New that leaves the old object in the combo (and on the page) or buttons that
// do not follow the mode.
TEST_F(ProgrammingFrameAcceptanceSelectDialog, NewEmptiesTheComboAndDeinitialisesThePage)
{
    showD2();
    g_CurrentProgrammingPage = 3;
    dlg().cmdNew_Click();
    EXPECT_EQ(dlg().comboText(), "");
    EXPECT_EQ(m_screen.deinitialized, std::vector<int32_t>{3});
    EXPECT_EQ(dlg().mode(), telvaro::kSelectModeNewName);
    EXPECT_TRUE(dlg().createVisible());
    EXPECT_FALSE(dlg().selectionVisible());
    EXPECT_EQ(dlg().comboTop(), telvaro::kSelectComboCopyTop);
    EXPECT_FALSE(dlg().newEnabled());
    EXPECT_FALSE(dlg().removeEnabled());
    EXPECT_FALSE(dlg().okEnabled()) << "no name yet";
    EXPECT_TRUE(dlg().cancelEnabled());
    dlg().setNewName("  ");
    EXPECT_FALSE(dlg().okEnabled()) << "blanks are no name";
    EXPECT_FALSE(g_UnsavedNewObject);
    dlg().setNewName("D9");
    EXPECT_TRUE(dlg().okEnabled());
    EXPECT_TRUE(g_UnsavedNewObject);
    EXPECT_TRUE(pageCalls().isEmpty()) << "nothing is created before OK";
}

// Catches a Cancel that leaves the page empty, the combo blank or the unsaved flag set.
TEST_F(ProgrammingFrameAcceptanceSelectDialog, CancelReselectsTheEarlierObjectAndClearsUnsavedChanges)
{
    showD2();
    dlg().cmdNew_Click();
    choose("D1");  // a "Copy from" choice only
    EXPECT_EQ(dlg().comboText(), "D1");
    EXPECT_TRUE(pageCalls().isEmpty()) << "a choice while creating loads nothing";
    dlg().setNewName("Other");
    ASSERT_TRUE(g_UnsavedNewObject);
    QSignalSpy selected(m_dlg.get(), &telvaro::SelectDlg::ObjectSelected);

    dlg().cmdCancNew_Click();
    EXPECT_FALSE(g_UnsavedNewObject);
    EXPECT_EQ(dlg().comboText(), "D2");
    EXPECT_EQ(dlg().listIndex(), dlg().indexOf("D2"));
    EXPECT_EQ(pageCalls(), QStringList{"mdlFGDie.LoadDie(D2)"});
    EXPECT_GE(selected.count(), 1);
    EXPECT_EQ(dlg().mode(), telvaro::kSelectModeSelecting);
    EXPECT_TRUE(dlg().selectionVisible());
    EXPECT_FALSE(dlg().createVisible());
    EXPECT_EQ(dlg().comboTop(), telvaro::kSelectComboTop);
    EXPECT_EQ(dlg().newName(), "");
    EXPECT_TRUE(dlg().newEnabled());
    EXPECT_FALSE(dlg().cancelEnabled());
}

// Catches a blank name that creates an object or closes the creation part.
TEST_F(ProgrammingFrameAcceptanceSelectDialog, OkWithSpacesOnlyStaysInCreationMode)
{
    showD2();
    dlg().cmdNew_Click();
    dlg().setNewName("   ");
    QSignalSpy added(m_dlg.get(), &telvaro::SelectDlg::ObjectAdded);
    dlg().cmdOkNew_Click();
    EXPECT_TRUE(pageCalls().isEmpty());
    EXPECT_EQ(added.count(), 0);
    EXPECT_EQ(dlg().mode(), telvaro::kSelectModeNewName);
    EXPECT_TRUE(dlg().createVisible());
    EXPECT_FALSE(dlg().selectionVisible());
    EXPECT_FALSE(dlg().GetNewDie());
    EXPECT_FALSE(g_UnsavedNewObject);
}

// Catches OK that copies when it should create (or the reverse), a duplicate name that is
// created again or not selected, and a longer name taken for a listed one.
TEST_F(ProgrammingFrameAcceptanceSelectDialog, OkCreatesCopiesOrSelectsTheListedObject)
{
    struct Case {
        const char* name;
        const char* copyFrom;  // chosen in the combo while creating; null: none
        const char* typed;
        bool duplicate;
        QStringList calls;
        const char* shown;
    };
    const Case cases[] = {
        {"a new name with an empty combo creates", nullptr, "D3", false,
         {"mdlFGDie.CreateDie(D3)", "mdlFGDie.LoadDie(D3)"}, "D3"},
        {"a name with Copy from copies", "D1", "D3", false,
         {"mdlFGDie.CreateDieFrom(D1, D3)", "mdlFGDie.LoadDie(D3)"}, "D3"},
        {"a listed name in another case selects the listed one", nullptr, "d2", true, {"mdlFGDie.LoadDie(D2)"}, "D2"},
        {"a longer name starting with a listed one creates", nullptr, "D2x", false,
         {"mdlFGDie.CreateDie(D2x)", "mdlFGDie.LoadDie(D2x)"}, "D2x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeDialog();
        showD2();
        dlg().cmdNew_Click();
        if (c.copyFrom) choose(c.copyFrom);
        dlg().setNewName(c.typed);
        if (c.duplicate)
            script().expectMessage(telvaro::kSameNameText, telvaro::MsgAnswer::Ok);
        QSignalSpy added(m_dlg.get(), &telvaro::SelectDlg::ObjectAdded);
        dlg().cmdOkNew_Click();
        EXPECT_TRUE(script().finished());
        EXPECT_EQ(pageCalls(), c.calls);
        EXPECT_EQ(added.count(), c.duplicate ? 0 : 1);
        EXPECT_EQ(dlg().GetNewDie(), !c.duplicate);
        EXPECT_EQ(dlg().comboText(), c.shown);
        EXPECT_EQ(dlg().mode(), telvaro::kSelectModeSelecting);
        EXPECT_TRUE(dlg().selectionVisible());
        EXPECT_FALSE(dlg().createVisible());
        EXPECT_EQ(dlg().newName(), "");
        EXPECT_FALSE(g_UnsavedNewObject);
    }
    if (!script().asked().empty()) {
        EXPECT_EQ(script().asked().back().icon, telvaro::MsgIcon::Exclamation);
        EXPECT_EQ(script().asked().back().buttons, telvaro::MsgButtons::OkOnly);
    }
}

// Catches the empty entry taken for an object: it must empty the page and select nothing.
TEST_F(ProgrammingFrameAcceptanceSelectDialog, ChoosingTheEmptyEntryDeinitialisesWithoutObjectSelected)
{
    showD2();
    QSignalSpy selected(m_dlg.get(), &telvaro::SelectDlg::ObjectSelected);
    choose("");
    EXPECT_EQ(selected.count(), 0);
    EXPECT_EQ(m_screen.deinitialized, std::vector<int32_t>{0});
    EXPECT_TRUE(pageCalls().isEmpty());
    EXPECT_EQ(dlg().listIndex(), -1);
    EXPECT_EQ(dlg().comboText(), "");
}

// Catches "Ultrasonic" listed on a machine without the option, or hidden with it.
TEST_F(ProgrammingFrameAcceptanceSelectDialog, UltrasonicIsListedOnlyWithTheBondersOption)
{
    setBonderParameter("Ultrasonic", "None");
    VARIANT_BOOL on = VARIANT_TRUE;
    ASSERT_EQ(g_Bonder->get_UltrasonicEnable(&on), S_OK);
    ASSERT_EQ(on, VARIANT_FALSE);
    dlg().SetSelectOptions({"Ultrasonic", "Tool"});
    EXPECT_EQ(dlg().items(), (QStringList{"", "Tool"}));

    setBonderParameter("Ultrasonic", "Closed Loop Theta");
    ASSERT_EQ(g_Bonder->get_UltrasonicEnable(&on), S_OK);
    ASSERT_EQ(on, VARIANT_TRUE);
    dlg().SetSelectOptions({"Ultrasonic", "Tool"});
    EXPECT_EQ(dlg().items(), (QStringList{"", "Tool", "Ultrasonic"}));
}

// Catches a name added twice, a new name not selected, or an added name that leaves the
// creation part's buttons.
TEST_F(ProgrammingFrameAcceptanceSelectDialog, AddSelectOptionAddsOnceAndSelects)
{
    dlg().AddSelectOption("C5");
    dlg().AddSelectOption("c5");
    EXPECT_EQ(dlg().items(), (QStringList{"", "Big", "C5", "D1", "D2"}));
    EXPECT_EQ(pageCalls(), (QStringList{"mdlFGDie.LoadDie(C5)", "mdlFGDie.LoadDie(c5)"}));
    EXPECT_EQ(dlg().mode(), telvaro::kSelectModeSelecting);
    EXPECT_TRUE(dlg().newEnabled());
}

// Catches Save and Undo that reach the wrong page operation or raise no event, and an
// UndoParams that forgets the die carrier.
TEST_F(ProgrammingFrameAcceptanceSelectDialog, SaveAndUndoGoThroughTheListener)
{
    showD2();
    QSignalSpy saved(m_dlg.get(), &telvaro::SelectDlg::ObjectSave);
    QSignalSpy undone(m_dlg.get(), &telvaro::SelectDlg::ObjectUndo);
    bool cancel = false;
    dlg().saveUndo_Save(cancel);
    dlg().saveUndo_Undo();
    EXPECT_TRUE(dlg().SaveParams());
    dlg().UndoParams();
    EXPECT_EQ(pageCalls(), (QStringList{"mdlFGDie.SaveDie()", "mdlFGDie.ReloadDie(D2)", "mdlFGDie.SaveDie()",
                                        "mdlFGCarrier.UndoCarrier(D2)", "mdlFGDie.ReloadDie(D2)"}));
    EXPECT_EQ(saved.count(), 1);
    EXPECT_EQ(undone.count(), 1);
    EXPECT_FALSE(cancel);

    telvaro::SelectDlg bare;
    EXPECT_FALSE(bare.SaveParams()) << "no listener, nothing saved";
}

}  // namespace
