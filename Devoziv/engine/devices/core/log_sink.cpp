#include "engine/devices/core/log_sink.h"

#include "win/log_watch.h"

#include <mutex>
#include <shared_mutex>

namespace engine {

namespace {

// Writers share the lock so lines from many threads reach the sink concurrently;
// replacing the sink takes it exclusively and so waits for writes in progress.
struct SinkSlot {
    std::shared_mutex lock;
    LogSink sink;
};

SinkSlot& slot()
{
    static SinkSlot* s = new SinkSlot;  // lives until the process ends
    return *s;
}

}  // namespace

void setLogSink(LogSink sink)
{
    SinkSlot& s = slot();
    std::unique_lock guard(s.lock);
    s.sink = std::move(sink);
}

void writeToLog(const std::string& text, int32_t level)
{
    {
        SinkSlot& s = slot();
        std::shared_lock guard(s.lock);
        if (s.sink)
            s.sink(text, level);
    }
    // The process's watcher (a test's) sees the line once the log has it.
    win::watchLogLine(text);
}

bool hasLogSink()
{
    SinkSlot& s = slot();
    std::shared_lock guard(s.lock);
    return static_cast<bool>(s.sink);
}

}  // namespace engine
