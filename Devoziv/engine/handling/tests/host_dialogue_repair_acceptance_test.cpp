// The host dialogue's messages that still take their data when they break the flow, the
// application names of no application, new recipes and unsafe names, and the slot map's
// token without digits: a table played on the wire by a loopback host, one connection,
// each row starting from the state it names.

#include "host_dialogue_fixture.h"

#include "win/paths.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace carriertest {
namespace {

class SecondHalfRepairAcceptanceHostDialogue : public HostDialogueTest {
protected:
    // State 13 waits for a wafer barcode read after it was entered, long enough to be seen.
    SecondHalfRepairAcceptanceHostDialogue() { m_barcodeWaitSeconds = "600"; }

    std::string appName()
    {
        comrt::Bstr name;
        EXPECT_EQ(m_controller->get_RunDataAppName(name.put()), S_OK);
        return comrt::utf8FromBstr(name.get());
    }
    std::vector<int32_t> markedSlots()
    {
        std::vector<int32_t> marked;
        for (int32_t i = 0; i < AppController::kCassetteSlots; ++i)
            if (m_engine->getSlotMapEntry(i)) marked.push_back(i);
        return marked;
    }
    // State 13 was entered: a barcode read ends its wait, "WaferBarcode" carries it and the
    // dialogue waits in state 6.
    void barcodeRead(const char* barcode)
    {
        ASSERT_TRUE(stateBecomes(13));
        m_engine->putWaferBarcode(PtString(barcode));
        m_engine->noteBarcodeRead(true);
        std::optional<HostMessage> sent = m_peer.receive();
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->name, "WaferBarcode");
        EXPECT_EQ(sent->item("DataItem"), barcode);
        EXPECT_TRUE(stateBecomes(6));
    }
};

std::vector<std::string> fiveItems(const std::string& text)
{
    return std::vector<std::string>(5, text);
}

TEST_F(SecondHalfRepairAcceptanceHostDialogue, MessagesThatBreakTheFlowStillTakeTheirDataAndUnsafeNamesAreRefused)
{
    // Catches a message of kind 1, 3 or 4 in the wrong state that drops its data, a name of
    // no application answered with nothing (the host would wait forever), a new recipe
    // refused, a slot token without digits that fails the map, or an unsafe name taken.
    const char* const kinds[] = {"App", "MC", "SC", "Die", "Car"};
    const char* const extensions[] = {".app", ".mc", ".sc", ".die", ".car"};
    // The host's new recipe: its exported files, each an XML document of its own.
    std::vector<std::string> newRecipeSums;
    for (int i = 0; i < 5; ++i) {
        const std::string file = std::string("c:\\export\\NewRecipe") + extensions[i];
        const std::filesystem::path path = win::mapPath(file);
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << "<Recipe part=\"" << kinds[i] << "\"><Value>" << i * 7 << "</Value></Recipe>";
        newRecipeSums.push_back(std::to_string(HostLink::checkSum(HostLink::loadAsXmlText(file))));
    }

    struct Row {
        const char* name;
        int32_t from;
        std::string text;
        const char* logged;  // a line the step logs
        int32_t to;          // the state after the step (-1: checked by the row)
        const char* reply;   // the message the machine answers with, or nullptr
        std::function<void(const HostMessage* reply)> check;
    };
    const std::vector<Row> rows = {
        {"ConfirmApplication true in state 2", 2, messageText("ConfirmApplication", {{"IsConfirmed", "true"}}),
         "CONFIRM_APPLICATION: Error in Msg Flow ", 8, nullptr, nullptr},
        {"RunningData in state 2", 2,
         messageText("RunningData", {{"IsSubstrateNew", "true"},
                                     {"IsPickupNew", "true"},
                                     {"IsInPWaferCassetteNew", "false"},
                                     {"SubstrateId", "S5"}}),
         "RUNNING_DATA: Error in Msg Flow ", -1, nullptr,
         [&](const HostMessage*) {
             ASSERT_TRUE(stateBecomes(13));
             ASSERT_TRUE(runUntil([&] { return !m_host->runData.empty(); }));
             EXPECT_EQ(m_host->runData, std::vector<std::string>{"110 S5 1"});
             const AppController::HostRunData data = m_engine->getHostRunData();
             EXPECT_EQ(data.substrateNew, 1);
             EXPECT_EQ(data.pickupNew, 1);
             EXPECT_EQ(data.waferCassetteNew, 0);
             EXPECT_EQ(data.substrateId.str(), "S5");
             barcodeRead("W5");
         }},
        {"ApplicationToRun for a name of no application", 2,
         messageText("ApplicationToRun", {{"AppName", "NoSuchApp"}}), "Application to Run: Sending checksum", 3,
         "ApplicationCheckSum",
         [&](const HostMessage* reply) {
             EXPECT_EQ(reply->itemNames(), (std::vector<std::string>{"App", "MC", "SC", "Die", "Car"}));
             std::vector<std::string> texts;
             for (const auto& item : reply->items) texts.push_back(item.second);
             EXPECT_EQ(texts, fiveItems("File Not Found"));
             EXPECT_EQ(appName(), "NoSuchApp");
         }},
        {"ApplicationToRun without a name: the kept name's checksums", 2, messageText("ApplicationToRun"),
         "Application to Run: application name attribute not found in XML file ", 3, "ApplicationCheckSum",
         [&](const HostMessage* reply) {
             EXPECT_EQ(reply->items.size(), 5u);
             EXPECT_EQ(appName(), "NoSuchApp");
         }},
        {"UploadRecipe of a new recipe", 2, messageText("UploadRecipe", {{"AppName", "NewRecipe"}}), nullptr, 2,
         nullptr,
         [&](const HostMessage*) {
             ASSERT_TRUE(runUntil([&] { return appName() == "NewRecipe"; }));
             // The host runs it: the checksums of its exported files.
             ASSERT_TRUE(m_peer.send(messageText("ApplicationToRun", {{"AppName", "NewRecipe"}})));
             std::optional<HostMessage> sums = m_peer.receive();
             ASSERT_TRUE(sums);
             EXPECT_EQ(sums->name, "ApplicationCheckSum");
             std::vector<std::string> texts;
             for (const auto& item : sums->items) texts.push_back(item.second);
             EXPECT_EQ(texts, newRecipeSums);
             EXPECT_TRUE(stateBecomes(3));
         }},
        {"SlotsToUse x,3", 5, messageText("WaferCassetteMap", {{"SlotsToUse", "x,3"}}), nullptr, -1, nullptr,
         [&](const HostMessage*) {
             ASSERT_TRUE(stateBecomes(13));
             EXPECT_EQ(markedSlots(), (std::vector<int32_t>{0, 3}));
             barcodeRead("W6");
         }},
        {"ApplicationToRun of an unsafe name", 2, messageText("ApplicationToRun", {{"AppName", "..\\NewRecipe"}}),
         "Application name not valid: the message is refused ", 2, nullptr,
         [&](const HostMessage*) { EXPECT_EQ(appName(), "NewRecipe"); }},
        {"UploadRecipe of an unsafe name", 2, messageText("UploadRecipe", {{"AppName", "../x"}}),
         "Application name not valid: the message is refused ", 2, nullptr,
         [&](const HostMessage*) { EXPECT_EQ(appName(), "NewRecipe"); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_engine->setDialogueState(row.from);
        drained();
        m_host->runData.clear();
        engine::test::LogCapture log;
        ASSERT_TRUE(m_peer.send(row.text));
        if (row.logged) {
            EXPECT_TRUE(runUntil([&] { return logged(log, {row.logged}); }));
        }
        std::optional<HostMessage> reply;
        if (row.reply) {
            reply = m_peer.receive();
            ASSERT_TRUE(reply);
            EXPECT_EQ(reply->name, row.reply);
        }
        if (row.to >= 0) {
            EXPECT_TRUE(stateBecomes(row.to)) << m_engine->dialogueState();
        }
        if (row.check) row.check(reply ? &*reply : nullptr);
        if (!row.reply) {
            EXPECT_TRUE(m_peer.silent());
        }
    }
}

}  // namespace
}  // namespace carriertest
