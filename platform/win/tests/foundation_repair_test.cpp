// Faults found in the runtime by crash, concurrency and bad-input runs: pulses lost at a
// time-out, the stop protocol of a worker that never ends, paths that leave the data root.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "wait_for.h"
#include "win/paths.h"
#include "win/windows.h"
#include "win/test_hooks.h"

namespace fs = std::filesystem;

namespace {

using win::UniqueHandle;
using wintest::waitFor;

size_t linesContaining(const std::vector<std::string>& lines, const std::string& part)
{
    size_t n = 0;
    for (const auto& l : lines)
        n += l.find(part) != std::string::npos;
    return n;
}

TEST(FoundationRepairAcceptanceWinPulse, AutoResetPulseIsNeverHandedToAWaitThatIsTimingOut)
{
    // Catches a pulse handed to a waiter whose time-out is just ending: the waiter reports
    // a time-out and the pulse is lost for every other waiter.
    UniqueHandle ev(CreateEvent(nullptr, FALSE, FALSE, nullptr));
    constexpr int kWaiters = 4, kWaitsEach = 500;
    const uint64_t handOffsBefore = win::testing::pulseHandOffCount();
    std::atomic<int> running{kWaiters};
    std::atomic<uint64_t> released{0};
    std::vector<std::thread> waiters;
    for (int t = 0; t < kWaiters; ++t) {
        waiters.emplace_back([&] {
            for (int i = 0; i < kWaitsEach; ++i) {
                const DWORD r = WaitForSingleObject(ev.get(), 1);
                ASSERT_TRUE(r == WAIT_OBJECT_0 || r == WAIT_TIMEOUT) << r;
                released += r == WAIT_OBJECT_0;
            }
            --running;
        });
    }
    // Pulses come at every moment of the waits, the ends of their time-outs included.
    std::thread pulser([&] {
        while (running.load() > 0) {
            PulseEvent(ev.get());
            std::this_thread::yield();
        }
    });
    for (auto& w : waiters)
        w.join();
    pulser.join();
    const uint64_t handOffs = win::testing::pulseHandOffCount() - handOffsBefore;
    ASSERT_GT(handOffs, 0u) << "the pulses met no waiter: the run proves nothing";
    EXPECT_EQ(released.load(), handOffs) << "pulses handed to a waiter that did not take them";
    EXPECT_EQ(WaitForSingleObject(ev.get(), 0), WAIT_TIMEOUT) << "a pulse left the event set";
}

// A worker that ignores the stop: no acknowledge, and it polls with bounded sleeps until
// the test lets it go.
struct DeafWorker {
    UniqueHandle wake{CreateEvent(nullptr, FALSE, FALSE, nullptr)};
    UniqueHandle ack{CreateEvent(nullptr, FALSE, FALSE, nullptr)};
    std::atomic<bool> release{false};
    std::atomic<uint64_t> passes{0};

    static unsigned run(void* self)
    {
        auto* w = static_cast<DeafWorker*>(self);
        while (!w->release.load()) {
            ++w->passes;
            Sleep(100000);
        }
        return 0;
    }
};

TEST(FoundationRepairAcceptanceWinStop, WorkerThatNeverEndsIsJoinedWithOneLogLineAndDoesNotSpin)
{
    // Catches the stop of a worker that never ends: the join must not give up (the owner
    // would be freed under a running thread), it must say once why it waits, and the
    // aborted worker's sleeps must still sleep instead of spinning at full load.
    win::ScopedTimeScale fast(0.01);  // the protocol's 2 s take 20 ms; a sleep of the worker 1 s
    auto recorder = std::make_shared<win::testing::RecordingNotifier>();
    win::ScopedNotifier scoped(recorder);
    DeafWorker worker;
    UniqueHandle thread(reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, DeafWorker::run, &worker, 0, nullptr)));
    ASSERT_TRUE(thread);
    ASSERT_TRUE(waitFor([&] { return worker.passes.load() == 1; }));

    std::atomic<bool> stopped{false};
    win::StopReport report;
    std::thread stopper([&] {
        report = win::stopThread(thread.get(), worker.wake.get(), worker.ack.get());
        stopped = true;
    });
    const std::string marker = "still runs after the stop protocol";
    EXPECT_TRUE(waitFor([&] { return linesContaining(recorder->debugLines(), marker) == 1 || stopped; }));
    EXPECT_EQ(linesContaining(recorder->debugLines(), marker), 1u) << "no line says why the stop waits";
    EXPECT_FALSE(stopped.load()) << "the stop gave up on a running worker";
    EXPECT_LT(worker.passes.load(), 100u) << "the aborted worker's sleeps return at once: it spins";

    // The shutdown ends the worker's sleep; then the stop comes back, joined.
    worker.release = true;
    win::raiseShutdown();
    stopper.join();
    win::clearShutdown();
    EXPECT_TRUE(report.wasRunning);
    EXPECT_FALSE(report.acknowledged);
    EXPECT_TRUE(report.aborted);
    EXPECT_TRUE(report.joined);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(thread.get(), &code));
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(linesContaining(recorder->debugLines(), marker), 1u) << "said once";
}

// A data root inside a temporary folder, so that what lies beside the root can be watched.
class FoundationRepairAcceptanceWinPaths : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "winroot.XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_outer = pattern;
        m_root = m_outer / "root";
        fs::create_directories(m_root);
        setenv("QUIVRA_ROOT", m_root.c_str(), 1);
        std::ofstream(m_outer / "x") << "outside";
        std::ofstream(m_root / "inside.txt") << "inside";
        fs::create_directories(m_outer / "emptydir");
        fs::create_directories(m_root / "Quivra");
    }
    void TearDown() override
    {
        if (HasFailure())
            std::cerr << "data root kept: " << m_root << "\n";
        else
            fs::remove_all(m_outer);
    }

    fs::path m_outer;
    fs::path m_root;
};

TEST_F(FoundationRepairAcceptanceWinPaths, MappingRefusesPathsThatWouldLeaveTheRoot)
{
    // Catches ".." kept by the mapping ("C:\Quivra\..\..\etc\passwd" outside the root) and
    // control characters that cut a name short.
    auto recorder = std::make_shared<win::testing::RecordingNotifier>();
    win::ScopedNotifier scoped(recorder);
    struct Row {
        const char* name;
        std::string in;
        const char* out;  // under the root; null: refused
    };
    const Row rows[] = {
        {"ClimbsOutOfTheRoot", "C:\\Quivra\\..\\..\\etc\\passwd", nullptr},
        {"ClimbsFromTheDrive", "C:\\..\\x", nullptr},
        {"RelativeClimb", "..\\x", nullptr},
        {"ForwardSlashClimb", "C:/Quivra/../../x", nullptr},
        {"ClimbThatComesBack", "C:\\Quivra\\a\\..\\b", nullptr},
        {"Nul", std::string("C:\\Quivra\\a\0b", 13), nullptr},
        {"Newline", "C:\\Quivra\\a\nb", nullptr},
        {"DotComponent", "C:\\Quivra\\.\\x.log", "Quivra/x.log"},
        {"DotsInAName", "C:\\Quivra\\a..b", "Quivra/a..b"},
        {"Plain", "C:\\Quivra\\QuivraDB", "Quivra/QuivraDB"},
    };
    for (const Row& r : rows) {
        const size_t linesBefore = recorder->debugLines().size();
        const auto mapped = win::tryMapPath(r.in);
        if (r.out) {
            ASSERT_TRUE(mapped.has_value()) << r.name;
            EXPECT_EQ(*mapped, m_root / r.out) << r.name;
            EXPECT_EQ(recorder->debugLines().size(), linesBefore) << r.name;
        } else {
            EXPECT_FALSE(mapped.has_value()) << r.name << " -> " << mapped.value_or("");
            EXPECT_TRUE(win::mapPath(r.in).empty()) << r.name;
            EXPECT_EQ(recorder->debugLines().size(), linesBefore + 2) << r.name << ": refusal not logged";
        }
    }
    // Absolute local paths: taken when they stay under the root once normalized.
    EXPECT_FALSE(win::tryLocalPath((m_root.string() + "/../x")).has_value());
    EXPECT_FALSE(win::tryLocalPath((m_root.string() + "/Quivra/../../x")).has_value());
    EXPECT_EQ(win::tryLocalPath(m_root.string() + "/Quivra/./a").value_or(""), m_root / "Quivra/a");
}

TEST_F(FoundationRepairAcceptanceWinPaths, FileCallsGivenAPathOutsideTheRootFailAndTouchNothing)
{
    // Catches a file call that reaches beside the data root: DeleteFileA("C:\..\x") deleted
    // the file next to it.
    auto recorder = std::make_shared<win::testing::RecordingNotifier>();
    win::ScopedNotifier scoped(recorder);
    ASSERT_TRUE(fs::exists(m_outer / "x"));
    struct Row {
        const char* name;
        BOOL (*call)();
    };
    const Row rows[] = {
        {"DeleteFile", [] { return DeleteFileA("C:\\..\\x"); }},
        {"CopyFrom", [] { return CopyFileA("C:\\..\\x", "C:\\stolen.txt", FALSE); }},
        {"CopyTo", [] { return CopyFileA("C:\\inside.txt", "C:\\..\\y", FALSE); }},
        {"CopyOver", [] { return CopyFileA("C:\\inside.txt", "C:\\Quivra\\..\\..\\x", FALSE); }},
        {"CreateDirectory", [] { return CreateDirectoryA("C:\\..\\newdir", nullptr); }},
        {"RemoveDirectory", [] { return RemoveDirectoryA("C:\\..\\emptydir"); }},
        {"Attributes", [] { return GetFileAttributesA("C:\\..\\x") == INVALID_FILE_ATTRIBUTES ? FALSE : TRUE; }},
        {"FindFirst", [] {
             WIN32_FIND_DATAA data;
             HANDLE h = FindFirstFileA("C:\\..\\*", &data);
             if (h == INVALID_HANDLE_VALUE)
                 return FALSE;
             FindClose(h);
             return TRUE;
         }},
    };
    for (const Row& r : rows) {
        SetLastError(0);
        EXPECT_FALSE(r.call()) << r.name;
        EXPECT_EQ(GetLastError(), ERROR_BAD_PATHNAME) << r.name;
    }
    std::ifstream in(m_outer / "x");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "outside");
    EXPECT_FALSE(fs::exists(m_outer / "y"));
    EXPECT_FALSE(fs::exists(m_outer / "newdir"));
    EXPECT_TRUE(fs::exists(m_outer / "emptydir"));
    EXPECT_FALSE(fs::exists(m_root / "stolen.txt"));
    EXPECT_GE(recorder->debugLines().size(), std::size(rows)) << "every refusal is logged";
    // The same calls on paths inside the root still work.
    EXPECT_TRUE(CopyFileA("C:\\inside.txt", "C:\\Quivra\\copy.txt", FALSE));
    EXPECT_NE(GetFileAttributesA("C:\\Quivra\\copy.txt"), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(DeleteFileA("C:\\Quivra\\copy.txt"));
}

}  // namespace
