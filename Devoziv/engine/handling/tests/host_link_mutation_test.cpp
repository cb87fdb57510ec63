// Ten thousand mutated frames, from a fixed seed, sent to the live server (under
// AddressSanitizer in a SANITIZE=address build): nothing crashes, the server keeps
// serving, and a new host then plays a lot as usual.

#include "host_link_fixture.h"
#include "host_link_seeds.h"

#include "engine/db/parameter.h"
#include "win/timescale.h"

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
    // meanwhile is refused as a second host, and tries again. Its first message breaks the
    // flow (the controller is not under the host's control yet): nothing is answered.
    m_log.clear();
    TestHost next;
    const std::string text = message("ApplicationToRun", {{"AppName", "Lot A"}});
    auto served = [&] {
        if (!next.connect(port) || !next.sendMessage(text)) return false;
        for (int i = 0; i < 200 && !next.closedByServer(100); ++i)
            if (countLogged("APPLICATION_TO_RUN: Error Run Params: Control By SC disabled ") > 0) return true;
        return false;
    };
    ASSERT_TRUE(engine::test::waitUntil(served));
    ASSERT_TRUE(waitLogged("MSG_ERROR"));
    m_log.clear();

    // The new host then plays a lot: application, running data with a new cassette, slot
    // map, barcode (its wait shortened), a substrate's end and the end of the lot.
    ASSERT_EQ(m_bonder->addNewApplication(PtString("Lot A")), 1);
    Parameter* control = m_controller->m_params.getPar(PtString(engine::kControlledBySC));
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->setValString(PtString("Enabled")), 1);
    control->Forget();
    win::ScopedTimeScale fast(0.01);
    auto hostGets = [&](const std::string& name) {
        const std::optional<std::string> got = next.readFrame();
        EXPECT_TRUE(got && got->find("name=\"" + name + "\"") != std::string::npos) << name << ": " << got.value_or("none");
    };
    auto stateBecomes = [&](int32_t state) {
        return engine::test::waitUntil([&] { return m_controller->dialogueState() == state; });
    };
    ASSERT_TRUE(next.sendMessage(text));
    hostGets("ApplicationCheckSum");
    ASSERT_TRUE(next.sendMessage(message("ConfirmApplication", {{"IsConfirmed", "true"}})));
    ASSERT_TRUE(next.sendMessage(message("RunningData", {{"IsSubstrateNew", "true"},
                                                         {"IsPickupNew", "false"},
                                                         {"IsInPWaferCassetteNew", "true"},
                                                         {"SubstrateId", "S1"}})));
    ASSERT_TRUE(next.sendMessage(message("WaferCassetteMap", {{"SlotsToUse", "1,3"}})));
    hostGets("WaferBarcode");
    ASSERT_TRUE(next.sendMessage(message("WaferLastUsedDie")));
    ASSERT_TRUE(stateBecomes(16));
    m_controller->setDialogueState(15);  // the production ends the substrate
    for (const char* name : {"SubstrateFinished", "TraceabilityData", "WaferLastUsedDieFromTelvaro"}) hostGets(name);
    ASSERT_TRUE(stateBecomes(7));
    ASSERT_TRUE(next.sendMessage(message("EndOfHandleLotStatus", {{"IsEndOfLot", "true"}})));
    ASSERT_TRUE(engine::test::waitUntil([&] { return !m_controller->hostLink().threadRunning(); }));
    EXPECT_EQ(m_controller->dialogueState(), 17);
    EXPECT_EQ(countLogged("MSG_ERROR"), 0) << "a step of the lot broke the flow";
    RecordProperty("reconnects", reconnects);
}

}  // namespace
