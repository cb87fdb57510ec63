#pragma once
// The log object: the engine's one message channel to the operator program, and the
// persistent holder of the operator program's log settings.
//
// Every engine line (error reports, traces, host-link and debug lines, production trace
// records) is queued here as one text:
//     14:03:07,045 - BHead::pick start.|0
// local time "HH:mm:ss", ",", milliseconds in three digits, " - ", the text, "|" and the
// SeverityLevel code (0-8; any other code is written as 0). A TRACEFILE (6) line is the
// bare text and "|6". The COM wrapper's pump takes the lines oldest first.
//
// The equipment root's log is made current with makeCurrent(); from then on traceLog,
// TraceLog and every EngineError report reach it. Before that, lines are dropped.

#include "engine/devices/core/controller_queue.h"
#include "odb/schema.h"
#include "win/clock.h"

#include <cstdint>
#include <memory>
#include <string>

struct ILog;

class Log : public PtObject {
    PT_CLASS(Log, 207)
public:
    Log();
    explicit Log(DbCtor t);
    // Ends the wrapper's pump, stops being the current log, frees queued lines.
    ~Log() override;
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    // A loaded log has no wrapper until getProxy, whatever was there when it was stored.
    void Activate() override;

    // Time-stamps the text, appends "|" and the code, and queues it. Any thread; no I/O.
    void write(const std::string& text, int32_t code);
    // Queues the text as it is. The queue is bounded (a client that never takes the lines
    // cannot make the server grow): a line it cannot hold is written to the server's debug
    // log file instead, and the queue marks the gap with a line that counts them.
    void post(const std::string& text);

    // The line write() queues for the text and code at the given local time.
    static std::string formatLine(const std::string& text, int32_t code, const SYSTEMTIME& time);

    // The COM wrapper with one added reference (the caller releases it), created and
    // bound on the first call; null when it cannot be created.
    ILog* getProxy();

    // Makes this log the outlet of traceLog, TraceLog and the error reports.
    void makeCurrent();
    bool isCurrent() const;

    // The pump's side of the line queue.
    engine::LogLineQueue& queue() { return m_queue; }

    // Persistent members, in stored order.
    int32_t LoggerSize = 1000;
    int32_t LogFileSize = 10000;
    PtString LogFileName;
    PtString TracePath;

private:
    engine::LogLineQueue m_queue;  // transient
    struct Wrapper;
    std::unique_ptr<Wrapper> m_wrapper;  // transient; released before the queue goes
};
