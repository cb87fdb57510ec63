// The forms stand-ins: own Enabled flag and Tag, timers, rounding and number reading,
// the slot guard and the process launcher.

#include "shell/dialog_service.h"
#include "shell/form_timer.h"
#include "shell/forms.h"
#include "shell/process_launcher.h"
#include "shell/slot_guard.h"
#include "test_kit.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QApplication>
#include <QFrame>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <filesystem>

namespace {

class FormsTest : public ::testing::Test {
protected:
    telvarotest::OffscreenPlatform m_platform;
    telvarotest::ProgramArguments m_args;
    QApplication m_app{m_args.argc, m_args.argv};
};

TEST(FormsRounding, HalvesGoToTheEvenNeighbourAndTextGivesItsLeadingNumber)
{
    // Catches rounding halves away from zero and Val reading past its number or failing on text.
    const struct {
        double in, out;
    } rounds[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, 0}, {-1.5, -2}, {-2.5, -2}, {2.4999, 2}, {3.5001, 4}, {7, 7}};
    for (const auto& r : rounds) EXPECT_EQ(telvaro::roundHalfEven(r.in), r.out) << r.in;

    const struct {
        const char* text;
        double value;
    } vals[] = {{"12.5 mm", 12.5}, {"  -3", -3},   {"1 2 3", 123},  {"abc", 0},   {"", 0},     {".5", 0.5},
                {"1e3x", 1000},    {"2E", 2},       {"+7.25.3", 7.25}, {"-", 0},   {"\t4\n2", 42}, {"1,5", 1},
                {"&H1F", 31},      {"&o17x", 15},   {"&HFFFF", -1},  {"&H10000", 65536}, {"&H", 0}, {"& H12", 18},
                {"&Hxyz", 0},      {"&", 0}};
    for (const auto& v : vals) EXPECT_DOUBLE_EQ(telvaro::val(v.text), v.value) << v.text;
    EXPECT_DOUBLE_EQ(telvaro::val("&H123456789"), 4886718345.0);
    EXPECT_THROW(telvaro::toLong(telvaro::val("&H123456789")), telvaro::RuntimeError);

    EXPECT_EQ(telvaro::toLong(2.5), 2);
    EXPECT_EQ(telvaro::toInteger(-32768.4), -32768);
    EXPECT_THROW(telvaro::toInteger(32767.5), telvaro::RuntimeError);
    EXPECT_THROW(telvaro::toLong(3e9), telvaro::RuntimeError);
    EXPECT_THROW(telvaro::toLong(std::nan("")), telvaro::RuntimeError);
}

TEST_F(FormsTest, ControlKeepsItsOwnEnabledFlagAndTagWhateverItsContainer)
{
    // Catches a control read as disabled only because its frame is, which would make a
    // frozen state ("Tag") record the wrong value.
    QFrame frame;
    auto* button = new QPushButton("Go", &frame);
    QAction action("Slow", &frame);
    telvaro::setControlEnabled(&frame, false);
    EXPECT_FALSE(button->isEnabled()) << "precondition: Qt reads the child disabled";
    EXPECT_TRUE(telvaro::controlEnabled(button));
    telvaro::setControlEnabled(button, false);
    telvaro::setControlEnabled(&frame, true);
    EXPECT_FALSE(telvaro::controlEnabled(button));
    EXPECT_FALSE(button->isEnabled());
    telvaro::setControlEnabled(&action, false);
    EXPECT_FALSE(telvaro::controlEnabled(&action));

    EXPECT_EQ(telvaro::controlTag(button), QString());
    telvaro::setControlTag(button, "true");
    EXPECT_EQ(telvaro::controlTag(button), "true");
}

TEST_F(FormsTest, TimerOfIntervalZeroNeverTicksAndEnablingStartsTheCount)
{
    // Catches a 0 ms timer spinning the loop, and a disabled timer still ticking.
    telvaro::FormTimer timer(nullptr, "tmrWizard");
    int ticks = 0;
    QObject::connect(&timer, &telvaro::FormTimer::timer, &timer, [&] { ++ticks; });
    timer.setEnabled(true);
    EXPECT_FALSE(timer.running());
    telvarotest::runFor(std::chrono::milliseconds(50));
    EXPECT_EQ(ticks, 0);

    timer.setInterval(1);
    ASSERT_TRUE(telvarotest::waitUntil([&] { return ticks >= 3; }));
    timer.setEnabled(false);
    const int stopped = ticks;
    telvarotest::runFor(std::chrono::milliseconds(30));
    EXPECT_EQ(ticks, stopped);
    EXPECT_EQ(timer.interval(), 1);
    EXPECT_FALSE(timer.enabled());
}

TEST_F(FormsTest, SlotGuardStopsEveryExceptionAndReportsObjectAndCall)
{
    // Catches an exception escaping a slot into Qt (which ends the program) or an error
    // box that does not say where it happened.
    QPushButton button("OK");
    button.setObjectName("cmdOk");
    telvaro::DialogScript script([](const QString& m) { ADD_FAILURE() << m.toStdString(); });
    script.expectMessage("cmdOk.cmdOk_Click", telvaro::MsgAnswer::Ok)
        .expectMessage("Overflow", telvaro::MsgAnswer::Ok)
        .expectMessage("unknown error", telvaro::MsgAnswer::Ok);
    QObject::connect(&button, &QPushButton::clicked, &button, [&] {
        telvaro::guardSlot(&button, "cmdOk_Click", [] { throw std::runtime_error("no server"); });
    });
    button.click();
    EXPECT_FALSE(telvaro::guardSlot(&button, "txtSpeed_Change", [] { (void)telvaro::toInteger(1e6); }));
    EXPECT_FALSE(telvaro::guardSlot(&button, "Form_Load", [] { throw 42; }));
    EXPECT_TRUE(telvaro::guardSlot(&button, "Form_Load", [] {}));
    EXPECT_TRUE(script.finished());
    ASSERT_EQ(script.asked().size(), 3u);
    EXPECT_TRUE(script.asked()[0].text.contains("no server"));
    EXPECT_EQ(script.asked()[0].icon, telvaro::MsgIcon::Critical);

    // An installed reporter (the program's error box) gets number, description and source.
    QString source;
    int32_t number = 0;
    auto old = telvaro::setErrorReporter([&](int32_t n, const QString&, const QString& s) {
        number = n;
        source = s;
    });
    telvaro::guardSlot(&button, "txtSpeed_Change", [] { (void)telvaro::toLong(1e12); });
    telvaro::setErrorReporter(old);
    EXPECT_EQ(number, 6);
    EXPECT_TRUE(source.startsWith("cmdOk.txtSpeed_Change")) << source.toStdString();
}

TEST_F(FormsTest, LauncherStartsTheProgramWithItsArgumentsUntouchedAndRecordsIt)
{
    // Catches arguments passed through a shell (a folder name with blanks or ";" would split
    // or run a command) and a failed start reported as started.
    telvaro::clearLaunches();
    std::string pattern = (std::filesystem::temp_directory_path() / "telvaro-launch-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const QString folder = QString::fromStdString(pattern);
    const QString odd = folder + "/a b;touch injected";
    const qint64 pid = telvaro::launchProcess("/bin/mkdir", {odd}, folder);
    EXPECT_GT(pid, 0);
    EXPECT_TRUE(telvarotest::waitUntil([&] { return QFileInfo(odd).isDir(); }));
    EXPECT_FALSE(QFileInfo::exists(folder + "/injected"));
    EXPECT_EQ(telvaro::launchProcess(folder + "/missing-program", {}), 0);
    const auto launches = telvaro::launches();
    ASSERT_EQ(launches.size(), 2u);
    EXPECT_EQ(launches[0].arguments, QStringList{odd});
    EXPECT_EQ(launches[1].processId, 0);
    QDir(folder).removeRecursively();
}

}  // namespace
