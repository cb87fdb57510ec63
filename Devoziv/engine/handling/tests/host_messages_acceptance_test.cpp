// The host messages: the builders' documents, the checksum, the parser's kinds and the
// readers' checks of what the host sends.

#include "host_link_fixture.h"

#include <pugixml.hpp>

namespace {

using hostlinktest::HostLinkTest;
using hostlinktest::message;

class HostLinkAcceptanceMessages : public HostLinkTest {
protected:
    void SetUp() override
    {
        HostLinkTest::SetUp();
        if (HasFatalFailure()) return;
        m_link = std::make_unique<HostLink>(m_controller);
    }
    void TearDown() override
    {
        m_link.reset();
        HostLinkTest::TearDown();
    }

    void writeFile(const std::filesystem::path& file, const std::string& text)
    {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }
    // The items of the last message built: (element name, text).
    std::vector<std::pair<std::string, std::string>> outgoingItems(const char* expectedName)
    {
        pugi::xml_document doc;
        EXPECT_TRUE(doc.load_string(m_link->loadOutgoing().c_str()));
        pugi::xml_node msg = doc.child("Messages").child("Message");
        EXPECT_STREQ(msg.attribute("name").value(), expectedName);
        std::vector<std::pair<std::string, std::string>> items;
        for (pugi::xml_node item : msg.children()) items.emplace_back(item.name(), item.text().get());
        return items;
    }

    std::unique_ptr<HostLink> m_link;
};

TEST_F(HostLinkAcceptanceMessages, ChecksumIsTheUninvertedCrcOverTheTextAndAZeroByte)
{
    // Catches a checksum with the final inversion, without the zero byte or unsigned.
    EXPECT_EQ(HostLink::checkSum("abc"), 1487050671);
    EXPECT_EQ(HostLink::checkSum(""), static_cast<int32_t>(~0xD202EF8Du));
}

TEST_F(HostLinkAcceptanceMessages, ApplicationCheckSumHasFiveItemsOverTheRenderedFiles)
{
    // Catches items out of order, a checksum of the raw bytes instead of the rendered XML,
    // or a missing or non-XML file that stops the message.
    ASSERT_EQ(m_bonder->addNewApplication("Lot A"), 1);
    writeFile(m_root / "export" / "Lot A.app", "<app   a='1'/>");
    writeFile(m_root / "export" / "Lot A.sc", "not xml");
    m_link->buildApplicationCheckSum("Lot A");
    const auto items = outgoingItems("ApplicationCheckSum");
    ASSERT_EQ(items.size(), 5u);
    const char* names[] = {"App", "MC", "SC", "Die", "Car"};
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(items[i].first, names[i]);
    const std::string rendered = HostLink::loadAsXmlText("c:\\export\\Lot A.app");
    ASSERT_NE(rendered.find("<app a=\"1\""), std::string::npos) << rendered;
    EXPECT_EQ(items[0].second, std::to_string(HostLink::checkSum(rendered)));
    for (size_t i = 1; i < 5; ++i) EXPECT_EQ(items[i].second, "File Not Found") << names[i];

    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(m_link->loadOutgoing().c_str()));
    pugi::xml_node app = doc.child("Messages").child("Message").child("App");
    EXPECT_STREQ(app.attribute("fileName").value(), "c:\\export\\Lot A.app");
    EXPECT_STREQ(app.attribute("type").value(), "l");
    EXPECT_STREQ(app.first_attribute().name(), "fileName");
}

TEST_F(HostLinkAcceptanceMessages, TraceLinesBecomeDataItemsEmptyAndLastLineIncluded)
{
    // Catches a dropped empty line, a last line without line end that is lost, or a
    // carriage return kept in the text.
    m_link->substrateId = "S1";
    writeFile(m_root / "trace" / "S1.txt", "A\r\n\nB");
    m_link->buildTraceabilityData();
    const auto items = outgoingItems("TraceabilityData");
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0], std::make_pair(std::string("DataItem"), std::string("A")));
    EXPECT_EQ(items[1].second, "");
    EXPECT_EQ(items[2].second, "B");

    m_link->substrateId = "missing";
    m_link->buildTraceabilityData();
    EXPECT_TRUE(outgoingItems("TraceabilityData").empty());
}

TEST_F(HostLinkAcceptanceMessages, ParserTellsTheKindOnlyOfAWellFormedNamedMessage)
{
    // Catches a name compared without case, a message that is not UTF-8 or has no name
    // taken as a kind, or a broken message that replaces the last good items.
    struct Row {
        const char* name;
        std::string text;
        int32_t kind;
    };
    const Row rows[] = {
        {"UploadRecipe", message("UploadRecipe"), HM_UPLOAD_RECIPE},
        {"ApplicationToRun", message("ApplicationToRun"), HM_APPLICATION_TO_RUN},
        {"ConfirmApplication", message("ConfirmApplication"), HM_CONFIRM_APPLICATION},
        {"RunningData", message("RunningData"), HM_RUNNING_DATA},
        {"WaferCassetteMap", message("WaferCassetteMap"), HM_WAFER_CASSETTE_MAP},
        {"WaferLastUsedDie", message("WaferLastUsedDie"), HM_WAFER_LAST_USED_DIE},
        {"EndOfHandleLotStatus", message("EndOfHandleLotStatus"), HM_END_OF_HANDLE_LOT_STATUS},
        {"other root name", "<Root><Message name=\"RunningData\"/></Root>", HM_RUNNING_DATA},
        {"letter case", message("runningData"), HM_UNKNOWN},
        {"no name", "<Messages><Message/></Messages>", HM_UNKNOWN},
        {"not XML", "RunningData", HM_UNKNOWN},
        {"no Message", "<Messages/>", HM_UNKNOWN},
        {"not UTF-8", "<Messages><Message name=\"RunningData\">\xFF</Message></Messages>", HM_UNKNOWN},
    };
    for (const Row& row : rows) EXPECT_EQ(m_link->parseIncomingText(row.text), row.kind) << row.name;

    ASSERT_EQ(m_link->parseIncomingText(message("RunningData", {{"SubstrateId", "kept"}})), HM_RUNNING_DATA);
    EXPECT_EQ(m_link->parseIncomingText("<broken"), HM_UNKNOWN);
    EXPECT_EQ(m_link->getDataItem("SubstrateId"), "kept");
    EXPECT_EQ(m_link->parseIncomingText("<M><Message name=\"RunningData\"><X><SubstrateId>deep</SubstrateId></X></Message></M>"),
              HM_RUNNING_DATA);
    EXPECT_EQ(m_link->getDataItem("SubstrateId"), "Not Found");
}

TEST_F(HostLinkAcceptanceMessages, SlotsToUseMarksLeadingNumbersBelowTwentyFive)
{
    // Catches a dash read as a range, a slot of 25 written past the map, or a token
    // without digits that fails the whole map (it marks slot 0).
    struct Row {
        const char* text;
        std::vector<int> marked;
    };
    const Row rows[] = {
        {"1,3, 5-7", {1, 3, 5, 7}},
        {"2, 5", {2, 5}},
        {"25 24 99999999999", {24}},
        {"0.4a", {0, 4}},
        {"", {}},
        {"1 x", {0, 1}},
        {"x,3", {0, 3}},
        {"+3", {3}},
    };
    for (const Row& row : rows) {
        std::array<int32_t, 25> expected{};
        for (int n : row.marked) expected[n] = 1;
        EXPECT_EQ(HostLink::slotsFromText(row.text), expected) << row.text;
    }
    std::string many;
    for (int i = 1; i <= 26; ++i) many += std::to_string(i % 20 + 1) + " ";
    EXPECT_EQ(HostLink::slotsFromText(many + "x")[0], 0) << "the 27th token is not read";
}

TEST_F(HostLinkAcceptanceMessages, ReadersRefuseUnsafeNamesAndBadFlags)
{
    // Catches a substrate id that leaves the trace folder, an unsafe application name
    // taken, a new application's name refused, or a flag other than "true"/"false" stored
    // as a value.
    ASSERT_EQ(m_bonder->addNewApplication("Lot A"), 1);
    writeFile(m_root / "x.txt", "outside");
    m_link->substrateId = "before";
    m_link->appName = "before";

    ASSERT_EQ(m_link->parseIncomingText(message("EndOfHandleLotStatus", {{"SubstrateId", "../x"}, {"IsEndOfLot", "yes"}})),
              HM_END_OF_HANDLE_LOT_STATUS);
    EXPECT_EQ(m_link->getSubstrateId(), 0);
    EXPECT_EQ(m_link->isEndOfLot(), 0);
    EXPECT_EQ(m_link->substrateId, "before");

    for (const char* name : {"../Lot A", "Lot A\x01", "c:Lot", ".."}) {
        m_link->parseIncomingText(message("ApplicationToRun", {{"AppName", name}}));
        EXPECT_EQ(m_link->getAppName(), -1) << name;
    }
    m_link->parseIncomingText(message("ApplicationToRun"));
    EXPECT_EQ(m_link->getAppName(), 0);
    EXPECT_EQ(m_link->appName, "before");
    for (const char* name : {"Lot A", "Lot B"}) {
        m_link->parseIncomingText(message("ApplicationToRun", {{"AppName", name}}));
        EXPECT_EQ(m_link->getAppName(), 1);
        EXPECT_EQ(m_link->appName, name);
    }

    struct Row {
        const char* name;
        std::vector<std::pair<std::string, std::string>> items;
        int result;
        int32_t substrate, pickup, cassette;
        const char* id;
    };
    const Row rows[] = {
        {"all valid",
         {{"IsSubstrateNew", "true"}, {"IsPickupNew", "false"}, {"IsInPWaferCassetteNew", "false"}, {"SubstrateId", "S7"}},
         1, 1, 0, 0, "S7"},
        {"no id, flags still stored",
         {{"IsSubstrateNew", "false"}, {"IsPickupNew", "true"}, {"IsInPWaferCassetteNew", "true"}},
         0, 0, 1, 1, "before"},
        {"a flag of another text",
         {{"IsSubstrateNew", "1"}, {"IsPickupNew", "false"}, {"IsInPWaferCassetteNew", "false"}, {"SubstrateId", "S8"}},
         0, 5, 0, 0, "S8"},
        {"unsafe id",
         {{"IsSubstrateNew", "true"}, {"IsPickupNew", "true"}, {"IsInPWaferCassetteNew", "true"}, {"SubstrateId", "a/b"}},
         0, 1, 1, 1, "before"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_link->substrateId = "before";
        m_link->isSubstrateNew = m_link->isPickupNew = m_link->isInPWaferCassetteNew = 5;
        m_log.clear();
        m_link->parseIncomingText(message("RunningData", row.items));
        EXPECT_EQ(m_link->readRunningData(), row.result);
        EXPECT_EQ(m_link->isSubstrateNew, row.substrate);
        EXPECT_EQ(m_link->isPickupNew, row.pickup);
        EXPECT_EQ(m_link->isInPWaferCassetteNew, row.cassette);
        EXPECT_EQ(m_link->substrateId, row.id);
        EXPECT_EQ(countLogged("Running Data not valid"), row.result ? 0 : 1);
    }

    // A traceability message for an unsafe id reads no file.
    m_link->substrateId = "../x";
    m_link->buildTraceabilityData();
    EXPECT_TRUE(outgoingItems("TraceabilityData").empty());
}

}  // namespace
