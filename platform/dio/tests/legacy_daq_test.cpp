/*
 * Tests the DAQ_Port calls through the state that the test hooks expose. A test configures ports,
 * makes calls, then compares statuses, read patterns and the directions and port values held
 * behind the interface. The ScopedBoards member lives for one test, so each test configures the
 * ports it needs itself. A direction reads back as 1 for output, 0 for input and -1 for a port
 * with neither.
 */
#include "dio/legacy_daq.h"
#include "dio/test_hooks.h"

#include <gtest/gtest.h>

namespace {

using namespace dio;

class LegacyDaqTest : public ::testing::Test {
protected:
    hooks::ScopedBoards m_boards;
};

TEST_F(LegacyDaqTest, PortsConfiguredAtStartKeepTheirDirections)
{
    // Catches ports left unconfigured or configured the other way round.
    for (int16_t p = 0; p <= 5; ++p)
        ASSERT_EQ(DAQ_PortConfig(1, p, 0, DAQ_PORT_OUTPUT), 0);
    ASSERT_EQ(DAQ_PortConfig(1, 10, 0, DAQ_PORT_OUTPUT), 0);
    for (int16_t p = 6; p <= 9; ++p)
        ASSERT_EQ(DAQ_PortConfig(1, p, 0, DAQ_PORT_INPUT), 0);
    ASSERT_EQ(DAQ_PortConfig(1, 11, 0, DAQ_PORT_INPUT), 0);
    // Indexed by port number: ports 0 to 5 and 10 were set to output, 6 to 9 and 11 to input.
    const int expected[] = {1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 1, 0};
    for (int p = 0; p < 12; ++p)
        EXPECT_EQ(hooks::portDirection(1, p), expected[p]) << p;
    EXPECT_EQ(hooks::portDirection(1, 12), -1);
}

TEST_F(LegacyDaqTest, WritingABitChangesOnlyThatBitOfThePattern)
{
    // Catches a read-modify-write that loses the port's other bits.
    ASSERT_EQ(DAQ_PortConfig(1, 3, 0, DAQ_PORT_OUTPUT), 0);
    ASSERT_EQ(DAQ_PortWrite(1, 3, 0b10110), 0);
    int32_t pattern = 0;
    ASSERT_EQ(DAQ_PortRead(1, 3, &pattern), 0);
    ASSERT_EQ(pattern, 0b10110);
    // Clearing bit 2 turns 0b10110 (22) into 0b10010 (18); bits 1 and 4 must survive.
    ASSERT_EQ(DAQ_PortWrite(1, 3, pattern & ~(1 << 2)), 0);
    ASSERT_EQ(DAQ_PortRead(1, 3, &pattern), 0);
    EXPECT_EQ(pattern, 0b10010);
    // Port 7 is not configured in this test, yet reading it must succeed and show the line set
    // from outside: 1 << 4 is 16.
    hooks::setLine(1, 7, 4, true);
    ASSERT_EQ(DAQ_PortRead(1, 7, &pattern), 0);
    EXPECT_EQ(pattern, 1 << 4);
}

TEST_F(LegacyDaqTest, BadCallsFailWithANegativeStatusAndChangeNothing)
{
    // Catches out-of-range boards or ports written anyway, or writes to input ports.
    ASSERT_EQ(DAQ_PortConfig(1, 6, 0, DAQ_PORT_INPUT), 0);
    struct Row { const char* name; int16_t status; int16_t expected; };
    int32_t pattern = 0;
    // The calls run here, in row order, while the array is built; the loop below just compares the
    // stored statuses.
    const Row rows[] = {
        {"WriteInputPort", DAQ_PortWrite(1, 6, 1), DAQ_ERR_NOT_OUTPUT},
        {"WriteUnconfiguredPort", DAQ_PortWrite(1, 2, 1), DAQ_ERR_NOT_OUTPUT},
        {"BoardTooHigh", DAQ_PortRead(40, 0, &pattern), DAQ_ERR_INVALID_BOARD},
        {"NegativePort", DAQ_PortConfig(1, -1, 0, DAQ_PORT_OUTPUT), DAQ_ERR_INVALID_PORT},
        {"BadDirection", DAQ_PortConfig(1, 2, 0, 2), DAQ_ERR_INVALID_ARGUMENT},
        {"BadMode", DAQ_PortConfig(1, 2, 1, DAQ_PORT_OUTPUT), DAQ_ERR_INVALID_ARGUMENT},
        {"NoPattern", DAQ_PortRead(1, 2, nullptr), DAQ_ERR_INVALID_ARGUMENT},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.status, r.expected) << r.name;
    EXPECT_EQ(hooks::port(1, 6), 0u);
    EXPECT_EQ(hooks::port(1, 2), 0u);
    EXPECT_EQ(hooks::portDirection(1, 2), -1);
}

TEST_F(LegacyDaqTest, InjectedFailuresReachTheCaller)
{
    // Catches an injected failure that still writes the port.
    ASSERT_EQ(DAQ_PortConfig(1, 0, 0, DAQ_PORT_OUTPUT), 0);
    const char* names[] = {"DAQ_PortConfig", "DAQ_PortRead", "DAQ_PortWrite"};
    for (const char* name : names) {
        hooks::failCall(name, 0, 1);
        int32_t pattern = 0;
        const int16_t status = std::string(name) == "DAQ_PortConfig" ? DAQ_PortConfig(1, 0, 0, DAQ_PORT_INPUT)
                               : std::string(name) == "DAQ_PortRead" ? DAQ_PortRead(1, 0, &pattern)
                                                                     : DAQ_PortWrite(1, 0, 0xFF);
        EXPECT_EQ(status, DAQ_ERR_DEVICE) << name;
    }
    // Had any failed call taken effect, the port would now be an input or hold 0xFF.
    EXPECT_EQ(hooks::portDirection(1, 0), 1);
    EXPECT_EQ(hooks::port(1, 0), 0u);
    // A call that fails by injection is still counted.
    EXPECT_EQ(hooks::callCount("DAQ_PortWrite"), 1);
}

}  // namespace
