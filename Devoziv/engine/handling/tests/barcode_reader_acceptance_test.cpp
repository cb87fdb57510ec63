// The barcode reader against a pseudo-terminal named in the registry file's serial-port
// map: the trigger it writes, the answer it keeps, silence, a missing entry and a port
// that is gone.

#include "engine/handling/barcode_reader.h"

#include "comrt/registry.h"
#include "data_root.h"
#include "engine/devices/core/tests/log_capture.h"
#include "engine/testing/pseudo_terminal_reader.h"
#include "win/serial.h"
#include "win/sync.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class HandlingAcceptanceBarcode : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(m_terminal.open(false));
        m_device = m_terminal.device();
    }

    void closeTerminal() { m_terminal.closeTerminal(); }
    static void registerPort(const std::string& device) { ASSERT_TRUE(enginetest::PseudoTerminalReader::name(device)); }
    void answer(const std::string& text) { m_terminal.answer(text); }
    std::string written() { return m_terminal.written(); }
    static bool logged(const engine::test::LogCapture& log, const std::string& text, int32_t level)
    {
        for (const auto& line : log.lines())
            if (line.text == text && line.level == level) return true;
        return false;
    }

    equipmenttest::DataRoot m_data;  // the registry file
    engine::test::LogCapture m_log;
    enginetest::PseudoTerminalReader m_terminal;
    std::string m_device;
};

TEST_F(HandlingAcceptanceBarcode, AnAnswerAlreadyWaitingIsTheBarcodeCutAtTenBytes)
{
    // Catches a trigger with a terminator or another line end, an answer read past its
    // first ten bytes, or a port not found through the registry file.
    registerPort(m_device);
    BarcodeReader reader;
    ASSERT_EQ(reader.findBarcodeReaderPort(), 1);
    EXPECT_EQ(reader.getPort(), m_device);
    EXPECT_TRUE(logged(m_log, "DM50L COM Port: " + m_device, 0));

    answer("WAFER-0123456789");
    ASSERT_EQ(reader.readBarcode(), 1);
    EXPECT_EQ(reader.getLastBarcode(), "WAFER-0123");
    EXPECT_EQ(written(), "||>TRIGGER ON\r\n");
    EXPECT_TRUE(logged(m_log, "** s_barCodeVal = ", 1));
    EXPECT_TRUE(logged(m_log, "WAFER-0123", 1));
}

TEST_F(HandlingAcceptanceBarcode, SilenceGivesAnEmptyValueAfterTheTriggerOff)
{
    // Catches a read that waits for an answer, fails on silence, or leaves the reader
    // triggered.
    registerPort(m_device);
    BarcodeReader reader;
    ASSERT_EQ(reader.findBarcodeReaderPort(), 1);
    answer("OLD");
    ASSERT_EQ(reader.readBarcode(), 1);
    ASSERT_EQ(reader.getLastBarcode(), "OLD");
    written();
    ASSERT_EQ(reader.readBarcode(), 1);
    EXPECT_EQ(reader.getLastBarcode(), "");
    EXPECT_EQ(written(), "||>TRIGGER ON\r\n||>TRIGGER OFF\r\n");
    EXPECT_TRUE(logged(m_log, "** Fail To Read Barcode ", 1));
}

TEST_F(HandlingAcceptanceBarcode, AMissingEntryOrAPortThatIsGoneFailsWithItsLine)
{
    // Catches a reader that reports a port it did not find, or a read that succeeds on a
    // port that cannot be opened (or that another reader holds).
    BarcodeReader missing;
    EXPECT_EQ(missing.findBarcodeReaderPort(), 0);
    EXPECT_EQ(missing.getPort(), "");
    EXPECT_TRUE(logged(m_log, "ERROR:DM50L:: Check Connection! ", 5));

    registerPort(m_device);
    BarcodeReader held;
    ASSERT_EQ(held.findBarcodeReaderPort(), 1);
    HANDLE other = CreateFileA(m_device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    EXPECT_EQ(held.readBarcode(), 0) << "the port is held without sharing";
    CloseHandle(other);

    closeTerminal();
    m_log.clear();
    BarcodeReader gone;
    ASSERT_EQ(gone.findBarcodeReaderPort(), 1);
    EXPECT_EQ(gone.readBarcode(), 0);
    EXPECT_TRUE(logged(m_log, "ERROR:DM50L:: CreateFile: Can't open COM Port! ", 5));
}

}  // namespace
