#include "win/log_watch.h"

#include <atomic>
#include <mutex>
#include <shared_mutex>

namespace win {

namespace {

// Lines from many threads reach the watcher concurrently; replacing it takes the lock
// exclusively and so waits for calls in progress.
struct WatcherSlot {
    std::shared_mutex lock;
    LogLineWatcher watcher;
    std::atomic<bool> installed{false};
};

WatcherSlot& slot()
{
    static WatcherSlot* s = new WatcherSlot;  // lives until the process ends
    return *s;
}

}  // namespace

void setLogLineWatcher(LogLineWatcher watcher)
{
    WatcherSlot& s = slot();
    std::unique_lock guard(s.lock);
    s.installed.store(static_cast<bool>(watcher));
    s.watcher = std::move(watcher);
}

void watchLogLine(const std::string& text)
{
    WatcherSlot& s = slot();
    if (!s.installed.load(std::memory_order_relaxed))
        return;
    std::shared_lock guard(s.lock);
    if (s.watcher)
        s.watcher(text);
}

}  // namespace win
