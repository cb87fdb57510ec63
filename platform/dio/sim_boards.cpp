/*
 * Keeps the state behind the simulated digital I/O calls in two process-wide objects with a mutex
 * each: the boards with their images, directions and tasks, and the call state with failure rules,
 * counts and log. The hooks functions lock the object they use, whereas task, image and reset of
 * SimBoards take no lock and need the caller to hold its mutex. Names are parsed and range-checked
 * in separate steps, so a malformed name and an out-of-range line can be told apart.
 */
#include "dio/sim_boards.h"

#include "dio/test_hooks.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <deque>

namespace dio {

namespace {

// Consumes a keyword (any case) followed by a decimal number.
bool takeField(std::string_view& s, std::string_view keyword, int32_t& value)
{
    if (s.size() <= keyword.size())
        return false;
    for (size_t i = 0; i < keyword.size(); ++i) {
        // Only the input is folded to lower case, so the keyword must be passed in lower case.
        if (std::tolower(static_cast<unsigned char>(s[i])) != keyword[i])
            return false;
    }
    s.remove_prefix(keyword.size());
    size_t digits = 0;
    while (digits < s.size() && std::isdigit(static_cast<unsigned char>(s[digits])))
        ++digits;
    // With six digits at most the largest value is 999999, so from_chars cannot overflow an
    // int32_t and its result goes unchecked.
    if (digits == 0 || digits > 6)
        return false;
    std::from_chars(s.data(), s.data() + digits, value);
    s.remove_prefix(digits);
    return true;
}

// With nth above 0 a rule counts matching calls down and fires when it reaches 0. With nth 0 it
// fires on matching calls while times is not 0, and a negative times has no end. Status 0 stands
// for the device error of the calling family.
struct Rule {
    std::string name;
    int32_t status = 0;
    int32_t times = 0;
    int32_t nth = 0;
};

struct CallState {
    std::mutex mutex;
    std::vector<Rule> rules;
    std::deque<hooks::CallRecord> log;  // the latest kLogLimit calls, while recording
    bool recording = false;
    std::map<std::string, int64_t, std::less<>> counts;
};

CallState& calls()
{
    static CallState* c = new CallState;  // never destroyed: lines are written at exit
    return *c;
}

// One text per thread, so no lock is needed, and a failure on one thread cannot replace the text
// another is about to read.
thread_local std::string t_errorText;

}  // namespace

std::optional<LineAddress> parseChannelName(std::string_view name)
{
    LineAddress a;
    if (!takeField(name, "dev", a.board) || name.empty() || name.front() != '/')
        return std::nullopt;
    name.remove_prefix(1);
    if (!takeField(name, "port", a.port) || name.empty() || name.front() != '/')
        return std::nullopt;
    name.remove_prefix(1);
    // Anything left after the last number refuses the name: "Dev1/Port0/line0:7" leaves ":7" here.
    // "Dev1/Port0/line32" passes, as the range is left to inRange.
    if (!takeField(name, "line", a.line) || !name.empty())
        return std::nullopt;
    return a;
}

bool inRange(const LineAddress& a)
{
    return a.board >= 0 && a.board < hooks::kBoardCount && a.port >= 0 && a.port < hooks::kPortCount && a.line >= 0 &&
           a.line < hooks::kLineCount;
}

SimBoards& SimBoards::instance()
{
    // Never destroyed: the engine's threads read and write lines while a process that kept
    // them ends.
    static SimBoards* b = new SimBoards;
    return *b;
}

// The pointer leads into the map: it stays valid while other tasks are added or removed, but not
// once this one is erased or reset runs.
SimBoards::Task* SimBoards::task(DaqmxTask* handle)
{
    auto it = tasks.find(handle);
    return it == tasks.end() ? nullptr : &it->second;
}

void SimBoards::reset()
{
    images.clear();
    directions.clear();
    tasks.clear();
}

void setLastError(int32_t status, std::string text)
{
    t_errorText = "Error " + std::to_string(status) + ": " + text;
}

const std::string& lastErrorText()
{
    return t_errorText;
}

int32_t injectedStatus(std::string_view name, int32_t deviceError)
{
    auto& c = calls();
    std::lock_guard lock(c.mutex);
    int32_t status = 0;
    // Every matching countdown moves on each call, even after an earlier rule has set the status;
    // the first rule to fire decides it.
    for (Rule& r : c.rules) {
        if (r.name != "*" && r.name != name)
            continue;
        if (r.nth > 0) {
            // With nth 2 the first call leaves 1 and the second 0, which fires. If an earlier rule
            // already failed that call, times stays 1 and the rule waits for the next matching
            // call.
            if (--r.nth == 0 && status == 0) {
                status = r.status != 0 ? r.status : deviceError;
                r.times = 0;
            }
        } else if (r.times != 0 && status == 0) {
            status = r.status != 0 ? r.status : deviceError;
            if (r.times > 0)
                --r.times;
        }
    }
    std::erase_if(c.rules, [](const Rule& r) { return r.nth == 0 && r.times == 0; });
    return status;
}

void recordCall(std::string_view name, std::string args, int32_t status)
{
    auto& c = calls();
    std::lock_guard lock(c.mutex);
    if (c.recording) {
        c.log.push_back(hooks::CallRecord{std::string(name), std::move(args), status});
        if (c.log.size() > hooks::kLogLimit)
            c.log.pop_front();
    }
    if (auto it = c.counts.find(name); it != c.counts.end())
        ++it->second;
    else
        c.counts.emplace(std::string(name), 1);
}

namespace hooks {

namespace {
bool validPort(int32_t board, int32_t port)
{
    return board >= 0 && board < kBoardCount && port >= 0 && port < kPortCount;
}
}  // namespace

void setLine(int32_t board, int32_t port, int32_t line, bool high)
{
    if (!validPort(board, port) || line < 0 || line >= kLineCount)
        return;
    auto& b = SimBoards::instance();
    std::lock_guard lock(b.mutex);
    uint32_t& img = b.image(board, port);
    img = high ? (img | (1u << line)) : (img & ~(1u << line));
}

bool line(int32_t board, int32_t port, int32_t line)
{
    if (line < 0 || line >= kLineCount)
        return false;
    // Qualified because the parameter hides the function port. Board and port need no check, as a
    // pair without an image reads as 0.
    return (hooks::port(board, port) >> line) & 1u;
}

void setPort(int32_t board, int32_t port, uint32_t pattern)
{
    if (!validPort(board, port))
        return;
    auto& b = SimBoards::instance();
    std::lock_guard lock(b.mutex);
    b.image(board, port) = pattern;
}

uint32_t port(int32_t board, int32_t port)
{
    auto& b = SimBoards::instance();
    std::lock_guard lock(b.mutex);
    // Uses find, since image() would add an entry for a port that is only read.
    auto it = b.images.find({board, port});
    return it == b.images.end() ? 0u : it->second;
}

int32_t portDirection(int32_t board, int32_t port)
{
    auto& b = SimBoards::instance();
    std::lock_guard lock(b.mutex);
    auto it = b.directions.find({board, port});
    return it == b.directions.end() ? -1 : it->second;
}

int32_t taskCount()
{
    auto& b = SimBoards::instance();
    std::lock_guard lock(b.mutex);
    return static_cast<int32_t>(b.tasks.size());
}

void resetBoards()
{
    auto& b = SimBoards::instance();
    std::lock_guard lock(b.mutex);
    b.reset();
}

void failCall(const std::string& name, int32_t status, int32_t times)
{
    auto& c = calls();
    std::lock_guard lock(c.mutex);
    if (times != 0)
        c.rules.push_back(Rule{name, status, times, 0});
}

void failNthCall(const std::string& name, int32_t n, int32_t status)
{
    auto& c = calls();
    std::lock_guard lock(c.mutex);
    if (n > 0)
        c.rules.push_back(Rule{name, status, 1, n});
}

void clearFailures()
{
    auto& c = calls();
    std::lock_guard lock(c.mutex);
    c.rules.clear();
}

std::vector<CallRecord> callLog()
{
    auto& c = calls();
    std::lock_guard lock(c.mutex);
    return std::vector<CallRecord>(c.log.begin(), c.log.end());
}

void clearCallLog()
{
    auto& c = calls();
    std::lock_guard lock(c.mutex);
    c.log.clear();
    c.counts.clear();
}

void recordCalls(bool on)
{
    auto& c = calls();
    std::lock_guard lock(c.mutex);
    c.recording = on;
}

int64_t callCount(const std::string& name)
{
    auto& c = calls();
    std::lock_guard lock(c.mutex);
    auto it = c.counts.find(name);
    return it == c.counts.end() ? 0 : it->second;
}

// Leaves the recording switch as it is, so a test that reads the log must turn it on.
ScopedBoards::ScopedBoards()
{
    resetBoards();
    clearFailures();
    clearCallLog();
}

ScopedBoards::~ScopedBoards()
{
    recordCalls(false);
    resetBoards();
    clearFailures();
    clearCallLog();
}

}  // namespace hooks

}  // namespace dio
