// The dialog service: scripted questions answered in order, unexpected ones reported by
// their text, and the real boxes with renamed buttons and an added check box.

#include "shell/dialog_service.h"
#include "test_kit.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

using telvaro::DialogScript;
using telvaro::MsgAnswer;
using telvaro::MsgButtons;
using telvaro::MsgIcon;
using telvaro::dialogs;

namespace {

// Only the GUI: no server is registered for these.
class DialogServiceTest : public ::testing::Test {
protected:
    // Order matters: QApplication keeps references to argc and argv, so the platform and the
    // arguments are built before it and destroyed after it. The fixture is made anew for each
    // test, and so is the application.
    telvarotest::OffscreenPlatform m_platform;
    telvarotest::ProgramArguments m_args;
    QApplication m_app{m_args.argc, m_args.argv};
};

TEST_F(DialogServiceTest, ScriptAnswersExpectedQuestionsInOrderMatchedByTextOrTitle)
{
    // Catches answers given to the wrong question or out of order.
    QStringList failures;
    // The callback collects complaints instead of failing the test, so the test itself can check
    // that there were none.
    DialogScript script([&](const QString& m) { failures << m; });
    script.expectMessage("Quit without saving?", MsgAnswer::Yes)
        .expectMessage("Login", MsgAnswer::Ok)              // by title
        .expectMessage("restore", MsgAnswer::Cancel)        // part of the text
        .expectInput("Name:", QStringLiteral("Die 7"))
        .expectFile("Export", QStringLiteral("/tmp/x.log"));

    EXPECT_EQ(dialogs().message("Quit without saving?", MsgButtons::YesNo), MsgAnswer::Yes);
    EXPECT_EQ(dialogs().message("Invalid name or password", MsgButtons::OkOnly, "Login", MsgIcon::Critical),
              MsgAnswer::Ok);
    // Matched by "restore" inside the text, although the title is a different one.
    EXPECT_EQ(dialogs().message("Please shut down the program to complete the original data base restore ",
                                MsgButtons::OkCancel, "Attention!"),
              MsgAnswer::Cancel);
    EXPECT_EQ(dialogs().inputText("Name:"), std::optional<QString>(QStringLiteral("Die 7")));
    EXPECT_EQ(dialogs().saveFileName("Export", {}, "Logs (*.log)"), QStringLiteral("/tmp/x.log"));

    EXPECT_TRUE(script.finished());
    EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
    // Message boxes, the input and the file question share one record: three, one and one make
    // five. ASSERT stops the test before the indexing below could run past the end.
    ASSERT_EQ(script.asked().size(), 5u);
    EXPECT_EQ(script.asked()[1].title, QStringLiteral("Login"));
    EXPECT_EQ(script.asked()[1].icon, MsgIcon::Critical);
    EXPECT_EQ(script.asked()[0].title, QStringLiteral("Telvaro")) << "a box without a title carries the program's";
}

// Each button set is asked once with an expectation that does not fit. The failure must carry the
// question's text, and the answer must be the one that declines, or Ok where there is no other
// button.
TEST_F(DialogServiceTest, UnexpectedQuestionFailsNamingItsTextAndGetsTheCautiousAnswer)
{
    // Catches a question slipping through a test unnoticed, or answered with a risky button.
    struct Row {
        const char* name;
        MsgButtons buttons;
        MsgAnswer answer;
    };
    const Row rows[] = {
        {"ok only", MsgButtons::OkOnly, MsgAnswer::Ok},
        {"ok cancel", MsgButtons::OkCancel, MsgAnswer::Cancel},
        {"yes no", MsgButtons::YesNo, MsgAnswer::No},
        {"yes no cancel", MsgButtons::YesNoCancel, MsgAnswer::Cancel},
        {"abort retry ignore", MsgButtons::AbortRetryIgnore, MsgAnswer::Abort},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QStringList failures;
        DialogScript script([&](const QString& m) { failures << m; });
        // Yes would be the wrong answer in all five rows, so an expectation used for the wrong
        // question shows up at once.
        script.expectMessage("Something else", MsgAnswer::Yes);
        EXPECT_EQ(dialogs().message("Delete all dice?", row.buttons), row.answer);
        // Guards failures[0] below, and also catches one question being reported twice.
        ASSERT_EQ(failures.size(), 1);
        EXPECT_TRUE(failures[0].contains("Delete all dice?")) << failures[0].toStdString();
        EXPECT_EQ(script.pending(), 1u) << "the unmatched expectation stays";
        EXPECT_EQ(script.unexpected(), QStringList{"Delete all dice?"});
    }
    // The scripts of the loop are gone by now. This one expects nothing, so the input returns no
    // value, the file question returns an empty name, and the two make two failures.
    QStringList failures;
    DialogScript script([&](const QString& m) { failures << m; });
    EXPECT_EQ(dialogs().inputText("Name:"), std::nullopt);
    EXPECT_EQ(dialogs().openFileName("Import"), QString());
    EXPECT_EQ(failures.size(), 2);
}

TEST_F(DialogServiceTest, ScriptedCheckBoxAndDialogActionsAndNestedScripts)
{
    // Catches a lost tick of the added check box and an inner script leaking out.
    QStringList failures;
    DialogScript outer([&](const QString& m) { failures << m; });
    outer.expectMessage("Apply?", MsgAnswer::No);
    {
        // The inner script takes over while it lives. The block ends it, so that the outer one can
        // be checked again afterwards.
        DialogScript inner([&](const QString& m) { failures << m; });
        // The third argument is the state the added check box is to report.
        inner.expectMessage("Delete?", MsgAnswer::Yes, true);
        telvaro::MessageRequest r;
        r.text = "Delete?";
        r.buttons = MsgButtons::YesNo;
        // Captions follow the order of the buttons, so Delete stands for Yes and Keep for No.
        r.buttonCaptions = QStringList{"Delete", "Keep"};
        r.checkBoxText = "For all objects";
        const auto result = dialogs().message(r);
        EXPECT_EQ(result.answer, MsgAnswer::Yes);
        EXPECT_TRUE(result.checked);
        EXPECT_EQ(inner.asked().at(0).buttonCaptions, (QStringList{"Delete", "Keep"}));
        // A question answered by the inner script must leave no trace in the outer record.
        EXPECT_EQ(outer.asked().size(), 0u);
    }
    // The outer expectation, set before the inner script existed, is still waiting and answers
    // now.
    EXPECT_EQ(dialogs().message("Apply?", MsgButtons::YesNo), MsgAnswer::No);

    QDialog dialog;
    dialog.setObjectName("frmUsers");
    dialog.setWindowTitle("Users");
    // The dialog is matched by its object name, not its title. The action runs while the dialog is
    // visible, and the number it returns becomes the result of execDialog.
    outer.expectDialog("frmUsers", [](QDialog& d) {
        EXPECT_TRUE(d.isVisible());
        return int(QDialog::Accepted);
    });
    EXPECT_EQ(dialogs().execDialog(dialog), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
    EXPECT_TRUE(outer.finished());
}

TEST_F(DialogServiceTest, RealBoxShowsRenamedButtonsAndCheckBoxAndReturnsTheClick)
{
    // Catches renamed captions or the tick lost between the widget and the caller.
    ASSERT_EQ(dialogs().script(), nullptr) << "no script: the real box is shown";
    QStringList captions;
    bool clicked = false;
    // Queued before the box opens, because message() blocks until it is answered; the timer then
    // fires inside the box's own event loop.
    QTimer::singleShot(0, &m_app, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        for (QAbstractButton* b : box->buttons())
            captions << b->text();
        // Ticked before the click, since the click closes the box.
        box->checkBox()->setChecked(true);
        for (QAbstractButton* b : box->buttons())
            if (b->text() == "Keep") {
                clicked = true;
                // Found by its new caption, as an operator would find it. Keep is the second
                // caption of a Yes/No box, so the caller must receive No.
                b->click();
            }
    });
    telvaro::MessageRequest r;
    r.text = "Delete?";
    r.title = "Objects";
    r.buttons = MsgButtons::YesNo;
    r.buttonCaptions = QStringList{"Delete", "Keep"};
    r.checkBoxText = "For all objects";
    const auto result = dialogs().message(r);
    // Stays false when no message box was the active modal widget or no button was called Keep;
    // the checks below would then mean nothing.
    ASSERT_TRUE(clicked) << "the box was not shown modal";
    EXPECT_TRUE(captions.contains("Delete") && captions.contains("Keep")) << captions.join(',').toStdString();
    EXPECT_EQ(result.answer, MsgAnswer::No);
    EXPECT_TRUE(result.checked);
}

}  // namespace
