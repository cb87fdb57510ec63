// The host control dialogue on the simulated machine, played by a loopback host over the
// real host-link server: a whole lot (application, checksums, running data, slot map,
// barcode, end of substrate, end of lot) and the errors that stop the flow and return it
// to the start on the same connection.

#include "host_dialogue_fixture.h"

#include "comrt/registry.h"
#include "engine/devices/io/output_log.h"
#include "engine/host/host_link.h"
#include "win/paths.h"
#include "win/timescale.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <pugixml.hpp>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace carriertest {
namespace {

class HostLinkAcceptanceLot : public HostDialogueTest {
protected:
    // The operator program's wafer load comes well within the barcode wait.
    HostLinkAcceptanceLot() { m_barcodeWaitSeconds = "600"; }
};
class HostLinkAcceptanceDialogue : public HostDialogueTest {};

TEST_F(HostLinkAcceptanceLot, AHostPlaysAWholeLotFromTheApplicationToTheCassetteUnload)
{
    // Catches a step of the lot out of order, the host's data lost on the way to the
    // operator program, a message sent with the wrong items, or the end of the lot not
    // stopping the application and unloading the cassette.
    const std::filesystem::path trace = win::mapPath("c:\\trace\\S1.txt");
    std::filesystem::create_directories(trace.parent_path());
    std::ofstream(trace) << "A\n\nB";

    // The application and its checksums.
    ASSERT_TRUE(m_peer.send(messageText("ApplicationToRun", {{"AppName", "A"}})));
    std::optional<HostMessage> checksums = m_peer.receive();
    ASSERT_TRUE(checksums);
    EXPECT_EQ(checksums->name, "ApplicationCheckSum");
    EXPECT_EQ(checksums->itemNames(), (std::vector<std::string>{"App", "MC", "SC", "Die", "Car"}));
    comrt::Bstr appName;
    EXPECT_EQ(m_controller->get_RunDataAppName(appName.put()), S_OK);
    EXPECT_EQ(comrt::utf8FromBstr(appName.get()), "A");
    ASSERT_TRUE(m_peer.send(messageText("ConfirmApplication", {{"IsConfirmed", "true"}})));
    ASSERT_TRUE(stateBecomes(8));

    // Running data with a new cassette: nothing for the operator until the slot map came.
    m_engine->setCurSlot(0);
    runningData("true", "S1");
    ASSERT_TRUE(stateBecomes(5));
    drained();
    EXPECT_TRUE(m_host->runData.empty());
    ASSERT_TRUE(m_peer.send(messageText("WaferCassetteMap", {{"SlotsToUse", "2, 5"}})));
    ASSERT_TRUE(runUntil([&] { return !m_host->runData.empty(); }));
    EXPECT_EQ(m_host->runData, std::vector<std::string>{"101 S1 1"});
    int32_t next = -1;
    EXPECT_EQ(m_controller->getSCNextSlot(&next), S_OK);
    EXPECT_EQ(next, 3);

    // The operator program loads the wafer: its barcode goes to the host.
    PseudoTerminalReader reader;
    ASSERT_NO_FATAL_FAILURE(reader.open());
    ASSERT_EQ(m_controller->put_BCR(VARIANT_TRUE), S_OK);
    reader.answer("W123");
    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_EQ(m_controller->loadWaferCassette(&ok), S_OK);
    EXPECT_EQ(commandEnd(), 1);
    std::optional<HostMessage> barcode = m_peer.receive();
    ASSERT_TRUE(barcode);
    EXPECT_EQ(barcode->name, "WaferBarcode");
    EXPECT_EQ(barcode->item("DataItem"), "W123");
    ASSERT_TRUE(m_peer.send(messageText("WaferLastUsedDie")));
    ASSERT_TRUE(stateBecomes(16));

    // The end of a substrate: finished, its trace and the last die used.
    ASSERT_EQ(m_controller->setnRowCol(comrt::Bstr("3,4").get()), S_OK);
    EXPECT_EQ(m_engine->requestToChangeSubstrateMan(), 1);
    std::vector<HostMessage> end;
    for (int i = 0; i < 3; ++i) {
        std::optional<HostMessage> m = m_peer.receive();
        ASSERT_TRUE(m) << i;
        end.push_back(*m);
    }
    EXPECT_EQ(end[0].name, "SubstrateFinished");
    EXPECT_EQ(end[1].name, "TraceabilityData");
    EXPECT_EQ(end[1].items, (std::vector<std::pair<std::string, std::string>>{
                                {"DataItem", "A"}, {"DataItem", ""}, {"DataItem", "B"}}));
    EXPECT_EQ(end[2].name, "WaferLastUsedDieFromTelvaro");
    EXPECT_EQ(end[2].item("LastUsedDie"), "3,4");
    ASSERT_TRUE(stateBecomes(7));

    // More substrates: the next one's id to the operator program.
    ASSERT_TRUE(m_peer.send(messageText("EndOfHandleLotStatus", {{"IsEndOfLot", "false"}, {"SubstrateId", "S2"}})));
    ASSERT_TRUE(runUntil([&] { return !m_host->loadBond.empty(); }));
    EXPECT_EQ(m_host->loadBond, std::vector<std::string>{"S2"});
    EXPECT_EQ(m_engine->dialogueState(), 16);

    // The end of the lot, after another substrate: the application stopped, the cassette
    // unloaded, the thread ended.
    EXPECT_EQ(m_engine->requestToChangeSubstrateMan(), 1);
    for (const char* name : {"SubstrateFinished", "TraceabilityData", "WaferLastUsedDieFromTelvaro"}) {
        std::optional<HostMessage> m = m_peer.receive();
        ASSERT_TRUE(m) << name;
        EXPECT_EQ(m->name, name);
    }
    ASSERT_TRUE(stateBecomes(7));
    engine::OutputLogRecorder outputs;
    ASSERT_TRUE(outputs.writes().empty());
    ASSERT_TRUE(m_peer.send(messageText("EndOfHandleLotStatus", {{"IsEndOfLot", "true"}})));
    ASSERT_TRUE(stateBecomes(17));
    EXPECT_EQ(m_engine->isStopRequested(), 1);
    // The handler's unload drives its conveyor gripper first.
    ASSERT_TRUE(runUntil([&] { return !outputs.writes().empty(); }));
    EXPECT_EQ(outputs.writes()[0].name, "Conveyor Gripper");
    ASSERT_TRUE(runUntil([&] { return !m_engine->hostLink().threadRunning(); }));
}

TEST_F(HostLinkAcceptanceLot, TheEndOfTheLotUnloadsTheCassetteOnlyOnceTheControllerIsIdle)
{
    // Catches the cassette unloaded while the stopped application still runs on the machine.
    ASSERT_NO_FATAL_FAILURE(confirmedApplication());
    // The last die of a substrate was sent: the host may end the lot now.
    m_engine->setDialogueState(7);
    engine::OutputLogRecorder outputs;
    // The controller runs a command (its ready event is not set) until the test ends it.
    ASSERT_TRUE(m_engine->readyEvent()->reset());
    struct Ready {
        engine::EventHandle* event;
        ~Ready() { event->set(); }
    } ready{m_engine->readyEvent()};

    ASSERT_TRUE(m_peer.send(messageText("EndOfHandleLotStatus", {{"IsEndOfLot", "true"}})));
    ASSERT_TRUE(runUntil([&] { return m_engine->isStopRequested() == 1; }));
    // Stopped, but still busy: no unload starts and the dialogue does not move on.
    EXPECT_TRUE(m_peer.silent());
    EXPECT_TRUE(outputs.writes().empty());
    EXPECT_EQ(m_engine->dialogueState(), 7);

    // The command ends: the handler unloads the cassette, starting with its conveyor gripper.
    ASSERT_TRUE(m_engine->readyEvent()->set());
    ASSERT_TRUE(stateBecomes(17));
    ASSERT_TRUE(runUntil([&] { return !outputs.writes().empty(); }));
    EXPECT_EQ(outputs.writes()[0].name, "Conveyor Gripper");
}

TEST_F(HostLinkAcceptanceDialogue, AMessageThatBreaksTheFlowAppliesNothingAndTheDialogueStartsAgain)
{
    // Catches a broken message applied anyway, the dialogue left stuck after it, or the
    // connection dropped for it.
    struct Row {
        const char* name;
        std::string text;
        const char* logged;
    } const rows[] = {
        {"slot map out of order", messageText("WaferCassetteMap", {{"SlotsToUse", "1"}}), "Error in Msg Flow"},
        {"unknown name", messageText("Bogus"), "Unknown Message name"},
        {"not XML", "<Messages><Message name=", "XML file not Valid"},
        {"unsafe application name", messageText("ApplicationToRun", {{"AppName", "../A"}}),
         "Application name not valid: the message is refused "},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        engine::test::LogCapture log;
        ASSERT_TRUE(m_peer.send(r.text));
        ASSERT_TRUE(runUntil([&] { return logged(log, {r.logged}); }));
        ASSERT_TRUE(stateBecomes(2));
        EXPECT_TRUE(m_peer.silent());
        comrt::Bstr appName;
        EXPECT_EQ(m_controller->get_RunDataAppName(appName.put()), S_OK);
        EXPECT_EQ(comrt::utf8FromBstr(appName.get()), "");
    }
    // The same connection still serves the dialogue.
    ASSERT_NO_FATAL_FAILURE(confirmedApplication());
}

TEST_F(HostLinkAcceptanceDialogue, RunningDataWithoutControlBySCRaisesNothing)
{
    // Catches running data taken while the controller is not under the host's control.
    ASSERT_NO_FATAL_FAILURE(confirmedApplication());
    setParam(m_engine->m_params, "Controlled by SC", "Disabled");
    engine::test::LogCapture log;
    runningData("false", "S9");
    ASSERT_TRUE(runUntil([&] { return logged(log, {"Control By SC disabled"}); }));
    ASSERT_TRUE(stateBecomes(2));
    drained();
    EXPECT_TRUE(m_host->runData.empty());
    EXPECT_EQ(m_engine->getHostRunData().substrateId.str(), "");
    EXPECT_TRUE(m_peer.silent());
}

TEST_F(HostLinkAcceptanceDialogue, NextSubstrateWithoutItsIdRaisesNothing)
{
    // Catches a next substrate handed to the operator program without its id (it would load
    // a substrate the host cannot name): the flow stops and starts again instead.
    ASSERT_NO_FATAL_FAILURE(confirmedApplication());
    m_engine->setDialogueState(7);  // the last used die was sent
    drained();
    const std::string before = m_engine->getHostRunData().substrateId.str();
    engine::test::LogCapture log;
    ASSERT_TRUE(m_peer.send(messageText("EndOfHandleLotStatus", {{"IsEndOfLot", "false"}})));
    ASSERT_TRUE(runUntil([&] {
        return logged(log, {"Next Substrate ID: application name attribute not found in XML file "});
    }));
    ASSERT_TRUE(stateBecomes(2));
    drained();
    EXPECT_TRUE(m_host->loadBond.empty()) << "no substrate to load";
    EXPECT_EQ(m_engine->getHostRunData().substrateId.str(), before);
    EXPECT_EQ(m_engine->isStopRequested(), 0) << "the lot does not end";
    EXPECT_TRUE(m_peer.silent());
    // The same connection still serves the dialogue.
    ASSERT_NO_FATAL_FAILURE(confirmedApplication());
}

TEST_F(HostLinkAcceptanceDialogue, TheSlotMapMarksTheHostsSlotsAndATokenWithoutDigitsMarksSlotZero)
{
    // Catches a dash read as a span, a slot past the cassette marked, or a token without a
    // number that fails the map (it marks slot 0).
    ASSERT_NO_FATAL_FAILURE(confirmedApplication());
    runningData("true", "S1");
    ASSERT_TRUE(stateBecomes(5));
    {
        win::ScopedTimeScale fast(0.01);  // the barcode wait of state 13 ends soon
        ASSERT_TRUE(m_peer.send(messageText("WaferCassetteMap", {{"SlotsToUse", "1,3, 5-7 25"}})));
        std::optional<HostMessage> barcode = m_peer.receive();
        ASSERT_TRUE(barcode);
        EXPECT_EQ(barcode->name, "WaferBarcode");
    }
    std::vector<int32_t> marked;
    for (int32_t i = 0; i < AppController::kCassetteSlots; ++i)
        if (m_engine->getSlotMapEntry(i)) marked.push_back(i);
    EXPECT_EQ(marked, (std::vector<int32_t>{1, 3, 5, 7}));

    // The cassette finished: the host sends a new map, with a token without digits.
    ASSERT_TRUE(stateBecomes(6));
    ASSERT_TRUE(m_peer.send(messageText("WaferLastUsedDie")));
    ASSERT_TRUE(stateBecomes(16));
    m_engine->setCurSlot(24);
    VARIANT_BOOL end = VARIANT_FALSE;
    EXPECT_EQ(m_controller->isEndOfCassette(&end), S_OK);
    EXPECT_EQ(end, VARIANT_TRUE);
    std::optional<HostMessage> finished = m_peer.receive();
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->name, "WaferCassetteFinished");
    ASSERT_TRUE(stateBecomes(5));
    {
        win::ScopedTimeScale fast(0.01);
        ASSERT_TRUE(m_peer.send(messageText("WaferCassetteMap", {{"SlotsToUse", "2, x"}})));
        std::optional<HostMessage> barcode = m_peer.receive();
        ASSERT_TRUE(barcode);
        EXPECT_EQ(barcode->name, "WaferBarcode");
    }
    marked.clear();
    for (int32_t i = 0; i < AppController::kCassetteSlots; ++i)
        if (m_engine->getSlotMapEntry(i)) marked.push_back(i);
    EXPECT_EQ(marked, (std::vector<int32_t>{0, 2}));
}

TEST_F(HostLinkAcceptanceDialogue, WithoutABarcodeReadTheWaitEndsAfterTheSettingAndSendsAnEmptyBarcode)
{
    // Catches a barcode wait without an end, or one that sends the barcode of an earlier
    // wafer.
    m_engine->putWaferBarcode(PtString("OLD"));
    ASSERT_NO_FATAL_FAILURE(confirmedApplication());
    win::ScopedTimeScale fast(0.01);
    engine::test::LogCapture log;
    runningData("false", "S1");
    std::optional<HostMessage> barcode = m_peer.receive();
    ASSERT_TRUE(barcode);
    EXPECT_EQ(barcode->name, "WaferBarcode");
    EXPECT_EQ(barcode->item("DataItem"), "");
    EXPECT_TRUE(logged(log, {" Timeout: No Wafer Barcode to send to client "}));
    ASSERT_TRUE(runUntil([&] { return !m_host->runData.empty(); }));
    EXPECT_EQ(m_host->runData, std::vector<std::string>{"100 S1 1"});
    EXPECT_TRUE(stateBecomes(6));
}

}  // namespace
}  // namespace carriertest
