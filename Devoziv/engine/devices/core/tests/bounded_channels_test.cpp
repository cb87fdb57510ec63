// What a long production run must not let grow: an event queue nobody takes from.

#include "engine/devices/core/controller_queue.h"
#include "engine/devices/io/sim_sensor.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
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

}  // namespace
}  // namespace engine
