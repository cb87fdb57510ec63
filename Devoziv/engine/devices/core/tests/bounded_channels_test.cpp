// What a long production run must not let grow: an event queue nobody takes from, and the
// debug log file.

#include "engine/devices/core/controller_queue.h"
#include "engine/devices/core/log_file.h"
#include "engine/devices/io/sim_sensor.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace engine {
namespace {

using test::TempFolder;

std::vector<int32_t> takeAll(ControllerQueue& queue)
{
    std::vector<int32_t> out;
    int32_t id = 0;
    while (queue.tryTake(id)) out.push_back(id);
    return out;
}

TEST(ServerFinalRepairAcceptance, AnEventQueueNobodyTakesFromKeepsItsNewestAndCountsTheRest)
{
    // Catches an event queue that grows for a client that never pumps, that keeps stale
    // events in place of the latest, or that loses events without counting them.
    constexpr size_t kBound = ControllerQueue::kMaxEvents;
    ControllerQueue queue;
    const int32_t pushed = static_cast<int32_t>(kBound) + 300;
    for (int32_t i = 0; i < pushed; ++i) queue.push(i);
    EXPECT_EQ(queue.count(), kBound);
    EXPECT_EQ(queue.droppedCount(), 300u);
    const std::vector<int32_t> kept = takeAll(queue);
    ASSERT_EQ(kept.size(), kBound);
    for (size_t i = 0; i < kept.size(); ++i) ASSERT_EQ(kept[i], 300 + static_cast<int32_t>(i)) << i;
    int32_t id = -1;
    EXPECT_FALSE(queue.tryTake(id)) << "one count per item kept";
    EXPECT_TRUE(queue.push(7));
    ASSERT_TRUE(queue.tryTake(id));
    EXPECT_EQ(id, 7);

    // A simulated sensor switched through a long run with no client: its queue stays
    // within the bound and ends with the latest switch.
    simSen sensor;
    for (int i = 0; i < 3000; ++i) {
        ASSERT_EQ(sensor.wtOn(0), 1);
        ASSERT_EQ(sensor.wtOff(0), 1);
    }
    EXPECT_EQ(sensor.events().count(), kBound);
    EXPECT_GT(sensor.events().droppedCount(), 0u);
    const std::vector<int32_t> latest = takeAll(sensor.events());
    ASSERT_FALSE(latest.empty());
    EXPECT_EQ(latest.back() == 0 || latest.back() == 2, true) << "the last switch was off: " << latest.back();
}

TEST(ServerFinalRepairAcceptance, AReaderOfAnOverflowingQueueSeesItsEventsInOrderAndTheGapCounted)
{
    // Catches a bounded queue whose reader gets events out of order, twice, or lost
    // without a count, while a writer overflows it (and, under the thread sanitizer, an
    // unguarded queue).
    ControllerQueue queue(16);
    constexpr int32_t kPushed = 20000;
    std::vector<int32_t> taken;
    std::thread reader([&] {
        int32_t id = 0;
        while (queue.waitAndTake(id)) taken.push_back(id);
    });
    for (int32_t i = 0; i < kPushed; ++i) queue.push(i);
    queue.signalStop();
    reader.join();
    ASSERT_FALSE(taken.empty());
    for (size_t i = 1; i < taken.size(); ++i) ASSERT_LT(taken[i - 1], taken[i]) << i;
    EXPECT_EQ(taken.back(), kPushed - 1) << "the newest event is never the one dropped";
    EXPECT_EQ(taken.size() + queue.droppedCount(), static_cast<size_t>(kPushed));
}

std::vector<std::string> fileLines(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The number a line "... [BUF]: line N" carries; -1 for another line.
int numberOfLine(const std::string& line)
{
    const size_t at = line.rfind("[BUF]: line ");
    if (at == std::string::npos) return -1;
    return std::stoi(line.substr(at + 12));
}

TEST(ServerFinalRepairAcceptance, TheDebugLogMovesAsideAtItsSizeAndKeepsTheNewestLines)
{
    // Catches a debug log that grows without bound through a long run, that keeps the
    // oldest lines instead of the newest, or that tears a line where it moves aside.
    TempFolder dir;
    const auto file = dir.path() / "OstrelLogFile.log";
    constexpr uint64_t kMax = 4096;
    constexpr int kLines = 2000;
    {
        CLogFile log(file, kMax);
        ASSERT_TRUE(log.isOpen());
        for (int i = 0; i < kLines; ++i) log.write(CLogFile::Kind::Buf, "line " + std::to_string(i));
        EXPECT_EQ(log.previousPath(), dir.path() / "OstrelLogFile.log.1");
    }
    const auto previous = dir.path() / "OstrelLogFile.log.1";
    ASSERT_TRUE(std::filesystem::exists(previous));
    EXPECT_LE(std::filesystem::file_size(file), kMax);
    EXPECT_LE(std::filesystem::file_size(previous), kMax);
    std::vector<std::string> lines = fileLines(previous);
    const std::vector<std::string> current = fileLines(file);
    lines.insert(lines.end(), current.begin(), current.end());
    ASSERT_FALSE(current.empty());
    ASSERT_GT(lines.size(), 2u);
    const int first = numberOfLine(lines.front());
    EXPECT_GT(first, 0) << "the oldest lines are gone";
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(numberOfLine(lines[i]), first + static_cast<int>(i)) << lines[i];
    EXPECT_EQ(numberOfLine(current.back()), kLines - 1) << "the newest line is kept";
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 2u) << "the file and the one moved aside, nothing else left";
}

TEST(ServerFinalRepairAcceptance, TheDebugLogWritesThroughNoLinkAtItsNames)
{
    // Catches a debug log that opens, truncates or moves aside through a link planted at
    // its own name or at the name it moves the file to.
    TempFolder dir;
    const auto file = dir.path() / "OstrelLogFile.log";
    const auto previous = dir.path() / "OstrelLogFile.log.1";
    const auto victim = dir.path() / "victim.txt";
    const auto otherVictim = dir.path() / "other-victim.txt";
    std::ofstream(victim) << "kept\n";
    std::ofstream(otherVictim) << "kept too\n";
    std::filesystem::create_symlink(victim, file);
    std::filesystem::create_symlink(otherVictim, previous);
    ASSERT_TRUE(std::filesystem::is_symlink(file));
    {
        CLogFile log(file, 512);
        ASSERT_TRUE(log.isOpen());
        for (int i = 0; i < 100; ++i) log.write(CLogFile::Kind::Buf, "line " + std::to_string(i));
    }
    EXPECT_EQ(fileLines(victim), std::vector<std::string>{"kept"});
    EXPECT_EQ(fileLines(otherVictim), std::vector<std::string>{"kept too"});
    EXPECT_FALSE(std::filesystem::is_symlink(file));
    EXPECT_FALSE(std::filesystem::is_symlink(previous));
    EXPECT_EQ(numberOfLine(fileLines(file).back()), 99);
}

}  // namespace
}  // namespace engine
