/*
 * Common part of the machine's inputs: keeps an on event and an off event, lets callers wait on
 * them, and guards the settings with the object lock. init takes one reading through the
 * subclass's valGet and sets the events from it. wtOn and wtOff share waitFor, which waits on the
 * chosen event and the closing event together. Destruction first releases the waiters, because
 * they still use members of the object.
 */
#include "engine/devices/io/sensor.h"

#include "comrt/binding.h"
#include "engine/devices/core/trace.h"

#include <thread>

using engine::EngineError;
using engine::ErrorOut;

PT_REGISTER_CLASS(sensor, sysObj, 123, 1)
    .QueryOffset(1)
    .Double(&sensor::m_threshold)
    .Int(&sensor::m_averagingTime)
    .Double(&sensor::m_minVal)
    .Double(&sensor::m_maxVal)
    .Double(&sensor::m_calibrationSlope)
    .Double(&sensor::m_calibrationOffset)
    .Enum(&sensor::m_mode)
    .Embedded(&sensor::m_generalParList)
    .Enum(&sensor::m_type);

sensor::sensor() = default;

sensor::sensor(DbCtor t) : sysObj(t) {}

sensor::~sensor()
{
    releaseWaiters();
    m_events.signalStop();  // ends the wrapper's pump
}

ISen* sensor::getProxy()
{
    return m_proxy.holder<comrt::WrapperHolder<ISen>>(CLSID_Sen).getProxy(this);
}

void sensor::releaseWaiters()
{
    m_closing.set();
    while (m_waiters.load() != 0)
        std::this_thread::yield();
}

void sensor::Activate()
{
    sysObj::Activate();
    m_onEvent = engine::EventHandle(TRUE, TRUE);
    m_offEvent = engine::EventHandle(TRUE, TRUE);
    readyEvent()->set();
}

int sensor::init(int32_t)
{
    {
        // Under the lock, so a watching thread cannot interleave its own event changes.
        engine::CritSecLock guard(lock());
        // With both events set, neither wtOn nor wtOff blocks on an analog sensor. type() takes
        // the object lock again here, so that lock has to be re-entrant.
        if (type() == IO_TYPE_ANALOG) {
            m_onEvent.set();
            m_offEvent.set();
        } else if (isOn()) {
            m_onEvent.set();
            m_offEvent.reset();
        } else {
            m_offEvent.set();
            m_onEvent.reset();
        }
    }
    engine::traceLog("sensor::init - " + getName().str(), INFORMATION);
    return 1;
}

int sensor::waitFor(engine::EventHandle& event, int32_t timeOut, const char* operation, ErrorOut error)
{
    errClear();
    // Without this test, -2 would become 4294967294 in the cast below, a wait of about 49 days.
    if (timeOut < -1)
        return refuse(std::make_unique<EngineError>(this, 1001, operation, "invalid time-out value", 0), error);
    // Counted before the wait begins, so releaseWaiters keeps spinning until this thread has
    // finished with the events.
    ++m_waiters;
    int index = -1;
    const int signalled = m_closing.waitAny({&event}, timeOut == -1 ? INFINITE : static_cast<DWORD>(timeOut),
                                            index);
    --m_waiters;  // the last touch of the object: a destructor may go on from here
    return signalled == 1 && index == 0 ? 1 : 0;
}

int sensor::wtOn(int32_t timeOut, ErrorOut error)
{
    return waitFor(m_onEvent, timeOut, "sensor::wtOn()", error);
}

int sensor::wtOff(int32_t timeOut, ErrorOut error)
{
    return waitFor(m_offEvent, timeOut, "sensor::wtOff()", error);
}

int sensor::isOn()
{
    const double v = valGet();
    // With the default threshold of 1.0, an analog reading of 1.0 gives 0 and 1.2 gives 1; a
    // digital reading of -1 counts as on.
    if (type() == IO_TYPE_ANALOG)
        return v > threshold() ? 1 : 0;
    return v != 0.0 ? 1 : 0;
}

double sensor::threshold()
{
    return lockedGet(m_threshold);
}
void sensor::setThreshold(double v)
{
    lockedSet(m_threshold, v);
}
int32_t sensor::averagingTime()
{
    return lockedGet(m_averagingTime);
}
void sensor::setAveragingTime(int32_t v)
{
    lockedSet(m_averagingTime, v);
}
double sensor::calibrationSlope()
{
    return lockedGet(m_calibrationSlope);
}
void sensor::setCalibrationSlope(double v)
{
    lockedSet(m_calibrationSlope, v);
}
double sensor::calibrationOffset()
{
    return lockedGet(m_calibrationOffset);
}
void sensor::setCalibrationOffset(double v)
{
    lockedSet(m_calibrationOffset, v);
}
IOType sensor::type()
{
    return lockedGet(m_type);
}
void sensor::setType(IOType t)
{
    lockedSet(m_type, t);
}
