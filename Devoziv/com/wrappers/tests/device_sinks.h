/*
 * Records the events a device wrapper fires so that a test can compare them with an expected
 * sequence. Connected makes a sink, advises it on a source and unadvises it at the end of the
 * scope; in between, the source's calls land in the sink's EventLog, which the test reads through
 * log(). Nothing here locks, so the log is meant to be read on the thread that delivers the
 * events.
 */
#pragma once
// Sinks of the device events that record what arrived, in order, and whether every event
// came on the thread that made the sink (the GUI thread).

#include "com/devoziv_lib_sinks.h"
#include "comrt/connection_point.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace equipmenttest {

// Device numbers of the default simulated machine.
constexpr int32_t kHeadYAxis = 3;
constexpr int32_t kEmergencyStopSensor = 9;   // digital
constexpr int32_t kMainAirPressure = 16;      // analog
constexpr int32_t kMainAirEffector = 33;      // digital

struct EventLog {
    void add(const char* name)
    {
        names.push_back(name);
        // The comparison adds 0 or 1, so this counts stray events: three events with one from an
        // engine thread leave offGui at 1.
        offGui += std::this_thread::get_id() != gui;
    }
    std::vector<std::string> names;
    // Taken when the log is constructed, so the sink must be made on the thread where its events
    // are expected.
    std::thread::id gui = std::this_thread::get_id();
    int offGui = 0;
};

class AxisSink final : public _IAxisEventsSink {
public:
    HRESULT AxisMoving() override { return log.add("AxisMoving"), S_OK; }
    HRESULT AxisStopped() override { return log.add("AxisStopped"), S_OK; }
    EventLog log;
};

class SenSink final : public _ISenEventsSink {
public:
    HRESULT SensorOff() override { return log.add("SensorOff"), S_OK; }
    HRESULT SensorOn() override { return log.add("SensorOn"), S_OK; }
    HRESULT SensorChanged() override { return log.add("SensorChanged"), S_OK; }
    EventLog log;
};

class EffSink final : public _IEffEventsSink {
public:
    HRESULT EffectorOff() override { return log.add("EffectorOff"), S_OK; }
    HRESULT EffectorOn() override { return log.add("EffectorOn"), S_OK; }
    HRESULT EffectorValueChanged() override { return log.add("EffectorValueChanged"), S_OK; }
    EventLog log;
};

class MTSSink final : public _IMTSEventsSink {
public:
    HRESULT MTSFinished() override { return log.add("MTSFinished"), S_OK; }
    HRESULT MTSStarted() override { return log.add("MTSStarted"), S_OK; }
    EventLog log;
};

class WCHSink final : public _IWCHEventsSink {
public:
    HRESULT WCHFinished() override { return log.add("WCHFinished"), S_OK; }
    HRESULT WCHStarted() override { return log.add("WCHStarted"), S_OK; }
    HRESULT WCHContPerformLoad() override { return log.add("WCHContPerformLoad"), S_OK; }
    HRESULT WCHAbortPerformLoad() override { return log.add("WCHAbortPerformLoad"), S_OK; }
    EventLog log;
};

// A sink connected to a source for the scope.
template <class Sink, class Events>
class Connected {
public:
    explicit Connected(IUnknown* source) : m_source(source), m_sink(comrt::make<Sink>())
    {
        EXPECT_EQ(comrt::advise(source, Events::iid, m_sink->identity(), &m_cookie), S_OK);
    }
    ~Connected()
    {
        // The cookie stays 0 if advise never set it, and then there is no connection to end.
        if (m_cookie) comrt::unadvise(m_source, Events::iid, m_cookie);
    }
    // A copy would unadvise the same cookie a second time.
    Connected(const Connected&) = delete;
    Connected& operator=(const Connected&) = delete;

    EventLog& log() { return m_sink->log; }

private:
    // Holds no reference: the source must outlive this object, so declare its ComPtr first.
    IUnknown* m_source;
    comrt::ComPtr<Sink> m_sink;
    uint32_t m_cookie = 0;
};

}  // namespace equipmenttest
