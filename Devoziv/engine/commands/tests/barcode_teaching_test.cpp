// The wafer barcode as the client meets it: IAppController::readBarcode and the barcode
// teaching wizard (TeachBarcodeReader) over a reader on a pseudo-terminal named in the
// registry file's serial-port map.

#include "loading_client.h"

#include "engine/handling/barcode_reader.h"
#include "engine/wizards/barcode_wizard.h"

#include <string>
#include <thread>

namespace carriertest {
namespace {

constexpr const char* kTrigger = PseudoTerminalReader::kTrigger;
constexpr const char* kScanPage =
    "Move the Wafer barcode under the Barcode Reader and press \"Scan\"\n Or press \"Type In\" to enter the Wafer Barcode.";
constexpr const char* kScanFailed = "Failed to read barcode , Please Retry or press \"Cancel\" to quit wizard.";
constexpr const char* kTypePage = "Enter the Wafer Barcode,\nPress \"Next\" to continue.";

class LoadingAcceptanceBarcode : public LoadingClientTest {
protected:
    void SetUp() override
    {
        LoadingClientTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(m_reader.open());
        m_engine->putWaferBarcode(PtString("OLD"));
    }

    void answer(const std::string& text) { m_reader.answer(text); }
    std::string written() { return m_reader.written(); }
    std::string clientRead()
    {
        comrt::Bstr code;
        EXPECT_EQ(m_controller->readBarcode(code.put()), S_OK);
        return comrt::utf8FromBstr(code.get());
    }
    // The wizard started by the client, its first page up.
    void startWizard()
    {
        ASSERT_EQ(m_controller->TeachBarcodeReader(TEST_BARCODE_READER), S_OK);
        ASSERT_TRUE(firstPage());
        expectScanPage();
    }
    void expectScanPage()
    {
        EXPECT_EQ(page().header, "Teaching Barcode Reader");
        EXPECT_EQ(page().message, kScanPage);
        EXPECT_EQ(caption(AB_NEXT), "Scan");
        EXPECT_EQ(caption(AB_BACK), "Type In");
        EXPECT_TRUE(visible(AB_NEXT) && visible(AB_BACK) && visible(AB_CANCEL));
        EXPECT_FALSE(visible(AB_FINISH));
    }
    bool type(const std::string& text, int32_t button)
    {
        return m_assistant->inputReceived(bstr(text).get()) == S_OK && press(button);
    }

    PseudoTerminalReader m_reader;
};

TEST_F(LoadingAcceptanceBarcode, AReadTakesAPrintableAnswerAndKeepsTheBarcodeOtherwise)
{
    // Catches a read that takes control characters, drops the barcode on a failed read,
    // or does not reach the client.
    struct Row {
        const char* name;
        const char* answer;
        const char* expected;
    } rows[] = {
        {"an answer", "W123", "W123"},
        {"a control character", "W9\x01", "W123"},
        {"a line end", "W8\r\n", "W123"},
        {"silence", "", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        answer(r.answer);
        EXPECT_EQ(clientRead(), r.expected);
        EXPECT_EQ(clientBarcode(), r.expected);
        EXPECT_EQ(written().rfind(kTrigger, 0), 0u) << "the reader was triggered";
    }
    // A reader the registry does not name keeps the barcode.
    m_engine->putWaferBarcode(PtString("KEEP"));
    ASSERT_TRUE(PseudoTerminalReader::name("/nonexistent/tty"));
    EXPECT_EQ(clientRead(), "KEEP");
}

TEST_F(LoadingAcceptanceBarcode, AReadWaitsWhileAnotherHasTheReader)
{
    // Catches a read that opens the reader's port while another read has it (the second
    // open fails and its read is lost).
    std::unique_lock other(engine::barcodeReaderLock());
    answer("W7");
    std::string got;
    std::thread reading([&] { got = m_engine->readBarcode().str(); });
    EXPECT_EQ(written(), "") << "no trigger while the other read has the reader";
    other.unlock();
    reading.join();
    EXPECT_EQ(got, "W7");
    EXPECT_EQ(written(), kTrigger);
}

TEST_F(LoadingAcceptanceBarcode, AScanShowsTheBarcodeWithFinishOnlyAndFinishKeepsIt)
{
    // Catches a scanned barcode not shown, taken before Finish, or lost on Finish.
    ASSERT_NO_FATAL_FAILURE(startWizard());
    answer("W123");
    ASSERT_TRUE(press(AB_NEXT));
    EXPECT_EQ(page().message, "The Barcode is: W123");
    EXPECT_TRUE(visible(AB_FINISH));
    EXPECT_EQ(caption(AB_FINISH), "Finish");
    EXPECT_FALSE(visible(AB_NEXT) || visible(AB_BACK) || visible(AB_CANCEL));
    EXPECT_EQ(clientBarcode(), "OLD") << "taken only on Finish";
    EXPECT_EQ(pressLast(AB_FINISH), 1);
    EXPECT_TRUE(heard("BonderStationTeachingFinished"));
    EXPECT_EQ(clientBarcode(), "W123");
}

TEST_F(LoadingAcceptanceBarcode, SilenceOrAControlCharacterShowsTheRetryPageWhoseRetryShowsTheFirstPage)
{
    // Catches a retry that scans at once, or a scan that takes a control character.
    for (const char* reply : {"", "W\x7f"}) {
        SCOPED_TRACE(reply);
        m_pages->take();
        ASSERT_NO_FATAL_FAILURE(startWizard());
        answer(reply);
        ASSERT_TRUE(press(AB_NEXT));
        EXPECT_EQ(page().message, kScanFailed);
        EXPECT_EQ(caption(AB_NEXT), "Retry");
        EXPECT_TRUE(visible(AB_NEXT) && visible(AB_CANCEL));
        EXPECT_FALSE(visible(AB_BACK));
        written();
        ASSERT_TRUE(press(AB_NEXT));
        expectScanPage();
        EXPECT_EQ(written(), "") << "Retry does not scan";
        answer("W5");
        ASSERT_TRUE(press(AB_NEXT));
        EXPECT_EQ(page().message, "The Barcode is: W5") << "Scan there scans again";
        EXPECT_EQ(pressLast(AB_FINISH), 1);
        EXPECT_EQ(clientBarcode(), "W5");
        m_engine->putWaferBarcode(PtString("OLD"));
    }
}

TEST_F(LoadingAcceptanceBarcode, ATypedBarcodeEvenEmptyIsTakenOnFinish)
{
    // Catches an empty typed barcode refused, or the typing page without its input request.
    ASSERT_NO_FATAL_FAILURE(startWizard());
    ASSERT_TRUE(press(AB_BACK));
    EXPECT_EQ(page().message, kTypePage);
    EXPECT_EQ(caption(AB_NEXT), "Next");
    EXPECT_EQ(caption(AB_BACK), "Back");
    EXPECT_FALSE(visible(AB_FINISH));
    ASSERT_TRUE(runUntil([&] { return !m_pages->inputs.empty(); })) << "the input is asked for";
    EXPECT_EQ(m_pages->inputs.back().first, " Wafer Barcode : ");
    ASSERT_TRUE(type("", AB_NEXT));
    EXPECT_EQ(page().message, "The Barcode is: ");
    EXPECT_EQ(caption(AB_BACK), "Retype");
    EXPECT_TRUE(visible(AB_BACK) && visible(AB_FINISH));
    EXPECT_FALSE(visible(AB_NEXT) || visible(AB_CANCEL));
    EXPECT_EQ(pressLast(AB_FINISH), 1);
    EXPECT_TRUE(heard("BonderStationTeachingFinished"));
    EXPECT_EQ(clientBarcode(), "");
}

TEST_F(LoadingAcceptanceBarcode, ATypedTabShowsTheTypingPageAgainAndCancelKeepsTheBarcode)
{
    // Catches a typed control character taken as the barcode.
    ASSERT_NO_FATAL_FAILURE(startWizard());
    ASSERT_TRUE(press(AB_BACK));
    ASSERT_TRUE(runUntil([&] { return !m_pages->inputs.empty(); }));
    const size_t requests = m_pages->inputs.size();
    ASSERT_TRUE(type("W1\t2", AB_NEXT));
    EXPECT_EQ(page().message, kTypePage);
    EXPECT_TRUE(runUntil([&] { return m_pages->inputs.size() > requests; })) << "the input is asked for again";
    EXPECT_FALSE(visible(AB_FINISH));
    ASSERT_TRUE(type("W12", AB_NEXT));
    EXPECT_EQ(page().message, "The Barcode is: W12") << "the typing page goes on as before";
    EXPECT_EQ(pressLast(AB_CANCEL), 0);
    EXPECT_EQ(clientBarcode(), "OLD");
}

TEST_F(LoadingAcceptanceBarcode, CancelKeepsTheBarcodeAndAnotherOptionShowsNoPage)
{
    // Catches a cancel that changes the barcode, or a page shown for an option other than 0.
    ASSERT_NO_FATAL_FAILURE(startWizard());
    EXPECT_EQ(pressLast(AB_CANCEL), 0);
    EXPECT_TRUE(heard("BonderStationTeachingCancelled"));
    EXPECT_EQ(clientBarcode(), "OLD");

    runFor(std::chrono::milliseconds(300));  // the last events of the cancelled wizard arrive
    const size_t pages = m_pages->pages.size();
    ASSERT_EQ(m_controller->TeachBarcodeReader(static_cast<TeachingBarcodeReaderType>(1)), S_OK);
    EXPECT_EQ(commandEnd(), 0) << "option 1 returns 0";
    runFor(std::chrono::milliseconds(300));
    EXPECT_EQ(m_pages->pages.size(), pages) << "no page";
    EXPECT_EQ(clientBarcode(), "OLD");
}

}  // namespace
}  // namespace carriertest
