/*
 * Checks the task calls from both sides: the tests make calls as a driver would, and use the hooks
 * to set the port image beforehand or to see what reached it. The fixture supplies started tasks,
 * one-sample reads and writes, and the error text, and it resets the boards around each test.
 * Failure tests look at the status, at the text and at whether the line stayed untouched. The
 * thread test stands outside the fixture and holds its own ScopedBoards.
 */
#include "dio/daqmx.h"
#include "dio/test_hooks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace dio;

class DaqmxTest : public ::testing::Test {
protected:
    // The task a driver builds: empty name, one channel for all lines, started.
    TaskHandle makeTask(bool output, const std::string& channel)
    {
        TaskHandle t = nullptr;
        // EXPECT rather than ASSERT, because the fatal macros of GoogleTest return without a value
        // and cannot be used in a function that returns one. After a failure here the test goes on
        // with whatever handle it has.
        EXPECT_EQ(DAQmxCreateTask("", &t), DAQMX_SUCCESS);
        const int32_t rc = output ? DAQmxCreateDOChan(t, channel.c_str(), "", DAQMX_CHAN_FOR_ALL_LINES)
                                  : DAQmxCreateDIChan(t, channel.c_str(), "", DAQMX_CHAN_FOR_ALL_LINES);
        EXPECT_EQ(rc, DAQMX_SUCCESS) << channel;
        EXPECT_EQ(DAQmxStartTask(t), DAQMX_SUCCESS);
        return t;
    }

    // One sample as the drivers read it: 100-byte buffer, the value in the first byte.
    int32_t readLine(TaskHandle t, int32_t& value)
    {
        uint8_t data[100];
        // A line reads as 0 or 1, so 0xEE marks a byte the call did not write. That is how data[1]
        // shows an overrun on success.
        std::fill(std::begin(data), std::end(data), 0xEE);
        int32_t read = 0, bytesPerSample = 0;
        const int32_t rc = DAQmxReadDigitalLines(t, 1, 10.0, DAQMX_GROUP_BY_CHANNEL, data, sizeof data, &read,
                                                 &bytesPerSample, nullptr);
        if (rc == DAQMX_SUCCESS) {
            EXPECT_EQ(read, 1);
            EXPECT_EQ(bytesPerSample, 1);
            EXPECT_EQ(data[1], 0xEE);  // nothing written past the sample
        }
        // Set on failure too, so a caller must look at the status before it uses the value.
        value = data[0];
        return rc;
    }

    int32_t writeLine(TaskHandle t, int32_t value)
    {
        // Cuts the value to its low byte, so 0x100 is written as 0 and drives the line low.
        const uint8_t data = static_cast<uint8_t>(value & 0xFF);
        int32_t written = 0;
        // Passes autoStart 1; the test of a stopped task calls DAQmxWriteDigitalLines itself to
        // pass 0.
        return DAQmxWriteDigitalLines(t, 1, 1, 10.0, DAQMX_GROUP_BY_CHANNEL, &data, &written, nullptr);
    }

    // The text belongs to the calling thread, so this must run on the thread of the failed call
    // and before another failure there replaces it.
    static std::string errorText()
    {
        char text[2048];
        EXPECT_EQ(DAQmxGetExtendedErrorInfo(text, sizeof text), DAQMX_SUCCESS);
        return text;
    }

    // GoogleTest builds a new fixture for each test, so boards, failure rules, counts and log
    // start empty every time. Tasks that a test leaves uncleared are discarded here as well.
    hooks::ScopedBoards m_boards;
};

std::string channel(int board, int port, int line)
{
    // Three int values take at most 11 characters each and the fixed text 13, so 64 bytes hold any
    // name with its terminator.
    char name[64];
    std::snprintf(name, sizeof name, "Dev%d/Port%d/line%d", board, port, line);
    return name;
}

TEST_F(DaqmxTest, AnInputTaskReadsTheLineItNames)
{
    // Catches crossed boards, ports or lines, or a value not in the first byte.
    struct Row { const char* name; std::string channel; int board; int port; int line; };
    const Row rows[] = {
        {"Board1Port0Line3", channel(1, 0, 3), 1, 0, 3},
        {"Board2Port7Line0", channel(2, 7, 0), 2, 7, 0},
        {"HighLine", channel(1, 15, 31), 1, 15, 31},
        {"LowerCaseKeywords", "dev3/port2/line5", 3, 2, 5},
    };
    for (const Row& r : rows) {
        TaskHandle t = makeTask(false, r.channel);
        int32_t v = -1;
        ASSERT_EQ(readLine(t, v), DAQMX_SUCCESS) << r.name;
        EXPECT_EQ(v, 0) << r.name;
        hooks::setLine(r.board, r.port, r.line == 0 ? 1 : r.line - 1, true);  // a neighbour rises
        ASSERT_EQ(readLine(t, v), DAQMX_SUCCESS) << r.name;
        EXPECT_EQ(v, 0) << r.name;
        hooks::setLine(r.board, r.port, r.line, true);
        ASSERT_EQ(readLine(t, v), DAQMX_SUCCESS) << r.name;
        EXPECT_EQ(v, 1) << r.name;
        // Discards the task along with the image, so no row clears its own.
        hooks::resetBoards();
    }
}

TEST_F(DaqmxTest, AnOutputTaskDrivesOnlyItsOwnLine)
{
    // Catches a write that clobbers the port's other lines or cannot be read back.
    hooks::setPort(1, 2, 0b1001u);
    TaskHandle out = makeTask(true, channel(1, 2, 1));
    TaskHandle in = makeTask(false, channel(1, 2, 1));
    ASSERT_EQ(writeLine(out, 1), DAQMX_SUCCESS);
    EXPECT_EQ(hooks::port(1, 2), 0b1011u);
    int32_t v = -1;
    ASSERT_EQ(readLine(out, v), DAQMX_SUCCESS);  // read back
    EXPECT_EQ(v, 1);
    ASSERT_EQ(readLine(in, v), DAQMX_SUCCESS);   // the same image
    EXPECT_EQ(v, 1);
    ASSERT_EQ(writeLine(out, 0x100), DAQMX_SUCCESS);  // only the low byte goes out: 0
    EXPECT_EQ(hooks::port(1, 2), 0b1001u);
    // The refused write must leave the image as it was, which the next check confirms.
    EXPECT_EQ(writeLine(in, 1), DAQMX_ERR_WRONG_DIRECTION);
    EXPECT_EQ(hooks::port(1, 2), 0b1001u);
}

TEST_F(DaqmxTest, AMalformedChannelNameIsAnErrorWithTheExtendedText)
{
    // Catches a bad name accepted as some other line, or failing without a readable reason.
    struct Row { const char* name; const char* channel; int32_t status; };
    const Row rows[] = {
        {"Empty", "", DAQMX_ERR_MALFORMED_CHANNEL},
        {"NoNumbers", "Dev/Port/line", DAQMX_ERR_MALFORMED_CHANNEL},
        {"LetterLine", "Dev1/Port0/lineX", DAQMX_ERR_MALFORMED_CHANNEL},
        {"MissingPort", "Dev1/line3", DAQMX_ERR_MALFORMED_CHANNEL},
        {"Trailing", "Dev1/Port0/line3/", DAQMX_ERR_MALFORMED_CHANNEL},
        {"Negative", "Dev1/Port-1/line3", DAQMX_ERR_MALFORMED_CHANNEL},
        {"Spaces", "Dev1/ Port0/line3", DAQMX_ERR_MALFORMED_CHANNEL},
        {"Range", "Dev1/Port0/line0:7", DAQMX_ERR_MALFORMED_CHANNEL},
        {"LineTooHigh", "Dev1/Port0/line32", DAQMX_ERR_LINE_OUT_OF_RANGE},
        {"PortTooHigh", "Dev1/Port16/line0", DAQMX_ERR_LINE_OUT_OF_RANGE},
    };
    for (const Row& r : rows) {
        TaskHandle t = nullptr;
        ASSERT_EQ(DAQmxCreateTask("", &t), DAQMX_SUCCESS);
        EXPECT_EQ(DAQmxCreateDIChan(t, r.channel, "", DAQMX_CHAN_FOR_ALL_LINES), r.status) << r.name;
        const std::string text = errorText();
        // The text must carry both the status number and the quoted name, so that a log line alone
        // tells which channel was wrong.
        EXPECT_NE(text.find(std::to_string(r.status)), std::string::npos) << r.name << ": " << text;
        EXPECT_NE(text.find("\"" + std::string(r.channel) + "\""), std::string::npos) << r.name << ": " << text;
        // The task gained no channel: the driver's later calls fail.
        EXPECT_EQ(DAQmxStartTask(t), DAQMX_ERR_NO_CHANNELS) << r.name;
        int32_t v = 0;
        EXPECT_EQ(readLine(t, v), DAQMX_ERR_NO_CHANNELS) << r.name;
    }
    // With both the handle and the name null, the status reports the handle.
    EXPECT_EQ(DAQmxCreateDIChan(nullptr, nullptr, "", 1), DAQMX_ERR_INVALID_TASK);
}

TEST_F(DaqmxTest, ATaskIsUsableOnlyBetweenCreationAndClearing)
{
    // Catches calls on a cleared or never-created task that still reach the board.
    TaskHandle t = makeTask(true, channel(1, 0, 0));
    ASSERT_EQ(DAQmxStopTask(t), DAQMX_SUCCESS);
    uint8_t one = 1;
    // With autoStart 0 a write to a stopped task fails instead of starting it.
    EXPECT_EQ(DAQmxWriteDigitalLines(t, 1, 0, 10.0, DAQMX_GROUP_BY_CHANNEL, &one, nullptr, nullptr),
              DAQMX_ERR_TASK_NOT_RUNNING);
    EXPECT_FALSE(hooks::line(1, 0, 0));
    // The direction is fixed by the first channel: an output task takes no input channel, even on
    // a valid line.
    EXPECT_EQ(DAQmxCreateDIChan(t, channel(1, 0, 1).c_str(), "", 1), DAQMX_ERR_WRONG_DIRECTION);
    ASSERT_EQ(DAQmxClearTask(t), DAQMX_SUCCESS);
    EXPECT_EQ(hooks::taskCount(), 0);
    // The variable still holds the old handle after clearing; it must be refused by both a write
    // and a second clear.
    EXPECT_EQ(writeLine(t, 1), DAQMX_ERR_INVALID_TASK);
    EXPECT_EQ(DAQmxClearTask(t), DAQMX_ERR_INVALID_TASK);
    EXPECT_FALSE(hooks::line(1, 0, 0));
    EXPECT_EQ(DAQmxCreateTask("", nullptr), DAQMX_ERR_INVALID_ARGUMENT);
}

TEST_F(DaqmxTest, ReadsFillEveryChannelAndSampleInTheAskedLayout)
{
    // Catches a layout that interleaves when it should group, or a too-small buffer overrun.
    TaskHandle t = nullptr;
    ASSERT_EQ(DAQmxCreateTask("two lines", &t), DAQMX_SUCCESS);
    // The two calls add to the same task, and the order in which they are made is the order of the
    // channels in the read data.
    ASSERT_EQ(DAQmxCreateDIChan(t, "Dev1/Port0/line0", "", DAQMX_CHAN_PER_LINE), DAQMX_SUCCESS);
    ASSERT_EQ(DAQmxCreateDIChan(t, "Dev1/Port0/line1", "", DAQMX_CHAN_PER_LINE), DAQMX_SUCCESS);
    hooks::setLine(1, 0, 1, true);
    uint8_t data[4] = {};
    int32_t read = 0;
    ASSERT_EQ(DAQmxReadDigitalLines(t, 2, 10.0, DAQMX_GROUP_BY_CHANNEL, data, 4, &read, nullptr, nullptr), 0);
    EXPECT_EQ((std::vector<int>{data[0], data[1], data[2], data[3]}), (std::vector<int>{0, 0, 1, 1}));
    ASSERT_EQ(DAQmxReadDigitalLines(t, 2, 10.0, DAQMX_GROUP_BY_SCAN_NUMBER, data, 4, &read, nullptr, nullptr), 0);
    // Grouped by scan number, each sample holds both lines in turn: 0, 1, 0, 1.
    EXPECT_EQ((std::vector<int>{data[0], data[1], data[2], data[3]}), (std::vector<int>{0, 1, 0, 1}));
    // Two samples of two lines need 4 bytes and only 3 are offered. The first byte must still be 7
    // afterwards, so the size is checked before anything is stored.
    uint8_t small[3] = {7, 7, 7};
    EXPECT_EQ(DAQmxReadDigitalLines(t, 2, 10.0, DAQMX_GROUP_BY_CHANNEL, small, 3, &read, nullptr, nullptr),
              DAQMX_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(small[0], 7);
}

TEST_F(DaqmxTest, EachInjectedFailureReachesTheCallerWithItsText)
{
    // Catches a call that ignores an injected failure or fails without extended text,
    // and a failed write that still drives the line.
    hooks::ScopedCallLog recordedCalls;
    struct Row { const char* name; std::function<int32_t(TaskHandle)> call; };
    // The create rows ignore the task they are given and make their own. Rules match by call name,
    // so the DAQmxCreateTask inside the channel rows does not use up the injected failure.
    const Row rows[] = {
        {"DAQmxCreateTask", [](TaskHandle) { TaskHandle t = nullptr; return DAQmxCreateTask("", &t); }},
        {"DAQmxCreateDIChan", [](TaskHandle) { TaskHandle t = nullptr; DAQmxCreateTask("", &t);
                                               return DAQmxCreateDIChan(t, "Dev1/Port1/line1", "", 1); }},
        {"DAQmxCreateDOChan", [](TaskHandle) { TaskHandle t = nullptr; DAQmxCreateTask("", &t);
                                               return DAQmxCreateDOChan(t, "Dev1/Port1/line1", "", 1); }},
        {"DAQmxStartTask", [](TaskHandle t) { return DAQmxStartTask(t); }},
        {"DAQmxReadDigitalLines", [](TaskHandle t) { uint8_t d[100]; int32_t r, b;
                                                     return DAQmxReadDigitalLines(t, 1, 10.0, 0, d, 100, &r, &b, nullptr); }},
        {"DAQmxWriteDigitalLines", [](TaskHandle t) { uint8_t d = 1; int32_t w;
                                                      return DAQmxWriteDigitalLines(t, 1, 1, 10.0, 0, &d, &w, nullptr); }},
        {"DAQmxStopTask", [](TaskHandle t) { return DAQmxStopTask(t); }},
        {"DAQmxClearTask", [](TaskHandle t) { return DAQmxClearTask(t); }},
    };
    TaskHandle t = makeTask(true, channel(1, 4, 2));
    for (const Row& r : rows) {
        // Status 0 asks for the family's device error, and times 1 lets the rule go after one
        // call, so it cannot reach the next row.
        hooks::failCall(r.name, 0, 1);
        EXPECT_EQ(r.call(t), DAQMX_ERR_DEVICE) << r.name;
        const std::string text = errorText();
        EXPECT_NE(text.find(r.name), std::string::npos) << r.name << ": " << text;
        // Needs the ScopedCallLog above, as the log stays empty otherwise. errorText has run in
        // between, so this also relies on DAQmxGetExtendedErrorInfo leaving no record.
        EXPECT_EQ(hooks::callLog().back().name, r.name);
        EXPECT_EQ(hooks::callLog().back().status, DAQMX_ERR_DEVICE);
    }
    EXPECT_FALSE(hooks::line(1, 4, 2));
    EXPECT_EQ(writeLine(t, 1), DAQMX_SUCCESS);  // the task survived its injected clear
    EXPECT_TRUE(hooks::line(1, 4, 2));

    // The star matches every call name. The first read lowers the count from 2 to 1, the second
    // brings it to 0 and gets -7, and the third finds the rule gone.
    hooks::failNthCall("*", 2, -7);
    int32_t v = 0;
    EXPECT_EQ(readLine(t, v), DAQMX_SUCCESS);
    EXPECT_EQ(readLine(t, v), -7);
    EXPECT_EQ(readLine(t, v), DAQMX_SUCCESS);
}

TEST_F(DaqmxTest, TheExtendedTextFitsTheCallersBuffer)
{
    // Catches an overrun of a short buffer or a text without its terminator.
    TaskHandle t = nullptr;
    ASSERT_EQ(DAQmxCreateTask("", &t), DAQMX_SUCCESS);
    ASSERT_EQ(DAQmxCreateDOChan(t, "bad", "", 1), DAQMX_ERR_MALFORMED_CHANNEL);
    // Asking for the size must not change the stored text, as the next line still reads it in
    // full.
    const int32_t needed = DAQmxGetExtendedErrorInfo(nullptr, 0);
    const std::string full = errorText();
    EXPECT_EQ(needed, static_cast<int32_t>(full.size() + 1));
    // One byte larger than the size passed below, so the last byte serves as a guard.
    char small[9];
    std::fill(std::begin(small), std::end(small), 'X');
    // Size 8 leaves room for 7 characters and the terminator, and small[8] must keep its X.
    ASSERT_EQ(DAQmxGetExtendedErrorInfo(small, 8), DAQMX_SUCCESS);
    EXPECT_EQ(std::string(small), full.substr(0, 7));
    EXPECT_EQ(small[8], 'X');
}

}  // namespace

namespace {

TEST(DaqmxThreads, DriversOnSeveralThreadsKeepTheirLinesAndTheirErrors)
{
    // Catches lost line updates between threads sharing a port, and one thread's error
    // text showing up as another's (run under the thread sanitizer).
    dio::hooks::ScopedBoards boards;
    constexpr int kThreads = 4;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // The index is copied because the loop goes on changing it. The counter is shared by
        // reference and outlives the threads, which are joined below.
        threads.emplace_back([i, &failures] {
            TaskHandle t = nullptr;
            const std::string name = "Dev1/Port0/line" + std::to_string(i);
            if (DAQmxCreateTask("", &t) != 0 || DAQmxCreateDOChan(t, name.c_str(), "", 1) != 0 ||
                DAQmxStartTask(t) != 0)
                failures++;
            // Each thread uses a different bad name, so finding its own in the text proves that
            // the error came from this thread.
            const std::string bad = "Dev1/Port0/bad" + std::to_string(i);
            for (int k = 0; k < 200; ++k) {
                const uint8_t v = static_cast<uint8_t>(k % 2);
                // Starts at 9, which is neither value written, so a read that stores nothing
                // counts as a failure.
                uint8_t back = 9;
                int32_t n = 0, bytes = 0;
                if (DAQmxWriteDigitalLines(t, 1, 1, 10.0, 0, &v, &n, nullptr) != 0 ||
                    DAQmxReadDigitalLines(t, 1, 10.0, 0, &back, 1, &n, &bytes, nullptr) != 0 || back != v)
                    failures++;
                // The failed call must leave the running task usable, as the next round writes
                // through it again.
                if (DAQmxCreateDOChan(t, bad.c_str(), "", 1) != DAQMX_ERR_MALFORMED_CHANNEL)
                    failures++;
                char text[256];
                DAQmxGetExtendedErrorInfo(text, sizeof text);
                if (std::string(text).find(bad) == std::string::npos)
                    failures++;
            }
            const uint8_t high = 1;
            int32_t n = 0;
            DAQmxWriteDigitalLines(t, 1, 1, 10.0, 0, &high, &n, nullptr);
        });
    }
    // Joined before the checks, and before boards goes out of scope and discards the tasks.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    // Each thread ends with its own line high, so four threads give (1 << 4) - 1 = 15, the bits
    // 0b1111. An update lost to another thread would leave a bit clear.
    EXPECT_EQ(dio::hooks::port(1, 0), (1u << kThreads) - 1);
}

}  // namespace
