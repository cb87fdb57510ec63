#pragma once
// A process-wide watcher of the lines the system writes to its log, shared by the
// program and the server library it loads. The server hands every log line to
// watchLogLine on the thread that writes it, after its own outlet has taken it; an
// installed watcher runs there, so a test can act at a known point of the server's work
// (and hold the writing thread there until it has acted). Without a watcher a line costs
// one check.

#include <functional>
#include <string>

namespace win {

using LogLineWatcher = std::function<void(const std::string& text)>;

// Installs the watcher (an empty function removes it). Waits until calls in progress
// through the previous watcher have returned, so once this returns that one is never
// called again.
void setLogLineWatcher(LogLineWatcher watcher);

// Hands the line to the watcher, or does nothing when none is installed. Any thread.
// A watcher must not call setLogLineWatcher.
void watchLogLine(const std::string& text);

}  // namespace win
