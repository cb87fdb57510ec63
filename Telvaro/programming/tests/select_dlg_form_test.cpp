// The select dialog's form in both modes and the object selection dialog, clicked by
// control name, and their look under Xvfb.

#include "programming/select_dlg_form.h"

#include "exchange/select_dir_form.h"
#include "pages/sc_dlg_listener.h"
#include "programming_test_support.h"
#include "shell/forms.h"
#include "shell/save_undo.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace programmingtest;

template <class W>
W* child(QWidget* parent, const char* name)
{
    // A missing or differently typed control gives null with a non-fatal failure; ASSERT_TRUE on
    // the result is what ends the test.
    W* w = parent->findChild<W*>(QString::fromUtf8(name));
    EXPECT_TRUE(w) << name;
    return w;
}

// A page that holds two select dialogs: one selecting, one creating.
struct TwoDialogs {
    TwoDialogs()
    {
        freshRecordingPages();
        page.setObjectName("page");
        auto* layout = new QVBoxLayout(&page);
        // Walks the addresses of the two pointer members so that each new form is stored in its
        // field; page is the parent and deletes both.
        for (auto** dlg : {&selecting, &creating}) {
            *dlg = new telvaro::SelectDlgForm(&page);
            (*dlg)->dlg().setHost(&screen);
            auto listener = std::make_shared<telvaro::CSelCreatDlgListener>();
            int32_t kind = 1;
            listener->SetObjectType(kind);
            (*dlg)->InitListener(listener);
            (*dlg)->setObjectType("Die");
            (*dlg)->SetSelectOptions({"Die 7", "Die 12", "Bare die"});
            layout->addWidget(*dlg);
        }
        page.resize(500, 220);
        page.show();
        screen.deinitialized.clear();
    }
    // Declared before page so that it is destroyed after it: the forms die with page and were
    // given the address of screen as their host.
    ScreenStandIn screen;
    QWidget page;
    telvaro::SelectDlgForm* selecting = nullptr;
    telvaro::SelectDlgForm* creating = nullptr;
};

class ProgrammingFrameAcceptanceSelectDialogForm : public telvarotest::TelvaroTest {};

// Catches a form whose controls do not follow the logic: a choice in the combo that loads
// nothing, New that leaves the selection part, typed names or the buttons out of step.
TEST_F(ProgrammingFrameAcceptanceSelectDialogForm, ControlsFollowTheDialogsModes)
{
    TwoDialogs d;
    telvaro::SelectDlgForm* dlg = d.selecting;
    auto* combo = child<QComboBox>(dlg, "cmbSelect");
    ASSERT_TRUE(combo);
    // The three options plus the empty entry.
    ASSERT_EQ(combo->count(), 4);
    const int index = combo->findText("Die 12");
    ASSERT_GE(index, 0);
    combo->setCurrentIndex(index);
    // Qt emits activated for a user's choice, not for setCurrentIndex, so the signal is sent by
    // hand.
    emit combo->activated(index);
    EXPECT_EQ(pageCalls(), QStringList{"mdlFGDie.LoadDie(Die 12)"});
    EXPECT_EQ(combo->currentText(), "Die 12");

    child<QPushButton>(dlg, "cmdNew")->click();
    EXPECT_FALSE(child<QGroupBox>(dlg, "frmSelection")->isVisible());
    EXPECT_TRUE(child<QGroupBox>(dlg, "frmCreate")->isVisible());
    EXPECT_EQ(combo->currentText(), "");
    EXPECT_EQ(d.screen.deinitialized, std::vector<int32_t>{0});
    auto* ok = child<QPushButton>(dlg, "cmdOkNew");
    EXPECT_FALSE(telvaro::controlEnabled(ok));
    child<QLineEdit>(dlg, "txtNew")->setText("Die 13");
    EXPECT_TRUE(telvaro::controlEnabled(ok));
    EXPECT_EQ(child<QLabel>(dlg, "lblNewObjName")->text(), "New Die name:");
    ok->click();
    // OK creates the new die and then loads it; the first entry is the earlier choice in the
    // combo.
    EXPECT_EQ(pageCalls(), (QStringList{"mdlFGDie.LoadDie(Die 12)", "mdlFGDie.CreateDie(Die 13)",
                                        "mdlFGDie.LoadDie(Die 13)"}));
    EXPECT_TRUE(child<QGroupBox>(dlg, "frmSelection")->isVisible());
    EXPECT_EQ(combo->currentText(), "Die 13");
    EXPECT_EQ(child<QLineEdit>(dlg, "txtNew")->text(), "");

    dlg->SaveUndoEnable(true);
    ASSERT_TRUE(dlg->saveUndo()->IsSaveEnabled());
    dlg->saveUndo()->saveButton()->click();
    EXPECT_EQ(pageCalls().back(), "mdlFGDie.SaveDie()");
    EXPECT_FALSE(dlg->saveUndo()->IsSaveEnabled()) << "the pair disables itself after Save";
}

class ProgrammingFrameScreenshot : public telvarotest::TelvaroScreenTest {};

TEST_F(ProgrammingFrameScreenshot, SelectDialogInBothModesAndTheSelectionDialog)
{
    TwoDialogs d;
    d.selecting->dlg().chooseItem(d.selecting->dlg().indexOf("Die 12"));
    d.creating->dlg().cmdNew_Click();
    // This form is now in creation mode, so the choice names the die to copy from and loads
    // nothing.
    d.creating->dlg().chooseItem(d.creating->dlg().indexOf("Die 7"));
    d.creating->dlg().setNewName("Die 13");
    d.selecting->SaveUndoEnable(true);
    d.page.move(20, 20);

    const auto folder = dataRoot() / "export";
    std::filesystem::create_directories(folder);
    for (const char* file : {"Die 7.die", "Die 12.die", "Bare die.die", "Flip chip.die", "Other.sc"})
        std::ofstream(folder / file) << "<x/>";
    telvaro::SelectDirForm select;
    int32_t kind = 0, operation = telvaro::kSelectDirFolderMode;
    QString path = QStringLiteral("C:\\export\\");
    select.Init(kind, path, operation);
    select.setWindowTitle("Import Dice");
    select.listWidget()->item(1)->setSelected(true);
    select.show();
    select.move(600, 20);
    ASSERT_TRUE(telvarotest::waitUntil([&] { return d.page.isVisible() && select.isVisible(); }));
    // Visible does not yet mean painted; the extra time lets pending paint events reach the screen
    // before the shot.
    telvarotest::runFor(std::chrono::milliseconds(300));

    const QString png = telvarotest::saveScreenshot("select-dialogs");
    ASSERT_FALSE(png.isEmpty());
    const QImage shot(png);
    // A region left unpainted would be close to a single colour; more than three means that
    // controls were drawn.
    for (QWidget* w : std::initializer_list<QWidget*>{d.selecting, d.creating, &select})
        EXPECT_GT(telvarotest::regionColours(shot, telvarotest::globalRect(w)), 3) << w->objectName().toStdString();
}

}  // namespace
