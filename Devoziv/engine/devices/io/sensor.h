#pragma once
// A sensor: one input of the machine (vacuum and pressure switches, limit switches,
// presence sensors, force feedback). Callers work with this class; the device factory
// hands out the simulated twin (simSen) or the hardware twin (hwSen).
//
// Events of the queue: 0 SensorOff, 1 SensorOn, 2 SensorChanged. onEvent is set while
// the sensor is known to be on, offEvent while it is known to be off. A sensor runs no
// commands and is never busy.

#include "com/devoziv_lib.h"
#include "engine/db/par_list.h"
#include "engine/db/proxy_slot.h"
#include "engine/db/sys_obj.h"
#include "engine/devices/core/controller_queue.h"

#include <atomic>
#include <cstdint>

class sensor : public sysObj {
    PT_CLASS(sensor, 123)
public:
    enum : int32_t { SensorOff = 0, SensorOn = 1, SensorChanged = 2 };

    sensor();
    explicit sensor(DbCtor t);
    ~sensor() override;

    void Activate() override;
    // Brings the events in line with the input: analog sets both; digital sets the one
    // isOn names and resets the other. Traces "sensor::init - <name>". 1.
    int init(int32_t arg = 0) override;

    virtual double valGet(engine::ErrorOut error = nullptr) = 0;
    virtual double rawValGet(engine::ErrorOut error = nullptr) = 0;
    // Waits up to timeOut ms (-1: no limit, 0: one test) until the sensor is on (off):
    // 1 when it is, 0 on time-out (no error). Other negative time-outs are refused with
    // 1001 "invalid time-out value". A waiter whose sensor is destroyed gets 0 at once.
    virtual int wtOn(int32_t timeOut, engine::ErrorOut error = nullptr);
    virtual int wtOff(int32_t timeOut, engine::ErrorOut error = nullptr);
    // Digital: valGet is not 0.0; analog: valGet is above the threshold (equal is off).
    virtual int isOn();
    virtual void buildHWParameters() {}

    engine::ControllerQueue& events() { return m_events; }
    // The ISen wrapper with one added reference, created on first request; null when
    // the class cannot be created.
    ISen* getProxy();
    engine::EventHandle& onEvent() { return m_onEvent; }
    engine::EventHandle& offEvent() { return m_offEvent; }

    // Accessors of the persistent members; threshold, averaging time and calibration
    // under the object lock.
    double threshold();
    void setThreshold(double v);
    int32_t averagingTime();
    void setAveragingTime(int32_t v);
    double calibrationSlope();
    void setCalibrationSlope(double v);
    double calibrationOffset();
    void setCalibrationOffset(double v);
    double minVal() const { return m_minVal; }
    void setMinVal(double v) { m_minVal = v; }
    double maxVal() const { return m_maxVal; }
    void setMaxVal(double v) { m_maxVal = v; }
    int32_t mode() const { return m_mode; }
    IOType type();
    void setType(IOType t);
    ParList& generalParList() { return m_generalParList; }

    // Persistent members, in stored order.
    double m_threshold = 1.0;
    int32_t m_averagingTime = 0;
    double m_minVal = 0.0;
    double m_maxVal = 0.0;
    double m_calibrationSlope = 1.0;
    double m_calibrationOffset = 0.0;
    int32_t m_mode = 1;
    ParList m_generalParList;
    IOType m_type = IO_TYPE_DIGITAL;

protected:
    void queue(int32_t event) { m_events.push(event); }
    // Ends the waits of wtOn / wtOff and waits until every waiter has left them; the
    // most-derived destructor calls it before its own members go.
    void releaseWaiters();

    double m_value = 0.0;          // under the object lock
    double m_previousValue = 0.0;  // under the object lock

private:
    int waitFor(engine::EventHandle& event, int32_t timeOut, const char* operation,
                engine::ErrorOut error);

    engine::EventHandle m_onEvent{TRUE, TRUE};
    engine::EventHandle m_offEvent{TRUE, TRUE};
    engine::EventHandle m_closing{FALSE, TRUE};
    std::atomic<int32_t> m_waiters{0};
    engine::ControllerQueue m_events;
    // Declared after the queue: the wrapper's pump has ended before the queue goes.
    engine::ProxySlot m_proxy;  // transient
};

using sensorQuery = PtQueryOf<sensor>;
