// The controller's events as a client that fell behind meets them: the server's queue
// keeps the newest and drops the oldest, and what an event carries stays its own.

#include "alignment_client.h"

#include "engine/devices/core/controller_queue.h"

#include <string>

namespace alignmenttest {
namespace {

class ServerFinalRepairAcceptanceEvents : public AlignmentClientTest {};

TEST_F(ServerFinalRepairAcceptanceEvents, AClientThatFellBehindGetsTheNewestSitesEachWithItsOwnName)
{
    // Catches verifiedSite events that carry an older site's name once the queue of a
    // client that stopped taking events has dropped some, or a queue that keeps growing.
    auto* controller = dynamic_cast<AppController*>(engine::equipmentRoot()->m_appController);
    ASSERT_NE(controller, nullptr);
    const size_t bound = engine::ControllerQueue::kMaxEvents;
    const int posted = static_cast<int>(bound) + 500;
    const uint64_t droppedBefore = controller->events().droppedCount();
    // The client's thread takes no event meanwhile.
    for (int i = 0; i < posted; ++i) controller->postVerifiedSite("S" + std::to_string(i));
    EXPECT_LE(controller->events().count(), bound);
    EXPECT_GT(controller->events().droppedCount(), droppedBefore);

    const std::string last = "S" + std::to_string(posted - 1);
    ASSERT_TRUE(runUntil([&] { return !m_events->sites.empty() && m_events->sites.back() == last; }))
        << (m_events->sites.empty() ? std::string("none") : m_events->sites.back());
    ASSERT_TRUE(eventsDelivered());
    const std::vector<std::string>& sites = m_events->sites;
    int previous = -1;
    for (const std::string& site : sites) {
        const int n = std::stoi(site.substr(1));
        EXPECT_GT(n, previous) << "in order, none twice";
        previous = n;
    }
    EXPECT_EQ(sites.size() + (controller->events().droppedCount() - droppedBefore), static_cast<size_t>(posted))
        << "every site delivered or counted as dropped";
}

}  // namespace
}  // namespace alignmenttest
