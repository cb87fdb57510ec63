/*
 * Keeps one process-wide list of output writes, filled only while a recorder is alive. Writers
 * test an atomic flag before anything else; the list is appended to, copied out and cleared under
 * one mutex.
 */
#include "engine/devices/io/output_log.h"

#include "engine/devices/io/effector.h"
#include "win/timescale.h"

#include <atomic>
#include <mutex>

namespace engine {
namespace {

std::atomic<bool> g_recording{false};
std::mutex g_lock;
// Under g_lock. Never destroyed: outputs are written while a client that ends without
// closing ends the process.
std::vector<OutputWrite>& g_writes = *new std::vector<OutputWrite>;

}  // namespace

OutputLogRecorder::OutputLogRecorder()
{
    // A writer already past the flag test can still append after the previous recorder's last
    // clear, so a new record starts by emptying the list.
    clear();
    g_recording = true;
}

OutputLogRecorder::~OutputLogRecorder()
{
    g_recording = false;
    clear();
}

std::vector<OutputWrite> OutputLogRecorder::writes() const
{
    std::lock_guard guard(g_lock);
    return g_writes;
}

std::vector<OutputWrite> OutputLogRecorder::writesOf(const std::string& name) const
{
    std::vector<OutputWrite> out;
    std::lock_guard guard(g_lock);
    for (const OutputWrite& w : g_writes)
        if (w.name == name) out.push_back(w);
    return out;
}

void OutputLogRecorder::clear()
{
    std::lock_guard guard(g_lock);
    g_writes.clear();
}

void recordOutputWrite(eff& output, double value, bool accepted)
{
    if (!g_recording.load(std::memory_order_relaxed))
        return;
    // Taken before the lock, so entries of two racing writers can stand slightly out of time
    // order.
    const int64_t now = win::scaledClockNs();
    OutputWrite w{output.getName().str(), value, accepted, now};
    std::lock_guard guard(g_lock);
    g_writes.push_back(std::move(w));
}

}  // namespace engine
