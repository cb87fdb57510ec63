#pragma once
// The simulated digital I/O boards behind both call families: one 32-line image per
// board and port, the port directions set by the port calls, and the tasks.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct DaqmxTask;

namespace dio {

struct LineAddress {
    int32_t board = 0;
    int32_t port = 0;
    int32_t line = 0;
};

// "Dev<board>/Port<port>/line<line>" (keywords in any case, decimal numbers); empty when
// the name has another form.
std::optional<LineAddress> parseChannelName(std::string_view name);
bool inRange(const LineAddress& a);

class SimBoards {
public:
    struct Task {
        std::string name;
        int32_t direction = -1;  // -1 no channel yet, 0 input, 1 output
        bool started = false;
        std::vector<LineAddress> lines;
    };

    static SimBoards& instance();

    std::mutex mutex;
    std::map<std::pair<int32_t, int32_t>, uint32_t> images;
    std::map<std::pair<int32_t, int32_t>, int32_t> directions;
    std::map<DaqmxTask*, Task> tasks;
    intptr_t nextTask = 0x100;

    uint32_t& image(int32_t board, int32_t port) { return images[{board, port}]; }
    Task* task(DaqmxTask* handle);
    void reset();
};

// This thread's last failure, for DAQmxGetExtendedErrorInfo.
void setLastError(int32_t status, std::string text);
const std::string& lastErrorText();

// Injection and log, shared by both families; returns the status to inject or 0.
int32_t injectedStatus(std::string_view name, int32_t deviceError);
void recordCall(std::string_view name, std::string args, int32_t status);

}  // namespace dio
