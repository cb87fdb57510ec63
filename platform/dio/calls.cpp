// Both call families in front of the simulated boards: injected failures, the call log
// and the extended error text.

#include "dio/daqmx.h"
#include "dio/legacy_daq.h"
#include "dio/sim_boards.h"
#include "dio/test_hooks.h"

#include <algorithm>
#include <cstring>
#include <string>

using dio::SimBoards;

namespace {

// Keeps a null argument apart from an empty string in the log and error texts: null gives the bare
// word null, an empty string gives a pair of quotes.
std::string quoted(const char* s)
{
    return s ? "\"" + std::string(s) + "\"" : "null";
}

// Writes the handle as a decimal number, so a log entry can be matched to the task by the value
// DAQmxCreateTask handed out.
std::string taskText(TaskHandle t)
{
    return std::to_string(reinterpret_cast<intptr_t>(t));
}

// Runs one call under the boards' lock; f returns the status and, on failure, the text.
template <class F>
int32_t run(const char* name, std::string args, int32_t deviceError, F&& f)
{
    std::string text;
    // The injected status is asked for before the lock and before f, so any nonzero value skips
    // the body: the boards keep their state and whatever outputs f would fill are not written.
    int32_t status = dio::injectedStatus(name, deviceError);
    if (status != 0) {
        text = std::string("The device did not respond to ") + name + ".";
    } else {
        auto& b = SimBoards::instance();
        // The lock covers f alone and is released before the error text and the log entry are
        // stored. Pointers and references that f takes from the boards must therefore not outlive
        // it.
        std::lock_guard lock(b.mutex);
        status = f(b, text);
    }
    // Only a negative status replaces the stored error. After a failed start and then a successful
    // stop, DAQmxGetExtendedErrorInfo still returns the text of the failed start.
    if (status < 0)
        dio::setLastError(status, text);
    // Logged after the outcome is known, so refused and injected calls appear too, each with the
    // status its caller receives.
    dio::recordCall(name, std::move(args), status);
    return status;
}

// Fills the text and returns the code together, so that a call body can leave with a single return
// when its handle lookup fails.
int32_t invalidTask(std::string& text)
{
    text = "The task handle names no task (never created, or cleared).";
    return DAQMX_ERR_INVALID_TASK;
}

// Shared body of the two channel calls; direction is 0 for input and 1 for output. All checks come
// before the first change, so a refused call leaves the task as it was. The assigned name goes
// into the log and is not stored.
int32_t createChannel(const char* call, TaskHandle task, const char* lines, const char* assigned, int32_t grouping,
                      int32_t direction)
{
    return run(call, taskText(task) + "," + quoted(lines) + "," + quoted(assigned) + "," + std::to_string(grouping),
               DAQMX_ERR_DEVICE, [&](SimBoards& b, std::string& text) -> int32_t {
                   SimBoards::Task* t = b.task(task);
                   if (!t)
                       return invalidTask(text);
                   // A null name skips the parser and ends in the same malformed-channel error as
                   // a text that does not parse.
                   const auto address = lines ? dio::parseChannelName(lines) : std::nullopt;
                   if (!address) {
                       text = "Physical channel name is malformed: " + quoted(lines) +
                              ". Expected the form Dev<board>/Port<port>/line<line>.";
                       return DAQMX_ERR_MALFORMED_CHANNEL;
                   }
                   if (!dio::inRange(*address)) {
                       text = "Physical channel does not exist on the device: " + quoted(lines) + ".";
                       return DAQMX_ERR_LINE_OUT_OF_RANGE;
                   }
                   if (grouping != DAQMX_CHAN_PER_LINE && grouping != DAQMX_CHAN_FOR_ALL_LINES) {
                       text = "Line grouping " + std::to_string(grouping) + " is not supported.";
                       return DAQMX_ERR_INVALID_ARGUMENT;
                   }
                   // A direction of -1 accepts either kind. The first channel replaces it with 0
                   // or 1, and from then on a channel of the other kind is refused.
                   if (t->direction != -1 && t->direction != direction) {
                       text = "Input and output channels cannot share a task.";
                       return DAQMX_ERR_WRONG_DIRECTION;
                   }
                   // A read or write also sets started, so after either one the task must be
                   // stopped before another channel can be added.
                   if (t->started) {
                       text = "Channels cannot be added to a running task.";
                       return DAQMX_ERR_INVALID_ARGUMENT;
                   }
                   t->direction = direction;
                   // The order of creation calls is the channel order in the read and write
                   // buffers: the first line added is channel 0. The same line added twice takes
                   // two channels.
                   t->lines.push_back(*address);
                   return DAQMX_SUCCESS;
               });
}

// Index of sample s of channel c in a buffer of n samples per channel and k channels.
size_t elementIndex(uint32_t layout, int32_t s, size_t c, int32_t n, size_t k)
{
    // With n = 3 samples and k = 2 channels, sample 1 of channel 1 is at 1 * 3 + 1 = 4 when
    // grouped by channel, and at 1 * 2 + 1 = 3 when grouped by scan.
    return layout == DAQMX_GROUP_BY_CHANNEL ? c * static_cast<size_t>(n) + static_cast<size_t>(s)
                                            : static_cast<size_t>(s) * k + c;
}

// Writes status only on failure, so callers start it at 0. The board is checked first: when both
// numbers are out of range, the board error is the one reported.
bool validBoardPort(int16_t board, int16_t port, int16_t& status)
{
    if (board < 0 || board >= dio::hooks::kBoardCount) {
        status = DAQ_ERR_INVALID_BOARD;
        return false;
    }
    if (port < 0 || port >= dio::hooks::kPortCount) {
        status = DAQ_ERR_INVALID_PORT;
        return false;
    }
    return true;
}

}  // namespace


int32_t DAQmxCreateTask(const char* taskName, TaskHandle* task)
{
    if (task)
        *task = nullptr;  // a failed creation leaves no usable handle, injected or not
    return run("DAQmxCreateTask", quoted(taskName), DAQMX_ERR_DEVICE, [&](SimBoards& b, std::string& text) -> int32_t {
        if (!task) {
            text = "No place for the task handle was given.";
            return DAQMX_ERR_INVALID_ARGUMENT;
        }
        // The handle is just a number from a counter that steps by 0x10, not an address to follow.
        // Clearing a task does not turn the counter back, so a later creation does not bring a
        // cleared handle back to life.
        auto handle = reinterpret_cast<TaskHandle>(b.nextTask);
        b.nextTask += 0x10;
        // Indexing the map creates the task entry. A null name is stored as an empty one, and
        // names are not compared, so two tasks may share a name.
        b.tasks[handle].name = taskName ? taskName : "";
        *task = handle;
        return DAQMX_SUCCESS;
    });
}

int32_t DAQmxCreateDIChan(TaskHandle task, const char* lines, const char* nameToAssignToLines, int32_t lineGrouping)
{
    return createChannel("DAQmxCreateDIChan", task, lines, nameToAssignToLines, lineGrouping, 0);
}

int32_t DAQmxCreateDOChan(TaskHandle task, const char* lines, const char* nameToAssignToLines, int32_t lineGrouping)
{
    return createChannel("DAQmxCreateDOChan", task, lines, nameToAssignToLines, lineGrouping, 1);
}

int32_t DAQmxStartTask(TaskHandle task)
{
    return run("DAQmxStartTask", taskText(task), DAQMX_ERR_DEVICE, [&](SimBoards& b, std::string& text) -> int32_t {
        SimBoards::Task* t = b.task(task);
        if (!t)
            return invalidTask(text);
        // A task needs at least one channel to start. Starting one that already runs succeeds and
        // changes nothing.
        if (t->lines.empty()) {
            text = "The task has no channels.";
            return DAQMX_ERR_NO_CHANNELS;
        }
        t->started = true;
        return DAQMX_SUCCESS;
    });
}

int32_t DAQmxStopTask(TaskHandle task)
{
    return run("DAQmxStopTask", taskText(task), DAQMX_ERR_DEVICE, [&](SimBoards& b, std::string& text) -> int32_t {
        SimBoards::Task* t = b.task(task);
        if (!t)
            return invalidTask(text);
        // Only the running flag changes: channels, direction and line levels stay, so the task can
        // be started again as it is. Stopping a stopped task succeeds.
        t->started = false;
        return DAQMX_SUCCESS;
    });
}

int32_t DAQmxClearTask(TaskHandle task)
{
    return run("DAQmxClearTask", taskText(task), DAQMX_ERR_DEVICE, [&](SimBoards& b, std::string& text) -> int32_t {
        if (!b.task(task))
            return invalidTask(text);
        // A running task may be cleared without a stop. The levels it wrote belong to the board's
        // port image, not to the task, and remain after it is gone.
        b.tasks.erase(task);
        return DAQMX_SUCCESS;
    });
}

int32_t DAQmxReadDigitalLines(TaskHandle task, int32_t numSampsPerChan, double /*timeout*/, uint32_t fillMode,
                              uint8_t* readArray, uint32_t arraySizeInBytes, int32_t* sampsPerChanRead,
                              int32_t* numBytesPerSamp, uint32_t* /*reserved*/)
{
    return run("DAQmxReadDigitalLines",
               taskText(task) + "," + std::to_string(numSampsPerChan) + "," + std::to_string(fillMode) + "," +
                   std::to_string(arraySizeInBytes),
               DAQMX_ERR_DEVICE, [&](SimBoards& b, std::string& text) -> int32_t {
                   SimBoards::Task* t = b.task(task);
                   if (!t)
                       return invalidTask(text);
                   if (t->lines.empty()) {
                       text = "The task has no channels.";
                       return DAQMX_ERR_NO_CHANNELS;
                   }
                   // A count of -1 is taken as one sample per channel; 0 and other negative counts
                   // fail the next check.
                   const int32_t n = numSampsPerChan == -1 ? 1 : numSampsPerChan;
                   if (n < 1 || !readArray || fillMode > DAQMX_GROUP_BY_SCAN_NUMBER) {
                       text = "Invalid samples per channel, buffer or data layout.";
                       return DAQMX_ERR_INVALID_ARGUMENT;
                   }
                   const size_t k = t->lines.size();
                   // The buffer needs one byte for each sample of each channel: 2 samples of 8
                   // lines take 16 bytes, and a size of 15 is refused before anything is written
                   // or the task is started.
                   if (static_cast<size_t>(n) * k > arraySizeInBytes) {
                       text = "The buffer of " + std::to_string(arraySizeInBytes) + " bytes is too small.";
                       return DAQMX_ERR_BUFFER_TOO_SMALL;
                   }
                   t->started = true;  // reading starts a task that was not started
                   for (size_t c = 0; c < k; ++c) {
                       const dio::LineAddress& a = t->lines[c];
                       const uint8_t v = (b.image(a.board, a.port) >> a.line) & 1u;
                       for (int32_t s = 0; s < n; ++s)
                           readArray[elementIndex(fillMode, s, c, n, k)] = v;
                   }
                   if (sampsPerChanRead)
                       *sampsPerChanRead = n;
                   if (numBytesPerSamp)
                       *numBytesPerSamp = 1;  // one line per channel
                   return DAQMX_SUCCESS;
               });
}

int32_t DAQmxWriteDigitalLines(TaskHandle task, int32_t numSampsPerChan, uint32_t autoStart, double /*timeout*/,
                               uint32_t dataLayout, const uint8_t* writeArray, int32_t* sampsPerChanWritten,
                               uint32_t* /*reserved*/)
{
    std::string a = taskText(task) + "," + std::to_string(numSampsPerChan) + "," + std::to_string(autoStart) + "," +
                    std::to_string(dataLayout);
    // Only the first byte of the data is logged. This runs before the checks in the body, so it
    // needs its own guard against a null array or a count with no samples.
    if (writeArray && numSampsPerChan > 0)
        a += "," + std::to_string(writeArray[0]);
    return run("DAQmxWriteDigitalLines", std::move(a), DAQMX_ERR_DEVICE,
               [&](SimBoards& b, std::string& text) -> int32_t {
                   SimBoards::Task* t = b.task(task);
                   if (!t)
                       return invalidTask(text);
                   if (t->lines.empty()) {
                       text = "The task has no channels.";
                       return DAQMX_ERR_NO_CHANNELS;
                   }
                   if (t->direction != 1) {
                       text = "Lines of an input task cannot be written.";
                       return DAQMX_ERR_WRONG_DIRECTION;
                   }
                   if (numSampsPerChan < 1 || !writeArray || dataLayout > DAQMX_GROUP_BY_SCAN_NUMBER) {
                       text = "Invalid samples per channel, data or data layout.";
                       return DAQMX_ERR_INVALID_ARGUMENT;
                   }
                   // A stopped task is written only if autoStart is nonzero. The task then stays
                   // running, so a following write with autoStart 0 succeeds until DAQmxStopTask
                   // is called.
                   if (!t->started && autoStart == 0) {
                       text = "The task is not running and automatic start was not asked for.";
                       return DAQMX_ERR_TASK_NOT_RUNNING;
                   }
                   t->started = true;
                   const size_t k = t->lines.size();
                   for (size_t c = 0; c < k; ++c) {
                       const dio::LineAddress& l = t->lines[c];
                       // The lines end at the level of the last sample, so earlier samples are not
                       // applied. With 4 samples and 2 channels, channel 0 takes element 3 when
                       // grouped by channel and element 6 when grouped by scan. Any nonzero byte
                       // means high.
                       const bool high = writeArray[elementIndex(dataLayout, numSampsPerChan - 1, c, numSampsPerChan, k)] != 0;
                       uint32_t& img = b.image(l.board, l.port);
                       img = high ? (img | (1u << l.line)) : (img & ~(1u << l.line));
                   }
                   if (sampsPerChanWritten)
                       *sampsPerChanWritten = numSampsPerChan;
                   return DAQMX_SUCCESS;
               });
}

// Does not go through run(), so asking for the text is neither logged nor subject to injected
// failures, and it leaves the stored error in place for another call.
int32_t DAQmxGetExtendedErrorInfo(char* errorString, uint32_t bufferSize)
{
    const std::string& text = dio::lastErrorText();
    // A size query: the result is the length with its terminator, so the 25 characters of "The
    // task has no channels." give 26. This positive value is not an error.
    if (!errorString || bufferSize == 0)
        return static_cast<int32_t>(text.size() + 1);
    // Cuts the text to fit and leaves room for the terminator: a buffer of 10 gets 9 characters
    // and the zero. The subtraction cannot wrap because a size of 0 has already returned.
    const size_t n = std::min<size_t>(text.size(), bufferSize - 1);
    std::memcpy(errorString, text.data(), n);
    errorString[n] = '\0';
    return DAQMX_SUCCESS;
}

// ---- Port calls ----

int16_t DAQ_PortConfig(int16_t board, int16_t port, int16_t mode, int16_t direction)
{
    return static_cast<int16_t>(run("DAQ_PortConfig",
                                    std::to_string(board) + "," + std::to_string(port) + "," + std::to_string(mode) +
                                        "," + std::to_string(direction),
                                    DAQ_ERR_DEVICE, [&](SimBoards& b, std::string& text) -> int32_t {
                                        int16_t status = 0;
                                        if (!validBoardPort(board, port, status)) {
                                            text = "Invalid board or port.";
                                            return status;
                                        }
                                        if (mode != 0 || (direction != DAQ_PORT_INPUT && direction != DAQ_PORT_OUTPUT)) {
                                            text = "Invalid mode or direction.";
                                            return DAQ_ERR_INVALID_ARGUMENT;
                                        }
                                        // Sets the direction for the whole port, replacing an
                                        // earlier one. The port's levels do not change;
                                        // DAQ_PortWrite looks this entry up.
                                        b.directions[{board, port}] = direction;
                                        return 0;
                                    }));
}

int16_t DAQ_PortRead(int16_t board, int16_t port, int32_t* pattern)
{
    return static_cast<int16_t>(run("DAQ_PortRead", std::to_string(board) + "," + std::to_string(port), DAQ_ERR_DEVICE,
                                    [&](SimBoards& b, std::string& text) -> int32_t {
                                        int16_t status = 0;
                                        if (!validBoardPort(board, port, status)) {
                                            text = "Invalid board or port.";
                                            return status;
                                        }
                                        // The direction is not consulted here, so a port can be
                                        // read whether it is configured as input, as output or not
                                        // at all.
                                        if (!pattern) {
                                            text = "No place for the pattern was given.";
                                            return DAQ_ERR_INVALID_ARGUMENT;
                                        }
                                        *pattern = static_cast<int32_t>(b.image(board, port));
                                        return 0;
                                    }));
}

int16_t DAQ_PortWrite(int16_t board, int16_t port, int32_t pattern)
{
    return static_cast<int16_t>(run("DAQ_PortWrite",
                                    std::to_string(board) + "," + std::to_string(port) + "," + std::to_string(pattern),
                                    DAQ_ERR_DEVICE, [&](SimBoards& b, std::string& text) -> int32_t {
                                        int16_t status = 0;
                                        if (!validBoardPort(board, port, status)) {
                                            text = "Invalid board or port.";
                                            return status;
                                        }
                                        // Uses find rather than indexing, so a refused write does
                                        // not add an entry for the port. A port that was never
                                        // configured is refused just like an input port.
                                        auto it = b.directions.find({board, port});
                                        if (it == b.directions.end() || it->second != DAQ_PORT_OUTPUT) {
                                            text = "The port is not configured as output.";
                                            return DAQ_ERR_NOT_OUTPUT;
                                        }
                                        b.image(board, port) = static_cast<uint32_t>(pattern);
                                        return 0;
                                    }));
}
