#pragma once
// The engine's one outlet for log lines (error reports, traces).
//
// Until a log object is made current (Log::makeCurrent, for the equipment root's log)
// there is no sink and lines are dropped. The current log removes itself before it
// goes; callers only ever call writeToLog and need not know whether a sink is present.

#include <cstdint>
#include <functional>
#include <string>

namespace engine {

// Receives one composed text and its SeverityLevel code.
using LogSink = std::function<void(const std::string& text, int32_t level)>;

// Installs the sink (an empty function removes it). Waits until calls in progress
// through the previous sink have returned, so once this returns the previous sink is
// never called again and may be destroyed.
void setLogSink(LogSink sink);

// Hands the text to the sink, or drops it when none is installed, then to the process's
// log line watcher (win/log_watch.h). Any thread. A sink must not call setLogSink.
void writeToLog(const std::string& text, int32_t level);

// True while a sink is installed.
bool hasLogSink();

}  // namespace engine
