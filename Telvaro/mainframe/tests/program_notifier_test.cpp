// The program's notifier: the server's boxes reach the operator through the dialog service
// on the GUI thread without holding up the engine thread that asked, and the server's fatal
// database error shows its box before the process ends with code 1.

#include "main_frame_form.h"
#include "program_notifier.h"
#include "test_kit.h"

#include "engine/devices/core/box_poster.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <thread>

namespace {

namespace fs = std::filesystem;
using telvarotest::Preset;

class TelvaroShellAcceptanceNotifier : public telvarotest::TelvaroTest {};

// Catches a notifier that shows an engine thread's box on that thread, or makes the thread
// wait for the operator: the axis worker must go on after a limit fault.
TEST_F(TelvaroShellAcceptanceNotifier, LimitFaultBoxShowsOnTheGuiThreadWhileTheWorkerGoesOn)
{
    auto notifier = std::make_shared<telvaro::ProgramNotifier>();
    win::ScopedNotifier installed(notifier);
    script().expectMessage("Right Limit fault", telvaro::MsgAnswer::Ok);

    // The worker posts the fault as the axis does and waits until the box has been shown
    // by the notifier, as far as its own thread can tell.
    std::promise<std::thread::id> shownBy;
    std::thread worker([&] {
        engine::BoxPoster::instance().post(
            "Head X has entered its right limit. Please perform initialization for this axis.",
            "Right Limit fault", MB_ICONERROR | MB_SYSTEMMODAL);
        engine::BoxPoster::instance().flush();
        shownBy.set_value(std::this_thread::get_id());
    });
    // The GUI thread processes nothing meanwhile: the worker must not depend on it.
    auto done = shownBy.get_future();
    ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready)
        << "the worker waits for the GUI thread";
    worker.join();
    EXPECT_TRUE(script().asked().empty()) << "the box was shown off the GUI thread";

    ASSERT_TRUE(telvarotest::waitUntil([&] { return script().finished(); }));
    ASSERT_EQ(script().asked().size(), 1u);
    const telvaro::Question& box = script().asked().front();
    EXPECT_EQ(box.title, "Right Limit fault");
    EXPECT_TRUE(box.text.startsWith("Head X has entered its right limit."));
    EXPECT_EQ(box.icon, telvaro::MsgIcon::Critical);
}

// Catches a fatal database error that ends the process without its box (the server's own
// copy of the notifier hook) or with another code.
TEST_F(TelvaroShellAcceptanceNotifier, BackupOnlyDataRootEndsWithTheDataBaseErrorBox)
{
    usePreset(Preset::Standard);
    const fs::path quivra = dataRoot() / "Quivra";
    ASSERT_TRUE(fs::exists(quivra / "QuivraDB" / "objects.dat")) << "the preset holds a database";
    fs::rename(quivra / "QuivraDB", quivra / "QuivraDBBACKUP");
    ASSERT_FALSE(fs::exists(quivra / "QuivraDB"));

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TELVARO_FATAL_CHILD", "1");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=TelvaroShellAcceptanceNotifierChild.*", "--gtest_also_run_disabled_tests"});
    ASSERT_TRUE(child.waitForStarted());
    ASSERT_TRUE(child.waitForFinished(120000)) << "the child did not end";
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 1) << output.toStdString();
    EXPECT_TRUE(output.contains("box: DataBase Error|Database Error ")) << output.toStdString();
    EXPECT_TRUE(output.contains("exit: 1")) << output.toStdString();
    EXPECT_FALSE(output.contains("server started")) << output.toStdString();
}

// The child of the test above: starts the server in the data root it was handed.
TEST(TelvaroShellAcceptanceNotifierChild, DISABLED_StartsTheServerOnABackupOnlyRoot)
{
    if (!std::getenv("TELVARO_FATAL_CHILD")) GTEST_SKIP() << "runs as the child of another test";
    telvarotest::OffscreenPlatform platform;
    telvarotest::ProgramArguments args;
    QApplication app(args.argc, args.argv);
    comrtqt::GuiApartment apartment;
    telvaro::DialogScript script([](const QString& text) { std::printf("unexpected: %s\n", qPrintable(text)); });
    script.expectMessage("DataBase Error", telvaro::MsgAnswer::Ok);
    auto notifier = std::make_shared<telvaro::ProgramNotifier>();
    notifier->setBeforeExit([&script](UINT code) {
        for (const telvaro::Question& q : script.asked())
            std::printf("box: %s|%s\n", qPrintable(q.title), qPrintable(q.text));
        std::printf("exit: %u\n", code);
    });
    win::ScopedNotifier installed(notifier);
    telvaro::MainFrameForm form;
    form.frame().StartEquipment();
    std::printf("server started\n");
}

}  // namespace
