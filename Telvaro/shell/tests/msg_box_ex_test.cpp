// The error box and the extended message box through the dialog service: texts, titles,
// renamed buttons and the added check box's tick.

#include "test_kit.h"

#include "shell/error_box.h"
#include "shell/msg_box_ex.h"

#include "win/notify.h"

#include <QApplication>

#include <gtest/gtest.h>

using telvaro::DialogScript;
using telvaro::MsgAnswer;
using telvaro::MsgButtons;
using telvaro::MsgIcon;

namespace {

class BoxTest : public ::testing::Test {
protected:
    telvarotest::OffscreenPlatform m_platform;
    telvarotest::ProgramArguments m_args;
    QApplication m_app{m_args.argc, m_args.argv};
    DialogScript m_script{[](const QString& m) { ADD_FAILURE() << m.toStdString(); }};
};

using TelvaroShellAcceptanceMsgBoxEx = BoxTest;
using TelvaroShellAcceptanceErrorBox = BoxTest;

TEST_F(TelvaroShellAcceptanceMsgBoxEx, RenamedButtonsAndForAllObjectsReturnAnswerAndTick)
{
    // Catches renamed buttons that lose their answers, or a tick that is not reported.
    m_script.expectMessage("Object \"Die 1\" exists. Replace it?", MsgAnswer::No, true);
    bool tick = false;
    const int32_t answer = telvaro::MsgBoxEx("Object \"Die 1\" exists. Replace it?", MB_YESNOCANCEL | MB_ICONQUESTION,
                                             "Import", "Replace", "Skip", "", "For all objects", tick);
    EXPECT_EQ(answer, IDNO);
    EXPECT_TRUE(tick);
    ASSERT_EQ(m_script.asked().size(), 1u);
    const telvaro::Question& q = m_script.asked()[0];
    EXPECT_EQ(q.title, QStringLiteral("Import"));
    EXPECT_EQ(q.buttons, MsgButtons::YesNoCancel);
    EXPECT_EQ(q.icon, MsgIcon::Question);
    EXPECT_EQ(q.buttonCaptions, (QStringList{"Replace", "Skip", "Cancel"}));
    EXPECT_EQ(q.checkBoxText, QStringLiteral("For all objects"));

    // Without a check box caption the tick reads false whatever the box said.
    m_script.expectMessage("Plain", MsgAnswer::Ok, true);
    tick = true;
    EXPECT_EQ(telvaro::MsgBoxEx("Plain", MB_OK, "Import", "", "", "", "", tick), IDOK);
    EXPECT_FALSE(tick);
    EXPECT_TRUE(m_script.asked().back().buttonCaptions.isEmpty());
    EXPECT_TRUE(m_script.asked().back().checkBoxText.isEmpty());
}

TEST_F(TelvaroShellAcceptanceMsgBoxEx, StandardButtonsFollowTheLowStyleBits)
{
    // Catches buttons chosen from icon or default-button bits.
    const struct {
        uint32_t style;
        std::vector<std::string> captions;
        std::vector<int32_t> answers;
    } rows[] = {
        {MB_OK, {"OK"}, {IDOK}},
        {MB_OKCANCEL, {"OK", "Cancel"}, {IDOK, IDCANCEL}},
        {MB_ABORTRETRYIGNORE, {"&Abort", "&Retry", "&Ignore"}, {IDABORT, IDRETRY, IDIGNORE}},
        {MB_YESNOCANCEL, {"&Yes", "&No", "Cancel"}, {IDYES, IDNO, IDCANCEL}},
        {MB_YESNO, {"&Yes", "&No"}, {IDYES, IDNO}},
        {MB_RETRYCANCEL, {"&Retry", "Cancel"}, {IDRETRY, IDCANCEL}},
        {MB_YESNOCANCEL | MB_ICONQUESTION | 0x100, {"&Yes", "&No", "Cancel"}, {IDYES, IDNO, IDCANCEL}},
        {MB_OK | MB_ICONSTOP, {"OK"}, {IDOK}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.style);
        std::vector<std::string> captions;
        std::vector<int32_t> answers;
        for (const auto& b : telvaro::standardButtons(row.style)) {
            captions.push_back(b.caption);
            answers.push_back(b.result);
        }
        EXPECT_EQ(captions, row.captions);
        EXPECT_EQ(answers, row.answers);
    }
    // A caption for a button the style lacks is dropped; an empty one keeps the standard.
    const auto renamed = telvaro::renamedButtons(MB_OKCANCEL, "", "Stop", "Never");
    ASSERT_EQ(renamed.size(), 2u);
    EXPECT_EQ(renamed[0].caption, "OK");
    EXPECT_EQ(renamed[1].caption, "Stop");
    EXPECT_EQ(renamed[1].result, IDCANCEL);
}

TEST_F(TelvaroShellAcceptanceErrorBox, ErrorAndObjectBoxesSayWhatFailed)
{
    // Catches a box whose text, title or icon differs from the program's error box.
    m_script.expectMessage("-2147467259 : IParams.Save. the database was replaced", MsgAnswer::Ok)
        .expectMessage("13 : frmMain.Load. ", MsgAnswer::Ok)
        .expectMessage("Object Bonder is not initialized", MsgAnswer::Ok);
    telvaro::ShowError(-2147467259, "the database was replaced", "IParams.Save");
    telvaro::ShowError(13, "", "frmMain.Load");
    int object = 0;
    EXPECT_TRUE(telvaro::CheckObject(&object, "Bonder"));
    EXPECT_FALSE(telvaro::CheckObject(nullptr, "Bonder"));
    ASSERT_EQ(m_script.asked().size(), 3u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(m_script.asked()[i].icon, MsgIcon::Critical);
        EXPECT_EQ(m_script.asked()[i].buttons, MsgButtons::OkOnly);
        EXPECT_EQ(m_script.asked()[i].title, telvaro::dialogs().programTitle());
    }
    EXPECT_EQ(m_script.asked()[2].title, QStringLiteral("Error"));
    EXPECT_EQ(m_script.asked()[2].icon, MsgIcon::Critical);
    EXPECT_TRUE(m_script.finished());
}

}  // namespace
