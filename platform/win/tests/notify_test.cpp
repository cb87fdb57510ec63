#include <gtest/gtest.h>

#include <memory>

#include "win/notify.h"
#include "win/test_hooks.h"

namespace {

TEST(WinNotifier, BoxesAndExitsReachTheInstalledNotifier)
{
    // Catches a box that bypasses the hook (and so never reaches the operator), a lost
    // icon flag, or an exit request that returns to a caller expecting no return.
    auto recorder = std::make_shared<win::testing::RecordingNotifier>();
    win::ScopedNotifier scoped(recorder);
    recorder->setAnswer(IDYES);
    EXPECT_EQ(MessageBox(nullptr, "Quit?", "Question", MB_YESNO | MB_ICONQUESTION), IDYES);
    OutputDebugString("curVal = 0.5");
    try {
        win::fatalExit("Database Error -2614", "DataBase Error");
        ADD_FAILURE() << "fatalExit returned";
    } catch (const win::ProcessExit& e) {
        EXPECT_EQ(e.exitCode, 1u);
    }
    const auto boxes = recorder->boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Quit?");
    EXPECT_EQ(boxes[0].type, MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(boxes[1].text, "Database Error -2614");
    EXPECT_EQ(boxes[1].caption, "DataBase Error");
    EXPECT_EQ(boxes[1].type, MB_ICONSTOP | MB_SYSTEMMODAL);
    EXPECT_EQ(recorder->exits(), std::vector<UINT>{1});
    EXPECT_EQ(recorder->debugLines(), std::vector<std::string>{"curVal = 0.5"});
}

TEST(WinNotifier, WithoutANotifierBoxesAnswerCautiously)
{
    // Catches a default answer that agrees to something no one was asked about.
    struct Row {
        const char* name;
        UINT type;
        int answer;
    };
    const Row rows[] = {
        {"Ok", MB_OK | MB_ICONERROR, IDOK},
        {"OkCancel", MB_OKCANCEL, IDCANCEL},
        {"YesNo", MB_YESNO | MB_ICONQUESTION, IDNO},
        {"YesNoCancel", MB_YESNOCANCEL, IDCANCEL},
    };
    ASSERT_EQ(win::setNotifier(nullptr), nullptr);
    for (const Row& r : rows)
        EXPECT_EQ(MessageBox(nullptr, "text", "caption", r.type), r.answer) << r.name;
}

TEST(WinNotifierDeathTest, FatalExitWithoutANotifierLogsAndEndsWithOne)
{
    // Catches a fatal error that goes unseen or ends the process with another code.
    EXPECT_EXIT(win::fatalExit("Database Error -2614", "DataBase Error"),
                ::testing::ExitedWithCode(1), "DataBase Error: Database Error -2614");
}

}  // namespace
