// Ten thousand mutated frames, from a fixed seed, sent to the live server (under
// AddressSanitizer in a SANITIZE=address build): nothing crashes, the server keeps
// serving, and a new host is then served as usual.

#include "host_link_fixture.h"
#include "host_link_seeds.h"

#include <random>

namespace {

using hostlinktest::frame;
using hostlinktest::HostLinkTest;
using hostlinktest::message;
using hostlinktest::TestHost;

class HostLinkAcceptanceMutation : public HostLinkTest {};

// One mutation of a framed seed: bit flips, inserted and removed bytes, a cut, or a
// length field of another value.
std::string mutate(std::string bytes, std::mt19937& random)
{
    auto pick = [&](size_t n) { return n ? static_cast<size_t>(random() % n) : 0; };
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
        switch (random() % 6) {
        case 0:
            if (!bytes.empty()) bytes[pick(bytes.size())] ^= static_cast<char>(1u << (random() % 8));
            break;
        case 1:
            bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(pick(bytes.size() + 1)),
                         static_cast<char>(random() & 0xFF));
            break;
        case 2:
            if (bytes.size() > 4) bytes.erase(4 + pick(bytes.size() - 4), 1 + pick(8));
            break;
        case 3:
            if (bytes.size() > 1) bytes.resize(pick(bytes.size()));
            break;
        case 4: {
            const uint32_t length = random() % 3 == 0 ? static_cast<uint32_t>(random()) : static_cast<uint32_t>(random() % 64);
            if (bytes.size() >= 4)
                for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
            break;
        }
        default: {
            // Markup of another seed spliced in.
            const auto& other = hostlinktest::kSeedMessages[pick(std::size(hostlinktest::kSeedMessages))];
            const size_t from = pick(other.size());
            bytes.insert(bytes.size() > 4 ? 4 + pick(bytes.size() - 4) : bytes.size(), other.substr(from, 1 + pick(40)));
            break;
        }
        }
    }
    return bytes;
}

TEST_F(HostLinkAcceptanceMutation, TenThousandMutatedFramesLeaveTheServerServing)
{
    // Catches a crash, a sanitizer report, a hung thread or a server that stops listening
    // on malformed input.
    const int32_t port = startServer();
    std::mt19937 random(20261216);
    TestHost host;
    ASSERT_TRUE(host.connect(port));
    int reconnects = 0;
    for (int i = 0; i < 10000; ++i) {
        const std::string seed = frame(hostlinktest::kSeedMessages[random() % std::size(hostlinktest::kSeedMessages)]);
        if (!host.sendBytes(mutate(seed, random))) {
            // The server ended the connection (a length it refused): a new one.
            ASSERT_TRUE(host.connect(port));
            ++reconnects;
        }
        // A dialogue step may leave the state where the thread does not read: back to the start.
        const int32_t state = m_controller->dialogueState();
        if (state == 16 || state == 17) m_controller->setDialogueState(2);
    }
    host.close();
    ASSERT_TRUE(m_controller->hostLink().threadRunning());

    // The server may still read the last connection's frames; a host that comes
    // meanwhile is refused as a second host, and tries again.
    m_log.clear();
    TestHost next;
    const std::string text = message("ApplicationToRun", {{"AppName", "Lot A"}});
    auto served = [&] {
        if (!next.connect(port) || !next.sendMessage(text)) return false;
        for (int i = 0; i < 200 && !next.closedByServer(100); ++i)
            if (countLogged("Recv1: " + text) > 0) return true;
        return false;
    };
    ASSERT_TRUE(engine::test::waitUntil(served));
    m_controller->hostLink().buildMessage("WaferFinished");
    const std::string sent = m_controller->sendClient();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(next.readFrame(), sent);
    RecordProperty("reconnects", reconnects);
}

}  // namespace
